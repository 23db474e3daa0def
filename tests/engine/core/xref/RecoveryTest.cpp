// Each repair the readers make on a damaged file is recorded with its reason, object and offset:
// one table of small damaged files, read whole by the document load and by the direct-access
// reader.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/document/Document.h"
#include "engine/core/xref/Recovery.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

using engine::TPDFDiagnostic;
using engine::TPDFDiagnosticKind;
using engine::TPDFDiagnostics;
using xreftest::TPdfBuilder;

struct TDamaged {
  std::string Bytes;
  int32_t Object = 0;
  int64_t Offset = -1;
  std::optional<int64_t> DocumentOffset = std::nullopt;  // where the document load's repair differs
};

std::string Replace(std::string S, const std::string& From, const std::string& To) {
  const size_t At = S.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) S.replace(At, From.size(), To);
  return S;
}

TDamaged StartXRefNowhere() {
  const std::string F = doctest::OnePageFile();
  const std::string X = std::to_string(xreftest::LastStartXRefValue(F));
  return {Replace(F, "startxref\n" + X, "startxref\n99999"), 0, 99999};
}

TDamaged TableNumberedFromOne() {
  TPdfBuilder B = doctest::OnePageBuilder();
  auto Rows = B.AllRows(4);
  Rows[0].First = 1;
  const int64_t X = B.Table(Rows, "<< /Size 5 /Root 1 0 R >>");
  B.StartXRef(X);
  return {B.Data, 0, X};
}

const std::string kContentHead = "<< /Length 5 >>\nstream\n";

TDamaged LengthTooShort() {
  TPdfBuilder B = doctest::OnePageBuilder();
  B.Data.resize(static_cast<size_t>(B.Offsets[4]));
  const int64_t At = B.Obj(4, kContentHead + doctest::kPageContent + "\nendstream");
  return {doctest::Finish(B), 4, At + 8 + static_cast<int64_t>(kContentHead.size())};
}

TDamaged LengthMissing() {
  TPdfBuilder B = doctest::OnePageBuilder();
  B.Data.resize(static_cast<size_t>(B.Offsets[4]));
  const int64_t At = B.Obj(4, "<< >>\nstream\n" + doctest::kPageContent + "\nendstream");
  return {doctest::Finish(B), 4, At + 8 + 13};
}

// Object 4's row names object 3's header.
TDamaged RowNamesAnotherObject() {
  TPdfBuilder B = doctest::OnePageBuilder();
  const int64_t Wrong = B.Offsets[3];
  B.Offsets[4] = Wrong;
  return {doctest::Finish(B), 4, Wrong};
}

// Object 6's row says it is the second object of object stream 9, whose header lists one.
TDamaged MissingFromObjectStream() {
  return {doctest::ObjectStreamFile({{5, "(five)", 0}, {6, "(six)", 1}}, "", 1), 6, -1};
}

// Object stream 9 holds more than the object-stream size limit the case sets.
TDamaged ObjectStreamOverLimit() {
  const std::string Data = "5 0 (five and more)";
  std::string Hex;
  for (unsigned char C : Data) {
    static const char kDigits[] = "0123456789ABCDEF";
    Hex += kDigits[C >> 4];
    Hex += kDigits[C & 15];
  }
  TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const int64_t At = B.Obj(9, doctest::StreamBody(Hex + ">", "/Type /ObjStm /N 1 /First 4 /Filter /ASCIIHexDecode"));
  std::string Rows;
  for (int n : {1, 2, 3, 9})
    Rows += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Offsets[n]), 4) + xreftest::Field(0, 1);
  Rows += xreftest::Field(2, 1) + xreftest::Field(9, 4) + xreftest::Field(0, 1);
  const int64_t X = B.Pos();
  Rows += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(X), 4) + xreftest::Field(0, 1);
  B.XRefStream(20, "/Size 21 /W [1 4 1] /Index [1 3 9 1 5 1 20 1] /Root 1 0 R", Rows);
  B.StartXRef(X);
  return {B.Data, 9, At};
}

