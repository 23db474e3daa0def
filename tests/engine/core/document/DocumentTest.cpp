// Document load: header, index, repairs, rebuild, object list, new objects, catalog and root; a
// file on disk read where needed, as the same bytes in memory, also when it changes while open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <new>

#include "engine/core/document/Document.h"
#include "engine/core/text/Unicode.h"
#include "platform/files/InPlaceWrite.h"
#include "platform/files/KeptVersions.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/support/KeptCopies.h"
#include "tests/support/TestSupport.h"

namespace {

using doctest::LoadBytes;
using doctest::OnePageFile;
using engine::TPDFDocument;

TEST(DocumentLoad, OnePageFileLoads) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile()), 0);
  EXPECT_EQ(Doc.Version, "1.4");
  EXPECT_EQ(Doc.IndObjs.size(), 4u);
  EXPECT_EQ(Doc.GetPageCount(), 1);
  EXPECT_FALSE(Doc.Rebuilt);
  EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
  EXPECT_EQ(Doc.GetEncryptionState(), 0);
}

TEST(DocumentLoad, TheLookUpTakesTheLastCopyOfANumber) {
  // A rebuilt index keeps every header it finds; a number met twice names the later object, whether
  // the numbers are close together or far apart.
  const std::string Head =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 "
      ">>\nendobj\n5 0 obj\n(first)\nendobj\n";
  const std::string Tail = "5 0 obj\n(second)\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
  for (const std::string& Far : {std::string(), std::string("2000000000 0 obj\n(far)\nendobj\n")}) {
    SCOPED_TRACE(Far.empty() ? "close numbers" : "far numbers");
    TPDFDocument Doc;
    ASSERT_EQ(LoadBytes(Doc, Head + Far + Tail), 0);
    EXPECT_TRUE(Doc.Rebuilt);
    ASSERT_NE(Doc.FindIndObj(5), nullptr);
    EXPECT_EQ(Doc.FindIndObj(5)->GetObject()->WriteToString(), "(second)");
    EXPECT_EQ(Doc.FindIndObj(4), nullptr);
    EXPECT_EQ(Doc.FindIndObj(6), nullptr);
    EXPECT_NE(Doc.FindIndObj(1), nullptr);
    if (!Far.empty()) {
      EXPECT_EQ(Doc.FindIndObj(2000000000)->GetObject()->WriteToString(), "(far)");
    }
    // A new object takes the number after the highest.
    EXPECT_EQ(Doc.NewIndirectObject(Doc.Arena->NewNull(), true)->ObjectNumber, Far.empty() ? 6 : 2000000001);
    EXPECT_EQ(Doc.FindIndObj(5)->GetObject()->WriteToString(), "(second)");
  }
}

