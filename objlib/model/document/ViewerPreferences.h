// The catalog's ViewerPreferences: six booleans, each read once.
#pragma once

#include "objlib/model/document/Element.h"

namespace objlib {

// Answers six yes/no settings from the dictionary, looking each up on its first request and then
// serving it from its slot in values_, so a later change to the dictionary goes unnoticed.
class TvnPDViewerPref : public TvnPDElement {
 public:
  using TvnPDElement::TvnPDElement;
  bool GetCenterWindow() { return Read("CenterWindow", values_[0]); }
  bool GetDisplayDocTitle() { return Read("DisplayDocTitle", values_[1]); }
  bool GetFitWindow() { return Read("FitWindow", values_[2]); }
  bool GetHideMenubar() { return Read("HideMenubar", values_[3]); }
  bool GetHideToolbar() { return Read("HideToolbar", values_[4]); }
  bool GetHideWindowUI() { return Read("HideWindowUI", values_[5]); }

 private:
  bool Read(const char* Key, int32_t& Cached) {
    if (Cached == -1) {
      const TvnPDBaseObject* V = Dict != nullptr ? Dict->Lookup(Key) : nullptr;
      // A missing key or a value that is no boolean is cached as 0, the same as false.
      Cached = V != nullptr && V->IsBoolean() && static_cast<const TvnPDBoolean*>(V)->GetValue() ? 1 : 0;
    }
    return Cached == 1;
  }
  int32_t values_[6] = {-1, -1, -1, -1, -1, -1};
};

}  // namespace objlib
