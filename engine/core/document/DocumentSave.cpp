// Document save: a complete file with every object in list order, one classic cross-reference
// table, the trailer and the end marker; encrypted again with the document's own keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_map>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/text/Unicode.h"
#include "pdfbase/document/NewObjectNumbers.h"
#include "platform/crypto/Random.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/StrUtils.h"

namespace engine {

namespace {

// Objects are gathered into chunks of about this size before they go to the stream.
constexpr size_t kWriteChunk = 256 * 1024;
// Free numbers a table subsection runs through before a new subsection starts.
constexpr int32_t kMaxFreeRun = 4096;
// Decimals of the numbers a save writes: as many as the parser keeps (nine), unless the object
// holds a number too large to be written with them.
constexpr int32_t kSaveDecimals = 9;

// The largest magnitude among the numbers of a value (not following references).
double LargestNumber(TPDFObject* V, int32_t Depth) {
  if (V == nullptr || Depth > EngineLimits().MaxNestingDepth) return 0;
  double M = 0;
  if (V->IsNumeric()) {
    M = std::fabs(V->AsNumeric()->Value);
  } else if (V->IsArray()) {
    for (TPDFObject* Item : V->AsArray()->Items) M = std::max(M, LargestNumber(Item, Depth + 1));
  } else if (V->IsDictionary()) {
    for (const TPDFDictEntry& E : V->AsDictionary()->Entries) M = std::max(M, LargestNumber(E.Value, Depth + 1));
  } else if (V->IsStream()) {
    M = LargestNumber(V->AsStream()->Dict.get(), Depth + 1);
  }
  return M;
}

// Decimals that keep every number of the value writable (a number times ten to the decimals must
// fit 63 bits).
int32_t DecimalsFor(TPDFObject* V, int32_t Wanted) {
  const double M = LargestNumber(V, 0);
  if (!(M < 9.0e18)) return 0;
  int32_t D = Wanted;
  while (D > 0 && M * std::pow(10.0, D) >= 9.0e18) --D;
  return D;
}

std::string TenDigits(int64_t Value) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "%010lld", static_cast<long long>(Value));
  return Buf;
}

std::string FiveDigits(int32_t Value) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%05d", Value);
  return Buf;
}

// Where a save's text goes: gathered into chunks of about kWriteChunk before it goes to the
// stream. Written counts every byte put, the output offset of the next one from where it started.
class TSaveOutput {
 public:
  explicit TSaveOutput(platform::TStream& Stream) : stream_(Stream) {}
  void Put(const std::string& Text) {
    Written += static_cast<int64_t>(Text.size());
    if (chunk_.size() + Text.size() > kWriteChunk) Flush();
    if (Text.size() >= kWriteChunk) {
      stream_.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    } else {
      chunk_ += Text;
    }
  }
  void Flush() {
    if (!chunk_.empty()) stream_.WriteBuffer(chunk_.data(), static_cast<int64_t>(chunk_.size()));
    chunk_.clear();
  }
  int64_t Written = 0;

 private:
  platform::TStream& stream_;
  std::string chunk_;
};

// The classic table over the rows XRef (sorted by number), for numbers 0 to M: one subsection,
// free rows where no object was written; a numbering with long gaps (a damaged or hostile file
// naming object 8,000,000 among a handful) gets a subsection per run instead, so the table stays
// the size of the objects.
void PutXRefTable(const TPDFXRefEntries& XRef, int32_t M, TSaveOutput& Out) {
  std::string Table = "xref\n";
  size_t Next = 0;
  int32_t From = 0;
  while (From <= M) {
    size_t RunEnd = Next;
    int32_t Last = From;
    while (RunEnd < XRef.size() && XRef[RunEnd].ObjectNumber - Last <= kMaxFreeRun) Last = XRef[RunEnd++].ObjectNumber;
    if (RunEnd == XRef.size() && M - Last <= kMaxFreeRun) Last = M;
    Table += std::to_string(From) + " " + std::to_string(static_cast<int64_t>(Last) - From + 1) + "\n";
    for (int64_t n = From; n <= Last; ++n) {  // Last may be the largest Integer
      if (Table.size() > kWriteChunk) {
        Out.Put(Table);
        Table.clear();
      }
      if (Next < RunEnd && XRef[Next].ObjectNumber == n) {
        Table += TenDigits(XRef[Next].Offset) + " " + FiveDigits(XRef[Next].Generation) + " n \n";
        ++Next;
      } else {
        Table += n == 0 ? "0000000000 65535 f \n" : "0000000000 00000 f \n";
      }
    }
    if (Next >= XRef.size()) break;
    From = XRef[Next].ObjectNumber;
  }
  Out.Put(Table);
}

