// File merging: two inputs joined into one file, its forms, outlines, page trees and shared
// resources read back by the direct-access reader and by qpdf where it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/direct/MergeNumbering.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Unicode.h"
#include "tests/engine/core/direct/OpenedReader.h"
#include "tests/engine/core/direct/PageExtractionFixture.h"
#include "tests/engine/core/direct/UnpackedObjects.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/engine/core/document/PageContents.h"
#include "tests/engine/core/document/QpdfJsonObjects.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace pagetest;

std::string FormPdf() {
  return BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>"},
                   {4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (x) /Rect [10 10 100 30] /P 3 0 R >>"}});
}

// A form held by reference, whose Fields and CO arrays are objects of their own.
std::string FormRefPdf() {
  return BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 8 0 R] >>"},
                   {4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [10 10 100 30] /P 3 0 R >>"},
                   {5, "<< /Fields 6 0 R /CO 7 0 R /NeedAppearances true >>"},
                   {6, "[4 0 R 8 0 R]"},
                   {7, "[8 0 R]"},
                   {8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [10 40 100 60] /P 3 0 R >>"}});
}

std::string OutlinePdf(int Items, const std::string& Title = "Item ") {
  std::vector<std::pair<int, std::string>> O = {
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /MediaBox [0 0 300 200] >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {5, "<< /Type /Outlines /First 6 0 R /Last " + std::to_string(5 + Items) + " 0 R /Count " +
              std::to_string(Items) + " >>"}};
  for (int I = 1; I <= Items; ++I) {
    std::string Item = "<< /Title (" + Title + std::to_string(I) + ") /Parent 5 0 R /Dest [3 0 R /Fit]";
    if (I > 1) Item += " /Prev " + std::to_string(5 + I - 1) + " 0 R";
    if (I < Items) Item += " /Next " + std::to_string(5 + I + 1) + " 0 R";
    O.push_back({5 + I, Item + " >>"});
  }
  return BuildPdf(O);
}

// What qpdf reads of a file's form and outline: the AcroForm's Fields and CO as written (references
// followed), its NeedAppearances, the fields' full names (sorted) and the top-level outline items
// with the page each leads to.
struct TFormAndOutlines {
  std::string Fields = "<none>", CO = "<none>";
  bool NeedAppearances = false;
  std::vector<std::string> Names;
  std::vector<std::pair<std::string, int>> Outlines;
};

TFormAndOutlines ReadBack(const fs::path& File) {
  TFormAndOutlines Out;
  const auto R = qmtest::RunCached(
      {"qpdf", "--json", "--json-key=acroform", "--json-key=outlines", "--json-key=qpdf", File.string()}, 60);
  EXPECT_EQ(R.exitCode, 0) << R.err;
  qpdfjson::TJson Doc;
  if (!qmtest::ParseJson(R.out, Doc)) {
    ADD_FAILURE() << "qpdf's JSON does not parse";
    return Out;
  }
  engine::TPDFStructure Arena;
  std::map<int64_t, std::pair<int64_t, TPDFObject*>> Listed;
  qpdfjson::TLive Live;
  qpdfjson::ReadObjects(
      R.out, Arena, [](int64_t) { return 0; }, Listed, Live);
  auto Deref = [&](TPDFObject* O) -> TPDFObject* {
    if (O == nullptr || !O->IsIndRef()) return O;
    auto It = Listed.find(O->AsIndRef()->RefNumber);
    return It == Listed.end() ? nullptr : It->second.second;
  };
  const qpdfjson::TJson* Q = Doc.Find("qpdf");
  const qpdfjson::TJson* Trailer = Q && Q->items.size() > 1 ? Q->items[1].Find("trailer") : nullptr;
  TPDFObject* T = Trailer && Trailer->Find("value") ? qpdfjson::FromJson(*Trailer->Find("value"), Arena) : nullptr;
  TPDFObject* Root = T ? Deref(T->AsDictionary()->GetValue("Root")) : nullptr;
  TPDFObject* Form = Root && Root->IsDictionary() ? Deref(Root->AsDictionary()->GetValue("AcroForm")) : nullptr;
  if (Form && Form->IsDictionary()) {
    Out.Fields = Text(Deref(Form->AsDictionary()->GetValue("Fields")));
    Out.CO = Text(Deref(Form->AsDictionary()->GetValue("CO")));
  }
  if (const qpdfjson::TJson* A = Doc.Find("acroform")) {
    Out.NeedAppearances = A->Find("needappearances") && A->Find("needappearances")->boolean;
    if (const qpdfjson::TJson* F = A->Find("fields"))
      for (const qpdfjson::TJson& Field : F->items)
        if (const qpdfjson::TJson* Name = Field.Find("fullname")) Out.Names.push_back(Name->text);
    std::sort(Out.Names.begin(), Out.Names.end());
  }
  if (const qpdfjson::TJson* O = Doc.Find("outlines"))
    for (const qpdfjson::TJson& Item : O->items) {
      const qpdfjson::TJson* Title = Item.Find("title");
      const qpdfjson::TJson* Page = Item.Find("destpageposfrom1");
      Out.Outlines.push_back({Title ? Title->text : "", Page ? static_cast<int>(Page->number) : 0});
    }
  return Out;
}

TEST_F(PageExtraction, MergeJoinsFormsOutlinesAndPageTrees) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  using TOutline = std::vector<std::pair<std::string, int>>;
  // The second file's objects the merged file reaches follow the first file's highest number in the
  // order of their old numbers, counting an AcroForm the merge gave the first file (TreePdf: 11 + 1)
  // or one the catalog held (FormPdf: 4 + 1).
  struct {
    const char* Name;
    std::string First, Second;
    int Pages;
    const char* Fields;
    const char* CO;
    bool NeedAppearances;
    std::vector<std::string> Names;
    TOutline Outlines;
  } Cases[] = {
      {"form, none", FormPdf(), TreePdf(), 4, "[ 4 0 R ]", "[ ]", false, {"name"}, {}},
      {"none, form", TreePdf(), FormPdf(), 4, "[ 15 0 R ]", "[ ]", false, {"name"}, {}},
      {"none, none", TreePdf(), TreePdf(), 6, "[ ]", "[ ]", false, {}, {}},
      {"held forms", FormRefPdf(), FormPdf(), 2, "[ 4 0 R 8 0 R 11 0 R ]", "[ 8 0 R ]", true, {"a", "b", "name"}, {}},
      {"form, held form",
       FormPdf(),
       FormRefPdf(),
       2,
       "[ 4 0 R 8 0 R 9 0 R ]",
       "[ 9 0 R ]",
       true,
       {"a", "b", "name"},
       {}},
      {"outlines second", TreePdf(), OutlinePdf(2, "B"), 4, "[ ]", "[ ]", false, {}, {{"B1", 4}, {"B2", 4}}},
      {"outlines first", OutlinePdf(2, "A"), TreePdf(), 4, "[ ]", "[ ]", false, {}, {{"A1", 1}, {"A2", 1}}},
      {"outlines both",
       OutlinePdf(1, "A"),
       OutlinePdf(2, "B"),
       2,
       "[ ]",
       "[ ]",
       false,
       {},
       {{"A1", 1}, {"B1", 2}, {"B2", 2}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TOut R = Merge(C.First, C.Second);
    ASSERT_EQ(R.Code, 0);
    ExpectChecks(R.Bytes);
    EXPECT_EQ(Pages(R.Bytes), C.Pages);
    EXPECT_EQ(R.Plain.find("obj\nnull"), std::string::npos);  // only the numbers in use
    const TFormAndOutlines Got = ReadBack(Save("merged.pdf", R.Bytes));
    EXPECT_EQ(Got.Fields, C.Fields);
    EXPECT_EQ(Got.CO, C.CO);
    EXPECT_EQ(Got.NeedAppearances, C.NeedAppearances);
    EXPECT_EQ(Got.Names, C.Names);
    EXPECT_EQ(Got.Outlines, C.Outlines);
  }
  // The second file's pages inherited Rotate 90 and their box from a root that is now a kid.
  WithPage(Merge(OutlinePdf(1), OutlinePdf(2)).Bytes, 2, [](engine::TSmartPDFDocument&, TPDFDictionary* Page) {
    EXPECT_EQ(Text(Page->GetValue("Rotate")), "90");
    EXPECT_EQ(Text(Page->GetValue("MediaBox")), "[ 0 0 300 200 ]");
    EXPECT_EQ(Text(Page->GetValue("CropBox")), "[ 0 0 300 200 ]");
  });
}

TEST_F(PageExtraction, MergeSurvivesLoopsAndWritesOnlyNumbersInUse) {
  // Page 3's Parent chain loops back (2 -> 4 -> 2) and the outline items' Next chain loops.
  const std::string Loops = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R >>"},
                                      {4, "<< /Type /Pages /Kids [] /Count 0 /Parent 2 0 R >>"},
                                      {5, "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>"},
                                      {6, "<< /Title (a) /Parent 5 0 R /Next 7 0 R >>"},
                                      {7, "<< /Title (b) /Parent 5 0 R /Next 6 0 R >>"},
                                      {900, "<< /Unused true >>"}});
  const TOut R = Merge(OutlinePdf(1), Loops);
  ASSERT_EQ(R.Code, 0);
  EXPECT_EQ(R.Plain.find("obj\nnull"), std::string::npos);
  EXPECT_LT(R.Bytes.size(), 4000u);  // not a row per unused number up to 900
  WithPage(R.Bytes, 2, [](engine::TSmartPDFDocument&, TPDFDictionary* Page) {
    EXPECT_EQ(Text(Page->GetValue("MediaBox")), "[ 0 0 612 792 ]");
    EXPECT_EQ(Text(Page->GetValue("Rotate")), "0");
  });
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(R.Bytes), 2);
  }
}

