/*
 * Turns an array object into a matrix, giving the identity for anything shorter than six elements;
 * elements beyond the sixth are ignored.
 */
#include "objlib/model/graphics/Matrix.h"

#include "objlib/model/document/Element.h"

namespace objlib {

std::unique_ptr<TvnPDMatrix> TvnPDMatrix::CreateFromArray(TvnPDBaseObject* Obj) {
  TvnPDArray* A = AsArray(Obj);
  if (A == nullptr || A->GetCount() < 6) return std::make_unique<TvnPDMatrix>(1, 0, 0, 1, 0, 0);
  double V[6];
  // An element that is not a number counts as 0, so the rest of the matrix still stands.
  for (int32_t I = 0; I < 6; ++I) V[I] = NumberOr(A->Get(I), 0);
  return std::make_unique<TvnPDMatrix>(V[0], V[1], V[2], V[3], V[4], V[5]);
}

}  // namespace objlib
