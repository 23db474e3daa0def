// Fax decoding speed: the engine's decoder against libtiff's on the same data, image by image.
// Usage: bench_ccitt CORPUS_DIR [NAME_PART]  (only the images whose name holds NAME_PART)
// Samples are the fax image streams of the corpus PDFs (found through qpdf's JSON) and the strips
// of its fax-coded TIFF files. libtiff is loaded at run time, here only, as the peer to beat; each
// decoder decodes the same bytes into rows, repeatedly, and the best time per decode is kept.
#include "pdfbase/codecs/CCITT.h"

#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/FaxSamples.h"

namespace fs = std::filesystem;
using pdfbase::TCCITTByteArray;

namespace {

// One coded image with its decoding parameters. K picks the scheme as DecodeOurs reads it: below 0
// is Group 4, 0 is one-dimensional Group 3, above 0 is two-dimensional Group 3.
struct TSample {
  std::string Name;
  int K = 0;
  int Columns = 0, Rows = 0;
  bool Align = false;
  pdfbase::TCCITTByteArray Data;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the command through the shell and gathers its standard output. The exit status is dropped,
// so a command that fails gives whatever it had printed, and one that can't be started gives an
// empty string.
std::string RunText(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// A PDF gives one sample per fax image and a TIFF one per strip, since each strip is coded on its
// own and can be decoded alone.
std::vector<TSample> FindSamples(const fs::path& corpus) {
  std::vector<TSample> samples;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no fixed order; sorting keeps the printed rows in the same order from
  // run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const std::string ext = f.extension().string();
    if (ext == ".pdf") {
      // Searching the raw bytes for the filter's name spares a qpdf process for PDFs without it.
      if (ReadAll(f).find("CCITTFax") == std::string::npos) continue;
      // Decode level none leaves the stream data fax-coded, which is what the decoders need; the
      // timeout keeps one slow PDF from holding up the whole run.
      auto images = faxsamples::ParseFaxImages(
          RunText("timeout 120 qpdf --json=2 --json-key=qpdf --json-stream-data=inline --decode-level=none '" +
                  f.string() + "' 2>/dev/null"));
      if (!images) continue;
      for (const auto& img : *images) {
        TSample s;
        s.Name = f.filename().string() + " " + img.Object;
        s.K = img.Params.K;
        s.Columns = img.Params.Columns;
        // Rows may be missing or zero in the decoding parameters; the image's own height then
        // stands in.
        s.Rows = img.Params.Rows > 0 ? img.Params.Rows : img.Height;
        s.Align = img.Params.EncodedByteAlign;
        s.Data = img.Data;
        samples.push_back(s);
      }
    } else if (ext == ".tif" || ext == ".tiff") {
      const auto pages = faxsamples::ReadTiff(ReadAll(f));
      for (size_t p = 0; p < pages.size(); ++p) {
        const auto& pg = pages[p];
        if (pg.Compression < 2 || pg.Compression > 4 || pg.Width == 0) continue;
        for (size_t i = 0; i < pg.Strips.size(); ++i) {
          TSample s;
          s.Name = f.filename().string() + " p" + std::to_string(p) + " s" + std::to_string(i);
          // Compression 4 gives K = -1; compression 3 gives 1 when bit 0 of T4Options marks
          // two-dimensional coding, else 0; compression 2 also gives 0.
          s.K = pg.Compression == 4 ? -1 : pg.Compression == 3 && (pg.T4Options & 1) ? 1 : 0;
          // Compression 2 starts its rows on byte boundaries, so these samples are marked aligned,
          // and main leaves them out of the comparison.
          s.Align = pg.Compression == 2;
          s.Columns = int(pg.Width);
          // The last strip may be shorter: with a height of 100 and 64 rows per strip, strip 1
          // gets min(64, 100 - 64) = 36 rows.
          s.Rows = int(std::min<uint64_t>(pg.RowsPerStrip, pg.Height - i * uint64_t(pg.RowsPerStrip)));
          s.Data.assign(pg.Strips[i].begin(), pg.Strips[i].end());
          // Fill order 2 stores the first pixel in the lowest bit; turning each byte round brings
          // the data to the high-bit-first order.
          if (pg.FillOrder == 2)
            for (auto& b : s.Data) b = faxsamples::Reverse(b);
          samples.push_back(s);
        }
      }
    }
  }
  return samples;
}

// ---- libtiff, loaded at run time ---------------------------------------------------------------

struct TLibTiff {
  decltype(&TIFFClientOpen) ClientOpen = nullptr;
  decltype(&TIFFReadEncodedStrip) ReadEncodedStrip = nullptr;
  decltype(&TIFFClose) Close = nullptr;
  decltype(&TIFFSetErrorHandler) SetErrorHandler = nullptr;
  decltype(&TIFFSetWarningHandler) SetWarningHandler = nullptr;
  // Tries the newer library name first, and succeeds only if all five functions are found. The
  // library stays loaded, as the pointers need it until the process ends.
  bool Load() {
    void* h = dlopen("libtiff.so.6", RTLD_NOW);
    if (!h) h = dlopen("libtiff.so.5", RTLD_NOW);
    if (!h) return false;
    ClientOpen = reinterpret_cast<decltype(ClientOpen)>(dlsym(h, "TIFFClientOpen"));
    ReadEncodedStrip = reinterpret_cast<decltype(ReadEncodedStrip)>(dlsym(h, "TIFFReadEncodedStrip"));
    Close = reinterpret_cast<decltype(Close)>(dlsym(h, "TIFFClose"));
    SetErrorHandler = reinterpret_cast<decltype(SetErrorHandler)>(dlsym(h, "TIFFSetErrorHandler"));
    SetWarningHandler = reinterpret_cast<decltype(SetWarningHandler)>(dlsym(h, "TIFFSetWarningHandler"));
    return ClientOpen && ReadEncodedStrip && Close && SetErrorHandler && SetWarningHandler;
  }
};

// Set by the error handler, because libtiff can report a decoding error and still return a byte
// count. Main clears it before opening each image.
bool gTiffError = false;
void OnTiffError(const char*, const char*, va_list) { gTiffError = true; }
void OnTiffWarning(const char*, const char*, va_list) {}

struct TMemFile {
  std::string Bytes;
  toff_t Pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TMemFile*>(h);
  // A position at or past the end leaves 0 bytes instead of wrapping below zero. With 10 bytes,
  // position 8 and n = 4, the read returns 2.
  const toff_t left = m->Pos < m->Bytes.size() ? m->Bytes.size() - m->Pos : 0;
  const tmsize_t k = tmsize_t(std::min<toff_t>(left, toff_t(n)));
  std::memcpy(buf, m->Bytes.data() + m->Pos, size_t(k));
  m->Pos += toff_t(k);
  return k;
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemFile*>(h);
  m->Pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->Pos + off : m->Bytes.size() + off;
  return m->Pos;
}
// Nothing to release: the TMemFile is a local of main and outlives the TIFF handle.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemFile*>(h)->Bytes.size(); }
int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<TMemFile*>(h);
  *base = m->Bytes.data();
  *size = m->Bytes.size();
  return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

// ---- timing ------------------------------------------------------------------------------------

template <class F>
double BestSeconds(F&& f, int repeats) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

bool DecodeOurs(const TSample& s, pdfbase::TCCITTByteArray& out) {
  // The buffer is reused between repeats, so it is cleared to keep an earlier decode's pixels out
  // of this one. The clearing counts in our time.
  std::fill(out.begin(), out.end(), 0);
  pdfbase::TVPLCCITTDecoder d(s.Columns, s.Rows, s.Align, 1);
  if (s.K < 0) return d.DecodeGroup4(out, s.Data);
  if (s.K == 0) return d.DecodeGroup3OneD(out, s.Data);
  // Here failure is told by an exception, not by a result as in the two calls above.
  try {
    d.DecodeGroup3TwoD(out, s.Data);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ccitt CORPUS_DIR [NAME_PART]\n");
    return 2;
  }
  TLibTiff tiff;
  if (!tiff.Load()) {
    std::fprintf(stderr, "bench_ccitt: libtiff not found\n");
    return 1;
  }
  tiff.SetErrorHandler(OnTiffError);
  tiff.SetWarningHandler(OnTiffWarning);
  const std::vector<TSample> samples = FindSamples(argv[1]);
  std::printf("%-72s %9s %10s %10s %7s\n", "image", "Mpixels", "ours ms", "libtiff ms", "ratio");
  double sumOurs = 0, sumPeer = 0;
  int compared = 0;
  for (const TSample& s : samples) {
    if (argc > 2 && s.Name.find(argv[2]) == std::string::npos) continue;
    if (s.Columns < 1 || s.Rows < 1 || s.Align) continue;  // libtiff has no byte-aligned Group 3/4 rows
    // Rows are packed one bit a pixel and rounded up to whole bytes: 1728 columns take 216 bytes,
    // 1729 take 217.
    const size_t stride = size_t(s.Columns + 7) / 8;
    pdfbase::TCCITTByteArray ours(stride * size_t(s.Rows));
    if (!DecodeOurs(s, ours)) continue;
    // The same coded bytes are wrapped as a single-strip TIFF, since libtiff decodes strips of a
    // file, not bare fax data.
    faxsamples::TTiffPage pg;
    pg.Width = uint32_t(s.Columns);
    pg.Height = uint32_t(s.Rows);
    pg.Compression = s.K < 0 ? 4 : 3;
    pg.T4Options = s.K > 0 ? 1 : 0;
    pg.Strips = {std::string(s.Data.begin(), s.Data.end())};
    TMemFile file{faxsamples::WriteTiff(pg), 0};
    gTiffError = false;
    // The m in the mode turns memory mapping off, so libtiff fetches the strip through MemRead.
    TIFF* t = tiff.ClientOpen("mem", "rm", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!t) continue;
    std::vector<uint8_t> peer(ours.size());
    // This untimed decode must succeed first, because the timed runs ignore the result. It also
    // fills peer for the comparison of pixels below.
    const bool peerOk = tiff.ReadEncodedStrip(t, 0, peer.data(), tmsize_t(peer.size())) >= 0 && !gTiffError;
    if (!peerOk) {
      tiff.Close(t);
      continue;  // libtiff cannot decode this data: no comparison
    }
    // Rounds of about 20 ms per decoder, in alternating order; the best round's mean counts.
    const double once = BestSeconds([&] { DecodeOurs(s, ours); }, 3);
    // A decode of 0.5 ms gives 40 repeats, one of 50 ms gives 1. The floor of 1e-7 avoids dividing
    // by zero when the clock sees no time pass.
    const int reps = std::clamp(int(0.02 / std::max(once, 1e-7)), 1, 100000);
    auto mean = [&](auto&& f) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) f();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
    };
    auto runOurs = [&] { DecodeOurs(s, ours); };
    auto runPeer = [&] { tiff.ReadEncodedStrip(t, 0, peer.data(), tmsize_t(peer.size())); };
    double tOurs = 1e30, tPeer = 1e30;
    for (int round = 0; round < 7; ++round) {
      if (round % 2 == 0) {
        tOurs = std::min(tOurs, mean(runOurs));
        tPeer = std::min(tPeer, mean(runPeer));
      } else {
        tPeer = std::min(tPeer, mean(runPeer));
        tOurs = std::min(tOurs, mean(runOurs));
      }
    }
    tiff.Close(t);
    // Compares whole rows, padding bits included. A difference is only noted in the printed line;
    // the image still counts in the totals.
    const bool same = std::equal(ours.begin(), ours.end(), peer.begin());
    sumOurs += tOurs;
    sumPeer += tPeer;
    ++compared;
    // A ratio below 1 means our decoder was faster. Names are cut to 72 characters to keep the
    // columns in line.
    std::printf("%-72s %9.2f %10.3f %10.3f %7.2f%s\n", s.Name.substr(0, 72).c_str(), double(s.Columns) * s.Rows / 1e6,
                tOurs * 1e3, tPeer * 1e3, tOurs / tPeer, same ? "" : "  (outputs differ)");
  }
  // Without this exit the total ratio would be 0 / 0. Finding nothing to compare is not treated as
  // a failure.
  if (compared == 0) {
    std::printf("no fax images to compare\n");
    return 0;
  }
  std::printf("total over %d images: ours %.1f ms, libtiff %.1f ms, ratio ours/libtiff %.2f\n", compared, sumOurs * 1e3,
              sumPeer * 1e3, sumOurs / sumPeer);
  return 0;
}
