/*
 * Tests the scan that recovers a PDF's object headers and trailer from raw bytes, without a
 * cross-reference table. Scan feeds a string to TVPLRawAnalyser and Headers turns the indexed
 * results into comparable values, so a case is a text beside its expected headers, trailer text or
 * problem message. Two trailer tests lower a size limit in shared engine settings, which later
 * scans pick up without being passed it. The final part takes qpdf as the reference: damaged files
 * go through both, and objects qpdf locates at a real header must be among those scanned.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/xref/Rebuild.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/TestSupport.h"

using engine::TVPLRawAnalyser;

namespace {

// The stream lives only inside this call, so what the tests read afterwards has to be held by the
// returned analyser. Empty input skips the write and scans an empty stream.
TVPLRawAnalyser Scan(const std::string& Bytes) {
  platform::TMemoryStream s;
  if (!Bytes.empty()) s.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  TVPLRawAnalyser a;
  a.Analyse(s);
  return a;
}

struct THeader {
  int32_t Number, Generation;
  int64_t Offset;
  bool operator==(const THeader& O) const {
    return Number == O.Number && Generation == O.Generation && Offset == O.Offset;
  }
};

std::vector<THeader> Headers(const TVPLRawAnalyser& A) {
  std::vector<THeader> h;
  for (int32_t i = 0; i < A.Count; ++i) h.push_back({A.GetObjectNumber(i), A.GetGeneration(i), A.GetOffset(i)});
  return h;
}

}  // namespace

TEST(VarnettePDFLibraryRebuild, HeaderShapes) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<THeader> Expected;
  };
  // The offset is that of the first digit: "%PDF-1.4\n" is nine bytes, so 12 stands at 9.
  // Whitespace must come before the number, which is why "12 0 obj" at byte 0 is not found but is
  // after one space. Numbers too large for 32 bits become -1, yet the header stays listed. The NUL
  // case is joined from pieces because a C string would end at the first NUL.
  const std::vector<TCase> cases = {
      {"after line break", "%PDF-1.4\n12 0 obj\n<<>>\nendobj\n", {{12, 0, 9}}},
      {"no space before obj", "%PDF-1.4\n12 0obj\n", {}},
      {"endobj only", "%PDF-1.4\n12 0 endobj\n", {}},
      {"letter before number", "%PDF-1.4\nx12 0 obj\n", {}},
      {"runs of whitespace", std::string("%PDF\r\n 7 \r\n 3\t\f obj"), {{7, 3, 7}}},
      {"NUL counts as whitespace", std::string("%PDF") + '\0' + "5" + '\0' + "0" + '\0' + "obj", {{5, 0, 5}}},
      {"at file start", "12 0 obj\n", {}},
      {"one byte before number", " 12 0 obj", {{12, 0, 1}}},
      {"too long for 32 bits", "x\n99999999999 77777777777 obj\n", {{-1, -1, 2}}},
      {"cut after ob", "x\n1 0 ob", {}},
      {"obj at the very end", "x\n1 0 obj", {{1, 0, 2}}},
      {"missing generation", "x\n1 obj\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Headers(Scan(c.Text)), c.Expected) << c.Name;
}

TEST(VarnettePDFLibraryRebuild, RepeatedNumbersKeptInFileOrder) {
  const auto a = Scan("%PDF-1.4\n5 0 obj\n1\nendobj\n6 0 obj\n2\nendobj\n5 1 obj\n3\nendobj\n");
  // The first two objects take 17 bytes each: 9 + 17 = 26 and 26 + 17 = 43. Object 5 stays listed
  // twice; the scan picks no winner.
  EXPECT_EQ(Headers(a), (std::vector<THeader>{{5, 0, 9}, {6, 0, 26}, {5, 1, 43}}));
}

TEST(VarnettePDFLibraryRebuild, FiftyByteWindow) {
  // The whitespace byte before the object number may be the window's first byte (47 bytes before
  // the "o"), not one byte earlier.
  for (int pad = 40; pad <= 46; ++pad) {
    std::string text = "%PDF\n1" + std::string(static_cast<size_t>(pad), ' ') + "0 obj";
    const int64_t o = static_cast<int64_t>(text.size()) - 3;
    const int64_t ws = 4;  // the line break before "1"
    const auto h = Headers(Scan(text));
    // o - ws equals pad + 4, so pads 40 to 43 are found and 44 to 46 are not. The 47 bytes before
    // the "o" and the three of "obj" make the fifty.
    if (o - ws <= 47)
      EXPECT_EQ(h, (std::vector<THeader>{{1, 0, 5}})) << pad;
    else
      EXPECT_TRUE(h.empty()) << pad;
  }
}

TEST(VarnettePDFLibraryRebuild, HeadersAcrossBlockEdges) {
  // The scan reads large blocks; a header at any place around a block edge is found once.
  for (int64_t edge : {int64_t(65536), int64_t(131072)}) {
    for (int shift = -12; shift <= 12; ++shift) {
      const std::string header = "\n123 45 obj";
      // The header is 11 bytes long, so the shifts move it from wholly before the edge (starting
      // at edge - 17) to wholly after it (starting at edge + 7), through each split between.
      const int64_t at = edge + shift - static_cast<int64_t>(header.size()) / 2;
      std::string text(static_cast<size_t>(at), 'x');
      text += header;
      text += std::string(100, 'y');
      const auto h = Headers(Scan(text));
      // A count of two would mean that a header at the edge was reported from both blocks.
      ASSERT_EQ(h.size(), 1u) << edge << " " << shift;
      EXPECT_EQ(h[0], (THeader{123, 45, at + 1})) << edge << " " << shift;
    }
  }
}

TEST(VarnettePDFLibraryRebuild, ManyOBytesCostNoMemory) {
  // One array slot per "o" of the file would make binary data expensive; slots follow headers.
  const std::string text(4 << 20, 'o');
  const auto a = Scan(text);
  EXPECT_EQ(a.Count, 0);
  EXPECT_LT(a.Offsets.capacity(), 16u);
}

TEST(VarnettePDFLibraryRebuild, OutOfRangeIndexGivesZero) {
  const auto a = Scan("%\n3 2 obj");
  ASSERT_EQ(a.Count, 1);
  for (int32_t i : {-1, 1, 1000}) {
    EXPECT_EQ(a.GetObjectNumber(i), 0);
    EXPECT_EQ(a.GetGeneration(i), 0);
    EXPECT_EQ(a.GetOffset(i), 0);
  }
  EXPECT_EQ(TVPLRawAnalyser().Count, 0);
  EXPECT_EQ(Scan("").Count, 0);
}

TEST(VarnettePDFLibraryRebuild, TrailerText) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Expected;
  };
  // The expected text is the file's own, from "<<" to its matching ">>"; brackets in strings and
  // comments do not count. When the end is missing, an entry is kept once a further key shows
  // where its value stops: in "unclosed nested" /Info closes Root, Info itself is dropped and "
  // >>" is added, hence the two spaces. In "unclosed" no key follows Root, so nothing is kept.
  const std::vector<TCase> cases = {
      {"flat", "x\ntrailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n0\n%%EOF", "<< /Size 3 /Root 1 0 R >>"},
      {"last of two", "trailer <</Size 1>> trailer\r\n<</Size 2/Prev 9>>", "<</Size 2/Prev 9>>"},
      {"no keyword", "1 0 obj << /Type /XRef >> stream", ""},
      {"no dictionary", "trailer\n[1 2 3]", ""},
      // A direct dictionary before Root must not cut the trailer short.
      {"nested first", "trailer\n<< /Encrypt << /Filter /Standard /V 1 >> /Root 1 0 R >>\n",
       "<< /Encrypt << /Filter /Standard /V 1 >> /Root 1 0 R >>"},
      {"strings hold brackets", "trailer<</ID [<AB> (a>>b) (c\\)>>)] /Root 2 0 R>>",
       "<</ID [<AB> (a>>b) (c\\)>>)] /Root 2 0 R>>"},
      {"comment holds brackets", "trailer<< % >> not here\n/Root 2 0 R>>", "<< % >> not here\n/Root 2 0 R>>"},
      // A trailer cut by the file's end keeps the entries that a next key closes.
      {"unclosed", "trailer\n<< /Root 1 0 R", ""},
      {"unclosed nested", "trailer\n<< /Root 1 0 R /Info << /A 1 >>", "<< /Root 1 0 R  >>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.Text).TrailerText, c.Expected) << c.Name;
}

TEST(VarnettePDFLibraryRebuild, LongTrailerWithinLimit) {
  std::string dict = "<< /Root 1 0 R /Junk [";
  for (int i = 0; i < 2000; ++i) dict += " 12345";
  dict += " ] >>";
  const std::string text = "%PDF-1.4\ntrailer\n" + dict + "\n%%EOF";
  EXPECT_EQ(Scan(text).TrailerText, dict);
  engine::TScopedEngineLimits keep;
  // The dictionary is about 12,000 bytes, so it now exceeds the limit: Junk is dropped, Root
  // stays, and no problem is reported.
  engine::EngineLimits().MaxTrailerSize = 4096;
  EXPECT_EQ(Scan(text).TrailerText, "<< /Root 1 0 R  >>");
  EXPECT_EQ(Scan(text).TrailerProblem, "");
}

// A trailer longer than the bound keeps the entries that fit, so an Encrypt written after a long
// file identifier is not lost; when the identifier itself did not fit, the file's keys cannot be
// made and the scan says so.
TEST(VarnettePDFLibraryRebuild, LongTrailerKeepsItsEntriesAndTellsALostIdentifier) {
  engine::TScopedEngineLimits keep;
  engine::EngineLimits().MaxTrailerSize = 4096;
  const std::string LongID = "<" + std::string(6000, 'a') + ">";
  const std::string Short = "<0123456789abcdef0123456789abcdef>";
  // Problem is a prefix of the expected message, and an empty Text means that the kept text is not
  // compared. A lost ID matters only beside an Encrypt: without one there is no message. Name
  // escapes are resolved for matching, #49D being ID and Encr#79pt Encrypt, while the kept text
  // retains the file's spelling. An Encrypt inside a comment does not count, though the comment is
  // kept with its line break.
  const struct {
    const char* Name;
    std::string Trailer;
    std::string Text;
    std::string Problem;
  } Cases[] = {
      {"long ID before Encrypt", "<< /Root 1 0 R /Size 7 /ID [" + LongID + " " + Short + "] /Encrypt 6 0 R >>",
       "<< /Root 1 0 R  /Size 7  /Encrypt 6 0 R  >>", "Invalid File ID in Trailer"},
      {"long second ID", "<< /Size 7 /ID [" + Short + LongID + "] /Encrypt 6 0 R /Root 1 0 R >>",
       "<< /Size 7  /Encrypt 6 0 R  /Root 1 0 R  >>", "Invalid File ID in Trailer"},
      {"escaped key", "<< /#49D [" + LongID + "] /Encr#79pt 6 0 R /Root 1 0 R>>", "<< /Encr#79pt 6 0 R  /Root 1 0 R >>",
       "Invalid File ID in Trailer"},
      {"long ID, no Encrypt", "<< /ID [" + LongID + "] /Root 1 0 R >>", "<< /Root 1 0 R  >>", ""},
      {"long Encrypt", "<< /Root 1 0 R /Encrypt << /Filter /Standard /O (" + std::string(5000, 'o') + ") >> >>",
       "<< /Root 1 0 R  >>", "the trailer's Encrypt entry cannot be read whole"},
      {"Encrypt cut by the end", "<< /Root 1 0 R /Encrypt << /Filter /Standard", "<< /Root 1 0 R  >>",
       "the trailer's Encrypt entry cannot be read whole"},
      {"Encrypt after many entries",
       [] {
         std::string T = "<< /Root 1 0 R";
         // Each entry is tiny, but 100,000 of five bytes put Encrypt some 500,000 bytes in, far
         // beyond the bound.
         for (int i = 0; i < 100000; ++i) T += " /K 1";
         return T + " /Encrypt 6 0 R >>";
       }(),
       "", "the trailer's Encrypt entry cannot be read whole"},
      {"names and comments", "<< /Type /XRef % /Encrypt 9 0 R\n/Junk (" + std::string(5000, 'j') + ") /Root 1 0 R >>",
       "<< /Type /XRef % /Encrypt 9 0 R\n /Root 1 0 R  >>", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TVPLRawAnalyser A = Scan("%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n" + C.Trailer);
    if (!C.Text.empty()) EXPECT_EQ(A.TrailerText, C.Text);
    EXPECT_LE(A.TrailerText.size(), 4096u) << "what is kept stays within the bound";
    EXPECT_EQ(A.TrailerProblem.substr(0, C.Problem.size()), C.Problem);
    // An empty Problem is a prefix of whatever was reported, so emptiness needs its own check.
    EXPECT_EQ(A.TrailerProblem.empty(), C.Problem.empty()) << A.TrailerProblem;
  }
}

// The scan names the encryption dictionaries it met; a trailer that does not name Encrypt then
// leaves the file encrypted with a key that cannot be made.
TEST(VarnettePDFLibraryRebuild, AnEncryptionDictionaryNoTrailerNamesIsAProblem) {
  const std::string Bytes =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n6 0 obj\n<< /Filter /Standard /O <00> /U <00> >>\nendobj\n";
  const TVPLRawAnalyser A = Scan(Bytes);
  ASSERT_EQ(A.EncryptionDictionaries.size(), 1u);
  EXPECT_EQ(A.EncryptionDictionaries[0].Object.Number, 6);
  EXPECT_EQ(A.EncryptionDictionaries[0].Object.Offset, static_cast<int64_t>(Bytes.find("6 0 obj")));
  engine::TPDFStructure Arena;
  const auto TrailerOf = [&](const std::string& Text) { return Arena.ParseObject(Text)->AsDictionary(); };
  EXPECT_EQ(
      engine::EncryptionDictionaryProblem(A.EncryptionDictionaries, TrailerOf("<< /Root 1 0 R /Encrypt 6 0 R >>")), "");
  const std::string Problem =
      engine::EncryptionDictionaryProblem(A.EncryptionDictionaries, TrailerOf("<< /Root 1 0 R >>"));
  EXPECT_NE(Problem.find("object 6 0 at offset " + std::to_string(Bytes.find("6 0 obj"))), std::string::npos)
      << Problem;
  // A null Encrypt and an absent trailer count as naming none, so the message is the same. With no
  // dictionary met in the scan, even an absent trailer is no problem.
  EXPECT_EQ(engine::EncryptionDictionaryProblem(A.EncryptionDictionaries, TrailerOf("<< /Encrypt null >>")), Problem);
  EXPECT_EQ(engine::EncryptionDictionaryProblem(A.EncryptionDictionaries, nullptr), Problem);
  EXPECT_EQ(engine::EncryptionDictionaryProblem({}, nullptr), "");
}

// ---------------------------------------------------------------------------- against qpdf

namespace {

// Object numbers qpdf lists with an offset where a real "N G obj" header stands.
std::set<int64_t> QpdfHeaderObjects(const std::string& File, const std::string& Bytes, bool& Have) {
  // Have tells "qpdf gave nothing to compare with" from "qpdf listed no such object"; both return
  // an empty set.
  Have = false;
  const auto r = qmtest::RunCached({"qpdf", "--show-xref", File}, 30);
  // Positive exit codes pass, since qpdf also ends with one when it merely warns about a damaged
  // file.
  if (r.timedOut || r.exitCode < 0 || r.out.empty()) return {};
  Have = true;
  std::set<int64_t> found;
  for (const auto& [n, row] : xreftest::ParseXRefListing(r.out)) {
    // Compressed objects have no header of their own in the file. The range check also keeps the
    // compare below from throwing on an offset past the end.
    if (row.Compressed || row.A < 0 || row.A >= static_cast<int64_t>(Bytes.size())) continue;
    // The trailing space keeps object 1 from matching a header that starts with 12.
    const std::string head = std::to_string(n) + " ";
    if (Bytes.compare(static_cast<size_t>(row.A), head.size(), head) == 0) found.insert(n);
  }
  return found;
}

// Checks that the scan finds every object qpdf finds; returns false when qpdf gave no reference.
bool CompareWithQpdf(const std::string& Bytes, const std::string& Label, qmtest::TempDir& Dir) {
  const std::string file = (Dir / "damaged.pdf").string();
  qmtest::WriteFile(file, Bytes);
  bool have = false;
  const std::set<int64_t> expected = QpdfHeaderObjects(file, Bytes, have);
  if (!have) return false;
  const auto a = Scan(Bytes);
  std::set<int64_t> ours;
  for (int32_t i = 0; i < a.Count; ++i) ours.insert(a.GetObjectNumber(i));
  std::vector<int64_t> missing;
  // The check runs one way: objects that the scan lists and qpdf does not are accepted.
  for (int64_t n : expected)
    if (!ours.count(n)) missing.push_back(n);
  EXPECT_TRUE(missing.empty()) << Label << ": " << missing.size() << " objects missing, first "
                               << (missing.empty() ? 0 : missing[0]);
  return true;
}

}  // namespace

TEST(VarnettePDFLibraryRebuild, DamagedCorpusAgainstQpdf) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto files = qmtest::CorpusFiles("pdf/damaged", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no corpus files");
  qmtest::TempDir dir;
  int compared = 0;
  // The bool adds one for each file that had a reference, so the minimum below fails the test when
  // qpdf answered for too few.
  for (const auto& f : files) compared += CompareWithQpdf(qmtest::ReadFile(f), f.filename().string(), dir);
  EXPECT_GT(compared, 10);
}

TEST(VarnettePDFLibraryRebuild, SelfDamagedCorpusAgainstQpdf) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto files = qmtest::CorpusFiles("pdf", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no corpus files");
  qmtest::TempDir dir;
  int compared = 0;
  // Every ninth file keeps the run short while covering tables, streams and hybrids.
  for (size_t i = 0; i < files.size(); i += 9) {
    // These files are already damaged and have their own test above.
    if (files[i].string().find("/damaged/") != std::string::npos) continue;
    const std::string bytes = qmtest::ReadFile(files[i]);
    if (bytes.size() > (2u << 20)) continue;
    const std::string name = files[i].filename().string();
    compared += CompareWithQpdf(xreftest::CutAt(bytes, 25), name + " cut 25", dir);
    compared += CompareWithQpdf(xreftest::CutAt(bytes, 50), name + " cut 50", dir);
    compared += CompareWithQpdf(xreftest::CutAt(bytes, 90), name + " cut 90", dir);
    compared += CompareWithQpdf(xreftest::ZeroStartXRef(bytes), name + " startxref 0", dir);
    compared += CompareWithQpdf(xreftest::RemoveXRefSection(bytes), name + " no section", dir);
    compared += CompareWithQpdf(xreftest::PrevToItself(bytes), name + " Prev self", dir);
    compared += CompareWithQpdf(xreftest::PrevLoop(bytes), name + " Prev loop", dir);
  }
  // Each file gives at most seven comparisons, so passing 50 takes at least eight files.
  EXPECT_GT(compared, 50);
}
