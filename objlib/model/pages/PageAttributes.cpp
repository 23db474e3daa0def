/*
 * Resolves inheritable page attributes one node at a time: the constructor asks the parent for its
 * effective values and keeps them, and the getters prefer the node's own entry over the kept one.
 * Boxes and resources are read on first use and remembered, while rotation is looked up on each
 * call. An entry set on the parent later does not reach children already made.
 */
#include "objlib/model/pages/PageAttributes.h"

#include "objlib/model/pages/Resources.h"

namespace objlib {

TvnPDInheritedProperty::TvnPDInheritedProperty(TvnPDDocument* ADoc, TvnPDDictionary* ANode,
                                               TvnPDInheritedProperty* AParent)
    : TvnPDElement(ADoc, ANode, nullptr) {
  if (AParent == nullptr) return;
  if (TvnPDRect* M = AParent->GetMediaBox()) upMedia_ = M->FreeCopy();
  if (TvnPDRect* C = AParent->GetCropBox()) upCrop_ = C->FreeCopy();
  upRotate_ = AParent->GetRotate();
  upRes_ = AParent->ShareResources();
}

TvnPDInheritedProperty::~TvnPDInheritedProperty() = default;

TvnPDRect* TvnPDInheritedProperty::Box(const char* Key, std::unique_ptr<TvnPDRect>& Own, bool& Read,
                                       const std::unique_ptr<TvnPDRect>& Up) {
  if (!Read) {
    // Set before the lookup, so a missing or non-array entry is not looked up again; an entry
    // added after the first call goes unnoticed.
    Read = true;
    if (Dict != nullptr)
      if (TvnPDArray* A = AsArray(Dict->Lookup(Key))) Own = TvnPDRect::CreateFromArray(A);
  }
  return Own ? Own.get() : Up.get();
}

TvnPDRect* TvnPDInheritedProperty::GetMediaBox() { return Box("MediaBox", ownMedia_, mediaRead_, upMedia_); }
TvnPDRect* TvnPDInheritedProperty::GetCropBox() { return Box("CropBox", ownCrop_, cropRead_, upCrop_); }

std::shared_ptr<TvnPDResource> TvnPDInheritedProperty::ShareResources() {
  if (!resRead_) {
    resRead_ = true;
    if (Dict != nullptr)
      if (TvnPDDictionary* R = AsDict(Dict->Lookup("Resources")))
        // Shared with the pages below, which may outlive this node: no owner pointer back to it.
        ownRes_ = std::make_shared<TvnPDResource>(Document, R, nullptr);
  }
  return ownRes_ ? ownRes_ : upRes_;
}

// The temporary shared pointer ends here; the object lives on through ownRes_ or upRes_.
TvnPDResource* TvnPDInheritedProperty::GetResources() { return ShareResources().get(); }

int32_t TvnPDInheritedProperty::GetRotate() {
  if (Dict != nullptr) {
    TvnPDBaseObject* R = Dict->Lookup("Rotate");
    // With 90 kept from above, an own integer 0 gives 0, while a name gives 90.
    if (R != nullptr && R->IsInteger()) return static_cast<TvnPDInteger*>(R)->GetValue();
  }
  return upRotate_;
}

}  // namespace objlib
