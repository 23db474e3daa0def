/*
 * Checks how the XMP metadata packet of a PDF is created, changed, loaded and written. Most tests
 * set properties or load a packet, save it to text and search that text, so they fix the written
 * form and not just the fields in memory. Loading also fills fields such as Creator and Subject,
 * and later setters write into the loaded tree. When a packet cannot be read, or the object is
 * made without an XML engine, setters have no effect and saving gives an empty string.
 */
#include <gtest/gtest.h>

#include "engine/core/document/XMP.h"
#include "platform/xml/XMLDocument.h"
#include "tests/support/TestSupport.h"

using engine::TVarnettePDFLibraryXMP;

namespace {

// The search moves on by one character after a match, so overlapping matches would count too: "aa"
// is found twice in "aaa". The tags and attributes searched for here cannot overlap themselves.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

std::string Saved(TVarnettePDFLibraryXMP& x) {
  std::string p;
  x.SaveToString(p);
  return p;
}

}  // namespace

TEST(TVarnettePDFLibraryXMP, NewPacketLayoutAndPadding) {
  TVarnettePDFLibraryXMP x;
  std::string p = Saved(x);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The three
  // escaped bytes are the UTF-8 byte order mark, which the begin attribute carries.
  EXPECT_EQ(p.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0), 0u) << p;
  // Spaces before the end marker leave room for a packet to grow in place, and end="w" marks it as
  // writable.
  std::string tail = std::string(1023, ' ') + "\n<?xpacket end=\"w\"?>";
  ASSERT_GE(p.size(), tail.size() + 1);
  // Exactly 1023 spaces: the byte before them is not a space.
  size_t at = p.rfind(tail);
  ASSERT_NE(at, std::string::npos) << p;
  EXPECT_NE(p[at - 1], ' ');
  // The packet may end with the tail itself or with one more character after it; both forms pass.
  EXPECT_EQ(p.compare(p.size() - tail.size() - 1, tail.size(), tail) == 0 ||
                p.compare(p.size() - tail.size(), tail.size(), tail) == 0,
            true);
  EXPECT_NE(p.find("<dc:format>application/pdf</dc:format>"), std::string::npos) << p;
  // An XML declaration is allowed only at the very start of a text, so one after the xpacket line
  // would make the packet malformed.
  EXPECT_EQ(p.find("<?xml"), std::string::npos);
  // Well-formed for an outside parser too.
  platform::xml::TDOMDocument check;
  EXPECT_TRUE(check.loadXML(p));
}

TEST(TVarnettePDFLibraryXMP, DatesConvertToXMPForm) {
  // Text without the D: prefix comes back unchanged, as 2023-01-01 does. In a full PDF date the
  // zone +01'00' becomes +01:00, and Z stays as it is.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"D:20231105143012+01'00'", u"2023-11-05T14:30:12+01:00"},
      {u"D:20231105143012Z", u"2023-11-05T14:30:12Z"},
      {u"2023-01-01", u"2023-01-01"},
      {u"D:2023", u"2023--T:::"},
  };
  for (const auto& c : cases) EXPECT_EQ(TVarnettePDFLibraryXMP::PDFDateToXMPDate(c.in), c.out);
  TVarnettePDFLibraryXMP x;
  // The setter takes the PDF form and converts it itself, so callers must not convert the date
  // first.
  x.SetCreateDate(u"D:20231105143012+01'00'");
  EXPECT_NE(Saved(x).find("<xmp:CreateDate>2023-11-05T14:30:12+01:00</xmp:CreateDate>"), std::string::npos);
}

