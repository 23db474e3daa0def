#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/direct/SmartAccess.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Extra.h"
#include "engine/core/xref/XRef.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/pdfbase/syntax/StartXRefTails.h"
#include "tests/support/TestSupport.h"

using engine::TPDFXRefCollector;
using engine::TPDFXRefReader;
using xreftest::Field;
using xreftest::TPdfBuilder;

namespace {

struct TDelivered {
  int32_t N, G;
  int64_t O;
  char K;
  bool operator==(const TDelivered& X) const { return N == X.N && G == X.G && O == X.O && K == X.K; }
};

std::ostream& operator<<(std::ostream& S, const TDelivered& D) {
  return S << "(" << D.N << " " << D.G << " " << D.O << " '" << D.K << "')";
}

// A reader over a byte string that records everything it hands out.
struct TRun {
  platform::TMemoryStream Stream;
  TPDFXRefReader Reader;
  std::vector<TDelivered> Rows;
  std::vector<std::string> Trailers;
  std::vector<int64_t> Sections;

  explicit TRun(const std::string& Bytes) : Reader(Stream) {
    if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Reader.OnEntry = [this](int32_t N, int32_t G, int64_t O, char K) { Rows.push_back({N, G, O, K}); };
    Reader.OnTrailer = [this](const std::string& T) { Trailers.push_back(T); };
    Reader.OnSection = [this](int64_t O) { Sections.push_back(O); };
  }
  bool Read(int64_t Offset) { return Reader.ReadSection(Offset); }
  bool ReadFromStart() { return Reader.ReadSection(Reader.FindStartXRef()); }
};

int64_t StartXRefOf(const std::string& Bytes) {
  TRun r(Bytes);
  return r.Reader.FindStartXRef();
}

// Objects 1..3 and a table for them.
TPdfBuilder SmallFile(int64_t& XRefAt, const std::string& Eol = " \n") {
  TPdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  XRefAt = b.Table(b.AllRows(3), "<< /Size 4 /Root 1 0 R >>", Eol);
  b.StartXRef(XRefAt);
  return b;
}

}  // namespace

// ----------------------------------------------------------------------------------- startxref

// The reader reads a file's end by the one rule both libraries share (pdfbase::FindStartXRef).
TEST(VarnettePDFLibraryXRef, FindStartXRefCases) {
  for (const qmtest::TStartXRefTail& T : qmtest::StartXRefTails())
    EXPECT_EQ(StartXRefOf(qmtest::StartXRefFile(T.Tail)), T.Offset) << T.Name;
  EXPECT_EQ(StartXRefOf(""), 0);
  EXPECT_EQ(StartXRefOf("%%EOF"), 0);
}

TEST(VarnettePDFLibraryXRef, FindStartXRefAcrossWindowEdges) {
  // Markers and keywords split by a 1024-byte window edge are found.
  for (int shift = 0; shift < 24; ++shift) {
    const std::string tail = "startxref\n31\n%%EOF" + std::string(static_cast<size_t>(1014 + shift), 'z');
    EXPECT_EQ(StartXRefOf("%PDF-1.4\n" + std::string(3000, 'x') + tail), 31) << shift;
    const std::string tail2 = "startxref\n32\n" + std::string(static_cast<size_t>(1008 + shift), ' ') + "%%EOF\n";
    EXPECT_EQ(StartXRefOf("%PDF-1.4\n" + std::string(3000, 'x') + tail2), 32) << shift;
  }
}

TEST(VarnettePDFLibraryXRef, ReadAtClips) {
  TRun r("0123456789");
  EXPECT_EQ(r.Reader.ReadAt(3, 2), "234");
  EXPECT_EQ(r.Reader.ReadAt(30, 8), "89");
  EXPECT_EQ(r.Reader.ReadAt(3, -5), "012");
  EXPECT_EQ(r.Reader.ReadAt(3, 10), "");
  EXPECT_EQ(r.Reader.ReadAt(0, 1), "");
  EXPECT_EQ(r.Reader.ReadAt(int64_t(1) << 40, 0), "0123456789");
  r.Reader.BaseOffset = 4;
  EXPECT_EQ(r.Reader.ReadAt(2, 0), "45");
  EXPECT_EQ(r.Reader.ReadAt(2, -100), "01");
  EXPECT_EQ(r.Reader.ReadAt(2, INT64_MAX), "");
}

// ------------------------------------------------------------------------------------- tables

TEST(VarnettePDFLibraryXRef, ClassicTable) {
  int64_t at = 0;
  TPdfBuilder b = SmallFile(at);
  TRun r(b.Data);
  EXPECT_EQ(r.Reader.FindStartXRef(), at);
  EXPECT_TRUE(r.ReadFromStart());
  EXPECT_EQ(r.Rows,
            (std::vector<TDelivered>{
                {0, 65535, 0, 'f'}, {1, 0, b.Offsets[1], 'n'}, {2, 0, b.Offsets[2], 'n'}, {3, 0, b.Offsets[3], 'n'}}));
  ASSERT_EQ(r.Trailers.size(), 1u);
  EXPECT_NE(r.Trailers[0].find("/Root 1 0 R"), std::string::npos);
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{at}));
  EXPECT_FALSE(r.Reader.IsXRefStream);
}

TEST(VarnettePDFLibraryXRef, NineteenByteRowsReadTheSame) {
  int64_t at20 = 0, at19 = 0;
  TRun r20(SmallFile(at20, " \n").Data);
  TRun r19(SmallFile(at19, "\n").Data);
  EXPECT_TRUE(r20.Read(at20));
  EXPECT_TRUE(r19.Read(at19));
  EXPECT_EQ(r20.Rows, r19.Rows);
  TRun rCR(SmallFile(at19, "\r\n").Data);
  EXPECT_TRUE(rCR.Read(at19));
  EXPECT_EQ(rCR.Rows, r20.Rows);
}

