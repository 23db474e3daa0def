// CFF programs: bare data (FontFile3: Type1C, CIDFontType0C) or the "CFF " table of an OpenType
// font. Every read is bounded by the data; what a damaged program cannot give stays empty.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/text/Extra.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

// Big-endian reads over the CFF data; a read past the end gives 0 and marks the reader failed.
class TCFFReader {
 public:
  explicit TCFFReader(const std::string& AData) : data_(AData) {}
  size_t Size() const { return data_.size(); }
  size_t Position() const { return pos_; }
  void Seek(int64_t Position) {
    failed_ = Position < 0 || static_cast<uint64_t>(Position) > data_.size();
    pos_ = failed_ ? data_.size() : static_cast<size_t>(Position);
  }
  bool Failed() const { return failed_; }
  uint32_t ReadCard8() { return ReadN(1); }
  uint32_t ReadCard16() { return ReadN(2); }
  uint32_t ReadOffset(int32_t Size) { return Size >= 1 && Size <= 4 ? ReadN(Size) : 0; }
  std::string ReadBytes(size_t N) {
    const size_t n = std::min(N, data_.size() - pos_);
    std::string s = data_.substr(pos_, n);
    pos_ += n;
    if (n < N) failed_ = true;
    return s;
  }
  // An INDEX into List. An offset size outside 1..4, a count whose offsets do not fit, or offsets
  // that decrease give an empty list and leave the reader at the end; items past the data are cut
  // there. (Offsets of no size would let a few bytes claim 65,535 items.)
  void ReadIndex(std::vector<std::string>& List) {
    List.clear();
    const uint32_t count = ReadCard16();
    if (count == 0 || failed_) return;
    const int32_t offSize = static_cast<int32_t>(ReadCard8());
    const size_t width = offSize >= 1 && offSize <= 4 ? static_cast<size_t>(offSize) : 0;
    if (failed_ || width == 0 || (count + size_t(1)) * width > data_.size() - pos_) {
      Seek(int64_t(data_.size()) + 1);
      return;
    }
    std::vector<uint32_t> offsets(count + 1);
    for (uint32_t& o : offsets) o = ReadOffset(offSize);
    for (uint32_t i = 0; i < count; ++i)
      if (offsets[i + 1] < offsets[i]) {
        Seek(int64_t(data_.size()) + 1);
        return;
      }
    // Offsets count from the byte before the data.
    const size_t base = pos_ - 1;
    List.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t from = std::min<size_t>(base + std::max<uint32_t>(offsets[i], 1), data_.size());
      const size_t to = std::min<size_t>(base + std::max<uint32_t>(offsets[i + 1], 1), data_.size());
      List.push_back(data_.substr(from, to > from ? to - from : 0));
    }
    const size_t end = base + std::max<uint32_t>(offsets[count], 1);
    if (end > data_.size()) {
      Seek(int64_t(data_.size()) + 1);
      return;
    }
    pos_ = end;
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
  bool failed_ = false;

  uint32_t ReadN(size_t N) {
    if (data_.size() - pos_ < N) {
      pos_ = data_.size();
      failed_ = true;
      return 0;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < N; ++i) v = v << 8 | static_cast<uint8_t>(data_[pos_ + i]);
    pos_ += N;
    return v;
  }
};

// A real operand as plain decimal text: exponent forms are written out, since the PDF parser reads
// numbers without exponents.
std::string RealOperandText(const std::string& Text) {
  if (Text.find('E') == std::string::npos) return Text;
  double v = 0;
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v) || std::fabs(v) > 1e12) return "0";
  // Twelve decimals for small values; larger ones give up decimals so that the scaled value keeps
  // within the 63 bits the text is made from.
  int32_t decimals = 12;
  for (double a = std::fabs(v); a >= 1e6 && decimals > 0; a /= 10) --decimals;
  return pdfbase::FormatPDFNumber(v, decimals);
}

