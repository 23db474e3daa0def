#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "pdfbase/codecs/CCITT.h"
#include "pdfbase/codecs/CCITTCodes.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/FaxSamples.h"
#include "tests/support/TestSupport.h"

using pdfbase::TCCITTByteArray;
using pdfbase::TCCITTFaxParams;
using pdfbase::TVPLCCITTDecoder;
namespace fs = std::filesystem;
namespace codes = pdfbase::ccittcodes;
using namespace faxsamples;

namespace {

// ---- bitmaps -----------------------------------------------------------------------------------

// Rows of (Columns + 7) / 8 bytes, most significant bit first, 1 = black, unused bits 0.
struct TFaxBitmap {
  int Columns = 0;
  int Rows = 0;
  TCCITTByteArray Bits;
  int Stride() const { return (Columns + 7) / 8; }
  bool Get(int x, int y) const { return (Bits[size_t(y * Stride() + x / 8)] >> (7 - x % 8)) & 1; }
  void Set(int x, int y) { Bits[size_t(y * Stride() + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
  const uint8_t* Row(int y) const { return Bits.data() + size_t(y) * Stride(); }
};

TFaxBitmap Blank(int columns, int rows) {
  TFaxBitmap b;
  b.Columns = columns;
  b.Rows = rows;
  b.Bits.assign(size_t(b.Stride()) * rows, 0);
  return b;
}

// Pictures that reach every kind of code: blobs like text, noise (many short runs), a one-pixel
// checkerboard (a change at every pixel), long runs for the make-up codes.
TFaxBitmap MakePicture(const std::string& kind, int columns, int rows, unsigned seed = 1) {
  TFaxBitmap b = Blank(columns, rows);
  std::mt19937 rng(seed);
  if (kind == "text") {
    for (int i = 0; i < columns * rows / 300 + 1; ++i) {
      int w = 1 + int(rng() % 12), h = 1 + int(rng() % 16);
      int x0 = int(rng() % unsigned(columns)), y0 = int(rng() % unsigned(rows));
      for (int y = y0; y < std::min(rows, y0 + h); ++y)
        for (int x = x0; x < std::min(columns, x0 + w); ++x) b.Set(x, y);
    }
  } else if (kind == "noise") {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        if (rng() & 1) b.Set(x, y);
  } else if (kind == "checker") {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        if ((x + y) % 2 == 1) b.Set(x, y);
  } else if (kind == "long") {
    for (int y = 0; y < rows; ++y) {
      int x = 0;
      bool black = y % 3 == 1;
      while (x < columns) {
        int run = int(rng() % 6000);
        if (black)
          for (int i = x; i < std::min(columns, x + run); ++i) b.Set(i, y);
        x += run;
        black = !black;
      }
    }
  } else if (kind == "black") {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) b.Set(x, y);
  } else if (kind == "edges") {
    // Black at the first and last pixel, diagonal lines, rows alike and rows different.
    for (int y = 0; y < rows; ++y) {
      b.Set(0, y);
      b.Set(columns - 1, y);
      b.Set((y * 7) % columns, y);
      if (y % 5 == 0)
        for (int x = columns / 3; x < columns / 2; ++x) b.Set(x, y);
    }
  }
  return b;
}

// Rows whose bytes differ between two outputs of the same geometry, for messages.
std::string FirstDifference(const TCCITTByteArray& a, const TCCITTByteArray& b, int stride) {
  if (a.size() != b.size()) return "sizes differ: " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "first difference at row " + std::to_string(i / size_t(stride)) + " byte " +
             std::to_string(i % size_t(stride));
  return "";
}

// ---- an independent test encoder ---------------------------------------------------------------

class TBitWriter {
 public:
  void Put(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  void PutBit(int bit) {
    if (Count % 8 == 0) Bytes.push_back(0);
    if (bit) Bytes.back() |= uint8_t(0x80 >> (Count % 8));
    ++Count;
  }
  void Align() {
    while (Count % 8 != 0) PutBit(0);
  }
  TCCITTByteArray Bytes;
  int64_t Count = 0;
};

void PutCode(TBitWriter& w, const codes::TCCITTCodeWord& c) { w.Put(c.Code, c.Bits); }

void PutRun(TBitWriter& w, bool black, int run) {
  while (run >= 2560) {
    PutCode(w, codes::ExtendedMakeUp[12]);
    run -= 2560;
  }
  const codes::TCCITTCodeWord* makeUp = black ? codes::BlackMakeUp : codes::WhiteMakeUp;
  const codes::TCCITTCodeWord* terminating = black ? codes::BlackTerminating : codes::WhiteTerminating;
  if (run >= 1792)
    PutCode(w, codes::ExtendedMakeUp[run / 64 - 28]);
  else if (run >= 64)
    PutCode(w, makeUp[run / 64 - 1]);
  PutCode(w, terminating[run % 64]);
}

std::vector<int> Changes(const TFaxBitmap& b, int y) {
  std::vector<int> ch;
  bool prev = false;
  for (int x = 0; x < b.Columns; ++x)
    if (b.Get(x, y) != prev) {
      ch.push_back(x);
      prev = !prev;
    }
  return ch;
}

void Encode1D(TBitWriter& w, const TFaxBitmap& b, int y) {
  std::vector<int> ch = Changes(b, y);
  ch.push_back(b.Columns);
  int x = 0;
  bool black = false;
  for (int c : ch) {
    PutRun(w, black, c - x);
    x = c;
    black = !black;
    if (x == b.Columns) break;
  }
}

// Uncompressed-mode pixels [0, m) of row y, then the exit code naming the colour at m.
void EncodeUncompressedStart(TBitWriter& w, const TFaxBitmap& b, int y, int m) {
  w.Put(0x0F, 10);  // extension 0000001 + 111
  int whites = 0;
  for (int x = 0; x < m; ++x) {
    if (!b.Get(x, y)) {
      if (++whites == 5) {
        w.Put(1, 6);  // 000001: five white pixels
        whites = 0;
      }
      continue;
    }
    w.Put(1, whites + 1);  // whites zeros, then 1 (the black pixel)
    whites = 0;
  }
  w.Put(1, 6 + whites + 1);  // exit code
  w.PutBit(m < b.Columns && b.Get(m, y));
}

void Encode2D(TBitWriter& w, const TFaxBitmap& b, int y, const TFaxBitmap* ref, int refY, int uncompressedPixels) {
  const int C = b.Columns;
  std::vector<int> cur = Changes(b, y);
  std::vector<int> rf = ref ? Changes(*ref, refY) : std::vector<int>();
  auto nextCur = [&](int after) {
    for (int c : cur)
      if (c > after) return c;
    return C;
  };
  auto nextRef = [&](int after, int parity) {  // parity 0: change to black
    for (size_t i = 0; i < rf.size(); ++i)
      if (rf[i] > after && int(i % 2) == parity) return rf[i];
    return C;
  };
  int a0 = -1;
  bool black = false;
  if (uncompressedPixels > 0) {
    const int m = std::min(uncompressedPixels, C);
    EncodeUncompressedStart(w, b, y, m);
    a0 = m;
    black = m < C && b.Get(m, y);
    if (m == C) return;
  }
  while (a0 < C) {
    const int a1 = nextCur(a0);
    const int a2 = nextCur(a1);
    const int b1 = nextRef(a0, black ? 1 : 0);
    int b2 = C;
    for (int c : rf)
      if (c > b1) {
        b2 = c;
        break;
      }
    if (b2 < a1) {
      w.Put(1, 4);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      static const std::map<int, std::pair<uint32_t, int>> vcodes = {
          {0, {1, 1}}, {1, {3, 3}}, {2, {3, 6}}, {3, {3, 7}}, {-1, {2, 3}}, {-2, {2, 6}}, {-3, {2, 7}}};
      auto v = vcodes.at(a1 - b1);
      w.Put(v.first, v.second);
      a0 = a1;
      black = !black;
    } else {
      w.Put(1, 3);
      PutRun(w, black, a1 - std::max(a0, 0));
      PutRun(w, !black, a2 - a1);
      a0 = a2;
    }
  }
}

struct TEncodeOptions {
  int K = -1;                 // < 0 Group 4, 0 one-dimensional, > 0 two-dimensional every K
  bool EndOfLine = false;     // Group 3 one-dimensional: an EOL before each line
  bool ByteAlign = false;     // lines start on byte boundaries (after their EOL, or as below)
  char Fill = 'A';            // with EOLs: 'A' zeros in front of each EOL so that it ends on a
                              // byte boundary, 'B' the EOL itself starts on one
  bool EndOfBlock = true;     // EOFB (Group 4) or RTC (Group 3) after the last line
  int UncompressedEvery = 0;  // Group 4: every n-th row starts with uncompressed pixels
  int UncompressedPixels = 23;
};

TCCITTByteArray Encode(const TFaxBitmap& b, const TEncodeOptions& o) {
  TBitWriter w;
  auto putEol = [&]() {
    if (o.ByteAlign && o.Fill == 'A') {
      while ((w.Count + 12) % 8 != 0) w.PutBit(0);
    } else if (o.ByteAlign) {
      w.Align();
    }
    PutCode(w, codes::EndOfLine);
  };
  for (int y = 0; y < b.Rows; ++y) {
    if (o.K < 0) {
      const int unc = o.UncompressedEvery > 0 && y % o.UncompressedEvery == 1 ? o.UncompressedPixels : 0;
      Encode2D(w, b, y, y > 0 ? &b : nullptr, y - 1, unc);
      if (o.ByteAlign) w.Align();
    } else if (o.K == 0) {
      if (o.EndOfLine)
        putEol();
      else if (o.ByteAlign)
        w.Align();
      Encode1D(w, b, y);
    } else {
      putEol();
      const bool oneD = y % o.K == 0;
      w.PutBit(oneD);
      if (oneD)
        Encode1D(w, b, y);
      else
        Encode2D(w, b, y, &b, y - 1, 0);
    }
  }
  if (o.EndOfBlock) {
    if (o.K < 0) {
      PutCode(w, codes::EndOfLine);
      PutCode(w, codes::EndOfLine);
    } else {
      for (int i = 0; i < 6; ++i) {
        putEol();
        if (o.K > 0) w.PutBit(1);
      }
    }
  }
  return w.Bytes;
}

// ---- decoding helpers --------------------------------------------------------------------------

struct TDecoded {
  bool Ok = false;
  std::string Error;
  int DecodedLines = 0;
  TCCITTByteArray Bits;
};

// Runs the routine that K selects, into a zero-filled output, as the image decoder does.
TDecoded Decode(const TCCITTByteArray& data, int k, int columns, int rows, bool align = false, int bitsPerComponent = 1,
                size_t outputSize = SIZE_MAX) {
  TDecoded d;
  d.Bits.assign(outputSize != SIZE_MAX ? outputSize : size_t((columns + 7) / 8) * size_t(rows), 0);
  TVPLCCITTDecoder decoder(columns, rows, align, bitsPerComponent);
  if (k < 0) {
    d.Ok = decoder.DecodeGroup4(d.Bits, data);
  } else if (k == 0) {
    d.Ok = decoder.DecodeGroup3OneD(d.Bits, data);
  } else {
    try {
      decoder.DecodeGroup3TwoD(d.Bits, data);
      d.Ok = true;
    } catch (const platform::EInvalidOperation& e) {
      d.Error = e.what();
    }
  }
  if (d.Error.empty()) d.Error = decoder.ErrorText;
  d.DecodedLines = decoder.DecodedLines;
  return d;
}

TCCITTByteArray FaxBytes(const std::string& s) { return TCCITTByteArray(s.begin(), s.end()); }
std::string Str(const TCCITTByteArray& b) { return std::string(b.begin(), b.end()); }

// libtiff's fax decoder through `tiffcp -c none`: the rows of every page, 1 = black.
// Empty when libtiff fails or complains (no reference). Data this code wrote (MustDecode) is data
// libtiff decodes without a word: there its failure or complaint is a check not made.
std::optional<std::vector<TCCITTByteArray>> LibTiffDecode(const std::string& tiff, bool MustDecode = false) {
  if (!qmtest::HaveTool("tiffcp")) return std::nullopt;
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "in.tif", tiff);
  auto r = qmtest::Run({"tiffcp", "-c", "none", (dir / "in.tif").string(), (dir / "out.tif").string()}, 60);
  if (MustDecode && r.exitCode == 0 && !r.err.empty()) qmtest::OracleGaveNoAnswer("tiffcp", "it complains: " + r.err);
  if (MustDecode ? !qmtest::OracleAnswered("tiffcp", r) : r.exitCode != 0) return std::nullopt;
  if (!r.err.empty()) return std::nullopt;
  std::vector<TCCITTByteArray> pages;
  for (const TTiffPage& pg : ReadTiff(qmtest::ReadFile(dir / "out.tif"))) {
    if (pg.Compression != 1 || pg.BitsPerSample != 1 || pg.Photometric > 1) return std::nullopt;
    std::string all;
    for (const auto& s : pg.Strips) all += s;
    TCCITTByteArray rows = FaxBytes(all);
    if (pg.FillOrder == 2)
      for (auto& b : rows) b = Reverse(b);
    // Black is 1 in the decoder's output; a BlackIsZero page stores black as 0.
    if (pg.Photometric == 1)
      for (auto& b : rows) b = uint8_t(~b);
    const size_t stride = (pg.Width + 7) / 8;
    rows.resize(stride * pg.Height, 0);
    if (pg.Width % 8 != 0)  // padding bits are not pixels
      for (size_t y = 0; y < pg.Height; ++y) rows[y * stride + stride - 1] &= uint8_t(0xFF00 >> (pg.Width % 8));
    pages.push_back(rows);
  }
  if (pages.empty()) return std::nullopt;
  return pages;
}

std::optional<TCCITTByteArray> LibTiffReference(const TCCITTByteArray& data, int k, int columns, int rows,
                                                bool MustDecode = false) {
  TTiffPage pg;
  pg.Width = uint32_t(columns);
  pg.Height = uint32_t(rows);
  pg.Compression = k < 0 ? 4 : 3;
  pg.T4Options = k > 0 ? 1 : 0;
  pg.Strips = {Str(data)};
  auto pages = LibTiffDecode(WriteTiff(pg), MustDecode);
  if (!pages || pages->size() != 1) return std::nullopt;
  return pages->front();
}

// Nothing when qpdf does not read the file, and then what it said in Said.
std::optional<std::vector<TPdfFaxImage>> FindFaxImages(const fs::path& pdf, std::string& Said) {
  auto r = qmtest::RunCached(
      {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none", pdf.string()}, 120);
  if (r.exitCode != 0 && r.exitCode != 3) {
    Said = "exit " + std::to_string(r.exitCode) + ": " + r.err.substr(0, 2000);
    return std::nullopt;
  }
  return ParseFaxImages(r.out);
}

std::vector<fs::path> CorpusPdfsWithFax() {
  std::vector<fs::path> out;
  for (const fs::path& p : qmtest::CorpusFiles("pdf", ".pdf")) {
    std::string bytes = qmtest::ReadFile(p);
    if (bytes.find("CCITTFax") != std::string::npos) out.push_back(p);
  }
  return out;
}

}  // namespace

// ---- the code word lists -----------------------------------------------------------------------

TEST(CCITTCodes, EachColourSetIsPrefixFreeAndComplete) {
  auto check = [](std::vector<codes::TCCITTCodeWord> set, const char* name) {
    for (size_t i = 0; i < set.size(); ++i)
      for (size_t j = 0; j < set.size(); ++j) {
        if (i == j) continue;
        const auto& a = set[i];
        const auto& b = set[j];
        if (a.Bits <= b.Bits) {
          EXPECT_NE(uint32_t(b.Code) >> (b.Bits - a.Bits), uint32_t(a.Code))
              << name << ": code for " << a.Value << " is a prefix of the code for " << b.Value;
        }
      }
  };
  std::vector<codes::TCCITTCodeWord> white(std::begin(codes::WhiteTerminating), std::end(codes::WhiteTerminating));
  white.insert(white.end(), std::begin(codes::WhiteMakeUp), std::end(codes::WhiteMakeUp));
  white.insert(white.end(), std::begin(codes::ExtendedMakeUp), std::end(codes::ExtendedMakeUp));
  std::vector<codes::TCCITTCodeWord> black(std::begin(codes::BlackTerminating), std::end(codes::BlackTerminating));
  black.insert(black.end(), std::begin(codes::BlackMakeUp), std::end(codes::BlackMakeUp));
  black.insert(black.end(), std::begin(codes::ExtendedMakeUp), std::end(codes::ExtendedMakeUp));
  white.push_back(codes::EndOfLine);
  black.push_back(codes::EndOfLine);
  check(white, "white");
  check(black, "black");
  check(std::vector<codes::TCCITTCodeWord>(std::begin(codes::ModeCodes), std::end(codes::ModeCodes)), "mode");
  // Every 13-bit pattern that does not start with eight zeros begins a code word of each colour;
  // the mode codes cover all of their 7-bit patterns.
  auto covered = [](const std::vector<codes::TCCITTCodeWord>& set, int bits, uint32_t pattern) {
    for (const auto& c : set)
      if (c.Bits <= bits && (pattern >> (bits - c.Bits)) == c.Code) return true;
    return false;
  };
  for (uint32_t p = 1u << 5; p < (1u << 13); ++p) {
    EXPECT_TRUE(covered(white, 13, p)) << "white " << p;
    EXPECT_TRUE(covered(black, 13, p)) << "black " << p;
  }
  for (uint32_t p = 0; p < 128; ++p)
    EXPECT_TRUE(covered({std::begin(codes::ModeCodes), std::end(codes::ModeCodes)}, 7, p));
  // Runs are complete and in order.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(codes::WhiteTerminating[i].Value, i);
    EXPECT_EQ(codes::BlackTerminating[i].Value, i);
  }
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(codes::WhiteMakeUp[i].Value, 64 * (i + 1));
    EXPECT_EQ(codes::BlackMakeUp[i].Value, 64 * (i + 1));
  }
  for (int i = 0; i < 13; ++i) EXPECT_EQ(codes::ExtendedMakeUp[i].Value, 1792 + 64 * i);
}

// ---- round trips through the test encoder ------------------------------------------------------

struct TRoundTrip {
  const char* Name;
  const char* Picture;
  int Columns, Rows;
  TEncodeOptions Options;
};

class CCITTRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(CCITTRoundTrip, DecodesToTheOriginalBitmap) {
  const TRoundTrip& c = GetParam();
  const TFaxBitmap picture = MakePicture(c.Picture, c.Columns, c.Rows);
  const TCCITTByteArray data = Encode(picture, c.Options);
  const TDecoded d = Decode(data, c.Options.K, c.Columns, c.Rows, c.Options.ByteAlign);
  EXPECT_TRUE(d.Ok) << d.Error;
  EXPECT_EQ(d.DecodedLines, c.Rows);
  EXPECT_TRUE(d.Bits == picture.Bits) << FirstDifference(d.Bits, picture.Bits, picture.Stride());
  // Without the end-of-block code the same rows come out.
  if (c.Options.EndOfBlock) {
    TEncodeOptions o = c.Options;
    o.EndOfBlock = false;
    const TDecoded e = Decode(Encode(picture, o), o.K, c.Columns, c.Rows, o.ByteAlign);
    EXPECT_TRUE(e.Ok) << e.Error;
    EXPECT_TRUE(e.Bits == picture.Bits) << FirstDifference(e.Bits, picture.Bits, picture.Stride());
  }
}

TEncodeOptions G4(bool align = false, int uncompressed = 0) {
  TEncodeOptions o;
  o.K = -1;
  o.ByteAlign = align;
  o.UncompressedEvery = uncompressed;
  return o;
}
TEncodeOptions G31D(bool eol, bool align, char fill = 'A') {
  TEncodeOptions o;
  o.K = 0;
  o.EndOfLine = eol;
  o.ByteAlign = align;
  o.Fill = fill;
  return o;
}
TEncodeOptions G32D(int k, bool align = false, char fill = 'A') {
  TEncodeOptions o;
  o.K = k;
  o.ByteAlign = align;
  o.Fill = fill;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Synthetic, CCITTRoundTrip,
    ::testing::Values(
        TRoundTrip{"G4Text", "text", 300, 120, G4()}, TRoundTrip{"G4Noise", "noise", 203, 40, G4()},
        TRoundTrip{"G4Checker", "checker", 64, 16, G4()}, TRoundTrip{"G4CheckerOdd", "checker", 67, 9, G4()},
        TRoundTrip{"G4Long", "long", 9000, 12, G4()}, TRoundTrip{"G4Black", "black", 100, 5, G4()},
        TRoundTrip{"G4Edges", "edges", 97, 30, G4()}, TRoundTrip{"G4OneColumn", "noise", 1, 30, G4()},
        TRoundTrip{"G4ByteAligned", "text", 301, 50, G4(true)},
        TRoundTrip{"G4Uncompressed", "noise", 120, 30, G4(false, 3)},
        TRoundTrip{"G4UncompressedText", "text", 77, 40, G4(false, 2)},
        TRoundTrip{"G4UncompressedWholeLine", "edges", 23, 12, G4(false, 2)},
        TRoundTrip{"G3OneDPlain", "text", 300, 60, G31D(false, false)},
        TRoundTrip{"G3OneDEndOfLine", "text", 300, 60, G31D(true, false)},
        TRoundTrip{"G3OneDAligned", "noise", 203, 30, G31D(false, true)},
        TRoundTrip{"G3OneDAlignedEndOfLine", "text", 203, 30, G31D(true, true)},
        TRoundTrip{"G3OneDAlignedEndOfLineAtBoundary", "noise", 203, 30, G31D(true, true, 'B')},
        TRoundTrip{"G3OneDLong", "long", 9000, 10, G31D(true, false)},
        TRoundTrip{"G3OneDChecker", "checker", 33, 8, G31D(false, false)},
        TRoundTrip{"G3TwoDK2", "text", 300, 60, G32D(2)}, TRoundTrip{"G3TwoDK4Noise", "noise", 129, 30, G32D(4)},
        TRoundTrip{"G3TwoDK1", "edges", 50, 20, G32D(1)}, TRoundTrip{"G3TwoDAligned", "text", 211, 40, G32D(3, true)},
        TRoundTrip{"G3TwoDAlignedNoise", "noise", 97, 40, G32D(2, true)},
        TRoundTrip{"G3TwoDAlignedEndOfLineAtBoundary", "noise", 97, 40, G32D(2, true, 'B')},
        TRoundTrip{"G3TwoDLong", "long", 9000, 10, G32D(2)}, TRoundTrip{"G3TwoDChecker", "checker", 40, 12, G32D(100)}),
    [](const ::testing::TestParamInfo<TRoundTrip>& i) { return std::string(i.param.Name); });

// ---- data written by libtiff -------------------------------------------------------------------

// libtiff encodes (tiffcp -c g3..., g4) and the decoder must give back the original bitmap.
TEST(CCITTLibTiff, EncodedByLibTiffDecodesToTheOriginal) {
  if (!qmtest::HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp not installed";
  struct TCase {
    const char* Scheme;
    int K;
  };
  const TCase schemes[] = {{"g3:1d", 0}, {"g3:1d:fill", 0}, {"g3:2d", 1}, {"g3:2d:fill", 1}, {"g4", -1}};
  const std::pair<const char*, std::pair<int, int>> pictures[] = {
      {"text", {1728, 80}}, {"noise", {123, 20}}, {"long", {7000, 9}}, {"checker", {96, 10}}, {"edges", {45, 33}}};
  qmtest::TempDir dir;
  for (const auto& [kind, size] : pictures) {
    const TFaxBitmap picture = MakePicture(kind, size.first, size.second, 7);
    TTiffPage raw;
    raw.Width = uint32_t(picture.Columns);
    raw.Height = uint32_t(picture.Rows);
    raw.Strips = {Str(picture.Bits)};
    qmtest::WriteFile(dir / "raw.tif", WriteTiff(raw));
    for (const TCase& s : schemes) {
      SCOPED_TRACE(std::string(kind) + " " + s.Scheme);
      auto r = qmtest::Run(
          {"tiffcp", "-c", s.Scheme, "-r", "100000", (dir / "raw.tif").string(), (dir / "enc.tif").string()}, 60);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      auto pages = ReadTiff(qmtest::ReadFile(dir / "enc.tif"));
      ASSERT_EQ(pages.size(), 1u);
      ASSERT_EQ(pages[0].Strips.size(), 1u);
      const TDecoded d = Decode(FaxBytes(pages[0].Strips[0]), s.K, picture.Columns, picture.Rows);
      EXPECT_TRUE(d.Ok) << d.Error;
      EXPECT_TRUE(d.Bits == picture.Bits) << FirstDifference(d.Bits, picture.Bits, picture.Stride());
    }
  }
}

// Our test encoder's output, decoded by libtiff, is the original too: the encoder (and with it
// the round-trip tests) is checked against an independent decoder.
TEST(CCITTLibTiff, TestEncoderAgreesWithLibTiff) {
  if (!qmtest::HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp not installed";
  for (const char* kind : {"text", "noise", "long", "checker"}) {
    const TFaxBitmap picture = MakePicture(kind, kind == std::string("long") ? 6000 : 150, 20, 3);
    for (const TEncodeOptions& o : {G4(), G31D(true, false), G32D(3)}) {
      auto ref = LibTiffReference(Encode(picture, o), o.K, picture.Columns, picture.Rows);
      ASSERT_TRUE(ref.has_value()) << kind << " K=" << o.K;
      EXPECT_TRUE(*ref == picture.Bits) << kind << " K=" << o.K << ": "
                                        << FirstDifference(*ref, picture.Bits, picture.Stride());
    }
  }
}

// ---- the corpus --------------------------------------------------------------------------------

// Every fax image of the corpus PDFs decodes as libtiff (or, where libtiff cannot take the data,
// MuPDF's filter) decodes it.
TEST(CCITTCorpus, PdfImagesMatchAnIndependentDecoder) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  int compared = 0, images = 0, byMuPDF = 0;
  std::string without, said;
  const std::vector<fs::path> Files = CorpusPdfsWithFax();
  for (const fs::path& pdf : Files) {
    auto found = FindFaxImages(pdf, said);
    if (!found) continue;
    for (const TPdfFaxImage& img : *found) {
      SCOPED_TRACE(pdf.filename().string() + " " + img.Object);
      ++images;
      const int rows = img.Params.Rows > 0 ? img.Params.Rows : img.Height;
      const int columns = img.Params.Columns;
      std::optional<TCCITTByteArray> ref;
      if (!img.Params.EncodedByteAlign) ref = LibTiffReference(img.Data, img.Params.K, columns, rows);
      TCCITTByteArray ours;
      pdfbase::TCCITTFaxResult res = pdfbase::DecodeCCITTFax(img.Data, img.Params, img.Height, ours);
      // Decoded into a string from the data's bytes, the same samples and the same account of them.
      std::string held;
      const pdfbase::TCCITTFaxResult resHeld =
          pdfbase::DecodeCCITTFax(img.Data.data(), img.Data.size(), img.Params, img.Height, held);
      EXPECT_TRUE(std::equal(held.begin(), held.end(), ours.begin(), ours.end(),
                             [](char a, uint8_t b) { return uint8_t(a) == b; }));
      EXPECT_EQ(std::tie(resHeld.Ok, resHeld.Rows, resHeld.RowBytes, resHeld.DecodedRows, resHeld.Error),
                std::tie(res.Ok, res.Rows, res.RowBytes, res.DecodedRows, res.Error));
      if (ref) {
        // libtiff gives 1 for black, as the decoder does; undo the filter's polarity.
        if (!img.Params.BlackIs1)
          for (auto& b : ours) b = uint8_t(~b);
        const int stride = (columns + 7) / 8;
        if (columns % 8 != 0) {
          for (int y = 0; y < rows; ++y) ours[size_t(y * stride + stride - 1)] &= uint8_t(0xFF00 >> (columns % 8));
        }
        EXPECT_TRUE(res.Ok) << res.Error;
        EXPECT_TRUE(ours == *ref) << "libtiff: " << FirstDifference(ours, *ref, stride);
        ++compared;
        continue;
      }
      const std::string num = img.Object.substr(0, img.Object.find(' '));
      auto m = qmtest::HaveTool("mutool") ? qmtest::RunCached({"mutool", "show", "-b", pdf.string(), num}, 60)
                                          : qmtest::RunResult();
      if (m.exitCode != 0 || !m.err.empty()) {
        without += " " + pdf.filename().string() + ":" + num;
        continue;
      }
      ++byMuPDF;
      EXPECT_TRUE(res.Ok) << res.Error;
      EXPECT_TRUE(ours == FaxBytes(m.out)) << "mutool: " << FirstDifference(ours, FaxBytes(m.out), (columns + 7) / 8);
      ++compared;
    }
  }
  if (Files.empty()) QM_SKIP_CORPUS("no fax images in the corpus");
  // The files hold fax images by their bytes: none listed is an oracle that gave nothing.
  if (images == 0) return qmtest::OracleGaveNoAnswer("qpdf", "it listed no fax image of the corpus; last " + said);
  EXPECT_GT(compared, 0);
  RecordProperty("compared", compared);
  std::printf("fax images compared: %d of %d (%d with MuPDF, the others with libtiff); no reference:%s\n", compared,
              images, byMuPDF, without.c_str());
}

// The corpus's fax TIFFs: every strip decodes as libtiff decodes the file.
TEST(CCITTCorpus, TiffImagesMatchLibTiff) {
  if (!qmtest::HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp not installed";
  int compared = 0;
  for (const char* ext : {".tif", ".tiff"}) {
    for (const fs::path& file : qmtest::CorpusFiles("img", ext)) {
      const std::string bytes = qmtest::ReadFile(file);
      auto pages = ReadTiff(bytes);
      bool fax = !pages.empty();
      for (const auto& pg : pages) fax = fax && pg.Compression >= 2 && pg.Compression <= 4;
      if (!fax) continue;
      SCOPED_TRACE(file.filename().string());
      auto ref = LibTiffDecode(bytes);
      if (!ref || ref->size() != pages.size()) continue;  // no reference
      for (size_t i = 0; i < pages.size(); ++i) {
        const TTiffPage& pg = pages[i];
        const int columns = int(pg.Width);
        const int stride = (columns + 7) / 8;
        TCCITTByteArray ours;
        bool ok = true;
        for (size_t s = 0; s < pg.Strips.size(); ++s) {
          const int rows = int(std::min<uint64_t>(pg.RowsPerStrip, pg.Height - s * pg.RowsPerStrip));
          TCCITTByteArray data = FaxBytes(pg.Strips[s]);
          if (pg.FillOrder == 2)
            for (auto& b : data) b = Reverse(b);
          // Compression 2 is modified Huffman with byte-aligned rows and no EOLs.
          const int k = pg.Compression == 4 ? -1 : pg.Compression == 3 && (pg.T4Options & 1) ? 1 : 0;
          const TDecoded d = Decode(data, k, columns, rows, pg.Compression == 2);
          ok = ok && d.Ok;
          EXPECT_TRUE(d.Ok) << "page " << i << " strip " << s << ": " << d.Error;
          ours.insert(ours.end(), d.Bits.begin(), d.Bits.end());
        }
        ours.resize(size_t(stride) * pg.Height, 0);
        EXPECT_TRUE(ours == (*ref)[i]) << "page " << i << ": " << FirstDifference(ours, (*ref)[i], stride);
        ++compared;
      }
    }
  }
  if (compared == 0) QM_SKIP_CORPUS("no fax TIFFs with a reference in the corpus");
  std::printf("fax TIFF pages compared: %d\n", compared);
}

// ---- behaviour at the edges --------------------------------------------------------------------

namespace {

// Data from a string of '0' and '1' (other characters are ignored), padded with zeros.
TCCITTByteArray BitsOf(const std::string& text) {
  TBitWriter w;
  for (char c : text)
    if (c == '0' || c == '1') w.PutBit(c - '0');
  return w.Bytes;
}

std::string Bin(const TCCITTByteArray& data) {  // for messages
  std::string s;
  for (uint8_t b : data)
    for (int i = 7; i >= 0; --i) s.push_back('0' + ((b >> i) & 1));
  return s;
}

bool AllZero(const TCCITTByteArray& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

const char* const kEOL = "000000000001";

}  // namespace

TEST(CCITTDecoder, Group4EndOfBlockLeavesTheRestWhite) {
  const TFaxBitmap picture = MakePicture("text", 150, 10);
  const TDecoded d = Decode(Encode(picture, G4()), -1, 150, 25);
  EXPECT_TRUE(d.Ok) << d.Error;
  EXPECT_EQ(d.DecodedLines, 10);
  const size_t half = picture.Bits.size();
  EXPECT_TRUE(std::equal(picture.Bits.begin(), picture.Bits.end(), d.Bits.begin()));
  EXPECT_TRUE(std::all_of(d.Bits.begin() + long(half), d.Bits.end(), [](uint8_t v) { return v == 0; }));
}

TEST(CCITTDecoder, Group4ExtensionOtherThanUncompressedFailsWithAClearedOutput) {
  const TFaxBitmap picture = MakePicture("text", 64, 6);
  TCCITTByteArray data = Encode(picture, G4(false));
  data.resize(data.size() - 3);  // drop the EOFB
  TBitWriter w;
  // Row 6 starts with extension code 0000001 followed by 110: not uncompressed mode.
  const TDecoded d = Decode(BitsOf(Bin(data).substr(0, size_t(Bin(data).size()))), -1, 64, 6);
  ASSERT_TRUE(d.Ok);
  const TDecoded bad = Decode(BitsOf("1 1 1 0000001110 1 1"), -1, 8, 4);
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Error, "Invalid code encountered while decoding 2D group 4 compressed data.");
  EXPECT_TRUE(AllZero(bad.Bits));
  // The same after painted rows: they are cleared too.
  const TDecoded bad2 = Decode(BitsOf("001 0111 0011 1 0000001101"), -1, 8, 3);
  EXPECT_FALSE(bad2.Ok);
  EXPECT_TRUE(AllZero(bad2.Bits));
}

TEST(CCITTDecoder, UncompressedModeGolden) {
  // Row 0 uncompressed: "01" W B, "1" B, "001" W W B, "01" W B, exit with no white, next white;
  // row 1 repeats it with V0 codes.
  const TDecoded d = Decode(BitsOf("0000001111 01 1 001 01 0000001 0  111111"), -1, 8, 2);
  EXPECT_TRUE(d.Ok) << d.Error;
  EXPECT_EQ(d.Bits, (TCCITTByteArray{0x65, 0x65}));
  // Five white pixels (000001), exit after two more white ones naming black as the next colour
  // (00000000 1 then 1), then V0 against the white line above ends the black run at the edge.
  const TDecoded e = Decode(BitsOf("0000001111 000001 000000001 1 1"), -1, 10, 1);
  EXPECT_TRUE(e.Ok) << e.Error;
  EXPECT_EQ(e.Bits, (TCCITTByteArray{0x01, 0xC0}));
  // Data that ends inside uncompressed mode keeps the rows before it.
  const TDecoded f = Decode(BitsOf("1 0000001111 01 000"), -1, 8, 3);
  EXPECT_FALSE(f.Ok);
  EXPECT_EQ(f.DecodedLines, 1);
}

TEST(CCITTDecoder, Group3OneDWithAndWithoutEndOfLineAndAShortLine) {
  const TFaxBitmap picture = MakePicture("text", 120, 12);
  const TDecoded plain = Decode(Encode(picture, G31D(false, false)), 0, 120, 12);
  const TDecoded eol = Decode(Encode(picture, G31D(true, false)), 0, 120, 12);
  EXPECT_TRUE(plain.Ok && eol.Ok);
  EXPECT_EQ(plain.Bits, picture.Bits);
  EXPECT_EQ(eol.Bits, picture.Bits);
  // Row 0 is white 3, black 5; row 1 has an EOL where its first white code should be.
  const TDecoded shortLine = Decode(BitsOf(std::string(kEOL) + "1000 0011" + kEOL + kEOL + "10011"), 0, 8, 3);
  EXPECT_FALSE(shortLine.Ok);
  EXPECT_EQ(shortLine.DecodedLines, 1);
  EXPECT_EQ(shortLine.Bits, (TCCITTByteArray{0x1F, 0, 0}));
  // A black run cut short by an EOL ends its line; the next line is found at that EOL.
  const TDecoded blackShort =
      Decode(BitsOf(std::string(kEOL) + "1000 11 000111" + kEOL + "1000 0011" + kEOL + "10011"), 0, 8, 3);
  EXPECT_TRUE(blackShort.Ok) << blackShort.Error;
  EXPECT_EQ(blackShort.DecodedLines, 0);
  EXPECT_EQ(blackShort.Bits, (TCCITTByteArray{0x18, 0x1F, 0x00}));
}

TEST(CCITTDecoder, Group3TwoDFindsLinesByTheirEOL) {
  // Row 0 (1-D): white 3, black 5. Row 1 (2-D): V0 V0 (the same). Garbage that holds no eleven
  // zeros sits between the lines.
  const std::string data =
      std::string(kEOL) + "1" + "1000 0011" + "1011010001" + kEOL + "0" + "1 1" + "0110" + kEOL + "1" + "10011";
  const TDecoded d = Decode(BitsOf(data), 1, 8, 3);
  EXPECT_TRUE(d.Ok) << d.Error;
  EXPECT_EQ(d.Bits, (TCCITTByteArray{0x1F, 0x1F, 0x00}));
  // A one-dimensional line that meets an EOL early ends there; decoding goes on at that EOL.
  const TDecoded early = Decode(
      BitsOf(std::string(kEOL) + "1" + "1000 0011" + kEOL + "1" + "1000" + kEOL + "0" + "1 1" + kEOL + "1" + "10011"),
      1, 8, 4);
  EXPECT_TRUE(early.Ok) << early.Error;
  EXPECT_EQ(early.DecodedLines, 1);
  // Row 2 codes V0 V0 against row 1, whose only element is the end of its white run.
  EXPECT_EQ(early.Bits, (TCCITTByteArray{0x1F, 0x00, 0x1F, 0x00}));
  const TDecoded none = Decode(BitsOf("1000 0011 1 1 0101 1 1111 0001"), 1, 8, 2);
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.Error, "EOL not found");
}

TEST(CCITTDecoder, ByteAlignedLinesSkipTheRestOfTheirByte) {
  // White 4, black 4 takes 7 bits; the eighth bit (set here) is skipped.
  const TDecoded oneD = Decode(BitsOf("1011 011 1  1011 011 1"), 0, 8, 2, true);
  EXPECT_TRUE(oneD.Ok) << oneD.Error;
  EXPECT_EQ(oneD.Bits, (TCCITTByteArray{0x0F, 0x0F}));
  // Group 4: horizontal, white 4, black 4 (10 bits), rest of the second byte skipped; then V0 V0.
  const TDecoded g4 = Decode(BitsOf("001 1011 011 111111  11 111111"), -1, 8, 2, true);
  EXPECT_TRUE(g4.Ok) << g4.Error;
  EXPECT_EQ(g4.Bits, (TCCITTByteArray{0x0F, 0x0F}));
  // Without alignment the same data goes wrong.
  EXPECT_NE(Decode(BitsOf("1011 011 1  1011 011 1"), 0, 8, 2, false).Bits, oneD.Bits);
}

TEST(CCITTDecoder, PartialLastBytesAndOvershootingRunsStayInsideTheRow) {
  const TDecoded black = Decode(Encode(MakePicture("black", 13, 3), G4()), -1, 13, 3);
  EXPECT_TRUE(black.Ok);
  EXPECT_EQ(black.Bits, (TCCITTByteArray{0xFF, 0xF8, 0xFF, 0xF8, 0xFF, 0xF8}));
  // Horizontal mode: white 4, black 10 on an 8-pixel row; the next row repeats the change.
  const TDecoded h = Decode(BitsOf("001 1011 0000100  1 1"), -1, 8, 2);
  EXPECT_TRUE(h.Ok) << h.Error;
  EXPECT_EQ(h.Bits, (TCCITTByteArray{0x0F, 0x0F}));
  // One-dimensional: white 4, black 10 ends the line; nothing reaches the next row.
  const TDecoded oneD = Decode(BitsOf("1011 0000100"), 0, 8, 1);
  EXPECT_TRUE(oneD.Ok) << oneD.Error;
  EXPECT_EQ(oneD.Bits, (TCCITTByteArray{0x0F}));
  const TDecoded wide = Decode(BitsOf("1011 0000100"), 0, 8, 1, false, 1, 2);
  EXPECT_EQ(wide.Bits, (TCCITTByteArray{0x0F, 0x00}));
}

TEST(CCITTDecoder, Group4LineBoundFollowsBitsPerComponent) {
  const TFaxBitmap picture = MakePicture("text", 40, 17);
  const TCCITTByteArray data = Encode(picture, G4());
  // Rows 3 at 8 bits per component: lines 0 .. 16, as far as the output holds them.
  const TDecoded eight = Decode(data, -1, 40, 3, false, 8, picture.Bits.size());
  EXPECT_TRUE(eight.Ok) << eight.Error;
  EXPECT_EQ(eight.DecodedLines, 17);
  EXPECT_EQ(eight.Bits, picture.Bits);
  // A smaller output ends the lines where it ends.
  const TDecoded fits = Decode(data, -1, 40, 3, false, 8, 5 * 5);
  EXPECT_TRUE(fits.Ok);
  EXPECT_EQ(fits.DecodedLines, 5);
  const TDecoded zero = Decode(data, -1, 40, 3, false, 0);
  EXPECT_TRUE(zero.Ok);
  EXPECT_EQ(zero.DecodedLines, 1);
  EXPECT_TRUE(std::equal(picture.Bits.begin(), picture.Bits.begin() + 5, zero.Bits.begin()));
  EXPECT_TRUE(std::all_of(zero.Bits.begin() + 5, zero.Bits.end(), [](uint8_t v) { return v == 0; }));
}

// Each failure and its message, per routine.
TEST(CCITTDecoder, FailuresAndMessages) {
  struct TCase {
    const char* Name;
    int K;
    int Columns, Rows;
    std::string Bits;
    const char* Message;
  };
  const std::string H = "001", row0 = std::string(kEOL) + "1" + "1000 0011";  // 2-D data, row 0 1-D
  const TCase cases[] = {
      {"white code of length 0", 0, 8, 2, "1000 0011  000000001 11", "Invalid code encountered."},
      {"white code of length 0 in 2-D data", 1, 8, 2, row0 + kEOL + "1" + "000000001 11", "Invalid code encountered."},
      {"EOL in a white run", 1, 8, 2, row0 + kEOL + "0" + H + kEOL, "EOL code word encountered in White run."},
      {"EOL in a black run", 1, 8, 2, row0 + kEOL + "0" + H + "0111" + kEOL, "EOL code word encountered in Black run."},
      {"first line two-dimensional", 1, 8, 2, std::string(kEOL) + "0" + "1 1", "First scanline must be 1D encoded."},
      {"extension in Group 3", 1, 8, 2, row0 + kEOL + "0" + "0000001111",
       "Invalid code encountered while decoding 2D group 3 compressed data."},
      {"all-zero prefix in Group 3", 1, 8, 2, row0 + kEOL + "0" + "1" + "0000000 1",
       "Invalid code encountered while decoding 2D group 3 compressed data."},
      {"no further EOL", 1, 8, 3, row0 + kEOL + "0" + "1 1 1111", "EOL not found"},
      {"EOL in a white run (Group 4)", -1, 8, 2, H + kEOL, "EOL code word encountered in White run."},
      {"EOL in a black run (Group 4)", -1, 8, 2, H + "0111" + kEOL, "EOL code word encountered in Black run."},
      {"bad extension (Group 4)", -1, 8, 2, "0000001000",
       "Invalid code encountered while decoding 2D group 4 compressed data."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDecoded d = Decode(BitsOf(c.Bits), c.K, c.Columns, c.Rows);
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Error, c.Message);
    if (c.K < 0) {
      EXPECT_TRUE(AllZero(d.Bits));
    }
  }
  // The two-dimensional routine raises the platform's invalid-operation exception.
  TCCITTByteArray out(2, 0);
  TVPLCCITTDecoder decoder(8, 2, false, 1);
  EXPECT_THROW(decoder.DecodeGroup3TwoD(out, BitsOf("1111")), platform::EInvalidOperation);
}

TEST(CCITTDecoder, SizesOverTheLimitFailBeforeAllocating) {
  const pdfbase::TCCITTLimits limits{10000, int64_t(1) << 30};
  TCCITTByteArray out(size_t(13) * 100, 0);
  const TCCITTByteArray data = BitsOf("1111111111111111");
  {
    TVPLCCITTDecoder d(100, 101, false, 1, limits);
    EXPECT_FALSE(d.DecodeGroup4(out, data));
    EXPECT_FALSE(d.DecodeGroup3OneD(out, data));
    EXPECT_THROW(d.DecodeGroup3TwoD(out, data), platform::EInvalidOperation);
  }
  for (auto [columns, rows] : {std::pair{0, 5}, std::pair{-8, 5}, std::pair{8, -1}, std::pair{INT32_MAX, 1}}) {
    TVPLCCITTDecoder d(columns, rows, false, 1, limits);
    EXPECT_FALSE(d.DecodeGroup4(out, data)) << columns << "x" << rows;
    EXPECT_FALSE(d.DecodeGroup3OneD(out, data));
  }
  // An output smaller than Rows rows is refused too.
  TVPLCCITTDecoder small(16, 10, false, 1, limits);
  TCCITTByteArray tiny(19, 0);
  EXPECT_FALSE(small.DecodeGroup4(tiny, data));
  // The filter-style entry point allocates nothing for such sizes.
  TCCITTFaxParams p;
  p.K = -1;
  p.Columns = 100;
  TCCITTByteArray samples(5, 1);
  auto r = pdfbase::DecodeCCITTFax(data, p, 101, samples, limits);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(samples.empty());
  p.Columns = 50000;
  r = pdfbase::DecodeCCITTFax(data, p, 1, samples, limits);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(samples.empty());
  p.Columns = 100;
  r = pdfbase::DecodeCCITTFax(Encode(MakePicture("text", 100, 100), G4()), p, 100, samples, limits);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(samples.size(), 1300u);
}

TEST(CCITTDecoder, FilterEntryPointAppliesRowsAndBlackIs1) {
  const TFaxBitmap picture = MakePicture("text", 90, 14);
  const TCCITTByteArray data = Encode(picture, G32D(2));
  TCCITTFaxParams p;
  p.K = 2;
  p.Columns = 90;
  TCCITTByteArray samples;
  auto r = pdfbase::DecodeCCITTFax(data, p, 14, samples);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Rows, 14);
  EXPECT_EQ(r.RowBytes, 12);
  EXPECT_EQ(r.DecodedRows, 14);
  TCCITTByteArray inverted = picture.Bits;
  for (auto& b : inverted) b = uint8_t(~b);
  EXPECT_EQ(samples, inverted);
  p.BlackIs1 = true;
  p.Rows = 7;  // Rows wins over the image height
  r = pdfbase::DecodeCCITTFax(data, p, 14, samples);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(samples, TCCITTByteArray(picture.Bits.begin(), picture.Bits.begin() + 7 * 12));
  // A damaged stream reports the rows it got.
  p.Rows = 0;
  TCCITTByteArray cut(data.begin(), data.begin() + long(data.size() / 2));
  r = pdfbase::DecodeCCITTFax(cut, p, 14, samples);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_GT(r.DecodedRows, 0);
  EXPECT_LT(r.DecodedRows, 14);
}

// ---- damaged data ------------------------------------------------------------------------------

namespace {

struct TDamageCase {
  const char* Name;
  TEncodeOptions Options;
  const char* Picture;
  int Columns, Rows;
};

const TDamageCase kDamageCases[] = {
    {"G4", G4(), "text", 500, 80},
    {"G4Aligned", G4(true), "noise", 130, 30},
    {"G4Uncompressed", G4(false, 2), "noise", 60, 30},
    {"G3OneD", G31D(true, false), "text", 500, 80},
    {"G3OneDAligned", G31D(false, true), "noise", 130, 30},
    {"G3TwoD", G32D(3), "text", 500, 80},
    {"G3TwoDAligned", G32D(2, true), "long", 9000, 10},
};

TDecoded DecodeCase(const TDamageCase& c, const TCCITTByteArray& data) {
  return Decode(data, c.Options.K, c.Columns, c.Rows, c.Options.ByteAlign);
}

}  // namespace

// Data cut at every tenth of its length ends cleanly with the rows decoded before the cut.
TEST(CCITTDamage, TruncatedDataKeepsTheRowsBeforeTheCut) {
  for (const TDamageCase& c : kDamageCases) {
    const TFaxBitmap picture = MakePicture(c.Picture, c.Columns, c.Rows, 11);
    const TCCITTByteArray data = Encode(picture, c.Options);
    const size_t stride = size_t(picture.Stride());
    for (int tenth = 0; tenth < 10; ++tenth) {
      SCOPED_TRACE(std::string(c.Name) + " cut at " + std::to_string(tenth * 10) + "%");
      const TCCITTByteArray cut(data.begin(), data.begin() + long(data.size() * size_t(tenth) / 10));
      const TDecoded d = DecodeCase(c, cut);
      EXPECT_LE(d.DecodedLines, c.Rows);
      if (tenth == 9) {
        EXPECT_GT(d.DecodedLines, 0);
      }
      if (c.Options.K < 0 && AllZero(d.Bits) && !d.Ok) continue;  // damage rather than an end
      const size_t good = size_t(d.DecodedLines) * stride;
      EXPECT_TRUE(std::equal(d.Bits.begin(), d.Bits.begin() + long(good), picture.Bits.begin()));
      // Nothing is painted below the row where decoding stopped.
      if (good + stride < d.Bits.size()) {
        EXPECT_TRUE(std::all_of(d.Bits.begin() + long(good + stride), d.Bits.end(), [](uint8_t v) { return v == 0; }));
      }
    }
  }
}

// Flipped bytes end without a crash, a hang or an access outside the arrays (the sanitizers
// watch), with only the documented exception from the two-dimensional routine.
TEST(CCITTDamage, CorruptedDataEndsCleanly) {
  std::mt19937 rng(2024);
  for (const TDamageCase& c : kDamageCases) {
    const TFaxBitmap picture = MakePicture(c.Picture, c.Columns, c.Rows, 5);
    const TCCITTByteArray data = Encode(picture, c.Options);
    for (int round = 0; round < 60; ++round) {
      TCCITTByteArray bad = data;
      const int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
      const TDecoded d = DecodeCase(c, bad);
      EXPECT_LE(d.DecodedLines, c.Rows) << c.Name;
      EXPECT_EQ(d.Bits.size(), picture.Bits.size());
    }
  }
  // Hostile shapes: all zeros, all ones, every byte value repeated.
  for (int k : {-1, 0, 1})
    for (int v = 0; v < 256; v += 17) {
      const TDecoded d = Decode(TCCITTByteArray(300, uint8_t(v)), k, 77, 40, v % 2 == 1);
      EXPECT_LE(d.DecodedLines, 40);
    }
}

// A reference line of nothing but zeros (damaged data) leaves the searches for b1 empty-handed;
// a long line of such codes must not rescan the whole reference line for each code (that took
// minutes here before the search learned to start at the end after a miss).
TEST(CCITTDamage, MissedReferenceSearchesStayCheap) {
  const int columns = 100000, pairs = 45000;
  TBitWriter w;
  auto horizontalZeros = [&](bool blackFirst) {
    w.Put(1, 3);
    PutCode(w, blackFirst ? codes::BlackTerminating[0] : codes::WhiteTerminating[0]);
    PutCode(w, blackFirst ? codes::WhiteTerminating[0] : codes::BlackTerminating[0]);
  };
  // Row 0: empty horizontal runs record zeros, then a pass mode ends the (white) line.
  for (int i = 0; i < pairs; ++i) horizontalZeros(false);
  w.Put(1, 4);
  // Row 1: V0 turns black at 0; every later search for a black change misses.
  w.Put(1, 1);
  for (int i = 0; i < pairs; ++i) horizontalZeros(true);
  w.Put(1, 4);
  const TDecoded d = Decode(w.Bytes, -1, columns, 2);
  EXPECT_TRUE(d.Ok) << d.Error;
  const size_t stride = size_t(columns + 7) / 8;
  EXPECT_TRUE(std::all_of(d.Bits.begin(), d.Bits.begin() + long(stride), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(d.Bits.begin() + long(stride), d.Bits.end(), [](uint8_t v) { return v == 0xFF; }));
}

// ---- Group 4 strips joined ---------------------------------------------------------------------

namespace {

// The picture's rows From .. From + Count - 1 as a picture of their own.
TFaxBitmap RowsOf(const TFaxBitmap& b, int from, int count) {
  TFaxBitmap s = Blank(b.Columns, count);
  std::copy(b.Row(from), b.Row(from) + size_t(count) * size_t(b.Stride()), s.Bits.begin());
  return s;
}

// The picture in strips of PerStrip rows, each coded from a white line of its own.
std::vector<std::string> Group4Strips(const TFaxBitmap& b, int perStrip, TEncodeOptions o = G4()) {
  std::vector<std::string> strips;
  for (int y = 0; y < b.Rows; y += perStrip)
    strips.push_back(Str(Encode(RowsOf(b, y, std::min(perStrip, b.Rows - y)), o)));
  return strips;
}

}  // namespace

// The joined stream decodes to the whole picture, by our decoder and by libtiff's, with and without
// the strips' own ends of block, for strips of one row, of a few and of all but one.
TEST(CCITTStrips, JoinedStripsDecodeToTheWholePage) {
  struct TCase {
    const char* Picture;
    int Columns, Rows;
  };
  const TCase cases[] = {{"text", 300, 120}, {"noise", 203, 40}, {"checker", 67, 9}, {"long", 9000, 12},
                         {"black", 100, 5},  {"edges", 97, 30},  {"noise", 1, 30}};
  for (const TCase& c : cases) {
    const TFaxBitmap picture = MakePicture(c.Picture, c.Columns, c.Rows, 9);
    for (int perStrip : {1, 3, 7, c.Rows - 1}) {
      for (bool endOfBlock : {true, false}) {
        SCOPED_TRACE(std::string(c.Picture) + " " + std::to_string(perStrip) + " rows a strip" +
                     (endOfBlock ? "" : ", no end of block"));
        TEncodeOptions o = G4();
        o.EndOfBlock = endOfBlock;
        std::string joined;
        // Lines whose codes leave other changing elements than a plain coding of their pixels (here
        // runs of several make-up codes) are refused; the page is then decoded instead.
        if (!pdfbase::JoinGroup4Strips(Group4Strips(picture, perStrip, o), c.Columns, c.Rows, perStrip, joined)) {
          EXPECT_STREQ(c.Picture, "long");
          continue;
        }
        const TDecoded d = Decode(FaxBytes(joined), -1, c.Columns, c.Rows);
        EXPECT_TRUE(d.Ok) << d.Error;
        EXPECT_EQ(d.DecodedLines, c.Rows);
        EXPECT_TRUE(d.Bits == picture.Bits) << FirstDifference(d.Bits, picture.Bits, picture.Stride());
        if (perStrip == 3 && endOfBlock) {
          const auto ref = LibTiffReference(FaxBytes(joined), -1, c.Columns, c.Rows, true);
          if (ref) {
            EXPECT_TRUE(*ref == picture.Bits) << FirstDifference(*ref, picture.Bits, picture.Stride());
          }
        }
      }
    }
  }
}

// A page in one strip is taken as stored; strips that do not give their rows cleanly are refused,
// leaving Out as it was, so that the page is decoded instead.
TEST(CCITTStrips, OneStripAsStoredAndDamagedStripsRefused) {
  const TFaxBitmap picture = MakePicture("text", 300, 60, 4);
  const std::vector<std::string> strips = Group4Strips(picture, 20);
  std::string out = "untouched";
  ASSERT_TRUE(pdfbase::JoinGroup4Strips({strips[0]}, 300, 20, 20, out));
  EXPECT_EQ(out, strips[0]);
  // A strip that ends with its end of block before its rows is a whole page all the same.
  ASSERT_TRUE(pdfbase::JoinGroup4Strips({strips[0]}, 300, 30, 30, out));
  EXPECT_EQ(out, strips[0]);

  std::string flipped = strips[1];
  for (size_t i = 0; i < flipped.size(); i += 3) flipped[i] = char(~flipped[i]);
  const TEncodeOptions noEnd = [] {
    TEncodeOptions o = G4();
    o.EndOfBlock = false;
    return o;
  }();
  const std::string bare = Group4Strips(picture, 20, noEnd)[1];
  struct TRefusal {
    const char* Name;
    std::vector<std::string> Strips;
    int Columns, Rows, PerStrip;
  };
  const TRefusal refusals[] = {
      {"damaged codes", {strips[0], flipped, strips[2]}, 300, 60, 20},
      {"a strip cut short", {strips[0], strips[1].substr(0, strips[1].size() / 2), strips[2]}, 300, 60, 20},
      {"a last code word past the data", {strips[0], bare.substr(0, bare.size() - 1), strips[2]}, 300, 60, 20},
      {"an end of block before the rows", {strips[0], strips[1], strips[2]}, 300, 60, 25},
      {"a strip missing", {strips[0], strips[1]}, 300, 60, 20},
      {"no columns", strips, 0, 60, 20},
      {"no rows a strip", strips, 300, 60, 0},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.Name);
    out = "untouched";
    EXPECT_FALSE(pdfbase::JoinGroup4Strips(r.Strips, r.Columns, r.Rows, r.PerStrip, out));
    EXPECT_EQ(out, "untouched");
  }
  pdfbase::TCCITTLimits small;
  small.MaxImagePixels = 300 * 59;
  EXPECT_FALSE(pdfbase::JoinGroup4Strips(strips, 300, 60, 20, out, small));
}
