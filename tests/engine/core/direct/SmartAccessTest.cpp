// Direct-access reader and writer on small files built in the test: header forms, object texts
// and stream data, object streams, the cache, trailers, the writer's tables and cross-reference
// streams (golden bytes, round trips through the reader and qpdf --check), and damaged indexes
// that must give "missing" at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/direct/SmartAccess.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/direct/OpenedReader.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/TestSupport.h"

using namespace engine;
using xreftest::TPdfBuilder;

namespace {

using xreftest::TOpened;

std::string TextOf(TPDFObject* O) { return O != nullptr ? O->WriteToString() : std::string("<nil>"); }

// A small file: objects 1..N as given, one table, trailer with Root 1 0 R.
std::string SimpleFile(const std::vector<std::string>& Bodies, const std::string& ExtraTrailer = "") {
  TPdfBuilder B;
  for (size_t i = 0; i < Bodies.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), Bodies[i]);
  const int64_t X = B.Table(B.AllRows(static_cast<int32_t>(Bodies.size())),
                            "<< /Size " + std::to_string(Bodies.size() + 1) + " /Root 1 0 R " + ExtraTrailer + ">>");
  B.StartXRef(X);
  return B.Data;
}

const std::vector<std::string> kDocument = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents 4 0 R >>",
    "<< /Length 18 >>\nstream\n0 0 m 100 100 l S\nendstream",
};

}  // namespace

// ================================================================================== header