TEST(DocumentLoad, UnreadableInputsGiveTwoAndClear) {
  const std::string Good = OnePageFile();
  const std::vector<std::pair<const char*, std::string>> Cases = {
      {"empty", ""},
      {"no header", "%PDX-1.4\n" + Good.substr(9)},
      {"header without a version", "%PDF-x\n" + Good.substr(9)},
      {"version with two dots", "%PDF-1.4.1\n" + Good.substr(11)},
      {"no page tree", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"},
      {"binary junk", std::string(5000, '\xff')},
  };
  for (const auto& [Name, Bytes] : Cases) {
    SCOPED_TRACE(Name);
    TPDFDocument Doc;
    EXPECT_EQ(LoadBytes(Doc, Bytes), 2);
    EXPECT_TRUE(Doc.IndObjs.empty());
    EXPECT_TRUE(Doc.FileData.empty());
    // The reason stays for the caller.
    EXPECT_EQ(Doc.LastFailure, engine::TPDFFailureKind::DamagedInput);
    EXPECT_FALSE(Doc.LastError.empty());
  }
  TPDFDocument Doc;
  Doc.Diagnostics.FileName = "in.pdf";
  EXPECT_EQ(LoadBytes(Doc, "%PDX-1.4\n" + Good.substr(9)), 2);
  EXPECT_EQ(Doc.LastError, "'in.pdf': no PDF header in the first 1024 bytes");
  EXPECT_EQ(LoadBytes(Doc, Good), 0);
  EXPECT_TRUE(Doc.LastError.empty());
  EXPECT_EQ(Doc.LastFailure, engine::TPDFFailureKind::None);
}

TEST(DocumentLoad, OutOfMemoryPassesAndOtherStreamFailuresAreUnreadable) {
  // A stream that fails when read: out of memory reaches the caller, anything else is a file that
  // cannot be read, with its reason.
  class TFailingRead : public platform::TStream {
   public:
    explicit TFailingRead(bool AOutOfMemory) : outOfMemory_(AOutOfMemory) {}
    int32_t Read(void*, int32_t) override {
      if (outOfMemory_) throw std::bad_alloc();
      throw platform::EReadError("device gone");
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }
    int64_t Size() override { return 100; }

   private:
    bool outOfMemory_;
  };
  TPDFDocument Doc;
  TFailingRead OutOfMemory(true);
  EXPECT_THROW(Doc.LoadFromStream(OutOfMemory, u""), std::bad_alloc);
  EXPECT_TRUE(Doc.FileData.empty());
  TFailingRead Gone(false);
  EXPECT_EQ(Doc.LoadFromStream(Gone, u""), 2);
  EXPECT_NE(Doc.LastError.find("device gone"), std::string::npos) << Doc.LastError;
  // The document is whole afterwards.
  EXPECT_EQ(LoadBytes(Doc, OnePageFile()), 0);
}

TEST(DocumentLoad, PostScriptWrapperHeader) {
  std::string F = OnePageFile();
  F.replace(0, 9, "%!PS-Adobe-3.0 PDF-1.3\n");
  // The offsets now count 14 bytes too far; the header search tolerates no such shift, so rebuild
  // finds the objects.
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  EXPECT_EQ(Doc.Version, "1.3");
}

TEST(DocumentLoad, JunkBeforeTheHeader) {
  const std::string Good = OnePageFile();
  // Within the first 1024 bytes the header is found; the offsets then miss and the scan finds the
  // objects.
  TPDFDocument Near;
  ASSERT_EQ(LoadBytes(Near, std::string(300, 'J') + Good), 0);
  EXPECT_EQ(doctest::StreamData(Near, 4), doctest::kPageContent);
  // Further away the first parse fails; the retry drops the junk and the offsets fit again.
  TPDFDocument Far;
  ASSERT_EQ(LoadBytes(Far, std::string(1500, 'J') + Good), 0);
  EXPECT_EQ(Far.FileData.substr(0), Good);
  EXPECT_FALSE(Far.Rebuilt);
  EXPECT_EQ(doctest::StreamData(Far, 4), doctest::kPageContent);
}

TEST(DocumentLoad, StartXRefPointingNowhereRebuilds) {
  std::string F = OnePageFile();
  const size_t At = F.rfind("startxref\n") + 10;
  F.replace(At, F.find('\n', At) - At, "999999");
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  EXPECT_TRUE(Doc.Rebuilt);
  EXPECT_EQ(Doc.IndObjs.size(), 4u);
  EXPECT_EQ(Doc.Trailer->GetIntegerValue("Size", 0), 5);
  EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
}

TEST(DocumentLoad, TableNumberedFromOneIsCorrected) {
  xreftest::TPdfBuilder B = doctest::OnePageBuilder();
  // Rows for 1..4 written as a subsection starting at 2 (no row for object 0).
  xreftest::TPdfBuilder::TSub Sub{2, {}};
  for (int n = 1; n <= 4; ++n) Sub.Rows.emplace_back(B.Offsets[n], 0, 'n');
  const int64_t X = B.Table({Sub}, "<< /Size 5 /Root 1 0 R >>");
  B.StartXRef(X);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, B.Data), 0);
  EXPECT_FALSE(Doc.Rebuilt);
  ASSERT_NE(Doc.FindIndObj(4), nullptr);
  EXPECT_EQ(Doc.FindIndObj(5), nullptr);
  EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
}

