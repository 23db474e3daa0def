#include "engine/render/images/InlineImage.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "pdfbase/CheckedMath.h"

namespace engine {

namespace {

bool EndsRegularToken(uint8_t C) { return IsPDFWhite(C) || C == '(' || C == '/' || C == '<' || C == '[' || C == ']'; }

// One token of the inline dictionary or of the text after the data. Empty at the end of the text.
std::string ReadToken(const std::string& C, int64_t& P) {
  const int64_t N = static_cast<int64_t>(C.size());
  if (P >= N - 1) return {};
  while (P < N && IsPDFWhite(static_cast<uint8_t>(C[size_t(P)]))) ++P;
  if (P >= N) return {};
  if (P == N - 1) return std::string(1, C[size_t(P++)]);
  const int64_t Start = P;
  const char First = C[size_t(P)];
  if (First == '(') {
    int32_t Depth = 0;
    while (P < N) {
      const char B = C[size_t(P)];
      if (B == '\\') {
        P += 2;
        continue;
      }
      ++P;
      if (B == '(') ++Depth;
      if (B == ')' && --Depth == 0) break;
    }
    P = std::min(P, N);
  } else if (First == '<') {
    const size_t Close = C.find('>', size_t(P) + 1);
    P = Close == std::string::npos ? N : static_cast<int64_t>(Close);
    while (P < N && C[size_t(P)] == '>') ++P;
  } else if (First == '[' || First == ']' || First == '\'') {
    ++P;
  } else {
    ++P;
    while (P < N && !EndsRegularToken(static_cast<uint8_t>(C[size_t(P)]))) ++P;
  }
  return C.substr(size_t(Start), size_t(P - Start));
}

// "[ " and every token up to and including "]", each followed by one blank, trimmed.
std::string ReadArrayText(const std::string& C, int64_t& P, bool Expand) {
  std::string Text = "[ ";
  for (;;) {
    std::string T = ReadToken(C, P);
    if (T.empty()) break;
    Text += Expand ? ExpandInlineAbbreviation(T) : T;
    Text += ' ';
    if (T == "]") break;
  }
  return TextTrim(Text);
}

// Bytes the unfiltered samples take; -1 when the size cannot be held.
int64_t ExpectedSize(const TPDFInlineImage& Image, int32_t Components) {
  auto Bits =
      pdfbase::CheckedMul<int64_t>(int64_t(std::max(Image.Width, 0)), Components, std::max(Image.BitsPerComponent, 0));
  if (!Bits) return -1;
  auto Size = pdfbase::CheckedMul<int64_t>((*Bits + 7) / 8, int64_t(std::max(Image.Height, 0)));
  return Size ? *Size : -1;
}

// The test that tells an EI followed by content from the letters EI inside image data.
bool EndsData(const std::string& C, int64_t E) {
  const int64_t N = static_cast<int64_t>(C.size());
  const int64_t D = E + 2;
  if (D >= N || !IsPDFWhite(static_cast<uint8_t>(C[size_t(D)]))) return false;
  if (N - (D + 1) < 10) return true;
  for (int64_t I = D + 1; I <= D + 10; ++I) {
    const auto B = static_cast<uint8_t>(C[size_t(I)]);
    if (!IsPDFWhite(B) && (B < 0x20 || B > 0x7A)) return false;
  }
  return true;
}

// The next "EI" at or after From that passes the end test; -1 when there is none.
int64_t NextDelimitedEI(const std::string& C, int64_t From) {
  const int64_t N = static_cast<int64_t>(C.size());
  for (int64_t E = From; E + 2 < N; ++E) {
    const size_t Hit = C.find("EI", size_t(E));
    if (Hit == std::string::npos || int64_t(Hit) + 2 >= N) return -1;
    E = int64_t(Hit);
    if (EndsData(C, E)) return E;
  }
  return -1;
}

// Run-length decoded size, counted as the inflated bytes arrive.
class TRunLengthCounter {
 public:
  void Feed(const uint8_t* P, size_t N) {
    for (size_t I = 0; I < N && !done_; ++I) {
      const uint8_t B = P[I];
      if (literal_ > 0) {
        --literal_;
      } else if (repeat_ > 0) {
        Size += repeat_;
        repeat_ = 0;
      } else if (B == 128) {
        done_ = true;
      } else if (B < 128) {
        literal_ = B + 1;
        Size += B + 1;
      } else {
        repeat_ = 257 - B;
      }
    }
  }
  int64_t Size = 0;