TEST(SmartReaderHeader, VersionAndFailureByHeaderForm) {
  struct TCase {
    const char* Name;
    std::string Prefix;  // replaces "%PDF-1.4\n"
    uint8_t Failure;
    std::string Version;
  } Cases[] = {
      {"plain", "%PDF-1.4\n", 0, "1.4"},
      {"two digits", "%PDF-2.0\n", 0, "2.0"},
      {"postscript wrapper", "%!PS-Adobe-3.0 PDF-1.3\n", 0, "1.3"},
      {"two points", "%PDF-1..4\n", 1, ""},
      {"no marker", "%XYZ-1.4\n", 1, ""},
      // No version: no PDF, as the document load and the object layer take it.
      {"letters after marker", "%PDF-abc\n", 1, ""},
  };
  for (const TCase& C : Cases) {
    TPdfBuilder B(C.Prefix);
    for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
    B.StartXRef(B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R >>"));
    TOpened R(B.Data);
    EXPECT_EQ(R->Failure, C.Failure) << C.Name;
    if (C.Failure == 0) {
      EXPECT_EQ(R->Version, C.Version) << C.Name;
      EXPECT_NE(R->GetObject(1), nullptr) << C.Name;
    }
  }
}

TEST(SmartReaderHeader, UnreadableIndexIsRebuiltAndNoCatalogIsFailure2) {
  // Nothing to rebuild from: no catalog anywhere.
  TOpened A("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n");
  EXPECT_EQ(A->Failure, 2);
  EXPECT_EQ(A->Trailer, nullptr);
  // No startxref: the scan finds every object and the trailer, as the document load does.
  std::string D = SimpleFile(kDocument);
  TOpened B(xreftest::ZeroStartXRef(D));
  ASSERT_EQ(B->Failure, 0);
  EXPECT_TRUE(B->Rebuilt);
  EXPECT_EQ(TextOf(B->GetObject(2)), TextOf(TOpened(D)->GetObject(2)));
  ASSERT_GE(B->Diagnostics.Count(), 1u);
  EXPECT_EQ(B->Diagnostics.Entries()[0].Kind, engine::TPDFDiagnosticKind::RebuiltIndex);
}

TEST(SmartReaderHeader, LeadingJunkWithOffsetsFromTheHeader) {
  // Offsets counted from "%PDF-": the first pass reads nothing, the second reads relative.
  const std::string Junk = "GARBAGE-BEFORE\n";
  const std::string Body = SimpleFile(kDocument);
  TOpened R(Junk + Body);
  ASSERT_EQ(R->Failure, 0);
  EXPECT_TRUE(R->RelativeToHeader);
  EXPECT_EQ(R->HeaderPos, static_cast<int32_t>(Junk.size()));
  EXPECT_EQ(TextOf(R->GetObject(2)), TextOf(TOpened(Body)->GetObject(2)));

  // The same junk with absolute offsets opens on the first pass.
  TPdfBuilder B(Junk + "%PDF-1.4\n");
  for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
  B.StartXRef(B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R >>"));
  TOpened A(B.Data);
  ASSERT_EQ(A->Failure, 0);
  EXPECT_FALSE(A->RelativeToHeader);
  EXPECT_NE(A->GetObject(3), nullptr);
}

// ============================================================================= object index

TEST(SmartReaderIndex, TableShiftedByOneIsRepaired) {
  TPdfBuilder B;
  const int64_t O1 = B.Obj(1, kDocument[0]);
  const int64_t O2 = B.Obj(2, kDocument[1]);
  const int64_t O3 = B.Obj(3, kDocument[2]);
  const int64_t O4 = B.Obj(4, kDocument[3]);
  // "0 6": a junk row for 0, the free head stored for 1, then the rows of objects 1..4.
  const int64_t X =
      B.Table({{0, {{0, 0, 'f'}, {0, 65535, 'f'}, {O1, 0, 'n'}, {O2, 0, 'n'}, {O3, 0, 'n'}, {O4, 0, 'n'}}}},
              "<< /Size 6 /Root 1 0 R >>");
  B.StartXRef(X);
  TOpened R(B.Data);
  ASSERT_EQ(R->Failure, 0);
  EXPECT_EQ(TextOf(R->GetObject(1)).find("/Catalog") != std::string::npos, true);
  ASSERT_NE(R->GetObject(3), nullptr);
  ASSERT_TRUE(R->GetObject(3)->IsDictionary());
  EXPECT_EQ(R->GetObject(3)->AsDictionary()->GetTypeName(), "Page");
  EXPECT_NE(R->GetObject(4)->AsStream(), nullptr);
}

TEST(SmartReaderIndex, NewestSectionWins) {
  TPdfBuilder B;
  for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
  const int64_t X1 = B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R >>");
  B.StartXRef(X1);
  const int64_t New3 = B.Obj(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 4 0 R >>");
  const int64_t X2 = B.Table({{3, {{New3, 0, 'n'}}}}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(X1) + " >>");
  B.StartXRef(X2);
  TOpened R(B.Data);
  ASSERT_EQ(R->Failure, 0);
  EXPECT_NE(TextOf(R->GetObject(3)).find("/Rotate 90"), std::string::npos);
  EXPECT_EQ(R->Trailers.size(), 2u);
  EXPECT_EQ(R->GetHighestObjectNumber(), 4);
}

// Rows that cannot hold their object, and numbers no file can hold: missing, at once.
TEST(SmartReaderIndex, DamagedRowsGiveMissing) {
  struct TCase {
    const char* Name;
    int64_t Offset;
    int32_t Number;
  };
  const std::string Base = SimpleFile(kDocument);
  const TCase Cases[] = {
      {"past the end", 1000000, 5},
      {"at the end", static_cast<int64_t>(Base.size()) + 200, 5},
      {"offset zero", 0, 5},
      {"at another object", 9, 5},  // object 1's header: another number
      {"number near 2^31", 100, 2147483646},
  };
  for (const TCase& C : Cases) {
    TPdfBuilder B;
    int64_t First = 0;
    for (size_t i = 0; i < kDocument.size(); ++i) {
      const int64_t At = B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
      if (i == 0) First = At;
    }
    auto Rows = B.AllRows(4);
    const int64_t Off = std::string(C.Name) == "at another object" ? First : C.Offset;
    const int64_t X = B.Table({Rows[0], {C.Number, {{Off, 0, 'n'}}}}, "<< /Size 6 /Root 1 0 R >>");
    B.StartXRef(X);
    TOpened R(B.Data);
    ASSERT_EQ(R->Failure, 0) << C.Name;
    EXPECT_EQ(R->GetObject(C.Number), nullptr) << C.Name;
    EXPECT_EQ(R->ReadObjectText(C.Number), "") << C.Name;
    EXPECT_EQ(R->GetHighestObjectNumber(), std::max(4, C.Number)) << C.Name;
    EXPECT_NE(R->GetObject(2), nullptr) << C.Name;  // the others still read
  }
}

// Numbers near the largest Integer, from a table and from a cross-reference stream: kept, and the
// index holds one entry per row, not one per number below them.
TEST(SmartReaderIndex, HugeNumbersAreKeptSparsely) {
  for (bool Stream : {false, true}) {
    TPdfBuilder B;
    for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
    int64_t X;
    if (!Stream) {
      X = B.Table({B.AllRows(4)[0], {2147483000, {{9, 0, 'n'}, {9, 0, 'n'}, {9, 0, 'n'}}}},
                  "<< /Size 2147483003 /Root 1 0 R >>");
    } else {
      X = B.Pos();
      std::string Rows;
      for (int32_t n = 1; n <= 4; ++n)
        Rows += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Offsets[n]), 4) + xreftest::Field(0, 2);
      for (int i = 0; i < 5; ++i) Rows += xreftest::Field(1, 1) + xreftest::Field(9, 4) + xreftest::Field(0, 2);
      B.XRefStream(5, "/Size 2147483647 /Index [ 1 4 2147483640 5 ] /W [ 1 4 2 ] /Root 1 0 R", Rows);
    }
    B.StartXRef(X);
    TOpened R(B.Data);
    ASSERT_EQ(R->Failure, 0) << Stream;
    EXPECT_EQ(R->GetHighestObjectNumber(), Stream ? 2147483644 : 2147483002) << Stream;
    EXPECT_LE(R->Entries.size(), 9u) << Stream;
    ASSERT_NE(R->FindEntry(Stream ? 2147483640 : 2147483000), nullptr) << Stream;
    EXPECT_EQ(R->GetObject(2147483640), nullptr);  // its row points at object 1's header
    EXPECT_NE(R->GetObject(3), nullptr) << Stream;
  }
}

// A cross-reference stream that names the same numbers again and again: one entry per number, and
// the positions of the repeats taken only up to a bound.
TEST(SmartReaderIndex, RowFloodStaysBounded) {
  TPdfBuilder B;
  for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
  const int64_t X = B.Pos();
  std::string Index, Rows;
  for (int i = 0; i < 5000; ++i) {
    Index += "1 200 ";
    for (int32_t n = 1; n <= 200; ++n)
      Rows += xreftest::Field(1, 1) + xreftest::Field(100000u + static_cast<uint32_t>(i * 200 + n), 3);
  }
  const std::string Z = pdfbase::FlateCompress(Rows);
  B.Raw("9 0 obj\n<< /Type /XRef /Size 201 /Index [ " + Index +
        "] /W [ 1 3 0 ] /Filter /FlateDecode /Root 1 0 R /Length " + std::to_string(Z.size()) + " >>\nstream\n" + Z +
        "\nendstream\nendobj\n");
  B.StartXRef(X);
  B.Data += std::string(2000000, ' ');  // room for the positions the rows name
  TOpened R(B.Data);
  ASSERT_EQ(R->Failure, 0);
  EXPECT_EQ(R->Entries.size(), 200u);
  EXPECT_LE(R->Offsets.Count, 200 + 200 + 65536);
}

// ============================================================================== stream data

TEST(SmartReaderStreams, LengthCases) {
  struct TCase {
    const char* Name;
    std::string Body;
    bool IsStream;
    std::string Data;
  } Cases[] = {
      {"exact", "<< /Length 5 >>\nstream\nhello\nendstream", true, "hello"},
      {"crlf", "<< /Length 5 >>\nstream\r\nhello\r\nendstream", true, "hello"},
      {"too short: up to the end of line", "<< /Length 3 >>\nstream\nhello\nendstream", true, "hello\n"},
      {"too long a little: the endstream it ends inside", "<< /Length 8 >>\nstream\nhello\nendstream", true, "hello\n"},
      {"past the object's end", "<< /Length 900 >>\nstream\nhello\nendstream", true, "hello\n"},
      {"indirect length", "<< /Length 9 0 R >>\nstream\nhello\nendstream", true, "hello"},
      // Without a usable Length the data run to endstream, as the document load reads them.
      {"self-referring length", "<< /Length 1 0 R >>\nstream\nhello\nendstream", true, "hello"},
      {"negative length", "<< /Length -5 >>\nstream\nhello\nendstream", true, "hello"},
      {"missing length", "<< /Filter /X >>\nstream\nhello\nendstream", true, "hello"},
      {"keyword without end of line", "<< /Length 5 >>\nstream hello\nendstream", true, "hello"},
  };
  for (const TCase& C : Cases) {
    TPdfBuilder B;
    B.Obj(1, C.Body);
    for (int32_t n = 2; n <= 8; ++n) B.Obj(n, "null");
    B.Obj(9, "5");
    B.StartXRef(B.Table(B.AllRows(9), "<< /Size 10 /Root 1 0 R >>"));
    TOpened R(B.Data);
    ASSERT_EQ(R->Failure, 0) << C.Name;
    TPDFObject* O = R->GetObject(1);
    ASSERT_NE(O, nullptr) << C.Name;
    EXPECT_EQ(O->IsStream(), C.IsStream) << C.Name << ": " << TextOf(O);
    if (O->IsStream() != C.IsStream) continue;
    if (C.IsStream) {
      TPDFStream* S = O->AsStream();
      EXPECT_EQ(S->Data, C.Data) << C.Name;
      // Length always tells the data's size.
      TPDFObject* L = S->Dict->GetValue("Length", true);
      ASSERT_NE(L, nullptr);
      ASSERT_TRUE(L->IsNumeric());
      EXPECT_EQ(L->AsNumeric()->GetInteger(), static_cast<int32_t>(C.Data.size())) << C.Name;
    }
  }
}

// Two streams whose Lengths name each other: neither Length is a number, so each stream's data run
// to its endstream, without the look-ups going round.
TEST(SmartReaderStreams, LengthsThatReferToEachOther) {
  TPdfBuilder B;
  B.Obj(1, "<< /Length 2 0 R >>\nstream\nhello\nendstream");
  B.Obj(2, "<< /Length 1 0 R >>\nstream\nworld\nendstream");
  B.StartXRef(B.Table(B.AllRows(2), "<< /Size 3 /Root 1 0 R >>"));
  TOpened R(B.Data);
  ASSERT_EQ(R->Failure, 0);
  for (int32_t n : {1, 2}) {
    TPDFObject* O = R->GetObject(n);
    ASSERT_NE(O, nullptr);
    ASSERT_TRUE(O->IsStream()) << n;
    EXPECT_EQ(O->AsStream()->Data, n == 1 ? "hello" : "world");
  }
}

// ============================================================================ object streams

namespace {

// An object stream N holding the given (number, text) pairs, Flate-compressed.
std::string ObjStmBody(const std::vector<std::pair<int32_t, std::string>>& Objects, const std::string& Extra = "",
                       int64_t NOverride = -1, int64_t FirstOverride = -1) {
  std::string Header, Data;
  for (const auto& [Num, Text] : Objects) {
    Header += std::to_string(Num) + " " + std::to_string(Data.size()) + " ";
    Data += Text + " ";
  }
  const std::string Raw = Header + Data;
  const std::string Z = pdfbase::FlateCompress(Raw);
  const int64_t N = NOverride >= 0 ? NOverride : static_cast<int64_t>(Objects.size());
  const int64_t First = FirstOverride >= 0 ? FirstOverride : static_cast<int64_t>(Header.size());
  return "<< /Type /ObjStm /N " + std::to_string(N) + " /First " + std::to_string(First) +
         " /Filter /FlateDecode /Length " + std::to_string(Z.size()) + " " + Extra + ">>\nstream\n" + Z + "\nendstream";
}

// Objects 1..4 plain, object 5 an object stream with 6 and 7 (or what the row table says), and a
// cross-reference stream with the given rows for 6 and 7.
std::string FileWithObjectStream(const std::string& StreamBody, std::vector<std::tuple<int, int64_t, int>> Rows67) {
  TPdfBuilder B;
  for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
  B.Obj(5, StreamBody);
  std::string RowBytes;
  RowBytes += xreftest::Field(0, 1) + xreftest::Field(0, 4) + xreftest::Field(65535, 2);
  for (int32_t n = 1; n <= 5; ++n)
    RowBytes += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Offsets[n]), 4) + xreftest::Field(0, 2);
  for (const auto& [Type, F2, F3] : Rows67)
    RowBytes += xreftest::Field(static_cast<uint64_t>(Type), 1) + xreftest::Field(static_cast<uint64_t>(F2), 4) +
                xreftest::Field(static_cast<uint64_t>(F3), 2);
  const int64_t X = B.Pos();
  RowBytes += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(X), 4) + xreftest::Field(0, 2);
  B.XRefStream(8, "/Size 9 /W [ 1 4 2 ] /Root 1 0 R", RowBytes);
  B.StartXRef(X);
  return B.Data;
}

}  // namespace

