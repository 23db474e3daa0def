// Document save: the exact file format, the table rows, the trailer, and saves that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using doctest::LoadBytes;
using doctest::OnePageFile;
using engine::TPDFDocument;

// The target path as the document's save call takes it (the test folders are ASCII).
std::u16string SavePath(const std::filesystem::path& P) {
  const std::string S = P.string();
  return std::u16string(S.begin(), S.end());
}

TEST(DocumentSave, ExactBytes) {
  xreftest::TPdfBuilder B("%PDF-1.6\n");
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "<</Length 3>>stream\nabc\nendstream");
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, doctest::Finish(B, "/ID [<01> <02>]")), 0);
  const std::string Out = Doc.SaveToString();
  const std::string O1 = "1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n";
  const std::string O2 = "2 0 obj\n<<\n/Type /Pages\n/Kids [ ]\n/Count 0\n>>\nendobj\n";
  const std::string O3 = "3 0 obj\n<<\n/Length 3\n>>\nstream\nabc\nendstream\nendobj\n";
  const std::string Head = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n";
  const size_t P1 = Head.size(), P2 = P1 + O1.size(), P3 = P2 + O2.size(), X = P3 + O3.size();
  char Rows[200];
  std::snprintf(Rows, sizeof Rows, "%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n", P1, P2, P3);
  const std::string Expected = Head + O1 + O2 + O3 + "xref\n0 4\n0000000000 65535 f \n" + Rows +
                               "trailer\n<<\n/Size 4\n/Root 1 0 R\n/ID [ <01> <02> ]\n>>\nstartxref\n" +
                               std::to_string(X) + "\n%%EOF\n";
  EXPECT_EQ(Out, Expected);
  EXPECT_EQ(Doc.FileSize, static_cast<int32_t>(Out.size()));
}

TEST(DocumentSave, NumbersWithoutAnObjectGetFreeRows) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "(five)"}, {7, "(seven)"}})), 0);
  const auto Rows = doctest::TableRows(Doc.SaveToString());
  ASSERT_EQ(Rows.size(), 8u);
  EXPECT_EQ(Rows.at(0), "0000000000 65535 f");
  EXPECT_EQ(Rows.at(6), "0000000000 00000 f");
  EXPECT_EQ(Rows.at(7).substr(11), "00000 n");
}

TEST(DocumentSave, GenerationsAboveFiveDigitsAreClamped) {
  // A rebuilt index takes the generation from the header, whatever its size.
  xreftest::TPdfBuilder B = doctest::OnePageBuilder();
  B.Obj(5, "(five)", 233245);
  std::string F = doctest::Finish(B);
  F.replace(F.rfind("startxref\n") + 10, 1, "x");
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  ASSERT_TRUE(Doc.Rebuilt);
  const std::string Out = Doc.SaveToString();
  EXPECT_EQ(doctest::TableRows(Out).at(5).substr(11), "65535 n");
  EXPECT_NE(Out.find("\n5 65535 obj\n(five)"), std::string::npos);
}