 private:
  int32_t literal_ = 0;
  int32_t repeat_ = 0;
  bool done_ = false;
};

// Inflates the data one candidate end after the other, keeping the inflater between them, so that
// the whole search costs one inflate of the data.
class TIncrementalInflater {
 public:
  explicit TIncrementalInflater(bool RunLength) : runLength_(RunLength) { ok_ = inflateInit(&zs_) == Z_OK; }
  ~TIncrementalInflater() {
    if (ok_) inflateEnd(&zs_);
  }
  TIncrementalInflater(const TIncrementalInflater&) = delete;
  TIncrementalInflater& operator=(const TIncrementalInflater&) = delete;

  // Feeds the bytes up to End and answers the decoded size so far; more input beyond Enough bytes
  // of output is not inflated (the candidate already qualifies).
  int64_t SizeUpTo(const std::string& C, int64_t End, int64_t Enough) {
    if (!ok_ || finished_) return Decoded();
    std::array<uint8_t, 16384> Out;
    while (fed_ < End && !finished_ && Decoded() < Enough) {
      const int64_t Chunk = std::min<int64_t>(End - fed_, 1 << 20);
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(C.data() + fed_));
      zs_.avail_in = static_cast<uInt>(Chunk);
      do {
        zs_.next_out = Out.data();
        zs_.avail_out = static_cast<uInt>(Out.size());
        const int Rc = inflate(&zs_, Z_NO_FLUSH);
        const size_t Got = Out.size() - zs_.avail_out;
        inflated_ += int64_t(Got);
        if (runLength_) rl_.Feed(Out.data(), Got);
        // A stream that ends, breaks, or inflates past any image the engine takes gives no more.
        if ((Rc != Z_OK && Rc != Z_BUF_ERROR) || inflated_ > EngineLimits().MaxDecodedStreamSize) finished_ = true;
        if (Rc == Z_BUF_ERROR) break;
      } while (!finished_ && zs_.avail_out == 0 && Decoded() < Enough);
      fed_ += Chunk - zs_.avail_in;
      if (zs_.avail_in != 0) break;  // inflate stopped before taking all: it will not take more
    }
    return Decoded();
  }

  void Start(int64_t At) { fed_ = At; }

 private:
  int64_t Decoded() const { return runLength_ ? rl_.Size : inflated_; }
  z_stream zs_{};
  bool ok_ = false;
  bool finished_ = false;
  bool runLength_;
  int64_t fed_ = 0;
  int64_t inflated_ = 0;
  TRunLengthCounter rl_;
};

// Where an inline image's data end, and where the content goes on after its EI, by the image's
// filter. Each search answers false when the image has no end it can trust.
struct TInlineDataEnd {
  const std::string& C;
  const int64_t N;
  const int64_t S;       // the blank after ID
  const int64_t First;   // the first data byte
  int64_t DataEnd = -1;  // one past the last data byte
  int64_t After = -1;    // where the caller goes on

  // The generic search: the first EI that passes the end test, else the last two bytes of the text.
  bool Generic(int64_t From) {
    if (From + 1 >= N - 2) return false;
    const int64_t E = NextDelimitedEI(C, From + 1);
    DataEnd = E >= 0 ? E : N - 2;
    After = DataEnd;
    return true;
  }

  bool TokensUntilEI(int64_t From) {
    int64_t Q = From;
    for (;;) {
      std::string U = ReadToken(C, Q);
      if (U.empty()) return false;
      if (U == "EI") {
        After = Q;
        return true;
      }
    }
  }

