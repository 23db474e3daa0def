// Running the JBIG2 decoder and the jbig2dec oracle on the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/codecs/jbig2/JBIG2.h"
#include "tests/engine/codecs/jbig2/JBIG2TestEncoder.h"
#include "tests/support/TestSupport.h"

namespace jbig2test {

// Page 1 as this decoder gives it; nullopt when it gives none.
inline std::optional<Image> DecodeOurs(const Bytes& Data, const Bytes& Globals = Bytes(),
                                       const engine::TJBIG2Limits& Limits = {}) {
  engine::TJBIG2Page page;
  if (!engine::DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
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
// is not installed ("no reference").
inline std::optional<Image> DecodeJbig2dec(const Bytes& Data, const Bytes& Globals = Bytes(), bool Embedded = true) {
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
  if (r.exitCode != 0 || !std::filesystem::exists(out)) return std::nullopt;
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
  if (const auto ref = DecodeJbig2dec(Data, Globals)) {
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

// Decodes copies of Data (and Globals) cut at every tenth of their length and with random bytes
// changed; each must end without a crash, hang or stray access (the sanitizers watch).
inline void Mangle(const Bytes& Data, const Bytes& Globals, uint32_t Seed) {
  // Damage can turn a decompression bomb into a huge image that is allowed but slow to decode.
  auto decode = [](const Bytes& D, const Bytes& G) {
    engine::TJBIG2Page page;
    engine::DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(D.data()), D.size(),
                            reinterpret_cast<const uint8_t*>(G.data()), G.size(), page,
                            engine::TJBIG2Limits{12 << 20, 1 << 20});
  };
  for (int tenth = 1; tenth < 10; ++tenth) {
    decode(Data.substr(0, Data.size() * size_t(tenth) / 10), Globals);
    if (!Globals.empty()) decode(Data, Globals.substr(0, Globals.size() * size_t(tenth) / 10));
  }
  std::mt19937 rng(Seed);
  for (int round = 0; round < 24; ++round) {
    Bytes d = Data, g = Globals;
    const int flips = 1 + int(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      Bytes& target = (!g.empty() && rng() % 3 == 0) ? g : d;
      if (target.empty()) continue;
      target[rng() % target.size()] = char(rng() % 256);
    }
    decode(d, g);
  }
}

}  // namespace jbig2test