// Rows of digits are read by a quick path; any other bytes in a number field read as the general
// number reading has them (spaces, signs, hexadecimal, or 0 where the field is no number).
TEST(VarnettePDFLibraryXRef, RowFieldsThatAreNotAllDigits) {
  const std::tuple<std::string, std::string, int64_t, int32_t> cases[] = {
      {"0000012345", "00000", 12345, 0},    {"9999999999", "99999", 9999999999, 99999},
      {"0000012345", "   07", 12345, 7},    {"+000012345", "-0003", 12345, -3},
      {"$00000FF0A", "$000A", 0xFF0A, 0xA}, {"00001x2345", "0000z", 0, 0},
      {"-000000001", "+0002", -1, 2},       {"0000 12345", "00 01", 0, 0},
  };
  for (const auto& [offset, generation, wantOffset, wantGeneration] : cases) {
    TPdfBuilder b;
    const int64_t at = b.Pos();
    // Second in its subsection: the header's reading skips what stands before the first row's digits.
    b.Raw("xref\n3 2\n0000000000 65535 f \n" + offset + " " + generation + " n \n").Raw("trailer\n<< /Size 5 >>\n");
    TRun r(b.Data);
    EXPECT_TRUE(r.Read(at)) << offset;
    EXPECT_EQ(r.Rows, (std::vector<TDelivered>{{3, 65535, 0, 'f'}, {4, wantGeneration, wantOffset, 'n'}}))
        << offset << " " << generation;
    EXPECT_EQ(wantOffset, engine::TextToInt64Def(offset, 0)) << offset;
    EXPECT_EQ(wantGeneration, engine::TextToIntDef(generation, 0)) << generation;
  }
}

TEST(VarnettePDFLibraryXRef, SubsectionHeaders) {
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  const int64_t o7 = b.Obj(7, "7");
  auto row = [](int64_t Offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%010lld 00000 n \n", static_cast<long long>(Offset));
    return std::string(text);
  };
  const int64_t at = b.Pos();
  b.Raw("xref\n0 2\n0000000000 65535 f \n" + row(o1))
      .Raw("7 1\n" + row(o7))
      .Raw("0 0\n9 1\n" + row(99))
      .Raw("trailer\n<< /Size 8 >>\n");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(at));
  // "0 0" ends the subsections: the row of object 9 is never read, the trailer still is.
  EXPECT_EQ(r.Rows, (std::vector<TDelivered>{{0, 65535, 0, 'f'}, {1, 0, o1, 'n'}, {7, 0, o7, 'n'}}));
  EXPECT_EQ(r.Trailers.size(), 1u);
}

TEST(VarnettePDFLibraryXRef, SectionWindow) {
  // The section is looked for in 40 bytes from 10 before the offset.
  int64_t at = 0;
  const std::string data = SmallFile(at).Data;
  for (int64_t delta : {-20, -10, 0, 5, 10}) {
    TRun r(data);
    EXPECT_TRUE(r.Read(at + delta)) << delta;
    EXPECT_EQ(r.Rows.size(), 4u) << delta;
  }
  TRun late(data);
  EXPECT_FALSE(late.Read(at + 11));
  EXPECT_EQ(late.Sections, (std::vector<int64_t>{at + 11, -(at + 11)}));
  // The "xref" inside "startxref" is no section.
  const size_t sx = data.rfind("startxref");
  TRun tail(data);
  EXPECT_FALSE(tail.Read(static_cast<int64_t>(sx) + 5));
  TRun nothing("%PDF-1.4\nhello\n");
  EXPECT_FALSE(nothing.Read(0));
}

TEST(VarnettePDFLibraryXRef, WrongCountsAreBoundedByTheData) {
  // Counts far beyond the rows present: only rows that lie inside the data are delivered, and
  // nothing of the size the count names is allocated.
  for (const std::string count : {"1000000", "2147483647", "99999999999"}) {
    TPdfBuilder b;
    b.Obj(1, "1");
    const int64_t at = b.Pos();
    b.Raw("xref\n0 " + count + "\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2 >>\n");
    b.StartXRef(at);
    TRun r(b.Data);
    r.Read(at);
    EXPECT_LE(r.Rows.size(), b.Data.size() / 18) << count;
  }
  // First near the top of the 32-bit range: numbers never wrap.
  TPdfBuilder b;
  const int64_t at = b.Pos();
  b.Raw("xref\n2147483646 5\n");
  for (int i = 0; i < 5; ++i) b.Raw("0000000009 00000 n \n");
  b.Raw("trailer\n<< /Size 2 >>\n");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(at));
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(r.Rows[1].N, 2147483647);
}

TEST(VarnettePDFLibraryXRef, BigTablesReadTheSameAcrossTheirReadingWindows) {
  // A table of megabytes is read a window at a time: rows of every line end that straddle a
  // window's edge read as any other, and a Count beyond the rows written still delivers only the
  // rows that lie inside the data.
  const char* Ends[] = {"\n", " \n", "\r\n", " \r\n"};  // 19 to 21 bytes a row, 20 on average
  for (const int32_t Written : {60000, 59999}) {
    for (const int32_t Count : {Written, Written + 1000}) {
      SCOPED_TRACE(std::to_string(Written) + " rows written, Count " + std::to_string(Count));
      TPdfBuilder b;
      const int64_t at = b.Pos();
      b.Raw("xref\n0 " + std::to_string(Count) + "\n");
      std::vector<TDelivered> Want;
      for (int32_t n = 0; n < Written; ++n) {
        const int64_t Offset = 1000000 + int64_t(n) * 37;
        const int32_t Gen = n % 7;
        const char Kind = n % 5 == 0 ? 'f' : 'n';
        char Row[24];
        std::snprintf(Row, sizeof Row, "%010lld %05d %c", static_cast<long long>(Offset), Gen, Kind);
        b.Raw(Row + std::string(Ends[n % 4]));
        Want.push_back({n, Gen, Offset, Kind});
      }
      const bool Closed = Count == Written;  // otherwise the data ends inside the rows Count claims
      if (Closed) b.Raw("trailer\n<< /Size " + std::to_string(Count) + " >>\n");
      TRun r(b.Data);
      EXPECT_EQ(r.Read(at), Closed);
      ASSERT_EQ(r.Rows.size(), Want.size());
      EXPECT_TRUE(r.Rows == Want);
    }
  }
}