std::string DictOperand(const std::string& Dict, size_t& Pos) {
  const uint8_t b = static_cast<uint8_t>(Dict[Pos++]);
  const auto byteAt = [&](size_t I) { return I < Dict.size() ? static_cast<uint8_t>(Dict[I]) : 0; };
  if (b >= 32 && b <= 246) return std::to_string(int32_t(b) - 139);
  if (b >= 247 && b <= 250) {
    const int32_t v = (b - 247) * 256 + byteAt(Pos) + 108;
    ++Pos;
    return std::to_string(v);
  }
  if (b >= 251 && b <= 254) {
    const int32_t v = -(b - 251) * 256 - byteAt(Pos) - 108;
    ++Pos;
    return std::to_string(v);
  }
  if (b == 28) {
    const int16_t v = static_cast<int16_t>(byteAt(Pos) << 8 | byteAt(Pos + 1));
    Pos += 2;
    return std::to_string(v);
  }
  if (b == 29) {
    const int32_t v = static_cast<int32_t>(uint32_t(byteAt(Pos)) << 24 | uint32_t(byteAt(Pos + 1)) << 16 |
                                           uint32_t(byteAt(Pos + 2)) << 8 | byteAt(Pos + 3));
    Pos += 4;
    return std::to_string(v);
  }
  // 30: a real number, two nibbles a byte.
  std::string text;
  static const char* const nibbles[16] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                          "8", "9", ".", "E", "E-", "",  "-", ""};
  while (Pos < Dict.size()) {
    const uint8_t v = static_cast<uint8_t>(Dict[Pos++]);
    if ((v >> 4) == 0xF) break;
    text += nibbles[v >> 4];
    if ((v & 0xF) == 0xF) break;
    text += nibbles[v & 0xF];
    if (text.size() > 64) break;  // no real number is this long
  }
  return RealOperandText(text);
}

struct TDictEntry {
  int32_t Op;        // second byte + 1200 for escaped operators
  const char* Name;  // key written
  char Form;         // 's' string, 'v' last operand, 'A' array of all operands, 'a' array without blanks
};

const TDictEntry TopDictTable[] = {
    {0, "/version", 's'},
    {1, "/Notice", 's'},
    {2, "/FullName", 's'},
    {3, "/FamilyName", 's'},
    {4, "/Weight", 's'},
    {5, "/FontBBox", 'A'},
    {1200, "/Copyright", 's'},
    {1201, "/isFixedPitch", 'v'},
    {1202, "/italicAngle", 'v'},
    {1203, "/UnderlinePosition", 'v'},
    {1204, "/UnderlineThickness", 'v'},
    {1205, "/PaintType", 'v'},
    {1206, "/CharstringType", 'v'},
    {1207, "/FontMatrix", 'A'},
    {1208, "/StrokeWidth", 'v'},
    {1220, "/SyntheticBase", 'v'},
    {1221, "/PostScript", 's'},
    {1222, "/BaseFontName", 's'},
    {1223, "/BaseFontBlend", 'a'},
    {1230, "/ROS", 'a'},
    {1231, "/CIDFontVersion", 'v'},
    {1232, "/CIDFontRevision", 'v'},
    {1233, "/CIDFontType", 'v'},
    {1234, "/CIDCount", 'v'},
    {1235, "/UIDBase", 'v'},
    {1236, "/FDArray", 'v'},
    {1237, "/FDSelect", 'v'},
    {1238, "/FontName", 's'},
    {13, "/UniqueID", 'v'},
    {14, "/XUID", 'A'},
    {15, "/charset", 'v'},
    {16, "/Encoding", 'v'},
    {17, "/CharStrings", 'v'},
    {18, "/Private", 'P'},
};

const TDictEntry PrivateDictTable[] = {
    {6, "/BlueValues", 'A'},
    {7, "/OtherBlues", 'A'},
    {8, "/FamilyBlues", 'A'},
    {9, "/FamilyOtherBlues", 'A'},
    {10, "/StdHW", 'v'},
    {11, "/StdVW", 'v'},
    {1209, "/BlueScale", 'v'},
    {1210, "/BlueShift", 'v'},
    {1211, "/BlueFuzz", 'v'},
    {1212, "/StemSnapH", 'A'},
    {1213, "/StemSnapV", 'A'},
    {1214, "/ForceBold", 'v'},
    {1217, "/LanguageGroup", 'v'},
    {1218, "/ExpansionFactor", 'v'},
    {1219, "/initialRandomSeed", 'v'},
    {19, "/Subrs", 'v'},
    {20, "/defaultWidthX", 'v'},
    {21, "/nominalWidthX", 'v'},
};

// A literal PDF string of bytes: parentheses and backslashes escaped.
std::string LiteralString(const std::string& S) {
  std::string r = "(";
  for (char c : S) {
    if (c == '(' || c == ')' || c == '\\') r += '\\';
    r += c;
  }
  return r + ")";
}

}  // namespace

