// Form fields of the document component: a thin owner of an object-level field whose setters
// forward to it, with lengths in screen pixels, a border attribute and a platform font; the text
// stamp over the object-level stamp. AddFormField (TvnExPDFDocument) hands the field to a page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/model/component/MeasurementUnits.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

class TvnPDFormField;
class TvnAdvPDStamp;

// Border styles: 0 solid, 1 dashed, 2 bevelled, 3 inset, 4 underline.
class TvnBorderAttribute {
 public:
  // With a field the values live in its annotation (BS W and S); without one, here.
  explicit TvnBorderAttribute(TvnPDFormField* AField = nullptr) : field_(AField) {}
  double GetWidth() const;
  void SetWidth(double Value);
  uint8_t GetStyle() const;
  // Values above 4 are ignored.
  void SetStyle(uint8_t Value);

 private:
  double width_ = 1;
  uint8_t style_ = 0;
  TvnPDFormField* field_;
};

class TvnPDFFormField {
 public:
  // A field without an object-level field: its setters do nothing.
  TvnPDFFormField();
  virtual ~TvnPDFFormField();
  TvnPDFFormField(const TvnPDFFormField&) = delete;
  TvnPDFFormField& operator=(const TvnPDFFormField&) = delete;

  // Converts the rectangle and the border width from Unit to points (as read back in pixels).
  virtual void SetMeasurementUnit(TvnMeasurementUnit Unit);
  TvnMeasurementUnit GetMeasurementUnit() const { return unit_; }
  bool IsConverted() const { return converted_; }

  // The rectangle in screen pixels; unchanged arguments when the field has none.
  void GetRect(double& Left, double& Bottom, double& Right, double& Top) const;
  void SetRect(double Left, double Bottom, double Right, double Top);
  // Made on first use, attached to the field.
  TvnBorderAttribute& GetBorder();
  // The font, refreshed from the field's PDF font (name, style, size; its colour in GetFontColor).
  const platform::TFont& GetFont();
  platform::TColor GetFontColor();
  // Copies Font and Color and sets the field's PDF font from them (a system colour resolved).
  void SetFont(const platform::TFont& Font, platform::TColor Color = platform::clBlack);
  // 0..3 for 0, 90, 180 and 270 degrees.
  uint8_t GetRotation() const;
  void SetRotation(uint8_t Value);
  // The widget's MK BG and MK BC as RGB (a system colour resolved to its value).
  void SetBackgroundColor(platform::TColor Color);
  void SetBorderColor(platform::TColor Color);
  void SetFieldName(const std::string& Value);
  void SetValue(const std::string& Value);

  // The object-level field; null for a field made without one.
  TvnPDFormField* GetField() const { return field_.get(); }

 protected:
  explicit TvnPDFFormField(std::unique_ptr<TvnPDFormField> AField);

 private:
  TvnMeasurementUnit unit_ = muPixels;
  platform::TFont font_;
  platform::TColor fontColor_ = platform::clBlack;
  std::unique_ptr<TvnBorderAttribute> border_;
  std::unique_ptr<TvnPDFormField> field_;
  bool converted_ = false;
};

// A text stamp: its text is the field name and value; drawn with opacity (100 - Transparency) %.
class TvnAdvPDFStamp : public TvnPDFFormField {
 public:
  TvnAdvPDFStamp();
  // Percent 0..99 (larger values count as 99); 0 is opaque.
  void SetTransparency(uint8_t Percent);
  uint8_t GetTransparency() const;
  TvnAdvPDStamp* GetStamp() const;
};

}  // namespace objlib
