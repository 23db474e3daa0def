// One AcroForm field with its widget: name, value, colours, rotation, flags and font, read lazily
// from the field dictionary and written through to it; setting the value of a field read from a file
// rebuilds its appearance. The field kinds derive from it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "objlib/model/annotations/Annot.h"
#include "objlib/model/fonts/FontDescription.h"

namespace objlib {

class TvnPD8bitFont;

enum TvnFieldKind : uint8_t {
  fkTextField = 0,
  fkCheckBox = 1,
  fkRadioButton = 2,
  fkPushButton = 3,
  fkSignature = 4,
  fkListBox = 5,
  fkComboBox = 6,
  fkStamp = 7,
};

// Quarter turns: 0, 90, 180, 270 degrees.
enum TvnFieldRotation : uint8_t { fr0 = 0, fr90, fr180, fr270 };

// The field flag set the base keeps (from the stored Ff bits 1, 2, 4).
enum : uint8_t { ffReadOnly = 1, ffRequired = 2, ffNoExport = 4 };

// Field flag bits (Ff) the kinds read.
enum : uint32_t {
  kFfReadOnly = 0x1,
  kFfRequired = 0x2,
  kFfNoExport = 0x4,
  kFfMultiline = 0x1000,
  kFfPassword = 0x2000,
  kFfNoToggleToOff = 0x4000,
  kFfRadio = 0x8000,
  kFfPushButton = 0x10000,
  kFfCombo = 0x20000,
  kFfEdit = 0x40000,
  kFfSort = 0x80000,
  kFfFileSelect = 0x100000,
  kFfMultiSelect = 0x200000,
  kFfDoNotSpellCheck = 0x400000,
  kFfDoNotScroll = 0x800000,
  kFfComb = 0x1000000,
};

// Key of a field dictionary, else of its ancestors (Parent chain, bounded, loops ended); null when none.
TvnPDBaseObject* InheritedFieldEntry(TvnPDDictionary* Field, const char* Key);

class TvnPDFormField : public TvnPDAnnot {
 public:
  // MK BC / BG: colour space kind by the array's length (1 gray, 2 RGB, 3 CMYK; 0 unset) and up to
  // four components.
  struct TvnColor {
    int32_t Kind = 0;
    double C[4] = {0, 0, 0, 0};
  };

  // A new field: a new font, rotation 0.
  TvnPDFormField();
  // Over a field dictionary read from a file (annotation kind 19); the font takes the size (when not
  // automatic) and the colour of DA (the field's, inherited, else the AcroForm's).
  TvnPDFormField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  ~TvnPDFormField() override;

  // An empty field of the same class; null in the base.
  virtual std::unique_ptr<TvnPDFormField> CreateNew() const { return nullptr; }

  uint8_t GetKind() const { return FieldKind; }
  void SetKind(uint8_t Value) { FieldKind = Value; }
  TvnFont& GetFont() { return *Font; }

  // V as text (a name, a string; hexadecimal strings decoded); the cached value otherwise.
  std::string GetValue();
  std::string GetDefaultValue();
  // T: hexadecimal strings decoded, UTF-16BE given in Windows-1252; the cached name otherwise.
  std::string GetFieldName();
  std::string GetAlternateName();
  void SetAlternateName(const std::string& Value) { AlternateName = Value; }
  void SetDefaultValue(const std::string& Value) { DefaultValue = Value; }
  // Q 0..2; other values keep the cached one.
  uint8_t GetQuadding();
  void SetQuadding(uint8_t Value) { Quadding = Value; }
  TvnColor GetBackgroundColor();
  TvnColor GetBorderColor();
  void SetBackgroundColor(const TvnColor& Color);
  void SetBorderColor(const TvnColor& Color);
  // 1 when MK exists with neither BG nor BC (an empty array counts as none).
  uint8_t GetTransparentColors();
  void SetTransparentColors(uint8_t Value) { TransparentColors = Value; }
  // Read-only, required, no-export added from Ff (never removed).
  uint8_t GetFieldFlags();
  void SetFieldFlags(uint8_t Value) { FieldFlags = Value; }
  // MK R 0/90/180/270 as 0..3; without MK or R 0; the cached value without a dictionary.
  uint8_t GetRotation();
  void SetRotation(uint8_t Value) { Rotation = Value; }
  uint8_t GetNeedAppearances();
  void SetNeedAppearances(uint8_t Value);
  void SetFieldName(const std::string& Value);
  // Writes V (and AS, I by kind) and rebuilds the appearance (FieldAppearance.cpp). A signature
  // field that holds a signature dictionary keeps it (the value is only cached).
  void SetValue(const std::string& Value);
  // Ff as stored (inherited from the field's ancestors), cached.
  uint32_t GetFf();
  void SetFf(uint32_t Value) { Ff = Value; }
  // Trigger ordinals, one per action, for the additional actions.
  std::vector<uint8_t>& GetTriggers() { return Triggers; }