TEST(SmartReaderObjectStreams, ObjectsComeOutOfTheirStream) {
  const std::string D =
      FileWithObjectStream(ObjStmBody({{6, "<< /A 1 >>"}, {7, "[ (x) 6 0 R ]"}}), {{2, 5, 0}, {2, 5, 1}});
  TOpened R(D);
  ASSERT_EQ(R->Failure, 0);
  TPDFStructure Expected;
  EXPECT_EQ(TextOf(R->GetObject(6)), TextOf(Expected.ParseObject("<< /A 1 >>")));
  TPDFObject* Seven = R->GetObject(7);
  ASSERT_NE(Seven, nullptr);
  ASSERT_TRUE(Seven->IsArray());
  EXPECT_EQ(Seven->AsArray()->GetCount(), 2);
  EXPECT_EQ(R->ObjectStreamNumbers, std::vector<int32_t>{5});
  EXPECT_EQ(R->GetGeneration(7), 0);
  // The cross-reference stream's dictionary is the trailer.
  ASSERT_NE(R->Trailer, nullptr);
  EXPECT_EQ(R->Trailer->GetTypeName(), "XRef");
}

TEST(SmartReaderObjectStreams, BrokenStreamsGiveMissingQuickly) {
  struct TCase {
    const char* Name;
    std::string Body;
    std::vector<std::tuple<int, int64_t, int>> Rows;
    bool Found;  // the objects read all the same
  } Cases[] = {
      {"object stream inside itself", ObjStmBody({{6, "1"}, {7, "2"}}), {{2, 7, 0}, {2, 7, 1}}, false},
      {"two streams in a cycle", ObjStmBody({{6, "1"}, {7, "2"}}), {{2, 7, 0}, {2, 6, 0}}, false},
      {"stream number is not a stream", ObjStmBody({{6, "1"}, {7, "2"}}), {{2, 1, 0}, {2, 1, 1}}, false},
      {"huge N", ObjStmBody({{6, "1"}, {7, "2"}}, "", 2000000000), {{2, 5, 0}, {2, 5, 1}}, false},
      {"First beyond the data", ObjStmBody({{6, "1"}, {7, "2"}}, "", -1, 1000000), {{2, 5, 0}, {2, 5, 1}}, false},
      {"not ObjStm", ObjStmBody({{6, "1"}, {7, "2"}}, "/Subtype /X /Type /Other "), {{2, 5, 0}, {2, 5, 1}}, false},
      // The Length names an object of the stream itself: the data run to endstream instead.
      {"length inside the stream", ObjStmBody({{6, "1"}, {7, "2"}}), {{2, 5, 0}, {2, 5, 1}}, true},
      {"stream absent", "null", {{2, 5, 0}, {2, 5, 1}}, false},
      // The header says where each object stands; a wrong index in the row is only a hint.
      {"index beyond N", ObjStmBody({{6, "1"}, {7, "2"}}), {{2, 5, 5}, {2, 5, 9}}, true},
      {"swapped indexes", ObjStmBody({{7, "1"}, {6, "2"}}), {{2, 5, 0}, {2, 5, 1}}, true},
      {"object not in the header", ObjStmBody({{8, "1"}, {9, "2"}}), {{2, 5, 0}, {2, 5, 1}}, false},
  };
  for (TCase& C : Cases) {
    if (std::string(C.Name) == "length inside the stream") {
      // The object stream's Length is object 6, which lies inside the stream itself.
      const size_t At = C.Body.find("/Length ");
      const size_t End = C.Body.find(' ', At + 8);
      C.Body.replace(At, End - At, "/Length 6 0 R");
    }
    TOpened R(FileWithObjectStream(C.Body, C.Rows));
    ASSERT_EQ(R->Failure, 0) << C.Name;
    for (int32_t n : {6, 7}) {
      TPDFObject* O = R->GetObject(n);
      EXPECT_EQ(O != nullptr, C.Found) << C.Name << " " << n << ": " << TextOf(O);
    }
  }
}

