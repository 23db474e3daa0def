// qmtool edit: Info entries and their XMP mirror, page rotation and note annotations, checked with
// pdfinfo, xmllint and qpdf.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// "Key:   value" of pdfinfo's output.
std::string PdfinfoField(const std::string& out, const std::string& key) {
  // The key must open the line with its colon, so a key found inside another field's value is
  // passed over. A field that is present but blank gives an empty string, while an absent one
  // gives "<missing>", and a failed comparison shows which it was.
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    // key.size() + 1 steps over the colon; pdfinfo pads with spaces to line its values up.
    const size_t start = line.find_first_not_of(' ', key.size() + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return "<missing>";
}

std::string XmlUnescape(std::string s) {
  // The ampersand entity has to come last: "&amp;lt;" stands for the text "&lt;", and decoding
  // "&amp;" first would turn it into "<". The inner search resumes at at + 1 for the same reason,
  // so a decoded "&" is not read again as the start of another entity.
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, text] : kEntities)
    for (size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1))
      s.replace(at, std::string(entity).size(), text);
  return s;
}

// The text of an XMP property: of its rdf:li when it holds a container, else its own.
std::string XmpProperty(const std::string& packet, const std::string& name) {
  // Only a start tag without attributes matches, so a property written as an attribute, or whose
  // tag carries one, counts as missing.
  const size_t open = packet.find("<" + name + ">");
  if (open == std::string::npos) return "<missing>";
  const size_t close = packet.find("</" + name + ">", open);
  if (close == std::string::npos) return "<unclosed>";
  // The 2 is for the angle brackets of the start tag: for dc:title the text begins 10 characters
  // after open.
  std::string inner = packet.substr(open + name.size() + 2, close - open - name.size() - 2);
  // The search leaves out the closing ">" because an item may carry attributes such as xml:lang.
  // Only the first item is returned, which is enough for the single title, author and subject set
  // below.
  const size_t li = inner.find("<rdf:li");
  if (li != std::string::npos) {
    const size_t start = inner.find('>', li) + 1;
    inner = inner.substr(start, inner.find("</rdf:li>", start) - start);
  }
  return XmlUnescape(inner);
}

// A PDF date as the XMP mirror writes it: fixed positions, "+HH'mm'" becoming "+HH:mm".
std::string XmpDate(const std::string& pdfDate) {
  if (pdfDate.rfind("D:", 0) != 0) return pdfDate;
  // Positions count from 1. A position past the end yields an empty string, since substr would
  // throw there, so short dates still give a result to compare.
  const auto piece = [&](size_t from, size_t count) {
    return from - 1 < pdfDate.size() ? pdfDate.substr(from - 1, count) : std::string();
  };
  // D:20240131120000+01'00' becomes 2024-01-31T12:00:00+01:00. The piece of five at 15 takes the
  // seconds, the sign and the zone's hours ("00+01"); position 20, the apostrophe, is skipped, and
  // 21 gives the zone's minutes.
  std::string r = piece(3, 4) + "-" + piece(7, 2) + "-" + piece(9, 2) + "T" + piece(11, 2) + ":" + piece(13, 2) + ":" +
                  piece(15, 5) + ":" + piece(21, 2);
  // A date ending in Z has no zone minutes, so the colon joined on after it is left hanging and is
  // removed here.
  if (r.size() >= 2 && r.compare(r.size() - 2, 2, "Z:") == 0) r.pop_back();
  return r;
}

// qpdf --json strings carry a prefix: "u:" text, "b:" hex bytes.
std::string QpdfText(const qmtest::JsonValue& v) { return v.text.size() >= 2 ? v.text.substr(2) : v.text; }

const qmtest::JsonValue& QpdfObject(const qmtest::JsonValue& json, const std::string& ref) {
  // The second element of qpdf's array maps keys such as "obj:12 0 R" to objects, so a reference's
  // own text serves as the lookup key. The result points into json, which must outlive it.
  return json["qpdf"][1]["obj:" + ref]["value"];
}

class QmtoolEdit : public ::testing::TestWithParam<const char*> {};

