// The six-number matrix a page, a form or a Type 3 font refers to.
#pragma once

#include <memory>

#include "objlib/cos/objects/Root.h"

namespace objlib {

class TvnPDBaseObject;

class TvnPDMatrix : public TvnObject {
 public:
  TvnPDMatrix(double AA, double AB, double AC, double AD, double AE, double AF)
      : A(AA), B(AB), C(AC), D(AD), E(AE), F(AF) {}
  // The identity unless Obj is an array of at least six elements.
  static std::unique_ptr<TvnPDMatrix> CreateFromArray(TvnPDBaseObject* Obj);
  double A, B, C, D, E, F;
};

}  // namespace objlib