// The objects of one object stream are written together, in list order, where the first of them
// stands: writers fill streams from scattered numbers, and in number order every stream would stay
// decoded until its last object came.
template <typename TObjects, typename TWrite>
void ForEachInSavingOrder(const TObjects& Objects, TWrite&& Write) {
  std::unordered_map<int32_t, std::vector<TPDFIndObj*>> Members;
  for (const auto& Obj : Objects)
    if (Obj->Compressed && Obj->StreamObjectNumber > 0) Members[Obj->StreamObjectNumber].push_back(Obj.get());
  for (const auto& Held : Objects) {
    TPDFIndObj* Obj = Held.get();
    if (!(Obj->Compressed && Obj->StreamObjectNumber > 0)) {
      Write(Obj);
      continue;
    }
    auto Group = Members.find(Obj->StreamObjectNumber);
    if (Group == Members.end()) continue;  // written with the first of its stream
    for (TPDFIndObj* Member : Group->second) Write(Member);
    Members.erase(Group);
  }
}

// Where a save stopped: the object being written, if any, and the output offset.
std::string SaveFailurePlace(const TPDFIndObj* Current, int64_t Offset) {
  const std::string Object = Current != nullptr
                                 ? TPDFDiagnostics::Where(Current->ObjectNumber, Current->Generation, -1) + ", "
                                 : std::string();
  return Object + "output offset " + std::to_string(Offset);
}

}  // namespace

std::string TPDFDocument::SavedObjectText(TPDFIndObj* Obj, int32_t Wanted, bool Crypt, int32_t& Generation) {
  if (Obj->Compressed && !Obj->Loaded) Obj->Load();
  std::string Text;
  if (!Obj->Loaded) Obj->Load();
  Arena->Decimals = DecimalsFor(Obj->Value, Wanted);
  if (Crypt) {
    Obj->GetObject();
    const bool Own = security_.EncryptObjectNumber != 0 && Obj->ObjectNumber == security_.EncryptObjectNumber;
    if (!Own) Obj->Encrypt();
    try {
      Text = Obj->GetText();
    } catch (...) {
      if (!Own) Obj->Decrypt();
      throw;
    }
    if (!Own) Obj->Decrypt();
  } else {
    Text = Obj->GetText();
  }
  if (Text.back() != '\n' && Text.back() != '\r') Text += '\n';
  // A row holds five digits of generation: a larger one (a damaged file) is written as the
  // largest that fits, in the row and in the object's header alike.
  Generation = std::clamp(Obj->Generation, 0, 65535);
  if (Generation != Obj->Generation) {
    const std::string Head = std::to_string(Obj->ObjectNumber) + " " + std::to_string(Obj->Generation) + " obj";
    Text.replace(0, Head.size(), std::to_string(Obj->ObjectNumber) + " " + std::to_string(Generation) + " obj");
  }
  return Text;
}

std::string TPDFDocument::WrittenInPlace(int32_t Number, int32_t Generation, TPDFDictionary* Value, int32_t Wanted,
                                         bool Crypt, int32_t& Written) {
  TPDFIndObj Stand(this);
  Stand.Value = Value;
  Stand.ObjectNumber = Number;
  Stand.Generation = Generation;
  Stand.Loaded = true;
  Stand.Decrypted = true;
  return SavedObjectText(&Stand, Wanted, Crypt, Written);
}

void TPDFDocument::DoneSaving(TPDFIndObj* Obj, std::unordered_map<int32_t, int32_t>& MembersLeft) {
  if (Obj->dropAfterSave_) UnloadObject(Obj);
  if (!Obj->Compressed || Obj->StreamObjectNumber <= 0) return;
  auto It = MembersLeft.find(Obj->StreamObjectNumber);
  if (It == MembersLeft.end() || --It->second > 0) return;
  TPDFIndObj* Holder = FindIndObj(Obj->StreamObjectNumber);
  if (Holder == nullptr || !Holder->Loaded) return;
  if (Holder->dropAfterSave_) {
    UnloadObject(Holder);
  } else if (TPDFObject* V = Holder->Value; V != nullptr && V->IsStream() && V->AsStream()->Attachment != nullptr) {
    DropObjectStream(V->AsStream());  // a cache only: decoded again when an object of it is parsed
  }
}

