/*
 * Parses, builds, edits, queries and serialises XML through libxml2 trees, with functions loaded
 * on first use by Lib(). A TDOMDocument owns one tree, and TXMLNode handles point into it, so they
 * end when Reset, loadXML or the destructor frees that tree. Nodes created or removed are noted
 * through Adopt, and FreeDetached later frees those that have no parent by then. The tree's
 * _private field leads from a node back to its TDOMDocument.
 */
#include "platform/xml/XMLDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstring>

#include "platform/rtl/SharedLibrary.h"
#include "platform/rtl/SysUtils.h"

namespace platform::xml {

namespace {

// libxml2, and ICU under it, is loaded when XML is first read or written: most processes never
// touch XML, and the two are a good share of every start-up.
// clang-format off
#define QM_XML_FUNCTIONS(X) \
  X(xmlAddChild) \
  X(xmlBufferContent) \
  X(xmlBufferCreate) \
  X(xmlBufferFree) \
  X(xmlBufferLength) \
  X(xmlCtxtReadMemory) \
  X(xmlDocGetRootElement) \
  X(xmlFreeDoc) \
  X(xmlFreeNode) \
  X(xmlFreeNs) \
  X(xmlFreeParserCtxt) \
  X(xmlInitParser) \
  X(xmlNewDoc) \
  X(xmlNewDocNode) \
  X(xmlNewDocPI) \
  X(xmlNewDocText) \
  X(xmlNewNs) \
  X(xmlNewParserCtxt) \
  X(xmlNodeAddContent) \
  X(xmlNodeGetContent) \
  X(xmlNodeListGetString) \
  X(xmlNodeSetContent) \
  X(xmlSaveClose) \
  X(xmlSaveToBuffer) \
  X(xmlSaveTree) \
  X(xmlSearchNs) \
  X(xmlSetNs) \
  X(xmlSetNsProp) \
  X(xmlSetProp) \
  X(xmlSetStructuredErrorFunc) \
  X(xmlStopParser) \
  X(xmlStrEqual) \
  X(xmlStrdup) \
  X(xmlUnlinkNode) \
  X(xmlXPathEvalExpression) \
  X(xmlXPathFreeContext) \
  X(xmlXPathFreeObject) \
  X(xmlXPathNewContext) \
  X(xmlXPathRegisterNs)
// clang-format on

struct TLibXml {
  // The list is expanded here into members and in Lib() into lookups, so a libxml2 function newly
  // called through Lib() has to be added to it.
  QM_XML_FUNCTIONS(QM_LIBRARY_MEMBER)
  xmlFreeFunc* xmlFreeVariable = nullptr;  // xmlFree is a variable holding the function
};

// The functions, loaded once; raises when the library or one of them is missing.
const TLibXml& Lib() {
  // A static is initialised once, even with several threads arriving together. A null result is
  // kept too, so later calls raise again without another attempt to load.
  static const TLibXml* const Loaded = LoadLibraryTable<TLibXml>("libxml2.so.2", [](TLibXml& T, TLibraryEntries& E) {
    QM_XML_FUNCTIONS(QM_LIBRARY_BIND)
    T.xmlFreeVariable = static_cast<xmlFreeFunc*>(E.Find("xmlFree"));
  });
  if (Loaded == nullptr) throw Exception("the XML library (libxml2.so.2) cannot be loaded");
  return *Loaded;
}

// The pointer is into s itself: with a temporary, as in X("1.0"), it holds until the end of the
// full expression. libxml2 reads up to the first NUL.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
std::string S(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// For strings libxml2 allocated for the caller, which must go back through its own free function.
// Strings that belong to the tree, such as a node's name, go through S instead, which just copies.
std::string Owned(xmlChar* s) {
  std::string r = S(s);
  if (s) (*Lib().xmlFreeVariable)(s);
  return r;
}

// The first colon divides: "a:b:c" gives "a" and "b:c", and a name without a colon gives an empty
// prefix.
void SplitQName(const std::string& q, std::string& prefix, std::string& local) {
  size_t colon = q.find(':');
  if (colon == std::string::npos) {
    prefix.clear();
    local = q;
  } else {
    prefix = q.substr(0, colon);
    local = q.substr(colon + 1);
  }
}

// These take the place of libxml2's default handlers, which print to stderr.
void Silent(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

// A DOCTYPE is where external entities and expansion bombs come from; stop before its subset is read.
void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  // loadXML reads this mark after the parse and rejects the document, whatever the parser returns
  // for input that was stopped.
  ctxt->_private = reinterpret_cast<void*>(1);
  Lib().xmlStopParser(ctxt);
}

std::string SerialiseNode(xmlNodePtr node, bool indent) {
  xmlBufferPtr buf = Lib().xmlBufferCreate();
  if (!buf) return {};
  std::string out;
  if (xmlSaveCtxtPtr save = Lib().xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | (indent ? XML_SAVE_FORMAT : 0))) {
    Lib().xmlSaveTree(save, node);
    // Closing flushes what was saved into the buffer, so the content is read after it and copied
    // out before the buffer is freed.
    Lib().xmlSaveClose(save);
    out.assign(reinterpret_cast<const char*>(Lib().xmlBufferContent(buf)),
               static_cast<size_t>(Lib().xmlBufferLength(buf)));
  }
  Lib().xmlBufferFree(buf);
  return out;
}

// Top-level nodes each on a line of their own when indenting, as an indenting writer puts them.
std::string SerialiseDocument(xmlDocPtr doc, bool indent) {
  std::string out;
  // Saving the children one by one, instead of the document as a whole, leaves out the XML
  // declaration that libxml2 would add.
  for (xmlNodePtr c = doc->children; c; c = c->next) {
    out += SerialiseNode(c, indent);
    if (indent) out += '\n';
  }
  return out;
}

// After `root` joins a tree, drop the namespace declarations in it that repeat one already in scope,
// so the serialisation declares each namespace once, as a DOM writer does.
void DropRedundantDeclarations(xmlDocPtr doc, xmlNodePtr root) {
  // Directly under the document there is no element above whose declarations could be repeated.
  if (!root->parent || root->parent->type != XML_ELEMENT_NODE) return;
  std::vector<std::pair<xmlNsPtr, xmlNsPtr>> redirect;  // (dropped, replacement in scope)
  // Pre-order, so a declaration dropped high up is no longer found when its descendants are checked.
  std::vector<xmlNodePtr> stack{root};
  std::vector<xmlNodePtr> elements;
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    elements.push_back(n);
    // Points at the link that leads to the current declaration, so an entry can be cut out without
    // tracking its predecessor. After a cut the link already leads to the next one.
    xmlNsPtr* link = &n->nsDef;
    while (*link) {
      xmlNsPtr ns = *link;
      // The search starts at the parent, or it would find the declaration being checked. Under a
      // parent with xmlns:a="u", a child's xmlns:a="u" is dropped, but xmlns:a="v" stays because
      // it rebinds the prefix.
      xmlNsPtr above = Lib().xmlSearchNs(doc, n->parent, ns->prefix);
      if (above && above->href && ns->href && Lib().xmlStrEqual(above->href, ns->href)) {
        *link = ns->next;
        ns->next = nullptr;
        // The dropped declaration is not freed yet, since elements and attributes below may still
        // point to it.
        redirect.emplace_back(ns, above);
      } else {
        link = &ns->next;
      }
    }
    // Pushed from last to first, so that they are popped in document order.
    for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  }
  if (redirect.empty()) return;
  // One lookup is enough: ancestors were handled first, so a replacement is never itself a dropped
  // declaration.
  auto replace = [&](xmlNsPtr ns) {
    for (auto& r : redirect)
      if (r.first == ns) return r.second;
    return ns;
  };
  for (xmlNodePtr n : elements) {
    n->ns = replace(n->ns);
    for (xmlAttrPtr a = n->properties; a; a = a->next) a->ns = replace(a->ns);
  }
  // Freed after the loop above has redirected the elements and their attributes, which would
  // otherwise be left with dangling namespace pointers.
  for (auto& r : redirect) Lib().xmlFreeNs(r.first);
}

}  // namespace