// One edit run makes all the changes at once; the output is then read by pdfinfo, by qpdf and by
// the tool's own annots command, so that a mistake shared by the tool's writer and reader would
// still show.
TEST_P(QmtoolEdit, InfoXmpRotationAndNoteReachTheFile) {
  for (const char* tool : {"pdfinfo", "qpdf", "xmllint"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path source = qmtest::CorpusDir() / "pdf" / GetParam();
  if (!fs::exists(source)) QM_SKIP_CORPUS("corpus file missing: " + source.string());
  qmtest::TempDir dir;
  const std::string out = (dir / "edited.pdf").string();
  // The literal is split before "code" because c is a hexadecimal digit and would be taken into
  // the \xAF escape. The check mark lies outside PDFDocEncoding, so the title cannot be stored as
  // plain single-byte text.
  const std::string title =
      "Quillmark \xE2\x80\x94 \xC3\x9Cn\xC3\xAF"
      "code \xE2\x9C\x93";
  // The ampersand and angle brackets must be escaped in the XMP packet but not in Info, so both
  // forms are put to the test.
  const std::string keywords = "pages & boxes, <notes>";
  const qmtest::RunResult edit = qmtest::Run({qmtest::QmTool(),
                                              "edit",
                                              source.string(),
                                              out,
                                              "--title",
                                              title,
                                              "--author",
                                              "A. Author",
                                              "--subject",
                                              "Edit test",
                                              "--keywords",
                                              keywords,
                                              "--creator",
                                              "qmtool edit",
                                              "--producer",
                                              "Quillmark",
                                              "--rotate",
                                              "1",
                                              "90",
                                              "--note",
                                              "1",
                                              "100",
                                              "700",
                                              "A note \xC3\xA0 lire"},
                                             120);
  ASSERT_EQ(edit.exitCode, 0) << edit.err;

  EXPECT_EQ(qmtest::QpdfFileComplaint(out), "");

  // The encoding is named so that the output can be compared byte for byte with the UTF-8 title.
  const qmtest::RunResult info = qmtest::Run({"pdfinfo", "-enc", "UTF-8", out}, 60);
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(PdfinfoField(info.out, "Title"), title);
  EXPECT_EQ(PdfinfoField(info.out, "Author"), "A. Author");
  EXPECT_EQ(PdfinfoField(info.out, "Subject"), "Edit test");
  EXPECT_EQ(PdfinfoField(info.out, "Keywords"), keywords);
  EXPECT_EQ(PdfinfoField(info.out, "Creator"), "qmtool edit");
  EXPECT_EQ(PdfinfoField(info.out, "Producer"), "Quillmark");
  EXPECT_EQ(PdfinfoField(info.out, "Page rot"), "90");
  EXPECT_EQ(PdfinfoField(info.out, "Metadata Stream"), "yes");

  // The XMP packet: well-formed, the same values, the padding before the end instruction.
  const qmtest::RunResult meta = qmtest::Run({"pdfinfo", "-meta", out}, 60);
  ASSERT_EQ(meta.exitCode, 0) << meta.err;
  const std::string packet = meta.out;
  qmtest::WriteFile(dir / "packet.xml", packet);
  const qmtest::RunResult lint = qmtest::Run({"xmllint", "--noout", (dir / "packet.xml").string()}, 60);
  EXPECT_EQ(lint.exitCode, 0) << lint.err;
  // A new packet's instructions use double quotes; a file's own packet keeps its instructions.
  EXPECT_EQ(packet.rfind("<?xpacket begin=", 0), 0u);
  EXPECT_NE(packet.find("W5M0MpCehiHzreSzNTczkc9d"), std::string::npos);
  const size_t end = packet.rfind("<?xpacket end=");
  ASSERT_NE(end, std::string::npos);
  // Keeps the subtraction of 1025 below from wrapping round.
  ASSERT_GT(end, 1025u);
  EXPECT_EQ(packet[end - 1], '\n');
  // The line feed is at end - 1 and the spaces run from end - 1024 to end - 2, which makes 1023.
  // The last character that is no space must therefore sit exactly at end - 1025; one space more
  // or fewer fails.
  EXPECT_EQ(packet.find_last_not_of(' ', end - 2), end - 1025) << "1023 spaces and a line feed";
  EXPECT_EQ(XmpProperty(packet, "dc:title"), title);
  EXPECT_EQ(XmpProperty(packet, "dc:creator"), "A. Author");
  EXPECT_EQ(XmpProperty(packet, "dc:description"), "Edit test");
  EXPECT_EQ(XmpProperty(packet, "pdf:Keywords"), keywords);
  EXPECT_EQ(XmpProperty(packet, "xmp:CreatorTool"), "qmtool edit");
  EXPECT_EQ(XmpProperty(packet, "pdf:Producer"), "Quillmark");

  // Dates, the note and its pop-up, read from the file's objects.
  const qmtest::RunResult dump = qmtest::Run({"qpdf", "--json", out}, 60);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  qmtest::JsonValue json;
  ASSERT_TRUE(qmtest::ParseJson(dump.out, json));
  const qmtest::JsonValue& infoDict = QpdfObject(json, json["qpdf"][1]["trailer"]["value"]["/Info"].text);
  const std::string modDate = QpdfText(infoDict["/ModDate"]);
  ASSERT_EQ(modDate.rfind("D:", 0), 0u) << modDate;
  // The expected date is derived from the file's own Info entry, not from the clock, so the test
  // does not depend on when it runs.
  EXPECT_EQ(XmpProperty(packet, "xmp:ModifyDate"), XmpDate(modDate));
  if (infoDict.Has("/CreationDate")) {
    EXPECT_EQ(XmpProperty(packet, "xmp:CreateDate"), XmpDate(QpdfText(infoDict["/CreationDate"])));
  }

  const std::string pageRef = json["pages"][0]["object"].text;
  const qmtest::JsonValue& page = QpdfObject(json, pageRef);
  EXPECT_EQ(page["/Rotate"].number, 90);
  // Annots may be the array itself or a reference to one, and the corpus files may use either
  // form.
  const auto& annots =
      page["/Annots"].kind == qmtest::JsonValue::Array ? page["/Annots"] : QpdfObject(json, page["/Annots"].text);
  ASSERT_GE(annots.items.size(), 2u);
  // The note and its pop-up are expected as the last two entries, in that order. Counting from the
  // end leaves room for annotations the source already had.
  const std::string noteRef = annots.items[annots.items.size() - 2].text;
  const std::string popupRef = annots.items.back().text;
  const qmtest::JsonValue& note = QpdfObject(json, noteRef);
  const qmtest::JsonValue& popup = QpdfObject(json, popupRef);
  EXPECT_EQ(note["/Subtype"].text, "/Text");
  EXPECT_EQ(note["/Name"].text, "/Note");
  EXPECT_EQ(QpdfText(note["/Contents"]), "A note \xC3\xA0 lire");
  EXPECT_EQ(note["/Popup"].text, popupRef);
  ASSERT_EQ(note["/Rect"].items.size(), 4u);
  // The point given to --note is the top left corner: 100 and 700, with a width of 20 and a height
  // of 24, give 100, 676, 120, 700.
  EXPECT_EQ(note["/Rect"][0].number, 100);
  EXPECT_EQ(note["/Rect"][1].number, 676);
  EXPECT_EQ(note["/Rect"][2].number, 120);
  EXPECT_EQ(note["/Rect"][3].number, 700);
  EXPECT_EQ(note["/F"].number, 28);
  EXPECT_EQ(popup["/Subtype"].text, "/Popup");
  EXPECT_EQ(popup["/Parent"].text, noteRef);
  EXPECT_EQ(popup["/F"].number, 25);

  // The annotation list reads the note back.
  const qmtest::RunResult listed = qmtest::Run({qmtest::QmTool(), "annots", out, "1"}, 60);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  qmtest::JsonValue props;
  ASSERT_TRUE(qmtest::ParseJson(listed.out, props)) << listed.out;
  const auto& list = props["annots"].items;
  ASSERT_GE(list.size(), 2u);
  const qmtest::JsonValue& read = list[list.size() - 2];
  EXPECT_EQ(read["Subtype"].text, "Text");
  // The command line above gives the note no title, so this value comes from the tool itself and
  // is unrelated to --title and --author.
  EXPECT_EQ(read["Title"].text, "qmtool");
  EXPECT_EQ(read["Contents"].text, "A note \xC3\xA0 lire");
  EXPECT_EQ(read["Left"].number, 100);
  EXPECT_EQ(read["Top"].number, 700);
  EXPECT_EQ(read["Width"].number, 20);
  // The same rectangle as above, now as a top edge and a size: 700 - 676 = 24.
  EXPECT_EQ(read["Height"].number, 24);
  EXPECT_EQ(read["Flags"].number, 28);
  EXPECT_EQ(read["ColorSpace"].text, "RGB");
  EXPECT_EQ(read["Blue"].number, 0);
  EXPECT_EQ(list.back()["Subtype"].text, "Popup");
  EXPECT_FALSE(list.back().Has("Title"));
}

// A file without XMP and files with packets of their own (PDF/A, PDF/X).
INSTANTIATE_TEST_SUITE_P(Corpus, QmtoolEdit,
                         ::testing::Values("structure/qpdf-rotated.pdf", "metadata/pypdf-crazyones-pdfa.pdf",
                                           "metadata/opf-text_only_pdfa1b.pdf", "metadata/pikepdf-pdfx.pdf"));

TEST(QmtoolEditUsage, BadArgumentsAndRefusedAngles) {
  const fs::path source = qmtest::CorpusDir() / "pdf" / "structure" / "qpdf-rotated.pdf";
  if (!fs::exists(source)) QM_SKIP_CORPUS("corpus file missing: " + source.string());
  qmtest::TempDir dir;
  const std::string out = (dir / "out.pdf").string();
  // Exit code 2 answers a command line that is incomplete or cannot be parsed; 1 answers a
  // well-formed request that cannot be carried out, such as an angle of 45 or page 99.
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "edit", source.string()}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "edit", source.string(), out, "--rotate", "1"}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "edit", source.string(), out, "--note", "1", "x", "2", "t"}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "edit", source.string(), out, "--rotate", "1", "45"}).exitCode, 1);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "edit", source.string(), out, "--rotate", "99", "90"}).exitCode, 1);
  // All the edit calls above share this path, so one check at the end covers every refusal.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "annots", source.string(), "0"}).exitCode, 2);
  // Page 21 has to lie past the source's last page; choose another number if the file is replaced
  // by a longer one. Page 0 is already refused as an argument, hence the different code.
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "annots", source.string(), "21"}).exitCode, 1);
}

}  // namespace
