/*
 * Keeps a document's XMP metadata as an XML tree, with a cached copy of the values beside it. The
 * constructor builds a fresh packet, and LoadFromString replaces its tree with a stored one.
 * Setters go through SetCached, which drops unchanged values, to WriteProperty, which replaces the
 * element under the Description of its schema. SaveToString writes the tree out as a padded
 * packet. When XML is unavailable, Disabled is set, Doc stays null and loading, setting and saving
 * all return before touching it.
 */
#include "engine/core/document/XMP.h"

#include "engine/core/text/Unicode.h"

namespace engine {

using platform::xml::TDOMDocument;
using platform::xml::TXMLNode;

namespace {

// FindDescription compares these as exact text, final slash or # included, so changing a character
// stops existing descriptions from being found.
const char* const kMetaNS = "adobe:ns:meta/";
const char* const kRdfNS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const kDcNS = "http://purl.org/dc/elements/1.1/";
const char* const kXmpNS = "http://ns.adobe.com/xap/1.0/";
const char* const kPdfNS = "http://ns.adobe.com/pdf/1.3/";
const char* const kPdfaIdNS = "http://www.aiim.org/pdfa/ns/id/";

// "begin=" with U+FEFF in UTF-8 between its quotes.
const char* const kPacketBegin = "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"";
// In XMP, "w" marks a packet that may be rewritten in place, which goes with the padding
// SaveToString adds.
const char* const kPacketEnd = "end=\"w\"";

std::string ToUTF8(const std::u16string& s) {
  std::string r;
  WideToUTF8(s, r);
  return r;
}

std::u16string ToWide(const std::string& s) {
  std::u16string r;
  UTF8ToWide(s, r);
  return r;
}

}  // namespace

TVarnettePDFLibraryXMP::TVarnettePDFLibraryXMP(bool XmlAvailable) {
  if (!XmlAvailable) {
    Disabled = true;
    return;
  }
  Doc = std::make_unique<TDOMDocument>();
  NewPacket();
}

TVarnettePDFLibraryXMP::~TVarnettePDFLibraryXMP() = default;

// XPath queries know only the prefixes listed here, whatever prefixes the packet itself uses. This
// must run before the first query on a new or newly loaded tree.
void TVarnettePDFLibraryXMP::SetupSelection() {
  Doc->setProperty("SelectionLanguage", "XPath");
  Doc->setProperty("SelectionNamespaces", std::string("xmlns:x=\"") + kMetaNS + "\" xmlns:rdf=\"" + kRdfNS +
                                              "\" xmlns:xmp=\"" + kXmpNS + "\" xmlns:dc=\"" + kDcNS +
                                              "\" xmlns:pdf=\"" + kPdfNS + "\" xmlns:pdfaid=\"" + kPdfaIdNS + "\"");
}

// The order of appending is the order in the packet: opening instruction, metadata, closing
// instruction. SetupSelection comes before the properties because WriteProperty queries the tree.
// The nine writes share three Descriptions, one per schema, and empty values still get their
// elements.
void TVarnettePDFLibraryXMP::NewPacket() {
  Doc->appendChild(Doc->createProcessingInstruction("xpacket", kPacketBegin));
  XmpMetaNode = Doc->appendChild(Doc->createElement("x:xmpmeta", kMetaNS));
  RDFNode = XmpMetaNode.appendChild(Doc->createElement("rdf:RDF", kRdfNS));
  Doc->appendChild(Doc->createProcessingInstruction("xpacket", kPacketEnd));
  SetupSelection();
  WriteProperty(TSchema::dc, "format", u"application/pdf");
  WriteProperty(TSchema::dc, "creator", Creator);
  WriteProperty(TSchema::dc, "description", Description);
  WriteProperty(TSchema::dc, "title", Title);
  WriteProperty(TSchema::xmp, "CreatorTool", CreatorTool);
  WriteProperty(TSchema::xmp, "CreateDate", CreateDate);
  WriteProperty(TSchema::xmp, "ModifyDate", ModifyDate);
  WriteProperty(TSchema::pdf, "Keywords", Keywords);
  WriteProperty(TSchema::pdf, "Producer", Producer);
}

void TVarnettePDFLibraryXMP::LoadFromString(const std::string& Packet) {
  if (Disabled || Packet.empty()) return;
  // The old handles are dropped before parsing, so if the packet is refused or has no x:xmpmeta,
  // RDFNode stays empty and WriteProperty does nothing.
  XmpMetaNode = TXMLNode();
  RDFNode = TXMLNode();
  // A packet the parser refuses leaves an empty tree, whose serialisation is empty; the document
  // then keeps its stored packet instead of writing an empty one.
  if (!Doc->loadXML(Packet)) return;
  SetupSelection();
  XmpMetaNode = Doc->selectSingleNode("/x:xmpmeta");
  if (!XmpMetaNode) return;
  RDFNode = Doc->selectSingleNode("/x:xmpmeta/rdf:RDF");
  // A packet without rdf:RDF gets one, so that later writes have a place to go.
  if (!RDFNode) RDFNode = XmpMetaNode.appendChild(Doc->createElement("rdf:RDF", kRdfNS));

  // No value means that the path is absent, and the cached value is then left alone.
  auto firstChildValue = [&](const char* path) -> std::optional<std::u16string> {
    TXMLNode li = Doc->selectSingleNode(path);
    if (!li) return std::nullopt;
    return ToWide(li.firstChild().nodeValue());
  };
  if (auto v = firstChildValue("/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Bag/rdf:li")) Creator = *v;
  // Creators may be stored as a Bag or a Seq; the Seq is read last and wins when both exist. Only
  // the first entry of a list is taken.
  if (auto v = firstChildValue("/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Seq/rdf:li")) Creator = *v;
  if (auto v = firstChildValue("/x:xmpmeta/rdf:RDF/rdf:Description/dc:subject/rdf:Bag/rdf:li")) Subject = *v;
}

// Matches a Description by a namespace declared on that element itself, under any prefix;
// declarations further up do not count. With several matches the last one is returned, and with
// none an empty node, for which WriteProperty makes a new Description.
TXMLNode TVarnettePDFLibraryXMP::FindDescription(TSchema Schema) {
  const char* ns = Schema == TSchema::dc ? kDcNS : Schema == TSchema::xmp ? kXmpNS : kPdfNS;
  TXMLNode found;
  for (const TXMLNode& d : Doc->selectNodes("/x:xmpmeta/rdf:RDF/rdf:Description"))
    for (const auto& [name, value] : d.attributes())
      if (name.rfind("xmlns:", 0) == 0 && value == ns) found = d;
  return found;
}

void TVarnettePDFLibraryXMP::WriteProperty(TSchema Schema, const std::string& Name, const std::u16string& Value) {
  if (!RDFNode) return;
  const char* prefix = Schema == TSchema::dc ? "dc" : Schema == TSchema::xmp ? "xmp" : "pdf";
  const char* ns = Schema == TSchema::dc ? kDcNS : Schema == TSchema::xmp ? kXmpNS : kPdfNS;
  TXMLNode desc = FindDescription(Schema);
  if (!desc) {
    desc = Doc->createElement("rdf:Description", kRdfNS);
    desc.setAttribute(std::string("xmlns:") + prefix, ns);
    // appendChild's result is kept so that desc stands for the node in the tree.
    desc = RDFNode.appendChild(desc);
  }
  std::string qname = std::string(prefix) + ":" + Name;
  // The old element is removed before the new one is built, so setting a property again replaces
  // it and moves it to the end of its Description.
  if (TXMLNode old = Doc->selectSingleNode(qname, desc)) desc.removeChild(old);

  std::string text = ToUTF8(Value);
  const char* container = nullptr;
  bool langAlt = false;
  // These dc properties are lists in XMP, not plain text. A title "A" becomes dc:title holding
  // rdf:Alt holding one rdf:li with xml:lang "x-default" and text "A"; dc:format and the other
  // schemas take their text directly.
  if (Schema == TSchema::dc) {
    if (Name == "creator") {
      container = "rdf:Seq";
    } else if (Name == "title" || Name == "description") {
      container = "rdf:Alt";
      langAlt = true;
    } else if (Name == "subject") {
      // The old element is already gone here, so an empty subject deletes the property.
      if (text.empty()) return;
      container = "rdf:Bag";
    }
  }
  TXMLNode element = Doc->createElement(qname, ns);
  if (container) {
    TXMLNode list = element.appendChild(Doc->createElement(container, kRdfNS));
    TXMLNode li = list.appendChild(Doc->createElement("rdf:li", kRdfNS));
    if (langAlt) li.setAttribute("xml:lang", "x-default");
    li.setText(text);
  } else {
    element.setText(text);
  }
  desc.appendChild(element);
}

void TVarnettePDFLibraryXMP::SetCached(std::u16string& Cache, TSchema Schema, const std::string& Name,
                                       const std::u16string& Value) {
  // An equal value leaves the tree untouched, so the cache has to follow what was last written.
  if (Disabled || Value == Cache) return;
  Cache = Value;
  WriteProperty(Schema, Name, Value);
}

void TVarnettePDFLibraryXMP::SetTitle(const std::u16string& V) { SetCached(Title, TSchema::dc, "title", V); }
void TVarnettePDFLibraryXMP::SetCreator(const std::u16string& V) { SetCached(Creator, TSchema::dc, "creator", V); }
void TVarnettePDFLibraryXMP::SetDescription(const std::u16string& V) {
  SetCached(Description, TSchema::dc, "description", V);
}
void TVarnettePDFLibraryXMP::SetKeywords(const std::u16string& V) { SetCached(Keywords, TSchema::pdf, "Keywords", V); }
void TVarnettePDFLibraryXMP::SetCreatorTool(const std::u16string& V) {
  SetCached(CreatorTool, TSchema::xmp, "CreatorTool", V);
}
void TVarnettePDFLibraryXMP::SetProducer(const std::u16string& V) { SetCached(Producer, TSchema::pdf, "Producer", V); }
void TVarnettePDFLibraryXMP::SetCreateDate(const std::u16string& V) {
  // The date is converted before the comparison, so the cache holds the XMP form and setting the
  // same PDF date twice writes once.
  SetCached(CreateDate, TSchema::xmp, "CreateDate", PDFDateToXMPDate(V));
}
void TVarnettePDFLibraryXMP::SetModifyDate(const std::u16string& V) {
  SetCached(ModifyDate, TSchema::xmp, "ModifyDate", PDFDateToXMPDate(V));
}
void TVarnettePDFLibraryXMP::SetSubject(const std::u16string& V) { SetCached(Subject, TSchema::dc, "subject", V); }

std::u16string TVarnettePDFLibraryXMP::PDFDateToXMPDate(const std::u16string& Value) {
  // Text without the PDF prefix is taken as it stands, so a value already in XMP form passes
  // through.
  if (Value.rfind(u"D:", 0) != 0) return Value;
  // Fixed 1-based character positions; a short value gives empty pieces.
  auto piece = [&](size_t from, size_t count) -> std::u16string {
    size_t start = from - 1;
    if (start >= Value.size()) return {};
    return Value.substr(start, count);
  };
  // The five characters from 15 are the seconds with the zone's sign and hours; position 20, the
  // apostrophe, is skipped. A tail of 30+02'00' becomes 30+02:00.
  std::u16string r = piece(3, 4) + u"-" + piece(7, 2) + u"-" + piece(9, 2) + u"T" + piece(11, 2) + u":" + piece(13, 2) +
                     u":" + piece(15, 5) + u":" + piece(21, 2);
  // A UTC time ending in 30Z has no zone minutes and comes out as 30Z: above, so the last colon is
  // taken off.
  if (r.size() >= 2 && r.compare(r.size() - 2, 2, u"Z:") == 0) r.pop_back();
  return r;
}

// An empty Packet tells the caller there is nothing to store, because XML is disabled or the tree
// is empty.
void TVarnettePDFLibraryXMP::SaveToString(std::string& Packet) {
  Packet.clear();
  if (Disabled) return;
  if (Doc->xml().empty()) return;
  std::string out = Doc->IndentedXML();
  size_t begin = out.find("<?xpacket");
  // Everything before the first xpacket instruction goes with the XML declaration; without such an
  // instruction nothing is left.
  if (out.rfind("<?xml", 0) == 0) out.erase(0, begin == std::string::npos ? out.size() : begin);
  // The padding lets other tools edit the packet in place.
  size_t end = out.rfind("<?xpacket end=");
  // The search runs from the back to find the closing instruction, and 1024 bytes, 1023 spaces and
  // a line feed, go in before it.
  if (end != std::string::npos && end != 0) out.insert(end, std::string(1023, ' ') + "\n");
  Packet = out;
}

}  // namespace engine