namespace {

struct TCFFLoad {
  TPDFType1Decoder& D;
  const std::string& Data;
  TCFFReader R;
  std::vector<std::string> Strings;
  std::vector<std::string> CharStringsIndex;
  bool LastTopDict = false;

  TCFFLoad(TPDFType1Decoder& ADecoder, const std::string& AData) : D(ADecoder), Data(AData), R(AData) {}

  std::string SIDToString(int64_t SID) const {
    if (SID >= 0 && SID <= 390) return fontdata::CFFStandardStrings[SID];
    if (SID > 390 && SID - 391 < static_cast<int64_t>(Strings.size())) return Strings[SID - 391];
    return {};
  }

  std::string DictToText(const std::string& Dict, bool Private) const {
    std::vector<std::string> stack;
    std::string text = "<< ";
    size_t pos = 0;
    const auto pop = [&]() {
      if (stack.empty()) return std::string("0");
      std::string s = stack.back();
      stack.pop_back();
      return s;
    };
    while (pos < Dict.size()) {
      const uint8_t b = static_cast<uint8_t>(Dict[pos]);
      if (b == 28 || b == 29 || b == 30 || (b >= 32 && b <= 254)) {
        std::string operand = DictOperand(Dict, pos);
        if (stack.size() < 96) stack.push_back(std::move(operand));  // a DICT holds at most 48
        continue;
      }
      ++pos;
      if (b >= 22) continue;  // 22..27 and 255 are reserved
      int32_t op = b;
      if (b == 12) {
        op = 1200 + (pos < Dict.size() ? static_cast<uint8_t>(Dict[pos]) : 0);
        ++pos;
      }
      const TDictEntry* entry = nullptr;
      for (const TDictEntry& e :
           Private ? std::span<const TDictEntry>(PrivateDictTable) : std::span<const TDictEntry>(TopDictTable))
        if (e.Op == op) entry = &e;
      if (entry != nullptr) {
        std::string value;
        switch (entry->Form) {
          case 's': {
            value = LiteralString(SIDToString(TextToInt64Def(pop(), -1)));
            break;
          }
          case 'v':
            value = pop();
            break;
          case 'P': {
            const std::string offset = pop();
            const std::string size = pop();
            value = "[ " + offset + " " + size + " ]";
            break;
          }
          default: {
            std::string all;
            for (const std::string& s : stack) all += (all.empty() ? "" : " ") + s;
            value = entry->Form == 'A' ? "[ " + all + " ]" : "[" + all + "]";
            break;
          }
        }
        text += std::string(entry->Name) + " " + value + " ";
      }
      // Every operator ends its operands, known or not.
      stack.clear();
    }
    return text + ">>";
  }

  TPDFDictionary* ParseDict(const std::string& Text) {
    TPDFObject* parsed = D.Structure->ParseObject(Text);
    if (parsed != nullptr && parsed->IsDictionary()) return parsed->AsDictionary();
    if (parsed != nullptr) D.Structure->DisposeTree(parsed);
    return nullptr;
  }

  static bool Number(TPDFDictionary* Dict, const char* Key, int64_t& Value) {
    TPDFObject* v = Dict->GetValue(Key);
    if (v == nullptr || !v->IsNumeric()) return false;
    const double d = v->AsNumeric()->GetValue();
    if (!(d > -1e15 && d < 1e15)) return false;
    Value = static_cast<int64_t>(d);
    return true;
  }

  // The bytes of Dict's Private DICT and their offset; False when they cannot be read.
  bool ReadPrivate(TPDFDictionary* Dict, int64_t& Offset, std::string& Bytes) {
    TPDFObject* v = Dict->GetValue("Private");
    if (v == nullptr || !v->IsArray() || v->AsArray()->GetCount() != 2) return false;
    TPDFObject* o = v->AsArray()->GetItem(0);
    TPDFObject* s = v->AsArray()->GetItem(1);
    if (o == nullptr || s == nullptr || !o->IsNumeric() || !s->IsNumeric()) return false;
    const double offset = o->AsNumeric()->GetValue(), size = s->AsNumeric()->GetValue();
    if (!(size > 0) || !(offset >= 0) || offset > double(Data.size()) || size > double(Data.size())) return false;
    Offset = static_cast<int64_t>(offset);
    R.Seek(Offset);
    Bytes = R.ReadBytes(static_cast<size_t>(size));
    return true;
  }