TEST(DocumentSave, SparseNumbersGetASubsectionPerRun) {
  // Object 8,000,000 among a handful: the table keeps to the objects, not to the numbers.
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "(five)"}, {8000000, "(far)"}}, "", true)), 0);
  const std::string Out = Doc.SaveToString();
  EXPECT_LT(Out.size(), 2000u);
  const std::string Table = Out.substr(Out.rfind("\nxref\n"));
  EXPECT_EQ(Table.rfind("\nxref\n0 6\n0000000000 65535 f \n", 0), 0u) << Table;
  EXPECT_NE(Table.find("\n8000000 1\n"), std::string::npos) << Table;
  EXPECT_NE(Out.find("/Size 8000001"), std::string::npos);
  TPDFDocument Again;
  ASSERT_EQ(LoadBytes(Again, Out), 0);
  EXPECT_FALSE(Again.Rebuilt);
  EXPECT_EQ(Again.FindIndObj(8000000)->GetObject()->WriteToString(), "(far)");
  // Numbers up to the largest Integer are kept: nothing a file holds is dropped by a save.
  for (const int32_t Far : {9000000, 2147483647}) {
    SCOPED_TRACE(Far);
    TPDFDocument Beyond;
    ASSERT_EQ(LoadBytes(Beyond, OnePageFile({{Far, "(beyond)"}}, "", true)), 0);
    const std::string Saved = Beyond.SaveToString();
    EXPECT_LT(Saved.size(), 2000u);
    TPDFDocument Read;
    ASSERT_EQ(LoadBytes(Read, Saved), 0);
    EXPECT_FALSE(Read.Rebuilt);
    ASSERT_NE(Read.FindIndObj(Far), nullptr);
    EXPECT_EQ(Read.FindIndObj(Far)->GetObject()->WriteToString(), "(beyond)");
  }
  // A page listed twice beside the largest number: its second place still gets a page of its own.
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  B.Obj(2147483647, "(last)");
  const std::string Twice = doctest::Finish(B, "", true);
  TPDFDocument Full;
  ASSERT_EQ(LoadBytes(Full, Twice), 0);
  const std::string Saved = Full.SaveToString();
  TPDFDocument Read;
  ASSERT_EQ(LoadBytes(Read, Saved), 0);
  EXPECT_FALSE(Read.Rebuilt);
  ASSERT_EQ(Read.GetPageCount(), 2);
  // (qpdf takes no Size above the largest Integer, so it is no judge of this file.)
  EXPECT_EQ(Saved.find("/Kids [3 0 R 3 0 R]"), std::string::npos);
}

TEST(DocumentSave, NewNumbersAreCheckedBeforeUse) {
  // Past the last number but one, new objects take the numbers the file left free below: the
  // highest number there is stays unused, so that the saved file's Size is still an Integer.
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{2147483646, "(last but one)"}}, "", true)), 0);
  EXPECT_EQ(Doc.NewIndirectObject(Doc.Arena->NewString("title", false), true)->ObjectNumber, 5);
  EXPECT_EQ(Doc.NewIndirectObject(Doc.Arena->NewString("more", false), true)->ObjectNumber, 6);
  const std::string Saved = Doc.SaveToString();
  EXPECT_EQ(Saved.find("-2147483648"), std::string::npos);
  EXPECT_NE(Saved.find("/Size 2147483647"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfComplaint(Saved), "");
  TPDFDocument Read;
  ASSERT_EQ(LoadBytes(Read, Saved), 0);
  ASSERT_NE(Read.FindIndObj(6), nullptr);
  EXPECT_EQ(Read.FindIndObj(6)->GetObject()->WriteToString(), "(more)");
  // Where no number is left, a new object fails instead of wrapping round to a negative number.
  engine::TScopedEngineLimits Limits;
  engine::EngineLimits().MaxObjectNumber = 7;
  EXPECT_THROW(Doc.NewIndirectObject(Doc.Arena->NewString("none", false), true), engine::EPDFLimitReached);
}

TEST(DocumentSave, SizeFollowsTheTableAndXRefStmIsDropped) {
  std::string F = OnePageFile({{9, "(nine)"}}, "/XRefStm 0 /Custom (kept)");
  F.replace(F.find("/Size 10"), 8, "/Size 3 ");
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  const std::string Out = Doc.SaveToString();
  const std::string Trailer = Out.substr(Out.rfind("trailer\n"));
  EXPECT_NE(Trailer.find("/Size 10\n"), std::string::npos) << Trailer;
  EXPECT_EQ(Trailer.find("XRefStm"), std::string::npos);
  EXPECT_NE(Trailer.find("/Custom (kept)"), std::string::npos);
}

TEST(DocumentSave, ObjectStreamsAreWrittenOut) {
  // Objects 10-12 in object stream 9.
  const std::string File = doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(11th)", 1}, {12, "<< /K 12 >>", 2}});
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, File), 0);
  const std::string Out = Doc.SaveToString();
  const auto Table = doctest::TableRows(Out);
  ASSERT_EQ(Table.size(), 21u);
  EXPECT_EQ(Table.at(9), "0000000000 00000 f");
  EXPECT_EQ(Out.find("/ObjStm"), std::string::npos);
  EXPECT_NE(Out.find("\n11 0 obj\n(11th)\nendobj\n"), std::string::npos);
  // The saved file reads back with the same values and a classic table.
  TPDFDocument Again;
  ASSERT_EQ(LoadBytes(Again, Out), 0);
  EXPECT_FALSE(Again.Rebuilt);
  EXPECT_EQ(Again.FindIndObj(12)->GetObject()->WriteToString(), "<<\n/K 12\n>>\n");
}

