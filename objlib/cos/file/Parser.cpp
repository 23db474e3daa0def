/*
 * Turns tokens into objects by recursive descent over two buffered tokens, buf1_ the current one
 * and buf2_ the next. GetObject starts ReadObject, which expects a value's first token in buf1_
 * and leaves the token after the value there; Shift moves both along. A dictionary followed by
 * "stream" goes to MakeStream, which works from the lexer's position, so no token may be read
 * between seeing that keyword and locating the data. Finding a stream's Length can fetch another
 * object through the document while this parse is still open.
 */
#include "objlib/cos/file/Parser.h"

#include <algorithm>

#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/syntax/StreamData.h"

namespace objlib {

namespace {

// Bytes added to a stream's window when no "endstream" follows its Length.
constexpr int64_t kLengthSlack = 5000;

bool Opens(const TvnPDToken& T) { return T.IsCommand("[") || T.IsCommand("<<"); }
bool Closes(const TvnPDToken& T) { return T.IsCommand("]") || T.IsCommand(">>"); }

}  // namespace

TvnPDParser::TvnPDParser(TvnPDObjectResolver* ADoc, bool AAllowStreams, std::unique_ptr<TvnPDLexer> ALexer)
    : doc_(ADoc), lexer_(std::move(ALexer)), allowStreams_(AAllowStreams), limits_(ObjlibLimits()) {
  if (TvnStream* S = lexer_->GetStream()) S->Reset();
  lexer_->NextToken(buf1_);
  lexer_->NextToken(buf2_);
}

// inlineImage_ counts the steps past an "ID" command. At 1, "ID" has reached buf1_ and the lexer
// stands one character past it; at 2, "ID" has been handed out and both buffers are empty. The
// caller can then take the image bytes from the lexer, and the next GetObject refills both tokens.
void TvnPDParser::Shift() {
  if (inlineImage_ == 0 && buf2_.IsCommand("ID")) {
    lexer_->SkipChar();
    inlineImage_ = 1;
  } else if (inlineImage_ == 1) {
    inlineImage_ = 2;
  } else if (inlineImage_ >= 2) {
    inlineImage_ = 0;
  }
  std::swap(buf1_, buf2_);
  if (inlineImage_ == 0) {
    lexer_->NextToken(buf2_);
  } else {
    // The image data is not tokenised.
    buf2_.Kind = TvnPDTokenKind::Null;
    buf2_.Text.clear();
  }
}

void TvnPDParser::Note(uint8_t Kind, int32_t ObjNum, int32_t GenNum, int64_t Offset, const std::string& What) {
  if (doc_ == nullptr) return;
  if (TvnPDDiagnostics* D = doc_->Diagnostics())
    D->Add(static_cast<TvnPDDiagnosticKind>(Kind), ObjNum, GenNum, Offset, What);
}

TvnPDObjectPtr TvnPDParser::GetObject(const std::string& DecryptTag, int32_t ObjNum, int32_t GenNum) {
  if (inlineImage_ == 2) {
    lexer_->NextToken(buf1_);
    lexer_->NextToken(buf2_);
    inlineImage_ = 0;
  }
  return ReadObject(!DecryptTag.empty(), ObjNum, GenNum, 0);
}

// Counts brackets instead of recursing, so depth costs no stack. For "[ 1 << /A 2 >> ]" the count
// goes 1, 2, 1, 0 and the closing "]" is passed too; the end of the data also stops it.
void TvnPDParser::SkipValue() {
  int64_t Open = 0;
  do {
    if (buf1_.Kind == TvnPDTokenKind::EndOfFile) return;
    if (Opens(buf1_)) {
      ++Open;
    } else if (Closes(buf1_)) {
      --Open;
    }
    Shift();
  } while (Open > 0);
}

TvnPDObjectPtr TvnPDParser::ReadObject(bool Decrypt, int32_t ObjNum, int32_t GenNum, int32_t Depth) {
  // The outermost value has Depth 0: with a limit of 3, three levels are read and the fourth
  // opening token is skipped with its contents. The test comes before any recursion, which bounds
  // the stack.
  if (Opens(buf1_) && Depth >= limits_.MaxNestingDepth) {
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LimitReached), ObjNum, GenNum, lexer_->GetPos(),
         "arrays and dictionaries nested deeper than " + std::to_string(limits_.MaxNestingDepth) +
             " levels; the rest of the value is skipped");
    SkipValue();
    return std::make_unique<TvnPDError>();
  }
  if (buf1_.IsCommand("[")) {
    Shift();
    auto Array = std::make_unique<TvnPDArray>(doc_);
    // The end of the data closes an array too, so one cut short keeps the elements read so far.
    while (!buf1_.IsCommand("]") && buf1_.Kind != TvnPDTokenKind::EndOfFile)
      Array->Add(ReadObject(Decrypt, ObjNum, GenNum, Depth + 1));
    Array->Compact();
    Shift();
    return Array;
  }
  if (buf1_.IsCommand("<<")) {
    Shift();
    auto Dict = std::make_unique<TvnPDDictionary>(doc_);
    while (!buf1_.IsCommand(">>") && buf1_.Kind != TvnPDTokenKind::EndOfFile) {
      if (buf1_.Kind != TvnPDTokenKind::Name) {
        Shift();  // a key that is no name is skipped
        continue;
      }
      std::string Key = TvnPDName::DecodeEscapes(buf1_.Text);
      Shift();
      if (buf1_.Kind == TvnPDTokenKind::EndOfFile || buf1_.Kind == TvnPDTokenKind::Error) break;
      Dict->Add(Key, ReadObject(Decrypt, ObjNum, GenNum, Depth + 1));
    }
    Dict->Compact();
    // buf2_ is the last token read, so the lexer still stands right after "stream"; a Shift before
    // this test would read into the data.
    if (allowStreams_ && buf1_.IsCommand(">>") && buf2_.IsCommand("stream"))
      return MakeStream(std::move(Dict), Decrypt, ObjNum, GenNum);
    Shift();
    return Dict;
  }
  if (buf1_.Kind == TvnPDTokenKind::Integer) {
    const int32_t First = buf1_.Integer;
    const int64_t Wide = buf1_.Wide;
    Shift();
    // "12 0 R" gives a reference to object 12; in "12 0 5" the 12 comes back alone and buf1_ stays
    // on the 0 for the next call.
    if (buf1_.Kind == TvnPDTokenKind::Integer && buf2_.IsCommand("R")) {
      auto Ref = std::make_unique<TvnPDIndirectRef>(First, buf1_.Integer);
      Shift();
      Shift();
      return Ref;
    }
    return std::make_unique<TvnPDInteger>(First, Wide);
  }
  if ((buf1_.Kind == TvnPDTokenKind::String || buf1_.Kind == TvnPDTokenKind::HexString) && Decrypt && doc_ != nullptr &&
      doc_->IsEncrypted()) {
    // The cipher's bytes as they are: a text rule (digits starting FEFF read as UTF-16) would
    // mangle the ciphertexts that happen to start with those bytes.
    std::string Cipher;
    if (buf1_.Kind == TvnPDTokenKind::HexString)
      pdfbase::AppendHexBytes(buf1_.Text.data(), buf1_.Text.size(), Cipher);
    else
      Cipher = buf1_.Text;
    auto Plain = std::make_unique<TvnPDString>(doc_->DecryptString(Cipher, ObjNum, GenNum), false);
    Shift();
    return Plain;
  }
  TvnPDObjectPtr Obj = buf1_.ToObject();
  Shift();
  return Obj;
}