TEST(DocumentLoad, AllOffsetsZeroRebuilds) {
  xreftest::TPdfBuilder B = doctest::OnePageBuilder({{5, "(five)"}, {6, "(six)"}});
  xreftest::TPdfBuilder::TSub Sub{0, {{0, 65535, 'f'}}};
  for (int n = 1; n <= 6; ++n) Sub.Rows.emplace_back(0, 0, 'n');
  const int64_t X = B.Table({Sub}, "<< /Size 7 /Root 1 0 R >>");
  B.StartXRef(X);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, B.Data), 0);
  EXPECT_TRUE(Doc.Rebuilt);
  EXPECT_EQ(Doc.FindIndObj(6)->GetObject()->WriteToString(), "(six)");
}

TEST(DocumentLoad, RowsWithBadOffsetsFindTheirObjectsByScan) {
  // The table reads, but the page-tree root's row points at the header: a scan finds the object.
  xreftest::TPdfBuilder B = doctest::OnePageBuilder();
  auto Rows = B.AllRows(4);
  std::get<0>(Rows[0].Rows[2]) = 0;
  const int64_t X = B.Table(Rows, "<< /Size 5 /Root 1 0 R >>");
  B.StartXRef(X);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, B.Data), 0);
  EXPECT_FALSE(Doc.Rebuilt);
  EXPECT_TRUE(Doc.FindIndObj(2)->GetObject()->IsDictionary());
}

TEST(DocumentLoad, MissingTrailerRootIsFoundAfterRebuild) {
  // An update's trailer without Root, and no usable startxref: the catalog is taken from the file.
  // Every object is parsed to find it; only the catalog and what the load uses stay parsed.
  std::vector<doctest::TExtra> Extra;
  for (int32_t n = 5; n < 205; ++n) Extra.push_back({n, "<< /Kind /Filler /N " + std::to_string(n) + " >>"});
  std::string F = OnePageFile(Extra);
  F.replace(F.rfind("/Root 1 0 R"), 11, "           ");
  F.replace(F.rfind("startxref\n") + 10, 1, "x");
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  EXPECT_TRUE(Doc.Rebuilt);
  EXPECT_EQ(Doc.GetPageCount(), 1);
  EXPECT_LT(Doc.Arena->GetObjectCount(), 200);
  EXPECT_EQ(Doc.FindIndObj(204)->GetObject()->WriteToString(), "<<\n/Kind /Filler\n/N 204\n>>\n");
}

TEST(DocumentLoad, NewObjectsTakeTheNextNumbers) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{40, "(forty)"}})), 0);
  engine::TPDFIndRef* A = Doc.MakeIndirect(Doc.Arena->NewString("a", false));
  engine::TPDFIndRef* B = Doc.MakeIndirect(Doc.Arena->NewString("b", false));
  EXPECT_EQ(A->RefNumber, 41);
  EXPECT_EQ(B->RefNumber, 42);
  EXPECT_EQ(A->RefGeneration, 0);
  EXPECT_EQ(Doc.Trailer->GetIntegerValue("Size", 0), 43);
  EXPECT_EQ(Doc.FindIndObj(42)->GetObject()->WriteToString(), "(b)");
  // The arena's add-object event does the same.
  int32_t N = 0, G = -1;
  Doc.Arena->OnAddObject(nullptr, N, G, Doc.Arena->NewNull());
  EXPECT_EQ(N, 43);
  EXPECT_EQ(G, 0);
}

TEST(DocumentLoad, CatalogPointingAtAPageUsesTheLastPagesNode) {
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 3 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string F = doctest::Finish(B);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  EXPECT_EQ(Doc.GetPagesRoot(), Doc.FindIndObj(2)->GetObject());
}

TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
  // The linearization dictionary comes first, as linearized files have it.
  xreftest::TPdfBuilder L;
  L.Obj(9, "<< /Linearized 1 /L 1234 /N 1 >>");
  L.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  L.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  L.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string F = doctest::Finish(L);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  engine::TPDFObject* V = Doc.FindIndObj(9)->GetObject();
  ASSERT_TRUE(V->IsDictionary());
  EXPECT_EQ(V->AsDictionary()->GetCount(), 0);
}