TEST(DocumentSave, WhatTheSaveParsesIsNotKept) {
  // An object stream that lists its objects out of number order, an edited object that was in use
  // before the save, and objects nobody had parsed.
  const std::string File = doctest::ObjectStreamFile(
      {{10, "(ten)", 0}, {12, "<< /K 12 >>", 1}, {14, "[1 2 3]", 2}, {11, "(11th)", 3}, {13, "/Thirteen", 4}});
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, File), 0);
  engine::TPDFObject* Edited = Doc.FindIndObj(11)->GetObject();
  Edited->AsString()->SetValue("eleven");
  const int32_t Objects = Doc.Arena->GetObjectCount();
  const size_t Streams = Doc.GetObjectStreamCount();
  const std::string Out = Doc.SaveToString();
  EXPECT_NE(Out.find("\n11 0 obj\n(eleven)\nendobj\n"), std::string::npos);
  EXPECT_NE(Out.find("\n14 0 obj\n[ 1 2 3 ]\nendobj\n"), std::string::npos);
  // Only what was in use stays parsed (the decoded object stream, a cache, may go too), and the
  // edited object keeps its value.
  EXPECT_LE(Doc.Arena->GetObjectCount(), Objects);
  EXPECT_LE(Doc.GetObjectStreamCount(), Streams);
  EXPECT_EQ(Doc.FindIndObj(11)->GetObject(), Edited);
  // What was dropped parses again on its next use, and a second save writes the same file.
  EXPECT_EQ(Doc.FindIndObj(12)->GetObject()->WriteToString(), "<<\n/K 12\n>>\n");
  EXPECT_EQ(Doc.SaveToString(), Out);
  TPDFDocument Again;
  ASSERT_EQ(LoadBytes(Again, Out), 0);
  EXPECT_FALSE(Again.Rebuilt);
  for (int32_t n : {10, 11, 12, 13, 14}) EXPECT_NE(Again.FindIndObj(n), nullptr) << n;
  EXPECT_EQ(Again.FindIndObj(13)->GetObject()->WriteToString(), "/Thirteen");
}

TEST(DocumentSave, NewObjectsAndEditsAreSaved) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile()), 0);
  engine::TPDFIndRef* Ref = Doc.MakeIndirect(Doc.Arena->NewString("hello", false));
  Doc.GetRoot()->SetValue("Extra", Ref);
  TPDFDocument Again;
  ASSERT_EQ(LoadBytes(Again, Doc.SaveToString()), 0);
  EXPECT_EQ(Again.GetRoot()->GetValue("Extra", true)->WriteToString(), "(hello)");
  EXPECT_EQ(Again.Trailer->GetIntegerValue("Size", 0), 6);
}

TEST(DocumentSave, NumbersKeepTheirDecimals) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "[773.29999 0.000001 -12.5 1234567 .00048828125]"},
                                        {6, "[0.5 12345678901234.5]"}})),
            0);
  const std::string Out = Doc.SaveToString();
  EXPECT_NE(Out.find("[ 773.29999 0.000001 -12.5 1234567 0.000488281 ]"), std::string::npos);
  // An object with a number too large for nine decimals is written with fewer, not lost.
  EXPECT_NE(Out.find("[ 0.5 12345678901234.5 ]"), std::string::npos);
  EXPECT_EQ(Doc.Arena->Decimals, 4);  // only the save writes with more
}

// A stream that accepts Limit bytes and then fails, like a full disk.
class TFailingStream : public platform::TMemoryStream {
 public:
  explicit TFailingStream(int64_t Limit) : limit_(Limit) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (Size() + Count > limit_) return 0;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  int64_t limit_;
};

