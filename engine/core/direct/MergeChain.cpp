#include "engine/core/direct/MergeChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/direct/MergeLayout.h"
#include "engine/core/direct/MergeNumbering.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/objects/CachedStream.h"
#include "pdfbase/crypto/Digest.h"
#include "platform/rtl/SysUtils.h"

namespace engine {

namespace {

// A file as the chain left it: the same path, file, size and time, and the same last bytes.
struct TFileMark {
  std::string Path;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = -1;
  int64_t Time = 0;
  std::string Tail;
  bool operator==(const TFileMark&) const = default;
};

// Bytes of the end of a file whose digest tells a rewrite that kept size and time.
constexpr int64_t kTailBytes = 4096;

TFileMark MarkOf(const std::string& Path) {
  TFileMark M;
  M.Path = Path;
  // A link is no file of the chain's: it never matches.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (Fd < 0) return M;
  struct stat St;
  if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)) {
    M.Device = static_cast<uint64_t>(St.st_dev);
    M.Inode = static_cast<uint64_t>(St.st_ino);
    M.Size = static_cast<int64_t>(St.st_size);
    M.Time = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    const int64_t Take = std::min<int64_t>(M.Size, kTailBytes);
    std::string Bytes(static_cast<size_t>(Take), '\0');
    if (::pread(Fd, Bytes.data(), Bytes.size(), static_cast<off_t>(M.Size - Take)) == static_cast<ssize_t>(Take)) {
      pdfbase::TSHA256Digest D;
      pdfbase::SHA256Digest(Bytes.data(), Bytes.size(), D);
      M.Tail.assign(reinterpret_cast<const char*>(D.data()), D.size());
    } else {
      M.Size = -1;
    }
  }
  ::close(Fd);
  return M;
}

// A page-tree node the extensions made, while it may still change.
struct TNode {
  int32_t Number = 0;
  int32_t Parent = 0;
  int32_t Level = 1;  // 1: its kids are the merged files' roots
  int64_t Count = 0;
  std::vector<int32_t> Kids;

  std::string Text() const {
    std::string T = "<< /Type /Pages /Parent " + std::to_string(Parent) + " 0 R /Kids [";
    for (int32_t K : Kids) T += " " + std::to_string(K) + " 0 R";
    return T + " ] /Count " + std::to_string(Count) + " >>";
  }
};

}  // namespace

struct TMergeChain::TState {
  // An output: its mark when written, where its index starts, and the objects it holds beyond the
  // output before it (at their places in it).
  struct TOutput {
    TFileMark Mark;
    int64_t StartXRef = 0;
    std::vector<TMergeLayout::TPlaced> Changed;
    std::vector<TSmartPDFWriter::TPacked> Packed;  // those held in Changed's object streams
  };
  TOutput Last, Prev;
  bool HasPrev = false;
  TWrittenObjects Written;
  int32_t Highest = 0;
  std::unique_ptr<TPDFStructure> Arena;
  int32_t RootNumber = 0;
  TPDFDictionary* Root = nullptr;
  int32_t AcroFormNumber = 0;            // the object written when fields are added
  TPDFDictionary* FormHolder = nullptr;  // that object: the form, or the catalog holding it
  TPDFDictionary* AcroForm = nullptr;
  TPDFDictionary* Trailer = nullptr;
  // The nodes from the newest kid of the root down to the node that took the last file.
  std::vector<TNode> Spine;

  // The record of a full merge's output.
  bool Restart(TMergeLayout& L) {
    Written = std::move(L.Written);
    Highest = L.Highest;
    Arena = std::make_unique<TPDFStructure>();
    Arena->Decimals = kCopyDecimals;
    Spine.clear();
    RootNumber = 0;
    Root = nullptr;
    AcroForm = FormHolder = nullptr;
    AcroFormNumber = 0;
    if (L.RootNumber != 0) {
      TPDFObject* R = Arena->ParseObject(L.RootText);
      if (R != nullptr && R->IsDictionary()) {
        Root = R->AsDictionary();
        RootNumber = L.RootNumber;
      }
    }
    if (L.AcroFormNumber != 0) {
      TPDFObject* F = Arena->ParseObject(L.AcroFormText);
      TPDFObject* Form =
          F != nullptr && F->IsDictionary() && L.AcroFormInCatalog ? F->AsDictionary()->GetValue("AcroForm") : F;
      if (Form != nullptr && Form->IsDictionary()) {
        FormHolder = F->AsDictionary();
        AcroForm = Form->AsDictionary();
        AcroFormNumber = L.AcroFormNumber;
      }
    }
    TPDFObject* T = Arena->ParseObject(L.TrailerText);
    Trailer = T != nullptr && T->IsDictionary() ? T->AsDictionary() : nullptr;
    return Root != nullptr && Trailer != nullptr;
  }

