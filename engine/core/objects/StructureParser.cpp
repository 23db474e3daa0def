// The object syntax parser, the string-syntax decoders and the decoding of stream data through
// its filter chain.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/FlateInflater.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/RunLength.h"

namespace engine {

namespace {

inline bool IsOctal(uint8_t C) { return C >= '0' && C <= '7'; }

// The bytes of a literal string's body (between its parentheses), by the file format's rules: the
// parser and the routine for texts cut by hand must agree, or a title mirrored from Info into XMP
// or a glyph code shown from a content stream would differ by who read it. An unknown escape and a
// lone final backslash lose the backslash; an end of line (CR, CR LF or LF) outside an escape reads
// as one LF; after a backslash it continues the line and gives nothing.
void AppendLiteralStringBody(const uint8_t* Body, size_t N, std::string& Out) {
  Out.reserve(Out.size() + N);
  size_t J = 0;
  while (J < N) {
    const uint8_t Ch = Body[J++];
    if (Ch == 13) {
      Out += '\n';
      if (J < N && Body[J] == 10) ++J;
      continue;
    }
    if (Ch != '\\') {
      Out += static_cast<char>(Ch);
      continue;
    }
    if (J >= N) break;
    const uint8_t E = Body[J++];
    switch (E) {
      case 'n':
        Out += '\n';
        break;
      case 'r':
        Out += '\r';
        break;
      case 't':
        Out += '\t';
        break;
      case 'b':
        Out += '\b';
        break;
      case 'f':
        Out += '\f';
        break;
      case 13:
        if (J < N && Body[J] == 10) ++J;
        break;
      case 10:
        break;
      default:
        if (IsOctal(E)) {
          int Value = E - '0';
          for (int Digits = 1; Digits < 3 && J < N && IsOctal(Body[J]); ++Digits, ++J)
            Value = Value * 8 + (Body[J] - '0');
          Out += static_cast<char>(Value & 255);
        } else {
          Out += static_cast<char>(E);  // "(", ")", "\\" and unknown escapes: the byte itself
        }
        break;
    }
  }
}

// Truncates toward zero, saturating at the Integer range: a reference to 4294967297 must not become
// a reference to object 1, nor a generation a negative number that no parser reads back.
int32_t TruncToInt32(double V) {
  if (!std::isfinite(V)) return 0;
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

// A number with an upper-case "E": mantissa times ten to the exponent. The exponent is clamped
// (no double survives beyond it anyway) and a result that is not finite reads as 0.
double MantissaExponent(const std::string& Token) {
  const size_t E = Token.find('E');
  double Mantissa = StrToDecimal(Token.substr(0, E));
  int64_t Exponent = TextToInt64Def(Token.substr(E + 1), 0);
  if (Exponent == 0) return Mantissa;
  Exponent = std::clamp<int64_t>(Exponent, -400, 400);
  double V = Mantissa * std::pow(10.0, static_cast<double>(Exponent));
  return std::isfinite(V) ? V : 0.0;
}

// One call of ParseObjectAt: the text, the position (1-based) and the nesting depth.
// The items of the arrays and dictionaries being parsed on this thread, stacked: each takes its
// room once, when its end is known, instead of growing item by item (most hold a few items and grew
// through two or three allocations).
thread_local std::vector<TPDFObject*> ParsedItems;

// One array's or dictionary's part of the stack, given back however its parse ends.
struct TStackedItems {
  const size_t Base = ParsedItems.size();
  TStackedItems() = default;
  TStackedItems(const TStackedItems&) = delete;
  TStackedItems& operator=(const TStackedItems&) = delete;
  ~TStackedItems() {
    ParsedItems.resize(Base);
    // The room a huge array took is not kept past its parse.
    constexpr size_t kKeptItems = size_t(1) << 16;
    if (Base == 0 && ParsedItems.capacity() > kKeptItems) ParsedItems.shrink_to_fit();
  }
};

class TParser {
 public:
  TParser(TPDFStructure& Arena, const std::string& Text, int32_t StartPos)
      : arena_(Arena),
        s_(reinterpret_cast<const uint8_t*>(Text.data())),
        len_(static_cast<int32_t>(std::min<size_t>(Text.size(), std::numeric_limits<int32_t>::max() - 8))),
        maxDepth_(EngineLimits().MaxNestingDepth) {
    Pos = StartPos;
  }

  int32_t Length() const { return len_; }

  void SkipWhite() {
    for (;;) {
      while (Pos < len_ && IsPDFWhite(C(Pos))) ++Pos;
      while (Pos < len_ && C(Pos) == '%') {
        do {
          ++Pos;
        } while (Pos < len_ && C(Pos) != 10 && C(Pos) != 13);
      }
      if (Pos >= len_) return;
      const uint8_t Ch = C(Pos);
      if (!IsPDFWhite(Ch) && Ch != '%') return;
    }
  }

  // One value at Pos; nil (Pos unchanged) when the text there is no value.
  TPDFObject* ParseValue() {
    if (Pos < 1 || Pos > len_ || tooDeep_) return nullptr;
    const uint8_t Ch = C(Pos);
    const int32_t Left = len_ - Pos;
    if (Left >= 3 && Ch == '<' && C(Pos + 1) == '<') return ParseDictionary();
    if (Left >= 1 && Ch == '[') return ParseArray();
    if (Ch == 't' && Keyword("true")) return Done(arena_.NewBoolean(true));
    if (Ch == 'f' && Keyword("false")) return Done(arena_.NewBoolean(false));
    if (Ch == 'n' && Keyword("null")) return Done(arena_.NewNull());
    if (Ch == '-' || Ch == '.' || IsPDFDigit(Ch)) return ParseNumber();
    if (Left >= 1 && Ch == '(') return ParseLiteralString();
    if (Left >= 1 && Ch == '<') return ParseHexString();
    if (Left >= 1 && Ch == '/') return ParseName();
    return nullptr;
  }

  int32_t Pos = 1;

 private:
  uint8_t C(int32_t I) const { return s_[I - 1]; }

  static TPDFObject* Done(TPDFObject* Obj) {
    Obj->SetModified(false);
    return Obj;
  }

  // Nesting beyond the limit: no value here, and every container still open ends at this point as
  // malformed (otherwise the outer ones would go on and parse the same bytes one level up).
  bool TooDeep() {
    if (depth_ < maxDepth_) return false;
    tooDeep_ = true;
    return true;
  }

  bool Keyword(const char* Word) {
    const int32_t N = static_cast<int32_t>(std::char_traits<char>::length(Word));
    if (Pos + N - 1 > len_) return false;
    for (int32_t I = 0; I < N; ++I)
      if (C(Pos + I) != static_cast<uint8_t>(Word[I])) return false;
    if (Pos + N <= len_) {
      const uint8_t After = C(Pos + N);
      if (!IsPDFWhite(After) && !IsPDFDelimiter(After)) return false;
    }
    Pos += N;
    return true;
  }

  TPDFObject* ParseDictionary() {
    if (TooDeep()) return nullptr;
    ++depth_;
    Pos += 2;
    TPDFDictionary* Dict = arena_.NewDictionary();
    const TStackedItems Stacked;
    for (;;) {
      SkipWhite();
      TPDFObject* Key = ParseValue();
      if (!Key) break;  // the value would be no value either
      SkipWhite();
      TPDFObject* Value = ParseValue();
      if (!Value || !Key->IsName()) break;
      ParsedItems.push_back(Key);
      ParsedItems.push_back(Value);
    }
    Dict->ReserveEntries((ParsedItems.size() - Stacked.Base) / 2);
    for (size_t I = Stacked.Base; I < ParsedItems.size(); I += 2)
      Dict->PutEntry(static_cast<TPDFName*>(ParsedItems[I]), ParsedItems[I + 1]);
    if (Pos < len_ && C(Pos) == '>' && C(Pos + 1) == '>') Pos += 2;
    --depth_;
    return Done(Dict);
  }

  TPDFObject* ParseArray() {
    if (TooDeep()) return nullptr;
    ++depth_;
    Pos += 1;
    TPDFArray* Array = arena_.NewArray();
    const TStackedItems Stacked;
    for (;;) {
      SkipWhite();
      TPDFObject* Item = ParseValue();
      if (!Item) break;
      ParsedItems.push_back(Item);
    }
    Array->AddItems(ParsedItems.data() + Stacked.Base, ParsedItems.size() - Stacked.Base);
    if (Pos <= len_ && C(Pos) == ']') ++Pos;
    --depth_;
    return Done(Array);
  }

  // The value of the number text [From, To) when it is a plain decimal, "-"? digits ("." digits)?,
  // with at most 18 digits before the point; the same value the general conversion gives, without
  // building a string (only the first nine digits after the point count there too).
  bool PlainNumber(int32_t From, int32_t To, double& Value, bool& HasDot) const {
    int32_t I = From;
    const bool Negative = C(I) == '-';
    if (Negative) ++I;
    int64_t Whole = 0;
    const int32_t WholeFrom = I;
    while (I < To && IsPDFDigit(C(I))) {
      if (I - WholeFrom == 18) return false;
      Whole = Whole * 10 + (C(I++) - '0');
    }
    if (I == WholeFrom) return false;
    if (I == To) {
      // As the general path, which converts the signed integer ("-0" is 0).
      Value = static_cast<double>(Negative ? -Whole : Whole);
      HasDot = false;
      return true;
    }
    if (C(I) != '.') return false;
    ++I;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    int64_t Fraction = 0;
    int32_t FractionDigits = 0;
    for (; I < To; ++I) {
      if (!IsPDFDigit(C(I))) return false;
      if (FractionDigits < 9) {
        Fraction = Fraction * 10 + (C(I) - '0');
        ++FractionDigits;
      }
    }
    // "5." reads as "5.0".
    const double V = static_cast<double>(Whole) + static_cast<double>(Fraction) / kPowers[FractionDigits];
    Value = Negative ? -V : V;
    HasDot = true;
    return true;
  }

  TPDFObject* ParseNumber() {
    const int32_t Start = Pos;
    int32_t I = Pos + 1;
    int Dots = C(Pos) == '.' ? 1 : 0;
    bool Exp = false;
    while (I <= len_) {
      const uint8_t Ch = C(I);
      if (IsPDFDigit(Ch)) {
      } else if (Ch == 'E') {
        Exp = true;
      } else if (Ch == '.' && Dots == 0) {
        ++Dots;
      } else {
        break;
      }
      ++I;
    }
    if (Exp) {
      I = Pos + 1;
      while (I <= len_) {
        const uint8_t Ch = C(I);
        if (!IsPDFDigit(Ch) && Ch != '.' && Ch != '-' && Ch != 'E') break;
        ++I;
      }
    }
    double Value = 0;
    bool HasDot = false;
    if (Exp || !PlainNumber(Start, I, Value, HasDot)) {
      std::string Token(reinterpret_cast<const char*>(s_) + Start - 1, static_cast<size_t>(I - Start));
      if (Token.front() == '.') Token.insert(Token.begin(), '0');
      if (Token.back() == '.') Token += '0';
      HasDot = Token.find('.') != std::string::npos;
      if (Exp)
        Value = MantissaExponent(Token);
      else if (HasDot || Token.size() >= 9)
        Value = StrToDecimal(Token);
      else
        Value = TextToIntDef(Token, 0);
    }
    if (!std::isfinite(Value)) Value = 0;
    Pos = I;

    if (!HasDot) {
      const int32_t Back = Pos;
      SkipWhite();
      if (Pos <= len_ && IsPDFDigit(C(Pos))) {
        int32_t J = Pos;
        int Dots2 = 0;
        while (J <= len_) {
          const uint8_t Ch = C(J);
          if (Ch == '.' && Dots2 == 0)
            ++Dots2;
          else if (!IsPDFDigit(Ch))
            break;
          ++J;
        }
        double Generation = 0;
        if (Dots2 == 0 && J - Pos <= 9) {
          for (int32_t K = Pos; K < J; ++K) Generation = Generation * 10 + (C(K) - '0');
        } else {
          std::string Second(reinterpret_cast<const char*>(s_) + Pos - 1, static_cast<size_t>(J - Pos));
          if (Second.back() == '.') Second += '0';
          Generation = Dots2 ? StrToDecimal(Second) : TextToIntDef(Second, 0);
        }
        Pos = J;
        SkipWhite();
        if (Pos <= len_ && C(Pos) == 'R') {
          ++Pos;
          return Done(arena_.NewIndRef(TruncToInt32(Value), TruncToInt32(Generation)));
        }
      }
      Pos = Back;
    }
    return Done(arena_.NewNumeric(Value));
  }

  TPDFObject* ParseLiteralString() {
    // Every container still open retries the same position after a string that does not end.
    if (Pos == unterminatedAt_) return nullptr;
    int32_t Depth = 1;
    int32_t I = Pos;
    while (I < len_ && Depth >= 1) {
      ++I;
      const uint8_t Ch = C(I);
      if (Ch == '(') {
        ++Depth;
      } else if (Ch == ')') {
        --Depth;
      } else if (Ch == '\\' && I < len_ - 1) {
        const uint8_t Next = C(I + 1);
        if (Next == '(' || Next == ')' || Next == '\\') ++I;
      }
    }
    if (Depth >= 1) {  // unterminated
      unterminatedAt_ = Pos;
      return nullptr;
    }
    const uint8_t* Body = s_ + Pos;  // Text[Pos + 1]
    const size_t N = static_cast<size_t>(I - Pos - 1);
    Pos = I + 1;

    std::string Out;
    AppendLiteralStringBody(Body, N, Out);
    TPDFString* Str = arena_.NewString(Out, false);
    return Done(Str);
  }

  TPDFObject* ParseHexString() {
    int32_t End = Pos + 1;
    while (End <= len_ && C(End) != '>') ++End;
    const int32_t From = Pos + 1;
    int32_t To;  // exclusive
    if (End <= len_) {
      To = End;
      Pos = End + 1;
    } else {
      To = len_;  // without a ">" the last byte of the text is left out
      Pos = len_ + 1;
    }
    std::string Out;
    if (To > From) Out.reserve(static_cast<size_t>(To - From) / 2 + 1);
    int High = -1;
    for (int32_t I = From; I < To; ++I) {
      const int V = PDFHexValue(C(I));
      if (V < 0) continue;
      if (High < 0) {
        High = V;
      } else {
        Out += static_cast<char>(High * 16 + V);
        High = -1;
      }
    }
    if (High >= 0) Out += static_cast<char>(High * 16);
    return Done(arena_.NewString(Out, true));
  }

  TPDFObject* ParseName() {
    int32_t End = Pos + 1;
    while (End <= len_ && !IsPDFWhite(C(End)) && !IsPDFDelimiter(C(End))) ++End;
    const char* From = reinterpret_cast<const char*>(s_) + Pos;
    const size_t Size = static_cast<size_t>(End - Pos - 1);
    // Most names hold no escape: their text is the bytes as they stand.
    if (std::char_traits<char>::find(From, Size, '#') == nullptr) {
      Pos = End;
      return Done(arena_.NewName(std::string(From, Size)));
    }
    std::string Text;
    Text.reserve(Size);
    for (int32_t I = Pos + 1; I < End; ++I) {
      const uint8_t Ch = C(I);
      if (Ch == '#' && I + 2 < End) {
        const int H = PDFHexValue(C(I + 1)), L = PDFHexValue(C(I + 2));
        if (H >= 0 && L >= 0) {
          Text += static_cast<char>(H * 16 + L);
          I += 2;
          continue;
        }
      }
      Text += static_cast<char>(Ch);
    }
    Pos = End;
    return Done(arena_.NewName(Text));
  }

  TPDFStructure& arena_;
  const uint8_t* s_;
  int32_t len_;
  int32_t maxDepth_;
  int32_t depth_ = 0;
  bool tooDeep_ = false;
  int32_t unterminatedAt_ = 0;
};

}  // namespace

// ================================================================================== parsing

TPDFObject* TPDFStructure::ParseObjectAt(const std::string& Text, int32_t& Consumed, int32_t StartPos) {
  Consumed = 0;
  TPDFObject* Result = nullptr;
  if (!Text.empty() && StartPos >= 1) {
    TParser Parser(*this, Text, StartPos);
    Parser.SkipWhite();
    Result = Parser.ParseValue();
    if (Parser.Pos > StartPos) Consumed = Parser.Pos - StartPos;
  }
  if (!Result) {
    Result = NewNull();
    Result->SetModified(false);
  }
  return Result;
}

TPDFObject* TPDFStructure::ParseObject(const std::string& Text) {
  int32_t Consumed = 0;
  return ParseObjectAt(Text, Consumed, 1);
}

std::string TPDFStructure::DecodeHexString(const std::string& Text) { return HexStringDecode(Text); }

// ============================================================================ string syntax

std::string HexStringDecode(const std::string& Text) {
  std::string Out;
  if (Text.size() < 2 || Text.front() != '<' || Text.back() != '>') return Out;
  Out.reserve((Text.size() - 1) / 2);
  pdfbase::AppendHexBytes(Text.data() + 1, Text.size() - 2, Out);
  return Out;
}

std::string UnescapeLiteralString(const std::string& Text) {
  std::string Out;
  if (Text.size() < 2) return Out;
  AppendLiteralStringBody(reinterpret_cast<const uint8_t*>(Text.data()) + 1, Text.size() - 2, Out);
  return Out;
}

namespace {

size_t StreamDecodeLimit(int64_t Limit = -1) {
  return static_cast<size_t>(std::max<int64_t>(0, Limit < 0 ? EngineLimits().MaxDecodedStreamSize : Limit));
}

}  // namespace

std::string DecodeRunLength(const std::string& Data) {
  std::string Out;
  if (Data.empty()) return Out;
  const size_t Limit = StreamDecodeLimit();
  Out.reserve(std::min<size_t>(4096, Limit));
  pdfbase::AppendRunLength(Data, Limit, Out);
  return Out;
}

// ============================================================================ stream decoding

namespace {

// Real files chain a few filters at most; a longer chain only multiplies work.
constexpr int32_t kMaxFilterChain = 32;

enum class TFilterKind : uint8_t { Flate, LZW, ASCII85, ASCIIHex, RunLength, Crypt, Image };

struct TFilterName {
  const char* Name;
  const char* Abbreviation;  // nil when the filter has none
  TFilterKind Kind;
  bool EveryReaderKnowsAbbreviation;  // the plain data decode knows only Fl, A85 and RL
};

constexpr TFilterName kFilters[] = {
    {"FlateDecode", "Fl", TFilterKind::Flate, true},         {"LZWDecode", "LZW", TFilterKind::LZW, false},
    {"ASCII85Decode", "A85", TFilterKind::ASCII85, true},    {"ASCIIHexDecode", "AHx", TFilterKind::ASCIIHex, false},
    {"RunLengthDecode", "RL", TFilterKind::RunLength, true}, {"Crypt", nullptr, TFilterKind::Crypt, false},
    {"DCTDecode", "DCT", TFilterKind::Image, false},         {"JPXDecode", nullptr, TFilterKind::Image, false},
    {"CCITTFaxDecode", "CCF", TFilterKind::Image, false},    {"JBIG2Decode", nullptr, TFilterKind::Image, false},
};

// The two readings of a stream's filter entries: the status decode, and the plain data decode
// whose narrower reading older callers rely on.
struct TChainRules {
  bool AllAbbreviations;  // AHx, LZW, DCT and CCF count, not only Fl, A85 and RL
  bool FullParms;         // /DecodeParms and its array elements resolved through the resolver; parameters
                          // follow /Filter array positions (else the positions of the names in it)
  bool StopAtCodecs;      // image and unknown filters end the chain (else they pass the data on)
};
constexpr TChainRules kStatusRules{true, true, true};
constexpr TChainRules kPlainRules{false, false, false};

struct TChainStep {
  const TFilterName* Filter = nullptr;  // nil for a name no filter has, or an entry that is no name
  std::string Name;                     // as written
  TPDFDictionary* Parms = nullptr;
};

const TFilterName* FindFilter(const std::string& Name, const TChainRules& Rules) {
  for (const TFilterName& F : kFilters) {
    if (Name == F.Name) return &F;
    if (F.Abbreviation && Name == F.Abbreviation && (Rules.AllAbbreviations || F.EveryReaderKnowsAbbreviation))
      return &F;
  }
  return nullptr;
}

// The steps of Dict's /Filter chain with their parameters; TooLong when the chain had to be cut.
std::vector<TChainStep> ReadChain(TPDFDictionary* Dict, const std::function<TPDFObject*(TPDFObject*)>& Resolve,
                                  const TChainRules& Rules, bool& TooLong) {
  std::vector<TChainStep> Chain;
  TooLong = false;
  auto AddStep = [&Chain, &Rules](TPDFObject* Item) {
    TChainStep Step;
    if (Item && Item->IsName()) {
      Step.Name = static_cast<TPDFName*>(Item)->Text;
      Step.Filter = FindFilter(Step.Name, Rules);
    } else if (!Rules.FullParms) {
      return;  // the plain reading drops entries that are no names
    }
    Chain.push_back(std::move(Step));
  };
  TPDFObject* Filter = Resolve(Dict->GetValue("Filter", false));
  if (Filter && Filter->IsName()) {
    AddStep(Filter);
  } else if (Filter && Filter->IsArray()) {
    TPDFArray* Names = static_cast<TPDFArray*>(Filter);
    for (int32_t I = 0; I < Names->GetCount(); ++I) {
      if (static_cast<int32_t>(Chain.size()) == kMaxFilterChain) {
        TooLong = true;
        break;
      }
      AddStep(Resolve(Names->GetItem(I)));
    }
  }
  if (Chain.empty()) return Chain;

  auto ResolveParm = [&Resolve, &Rules](TPDFObject* Obj) -> TPDFObject* {
    if (Rules.FullParms) return Resolve(Obj);
    return Dereference(Obj);
  };
  TPDFObject* Parms = Dict->GetValue("DecodeParms", false);
  if (!Parms) Parms = Dict->GetValue("DP", false);
  Parms = ResolveParm(Parms);
  if (Parms && Parms->IsDictionary()) {
    Chain[0].Parms = static_cast<TPDFDictionary*>(Parms);
  } else if (Parms && Parms->IsArray()) {
    TPDFArray* List = static_cast<TPDFArray*>(Parms);
    const int32_t N = std::min(static_cast<int32_t>(Chain.size()), List->GetCount());
    for (int32_t I = 0; I < N; ++I) {
      TPDFObject* Item = List->GetItem(I);
      if (Rules.FullParms) Item = Resolve(Item);
      if (Item && Item->IsDictionary()) Chain[I].Parms = static_cast<TPDFDictionary*>(Item);
    }
  }
  return Chain;
}

void ReadPredictorParms(TPDFDictionary* Parms, pdfbase::TPDFFlateParms& Out) {
  Out.Colors = Parms->GetIntegerValue("Colors", 1);
  Out.BitsPerComponent = Parms->GetIntegerValue("BitsPerComponent", 8);
  Out.Columns = Parms->GetIntegerValue("Columns", 1);
  Out.Predictor = Parms->GetIntegerValue("Predictor", 1);
}

// An LZWDecode filter's decoder set up from its parameters, which are answered (the predictor's).
pdfbase::TPDFLZWParms SetUpLZW(TPDFDictionary* Parms, size_t Limit, pdfbase::TPDFLZWDecompressor& Decoder) {
  pdfbase::TPDFLZWParms LP;
  int32_t EarlyChange = 1;
  if (Parms) {
    ReadPredictorParms(Parms, LP);
    EarlyChange = Parms->GetIntegerValue("EarlyChange", 1);
  }
  Decoder.MSBFirst = true;
  Decoder.InitialCodeWidth = 9;
  Decoder.EarlyChange = EarlyChange == 1;
  Decoder.Limit = static_cast<int64_t>(Limit);
  return LP;
}

// How one general filter ended.
struct TFilterEnd {
  bool Damaged = false;
  bool AtLimit = false;
  size_t StoppedAt = 0;  // input offset where damaged data was met
};

// One general filter over In into Out (empty on entry), which grows to about Limit at most.
TFilterEnd ApplyFilter(TFilterKind Kind, const std::string& In, TPDFDictionary* Parms, size_t Limit, std::string& Out) {
  TFilterEnd End;
  switch (Kind) {
    case TFilterKind::Flate: {
      size_t Used = 0;
      const pdfbase::TFlateStatus Status =
          pdfbase::FlateInflate(In.data(), In.size(), Out, &Used, static_cast<int64_t>(Limit));
      // Inflate fails outright only when zlib gets no memory.
      if (Status == pdfbase::TFlateStatus::fsFailed) throw std::bad_alloc();
      End.Damaged = Status == pdfbase::TFlateStatus::fsDamaged;
      End.AtLimit = Status == pdfbase::TFlateStatus::fsLimit;
      End.StoppedAt = Used;
      if (Parms) {
        pdfbase::TPDFFlateParms FP;
        ReadPredictorParms(Parms, FP);
        if (FP.Predictor >= 2 && !pdfbase::UndoPredictor(Out, FP.Predictor, FP.Colors, FP.BitsPerComponent, FP.Columns,
                                                         false, static_cast<int64_t>(Limit)))
          Out.clear();
      }
      break;
    }
    case TFilterKind::LZW: {
      pdfbase::TPDFLZWDecompressor Decompressor;
      const pdfbase::TPDFLZWParms LP = SetUpLZW(Parms, Limit, Decompressor);
      Out = Decompressor.DecodeWithParms(In, LP);
      End.AtLimit = Decompressor.AtLimit();
      break;
    }
    case TFilterKind::ASCII85:
      Out = pdfbase::DecodeASCII85(In);
      if (!In.empty() && In.find("~>") == std::string::npos) {
        End.Damaged = true;  // without its end mark the data decodes to nothing
        End.StoppedAt = In.size();
      }
      break;
    case TFilterKind::ASCIIHex: {
      Out.reserve(In.size() / 2 + 1);
      End.StoppedAt = pdfbase::AppendHexBytes(In.data(), In.size(), Out);
      End.Damaged = End.StoppedAt < In.size();
      break;
    }
    case TFilterKind::RunLength: {
      if (In.empty()) break;
      Out.reserve(std::min<size_t>(4096, Limit));
      const pdfbase::TRunLengthEnd RL = pdfbase::AppendRunLength(In, Limit, Out);
      End.Damaged = RL.Cut;
      End.AtLimit = RL.AtLimit;
      End.StoppedAt = RL.StoppedAt;
      break;
    }
    case TFilterKind::Crypt:
    case TFilterKind::Image:
      break;  // never applied here
  }
  return End;
}

// ------------------------------------------------------------------ decoding a piece at a time

constexpr size_t kStagePiece = size_t(64) << 10;

// One general filter of a chain decoded a piece at a time, pulling its input from the filter before
// it (or the raw data) as its output is read: no stage's output is held whole. Its output stops one
// byte past Limit, as each filter's output of the whole decode is cut there.
class TPieceStage {
 public:
  explicit TPieceStage(size_t Limit) : limit_(Limit) {}
  virtual ~TPieceStage() = default;
  TPieceStage(const TPieceStage&) = delete;
  TPieceStage& operator=(const TPieceStage&) = delete;