// Readers over one file share the object streams one of them decoded without a finding: what a
// reader reads through them, and what it records, is what it reads and records alone; a stream
// whose reading records something is decoded by each reader for itself.
TEST(SmartReaderObjectStreams, ReadersShareWhatOneDecodedCleanly) {
  const struct {
    const char* Name;
    std::string File;
    bool Shared;
  } Cases[] = {
      {"sound", FileWithObjectStream(ObjStmBody({{6, "<< /A 1 >>"}, {7, "[ (x) 6 0 R ]"}}), {{2, 5, 0}, {2, 5, 1}}),
       true},
      {"index beyond N", FileWithObjectStream(ObjStmBody({{6, "1"}, {7, "2"}}), {{2, 5, 5}, {2, 5, 9}}), true},
      {"huge N", FileWithObjectStream(ObjStmBody({{6, "1"}, {7, "2"}}, "", 2000000000), {{2, 5, 0}, {2, 5, 1}}), false},
      {"not in the header", FileWithObjectStream(ObjStmBody({{8, "1"}, {9, "2"}}), {{2, 5, 0}, {2, 5, 1}}), true},
      {"stream absent", FileWithObjectStream("null", {{2, 5, 0}, {2, 5, 1}}), false},
  };
  const auto Findings = [](const TSmartPDFReader& R) {
    std::string Text;
    for (const auto& E : R.Diagnostics.Entries()) Text += R.Diagnostics.Text(E) + "\n";
    return Text;
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Shared = std::make_shared<TSmartPDFSharedObjectStreams>();
    TOpened First(C.File), Second(C.File), Alone(C.File);
    First->ShareObjectStreams(Shared);
    Second->ShareObjectStreams(Shared);
    First->DecodeObjectStreams(0, 1);
    EXPECT_EQ(Shared->Streams.count(5), C.Shared ? 1u : 0u);
    for (int32_t N : {6, 7, 8}) EXPECT_EQ(TextOf(Second->GetObject(N)), TextOf(Alone->GetObject(N))) << N;
    EXPECT_EQ(Findings(*Second.Reader), Findings(*Alone.Reader));
  }
  // Every object of a real file with object streams, read through streams another reader decoded.
  const std::string Name = "pdf/fonts/opf-test_fontArialNotEmbedded.pdf";
  if (!std::filesystem::exists(qmtest::CorpusDir() / Name)) QM_SKIP_CORPUS(Name);
  const std::string Real = qmtest::ReadFile(qmtest::CorpusDir() / Name);
  auto Shared = std::make_shared<TSmartPDFSharedObjectStreams>();
  TOpened First(Real), Second(Real), Alone(Real);
  First->ShareObjectStreams(Shared);
  Second->ShareObjectStreams(Shared);
  First->DecodeObjectStreams(1, 2);
  Second->DecodeObjectStreams(0, 2);
  EXPECT_GT(Shared->Streams.size(), 0u);
  int32_t Packed = 0;
  for (const TSmartPDFEntry& E : Alone->Entries) {
    TPDFStructure A, B;
    EXPECT_EQ(TextOf(First->GetObject(E.ObjectNumber, &A)), TextOf(Alone->GetObject(E.ObjectNumber, &B)))
        << E.ObjectNumber;
    Packed += E.Kind == 'c' ? 1 : 0;
  }
  EXPECT_GT(Packed, 10);
}