// A page whose resources hold a font with its file, an image, a graphics state, an optional-content
// group and a form that names itself; the Info dictionary and object 20 are reached by no page.
std::string ResourcesPdf() {
  return BuildPdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>"},
       {3,
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /Im 8 0 R /Fm 11 0 R >> /ExtGState << /G 9 0 R >> "
        "/Properties << /OC1 10 0 R >> >> >>"},
       {4, Stream("/G gs BT /F1 20 Tf 10 150 Td (text) Tj ET q 80 0 0 80 10 10 cm /Im Do Q "
                  "/OC /OC1 BDC /Fm Do EMC")},
       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>"},
       {6, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontFile 7 0 R >>"},
       {7, Stream("not a font program")},
       {8, Stream(std::string(12, '\x80'),
                  " /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8")},
       {9, "<< /Type /ExtGState /CA 0.5 >>"},
       {10, "<< /Type /OCG /Name (layer) >>"},
       {11, Stream("0 1 0 rg 100 100 50 50 re f",
                   " /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Me 11 0 R "
                   ">> >>")},
       {12, "<< /Producer (maker) >>"},
       {20, "<< /Unreached true >>"}},
      "", " /Info 12 0 R");
}

TEST_F(PageExtraction, MergeWritesEqualResourcesOnceAndWhatNoPageReachesNot) {
  // The first file as extraction writes it, its objects compared as they stand in it; the second
  // as it was made, its objects as the merge writes them.
  const TOut E = Extract(ResourcesPdf(), "1");
  ASSERT_EQ(E.Code, 0);
  const std::string& In = E.Bytes;
  const TOut M = Merge(In, ResourcesPdf());
  ASSERT_EQ(M.Code, 0);
  ExpectChecks(M.Bytes);
  const auto Count = [&M](const std::string& What) {
    size_t N = 0;
    for (size_t At = M.Plain.find(What); At != std::string::npos; At = M.Plain.find(What, At + 1)) ++N;
    return N;
  };
  // Written once: what the second page uses and the first wrote already.
  for (const char* Once : {"/Type /Font\n", "/Type /FontDescriptor", "not a font program", "/Subtype /Image",
                           "/Type /ExtGState", "(text) Tj"})
    EXPECT_EQ(Count(Once), 1u) << Once;
  // Twice: pages, the group and the form inside a cycle keep an object each.
  for (const char* Twice : {"/Type /Page\n", "/Type /OCG", "/Subtype /Form"}) EXPECT_EQ(Count(Twice), 2u) << Twice;
  // The second file's Info and what nothing reaches are left out.
  EXPECT_EQ(Count("(maker)"), 1u);
  EXPECT_EQ(Count("/Unreached"), 0u);
  // The first file's 12 objects and the form the merge gave it, then the second's root, page,
  // group and form (the object streams and the index stream aside).
  EXPECT_EQ(Count(" obj\n") - Count("/Type /ObjStm") - Count("/Type /XRef"), 12u + 1u + 4u);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(M.Bytes), 2);
  }
  qmtest::ExpectSamePage(In, 1, M.Bytes, 2, "shared resources");
}