TEST(VarnettePDFLibraryXRef, TableWithoutTrailerFails) {
  TPdfBuilder b;
  const int64_t at = b.Pos();
  b.Raw("xref\n0 1\n0000000000 65535 f \n");
  TRun r(b.Data);
  EXPECT_FALSE(r.Read(at));
  EXPECT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, -at}));
}

TEST(VarnettePDFLibraryXRef, ExceptionFromRowHandlerFailsTheTable) {
  int64_t at = 0;
  TRun r(SmallFile(at).Data);
  r.Reader.OnEntry = [](int32_t N, int32_t, int64_t, char) {
    if (N == 2) throw std::runtime_error("stop");
  };
  EXPECT_FALSE(r.Read(at));
}

TEST(VarnettePDFLibraryXRef, ExceptionFromStreamRowHandlerLeavesTheReaderUsable) {
  TPdfBuilder b;
  const int64_t at = b.XRefStream(5, "/Size 1 /W [1 1 1]", Field(1, 1) + Field(9, 1) + Field(0, 1));
  TRun r(b.Data);
  r.Reader.OnEntry = [](int32_t, int32_t, int64_t, char) { throw std::runtime_error("stop"); };
  EXPECT_THROW(r.Read(at), std::runtime_error);
  r.Reader.OnEntry = nullptr;
  EXPECT_TRUE(r.Read(at));
}

TEST(VarnettePDFLibraryXRef, LongTrailerNeedsALargerRead) {
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  const int64_t old = b.Table({{0, {{0, 65535, 'f'}, {o1, 0, 'n'}}}}, "<< /Size 2 >>");
  std::string junk = "[";
  for (int i = 0; i < 700; ++i) junk += " 1234";
  junk += " ]";
  const int64_t at =
      b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Junk " + junk + " /Prev " + std::to_string(old) + " /Size 2 >>");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(at));
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, old}));
  EXPECT_EQ(r.Rows.size(), 3u);
}

TEST(VarnettePDFLibraryXRef, PrevChain) {
  // Three sections, newest first; each adds or replaces objects.
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  const int64_t s1 = b.Table({{0, {{0, 65535, 'f'}, {o1, 0, 'n'}}}}, "<< /Size 2 >>");
  const int64_t o2 = b.Obj(2, "2");
  const int64_t s2 = b.Table({{2, {{o2, 0, 'n'}}}}, "<< /Size 3 /Prev " + std::to_string(s1) + " >>");
  const int64_t o1b = b.Obj(1, "one");
  const int64_t s3 = b.Table({{1, {{o1b, 0, 'n'}}}}, "<< /Size 3 /Prev " + std::to_string(s2) + " >>");
  b.StartXRef(s3);
  TRun r(b.Data);
  EXPECT_TRUE(r.ReadFromStart());
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{s3, s2, s1}));
  EXPECT_EQ(r.Trailers.size(), 3u);
  EXPECT_EQ(r.Reader.LastPrev, s1);
  TPDFXRefCollector c;
  for (const auto& d : r.Rows) c.AddRow(d.N, d.G, d.O, d.K);
  ASSERT_EQ(c.Entries.size(), 2u);
  EXPECT_EQ(c.Entries[0].ObjectNumber, 1);
  EXPECT_EQ(c.Entries[0].Offset, o1b);  // the newest row wins
  EXPECT_EQ(c.Entries[1].Offset, o2);
}

TEST(VarnettePDFLibraryXRef, FailureIsReportedUpTheChain) {
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  const int64_t s2 = b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /Prev 5 >>");  // 5: nothing there
  const int64_t s3 = b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /Prev " + std::to_string(s2) + " >>");
  TRun r(b.Data);
  EXPECT_FALSE(r.Read(s3));
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{s3, s2, 5, -5, -s2, -s3}));
}

TEST(VarnettePDFLibraryXRef, PrevLoopsEnd) {
  // A table naming itself; two tables naming each other; a stream naming itself. Each section is
  // read once and the read fails.
  {
    TPdfBuilder b;
    const int64_t o1 = b.Obj(1, "1");
    const int64_t at = b.Pos();
    b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /Prev " + std::to_string(at) + " >>");
    TRun r(b.Data);
    EXPECT_FALSE(r.Read(at));
    EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, -at}));
    EXPECT_EQ(r.Rows.size(), 1u);
  }
  {
    TPdfBuilder b;
    const int64_t o1 = b.Obj(1, "1");
    const int64_t a = b.Pos();
    b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /Prev 0000000000 >>");
    const int64_t c = b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /Prev " + std::to_string(a) + " >>");
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(c));
    b.Data.replace(b.Data.find("/Prev 0000000000") + 6, 10, digits);
    TRun r(b.Data);
    EXPECT_FALSE(r.Read(c));
    EXPECT_EQ(r.Sections, (std::vector<int64_t>{c, a, -a, -c}));
  }
  {
    TPdfBuilder b;
    const int64_t o1 = b.Obj(1, "1");
    const int64_t at = b.Pos();
    b.XRefStream(2, "/Size 3 /W [1 2 1] /Prev " + std::to_string(at), Field(1, 1) + Field(o1, 2) + Field(0, 1));
    TRun r(b.Data);
    EXPECT_FALSE(r.Read(at));
    EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, -at}));
  }
}

