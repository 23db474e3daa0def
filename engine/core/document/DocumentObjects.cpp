// Indirect objects of a document, parsed on first use from the file bytes or from their object
// stream, with the tolerance for slightly wrong offsets and wrong stream lengths.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/CharClasses.h"
#include "engine/core/document/Document.h"
#include "engine/core/xref/Rebuild.h"
#include "engine/core/xref/Recovery.h"
#include "pdfbase/document/PageTreeEntriesText.h"

namespace engine {

namespace {

// Nested loads (a Length reference inside a load, an object stream inside a load) deeper than
// this are refused; real files need three or four.
constexpr int32_t kMaxLoadDepth = 32;
// Bytes past an object's recorded end that still count as its own (offsets a little off).
constexpr size_t kWindowSlack = 256;
// The first window a value is parsed from; grown when the value runs to its end.
constexpr size_t kFirstWindow = 64 * 1024;
// How far past a row the look-up of an object's header may read: it starts at most a few bytes
// after the row and reads two numbers, each after at most 256 other bytes, and the keyword.
constexpr int64_t kHeaderReach = 1024;

// The parse stopped at the end of its window, or the value is visibly unfinished there.
bool LooksCut(const std::string& Text, TPDFObject* V, int32_t Consumed) {
  const size_t C = static_cast<size_t>(std::max(0, Consumed));
  if (C + 1 >= Text.size()) return true;
  if (V->IsDictionary()) return !(C >= 2 && Text[C - 2] == '>' && Text[C - 1] == '>');
  if (V->IsArray()) return !(C >= 1 && Text[C - 1] == ']');
  if (C == 0) {
    size_t P = 0;
    while (P < Text.size() && IsPDFWhite(Text[P])) ++P;
    return P < Text.size() && (Text[P] == '(' || Text[P] == '<');
  }
  return false;
}

class TLoadDepth {
 public:
  explicit TLoadDepth(int32_t& Depth) : depth_(Depth) { ++depth_; }
  ~TLoadDepth() { --depth_; }
  TLoadDepth(const TLoadDepth&) = delete;
  TLoadDepth& operator=(const TLoadDepth&) = delete;