// A negative number written in the file passes through and means the same to the caller as a
// missing Length. The raw lookup lets a reference be checked against the fetches under way first,
// so a Length that refers back to its own stream is cut here rather than fetched again.
int64_t TvnPDParser::StreamLength(TvnPDDictionary& Dict, int32_t ObjNum, int32_t GenNum, int64_t Offset) {
  TvnPDBaseObject* L = Dict.LookupRaw("Length");
  if (L == nullptr) return -1;
  if (L->IsInteger()) return static_cast<TvnPDInteger*>(L)->GetValue64();
  if (!L->IsRef() || doc_ == nullptr) return -1;
  const int32_t Target = L->ObjNum;
  if (doc_->IsFetching(Target)) {
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LoopCut), ObjNum, GenNum, Offset,
         "stream Length refers to object " + std::to_string(Target) + ", which is being fetched");
    return -1;
  }
  if (doc_->FetchDepth() >= static_cast<size_t>(limits_.MaxReferenceChain)) {
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LimitReached), ObjNum, GenNum, Offset,
         "stream Length needs more than " + std::to_string(limits_.MaxReferenceChain) + " fetches inside each other");
    return -1;
  }
  TvnPDBaseObject* Value = doc_->FetchObject(Target);
  if (Value == nullptr || !Value->IsInteger()) return -1;
  return static_cast<TvnPDInteger*>(Value)->GetValue64();
}