TEST(DocumentLoad, CrossReferenceStreamDictionaryServesAsTrailer) {
  xreftest::TPdfBuilder B = doctest::OnePageBuilder();
  std::string Rows = xreftest::Field(0, 1) + xreftest::Field(0, 2) + xreftest::Field(255, 1);
  for (int n = 1; n <= 4; ++n)
    Rows += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Offsets[n]), 2) + xreftest::Field(0, 1);
  const int64_t At = B.Pos();
  Rows += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(At), 2) + xreftest::Field(0, 1);
  B.XRefStream(5, "/Size 6 /W [1 2 1] /Root 1 0 R /Info 1 0 R", Rows);
  B.StartXRef(At);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, B.Data), 0);
  EXPECT_FALSE(Doc.Rebuilt);
  for (const char* Key : {"Type", "W", "Index", "Length", "Filter", "Prev"})
    EXPECT_EQ(Doc.Trailer->GetValue(Key), nullptr) << Key;
  EXPECT_NE(Doc.Trailer->GetValue("Info"), nullptr);
  EXPECT_EQ(Doc.Trailer->GetIntegerValue("Size", 0), 6);
}

TEST(DocumentLoad, DuplicateNumbersAfterRebuildResolveToTheLastCopy) {
  // An incremental update that changes object 4, then a damaged startxref.
  xreftest::TPdfBuilder B = doctest::OnePageBuilder();
  B.Obj(4, doctest::StreamBody("1 0 0 rg 0 0 9 9 re f"));
  std::string F = doctest::Finish(B);
  F.replace(F.rfind("startxref\n") + 10, 1, "x");
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  EXPECT_TRUE(Doc.Rebuilt);
  EXPECT_EQ(doctest::StreamData(Doc, 4), "1 0 0 rg 0 0 9 9 re f");
}

TEST(DocumentLoad, RemoveAndDecryptObjectTreeEvents) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "[6 0 R 1 0 R]"}, {6, "[5 0 R]"}})), 0);
  Doc.DecryptObjectTree(5);  // a reference loop: each object visited once
  EXPECT_TRUE(Doc.FindIndObj(6)->Loaded);
  Doc.RemoveIndirectObject(6, 0);
  EXPECT_EQ(Doc.FindIndObj(6), nullptr);
  EXPECT_NE(Doc.FindIndObj(5), nullptr);
}

TEST(DocumentLoad, NewDocumentHasItsFourObjects) {
  TPDFDocument Doc;
  Doc.NewDocument();
  EXPECT_EQ(Doc.Version, "1.4");
  EXPECT_EQ(Doc.FindIndObj(1)->GetObject()->AsDictionary()->GetTypeName(), "Pages");
  EXPECT_EQ(Doc.FindIndObj(2)->GetObject()->AsDictionary()->GetTypeName(), "Page");
  EXPECT_EQ(Doc.FindIndObj(3)->GetObject()->AsDictionary()->GetTypeName(), "Catalog");
  EXPECT_TRUE(Doc.FindIndObj(4)->GetObject()->IsDictionary());
  EXPECT_EQ(Doc.Trailer->GetIntegerValue("Size", 0), 5);
  EXPECT_EQ(Doc.FindIndObj(2)->GetObject()->AsDictionary()->GetValue("MediaBox")->WriteToString(), "[ 0 0 612 792 ]");
  engine::TPDFObject* ID = Doc.Trailer->GetValue("ID");
  ASSERT_TRUE(ID != nullptr && ID->IsArray());
  EXPECT_EQ(ID->AsArray()->GetItem(0)->AsString()->Value.size(), 16u);
  EXPECT_EQ(Doc.GetPageCount(), 1);
}

