// The base of the model's dictionary-backed objects: the dictionary, the document it belongs to and
// the model object that holds it. UpdateDict writes the object's state back into its dictionary
// before a save; the base has nothing to write.
#pragma once

#include "objlib/cos/objects/Containers.h"

namespace objlib {

class TvnPDDocument;

class TvnPDElement : public TvnObject {
 public:
  TvnPDElement(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
      : Dict(ADict), Document(ADoc), Parent(AParent) {}
  TvnPDElement(const TvnPDElement&) = delete;
  TvnPDElement& operator=(const TvnPDElement&) = delete;

  virtual void UpdateDict() {}

  TvnPDDictionary* GetDict() const { return Dict; }
  TvnPDDocument* GetDocument() const { return Document; }
  TvnPDElement* GetParent() const { return Parent; }

 protected:
  TvnPDDictionary* Dict;
  TvnPDDocument* Document;
  TvnPDElement* Parent;
};

// The value as a dictionary (a stream's dictionary too); null otherwise.
inline TvnPDDictionary* AsDict(TvnPDBaseObject* Obj) {
  if (Obj == nullptr) return nullptr;
  if (Obj->IsDict()) return static_cast<TvnPDDictionary*>(Obj);
  return nullptr;
}
inline TvnPDArray* AsArray(TvnPDBaseObject* Obj) {
  return Obj != nullptr && Obj->IsArray() ? static_cast<TvnPDArray*>(Obj) : nullptr;
}
// A number's value (integer or real); Default for anything else.
double NumberOr(const TvnPDBaseObject* Obj, double Default);
// A name's text; empty for anything else.
std::string NameOf(const TvnPDBaseObject* Obj);

}  // namespace objlib
