// qmtool xref and qmtool object against hand-made files and, for the listing, against qpdf on the
// whole corpus.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"
// The listing's index code is called in this process on the whole corpus, and the tool itself runs
// on a sample (a sanitizer build costs a lot per process).
#include "tools/qmtool/PdfIndex.h"

using xreftest::Field;
using xreftest::ParseXRefListing;
using xreftest::TPdfBuilder;
using xreftest::TRow;

namespace {

using qmtest::Qm;

std::string WriteTemp(qmtest::TempDir& Dir, const std::string& Name, const std::string& Bytes) {
  const std::string path = (Dir / Name).string();
  qmtest::WriteFile(path, Bytes);
  return path;
}

// Files where our listing differs from qpdf's by design.
enum class TException { Skip, NumbersOnly, Superset };
struct TExceptionInfo {
  TException Kind;
  const char* Reason;
};
const std::map<std::string, TExceptionInfo>& Exceptions() {
  static const std::map<std::string, TExceptionInfo> list = {
      {"pdfassoc-PDF_2.0_with_offset_start.pdf",
       {TException::NumbersOnly,
        "bytes before the header: the offsets count from the header, so the chain fails and the load "
        "rebuilds the index, with positions from the start of the file"}},
  };
  return list;
}

}  // namespace

TEST(QmtoolXref, MatchesQpdfOnTheCorpus) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto files = qmtest::CorpusFiles("pdf", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no corpus files");
  struct TOutcome {
    std::string Name;
    bool Compared = false;
    std::string Problem;
  };
  auto check = [](const std::filesystem::path& File, bool ThroughTool) {
    TOutcome o;
    o.Name = File.filename().string();
    const auto q = qmtest::RunCached({"qpdf", "--show-xref", File.string()}, 120);
    if (q.timedOut || q.exitCode != 0 || !q.err.empty()) return o;  // no clean reference
    o.Compared = true;
    const std::string bytes = qmtest::ReadFile(File);
    qmtool::PdfIndex index;
    if (!qmtool::ReadPdfIndex(bytes, false, index)) {
      o.Problem = "not read as a PDF";
      return o;
    }
    const std::string listing = qmtool::FormatListing(index);
    if (ThroughTool) {
      const auto m = Qm({"xref", File.string()});
      if (m.exitCode != 0 || m.out != listing) {
        o.Problem = "the tool printed something else (exit " + std::to_string(m.exitCode) + "): " + m.err;
        return o;
      }
    }
    const auto ours = ParseXRefListing(listing);
    const auto expected = ParseXRefListing(q.out);
    const auto ex = Exceptions().find(o.Name);
    const TException kind = ex == Exceptions().end() ? TException::Skip : ex->second.Kind;
    const bool exact = ex == Exceptions().end();
    if (!exact && kind == TException::Skip) return o;
    for (const auto& [n, row] : expected) {
      auto it = ours.find(n);
      if (it == ours.end()) {
        o.Problem = "object " + std::to_string(n) + " missing";
        return o;
      }
      if (kind != TException::NumbersOnly && !(it->second == row)) {
        o.Problem = "object " + std::to_string(n) + " differs";
        return o;
      }
    }
    if ((exact || kind == TException::NumbersOnly) && ours.size() != expected.size())
      o.Problem = std::to_string(ours.size()) + " rows instead of " + std::to_string(expected.size());
    return o;
  };
  // Four files at a time: the oracle dominates the run time.
  std::vector<TOutcome> outcomes(files.size());
  qmtest::ForEachInParallel(files.size(), [&](size_t k) {
    const bool tool = k % 10 == 0 || Exceptions().count(files[k].filename().string());
    outcomes[k] = check(files[k], tool);
  });
  int compared = 0;
  for (const auto& o : outcomes) {
    compared += o.Compared;
    EXPECT_TRUE(o.Problem.empty()) << o.Name << ": " << o.Problem;
  }
  EXPECT_GT(compared, 200);
}