// ---- TXMLNode ----

TXMLNodeType TXMLNode::nodeType() const {
  if (!node_) return TXMLNodeType::Other;
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      return TXMLNodeType::Element;
    case XML_ATTRIBUTE_NODE:
      return TXMLNodeType::Attribute;
    case XML_TEXT_NODE:
      return TXMLNodeType::Text;
    // Met on trees not built by loadXML, whose options turn CDATA sections into plain text nodes.
    case XML_CDATA_SECTION_NODE:
      return TXMLNodeType::CData;
    case XML_PI_NODE:
      return TXMLNodeType::ProcessingInstruction;
    case XML_COMMENT_NODE:
      return TXMLNodeType::Comment;
    case XML_DOCUMENT_NODE:
      return TXMLNodeType::Document;
    default:
      return TXMLNodeType::Other;
  }
}

std::string TXMLNode::nodeName() const {
  if (!node_) return {};
  switch (node_->type) {
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
      return "#document";
    default:
      break;
  }
  // libxml2 keeps the local name and the namespace apart, so the qualified name is put together
  // again from the prefix of the bound namespace.
  std::string name = S(node_->name);
  if ((node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns && node_->ns->prefix)
    return S(node_->ns->prefix) + ":" + name;
  return name;
}

std::string TXMLNode::namespaceURI() const {
  // The type is tested before ns is read, because a document structure shares just the leading
  // fields of xmlNode and has no ns among them.
  if (!node_ || !(node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) || !node_->ns) return {};
  return S(node_->ns->href);
}

std::string TXMLNode::nodeValue() const {
  if (!node_) return {};
  switch (node_->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ATTRIBUTE_NODE:
      return Owned(Lib().xmlNodeGetContent(node_));
    default:
      return {};
  }
}

// For an element this joins the text of all its descendants: <a>x<b>y</b></a> gives "xy", where
// nodeValue gives an empty string.
std::string TXMLNode::text() const { return node_ ? Owned(Lib().xmlNodeGetContent(node_)) : std::string(); }

void TXMLNode::setText(const std::string& value) {
  if (!node_) return;
  if (node_->type != XML_ELEMENT_NODE) {
    // Text-like nodes take the value as it stands (no entity parsing).
    Lib().xmlNodeSetContent(node_, X(value));
    return;
  }
  while (node_->children) {
    xmlNodePtr c = node_->children;
    Lib().xmlUnlinkNode(c);
    Lib().xmlFreeNode(c);
  }
  // The value goes in as a text node because xmlNodeSetContent would read entity references in an
  // element's content. An empty value leaves the element without children.
  if (!value.empty()) Lib().xmlAddChild(node_, Lib().xmlNewDocText(node_->doc, X(value)));
}

TXMLNode TXMLNode::firstChild() const { return TXMLNode(node_ ? node_->children : nullptr); }
TXMLNode TXMLNode::nextSibling() const { return TXMLNode(node_ ? node_->next : nullptr); }
TXMLNode TXMLNode::parentNode() const { return TXMLNode(node_ ? node_->parent : nullptr); }

std::vector<TXMLNode> TXMLNode::childNodes() const {
  std::vector<TXMLNode> r;
  if (node_)
    for (xmlNodePtr c = node_->children; c; c = c->next) r.emplace_back(c);
  return r;
}

std::vector<std::pair<std::string, std::string>> TXMLNode::attributes() const {
  std::vector<std::pair<std::string, std::string>> r;
  if (!node_ || node_->type != XML_ELEMENT_NODE) return r;
  // libxml2 holds namespace declarations apart from the attributes. Listing them here lets
  // getAttribute find "xmlns" and "xmlns:p" like other names.
  for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next)
    r.emplace_back(ns->prefix ? "xmlns:" + S(ns->prefix) : std::string("xmlns"), S(ns->href));
  for (xmlAttrPtr a = node_->properties; a; a = a->next) {
    std::string name = S(a->name);
    if (a->ns && a->ns->prefix) name = S(a->ns->prefix) + ":" + name;
    r.emplace_back(name, Owned(Lib().xmlNodeListGetString(node_->doc, a->children, 1)));
  }
  return r;
}

