/*
 * Reads and changes the file name of a file specification, which is either a plain string or a
 * dictionary with F.
 */
#include "objlib/model/annotations/FileSpec.h"

namespace objlib {

// AsDict tells the two forms apart: Dict stays null for a string, and the methods below branch on
// that.
TvnPDFileSpec::TvnPDFileSpec(TvnPDBaseObject* Obj) : TvnPDElement(nullptr, AsDict(Obj), nullptr), object_(Obj) {
  if (Dict != nullptr) embeddedFiles_ = AsDict(Dict->Lookup("EF"));
}

std::string TvnPDFileSpec::GetFileName() {
  if (Dict != nullptr) {
    if (const TvnPDBaseObject* F = Dict->Lookup("F"); F != nullptr && F->IsString())
      fileName_ = static_cast<const TvnPDString*>(F)->GetRawValue();
  } else if (object_ != nullptr && object_->IsString()) {
    fileName_ = static_cast<const TvnPDString*>(object_)->GetRawValue();
  }
  return fileName_;
}

void TvnPDFileSpec::SetFileName(const std::string& Name) {
  if (Dict != nullptr) {
    TvnPDBaseObject* F = Dict->Lookup("F");
    // F may be an object apart from the dictionary, so the string and the dictionary are both
    // marked as modified.
    if (F != nullptr && F->IsString()) {
      static_cast<TvnPDString*>(F)->SetValue(Name);
      F->Modified = true;
    } else {
      Dict->SetValue("F", TvnPDString::CreateUnicode(Name));
    }
    Dict->Modified = true;
  }
  fileName_ = Name;
}

}  // namespace objlib