TEST(DocumentSave, FailingStreamGivesFalse) {
  std::string Big(3 << 20, 'x');  // more than one write chunk, so the failure hits mid-file
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, doctest::StreamBody(Big)}})), 0);
  TFailingStream S(1 << 20);
  EXPECT_FALSE(Doc.Save(S, false));
  EXPECT_LE(S.Size(), 1 << 20);
  // The reason names the object being written and where the output stood.
  EXPECT_EQ(Doc.LastFailure, engine::TPDFFailureKind::Output);
  EXPECT_EQ(Doc.LastError.rfind("object 5 0, output offset ", 0), 0u) << Doc.LastError;
  // The document is still whole and saves in full elsewhere.
  platform::TMemoryStream Full;
  EXPECT_TRUE(Doc.Save(Full, false));
  EXPECT_GT(Full.Size(), 3 << 20);
  EXPECT_TRUE(Doc.LastError.empty());
}

TEST(DocumentSave, AnObjectThatCannotBeWrittenIsNamed) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "[1 2 3]"}})), 0);
  // An array that holds itself cannot be written out.
  engine::TPDFArray* A = Doc.FindIndObj(5)->GetObject()->AsArray();
  ASSERT_NE(A, nullptr);
  A->Add(A);
  platform::TMemoryStream S;
  EXPECT_FALSE(Doc.Save(S, false));
  EXPECT_EQ(Doc.LastFailure, engine::TPDFFailureKind::DamagedInput);
  EXPECT_EQ(Doc.LastError.rfind("object 5 0, output offset ", 0), 0u) << Doc.LastError;
  EXPECT_NE(Doc.LastError.find("contains itself"), std::string::npos) << Doc.LastError;
}

TEST(DocumentSave, SaveToFileReplacesTheTargetOnlyWhenComplete) {
  qmtest::TempDir Dir;
  const auto Target = Dir / "out.pdf";
  qmtest::WriteFile(Target, "old contents");
  ::chmod(Target.c_str(), 0640);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile()), 0);
  ASSERT_TRUE(Doc.SaveToFile(SavePath(Target)));
  EXPECT_EQ(qmtest::ReadFile(Target), Doc.SaveToString());
  struct stat St;
  ASSERT_EQ(::stat(Target.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0640u);

  // A document that cannot be written (an array holding itself, outside any dictionary): the save
  // fails and the old file stays byte for byte, with no temp file left behind.
  const std::string Before = qmtest::ReadFile(Target);
  TPDFArray* Loop = Doc.Arena->NewArray();
  Loop->Add(Loop);
  Doc.MakeIndirect(Loop);
  EXPECT_FALSE(Doc.SaveToFile(SavePath(Target)));
  EXPECT_EQ(qmtest::ReadFile(Target), Before);
  size_t Files = 0;
  for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Dir.path())) ++Files;
  EXPECT_EQ(Files, 1u);
}

// Root writes into any folder: as root, a user of no privilege who owns the folder saves.
TEST(DocumentSave, SaveToFileInAFolderThatCannotBeWritten) {
  const qmtest::TReachableFolder Dir;
  const auto Sub = Dir / "locked";
  std::filesystem::create_directory(Sub);
  qmtest::WriteFile(Sub / "out.pdf", "old");
  if (qmtest::CanActAsOtherUsers()) ASSERT_EQ(::chown(Sub.c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  ::chmod(Sub.c_str(), 0500);
  const std::string Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
                             TPDFDocument Doc;
                             if (LoadBytes(Doc, OnePageFile()) != 0) return std::string("not loaded");
                             try {
                               Doc.SaveToFile(SavePath(Sub / "out.pdf"));
                             } catch (const platform::EFCreateError&) {
                               return std::string("refused");
                             }
                             return std::string("saved");
                           }).Answer;
  EXPECT_EQ(Said, "refused");
  EXPECT_EQ(qmtest::ReadFile(Sub / "out.pdf"), "old");
  ::chmod(Sub.c_str(), 0700);
}

TEST(DocumentSave, SaveToFileInAMissingFolderRaises) {
  qmtest::TempDir Dir;
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile()), 0);
  EXPECT_THROW(Doc.SaveToFile(SavePath(Dir / "no" / "such" / "out.pdf")), platform::EFCreateError);
}

TEST(DocumentSave, SavedFilesPassTheCheck) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  TPDFDocument Doc;
  Doc.NewDocument();
  ASSERT_TRUE(Doc.SaveToFile(SavePath(Dir / "new.pdf")));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "new.pdf"), "");
}

}  // namespace