  // Up to Count bytes; 0 once the filter's output has ended (End says how).
  size_t Read(uint8_t* Buffer, size_t Count) {
    size_t Out = 0;
    while (Out < Count && !capped_) {
      if (at_ == pending_.size()) {
        if (done_) break;
        pending_.clear();
        at_ = 0;
        done_ = !Fill(pending_);
        continue;
      }
      if (produced_ >= limit_) {
        capped_ = end_.AtLimit = true;
        break;
      }
      const size_t Take = std::min({Count - Out, pending_.size() - at_, limit_ - produced_});
      std::memcpy(Buffer + Out, pending_.data() + at_, Take);
      at_ += Take;
      Out += Take;
      produced_ += Take;
    }
    return Out;
  }
  // Reads the rest of the output and drops it, so that the filter's end is known.
  void Drain() {
    uint8_t Piece[4096];
    while (Read(Piece, sizeof Piece) > 0) {
    }
  }
  const TFilterEnd& End() const { return end_; }
  size_t Produced() const { return produced_; }

 protected:
  // Appends the next decoded bytes to Out (perhaps none); false once none are left to come.
  virtual bool Fill(std::string& Out) = 0;
  // A piece of a shared reader's output as Out; false at its end.
  template <class TReader>
  static bool ReadPiece(TReader& Reader, std::string& Out) {
    Out.resize(kStagePiece);
    const size_t N = Reader.Read(reinterpret_cast<uint8_t*>(Out.data()), kStagePiece);
    Out.resize(N);
    return N > 0;
  }

