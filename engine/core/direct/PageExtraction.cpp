#include "engine/core/direct/PageExtraction.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/direct/MergeLayout.h"
#include "engine/core/direct/MergeNumbering.h"
#include "engine/core/direct/MergeOptionalContent.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/objects/CachedStream.h"
#include "engine/core/text/Extra.h"
#include "engine/core/text/Unicode.h"
#include "platform/files/KeptVersions.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/OpenReaders.h"
#include "platform/rtl/SysUtils.h"

namespace engine {

namespace {

// Gives every reference inside Obj the new number of its target; a reference to an object that
// was not copied becomes null.
void RenumberReferences(TPDFObject* Obj, const TVPLIntegerPairList& Pairs) {
  RenumberEachReference(Obj, [&Pairs](TPDFIndRef* Ref) {
    const int32_t New = Pairs.Find(Ref->RefNumber);
    if (New == 0) return false;
    Ref->RefNumber = New;
    Ref->RefGeneration = 0;
    return true;
  });
}

// The text of Obj; a stream's data is appended to room made for it at once.
std::string TextOf(TPDFObject* Obj) {
  std::string Text;
  if (Obj->IsStream()) Text.reserve(Obj->AsStream()->Data.size() + 4096);
  Obj->AppendText(Text);
  return Text;
}

// The numbers of a copy: each object collected takes its place in the collection; a reference to
// an object that was not copied is written as null.
class TCopyNumbers : public TPDFReferenceMap {
 public:
  explicit TCopyNumbers(const TVPLIntegerPairList& APairs) : pairs_(APairs) {}
  bool Map(const TPDFIndRef& Ref, int32_t& Number, int32_t& Generation) const override {
    const int32_t New = pairs_.Find(Ref.RefNumber);
    if (New == 0) return false;
    Number = New;
    Generation = 0;
    return true;
  }

 private:
  const TVPLIntegerPairList& pairs_;
};

// The copy's text of Obj, which stays as it is (a later copy may write it again).
std::string ObjectText(TPDFObject* Obj, const TCopyNumbers& Numbers) {
  if (Obj == nullptr) return "null";
  if (Obj->IsIndRef()) {
    int32_t Number = 0, Generation = 0;
    return Numbers.Map(*Obj->AsIndRef(), Number, Generation) ? std::to_string(Number) + " 0 R" : "null";
  }
  std::string Text;
  if (Obj->IsStream()) Text.reserve(Obj->AsStream()->Data.size() + 4096);
  Obj->AppendMappedText(Text, Numbers);
  return Text;
}

bool IsIndexStream(TPDFObject* Obj) {
  if (Obj == nullptr || !Obj->IsStream() || Obj->AsStream()->Dict.get() == nullptr) return false;
  const std::string Type = Obj->AsStream()->Dict->GetTypeName();
  return Type == "XRef" || Type == "ObjStm";
}

// Where the message of a failure goes: the first one set wins, since it names the cause and what
// failed after it only follows from that.
// A merge that succeeds says instead what its readers repaired in the inputs, so that a page read
// from a damaged file (a cut one, whose streams come out shorter) is not joined without a word.
// What is said of an input whatever becomes of the operation (a kept version of it that a save
// which did not end left) follows either.
class TWhy {
 public:
  explicit TWhy(std::string* AOut = nullptr) : out_(AOut) {}
  int32_t Fail(int32_t Code, const std::string& Text) {
    if (out_ != nullptr && out_->empty()) *out_ = Text + (notes_.empty() ? "" : "; " + notes_);
    return Code;
  }
  // A cause found later that explains the failure said before (an input another program changed,
  // which then read as nothing).
  int32_t Instead(int32_t Code, const std::string& Text) {
    if (out_ != nullptr) *out_ = Text;
    return Code;
  }
  void Repaired(const std::string& Text) { repairs_ += (repairs_.empty() ? "" : "; ") + Text; }
  void Note(const std::string& Text) {
    if (!Text.empty()) notes_ += (notes_.empty() ? "" : "; ") + Text;
  }
  // The answer of the whole operation: on success the repairs go out.
  int32_t Done(int32_t Code) {
    if (Code == 0 && out_ != nullptr && out_->empty())
      *out_ = repairs_ + (repairs_.empty() || notes_.empty() ? "" : "; ") + notes_;
    return Code;
  }

 private:
  std::string* out_;
  std::string repairs_;
  std::string notes_;
};

std::string Quoted(const std::string& File) { return File.empty() ? std::string("the input") : "'" + File + "'"; }

// The first repairs a reader recorded, each naming the file, the object and the offset.
std::string Findings(const TPDFDiagnostics& D) {
  std::string Text;
  for (size_t I = 0; I < D.Entries().size() && I < 3; ++I) Text += (I == 0 ? "" : "; ") + D.Text(D.Entries()[I]);
  if (D.Count() > 3) Text += " (and " + std::to_string(D.Count() - 3 + D.Dropped()) + " more)";
  return Text;
}

std::string WithFindings(const std::string& Text, const TPDFDiagnostics& D) {
  const std::string F = Findings(D);
  return F.empty() ? Text : Text + ": " + F;
}

// A copy of pages read from a damaged file says what its reader repaired, though it went through.
void NoteRepairs(const TSmartPDFReader& R, const std::string& File, TWhy& Why) {
  if (R.Diagnostics.Count() > 0)
    Why.Repaired(Quoted(File) + " is damaged and was read as repaired: " + Findings(R.Diagnostics));
}

// Why a page-range text chose no page of a file of Count pages.
std::string RangeFailure(const std::string& Range, int32_t Count, const std::string& File) {
  bool Numbers = !Range.empty();
  for (char C : Range)
    if (!(C >= '0' && C <= '9') && C != '-' && C != ',' && C != ' ') Numbers = false;
  for (size_t I = 0; Numbers && I < Range.size(); ++I)
    if (Range[I] == '-' && (I + 1 == Range.size() || Range[I + 1] < '0' || Range[I + 1] > '9')) Numbers = false;
  if (!Numbers) return "the page range \"" + Range + "\" is no list of page numbers and spans (such as \"1-3,5\")";
  return "the page range \"" + Range + "\" names no page of " + Quoted(File) + ", which has " + std::to_string(Count) +
         " page" + (Count == 1 ? "" : "s");
}

// Writes through a temporary file beside Target and renames it over Target on success. Copies of
// pages and merges are work files: renamed without a sync. Nothing is written from an input
// another program changed while it was read, or before the rename (Inputs: the streams read).
template <class Fn>
int32_t WriteReplacing(const std::string& Target, std::initializer_list<const platform::TStream*> Inputs, TWhy& Why,
                       Fn&& Produce) {
  const auto Changed = [&]() -> const platform::TOpenReader* {
    for (const platform::TStream* In : Inputs)
      if (const platform::TOpenReader* File = platform::FileReaderOf(In); File != nullptr && !File->Unchanged())
        return File;
    return nullptr;
  };
  std::unique_ptr<platform::TPDFReplacingFile> Out;
  try {
    Out = std::make_unique<platform::TPDFReplacingFile>(Target, false);
  } catch (const platform::Exception& E) {
    return Why.Fail(pxOutputNotReplaced, std::string("cannot write ") + Quoted(Target) + ": " + E.what());
  }
  for (const platform::TStream* In : Inputs) Out->MadeFrom(platform::FileReaderOf(In));
  int32_t Result = 0;
  try {
    // Objects are written one by one; the file gets them in large writes.
    TPDFBufferedOutputStream Buffered(Out->Stream());
    Result = Produce(Buffered);
    if (Result == 0) Buffered.Flush();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    const std::string Reason = Out->WriteFailure().empty() ? CurrentFailureMessage() : Out->WriteFailure();
    Result = Why.Fail(pxOutputNotWritten, "cannot write " + Quoted(Target) + ": " + Reason + "; it is unchanged");
  }
  if (const platform::TOpenReader* File = Changed())
    return Why.Instead(pxInputNotRead, File->ChangedReason() + "; nothing was written");
  if (Result != 0) return Result;
  std::string Error;
  if (Out->Commit(Error)) return 0;
  // The commit's words name the target and say what became of it (or the input that changed).
  return Why.Fail(Changed() != nullptr ? pxInputNotRead : pxOutputNotWritten, Error);
}

// The stored text of an object (what follows its "obj") checked to be one object written plainly:
// one value without comments, escapes in names, exponents, more than six decimals or fifteen
// digits, repeated keys or nesting beyond 64 levels; a stream only with a direct Length that holds
// exactly its data; then "endobj" and nothing but blanks. Such a text is the same object as the one
// the parser would read and write again, so it can be copied as it stands. Body is set to the
// object's text without the blanks around it and without "endobj". Anything else says no, and the
// object is parsed and written instead.
class TPlainObjectText {
 public:
  // The object's text starts at Begin of Text.
  TPlainObjectText(const std::string& Text, size_t Begin) : t_(Text), p_(Begin) {}