  // JPEG data end at their end-of-image marker, found by walking the markers' segments.
  bool JPEG() {
    int64_t Q = First;
    if (!(Q + 1 < N && uint8_t(C[size_t(Q)]) == 0xFF && uint8_t(C[size_t(Q) + 1]) == 0xD8)) return Generic(S);
    Q += 2;
    bool EndOfImage = false;
    auto ScanEntropy = [&]() {
      do {
        ++Q;
      } while (Q <= N - 3 && !(uint8_t(C[size_t(Q)]) == 0xFF && C[size_t(Q) + 1] != 0));
    };
    while (Q <= N - 3) {
      const auto M1 = uint8_t(C[size_t(Q)]), M2 = uint8_t(C[size_t(Q) + 1]);
      Q += 2;
      if (M1 != 0xFF) break;
      if (M2 == 0xD9) {
        EndOfImage = true;
        break;
      }
      if (M2 == 0xFF) {  // a fill byte before the marker
        --Q;
      } else if (M2 >= 0xD0 && M2 <= 0xD7) {
        ScanEntropy();
      } else {
        Q += (int64_t(uint8_t(C[size_t(Q)])) << 8) | uint8_t(C[size_t(Q) + 1]);
        if (M2 == 0xDA) ScanEntropy();
      }
    }
    if (EndOfImage) {
      DataEnd = Q;
      return TokensUntilEI(Q);
    }
    // The search for EI goes on from where the walk stopped; the data still start at the JPEG.
    return Generic(std::min(std::max(Q - 1, S), N));
  }

  // ASCII85 data end at their ~>; without one the image holds no data.
  bool ASCII85() {
    const size_t Tilde = C.find("~>", size_t(std::min(First, N)));
    if (Tilde != std::string::npos && int64_t(Tilde) < N - 3) {
      DataEnd = int64_t(Tilde) + 2;
      TokensUntilEI(DataEnd);
    } else {
      DataEnd = First;
      TokensUntilEI(std::min(First, N));
    }
    if (After < 0) After = N;
    return true;
  }

  // Unfiltered data are as long as the image's samples.
  bool Unfiltered(int64_t Expected) {
    if (Expected < 0 || Expected > N) return false;
    const size_t Hit = C.find("EI", size_t(std::min(First + Expected, N)));
    if (Hit == std::string::npos) return false;
    DataEnd = After = int64_t(Hit);
    return true;
  }

  // Deflated data end at the first EI before which they inflate to the image's samples.
  bool Flate(int64_t Expected, bool RunLength) {
    if (Expected < 0) return false;
    TIncrementalInflater Inflater(RunLength);
    Inflater.Start(First);
    for (int64_t E = NextDelimitedEI(C, First); E >= 0; E = NextDelimitedEI(C, E + 1)) {
      if (E + 2 >= N - 1) break;  // its delimiter is the last byte of the text
      if (Expected - Inflater.SizeUpTo(C, E, Expected - 3) < 4) {
        DataEnd = After = E;
        return true;
      }
    }
    return false;
  }
};

// Reads the image's entries up to ID into Image; P ends after ID. False when the text ends first.
bool ReadImageDictionary(const std::string& C, int64_t& P, TPDFInlineImage& Image, TPDFDictionary* Resources,
                         const TPDFRefResolver& Resolve) {
  std::string T;
  for (;;) {
    T = ReadToken(C, P);
    if (T.empty() || T == "ID") break;
    if (T == "/W" || T == "/Width") {
      Image.Width = TextToIntDef(ReadToken(C, P), 0);
    } else if (T == "/H" || T == "/Height") {
      Image.Height = TextToIntDef(ReadToken(C, P), 0);
    } else if (T == "/BPC" || T == "/BitsPerComponent") {
      Image.BitsPerComponent = TextToIntDef(ReadToken(C, P), 0);
    } else if (T == "/IM" || T == "/ImageMask") {
      Image.ImageMask = ReadToken(C, P) == "true";
      if (Image.ImageMask) Image.ColorSpace = "/DeviceGray";
    } else if (T == "/I" || T == "/Interpolate") {
      Image.Interpolate = ReadToken(C, P) == "true";
    } else if (T == "/CS" || T == "/ColorSpace") {
      std::string V = ExpandInlineAbbreviation(ReadToken(C, P));
      if (V == "[") V = ReadArrayText(C, P, true);
      Image.ColorSpaceObject = nullptr;
      if (V == "/DeviceGray" || V == "/DeviceRGB" || V == "/DeviceCMYK") {
        V.erase(0, 1);
      } else if (!V.empty() && V[0] == '/') {
        Image.ColorSpaceObject = TPDFColorSpaceReader(Resolve, Resources).Named(V);
        if (Image.ColorSpaceObject == nullptr) V = "DeviceRGB";  // as the reader reads the name
      }
      Image.ColorSpace = V;
    } else if (T == "/D" || T == "/Decode") {
      std::string V = ReadToken(C, P);
      Image.Decode = V == "[" ? ReadArrayText(C, P, false) : V;
    } else if (T == "/DP" || T == "/DecodeParms") {
      std::string V = ReadToken(C, P);
      Image.DecodeParms = V == "[" ? ReadArrayText(C, P, false) : "[ " + TextTrim(V) + " ]";
    } else if (T == "/F" || T == "/Filter") {
      std::string V = ExpandInlineAbbreviation(ReadToken(C, P));
      Image.Filter = V == "[" ? ReadArrayText(C, P, true) : V;
    }
  }
  if (Image.BitsPerComponent == 0 && Image.ColorSpace == "/DeviceGray") Image.BitsPerComponent = 1;
  return !T.empty();
}

}  // namespace

