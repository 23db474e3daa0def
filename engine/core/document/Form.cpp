/*
 * Turns an interactive form's dictionaries into field objects and writes changed XFA packets back
 * into them. Loading a form fetches its root references, then walks each root's Kids with a stack;
 * every field loaded on the way reads its own widget, rectangle, name and kind, looking up the
 * Parent chain for inherited entries. The kind is cached in the field, while HasKids may still
 * change afterwards and alters the answer. Loading also edits the document, since absent form
 * entries are created. Flushing XFA needs the AcroForm that loading stored.
 */
#include "engine/core/document/Form.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Encoding.h"

namespace engine {

namespace {

// An absent array, a short one or an item that is not a number gives 0. Items are not resolved, so
// a number held by reference does not count.
double DirectNumberAt(TPDFArray* a, int32_t i) {
  if (!a || i >= a->GetCount()) return 0;
  TPDFObject* o = a->GetItem(i);
  return o && o->IsNumeric() ? o->AsNumeric()->Value : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------- field

TPDFObject* TPDFField::Resolve(TPDFObject* Obj) const { return Dereference(Obj, Resolver); }

TPDFObject* TPDFField::Inherited(const char* Key) const {
  // Parent chains come from files and may loop: a loop reads as "not found", and the walk is
  // bounded. The loop is noticed by coming back to a marked dictionary, the mark moved on at steps
  // 1, 2, 4, 8 ...: this runs for every field of a form, so no set of the dictionaries seen is built.
  TPDFDictionary* d = Dict;
  TPDFDictionary* mark = nullptr;
  int32_t sinceMark = 0, markPeriod = 1;
  for (int32_t steps = 0; d && steps < EngineLimits().MaxReferenceChain; ++steps) {
    // For a loop A, B, A: step 0 marks A and doubles the period to 2, step 1 visits B, and step 2
    // meets A again and stops.
    if (d == mark) break;
    // The nearest dictionary holding the key wins, even when its value resolves to nothing; the
    // search does not go on to the parent.
    if (d->IndexOfKey(Key) >= 0) return Resolve(d->GetValue(Key, false));
    if (++sinceMark == markPeriod) {
      mark = d;
      markPeriod *= 2;
      sinceMark = 0;
    }
    TPDFObject* parent = Resolve(d->GetValue("Parent", false));
    d = parent ? parent->AsDictionary() : nullptr;
  }
  return nullptr;
}

// A reference that does not lead to a dictionary leaves the field's earlier dictionary and
// geometry in place, with the parent, HasKids and the cached kind already reset.
void TPDFField::Load(TPDFIndRef* Ref) {
  Parent = nullptr;
  HasKids = false;
  kindKnown_ = false;
  TPDFObject* resolved = Ref ? Resolve(Ref) : nullptr;
  TPDFDictionary* dict = resolved ? resolved->AsDictionary() : nullptr;
  if (!dict) return;
  FieldRef = Ref;
  Dict = dict;

  // The field counts as its own widget unless it has exactly one kid, given by reference, whose
  // Subtype is Widget. With two or more kids the widget stays the field's own dictionary.
  WidgetRef = FieldRef;
  WidgetDict = Dict;
  Merged = true;
  TPDFObject* kidsObj = Resolve(Dict->GetValue("Kids", false));
  if (TPDFArray* kids = kidsObj ? kidsObj->AsArray() : nullptr; kids && kids->GetCount() == 1) {
    TPDFObject* kid = kids->GetItem(0);
    if (kid && kid->IsIndRef()) {
      TPDFObject* kidObj = Resolve(kid);
      TPDFDictionary* kidDict = kidObj ? kidObj->AsDictionary() : nullptr;
      TPDFObject* subtype = kidDict ? Resolve(kidDict->GetValue("Subtype", false)) : nullptr;
      if (subtype && subtype->IsName() && subtype->AsName()->Text == "Widget") {
        WidgetRef = kid->AsIndRef();
        WidgetDict = kidDict;
        Merged = false;
      }
    }
  }

  Structure = Dict->Owner;
  // Called for its effect: the kind is cached while the dictionary still has its Parent entry,
  // which AddFieldTree removes from root fields later.
  GetKind();

  TPDFObject* rectObj = Resolve(Dict->GetValue("Rect", false));
  TPDFArray* rect = rectObj ? rectObj->AsArray() : nullptr;
  double x1 = DirectNumberAt(rect, 0), y1 = DirectNumberAt(rect, 1), x2 = DirectNumberAt(rect, 2),
         y2 = DirectNumberAt(rect, 3);
  // The corners may come in either order: [100 700 50 680] gives Left 50, Width 50, Height 20 and
  // Top 700.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Left = x1;
  Width = x2 - x1;
  Height = y2 - y1;
  Top = y1 + Height;

  PartialName.clear();
  TPDFObject* t = Resolve(Dict->GetValue("T", false));
  if (t && t->IsString()) PDFTextToWide(t->AsString()->Value, PartialName);
}

uint8_t TPDFField::GetKind() {
  if (!kindKnown_ && Dict) {
    kind_ = fkNone;
    TPDFObject* ft = Inherited("FT");
    std::string type = ft && ft->IsName() ? ft->AsName()->Text : std::string();
    // The push button bit is tested first, so flags of 98304, which hold both bits, give a push
    // button.
    auto buttonKind = [this](int32_t flags) -> uint8_t {
      if (flags & 65536) return fkPushButton;
      if (flags & 32768) {
        HasKids = Dict->IndexOfKey("Kids") >= 0;
        return fkRadioButton;
      }
      return fkCheckBox;
    };
    if (type == "Tx") {
      kind_ = fkText;
    } else if (type == "Ch") {
      kind_ = fkChoice;
    } else if (type == "Sig") {
      kind_ = fkSignature;
    } else if (type == "Btn") {
      TPDFObject* ff = Inherited("Ff");
      kind_ = buttonKind(ff && ff->IsNumeric() ? ff->AsNumeric()->GetInteger() : 0);
      // A check box with Kids takes its kind from the first kid's own flags when it has them: no
      // flags here but 32768 on the kid makes it a radio button.
      if (kind_ == fkCheckBox && Dict->IndexOfKey("Kids") >= 0) {
        HasKids = true;
        TPDFObject* kidsObj = Resolve(Dict->GetValue("Kids", false));
        TPDFArray* kids = kidsObj ? kidsObj->AsArray() : nullptr;
        if (kids && kids->GetCount() > 0) {
          TPDFObject* first = Resolve(kids->GetItem(0));
          TPDFDictionary* firstDict = first ? first->AsDictionary() : nullptr;
          TPDFObject* kidFlags = firstDict ? Resolve(firstDict->GetValue("Ff", false)) : nullptr;
          if (kidFlags && kidFlags->IsNumeric()) kind_ = buttonKind(kidFlags->AsNumeric()->GetInteger());
        }
      }
    }
    kindKnown_ = true;
  }
  // Worked out on each call and not cached, because AddFieldTree can set HasKids after the kind is
  // known. Buttons, choices and signatures keep their kind even with kids.
  if ((kind_ == fkNone || kind_ == fkText) && HasKids) return fkNode;
  return kind_;
}

// ----------------------------------------------------------------------------------------- form

TPDFObject* TPDFForm::Resolve(TPDFObject* Obj) const { return Dereference(Obj, Resolver); }

void TPDFForm::Load(TPDFDictionary* AAcroForm) {
  if (!AAcroForm) return;
  Structure = AAcroForm->Owner;
  AcroForm = AAcroForm;

  TPDFObject* fields = AcroForm->GetValue("Fields", false);
  if (!fields) {
    fields = Structure->NewArray();
    AcroForm->SetValue("Fields", fields);
  }
  fields = Resolve(fields);
  if (TPDFArray* array = fields ? fields->AsArray() : nullptr) {
    FieldsArray = array;
    Fields.clear();
    // Snapshot first: loading may edit dictionaries, never this array, but stay safe regardless.
    std::vector<TPDFIndRef*> roots;
    for (int32_t i = 0; i < array->GetCount(); ++i)
      if (TPDFObject* e = array->GetItem(i); e && e->IsIndRef()) roots.push_back(e->AsIndRef());
    for (TPDFIndRef* r : roots) AddFieldTree(r);
  }

  TPDFObject* co = Resolve(AcroForm->GetValue("CO", false));
  // The raw entry is tested, not the resolved one: an entry that exists but is no array is left
  // alone, and COArray is then not set. DR below follows the same rule.
  if (!AcroForm->GetValue("CO", false)) {
    co = Structure->NewArray();
    AcroForm->SetValue("CO", co);
  }
  if (co && co->IsArray()) COArray = co->AsArray();

  TPDFObject* dr = Resolve(AcroForm->GetValue("DR", false));
  if (!AcroForm->GetValue("DR", false)) {
    dr = Structure->NewDictionary();
    AcroForm->SetValue("DR", dr);
  }
  if (dr && dr->IsDictionary()) DRDict = dr->AsDictionary();
}

void TPDFForm::AddFieldTree(TPDFIndRef* Root) {
  // Depth first without recursion; Kids trees come from files and can be deep or loop back. A field
  // dictionary is added once, so a loop ends instead of repeating.
  std::unordered_set<TPDFDictionary*> added;
  // Fields from earlier roots count as added, so a dictionary reachable from two roots stays under
  // the first.
  for (const auto& f : Fields) added.insert(f->Dict);
  std::vector<std::pair<TPDFField*, TPDFIndRef*>> stack{{nullptr, Root}};
  while (!stack.empty()) {
    auto [parent, ref] = stack.back();
    stack.pop_back();
    TPDFObject* obj = Resolve(ref);
    TPDFDictionary* dict = obj ? obj->AsDictionary() : nullptr;
    if (!dict || !added.insert(dict).second) continue;
    auto field = std::make_unique<TPDFField>();
    // Must come before Load, which resolves references through it. Parent is set after Load
    // because Load clears it.
    field->Resolver = Resolver;
    field->Load(ref);
    field->Form = this;
    field->Parent = parent;
    TPDFField* f = field.get();
    Fields.push_back(std::move(field));
    if (!parent) f->Dict->RemoveKey("Parent");
    uint8_t kind = f->GetKind();
    // Kids of check boxes and radio buttons do not become fields of their own.
    if (kind == fkCheckBox || kind == fkRadioButton) continue;
    TPDFObject* kidsObj = Resolve(f->Dict->GetValue("Kids", false));
    TPDFArray* kids = kidsObj ? kidsObj->AsArray() : nullptr;
    if (!kids) continue;
    // From here on a text field or one without a type reports fkNode, even if its Kids array is
    // empty.
    f->HasKids = true;
    // Pushed last to first so that they are popped in file order: for kids A, B, C, the whole
    // subtree of A is added before B.
    for (int32_t i = kids->GetCount() - 1; i >= 0; --i)
      if (TPDFObject* k = kids->GetItem(i); k && k->IsIndRef()) stack.emplace_back(f, k->AsIndRef());
  }
}

// Gives null when there is no structure or no hook to register the object; callers then add no
// reference.
TPDFIndRef* TPDFForm::NewCompressedStream(const std::string& Text) {
  if (!Structure || !Structure->OnAddObject) return nullptr;
  TPDFStream* stream = Structure->NewStream(Text, true);
  int32_t number = 0, generation = 0;
  Structure->OnAddObject(nullptr, number, generation, stream);
  return Structure->NewIndRef(number, generation);
}

void TPDFForm::WriteWholePacket(const std::string& Text) {
  TPDFObject* xfa = Resolve(AcroForm->GetValue("XFA", false));
  if (xfa && xfa->IsStream()) {
    // Replacing the content in place keeps existing references to the stream valid.
    xfa->AsStream()->SetContent(Text, true);
    return;
  }
  if (TPDFIndRef* ref = NewCompressedStream(Text)) AcroForm->SetValue("XFA", ref);
}

void TPDFForm::WriteNamedPacket(const std::string& Name, const std::string& Text) {
  TPDFObject* xfa = Resolve(AcroForm->GetValue("XFA", false));
  TPDFArray* array = xfa ? xfa->AsArray() : nullptr;
  if (!array) {
    array = Structure->NewArray();
    AcroForm->SetValue("XFA", array);
  }
  // The array alternates names and packets; a last name without a partner is skipped. The first
  // match ends the search, so a later duplicate is untouched.
  for (int32_t i = 0; i + 1 < array->GetCount(); i += 2) {
    TPDFObject* name = array->GetItem(i);
    if (!name || !name->IsString() || name->AsString()->Value != Name) continue;
    TPDFObject* target = array->GetItem(i + 1);
    if (target && target->IsIndRef()) {
      TPDFObject* stream = Resolve(target);
      if (stream && stream->IsStream()) stream->AsStream()->SetContent(Text, true);
    }
    return;
  }
  // Name and reference are added together or not at all, which keeps the pairs aligned.
  if (TPDFIndRef* ref = NewCompressedStream(Text)) {
    array->Add(Structure->NewString(Name, false));
    array->Add(ref);
  }
}

void TPDFForm::FlushXFA() {
  if (!XFAHolder || !AcroForm) return;
  TPDFXFAHolder& h = *XFAHolder;
  if (h.DatasetsChanged) {
    std::string xml = h.DatasetsNode.xml();
    if (!h.WholeText.empty()) {
      h.WholeText = xml;
      h.WholeChanged = true;
    } else {
      h.DatasetsText = xml;
    }
  }
  // The XFA entry itself decides the form of writing: a stream takes the whole text, anything else
  // goes through the named packets.
  TPDFObject* xfa = Resolve(AcroForm->GetValue("XFA", false));
  if (xfa && xfa->IsStream()) {
    WriteWholePacket(h.WholeText);
    return;
  }
  if (h.TemplateChanged) {
    std::string xml = h.TemplateNode.xml();
    if (!h.WholeText.empty())
      h.WholeText = xml;
    else
      h.TemplateText = xml;
  }
  WriteNamedPacket("datasets", h.DatasetsText);
  WriteNamedPacket("template", h.TemplateText);
}

}  // namespace engine