  // ---- by the field's kind (FieldAppearance.cpp, with SetValue) ----
  // The page's font resource for AFont (the one made last when AFont has not changed); null without a
  // page or when the font has no name to write.
  TvnPD8bitFont* AddFontResource(TvnPDDocument* ADoc, TvnPDPage* APage, const TvnFont& AFont);
  // The appearance dictionary of the field's kind for its current value; FontName receives the font
  // resource name used.
  TvnPDObjectPtr BuildAppearanceDict(std::string& FontName);
  // A new Form XObject registered with the document; the result refers to it.
  TvnPDObjectPtr BuildAppearanceStream(std::string& FontName, uint8_t State);
  static void RotateRect(const TvnPDRect& In, uint8_t Rotation, TvnPDRect& Out);

  // The field-side content texts (W, H the box; X, Y the text position where the kind has one).
  std::string BuildPushButtonAppearance(const std::string& FontName, uint8_t State, double H, double W, double X,
                                        double Y);
  std::string BuildCheckBoxAppearance(const std::string& FontName, uint8_t State, double H, double W);
  std::string BuildTextFieldAppearance(const std::string& FontName, uint8_t State, double H, double W);
  std::string BuildComboBoxAppearance(const std::string& FontName, uint8_t State, double H, double W);
  std::string BuildListBoxAppearance(const std::string& FontName, uint8_t State, double H, double W);

 protected:
  void ReadDefaultAppearance();
  TvnPDBaseObject* InheritedLookup(const char* Key) { return InheritedFieldEntry(Dict, Key); }
  TvnColor ReadColor(const char* Key, TvnColor& Cached);
  void WriteColor(const char* Key, const TvnColor& Color);

  TvnColor BorderColor;
  TvnColor BackgroundColor;
  uint8_t FieldKind = fkTextField;
  std::string Value;
  std::string DefaultValue;
  std::string FieldName;
  uint8_t Quadding = 0;
  std::string AlternateName;
  uint8_t FieldFlags = 0;
  uint8_t TransparentColors = 0;
  std::vector<uint8_t> Triggers;
  uint8_t Rotation = fr0;
  uint8_t NeedAppearances = 0;
  uint32_t Ff = 0;
  std::unique_ptr<TvnFont> Font;

 private:
  // The codes Text (Windows-1252) is shown with in the font resource FontName: those of the font
  // made last when it has that name, else the bytes themselves.
  std::string ShownText(const std::string& FontName, const std::string& Text) const;

  // The font resource made last (owned by its page) and what it was made for.
  TvnPD8bitFont* MadeFont = nullptr;
  TvnPDPage* MadeFontPage = nullptr;
  std::string MadeFontKey;
};

// The text of a string or name object (hexadecimal strings decoded); empty for anything else.
std::string FieldTextOf(const TvnPDBaseObject* Obj);
// A direct array of real numbers.
std::unique_ptr<TvnPDArray> FieldRealArray(TvnPDObjectResolver* Doc, std::initializer_list<double> Values);

}  // namespace objlib