TEST(QmtoolXref, HandMadeListings) {
  qmtest::TempDir dir;
  // A hybrid file: the table's row wins over the stream's for object 2; object 3 lies in an
  // object stream.
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "<< /Type /Catalog >>");
  const int64_t o2 = b.Obj(2, "2");
  const int64_t stm = b.XRefStream(9, "/Size 10 /W [1 2 1] /Index [2 2]",
                                   Field(1, 1) + Field(77, 2) + Field(0, 1) + Field(2, 1) + Field(4, 2) + Field(5, 1));
  const int64_t at = b.Table({{0, {{0, 65535, 'f'}, {o1, 0, 'n'}, {o2, 0, 'n'}}}},
                             "<< /Size 10 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>");
  b.StartXRef(at);
  const auto r = Qm({"xref", WriteTemp(dir, "hybrid.pdf", b.Data)});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1/0: uncompressed; offset = " + std::to_string(o1) + "\n2/0: uncompressed; offset = " +
                       std::to_string(o2) + "\n3/0: compressed; stream = 4, index = 5\n");

  // A table numbered from 1: the numbers are put right.
  TPdfBuilder c;
  const int64_t c1 = c.Obj(1, "<< /Type /Catalog >>");
  const int64_t cat = c.Table({{1, {{0, 65535, 'f'}, {c1, 0, 'n'}}}}, "<< /Size 2 /Root 1 0 R >>");
  c.StartXRef(cat);
  const auto rc = Qm({"xref", WriteTemp(dir, "from1.pdf", c.Data)});
  EXPECT_EQ(rc.out, "1/0: uncompressed; offset = " + std::to_string(c1) + "\n");

  // A broken chain: the listing comes from the scan (the copy nearest the end wins).
  TPdfBuilder d;
  d.Obj(1, "<< /Type /Catalog >>");
  d.Obj(2, "old");
  const int64_t d2 = d.Obj(2, "new");
  d.Raw("trailer\n<< /Root 1 0 R >>\n").StartXRef(99999);
  const auto rd = Qm({"xref", WriteTemp(dir, "broken.pdf", d.Data)});
  EXPECT_EQ(rd.exitCode, 0);
  EXPECT_EQ(rd.out, "1/0: uncompressed; offset = 15\n2/0: uncompressed; offset = " + std::to_string(d2) + "\n");

  // An index that reads but leads to no page tree: the load scans the file, and the listing shows
  // the five objects it uses, not the two rows of the table.
  TPdfBuilder p = doctest::OnePageBuilder({{5, "(five)"}});
  const int64_t pat =
      p.Table({{0, {{0, 65535, 'f'}, {p.Offsets[1], 0, 'n'}, {p.Offsets[2], 0, 'n'}}}}, "<< /Size 3 /Root 9 0 R >>");
  p.StartXRef(pat);
  const auto rp = Qm({"xref", WriteTemp(dir, "nopages.pdf", p.Data)});
  EXPECT_EQ(rp.exitCode, 0);
  std::string five;
  for (int n = 1; n <= 5; ++n)
    five += std::to_string(n) + "/0: uncompressed; offset = " + std::to_string(p.Offsets[n]) + "\n";
  EXPECT_EQ(rp.out, five);

  // --rebuild scans even a sound file.
  const auto rr = Qm({"xref", "--rebuild", WriteTemp(dir, "sound.pdf", b.Data)});
  EXPECT_EQ(rr.exitCode, 0);
  EXPECT_EQ(rr.out, "1/0: uncompressed; offset = " + std::to_string(o1) + "\n2/0: uncompressed; offset = " +
                        std::to_string(o2) + "\n9/0: uncompressed; offset = " + std::to_string(stm) + "\n");

  // Every stored row at offset 0: treated as damaged.
  TPdfBuilder z;
  std::vector<std::tuple<int64_t, int32_t, char>> zeros;
  for (int i = 0; i < 8; ++i) zeros.emplace_back(0, 0, 'n');
  const int64_t z1 = z.Obj(1, "<< /Type /Catalog >>");
  const int64_t zat = z.Table({{1, zeros}}, "<< /Size 9 /Root 1 0 R >>");
  z.StartXRef(zat);
  const auto rz = Qm({"xref", WriteTemp(dir, "zeros.pdf", z.Data)});
  EXPECT_EQ(rz.out, "1/0: uncompressed; offset = " + std::to_string(z1) + "\n");
}