  // The Subrs offset of a Private DICT read straight from its bytes, as its text form would give
  // it: 1 when found, 0 when the DICT has none, -1 when only the text form can tell (a real number
  // for Subrs or one whose text is no plain decimal, Subrs given twice).
  static int32_t PrivateSubrs(const std::string& Dict, int64_t& Subrs) {
    int32_t found = 0;
    size_t operands = 0;
    int64_t kept = 0;  // the last operand the text form keeps (it keeps 96)
    bool keptReal = false;
    for (size_t pos = 0; pos < Dict.size();) {
      const uint8_t b = static_cast<uint8_t>(Dict[pos]);
      if (b == 28 || b == 29 || b == 30 || (b >= 32 && b <= 254)) {
        const std::string operand = DictOperand(Dict, pos);
        if (b == 30 && !IsPlainDecimal(operand)) return -1;
        if (operands < 96) {
          keptReal = b == 30;
          kept = keptReal ? 0 : TextToInt64Def(operand, 0);
          ++operands;
        }
        continue;
      }
      ++pos;
      if (b >= 22) continue;  // reserved: the operands stay
      if (b == 12) ++pos;
      if (b == 19) {
        if (found || (operands && keptReal)) return -1;
        found = 1;
        Subrs = operands ? kept : 0;
      }
      operands = 0;
    }
    return found;
  }

  // -?digits[.digits], short: a number the text form writes as one token of its own.
  static bool IsPlainDecimal(const std::string& Text) {
    size_t i = !Text.empty() && Text[0] == '-' ? 1 : 0;
    const size_t start = i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i;
    if (i == start || Text.size() > 20) return false;
    if (i == Text.size()) return true;
    if (Text[i++] != '.') return false;
    const size_t fraction = i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i;
    return i == Text.size() && i > fraction;
  }

  void ReadSubrs(TPDFDictionary* Dict, std::vector<std::string>& List) {
    int64_t offset = 0, subrs = 0;
    std::string bytes;
    if (!ReadPrivate(Dict, offset, bytes)) return;
    int32_t found = PrivateSubrs(bytes, subrs);
    if (found < 0) {
      TPDFDictionary* priv = ParseDict(DictToText(bytes, true));
      found = priv != nullptr && Number(priv, "Subrs", subrs) ? 1 : 0;
    }
    if (found > 0) {
      R.Seek(offset + subrs);
      if (!R.Failed()) R.ReadIndex(List);
    }
  }

  void AddGlyph(int32_t Glyph, std::string Name) {
    D.GlyphNames.push_back(std::move(Name));
    // The last Top DICT hands its charstrings over; an earlier one leaves them for a later Top
    // DICT that names no CharStrings of its own.
    if (LastTopDict)
      D.CharStrings.push_back(std::move(CharStringsIndex[Glyph]));
    else
      D.CharStrings.push_back(CharStringsIndex[Glyph]);
  }

  void PredefinedCharset(int64_t Which) {
    D.GlyphNames.clear();
    D.CharStrings.clear();
    const int32_t count = static_cast<int32_t>(CharStringsIndex.size());
    D.GlyphNames.reserve(CharStringsIndex.size());
    D.CharStrings.reserve(CharStringsIndex.size());
    D.GlyphNames.push_back(".notdef");
    D.CharStrings.emplace_back();
    for (int32_t g = 1; g < count; ++g) {
      if (Which == 1)
        AddGlyph(g, g < 166 ? fontdata::CFFExpertCharset[g] : "");
      else if (Which == 2)
        AddGlyph(g, g < 87 ? fontdata::CFFExpertSubsetCharset[g] : "");
      else
        AddGlyph(g, SIDToString(g));
    }
  }

  void CustomCharset(int64_t Offset) {
    const size_t count = CharStringsIndex.size();
    std::vector<uint32_t> ids(count, 0);
    R.Seek(Offset);
    const uint32_t format = R.ReadCard8();
    if (format == 0) {
      for (size_t g = 1; g < count && !R.Failed(); ++g) ids[g] = R.ReadCard16();
    } else if (format == 1 || format == 2) {
      // Ranges until every glyph has one; a range past the glyph count is cut there.
      for (size_t g = 1; g < count && !R.Failed();) {
        const uint32_t first = R.ReadCard16();
        const uint32_t left = format == 1 ? R.ReadCard8() : R.ReadCard16();
        if (R.Failed()) break;
        for (uint32_t i = 0; i <= left && g < count; ++i) ids[g++] = first + i;
      }
    }
    D.GlyphNames.clear();
    D.CharStrings.clear();
    D.GlyphNames.reserve(count);
    D.CharStrings.reserve(count);
    for (size_t g = 0; g < count; ++g)
      AddGlyph(static_cast<int32_t>(g), D.IsCIDFont ? "CID:" + std::to_string(ids[g]) : SIDToString(ids[g]));
  }

