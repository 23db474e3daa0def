// Type 1 font programs: PFB segments or the three parts of a FontFile stream, the PostScript
// tokenizer, the clear text rewritten into a font dictionary, eexec and the private part.
#include <algorithm>
#include <cstring>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "engine/render/fonts/type1/Type1Decoder.h"

namespace engine {

namespace {

bool IsHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int Type1HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The hexadecimal form of the encrypted part (PFA, or a FontFile whose Length2 part is hex): its
// first four bytes after white space are hex digits. Digits are read up to the first other byte.
bool HexToBinary(std::string_view Text, std::string& Binary) {
  size_t p = 0;
  while (p < Text.size() && IsPDFWhite(Text[p])) ++p;
  if (Text.size() - p < 4) return false;
  for (size_t i = p; i < p + 4; ++i)
    if (!IsHexDigit(Text[i])) return false;
  Binary.clear();
  Binary.reserve((Text.size() - p) / 2);
  int high = -1;
  for (; p < Text.size(); ++p) {
    const unsigned char c = Text[p];
    if (IsPDFWhite(c)) continue;
    if (!IsHexDigit(c)) break;
    if (high < 0) {
      high = Type1HexValue(c);
    } else {
      Binary += static_cast<char>(high << 4 | Type1HexValue(c));
      high = -1;
    }
  }
  return true;
}

}  // namespace

TPDFType1Decoder::TPDFType1Decoder() : Structure(std::make_unique<TPDFStructure>()) {
  FontDict = Structure->NewDictionary();
  // A font's first glyphs write into the room the thread's last decoder left, not new room.
  TSpareRoom& room = ThreadSpareRoom();
  spare_.swap(room.Entries);
  replay_.swap(room.Replay);
}

TPDFType1Decoder::~TPDFType1Decoder() {
  for (std::string& entry : GlyphProgram)
    if (spare_.size() < MaxSpareEntries) spare_.push_back(std::move(entry));
  // Only short entries are worth handing on: a hostile glyph's long ones would stay with the thread.
  std::erase_if(spare_, [](const std::string& Entry) { return Entry.capacity() > MaxHandedEntryLength; });
  TSpareRoom& room = ThreadSpareRoom();
  if (room.Entries.size() < spare_.size()) room.Entries.swap(spare_);
  if (room.Replay.capacity() < replay_.capacity() && replay_.capacity() <= MaxKeptReplayEntries) {
    replay_.clear();
    room.Replay.swap(replay_);
  }
}

TPDFType1Decoder::TSpareRoom& TPDFType1Decoder::ThreadSpareRoom() {
  thread_local TSpareRoom room;
  return room;
}

TPDFObject* TPDFType1Decoder::ResolveObject(TPDFObject* Obj) const { return Resolve(Obj); }

// ============================================================================== program parts

bool TPDFType1Decoder::LoadFromPFB(const std::string& Data) {
  if (Data.empty()) return false;
  size_t pos = 0;
  int32_t part = 0;       // parts filled so far
  int32_t lastType = -1;  // type of the part filled last: consecutive segments of one type join
  std::string* parts[3] = {&ClearText, &EncryptedText, &TrailerText};
  while (true) {
    if (pos >= Data.size() || static_cast<unsigned char>(Data[pos]) != 128) return false;
    if (++pos >= Data.size()) return false;
    const int32_t type = static_cast<unsigned char>(Data[pos++]);
    if (type == 3) return true;
    if (type != 1 && type != 2) continue;
    if (Data.size() - pos < 4) return false;
    const uint32_t length = static_cast<unsigned char>(Data[pos]) | static_cast<unsigned char>(Data[pos + 1]) << 8 |
                            static_cast<unsigned char>(Data[pos + 2]) << 16 |
                            static_cast<uint32_t>(static_cast<unsigned char>(Data[pos + 3])) << 24;
    pos += 4;
    // Checked against what is there before anything is taken: a hostile length asks for 4 GiB.
    if (length > Data.size() - pos) return false;
    if (type == lastType && part > 0) {
      if (part <= 3) parts[part - 1]->append(Data, pos, length);
    } else {
      if (part < 3) *parts[part] = Data.substr(pos, length);
      ++part;
      lastType = type;
    }
    pos += length;
  }
}

int64_t TPDFType1Decoder::StreamLength(TPDFStream* Stream, const char* Key) const {
  TPDFDictionary* dict = Stream->Dict;
  if (dict == nullptr) return 0;
  TPDFObject* v = ResolveObject(dict->GetValue(Key));
  if (v == nullptr || !v->IsNumeric()) return 0;
  const double d = v->AsNumeric()->GetValue();
  return d >= 0 && d < 9e18 ? static_cast<int64_t>(d) : 0;
}

bool TPDFType1Decoder::LoadFromFontFile(TPDFStream* Stream) {
  if (Stream == nullptr) return false;
  const int64_t l1 = StreamLength(Stream, "Length1"), l2 = StreamLength(Stream, "Length2"),
                l3 = StreamLength(Stream, "Length3");
  std::string data;
  Stream->GetDecodedData(data);
  return SplitFontFile(data, l1, l2, l3);
}

bool TPDFType1Decoder::SplitFontFile(const std::string& Data, int64_t Length1, int64_t Length2, int64_t Length3) {
  if (Length1 < 1 || Length2 < 1) return false;
  // Each part takes what the data still holds of its length: lengths beyond the data cut it short.
  const auto take = [&](size_t& Pos, int64_t Length, std::string& Part) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(Length < 0 ? 0 : Length, int64_t(Data.size() - Pos)));
    Part = Data.substr(Pos, n);
    Pos += n;
    return static_cast<int64_t>(n) == Length;
  };
  size_t pos = 0;
  const bool full1 = take(pos, Length1, ClearText);
  const bool full2 = take(pos, Length2, EncryptedText);
  const bool full3 = take(pos, Length3, TrailerText);
  return full1 && full2 && full3;
}