  TFilterEnd end_;
  size_t limit_;

 private:
  std::string pending_;
  size_t at_ = 0, produced_ = 0;
  bool done_ = false, capped_ = false;
};

// A filter whose output may be rows under a predictor, undone row by row as they come.
class TPredictedStage : public TPieceStage {
 protected:
  using TPieceStage::TPieceStage;
  // Rows for the parameters; false when they give none usable. Bytes pass as they are when there
  // are no rows and AsTheyAre.
  bool UseRows(int32_t Predictor, const pdfbase::TPDFFlateParms& Parms, bool AsTheyAre) {
    asTheyAre_ = AsTheyAre;
    rowsOn_ = rows_.Init(Predictor, Parms.Colors, Parms.BitsPerComponent, Parms.Columns, static_cast<int64_t>(limit_),
                         [this](const char* Bytes, size_t Count) { out_->append(Bytes, Count); });
    return rowsOn_;
  }
  // The next piece of the filter's own output, read by Decode into a buffer of the stage's, handed
  // on to Out; false at its end, a short last row then handed on (as it is with KeepPartialRow).
  bool Hand(std::string& Out, bool KeepPartialRow) {
    out_ = &Out;
    piece_.resize(kStagePiece);
    const size_t N = Decode(reinterpret_cast<uint8_t*>(piece_.data()), kStagePiece);
    if (N == 0) {
      if (rowsOn_) rows_.Finish(KeepPartialRow);
      return false;
    }
    if (rowsOn_)
      rows_.Write(piece_.data(), N);
    else if (asTheyAre_)
      Out.append(piece_.data(), N);
    return true;
  }
  virtual size_t Decode(uint8_t* Buffer, size_t Count) = 0;