  void CustomEncoding(int64_t Offset) {
    for (std::string& name : D.Encoding) name = ".notdef";
    R.Seek(Offset);
    const uint32_t format = R.ReadCard8();
    const size_t glyphs = D.GlyphNames.size();
    if ((format & 0x7F) == 0) {
      const uint32_t n = R.ReadCard8();
      for (uint32_t i = 1; i <= n && !R.Failed(); ++i) {
        const uint32_t code = R.ReadCard8();
        if (!R.Failed() && i < glyphs) D.Encoding[code] = D.GlyphNames[i];
      }
    } else if ((format & 0x7F) == 1) {
      const uint32_t ranges = R.ReadCard8();
      size_t glyph = 1;
      for (uint32_t r = 0; r < ranges && !R.Failed(); ++r) {
        const uint32_t first = R.ReadCard8();
        const uint32_t left = R.ReadCard8();
        for (uint32_t code = first; code <= first + left && code <= 255 && !R.Failed(); ++code, ++glyph)
          if (glyph < glyphs) D.Encoding[code] = D.GlyphNames[glyph];
      }
    } else {
      return;
    }
    if (format & 0x80) {
      // Supplements: further codes for glyphs by their names.
      const uint32_t n = R.ReadCard8();
      for (uint32_t i = 0; i < n && !R.Failed(); ++i) {
        const uint32_t code = R.ReadCard8();
        const uint32_t sid = R.ReadCard16();
        if (!R.Failed()) D.Encoding[code] = SIDToString(sid);
      }
    }
  }

  void ReadFDSelect(int64_t Offset) {
    const size_t count = D.GlyphNames.size();
    D.FDSelect.assign(count, 0);
    R.Seek(Offset);
    const uint32_t format = R.ReadCard8();
    if (format == 0) {
      for (size_t g = 0; g < count && !R.Failed(); ++g) D.FDSelect[g] = static_cast<int32_t>(R.ReadCard8());
    } else if (format == 3) {
      const uint32_t ranges = R.ReadCard16();
      uint32_t first = R.ReadCard16();
      for (uint32_t r = 0; r < ranges && !R.Failed(); ++r) {
        const int32_t fd = static_cast<int32_t>(R.ReadCard8());
        const uint32_t next = R.ReadCard16();
        if (R.Failed()) break;
        for (uint32_t g = first; g < next && g < count; ++g) D.FDSelect[g] = fd;
        first = next;
      }
    }
  }

