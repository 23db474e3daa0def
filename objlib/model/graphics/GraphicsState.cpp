#include "objlib/model/graphics/GraphicsState.h"

#include <string_view>

namespace objlib {

namespace {

// Keys of the object layer compare without letter case, but ca (fill) and CA (stroke) are two
// entries: the exact key is looked for.
double ReadOpacity(TvnPDDictionary* Dict, std::string_view Key, double& Cached) {
  if (Cached == -1 && Dict != nullptr) {
    for (int32_t I = 0; I < Dict->GetCount(); ++I) {
      if (Dict->GetKey(I) != Key) continue;
      TvnPDBaseObject* V = Dict->GetValueAt(I);
      if (V != nullptr && V->IsNumber()) Cached = NumberOr(V, -1);
      break;
    }
  }
  return Cached;
}

}  // namespace

double TvnPDGState::GetFillOpacity() { return ReadOpacity(Dict, "ca", fill_); }
double TvnPDGState::GetStrokeOpacity() { return ReadOpacity(Dict, "CA", stroke_); }

}  // namespace objlib
