// The skin file's data binding: the root XMLModuleSkin and its nine sections, one read accessor per
// element (element names as the file spells them, DefautFont included) and one write accessor each.
// Text accessors answer the element's text or an empty text; the General section's answer its
// fallback colour text when the text is blank; the integer accessors their fallback when the text is
// not an integer. Skin files are outside input: read through the XML stand-in (no network, no DTD, no
// entities), at most 1 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/xml/XMLDocument.h"

namespace app {

constexpr int64_t kSkinFileLimit = 1 << 20;

// A section: the element of that name under the root (a missing one reads as empty).
class TXMLSectionNode {
 public:
  TXMLSectionNode(std::shared_ptr<platform::xml::TDOMDocument> Document, platform::xml::TXMLNode Node)
      : document_(std::move(Document)), node_(Node) {}
  std::string Text(const char* Element) const;
  int32_t Integer(const char* Element, int32_t Fallback) const;
  std::string TextOr(const char* Element, const char* Fallback) const;
  void SetText(const char* Element, const std::string& Value);

 protected:
  std::shared_ptr<platform::xml::TDOMDocument> document_;
  platform::xml::TXMLNode node_;
};

#define QM_SKIN_TEXT(Name)                         \
  std::string Name() const { return Text(#Name); } \
  void Set##Name(const std::string& V) { SetText(#Name, V); }
#define QM_SKIN_INTEGER(Name, Fallback)                     \
  int32_t Name() const { return Integer(#Name, Fallback); } \
  void Set##Name(int32_t V) { SetText(#Name, std::to_string(V)); }
#define QM_SKIN_FALLBACK(Name, Fallback)                       \
  std::string Name() const { return TextOr(#Name, Fallback); } \
  void Set##Name(const std::string& V) { SetText(#Name, V); }

class TXMLHeaderType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(Version)
  QM_SKIN_TEXT(Caption)
  QM_SKIN_TEXT(DefautFont)
  QM_SKIN_INTEGER(DefautFontSize, 8)
};

class TXMLOfficeType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(Style)
  QM_SKIN_TEXT(Use)
  QM_SKIN_TEXT(Transparent)
};

class TXMLGeneralType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_FALLBACK(TitleColor, "$00286450")
  QM_SKIN_FALLBACK(DescriptionColor, "$00707170")
  QM_SKIN_FALLBACK(RoundedPanelColor, "$00F5F4F3")
  QM_SKIN_FALLBACK(BottomTextColor, "$00FFFFFF")
  QM_SKIN_FALLBACK(RequiredColor, "$009DE3FA")
  QM_SKIN_FALLBACK(HelpColor1, "$00074898")
  QM_SKIN_FALLBACK(HelpColor2, "$003C9377")
  QM_SKIN_FALLBACK(LabelValidationColor, "$00669933")
  QM_SKIN_FALLBACK(LabelWarningColor, "$000000FF")
};

class TXMLBackgroundType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(Gradient)
  QM_SKIN_TEXT(Color)
  QM_SKIN_TEXT(ColorTo)
  QM_SKIN_TEXT(Picture)
};

class TXMLButtonType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(BorderColor)
  QM_SKIN_TEXT(BorderColorHot)
  QM_SKIN_TEXT(BorderColorDown)
  QM_SKIN_TEXT(BorderColorChecked)
  QM_SKIN_TEXT(Color)
  QM_SKIN_TEXT(ColorTo)
  QM_SKIN_TEXT(ColorChecked)
  QM_SKIN_TEXT(ColorCheckedTo)
  QM_SKIN_TEXT(ColorDisabled)
  QM_SKIN_TEXT(ColorDisabledTo)
  QM_SKIN_TEXT(ColorDown)
  QM_SKIN_TEXT(ColorDownTo)
  QM_SKIN_TEXT(ColorHot)
  QM_SKIN_TEXT(ColorHotTo)
  QM_SKIN_TEXT(ColorMirror)
  QM_SKIN_TEXT(ColorMirrorTo)
  QM_SKIN_TEXT(ColorMirrorHot)
  QM_SKIN_TEXT(ColorMirrorHotTo)
  QM_SKIN_TEXT(ColorMirrorDown)
  QM_SKIN_TEXT(ColorMirrorDownTo)
  QM_SKIN_TEXT(ColorMirrorChecked)
  QM_SKIN_TEXT(ColorMirrorCheckedTo)
  QM_SKIN_TEXT(ColorMirrorDisabled)
  QM_SKIN_TEXT(ColorMirrorDisabledTo)
  QM_SKIN_TEXT(TextColor)
  QM_SKIN_TEXT(DescriptionText)
  QM_SKIN_INTEGER(TextFontSize, 8)
  QM_SKIN_INTEGER(DescriptionTextFontSize, 8)
  QM_SKIN_INTEGER(BorderWidth, 1)
};

class TXMLCaptionType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(BorderColor)
  QM_SKIN_TEXT(Color)
  QM_SKIN_TEXT(ColorTo)
  QM_SKIN_TEXT(ColorMirror)
  QM_SKIN_TEXT(ColorMirrorTo)
  QM_SKIN_TEXT(TextColor)
};

class TXMLPanelType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(Color)
  QM_SKIN_TEXT(ColorTo)
  QM_SKIN_TEXT(BorderColor)
  QM_SKIN_TEXT(BorderColorHot)
};

