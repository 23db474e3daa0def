/*
 * Checks a document model by building small PDF texts in memory, opening them through OpenModel,
 * asking for pages, boxes and document information, then saving with SaveModel. The saved bytes
 * are searched directly, run through QpdfComplaint, where an empty answer means no complaint, and
 * in several tests opened again to compare the answers. Opening, page counting and saving are
 * separate stages, and some tests look between them, so the order of calls within a test matters.
 * A save ends a document's ability to fetch or save again, so later checks open the saved bytes as
 * a new model.
 */
#include <gtest/gtest.h>

#include <string>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/PageTree.h"
#include "objlib/model/pages/Resources.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test {
namespace {

// The two pages differ in width, 612 and 595, so a test can tell from GetWidth which page it was
// given.
const std::string kTwoPages = TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                                        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}});

// Overwrites the first eight bytes, the length of a header such as "%PDF-1.4". Replacement headers
// must also be eight characters long, or the bytes after them would shift away from the offsets
// recorded in the file. Bytes is taken by value, so the shared kTwoPages stays as it was.
std::string WithHeader(std::string Bytes, const std::string& Header) {
  Bytes.replace(0, 8, Header);
  return Bytes;
}

TEST(ModelDocument, VersionIsReadFromTheHeaderAndWrittenAtLeast14) {
  struct {
    const char* Header;
    uint8_t Minor;
    // GetVersion gives only the minor digit, so 2.0 and the unreadable 1.x both answer 0. Only the
    // written header tells them apart: 2.0 is kept, while 1.x, like 1.2, is raised to 1.4.
    const char* Written;
  } Cases[] = {{"%PDF-1.4", 4, "%PDF-1.4\r\n"},
               {"%PDF-1.7", 7, "%PDF-1.7\r\n"},
               {"%PDF-2.0", 0, "%PDF-2.0\r\n"},
               {"%PDF-1.2", 2, "%PDF-1.4\r\n"},
               {"%PDF-1.x", 0, "%PDF-1.4\r\n"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Header);
    auto M = OpenModel(WithHeader(kTwoPages, C.Header));
    EXPECT_EQ(M->Doc.GetVersion(), C.Minor);
    const std::string Saved = SaveModel(M->Doc);
    // Ten bytes are the eight of the version mark plus the carriage return and line feed, so the
    // line ending is checked too.
    EXPECT_EQ(Saved.substr(0, 10), C.Written);
    EXPECT_EQ(QpdfComplaint(Saved), "");
  }
  EXPECT_EQ(TvnPDDocument::MakeHeader(1, 4), "%PDF-1.4\r\n");
}

TEST(ModelDocument, HeaderAfterLeadingBytesIsFound) {
  // Offsets count from the header, as readers find them after leading bytes.
  const std::string Junk = "leading line\n";
  std::string Bytes = qmtest::PdfFromNumberedObjects(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}, Junk);
  // The leading line is 13 bytes long, so the header starts at index 13. Replacing eight bytes
  // with eight leaves the objects where they were.
  Bytes.replace(Junk.size(), 8, "%PDF-1.6");
  auto M = OpenModel(Bytes);
  EXPECT_EQ(M->Doc.GetVersion(), 6);
  // The saved file starts with the header at byte 0: the leading line is not carried over.
  EXPECT_EQ(SaveModel(M->Doc).substr(0, 10), "%PDF-1.6\r\n");
}

