// The model over a Resources dictionary: its graphics states and external objects (and colour
// spaces) made into model objects on first use and found by resource name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/model/ColorSpaces.h"
#include "objlib/model/Element.h"
#include "objlib/model/Font.h"
#include "objlib/model/PageAttributes.h"
#include "objlib/model/XObjects.h"

namespace objlib {

class TvnPDResource : public TvnPDElement {
 public:
  TvnPDResource(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AOwner);
  ~TvnPDResource() override;

  // Each loads its list from the dictionary on first use, then answers the first entry named Name
  // (exact, case-sensitive); null when none.
  TvnPDGState* GetExtGState(const std::string& Name);
  // The Font entries made into fonts on first use, in dictionary order (entries that make no font are
  // left out); the font of the entry named Name, else the first font of that resource name.
  TvnPDFont* GetFont(const std::string& Name);
  // The number of fonts the Font dictionary makes (0 without one).
  int32_t GetFontCount();
  void AddFont(std::unique_ptr<TvnPDFont> Font);
  const std::vector<std::unique_ptr<TvnPDFont>>* GetFonts() const { return fonts_.get(); }
  TvnPDXObject* GetXObject(const std::string& Name);
  // A ColorSpace entry that is no dictionary reads as none.
  TvnPDColorSpace* GetColorSpace(const std::string& Name);
  void AddColorSpace(std::unique_ptr<TvnPDColorSpace> Space);
  const std::vector<std::unique_ptr<TvnPDColorSpace>>* GetColorSpaces() const { return colorSpaces_.get(); }

  void AddExtGState(std::unique_ptr<TvnPDGState> State);
  // An object the list already holds is not added again.
  void AddXObject(std::unique_ptr<TvnPDXObject> XObject);

  const std::vector<std::unique_ptr<TvnPDGState>>* GetExtGStates() const { return extGStates_.get(); }
  const std::vector<std::unique_ptr<TvnPDXObject>>* GetXObjects() const { return xObjects_.get(); }

  void UpdateDict() override;

 private:
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDFont>>> fonts_;
  int32_t fontCount_ = 0;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDGState>>> extGStates_;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDXObject>>> xObjects_;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDColorSpace>>> colorSpaces_;
};

}  // namespace objlib