TEST(QmtoolXref, Failures) {
  qmtest::TempDir dir;
  const auto notPdf = Qm({"xref", WriteTemp(dir, "text.pdf", "hello, this is no PDF\n")});
  EXPECT_EQ(notPdf.exitCode, 2);
  EXPECT_NE(notPdf.err.find("not a PDF"), std::string::npos);
  EXPECT_TRUE(notPdf.out.empty());
  EXPECT_EQ(Qm({"xref", (dir / "missing.pdf").string()}).exitCode, 2);
  EXPECT_EQ(Qm({"xref"}).exitCode, 2);
  EXPECT_EQ(Qm({"xref", "a.pdf", "b.pdf"}).exitCode, 2);
  // An empty file and a header alone: a PDF with nothing in it.
  EXPECT_EQ(Qm({"xref", WriteTemp(dir, "empty.pdf", "")}).exitCode, 2);
  const auto bare = Qm({"xref", WriteTemp(dir, "bare.pdf", "%PDF-1.7\n")});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_TRUE(bare.out.empty());
}

TEST(QmtoolObject, PrintsObjectsOfALoadedDocument) {
  qmtest::TempDir dir;
  // Catalog, pages and page in the file; object 5 inside object stream 6; the rows in a
  // cross-reference stream.
  TPdfBuilder b("%PDF-1.5\n");
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Obj(4, "<< /Length 5 >>\nstream\nhello\nendstream");
  const std::string packed = "5 0 << /Kind /Compressed /Values [1 2.5 (x)] >>";
  b.Obj(6, "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
               "\nendstream");
  std::string rows = Field(0, 1) + Field(0, 2) + Field(255, 1);
  for (int n = 1; n <= 4; ++n) rows += Field(1, 1) + Field(static_cast<uint64_t>(b.Offsets[n]), 2) + Field(0, 1);
  rows += Field(2, 1) + Field(6, 2) + Field(0, 1);
  rows += Field(1, 1) + Field(static_cast<uint64_t>(b.Offsets[6]), 2) + Field(0, 1);
  const int64_t xref = b.Pos();
  rows += Field(1, 1) + Field(static_cast<uint64_t>(xref), 2) + Field(0, 1);
  b.XRefStream(7, "/Size 8 /W [1 2 1] /Root 1 0 R", rows);
  b.StartXRef(xref);
  const std::string file = WriteTemp(dir, "objects.pdf", b.Data);

  const auto listing = Qm({"xref", file});
  EXPECT_NE(listing.out.find("5/0: compressed; stream = 6, index = 0\n"), std::string::npos) << listing.out;

  struct TCase {
    const char* Number;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"1", "<<\n/Type /Catalog\n/Pages 2 0 R\n>>\n\n"},
      {"4", "<<\n/Length 5\n>>\nstream\nhello\nendstream\n"},
      {"5", "<<\n/Kind /Compressed\n/Values [ 1 2.5 (x) ]\n>>\n\n"},
  };
  for (const auto& c : cases) {
    const auto r = Qm({"object", file, c.Number});
    EXPECT_EQ(r.exitCode, 0) << c.Number << " " << r.err;
    EXPECT_EQ(r.out, c.Expected) << c.Number;
  }
  EXPECT_EQ(Qm({"object", file, "99"}).exitCode, 1);
  EXPECT_EQ(Qm({"object", file}).exitCode, 2);
  EXPECT_EQ(Qm({"object", file, "x1"}).exitCode, 2);
  EXPECT_EQ(Qm({"object", (dir / "missing.pdf").string(), "1"}).exitCode, 2);
  EXPECT_EQ(Qm({"object", WriteTemp(dir, "text.pdf", "no PDF here"), "1"}).exitCode, 1);
}
