/*
 * Reads numbers and names out of loosely typed PDF objects and keeps a rectangle's four reals in
 * step with the array they came from. CreateFromArray copies the values and remembers the array;
 * later changes go through Set, which updates the field first and the matching array element
 * second. A rectangle made from plain values has no array, so only its fields change.
 */
#include "objlib/model/document/Rect.h"

#include <cmath>

#include "objlib/model/document/Element.h"
#include "pdfbase/functions/FunctionEval.h"

namespace objlib {

double NumberOr(const TvnPDBaseObject* Obj, double Default) {
  if (Obj == nullptr) return Default;
  if (Obj->IsInteger()) return static_cast<const TvnPDInteger*>(Obj)->GetValue();
  if (Obj->IsReal()) return static_cast<const TvnPDReal*>(Obj)->GetValue();
  return Default;
}

std::string NameOf(const TvnPDBaseObject* Obj) {
  return Obj != nullptr && Obj->IsName() ? static_cast<const TvnPDName*>(Obj)->GetValue() : std::string();
}

TvnPDRect::TvnPDRect(double ALeft, double ABottom, double ARight, double ATop)
    : Left(ALeft), Bottom(ABottom), Right(ARight), Top(ATop) {}

std::unique_ptr<TvnPDRect> TvnPDRect::CreateFromArray(TvnPDArray* Array) {
  auto R = std::make_unique<TvnPDRect>();
  R->Array = Array;
  double* Fields[4] = {&R->Left, &R->Bottom, &R->Right, &R->Top};
  // The fields are filled directly, not through Set, so reading leaves Modified false and the
  // array untouched.
  for (int32_t I = 0; I < 4; ++I) *Fields[I] = Array != nullptr ? NumberOr(Array->Get(I), 0) : 0;
  return R;
}

std::unique_ptr<TvnPDRect> TvnPDRect::CreateWithValues(double ALeft, double ABottom, double ARight, double ATop) {
  auto R = std::make_unique<TvnPDRect>();
  R->SetRect(ALeft, ABottom, ARight, ATop);
  return R;
}

void TvnPDRect::SetRect(double ALeft, double ABottom, double ARight, double ATop) {
  SetLeft(ALeft);
  SetBottom(ABottom);
  SetRight(ARight);
  SetTop(ATop);
}

void TvnPDRect::Assign(const TvnPDRect* Source) {
  if (Source != nullptr) SetRect(Source->Left, Source->Bottom, Source->Right, Source->Top);
}

std::unique_ptr<TvnPDRect> TvnPDRect::FreeCopy() const { return std::make_unique<TvnPDRect>(Left, Bottom, Right, Top); }

// Index must be 0 to 3, in the order left, bottom, right, top.
void TvnPDRect::Set(int Index, double Value) {
  double* Fields[4] = {&Left, &Bottom, &Right, &Top};
  *Fields[Index] = Value;
  Modified = true;
  if (Array == nullptr) return;
  TvnPDBaseObject* E = Array->GetRaw(Index);
  if (E == nullptr) return;
  if (E->IsReal()) {
    static_cast<TvnPDReal*>(E)->SetValue(Value);
    Array->Modified = true;
  } else if (E->IsInteger()) {
    // The field keeps the exact value while the array gets a whole number: 10.5 stays 10.5 here
    // but is stored as 10.
    static_cast<TvnPDInteger*>(E)->SetValue(pdfbase::RoundToInt32(Value));
    Array->Modified = true;
  }
}

}  // namespace objlib