// Needs doc_ to be set, which MakeStream checks before calling. Before is filled from its end:
// with Start 100 and the keyword at 101, just byte 100 is read, into Before[1], and Before[0]
// keeps a filler that is no end of line. File's position is put back after the read.
int64_t TvnPDParser::DataBeforeEndStream(platform::TStream& File, int64_t Start) {
  const int64_t At = doc_->EndStreamAfter(File, Start);
  if (At < Start) return -1;
  // The two bytes before the keyword tell the end of line that belongs to it.
  char Before[2] = {'\x01', '\x01'};
  const int64_t From = std::max(Start, At - 2);
  const int64_t Was = File.Position();
  File.Seek(From, platform::TSeekOrigin::soBeginning);
  const int32_t Got = std::max(0, File.Read(Before + (2 - (At - From)), static_cast<int32_t>(At - From)));
  File.Seek(Was, platform::TSeekOrigin::soBeginning);
  if (Got != At - From) return -1;
  const auto Byte = [&](int64_t I) { return I >= At - 2 && I < At ? Before[I - (At - 2)] : '\x01'; };
  return pdfbase::DataEndBeforeEndStream(Byte, Start, At) - Start;
}

TvnPDObjectPtr TvnPDParser::MakeStream(std::unique_ptr<TvnPDDictionary> Dict, bool Decrypt, int32_t ObjNum,
                                       int32_t GenNum) {
  // The rest of the "stream" line is passed before Start is taken, since Start is the first data
  // byte and the search, the end position and the window all count from it.
  lexer_->SkipToNextLine();
  const int64_t Start = lexer_->GetPos();
  int64_t Length = StreamLength(*Dict, ObjNum, GenNum, Start);
  TvnStream* Stream = lexer_->GetStream();
  auto* Root = Stream != nullptr ? dynamic_cast<TvnBaseStream*>(Stream->GetRootStream()) : nullptr;
  bool Searched = false;
  if (Length < 0 && Root != nullptr && doc_ != nullptr && Root->GetBaseStream() != nullptr) {
    Searched = true;
    // The data run up to "endstream", as the engine's readers take them: a content stream written
    // without its Length is drawn there, and a save that dropped it would lose the page's content.
    Length = DataBeforeEndStream(*Root->GetBaseStream(), Start);
    if (Length >= 0)
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::StreamLengthFound), ObjNum, GenNum, Start,
           "stream has no usable Length; its data run up to \"endstream\": " + std::to_string(Length) + " bytes taken");
  }
  // Past 2^62 no window fits a file and the end position would overflow.
  if (Length < 0 || Length > (int64_t(1) << 62) || Root == nullptr) {
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::ObjectReadAsError), ObjNum, GenNum, Start,
         "stream has no usable Length");
    Shift();
    Shift();
    return std::make_unique<TvnPDError>();
  }
  // The position moves before the two Shifts because the first one already reads a token from
  // there into buf2_. After both, ">>" and "stream" are gone and buf1_ holds the token behind the
  // data.
  lexer_->SetPos(Start + Length);
  Shift();
  Shift();
  if (buf1_.IsCommand("endstream")) {
    Shift();
  } else if (!Searched) {
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::StreamLengthWidened), ObjNum, GenNum, Start,
         "no endstream after Length " + std::to_string(Length) + "; the data window is 5000 bytes longer");
    // A Length of 1200 becomes 6200. A length found by the search is not widened, as it ends at a
    // keyword that was seen.
    Length += kLengthSlack;
  }
  TvnStreamRef Data = TvnStreamRef::Adopt(Root->MakeSubStream(Start, Length, true));
  if (!Data) {  // a window that cannot open windows (an object stream's)
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::ObjectReadAsError), ObjNum, GenNum, Start,
         "stream data cannot be reached from here");
    return std::make_unique<TvnPDError>();
  }
  // Cross-reference streams are never encrypted.
  if (Decrypt && doc_ != nullptr && doc_->IsEncrypted() && !Dict->IsOfType("XRef"))
    Data = doc_->DecryptStream(std::move(Data), ObjNum, GenNum);
  return TvnPDStream::CreateDirect(std::move(Data), std::shared_ptr<TvnPDDictionary>(Dict.release()));
}

}  // namespace objlib
