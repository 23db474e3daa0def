// The model of one page: its boxes (own, else inherited through the page tree), size, rotation and
// resources, and the conversion of top-down positions into PDF page coordinates. Only the page
// tree makes pages.
#pragma once

#include <memory>

#include "objlib/model/Element.h"
#include "objlib/model/PageAttributes.h"
#include "objlib/model/Rect.h"
#include "objlib/model/Resources.h"

namespace objlib {

class TvnPDPageTree;

class TvnPDPage : public TvnPDElement {
 public:
  TvnPDPage(TvnPDDocument* ADoc, TvnPDDictionary* APageDict, TvnPDPageTree* ATree);
  ~TvnPDPage() override;

  // Own box, else the inherited one (not cached here); null when neither exists. An own entry that
  // is no array raises ExBadPage "Bad Page object".
  TvnPDRect* GetMediaBox();
  TvnPDRect* GetCropBox();
  // |width| and |height| of the CropBox, else the MediaBox, else US Letter (612 x 792), the size a
  // page without any box is shown at. Rotation does not swap them.
  void GetSize(double& Width, double& Height);
  double GetWidth();
  double GetHeight();
  // Rotate when it is an integer (own, else inherited), else 0.
  int32_t GetRotate();
  // Rotate := Value mod 360 (the sign kept), created when missing.
  void SetRotate(int32_t Value);
  void SetMediaBox(double Left, double Bottom, double Right, double Top);
  // The PDF y of a position Y below the top edge: |H - Y|, H the height (the width at exactly 90 or
  // 270 degrees); 0 when H is 0.
  double TransformY(double Y);
  // Own Resources, else inherited ones, else a new indirect Resources dictionary added to the page.
  TvnPDResource* GetResources();
  // The same without making one; null when the page has none.
  TvnPDResource* FindResources();

  void UpdateDict() override;

  void SetInherited(std::unique_ptr<TvnPDInheritedProperty> AInherited) { Inherited = std::move(AInherited); }
  TvnPDInheritedProperty* GetInherited() const { return Inherited.get(); }

  int32_t PageNumber = 0;
  bool MediaBoxInherited = false;
  bool CropBoxInherited = false;

 private:
  TvnPDRect* Box(const char* Key, std::unique_ptr<TvnPDRect>& Own, bool& InheritedFlag, bool Media);
  // Writes an inherited attribute the page lacks into its dictionary, so the page keeps it when the
  // tree is flattened at save.
  void MaterialiseInherited();

  TvnPDPageTree* Tree;
  std::unique_ptr<TvnPDRect> MediaBox, CropBox;
  TvnPDInteger* RotateObject = nullptr;
  std::unique_ptr<TvnPDResource> OwnResources;
  std::shared_ptr<TvnPDResource> InheritedResources;
  std::unique_ptr<TvnPDInheritedProperty> Inherited;
};

}  // namespace objlib