TPDFDocument::TTreeAsKept TPDFDocument::PageTreeAsKept(int32_t Highest) {
  TTreeAsKept Plan;
  TPDFObject* Catalog = Trailer != nullptr ? Trailer->GetValue("Root", true) : nullptr;
  TPDFObject* PagesEntry =
      Catalog != nullptr && Catalog->IsDictionary() ? Catalog->AsDictionary()->GetValue("Pages") : nullptr;
  TPDFDictionary* Root = GetPagesRoot();
  // A tree the catalog holds in place has no number to write it under; it is written as it stands.
  if (Root == nullptr || PagesEntry == nullptr || !PagesEntry->IsIndRef()) return Plan;
  const int32_t RootNumber = PagesEntry->AsIndRef()->RefNumber;
  struct TVisits : pdfbase::TPageTreeVisits<TPDFDictionary*> {
    std::unordered_map<TPDFDictionary*, bool> Entered;
    void Enter(TPDFDictionary* Node) { Entered.emplace(Node, true); }
  } Visits;
  const TPDFPageTreeAccess Access;
  const TPageTreeCount Walk = pdfbase::WalkPageTree(Access, Root, RootNumber, Visits);
  const auto NodeOf = [&](int32_t Number) -> TPDFDictionary* {
    if (Number == RootNumber) return Root;
    TPDFIndObj* Obj = FindIndObj(Number);
    TPDFObject* V = Obj != nullptr ? Obj->GetObject() : nullptr;
    return V != nullptr && V->IsDictionary() && Visits.Entered.count(V->AsDictionary()) != 0 ? V->AsDictionary()
                                                                                             : nullptr;
  };
  const auto Rewrites = pdfbase::PageTreeRewrites(Walk, [&](int32_t Number) {
    TPDFDictionary* Node = NodeOf(Number);
    return Node != nullptr ? DeclaredPageCount(Node) : -1;
  });
  // A file may already use the highest number there is: the copies then take numbers it left free.
  pdfbase::TNewObjectNumbers Numbers(Highest, EngineLimits().MaxObjectNumber,
                                     [this](int32_t Number) { return FindIndObj(Number) != nullptr; });
  for (const pdfbase::TPageTreeRewrite& R : Rewrites) {
    TPDFDictionary* Node = NodeOf(R.Node);
    TPDFIndObj* Obj = FindIndObj(R.Node);
    if (Node == nullptr || Obj == nullptr) continue;
    // The copy written in the node's place; the document's own node stays as it is.
    TPDFDictionary* Written = Arena->NewDictionary();
    Written->Assign(Node);
    if (R.KidsChanged) {
      TPDFArray* Old = Access.Kids(Node);
      TPDFArray* Kids = Arena->NewArray();
      for (const TPageTreeCount::TKept& K : *R.Kept) {
        TPDFObject* Item = Old != nullptr && K.Index < Old->GetCount() ? Old->GetItem(K.Index) : nullptr;
        if (Item == nullptr) continue;
        const pdfbase::TPageTreeKid<TPDFDictionary*> Kid = Access.Kid(Old, K.Index);
        if (!K.Again || !Kid.IsDictionary()) {
          Kids->Add(Item);
          continue;
        }
        TPDFDictionary* Copy = Arena->NewDictionary();
        Copy->Assign(Kid.Dict);
        Copy->SetValue("Parent", Arena->NewIndRef(R.Node, Obj->Generation));
        const int32_t Number = Numbers.Take();
        if (Number == 0)
          throw EPDFLimitReached(
              "no object number left for the copy of a page listed twice: the file uses every "
              "number up to " +
              std::to_string(EngineLimits().MaxObjectNumber));
        Kids->Add(Arena->NewIndRef(Number, 0));
        Plan.Copies.push_back({Number, Copy});
      }
      Written->SetValue("Kids", Kids);
    }
    Written->SetValue("Count", Arena->NewNumeric(static_cast<double>(R.Pages)));
    Plan.Nodes.emplace(R.Node, Written);
  }
  return Plan;
}