TEST(DocumentLoad, LargerThanTwoGigabytesIsRefused) {
  // A stream that claims a size the 32-bit object list cannot address is refused before reading.
  class THugeStream : public platform::TStream {
   public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }
    int64_t Size() override { return int64_t(3) << 30; }
  } S;
  TPDFDocument Doc;
  EXPECT_EQ(Doc.LoadFromStream(S, u""), 2);
  EXPECT_EQ(Doc.LastFailure, engine::TPDFFailureKind::LimitReached);
  EXPECT_NE(Doc.LastError.find("larger than 2 GiB"), std::string::npos) << Doc.LastError;
}

}  // namespace

namespace {

// Damage done to real files: each variant loads (through the rebuild when needed) or fails with 2;
// a loaded one saves and its copy loads again. Nothing may crash or hang.
TEST(DocumentLoad, DamagedCorpusFilesLoadOrFailCleanly) {
  const auto Files = qmtest::CorpusFiles("pdf/basic", ".pdf");
  const auto More = qmtest::CorpusFiles("pdf/xref-stream", ".pdf");
  std::vector<std::filesystem::path> Sample;
  for (const auto* List : {&Files, &More})
    for (size_t i = 0; i < List->size(); i += 3) Sample.push_back((*List)[i]);
  if (Sample.empty()) QM_SKIP_CORPUS("no corpus files");
  for (const auto& File : Sample) {
    const std::string Bytes = qmtest::ReadFile(File);
    const std::vector<std::pair<const char*, std::string>> Variants = {
        {"cut at 30%", xreftest::CutAt(Bytes, 30)},
        {"cut at 90%", xreftest::CutAt(Bytes, 90)},
        {"startxref zeroed", xreftest::ZeroStartXRef(Bytes)},
        {"newest section removed", xreftest::RemoveXRefSection(Bytes)},
        {"Prev to itself", xreftest::PrevToItself(Bytes)},
        {"Prev loop", xreftest::PrevLoop(Bytes)},
        {"every 97th byte flipped",
         [&] {
           std::string D = Bytes;
           for (size_t i = 50; i < D.size(); i += 97) D[i] = static_cast<char>(~D[i]);
           return D;
         }()},
    };
    for (const auto& [Name, Damaged] : Variants) {
      SCOPED_TRACE(File.filename().string() + ": " + Name);
      TPDFDocument Doc;
      const int32_t R = LoadBytes(Doc, Damaged);
      ASSERT_TRUE(R == 0 || R == 2) << R;
      if (R != 0) continue;
      for (size_t i = 0; i < Doc.IndObjs.size(); ++i) Doc.IndObjs[i]->GetObject();
      const std::string Saved = Doc.SaveToString();
      ASSERT_FALSE(Saved.empty());
      TPDFDocument Again;
      EXPECT_EQ(LoadBytes(Again, Saved), 0);
      EXPECT_FALSE(Again.Rebuilt);
    }
  }
}

std::string ReadWhole(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// What a load tells and every object as parsed and decrypted (a save of an encrypted file is
// not comparable: its AES vectors are new each time).
std::string LoadedState(TPDFDocument& Doc, int32_t Result) {
  std::string State = "result " + std::to_string(Result) + "\n" + Doc.LastError + "\n";
  if (Result == 0) {
    for (size_t i = 0; i < Doc.IndObjs.size(); ++i) {
      engine::TPDFIndObj& Obj = *Doc.IndObjs[i];
      engine::TPDFObject* V = Obj.GetObject();
      State += std::to_string(Obj.ObjectNumber) + " " + std::to_string(Obj.Generation) + ": ";
      if (V != nullptr) V->AppendText(State);
      State += "\n";
    }
  }
  for (const auto& E : Doc.Diagnostics.Entries()) State += Doc.Diagnostics.Text(E) + "\n";
  return State;
}

TEST(DocumentLoad, AFileOnDiskLoadsAsItsBytesInMemory) {
  // Damaged files (repairs, rebuilds, scans for headers and "endstream"), encrypted ones, object
  // and cross-reference streams, leading junk.
  std::vector<std::filesystem::path> Files;
  for (const char* Folder : {"pdf/damaged", "pdf/encrypted", "pdf/xref-stream"})
    for (const auto& F : qmtest::SampleFiles(qmtest::CorpusFiles(Folder, ".pdf"), 40)) Files.push_back(F);
  if (Files.empty()) QM_SKIP_CORPUS("no pdf/damaged, pdf/encrypted or pdf/xref-stream");
  for (const auto& File : Files) {
    SCOPED_TRACE(File.filename().string());
    TPDFDocument FromDisk, FromMemory;
    FromDisk.Diagnostics.FileName = FromMemory.Diagnostics.FileName = "in.pdf";
    const int32_t DiskResult = FromDisk.LoadFromFile(File.string(), u"");
    EXPECT_FALSE(FromDisk.FileData.InMemory() && DiskResult == 0);
    const int32_t MemoryResult = LoadBytes(FromMemory, ReadWhole(File));
    EXPECT_EQ(LoadedState(FromDisk, DiskResult), LoadedState(FromMemory, MemoryResult));
  }
}

TEST(DocumentLoad, FilesThatCannotBeOpenedAreUnreadable) {
  qmtest::TempDir Dir;
  for (const std::string& Name : {(Dir / "missing.pdf").string(), Dir.path().string()}) {
    TPDFDocument Doc;
    EXPECT_EQ(Doc.LoadFromFile(Name, u""), 2);
    EXPECT_EQ(Doc.LastFailure, engine::TPDFFailureKind::DamagedInput) << Doc.LastError;
    EXPECT_TRUE(Doc.FileData.empty());
  }
}

TEST(DocumentLoad, SavingOverTheOpenFileKeepsReadingTheFileItOpened) {
  const auto Real = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Real.empty()) QM_SKIP_CORPUS("no pdf/real");
  qmtest::TempDir Dir;
  const std::filesystem::path Path = Dir / "doc.pdf";
  qmtest::CopyFixture(Real.front(), Path);
  TPDFDocument Doc;
  ASSERT_EQ(Doc.LoadFromFile(Path.string(), u""), 0);
  ASSERT_FALSE(Doc.FileData.InMemory());
  // Nothing parsed yet: the first save reads every object from the file it then replaces, the
  // second reads them again from the file as it was opened.
  std::u16string Target;
  for (char C : Path.string()) Target.push_back(static_cast<char16_t>(static_cast<unsigned char>(C)));
  ASSERT_TRUE(Doc.SaveToFile(Target)) << Doc.LastError;
  const std::string First = ReadWhole(Path);
  ASSERT_TRUE(Doc.SaveToFile(Target)) << Doc.LastError;
  EXPECT_EQ(ReadWhole(Path), First);
  EXPECT_EQ(Doc.Diagnostics.Count(), 0u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Path), "");
}

