// The direct-access reader on every corpus PDF, one corpus folder per test: its index agrees with
// qpdf --show-xref, and every object it reads (decrypted where the file is encrypted and the
// manifest gives its password) agrees with the objects qpdf lists in its JSON form, raw stream data
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VarnettePDFLibraryEncoding.h"
#include "engine/core/VarnettePDFLibrarySmartAccess.h"
#include "engine/core/VarnettePDFLibraryUnicode.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/XRefTestFiles.h"
#include "tests/support/TestSupport.h"

using namespace engine;

namespace {

// ==================================================================================== JSON

struct TJson {
  // FromJson builds a TJson from a member key by position, so the order Kind, B, N, S, Items,
  // Members must stay. The defaults matter too: the reader leaves them in place for null and
  // false.
  enum TKind { Null, Bool, Number, String, Array, Object } Kind = Null;
  bool B = false;
  double N = 0;
  std::string S;
  std::vector<TJson> Items;
  std::vector<std::pair<std::string, TJson>> Members;
  // Searches in the order of the text, so the first of two equal keys wins. A value that is not an
  // object has no Members and gives nullptr, which lets callers ask without testing Kind first.
  const TJson* Get(const std::string& Key) const {
    for (const auto& [K, V] : Members)
      if (K == Key) return &V;
    return nullptr;
  }
};

// A recursive descent reader with one position, p_, and one error flag, ok_. The flag is cleared
// on an error and not set again, so a reader serves for one Parse.
class TJsonReader {
 public:
  explicit TJsonReader(const std::string& T) : t_(T) {}
  // True only when the value was sound and nothing but blanks follows it. For "{} x" the value
  // ends at position 2, Blank moves to 3, and the x left over makes the result false.
  bool Parse(TJson& Out) {
    Value(Out);
    Blank();
    return ok_ && p_ == t_.size();
  }

 private:
  void Blank() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
  }
  // Reads one value at p_ into V and calls itself for nested ones. V must be freshly made, because
  // null and false write little or nothing into it.
  void Value(TJson& V) {
    Blank();
    if (p_ >= t_.size()) {
      ok_ = false;
      return;
    }
    const char C = t_[p_];
    if (C == '{') {
      V.Kind = TJson::Object;
      ++p_;
      Blank();
      if (p_ < t_.size() && t_[p_] == '}') {
        ++p_;
        return;
      }
      // Ends by a return after the closing brace, or when a nested Value has cleared ok_. A comma
      // must be followed by another key: in {"a":1,} Str meets the brace instead of a quote and
      // clears ok_.
      while (ok_) {
        std::string K;
        Blank();
        Str(K);
        Blank();
        if (p_ >= t_.size() || t_[p_] != ':') {
          ok_ = false;
          return;
        }
        ++p_;
        // The member is added first and its value is then read in place. The reference to back()
        // stays good because the nested call grows only the member's own lists, not V.Members.
        V.Members.emplace_back(K, TJson());
        Value(V.Members.back().second);
        Blank();
        if (p_ < t_.size() && t_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < t_.size() && t_[p_] == '}') ++p_; else ok_ = false;
        return;
      }
    } else if (C == '[') {
      V.Kind = TJson::Array;
      ++p_;
      Blank();
      if (p_ < t_.size() && t_[p_] == ']') {
        ++p_;
        return;
      }
      // A comma before the closing bracket is refused as well: for [1,] a second item is added,
      // Value finds no number character at the bracket and clears ok_.
      while (ok_) {
        V.Items.emplace_back();
        Value(V.Items.back());
        Blank();
        if (p_ < t_.size() && t_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < t_.size() && t_[p_] == ']') ++p_; else ok_ = false;
        return;
      }
    } else if (C == '"') {
      V.Kind = TJson::String;
      Str(V.S);
    } else if (t_.compare(p_, 4, "true") == 0) {
      V.Kind = TJson::Bool;
      V.B = true;
      p_ += 4;
    } else if (t_.compare(p_, 5, "false") == 0) {
      V.Kind = TJson::Bool;
      p_ += 5;
    } else if (t_.compare(p_, 4, "null") == 0) {
      p_ += 4;
    } else {
      V.Kind = TJson::Number;
      size_t E = p_;
      while (E < t_.size() && std::string("+-0123456789.eE").find(t_[E]) != std::string::npos) ++E;
      // Whatever matched none of the earlier cases arrives here as a number, so a stray character
      // gives an empty run and is reported as an error.
      if (E == p_) {
        ok_ = false;
        return;
      }
      V.N = std::strtod(t_.substr(p_, E - p_).c_str(), nullptr);
      p_ = E;
    }
  }
  // Expects p_ on the opening quote, appends the decoded UTF-8 text to Out and leaves p_ after the
  // closing quote. A missing opening quote clears ok_ without moving p_.
  void Str(std::string& Out) {
    if (p_ >= t_.size() || t_[p_] != '"') {
      ok_ = false;
      return;
    }
    ++p_;
    std::u16string Pending;
    const auto Flush = [&] {
      if (Pending.empty()) return;
      std::string U;
      WideToUTF8(Pending, U);
      Out += U;
      Pending.clear();
    };
    while (p_ < t_.size() && t_[p_] != '"') {
      if (t_[p_] != '\\') {
        Flush();
        Out.push_back(t_[p_++]);
        continue;
      }
      if (p_ + 1 >= t_.size()) break;
      const char E = t_[p_ + 1];
      p_ += 2;
      switch (E) {
        case 'n': Flush(); Out += '\n'; break;
        case 'r': Flush(); Out += '\r'; break;
        case 't': Flush(); Out += '\t'; break;
        case 'b': Flush(); Out += '\b'; break;
        case 'f': Flush(); Out += '\f'; break;
        case 'u':
          Pending.push_back(static_cast<char16_t>(std::stoi(t_.substr(p_, 4), nullptr, 16)));
          p_ += 4;
          break;
        // The escaped quote, backslash and slash stand for themselves.
        default: Flush(); Out.push_back(E); break;
      }
    }
    Flush();
    if (p_ < t_.size()) ++p_; else ok_ = false;
  }
  // A reference, not a copy, so the text must outlive the reader. CheckFile passes R.out, which
  // does.
  const std::string& t_;
  size_t p_ = 0;
  bool ok_ = true;
};

