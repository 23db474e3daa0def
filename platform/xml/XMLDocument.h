// The XML document-object-model subset the libraries use for XMP packets and XFA forms, over libxml2.
// Names follow the DOM the callers were written against (loadXML, selectSingleNode, xml, ...).
//
// Outside XML is untrusted: documents with a DOCTYPE are refused (neither XMP nor XFA needs one, and
// it is where external entities and entity-expansion bombs live), and nothing is ever fetched.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace platform::xml {

class TDOMDocument;

enum class TXMLNodeType {
  Other = 0,
  Element = 1,
  Attribute = 2,
  Text = 3,
  CData = 4,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9
};

// A non-owning handle to a node of a TDOMDocument; valid while the node stays in (or is owned by) it.
class TXMLNode {
 public:
  TXMLNode() = default;
  explicit TXMLNode(_xmlNode* node) : node_(node) {}

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const TXMLNode& o) const { return node_ == o.node_; }
  TXMLNodeType nodeType() const;

  // Qualified name ("dc:title"), as the DOM reports it.
  std::string nodeName() const;
  std::string namespaceURI() const;
  // Text of a text, comment or processing-instruction node; empty for elements.
  std::string nodeValue() const;
  // All text below the node, concatenated.
  std::string text() const;
  // Replaces the children by one text node.
  void setText(const std::string& value);

  TXMLNode firstChild() const;
  TXMLNode nextSibling() const;
  TXMLNode parentNode() const;
  std::vector<TXMLNode> childNodes() const;

  // Attributes including namespace declarations ("xmlns:dc"), in document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;
  std::string getAttribute(const std::string& name) const;
  // "xmlns" and "xmlns:p" declare namespaces; "xml:lang" and other prefixed names resolve
  // against the namespaces in scope.
  void setAttribute(const std::string& name, const std::string& value);

  // Moves `child` (unattached or from elsewhere in the same document) to the end of this node.
  TXMLNode appendChild(TXMLNode child);
  // Detaches `child`; it stays owned by the document until the document goes away.
  TXMLNode removeChild(TXMLNode child);

  // The node serialised without formatting.
  std::string xml() const;

  _xmlNode* raw() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

class TDOMDocument {
 public:
  TDOMDocument();
  ~TDOMDocument();
  TDOMDocument(const TDOMDocument&) = delete;
  TDOMDocument& operator=(const TDOMDocument&) = delete;

  // Replaces the document by the parsed UTF-8 text; false (and an empty document) when the text is
  // not well-formed, has a DOCTYPE or exceeds the size limit.
  bool loadXML(const std::string& utf8);
  // The whole document serialised as UTF-8, without XML declaration or formatting.
  std::string xml() const;
  // The whole document serialised with indentation, as an indenting XML writer would produce it.
  std::string IndentedXML() const;

  TXMLNode documentElement() const;
  TXMLNode firstChild() const;
  std::vector<TXMLNode> childNodes() const;
  TXMLNode appendChild(TXMLNode child);
  TXMLNode removeChild(TXMLNode child);

  TXMLNode createProcessingInstruction(const std::string& target, const std::string& data);
  // An element named `qualifiedName` ("rdf:li" or "title") in `namespaceURI` (may be empty).
  TXMLNode createElement(const std::string& qualifiedName, const std::string& namespaceURI);
  TXMLNode createTextNode(const std::string& text);

  // "SelectionLanguage" (only "XPath" is meaningful) and "SelectionNamespaces"
  // (blank-separated xmlns:p="uri" declarations used by the selections below).
  void setProperty(const std::string& name, const std::string& value);
  TXMLNode selectSingleNode(const std::string& xpath, TXMLNode context = TXMLNode()) const;
  std::vector<TXMLNode> selectNodes(const std::string& xpath, TXMLNode context = TXMLNode()) const;

  // The largest text loadXML accepts.
  static constexpr size_t MaxDocumentSize = size_t(64) << 20;

 private:
  friend class TXMLNode;
  void Reset();
  // Notes a node made by create* or removed from the tree; those still unattached at the end are
  // freed with the document.
  void Adopt(_xmlNode* node);
  void FreeDetached();

  _xmlDoc* doc_ = nullptr;
  std::vector<_xmlNode*> detached_;
  std::vector<std::pair<std::string, std::string>> selectionNamespaces_;
};

}  // namespace platform::xml
