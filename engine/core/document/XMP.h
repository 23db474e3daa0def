// A document's XMP metadata packet, kept as an XML tree and mirrored from the Info entries the
// document sets, so Info and XMP never disagree in a saved file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/xml/XMLDocument.h"

namespace engine {

class TVarnettePDFLibraryXMP {
 public:
  // XmlAvailable false stands for a system without an XML engine: every call then does nothing.
  explicit TVarnettePDFLibraryXMP(bool XmlAvailable = true);
  ~TVarnettePDFLibraryXMP();
  TVarnettePDFLibraryXMP(const TVarnettePDFLibraryXMP&) = delete;
  TVarnettePDFLibraryXMP& operator=(const TVarnettePDFLibraryXMP&) = delete;

  // Replaces the tree by the parsed packet (UTF-8). An unreadable packet leaves an empty tree.
  void LoadFromString(const std::string& Packet);
  // The serialised packet with its wrapper and padding, or empty when there is nothing to write.
  void SaveToString(std::string& Packet);

  void SetTitle(const std::u16string& Value);
  void SetCreator(const std::u16string& Value);
  void SetDescription(const std::u16string& Value);
  void SetKeywords(const std::u16string& Value);
  void SetCreatorTool(const std::u16string& Value);
  void SetProducer(const std::u16string& Value);
  void SetCreateDate(const std::u16string& Value);
  void SetModifyDate(const std::u16string& Value);
  void SetSubject(const std::u16string& Value);

  // "D:YYYYMMDDHHmmSS+HH'mm'" as an XMP date; other texts unchanged.
  static std::u16string PDFDateToXMPDate(const std::u16string& Value);

  std::unique_ptr<platform::xml::TDOMDocument> Doc;
  bool Disabled = false;
  platform::xml::TXMLNode XmpMetaNode;
  platform::xml::TXMLNode RDFNode;

  std::u16string Title, Creator, Description, Keywords, CreatorTool, Producer, CreateDate, ModifyDate, Subject;

 private:
  enum class TSchema { dc, xmp, pdf };
  void NewPacket();
  void SetupSelection();
  platform::xml::TXMLNode FindDescription(TSchema Schema);
  void WriteProperty(TSchema Schema, const std::string& Name, const std::u16string& Value);
  // Stores Value in Cache and writes the property when it differs from the cache.
  void SetCached(std::u16string& Cache, TSchema Schema, const std::string& Name, const std::u16string& Value);
};

}  // namespace engine