  // Whether the files are as the chain left them: First the last output, Output the one before,
  // neither changed, and a second file that exists and is not Output itself.
  bool FilesAsLeft(const std::string& First, const platform::TStream* SecondStream, const std::string& Second,
                   const std::string& Output) const {
    if (First != Last.Mark.Path || Output != Prev.Mark.Path) return false;
    if (!(MarkOf(First) == Last.Mark) || !(MarkOf(Output) == Prev.Mark)) return false;
    if (SecondStream == nullptr) {
      const TFileMark SecondMark = MarkOf(Second);
      if (SecondMark.Size < 0) return false;  // the full merge names what is wrong with it
      if (SecondMark.Device == Prev.Mark.Device && SecondMark.Inode == Prev.Mark.Inode) return false;
    }
    return true;
  }

  // Whether an extension can take the second file as it is; HasFields tells it brings form fields.
  bool Takes(TSmartPDFDocument& D2, TSmartPDFReader& R2, bool& HasFields) const {
    if (D2.PagesRef == nullptr || D2.PagesDict == nullptr) return false;
    if (static_cast<int64_t>(Highest) + std::max(D2.GetHighestObjectNumber(), 0) + 64 > EngineLimits().MaxObjectNumber)
      return false;
    D2.FindPage(1);
    D2.RepairPageTree();
    // A damaged second file goes to the full merge, which says what its reader repaired.
    if (LostPageObject(D2, R2) != 0 || R2.Diagnostics.Count() > 0) return false;
    // Outlines to join, layers to join, or fields without a form object to take them, are left to
    // the full merge.
    if (D2.HasOutlines() || (D2.Catalog != nullptr && D2.Catalog->GetValue("OCProperties") != nullptr)) return false;
    HasFields = D2.HasForm() && D2.GetFormFields() != nullptr && D2.GetFormFields()->GetCount() > 0;
    return !HasFields || AcroForm != nullptr;
  }

  // The node that takes the next file: the lowest one of the spine with room, below it new ones
  // numbered from Next. False when the root has no kids to hang a new top node on.
  bool GrowSpine(int32_t& Next) {
    int32_t I = static_cast<int32_t>(Spine.size()) - 1;
    while (I >= 0 && Spine[static_cast<size_t>(I)].Kids.size() >= static_cast<size_t>(MaxKids)) --I;
    TPDFObject* RootKids = Root->GetValue("Kids");
    if (RootKids == nullptr || !RootKids->IsArray()) return false;
    if (I < 0) {
      TNode Top;
      Top.Number = Next++;
      Top.Parent = RootNumber;
      Top.Level = Spine.empty() ? 1 : Spine.front().Level + 1;
      RootKids->AsArray()->Add(Arena->NewIndRef(Top.Number, 0));
      Spine.assign(1, Top);
    } else {
      Spine.resize(static_cast<size_t>(I) + 1);
    }
    while (Spine.back().Level > 1) {
      TNode Below;
      Below.Number = Next++;
      Below.Parent = Spine.back().Number;
      Below.Level = Spine.back().Level - 1;
      Spine.back().Kids.push_back(Below.Number);
      Spine.push_back(Below);
    }
    return true;
  }

