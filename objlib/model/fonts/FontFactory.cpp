// The factory of the model's fonts: the font class a font dictionary's Subtype names. It lives above
// the base and the classes derived from it, so that the base never reaches its own derived classes.
#include "objlib/model/fonts/CIDFont.h"
#include "objlib/model/fonts/Font.h"
#include "objlib/model/fonts/SimpleFont.h"

namespace objlib {

std::unique_ptr<TvnPDFont> TvnPDFont::CreateFont(TvnPDDocument* ADoc, TvnPDResource* AResources, TvnPDDictionary* ADict,
                                                 const std::string& AName) {
  if (ADict == nullptr) return nullptr;
  TvnPDBaseObject* Subtype = ADict->Lookup("Subtype");
  if (Subtype == nullptr || !Subtype->IsName()) return nullptr;
  const std::string Kind = NameOf(Subtype);
  const std::string Base = NameOf(ADict->Lookup("BaseFont"));
  uint8_t Type = ftUnknown;
  if (Kind == "Type1" || Kind == "MMType1")
    Type = ftType1;
  else if (Kind == "Type1C")
    Type = ftType1C;
  else if (Kind == "Type3")
    Type = ftType3;
  else if (Kind == "TrueType")
    Type = ftTrueType;
  else if (Kind == "Type0")
    return CreateCIDFont(ADoc, Base, AName, ADict, AResources);
  return std::make_unique<TvnPD8bitFont>(ADoc, Type, Base, AName, ADict, AResources);
}

}  // namespace objlib