  void TopDict(std::string& Entry) {
    Entry = DictToText(Entry, false);
    TPDFDictionary* top = ParseDict(Entry);
    if (top == nullptr) return;
    D.IsCIDFont = top->GetValue("ROS") != nullptr;
    D.ReadFontMatrix(top->GetValue("FontMatrix"), 1.0);
    int64_t value = 0;
    if (Number(top, "CharStrings", value)) {
      R.Seek(value);
      if (!R.Failed()) R.ReadIndex(CharStringsIndex);
    }
    if (!CharStringsIndex.empty()) {
      int64_t charset = 0, encoding = 0;
      Number(top, "charset", charset);
      if (charset >= 0 && charset <= 2)
        PredefinedCharset(charset);
      else
        CustomCharset(charset);
      Number(top, "Encoding", encoding);
      if (encoding == 0) {
        for (int32_t c = 0; c < 256; ++c) D.Encoding[c] = fontdata::AdobeStandardEncoding[c];
      } else if (encoding > 1) {
        CustomEncoding(encoding);
      }
    }
    D.CharstringType = 2;
    if (D.IsCIDFont) {
      if (Number(top, "FDSelect", value)) ReadFDSelect(value);
      if (Number(top, "FDArray", value)) {
        std::vector<std::string> fonts;
        R.Seek(value);
        if (!R.Failed()) R.ReadIndex(fonts);
        if (fonts.size() > TPDFType1Decoder::MaxFontDicts) fonts.resize(TPDFType1Decoder::MaxFontDicts);
        D.FDSubrs.assign(fonts.size(), {});
        size_t subrs = 0, subrBytes = 0;
        for (size_t i = 0; i < fonts.size(); ++i) {
          TPDFDictionary* fd = ParseDict(DictToText(fonts[i], false));
          if (fd == nullptr) continue;
          // Distinct Font DICTs' subroutines together fit in the data; more means they share one
          // INDEX, and copying it for each is where the budget stops.
          if (subrs < TPDFType1Decoder::MaxFontDictSubrs && subrBytes <= Data.size()) {
            ReadSubrs(fd, D.FDSubrs[i]);
            subrs += D.FDSubrs[i].size();
            for (const std::string& s : D.FDSubrs[i]) subrBytes += s.size();
          }
          // A top matrix that leaves the units to the Font DICTs (absent, or an identity of
          // another scale) takes the first Font DICT's: a font of 2048 units says so there.
          TPDFMatrix fdMatrix, topMatrix{1000, 0, 0, 1000, 0, 0}, m;
          TPDFType1Decoder::MatrixOf(top->GetValue("FontMatrix"), topMatrix);
          if (i == 0 && topMatrix.a == 1000 && TPDFType1Decoder::MatrixOf(fd->GetValue("FontMatrix"), fdMatrix)) {
            for (double* v : {&topMatrix.a, &topMatrix.b, &topMatrix.c, &topMatrix.d}) *v /= 1000;
            MatrixMultiply(m, fdMatrix, topMatrix);
            D.SetGlyphMatrix(m, 1.0);
          }
        }
      }
    }
    ReadSubrs(top, D.Subrs);
  }

  bool Run() {
    R.Seek(0);
    const uint32_t major = R.ReadCard8();
    R.ReadCard8();
    const uint32_t hdrSize = R.ReadCard8();
    R.ReadCard8();
    if (R.Failed() || major == 2) return false;  // CFF2 is another format
    if (hdrSize > 4) R.Seek(hdrSize);
    std::vector<std::string> names, tops;
    R.ReadIndex(names);
    R.ReadIndex(tops);
    R.ReadIndex(Strings);
    R.ReadIndex(D.GlobalSubrs);
    if (tops.size() > TPDFType1Decoder::MaxTopDicts) tops.resize(TPDFType1Decoder::MaxTopDicts);
    for (size_t i = 0; i < tops.size(); ++i) {
      LastTopDict = i + 1 == tops.size();
      TopDict(tops[i]);
    }
    return true;
  }
};

}  // namespace

bool TPDFType1Decoder::LoadFontFile3(TPDFStream* Stream) {
  if (Stream == nullptr) return false;
  std::string data;
  Stream->GetDecodedData(data);
  return LoadCFFData(data);
}

bool TPDFType1Decoder::LoadCFF(platform::TStream& Stream) { return LoadCFFData(Stream.ReadRemaining()); }

bool TPDFType1Decoder::LoadCFFData(const std::string& Data) {
  if (Data.size() >= 4 && Data.compare(0, 4, "OTTO") == 0) {
    // The outlines are in the "CFF " table; without it (CFF2 outlines, say) there is nothing to read.
    TPDFTrueTypeParser parser;
    parser.DirectoryOnly = true;
    parser.LoadFromString(Data);
    const int32_t table = parser.FindTable("CFF ");
    if (table < 0) return false;
    const TPDFTTDirectoryEntry& entry = parser.Directory[table];
    if (entry.Offset == 0 || entry.Offset >= Data.size()) return false;
    const std::string cff = Data.substr(entry.Offset, entry.Length);
    if (cff.size() >= 4 && cff.compare(0, 4, "OTTO") == 0) return false;
    TCFFLoad load(*this, cff);
    const bool ok = load.Run();
    IndexGlyphNames();
    return ok;
  }
  TCFFLoad load(*this, Data);
  const bool ok = load.Run();
  IndexGlyphNames();
  return ok;
}

void TPDFType1Decoder::GetGlobalSubr(int32_t Index, std::string& Data) const {
  if (Index >= 0 && static_cast<size_t>(Index) < GlobalSubrs.size())
    Data = GlobalSubrs[Index];
  else
    Data.clear();
}

}  // namespace engine