TEST(TVarnettePDFLibraryXMP, SettersWriteOnceAndMirrorEachProperty) {
  TVarnettePDFLibraryXMP x;
  // Setting the same property twice must replace the first value; the count of one <dc:title>
  // below depends on it.
  x.SetTitle(u"Report & <Summary> \u00e9t\u00e9");
  x.SetTitle(u"Report & <Summary> \u00e9t\u00e9");
  x.SetDescription(u"Report & <Summary> \u00e9t\u00e9");
  x.SetCreator(u"Ann, Bob");
  x.SetKeywords(u"k1 k2");
  x.SetProducer(u"Quillmark");
  x.SetCreatorTool(u"Writer");
  std::string p = Saved(x);
  EXPECT_EQ(Count(p, "<dc:title>"), 1u) << p;
  // Markup characters must be escaped and the accented letters written as UTF-8, each é as the two
  // bytes C3 A9.
  EXPECT_NE(p.find("<rdf:li xml:lang=\"x-default\">Report &amp; &lt;Summary&gt; \xC3\xA9t\xC3\xA9</rdf:li>"),
            std::string::npos)
      << p;
  EXPECT_EQ(Count(p, "<dc:description>"), 1u);
  // XMP keeps dc:creator as an ordered list, hence Seq; the subject set further down is an
  // unordered Bag.
  EXPECT_NE(p.find("<rdf:Seq>"), std::string::npos);
  EXPECT_NE(p.find("<pdf:Keywords>k1 k2</pdf:Keywords>"), std::string::npos);
  EXPECT_NE(p.find("<pdf:Producer>Quillmark</pdf:Producer>"), std::string::npos);
  EXPECT_NE(p.find("<xmp:CreatorTool>Writer</xmp:CreatorTool>"), std::string::npos);
  // Each schema keeps one description with its namespace declared once.
  EXPECT_EQ(Count(p, "xmlns:dc="), 1u) << p;
  EXPECT_EQ(Count(p, "xmlns:rdf="), 1u) << p;

  x.SetSubject(u"topic");
  EXPECT_NE(Saved(x).find("<rdf:Bag>"), std::string::npos);
  // An empty value removes the whole property. The search has no angle bracket, so neither an
  // opening nor a closing tag may remain.
  x.SetSubject(u"");
  EXPECT_EQ(Saved(x).find("dc:subject"), std::string::npos);
}

// Both descriptions declare the dc namespace, so either could take a new title. The id on the
// second one marks its place in the saved text.
TEST(TVarnettePDFLibraryXMP, LoadReadsCreatorAndWritesIntoTheLastMatchingDescription) {
  std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:creator><rdf:Seq><rdf:li>First Author</rdf:li></rdf:Seq></dc:creator></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" id=\"second\">"
      "<dc:subject><rdf:Bag><rdf:li>Topic</rdf:li></rdf:Bag></dc:subject></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  TVarnettePDFLibraryXMP x;
  x.LoadFromString(packet);
  EXPECT_EQ(x.Creator, u"First Author");
  EXPECT_EQ(x.Subject, u"Topic");
  x.SetTitle(u"New");
  std::string p = Saved(x);
  size_t second = p.find("id=\"second\"");
  ASSERT_NE(second, std::string::npos) << p;
  // A title written into the first description would stand before the marker.
  EXPECT_GT(p.find("<dc:title>"), second) << p;
}

// Entity expansion ten levels deep: a billion copies of "lol" if a parser expanded it.
std::string BillionLaughs() {
  std::string d = "<!DOCTYPE x [<!ENTITY l0 \"lol\">";
  // l1 names l0 ten times, l2 names l1 ten times, and so on, so l9 stands for 10^9 copies, about 3
  // GB, out of less than a kilobyte of text.
  for (int i = 1; i <= 9; ++i) {
    d += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) d += "&l" + std::to_string(i - 1) + ";";
    d += "\">";
  }
  return d + "]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&l9;</x:xmpmeta>";
}

// A small internal entity in an otherwise proper packet is refused like the costly and the
// external ones.
TEST(TVarnettePDFLibraryXMP, UnreadableOrHostilePacketsLeaveNothingToWrite) {
  // Nothing here may be fetched: the addresses name hosts that do not exist and files whose
  // contents must never reach the packet.
  const std::string packets[] = {
      "<x:xmpmeta><unclosed>",
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&e;</x:xmpmeta>",
      BillionLaughs(),
      "<!DOCTYPE x:xmpmeta SYSTEM \"http://xmp.invalid/packet.dtd\"><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
      "<!DOCTYPE x [<!ENTITY % p SYSTEM \"http://xmp.invalid/p.dtd\"> %p;]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><!DOCTYPE x [<!ENTITY e \"v\">]>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&e;</x:xmpmeta><?xpacket end=\"w\"?>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&undeclared;</x:xmpmeta>",
  };
  for (const std::string& p : packets) {
    TVarnettePDFLibraryXMP x;
    x.LoadFromString(p);
    EXPECT_FALSE(static_cast<bool>(x.XmpMetaNode)) << p;
    // A setter after a failed load must not start a new packet, so the output has to stay empty.
    x.SetTitle(u"ignored");
    const std::string out = Saved(x);
    EXPECT_EQ(out, "") << p;
    // These go on after a failed EXPECT_EQ and tell what came through: expanded entities, or lines
    // of the password file.
    EXPECT_EQ(out.find("lol"), std::string::npos);
    EXPECT_EQ(out.find("root:"), std::string::npos);
  }
}

TEST(TVarnettePDFLibraryXMP, WithoutAnXMLEngineEverythingIsANoOp) {
  TVarnettePDFLibraryXMP x(false);
  EXPECT_TRUE(x.Disabled);
  x.LoadFromString("<x/>");
  x.SetTitle(u"t");
  EXPECT_EQ(Saved(x), "");
}