TEST(ModelDocument, InformationAndCatalog) {
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                               {5, "<< /Title (Manual) /Author <FEFF0041> /CreationDate (D:20100305140709) >>"}},
                              "/PageLayout /OneColumn /ViewerPreferences << /HideToolbar true /CenterWindow false >>")
                         .insert(0, ""));
  // The file above has no Info in its trailer: the model makes one with its Producer.
  EXPECT_EQ(M->Doc.GetDocInfo()->GetProducer(), TvnPDDocInfo::kProducer);
  EXPECT_EQ(M->Doc.GetPageLayout(), plOneColumn);
  EXPECT_TRUE(M->Doc.GetViewerPreferences()->GetHideToolbar());
  EXPECT_FALSE(M->Doc.GetViewerPreferences()->GetCenterWindow());
  // Changes a value that was read from the file, so the search below finds the new name only if
  // the setter reached the catalog that is written.
  M->Doc.SetPageLayout(plTwoPageRight);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  EXPECT_NE(Saved.find("/PageLayout /TwoPageRight"), std::string::npos);
  EXPECT_NE(Saved.find("Corvelle PageForge 4.0.1.398"), std::string::npos);

  // This second file does name an information dictionary in its trailer, so its entries are read
  // instead of made.
  auto N = OpenModel(qmtest::PdfFromNumberedObjects(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
       {3, "<< /Title (Manual) /Author <FEFF0041> /Producer (x) /CreationDate (D:20100305140709) >>"}},
      "", " /Info 3 0 R"));
  TvnPDDocInfo& Info = *N->Doc.GetDocInfo();
  EXPECT_EQ(Info.GetTitle(), "Manual");
  EXPECT_EQ(Info.GetAuthor(), "A");  // UTF-16 text given in Windows-1252
  // The file says (x), but the model answers with its own producer name as soon as the document is
  // open, before any save.
  EXPECT_EQ(Info.GetProducer(), TvnPDDocInfo::kProducer);
  // The stored 2010-03-05 14:07:09 comes out as day, month and year, without leading zeros and
  // with a slash after the year. The expected text holds that exact form.
  EXPECT_EQ(Info.GetCreationDate(), "5/3/2010/ 14:7:9");
  // An entry missing from the dictionary is answered with empty text and raises nothing.
  EXPECT_EQ(Info.GetModDate(), "");
}

TEST(ModelDocument, PagesByNumberAndReference) {
  auto M = OpenModel(kTwoPages);
  ASSERT_EQ(M->Doc.GetPageCount(), 2);
  // Pages are numbered from 1, so with two pages both 0 and 3 lie outside and give null.
  EXPECT_EQ(M->Doc.GetPage(0), nullptr);
  EXPECT_EQ(M->Doc.GetPage(3), nullptr);
  EXPECT_EQ(M->Doc.GetPage(2)->GetWidth(), 595);
  TvnPDIndirectRef Ref(4, 0);
  // Compares pointers: looking up by reference and by number must lead to the same page object, or
  // a change made through one would not show through the other.
  EXPECT_EQ(M->Doc.GetPageByRef(&Ref), M->Doc.GetPage(2));
}

TEST(ModelDocument, ACatalogWithoutAPageTreeIsRefusedOnOpen) {
  // Pages present but naming no dictionary, and no other catalog a scan of the file finds: refused
  // at once, before any page is asked for, in the words every road says it in.
  const char* const Pages[] = {"/Pages 7 0 R", "/Pages 9 0 R", "/Pages [3 0 R]", "/Pages null"};
  for (const char* P : Pages) {
    SCOPED_TRACE(P);
    // Object 7 exists but is a number, and object 9 does not exist. The array and null cases name
    // no object for the tree at all.
    const std::string Bytes = qmtest::PdfFromNumberedObjects(
        {{1, std::string("<< /Type /Catalog ") + P + " >>"}, {3, "<< /Type /Page >>"}, {7, "42"}});
    platform::TMemoryStream In;
    In.WriteString(Bytes);
    In.Seek(0, platform::TSeekOrigin::soBeginning);
    TvnPDDocument Doc;
    try {
      Doc.Open(&In);
      // Records the failure without leaving the loop, so the remaining entries are still tried. An
      // exception of another type is not caught here and ends the test.
      ADD_FAILURE() << "opened";
    } catch (const ExNoPageTreeObj& E) {
      EXPECT_EQ(E.Message(), "no catalog with a page tree, even after a rebuild");
    }
  }
}