 private:
  pdfbase::TPredictorRows rows_;
  bool rowsOn_ = false, asTheyAre_ = true;
  std::string piece_;
  std::string* out_ = nullptr;
};

// Flate, its predictor undone row by row (parameters that give no rows give no output, the stream
// still inflated for its status).
class TFlateStage final : public TPredictedStage {
 public:
  TFlateStage(pdfbase::TByteSource Source, TPDFDictionary* Parms, size_t Limit)
      : TPredictedStage(Limit),
        inflater_(
            [this, From = std::move(Source)](uint8_t* Buffer, size_t Count) {
              const size_t Got = From(Buffer, Count);
              given_ += Got;
              return Got;
            },
            static_cast<int64_t>(Limit)) {
    pdfbase::TPDFFlateParms FP;
    if (Parms) ReadPredictorParms(Parms, FP);
    if (FP.Predictor >= 2) UseRows(FP.Predictor, FP, false);
  }

 protected:
  size_t Decode(uint8_t* Buffer, size_t Count) override { return inflater_.Read(Buffer, Count); }
  bool Fill(std::string& Out) override {
    if (Hand(Out, false)) return true;
    // Inflate fails outright only when zlib gets no memory.
    if (inflater_.Status() == pdfbase::TFlateStatus::fsFailed) throw std::bad_alloc();
    // No data at all is no damage: it inflates to nothing.
    end_.Damaged = inflater_.Status() == pdfbase::TFlateStatus::fsDamaged && given_ > 0;
    end_.AtLimit = inflater_.Status() == pdfbase::TFlateStatus::fsLimit;
    end_.StoppedAt = static_cast<size_t>(inflater_.Consumed());
    return false;
  }