  // Copies the objects the last output holds beyond the one before, except those in Fresh, from
  // In1 to the writer byte for byte; the packed ones keep their places in the streams copied.
  void CopyBeyond(platform::TStream& In1, const std::unordered_set<int32_t>& Fresh, TPDFBufferedOutputStream& Buffered,
                  TSmartPDFWriter& Writer) const {
    std::vector<TMergeLayout::TPlaced> Copies;
    for (const TMergeLayout::TPlaced& P : Last.Changed)
      if (Fresh.count(P.Number) == 0) Copies.push_back(P);
    std::sort(Copies.begin(), Copies.end(),
              [](const TMergeLayout::TPlaced& A, const TMergeLayout::TPlaced& B) { return A.Offset < B.Offset; });
    std::string Bytes;
    for (size_t K = 0; K < Copies.size();) {
      // Neighbours are read at once.
      size_t End = K + 1;
      while (End < Copies.size() && Copies[End].Offset == Copies[End - 1].Offset + Copies[End - 1].Length &&
             Copies[End].Offset + Copies[End].Length - Copies[K].Offset < (int64_t(4) << 20))
        ++End;
      const int64_t From = Copies[K].Offset;
      const int64_t Length = Copies[End - 1].Offset + Copies[End - 1].Length - From;
      if (From < 0 || Length < 0 || From + Length > Last.Mark.Size)
        throw platform::EReadError("the last output does not hold its objects where it did");
      Bytes.resize(static_cast<size_t>(Length));
      In1.SetPosition(From);
      In1.ReadBuffer(Bytes.data(), Length);
      for (size_t J = K; J < End; ++J) {
        const std::string_view Object(Bytes.data() + (Copies[J].Offset - From), static_cast<size_t>(Copies[J].Length));
        const std::string Head = std::to_string(Copies[J].Number) + " " + std::to_string(Copies[J].Generation) + " obj";
        if (Object.substr(0, Head.size()) != Head)
          throw platform::EReadError("the last output does not hold its objects where it did");
        Writer.Numbers.Add(Copies[J].Number);
        Writer.Generations.Add(Copies[J].Generation);
        Writer.Positions.push_back(Buffered.Position());
        Buffered.WriteBuffer(Object.data(), static_cast<int64_t>(Object.size()));
      }
      K = End;
    }
    for (const TSmartPDFWriter::TPacked& P : Last.Packed)
      if (Fresh.count(P.Number) == 0) Writer.Packed.push_back(P);
  }

  // The form takes the second file's fields, under their new numbers, and is written anew.
  void JoinFields(TSmartPDFDocument& D2, TMergeNumbering& Numbering, TSmartPDFWriter& Writer) {
    const auto Append = [&](const char* Key, TPDFArray* From) {
      TPDFObject* To = AcroForm->GetValue(Key);
      if (From == nullptr) return;
      if (To == nullptr) {
        To = Arena->NewArray();
        AcroForm->SetValue(Key, To);
      }
      if (!To->IsArray()) return;
      for (int32_t K = 0; K < From->GetCount(); ++K)
        if (TPDFObject* E = From->GetItem(K); E && E->IsIndRef())
          if (const int32_t New = Numbering.NewNumber(E->AsIndRef()->RefNumber); New != 0)
            To->AsArray()->Add(Arena->NewIndRef(New, 0));
    };
    Append("Fields", D2.GetFormFields());
    Append("CO", D2.GetFormCO());
    if (D2.GetNeedAppearances()) AcroForm->SetValue("NeedAppearances", Arena->NewBoolean(true));
    Writer.WriteObject(AcroFormNumber, 0, FormHolder->WriteToString());
  }

  // The tree: the new file's root Unit under the spine's last node, every node above it counting
  // its Pages.
  void WriteTree(int32_t Unit, int32_t Pages, TSmartPDFWriter& Writer) {
    Spine.back().Kids.push_back(Unit);
    for (TNode& N : Spine) {
      N.Count += Pages;
      Writer.WriteObject(N.Number, 0, N.Text());
    }
    TPDFObject* Count = Root->GetValue("Count");
    const double Before = Count != nullptr && Count->IsNumeric() ? Count->AsNumeric()->GetValue() : 0;
    Root->SetValue("Count", Arena->NewNumeric(Before + Pages));
    Writer.WriteObject(RootNumber, 0, Root->WriteToString());
  }

  // Where the writer put the objects from FirstNew and the packed ones from FirstNewPacked on; the
  // last ends where the index starts.
  static TOutput Placed(const TSmartPDFWriter& Writer, size_t FirstNew, size_t FirstNewPacked, int64_t StartXRef) {
    TOutput Made;
    for (size_t K = FirstNew; K < Writer.Positions.size(); ++K) {
      const int64_t End = K + 1 < Writer.Positions.size() ? Writer.Positions[K + 1] : StartXRef;
      Made.Changed.push_back({Writer.Numbers.GetItem(static_cast<int32_t>(K)), Writer.Positions[K],
                              End - Writer.Positions[K], Writer.Generations.GetItem(static_cast<int32_t>(K))});
    }
    Made.Packed.assign(Writer.Packed.begin() + static_cast<std::ptrdiff_t>(FirstNewPacked), Writer.Packed.end());
    return Made;
  }
};

TMergeChain::TMergeChain() = default;
TMergeChain::~TMergeChain() = default;

void TMergeChain::Forget() { state_.reset(); }

int32_t TMergeChain::Merge(const std::string& First, const std::string& Second, const std::string& Output,
                           const TPageExtractionProgress& OnProgress, bool& Extended, std::string* Why) {
  return Run(First, nullptr, Second, Output, OnProgress, Extended, Why);
}

