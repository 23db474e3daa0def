/*
 * Gives every annotation its shared entries on top of one PDF dictionary. The getters pull a value
 * out of the dictionary when asked and fall back on the member, and the setters change both.
 * Flags, border style and border width are looked up again at each call, while the rectangle, the
 * page and the action list stay once they are read. The rectangle depends on the page, because its
 * height turns the bottom-up coordinates of PDF into top-down ones, so a page given through
 * SetPage must be set before the rectangle is first read.
 */
#include "objlib/model/annotations/Annot.h"

#include "objlib/model/annotations/Actions.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"

namespace objlib {

namespace {

// Indexed by TvnBorderStyle, for writing as well as reading, so the order must follow the enum.
constexpr const char* kStyleNames[] = {"S", "D", "B", "I", "U"};

// One edge of exactly -1 is enough to count as unread; such a rectangle is simply read again at
// the next GetRect.
bool Unread(const TvnPDRect& R) { return R.Left == -1.0 || R.Bottom == -1.0 || R.Right == -1.0 || R.Top == -1.0; }

}  // namespace

const char* BorderStyleName(uint8_t Style) { return Style <= bsUnderline ? kStyleNames[Style] : "S"; }

TvnPDAnnot::TvnPDAnnot() : TvnPDElement(nullptr, nullptr, nullptr), Rect(std::make_unique<TvnPDRect>()) {}

TvnPDAnnot::TvnPDAnnot(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDElement(ADoc, ADict, AParent), Rect(std::make_unique<TvnPDRect>()), BorderWidth(0) {}

TvnPDAnnot::~TvnPDAnnot() = default;

TvnPDRect* TvnPDAnnot::GetRect() {
  if (Dict == nullptr) return Rect.get();
  if (!Unread(*Rect)) return Rect.get();
  if (TvnPDArray* A = AsArray(Dict->Lookup("Rect"))) {
    LoadRect(A);
    return Rect.get();
  }
  TvnPDArray* Kids = AsArray(Dict->Lookup("Kids"));
  if (Kids == nullptr) return Rect.get();
  TvnPDPage* Own = nullptr;
  bool OwnRead = false;
  // The walk runs backwards and stops at the first kid that fits, which makes the last one win.
  for (int32_t I = Kids->GetCount() - 1; I >= 0; --I) {
    TvnPDDictionary* Kid = AsDict(Kids->Get(I));
    if (Kid == nullptr) continue;
    // The raw entry is needed here: the reference's object number is compared with the page
    // dictionary's, without loading the page.
    if (TvnPDBaseObject* P = Kid->LookupRaw("P")) {
      // The page is looked up at most once per walk, and only when some kid has a P.
      if (!OwnRead) {
        Own = GetPage();
        OwnRead = true;
      }
      // A kid on another page (or any kid with P while this annotation has no page) is not taken.
      if (Own == nullptr || Own->GetDict() == nullptr || P->GetObjNum() != Own->GetDict()->GetObjNum()) continue;
    }
    if (TvnPDArray* A = AsArray(Kid->Lookup("Rect"))) {
      LoadRect(A);
      break;
    }
  }
  return Rect.get();
}

void TvnPDAnnot::LoadRect(TvnPDArray* Array) {
  TvnPDPage* P = GetPage();
  // With a page height of 792, the array [100 700 200 720] becomes Left 100, Bottom 92, Right 200,
  // Top 72. Without a page the height is 0 and the vertical values come out negated.
  const double H = P != nullptr ? P->GetHeight() : 0;
  auto R = std::make_unique<TvnPDRect>();
  R->Left = NumberOr(Array->Get(0), 0);
  R->Bottom = H - NumberOr(Array->Get(1), 0);
  R->Right = NumberOr(Array->Get(2), 0);
  R->Top = H - NumberOr(Array->Get(3), 0);
  // The old rectangle is freed here, so a pointer that GetRect returned earlier must not be used
  // after a new load.
  Rect = std::move(R);
}

uint16_t TvnPDAnnot::GetFlags() {
  if (Dict != nullptr) {
    TvnPDBaseObject* F = Dict->Lookup("F");
    // The mask 0x3FF keeps the ten lowest bits: a stored 1028 (1024 + 4) is read as 4, which is
    // afPrint.
    if (F != nullptr && F->IsInteger()) Flags = uint16_t(static_cast<TvnPDInteger*>(F)->GetValue() & 0x3FF);
  }
  return Flags;
}

void TvnPDAnnot::SetFlags(uint16_t Value) {
  Flags = Value & 0x3FF;
  if (Dict != nullptr) Dict->SetValue("F", std::make_unique<TvnPDInteger>(int32_t(Flags)));
}

uint8_t TvnPDAnnot::GetBorderStyle() {
  if (Dict != nullptr)
    if (TvnPDDictionary* BS = AsDict(Dict->Lookup("BS"))) {
      TvnPDBaseObject* S = BS->Lookup("S");
      if (S != nullptr && S->IsName()) {
        const std::string& N = static_cast<TvnPDName*>(S)->GetValue();
        // The names differ from each other, so at most one matches; an unknown name leaves the
        // style as it was.
        for (uint8_t I = 0; I <= bsUnderline; ++I)
          if (N == kStyleNames[I]) BorderStyle = I;
      }
    }
  return BorderStyle;
}

void TvnPDAnnot::SetBorderStyle(uint8_t Style) {
  if (Dict != nullptr) {
    auto Name = std::make_unique<TvnPDName>(BorderStyleName(Style));
    // A BS that exists is changed in place so that its other entries, such as W, survive. Only a
    // missing BS, or one that is no dictionary, is replaced by a new one.
    if (TvnPDDictionary* BS = AsDict(Dict->Lookup("BS"))) {
      BS->SetValue("S", std::move(Name));
    } else {
      auto New = std::make_unique<TvnPDDictionary>(Dict->GetDoc());
      New->Add("S", std::move(Name));
      Dict->SetValue("BS", std::move(New));
    }
  }
  BorderStyle = Style;
}

double TvnPDAnnot::GetBorderWidth() {
  if (Dict != nullptr)
    if (TvnPDDictionary* BS = AsDict(Dict->Lookup("BS"))) {
      TvnPDBaseObject* W = BS->Lookup("W");
      if (W != nullptr && W->IsNumber()) BorderWidth = NumberOr(W, BorderWidth);
    }
  return BorderWidth;
}

void TvnPDAnnot::SetBorderWidth(double Width) {
  if (Dict != nullptr) {
    if (TvnPDDictionary* BS = AsDict(Dict->Lookup("BS"))) {
      TvnPDBaseObject* W = BS->Lookup("W");
      // An integer object cannot hold a width such as 1.5, so it is replaced by a real; a real
      // takes the new value in place.
      if (W == nullptr || W->IsInteger())
        BS->SetValue("W", std::make_unique<TvnPDReal>(Width));
      else if (W->IsReal())
        static_cast<TvnPDReal*>(W)->SetValue(Width);
      // A W of another kind is left as it is.
    } else {
      auto New = std::make_unique<TvnPDDictionary>(Dict->GetDoc());
      New->Add("W", std::make_unique<TvnPDReal>(Width));
      Dict->SetValue("BS", std::move(New));
    }
  }
  BorderWidth = Width;
}

std::vector<std::unique_ptr<TvnPDAction>>& TvnPDAnnot::GetActions() {
  // The list is made even when there is no action, so a null pointer means "not read yet" and an
  // empty list means "none". A later change of A is not noticed.
  if (!Actions) {
    Actions = std::make_unique<std::vector<std::unique_ptr<TvnPDAction>>>();
    if (Dict != nullptr)
      if (TvnPDDictionary* A = AsDict(Dict->Lookup("A")))
        if (auto Made = TvnPDAction::CreateAction(Document, this, A)) Actions->push_back(std::move(Made));
  }
  return *Actions;
}

TvnPDPage* TvnPDAnnot::GetPage() {
  if (PageRead) return Page;
  // Set before the search so that a page that was not found is remembered too.
  PageRead = true;
  TvnPDBaseObject* P = Dict != nullptr ? Dict->LookupRaw("P") : nullptr;
  // Once P exists it decides alone: if it leads to no page the result is null, and the parent is
  // not tried.
  if (P != nullptr && Document != nullptr) {
    Page = Document->GetPageByRef(P);
  } else {
    Page = dynamic_cast<TvnPDPage*>(Parent);
  }
  return Page;
}

void TvnPDAnnot::UpdateDict() {
  // A page is the widget's holder, not a field parent: writing it as Parent would break the field tree.
  if (Dict == nullptr || dynamic_cast<TvnPDPage*>(Parent) != nullptr) return;
  // The old entry goes first, so an annotation whose parent has no indirect dictionary ends up
  // without Parent instead of with an outdated one.
  Dict->Remove("Parent");
  TvnPDDictionary* PD = Parent != nullptr ? Parent->GetDict() : nullptr;
  if (PD != nullptr && PD->IsIndirect())
    Dict->Add("Parent", std::make_unique<TvnPDIndirectRef>(PD->GetObjNum(), PD->GetGenNum()));
}

}  // namespace objlib
