// External objects of a resource dictionary: the factory that reads Subtype, the image and form
// kinds, and the PostScript kind that keeps only its kind and name.
#pragma once

#include <memory>
#include <string>

#include "objlib/model/document/Element.h"

namespace objlib {

enum TvnXObjectKind : uint8_t { xokImage = 0, xokForm = 1, xokPostScript = 2 };

class TvnPDXObject : public TvnPDElement {
 public:
  // Null for a missing object, a missing or non-name Subtype, or a Subtype other than Image, Form, PS.
  // Resources is the resource dictionary's model object that will hold it.
  static std::unique_ptr<TvnPDXObject> CreateXObject(TvnPDDocument* Doc, TvnPDElement* Resources,
                                                     const std::string& Name, TvnPDBaseObject* Obj);
  bool NameIs(const std::string& Text) const { return Name == Text; }
  void SetKind(uint8_t AKind) { Kind = AKind; }
  uint8_t GetKind() const { return Kind; }
  const std::string& GetName() const { return Name; }
  // The stream (or dictionary) the object was made from; null for the PostScript kind.
  TvnPDBaseObject* GetObject() const { return Object; }

 protected:
  TvnPDXObject(TvnPDDocument* ADoc, TvnPDBaseObject* AObject, TvnPDElement* AOwner);

  TvnPDBaseObject* Object;
  uint8_t Kind = xokImage;
  std::string Name;
};

class TvnPDImage : public TvnPDXObject {
 public:
  TvnPDImage(TvnPDDocument* ADoc, TvnPDBaseObject* AStream, TvnPDElement* AOwner)
      : TvnPDXObject(ADoc, AStream, AOwner) {}
};

class TvnPDForm : public TvnPDXObject {
 public:
  TvnPDForm(TvnPDDocument* ADoc, TvnPDBaseObject* AStream, TvnPDElement* AOwner) : TvnPDXObject(ADoc, AStream, AOwner) {
    Kind = xokForm;
  }
};

class TvnPDPostScript : public TvnPDXObject {
 public:
  TvnPDPostScript() : TvnPDXObject(nullptr, nullptr, nullptr) { Kind = xokPostScript; }
};

}  // namespace objlib