// ================================================================================== tokenizer

// Compared as views: the sizes first, so that most tokens cost no byte comparison.
bool TPDFType1Decoder::IsRDToken(const std::string& Token, const std::string& Alt) {
  const std::string_view t = Token;
  return t == "-|" || t == "/-|" || t == "RD" || t == "/RD" || t == "/ps:RD" || (!Alt.empty() && t == Alt);
}

bool TPDFType1Decoder::IsNDToken(const std::string& Token, const std::string& Alt) {
  const std::string_view t = Token;
  return t == "|-" || t == "/|-" || t == "ND" || t == "/ND" || t == "/ps:ND" || (!Alt.empty() && t == Alt);
}

namespace {

// The PostScript tokens of a Type 1 program's text as the decoder reads them: names of operators as
// "/ps:" names, strings with their parentheses, hex strings without their brackets, and the
// program's own names for RD, ND and NP as themselves.
class TType1Lexer {
 public:
  explicit TType1Lexer(const std::string& Text) : text_(Text), n_(Text.size()) {}

  std::string RD = "RD", ND = "ND", NP = "NP";

  // The next token; empty at the end of the text or at a byte no token starts with.
  std::string Next() {
    SkipBlanksAndComments();
    if (pos_ >= n_) return {};
    const unsigned char c = text_[pos_];
    if (c == '[' || c == ']' || c == '{' || c == '}') return std::string(1, text_[pos_++]);
    for (const std::string* name : {&RD, &ND, &NP}) {
      const size_t len = name->size();
      if (len > 0 && text_[pos_] == (*name)[0] && text_.compare(pos_, len, *name) == 0 &&
          (pos_ + len >= n_ || IsPDFWhite(text_[pos_ + len]) || IsPDFDelimiter(text_[pos_ + len]))) {
        pos_ += len;
        return *name;
      }
    }
    const size_t start = pos_;
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) return Number(start);
    if (c == '(') return String(start);
    if (c == '<' && n_ - pos_ >= 2) {
      const size_t close = text_.find('>', pos_ + 1);
      const size_t end = close == std::string::npos ? n_ : close;
      pos_ = close == std::string::npos ? n_ : close + 1;
      return text_.substr(start + 1, end - start - 1);
    }
    if (c == '/') {
      ++pos_;
      SkipRegular();
      return text_.substr(start, pos_ - start);
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      SkipRegular();
      return "/ps:" + text_.substr(start, pos_ - start);
    }
    return {};
  }