 private:
  int32_t& depth_;
};

}  // namespace

// ========================================================================= TPDFIndObj

TPDFObject* TPDFIndObj::GetObject() {
  if (!Loaded) Load();
  if (!Decrypted) Decrypt();
  return Value;
}

void TPDFIndObj::Load() {
  TPDFDocument& D = *Document;
  if (D.loadDepth_ >= kMaxLoadDepth) return;  // stays unloaded: a shallower use may load it
  TLoadDepth Guard(D.loadDepth_);
  Loaded = true;
  Value = nullptr;
  if (Compressed) {
    Decrypted = true;
    LoadFromText(D.GetObjectText(this));
  } else {
    LoadFromFileData();
  }
  if (Value == nullptr) Value = D.Arena->NewNull();
  Value->SetObjectID(ObjectNumber, Generation);
}

bool TPDFIndObj::TellPageKind(pdfbase::TPageTreeKind& Kind) {
  pdfbase::TPageTreeEntries E;
  if (!ReadPlainText(
          [&E](std::string_view Text, size_t& End) { return pdfbase::ReadPlainPageTreeEntries(Text, E, End); }))
    return false;
  Kind = pdfbase::PageTreeKindOf(E);
  return Kind != pdfbase::TPageTreeKind::Pages;
}

bool TPDFIndObj::ReadPlainNode(pdfbase::TPlainPageTreeNode& Node) {
  return ReadPlainText(
      [&Node](std::string_view Text, size_t& End) { return pdfbase::ReadPlainPageTreeNode(Text, Node, End); });
}

bool TPDFIndObj::ReadPlainText(const std::function<bool(std::string_view Text, size_t& End)>& Read) {
  TPDFDocument& D = *Document;
  if (Loaded || D.loadDepth_ >= kMaxLoadDepth || ObjectNumber < 0 || Generation < 0) return false;
  size_t DictEnd = 0;
  if (Compressed) {
    // As LoadFromText reads it: the dictionary, and after it nothing that could begin a stream.
    const TPDFObjectStream* OS = D.ObjectStreamToRead(StreamObjectNumber);
    std::string_view Text;
    std::string Why;
    return OS != nullptr && ObjectStreamSpan(OS->Index, OS->Data, StreamIndex, ObjectNumber, Text, Why) &&
           Read(Text, DictEnd) && pdfbase::OnlyWhiteFrom(Text, DictEnd);
  }
  // As LoadFromFileData reads it: the header where the row points or a few bytes off (one found
  // only by a scan is a repair, left to Load to record), "endobj" within the object's own bytes
  // and no "stream" after the dictionary there. The bytes are read once, from just before the row
  // to past the farthest a header's look-up reads, so each look finds what it finds in the file.
  const TPDFFileBytes& F = D.FileData;
  const int64_t Size = static_cast<int64_t>(F.size());
  const int64_t Extent = int64_t(Offset) + std::max(0, Length);
  const int64_t From = std::clamp<int64_t>(int64_t(Offset) - kHeaderNearBefore - 1, 0, Size);
  const int64_t To = std::clamp<int64_t>(std::max<int64_t>(Extent, int64_t(Offset) + kHeaderReach), From, Size);
  if (To - From > static_cast<int64_t>(kFirstWindow)) return false;
  // One buffer for every object a count reads: a million pages take no allocation each.
  thread_local std::string Bytes;
  Bytes.resize(static_cast<size_t>(To - From));
  Bytes.resize(F.ReadAt(static_cast<size_t>(From), Bytes.data(), Bytes.size()));
  size_t End = 0;
  if (static_cast<int64_t>(Bytes.size()) != To - From ||
      !FindObjectHeaderNear(Bytes, int64_t(Offset) - From, ObjectNumber, Generation, End))
    return false;
  const size_t ObjectEnd =
      static_cast<size_t>(std::clamp<int64_t>(Extent - From, static_cast<int64_t>(End), To - From));
  const std::string_view Text = std::string_view(Bytes).substr(End, ObjectEnd - End);
  return Text.find("endobj") != std::string_view::npos && Read(Text, DictEnd) &&
         Text.find("stream", DictEnd) == std::string_view::npos;
}

void TPDFIndObj::LoadFromFileData() {
  TPDFDocument& D = *Document;
  const TPDFFileBytes& F = D.FileData;
  // The recorded offset, read from one byte before it; then the positions around it.
  size_t End = 0;
  const int64_t Off = Offset;
  bool Found = FindObjectHeaderNear(F, Off, ObjectNumber, Generation, End);
  int64_t Extent = Off + static_cast<int64_t>(std::max(0, Length));
  if (!Found) {
    // A row that points elsewhere, or names another generation: the header a scan of the file
    // finds for this number is the object (its generation wins over the row's).
    int64_t At = 0, ScanEnd = 0;
    int32_t Gen = 0;
    if (D.FindHeaderByScan(ObjectNumber, Generation, At, Gen, ScanEnd) &&
        ReadObjectHeaderAt(F, static_cast<size_t>(At), ObjectNumber, Gen, End)) {
      Found = true;
      D.Diagnostics.Add(TPDFDiagnosticKind::ObjectFoundByScan, ObjectNumber, Generation, Off,
                        "no object header where the index points; \"" + std::to_string(ObjectNumber) + " " +
                            std::to_string(Gen) + " obj\" found by scan at offset " + std::to_string(At));
      Generation = Gen;
      Extent = ScanEnd;
    }
  }
  if (!Found) {
    D.Diagnostics.Add(TPDFDiagnosticKind::BrokenObjectSkipped, ObjectNumber, Generation, Off,
                      "no object header where the index points, and none found by scan; read as null");
    return;
  }
  const size_t ObjectEnd =
      static_cast<size_t>(std::clamp<int64_t>(Extent, static_cast<int64_t>(End), static_cast<int64_t>(F.size())));
  // An object whose own bytes hold its "endobj" ends there, as the direct-access reader reads it: a
  // value that damage left open (a string or dictionary not closed) is read within those bytes, and
  // a "stream" keyword is its own only inside them, never that of an object after it.
  const bool Whole = F.find("endobj", End, ObjectEnd) != TPDFFileBytes::npos;
  size_t ValueEnd = End;
  TPDFObject* V = D.ParseFileValue(End, ObjectEnd, Whole, ValueEnd);
  if (V->IsDictionary() && (!Whole || F.find("stream", ValueEnd, ObjectEnd) != TPDFFileBytes::npos)) {
    TPDFStream* S = FindStreamData(F, End, ValueEnd, ObjectEnd, V->AsDictionary(), true);
    if (S != nullptr) V = S;
  }
  Value = V;
}

void TPDFIndObj::LoadFromText(const std::string& Text) {
  TPDFDocument& D = *Document;
  size_t End = 0;
  if (!ReadObjectHeaderAt(Text, 0, ObjectNumber, Generation, End)) return;
  int32_t Consumed = 0;
  TPDFObject* V = D.Arena->ParseObjectAt(Text, Consumed, static_cast<int32_t>(End) + 1);
  if (V->IsDictionary()) {
    TPDFStream* S = FindStreamData(Text, End, End + static_cast<size_t>(std::max(0, Consumed)), Text.size(),
                                   V->AsDictionary(), false);
    if (S != nullptr) V = S;
  }
  Value = V;
}

template <class TText>
TPDFStream* TPDFIndObj::FindStreamData(const TText& Text, size_t ValueStart, size_t DictEnd, size_t ObjectEnd,
                                       TPDFDictionary* Dict, bool InFile) {
  TPDFDocument& D = *Document;
  TPDFObject* LengthValue = Dict->GetValue("Length");
  if (LengthValue != nullptr && LengthValue->IsIndRef())
    LengthValue = D.ResolveObject(LengthValue->AsIndRef()->RefNumber);
  TStreamExtent Extent;
  const auto FileEndStreams = [&D]() -> const std::vector<size_t>& { return D.EndStreamPositions(); };
  if (!LocateStreamData(Text, ValueStart, DictEnd, ObjectEnd, LengthValue,
                        InFile ? std::function<const std::vector<size_t>&()>(FileEndStreams) : nullptr, Extent))
    return nullptr;
  RecordStreamExtentRepair(&D.Diagnostics, ObjectNumber, Generation, InFile ? static_cast<int64_t>(Extent.Start) : -1,
                           Extent);
  const int64_t L = static_cast<int64_t>(Extent.Size);
  TPDFStream* S = D.Arena->NewStreamWith(std::string(), Dict);
  S->Data = Text.substr(Extent.Start, Extent.Size);
  TPDFObject* Len = Dict->GetValue("Length");
  if (Len != nullptr && Len->IsNumeric()) {
    Len->AsNumeric()->SetValue(static_cast<double>(L));
  } else {
    Dict->SetValue("Length", D.Arena->NewNumeric(static_cast<double>(L)));
  }
  return S;
}

std::string TPDFIndObj::GetText() {
  if (!Loaded) Load();
  std::string T = std::to_string(ObjectNumber);
  T += ' ';
  T += std::to_string(Generation);
  T += " obj\n";
  if (Value != nullptr) {
    Value->AppendText(T);
  } else {
    T += "null";
  }
  if (T.back() != '\n') T += '\n';
  T += "endobj\n";
  return T;
}

void TPDFIndObj::Decrypt() {
  TPDFDocument& D = *Document;
  if (!D.IsEncryptedOpen()) return;  // stays encrypted until a password opens the document
  Decrypted = true;
  if (Value == nullptr) return;
  const std::string Key = D.GetObjectKey(ObjectNumber, Generation);
  if (!Key.empty()) D.DecryptValue(Key, Value);
}

void TPDFIndObj::Encrypt() {
  TPDFDocument& D = *Document;
  if (Value == nullptr || !D.IsEncryptedOpen()) return;
  const std::string Key = D.GetObjectKey(ObjectNumber, Generation);
  if (!Key.empty()) D.EncryptValue(Key, Value);
}

// ================================================================ document side of objects

TPDFObject* TPDFDocument::ParseFileValue(size_t Start, size_t ObjectEnd, bool Whole, size_t& ValueEnd) {
  const size_t Size = FileData.size();
  if (Start >= Size) {
    ValueEnd = Start;
    return Arena->NewNull();
  }
  const size_t Limit = Whole ? std::min(Size, ObjectEnd) : std::min(Size, std::max(ObjectEnd, Start) + kWindowSlack);
  size_t Window = std::min(Limit - Start, kFirstWindow);
  for (;;) {
    const std::string Text = FileData.substr(Start, Window);
    int32_t Consumed = 0;
    TPDFObject* V = Arena->ParseObjectAt(Text, Consumed, 1);
    bool Accept = Start + Window >= Size || (Whole && Start + Window >= Limit) || !LooksCut(Text, V, Consumed);
    size_t Next = Window;
    if (!Accept) {
      if (Start + Window < Limit) {
        // Still inside the object's own bytes: these windows add up to the file once.
        Next = std::min(Limit - Start, Window * 2);
      } else if (parseBudget_ > 0) {
        // Beyond them (an offset table that cuts this object short): on a budget, so hostile files
        // cannot make every object read the rest of the file.
        Next = std::min(Size - Start, Window * 2);
        parseBudget_ -= static_cast<int64_t>(Next);
      } else {
        Accept = true;
      }
    }
    if (Accept) {
      ValueEnd = Start + static_cast<size_t>(std::max(0, Consumed));
      return V;
    }
    Window = Next;
  }
}

bool TPDFDocument::FindHeaderByScan(int32_t Number, int32_t Generation, int64_t& Offset, int32_t& FoundGeneration,
                                    int64_t& End) {
  if (!headerScan_.Built()) {
    TPDFFileBytesStream Data(FileData);
    headerScan_.Build(Data);
  }
  const TPDFHeaderScan::THeader* H = headerScan_.Find(Number, Generation);
  if (H == nullptr) return false;
  Offset = H->Offset;
  FoundGeneration = H->Generation;
  End = H->End;
  return true;
}

const std::vector<size_t>& TPDFDocument::EndStreamPositions() {
  if (!endStreamIndexed_) {
    endStreamIndexed_ = true;
    endStreamPositions_.clear();
    for (size_t P = FileData.find("endstream"); P != TPDFFileBytes::npos; P = FileData.find("endstream", P + 9))
      endStreamPositions_.push_back(P);
  }
  return endStreamPositions_;
}

TPDFObjectStream* TPDFDocument::GetObjectStream(int32_t StreamNumber) {
  TPDFIndObj* Holder = FindIndObj(StreamNumber);
  if (Holder == nullptr) return nullptr;
  TPDFObject* V = Holder->GetObject();  // decrypted first when the document is open
  if (V == nullptr || !V->IsStream()) return nullptr;
  TPDFStream* S = V->AsStream();
  if (S->Dict->GetTypeName() != "ObjStm") return nullptr;
  if (S->Attachment != nullptr) return static_cast<TPDFObjectStream*>(S->Attachment);
  auto OS = std::make_unique<TPDFObjectStream>();
  DecodeObjectStream(*S, StreamNumber, Holder->Generation, Holder->Compressed ? -1 : Holder->Offset, OS->Data, nullptr,
                     &Diagnostics);
  ReadObjectStreamIndex(S->Dict, OS->Data, OS->Index);
  S->Attachment = OS.get();
  ObjectStreams.push_back(std::move(OS));
  return ObjectStreams.back().get();
}

const TPDFObjectStream* TPDFDocument::ObjectStreamToRead(int32_t StreamNumber) {
  // The passing stream is the same decode as one a reader may have attached since.
  if (passing_.Number == StreamNumber) return &passing_.Stream;
  TPDFIndObj* Holder = FindIndObj(StreamNumber);
  if (Holder == nullptr) return nullptr;
  if (Holder->Loaded && Holder->Value != nullptr && Holder->Value->IsStream() &&
      Holder->Value->AsStream()->Attachment != nullptr)
    return static_cast<const TPDFObjectStream*>(Holder->Value->AsStream()->Attachment);
  LetPassingStreamGo();
  if (!passedStreams_.Insert(StreamNumber)) return GetObjectStream(StreamNumber);
  // The holder stays parsed, as GetObjectStream leaves it: a reader may hold its value.
  TPDFObject* V = Holder->GetObject();  // decrypted first when the document is open
  if (V == nullptr || !V->IsStream() || V->AsStream()->Dict->GetTypeName() != "ObjStm") return nullptr;
  passing_.Number = StreamNumber;
  // The same decode and the same findings as GetObjectStream: findings are recorded once.
  DecodeObjectStream(*V->AsStream(), StreamNumber, Holder->Generation, Holder->Compressed ? -1 : Holder->Offset,
                     passing_.Stream.Data, nullptr, &Diagnostics);
  ReadObjectStreamIndex(V->AsStream()->Dict, passing_.Stream.Data, passing_.Stream.Index);
  return &passing_.Stream;
}

void TPDFDocument::LetPassingStreamGo() { passing_ = TPassingObjectStream{}; }

void TPDFDocument::DropObjectStream(TPDFStream* Holder) {
  auto* OS = static_cast<TPDFObjectStream*>(Holder->Attachment);
  Holder->Attachment = nullptr;
  auto It = std::find_if(ObjectStreams.begin(), ObjectStreams.end(),
                         [OS](const std::unique_ptr<TPDFObjectStream>& P) { return P.get() == OS; });
  if (It == ObjectStreams.end()) return;
  ObjectStreams.erase(It);
}

void TPDFDocument::UnloadObject(TPDFIndObj* Obj) {
  if (!Obj->Loaded) return;
  TPDFObject* V = Obj->Value;
  Obj->Value = nullptr;
  Obj->Loaded = false;
  Obj->Decrypted = false;
  if (V == nullptr) return;
  if (V->IsStream() && V->AsStream()->Attachment != nullptr) DropObjectStream(V->AsStream());
  Arena->DisposeTree(V);
}

std::string TPDFDocument::GetObjectText(TPDFIndObj* IndObj) {
  if (!IndObj->Compressed) {
    if (IndObj->Offset <= 0 || static_cast<size_t>(IndObj->Offset) >= FileData.size()) return std::string();
    return FileData.substr(static_cast<size_t>(IndObj->Offset), static_cast<size_t>(std::max(0, IndObj->Length)));
  }
  const std::string Head = std::to_string(IndObj->ObjectNumber) + " " + std::to_string(IndObj->Generation) + " obj\r";
  const auto Skipped = [&](const std::string& Why) {
    Diagnostics.Add(TPDFDiagnosticKind::BrokenObjectSkipped, IndObj->ObjectNumber, IndObj->Generation, -1,
                    "in object stream " + std::to_string(IndObj->StreamObjectNumber) + ": " + Why + "; read as null");
    return Head + "null\rendobj";
  };
  TPDFObjectStream* OS = GetObjectStream(IndObj->StreamObjectNumber);
  if (OS == nullptr) return Skipped("that object is no readable object stream");
  std::string Text, Why;
  if (!ObjectStreamText(OS->Index, OS->Data, IndObj->StreamIndex, IndObj->ObjectNumber, Text, Why)) return Skipped(Why);
  return Head + Text;
}

}  // namespace engine