TEST(VarnettePDFLibraryXRef, LongChainsDoNotRecurse) {
  // Thousands of incremental sections: read iteratively, each once.
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  int64_t prev = b.Table({{0, {{0, 65535, 'f'}, {o1, 0, 'n'}}}}, "<< /Size 2 >>");
  for (int i = 0; i < 3000; ++i)
    prev = b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /Prev " + std::to_string(prev) + " >>");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(prev));
  EXPECT_EQ(r.Sections.size(), 3001u);
}

TEST(VarnettePDFLibraryXRef, HostileChainsEnd) {
  // Cross-reference stream sections that lack their "stream" keyword make every section read far
  // ahead; the chain's byte budget ends the walk.
  TPdfBuilder b;
  const int64_t first = b.Pos();
  for (int i = 0; i < 400; ++i) {
    const int64_t at = b.Pos();
    const std::string head = "1 0 obj <</Type/XRef/Size 1/W[1 1 1]/Prev ";
    char next[24];
    std::snprintf(next, sizeof next, "%010lld", static_cast<long long>(at + static_cast<int64_t>(head.size()) + 13));
    b.Raw(head + next + ">>\n");
  }
  b.Raw(std::string(1 << 20, 'x'));
  TRun r(b.Data);
  EXPECT_FALSE(r.Read(first));
  int64_t read = 0;
  for (int64_t s : r.Sections) read += s >= 0;
  EXPECT_LT(read, 100);
}

// ---------------------------------------------------------------------------------- hybrids

TEST(VarnettePDFLibraryXRef, HybridTableRowsComeFirst) {
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "<< /Type /Catalog >>");
  const int64_t o2 = b.Obj(2, "2");
  const int64_t o2b = b.Obj(2, "2b");
  const int64_t stm = b.XRefStream(9, "/Size 10 /W [1 2 1] /Index [2 2]",
                                   Field(1, 1) + Field(o2b, 2) + Field(0, 1) + Field(2, 1) + Field(4, 2) + Field(0, 1));
  const int64_t at = b.Table({{0, {{0, 65535, 'f'}, {o1, 0, 'n'}, {o2, 0, 'n'}}}},
                             "<< /Size 10 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>");
  b.StartXRef(at);
  TRun r(b.Data);
  EXPECT_TRUE(r.ReadFromStart());
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, stm}));
  EXPECT_EQ(r.Rows, (std::vector<TDelivered>{
                        {0, 65535, 0, 'f'}, {1, 0, o1, 'n'}, {2, 0, o2, 'n'}, {2, 0, o2b, 'n'}, {3, 0, 4, 'c'}}));
  EXPECT_TRUE(r.Reader.IsXRefStream);
  TPDFXRefCollector c;
  for (const auto& d : r.Rows) c.AddRow(d.N, d.G, d.O, d.K);
  ASSERT_EQ(c.Entries.size(), 3u);
  EXPECT_EQ(c.Entries[1].Offset, o2);  // the table's row wins
  EXPECT_TRUE(c.Entries[2].Compressed);
  EXPECT_EQ(c.Entries[2].StreamObjectNumber, 4);
  EXPECT_EQ(c.Entries[2].Generation, 0);
  EXPECT_EQ(c.Entries[2].Offset, 0);
}

TEST(VarnettePDFLibraryXRef, SharedOlderSectionIsReadOnce) {
  // A hybrid update whose table and XRefStm stream both name the same older section: no loop, the
  // older section is read once and the chain succeeds.
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  const int64_t old = b.Table({{0, {{0, 65535, 'f'}, {o1, 0, 'n'}}}}, "<< /Size 2 >>");
  const int64_t o2 = b.Obj(2, "2");
  const int64_t stm = b.XRefStream(3, "/Size 4 /W [1 2 1] /Index [2 1] /Prev " + std::to_string(old),
                                   Field(1, 1) + Field(o2, 2) + Field(0, 1));
  const int64_t at = b.Table({{0, {{0, 65535, 'f'}}}},
                             "<< /Size 4 /XRefStm " + std::to_string(stm) + " /Prev " + std::to_string(old) + " >>");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(at));
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, stm, old}));
  EXPECT_EQ(r.Rows.size(), 4u);
}

TEST(VarnettePDFLibraryXRef, FailingXRefStmDoesNotFailTheTable) {
  int64_t at = 0;
  TPdfBuilder b;
  const int64_t o1 = b.Obj(1, "1");
  at = b.Table({{1, {{o1, 0, 'n'}}}}, "<< /Size 2 /XRefStm 3 >>");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(at));
  EXPECT_EQ(r.Sections, (std::vector<int64_t>{at, 3, -3}));
}

// ------------------------------------------------------------------------ cross-reference streams

TEST(VarnettePDFLibraryXRef, StreamRowsWithIndex) {
  TPdfBuilder b;
  std::string rows;
  for (int i = 0; i < 5; ++i) rows += Field(i == 0 ? 0 : 1, 1) + Field(100 + i, 2) + Field(i == 0 ? 255 : 0, 1);
  for (int i = 0; i < 3; ++i) rows += Field(2, 1) + Field(7, 2) + Field(i, 1);
  const int64_t at = b.XRefStream(13, "/Size 13 /W [1 2 1] /Index [0 5 10 3]", rows);
  b.StartXRef(at);
  TRun r(b.Data);
  EXPECT_TRUE(r.ReadFromStart());
  EXPECT_TRUE(r.Reader.IsXRefStream);
  EXPECT_EQ(r.Rows, (std::vector<TDelivered>{{0, 255, 100, 'f'},
                                             {1, 0, 101, 'n'},
                                             {2, 0, 102, 'n'},
                                             {3, 0, 103, 'n'},
                                             {4, 0, 104, 'n'},
                                             {10, 0, 7, 'c'},
                                             {11, 1, 7, 'c'},
                                             {12, 2, 7, 'c'}}));
  ASSERT_EQ(r.Trailers.size(), 1u);
  EXPECT_NE(r.Trailers[0].find("/Index"), std::string::npos);
}