// Node 5 under the root lists the root as its kid.
TDamaged KidsLoop() {
  TPdfBuilder B(std::string("%PDF-1.4\n"));
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const int64_t Root = B.Obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  B.Obj(4, doctest::StreamBody(doctest::kPageContent));
  B.Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>");
  return {doctest::Finish(B), 2, Root};
}

// The root's second kid names an object the file does not hold.
TDamaged DanglingKid() {
  TPdfBuilder B(std::string("%PDF-1.4\n"));
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Under a node of its own, so that the look-up walks the tree instead of taking Kids as the page list.
  B.Obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 2 >>");
  B.Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 7 0 R] /Count 2 >>");
  B.Obj(3, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] >>");
  return {doctest::Finish(B), 7, -1};
}

// The table's Prev names the table itself.
TDamaged PrevLoop() {
  TPdfBuilder B = doctest::OnePageBuilder();
  const int64_t X = B.Pos();
  B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(X) + " >>");
  B.StartXRef(X);
  return {B.Data, 0, X};
}

// Forty bytes before the header, the offsets counted from the header.
// The document load cannot follow such offsets and scans the file instead.
TDamaged JunkBeforeHeader() {
  const std::string F = doctest::OnePageFile();
  return {std::string(39, '#') + "\n" + F, 0, 40, xreftest::LastStartXRefValue(F)};
}

struct TCase {
  const char* Name;
  TDamaged (*Make)();
  std::optional<TPDFDiagnosticKind> InDocument;  // what the document load records, if anything
  std::optional<TPDFDiagnosticKind> InReader;    // what the direct-access reader records
  const char* Words;                             // in the message, in both readers' words
  int64_t DecodeLimit = 0;                       // a lower object-stream size limit for the case
  const char* DocumentWords = nullptr;           // where the document load's words differ
};

const TCase kCases[] = {
    {"startxref names no section", StartXRefNowhere, TPDFDiagnosticKind::RebuiltIndex, TPDFDiagnosticKind::RebuiltIndex,
     "rebuilt by scanning"},
    {"Prev loop", PrevLoop, TPDFDiagnosticKind::LoopCut, TPDFDiagnosticKind::LoopCut, "comes back to this section"},
    {"table numbered from 1", TableNumberedFromOne, TPDFDiagnosticKind::RepairedIndex,
     TPDFDiagnosticKind::RepairedIndex, "numbered from 1 instead of 0"},
    {"junk before the header", JunkBeforeHeader, TPDFDiagnosticKind::RebuiltIndex, TPDFDiagnosticKind::RepairedIndex,
     "40 bytes before the PDF header", 0, "index rebuilt by scanning"},
    {"Length too short", LengthTooShort, TPDFDiagnosticKind::RecoveredStreamLength,
     TPDFDiagnosticKind::RecoveredStreamLength,
     "stream Length 5 does not end at \"endstream\"; its data end there: 25 bytes"},
    {"Length missing", LengthMissing, TPDFDiagnosticKind::RecoveredStreamLength,
     TPDFDiagnosticKind::RecoveredStreamLength, "no usable Length"},
    {"row names another object", RowNamesAnotherObject, TPDFDiagnosticKind::ObjectFoundByScan,
     TPDFDiagnosticKind::ObjectFoundByScan, "found by scan at offset"},
    {"object missing from its object stream", MissingFromObjectStream, TPDFDiagnosticKind::BrokenObjectSkipped,
     TPDFDiagnosticKind::BrokenObjectSkipped, "in object stream 9: "},
    {"object stream over the size limit", ObjectStreamOverLimit, TPDFDiagnosticKind::DecodeCutShort,
     TPDFDiagnosticKind::DecodeCutShort, "object-stream size limit of 8 decoded bytes", 8},
    {"Kids loop", KidsLoop, TPDFDiagnosticKind::LoopCut, TPDFDiagnosticKind::LoopCut, "page-tree"},
    {"dangling kid", DanglingKid, TPDFDiagnosticKind::BrokenObjectSkipped, TPDFDiagnosticKind::BrokenObjectSkipped,
     "leaves it out, as no page"},
};

