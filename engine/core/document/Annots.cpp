/*
 * Turns one annotation dictionary of a page's Annots array into three flat lists of tag and value
 * pairs: integers, numbers and texts. SetAnnots must come first, then LoadAnnotation fills the
 * lists for one index, passing the action and colour entries to ReadAction and ReadColor. The
 * getters only search those lists, so they answer for the annotation loaded last and give 0 or
 * empty text for a tag that was not stored.
 */
#include "engine/core/document/Annots.h"

#include <algorithm>
#include <cmath>

#include "engine/core/objects/Structure.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Unicode.h"

namespace engine {

// The star before each name anchors the search in LoadAnnotation at the start of a name: "*Mark"
// is not found, although PrinterMark ends that way.
const char* const AnnotSubtypesWithoutTitle = "*Link*Popup*Movie*Widget*Screen*PrinterMark*TrapNet";

namespace {

// Accepts a null dictionary, so a failed look-up can be passed on without a check.
TPDFObject* Get(TPDFDictionary* d, const char* key) { return d ? d->GetValue(key, true) : nullptr; }

// The entry resolved, when it is of the kind `As` asks for.
template <class T>
T* GetAs(TPDFDictionary* d, const char* key, T* (TPDFObject::*As)()) {
  TPDFObject* o = Get(d, key);
  return o ? (o->*As)() : nullptr;
}
TPDFDictionary* GetDict(TPDFDictionary* d, const char* key) { return GetAs(d, key, &TPDFObject::AsDictionary); }
TPDFArray* GetArray(TPDFDictionary* d, const char* key) { return GetAs(d, key, &TPDFObject::AsArray); }
TPDFString* GetString(TPDFDictionary* d, const char* key) { return GetAs(d, key, &TPDFObject::AsString); }
TPDFName* GetName(TPDFDictionary* d, const char* key) { return GetAs(d, key, &TPDFObject::AsName); }
TPDFNumeric* GetNumber(TPDFDictionary* d, const char* key) { return GetAs(d, key, &TPDFObject::AsNumeric); }

std::u16string Text(TPDFString* s) {
  std::u16string w;
  PDFTextToWide(s->Value, w);
  return w;
}

std::u16string Ascii(const std::string& bytes) {
  std::u16string w;
  ASCIIToWide(bytes, w);
  return w;
}

// Array elements resolve their references; numbers missing or of another kind count as 0.
double NumberAt(TPDFArray* a, int32_t i) {
  // A short array is not an error: a Rect of three numbers gets 0 as its fourth.
  if (!a || i >= a->GetCount()) return 0;
  TPDFObject* o = Dereference(a->GetItem(i));
  return o && o->IsNumeric() ? o->AsNumeric()->Value : 0;
}

}  // namespace

void TPDFAnnots::Reset() {
  Annots = nullptr;
  // Must go back to -1: if index 0 stayed marked as loaded, LoadAnnotation(0) on the next page
  // would return early with nothing read.
  LoadedIndex = -1;
  IntegerProperties.clear();
  NumberProperties.clear();
  TextProperties.clear();
}

void TPDFAnnots::SetAnnots(TPDFArray* AAnnots) {
  // Comes before the assignment because Reset also nulls Annots.
  Reset();
  Annots = AAnnots;
}

int32_t TPDFAnnots::GetCount() const { return Annots ? Annots->GetCount() : 0; }

void TPDFAnnots::LoadAnnotation(int32_t Index) {
  // Repeated calls for one index cost nothing, but a change made to its dictionary meanwhile shows
  // only after Reset or after another index was loaded.
  if (Index == LoadedIndex || !Annots) return;
  IntegerProperties.clear();
  NumberProperties.clear();
  TextProperties.clear();
  // Set before the checks below, so a bad index or an element that is no dictionary also counts as
  // loaded, with empty lists.
  LoadedIndex = Index;
  if (Index < 0 || Index >= Annots->GetCount()) return;
  TPDFObject* item = Dereference(Annots->GetItem(Index));
  TPDFDictionary* annot = item ? item->AsDictionary() : nullptr;
  if (!annot) return;
  // Type may be absent, but when present it must be the name Annot; otherwise no property is
  // stored.
  if (annot->IndexOfKey("Type") >= 0) {
    TPDFName* type = GetName(annot, "Type");
    if (!type || type->Text != "Annot") return;
  }

  std::string subtype;
  bool hasSubtype = false;
  if (TPDFName* n = GetName(annot, "Subtype")) {
    subtype = n->Text;
    hasSubtype = true;
    AddText(annSubtype, Ascii(subtype));
  }
  if (TPDFString* s = GetString(annot, "Contents")) AddText(annContents, Text(s));
  if (TPDFString* s = GetString(annot, "NM")) AddText(annName, Text(s));
  if (TPDFString* s = GetString(annot, "Subj")) AddText(annSubject, Text(s));
  // Fetched unresolved, since the search needs the reference itself and not the annotation it
  // leads to.
  if (TPDFObject* irt = annot->GetValue("IRT", false); irt && irt->IsIndRef()) {
    // The position of the element that is the same reference, compared by its PDF syntax.
    std::string wanted = irt->WriteToString();
    // Counted from 1, so 0 can mean that the target is not in this array; a match at i = 2 gives
    // 3.
    int32_t position = 0;
    for (int32_t i = 0; i < Annots->GetCount(); ++i) {
      TPDFObject* e = Annots->GetItem(i);
      if (e && e->IsIndRef() && e->WriteToString() == wanted) {
        position = i + 1;
        break;
      }
    }
    AddInteger(annInReplyTo, position);
  }
  if (TPDFString* s = GetString(annot, "M")) AddText(annModified, Text(s));
  if (TPDFArray* r = GetArray(annot, "Rect")) {
    double x1 = NumberAt(r, 0), y1 = NumberAt(r, 1), x2 = NumberAt(r, 2), y2 = NumberAt(r, 3);
    // Rect may give any two opposite corners. [100 700 50 650] becomes left 50, top 700, width 50,
    // height 50; top is the larger y because PDF's y axis points up.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    AddNumber(annLeft, x1);
    AddNumber(annTop, y2);
    AddNumber(annWidth, x2 - x1);
    AddNumber(annHeight, y2 - y1);
  }
  if (TPDFDictionary* bs = GetDict(annot, "BS")) {
    TPDFNumeric* w = GetNumber(bs, "W");
    // A BS without W means width 1, while an annotation without BS stores no width and reads as 0.
    AddNumber(annBorderWidth, w ? w->Value : 1.0);
  }
  if (TPDFNumeric* f = GetNumber(annot, "F")) AddInteger(annFlags, f->GetInteger());
  if (hasSubtype && std::string(AnnotSubtypesWithoutTitle).find("*" + subtype) == std::string::npos)
    if (TPDFString* s = GetString(annot, "T")) AddText(annTitle, Text(s));
  if (TPDFDictionary* a = GetDict(annot, "A")) ReadAction(a);
  if (TPDFArray* c = GetArray(annot, "C")) ReadColor(c);
}

void TPDFAnnots::ReadAction(TPDFDictionary* Action) {
  TPDFName* s = GetName(Action, "S");
  if (!s) return;
  // Stored before the type is examined, so an action of a kind not handled below still reports its
  // type.
  AddText(annActionType, Ascii(s->Text));
  const std::string& type = s->Text;

  // F is either a file specification dictionary, with separate F and UF names, or a plain string,
  // which fills only fileTag.
  auto fileSpec = [&](int32_t fileTag, int32_t unicodeTag) {
    TPDFObject* f = Get(Action, "F");
    if (!f) return;
    if (TPDFDictionary* fileDict = f->AsDictionary()) {
      if (TPDFString* name = GetString(fileDict, "F")) AddText(fileTag, Text(name));
      if (TPDFString* name = GetString(fileDict, "UF")) AddText(unicodeTag, Text(name));
    } else if (TPDFString* name = f->AsString()) {
      AddText(fileTag, Text(name));
    }
  };
  auto newWindow = [&] {
    TPDFObject* o = Get(Action, "NewWindow");
    // False is stored as 2 because the getter's 0 already stands for a missing entry.
    if (o && o->IsBoolean()) AddInteger(annNewWindow, o->AsBoolean()->Value ? 1 : 2);
  };

  if (type == "URI") {
    if (TPDFString* uri = GetString(Action, "URI")) {
      std::u16string w;
      // The URI is decoded as UTF-8, unlike the other strings here, which go through
      // PDFTextToWide.
      UTF8ToWide(uri->Value, w);
      AddText(annURI, w);
    }
  } else if (type == "JavaScript") {
    if (TPDFString* js = GetString(Action, "JS")) AddText(annJavaScript, Text(js));
  } else if (type == "Launch") {
    if (TPDFDictionary* win = GetDict(Action, "Win"))
      if (TPDFString* f = GetString(win, "F")) AddText(annLaunchWinFile, Text(f));
    fileSpec(annLaunchFile, annLaunchUnicodeFile);
    newWindow();
  } else if (type == "GoTo") {
    TPDFArray* d = GetArray(Action, "D");
    // Only an explicit destination starting with a page reference yields a page; a named one is no
    // array. PageNumberOf is tested because calling an empty std::function throws.
    if (d && d->GetCount() > 0 && d->GetItem(0) && d->GetItem(0)->IsIndRef() && PageNumberOf)
      AddInteger(annGoToPage, PageNumberOf(d->GetItem(0)->AsIndRef()));
  } else if (type == "GoToR") {
    fileSpec(annGoToRFile, annGoToRUnicodeFile);
    TPDFArray* d = GetArray(Action, "D");
    if (d && d->GetCount() > 0) {
      TPDFObject* first = d->GetItem(0);
      // A remote destination gives its page as a number counted from 0, so 0 is stored as page 1.
      if (first && first->IsNumeric()) AddInteger(annGoToRPage, first->AsNumeric()->GetInteger() + 1);
    }
    newWindow();
  }
}

void TPDFAnnots::ReadColor(TPDFArray* Color) {
  static const int32_t kGray[] = {annGray};
  static const int32_t kRGB[] = {annRed, annGreen, annBlue};
  static const int32_t kCMYK[] = {annCyan, annMagenta, annYellow, annBlack};
  const int32_t* tags;
  const char16_t* space;
  // The number of components alone picks the colour space and its tag table, which has one tag per
  // component and so keeps tags[i] in range below.
  switch (Color->GetCount()) {
    case 1:
      tags = kGray;
      space = u"Gray";
      break;
    case 3:
      tags = kRGB;
      space = u"RGB";
      break;
    case 4:
      tags = kCMYK;
      space = u"CMYK";
      break;
    default:
      // Any other count, including an empty array, stores neither a colour space nor components.
      return;
  }
  AddText(annColorSpace, space);
  for (int32_t i = 0; i < Color->GetCount(); ++i) {
    TPDFObject* o = Dereference(Color->GetItem(i));
    // A component that is not a number is skipped without shifting the later ones, as the tag
    // follows the position.
    if (o && o->IsNumeric()) AddNumber(tags[i], o->AsNumeric()->Value);
  }
}

// The first entry with the tag wins. A stored 0 and a missing tag look the same to the caller,
// here and in GetIntegerProperty.
double TPDFAnnots::GetNumberProperty(int32_t Tag) const {
  for (const auto& p : NumberProperties)
    if (p.Tag == Tag) return p.Value;
  return 0;
}

int32_t TPDFAnnots::GetIntegerProperty(int32_t Tag) const {
  for (const auto& p : IntegerProperties)
    if (p.Tag == Tag) return p.Value;
  return 0;
}

std::u16string TPDFAnnots::GetTextProperty(int32_t Tag) const {
  for (const auto& p : TextProperties)
    if (p.Tag == Tag) return p.Value;
  return {};
}

}  // namespace engine