// Decodes, six bits per character. Padding, line breaks and other characters outside the alphabet
// are passed over. "TWE=" gives 19, 22 and 4: after 12 bits the byte 0x4D goes out, after 10 bits
// 0x61, and the two bits left are dropped.
std::string Base64(const std::string& In) {
  std::string Out;
  uint32_t Acc = 0;
  int Bits = 0;
  for (char C : In) {
    int V;
    if (C >= 'A' && C <= 'Z') V = C - 'A';
    else if (C >= 'a' && C <= 'z') V = C - 'a' + 26;
    else if (C >= '0' && C <= '9') V = C - '0' + 52;
    else if (C == '+') V = 62;
    else if (C == '/') V = 63;
    else continue;
    // Acc is not masked: only its lowest Bits bits count, 14 at most, and older ones shift out of
    // the unsigned value without harm.
    Acc = (Acc << 6) | static_cast<uint32_t>(V);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(static_cast<char>((Acc >> Bits) & 0xFF));
    }
  }
  return Out;
}

// Takes the digits in pairs; a single digit left at the end is ignored, so "4a4" gives the one
// byte 0x4A.
std::string Unhex(const std::string& H) {
  std::string Out;
  for (size_t i = 0; i + 1 < H.size(); i += 2) Out.push_back(static_cast<char>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return Out;
}

// Marks a string that holds the UTF-8 text of a text string.
constexpr uint8_t kTextMark = 2;

// A value of qpdf's JSON form as a value object.
TPDFObject* FromJson(const TJson& J, TPDFStructure& A) {
  // Each case returns its own result, and nested values are made through the same A, so one
  // structure makes the whole tree.
  switch (J.Kind) {
    case TJson::Null: return A.NewNull();
    case TJson::Bool: return A.NewBoolean(J.B);
    case TJson::Number: return A.NewNumeric(J.N);
    case TJson::String: {
      // The prefix decides the type: "u:" for text, "b:" for bytes in hexadecimal, "/" for a name.
      // What has none of them is parsed as a reference such as "12 0 R".
      if (J.S.rfind("u:", 0) == 0) {
        // A text string: qpdf gives its characters, not which encoding held them.
        TPDFString* T = A.NewString(J.S.substr(2), false);
        // Canon looks for this mark and then takes the value as UTF-8 already. Without it the text
        // would go through PDFTextToWide a second time.
        T->Hex = kTextMark;
        return T;
      }
      if (J.S.rfind("b:", 0) == 0) return A.NewString(Unhex(J.S.substr(2)), true);
      if (J.S.rfind("/", 0) == 0) {
        // Names stand as their characters, with "#xx" only for bytes that need it.
        std::string T;
        for (size_t i = 1; i < J.S.size(); ++i) {
          // "/A#20B" becomes the name "A B". A number sign without two hexadecimal digits after
          // it, as in "/A#2", stays as it is.
          if (J.S[i] == '#' && i + 2 < J.S.size() + 0 && std::isxdigit(static_cast<unsigned char>(J.S[i + 1])) &&
              std::isxdigit(static_cast<unsigned char>(J.S[i + 2]))) {
            T.push_back(static_cast<char>(std::stoi(J.S.substr(i + 1, 2), nullptr, 16)));
            i += 2;
          } else {
            T.push_back(J.S[i]);
          }
        }
        return A.NewName(T);
      }
      return A.ParseObject(J.S);  // a reference
    }
    case TJson::Array: {
      TPDFArray* R = A.NewArray();
      for (const TJson& I : J.Items) R->Add(FromJson(I, A));
      return R;
    }
    case TJson::Object: {
      TPDFDictionary* D = A.NewDictionary();
      for (const auto& [K, V] : J.Members) {
        // Keys take the same way as name values, so the slash is dropped and "#xx" decoded just as
        // there. A key that does not begin with a slash yields no name and its entry is left out.
        TPDFObject* Key = FromJson(TJson{TJson::String, false, 0, K, {}, {}}, A);
        if (Key->IsName()) D->SetValue(Key->AsName()->Text, FromJson(V, A));
      }
      return D;
    }
  }
  return A.NewNull();
}

// ============================================================================== comparison

struct TPassword {
  // False when the manifest speaks of a password but quotes none. QpdfArgs then passes no password
  // option.
  bool Known = true;
  std::string UTF8;
  bool Latin1 = false;  // revisions 2 to 4 take the Latin-1 bytes
};

// Passwords by corpus path ("pdf/..."), from the manifest's encryption column.
std::map<std::string, TPassword> ManifestPasswords() {
  std::map<std::string, TPassword> Result;
  std::ifstream In(qmtest::CorpusDir() / "MANIFEST.tsv");
  std::string Line;
  while (std::getline(In, Line)) {
    std::vector<std::string> Cols;
    std::stringstream SS(Line);
    std::string C;
    while (std::getline(SS, C, '\t')) Cols.push_back(C);
    // The path is column 0 and the encryption note column 7. Rows with fewer than eight columns
    // are passed over, among them those that end in an empty eighth one, since getline yields
    // nothing after the last tab.
    if (Cols.size() < 8 || Cols[0].rfind("pdf/", 0) != 0) continue;
    const std::string& E = Cols[7];
    if (E.find("password") == std::string::npos) continue;
    TPassword P;
    // The search for the opening quote starts at the word "password", so a quoted word earlier in
    // the note is not taken for it.
    const size_t Q1 = E.find('"', E.find("password"));
    const size_t Q2 = Q1 == std::string::npos ? std::string::npos : E.find('"', Q1 + 1);
    if (Q2 == std::string::npos) {
      P.Known = false;
    } else {
      P.UTF8 = E.substr(Q1 + 1, Q2 - Q1 - 1);
      // A long password is noted by its repeated part: "ab" with this remark becomes "ababababab".
      if (E.find("repeated 5 times") != std::string::npos) P.UTF8 = P.UTF8 + P.UTF8 + P.UTF8 + P.UTF8 + P.UTF8;
    }
    P.Latin1 = E.rfind("R2", 0) == 0 || E.rfind("R3", 0) == 0 || E.rfind("R4", 0) == 0;
    Result[Cols[0]] = P;
  }
  return Result;
}

std::u16string Wide(const std::string& UTF8) {
  std::u16string W;
  UTF8ToWide(UTF8, W);
  return W;
}

// One byte per UTF-16 unit, so an e with an acute accent, two bytes in UTF-8, becomes the single
// byte 0xE9. Units from 256 up become question marks.
std::string Latin1(const std::string& UTF8) {
  std::string Out;
  for (char16_t C : Wide(UTF8)) Out.push_back(static_cast<char>(C < 256 ? C : '?'));
  return Out;
}

std::string Hex(const std::string& Bytes) {
  static const char* H = "0123456789abcdef";
  std::string S;
  // The unsigned loop variable keeps C >> 4 within 0 to 15; a negative char would index before the
  // digit table.
  for (unsigned char C : Bytes) {
    S.push_back(H[C >> 4]);
    S.push_back(H[C & 15]);
  }
  return S;
}

// Object numbers qpdf reads as something other than null.
using TLive = std::set<int64_t>;

// A comparable text of a value as qpdf lists it: dictionary keys sorted, entries whose value is
// null or a reference to nothing left out, strings as hexadecimal bytes, numbers in one format, a
// stream as its dictionary without Length (the reader keeps Length true to its data).
void Canon(TPDFObject* O, std::string& Out, int Depth, const TLive& Live) {
  // References are written, not followed, so Depth counts only directly nested values. The limit
  // applies to both sides alike.
  if (O == nullptr || Depth > 64) {
    Out += "null";
    return;
  }
  TPDFDictionary* D = O->IsStream() ? O->AsStream()->Dict.get() : O->AsDictionary();
  if (D != nullptr) {
    std::vector<std::pair<std::string, TPDFObject*>> E;
    for (const TPDFDictEntry& X : D->Entries) {
      if (O->IsStream() && X.Key->Text == "Length") continue;
      if (X.Value == nullptr || X.Value->IsNull()) continue;
      // Live comes from qpdf's listing but is used for both sides, so the same entries disappear
      // from ours and from theirs.
      if (X.Value->IsIndRef() && Live.count(X.Value->AsIndRef()->RefNumber) == 0) continue;
      E.emplace_back(X.Key->Text, X.Value);
    }
    std::sort(E.begin(), E.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    Out += O->IsStream() ? "stream<<" : "<<";
    for (auto& [K, V] : E) {
      Out += "/" + K + " ";
      Canon(V, Out, Depth + 1, Live);
      Out += " ";
    }
    Out += ">>";
  } else if (O->IsArray()) {
    Out += "[";
    for (int32_t i = 0; i < O->AsArray()->GetCount(); ++i) {
      // Null items stay in an array, unlike null dictionary entries, because leaving one out would
      // move the items after it.
      Canon(O->AsArray()->GetItem(i), Out, Depth + 1, Live);
      Out += " ";
    }
    Out += "]";
  } else if (O->IsString()) {
    // Strings compare as text (as qpdf lists most of them), in hexadecimal.
    std::string Text = O->AsString()->Value;
    if (O->AsString()->Hex != kTextMark) {
      std::u16string W;
      PDFTextToWide(Text, W);
      Text.clear();
      WideToUTF8(W, Text);
    }
    Out += "<" + Hex(Text) + ">";
  } else if (O->IsNumeric()) {
    // The object parser keeps fewer digits than a file may write.
    char N[400];
    // The largest double has 309 digits before the point, so with the point and six decimals it
    // still fits the buffer.
    std::snprintf(N, sizeof N, "%.6f", O->AsNumeric()->Value);
    std::string T = N;
    while (!T.empty() && T.back() == '0') T.pop_back();
    // The zeros before the point are kept because the loop stops at the point: "100.000000"
    // becomes "100." and then "100", while "0.500000" becomes "0.5".
    if (!T.empty() && T.back() == '.') T.pop_back();
    Out += T == "-0" ? "0" : T;
  } else if (O->IsIndRef()) {
    // The generation is left out, so references that differ only in it compare equal.
    Out += std::to_string(O->AsIndRef()->RefNumber) + " R";
  } else {
    Out += O->WriteToString();
  }
}

std::string Canon(TPDFObject* O, const TLive& Live) {
  std::string S;
  Canon(O, S, 0, Live);
  return S;
}

struct TCounts {
  // Totals over one folder, for the line printed at the end. Files counts only those whose index
  // listing qpdf gave without error or message.
  int Files = 0, Rows = 0, Objects = 0, Streams = 0;
};

// The option must stay at index 1, straight after the program name: CheckFile inserts its further
// options at index 2.
std::vector<std::string> QpdfArgs(const std::string& Option, const std::string& Path, const TPassword* P) {
  std::vector<std::string> A{"qpdf", Option};
  if (P != nullptr && P->Known) A.push_back("--password=" + (P->Latin1 ? Latin1(P->UTF8) : P->UTF8));
  A.push_back(Path);
  return A;
}

// Reads all objects first, then compares the index and last the objects. An early return with
// Problems empty counts as agreement, which is how files that qpdf cannot judge pass.
void CheckFile(const std::filesystem::path& File, const TPassword* Password, TCounts& Counts,
               std::vector<std::string>& Problems) {
  const std::string Path = File.string();
  const std::string Bytes = qmtest::ReadFile(File);
  platform::TMemoryStream Stream;
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  TSmartPDFReader Reader(Stream);
  std::unique_ptr<TSmartPDFInfo> Info;
  if (Reader.Failure == 0) Info = std::make_unique<TSmartPDFInfo>(Reader, false, Wide(Password ? Password->UTF8 : ""));

  // Every object reads without fault.
  {
    auto Arena = std::make_unique<TPDFStructure>();
    for (int32_t n = 1; n <= Reader.GetHighestObjectNumber(); ++n) {
      // Nothing read in this loop is kept, so the structure is replaced once it holds more than
      // 5000 objects, which bounds the memory for large files.
      if (Arena->GetObjectCount() > 5000) Arena = std::make_unique<TPDFStructure>();
      Reader.GetObject(n, Arena.get());
    }
  }

  // Only a file that qpdf reads through its own index without a word is a reference.
  const qmtest::RunResult X = qmtest::Run(QpdfArgs("--show-xref", Path, Password), 60);
  if (X.exitCode != 0 || !X.err.empty() || X.out.empty()) return;
  ++Counts.Files;
  // Tested only after qpdf has read the index cleanly, so a damaged file that both refuse is no
  // problem.
  if (Reader.Failure != 0) {
    Problems.push_back("not opened (failure " + std::to_string(Reader.Failure) + ")");
    return;
  }
  // Where offsets count from the header, the bytes before it are not part of the range: 1000 bytes
  // with the header at 10 leave 990.
  const int64_t DataSize = static_cast<int64_t>(Bytes.size()) - (Reader.RelativeToHeader ? Reader.HeaderPos : 0);
  for (const auto& [N, Row] : xreftest::ParseXRefListing(X.out)) {
    const TSmartPDFEntry* E = Reader.FindEntry(static_cast<int32_t>(N));
    ++Counts.Rows;
    // A row that points outside the data is missing here; qpdf lists it and finds nothing there.
    const bool Outside = !Row.Compressed && (Row.A <= 0 || Row.A >= DataSize);
    // An entry of kind 'c' holds the listing's two numbers for a compressed row in the same Offset
    // and Generation fields that serve an ordinary row.
    const bool Same = E != nullptr && (Outside ? E->Kind == 'f'
                                       : Row.Compressed
                                           ? (E->Kind == 'c' && E->Offset == Row.A && E->Generation == Row.B)
                                           : (E->Kind == 'n' && E->Offset == Row.A && E->Generation == Row.B));
    if (!Same) Problems.push_back("row " + std::to_string(N) + " differs");
    // The sixth difference ends the check, so one bad file cannot flood the report.
    if (Problems.size() > 5) return;
  }
  if (Info && !Info->CanCopyInClear()) return;  // no password: objects stay as stored

  std::vector<std::string> J = QpdfArgs("--json=2", Path, Password);
  // Decode level none keeps the stream bytes as stored, and inline puts them into the JSON, where
  // Base64 turns them back into bytes for the comparison.
  J.insert(J.begin() + 2, {"--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none"});
  const qmtest::RunResult R = qmtest::Run(J, 120);
  if (R.exitCode != 0 || !R.err.empty()) return;
  TJson Doc;
  if (!TJsonReader(R.out).Parse(Doc)) {
    Problems.push_back("qpdf's JSON did not parse");
    return;
  }
  const TJson* Q = Doc.Get("qpdf");
  if (Q == nullptr || Q->Items.size() < 2) return;
  const TJson& Objects = Q->Items[1];

  // Must live until the end of the function, since Listed points into it. Our own objects are
  // needed for one round only and go into the replaceable Arena.
  TPDFStructure Theirs;
  std::map<int64_t, std::pair<int64_t, TPDFObject*>> Listed;  // number -> (generation, value)
  TLive Live;
  for (const auto& [Key, V] : Objects.Members) {
    long long N = 0, G = 0;
    // Matches keys such as "obj:12 0 R"; the trailer's key gives no two numbers and is skipped.
    if (std::sscanf(Key.c_str(), "obj:%lld %lld R", &N, &G) != 2) continue;
    TPDFObject* O = nullptr;
    if (const TJson* S = V.Get("stream")) {
      const TJson* D = S->Get("dict");
      const TJson* Data = S->Get("data");
      TPDFObject* Dict = D != nullptr ? FromJson(*D, Theirs) : Theirs.NewDictionary();
      O = Theirs.NewStreamWith(Data != nullptr ? Base64(Data->S) : std::string(), Dict->AsDictionary());
    } else if (const TJson* Val = V.Get("value")) {
      O = FromJson(*Val, Theirs);
    }
    if (O == nullptr) continue;
    if (!O->IsNull()) Live.insert(N);
    // Of several generations the one in our index counts.
    if (G == Reader.GetGeneration(static_cast<int32_t>(N)) || Listed.count(N) == 0) Listed[N] = {G, O};
  }
  // A second loop is needed because Canon asks Live about objects of any number, and Live is
  // complete only when the whole listing has been read.
  auto Arena = std::make_unique<TPDFStructure>();
  for (const auto& [N, GV] : Listed) {
    if (Arena->GetObjectCount() > 5000) Arena = std::make_unique<TPDFStructure>();
    TPDFObject* Ref = GV.second;
    // qpdf knows the cross-reference streams it read whatever their rows say.
    if (Ref->IsStream() && Ref->AsStream()->Dict->GetTypeName() == "XRef") continue;
    TPDFObject* Ours = Reader.GetObject(static_cast<int32_t>(N), Arena.get());
    ++Counts.Objects;
    const std::string A = Canon(Ours, Live), B = Canon(Ref, Live);
    if (A != B) {
      size_t At = 0;
      while (At < A.size() && At < B.size() && A[At] == B[At]) ++At;
      // The excerpts start 60 characters before the first difference: one at 100 shows both texts
      // from 40. The start lies within the common part, so substr is in range for both.
      At = At > 60 ? At - 60 : 0;
      Problems.push_back("object " + std::to_string(N) + ": ours ..." + A.substr(At, 200) + " qpdf ..." +
                         B.substr(At, 200));
    } else if (Ref->IsStream()) {
      // Equal texts both begin with "stream<<", so Ours is known to be a stream before AsStream is
      // used on it.
      ++Counts.Streams;
      if (Ours->AsStream()->Data != Ref->AsStream()->Data)
        Problems.push_back("stream " + std::to_string(N) + " data differs (" +
                           std::to_string(Ours->AsStream()->Data.size()) + " bytes, qpdf " +
                           std::to_string(Ref->AsStream()->Data.size()) + ")");
    }
    if (Problems.size() > 5) return;
  }
}

class SmartReaderCorpus : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(SmartReaderCorpus, IndexAndObjectsAgreeWithQpdf) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string Folder = GetParam();
  const auto Files = qmtest::CorpusFiles("pdf/" + Folder, ".pdf");
  if (Files.empty()) GTEST_SKIP() << "no corpus files in " << Folder;
  const auto Passwords = ManifestPasswords();
  TCounts Counts;
  for (const auto& File : Files) {
    // Rebuilds the path in the form of the manifest's first column, which is the key of Passwords.
    const std::string Rel = "pdf/" + std::filesystem::relative(File, qmtest::CorpusDir() / "pdf").string();
    const auto It = Passwords.find(Rel);
    std::vector<std::string> Problems;
    CheckFile(File, It != Passwords.end() ? &It->second : nullptr, Counts, Problems);
    if (!Problems.empty()) {
      std::string All;
      for (const auto& P : Problems) All += "\n  " + P;
      // Not fatal, so the other files of the folder are still checked.
      ADD_FAILURE() << Rel << All;
    }
  }
  std::printf("%s: %zu files, %d compared: %d rows, %d objects, %d streams\n", Folder.c_str(), Files.size(),
              Counts.Files, Counts.Rows, Counts.Objects, Counts.Streams);
}

INSTANTIATE_TEST_SUITE_P(Folders, SmartReaderCorpus,
                         ::testing::Values("basic", "damaged", "encrypted", "fonts", "forms-annots", "images", "large",
                                           "metadata", "shading", "structure", "transparency", "xref-stream"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                           std::string N = I.param;
                           // GoogleTest allows no hyphen in a test name, so "forms-annots" runs as
                           // "forms_annots".
                           std::replace(N.begin(), N.end(), '-', '_');
                           return N;
                         });