// Every object read, every page looked up.
const TPDFDiagnostics& ReadWithDocument(engine::TPDFDocument& Doc, const std::string& Bytes) {
  EXPECT_EQ(doctest::LoadBytes(Doc, Bytes), engine::TPDFDocument::LoadOK);
  const size_t Count = Doc.IndObjs.size();
  for (size_t i = 0; i < Count; ++i) Doc.IndObjs[i]->GetObject();
  for (int32_t n = 1; n <= Doc.PageTree->GetPageCount(); ++n) Doc.PageTree->FindPage(n);
  return Doc.Diagnostics;
}

const TPDFDiagnostics& ReadWithReader(platform::TMemoryStream& In, std::unique_ptr<engine::TSmartPDFReader>& Reader,
                                      const std::string& Bytes) {
  In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Reader = std::make_unique<engine::TSmartPDFReader>(In);
  for (int32_t n = 1; n <= Reader->GetHighestObjectNumber(); ++n) Reader->GetObject(n);
  engine::TSmartPDFDocument Doc(*Reader);
  Doc.EnumeratePages();
  for (int32_t n = 1; n <= Doc.GetPageCount(); ++n) Doc.FindPage(n);
  return Reader->Diagnostics;
}

std::string Listed(const TPDFDiagnostics& D) {
  std::string S;
  for (const TPDFDiagnostic& E : D.Entries())
    S += std::string(engine::DiagnosticKindName(E.Kind)) + " " + E.Message + "\n";
  return S;
}

void ExpectRepair(const TPDFDiagnostics& D, TPDFDiagnosticKind Kind, const TDamaged& F, int64_t Offset,
                  const std::string& Words) {
  bool Found = false;
  for (const TPDFDiagnostic& E : D.Entries()) {
    if (E.Kind != Kind) continue;
    Found = true;
    EXPECT_EQ(E.ObjectNumber, F.Object);
    EXPECT_EQ(E.Offset, Offset);
    EXPECT_EQ(E.Message.rfind(TPDFDiagnostics::Where(F.Object, 0, Offset) + ": ", 0), 0u) << E.Message;
    EXPECT_NE(E.Message.find(Words), std::string::npos) << E.Message;
  }
  EXPECT_TRUE(Found) << engine::DiagnosticKindName(Kind) << " not among:\n" << Listed(D);
}

}  // namespace

TEST(Recovery, EachRepairIsRecordedWithItsReasonObjectAndOffset) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    engine::TScopedEngineLimits Limits;
    if (C.DecodeLimit > 0) engine::EngineLimits().MaxObjectStreamSize = C.DecodeLimit;
    const TDamaged F = C.Make();
    {
      engine::TPDFDocument Doc;
      const TPDFDiagnostics& D = ReadWithDocument(Doc, F.Bytes);
      if (C.InDocument) {
        ExpectRepair(D, *C.InDocument, F, F.DocumentOffset.value_or(F.Offset),
                     C.DocumentWords != nullptr ? C.DocumentWords : C.Words);
      } else {
        EXPECT_EQ(D.Count(), 0u) << Listed(D);
      }
    }
    platform::TMemoryStream In;
    std::unique_ptr<engine::TSmartPDFReader> Reader;
    const TPDFDiagnostics& D = ReadWithReader(In, Reader, F.Bytes);
    if (C.InReader) {
      ExpectRepair(D, *C.InReader, F, F.Offset, C.Words);
    } else {
      EXPECT_EQ(D.Count(), 0u) << Listed(D);
    }
  }
}

