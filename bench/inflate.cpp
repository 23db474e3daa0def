// Inflate throughput of FlateDecompress against zlib's own inflate on the same streams, in the
// same run. The data are content-stream-like text made here (compressing about 4:1), cut into
// streams of several sizes; zlib's side inflates each stream into a fresh buffer of the known
// decoded size, which is the least any wrapper has to do.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pdfbase/codecs/Flate.h"

namespace {

// Builds exactly n bytes of number-and-operator lines. The generator is seeded only by the
// argument, so a given build gets the same text for the same n and seed on each run.
std::string MakeText(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* ops[] = {" Td\n", " Tj\n", " l\n", " m\n", " re f\n", " cm\n", " rg\n", " TJ\n"};
  std::string s;
  // The loop may overshoot n by one pass, which appends under 64 bytes, so the string never
  // reallocates.
  s.reserve(n + 64);
  char buf[64];
  while (s.size() < n) {
    const auto next = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const unsigned k = next(8);
    std::snprintf(buf, sizeof buf, "%u.%02u %u.%u", next(612), next(100), next(792), next(10));
    s += buf;
    s += ops[k];
    // Index 1 is the Tj operator; it gets an extra line with a string operand of up to six digits.
    if (k == 1) {
      std::snprintf(buf, sizeof buf, "(%u) Tj\n", next(1000000));
      s += buf;
    }
  }
  // Cuts the overshoot, possibly in the middle of an operator, so that the size is exact.
  s.resize(n);
  return s;
}

struct Stream {
  std::string packed;
  // Exact decoded length: the zlib side allocates this much, and the other side checks its result
  // against it.
  size_t plainSize;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeZlib(const std::vector<Stream>& streams) {
  const auto t0 = std::chrono::steady_clock::now();
  size_t total = 0;
  for (const Stream& s : streams) {
    char* out = static_cast<char*>(std::malloc(s.plainSize));
    // Zeroing leaves the allocator hooks null, which makes inflateInit use zlib's default ones.
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.packed.data()));
    zs.avail_in = static_cast<uInt>(s.packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(s.plainSize);
    // All input and the full output space are there at once, so one call must reach the stream's
    // end; any other result would time a partial decode.
    if (inflate(&zs, Z_NO_FLUSH) != Z_STREAM_END) std::abort();
    total += zs.total_out;
    inflateEnd(&zs);
    std::free(out);
  }
  if (total == 0) std::abort();
  return Seconds(std::chrono::steady_clock::now() - t0);
}

double TimeOurs(const std::vector<Stream>& streams) {
  const auto t0 = std::chrono::steady_clock::now();
  size_t total = 0;
  for (const Stream& s : streams) {
    // Only the packed bytes are passed, not the decoded size. The result is freed on each pass, as
    // the zlib side's buffer is.
    const std::string out = pdfbase::FlateDecompress(s.packed);
    if (out.size() != s.plainSize) std::abort();
    total += out.size();
  }
  if (total == 0) std::abort();
  return Seconds(std::chrono::steady_clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t totalMB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int rounds = 5;
  struct Set {
    const char* name;
    size_t streamSize;
  };
  // With the default 100 MB these give 6400 streams of 16384 bytes, 100 of 1 MB, and a single one.
  const Set sets[] = {{"16 KB streams", 16 << 10}, {"1 MB streams", 1 << 20}, {"one 100 MB stream", totalMB << 20}};
  double sumZlib = 0, sumOurs = 0;
  for (const Set& set : sets) {
    std::vector<Stream> streams;
    size_t plain = 0, packed = 0;
    // The index doubles as the seed, so streams within a set differ.
    for (unsigned i = 0; plain < (totalMB << 20); ++i) {
      const std::string text = MakeText(set.streamSize, i);
      streams.push_back({pdfbase::FlateCompress(text), text.size()});
      plain += text.size();
      packed += streams.back().packed.size();
    }
    double bestZlib = 1e9, bestOurs = 1e9;
    for (int r = 0; r < rounds; ++r) {
      // Alternate the order so that neither side always runs on a warmer machine.
      if (r % 2 == 0) {
        bestZlib = std::min(bestZlib, TimeZlib(streams));
        bestOurs = std::min(bestOurs, TimeOurs(streams));
      } else {
        bestOurs = std::min(bestOurs, TimeOurs(streams));
        bestZlib = std::min(bestZlib, TimeZlib(streams));
      }
    }
    const double mb = double(plain) / (1 << 20);
    std::printf(
        "%-18s %4zu streams, %.0f MB -> %.0f MB: zlib inflate %.0f MB/s, FlateDecompress %.0f MB/s, ratio %.3f\n",
        set.name, streams.size(), double(packed) / (1 << 20), mb, mb / bestZlib, mb / bestOurs, bestOurs / bestZlib);
    // Summing best times weights each set by its duration: 1.00 s against 1.05 s prints ratio
    // 1.050 and +5.0 %.
    sumZlib += bestZlib;
    sumOurs += bestOurs;
  }
  std::printf("inflate: FlateDecompress / zlib time ratio %.3f (wrapper cost %+.1f %%)\n", sumOurs / sumZlib,
              (sumOurs / sumZlib - 1) * 100);
  return 0;
}