TEST(ModelDocument, ADirectPageTreeBecomesIndirectOnOpen) {
  auto M = OpenModel(
      qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>"},
                                      {3, "<< /Type /Page /MediaBox [0 0 200 300] >>"}}));
  // LookupRaw gives the entry itself, without following a reference. It has to be read before
  // GetPageCount, because a conversion done while walking the tree would otherwise look like one
  // done by the open.
  const TvnPDBaseObject* Raw = M->Doc.GetCatalog()->GetDict()->LookupRaw("Pages");
  ASSERT_NE(Raw, nullptr);
  EXPECT_TRUE(Raw->IsRef());  // made indirect by the open itself, before the tree is walked
  ASSERT_EQ(M->Doc.GetPageCount(), 1);
  EXPECT_EQ(M->Doc.GetPage(1)->GetHeight(), 300);
  // The page tree object and the catalog must share one dictionary. Two copies would let edits to
  // the tree miss what the catalog points to.
  EXPECT_EQ(M->Doc.GetCatalog()->GetPageTree()->GetDict(), M->Doc.GetCatalog()->GetPagesDict());
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(ModelDocument, AListedTwiceOrLyingTreeCountsThePagesTheEngineCounts) {
  // Count claims 9; Kids list page 3 twice and lead back to the root and to a node above them. The
  // engine's readers count four pages (3, 3, 4, 3): each node once, each listing of a page.
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 3 0 R 5 0 R 2 0 R] /Count 9 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R >>"},
                               {4, "<< /Type /Page /Parent 5 0 R >>"},
                               {5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 2 0 R 3 0 R] /Count 9 >>"}}));
  // The root lists 3, 3, 5 and 2. Node 5 adds pages 4 and 3, while its links to 5 and 2 lead to
  // nodes already visited and are skipped, as is the root's own link to 2. That leaves 3, 3, 4, 3,
  // and the claimed 9 is ignored.
  ASSERT_EQ(M->Doc.GetPageCount(), 4);
  EXPECT_EQ(M->Doc.GetPage(5), nullptr);  // above the pages found: no page, never another one
  // The page's second place is a page of its own, a copy under the node that lists it: a change
  // to one is a change to that one only. The reference names the first.
  EXPECT_NE(M->Doc.GetPage(2)->GetDict(), M->Doc.GetPage(1)->GetDict());
  // A copy gets an object number of its own. Pages 2 and 4 are both copies of object 3, while page
  // 3 keeps number 4 because it is listed once.
  EXPECT_NE(M->Doc.GetPage(2)->GetDict()->ObjNum, 3);
  EXPECT_EQ(M->Doc.GetPage(3)->GetDict()->ObjNum, 4);
  EXPECT_NE(M->Doc.GetPage(4)->GetDict()->ObjNum, 3);
  TvnPDIndirectRef Three(3, 0);
  EXPECT_EQ(M->Doc.GetPageByRef(&Three), M->Doc.GetPage(1));
  TvnPDIndirectRef Copy(M->Doc.GetPage(2)->GetDict()->ObjNum, 0);
  EXPECT_EQ(M->Doc.GetPageByRef(&Copy), M->Doc.GetPage(2));
  // Removes the page that holds object 3 itself. The copy that was page 2 moves up to page 1 and
  // is still found by its own number, but the reference to 3 must not slide over to a copy with
  // the same content.
  M->Doc.DeletePage(1);
  EXPECT_EQ(M->Doc.GetPageByRef(&Three), nullptr) << "the page the reference names is gone";
  EXPECT_EQ(M->Doc.GetPageByRef(&Copy), M->Doc.GetPage(1));
  const std::string Saved = SaveModel(M->Doc);
  // The count is written from the pages that remain, 4 - 1 = 3, and not from the 9 the file
  // claimed.
  EXPECT_NE(Saved.find("/Count 3"), std::string::npos);
  // The page's second place holds a copy of its own: one object in two places is a damaged tree.
  EXPECT_EQ(QpdfComplaint(Saved), "");
  auto Back = OpenModel(Saved);
  ASSERT_EQ(Back->Doc.GetPageCount(), 3);
  // The remaining pages are copy, 4, copy. The first and the last show the same content but must
  // still be separate objects after a save and a new open.
  EXPECT_NE(Back->Doc.GetPage(3)->GetDict()->ObjNum, Back->Doc.GetPage(1)->GetDict()->ObjNum);
}