TEST(Recovery, SoundFilesRecordNothing) {
  for (const std::string& Bytes :
       {doctest::OnePageFile(), doctest::ObjectStreamFile({{5, "(five)", 0}, {6, "[6]", 1}})}) {
    engine::TPDFDocument Doc;
    EXPECT_EQ(ReadWithDocument(Doc, Bytes).Count(), 0u) << Listed(Doc.Diagnostics);
    platform::TMemoryStream In;
    std::unique_ptr<engine::TSmartPDFReader> Reader;
    EXPECT_EQ(ReadWithReader(In, Reader, Bytes).Count(), 0u) << Listed(Reader->Diagnostics);
  }
}

TEST(Recovery, ALoadStartsAnEmptyList) {
  engine::TPDFDocument Doc;
  ReadWithDocument(Doc, LengthTooShort().Bytes);
  EXPECT_EQ(Doc.Diagnostics.Count(), 1u);
  ReadWithDocument(Doc, doctest::OnePageFile());
  EXPECT_EQ(Doc.Diagnostics.Count(), 0u);
}

namespace {

// A one-page file whose content stream (object 4) has the given body; Extra objects follow it.
// Shift moves object 4's row that many bytes off its header.
struct TStreamCase {
  const char* Name;
  std::string Body;
  std::vector<doctest::TExtra> Extra;
  int64_t Shift = 0;
};

std::string StreamCaseFile(const TStreamCase& C) {
  TPdfBuilder B = doctest::OnePageBuilder();
  B.Data.resize(static_cast<size_t>(B.Offsets[4]));
  B.Obj(4, C.Body);
  for (const doctest::TExtra& E : C.Extra) B.Obj(E.Number, E.Body);
  B.Offsets[4] += C.Shift;
  return doctest::Finish(B);
}

// Page 1 of File extracted, or File merged with Second where one is given; empty on failure.
std::string CopyOut(const std::string& File, const std::string& Second) {
  platform::TMemoryStream In, In2, Out;
  In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  In.SetPosition(0);
  int32_t Code = 0;
  if (Second.empty()) {
    Code = engine::ExtractStreamPages(In, "", 0, "1", Out);
  } else {
    In2.WriteBuffer(Second.data(), static_cast<int64_t>(Second.size()));
    In2.SetPosition(0);
    Code = engine::MergeStreams(In, In2, Out);
  }
  if (Code != 0) return std::string();
  return std::string(reinterpret_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size()));
}

// qpdf --check passes on Bytes (where qpdf is installed).
void ExpectSound(const std::string& Bytes, const std::string& What) {
  ASSERT_FALSE(Bytes.empty()) << What << " wrote nothing";
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "out.pdf", Bytes);
  const auto R = qmtest::QpdfCheck(Dir / "out.pdf");
  if (!R) return;
  // An object whose value is a reference (a Length cycle's own objects) is copied as the input
  // holds it, and qpdf warns of such objects, as it does in the input; no other warning is allowed.
  bool OnlyReferenceObjects = R->exitCode == 3;
  std::istringstream Lines(R->out + R->err);
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("WARNING:", 0) == 0 && Line.find("expected endobj") == std::string::npos)
      OnlyReferenceObjects = false;
  EXPECT_TRUE(R->exitCode == 0 || OnlyReferenceObjects) << What << ": " << R->out << R->err;
}

std::string ReaderStreamData(engine::TSmartPDFReader& Reader, int32_t Number) {
  engine::TPDFObject* V = Reader.GetObject(Number);
  if (V == nullptr || !V->IsStream()) return "(no stream)";
  std::string R;
  V->AsStream()->GetDecodedData(R);
  return R;
}

}  // namespace