  // The Count bytes after the one byte that follows an RD token, as far as the text holds them.
  std::string TakeBytes(const std::string& Count) {
    const int64_t want = std::max<int64_t>(0, TextToInt64Def(Count, 0));
    if (pos_ < n_) ++pos_;
    const size_t len = static_cast<size_t>(std::min<int64_t>(want, int64_t(n_ - pos_)));
    std::string bytes = text_.substr(pos_, len);
    pos_ += len;
    return bytes;
  }

 private:
  const std::string& text_;
  const size_t n_;
  size_t pos_ = 0;

  void SkipBlanksAndComments() {
    while (true) {
      while (pos_ < n_ && IsPDFWhite(text_[pos_])) ++pos_;
      if (pos_ < n_ && text_[pos_] == '%') {
        while (pos_ < n_ && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
  }

  void SkipRegular() {
    while (pos_ < n_ && !IsPDFWhite(text_[pos_]) && !IsPDFDelimiter(text_[pos_])) ++pos_;
  }

  std::string Number(size_t Start) {
    bool point = text_[pos_] == '.';
    ++pos_;
    while (pos_ < n_ && ((text_[pos_] >= '0' && text_[pos_] <= '9') || (text_[pos_] == '.' && !point))) {
      if (text_[pos_] == '.') point = true;
      ++pos_;
    }
    return text_.substr(Start, pos_ - Start);
  }

  std::string String(size_t Start) {
    int32_t nesting = 0;
    for (size_t p = pos_; p < n_; ++p) {
      if (text_[p] == '\\') {
        ++p;
      } else if (text_[p] == '(') {
        ++nesting;
      } else if (text_[p] == ')' && --nesting == 0) {
        pos_ = p + 1;
        return text_.substr(Start, pos_ - Start);
      }
    }
    pos_ = n_;  // unbalanced: nothing more can be read
    return {};
  }
};

// The private part's reading: the names its procedures give RD, ND and NP, and the subroutines and
// charstrings, whose bytes are taken whole after their RD.
class TPrivatePartReader {
 public:
  TPrivatePartReader(TType1Lexer& Lexer, std::vector<std::string>& Tokens, std::vector<std::string>& Subrs,
                     std::vector<int32_t>& SubrNumbers)
      : lexer_(Lexer), tokens_(Tokens), subrs_(Subrs), subrNumbers_(SubrNumbers) {}

  // Learns the procedure names the token defines.
  void TrackProcedures(const std::string& Token) {
    const std::string_view tv = Token;  // compared by size first
    if (tv == "/Private") tracking_ = true;
    if (!tracking_) return;
    if (tv == "{") {
      ++procedure_;
    } else if (tv == "}") {
      if (procedure_ > 0) --procedure_;
    } else if (Token[0] == '/' && Token.compare(0, 4, "/ps:") != 0) {
      remembered_ = Token.substr(1);
    } else if (procedure_ > 0 && tv == "/ps:readstring") {
      lexer_.RD = remembered_;
    } else if (procedure_ > 0 && tv == "/ps:def") {
      lexer_.ND = remembered_;
    } else if (procedure_ > 0 && tv == "/ps:put") {
      lexer_.NP = remembered_;
      tracking_ = false;
    }
  }

  // True when the token was taken (into the subroutines, or as part of one); false leaves it to be
  // added to the tokens.
  bool Take(std::string& Token) {
    const std::string_view tv = Token;
    if (takeSubrCount_) {
      takeSubrCount_ = false;
      subrCount_ = TextToIntDef(Token, 0);
      subrsMode_ = subrCount_ > 0;
      return true;
    }
    if (tv == "/Subrs") {
      takeSubrCount_ = true;
      charStringsMode_ = false;
      subrsRead_ = 0;
      tokens_.push_back(Token);
      return true;
    }
    if (tv == "/CharStrings") {
      charStringsMode_ = true;
      subrsMode_ = false;
    }
    if (subrsMode_) return TakeSubroutine(Token);
    if (charStringsMode_) {
      if (TPDFType1Decoder::IsRDToken(Token, lexer_.RD)) {
        const std::string count = tokens_.empty() ? std::string() : tokens_.back();
        tokens_.push_back(Token);
        tokens_.push_back(lexer_.TakeBytes(count));
        return true;
      }
      if (tv == "/ps:end") charStringsMode_ = false;
    }
    return false;
  }

 private:
  TType1Lexer& lexer_;
  std::vector<std::string>& tokens_;
  std::vector<std::string>& subrs_;
  std::vector<int32_t>& subrNumbers_;
  bool tracking_ = false;
  int32_t procedure_ = 0;
  std::string remembered_;
  bool subrsMode_ = false, charStringsMode_ = false;
  int32_t subrCount_ = 0, subrsRead_ = 0;
  std::string subrNumber_;
  bool takeSubrNumber_ = false, takeSubrCount_ = false;

  // "dup N count RD bytes NP": the subroutine's number, then its bytes.
  bool TakeSubroutine(const std::string& Token) {
    if (takeSubrNumber_) {
      takeSubrNumber_ = false;
      subrNumber_ = Token;
      return true;
    }
    if (std::string_view(Token) == "/ps:dup") {
      takeSubrNumber_ = true;
      return true;
    }
    if (TPDFType1Decoder::IsRDToken(Token, lexer_.RD)) {
      std::string count;
      if (!tokens_.empty()) {
        count = tokens_.back();
        tokens_.pop_back();
      }
      subrs_.push_back(lexer_.TakeBytes(count));
      subrNumbers_.push_back(TextToIntDef(subrNumber_, subrsRead_));
      subrNumber_.clear();
      if (++subrsRead_ >= subrCount_) subrsMode_ = false;
      return true;
    }
    if (TPDFType1Decoder::IsNDToken(Token, lexer_.ND)) subrsMode_ = false;
    return false;
  }
};

}  // namespace

void TPDFType1Decoder::Tokenize(const std::string& Text, bool Private, std::vector<std::string>& Tokens) {
  Tokens.clear();
  if (Private) {
    Subrs.clear();
    SubrNumbers.clear();
  }
  TType1Lexer lexer(Text);
  TPrivatePartReader reader(lexer, Tokens, Subrs, SubrNumbers);
  while (true) {
    std::string token = lexer.Next();
    if (token.empty()) break;
    if (Private) {
      reader.TrackProcedures(token);
      if (reader.Take(token)) continue;
    }
    Tokens.push_back(std::move(token));
  }
  if (Private) {
    RDName = lexer.RD;
    NDName = lexer.ND;
    NPName = lexer.NP;
  }
}

// ============================================================================= font dictionary

bool TPDFType1Decoder::ParseFontDictionary() {
  BaseEncodingNames(0, Encoding);
  std::vector<std::string> t;
  Tokenize(ClearText, false, t);
  const size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    std::string& s = t[i];
    if (s == "/ps:FontDirectory") {
      size_t j = i;
      while (j < n && t[j] != "/ps:dict") t[j++].clear();
    } else if (s == "/ps:readonly" || s == "/ps:def" || s == "/ps:currentdict" || s == "/ps:currentfile" ||
               s == "/ps:dup" || s == "/ps:put") {
      s.clear();
    } else if (s == "/ps:end") {
      s = ">>";
    } else if (s == "{") {
      s = "[";
    } else if (s == "}") {
      s = "]";
    } else if (s == "/ps:dict") {
      s.clear();
      if (i > 0) t[i - 1].clear();
      for (size_t j = i + 1; j < n; ++j)
        if (t[j] == "/ps:begin") {
          t[j] = "<<";
          break;
        }
    } else if (s == "/Encoding" && i + 2 < n) {
      if (t[i + 1] == "/ps:StandardEncoding") {
        t[i + 1] = "/StandardEncoding";
      } else if (t[i + 2] == "/ps:array") {
        t[i + 1] = "[";
        size_t j = i + 2;
        for (; j < n && t[j] != "/ps:dup"; ++j) t[j].clear();
        for (; j < n; ++j)
          if (t[j] == "/ps:def" || t[j] == "/ps:readonly") {
            t[j] = "]";
            break;
          }
      }
    }
  }
  std::string text;
  for (const std::string& s : t)
    if (!s.empty()) text += s + ' ';
  TPDFObject* parsed = Structure->ParseObject(text);
  if (parsed == nullptr || !parsed->IsDictionary()) {
    if (parsed != nullptr) Structure->DisposeTree(parsed);
    return false;
  }
  if (FontDict != nullptr) Structure->DisposeTree(FontDict);
  FontDict = parsed->AsDictionary();
  TPDFObject* bbox = FontDict->GetValue("FontBBox");
  FontBBox = bbox != nullptr && bbox->IsArray() ? bbox->AsArray() : nullptr;
  TPDFObject* enc = FontDict->GetValue("Encoding");
  if (enc != nullptr && enc->IsArray()) {
    TPDFArray* a = enc->AsArray();
    int64_t code = 0;
    for (int32_t i = 0; i < a->GetCount(); ++i) {
      TPDFObject* item = a->GetItem(i);
      if (item == nullptr) continue;
      if (item->IsNumeric()) {
        const double v = item->AsNumeric()->GetValue();
        code = v > -1e9 && v < 1e9 ? static_cast<int64_t>(v) : -1;
      } else if (item->IsName() && code >= 0 && code <= 255) {
        Encoding[code] = item->AsName()->Text;
      }
    }
  }
  ReadFontMatrix(FontDict->GetValue("FontMatrix"), 0);
  return true;
}

// ===================================================================================== eexec

void TPDFType1Decoder::Decrypt(uint16_t Key, int32_t Skip, std::string& Plain, const std::string& Cipher) {
  size_t start = 0;
  // Only the eexec part can carry the word (a FontFile whose Length1 stops before it).
  if (Key == 55665) {
    const size_t at = Cipher.find("eexec");
    if (at != std::string::npos) start = at + 6;
  }
  if (start >= Cipher.size()) return;
  uint16_t r = Key;
  const size_t skip = Skip < 0 ? 0 : static_cast<size_t>(Skip);
  // The bytes skipped still advance the key; the rest are written into room made at once.
  size_t i = start;
  for (; i < Cipher.size() && i - start < skip; ++i) {
    const uint8_t c = static_cast<uint8_t>(Cipher[i]);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  size_t out = Plain.size();
  Plain.resize(out + (Cipher.size() - i));
  for (; i < Cipher.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(Cipher[i]);
    Plain[out++] = static_cast<char>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
}

bool TPDFType1Decoder::ParsePrivateDictionary() {
  // The hexadecimal form is converted first; the word eexec may stand before it.
  const size_t eexecAt = EncryptedText.find("eexec");
  // The word and one separator; "eexec" at the very end leaves nothing.
  const std::string_view body =
      eexecAt == std::string::npos
          ? std::string_view(EncryptedText)
          : std::string_view(EncryptedText).substr(std::min(EncryptedText.size(), eexecAt + 6));
  std::string binary;
  const bool hex = HexToBinary(body, binary);
  std::string plain;
  Decrypt(55665, 4, plain, hex ? binary : EncryptedText);
  std::vector<std::string> t;
  Tokenize(plain, true, t);
  subrIndexCount_ = SIZE_MAX;
  LenIV = 4;
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == "/lenIV") {
      LenIV = TextToIntDef(t[i + 1], 4);
      if (LenIV < 0) LenIV = -1;
      break;
    }
  size_t at = 0;
  while (at < t.size() && t[at] != "/CharStrings") ++at;
  if (at == 0 || at >= t.size()) return false;
  GlyphNames.clear();
  CharStrings.clear();
  int64_t left = at + 1 < t.size() ? TextToInt64Def(t[at + 1], 0) : 0;
  size_t moved = SIZE_MAX;  // the charstring token handed over last
  for (size_t i = at + 1; i + 2 < t.size() && left > 0; ++i) {
    if (!IsRDToken(t[i], RDName) || i < at + 3) continue;
    // A damaged program may name a glyph by the bytes of the charstring before it.
    std::string name = i - 2 == moved ? CharStrings.back() : t[i - 2];
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    GlyphNames.push_back(std::move(name));
    CharStrings.push_back(std::move(t[i + 1]));
    moved = i + 1;
    --left;
    ++i;  // the charstring bytes are no token of their own
  }
  IndexGlyphNames();
  return true;
}

// ========================================================================== whole programs

bool TPDFType1Decoder::LoadEmbeddedProgram(TPDFStream* Stream, const std::string& Entry) {
  if (Stream == nullptr) return false;
  int64_t lengths[3] = {0, 0, 0};
  if (Entry == "FontFile") {
    const char* keys[3] = {"Length1", "Length2", "Length3"};
    for (int32_t i = 0; i < 3; ++i) lengths[i] = StreamLength(Stream, keys[i]);
  }
  // A program past the font program limit is read as far as the limit reaches.
  const std::string data = Stream->DecodeUpTo(nullptr, EngineLimits().MaxFontProgramSize).Data;
  return LoadEmbeddedData(data, Entry, lengths[0], lengths[1], lengths[2]);
}

bool TPDFType1Decoder::LoadEmbeddedData(const std::string& Data, const std::string& Entry, int64_t Length1,
                                        int64_t Length2, int64_t Length3) {
  if (Entry == "FontFile3") return LoadCFFData(Data);
  if (Entry == "FontFile") {
    // A short part is no reason to give up: what was read may still hold every charstring. Lengths
    // that do not cut the program right after its eexec (absent, off by some bytes, beyond the
    // data) give way to the word itself.
    SplitFontFile(Data, Length1, Length2, Length3);
    const size_t at = ClearText.rfind("eexec");
    if (at == std::string::npos || ClearText.find_first_not_of(" \t\r\n", at + 5) != std::string::npos)
      SplitAtEexec(Data);
    ParseFontDictionary();
    return ParsePrivateDictionary();
  }
  if (Data.substr(0, 100).find("!PS-AdobeFont") != std::string::npos) {
    LoadFromPFB(Data);
    ParseFontDictionary();
    return ParsePrivateDictionary();
  }
  TPDFTrueTypeParser parser;
  parser.DirectoryOnly = true;
  parser.LoadFromString(Data);
  return parser.GetCFFOffset() > 0 && LoadCFFData(Data);
}

bool TPDFType1Decoder::SplitAtEexec(const std::string& Data) {
  const size_t at = Data.find("eexec");
  if (at == std::string::npos) return false;
  size_t end = at + 5;
  while (end < Data.size() && IsPDFWhite(Data[end])) ++end;
  ClearText = Data.substr(0, end);
  EncryptedText = Data.substr(end);
  TrailerText.clear();
  return true;
}

bool TPDFType1Decoder::LoadFontFileData(const std::string& Data) {
  if (!Data.empty() && static_cast<unsigned char>(Data[0]) == 128) {
    LoadFromPFB(Data);
    ParseFontDictionary();
    return ParsePrivateDictionary();
  }
  if (Data.compare(0, 2, "%!") == 0) {
    if (!SplitAtEexec(Data)) return false;
    ParseFontDictionary();
    return ParsePrivateDictionary();
  }
  return LoadCFFData(Data);
}

}  // namespace engine