// A merge holds the objects that are not streams in object streams, indexed by a stream, under the
// version that needs (1.5) or a later one either input names.
TEST_F(PageExtraction, MergePacksObjectsUnderTheVersionTheyNeed) {
  const struct {
    const char* First;
    const char* Second;
    const char* Want;
  } Cases[] = {{"1.4", "1.4", "1.5"}, {"1.7", "1.4", "1.7"}, {"1.3", "2.0", "2.0"}, {"1.x", "1.4", "1.5"}};
  const auto Under = [](std::string Pdf, const std::string& Version) {
    return Pdf.replace(Pdf.find("%PDF-1.4") + 5, 3, Version);
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.First) + " and " + C.Second);
    const TOut R = Merge(Under(TreePdf(), C.First), Under(ResourcesPdf(), C.Second));
    ASSERT_EQ(R.Code, 0);
    EXPECT_EQ(R.Bytes.substr(0, 8), std::string("%PDF-") + C.Want);
    ExpectChecks(R.Bytes);
    EXPECT_NE(R.Bytes.find("/Type /ObjStm"), std::string::npos);
    EXPECT_NE(R.Bytes.find("/Type /XRef"), std::string::npos);
    EXPECT_EQ(R.Bytes.find("\ntrailer\n"), std::string::npos);
    // Dictionaries are packed, streams are not.
    EXPECT_EQ(R.Bytes.find("/Type /FontDescriptor"), std::string::npos);
    EXPECT_NE(R.Plain.find("/Type /FontDescriptor"), std::string::npos);
    EXPECT_NE(R.Bytes.find("not a font program"), std::string::npos);
    if (qmtest::HaveTool("qpdf")) {
      EXPECT_EQ(Pages(R.Bytes), 4);
    }
  }
}

