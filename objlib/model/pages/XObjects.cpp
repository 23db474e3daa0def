/*
 * Wraps the entries of an XObject dictionary in model objects: the factory picks the class from
 * Subtype, and the shared constructor finds the dictionary to work on, be the entry a stream or a
 * plain dictionary.
 */
#include "objlib/model/pages/XObjects.h"

#include "objlib/cos/objects/StreamObject.h"

namespace objlib {

TvnPDXObject::TvnPDXObject(TvnPDDocument* ADoc, TvnPDBaseObject* AObject, TvnPDElement* AOwner)
    : TvnPDElement(
          ADoc,
          AObject != nullptr && AObject->IsStream() ? static_cast<TvnPDStream*>(AObject)->GetDict() : AsDict(AObject),
          AOwner),
      Object(AObject) {}

std::unique_ptr<TvnPDXObject> TvnPDXObject::CreateXObject(TvnPDDocument* Doc, TvnPDElement* Resources,
                                                          const std::string& Name, TvnPDBaseObject* Obj) {
  if (Obj == nullptr) return nullptr;
  TvnPDDictionary* D = Obj->IsStream() ? static_cast<TvnPDStream*>(Obj)->GetDict() : AsDict(Obj);
  if (D == nullptr) return nullptr;
  const TvnPDBaseObject* Subtype = D->Lookup("Subtype");
  if (Subtype == nullptr || !Subtype->IsName()) return nullptr;
  const std::string S = NameOf(Subtype);
  std::unique_ptr<TvnPDXObject> X;
  if (S == "Image")
    X = std::make_unique<TvnPDImage>(Doc, Obj, Resources);
  else if (S == "Form")
    X = std::make_unique<TvnPDForm>(Doc, Obj, Resources);
  else if (S == "PS")
    X = std::make_unique<TvnPDPostScript>();
  else
    return nullptr;
  // Set here for all three classes, since their constructors take no name; NameIs depends on it.
  X->Name = Name;
  return X;
}

}  // namespace objlib