 private:
  size_t given_ = 0;  // bytes of input the inflater was given
  pdfbase::TFlateInflater inflater_;
};

// LZW, its TIFF or PNG predictor undone row by row (a short last TIFF row left as it is; parameters
// that give no rows leave the data as it is).
class TLZWStage final : public TPredictedStage {
 public:
  TLZWStage(pdfbase::TByteSource Source, TPDFDictionary* Parms, size_t Limit) : TPredictedStage(Limit) {
    const pdfbase::TPDFLZWParms LP = SetUpLZW(Parms, Limit, decoder_);
    decoder_.Start(std::move(Source));
    if (LP.Predictor == 2 || LP.Predictor >= 10) UseRows(LP.Predictor, LP, true);
  }

 protected:
  size_t Decode(uint8_t* Buffer, size_t Count) override { return decoder_.Read(Buffer, Count); }
  bool Fill(std::string& Out) override {
    if (Hand(Out, true)) return true;
    end_.AtLimit = decoder_.AtLimit();
    return false;
  }

 private:
  pdfbase::TPDFLZWDecompressor decoder_;
};

// ASCII85 up to the first "~>" of its input (Length, found before); without one the data gives
// nothing, and is damaged unless empty (its input read through all the same, for the filters before).
class TASCII85Stage final : public TPieceStage {
 public:
  TASCII85Stage(pdfbase::TByteSource Source, int64_t Length, size_t InputSize, size_t Limit)
      : TPieceStage(Limit), source_(Source), reader_(std::move(Source), pdfbase::TASCII85Rules(), Limit, Length) {
    if (Length < 0 && InputSize > 0) {
      end_.Damaged = true;
      end_.StoppedAt = InputSize;
    }
    ended_ = Length < 0;
  }