std::string ExpandInlineAbbreviation(const std::string& Token) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"/G", "/DeviceGray"},       {"/RGB", "/DeviceRGB"},      {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"},
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"},  {"/LZW", "/LZWDecode"},   {"/Fl", "/FlateDecode"},
      {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
  for (const auto& [Short, Full] : kNames)
    if (Token == Short) return Full;
  return Token;
}

int32_t InlineImageComponents(const TPDFInlineImage& Image, const TPDFRefResolver& Resolve) {
  if (Image.ImageMask || Image.ColorSpace.empty()) return 1;
  TPDFColorSpaceReader Reader(Resolve);
  if (Image.ColorSpaceObject != nullptr) return Reader.Read(Image.ColorSpaceObject).Components;
  std::string Text = Image.ColorSpace;
  if (Text[0] != '/' && Text[0] != '[') Text = "/" + Text;
  TPDFStructure Local;
  return Reader.Read(Local.ParseObject(Text)).Components;
}

bool ParseInlineImage(const std::string& Content, int32_t& Position, TPDFInlineImage& Image, TPDFDictionary* Resources,
                      const TPDFRefResolver& Resolve) {
  const int32_t KeepStart = Image.DataStart, KeepEnd = Image.DataEnd;
  Image = TPDFInlineImage();
  Image.DataStart = KeepStart;
  Image.DataEnd = KeepEnd;
  const std::string& C = Content;
  const int64_t N = static_cast<int64_t>(C.size());
  int64_t P = std::max<int64_t>(Position, 0);

  const bool HasData = ReadImageDictionary(C, P, Image, Resources, Resolve);
  Position = static_cast<int32_t>(P);
  if (!HasData) return false;

  TInlineDataEnd End{C, N, P, P + 1};
  const std::string& F = Image.Filter;
  const int32_t Components = InlineImageComponents(Image, Resolve);
  bool Found = false;
  if (F == "/DCTDecode")
    Found = End.JPEG();
  else if (F == "/ASCII85Decode" || (F.size() > 2 && F[0] == '[' && F.compare(2, 14, "/ASCII85Decode") == 0))
    Found = End.ASCII85();
  else if (F.empty())
    Found = End.Unfiltered(ExpectedSize(Image, Components));
  else if (F == "/FlateDecode" || F == "[ /FlateDecode /RunLengthDecode ]")
    Found = End.Flate(ExpectedSize(Image, Components), F != "/FlateDecode");
  else
    Found = End.Generic(End.S);
  if (!Found) return false;

  const int64_t First = End.First;
  const int64_t DataEnd = std::clamp(End.DataEnd, First, N);
  Image.Data = C.substr(size_t(std::min(First, N)), size_t(DataEnd - std::min(First, N)));
  Image.DataStart = static_cast<int32_t>(End.S);
  Image.DataEnd = static_cast<int32_t>(DataEnd - 1);
  Position = static_cast<int32_t>(std::min(End.After, N));
  return true;
}

}  // namespace engine
