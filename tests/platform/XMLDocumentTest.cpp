/*
 * Exercises the DOM wrapper from both ends: a tree built node by node, serialised, queried by
 * XPath and parsed back, and input that loadXML must turn down. Nodes are created by the document
 * and take their place only through appendChild. A refused load leaves the document empty, and a
 * successful one replaces what was there.
 */
#include <gtest/gtest.h>

#include "platform/xml/XMLDocument.h"

using platform::xml::TDOMDocument;
using platform::xml::TXMLNode;

namespace {
const char* kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* kDc = "http://purl.org/dc/elements/1.1/";
}  // namespace

TEST(TDOMDocument, BuildsSelectsAndSerialisesWithOneDeclarationPerNamespace) {
  TDOMDocument doc;
  doc.appendChild(doc.createProcessingInstruction("xpacket", "begin=\"\" id=\"abc\""));
  TXMLNode meta = doc.appendChild(doc.createElement("x:xmpmeta", "adobe:ns:meta/"));
  TXMLNode rdf = meta.appendChild(doc.createElement("rdf:RDF", kRdf));
  TXMLNode desc = rdf.appendChild(doc.createElement("rdf:Description", kRdf));
  // The declaration is set by hand before a dc: element is added below, so the serialiser has to
  // notice it and not write a second one.
  desc.setAttribute("xmlns:dc", kDc);
  TXMLNode title = desc.appendChild(doc.createElement("dc:title", kDc));
  TXMLNode alt = title.appendChild(doc.createElement("rdf:Alt", kRdf));
  TXMLNode li = alt.appendChild(doc.createElement("rdf:li", kRdf));
  li.setAttribute("xml:lang", "x-default");
  li.setText("A & B <c>");
  doc.appendChild(doc.createProcessingInstruction("xpacket", "end=\"w\""));

  std::string xml = doc.xml();
  // The first and the last hit being at the same place means there is no second declaration,
  // although several nested elements were created with this namespace.
  EXPECT_EQ(xml.find("xmlns:rdf"), xml.rfind("xmlns:rdf")) << xml;
  EXPECT_EQ(xml.find("xmlns:dc"), xml.rfind("xmlns:dc")) << xml;
  EXPECT_NE(xml.find("A &amp; B &lt;c&gt;"), std::string::npos) << xml;
  EXPECT_NE(xml.find("xml:lang=\"x-default\""), std::string::npos) << xml;
  // Searching backwards from position 0 can match only at the very start, so this also shows that
  // no XML declaration is written before the first instruction.
  EXPECT_EQ(xml.rfind("<?xpacket begin=", 0), 0u) << xml;

  doc.setProperty("SelectionLanguage", "XPath");
  // XPath looks names up by namespace, not by the prefixes in the document, so each prefix used in
  // a query must be bound here first. The binding outlasts the tree: the dc:title query further
  // down still works after the title is removed.
  doc.setProperty("SelectionNamespaces",
                  std::string("xmlns:x=\"adobe:ns:meta/\" xmlns:rdf=\"") + kRdf + "\" xmlns:dc=\"" + kDc + "\"");
  TXMLNode found = doc.selectSingleNode("/x:xmpmeta/rdf:RDF/rdf:Description/dc:title/rdf:Alt/rdf:li");
  ASSERT_TRUE(found);
  // The text is a child node of its own and gives back the unescaped characters, while the
  // serialised form holds &amp; and &lt;.
  EXPECT_EQ(found.firstChild().nodeValue(), "A & B <c>");
  EXPECT_EQ(found.nodeName(), "rdf:li");
  auto attrs = desc.attributes();
  ASSERT_FALSE(attrs.empty());
  // Namespace declarations are listed among the attributes, although XML parsers commonly keep
  // them apart.
  EXPECT_EQ(attrs[0].first, "xmlns:dc");
  EXPECT_EQ(attrs[0].second, kDc);

  // Reparse our own output: the same tree comes back.
  TDOMDocument again;
  ASSERT_TRUE(again.loadXML(xml));
  EXPECT_EQ(again.xml(), xml);

  desc.removeChild(title);
  EXPECT_FALSE(doc.selectSingleNode("//dc:title"));
  EXPECT_NE(doc.IndentedXML().find("\n  <rdf:RDF"), std::string::npos) << doc.IndentedXML();
}

TEST(TDOMDocument, RefusesHostileOrBrokenInputQuickly) {
  const char* cases[] = {
      // External entity.
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>",
      // Entity expansion bomb.
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]><lolz>&lol9;</lolz>",
      // A DTD fetched from the network.
      "<!DOCTYPE x SYSTEM \"http://127.0.0.1:9/evil.dtd\"><x/>",
      // Not well-formed.
      "<a><b></a>",
      "",
  };
  for (const char* text : cases) {
    TDOMDocument doc;
    EXPECT_FALSE(doc.loadXML(text)) << text;
    EXPECT_FALSE(doc.documentElement());
    EXPECT_EQ(doc.xml(), "");
  }
}

TEST(TDOMDocument, DeepNestingFailsCleanly) {
  std::string deep;
  // Nesting 100,000 deep would exhaust the stack of a parser that recurses without a limit; the
  // load has to return false instead.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  TDOMDocument doc;
  EXPECT_FALSE(doc.loadXML(deep));
}

TEST(TDOMDocument, DetachedNodesAreFreedWithTheDocument) {
  // Run under LeakSanitizer: created-but-unused and removed nodes must not leak.
  TDOMDocument doc;
  doc.createElement("p:unused", "urn:p");
  TXMLNode root = doc.appendChild(doc.createElement("root", ""));
  TXMLNode child = root.appendChild(doc.createElement("child", ""));
  root.removeChild(child);
  EXPECT_EQ(doc.xml(), "<root/>");
  // Loading into a document that already has a tree drops the old one, so root and child must not
  // be used from here on.
  EXPECT_TRUE(doc.loadXML("<fresh/>"));
  EXPECT_EQ(doc.documentElement().nodeName(), "fresh");
}