// Both readers take the same bytes as a damaged stream's data, and the data a copy of either
// writes out are the page's content.
TEST(Recovery, BothReadersFindTheSameStreamData) {
  const std::string& K = doctest::kPageContent;
  const std::string Tail = K + "\nendstream";
  const TStreamCase kStreams[] = {
      {"sound", doctest::StreamBody(K), {}},
      {"Length missing", "<< >>\nstream\n" + Tail, {}},
      {"Length negative", "<< /Length -7 >>\nstream\n" + Tail, {}},
      {"Length not a number", "<< /Length /Five >>\nstream\n" + Tail, {}},
      {"Length refers to its own stream", "<< /Length 4 0 R >>\nstream\n" + Tail, {}},
      {"Length refers to a missing object", "<< /Length 99 0 R >>\nstream\n" + Tail, {}},
      {"Length refers to a cycle", "<< /Length 5 0 R >>\nstream\n" + Tail, {{5, "6 0 R"}, {6, "5 0 R"}}},
      {"Length too short", "<< /Length 5 >>\nstream\n" + Tail, {}},
      {"Length too long", "<< /Length 300 >>\nstream\n" + Tail, {{5, "(after)"}}},
      {"Length ends inside endstream", "<< /Length " + std::to_string(K.size() + 4) + " >>\nstream\n" + Tail, {}},
      {"Length far beyond the file", "<< /Length 99999999999 >>\nstream\n" + Tail, {}},
      {"no end of line after stream", "<< /Length 25 >>\nstream" + Tail, {}},
      {"no end of line and no Length", "<< >>\nstream " + Tail, {}},
      {"row 12 bytes before the object", doctest::StreamBody(K), {}, -12},
  };
  for (const TStreamCase& C : kStreams) {
    SCOPED_TRACE(C.Name);
    const std::string File = StreamCaseFile(C);
    engine::TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, File), engine::TPDFDocument::LoadOK);
    const std::string FromLoad = doctest::StreamData(Doc, 4);
    platform::TMemoryStream In;
    In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
    engine::TSmartPDFReader Reader(In);
    const std::string FromReader = ReaderStreamData(Reader, 4);
    EXPECT_EQ(FromLoad, FromReader);
    EXPECT_EQ(FromReader.substr(0, K.size()), K);
    EXPECT_LE(FromReader.size(), K.size() + 2);
    // A repair is recorded by one reader exactly when the other records one.
    const auto Repaired = [](const TPDFDiagnostics& D) {
      for (const TPDFDiagnostic& E : D.Entries())
        if (E.Kind == TPDFDiagnosticKind::RecoveredStreamLength) return true;
      return false;
    };
    EXPECT_EQ(Repaired(Doc.Diagnostics), Repaired(Reader.Diagnostics)) << Listed(Doc.Diagnostics) << "--\n"
                                                                       << Listed(Reader.Diagnostics);
    // What the save, an extraction and a merge write shows the page the sound file shows.
    const std::string Sound = StreamCaseFile(kStreams[0]);
    const std::string Saved = Doc.SaveToString();
    const std::string Extracted = CopyOut(File, "");
    const std::string Merged = CopyOut(File, File);
    ExpectSound(Saved, "save");
    ExpectSound(Extracted, "extract");
    ExpectSound(Merged, "merge");
    qmtest::ExpectSamePage(Sound, 1, Saved, 1, "save");
    qmtest::ExpectSamePage(Sound, 1, Extracted, 1, "extract");
    qmtest::ExpectSamePage(Sound, 1, Merged, 2, "merge");
  }
}

// Both readers take the same objects out of an object stream, whatever its index rows and header
// say.
TEST(Recovery, BothReadersReadTheSameObjectsFromObjectStreams) {
  struct TCase {
    const char* Name;
    std::string File;
    const char* Expected11;
  };
  const TCase Cases[] = {
      {"sound", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 1}}), "(eleven)"},
      {"index row beyond N", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 7}}), "(eleven)"},
      {"index row far out of range", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 255}}), "(eleven)"},
      {"index row of another object", doctest::ObjectStreamFile({{10, "(ten)", 1}, {11, "(eleven)", 0}}), "(eleven)"},
      {"last object ends with the data", doctest::ObjectStreamFile({{11, "(eleven)", 0}}), "(eleven)"},
      {"header of fewer pairs than N", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 1}}, "", 5),
       "null"},
      {"not an object stream", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 1}}, "/Type /Other"),
       "null"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string& File = C.File;
    engine::TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, File), engine::TPDFDocument::LoadOK);
    engine::TPDFIndObj* Held = Doc.FindIndObj(11);
    const std::string FromLoad = Held != nullptr ? Held->GetObject()->WriteToString() : "null";
    platform::TMemoryStream In;
    In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
    engine::TSmartPDFReader Reader(In);
    engine::TPDFObject* V = Reader.GetObject(11);
    const std::string FromReader = V != nullptr ? V->WriteToString() : "null";
    EXPECT_EQ(FromLoad, C.Expected11);
    EXPECT_EQ(FromReader, C.Expected11);
  }
}