std::string TXMLNode::getAttribute(const std::string& name) const {
  // Names are compared whole, prefix included. A missing attribute and an empty one both give an
  // empty string.
  for (auto& [n, v] : attributes())
    if (n == name) return v;
  return {};
}

void TXMLNode::setAttribute(const std::string& name, const std::string& value) {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return;
  if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
    // "xmlns:a" has 7 characters and gives "a"; plain "xmlns" gives an empty prefix, which stands
    // for the default namespace.
    std::string prefix = name.size() > 6 ? name.substr(6) : std::string();
    for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
      if ((prefix.empty() && !ns->prefix) || (ns->prefix && prefix == S(ns->prefix))) {
        // The URI is replaced inside the existing declaration, so elements and attributes bound to
        // it move to the new namespace at once.
        if (ns->href) (*Lib().xmlFreeVariable)(const_cast<xmlChar*>(ns->href));
        ns->href = Lib().xmlStrdup(X(value));
        return;
      }
    }
    Lib().xmlNewNs(node_, X(value), prefix.empty() ? nullptr : X(prefix));
    return;
  }
  std::string prefix, local;
  SplitQName(name, prefix, local);
  if (!prefix.empty()) {
    // A prefix with no declaration in scope falls through to the plain call below, which gets the
    // whole name.
    if (xmlNsPtr ns = Lib().xmlSearchNs(node_->doc, node_, X(prefix))) {
      Lib().xmlSetNsProp(node_, ns, X(local), X(value));
      return;
    }
  }
  Lib().xmlSetProp(node_, X(name), X(value));
}

