/*
 * Builds the decoding side of a stream object by stacking one decoding stream on another. Decode
 * checks its two inputs, has DecodeChain read the filter entries, and wraps the finished chain in
 * a direct stream object. DecodeChain calls CreateDecoder once per filter name, handing each
 * result on as the source of the next, so the last filter listed is the outermost stream. An empty
 * reference means the entries cannot be used at all, while a stream at end of file stands for data
 * that decodes to nothing.
 */
#include "objlib/cos/file/FilterManager.h"

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/filters/CCITTStream.h"
#include "objlib/filters/DCTStream.h"
#include "objlib/filters/FlateStream.h"
#include "objlib/filters/JBIG2Stream.h"
#include "objlib/filters/LZWStream.h"
#include "objlib/filters/TextCodecStreams.h"

namespace objlib {

namespace {

// Parameters are read only from a dictionary, and only from values of the kind they are.
struct TParms {
  // May be null; both readers then answer with their defaults.
  TvnPDDictionary* D;
  // A real such as 12.0 is not an integer here and gives Default.
  int32_t Int(const char* Key, int32_t Default) const {
    TvnPDBaseObject* V = D != nullptr ? D->Lookup(Key) : nullptr;
    return V != nullptr && V->IsInteger() ? static_cast<TvnPDInteger*>(V)->GetValue() : Default;
  }
  bool Bool(const char* Key, bool Default) const {
    TvnPDBaseObject* V = D != nullptr ? D->Lookup(Key) : nullptr;
    return V != nullptr && V->IsBoolean() ? static_cast<TvnPDBoolean*>(V)->GetValue() : Default;
  }
};

// The abbreviation counts only when the full key is missing or null. A null object comes back as
// nullptr, so callers need just one test for absence.
TvnPDBaseObject* ValueOf(TvnPDDictionary& Dict, const char* Key, const char* Abbreviation) {
  TvnPDBaseObject* V = Dict.Lookup(Key);
  if (V == nullptr || V->IsNull()) V = Dict.Lookup(Abbreviation);
  return V != nullptr && V->IsNull() ? nullptr : V;
}

// Absent entries give predictor 1, which is no prediction. Values pass on as read, with no range
// check here.
TvnPredictorParms PredictorOf(const TParms& P) {
  TvnPredictorParms R;
  R.Predictor = P.Int("Predictor", 1);
  R.Columns = P.Int("Columns", 1);
  R.Colors = P.Int("Colors", 1);
  R.BitsPerComponent = P.Int("BitsPerComponent", 8);
  return R;
}

// The -1 for a missing or non-numeric value cannot be confused with the 0 that the Decode test
// looks for.
double NumberOf(TvnPDBaseObject* V) {
  if (V == nullptr) return -1;
  if (V->IsInteger()) return static_cast<TvnPDInteger*>(V)->GetValue();
  if (V->IsReal()) return static_cast<TvnPDReal*>(V)->GetValue();
  return -1;
}

template <class T, class... A>
TvnStreamRef Make(A&&... Args) {
  return TvnStreamRef::Adopt(new T(std::forward<A>(Args)...));
}

}  // namespace

TvnStreamRef TvnPDFilterManager::CreateDecoder(const std::string& Name, TvnPDBaseObject* Parms, TvnStreamRef Source,
                                               TvnPDDictionary* StreamDict) {
  // Anything but a dictionary, an array included, leaves P without one, so the filter runs on
  // defaults.
  const TParms P{Parms != nullptr && Parms->IsDict() ? static_cast<TvnPDDictionary*>(Parms) : nullptr};
  TvnStream* S = Source.get();
  if (Name == "FlateDecode" || Name == "Fl") return Make<TvnFlateStream>(S, PredictorOf(P));
  if (Name == "ASCIIHexDecode" || Name == "AHx") return Make<TvnASCIIHexStream>(S);
  if (Name == "ASCII85Decode" || Name == "A85") return Make<TvnASCII85Stream>(S);
  if (Name == "LZWDecode" || Name == "LZW") return Make<TvnLZWStream>(S, PredictorOf(P), P.Int("EarlyChange", 1));
  if (Name == "RunLengthDecode" || Name == "RL") return Make<TvnRunLengthStream>(S);
  if (Name == "CCITTFaxDecode" || Name == "CCF") {
    TvnCCITTParms C;
    C.K = P.Int("K", 0);
    C.EndOfLine = P.Bool("EndOfLine", false);
    C.EncodedByteAlign = P.Bool("EncodedByteAlign", false);
    C.Columns = P.Int("Columns", 1728);
    C.Rows = P.Int("Rows", 0);
    C.EndOfBlock = P.Bool("EndOfBlock", true);
    C.BlackIs1 = P.Bool("BlackIs1", false);
    return Make<TvnCCITTStream>(S, C);
  }
  // The default of -1 keeps an absent ColorTransform distinct from an explicit 0 or 1.
  if (Name == "DCTDecode" || Name == "DCT") return Make<TvnDCTStream>(S, P.Int("ColorTransform", -1));
  if (Name == "JPXDecode") return Make<TvnJPXStream>(S);
  if (Name == "JBIG2Decode") {
    // Inverted unless Decode starts with 1: no Decode array means PDF's default, 0 then 1.
    bool Invert = true;
    TvnStream* Globals = nullptr;
    if (StreamDict != nullptr) {
      TvnPDBaseObject* Decode = StreamDict->Lookup("Decode");
      // [0 1] gives 0 and inverts; [1 0] gives 1 and does not. A first element that is no number
      // gives -1, so it does not invert either.
      if (Decode != nullptr && Decode->IsArray()) Invert = NumberOf(static_cast<TvnPDArray*>(Decode)->Get(0)) == 0;
      TvnPDBaseObject* DP = StreamDict->Lookup("DecodeParms");
      if (DP != nullptr && DP->IsDict()) {
        TvnPDBaseObject* G = static_cast<TvnPDDictionary*>(DP)->Lookup("JBIG2Globals");
        if (G != nullptr && G->IsStream()) Globals = static_cast<TvnPDStream*>(G)->GetStream();
      }
    }
    return Make<TvnJBIG2Stream>(S, Globals, Invert);
  }
  // The reference is not empty, so DecodeChain goes on and later filters run over no data.
  return Make<TvnEOFStream>(S);
}

TvnStreamRef TvnPDFilterManager::DecodeChain(TvnPDDictionary& Dict, TvnStreamRef Source) {
  TvnPDBaseObject* Filter = ValueOf(Dict, "Filter", "F");
  TvnPDBaseObject* Parms = ValueOf(Dict, "DecodeParms", "DP");
  if (Parms != nullptr && Parms->IsArray()) {
    auto* A = static_cast<TvnPDArray*>(Parms);
    TvnPDBaseObject* First = A->Get(0);
    // Such an array counts as no parameters. This has to come before the Filter test below, so
    // that an unfiltered stream carrying an empty DecodeParms array still yields its source.
    if (A->GetCount() == 0 ||
        (First != nullptr && First->IsDict() && static_cast<TvnPDDictionary*>(First)->GetCount() == 0))
      Parms = nullptr;
  }
  if (Filter == nullptr) return Parms == nullptr ? Source : TvnStreamRef();
  if (Filter->IsName()) return CreateDecoder(static_cast<TvnPDName*>(Filter)->GetValue(), Parms, Source, &Dict);
  if (!Filter->IsArray()) return TvnStreamRef();
  auto* Filters = static_cast<TvnPDArray*>(Filter);
  TvnStreamRef Chain = Source;
  // For [/ASCII85Decode /FlateDecode] the first turn puts the ASCII85 stream over Source and the
  // second puts Flate over that. An empty array returns Source unchanged.
  for (int32_t I = 0; I < Filters->GetCount(); ++I) {
    TvnPDBaseObject* Name = Filters->Get(I);
    // Parameters pair with filters by position, and a null element means defaults for that filter.
    TvnPDBaseObject* P = Parms != nullptr && Parms->IsArray() ? static_cast<TvnPDArray*>(Parms)->Get(I) : nullptr;
    if (P != nullptr && P->IsNull()) P = nullptr;
    if (Name == nullptr || !Name->IsName()) return Make<TvnEOFStream>(Chain.get());
    Chain = CreateDecoder(static_cast<TvnPDName*>(Name)->GetValue(), P, Chain, &Dict);
  }
  return Chain;
}

std::unique_ptr<TvnPDStream> TvnPDFilterManager::Decode(std::shared_ptr<TvnPDDictionary> Dict, TvnStreamRef Source) {
  if (!Dict) throw ExInvalidObject("Invalid Object");
  if (!Source) throw ExInvalidStream("Invalid Stream");
  // Dict is read here and given away only below, so these two steps cannot be swapped.
  TvnStreamRef Chain = DecodeChain(*Dict, std::move(Source));
  if (!Chain) return nullptr;
  return TvnPDStream::CreateDirect(std::move(Chain), std::move(Dict));
}

}  // namespace objlib