// A page whose index row points past its object stream's objects: the save keeps the page as
// extraction does, and both copies are sound files with the same page.
TEST(Recovery, APageInAnObjectStreamOutOfItsIndexIsSavedWhole) {
  const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 >>";
  const std::string File = doctest::ObjectStreamFile({{3, Page, 99}, {10, "(ten)", 1}});
  engine::TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, File), engine::TPDFDocument::LoadOK);
  const std::string Saved = Doc.SaveToString();
  engine::TPDFDocument Again;
  ASSERT_EQ(doctest::LoadBytes(Again, Saved), engine::TPDFDocument::LoadOK);
  ASSERT_EQ(Again.PageTree->GetPageCount(), 1);
  engine::TPDFDictionary* Kid = Again.PageTree->FindPage(1);
  ASSERT_NE(Kid, nullptr);
  EXPECT_EQ(Kid->GetTextValue("Type"), "Page");
  EXPECT_EQ(Kid->GetIntegerValue("Rotate", 0), 90);
  ASSERT_NE(Kid->GetValue("MediaBox", true), nullptr);
  EXPECT_EQ(Kid->GetValue("MediaBox", true)->WriteToString(), "[ 0 0 300 400 ]");

  platform::TMemoryStream In, Out;
  In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  In.SetPosition(0);
  ASSERT_EQ(engine::ExtractStreamPages(In, "", 0, "1", Out), 0);
  const std::string Extracted(reinterpret_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size()));
  EXPECT_NE(Extracted.find("/Rotate 90"), std::string::npos);

  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  // Page 1's dictionary as qpdf reads it: the same in the input and in both copies.
  const auto QpdfPage = [&](const std::string& Name, const std::string& Bytes) {
    qmtest::WriteFile(Dir / Name, Bytes);
    const std::string Path = (Dir / Name).string();
    const auto Pages = qmtest::Run({"qpdf", "--show-pages", Path});
    const size_t At = Pages.out.find("page 1: ");
    if (At == std::string::npos) return std::string("(no page 1)");
    const std::string Number = Pages.out.substr(At + 8, Pages.out.find(' ', At + 8) - At - 8);
    const std::string Object = qmtest::Run({"qpdf", "--show-object=" + Number, Path}).out;
    return Object.substr(Object.find("/MediaBox"));
  };
  const std::string Expected = QpdfPage("input.pdf", File);
  // pdftoppm cannot find the page in the input: the copies are rendered against the sound file.
  const std::string Sound = doctest::ObjectStreamFile({{3, Page, 0}, {10, "(ten)", 1}});
  EXPECT_NE(Expected.find("/Rotate 90"), std::string::npos) << Expected;
  for (const auto& [Name, Bytes] :
       {std::pair<std::string, std::string>{"saved.pdf", Saved}, {"extracted.pdf", Extracted}}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(QpdfPage(Name, Bytes), Expected);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / Name), "");
    qmtest::ExpectSamePage(Sound, 1, Bytes, 1, Name);
  }
}