TEST(ModelDocument, DeepTreeIsWalkedWithoutRecursionDownToTheNestingBound) {
  constexpr int kDepth = 100000;
  std::vector<std::pair<int, std::string>> Objects;
  Objects.reserve(kDepth + 2);
  // Builds a chain in which node N has the single child N + 1: nodes 2 to 100001, with the page as
  // object 100002. One call frame per level could exhaust the stack at this depth.
  for (int N = 2; N < kDepth + 2; ++N)
    Objects.emplace_back(N, "<< /Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R] /Count 1 >>");
  Objects.emplace_back(kDepth + 2, "<< /Type /Page /MediaBox [0 0 200 300] >>");
  auto M = OpenModel(TreeFile(Objects));
  // The engine's readers leave out what lies below the nesting bound, and so does the model.
  EXPECT_EQ(M->Doc.GetPageCount(), 0);
  // Within it the page is found.
  const int Within = ObjlibLimits().MaxNestingDepth - 1;
  Objects.clear();
  // The chain has MaxNestingDepth - 1 nodes, and the page below them makes the last level, so root
  // to page is exactly MaxNestingDepth objects. This is tied to the limit itself and follows it if
  // the limit changes.
  for (int N = 2; N < Within + 2; ++N)
    Objects.emplace_back(N, "<< /Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R] /Count 1 >>");
  Objects.emplace_back(Within + 2, "<< /Type /Page /MediaBox [0 0 200 300] >>");
  auto Shallow = OpenModel(TreeFile(Objects));
  ASSERT_EQ(Shallow->Doc.GetPageCount(), 1);
  EXPECT_EQ(Shallow->Doc.GetPage(1)->GetHeight(), 300);
  EXPECT_EQ(QpdfComplaint(SaveModel(Shallow->Doc)), "");
}

TEST(ModelDocument, InsertAndDeletePagesThenSave) {
  auto M = OpenModel(kTwoPages);
  // Valid places run from 1 to the page count plus one. With two pages, 0 and 4 are refused with
  // null, and 3 below appends.
  EXPECT_EQ(M->Doc.InsertPage(0, TvnPDRect(0, 0, 100, 100)), nullptr);
  EXPECT_EQ(M->Doc.InsertPage(4, TvnPDRect(0, 0, 100, 100)), nullptr);
  TvnPDPage* Last = M->Doc.InsertPage(3, TvnPDRect(0, 0, 300, 400));
  ASSERT_NE(Last, nullptr);
  TvnPDPage* First = M->Doc.InsertPage(1, TvnPDRect(0, 0, 100, 200));
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(M->Doc.GetPageCount(), 4);
  EXPECT_EQ(M->Doc.GetPage(1), First);
  // Last was made as page 3. Inserting a page in front of it must renumber the page object already
  // held, so it now says 4.
  EXPECT_EQ(Last->PageNumber, 4);
  // Page 2 is now the old 612 wide page. The next call names a page that does not exist and must
  // leave the count at 3.
  M->Doc.DeletePage(2);
  M->Doc.DeletePage(7);
  ASSERT_EQ(M->Doc.GetPageCount(), 3);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  auto N = OpenModel(Saved);
  ASSERT_EQ(N->Doc.GetPageCount(), 3);
  // The inserted first page, the surviving 595 wide page and the appended one, in that order.
  const double Widths[] = {100, 595, 300};
  for (int I = 0; I < 3; ++I) EXPECT_EQ(N->Doc.GetPage(I + 1)->GetWidth(), Widths[I]);
  EXPECT_EQ(N->Doc.GetPage(3)->GetHeight(), 400);
}