// Another program changes the file a document reads (cuts it, empties it, writes over half of it):
// every object still reads (as null where the document reads nothing more), the document says
// where it found the change, and a save refuses to write from it.
TEST(DocumentLoad, AFileChangedWhileOpenReadsNothingMoreAndIsNotSaved) {
  const auto Real = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Real.empty()) QM_SKIP_CORPUS("no pdf/real");
  const std::string Bytes = ReadWhole(Real.front());
  qmtest::TempDir Dir;
  const std::string Path = (Dir / "doc.pdf").string();
  for (const char* How : {"cut to a third", "emptied", "overwritten with its second half"}) {
    SCOPED_TRACE(How);
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    TPDFDocument Doc;
    ASSERT_EQ(Doc.LoadFromFile(Path, u""), 0);
    const std::string How_ = How;
    if (How_ == "cut to a third") {
      ASSERT_EQ(::truncate(Path.c_str(), static_cast<off_t>(Bytes.size() / 3)), 0);
    } else if (How_ == "emptied") {
      ASSERT_EQ(::truncate(Path.c_str(), 0), 0);
    } else {
      const std::string Half = Bytes.substr(Bytes.size() / 2);
      qmtest::OverwriteInPlace(Path, Half + Bytes.substr(Half.size()));
    }
    for (size_t i = 0; i < Doc.IndObjs.size(); ++i) Doc.IndObjs[i]->GetObject();
    const std::string Changed = "\"" + Path + "\" was changed by another program since it was opened";
    bool Told = false;
    for (const auto& E : Doc.Diagnostics.Entries())
      Told = Told ||
             (E.Kind == engine::TPDFDiagnosticKind::DamagedSkipped && E.Message.find(Changed) != std::string::npos);
    EXPECT_TRUE(Told);
    EXPECT_EQ(Doc.SaveToString(), "");
    EXPECT_EQ(Doc.LastError, Changed + "; nothing was written");
  }
}

}  // namespace