// A destination written plainly in an object stream is read for the page it leads to without a
// parse; whatever it answers is what the parse leads to, and anything else is left to the parse.
TEST(SmartReaderObjectStreams, PlainDestinationsLeadWhereTheirParseLeads) {
  const struct {
    const char* Text;
    int32_t Target;  // 0: left to the parse
  } Cases[] = {
      {"[12 0 R /XYZ 0 792 null]", 12},
      {"  [ 12   0\nR/Fit]", 12},
      {"<< /D [12 0 R /Fit] >>", 12},
      {"<</D[7 0 R/XYZ null null 0]>>", 7},
      {"<< /D [12 0 R] /S /GoTo >>", 12},
      {"<< /D [12 0 R] /D [13 0 R] >>", 0},
      {"<< /S /GoTo /D [12 0 R] >>", 0},
      {"<< /Dest [12 0 R] >>", 0},
      {"[12.0 0 R]", 0},
      {"[12 0.5 R]", 0},
      {"[1234567890 0 R]", 0},
      {"[12 % note\n 0 R]", 0},
      {"[12 /XYZ]", 0},
      {"[/Page 12 0 R]", 0},
      {"12 0 R", 0},
      {"", 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TOpened R(FileWithObjectStream(ObjStmBody({{6, C.Text}, {7, "<< >>"}}), {{2, 5, 0}, {2, 5, 1}}));
    ASSERT_EQ(R->Failure, 0);
    int32_t Target = 0;
    const bool Plain = R->PlainDestinationTarget(6, Target);
    EXPECT_EQ(Plain ? Target : 0, C.Target);
    if (!Plain) continue;
    TPDFObject* Dest = R->GetObject(6);
    ASSERT_NE(Dest, nullptr);
    if (Dest->IsDictionary()) Dest = Dest->AsDictionary()->GetValue("D");
    ASSERT_TRUE(Dest != nullptr && Dest->IsArray());
    TPDFObject* First = Dest->AsArray()->GetItem(0);
    ASSERT_TRUE(First != nullptr && First->IsIndRef());
    EXPECT_EQ(First->AsIndRef()->RefNumber, Target);
  }
  // Only objects of object streams are read so.
  TOpened Plain(FileWithObjectStream(ObjStmBody({{6, "[12 0 R]"}, {7, "1"}}), {{2, 5, 0}, {2, 5, 1}}));
  int32_t Target = 0;
  EXPECT_FALSE(Plain->PlainDestinationTarget(5, Target));
  EXPECT_FALSE(Plain->PlainDestinationTarget(99, Target));
}

// ===================================================================================== cache

TEST(SmartReaderCache, TheHundredAndFirstObjectEvictsTheFirst) {
  std::vector<std::string> Bodies;
  for (int i = 0; i < 120; ++i) Bodies.push_back("[ " + std::to_string(i) + " ]");
  TOpened R(SimpleFile(Bodies));
  ASSERT_EQ(R->Failure, 0);
  TPDFObject* First = R->GetObject(1);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(R->GetObject(1), First);  // from the cache
  for (int32_t n = 2; n <= 101; ++n) R->GetObject(n);
  EXPECT_EQ(R->CacheObjects.size(), 100u);
  TPDFObject* Again = R->GetObject(1);
  EXPECT_NE(Again, First);                  // read again
  EXPECT_EQ(TextOf(First), TextOf(Again));  // the evicted one is still usable
  // A fetch into a caller's arena is not cached.
  TPDFStructure Mine;
  TPDFObject* Own = R->GetObject(110, &Mine);
  ASSERT_NE(Own, nullptr);
  EXPECT_EQ(Own->Owner, &Mine);
  EXPECT_NE(R->CacheNumbers.back(), 110);
}

// ================================================================================== trailers

TEST(SmartReaderTrailer, PrepareTrailerTakesRootFromAnOlderTrailerAndDropsStreamKeys) {
  // Older section: a table with Root; newest: a cross-reference stream without Root.
  TPdfBuilder B;
  for (size_t i = 0; i < kDocument.size(); ++i) B.Obj(static_cast<int32_t>(i + 1), kDocument[i]);
  const int64_t X1 = B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R /Info 2 0 R /ID [ <01> <02> ] >>");
  B.StartXRef(X1);
  const int64_t X2 = B.Pos();
  std::string RowBytes = xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(X2), 4) + xreftest::Field(0, 2);
  B.XRefStream(5, "/Size 6 /Index [ 5 1 ] /W [ 1 4 2 ] /Prev " + std::to_string(X1), RowBytes);
  B.StartXRef(X2);
  TOpened R(B.Data);
  ASSERT_EQ(R->Failure, 0);
  R->PrepareTrailer();
  TPDFDictionary* T = R->Trailer;
  for (const char* Gone : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index"})
    EXPECT_EQ(T->GetValue(Gone), nullptr) << Gone;
  ASSERT_NE(T->GetValue("Root"), nullptr);
  EXPECT_EQ(T->GetValue("Root")->WriteToString(), "1 0 R");
  EXPECT_EQ(T->GetValue("Info")->WriteToString(), "2 0 R");
  EXPECT_EQ(T->GetIntegerValue("Size", 0), 6);
  // No ID in the newest trailer: a new one, twice, and the event.
  ASSERT_NE(T->GetValue("ID"), nullptr);
  TPDFArray* ID = T->GetValue("ID")->AsArray();
  ASSERT_NE(ID, nullptr);
  EXPECT_EQ(ID->GetItem(0)->AsString()->Value.size(), 16u);
  EXPECT_EQ(ID->GetItem(0)->AsString()->Value, ID->GetItem(1)->AsString()->Value);
}

TEST(SmartReaderTrailer, PrepareTrailerRenewsTheSecondIDAndRaisesNoEvent) {
  TOpened R(SimpleFile(kDocument, "/ID [ <0102> <0304> ] /XRefStm 99 "));
  ASSERT_EQ(R->Failure, 0);
  bool Raised = false;
  R->OnNewID = [&](TSmartPDFReader*) { Raised = true; };
  R->PrepareTrailer();
  EXPECT_FALSE(Raised);
  TPDFArray* ID = R->Trailer->GetValue("ID")->AsArray();
  EXPECT_EQ(ID->GetItem(0)->AsString()->Value, std::string("\x01\x02"));
  EXPECT_EQ(ID->GetItem(1)->AsString()->Value.size(), 16u);
  EXPECT_EQ(ID->GetItem(1)->AsString()->Hex, 1);
  EXPECT_EQ(R->Trailer->GetValue("XRefStm"), nullptr);
  EXPECT_NE(R->GetTrailerDictionary("Root"), nullptr);
  EXPECT_EQ(R->GetTrailerDictionary("Size"), nullptr);
  EXPECT_NE(R->GetTrailerReference("Root"), nullptr);
}

// ==================================================================================== writer

namespace {

std::string Written(const std::function<void(TSmartPDFWriter&)>& Body) {
  platform::TMemoryStream Out;
  TSmartPDFWriter W(Out);
  Body(W);
  return Out.AsString();
}

}  // namespace

TEST(SmartWriter, HeaderAndObjectGolden) {
  const std::string S = Written([](TSmartPDFWriter& W) {
    W.WriteHeader("1.7");
    W.WriteObject(3, 0, "<< /A 1 >>");
    W.WriteObject(4, 2, "[ ]\n");
  });
  EXPECT_EQ(S, std::string("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") + "3 0 obj\n<< /A 1 >>\nendobj\n4 2 obj\n[ ]\nendobj\n");
}

TEST(SmartWriter, TableGolden) {
  struct TCase {
    const char* Name;
    bool SingleSection;
    std::string Rows;
    int32_t Size;
  } Cases[] = {
      {"single section", true,
       "xref\n0 5\n0000000003 65535 f \n0000000015 00000 n \n0000000035 00000 n \n0000000000 00001 f \n"
       "0000000055 00000 n \n",
       5},
      {"subsections", false,
       "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000035 00000 n \n4 1\n0000000055 00000 n \n", 0},
  };
  for (const TCase& C : Cases) {
    TPDFStructure A;
    TPDFDictionary* T = A.ParseObject("<< /Root 1 0 R >>")->AsDictionary();
    const std::string S = Written([&](TSmartPDFWriter& W) {
      W.WriteHeader("1.4");
      W.WriteObject(1, 0, "null");
      W.WriteObject(2, 0, "null");
      W.WriteObject(4, 0, "null");
      W.WriteXRefTable(T, 0, C.SingleSection, 0);
    });
    const size_t X = S.find("xref\n");
    ASSERT_NE(X, std::string::npos);
    EXPECT_EQ(S.substr(X, C.Rows.size()), C.Rows) << C.Name;
    EXPECT_EQ(T->GetIntegerValue("Size", 0), C.Size) << C.Name;
    EXPECT_NE(S.find("trailer\n<<"), std::string::npos);
    EXPECT_TRUE(TextEndsWith(S, "startxref\n" + std::to_string(X) + "\n%%EOF\n")) << C.Name;
  }
}

TEST(SmartWriter, StreamGoldenAndPrev) {
  for (int64_t Prev : {int64_t(0), int64_t(1234)}) {
    TPDFStructure A;
    TPDFDictionary* T = A.ParseObject("<< /Root 1 0 R >>")->AsDictionary();
    const std::string S = Written([&](TSmartPDFWriter& W) {
      W.WriteHeader("1.7");
      for (int32_t n = 1; n <= 5; ++n) W.WriteObject(n, 0, "null");
      W.WriteXRefStream(T, 0, true, Prev);
    });
    EXPECT_NE(S.find("6 0 obj\n"), std::string::npos);
    EXPECT_EQ(T->GetIntegerValue("Size", 0), 7);
    EXPECT_EQ(T->GetValue("Index")->WriteToString(), "[ 0 7 ]");
    EXPECT_EQ(T->GetValue("W")->WriteToString(), "[ 1 2 2 ]");
    EXPECT_EQ(T->GetValue("Prev") != nullptr, Prev > 0);
    if (Prev > 0) continue;  // a Prev into nothing: the chain does not read
    // The rows read back through the reader; the stream indexes itself.
    TOpened R(S);
    ASSERT_EQ(R->Failure, 0);
    EXPECT_EQ(R->GetHighestObjectNumber(), 6);
    for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(TextOf(R->GetObject(n)), "null");
  }
}

TEST(SmartWriter, FreeNumbersFitTheOffsetField) {
  // One object with a high number and a small offset: free rows name numbers above 65535.
  TPDFStructure A;
  TPDFDictionary* T = A.ParseObject("<< >>")->AsDictionary();
  const std::string S = Written([&](TSmartPDFWriter& W) {
    W.WriteHeader("1.7");
    W.WriteObject(70000, 0, "null");
    W.WriteXRefStream(T, 0, true, 0);
  });
  EXPECT_EQ(T->GetValue("W")->WriteToString(), "[ 1 3 2 ]");
}

// Writes a small document both ways and checks it with the reader and with qpdf.
TEST(SmartWriter, RoundTripThroughReaderAndQpdf) {
  const bool HaveQpdf = qmtest::HaveTool("qpdf");
  for (int Form = 0; Form < 2; ++Form) {
    for (bool Reverse : {false, true}) {
      TPDFStructure A;
      TPDFDictionary* T = A.ParseObject("<< /Root 1 0 R >>")->AsDictionary();
      const std::string S = Written([&](TSmartPDFWriter& W) {
        W.WriteHeader(Form == 0 ? "1.4" : "1.7");
        for (size_t k = 0; k < kDocument.size(); ++k) {
          const size_t i = Reverse ? kDocument.size() - 1 - k : k;
          W.WriteObject(static_cast<int32_t>(i + 1), 0, kDocument[i]);
        }
        if (Form == 0)
          W.WriteXRefTable(T, 0, true, 0);
        else
          W.WriteXRefStream(T, 0, true, 0);
      });
      TOpened R(S);
      ASSERT_EQ(R->Failure, 0);
      TOpened Source(SimpleFile(kDocument));
      for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(TextOf(R->GetObject(n)), TextOf(Source->GetObject(n))) << n;
      if (HaveQpdf) {
        qmtest::TempDir Dir;
        qmtest::WriteFile(Dir / "out.pdf", S);
        EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "") << "form " << Form;
      }
    }
  }
}