 protected:
  bool Fill(std::string& Out) override {
    if (ended_) {
      uint8_t Piece[4096];
      while (source_(Piece, sizeof Piece) > 0) {
      }
      return false;
    }
    const bool More = ReadPiece(reader_, Out);
    end_.AtLimit = reader_.AtLimit();
    return More;
  }

 private:
  pdfbase::TByteSource source_;
  pdfbase::TASCII85Reader reader_;
  bool ended_ = false;
};

// ASCIIHex by the engine's reading: a letter beyond F is damage (where the first one stands).
class THexStage final : public TPieceStage {
 public:
  THexStage(pdfbase::TByteSource Source, size_t Limit)
      : TPieceStage(Limit), reader_(std::move(Source), pdfbase::THexRules::LettersCount, Limit) {}

 protected:
  bool Fill(std::string& Out) override {
    if (ReadPiece(reader_, Out)) return true;
    end_.AtLimit = reader_.AtLimit();
    end_.Damaged = reader_.FirstBad() >= 0;
    end_.StoppedAt = static_cast<size_t>(std::max<int64_t>(reader_.FirstBad(), 0));
    return false;
  }

 private:
  pdfbase::THexReader reader_;
};

class TRunLengthStage final : public TPieceStage {
 public:
  TRunLengthStage(pdfbase::TByteSource Source, size_t Limit) : TPieceStage(Limit), reader_(std::move(Source), Limit) {}

 protected:
  bool Fill(std::string& Out) override {
    if (ReadPiece(reader_, Out)) return true;
    end_.Damaged = reader_.End().Cut;
    end_.AtLimit = reader_.End().AtLimit;
    end_.StoppedAt = reader_.End().StoppedAt;
    return false;
  }