int32_t TMergeChain::Merge(const std::string& First, platform::TStream& Second, const std::string& SecondName,
                           const std::string& Output, const TPageExtractionProgress& OnProgress, bool& Extended,
                           std::string* Why) {
  return Run(First, &Second, SecondName, Output, OnProgress, Extended, Why);
}

int32_t TMergeChain::Run(const std::string& First, platform::TStream* SecondStream, const std::string& Second,
                         const std::string& Output, const TPageExtractionProgress& OnProgress, bool& Extended,
                         std::string* Why) {
  Extended = false;
  lastBytes_ = 0;
  if (state_ != nullptr && state_->HasPrev && First != Output) {
    bool Refused = false;
    const int32_t Code = Extend(First, SecondStream, Second, Output, OnProgress, Why, Refused);
    if (!Refused) {
      Extended = Code == 0;
      return Code;
    }
  }
  // A full merge whose first file is the last output continues the record.
  const bool Continues = state_ != nullptr && MarkOf(First) == state_->Last.Mark;
  TMergeLayout Layout;
  const int32_t Code = SecondStream != nullptr ? MergeFileAndStreamWithLayout(First, *SecondStream, Second, Output,
                                                                              OnProgress, Why, &Layout)
                                               : MergeFilesWithLayout(First, Second, Output, OnProgress, Why, &Layout);
  if (Code != 0) {
    // The output may have been the record's other file.
    if (state_ != nullptr && (Output == state_->Prev.Mark.Path || Output == state_->Last.Mark.Path)) Forget();
    return Code;
  }
  auto State = std::make_unique<TState>();
  if (Continues && First != Output) {
    State->Prev = std::move(state_->Last);
    State->HasPrev = true;
  }
  if (!State->Restart(Layout)) {
    Forget();
  } else {
    State->Last.Mark = MarkOf(Output);
    State->Last.StartXRef = Layout.StartXRef;
    State->Last.Changed = std::move(Layout.Changed);
    State->Last.Packed = std::move(Layout.Packed);
    state_ = std::move(State);
  }
  lastBytes_ = std::max<int64_t>(MarkOf(Output).Size, 0);
  return 0;
}