// Objects packed into object streams (a full one written at once, the rest on the flush) beside a
// plain stream object, indexed by a stream in one section or in subsections; a table refuses them.
TEST(SmartWriter, PackedObjectsReadBackThroughReaderAndQpdf) {
  const int32_t Count = TSmartPDFWriter::kPackedPerStream + 30;
  for (bool SingleSection : {true, false}) {
    TPDFStructure A;
    TPDFDictionary* T = A.ParseObject("<< /Root 1 0 R >>")->AsDictionary();
    int32_t NextStream = 1000;
    std::vector<int32_t> Streams;
    const std::function<int32_t()> NewNumber = [&] {
      Streams.push_back(NextStream);
      return NextStream++;
    };
    const std::string Content = "0 0 1 rg 0 0 10 10 re f";
    const std::string S = Written([&](TSmartPDFWriter& W) {
      W.WriteHeader("1.5");
      W.WritePacked(1, "<< /Type /Catalog /Pages 2 0 R >>", NewNumber);
      W.WritePacked(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>", NewNumber);
      W.WritePacked(3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R >>", NewNumber);
      W.WriteObject(4, 0, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
      for (int32_t N = 5; N < 5 + Count; ++N) W.WritePacked(N, std::to_string(N), NewNumber);
      EXPECT_EQ(Streams.size(), 1u);  // the first hundred
      W.FlushPacked(NewNumber);
      EXPECT_EQ(W.HighestNumber(), 1001);
      EXPECT_EQ(W.WriteXRefStream(T, 0, SingleSection, 0), 1002);
    });
    ASSERT_EQ(Streams, (std::vector<int32_t>{1000, 1001}));
    EXPECT_NE(S.find(Content), std::string::npos);  // streams stay plain
    EXPECT_EQ(S.find("/Type /Catalog"), std::string::npos);
    TOpened R(S);
    ASSERT_EQ(R->Failure, 0);
    EXPECT_NE(TextOf(R->GetObject(1)).find("/Pages 2 0 R"), std::string::npos);
    for (int32_t N : {5, 104, 105, 4 + Count}) EXPECT_EQ(TextOf(R->GetObject(N)), std::to_string(N)) << N;
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "out.pdf", S);
    if (const auto Check = qmtest::QpdfCheck(Dir / "out.pdf")) {
      EXPECT_EQ(Check->exitCode, 0) << Check->out << Check->err;
      EXPECT_EQ(Check->err.find("WARNING"), std::string::npos) << Check->err;
      const auto Shown = qmtest::Run({"qpdf", "--show-object=105", (Dir / "out.pdf").string()}, 60);
      EXPECT_EQ(Shown.out, "105\n");
    }
  }
  TPDFStructure A;
  TPDFDictionary* T = A.ParseObject("<< >>")->AsDictionary();
  EXPECT_THROW(Written([&](TSmartPDFWriter& W) {
                 W.WritePacked(1, "null", [] { return 2; });
                 W.FlushPacked([] { return 2; });
                 W.WriteXRefTable(T, 0, true, 0);
               }),
               std::logic_error);
}

TEST(SmartWriter, ManyObjectsInAnyOrder) {
  // Numbers written in a scrambled order, one written twice (the first write counts).
  constexpr int32_t kCount = 20000;
  std::vector<int32_t> Order;
  for (int32_t i = 1; i <= kCount; ++i)
    Order.push_back(static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kCount) + 1);
  for (bool SingleSection : {true, false}) {
    TPDFStructure A;
    TPDFDictionary* T = A.ParseObject("<< /Size 1 >>")->AsDictionary();
    const std::string S = Written([&](TSmartPDFWriter& W) {
      W.WriteHeader("1.4");
      for (int32_t n : Order) W.WriteObject(n, 0, std::to_string(n));
      W.WriteObject(5, 0, "(second)");
      W.WriteXRefTable(T, 0, SingleSection, 0);
    });
    TOpened R(S);
    ASSERT_EQ(R->Failure, 0);
    EXPECT_EQ(R->GetHighestObjectNumber(), kCount);
    for (int32_t n : {1, 5, 777, kCount}) EXPECT_EQ(TextOf(R->GetObject(n)), std::to_string(n)) << n;
  }
}