TEST(ModelDocument, InheritedAttributesSurviveFlattening) {
  auto M = OpenModel(TreeFile({{2,
                                "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] /Rotate 90 "
                                "/Resources << /ExtGState << /G1 << /ca 0.5 >> /G2 << /CA 0.25 /ca 0.75 >> >> >> >>"},
                               {3, "<< /Type /Page /Parent 2 0 R >>"},
                               {4, "<< /Type /Page /Parent 5 0 R /Rotate 0 >>"},
                               {5,
                                "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [0 0 100 "
                                "200] /CropBox [10 10 50 60] >>"},
                               {6, "<< /Type /Page /Parent 5 0 R /Resources << >> >>"}}));
  ASSERT_EQ(M->Doc.GetPageCount(), 3);
  TvnPDPage* P1 = M->Doc.GetPage(1);
  EXPECT_EQ(P1->GetWidth(), 612);
  EXPECT_TRUE(P1->MediaBoxInherited);
  EXPECT_EQ(P1->GetRotate(), 90);
  EXPECT_EQ(P1->TransformY(10), 602);  // measured from the width at 90 degrees
  ASSERT_NE(P1->FindResources(), nullptr);
  EXPECT_EQ(P1->FindResources()->GetExtGState("G1")->GetFillOpacity(), 0.5);
  // A missing opacity is answered with -1, which cannot be mistaken for a real opacity of 0.
  EXPECT_EQ(P1->FindResources()->GetExtGState("G1")->GetStrokeOpacity(), -1);  // CA is not ca
  EXPECT_EQ(P1->FindResources()->GetExtGState("G2")->GetStrokeOpacity(), 0.25);
  EXPECT_EQ(P1->FindResources()->GetExtGState("G2")->GetFillOpacity(), 0.75);
  TvnPDPage* P2 = M->Doc.GetPage(2);
  // Rotate 0 on the page is a value of its own and wins over the root's 90. Treating zero as
  // missing would turn the page.
  EXPECT_EQ(P2->GetRotate(), 0);
  EXPECT_EQ(P2->GetMediaBox()->Right, 100);
  // The CropBox from node 5 runs from 10 to 50, so the width is 40, although the MediaBox is 100
  // wide.
  EXPECT_EQ(P2->GetWidth(), 40);  // the CropBox
  // The page's own empty Resources hide the root's completely. Dictionaries are not merged, so G1
  // is not found.
  EXPECT_EQ(M->Doc.GetPage(3)->FindResources()->GetExtGState("G1"), nullptr);

  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  // Opens the saved file to show that values taken from the nodes above are still answered once
  // the tree has been written flat.
  auto N = OpenModel(Saved);
  EXPECT_EQ(N->Doc.GetPage(1)->GetRotate(), 90);
  EXPECT_EQ(N->Doc.GetPage(2)->GetWidth(), 40);
  EXPECT_EQ(N->Doc.GetPage(2)->GetMediaBox()->Top, 200);
  EXPECT_EQ(N->Doc.GetPage(1)->FindResources()->GetExtGState("G1")->GetFillOpacity(), 0.5);
}

