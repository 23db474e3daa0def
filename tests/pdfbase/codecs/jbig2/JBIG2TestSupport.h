// Running the JBIG2 decoder and the jbig2dec oracle on the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "tests/pdfbase/codecs/jbig2/JBIG2TestEncoder.h"
#include "tests/support/TestSupport.h"

namespace jbig2test {

// Page 1 as this decoder gives it; nullopt when it gives none.
inline std::optional<Image> DecodeOurs(const Bytes& Data, const Bytes& Globals = Bytes(),
                                       const pdfbase::TJBIG2Limits& Limits = {}) {
  pdfbase::TJBIG2Page page;
  if (!pdfbase::DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
                                reinterpret_cast<const uint8_t*>(Globals.data()), Globals.size(), page, Limits)) {
    return std::nullopt;
  }
  return Unpack(page.width, page.height, page.bits.data());
}

inline std::optional<Image> ReadPBM(const std::string& Bytes) {
  // "P4" width height, one whitespace byte, then packed rows.
  size_t p = 0;
  auto token = [&]() {
    while (p < Bytes.size() && (isspace(uint8_t(Bytes[p])) || Bytes[p] == '#')) {
      if (Bytes[p] == '#') {
        while (p < Bytes.size() && Bytes[p] != '\n') ++p;
      } else {
        ++p;
      }
    }
    size_t s = p;
    while (p < Bytes.size() && !isspace(uint8_t(Bytes[p]))) ++p;
    return Bytes.substr(s, p - s);
  };
  if (token() != "P4") return std::nullopt;
  const int w = std::atoi(token().c_str());
  const int h = std::atoi(token().c_str());
  ++p;
  const size_t need = size_t((w + 7) / 8) * size_t(h);
  if (w <= 0 || h <= 0 || Bytes.size() < p + need) return std::nullopt;
  return Unpack(w, h, reinterpret_cast<const uint8_t*>(Bytes.data() + p));
}

// Page 1 as jbig2dec decodes the embedded stream (or whole file); nullopt when it gives no page or
// is not installed ("no reference"). Data built by the test (MustDecode) is data it decodes: there its
// failure is a check not made.
inline std::optional<Image> DecodeJbig2dec(const Bytes& Data, const Bytes& Globals = Bytes(), bool Embedded = true,
                                           bool MustDecode = false) {
  if (!qmtest::HaveTool("jbig2dec")) return std::nullopt;
  qmtest::TempDir dir;
  const auto data = dir / "data.jb2";
  const auto globals = dir / "globals.jb2";
  const auto out = dir / "out.pbm";
  qmtest::WriteFile(data, Data);
  // A memory limit makes jbig2dec give up on decompression bombs at once.
  std::vector<std::string> argv = {"jbig2dec", "-q", "-M", "536870912", "-t", "pbm", "-o", out.string()};
  if (Embedded) argv.push_back("-e");
  if (!Globals.empty()) {
    qmtest::WriteFile(globals, Globals);
    argv.push_back(globals.string());
  }
  argv.push_back(data.string());
  const auto r = qmtest::Run(argv, 60);
  if (MustDecode ? !qmtest::OracleAnswered("jbig2dec", r) : r.exitCode != 0) return std::nullopt;
  if (!std::filesystem::exists(out)) {
    if (MustDecode) qmtest::OracleGaveNoAnswer("jbig2dec", "it wrote no page: " + r.err);
    return std::nullopt;
  }
  return ReadPBM(qmtest::ReadFile(out));
}

// Where two images differ, for failure messages.
inline std::string Differences(const Image& A, const Image& B) {
  std::string out = std::to_string(A.w) + "x" + std::to_string(A.h) + " vs " + std::to_string(B.w) + "x" +
                    std::to_string(B.h) + ", differing pixels:";
  int shown = 0;
  for (int y = 0; y < std::max(A.h, B.h) && shown < 12; ++y)
    for (int x = 0; x < std::max(A.w, B.w) && shown < 12; ++x)
      if (A.at(x, y) != B.at(x, y)) out += " (" + std::to_string(x) + "," + std::to_string(y) + ")", ++shown;
  return out;
}

// Decodes with both decoders; ours must give Expected (when given) and agree with jbig2dec (unless
// UseOracle is false, where jbig2dec 0.19 is known to be no reference).
inline void ExpectDecodes(const Bytes& Data, const std::optional<Image>& Expected, const Bytes& Globals = Bytes(),
                          bool UseOracle = true) {
  const auto ours = DecodeOurs(Data, Globals);
  ASSERT_TRUE(ours.has_value());
  if (Expected) {
    EXPECT_TRUE(*ours == *Expected) << "differs from the expected image: " << Differences(*ours, *Expected);
  }
  if (!UseOracle) return;
  if (const auto ref = DecodeJbig2dec(Data, Globals, true, true)) {
    EXPECT_TRUE(*ref == *ours) << "differs from jbig2dec: " << Differences(*ours, *ref);
  }
}