TEST(VarnettePDFLibraryXRef, StreamWidthCases) {
  struct TCase {
    const char* Name;
    std::string Keys;
    std::string Rows;
    std::vector<TDelivered> Expected;
  };
  const std::vector<TCase> cases = {
      {"type width 0 means in use",
       "/Size 2 /W [0 2 1]",
       Field(50, 2) + Field(3, 1) + Field(60, 2) + Field(0, 1),
       {{0, 3, 50, 'n'}, {1, 0, 60, 'n'}}},
      {"generation width 0", "/Size 1 /W [1 2 0]", Field(1, 1) + Field(77, 2), {{0, 0, 77, 'n'}}},
      {"all widths 0: no rows", "/Size 1000 /W [0 0 0]", "", {}},
      {"width above 8 reads nothing", "/Size 1 /W [1 2 9]", Field(1, 1) + Field(5, 2), {{0, 0, 5, 'n'}}},
      {"wide fields keep 32 bits",
       "/Size 1 /W [1 6 1]",
       Field(1, 1) + Field(0x0102000000AAull, 6) + Field(4, 1),
       {{0, 4, 0xAA, 'n'}}},
      {"unknown type", "/Size 1 /W [1 1 1]", Field(7, 1) + Field(9, 1) + Field(9, 1), {{0, 0, 0, ' '}}},
      {"index element not a number",
       "/Size 5 /W [1 1 1] /Index [/A 2]",
       Field(1, 1) + Field(9, 1) + Field(0, 1) + Field(1, 1) + Field(8, 1) + Field(0, 1),
       {{0, 0, 9, 'n'}, {1, 0, 8, 'n'}}},
      {"odd index element ignored",
       "/Size 5 /W [1 1 1] /Index [3 1 9]",
       Field(1, 1) + Field(9, 1) + Field(0, 1),
       {{3, 0, 9, 'n'}}},
      {"huge Size, short data",
       "/Size 2147483647 /W [1 1 1]",
       Field(1, 1) + Field(9, 1) + Field(0, 1),
       {{0, 0, 9, 'n'}}},
      {"huge Index count",
       "/Size 3 /W [1 1 1] /Index [5 2000000000]",
       Field(1, 1) + Field(9, 1) + Field(0, 1),
       {{5, 0, 9, 'n'}}},
      {"Index past the 32-bit range",
       "/Size 3 /W [1 1 1] /Index [2147483647 3]",
       Field(1, 1) + Field(9, 1) + Field(0, 1) + Field(1, 1) + Field(9, 1) + Field(0, 1),
       {{2147483647, 0, 9, 'n'}}},
      {"short last row",
       "/Size 2 /W [1 2 1]",
       Field(1, 1) + Field(9, 2) + Field(0, 1) + Field(1, 1) + Field(9, 1),
       {{0, 0, 9, 'n'}}},
      {"W too short: no rows", "/Size 1 /W [1 2]", Field(1, 1) + Field(9, 2), {}},
  };
  for (const auto& c : cases) {
    TPdfBuilder b;
    const int64_t at = b.XRefStream(20, c.Keys, c.Rows);
    TRun r(b.Data);
    EXPECT_TRUE(r.Read(at)) << c.Name;
    EXPECT_EQ(r.Rows, c.Expected) << c.Name;
    EXPECT_EQ(r.Trailers.size(), 1u) << c.Name;
  }
}

TEST(VarnettePDFLibraryXRef, StreamDictionaryRequirements) {
  TPdfBuilder b;
  const int64_t noType = b.Pos();
  b.Raw("5 0 obj\n<< /Size 1 /W [1 1 1] /Length 3 >>\nstream\n\x01\x09\x02\nendstream\nendobj\n");
  const int64_t noSize = b.Pos();
  b.Raw("6 0 obj\n<< /Type /XRef /W [1 1 1] /Length 3 >>\nstream\n\x01\x09\x02\nendstream\nendobj\n");
  const int64_t indirectLength = b.Pos();
  b.Raw("7 0 obj\n<< /Type /XRef /Size 1 /W [1 1 1] /Length 8 0 R /Prev " + std::to_string(noSize) +
        " >>\nstream\n\x01\x09\x02\nendstream\nendobj\n");
  const int64_t noEol = b.Pos();
  b.Raw("8 0 obj\n<< /Type /XRef /Size 1 /W [1 1 1] /Length 3 >>stream \x01\x09\x02\nendstream\nendobj\n");
  {
    TRun r(b.Data);
    EXPECT_FALSE(r.Read(noType));
  }
  {
    TRun r(b.Data);
    EXPECT_FALSE(r.Read(noSize));
    EXPECT_TRUE(r.Trailers.empty());
  }
  {
    // An indirect Length gives no rows; the trailer is delivered and Prev followed.
    TRun r(b.Data);
    EXPECT_FALSE(r.Read(indirectLength));
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_EQ(r.Trailers.size(), 1u);
    EXPECT_EQ(r.Sections, (std::vector<int64_t>{indirectLength, noSize, -noSize, -indirectLength}));
  }
  {
    TRun r(b.Data);
    EXPECT_TRUE(r.Read(noEol));
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_EQ(r.Trailers.size(), 1u);
  }
}

TEST(VarnettePDFLibraryXRef, CompressedStreamWithPredictor) {
  // The usual writer's form: Flate with the PNG Up predictor over 4-byte rows.
  std::vector<std::tuple<int, int, int>> rows = {{0, 0, 255}, {1, 15, 0}, {1, 300, 0}, {2, 9, 0}, {2, 9, 1}};
  std::string raw, prior(4, '\0');
  for (auto [t, f2, f3] : rows) {
    const std::string row = Field(t, 1) + Field(f2, 2) + Field(f3, 1);
    raw += '\x02';
    for (int i = 0; i < 4; ++i) raw += static_cast<char>(row[i] - prior[i]);
    prior = row;
  }
  const std::string packed = pdfbase::FlateCompress(raw);
  TPdfBuilder b;
  const int64_t at = b.Pos();
  b.Raw(
      "10 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> "
      "/Length " +
      std::to_string(packed.size()) + " >>\nstream\r\n" + packed + "\r\nendstream\nendobj\n");
  b.StartXRef(at);
  TRun r(b.Data);
  EXPECT_TRUE(r.ReadFromStart());
  EXPECT_EQ(r.Rows, (std::vector<TDelivered>{
                        {0, 255, 0, 'f'}, {1, 0, 15, 'n'}, {2, 0, 300, 'n'}, {3, 0, 9, 'c'}, {4, 1, 9, 'c'}}));
}