 private:
  pdfbase::TRunLengthReader reader_;
};

// The first Count filters of Chain (general ones only) over Raw, each reading the one before.
std::vector<std::unique_ptr<TPieceStage>> PieceStages(const std::string& Raw, const std::vector<TChainStep>& Chain,
                                                      size_t Count, size_t Limit) {
  std::vector<std::unique_ptr<TPieceStage>> Stages;
  for (size_t I = 0; I < Count; ++I) {
    pdfbase::TByteSource Source;
    if (I == 0) {
      Source = [&Raw, At = size_t(0)](uint8_t* Buffer, size_t N) mutable {
        const size_t Take = std::min(N, Raw.size() - At);
        std::memcpy(Buffer, Raw.data() + At, Take);
        At += Take;
        return Take;
      };
    } else {
      Source = [Before = Stages.back().get()](uint8_t* Buffer, size_t N) { return Before->Read(Buffer, N); };
    }
    const TChainStep& Step = Chain[I];
    switch (Step.Filter->Kind) {
      case TFilterKind::Flate:
        Stages.push_back(std::make_unique<TFlateStage>(std::move(Source), Step.Parms, Limit));
        break;
      case TFilterKind::LZW:
        Stages.push_back(std::make_unique<TLZWStage>(std::move(Source), Step.Parms, Limit));
        break;
      case TFilterKind::ASCII85: {
        // Where the data ends is known before it is decoded: the raw data is searched, the output of
        // the filters before is made once more to find it.
        int64_t Length = -1;
        size_t InputSize = Raw.size();
        if (I == 0) {
          const size_t At = Raw.find("~>");
          Length = At == std::string::npos ? -1 : int64_t(At);
        } else {
          const std::vector<std::unique_ptr<TPieceStage>> Before = PieceStages(Raw, Chain, I, Limit);
          pdfbase::TASCII85EndFinder Finder;
          std::string Piece(4096, '\0');
          InputSize = 0;
          for (size_t N; (N = Before.back()->Read(reinterpret_cast<uint8_t*>(Piece.data()), Piece.size())) > 0;) {
            Finder.Add(Piece.data(), N);
            InputSize += N;
          }
          Length = Finder.End();
        }
        Stages.push_back(std::make_unique<TASCII85Stage>(std::move(Source), Length, InputSize, Limit));
        break;
      }
      case TFilterKind::ASCIIHex:
        Stages.push_back(std::make_unique<THexStage>(std::move(Source), Limit));
        break;
      case TFilterKind::RunLength:
        Stages.push_back(std::make_unique<TRunLengthStage>(std::move(Source), Limit));
        break;
      case TFilterKind::Crypt:
      case TFilterKind::Image:
        break;  // never among the stages
    }
  }
  return Stages;
}

// A Crypt filter that names no crypt filter of its own, or the identity one, leaves the data alone.
bool IsIdentityCrypt(TPDFDictionary* Parms) {
  if (!Parms) return true;
  const std::string Name = Parms->GetTextValue("Name");
  return Name.empty() || Name == "Identity";
}

// Whether a filter other than the general ones passes the data over as it is: an identity Crypt
// filter does, and for a reading that does not stop at codecs any other does too.
bool PassedOver(const TChainStep& Step, const TChainRules& Rules) {
  const bool Identity = Step.Filter && Step.Filter->Kind == TFilterKind::Crypt && IsIdentityCrypt(Step.Parms);
  return Identity || !Rules.StopAtCodecs;
}

// The positions of the general filters of Chain when a decode a piece at a time takes it: every
// other filter passes the data over, and none of those comes before the first general one with
// more raw data than the limit (which the whole decode cuts there). Empty when it does not.
std::vector<size_t> PieceChain(const std::vector<TChainStep>& Chain, const TChainRules& Rules, size_t RawSize,
                               size_t Limit) {
  std::vector<size_t> General;
  for (size_t I = 0; I < Chain.size(); ++I) {
    const TChainStep& Step = Chain[I];
    if (Step.Filter && Step.Filter->Kind != TFilterKind::Crypt && Step.Filter->Kind != TFilterKind::Image) {
      General.push_back(I);
      continue;
    }
    if (!PassedOver(Step, Rules) || (General.empty() && RawSize > Limit)) return {};
  }
  return General;
}

// Bytes held whole handed to a sink as the pieces decoded bytes go in, of at most kStagePiece.
void HandInPieces(const std::string& Bytes, const pdfbase::TByteSink& Sink) {
  for (size_t At = 0; At < Bytes.size(); At += kStagePiece)
    Sink(Bytes.data() + At, std::min(kStagePiece, Bytes.size() - At));
}

// The first trouble met names the status, except that a limit reached always shows: the data is
// then cut, not merely damaged.
void NoteTrouble(TPDFDecodeResult& R, TPDFDecodeStatus Status, size_t Index, const TChainStep& Step) {
  if (R.Status != TPDFDecodeStatus::dsComplete && Status != TPDFDecodeStatus::dsLimit) return;
  R.Status = Status;
  R.FilterIndex = static_cast<int32_t>(Index);
  R.FilterName = Step.Filter ? Step.Filter->Name : Step.Name;
}

// The data of a stream without a dictionary, which names no filter: as it lies, up to Wanted, or
// handed to Sink.
TPDFDecodeResult Unfiltered(const std::string& Raw, const pdfbase::TByteSink* Sink, size_t Wanted) {
  TPDFDecodeResult R;
  if (!Sink) {
    R.Data.assign(Raw, 0, std::min(Raw.size(), Wanted));
    R.Cut = Raw.size() > Wanted;
  } else if (!Raw.empty()) {
    HandInPieces(Raw, *Sink);
  }
  return R;
}

// Output used as it comes: every general filter of Chain (at the positions General) decodes a piece
// at a time, and the last one's pieces go to Sink. The filters before are read to their ends, so
// that each ends as in a whole decode. TooLong: the chain went on past the filters read.
TPDFDecodeResult DecodeInPieces(const std::string& Raw, const std::vector<TChainStep>& Chain,
                                const std::vector<size_t>& General, size_t Limit, bool TooLong,
                                const pdfbase::TByteSink& Sink) {
  TPDFDecodeResult R;
  std::vector<TChainStep> Steps;
  for (size_t I : General) Steps.push_back(Chain[I]);
  std::vector<std::unique_ptr<TPieceStage>> Stages = PieceStages(Raw, Steps, Steps.size(), Limit);
  std::unique_ptr<uint8_t[]> Piece(new uint8_t[kStagePiece]);
  for (size_t N; (N = Stages.back()->Read(Piece.get(), kStagePiece)) > 0;)
    Sink(reinterpret_cast<const char*>(Piece.get()), N);
  for (size_t I = Stages.size() - 1; I-- > 0;) Stages[I]->Drain();
  for (size_t I = 0; I < Stages.size(); ++I) {
    const TFilterEnd& End = Stages[I]->End();
    if (End.Damaged && R.Status == TPDFDecodeStatus::dsComplete) {
      NoteTrouble(R, TPDFDecodeStatus::dsDamaged, General[I], Steps[I]);
      R.Recovered = Stages[I]->Produced();
      R.DamageOffset = End.StoppedAt;
    }
    if (End.AtLimit) {
      NoteTrouble(R, TPDFDecodeStatus::dsLimit, General[I], Steps[I]);
      return R;
    }
  }
  if (TooLong) NoteTrouble(R, TPDFDecodeStatus::dsLimit, Chain.size(), TChainStep());
  return R;
}

// What the filters of a whole decode leave: the last one's output, when any ran, and whether a
// limit stopped them.
struct TWholeDecode {
  std::string Current;
  bool Decoded = false;
  bool Stopped = false;
};

// Runs Chain's filters one after the other over Raw, which is read where it lies: only filter
// output is held, one stage at a time. The troubles met go into R.
TWholeDecode DecodeWhole(const std::string& Raw, const std::vector<TChainStep>& Chain, const TChainRules& Rules,
                         size_t Limit, size_t Wanted, TPDFDecodeResult& R) {
  TWholeDecode W;
  std::string& Current = W.Current;
  for (size_t I = 0; I < Chain.size() && !W.Stopped; ++I) {
    const TChainStep& Step = Chain[I];
    const std::string& In = W.Decoded ? Current : Raw;
    const bool Image = Step.Filter && Step.Filter->Kind == TFilterKind::Image;
    const bool Crypt = Step.Filter && Step.Filter->Kind == TFilterKind::Crypt;
    if (Step.Filter && !Image && !Crypt) {
      std::string Out;
      // The last filter stops at what the reader wants, which is no limit of the data's.
      const bool Last = I + 1 == Chain.size() && Wanted < Limit;
      TFilterEnd End = ApplyFilter(Step.Filter->Kind, In, Step.Parms, Last ? Wanted : Limit, Out);
      Current = std::move(Out);
      W.Decoded = true;
      if (Last && (End.AtLimit || Current.size() >= Wanted)) {
        R.Cut = End.AtLimit || Current.size() > Wanted;
        Current.resize(std::min(Current.size(), Wanted));
        End.AtLimit = false;
      }
      if (End.Damaged && R.Status == TPDFDecodeStatus::dsComplete) {
        NoteTrouble(R, TPDFDecodeStatus::dsDamaged, I, Step);
        R.Recovered = Current.size();
        R.DamageOffset = End.StoppedAt;
      }
      if (Current.size() > Limit) {
        Current.resize(Limit);
        End.AtLimit = true;
      }
      if (End.AtLimit) {
        NoteTrouble(R, TPDFDecodeStatus::dsLimit, I, Step);
        W.Stopped = true;
      }
      continue;
    }
    const bool Identity = Crypt && IsIdentityCrypt(Step.Parms);
    if (!Identity && Rules.StopAtCodecs) {
      if (Image) {
        R.ImageFilter = Step.Filter->Name;
        R.ImageParms = Step.Parms;
        NoteTrouble(R, TPDFDecodeStatus::dsImageFilter, I, Step);
      } else {
        NoteTrouble(R, TPDFDecodeStatus::dsUnknownFilter, I, Step);
      }
      break;
    }
    // A filter passed over: the data goes on as it is, still within the limit.
    if (In.size() > Limit) {
      if (!W.Decoded) Current.assign(Raw, 0, Limit);
      Current.resize(Limit);
      W.Decoded = true;
      NoteTrouble(R, TPDFDecodeStatus::dsLimit, I, Step);
      W.Stopped = true;
    }
  }
  return W;
}

TPDFDecodeResult RunChain(const std::string& Raw, TPDFDictionary* Dict, const TPDFRefResolver& Resolver,
                          const TChainRules& Rules, int64_t SizeLimit, const pdfbase::TByteSink* Sink = nullptr,
                          size_t Wanted = SIZE_MAX) {
  if (!Dict) return Unfiltered(Raw, Sink, Wanted);
  auto Resolve = [&Resolver](TPDFObject* Obj) { return Dereference(Obj, Resolver); };
  bool TooLong = false;
  const std::vector<TChainStep> Chain = ReadChain(Dict, Resolve, Rules, TooLong);
  const size_t Limit = StreamDecodeLimit(SizeLimit);
  if (Sink)
    if (const std::vector<size_t> General = PieceChain(Chain, Rules, Raw.size(), Limit); !General.empty())
      return DecodeInPieces(Raw, Chain, General, Limit, TooLong, *Sink);
  TPDFDecodeResult R;
  TWholeDecode W = DecodeWhole(Raw, Chain, Rules, Limit, Wanted, R);
  if (TooLong && !W.Stopped && !R.StoppedAtImage() && R.Status != TPDFDecodeStatus::dsUnknownFilter)
    NoteTrouble(R, TPDFDecodeStatus::dsLimit, Chain.size(), TChainStep());
  if (Sink && !R.StoppedAtImage() && R.Status != TPDFDecodeStatus::dsUnknownFilter) {
    // The bytes go over where they lie, the raw data of an unfiltered stream included.
    HandInPieces(W.Decoded ? W.Current : Raw, *Sink);
    return R;
  }
  if (W.Decoded)
    R.Data = std::move(W.Current);
  else
    R.Data = Raw;
  if (R.Data.size() > Wanted) {
    R.Data.resize(Wanted);
    R.Cut = true;
  }
  return R;
}

}  // namespace

TPDFDecodeResult TPDFStream::Decode(const TPDFRefResolver& Resolver, int64_t Limit) {
  return RunChain(Data, Dict, Resolver, kStatusRules, Limit);
}

TPDFDecodeResult TPDFStream::Decode(const TPDFRefResolver& Resolver, int64_t Limit,
                                    const std::function<void(const char* Bytes, size_t Count)>& Sink) {
  return RunChain(Data, Dict, Resolver, kStatusRules, Limit, &Sink);
}

TPDFDecodeResult TPDFStream::DecodeUpTo(const TPDFRefResolver& Resolver, int64_t Count) {
  return RunChain(Data, Dict, Resolver, kStatusRules, -1, nullptr, size_t(std::max<int64_t>(Count, 0)));
}

void TPDFStream::DecodeWith(std::string& Result, const TPDFRefResolver& Resolver, int64_t Limit) {
  Result = RunChain(Data, Dict, Resolver, kPlainRules, Limit).Data;
}

void TPDFStream::DecodeWith(const TPDFRefResolver& Resolver, int64_t Limit,
                            const std::function<void(const char* Bytes, size_t Count)>& Sink) {
  RunChain(Data, Dict, Resolver, kPlainRules, Limit, &Sink);
}

}  // namespace engine
