// Reading stream data through the object layer's filters, byte by byte as its parser and model read
// it, against the shared decoders called directly on the same raw bytes, in the same run: every
// Flate stream (with its predictor) of the PDFs named on the command line. Prints the two times and
// their ratio.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/StreamObject.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/rtl/Classes.h"

namespace {

using namespace objlib;
using Clock = std::chrono::steady_clock;

struct TSample {
  std::string Raw;
  pdfbase::TPDFFlateParms Parms;
  std::shared_ptr<TvnPDDictionary> Dict;
};

int32_t IntOf(TvnPDDictionary* D, const char* Key, int32_t Default) {
  TvnPDBaseObject* V = D != nullptr ? D->Lookup(Key) : nullptr;
  return V != nullptr && V->IsInteger() ? static_cast<TvnPDInteger*>(V)->GetValue() : Default;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TSample> Samples;
  size_t RawBytes = 0;
  for (int A = 1; A < argc; ++A) {
    platform::TMemoryStream In;
    In.LoadFromFile(argv[A]);
    TvnPDBaseDoc Doc;
    try {
      Doc.LoadFromStream(&In, "");
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s: %s\n", argv[A], E.what());
      continue;
    }
    for (int32_t N = 1; N < Doc.GetReader()->GetXRef()->GetEntryCount(); ++N) {
      TvnPDBaseObject* O = Doc.FetchObject(N);
      if (O == nullptr || !O->IsStream()) continue;
      auto& S = static_cast<TvnPDStream&>(*O);
      TvnPDBaseObject* F = S.GetDict()->Lookup("Filter");
      if (F == nullptr || !F->IsNameOf("FlateDecode")) continue;
      TSample T;
      T.Raw = S.ReadRawBytes();
      TvnPDBaseObject* P = S.GetDict()->Lookup("DecodeParms");
      auto* PD = P != nullptr && P->IsDict() ? static_cast<TvnPDDictionary*>(P) : nullptr;
      T.Parms.Predictor = IntOf(PD, "Predictor", 1);
      T.Parms.Colors = IntOf(PD, "Colors", 1);
      T.Parms.BitsPerComponent = IntOf(PD, "BitsPerComponent", 8);
      T.Parms.Columns = IntOf(PD, "Columns", 1);
      T.Dict = std::make_shared<TvnPDDictionary>(nullptr);
      T.Dict->Add("Filter", std::make_unique<TvnPDName>("FlateDecode"));
      if (PD != nullptr) T.Dict->Add("DecodeParms", PD->Clone());
      RawBytes += T.Raw.size();
      Samples.push_back(std::move(T));
    }
  }
  size_t Direct = 0, Through = 0;
  const auto T0 = Clock::now();
  for (const TSample& S : Samples) {
    std::string Out;
    pdfbase::FlateInflate(S.Raw.data(), S.Raw.size(), Out);
    if (S.Parms.Predictor >= 2)
      pdfbase::UndoPredictor(Out, S.Parms.Predictor, S.Parms.Colors, S.Parms.BitsPerComponent, S.Parms.Columns, false);
    Direct += Out.size();
  }
  // The raw bytes wait in memory streams before the clock starts, as they wait in strings for the
  // direct decoders: only the decoding is timed.
  std::vector<TvnStreamRef> Sources;
  for (const TSample& S : Samples) {
    auto* M = new TvnMemoryStream;
    M->WriteString(S.Raw);
    Sources.push_back(TvnStreamRef::Adopt(M));
  }
  const auto T1 = Clock::now();
  for (size_t I = 0; I < Samples.size(); ++I) {
    const TSample& S = Samples[I];
    auto Stream = TvnPDFilterManager::Decode(S.Dict, std::move(Sources[I]));
    TvnStream& D = *Stream->GetStream();
    D.Reset();
    for (int C = D.GetChar(); C >= 0; C = D.GetChar()) ++Through;
  }
  const auto T2 = Clock::now();
  const double A = std::chrono::duration<double>(T1 - T0).count(), B = std::chrono::duration<double>(T2 - T1).count();
  std::printf(
      "{\"streams\": %zu, \"rawBytes\": %zu, \"decodedDirect\": %zu, \"decodedObjlib\": %zu, "
      "\"directSeconds\": %.3f, \"objlibSeconds\": %.3f, \"ratio\": %.2f}\n",
      Samples.size(), RawBytes, Direct, Through, A, B, A > 0 ? B / A : 0);
  return 0;
}