TEST(VarnettePDFLibraryXRef, DamagedCompressedStreamIsHandled) {
  std::string packed = pdfbase::FlateCompress(std::string(400, '\x01'));
  packed[packed.size() / 2] ^= 0x55;
  packed.resize(packed.size() - 3);
  TPdfBuilder b;
  const int64_t at = b.Pos();
  b.Raw("10 0 obj\n<< /Type /XRef /Size 100 /W [1 2 1] /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
        " >>\nstream\n" + packed + "\nendstream\nendobj\n");
  TRun r(b.Data);
  r.Read(at);  // partial rows or none; never an exception or a crash
  EXPECT_LE(r.Rows.size(), 100u);
}

TEST(VarnettePDFLibraryXRef, OwnRowPointingAtItsNumber) {
  // A writer that gave the stream's own row the object number as offset: the row is pointed at the
  // stream's data unless that number really stands at the offset.
  TPdfBuilder b;
  b.Raw(std::string(40, ' '));
  const int64_t at = b.Pos();
  const std::string rows = Field(1, 1) + Field(48, 2) + Field(0, 1);
  b.Raw("48 0 obj\n<< /Type /XRef /Size 49 /W [1 2 1] /Index [48 1] /Length 4 >>\nstream\n" + rows +
        "\nendstream\nendobj\n");
  TRun r(b.Data);
  EXPECT_TRUE(r.Read(at));
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0].O, static_cast<int64_t>(b.Data.find("stream\n") + 7));
}

TEST(VarnettePDFLibraryXRef, BaseOffsetForLeadingJunk) {
  int64_t at = 0;
  const std::string file = SmallFile(at).Data;
  TRun r(std::string(300, 'j') + file);
  r.Reader.BaseOffset = 300;
  EXPECT_EQ(r.Reader.FindStartXRef(), at);
  EXPECT_TRUE(r.ReadFromStart());
  EXPECT_EQ(r.Rows.size(), 4u);
}

TEST(VarnettePDFLibraryXRef, CollectorRule) {
  TPDFXRefCollector c;
  c.AddRow(5, 0, 0, 'f');  // free rows do not block older rows
  c.AddRow(5, 1, 500, 'n');
  c.AddRow(5, 0, 400, 'n');  // older: ignored
  c.AddRow(6, 3, 12, 'c');
  c.AddRow(6, 0, 700, 'n');
  c.AddRow(7, 0, 10, 'x');   // other kinds are not stored
  c.AddRow(-1, 0, 10, 'n');  // negative numbers are not stored
  c.AddRow(8, 1, 0, 'f');    // freed by this update:
  c.Rule.BeginOlderUpdate();
  c.AddRow(8, 0, 900, 'n');  // hidden from the older ones
  ASSERT_EQ(c.Entries.size(), 2u);
  EXPECT_EQ(c.Rule.HiddenRows(), 1);
  EXPECT_EQ(c.Entries[0].ObjectNumber, 5);
  EXPECT_EQ(c.Entries[0].Generation, 1);
  EXPECT_EQ(c.Entries[0].Offset, 500);
  EXPECT_TRUE(c.Entries[0].InUse);
  EXPECT_FALSE(c.Entries[0].Compressed);
  EXPECT_EQ(c.Entries[1].ObjectNumber, 6);
  EXPECT_TRUE(c.Entries[1].Compressed);
  EXPECT_EQ(c.Entries[1].StreamObjectNumber, 12);
  EXPECT_EQ(c.Entries[1].StreamIndex, 3);
}

TEST(VarnettePDFLibraryXRef, CorpusAndDamagedVariantsReadCleanly) {
  // Every corpus file, and damaged copies of some, through the whole chain: no crash, no hang, and
  // no more rows than the bytes can hold.
  const auto files = qmtest::CorpusFiles("pdf", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no corpus files");
  int read = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = qmtest::ReadFile(files[i]);
    std::vector<std::string> variants = {bytes};
    if (i % 5 == 0)
      variants.insert(variants.end(),
                      {xreftest::CutAt(bytes, 50), xreftest::ZeroStartXRef(bytes), xreftest::RemoveXRefSection(bytes),
                       xreftest::PrevToItself(bytes), xreftest::PrevLoop(bytes)});
    for (const auto& v : variants) {
      TRun r(v);
      TPDFXRefCollector c;
      r.Reader.OnEntry = [&c](int32_t N, int32_t G, int64_t O, char K) { c.AddRow(N, G, O, K); };
      read += r.ReadFromStart();
      EXPECT_LE(c.Entries.size(), v.size()) << files[i];
    }
  }
  EXPECT_GT(read, 300);
}