// Pages inserted under a root that turns and crops its pages are read back as they were made, and
// a page that took another turn from a node between keeps it once the tree is flat.
TEST(ModelDocument, InsertedPagesInheritNothingFromTheRoot) {
  auto M = OpenModel(TreeFile({{2,
                                "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
                                "/CropBox [0 0 300 300] /Rotate 90 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R >>"},
                               {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /Rotate 0 >>"},
                               {5, "<< /Type /Page /Parent 4 0 R >>"}}));
  ASSERT_EQ(M->Doc.GetPageCount(), 2);
  // Place 3 is one past the last page, so the new page hangs under the root and would take its
  // Rotate 90 and its 300 by 300 CropBox unless it is shielded from them.
  TvnPDPage* Made = M->Doc.InsertPage(3, TvnPDRect(0, 0, 400, 200));
  ASSERT_NE(Made, nullptr);
  const struct {
    int32_t Rotate;
    double W, H;
  } Expected[] = {{90, 300, 300}, {0, 300, 300}, {0, 400, 200}};
  // Checked before the save as well as after it, so a fault in the live model is told apart from
  // one in writing. A new page caught by the root's CropBox would be 300 wide instead of 400.
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(M->Doc.GetPage(I + 1)->GetRotate(), Expected[I].Rotate) << I;
    EXPECT_EQ(M->Doc.GetPage(I + 1)->GetWidth(), Expected[I].W) << I;
  }
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  auto N = OpenModel(Saved);
  ASSERT_EQ(N->Doc.GetPageCount(), 3);
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(N->Doc.GetPage(I + 1)->GetRotate(), Expected[I].Rotate) << I;
    EXPECT_EQ(N->Doc.GetPage(I + 1)->GetWidth(), Expected[I].W) << I;
    EXPECT_EQ(N->Doc.GetPage(I + 1)->GetHeight(), Expected[I].H) << I;
  }
}

TEST(ModelDocument, PageBoxesRotationAndSize) {
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R >>"},
                               {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.5 792] /Rotate 7.5 >>"},
                               {5, "<< /Type /Page /Parent 2 0 R /MediaBox 5 >>"}}));
  TvnPDPage* P = M->Doc.GetPage(1);
  // GetMediaBox reports the missing box as null, while GetWidth and GetHeight fall back to a
  // default size. Callers that use the box itself have to test for null.
  EXPECT_EQ(P->GetMediaBox(), nullptr);
  EXPECT_EQ(P->GetWidth(), 612);  // no box anywhere: US Letter
  EXPECT_EQ(P->GetHeight(), 792);
  // The order is left, bottom, right, top: the box is 110 - 10 = 100 wide and 220 - 20 = 200 high.
  P->SetMediaBox(10, 20, 110, 220);
  EXPECT_FALSE(P->MediaBoxInherited);
  EXPECT_EQ(P->GetHeight(), 200);
  // Whole turns are taken off, 450 - 360 = 90, but the sign is kept, as the next call shows.
  P->SetRotate(450);
  EXPECT_EQ(P->GetRotate(), 90);
  P->SetRotate(-90);
  EXPECT_EQ(P->GetRotate(), -90);
  // 200 - 50 = 150. Measured from the width it would have been 100 - 50 = 50.
  EXPECT_EQ(P->TransformY(50), 150);  // -90 is not 270: measured from the height
  TvnPDPage* Q = M->Doc.GetPage(2);
  // A Rotate of 7.5 is answered as 0 instead of raising an error.
  EXPECT_EQ(Q->GetRotate(), 0);
  Q->GetMediaBox()->SetRight(600.5);
  Q->GetMediaBox()->SetTop(791.5);
  // A MediaBox that is no array raises only when the box is asked for; opening the document and
  // reaching the other pages work.
  EXPECT_THROW(M->Doc.GetPage(3)->GetMediaBox(), ExBadPage);
  const std::string Saved = SaveModel(M->Doc);
  // The right edge was a real and keeps 600.5. The top was an integer, so 791.5 is rounded to 792
  // before it is written.
  EXPECT_NE(Saved.find("/MediaBox [ 0 0 600.5 792 ]"), std::string::npos);
  EXPECT_NE(Saved.find("/MediaBox [ 10 20 110 220 ]"), std::string::npos);
}

