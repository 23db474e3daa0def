// A graphics-state parameter dictionary (ExtGState) of a resource dictionary, read for its
// opacities.
#pragma once

#include <string>

#include "objlib/model/document/Element.h"

namespace objlib {

class TvnPDGState : public TvnPDElement {
 public:
  TvnPDGState(TvnPDDocument* ADoc, std::string AName, TvnPDDictionary* ADict, TvnPDElement* AParent)
      : TvnPDElement(ADoc, ADict, AParent), Name(std::move(AName)) {}
  // "ca" and "CA" as numbers, read once; -1 when the entry holds no number.
  double GetFillOpacity();
  double GetStrokeOpacity();
  bool IsNamed(const std::string& Text) const { return Name == Text; }
  const std::string& GetName() const { return Name; }

 private:
  std::string Name;
  double fill_ = -1, stroke_ = -1;
};

}  // namespace objlib