namespace {

// A one-page file (objects 1 to 4) with object 5 "(five)", then the updates a case appends.
struct TRowCase {
  const char* Name;
  std::string (*Make)();
  const char* Expected;  // object 5 as both readers give it; "missing" when neither has it
};

TPdfBuilder BaseWithFive() { return doctest::OnePageBuilder({{5, "(five)"}}); }

// The base file's table and startxref; returns the table's offset.
int64_t FinishBase(TPdfBuilder& B) {
  const int64_t X = B.Table(B.AllRows(5), "<< /Size 6 /Root 1 0 R >>");
  B.StartXRef(X);
  return X;
}

std::string Prev(int64_t X) { return " /Prev " + std::to_string(X); }

// File with an update appended whose table gives object 5 the row (Body's offset, Generation,
// Kind); without a Body the row's offset is 0.
std::string WithUpdate(const std::string& File, const std::string& Body, char Kind, int32_t Generation) {
  TPdfBuilder B(File);
  const int64_t Last = xreftest::LastStartXRefValue(File);
  const int64_t At = Body.empty() ? 0 : B.Obj(5, Body, Generation);
  const int64_t U =
      B.Table({{0, {{0, 65535, 'f'}}}, {5, {{At, Generation, Kind}}}}, "<< /Size 6 /Root 1 0 R" + Prev(Last) + " >>");
  B.StartXRef(U);
  return B.Data;
}

std::string Base() {
  TPdfBuilder B = BaseWithFive();
  FinishBase(B);
  return B.Data;
}

std::string UpdateFreesFive() { return WithUpdate(Base(), "", 'f', 1); }

std::string StreamUpdateFreesFive() {
  TPdfBuilder B = BaseWithFive();
  const int64_t X = FinishBase(B);
  const int64_t Stm = B.Pos();
  B.XRefStream(
      6, "/Size 7 /W [1 4 2] /Index [5 2] /Root 1 0 R" + Prev(X),
      Field(0, 1) + Field(0, 4) + Field(1, 2) + Field(1, 1) + Field(static_cast<uint64_t>(Stm), 4) + Field(0, 2));
  B.StartXRef(Stm);
  return B.Data;
}

std::string FreedThenReused() { return WithUpdate(UpdateFreesFive(), "(new)", 'n', 1); }

// A hybrid update: its table marks 5 free, the stream its XRefStm names holds the new 5.
std::string HybridUpdateKeepsFive() {
  TPdfBuilder B = BaseWithFive();
  const int64_t X = FinishBase(B);
  const int64_t At = B.Obj(5, "(hybrid)");
  const int64_t Stm = B.XRefStream(9, "/Size 10 /W [1 4 1] /Index [5 1]", Field(1, 1) + Field(At, 4) + Field(0, 1));
  const int64_t U = B.Table({{0, {{0, 65535, 'f'}}}, {5, {{0, 1, 'f'}}}},
                            "<< /Size 10 /Root 1 0 R" + Prev(X) + " /XRefStm " + std::to_string(Stm) + " >>");
  B.StartXRef(U);
  return B.Data;
}

std::string UpdateRowOfUnknownKind() { return WithUpdate(Base(), "(odd)", 'x', 0); }

// Object 5's row moved by Shift bytes, or set to At when At is not 0; Generation as the row says.
std::string RowOff(int64_t Shift, int64_t At = 0, int32_t Generation = 0) {
  TPdfBuilder B = BaseWithFive();
  auto Rows = B.AllRows(5);
  auto& Row = Rows[0].Rows[5];
  std::get<0>(Row) = At != 0 ? At : std::get<0>(Row) + Shift;
  std::get<1>(Row) = Generation;
  const int64_t X = B.Table(Rows, "<< /Size 6 /Root 1 0 R >>");
  B.StartXRef(X);
  return B.Data;
}

std::string TextOf(engine::TPDFObject* V) {
  if (V == nullptr || V->IsNull()) return "missing";
  std::string T;
  V->AppendText(T);
  return T;
}

}  // namespace

// The row rule and the search around a row that misses its object: one table of files, read by
// the document load and by the direct-access reader, with identical answers.
TEST(VarnettePDFLibraryXRef, BothReadersTakeTheSameRows) {
  const TRowCase kCases[] = {
      {"sound", [] { return RowOff(0); }, "(five)"},
      {"an update frees the object", UpdateFreesFive, "missing"},
      {"a stream update frees the object", StreamUpdateFreesFive, "missing"},
      {"freed, then reused by a later update", FreedThenReused, "(new)"},
      {"a hybrid update's table frees it, its stream holds it", HybridUpdateKeepsFive, "(hybrid)"},
      {"an update's row of an unknown kind", UpdateRowOfUnknownKind, "(five)"},
      {"row 3 bytes before the header", [] { return RowOff(-3); }, "(five)"},
      {"row 7 bytes before the header", [] { return RowOff(-7); }, "(five)"},
      {"row 2 bytes into the header", [] { return RowOff(2); }, "(five)"},
      {"row past the header", [] { return RowOff(9); }, "(five)"},
      {"row at another object's header", [] { return RowOff(0, 9); }, "(five)"},
      {"row beyond the end of the file", [] { return RowOff(0, 999999); }, "(five)"},
      {"row with another generation", [] { return RowOff(0, 0, 2); }, "(five)"},
  };
  for (const TRowCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    const std::string File = C.Make();
    engine::TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, File), engine::TPDFDocument::LoadOK);
    engine::TPDFIndObj* Obj = Doc.FindIndObj(5);
    const std::string FromLoad = TextOf(Obj != nullptr ? Obj->GetObject() : nullptr);
    platform::TMemoryStream In;
    In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
    engine::TSmartPDFReader Reader(In);
    ASSERT_EQ(Reader.Failure, engine::TSmartPDFReader::FailureNone);
    const std::string FromReader = TextOf(Reader.GetObject(5));
    EXPECT_EQ(FromLoad, C.Expected);
    EXPECT_EQ(FromReader, C.Expected);
    // The page's content is read by both in every case.
    EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
  }
}