TEST_F(PageExtraction, MergeCopiesPlainObjectsOfTheFirstFileAsStoredAndParsesTheRest) {
  // Objects 3 to 8 are written plainly (spacing of their own that a parse would not keep); 9 to 19
  // each hold something a stored copy must not carry over as it stands.
  const std::string Data = "0 0 m 10 10 l S";
  const std::vector<std::pair<int, std::string>> Objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
      {3, "<<  /Type /Page   /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 200 100] /Resources << /X 5 0 R >> >>"},
      {4, "<< /Length " + std::to_string(Data.size()) + " >>\r\nstream\r\n" + Data + "\r\nendstream"},
      {5, "[ (a \\) b) <41 42> /N 1.5 -2 .25 true  false null 6 0 R ]"},
      {6, "<< /Nested << /Deeper [ [ 1 ] ] >> >>"},
      {7, "(text with %)"},
      {8, "42"},
      {9, "<< /A 1 % a comment\n /B 2 >>"},
      {10, "<< /A 1 /A 2 >>"},
      {11, "[ 0.12345678 1E3 ]"},
      {12, "/Name#20With#20Spaces"},
      {13, "<< /Length 16 0 R >>\nstream\n" + Data + "\nendstream"},
      {14, "<< /Length " + std::to_string(Data.size() + 3) + " >>\nstream\n" + Data + "\nendstream"},
      {15, "<< /A 1 >>\nendobj\n% something after the object"},
      {16, std::to_string(Data.size())},
      {17, "<< /B 2 >>\nendobj\n99 0 obj\n<< /C 3 >>"},
      {18, "<< /Type /ObjStm /N 0 /First 0 /Length 0 >>\nstream\n\nendstream"},
      {19, "<< /Broken 1 /Key >>"},
  };
  const std::string First = BuildPdf(Objects);
  const TOut R = Merge(First, TreePdf());
  ASSERT_EQ(R.Code, 0);
  ExpectChecks(R.Bytes);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(R.Bytes), 4);
  }
  platform::TMemoryStream InA, InB;
  InA.WriteString(First);
  InB.WriteString(R.Bytes);
  engine::TSmartPDFReader A(InA), B(InB);
  ASSERT_EQ(A.Failure, 0);
  ASSERT_EQ(B.Failure, 0);
  const auto Written = [&R](int N, const std::string& Body) {
    const std::string End = !Body.empty() && Body.back() == '\n' ? "endobj\n" : "\nendobj\n";
    return R.Plain.find(std::to_string(N) + " 0 obj\n" + Body + End) != std::string::npos;
  };
  // Stored as they stand.
  for (int N = 3; N <= 8; ++N) EXPECT_TRUE(Written(N, Objects[static_cast<size_t>(N - 1)].second)) << N;
  // Parsed and written again.
  for (int N = 9; N <= 19; ++N) {
    if (N == 18) continue;
    engine::TPDFStructure Arena;
    Arena.Decimals = engine::kCopyDecimals;
    EXPECT_TRUE(Written(N, Text(A.GetObject(N, &Arena)))) << N;
  }
  EXPECT_NE(R.Plain.find("0.123457"), std::string::npos);
  EXPECT_EQ(R.Plain.find("18 0 obj"), std::string::npos);  // an object stream of the old file
  EXPECT_EQ(R.Plain.find("99 0 obj"), std::string::npos);

  // Whichever way, every object reads back as the parse of the first file gives it.
  for (int N = 3; N <= 19; ++N) {
    if (N == 18) continue;
    engine::TPDFStructure ArenaA, ArenaB;
    ArenaA.Decimals = ArenaB.Decimals = engine::kCopyDecimals;
    EXPECT_EQ(Text(A.GetObject(N, &ArenaA)), Text(B.GetObject(N, &ArenaB))) << N;
  }
}

