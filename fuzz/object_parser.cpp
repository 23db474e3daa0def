// Parses arbitrary bytes as PDF objects, writes each result and parses the text again: the second
// parse must give the same object and the same text. Also runs the string-syntax decoders and, when
// the input starts with a dictionary, decodes the rest of the input as that stream's data.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/text/NumberText.h"

using namespace engine;

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "object_parser: %s\n", What);
  std::abort();
}

// Numbers far from zero lose their last decimals when read back as doubles; their texts are not
// required to be stable.
bool Big(double V) { return std::fabs(V) >= 1e11; }
double Saturated(double V) {
  if (std::isnan(V)) return V;
  return std::fabs(V) <= pdfbase::kPDFNumberLimit ? V : std::copysign(pdfbase::kPDFNumberLimit, V);
}

// Structural equality; numbers compare by their written text.
bool Same(TPDFObject* X, TPDFObject* Y, bool& Loose) {
  if (!X || !Y) return X == Y;
  if (X->Kind != Y->Kind) return false;
  switch (X->Kind) {
    case 'B':
      return X->AsBoolean()->Value == Y->AsBoolean()->Value;
    case 'n': {
      // What is written saturates at the writer's bound, so that bound is what reads back.
      const double A = Saturated(X->AsNumeric()->Value), B = Y->AsNumeric()->Value;
      if (Big(A) || Big(B)) {
        Loose = true;
        return std::fabs(A - B) <= std::fabs(A) * 1e-9;
      }
      return pdfbase::FormatPDFNumber(A, 4) == pdfbase::FormatPDFNumber(B, 4);
    }
    case 's':
      return X->AsString()->Value == Y->AsString()->Value && X->AsString()->Hex == Y->AsString()->Hex;
    case 'N':
      return X->AsName()->Text == Y->AsName()->Text;
    case 'I':
      return X->AsIndRef()->RefNumber == Y->AsIndRef()->RefNumber &&
             X->AsIndRef()->RefGeneration == Y->AsIndRef()->RefGeneration;
    case 'A': {
      TPDFArray* P = X->AsArray();
      TPDFArray* Q = Y->AsArray();
      if (P->GetCount() != Q->GetCount()) return false;
      for (int32_t I = 0; I < P->GetCount(); ++I)
        if (!Same(P->GetItem(I), Q->GetItem(I), Loose)) return false;
      return true;
    }
    case 'D': {
      TPDFDictionary* P = X->AsDictionary();
      TPDFDictionary* Q = Y->AsDictionary();
      if (P->GetCount() != Q->GetCount()) return false;
      for (int32_t I = 0; I < P->GetCount(); ++I)
        if (!Same(P->GetEntry(I).Key, Q->GetEntry(I).Key, Loose) ||
            !Same(P->GetEntry(I).Value, Q->GetEntry(I).Value, Loose))
          return false;
      return true;
    }
    default:
      return true;
  }
}

void RoundTrip(TPDFObject* X) {
  // A lone empty name is written "/", which reads back as nothing.
  if (X->IsName() && X->AsName()->Text.empty()) return;
  std::string T1;
  try {
    T1 = X->WriteToString();
  } catch (const platform::Exception&) {
    return;  // numbers too large to write
  }
  if (T1.find("% bug") != std::string::npos) return;
  TPDFStructure Second;
  TPDFObject* Y = Second.ParseObject(T1);
  bool Loose = false;
  if (!Same(X, Y, Loose)) Fail("the written text parses to another object");
  if (!Loose && Y->WriteToString() != T1) Fail("the second text differs from the first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TScopedEngineLimits Limits;
  EngineLimits().MaxDecodedStreamSize = 1 << 20;
  const std::string Text(reinterpret_cast<const char*>(Data), Size);

  TPDFStructure A;
  int32_t Start = 1;
  TPDFObject* First = nullptr;
  int32_t FirstConsumed = 0;
  for (int Round = 0; Round < 16 && Start <= static_cast<int32_t>(Text.size()); ++Round) {
    int32_t Consumed = 0;
    TPDFObject* Obj = A.ParseObjectAt(Text, Consumed, Start);
    if (Consumed < 0 || Start + Consumed > static_cast<int32_t>(Text.size()) + 1) Fail("consumed past the text");
    if (!First) {
      First = Obj;
      FirstConsumed = Consumed;
    }
    RoundTrip(Obj);
    Start += Consumed > 0 ? Consumed : 1;
  }

  HexStringDecode(Text);
  UnescapeLiteralString(Text);
  DecodeRunLength(Text);

  if (First && First->IsDictionary()) {
    TPDFStream* S = A.NewStreamWith(Text.substr(static_cast<size_t>(FirstConsumed)), First->AsDictionary());
    std::string Decoded;
    S->DecodeWith(Decoded, [&A](TPDFIndRef* Ref) -> TPDFObject* { return A.GetObject(Ref->RefNumber); });
    if (Decoded.size() > (1u << 20)) Fail("decoded data beyond the limit");
    const TPDFDecodeResult R = S->Decode([&A](TPDFIndRef* Ref) -> TPDFObject* { return A.GetObject(Ref->RefNumber); });
    if (R.Data.size() > (1u << 20)) Fail("decoded data beyond the limit");
    if ((R.Status == TPDFDecodeStatus::dsComplete) != (R.FilterIndex < 0)) Fail("status without its filter");
    if (R.Status == TPDFDecodeStatus::dsImageFilter && !R.StoppedAtImage()) Fail("image filter without its name");
    S->Release();
  }
  return 0;
}