// An object stream is decoded whole before one object is read from it: a small compressed one
// that inflates to the general limit would cost that much in every command. Both readers stop it
// at the lower of the object streams' own limit and the general one, say so, and still read the
// objects before the cut.
TEST(Recovery, ObjectStreamsStopAtTheirOwnSmallerLimit) {
  struct TLimits {
    const char* Name;
    int64_t General, ObjectStream;
  };
  const TLimits Cases[] = {
      {"own limit lower", 8 << 20, 64 << 10},
      {"general limit lower", 64 << 10, int64_t(64) << 20},
  };
  const std::string Bytes = doctest::ObjectStreamFile({{5, "(five)", 0}}, "", -1, std::string(4 << 20, ' '));
  const std::string Words = "object-stream size limit of 65536 decoded bytes";
  for (const TLimits& C : Cases) {
    SCOPED_TRACE(C.Name);
    engine::TScopedEngineLimits Limits;
    engine::EngineLimits().MaxDecodedStreamSize = C.General;
    engine::EngineLimits().MaxObjectStreamSize = C.ObjectStream;
    {
      engine::TPDFDocument Doc;
      const TPDFDiagnostics& D = ReadWithDocument(Doc, Bytes);
      ASSERT_TRUE(D.Has(TPDFDiagnosticKind::DecodeCutShort)) << Listed(D);
      EXPECT_NE(Listed(D).find(Words), std::string::npos) << Listed(D);
      engine::TPDFIndObj* Five = Doc.FindIndObj(5);
      ASSERT_NE(Five, nullptr);
      ASSERT_NE(Five->GetObject(), nullptr);
      EXPECT_EQ(Five->GetObject()->WriteToString(), "(five)");
    }
    platform::TMemoryStream In;
    std::unique_ptr<engine::TSmartPDFReader> Reader;
    const TPDFDiagnostics& D = ReadWithReader(In, Reader, Bytes);
    ASSERT_TRUE(D.Has(TPDFDiagnosticKind::DecodeCutShort)) << Listed(D);
    EXPECT_NE(Listed(D).find(Words), std::string::npos) << Listed(D);
    engine::TPDFObject* Five = Reader->GetObject(5);
    ASSERT_NE(Five, nullptr);
    EXPECT_EQ(Five->WriteToString(), "(five)");
  }
}

namespace {

TEST(Recovery, ObjectStreamHeadersReadAlikeWhateverTheirForm) {
  // Plain headers are read without the object parser; the others through it. Both give the same
  // numbers, and an object found by its number when its row's position is stale.
  struct TCase {
    const char* Header;
    bool Valid;
    std::vector<int64_t> Numbers, Starts;
  } Cases[] = {
      {"10 0 11 7 ", true, {10, 11}, {0, 7}},
      {"\r\n 0010\t0\f11 7 12", true, {10, 11}, {0, 7}},
      {"10 0 % a comment\n11 7 ", true, {10, 11}, {0, 7}},
      {"10 0.0 11 7 ", true, {10, 11}, {0, 7}},
      {"10 0 11 ", false, {}, {}},
      {"10 0 11 7 R", false, {}, {}},
      {"10 /Name 11 7 ", true, {10, 11}, {0, 7}},
      {"10 0 1234567890123456 7 ", true, {10, 1234567890123456}, {0, 7}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Header);
    engine::TPDFStructure Arena;
    engine::TPDFDictionary* Dict =
        Arena.ParseObject("<< /Type /ObjStm /N 2 /First " + std::to_string(std::string(C.Header).size()) + " >>")
            ->AsDictionary();
    const std::string Data = std::string(C.Header) + "(a)    (b)";
    engine::TObjectStreamIndex Index;
    engine::ReadObjectStreamIndex(Dict, Data, Index);
    ASSERT_EQ(Index.Valid, C.Valid);
    if (!C.Valid) continue;
    EXPECT_EQ(Index.Numbers, C.Numbers);
    EXPECT_EQ(Index.Starts, C.Starts);
    std::string Text, Why;
    if (C.Numbers[1] <= 2147483647) {
      ASSERT_TRUE(engine::ObjectStreamText(Index, Data, 0, static_cast<int32_t>(C.Numbers[1]), Text, Why)) << Why;
      EXPECT_EQ(Text, "(b)");
    }
    EXPECT_FALSE(engine::ObjectStreamText(Index, Data, 0, 99, Text, Why));
  }
}

}  // namespace