TEST(ModelDocument, RectanglesWriteIntoTheirArray) {
  TvnPDArray A(nullptr);
  A.Add(std::make_unique<TvnPDInteger>(0));
  A.Add(std::make_unique<TvnPDInteger>(0));
  A.Add(std::make_unique<TvnPDReal>(612.5));
  A.Add(std::make_unique<TvnPDInteger>(792));
  // The rectangle keeps writing into this array after it is created, so the array must outlive it.
  auto R = TvnPDRect::CreateFromArray(&A);
  EXPECT_EQ(R->Right, 612.5);
  R->SetTop(791.5);
  // The element stays an integer and halves go to the even neighbour: 791.5 becomes 792, while
  // 790.5 below becomes 790.
  EXPECT_EQ(static_cast<TvnPDInteger*>(A.GetRaw(3))->GetValue(), 792);
  R->SetTop(790.5);
  EXPECT_EQ(static_cast<TvnPDInteger*>(A.GetRaw(3))->GetValue(), 790);
  R->SetRight(600.5);
  EXPECT_EQ(static_cast<TvnPDReal*>(A.GetRaw(2))->GetValue(), 600.5);
  TvnPDRect Free;
  EXPECT_EQ(Free.Left, -1);
  // Four elements are too few for the six numbers of a matrix, so the array is not used: reading
  // it would have made A 0 and D 790, not 1 and 1.
  auto M = TvnPDMatrix::CreateFromArray(&A);
  EXPECT_EQ(M->A, 1);
  EXPECT_EQ(M->D, 1);
}

TEST(ModelDocument, AfterASaveHeldAnswersStayAndFetchesRaise) {
  auto M = OpenModel(kTwoPages);
  // The page and its width are fetched before the save on purpose, since only answers already held
  // remain available afterwards.
  TvnPDPage* P = M->Doc.GetPage(2);
  EXPECT_EQ(P->GetWidth(), 595);
  SaveModel(M->Doc);
  EXPECT_EQ(M->Doc.GetPageCount(), 2);
  EXPECT_EQ(P->GetWidth(), 595);
  EXPECT_EQ(M->Doc.GetPage(2), P);
  EXPECT_THROW(M->Doc.GetBaseDoc()->FetchObject(3), ExDocumentSaved);
  // One document can be saved once. A second attempt raises and does not write a partial file.
  EXPECT_THROW(SaveModel(M->Doc), ExDocumentSaved);
}

TEST(ModelDocument, PasswordOpensAndAWrongOneIsRequired) {
  const auto Path = qmtest::CorpusDir() / "pdf/encrypted/pdfium-encrypted_hello_world_r3.pdf";
  // Without the corpus folder or this file the test is skipped, not failed.
  if (qmtest::CorpusDir().empty() || !std::filesystem::exists(Path))
    QM_SKIP_CORPUS("pdf/encrypted/pdfium-encrypted_hello_world_r3.pdf");
  const std::string Bytes = qmtest::ReadFile(Path);
  try {
    OpenModel(Bytes, "wrong");
    FAIL() << "opened with a wrong password";
  } catch (const ExPasswordRequired& E) {
    EXPECT_STREQ(E.what(), "Encrypted PDF: Password required for loading");
  }
  auto M = OpenModel(Bytes, "h\xF4tel");  // RC4 passwords are Windows-1252 bytes
  EXPECT_TRUE(M->Doc.IsEncrypted());
  EXPECT_EQ(M->Doc.GetPageCount(), 1);
  TvnPDPermissions P;
  P.Enabled = true;
  P.Print = true;
  P.UserPassword = "u";
  P.OwnerPassword = "o";
  // Sets new permissions and passwords on a document that was itself opened with a password. The
  // old one is handed over in the second argument.
  M->Doc.SetSecurity(P, "h\xF4tel");
  const std::string Saved = SaveModel(M->Doc);
  // The saved file has to open with the new user password, both in qpdf and in the model below.
  EXPECT_EQ(QpdfComplaint(Saved, "u"), "");
  auto N = OpenModel(Saved, "u");
  EXPECT_EQ(N->Doc.GetPageCount(), 1);
}

}  // namespace
}  // namespace objlib::test
