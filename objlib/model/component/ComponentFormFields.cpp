/*
 * Edits object-level form fields through wrappers that take pixels, platform fonts and platform
 * colours, and places a field on a page. A wrapper may stand without a field: border and font
 * settings are then kept in the wrapper, while rectangle, rotation, colours, name and value are
 * dropped. Rectangle values are converted between pixels and points on each access. AddFormField
 * converts the lengths and then hands the object-level field to the loaded document.
 */
#include "objlib/model/component/ComponentFormFields.h"

#include <algorithm>

#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FormField.h"
#include "platform/graphics/ColorNames.h"

namespace objlib {

namespace {

// ColorToRGB comes first so that system colours are resolved before the bytes are split. Each byte
// is scaled to the range 0 to 1, so 255 gives 1.0 and 51 gives 0.2.
TvnPDFormField::TvnColor RGBColor(platform::TColor Color) {
  const platform::TColor C = platform::ColorToRGB(Color);
  TvnPDFormField::TvnColor Out;
  Out.Kind = 2;
  Out.C[0] = platform::GetRValue(C) / 255.0;
  Out.C[1] = platform::GetGValue(C) / 255.0;
  Out.C[2] = platform::GetBValue(C) / 255.0;
  return Out;
}

}  // namespace

// ====================================================================== border attribute

double TvnBorderAttribute::GetWidth() const { return field_ != nullptr ? field_->GetBorderWidth() : width_; }

void TvnBorderAttribute::SetWidth(double Value) {
  if (field_ != nullptr)
    field_->SetBorderWidth(Value);
  else
    width_ = Value;
}

uint8_t TvnBorderAttribute::GetStyle() const { return field_ != nullptr ? field_->GetBorderStyle() : style_; }

void TvnBorderAttribute::SetStyle(uint8_t Value) {
  // Styles run from 0 to 4; a larger value leaves the current style as it is.
  if (Value > 4) return;
  if (field_ != nullptr)
    field_->SetBorderStyle(Value);
  else
    style_ = Value;
}

// ============================================================================ form field

TvnPDFFormField::TvnPDFFormField() = default;

TvnPDFFormField::TvnPDFFormField(std::unique_ptr<TvnPDFormField> AField) : field_(std::move(AField)) {}

TvnPDFFormField::~TvnPDFFormField() = default;

void TvnPDFFormField::GetRect(double& Left, double& Bottom, double& Right, double& Top) const {
  TvnPDRect* R = field_ != nullptr ? field_->GetRect() : nullptr;
  // Without a field or rectangle the four outputs are left untouched, so a caller has to
  // initialise them.
  if (R == nullptr) return;
  Left = PointsToPixels(R->Left);
  Bottom = PointsToPixels(R->Bottom);
  Right = PointsToPixels(R->Right);
  Top = PointsToPixels(R->Top);
}

void TvnPDFFormField::SetRect(double Left, double Bottom, double Right, double Top) {
  TvnPDRect* R = field_ != nullptr ? field_->GetRect() : nullptr;
  if (R == nullptr) return;
  R->SetLeft(PixelsToPoints(Left));
  R->SetBottom(PixelsToPoints(Bottom));
  R->SetRight(PixelsToPoints(Right));
  R->SetTop(PixelsToPoints(Top));
}

void TvnPDFFormField::SetMeasurementUnit(TvnMeasurementUnit Unit) {
  unit_ = Unit;
  double L = 0, B = 0, R = 0, T = 0;
  // Without a rectangle only the border width is converted; with no field either, the result stays
  // in the border attribute's own width.
  if (field_ != nullptr && field_->GetRect() != nullptr) {
    GetRect(L, B, R, T);
    SetRect(UnitToPoints(Unit, L), UnitToPoints(Unit, B), UnitToPoints(Unit, R), UnitToPoints(Unit, T));
  }
  TvnBorderAttribute& Border = GetBorder();
  Border.SetWidth(UnitToPoints(Unit, Border.GetWidth()));
  converted_ = true;
}

TvnBorderAttribute& TvnPDFFormField::GetBorder() {
  // Bound at the first call to the field held then; with no field the attribute works on its own
  // values.
  if (!border_) border_ = std::make_unique<TvnBorderAttribute>(field_.get());
  return *border_;
}

const platform::TFont& TvnPDFFormField::GetFont() {
  // The cached font is refreshed from the field on every call, so a reference returned earlier
  // changes with it. Only the four listed style bits and the low 24 colour bits are taken over.
  if (field_ != nullptr) {
    const TvnFont& F = field_->GetFont();
    font_.Name = F.GetName();
    font_.Style = F.GetStyle() & (vfsBold | vfsItalic | vfsUnderline | vfsStrikeOut);
    font_.SetSize(F.GetSize());
    fontColor_ = F.GetColor() & 0xFFFFFF;
  }
  return font_;
}

platform::TColor TvnPDFFormField::GetFontColor() {
  // Called for its side effect of refreshing fontColor_.
  GetFont();
  return fontColor_;
}

void TvnPDFFormField::SetFont(const platform::TFont& Font, platform::TColor Color) {
  // The wrapper's copy is set first, so that GetFont can still answer it when there is no field.
  font_ = Font;
  fontColor_ = platform::ColorToRGB(Color);
  if (field_ == nullptr) return;
  TvnFont& F = field_->GetFont();
  F.SetName(Font.Name);
  F.SetStyle(Font.Style);
  F.SetSize(Font.GetSize());
  F.SetColor(fontColor_);
}

uint8_t TvnPDFFormField::GetRotation() const { return field_ != nullptr ? field_->GetRotation() : 0; }

void TvnPDFFormField::SetRotation(uint8_t Value) {
  if (field_ != nullptr && Value <= 3) field_->SetRotation(Value);
}

void TvnPDFFormField::SetBackgroundColor(platform::TColor Color) {
  if (field_ != nullptr) field_->SetBackgroundColor(RGBColor(Color));
}

void TvnPDFFormField::SetBorderColor(platform::TColor Color) {
  if (field_ != nullptr) field_->SetBorderColor(RGBColor(Color));
}

void TvnPDFFormField::SetFieldName(const std::string& Value) {
  if (field_ != nullptr) field_->SetFieldName(Value);
}

void TvnPDFFormField::SetValue(const std::string& Value) {
  if (field_ != nullptr) field_->SetValue(Value);
}

// ================================================================================= stamp

TvnAdvPDFStamp::TvnAdvPDFStamp() : TvnPDFFormField(std::make_unique<TvnAdvPDStamp>()) {}

// The cast holds because the constructor supplies a TvnAdvPDStamp, which is also why the two
// methods below skip the null check.
TvnAdvPDStamp* TvnAdvPDFStamp::GetStamp() const { return static_cast<TvnAdvPDStamp*>(GetField()); }

// Capped at 99: 60 stays 60, while 100 becomes 99.
void TvnAdvPDFStamp::SetTransparency(uint8_t Percent) { GetStamp()->SetTransparency(std::min<uint8_t>(Percent, 99)); }

uint8_t TvnAdvPDFStamp::GetTransparency() const { return GetStamp()->GetTransparency(); }

// ============================================================== the component's form fields

void TvnExPDFDocument::AddFormField(TvnPDFFormField& Field, int32_t PageNumber) {
  TvnPDDocument* Doc = LoadedDocument();
  // These checks run before the conversion, so a rejected field keeps its lengths. A document of
  // three pages accepts 1 to 3.
  if (Doc == nullptr || Field.GetField() == nullptr || PageNumber < 1 || PageNumber > Doc->GetPageCount()) return;
  Field.SetMeasurementUnit(muPoints);
  Doc->AddFormField(*Field.GetField(), PageNumber);
}

}  // namespace objlib