// An embedded stream: page information (segment 0) for a W x H page, the given segments (numbered
// from 1 by the test), end of page.
inline Bytes PageStream(uint32_t W, uint32_t H, std::vector<Segment> Segments, int DefaultPixel = 0) {
  Segment page;
  page.type = 48;
  page.data = PageInfo(W, H, DefaultPixel);
  Segment end;
  end.type = 49;
  for (const auto& s : Segments) end.number = std::max(end.number, s.number + 1);
  Segments.insert(Segments.begin(), page);
  Segments.push_back(end);
  return Concat(Segments);
}

// How many rows from the top Page has equal to Whole's: 0 without a page or with another width.
inline int LeadingRowsEqual(const std::optional<Image>& Page, const Image& Whole) {
  if (!Page || Page->w != Whole.w) return 0;
  const size_t w = size_t(Whole.w);
  int y = 0;
  while (y < std::min(Page->h, Whole.h) &&
         std::equal(Page->px.begin() + long(size_t(y) * w), Page->px.begin() + long(size_t(y + 1) * w),
                    Whole.px.begin() + long(size_t(y) * w)))
    ++y;
  return y;
}

// Decodes copies of Data (and Globals) cut at every tenth of their length and with random bytes
// changed; each must end without a crash, hang or stray access (the sanitizers watch). With
// RowsAboveKept, damage to Data keeps the rows above it: the rows that Data's bytes before the damage
// fix (those that every cut from there on has equal to the whole decode's: a row that a cut leaves
// white only because no region reached it yet is not fixed) come out of every damaged copy as the
// whole decode has them. Text regions cannot promise that: a damaged strip offset may place a symbol
// above the damage.
inline void Mangle(const Bytes& Data, const Bytes& Globals, uint32_t Seed, bool RowsAboveKept = true) {
  // Damage can turn a decompression bomb into a huge image that is allowed but slow to decode.
  const pdfbase::TJBIG2Limits limits{12 << 20, 1 << 20};
  const std::optional<Image> whole = DecodeOurs(Data, Globals, limits);
  // The rows each cut keeps, from the shortest; the whole data keeps all.
  std::vector<std::pair<size_t, int>> kept;
  for (int tenth = 1; tenth < 10; ++tenth) {
    const size_t cut = Data.size() * size_t(tenth) / 10;
    const std::optional<Image> page = DecodeOurs(Data.substr(0, cut), Globals, limits);
    if (whole) kept.push_back({cut, LeadingRowsEqual(page, *whole)});
    if (!Globals.empty()) DecodeOurs(Data, Globals.substr(0, Globals.size() * size_t(tenth) / 10), limits);
  }
  // Rows fixed by Data's first Intact bytes. White rows at the end of a run that agrees may agree
  // only because nothing reached them yet, and the arithmetic decoder reads a little ahead: neither
  // counts.
  const auto fixedRows = [&](size_t Intact) {
    int rows = LeadingRowsEqual(DecodeOurs(Data.substr(0, Intact), Globals, limits), *whole);
    for (const auto& [cut, keptRows] : kept)
      if (cut >= Intact) rows = std::min(rows, keptRows);
    const size_t w = size_t(whole->w);
    const auto white = [&](int y) {
      const auto first = whole->px.begin() + long(size_t(y) * w);
      return std::all_of(first, first + long(w), [](uint8_t v) { return v == 0; });
    };
    while (rows > 0 && white(rows - 1)) --rows;
    return std::max(rows - 1, 0);
  };
  std::mt19937 rng(Seed);
  for (int round = 0; round < 24; ++round) {
    Bytes d = Data, g = Globals;
    size_t firstDamage = d.size();
    const int flips = 1 + int(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      const bool inGlobals = !g.empty() && rng() % 3 == 0;
      Bytes& target = inGlobals ? g : d;
      if (target.empty()) continue;
      const size_t at = rng() % target.size();
      target[at] = char(rng() % 256);
      if (!inGlobals && d[at] != Data[at]) firstDamage = std::min(firstDamage, at);
    }
    const std::optional<Image> page = DecodeOurs(d, g, limits);
    // Damaged globals come before every byte of Data: no row is safe.
    if (!RowsAboveKept || !whole || g != Globals || firstDamage == d.size()) continue;
    EXPECT_GE(LeadingRowsEqual(page, *whole), fixedRows(firstDamage))
        << "a row above the damage at byte " << firstDamage << " differs from the whole decode's";
  }
}

}  // namespace jbig2test
