// The model over a Resources dictionary: its graphics states and external objects (and colour
// spaces) made into model objects on first use and found by resource name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/model/document/Element.h"
#include "objlib/model/graphics/GraphicsState.h"

namespace objlib {

class TvnPDColorSpace;
class TvnPDFont;
class TvnPDXObject;

// Kinds of resources, in the order of their name prefixes.
enum TvnResourceKind : uint8_t {
  rkExtGState = 0,
  rkColorSpace = 1,
  rkPattern = 2,
  rkShading = 3,
  rkXObject = 4,
  rkFont = 5,
  rkProcSet = 6,
  rkProperties = 7,
};

// The sub-dictionary key of a kind; null past Properties.
const char* ResourceKindKey(uint8_t Kind);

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
  // The ColorSpace entries made into colour spaces on first use, in dictionary order, each under its
  // key (entries of no family the model knows are left out; a ColorSpace entry that is no dictionary
  // reads as none). What one dictionary makes is bounded as one description is: at most
  // ObjlibLimits().MaxFunctionParts entries, and the spaces, functions and samples of all of them
  // within one budget, so a dictionary that names a heavy space many times, or nests and loops its
  // references, costs no more than that; entries past the bound are left out, with a diagnostic.
  TvnPDColorSpace* GetColorSpace(const std::string& Name);
  const std::vector<std::unique_ptr<TvnPDColorSpace>>& GetColorSpaces();
  void AddColorSpace(std::unique_ptr<TvnPDColorSpace> Space);

  void AddExtGState(std::unique_ptr<TvnPDGState> State);
  // An object the list already holds is not added again.
  void AddXObject(std::unique_ptr<TvnPDXObject> XObject);

  const std::vector<std::unique_ptr<TvnPDGState>>* GetExtGStates() const { return extGStates_.get(); }
  const std::vector<std::unique_ptr<TvnPDXObject>>* GetXObjects() const { return xObjects_.get(); }

  // The kind's prefix and a number of 1 to 10 digits from the document's generator; Name is left
  // as it was for a kind past Properties.
  void NewResourceName(uint8_t Kind, std::string& Name);
  // A new name used neither in the kind's sub-dictionary nor by an object of the model's lists, so
  // what is registered under it is what the content reaches. Raises after a run of collisions (a
  // generator that keeps giving used numbers).
  std::string NewUnusedResourceName(uint8_t Kind);
  // Whether Name is taken in the kind's sub-dictionary or the model's list of that kind.
  bool HasResourceName(uint8_t Kind, const std::string& Name);

  void UpdateDict() override;

 private:
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDFont>>> fonts_;
  int32_t fontCount_ = 0;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDGState>>> extGStates_;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDXObject>>> xObjects_;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDColorSpace>>> colorSpaces_;
};

}  // namespace objlib