// The corpus's incrementally updated files: the objects both readers hold are the ones qpdf lists
// as in use (an object an update deleted stays deleted), and a save writes no more objects.
TEST(VarnettePDFLibraryXRef, IncrementalCorpusFilesKeepDeletedObjectsDeleted) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const char* const kFiles[] = {"xref-stream/qpdf-delete-and-reuse.pdf", "xref-stream/qpdf-incremental-1.pdf",
                                "xref-stream/qpdf-incremental-2.pdf", "xref-stream/qpdf-reuse-xref-stream.pdf",
                                "xref-stream/pdfassoc-PDF_2.0_via_incremental_save.pdf"};
  int Checked = 0;
  for (const char* Name : kFiles) {
    SCOPED_TRACE(Name);
    const auto Path = qmtest::CorpusDir() / "pdf" / Name;
    if (!std::filesystem::exists(Path)) continue;
    const auto Q = qmtest::Run({"qpdf", "--show-xref", Path.string()}, 60);
    if (!qmtest::OracleAnswered("qpdf", Q)) continue;
    const auto Listed = xreftest::ParseXRefListing(Q.out);
    const std::string Bytes = qmtest::ReadFile(Path);
    engine::TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, Bytes), engine::TPDFDocument::LoadOK);
    platform::TMemoryStream In;
    In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    engine::TSmartPDFReader Reader(In);
    ASSERT_EQ(Reader.Failure, engine::TSmartPDFReader::FailureNone);
    const int32_t Highest = std::max(Reader.GetHighestObjectNumber(), static_cast<int32_t>(Listed.rbegin()->first));
    for (int32_t N = 1; N <= Highest; ++N) {
      const bool InUse = Listed.count(N) != 0;
      EXPECT_EQ(Doc.FindIndObj(N) != nullptr, InUse) << "object " << N << " in the load";
      const engine::TSmartPDFEntry* E = Reader.FindEntry(N);
      EXPECT_EQ(E != nullptr && (E->Kind == 'n' || E->Kind == 'c'), InUse) << "object " << N << " in the reader";
    }
    // The saved copy holds the objects in use only.
    const std::string Saved = Doc.SaveToString();
    qmtest::TempDir Dir;
    const std::string Out = (Dir / "saved.pdf").string();
    qmtest::WriteFile(Out, Saved);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    const auto Written = xreftest::ParseXRefListing(qmtest::Run({"qpdf", "--show-xref", Out}, 60).out);
    EXPECT_LE(Written.size(), Listed.size());
    ++Checked;
  }
  if (Checked == 0) QM_SKIP_CORPUS("no incremental corpus files");
}

// Index rows take whole huge pages from half of one up, and a section's announced rows are made
// room for at once, so that a big index is neither touched a small page at a time nor moved as it
// grows.
TEST(VarnettePDFLibraryXRef, RowRoomFillsWholeHugePagesFromHalfOfOne) {
  constexpr size_t kHuge = size_t(2) << 20;
  const struct {
    size_t Count, Size, Room;
  } kCases[] = {
      {0, 24, 0},
      {5, 0, 5},
      {1000, 24, 1000},
      {kHuge / 2 / 24, 24, kHuge / 2 / 24},      // just under half a huge page: as asked
      {kHuge / 2 / 24 + 1, 24, kHuge / 24 + 1},  // half of one: the whole of it
      {kHuge / 32, 32, kHuge / 32},              // exactly one
      {kHuge / 32 + 1, 32, 2 * kHuge / 32},      // a row into the next
      {size_t(1) << 41, 24, size_t(1) << 41},    // beyond any file: as asked
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(std::to_string(C.Count) + " of " + std::to_string(C.Size));
    EXPECT_EQ(engine::RoomInHugePages(C.Count, C.Size), C.Room);
  }

  engine::TSmartPDFEntries Rows{platform::TPixelAllocator<engine::TSmartPDFEntry>(engine::kIndexRowsMapFrom)};
  const size_t Sized = engine::RoomInHugePages(60000, sizeof(engine::TSmartPDFEntry));
  engine::MakeRoomForRows(Rows, 60000);
  EXPECT_EQ(Sized, kHuge / sizeof(engine::TSmartPDFEntry) + 1);
  EXPECT_EQ(Rows.capacity(), Sized);
  Rows.resize(60000);
  engine::MakeRoomForRows(Rows, 10);  // fits: nothing moves
  EXPECT_EQ(Rows.capacity(), Sized);
  engine::MakeRoomForRows(Rows, -5);
  EXPECT_EQ(Rows.capacity(), Sized);
  engine::MakeRoomForRows(Rows, int64_t(Sized));  // beyond: at least doubled
  EXPECT_GE(Rows.capacity(), 2 * Sized);
}

// The direct reader of a real manual with tens of thousands of objects makes room for its rows once,
// in whole huge pages, and keeps them in number order (its cross-reference stream lists them so).
TEST(VarnettePDFLibraryXRef, ReaderOfABigRealFileTakesItsRowsAtOnce) {
  const auto Path = qmtest::CorpusDir() / "pdf" / "real" / "debian-texlive-pgfmanual.pdf";
  if (!std::filesystem::exists(Path)) QM_SKIP_CORPUS("pdf/real/debian-texlive-pgfmanual.pdf missing");
  const std::string Bytes = qmtest::ReadFile(Path);
  platform::TMemoryStream In;
  In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  engine::TSmartPDFReader Reader(In);
  ASSERT_EQ(Reader.Failure, engine::TSmartPDFReader::FailureNone);
  const auto& Rows = Reader.Entries;
  ASSERT_GT(Rows.size(), 60000u);
  // Not the growth of a list doubled row by row (131,072 rows), but one huge page's worth.
  EXPECT_EQ(Rows.capacity(), engine::RoomInHugePages(Rows.size(), sizeof(engine::TSmartPDFEntry)));
  EXPECT_EQ(Rows.capacity(), (size_t(2) << 20) / sizeof(engine::TSmartPDFEntry) + 1);
  EXPECT_TRUE(std::is_sorted(Rows.begin(), Rows.end(),
                             [](const auto& A, const auto& B) { return A.ObjectNumber < B.ObjectNumber; }));
  for (const int32_t N : {1, 66854, 66856}) EXPECT_NE(Reader.FindEntry(N), nullptr) << N;
}
