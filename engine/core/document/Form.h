// A document's interactive form: the field tree reached from AcroForm's Fields, and the write-back of
// XFA packets into the AcroForm dictionary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/document/XFA.h"
#include "engine/core/objects/RefResolver.h"

namespace engine {

class TPDFStructure;
class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;
class TPDFForm;

// Field kinds.
enum : uint8_t {
  fkNone = 0,
  fkText = 1,
  fkPushButton = 2,
  fkCheckBox = 3,
  fkRadioButton = 4,
  fkChoice = 5,
  fkSignature = 6,
  fkNode = 7
};

class TPDFField {
 public:
  TPDFStructure* Structure = nullptr;
  TPDFDictionary* Dict = nullptr;
  TPDFIndRef* FieldRef = nullptr;
  TPDFDictionary* WidgetDict = nullptr;
  TPDFIndRef* WidgetRef = nullptr;
  bool Merged = false;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::u16string PartialName;
  bool HasKids = false;
  TPDFForm* Form = nullptr;
  TPDFField* Parent = nullptr;
  TPDFRefResolver Resolver;

  TPDFField() = default;
  void Load(TPDFIndRef* Ref);
  uint8_t GetKind();

 private:
  TPDFObject* Resolve(TPDFObject* Obj) const;
  // A key of this field or, when absent, of the nearest dictionary up the Parent chain.
  TPDFObject* Inherited(const char* Key) const;
  bool kindKnown_ = false;
  uint8_t kind_ = fkNone;
};

class TPDFForm {
 public:
  TPDFStructure* Structure = nullptr;
  TPDFDictionary* AcroForm = nullptr;
  std::vector<std::unique_ptr<TPDFField>> Fields;
  TPDFRefResolver Resolver;
  TPDFArray* FieldsArray = nullptr;
  TPDFArray* COArray = nullptr;
  TPDFDictionary* DRDict = nullptr;
  std::unique_ptr<TPDFXFAHolder> XFAHolder;

  TPDFForm() = default;
  void Load(TPDFDictionary* AAcroForm);
  void FlushXFA();

 private:
  TPDFObject* Resolve(TPDFObject* Obj) const;
  void AddFieldTree(TPDFIndRef* Root);
  void WriteWholePacket(const std::string& Text);
  void WriteNamedPacket(const std::string& Name, const std::string& Text);
  TPDFIndRef* NewCompressedStream(const std::string& Text);
};

}  // namespace engine