namespace {

// A save into a file that has a second name (so it is written in place) stopped half-way: the load
// of the file that follows names the whole version kept beside it, whether the file still loads
// or not, and the save's own message named it once.
TEST(DocumentLoad, ALoadNamesTheVersionASaveThatDidNotEndKeptBeside) {
  qmtest::TempDir Dir;
  const std::filesystem::path File = Dir / "doc.pdf";
  qmtest::WriteFile(File, OnePageFile());
  std::filesystem::create_hard_link(File, Dir / "doc-too.pdf");
  {
    TPDFDocument Doc;
    ASSERT_EQ(Doc.LoadFromFile(File.string(), u""), TPDFDocument::LoadOK);
    platform::SetInPlaceWriteProgress([](int64_t Written) { return Written > 0 ? EIO : 0; });
    std::u16string Name;
    engine::UTF8ToWide(File.string(), Name);
    const bool Saved = Doc.SaveToFile(Name);
    platform::SetInPlaceWriteProgress(nullptr);
    ASSERT_FALSE(Saved);
    const std::vector<std::string> Kept = platform::KeptVersionsOf(File.string());
    ASSERT_EQ(Kept.size(), 1u) << Doc.LastError;
    EXPECT_EQ(Doc.LastError, "Cannot write \"" + File.string() +
                                 "\" in place (to keep its other names): Input/output error. It is left part written; "
                                 "its whole new version is kept in \"" +
                                 Kept[0] + "\"");
  }
  const std::string Kept = platform::KeptVersionsOf(File.string()).at(0);
  for (const bool Readable : {true, false}) {
    if (!Readable) qmtest::WriteFile(File, "%PDF-1.4\n1 0 obj\n<< /Type /Cat");
    TPDFDocument Doc;
    const int32_t Result = Doc.LoadFromFile(File.string(), u"");
    EXPECT_EQ(Result == TPDFDocument::LoadOK, Readable);
    ASSERT_TRUE(Doc.Diagnostics.Has(engine::TPDFDiagnosticKind::KeptVersionBeside)) << Readable;
    for (const auto& D : Doc.Diagnostics.Entries())
      if (D.Kind == engine::TPDFDiagnosticKind::KeptVersionBeside)
        EXPECT_NE(D.Message.find("\"" + Kept + "\""), std::string::npos) << D.Message;
    if (!Readable) EXPECT_NE(Doc.LastError.find(Kept), std::string::npos) << Doc.LastError;
  }
}

// What a load says of the copies a save that did not end kept, by each name of the file.
std::string KeptNoticeOf(const std::filesystem::path& Name) {
  TPDFDocument Doc;
  EXPECT_EQ(Doc.LoadFromFile(Name.string(), u""), TPDFDocument::LoadOK) << Name;
  std::string Said;
  for (const auto& D : Doc.Diagnostics.Entries())
    if (D.Kind == engine::TPDFDiagnosticKind::KeptVersionBeside) Said += D.Message;
  return Said;
}

// A save through a symbolic link into a file with a second hard link elsewhere, stopped inside its
// write in place: a load by each name names the copy and says the file may be part written; once a
// later save of the file ended, it names the copy as an older version instead.
TEST(DocumentLoad, EveryNameOfTheFileNamesTheCopyOfASaveThatDidNotEndAsWhatItIs) {
  qmtest::ExpectTheCopyNamedByEveryName([](const std::string& Tag) { return OnePageFile() + "% " + Tag + "\n"; },
                                        KeptNoticeOf);
}

}  // namespace