class TXMLLabelType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(TextColor)
};

class TXMLGridType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  QM_SKIN_TEXT(FixedColor)
  QM_SKIN_TEXT(FixedColorTo)
  QM_SKIN_TEXT(Color)
  QM_SKIN_TEXT(ColorTo)
  QM_SKIN_TEXT(LineColor)
  QM_SKIN_TEXT(HeaderTextColor)
  QM_SKIN_TEXT(TextColor)
  QM_SKIN_TEXT(SelectedRowColor)
};

#undef QM_SKIN_TEXT
#undef QM_SKIN_INTEGER
#undef QM_SKIN_FALLBACK

// The root; keeps the parsed document alive for its sections.
class TXMLXMLModuleSkinType {
 public:
  explicit TXMLXMLModuleSkinType(std::shared_ptr<platform::xml::TDOMDocument> Document);
  TXMLHeaderType Header() const { return TXMLHeaderType(document_, Section("Header")); }
  TXMLOfficeType Office() const { return TXMLOfficeType(document_, Section("Office")); }
  TXMLGeneralType General() const { return TXMLGeneralType(document_, Section("General")); }
  TXMLBackgroundType Background() const { return TXMLBackgroundType(document_, Section("Background")); }
  TXMLButtonType Button() const { return TXMLButtonType(document_, Section("Button")); }
  TXMLCaptionType Caption() const { return TXMLCaptionType(document_, Section("Caption")); }
  TXMLPanelType Panel() const { return TXMLPanelType(document_, Section("Panel")); }
  TXMLLabelType Label() const { return TXMLLabelType(document_, Section("Label")); }
  TXMLGridType Grid() const { return TXMLGridType(document_, Section("Grid")); }

 private:
  platform::xml::TXMLNode Section(const char* Name) const;
  std::shared_ptr<platform::xml::TDOMDocument> document_;
};

using IXMLXMLModuleSkinType = std::shared_ptr<TXMLXMLModuleSkinType>;

// Binds a parsed document; raises when its root is not XMLModuleSkin.
IXMLXMLModuleSkinType GetXMLModuleSkin(std::shared_ptr<platform::xml::TDOMDocument> Document);
// Parses UTF-8 text and binds it; raises when it is not a well-formed skin.
IXMLXMLModuleSkinType LoadXMLModuleSkinText(const std::string& Utf8);
// Reads (at most kSkinFileLimit bytes), parses and binds a file; raises on any failure.
IXMLXMLModuleSkinType LoadXMLModuleSkin(const std::string& FileName);

// "#RRGGBB" gives 0x00BBGGRR, "clNone" 0x1FFFFFFF, else an integer in Delphi syntax; anything
// unreadable gives 0.
int32_t ColorTextToColor(const std::string& Text);
int32_t HexColorTextToColor(const std::string& Text);

}  // namespace app
