// Direct-access reading of one file: "all" opens the reader once and fetches every object into a
// fresh arena, decoding each stream (the work qpdf --check does on the objects); "pages" opens the
// reader once per page and fetches 40 objects each time, the pattern of a page-by-page split.
// Usage: bench_smart_reader all|pages FILE [PAGES]. Prints the seconds taken.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/direct/SmartAccess.h"
#include "platform/rtl/Classes.h"

using namespace engine;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_smart_reader all|pages FILE [PAGES]\n");
    return 2;
  }
  const std::string Mode = argv[1];
  platform::TMemoryStream Input;
  Input.LoadFromFile(argv[2]);
  const auto T0 = std::chrono::steady_clock::now();
  long Objects = 0;
  if (Mode == "all") {
    TSmartPDFReader Reader(Input);
    TSmartPDFInfo Info(Reader, true, u"");
    for (int32_t N = 1; N <= Reader.GetHighestObjectNumber(); ++N) {
      TPDFStructure Arena;
      TPDFObject* O = Reader.GetObject(N, &Arena);
      if (O == nullptr) continue;
      ++Objects;
      if (O->IsStream()) {
        std::string Data;
        O->AsStream()->DecodeWith(Data, [&Reader](TPDFIndRef* Ref) { return Reader.GetObject(Ref->RefNumber); });
      }
    }
  } else {
    const int Pages = argc > 3 ? std::atoi(argv[3]) : 1000;
    for (int P = 0; P < Pages; ++P) {
      TSmartPDFReader Reader(Input);
      TSmartPDFInfo Info(Reader, true, u"");
      const int32_t Highest = std::max(Reader.GetHighestObjectNumber(), 1);
      for (int K = 0; K < 40; ++K) {
        TPDFStructure Arena;
        if (Reader.GetObject(1 + static_cast<int32_t>((static_cast<int64_t>(P) * 40 + K * 7919) % Highest), &Arena))
          ++Objects;
      }
    }
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  std::printf("%.4f %ld\n", Seconds, Objects);
  return 0;
}