int32_t TMergeChain::Extend(const std::string& First, platform::TStream* SecondStream, const std::string& Second,
                            const std::string& Output, const TPageExtractionProgress& OnProgress, std::string* Why,
                            bool& Refused) {
  TState& S = *state_;
  Refused = true;
  if (!S.FilesAsLeft(First, SecondStream, Second, Output)) return 0;

  std::unique_ptr<platform::TFileStream> In1, Opened2;
  platform::TStream* In2 = SecondStream;
  try {
    In1 = std::make_unique<platform::TFileStream>(First, platform::fmOpenRead);
    if (In2 == nullptr) {
      Opened2 = std::make_unique<platform::TFileStream>(Second, platform::fmOpenRead);
      In2 = Opened2.get();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  // The second file as the full merge takes it; what that merge would refuse goes to it for its answer.
  TSmartPDFReader R2(*In2);
  R2.Diagnostics.FileName = Second;
  TSmartPDFInfo I2(R2, false, u"");
  if (R2.Encrypted || I2.State != 0 || R2.Failure != TSmartPDFReader::FailureNone || R2.Trailer == nullptr) return 0;
  TSmartPDFDocument D2(R2);
  D2.Info = &I2;
  bool HasFields = false;
  if (!S.Takes(D2, R2, HasFields)) return 0;
  Refused = false;

  // From here the record is changed as the extension goes; a failure forgets it.
  const int32_t Root2Number = D2.PagesRef->RefNumber;
  const int32_t Pages = D2.GetPageCount();
  int32_t Next = S.Highest + 1;
  if (!S.GrowSpine(Next)) {
    Forget();
    Refused = true;
    return 0;
  }
  const int32_t Holder = S.Spine.back().Number;

  D2.PushDownPageAttributes();
  D2.SetRootParent(-Holder, 0);
  std::vector<int32_t> Roots{Root2Number};
  for (TPDFArray* List : {D2.HasForm() ? D2.GetFormFields() : nullptr, D2.HasForm() ? D2.GetFormCO() : nullptr})
    for (int32_t K = 0; List != nullptr && K < List->GetCount(); ++K)
      if (TPDFObject* E = List->GetItem(K); E && E->IsIndRef()) Roots.push_back(E->AsIndRef()->RefNumber);
  TMergeNumbering Numbering;
  Numbering.Plan(D2, Roots, Next);

  const int64_t OldSize = S.Prev.Mark.Size;
  int Fd = -1;
  std::unique_ptr<platform::TFileStream> Out;
  try {
    // The very file the record knows, never what a name put in its place leads to.
    const int Opened = ::open(Output.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (Opened < 0) throw platform::EWriteError("cannot open it: " + std::string(std::strerror(errno)));
    Out = std::make_unique<platform::TFileStream>(Opened, Output);
    struct stat St;
    if (::fstat(Opened, &St) != 0 || !S_ISREG(St.st_mode) || static_cast<uint64_t>(St.st_dev) != S.Prev.Mark.Device ||
        static_cast<uint64_t>(St.st_ino) != S.Prev.Mark.Inode)
      throw platform::EWriteError("it was replaced by another file");
    Fd = Opened;
    if (Out->Seek(OldSize, platform::TSeekOrigin::soBeginning) != OldSize)
      throw platform::EWriteError("cannot reach the end of the file");
    TPDFBufferedOutputStream Buffered(*Out);
    TSmartPDFWriter Writer(Buffered);
    // Object streams take the numbers after those planned; streams and the objects rewritten by
    // every extension (tree nodes, the form) are written plain.

    // What the first file holds beyond the output, byte for byte, except what is written anew here.
    std::unordered_set<int32_t> Fresh{S.RootNumber};
    for (const TNode& N : S.Spine) Fresh.insert(N.Number);
    if (HasFields) Fresh.insert(S.AcroFormNumber);
    S.CopyBeyond(*In1, Fresh, Buffered, Writer);
    // What this extension adds to the output begins here.
    const size_t FirstNew = Writer.Positions.size();
    const size_t FirstNewPacked = Writer.Packed.size();
    if (OnProgress) OnProgress(75);
    const size_t Total = Numbering.Reached();
    size_t Done = 0;
    const auto Progress = [&] {
      if (OnProgress && Total > 0) OnProgress(75 + static_cast<int32_t>(++Done * 25 / Total));
    };

    // The second file's objects: resources equal to one written before take its number.
    WriteSecondFile(D2, Numbering, S.Written, Writer, StreamNumbers(Numbering), Progress);
    if (R2.InputChanged()) throw platform::EReadError(R2.InputChangeReason(QuotedFile(Second)));
    const int32_t Unit = Numbering.NewNumber(Root2Number);
    if (Unit == 0) throw platform::EReadError(QuotedFile(Second) + " has no page tree root to copy");

    if (HasFields) S.JoinFields(D2, Numbering, Writer);
    S.WriteTree(Unit, Pages, Writer);

    const int64_t StartXRef = Buffered.Position();
    TState::TOutput Made = TState::Placed(Writer, FirstNew, FirstNewPacked, StartXRef);
    const int32_t Highest = std::max(S.Highest, Writer.HighestNumber());
    // One section over the former one: the objects of this call and those copied from the first file.
    const int32_t IndexNumber = Writer.WriteXRefStream(S.Trailer, 0, false, S.Prev.StartXRef);
    Buffered.Flush();
    Out.reset();
    Fd = -1;

    S.Highest = std::max(Highest, IndexNumber);
    Made.Mark = MarkOf(Output);
    Made.StartXRef = StartXRef;
    lastBytes_ = Made.Mark.Size - OldSize;
    S.Prev = std::move(S.Last);
    S.Last = std::move(Made);
    return 0;
  } catch (const std::bad_alloc&) {
    if (Fd >= 0) (void)::ftruncate(Fd, static_cast<off_t>(OldSize));
    Forget();
    throw;
  } catch (const std::exception& E) {
    // The output is cut back to what it was; a write or the output itself failing is 403.
    const bool WriteFailed = Out == nullptr || dynamic_cast<const platform::EWriteError*>(&E) != nullptr;
    if (Fd >= 0) (void)::ftruncate(Fd, static_cast<off_t>(OldSize));
    const int32_t Code = WriteFailed ? pxOutputNotWritten : pxInputNotRead;
    // A write that came short says why in the system's words ("No space left on device"), as the
    // writers of whole files do.
    const std::string Reason = Out != nullptr && !Out->WriteFailure().empty() ? Out->WriteFailure() : E.what();
    Forget();
    if (Why != nullptr && Why->empty()) *Why = "cannot extend '" + Output + "': " + Reason + "; it is as it was";
    return Code;
  }
}

}  // namespace engine