  // After Check: the object is a stream.
  bool IsStream() const { return stream_; }

  bool Check(std::string_view& Body) {
    Blanks();
    const size_t From = p_;
    if (!Value(0)) return false;
    Blanks();
    if (Word("stream")) {
      if (!topDict_ || length_ < 0 || indexStream_) return false;
      stream_ = true;
      if (At("\r\n")) {
        p_ += 2;
      } else if (At("\n")) {
        p_ += 1;
      } else {
        return false;
      }
      if (static_cast<uint64_t>(length_) > t_.size() - p_) return false;
      p_ += static_cast<size_t>(length_);
      if (At("\r\n")) {
        p_ += 2;
      } else if (At("\n") || At("\r")) {
        p_ += 1;
      }
      if (!Word("endstream")) return false;
      Blanks();
    } else if (indexStream_) {
      return false;
    }
    const size_t To = p_;
    if (!Word("endobj")) return false;
    Blanks();
    if (p_ != t_.size()) return false;
    Body = std::string_view(t_).substr(From, To - From);
    while (!Body.empty() && IsSpace(Body.back())) Body.remove_suffix(1);
    return true;
  }

 private:
  static bool IsSpace(char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }
  static bool IsDelim(char C) { return std::string_view("()<>[]{}/%").find(C) != std::string_view::npos; }
  static bool IsDigit(char C) { return C >= '0' && C <= '9'; }
  bool End() const { return p_ >= t_.size(); }
  bool At(std::string_view W) const { return t_.compare(p_, W.size(), W) == 0; }
  bool Boundary(size_t P) const { return P >= t_.size() || IsSpace(t_[P]) || IsDelim(t_[P]); }
  void Blanks() {
    while (!End() && IsSpace(t_[p_])) ++p_;
  }
  bool Word(std::string_view W) {
    if (!At(W) || !Boundary(p_ + W.size())) return false;
    p_ += W.size();
    return true;
  }
  // A number at p_: "-"? digits ("." digits)? (or "." digits); its end, or npos. Integer tells
  // whether it has no point.
  size_t NumberEnd(size_t P, bool& Integer) const {
    size_t Digits = 0, Decimals = 0;
    if (P < t_.size() && t_[P] == '-') ++P;
    while (P < t_.size() && IsDigit(t_[P])) ++P, ++Digits;
    Integer = true;
    if (P < t_.size() && t_[P] == '.') {
      Integer = false;
      ++P;
      while (P < t_.size() && IsDigit(t_[P])) ++P, ++Decimals;
    }
    if (Digits + Decimals == 0 || Digits + Decimals > 15 || Decimals > 6 || !Boundary(P)) return std::string_view::npos;
    return P;
  }
  bool Value(int Depth) {
    if (End() || Depth > 64) return false;
    const char C = t_[p_];
    if (C == '<' && At("<<")) return Dictionary(Depth);
    if (C == '[') {
      ++p_;
      for (;;) {
        Blanks();
        if (End()) return false;
        if (t_[p_] == ']') {
          ++p_;
          return true;
        }
        if (!Value(Depth + 1)) return false;
      }
    }
    if (C == '(') {
      int Open = 0;
      for (; !End(); ++p_) {
        const char Ch = t_[p_];
        if (Ch == '\\') {
          if (p_ + 1 < t_.size() && (t_[p_ + 1] == '(' || t_[p_ + 1] == ')' || t_[p_ + 1] == '\\')) ++p_;
        } else if (Ch == '(') {
          ++Open;
        } else if (Ch == ')' && --Open == 0) {
          ++p_;
          return true;
        }
      }
      return false;
    }
    if (C == '<') {
      for (++p_; !End(); ++p_) {
        const char Ch = t_[p_];
        if (Ch == '>') {
          ++p_;
          return true;
        }
        if (!IsSpace(Ch) && !std::isxdigit(static_cast<unsigned char>(Ch))) return false;
      }
      return false;
    }
    if (C == '/') return Name() != std::string_view::npos;
    if (C == '-' || C == '.' || IsDigit(C)) {
      bool Integer = false;
      const size_t E = NumberEnd(p_, Integer);
      if (E == std::string_view::npos) return false;
      const size_t Start = p_;
      p_ = E;
      // "N G R": both whole numbers of at most nine digits, no sign.
      if (Integer && t_[Start] != '-') {
        size_t Q = E;
        while (Q < t_.size() && IsSpace(t_[Q])) ++Q;
        bool Integer2 = false;
        const size_t E2 = Q < t_.size() && IsDigit(t_[Q]) ? NumberEnd(Q, Integer2) : std::string_view::npos;
        if (E2 != std::string_view::npos && Integer2) {
          size_t R = E2;
          while (R < t_.size() && IsSpace(t_[R])) ++R;
          if (R < t_.size() && t_[R] == 'R' && Boundary(R + 1)) {
            if (E - Start > 9 || E2 - Q > 9) return false;
            p_ = R + 1;
          }
        }
      }
      lastNumber_ = std::string_view(t_).substr(Start, E - Start);
      lastWasNumber_ = p_ == E;
      return true;
    }
    return Word("true") || Word("false") || Word("null");
  }
  size_t Name() {
    const size_t Start = ++p_;
    while (!End() && !IsSpace(t_[p_]) && !IsDelim(t_[p_])) {
      if (t_[p_] == '#') return std::string_view::npos;
      ++p_;
    }
    return Start;
  }
  bool Dictionary(int Depth) {
    p_ += 2;
    std::vector<std::string_view> Keys;
    for (;;) {
      Blanks();
      if (End()) return false;
      if (At(">>")) {
        p_ += 2;
        if (Depth == 0) topDict_ = true;
        return true;
      }
      if (t_[p_] != '/') return false;
      const size_t KeyStart = Name();
      if (KeyStart == std::string_view::npos) return false;
      const std::string_view Key = std::string_view(t_).substr(KeyStart, p_ - KeyStart);
      if (std::find(Keys.begin(), Keys.end(), Key) != Keys.end() || Keys.size() >= 256) return false;
      Keys.push_back(Key);
      Blanks();
      const size_t ValueStart = p_;
      lastWasNumber_ = false;
      if (!Value(Depth + 1)) return false;
      if (Depth != 0) continue;
      if (Key == "Length") {
        bool Integer = false;
        if (!lastWasNumber_ || NumberEnd(ValueStart, Integer) != p_ || !Integer || t_[ValueStart] == '-') return false;
        length_ = TextToInt64Def(std::string(lastNumber_), -1);
      } else if (Key == "Type") {
        const std::string_view V = std::string_view(t_).substr(ValueStart, p_ - ValueStart);
        if (V == "/XRef" || V == "/ObjStm") indexStream_ = true;
      }
    }
  }