TXMLNode TXMLNode::appendChild(TXMLNode child) {
  if (!node_ || !child.node_) return TXMLNode();
  // Unlinking first turns this into a move when the child already sits elsewhere.
  Lib().xmlUnlinkNode(child.node_);
  // libxml2 merges adjacent text by freeing the added node; merge ourselves so handles stay valid
  // (the unattached text node is then freed with the document).
  if (child.node_->type == XML_TEXT_NODE && node_->last && node_->last->type == XML_TEXT_NODE) {
    Lib().xmlNodeAddContent(node_->last, child.node_->content);
    // The handle returned is the text that was already there: "ab" followed by "cd" leaves one
    // node "abcd". Callers should go on with this handle, as the child passed in stays outside the
    // tree.
    return TXMLNode(node_->last);
  }
  xmlNodePtr added = Lib().xmlAddChild(node_, child.node_);
  if (added && added->type == XML_ELEMENT_NODE) DropRedundantDeclarations(node_->doc, added);
  return TXMLNode(added);
}

TXMLNode TXMLNode::removeChild(TXMLNode child) {
  // A node that is not a direct child is left where it is, and the empty handle tells the caller
  // so.
  if (!node_ || !child.node_ || child.node_->parent != node_) return TXMLNode();
  Lib().xmlUnlinkNode(child.node_);
  // Unlinking frees nothing, so the document takes the node over. The returned handle can be used
  // or appended again until the document is reset or destroyed.
  if (node_->doc && node_->doc->_private) static_cast<TDOMDocument*>(node_->doc->_private)->Adopt(child.node_);
  return child;
}

std::string TXMLNode::xml() const { return node_ ? SerialiseNode(node_, false) : std::string(); }

// ---- TDOMDocument ----

TDOMDocument::TDOMDocument() { Reset(); }

TDOMDocument::~TDOMDocument() {
  // Detached nodes go before the document, because xmlFreeNode looks at the node's document to see
  // which strings its dictionary owns.
  FreeDetached();
  if (doc_) Lib().xmlFreeDoc(doc_);
}

void TDOMDocument::FreeDetached() {
  // Nodes that were attached since they were noted belong to the tree (or to a detached ancestor).
  // Decide before freeing anything: freeing one subtree may free other noted nodes inside it.
  std::sort(detached_.begin(), detached_.end());
  // A node created, appended and then removed is noted twice, and without this it would be freed
  // twice.
  detached_.erase(std::unique(detached_.begin(), detached_.end()), detached_.end());
  std::vector<_xmlNode*> roots;
  for (auto* n : detached_)
    if (!n->parent) roots.push_back(n);
  for (auto* n : roots) Lib().xmlFreeNode(n);
  detached_.clear();
}

namespace {
// libxml2 sets up its locks on first use; two threads meeting there can wait on each other for ever,
// so the set-up runs once before any document is made.
void EnsureParser() {
  static const bool Ready = [] {
    Lib().xmlInitParser();
    return true;
  }();
  (void)Ready;
}
}  // namespace

