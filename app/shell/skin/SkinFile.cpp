/*
 * Binds skin XML to typed sections and turns colour texts into integers. A file is checked for
 * kind and size, then takes the same way as a text: size check, parse, root check, and a root
 * object that shares ownership of the document. Sections and values are looked up by name at each
 * access, so nothing is cached here.
 */
#include "app/shell/skin/SkinFile.h"

#include <sys/stat.h>

#include "app/shell/texts/TextConversions.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace xml = platform::xml;

namespace {

// Looks at direct children only and answers the first match, with case counting. A null node is
// accepted and gives a null node, which is how a missing section comes to read as empty.
xml::TXMLNode ChildElement(xml::TXMLNode Node, const char* Name) {
  if (!Node) return xml::TXMLNode();
  for (xml::TXMLNode C = Node.firstChild(); C; C = C.nextSibling())
    if (C.nodeType() == xml::TXMLNodeType::Element && C.nodeName() == Name) return C;
  return xml::TXMLNode();
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

std::string TXMLSectionNode::Text(const char* Element) const {
  const xml::TXMLNode E = ChildElement(node_, Element);
  return E ? E.text() : std::string();
}

int32_t TXMLSectionNode::Integer(const char* Element, int32_t Fallback) const {
  return StrToIntDef(Text(Element), Fallback);
}

// Blankness is judged on the trimmed text, but a text that is not blank is returned with its
// spaces.
std::string TXMLSectionNode::TextOr(const char* Element, const char* Fallback) const {
  const std::string T = Text(Element);
  return Trim(T).empty() ? std::string(Fallback) : T;
}

void TXMLSectionNode::SetText(const char* Element, const std::string& Value) {
  // A missing section is not created: the write is dropped. A missing element inside an existing
  // section is added below.
  if (!node_) return;
  xml::TXMLNode E = ChildElement(node_, Element);
  if (!E) E = node_.appendChild(document_->createElement(Element, ""));
  E.setText(Value);
}

TXMLXMLModuleSkinType::TXMLXMLModuleSkinType(std::shared_ptr<xml::TDOMDocument> Document)
    : document_(std::move(Document)) {}

xml::TXMLNode TXMLXMLModuleSkinType::Section(const char* Name) const {
  return ChildElement(document_->documentElement(), Name);
}

// Document must not be null, as it is used before any check.
IXMLXMLModuleSkinType GetXMLModuleSkin(std::shared_ptr<xml::TDOMDocument> Document) {
  const xml::TXMLNode Root = Document->documentElement();
  if (!Root || Root.nodeName() != "XMLModuleSkin") throw platform::Exception("The skin's root is not XMLModuleSkin");
  return std::make_shared<TXMLXMLModuleSkinType>(std::move(Document));
}

IXMLXMLModuleSkinType LoadXMLModuleSkinText(const std::string& Utf8) {
  if (int64_t(Utf8.size()) > kSkinFileLimit) throw platform::Exception("The skin is larger than 1 MiB");
  auto Document = std::make_shared<xml::TDOMDocument>();
  if (!Document->loadXML(Utf8)) throw platform::Exception("The skin is not well-formed XML");
  return GetXMLModuleSkin(std::move(Document));
}

IXMLXMLModuleSkinType LoadXMLModuleSkin(const std::string& FileName) {
  struct stat St;
  // Only regular files pass; opening a pipe, for one, could block.
  if (stat(FileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) throw platform::Exception("No skin file " + FileName);
  if (St.st_size > kSkinFileLimit) throw platform::Exception("The skin is larger than 1 MiB");
  platform::TFileStream F(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  // Asked again of the opened file, which may have grown or been replaced since the stat.
  if (F.Size() > kSkinFileLimit) throw platform::Exception("The skin is larger than 1 MiB");
  return LoadXMLModuleSkinText(F.ReadRemaining());
}

// Red ends in the lowest byte: "#984807" has R 0x98, G 0x48 and B 0x07 and gives 0x00074898. Black
// and an unreadable text both give 0.
int32_t HexColorTextToColor(const std::string& Text) {
  if (Text.size() != 7 || Text[0] != '#') return 0;
  int D[6];
  for (int i = 0; i < 6; ++i)
    if ((D[i] = HexDigit(Text[size_t(i) + 1])) < 0) return 0;
  const uint32_t R = uint32_t(D[0] << 4 | D[1]), G = uint32_t(D[2] << 4 | D[3]), B = uint32_t(D[4] << 4 | D[5]);
  return int32_t(B << 16 | G << 8 | R);
}

int32_t ColorTextToColor(const std::string& Text) {
  if (!Text.empty() && Text[0] == '#') return HexColorTextToColor(Text);
  if (platform::CompareTextAscii(Text, "clNone") == 0) return 0x1FFFFFFF;
  // An integer is taken as it stands, already in blue-green-red order, so "$00074898" names the
  // same colour as "#984807".
  return StrToIntDef(Text, 0);
}

}  // namespace app