  const std::string& t_;
  size_t p_ = 0;
  bool topDict_ = false;
  bool indexStream_ = false;
  bool stream_ = false;
  int64_t length_ = -1;
  std::string_view lastNumber_;
  bool lastWasNumber_ = false;
};

}  // namespace

std::string QuotedFile(const std::string& File) { return Quoted(File); }

bool IsStreamText(std::string_view Text) {
  while (!Text.empty() && std::string_view(" \t\r\n\f\0", 6).find(Text.back()) != std::string_view::npos)
    Text.remove_suffix(1);
  constexpr std::string_view End = "endstream";
  return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

namespace {

// "M.N" as a comparable number; -1 for anything else.
int32_t VersionRank(const std::string& V) {
  const size_t Dot = V.find('.');
  if (Dot == 0 || Dot == std::string::npos || Dot + 1 >= V.size() || Dot > 2 || V.size() - Dot - 1 > 2) return -1;
  for (size_t I = 0; I < V.size(); ++I)
    if (I != Dot && (V[I] < '0' || V[I] > '9')) return -1;
  return std::stoi(V.substr(0, Dot)) * 100 + std::stoi(V.substr(Dot + 1));
}

}  // namespace

std::string MergedVersion(const std::string& First, const std::string& Second) {
  std::string Best = "1.5";
  for (const std::string* V : {&First, &Second})
    if (VersionRank(*V) > VersionRank(Best)) Best = *V;
  return Best;
}

namespace {

// The document load's answer for a file whose catalog leads to no page tree, also by a scan.
std::string NoPageTreeFailure(const TSmartPDFReader& R, const std::string& File) {
  return WithFindings(Quoted(File) + ": " + kNoPageTreeEvenAfterRebuild, R.Diagnostics);
}

}  // namespace

std::string OpenFailure(const TSmartPDFReader& R, const std::string& File) {
  if (R.FileSize() == 0) return Quoted(File) + " is empty";
  if (R.Failure == TSmartPDFReader::FailureNoHeader)
    return Quoted(File) + " has no PDF header (\"%PDF-\"): not a PDF file";
  if (!R.OpenProblem.empty()) return Quoted(File) + ": " + R.OpenProblem;
  // A file cut short still says so; one whose scan found no page tree either says that in the
  // document load's words.
  if (R.StartXRef > R.FileSize()) {
    const std::string Cut = Quoted(File) + " is truncated: its startxref names offset " + std::to_string(R.StartXRef) +
                            " but the file ends at offset " + std::to_string(R.FileSize());
    return R.NoPageTree ? WithFindings(Cut + ", and " + kNoPageTreeEvenAfterRebuild, R.Diagnostics) : Cut;
  }
  if (R.StartXRef <= 0)
    return WithFindings(Quoted(File) + " has no usable \"startxref\" before its end at offset " +
                            std::to_string(R.FileSize()) + " (a truncated or unfinished file) and " +
                            (R.NoPageTree ? kNoPageTreeEvenAfterRebuild : "no object index"),
                        R.Diagnostics);
  if (R.NoPageTree) return NoPageTreeFailure(R, File);
  return WithFindings(Quoted(File) + ": no usable cross-reference section at offset " + std::to_string(R.StartXRef),
                      R.Diagnostics);
}

std::string LostObject(int32_t Number, const std::string& File, const TSmartPDFReader& R) {
  return WithFindings(Quoted(File) + ": object " + std::to_string(Number) +
                          ", which the pages need, cannot be read; a copy without it would lose page content",
                      R.Diagnostics);
}

TPDFStructure* TCopyArena::Next() {
  if (!arena_ || arena_->GetObjectCount() > 100 || held_ > (int64_t(1) << 20)) {
    arena_ = std::make_unique<TPDFStructure>();
    arena_->Decimals = kCopyDecimals;
    held_ = 0;
  }
  return arena_.get();
}

void TCopyArena::Written(TPDFObject* Obj) {
  if (Obj != nullptr && Obj->IsStream() && Obj->Owner == arena_.get())
    held_ += static_cast<int64_t>(Obj->AsStream()->Data.size());
}

std::function<int32_t()> StreamNumbers(TMergeNumbering& Numbering) {
  return [&Numbering] {
    const int32_t N = Numbering.NextNumber();
    Numbering.Advance(1);
    return N;
  };
}

void WriteSecondFile(TSmartPDFDocument& Doc, TMergeNumbering& Numbering, TWrittenObjects& Written,
                     TSmartPDFWriter& Writer, const std::function<int32_t()>& NewStreamNumber,
                     const std::function<void()>& Progress) {
  const auto Write = [&](int32_t Number, const std::string& Text) {
    if (IsStreamText(Text))
      Writer.WriteObject(Number, 0, Text);
    else
      Writer.WritePacked(Number, Text, NewStreamNumber);
  };
  WriteSharedObjects(Doc, Numbering, Written, Write, Progress);
  TCopyArena Arena;
  for (int32_t Old : Numbering.Own()) {
    Progress();
    TPDFObject* Obj = Doc.ReadOnlyObject(Old, Arena.Next(), true);
    Write(Numbering.NewNumber(Old), Numbering.Text(Obj));
    Arena.Written(Obj);
  }
  Writer.FlushPacked(NewStreamNumber);
}

int32_t LostPageObject(TSmartPDFDocument& Doc, TSmartPDFReader& R) {
  if (Doc.PagesRef == nullptr) return 0;
  std::unordered_set<int32_t> Seen;
  std::unordered_set<int32_t> Kids;  // named in a node's Kids
  std::vector<int32_t> Work{Doc.PagesRef->RefNumber};
  std::vector<TPDFObject*> Walk;
  TCopyArena Arena;
  while (!Work.empty()) {
    const int32_t K = Work.back();
    Work.pop_back();
    if (K <= 0 || !Seen.insert(K).second) continue;
    TPDFObject* Obj = Doc.ReadOnlyObject(K, Arena.Next(), true);
    if (Obj == nullptr) {
      // A Kids element that names nothing readable is no page, on every road: no page's content
      // goes with it.
      if (Kids.count(K) != 0) continue;
      const TSmartPDFEntry* E = R.FindEntry(K);
      if (E != nullptr && (E->Kind == 'n' || E->Kind == 'c') && !R.IsAbsent(K)) return K;
      continue;
    }
    if (Obj->IsDictionary() && PageTreeKind(Obj->AsDictionary()) == TPageTreeKind::Pages)
      if (TPDFObject* List = Obj->AsDictionary()->GetValue("Kids"); List != nullptr && List->IsArray())
        for (int32_t I = 0; I < List->AsArray()->GetCount(); ++I)
          if (TPDFObject* Item = List->AsArray()->GetItem(I); Item != nullptr && Item->IsIndRef())
            Kids.insert(Item->AsIndRef()->RefNumber);
    Arena.Written(Obj);
    CollectReferences(Obj, Work, Walk, "Parent");
  }
  return 0;
}

namespace {

std::unique_ptr<platform::TFileStream> OpenInput(const std::string& Name) {
  try {
    return std::make_unique<platform::TFileStream>(Name, platform::fmOpenRead);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

namespace {

// A file opened for copying pages out of it: the reader (one cross-reference index and one object
// cache for every page taken), the password applied, a trailer ready for the copies, and the
// document view whose catalog has lost what a part of the document cannot keep.
class TExtractionSource {
 public:
  int32_t Open(platform::TStream& Input, const std::string& Password, const std::string& File, TWhy& Why) {
    Reader = std::make_unique<TSmartPDFReader>(Input);
    Reader->Diagnostics.FileName = File;
    if (Reader->Failure != TSmartPDFReader::FailureNone || Reader->Trailer == nullptr)
      return Why.Fail(pxInputNotRead, OpenFailure(*Reader, File));
    Info = std::make_unique<TSmartPDFInfo>(*Reader, false, u"");
    // An Encrypt entry that cannot be used is the cause, whatever password is given: the loader
    // refuses it by the same test.
    if (Reader->Encrypted && Info->State != 0 && (!Info->Problem.empty() || Info->State != 1)) {
      const std::string& Problem = Info->Problem;
      return Why.Fail(pxInputNotRead,
                      Quoted(File) + " is " +
                          (Problem.empty() ? "encrypted with a security handler this reader does not support"
                           : Problem.rfind("encrypted with", 0) == 0
                               ? Problem
                               : "encrypted with an Encrypt entry that cannot be used: " + Problem));
    }
    std::u16string WidePassword;
    UTF8ToWide(Password, WidePassword);
    if (Info->State == 0 || (Info->State == 1 && Info->CheckPassword(WidePassword))) {
      Info->SetPassword(WidePassword);
      Info->Reload();
    } else if (Info->State == 1 && !WidePassword.empty()) {
      // A password that opens nothing is refused, as the document load refuses it, also where the
      // empty user password would have opened the file.
      return Why.Fail(pxInputNotRead,
                      Quoted(File) + " is encrypted and the password given opens it neither as user nor as owner");
    }
    // Encrypted bytes copied under new numbers would be unreadable: without the key, nothing is copied.
    if (Reader->Encrypted && !Info->CanCopyInClear())
      return Why.Fail(pxInputNotRead, Quoted(File) + " is encrypted and cannot be opened without its password");
    Reader->PrepareTrailer();
    Reader->Trailer->RemoveKey("Prev");
    if (Reader->Encrypted) Reader->Trailer->RemoveKey("Encrypt");
    Doc = std::make_unique<TSmartPDFDocument>(*Reader);
    Doc->Info = Info.get();
    if (Doc->Catalog == nullptr)
      return Why.Fail(pxInputNotRead, WithFindings(Quoted(File) + ": the trailer's Root names no catalog dictionary",
                                                   Reader->Diagnostics));
    // The document load's rule: a catalog whose Pages leads to no page tree node is no document.
    // Taken as one, it would give a page made of nothing.
    if (Doc->PagesDict == nullptr)
      return Why.Fail(pxInputNotRead, Reader->NoPageTree
                                          ? NoPageTreeFailure(*Reader, File)
                                          : WithFindings(Quoted(File) + ": the catalog's Pages leads to no page tree",
                                                         Reader->Diagnostics));
    Doc->Catalog->RemoveKey("OpenAction");
    Doc->Catalog->RemoveKey("StructTreeRoot");
    return 0;
  }

  // Writes what the last selection collected, renumbered from 1 in the order of collection.
  int32_t WriteSelection(int32_t Options, platform::TStream& Output, const TPageExtractionProgress& OnProgress,
                         const std::string& File, TWhy& Why) {
    // Numbers beyond a damaged tree find no page: nothing was selected after all.
    if (Doc->GetSelectedPageCount() == 0 || Doc->GetSelectedKidCount() == 0)
      return Why.Fail(pxNoPageSelected,
                      WithFindings("no page chosen could be read from " + Quoted(File), Reader->Diagnostics));
    if (const int32_t Lost = Doc->GetLostObject(); Lost != 0)
      return Why.Fail(pxInputNotRead, LostObject(Lost, File, *Reader));
    TSmartPDFWriter Writer(Output);
    // A cross-reference stream needs 1.5 at least.
    Writer.WriteHeader(Options == 0 ? "1.4" : Options == 1 ? "1.7" : "1.5");
    TVPLIntegerPairList Pairs;
    const int32_t N = Doc->GetSelectedPageCount();
    for (int32_t I = 1; I <= N; ++I) Pairs.Add(Doc->GetPageObjectNumber(I), I);
    Pairs.Sort();
    const TCopyNumbers Numbers(Pairs);
    TCopyArena Arena;
    std::string Text;
    for (int32_t I = 1; I <= N; ++I) {
      if (OnProgress) OnProgress(50 + static_cast<int32_t>(static_cast<int64_t>(I) * 50 / N));
      TPDFObject* Obj = Doc->TakeCollectedObject(I);
      if (Obj == nullptr) {
        Obj = Doc->GetObject(Doc->GetPageObjectNumber(I), Arena.Next());
        Arena.Written(Obj);
      }
      Text.clear();
      if (!Doc->AppendKeptText(Doc->GetPageObjectNumber(I), Obj, Numbers, Text)) Text = ObjectText(Obj, Numbers);
      Writer.WriteObject(I, 0, Text);
    }
    Doc->ForgetCollectedObjects();
    TPDFStructure TrailerArena;
    TrailerArena.Decimals = kCopyDecimals;
    TPDFObject* Trailer = TrailerArena.ParseObject(Reader->Trailer->WriteToString());
    if (Trailer == nullptr || !Trailer->IsDictionary())
      return Why.Fail(pxInputNotRead, Quoted(File) + ": its trailer cannot be written again");
    // Objects read after the file changed under the reader came out nil: the copy is not whole.
    if (Reader->InputChanged())
      return Why.Fail(pxInputNotRead, Reader->InputChangeReason(Quoted(File)) + "; the copy would not be whole");
    RenumberReferences(Trailer, Pairs);
    if (Options == 0)
      Writer.WriteXRefTable(Trailer->AsDictionary(), 0, true, 0);
    else
      Writer.WriteXRefStream(Trailer->AsDictionary(), 0, true, 0);
    return 0;
  }

  // Code, or where the input changed under the reader, that change: what the reader read as missing
  // from then on made the failure.
  int32_t OrChanged(int32_t Code, const std::string& File, TWhy& Why) const {
    if (Code == 0 || Reader == nullptr || !Reader->InputChanged()) return Code;
    return Why.Instead(pxInputNotRead, Reader->InputChangeReason(Quoted(File)) + "; the copy would not be whole");
  }

  // Destroyed in this order: the document, the information, then the reader they use.
  std::unique_ptr<TSmartPDFReader> Reader;
  std::unique_ptr<TSmartPDFInfo> Info;
  std::unique_ptr<TSmartPDFDocument> Doc;
};

int32_t ExtractPages(platform::TStream& Input, const std::string& Password, int32_t Options,
                     const std::string& PageRanges, platform::TStream& Output,
                     const TPageExtractionProgress& OnProgress, const std::string& File, TWhy& Why) {
  TExtractionSource Source;
  if (const int32_t Code = Source.Open(Input, Password, File, Why); Code != 0) return Source.OrChanged(Code, File, Why);
  TSmartPDFDocument& Doc = *Source.Doc;
  TBriskPDFPageList Pages;
  ParsePageRange(PageRanges, 1, Doc.GetPageCount(), Pages, false, true, false, false, false);
  if (Pages.empty()) {
    const int32_t Count = Doc.GetPageCount();
    const std::string Text = RangeFailure(PageRanges, Count, File);
    // A tree that yields no page says why (too deep, a loop, objects that cannot be read).
    return Source.OrChanged(
        Why.Fail(pxNoPageSelected, Count == 0 ? WithFindings(Text, Source.Reader->Diagnostics) : Text), File, Why);
  }
  if (OnProgress) Doc.OnProgress = [&OnProgress](int32_t P) { OnProgress(P / 2); };
  Doc.SelectPages(Pages, true);
  const int32_t Code = Source.OrChanged(Source.WriteSelection(Options, Output, OnProgress, File, Why), File, Why);
  if (Code == 0) NoteRepairs(*Source.Reader, File, Why);
  return Code;
}

// A number in File too large to be written again.
int32_t NumberFailure(const std::string& File, TWhy& Why) {
  return Why.Fail(pxInputNotRead, Quoted(File) + " holds a number too large to be written again");
}

// The copy of File needs a new object number and none is left below the limit.
int32_t NoNumberLeft(const std::string& File, TWhy& Why) {
  return Why.Fail(pxInputNotRead, "no object number left for the copy of " + Quoted(File));
}

int32_t ExtractNamedStreamPages(platform::TStream& Input, const std::string& Password, int32_t Options,
                                const std::string& PageRanges, platform::TStream& Output,
                                const TPageExtractionProgress& OnProgress, const std::string& File, TWhy& Why) {
  try {
    return ExtractPages(Input, Password, Options, PageRanges, Output, OnProgress, File, Why);
  } catch (const platform::EConvertError&) {
    return NumberFailure(File, Why);
  } catch (const EPDFLimitReached&) {
    return NoNumberLeft(File, Why);
  }
}

// The input Name opened; a version of it that a save which did not end kept is named whatever
// becomes of the operation, by whatever name the file was opened.
std::unique_ptr<platform::TFileStream> OpenNamedInput(const std::string& Name, TWhy& Why) {
  auto In = OpenInput(Name);
  if (!In)
    Why.Fail(pxInputNotOpened, "cannot open " + Quoted(Name) + ": " + std::strerror(errno));
  else
    Why.Note(platform::KeptVersionsNotice(In->Handle(), Name));
  return In;
}

}  // namespace

int32_t ExtractStreamPages(platform::TStream& Input, const std::string& Password, int32_t Options,
                           const std::string& PageRanges, platform::TStream& Output,
                           const TPageExtractionProgress& OnProgress) {
  TWhy Why;
  return ExtractNamedStreamPages(Input, Password, Options, PageRanges, Output, OnProgress, "", Why);
}

int32_t ExtractFilePagesEx(const std::string& InputFileName, const std::string& Password, int32_t Options,
                           const std::string& PageRanges, const std::string& OutputFileName,
                           const TPageExtractionProgress& OnProgress, std::string* WhyText) {
  TWhy Why(WhyText);
  auto In = OpenNamedInput(InputFileName, Why);
  if (!In) return pxInputNotOpened;
  return Why.Done(WriteReplacing(OutputFileName, {In.get()}, Why, [&](platform::TStream& Out) {
    return ExtractNamedStreamPages(*In, Password, Options, PageRanges, Out, OnProgress, InputFileName, Why);
  }));
}

int32_t SplitFilePages(const std::string& InputFileName, const std::string& Password, int32_t Options,
                       const std::function<std::string(int32_t Page)>& OutputFileName,
                       const TPageExtractionProgress& OnProgress, std::string* WhyText) {
  TWhy Why(WhyText);
  auto In = OpenNamedInput(InputFileName, Why);
  if (!In) return pxInputNotOpened;
  try {
    TExtractionSource Source;
    if (const int32_t Code = Source.Open(*In, Password, InputFileName, Why); Code != 0)
      return Source.OrChanged(Code, InputFileName, Why);
    // The tree is walked once; each page is then taken alone with the same reader and document.
    const std::vector<TSmartPDFDocument::TPageSlot> Slots = Source.Doc->EnumeratePages();
    if (Slots.empty()) {
      Source.Doc->GetPageCount();  // its walk over the tree records why no page is there
      return Source.OrChanged(
          Why.Fail(pxNoPageSelected, WithFindings("no page found in the page tree of " + Quoted(InputFileName),
                                                  Source.Reader->Diagnostics)),
          InputFileName, Why);
    }
    const int32_t Total = static_cast<int32_t>(Slots.size());
    for (int32_t I = 0; I < Total; ++I) {
      const int32_t Code = WriteReplacing(OutputFileName(I + 1), {In.get()}, Why, [&](platform::TStream& Out) {
        try {
          Source.Doc->SelectSlots({Slots[static_cast<size_t>(I)]}, true);
          return Source.OrChanged(Source.WriteSelection(Options, Out, nullptr, InputFileName, Why), InputFileName, Why);
        } catch (const platform::EConvertError&) {
          return NumberFailure(InputFileName, Why);
        } catch (const EPDFLimitReached&) {
          return NoNumberLeft(InputFileName, Why);
        }
      });
      if (Code != 0) return Code;
      if (OnProgress) OnProgress(static_cast<int32_t>(static_cast<int64_t>(I + 1) * 100 / Total));
    }
    NoteRepairs(*Source.Reader, InputFileName, Why);
    return Why.Done(0);
  } catch (const platform::EConvertError&) {
    return NumberFailure(InputFileName, Why);
  } catch (const EPDFLimitReached&) {
    return NoNumberLeft(InputFileName, Why);
  }
}

namespace {

// What an open session holds; in this unit only, behind the header's opaque state.
struct TSessionState : TPageExtractionSession::TState {
  std::unique_ptr<platform::TFileStream> File;  // nil when the caller keeps the input
  std::string Name;
  TExtractionSource Source;
};

}  // namespace

TPageExtractionSession::TPageExtractionSession() = default;
TPageExtractionSession::~TPageExtractionSession() = default;

int32_t TPageExtractionSession::Open(const std::string& InputFileName, const std::string& Password,
                                     std::string* WhyText) {
  Close();
  TWhy Why(WhyText);
  auto In = OpenNamedInput(InputFileName, Why);
  if (!In) return pxInputNotOpened;
  auto State = std::make_unique<TSessionState>();
  State->File = std::move(In);
  platform::TStream& Input = *State->File;
  return Start(std::move(State), Input, Password, InputFileName, WhyText);
}

int32_t TPageExtractionSession::Open(platform::TStream& Input, const std::string& Password, const std::string& Name,
                                     std::string* WhyText) {
  Close();
  return Start(std::make_unique<TSessionState>(), Input, Password, Name, WhyText);
}

int32_t TPageExtractionSession::Start(std::unique_ptr<TState> Base, platform::TStream& Input,
                                      const std::string& Password, const std::string& Name, std::string* WhyText) {
  TWhy Why(WhyText);
  auto& State = static_cast<TSessionState&>(*Base);
  State.Name = Name;
  int32_t Code = 0;
  try {
    Code = State.Source.OrChanged(State.Source.Open(Input, Password, Name, Why), Name, Why);
  } catch (const platform::EConvertError&) {
    Code = NumberFailure(Name, Why);
  } catch (const EPDFLimitReached&) {
    Code = NoNumberLeft(Name, Why);
  }
  if (Code == 0) {
    if (shared_) State.Source.Doc->ShareDestinations(shared_);
    if (sharedStreams_) State.Source.Reader->ShareObjectStreams(sharedStreams_);
    state_ = std::move(Base);
  }
  return Code;
}

void TPageExtractionSession::Close() { state_.reset(); }

std::shared_ptr<TSmartPDFSharedDestinations> TPageExtractionSession::NewShared() {
  return std::make_shared<TSmartPDFSharedDestinations>();
}

void TPageExtractionSession::Share(std::shared_ptr<TSmartPDFSharedDestinations> Shared) {
  shared_ = std::move(Shared);
  if (state_ != nullptr) static_cast<TSessionState&>(*state_).Source.Doc->ShareDestinations(shared_);
}

std::shared_ptr<TSmartPDFSharedObjectStreams> TPageExtractionSession::NewSharedObjectStreams() {
  return std::make_shared<TSmartPDFSharedObjectStreams>();
}

void TPageExtractionSession::ShareObjectStreams(std::shared_ptr<TSmartPDFSharedObjectStreams> Shared) {
  sharedStreams_ = std::move(Shared);
  if (state_ != nullptr) static_cast<TSessionState&>(*state_).Source.Reader->ShareObjectStreams(sharedStreams_);
}

void TPageExtractionSession::DecodeObjectStreams(int32_t Part, int32_t Parts) {
  if (state_ != nullptr) static_cast<TSessionState&>(*state_).Source.Reader->DecodeObjectStreams(Part, Parts);
}

bool TPageExtractionSession::IsOpen() const { return state_ != nullptr; }

bool TPageExtractionSession::IsEncrypted() const {
  return state_ != nullptr && static_cast<const TSessionState&>(*state_).Source.Reader->Encrypted;
}

bool TPageExtractionSession::HasNamedDestinations() {
  return state_ != nullptr && static_cast<TSessionState&>(*state_).Source.Doc->HasDestinationTrees();
}

int32_t TPageExtractionSession::GetPageCount() {
  return state_ == nullptr ? 0 : static_cast<TSessionState&>(*state_).Source.Doc->GetPageCount();
}

int32_t TPageExtractionSession::PagesLeftOut(std::vector<int32_t>* Objects) {
  if (Objects != nullptr) Objects->clear();
  if (state_ == nullptr) return 0;
  TSmartPDFDocument& Doc = *static_cast<TSessionState&>(*state_).Source.Doc;
  if (Objects != nullptr) *Objects = Doc.PagesLeftOutObjects();
  return Doc.PagesLeftOut();
}

int32_t TPageExtractionSession::SourceNumber(int32_t Number) const {
  if (state_ == nullptr) return 0;
  const auto& S = static_cast<const TSessionState&>(*state_);
  return S.Source.Doc ? S.Source.Doc->UnchangedNumber(Number) : 0;
}

int32_t TPageExtractionSession::ExtractPages(const std::string& PageRanges, int32_t Options, platform::TStream& Output,
                                             const TPageExtractionProgress& OnProgress, std::string* WhyText) {
  return Extract(PageRanges, Options, false, Output, OnProgress, WhyText);
}

int32_t TPageExtractionSession::ExtractPagesToDraw(const std::string& PageRanges, platform::TStream& Output,
                                                   std::string* WhyText) {
  return Extract(PageRanges, 0, true, Output, nullptr, WhyText);
}

int32_t TPageExtractionSession::Extract(const std::string& PageRanges, int32_t Options, bool DropDestinations,
                                        platform::TStream& Output, const TPageExtractionProgress& OnProgress,
                                        std::string* WhyText) {
  TWhy Why(WhyText);
  if (state_ == nullptr) return Why.Fail(pxInputNotRead, "no input is open for extraction");
  auto& S = static_cast<TSessionState&>(*state_);
  try {
    TSmartPDFDocument& Doc = *S.Source.Doc;
    // The tree is walked once for the session (the walk that counts its pages lists them).
    const std::vector<TSmartPDFDocument::TPageSlot>& Slots = Doc.EnumeratePages();
    const int32_t Count = static_cast<int32_t>(Slots.size());
    TBriskPDFPageList Pages;
    ParsePageRange(PageRanges, 1, Count, Pages, false, true, false, false, false);
    if (Pages.empty()) {
      const std::string Text = RangeFailure(PageRanges, Count, S.Name);
      return S.Source.OrChanged(
          Why.Fail(pxNoPageSelected, Count == 0 ? WithFindings(Text, S.Source.Reader->Diagnostics) : Text), S.Name,
          Why);
    }
    std::vector<TSmartPDFDocument::TPageSlot> Chosen;
    Chosen.reserve(Pages.size());
    for (int32_t Page : Pages) Chosen.push_back(Slots[static_cast<size_t>(Page - 1)]);
    if (OnProgress) OnProgress(0);
    Doc.SelectSlots(Chosen, true, DropDestinations);
    if (OnProgress) OnProgress(50);
    return S.Source.OrChanged(S.Source.WriteSelection(Options, Output, OnProgress, S.Name, Why), S.Name, Why);
  } catch (const platform::EConvertError&) {
    return NumberFailure(S.Name, Why);
  } catch (const EPDFLimitReached&) {
    return NoNumberLeft(S.Name, Why);
  }
}

int32_t TPageExtractionSession::ExtractPagesToFile(const std::string& PageRanges, int32_t Options,
                                                   const std::string& OutputFileName,
                                                   const TPageExtractionProgress& OnProgress, std::string* WhyText) {
  TWhy Why(WhyText);
  if (state_ == nullptr) return Why.Fail(pxInputNotRead, "no input is open for extraction");
  const platform::TStream* Input = static_cast<const TSessionState&>(*state_).Source.Reader->Stream;
  return WriteReplacing(OutputFileName, {Input}, Why, [&](platform::TStream& Out) {
    std::string Inner;
    const int32_t Code = ExtractPages(PageRanges, Options, Out, OnProgress, &Inner);
    if (Code != 0) Why.Fail(Code, Inner);
    return Code;
  });
}

namespace {

// Whether both inputs can be merged as read: neither encrypted, both with a trailer.
int32_t ReadableInputs(TSmartPDFReader& R1, const TSmartPDFInfo& I1, TSmartPDFReader& R2, const TSmartPDFInfo& I2,
                       const std::string& File1, const std::string& File2, TWhy& Why) {
  if (R1.Encrypted || I1.State != 0)
    return Why.Fail(pxInputEncrypted, Quoted(File1) + " is encrypted; merge takes files without encryption");
  if (R2.Encrypted || I2.State != 0)
    return Why.Fail(pxInputEncrypted, Quoted(File2) + " is encrypted; merge takes files without encryption");
  if (R1.Failure != TSmartPDFReader::FailureNone || R1.Trailer == nullptr)
    return Why.Fail(pxInputNotRead, OpenFailure(R1, File1));
  if (R2.Failure != TSmartPDFReader::FailureNone || R2.Trailer == nullptr)
    return Why.Fail(pxInputNotRead, OpenFailure(R2, File2));
  return 0;
}

// Readies both page trees for the join: numbers that fit together, a root on each side, trees
// repaired and every page object there.
int32_t PageTreesToJoin(TSmartPDFDocument& D1, TSmartPDFReader& R1, TSmartPDFInfo& I1, TSmartPDFDocument& D2,
                        TSmartPDFReader& R2, TSmartPDFInfo& I2, const std::string& File1, const std::string& File2,
                        TWhy& Why) {
  // The second file's objects are numbered after the first's: both numberings must fit below the
  // highest number, which a writer never gives (pdfbase::TNewObjectNumbers).
  if (static_cast<int64_t>(D1.GetHighestObjectNumber()) + std::max(D2.GetHighestObjectNumber(), 0) >=
      EngineLimits().MaxObjectNumber)
    return Why.Fail(pxInputNotRead, "the object numbers of " + Quoted(File1) + " and " + Quoted(File2) +
                                        " together pass the highest number a file may use");
  D1.Info = &I1;
  D2.Info = &I2;
  // Without a page tree root on both sides there is nothing to hang the pages on.
  if (D1.PagesRef == nullptr || D1.PagesDict == nullptr)
    return Why.Fail(pxInputNotRead,
                    R1.NoPageTree ? NoPageTreeFailure(R1, File1)
                                  : WithFindings(Quoted(File1) + " has no page tree to add pages to", R1.Diagnostics));
  if (D2.PagesRef == nullptr || D2.PagesDict == nullptr)
    return Why.Fail(pxInputNotRead, R2.NoPageTree ? NoPageTreeFailure(R2, File2)
                                                  : WithFindings(Quoted(File2) + " has no page tree", R2.Diagnostics));
  D1.EnsureForm();
  D1.FindPage(1);  // gives a root that is a page a node above it
  D2.FindPage(1);
  // Neither a cycle nor a count that lies is copied: the new root counts what the trees hold.
  D1.RepairPageTree();
  D2.RepairPageTree();
  if (const int32_t Lost = LostPageObject(D1, R1); Lost != 0)
    return Why.Fail(pxInputNotRead, LostObject(Lost, File1, R1));
  if (const int32_t Lost = LostPageObject(D2, R2); Lost != 0)
    return Why.Fail(pxInputNotRead, LostObject(Lost, File2, R2));
  return 0;
}

// Plans the second file's numbers after the first's and hangs what the first file will refer to
// on it: the second's page tree, fields, outline items (their root only when the first file has
// none) and layers.
void JoinSecond(TSmartPDFDocument& D1, TSmartPDFDocument& D2, TMergeNumbering& Numbering) {
  const int32_t Root1Number = D1.PagesRef->RefNumber, Root1Generation = D1.PagesRef->RefGeneration;
  const int32_t Root2Number = D2.PagesRef->RefNumber;
  D2.PushDownPageAttributes();
  D2.SetRootParent(-Root1Number, Root1Generation);
  std::vector<int32_t> Roots{Root2Number};
  for (TPDFArray* List : {D2.HasForm() ? D2.GetFormFields() : nullptr, D2.HasForm() ? D2.GetFormCO() : nullptr})
    for (int32_t I = 0; List != nullptr && I < List->GetCount(); ++I)
      if (TPDFObject* E = List->GetItem(I); E && E->IsIndRef()) Roots.push_back(E->AsIndRef()->RefNumber);
  const bool JoinOutlines = D2.HasOutlines() && D1.HasOutlines();
  if (D2.HasOutlines()) {
    TPDFObject* Outlines = D2.GetObject(D2.GetOutlinesRef()->RefNumber);
    TPDFObject* First = Outlines && Outlines->IsDictionary() ? Outlines->AsDictionary()->GetValue("First") : nullptr;
    if (!JoinOutlines) {
      Roots.push_back(D2.GetOutlinesRef()->RefNumber);
    } else if (First != nullptr && First->IsIndRef()) {
      Roots.push_back(First->AsIndRef()->RefNumber);
    }
  }
  // The second file's layers come along, so that its hidden content stays hidden.
  const std::vector<int32_t> Layers = OptionalContentReferences(D2);
  Roots.insert(Roots.end(), Layers.begin(), Layers.end());
  Numbering.Plan(D2, Roots, D1.GetHighestObjectNumber() + 1);
  const auto NewNumber = [&Numbering](int32_t Old) { return Numbering.NewNumber(Old); };
  D1.AppendPages(Numbering.NewNumber(Root2Number), 0, D2.GetPageCount());
  if (D2.HasForm()) D1.MergeForm(D2.GetFormFields(), D2.GetFormCO(), D2.GetNeedAppearances(), NewNumber);
  MergeOptionalContent(D1, D2, NewNumber);
  if (JoinOutlines) {
    D1.MergeOutlines(D2, NewNumber);
  } else if (D2.HasOutlines()) {
    D1.SetOutlinesRef(D2.GetOutlinesRef(), NewNumber);
  }
}

// Objects of the first file keep their numbers: one that stands unchanged in the file as a plain
// object is copied as its stored text when that text is written plainly enough to be the very
// object a parse would give (see TPlainObjectText), sparing the parse and the writing again.
// Write(Number, Generation, Text, Plain) writes one; Written records them.
void WriteFirstFile(TSmartPDFDocument& D1, TSmartPDFReader& R1, const std::vector<int32_t>& Numbers1,
                    const std::unordered_set<int32_t>& Overridden, const auto& Write, const auto& Progress,
                    TWrittenObjects& Written) {
  auto CopyStored = [&](int32_t Number) {
    const TSmartPDFEntry* E = R1.FindEntry(Number);
    if (E == nullptr || E->Kind != 'n' || Overridden.count(Number) != 0) return false;
    size_t Begin = 0;
    const std::string Text = R1.ReadObjectText(Number, Begin);
    std::string_view Body;
    TPlainObjectText Plain(Text, Begin);
    if (Begin >= Text.size() || !Plain.Check(Body)) return false;
    const int32_t Generation = D1.GetGeneration(Number);
    Write(Number, Generation, Body, Plain.IsStream());
    if (Generation == 0) Written.Add(Body, Number);
    return true;
  };
  TCopyArena Arena;
  for (int32_t Number : Numbers1) {
    Progress();
    if (CopyStored(Number)) continue;
    TPDFObject* Obj = D1.ReadOnlyObject(Number, Arena.Next(), false);
    if (IsIndexStream(Obj)) continue;  // cross-reference and object streams of the old file
    const std::string Text = Obj ? TextOf(Obj) : "null";
    const int32_t Generation = D1.GetGeneration(Number);
    Write(Number, Generation, Text, Overridden.count(Number) != 0);
    if (Generation == 0 && Obj != nullptr) Written.Add(Text, Number);
    Arena.Written(Obj);
  }
}

// Records for a row that grows this output where the objects it will copy stand: the second
// file's and the first file's changed ones, then the texts of the objects it rewrites.
void RecordLayout(const TSmartPDFWriter& Writer, size_t FirstOfSecond, size_t FirstPackedOfSecond,
                  const std::unordered_set<int32_t>& Overridden, int64_t StartXRef, TSmartPDFDocument& D1,
                  int32_t Root1Number, TSmartPDFReader& R1, TMergeLayout& Layout) {
  const size_t Count = Writer.Positions.size();
  for (size_t I = 0; I < Count; ++I) {
    const int32_t Number = Writer.Numbers.GetItem(static_cast<int32_t>(I));
    if (I < FirstOfSecond && Overridden.count(Number) == 0) continue;
    const int64_t End = I + 1 < Count ? Writer.Positions[I + 1] : StartXRef;
    Layout.Changed.push_back(
        {Number, Writer.Positions[I], End - Writer.Positions[I], Writer.Generations.GetItem(static_cast<int32_t>(I))});
  }
  Layout.Packed.assign(Writer.Packed.begin() + static_cast<std::ptrdiff_t>(FirstPackedOfSecond), Writer.Packed.end());
  TPDFObject* Kids = D1.PagesDict->GetValue("Kids");
  if (Kids != nullptr && Kids->IsArray() && D1.GetGeneration(Root1Number) == 0) {
    Layout.RootNumber = Root1Number;
    Layout.RootText = D1.PagesDict->WriteToString();
  }
  if (D1.AcroFormDict != nullptr) {
    TPDFObject* Fields = D1.AcroFormDict->GetValue("Fields");
    TPDFObject* CO = D1.AcroFormDict->GetValue("CO");
    // The form's fields are written again with it: held in the form or in the catalog.
    const bool InCatalog = D1.AcroFormRef == nullptr && D1.RootRef != nullptr && D1.Catalog != nullptr;
    const int32_t Holder = InCatalog ? D1.RootRef->RefNumber : D1.AcroFormRef ? D1.AcroFormRef->RefNumber : 0;
    if (Holder != 0 && D1.GetGeneration(Holder) == 0 && Fields != nullptr && Fields->IsArray() &&
        (CO == nullptr || CO->IsArray())) {
      Layout.AcroFormNumber = Holder;
      Layout.AcroFormInCatalog = InCatalog;
      Layout.AcroFormText = (InCatalog ? D1.Catalog : D1.AcroFormDict)->WriteToString();
    }
  }
  Layout.TrailerText = R1.Trailer->WriteToString();
  Layout.StartXRef = StartXRef;
}

int32_t Merge(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
              const TPageExtractionProgress& OnProgress, const std::string& File1, const std::string& File2, TWhy& Why,
              TMergeLayout* Layout) {
  TSmartPDFReader R1(First), R2(Second);
  R1.Diagnostics.FileName = File1;
  R2.Diagnostics.FileName = File2;
  TSmartPDFInfo I1(R1, false, u""), I2(R2, false, u"");
  // A failure that came of an input changed under its reader (read as missing from then on) is that
  // change.
  const auto OrChanged = [&](int32_t Code) {
    if (Code == 0 || !(R1.InputChanged() || R2.InputChanged())) return Code;
    return Why.Instead(pxInputNotRead,
                       (R1.InputChanged() ? R1.InputChangeReason(Quoted(File1)) : R2.InputChangeReason(Quoted(File2))) +
                           "; the merge would not be whole");
  };
  if (const int32_t Code = ReadableInputs(R1, I1, R2, I2, File1, File2, Why); Code != 0) return OrChanged(Code);
  R1.PrepareTrailer();
  R2.PrepareTrailer();
  // The merged file has one index of its own: an extended first file's older sections are gone.
  R1.Trailer->RemoveKey("Prev");
  R1.Trailer->RemoveKey("XRefStm");
  TSmartPDFDocument D1(R1), D2(R2);
  if (const int32_t Code = PageTreesToJoin(D1, R1, I1, D2, R2, I2, File1, File2, Why); Code != 0)
    return OrChanged(Code);
  const int32_t Root1Number = D1.PagesRef->RefNumber;
  TMergeNumbering Numbering;
  JoinSecond(D1, D2, Numbering);

  TSmartPDFWriter Writer(Output);
  Writer.WriteHeader(MergedVersion(R1.Version, R2.Version));
  // Objects that are not streams go into object streams, numbered after everything planned (the
  // numbering's counter hands them out, so the second file's later numbers stay clear of them).
  // The objects the first file's edits changed stay plain: a row that grows rewrites them.
  const std::function<int32_t()> NewStreamNumber = StreamNumbers(Numbering);
  const auto Write = [&](int32_t Number, int32_t Generation, std::string_view Text, bool Plain) {
    if (Plain || Generation != 0 || IsStreamText(Text))
      Writer.WriteObject(Number, Generation, Text);
    else
      Writer.WritePacked(Number, Text, NewStreamNumber);
  };
  // Only the numbers that hold objects are written; the index lists just those.
  const std::vector<int32_t> Numbers1 = D1.NumbersInUse();
  // Three quarters for the first file, the rest for the second.
  size_t Done = 0;
  auto Progress = [&] {
    if (!OnProgress) return;
    ++Done;
    const size_t N1 = Numbers1.size(), N2 = Numbering.Reached();
    if (Done <= N1)
      OnProgress(static_cast<int32_t>(Done * 75 / N1));
    else
      OnProgress(75 + static_cast<int32_t>((Done - N1) * 25 / N2));
  };
  // What was written, for the second file's objects that equal one of them.
  TWrittenObjects Written;
  std::unordered_set<int32_t> Overridden;
  for (int32_t I = 0; I < D1.OverrideNumbers.Count(); ++I) Overridden.insert(D1.OverrideNumbers.GetItem(I));
  WriteFirstFile(D1, R1, Numbers1, Overridden, Write, Progress, Written);
  // The first file's object streams hold nothing of the second's: a row extending this output
  // copies the second file's part as it stands.
  Writer.FlushPacked(NewStreamNumber);
  // The second file's resources, each after what it refers to, so that its text holds the numbers
  // it will keep; then the objects written for themselves.
  const size_t FirstOfSecond = Writer.Positions.size();
  const size_t FirstPackedOfSecond = Writer.Packed.size();
  WriteSecondFile(D2, Numbering, Written, Writer, NewStreamNumber, Progress);
  if (OnProgress && Numbering.Reached() == 0) OnProgress(100);
  // Size follows what was written: the index streams of either file are not copied, and one of
  // them may hold the highest number.
  const int32_t Highest = Writer.HighestNumber();
  R1.Trailer->SetValue("Size", R1.Arena->NewNumeric(static_cast<double>(Highest) + 1));
  // Objects read after an input changed under its reader came out nil: the merge would not be whole.
  if (R1.InputChanged() || R2.InputChanged()) return OrChanged(pxInputNotRead);
  if (Layout != nullptr) {
    RecordLayout(Writer, FirstOfSecond, FirstPackedOfSecond, Overridden, Output.Position(), D1, Root1Number, R1,
                 *Layout);
    Layout->Written = std::move(Written);
    Layout->Highest = Highest;
  }
  const int32_t IndexNumber = Writer.WriteXRefStream(R1.Trailer, 0, true, 0);
  if (Layout != nullptr) Layout->Highest = std::max(Layout->Highest, IndexNumber);
  NoteRepairs(R1, File1, Why);
  NoteRepairs(R2, File2, Why);
  return 0;
}

int32_t MergeNamedStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
                          const TPageExtractionProgress& OnProgress, const std::string& File1, const std::string& File2,
                          TWhy& Why, TMergeLayout* Layout = nullptr) {
  try {
    return Merge(First, Second, Output, OnProgress, File1, File2, Why, Layout);
  } catch (const platform::EConvertError&) {
    return Why.Fail(pxInputNotRead,
                    Quoted(File1) + " or " + Quoted(File2) + " holds a number too large to be written again");
  } catch (const EPDFLimitReached&) {
    return Why.Fail(pxInputNotRead, "no object number left to merge " + Quoted(File1) + " and " + Quoted(File2));
  }
}

}  // namespace

int32_t MergeStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
                     const TPageExtractionProgress& OnProgress) {
  TWhy Why;
  return MergeNamedStreams(First, Second, Output, OnProgress, "", "", Why);
}

int32_t MergeFiles(const std::string& FirstFileName, const std::string& SecondFileName,
                   const std::string& OutputFileName, const TPageExtractionProgress& OnProgress, std::string* WhyText) {
  return MergeFilesWithLayout(FirstFileName, SecondFileName, OutputFileName, OnProgress, WhyText, nullptr);
}

int32_t MergeFilesWithLayout(const std::string& FirstFileName, const std::string& SecondFileName,
                             const std::string& OutputFileName, const TPageExtractionProgress& OnProgress,
                             std::string* WhyText, TMergeLayout* Layout) {
  TWhy Why(WhyText);
  auto In1 = OpenNamedInput(FirstFileName, Why);
  if (!In1) return pxInputNotOpened;
  auto In2 = OpenNamedInput(SecondFileName, Why);
  if (!In2) return pxInputNotOpened;
  return Why.Done(WriteReplacing(OutputFileName, {In1.get(), In2.get()}, Why, [&](platform::TStream& Out) {
    return MergeNamedStreams(*In1, *In2, Out, OnProgress, FirstFileName, SecondFileName, Why, Layout);
  }));
}

int32_t MergeFileAndStreamWithLayout(const std::string& FirstFileName, platform::TStream& Second,
                                     const std::string& SecondName, const std::string& OutputFileName,
                                     const TPageExtractionProgress& OnProgress, std::string* WhyText,
                                     TMergeLayout* Layout) {
  TWhy Why(WhyText);
  auto In1 = OpenNamedInput(FirstFileName, Why);
  if (!In1) return pxInputNotOpened;
  return Why.Done(WriteReplacing(OutputFileName, {In1.get(), &Second}, Why, [&](platform::TStream& Out) {
    return MergeNamedStreams(*In1, Second, Out, OnProgress, FirstFileName, SecondName, Why, Layout);
  }));
}

}  // namespace engine
