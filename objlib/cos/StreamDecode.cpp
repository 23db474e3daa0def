/*
 * Undoes a stream's chain of filters in memory, with a cap on the size of the result. The Filter
 * and parameter entries become a list of steps, and each step decodes what the one before it
 * produced. A filter outside the general-purpose set refuses the whole stream before any decoding.
 * Damage lets the chain go on with the bytes recovered so far, while passing the limit ends it
 * with no output.
 */
#include "objlib/cos/StreamDecode.h"

#include <vector>

#include "objlib/cos/StreamObject.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/RunLength.h"

namespace objlib {

namespace {

// Parms points into the stream's dictionary and is not owned, so a step must not outlive that
// dictionary.
struct TFilterStep {
  std::string Name;
  TvnPDDictionary* Parms = nullptr;
};

// A missing entry and one that is not an integer both give the default.
int32_t IntParm(TvnPDDictionary* Parms, const char* Key, int32_t Default) {
  if (Parms == nullptr) return Default;
  TvnPDBaseObject* V = Parms->Lookup(Key);
  return V != nullptr && V->IsInteger() ? static_cast<TvnPDInteger*>(V)->GetValue() : Default;
}

TvnPDDictionary* AsDict(TvnPDBaseObject* V) {
  return V != nullptr && V->IsDict() ? static_cast<TvnPDDictionary*>(V) : nullptr;
}

// False when the Filter entry is neither a name nor an array of names.
bool FilterSteps(TvnPDDictionary& Dict, std::vector<TFilterStep>& Steps) {
  TvnPDBaseObject* Filter = Dict.Lookup("Filter");
  TvnPDBaseObject* Parms = Dict.Lookup("DecodeParms");
  if (Parms == nullptr) Parms = Dict.Lookup("DP");
  // No filter is a success with no steps: the bytes are then passed on as they are.
  if (Filter == nullptr || Filter->IsNull()) return true;
  if (Filter->IsName()) {
    // A single filter may still have its parameters in an array; the first element is then its
    // own.
    Steps.push_back({static_cast<TvnPDName*>(Filter)->GetValue(),
                     AsDict(Parms != nullptr && Parms->IsArray() ? static_cast<TvnPDArray*>(Parms)->Get(0) : Parms)});
    return true;
  }
  if (!Filter->IsArray()) return false;
  auto* Names = static_cast<TvnPDArray*>(Filter);
  // With an array of filters, parameters count only when they are an array too, matched by index.
  auto* ParmList = Parms != nullptr && Parms->IsArray() ? static_cast<TvnPDArray*>(Parms) : nullptr;
  for (int32_t I = 0; I < Names->GetCount(); ++I) {
    TvnPDBaseObject* N = Names->Get(I);
    if (N == nullptr || !N->IsName()) return false;
    Steps.push_back({static_cast<TvnPDName*>(N)->GetValue(), ParmList != nullptr ? AsDict(ParmList->Get(I)) : nullptr});
  }
  return true;
}

pdfbase::TPDFFlateParms PredictorParms(TvnPDDictionary* Parms) {
  pdfbase::TPDFFlateParms P;
  P.Predictor = IntParm(Parms, "Predictor", 1);
  P.Colors = IntParm(Parms, "Colors", 1);
  P.BitsPerComponent = IntParm(Parms, "BitsPerComponent", 8);
  P.Columns = IntParm(Parms, "Columns", 1);
  return P;
}

// These names must stay in line with the branches of Step: one missing here is refused before Step
// sees it.
bool IsGeneralFilter(const std::string& N) {
  for (const char* Known : {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85", "ASCIIHexDecode", "AHx",
                            "RunLengthDecode", "RL"})
    if (N == Known) return true;
  return false;
}

TvnDecodeStatus Step(const TFilterStep& S, const std::string& In, int64_t Limit, std::string& Out) {
  Out.clear();
  const std::string& N = S.Name;
  if (N == "FlateDecode" || N == "Fl") {
    const pdfbase::TPDFFlateParms P = PredictorParms(S.Parms);
    // One byte more than allowed is asked for, to tell a full result from an overflow: with Limit
    // 100, 100 bytes pass and 101 are over.
    const pdfbase::TFlateStatus St = pdfbase::FlateInflate(In.data(), In.size(), Out, nullptr, Limit + 1);
    if (St == pdfbase::TFlateStatus::fsLimit || static_cast<int64_t>(Out.size()) > Limit) return TvnDecodeStatus::Limit;
    if (P.Predictor > 1) {
      if (!pdfbase::UndoPredictor(Out, P.Predictor, P.Colors, P.BitsPerComponent, P.Columns, false, Limit))
        return TvnDecodeStatus::Damaged;
      if (static_cast<int64_t>(Out.size()) > Limit) return TvnDecodeStatus::Limit;
    }
    // Data that ends early or breaks off is reported as Damaged, but what was inflated stays in
    // Out.
    return St == pdfbase::TFlateStatus::fsComplete ? TvnDecodeStatus::Decoded : TvnDecodeStatus::Damaged;
  }
  if (N == "LZWDecode" || N == "LZW") {
    pdfbase::TPDFLZWDecompressor D;
    D.EarlyChange = IntParm(S.Parms, "EarlyChange", 1) != 0;
    D.Limit = Limit + 1;
    pdfbase::TPDFLZWParms P;
    // Only the predictor part shared with Flate is assigned; the other fields of P keep their
    // defaults.
    static_cast<pdfbase::TPDFFlateParms&>(P) = PredictorParms(S.Parms);
    Out = D.DecodeWithParms(In, P);
    if (D.AtLimit() || static_cast<int64_t>(Out.size()) > Limit) return TvnDecodeStatus::Limit;
    return TvnDecodeStatus::Decoded;
  }
  if (N == "ASCII85Decode" || N == "A85") {
    Out = pdfbase::DecodeASCII85(In);
    if (static_cast<int64_t>(Out.size()) > Limit) return TvnDecodeStatus::Limit;
    return TvnDecodeStatus::Decoded;
  }
  if (N == "ASCIIHexDecode" || N == "AHx") {
    // The ">" ends the data and what follows is ignored: "4865>00" gives two bytes. Without one,
    // all the input is read.
    const size_t End = In.find('>');
    pdfbase::AppendHexBytes(In.data(), End == std::string::npos ? In.size() : End, Out);
    if (static_cast<int64_t>(Out.size()) > Limit) return TvnDecodeStatus::Limit;
    return TvnDecodeStatus::Decoded;
  }
  if (N == "RunLengthDecode" || N == "RL") {
    // The cast needs a Limit that is not negative, which DecodeStreamBytes ensures.
    const pdfbase::TRunLengthEnd E = pdfbase::AppendRunLength(In, static_cast<size_t>(Limit), Out);
    if (E.AtLimit) return TvnDecodeStatus::Limit;
    return E.Cut ? TvnDecodeStatus::Damaged : TvnDecodeStatus::Decoded;
  }
  return TvnDecodeStatus::Unsupported;
}

}  // namespace

// Out holds bytes only for Decoded and Damaged; it is empty for Unsupported and Limit.
TvnDecodeStatus DecodeStreamBytes(TvnPDStream& Stream, std::string Raw, int64_t Limit, std::string& Out) {
  Out.clear();
  if (Limit < 0) Limit = 0;
  std::vector<TFilterStep> Steps;
  TvnPDDictionary* Dict = Stream.GetDict();
  if (Dict != nullptr && !FilterSteps(*Dict, Steps)) return TvnDecodeStatus::Unsupported;
  for (const TFilterStep& S : Steps)
    if (!IsGeneralFilter(S.Name)) return TvnDecodeStatus::Unsupported;
  TvnDecodeStatus Result = TvnDecodeStatus::Decoded;
  std::string Next;
  for (const TFilterStep& S : Steps) {
    const TvnDecodeStatus St = Step(S, Raw, Limit, Next);
    // Raw now holds this step's output, the input of the next one; the old input lands in Next,
    // which Step clears.
    Raw.swap(Next);
    if (St == TvnDecodeStatus::Limit) return St;
    // Damage sticks: a later step that decodes well does not turn the result back to Decoded.
    if (St == TvnDecodeStatus::Damaged) Result = St;
  }
  // For a stream without filters this is the only check of its size.
  if (static_cast<int64_t>(Raw.size()) > Limit) return TvnDecodeStatus::Limit;
  Out.swap(Raw);
  return Result;
}

TvnDecodeStatus DecodeStreamData(TvnPDStream& Stream, int64_t Limit, std::string& Out) {
  return DecodeStreamBytes(Stream, Stream.ReadRawBytes(), Limit, Out);
}

}  // namespace objlib