std::string TPDFDocument::SavedTrailerText(int32_t M, int32_t Wanted) {
  // The trailer's Size follows the table, whatever a damaged or rebuilt file said.
  TPDFObject* Size = Trailer->GetValue("Size");
  if (Size != nullptr && Size->IsNumeric()) {
    Size->AsNumeric()->SetValue(M + 1.0);
  } else {
    Trailer->SetValue("Size", Arena->NewNumeric(M + 1.0));
  }
  Trailer->RemoveKey("XRefStm");
  Arena->Decimals = DecimalsFor(Trailer, Wanted);
  std::string TrailerText = "trailer\n";
  Trailer->AppendText(TrailerText);
  return TrailerText;
}

bool TPDFDocument::Save(platform::TStream& Stream, bool /*Incremental*/) {
  // The objects not read yet are gone from a file another program changed.
  if (RefusedForChangedFile()) return false;
  StoreXMPMetadataForSave();
  FlushFormXFAForSave();
  bool Ok = true;
  // Parsed numbers keep the precision files give them: four decimals, the arena's default for new
  // content, would move shapes by fractions of a point.
  const int32_t SavedDecimals = Arena->Decimals;
  const int32_t Wanted = std::max(SavedDecimals, kSaveDecimals);
  LastError.clear();
  LastFailure = TPDFFailureKind::None;
  // Where the save is, for the message when it fails: the object being written and the output
  // offset it starts at.
  TPDFIndObj* Current = nullptr;
  int64_t Start = 0;
  TSaveOutput Out(Stream);
  try {
    XRef.clear();
    XRefCount = 0;
    Start = Stream.Position();
    Out.Put("%PDF-" + Version + "\n");
    Out.Put(std::string("%\xE2\xE3\xCF\xD3\n"));

    // Every number is written, however high: the table gets a subsection per run of numbers.
    int32_t M = 0;
    for (const auto& Obj : IndObjs) M = std::max(M, Obj->ObjectNumber);
    // The page tree is written as every reader takes it: only its pages, a page listed again as a
    // copy of its own (numbered after the document's objects).
    const TTreeAsKept Tree = PageTreeAsKept(M);
    for (const TTreeAsKept::TCopy& Copy : Tree.Copies) M = std::max(M, Copy.Number);

    // Object streams are left out: their objects are written as ordinary objects. Only numbers
    // that really hold an object stream are dropped, whatever a damaged index claims.
    TVPLSortedUniqueIntegerList Candidates;
    for (const auto& Obj : IndObjs)
      if (Obj->Compressed && Obj->StreamObjectNumber > 0) Candidates.Add(Obj->StreamObjectNumber);
    const auto IsLeftOut = [&](TPDFIndObj* Obj) {
      if (!Candidates.Contains(Obj->ObjectNumber)) return false;
      TPDFObject* V = Obj->GetObject();
      return V != nullptr && V->IsStream() && V->AsStream()->Dict->GetTypeName() == "ObjStm";
    };

    // Objects that nobody has parsed yet are parsed here only to be written: each is dropped again
    // once written, and an object stream (with its decoded data) once the last of its objects is,
    // so that the save holds one such object at a time instead of the whole document.
    std::unordered_map<int32_t, int32_t> MembersLeft;
    for (const auto& Obj : IndObjs) {
      Obj->dropAfterSave_ = !Obj->Loaded;
      if (Obj->Compressed && Obj->StreamObjectNumber > 0) ++MembersLeft[Obj->StreamObjectNumber];
    }

    // The rows of the objects written; numbers without one are free.
    const bool Crypt = IsEncryptedOpen();
    const auto PutObject = [&](int32_t Number, int32_t Generation, const std::string& Text) {
      TPDFXRefEntry E;
      E.ObjectNumber = Number;
      E.Generation = Generation;
      E.Offset = Start + Out.Written;
      E.InUse = true;
      XRef.push_back(E);
      Out.Put(Text);
    };
    const auto WriteObject = [&](TPDFIndObj* Obj) {
      Current = Obj;
      // Number 0 heads the free list and cannot be an object; a number held twice (a rebuilt
      // index) is written once, as the copy that references reach.
      if (Obj->ObjectNumber > 0 && Obj->ObjectNumber <= M && FindIndObj(Obj->ObjectNumber) == Obj && !IsLeftOut(Obj)) {
        int32_t Generation = 0;
        const auto Node = Tree.Nodes.find(Obj->ObjectNumber);
        const std::string Text = Node == Tree.Nodes.end() ? SavedObjectText(Obj, Wanted, Crypt, Generation)
                                                          : WrittenInPlace(Obj->ObjectNumber, Obj->Generation,
                                                                           Node->second, Wanted, Crypt, Generation);
        PutObject(Obj->ObjectNumber, Generation, Text);
      }
      DoneSaving(Obj, MembersLeft);
    };
    ForEachInSavingOrder(IndObjs, WriteObject);
    Current = nullptr;
    for (const TTreeAsKept::TCopy& Copy : Tree.Copies) {
      int32_t Generation = 0;
      const std::string Text = WrittenInPlace(Copy.Number, 0, Copy.Page, Wanted, Crypt, Generation);
      PutObject(Copy.Number, Generation, Text);
    }

    const int64_t TablePos = Start + Out.Written;
    std::sort(XRef.begin(), XRef.end(),
              [](const TPDFXRefEntry& A, const TPDFXRefEntry& B) { return A.ObjectNumber < B.ObjectNumber; });
    PutXRefTable(XRef, M, Out);
    XRefCount = static_cast<int32_t>(XRef.size());
    Out.Put(SavedTrailerText(M, Wanted));
    Out.Put("startxref\n" + std::to_string(TablePos) + "\n%%EOF\n");
    Out.Flush();
  } catch (const std::bad_alloc&) {
    Arena->Decimals = SavedDecimals;
    throw;
  } catch (...) {
    // Whatever failed (an object that cannot be written, the stream refusing bytes) fails the save;
    // the caller learns which object and where.
    Ok = false;
    LastFailure = CurrentFailureKind();
    LastError = SaveFailurePlace(Current, Start + Out.Written) + ": " + CurrentFailureMessage();
  }
  Arena->Decimals = SavedDecimals;
  // What the save parsed only to write it goes again, also after a failure half-way.
  for (const auto& Obj : IndObjs) {
    if (!Obj->dropAfterSave_) continue;
    Obj->dropAfterSave_ = false;
    UnloadObject(Obj.get());
  }
  // Asked once more after the last byte read: a file changed while the save read it gave nothing
  // from then on, and the objects it held are missing from what was written.
  if (RefusedForChangedFile()) Ok = false;
  try {
    FileSize = static_cast<int32_t>(std::min<int64_t>(Stream.Size(), std::numeric_limits<int32_t>::max()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A stream that cannot tell its size (a pipe) leaves FileSize as it was.
  }
  return Ok;
}

std::string TPDFDocument::SaveToString() {
  platform::TMemoryStream S;
  if (!Save(S, false)) return std::string();
  return S.AsString();
}

bool TPDFDocument::SaveToFile(const std::u16string& FileName) {
  std::string Target, Why;
  // The name's own bytes: one that is not UTF-8 must not become its twin with U+FFFD in their place.
  if (!platform::WideToFileName(FileName, Target, &Why)) {
    LastFailure = TPDFFailureKind::Output;
    LastError = "The file cannot be made: " + Why + "; nothing was written";
    return false;
  }
  if (RefusedForChangedFile()) return false;
  platform::TPDFReplacingFile Out(Target);  // raises when no temporary file can be made beside the target
  Out.MadeFrom(FileData.Reader());
  if (!Save(Out.Stream(), false)) {
    if (FileChanged()) return false;  // the reason says it all
    // A write that came short says why only to the file; the save saw the stream refuse bytes.
    const std::string Reason = Out.WriteFailure();
    LastError = "'" + Target + "': " + LastError + (Reason.empty() ? std::string() : " (" + Reason + ")") +
                "; the file is unchanged";
    return false;
  }
  std::string Error;
  if (Out.Commit(Error)) return true;
  LastFailure = FileChanged() ? TPDFFailureKind::DamagedInput : TPDFFailureKind::Output;
  LastError = Error;
  return false;
}

}  // namespace engine