void TDOMDocument::Reset() {
  EnsureParser();
  FreeDetached();
  if (doc_) Lib().xmlFreeDoc(doc_);
  doc_ = Lib().xmlNewDoc(X("1.0"));
  // TXMLNode::removeChild uses this to get from a node to Adopt, so a tree put into doc_ must have
  // it set.
  doc_->_private = this;
}

void TDOMDocument::Adopt(_xmlNode* node) {
  if (node) detached_.push_back(node);
}

bool TDOMDocument::loadXML(const std::string& utf8) {
  // The old tree goes first, so after a failed load the document is empty and does not keep its
  // earlier content.
  Reset();
  // The size is handed to libxml2 as an int, so MaxDocumentSize has to stay within that range.
  if (utf8.empty() || utf8.size() > MaxDocumentSize) return false;
  EnsureParser();
  xmlParserCtxtPtr ctxt = Lib().xmlNewParserCtxt();
  if (!ctxt) return false;
  // The handlers are set on this context's own table, so other parses in the process are not
  // affected.
  ctxt->sax->internalSubset = RefuseDoctype;
  ctxt->sax->error = Silent;
  ctxt->sax->warning = Silent;
  ctxt->sax->serror = SilentStructured;
  ctxt->vctxt.error = Silent;
  ctxt->vctxt.warning = Silent;
  ctxt->_private = nullptr;
  // No entity substitution, no DTD loading, no network; blanks between elements are not content.
  int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr parsed =
      Lib().xmlCtxtReadMemory(ctxt, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
  // The mark and wellFormed are both read before the context that holds them is freed.
  bool refused = ctxt->_private != nullptr;
  bool ok = parsed && ctxt->wellFormed && !refused;
  Lib().xmlFreeParserCtxt(ctxt);
  if (!ok) {
    if (parsed) Lib().xmlFreeDoc(parsed);
    return false;
  }
  // This frees the empty tree made by Reset. No nodes were noted since then, so FreeDetached is
  // not needed again.
  Lib().xmlFreeDoc(doc_);
  doc_ = parsed;
  doc_->_private = this;
  return true;
}

std::string TDOMDocument::xml() const { return SerialiseDocument(doc_, false); }
std::string TDOMDocument::IndentedXML() const { return SerialiseDocument(doc_, true); }

TXMLNode TDOMDocument::documentElement() const { return TXMLNode(Lib().xmlDocGetRootElement(doc_)); }
TXMLNode TDOMDocument::firstChild() const { return TXMLNode(doc_->children); }

std::vector<TXMLNode> TDOMDocument::childNodes() const {
  std::vector<TXMLNode> r;
  for (xmlNodePtr c = doc_->children; c; c = c->next) r.emplace_back(c);
  return r;
}

TXMLNode TDOMDocument::appendChild(TXMLNode child) {
  if (!child) return TXMLNode();
  Lib().xmlUnlinkNode(child.raw());
  // The cast works because xmlDoc begins with the same link fields as xmlNode. No declarations are
  // dropped here, as a top-level node has no element above it.
  return TXMLNode(Lib().xmlAddChild(reinterpret_cast<xmlNodePtr>(doc_), child.raw()));
}

TXMLNode TDOMDocument::removeChild(TXMLNode child) {
  if (!child || child.raw()->parent != reinterpret_cast<xmlNodePtr>(doc_)) return TXMLNode();
  Lib().xmlUnlinkNode(child.raw());
  Adopt(child.raw());
  return child;
}

TXMLNode TDOMDocument::createProcessingInstruction(const std::string& target, const std::string& data) {
  xmlNodePtr n = Lib().xmlNewDocPI(doc_, X(target), X(data));
  // Noted as soon as it is made, so a node that is never appended is still freed. Once appended,
  // its parent pointer makes FreeDetached pass it over.
  Adopt(n);
  return TXMLNode(n);
}

TXMLNode TDOMDocument::createElement(const std::string& qualifiedName, const std::string& namespaceURI) {
  std::string prefix, local;
  SplitQName(qualifiedName, prefix, local);
  // Made without a namespace at first, because a declaration needs an element to sit on.
  xmlNodePtr n = Lib().xmlNewDocNode(doc_, nullptr, X(local), nullptr);
  if (!n) return TXMLNode();
  if (!namespaceURI.empty() || !prefix.empty()) {
    xmlNsPtr ns = nullptr;
    // The prefix "xml" is bound by the XML standard itself, so its namespace is looked up and not
    // declared.
    if (prefix == "xml")
      ns = Lib().xmlSearchNs(doc_, n, X(prefix));
    else
      ns = Lib().xmlNewNs(n, X(namespaceURI), prefix.empty() ? nullptr : X(prefix));
    // "a:b" with the URI "u" becomes <a:b xmlns:a="u"/>. If it is later appended under an element
    // where a already means "u", DropRedundantDeclarations takes the declaration out again.
    Lib().xmlSetNs(n, ns);
  }
  Adopt(n);
  return TXMLNode(n);
}

TXMLNode TDOMDocument::createTextNode(const std::string& text) {
  xmlNodePtr n = Lib().xmlNewDocText(doc_, X(text));
  Adopt(n);
  return TXMLNode(n);
}

void TDOMDocument::setProperty(const std::string& name, const std::string& value) {
  if (name != "SelectionNamespaces") return;
  // A new value replaces the whole list. Reading stops at the first malformed entry, and the
  // entries before it are kept.
  selectionNamespaces_.clear();
  // xmlns:p="uri" entries separated by blanks; quotes may be single or double.
  size_t i = 0;
  while (i < value.size()) {
    size_t start = value.find("xmlns", i);
    if (start == std::string::npos) break;
    size_t eq = value.find('=', start);
    if (eq == std::string::npos) break;
    std::string decl = value.substr(start, eq - start);
    // decl is the text before the equals sign: "xmlns:p" gives "p", and plain "xmlns" an empty
    // prefix.
    std::string prefix = decl.size() > 6 && decl[5] == ':' ? decl.substr(6) : std::string();
    size_t q = eq + 1;
    if (q >= value.size() || (value[q] != '"' && value[q] != '\'')) break;
    // The closing quote must be of the same kind as the opening one, so a URI may contain the
    // other kind.
    size_t close = value.find(value[q], q + 1);
    if (close == std::string::npos) break;
    // In xmlns:p="uri" the quotes stand at 8 and 12, so 12 - 8 - 1 = 3 characters are taken from
    // 9, and the search goes on at 13.
    selectionNamespaces_.emplace_back(prefix, value.substr(q + 1, close - q - 1));
    i = close + 1;
  }
}

std::vector<TXMLNode> TDOMDocument::selectNodes(const std::string& xpath, TXMLNode context) const {
  std::vector<TXMLNode> r;
  xmlXPathContextPtr ctx = Lib().xmlXPathNewContext(doc_);
  if (!ctx) return r;
  // A relative path starts at this node, or at the document when no context is given.
  ctx->node = context ? context.raw() : reinterpret_cast<xmlNodePtr>(doc_);
  // XPath 1.0 has no default namespace: a name without a prefix matches nodes in no namespace. An
  // entry with an empty prefix is therefore not registered, and elements in a default namespace
  // are selected through a prefix bound to the same URI.
  for (auto& [prefix, uri] : selectionNamespaces_)
    if (!prefix.empty()) Lib().xmlXPathRegisterNs(ctx, X(prefix), X(uri));
  // This sets libxml2's own state and not the context's, so it stays in force after the call.
  Lib().xmlSetStructuredErrorFunc(nullptr, SilentStructured);
  xmlXPathObjectPtr res = Lib().xmlXPathEvalExpression(X(xpath), ctx);
  // A bad expression gives a null result, and one that yields a number, string or boolean has no
  // node set. Both return an empty list.
  if (res && res->type == XPATH_NODESET && res->nodesetval)
    for (int k = 0; k < res->nodesetval->nodeNr; ++k) r.emplace_back(res->nodesetval->nodeTab[k]);
  // Freeing the result releases the set but not the tree nodes it lists, so handles to those stay
  // usable.
  if (res) Lib().xmlXPathFreeObject(res);
  Lib().xmlXPathFreeContext(ctx);
  return r;
}

TXMLNode TDOMDocument::selectSingleNode(const std::string& xpath, TXMLNode context) const {
  auto nodes = selectNodes(xpath, context);
  return nodes.empty() ? TXMLNode() : nodes.front();
}

}  // namespace platform::xml