TEST_F(PageExtraction, MergeAfterAFileWithACrossReferenceStreamSizesItsTrailerByWhatItWrote) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const fs::path Plain = Save("plain.pdf", TreePdf());
  const fs::path Packed = dir_->path() / "packed.pdf";
  const auto P = qmtest::Run({"qpdf", "--object-streams=generate", Plain.string(), Packed.string()}, 60);
  ASSERT_EQ(P.exitCode, 0) << P.err;
  const std::string Stream = qmtest::ReadFile(Packed);
  ASSERT_NE(Stream.find("/XRef"), std::string::npos);
  for (const auto& [First, Second] :
       {std::pair{TreePdf(), Stream}, std::pair{Stream, TreePdf()}, std::pair{Stream, Stream}}) {
    const TOut R = Merge(First, Second);
    ASSERT_EQ(R.Code, 0);
    const fs::path Out = Save("merged.pdf", R.Bytes);
    if (const auto Check = qmtest::QpdfCheck(Out)) {
      EXPECT_EQ(Check->exitCode, 0) << Check->out << Check->err;
      EXPECT_EQ(Check->err, "");
      EXPECT_EQ(Check->out.find("WARNING"), std::string::npos) << Check->out;
    }
    // Size is the highest number written plus one.
    platform::TMemoryStream In;
    In.Write(R.Bytes.data(), static_cast<int32_t>(R.Bytes.size()));
    In.SetPosition(0);
    engine::TSmartPDFReader Reader(In);
    ASSERT_EQ(Reader.Failure, 0);
    EXPECT_EQ(Text(Reader.Trailer->GetValue("Size")), std::to_string(Reader.GetHighestObjectNumber() + 1));
    EXPECT_EQ(Pages(R.Bytes), 6);
  }
}

}  // namespace
