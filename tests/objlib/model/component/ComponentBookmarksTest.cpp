/*
 * Checks bookmarks as the component layer presents them: a flat list of titles, a tree of nodes
 * with page numbers, and cached wrapper objects around the model's outline. Documents are built in
 * memory or taken from the test corpus and loaded into TvnPDFDocument, and both views are then
 * compared with the outline that went in. Where mutool is installed, its listing serves as an
 * independent check of the order. Deep and looping outlines are included because both views have
 * to finish on them.
 */
#include <gtest/gtest.h>

#include <set>

#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentBookmarks.h"
#include "objlib/model/document/Document.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ComponentTestFiles.h"

namespace objlib::test {
namespace {

std::unique_ptr<TvnPDFDocument> Loaded(const std::string& Bytes) {
  auto Doc = std::make_unique<TvnPDFDocument>();
  platform::TMemoryStream In;
  In.WriteString(Bytes);
  // A function that returns a value cannot use ASSERT, so a failed load is reported here and the
  // test goes on.
  EXPECT_TRUE(Doc->LoadFromStream(&In));
  // The stream ends with this function, so the tests rely on the document not needing it after
  // loading.
  return Doc;
}

// Three pages (objects 3, 4, 5) and the outline objects given (root 6).
std::string ThreePages(std::vector<std::pair<int, std::string>> Objects, bool WithOutlines = true) {
  Objects.insert(Objects.begin(), {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>"},
                                   {3, "<< /Type /Page /Parent 2 0 R >>"},
                                   {4, "<< /Type /Page /Parent 2 0 R >>"},
                                   {5, "<< /Type /Page /Parent 2 0 R >>"}});
  return TreeFile(Objects, WithOutlines ? "/Outlines 6 0 R" : "");
}

std::vector<std::string> Titles(TvnPDFDocument& Doc) {
  std::vector<std::string> Out;
  // Titles come as UTF-16 and are turned into UTF-8 so that they compare with plain literals and
  // with mutool's output.
  for (const auto& T : Doc.GetBookMarkAsString()) Out.push_back(Utf8(T));
  return Out;
}

TEST(ModelComponentBookmarks, TreeTitlesAndPages) {
  auto Doc =
      Loaded(ThreePages({{6, "<< /Type /Outlines /First 7 0 R /Last 8 0 R >>"},
                         {7, "<< /Title (A) /Parent 6 0 R /Next 8 0 R /First 9 0 R /Dest [5 0 R /Fit] >>"},
                         {8, "<< /Title <FEFF00C900E9> /Parent 6 0 R /A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >> >>"},
                         {9, "<< /Title (A1) /Parent 7 0 R /Next 10 0 R /Dest [99 0 R /Fit] >>"},
                         {10, "<< /Title (A2) /Parent 7 0 R >>"}}));
  // Children follow their parent before the next sibling, so the objects come in the order 7, 9,
  // 10, 8. The last title is 00C9 00E9 in UTF-16, which makes four bytes in UTF-8.
  EXPECT_EQ(Titles(*Doc), (std::vector<std::string>{"A", "A1", "A2", "\xC3\x89\xC3\xA9"}));
  TvnBookmarkTree Tree;
  Doc->GetBookMarks(Tree);
  ASSERT_EQ(Tree.Nodes.size(), 2u);
  const TvnBookmarkNode& A = Tree.Nodes[0];
  EXPECT_EQ(A.Text, u"A");
  EXPECT_TRUE(A.HasDestination);
  EXPECT_EQ(A.PageNumber, 3);  // the third page
  ASSERT_EQ(A.Children.size(), 2u);
  // A page number of 0 is not enough to tell that an item has no destination. A1 has one whose
  // page, object 99, does not exist; A2 has none at all.
  EXPECT_TRUE(A.Children[0].HasDestination);
  EXPECT_EQ(A.Children[0].PageNumber, 0);  // a destination to no page
  EXPECT_FALSE(A.Children[1].HasDestination);
  EXPECT_EQ(Tree.Nodes[1].PageNumber, 2);  // through its GoTo action
  // The wrappers are cached: a second walk gives the same objects.
  TvnPDFOutline* Root = Doc->GetOutlineRoot();
  EXPECT_EQ(Root->GetFirstChild(), Root->GetFirstChild());
  EXPECT_EQ(Root->GetFirstChild()->GetNext()->GetIndex(), 1);
  EXPECT_EQ(Root->GetNext(), nullptr);
  // The first GetDestination gives the component's wrapper, the second the model's destination
  // inside it.
  EXPECT_EQ(Root->GetFirstChild()->GetDestination()->GetDestination()->GetPageNumber(), 3);
}

TEST(ModelComponentBookmarks, NoOutlinesGiveOneBlankAndAnEmptyOutlinesDictionary) {
  auto Doc = Loaded(ThreePages({}, false));
  // Callers never get an empty list: without an outline there is a single entry holding one space,
  // and the tree below mirrors it with one node.
  EXPECT_EQ(Doc->GetBookMarkAsString(), std::vector<std::u16string>{u" "});
  TvnBookmarkTree Tree;
  Doc->GetBookMarks(Tree);
  ASSERT_EQ(Tree.Nodes.size(), 1u);
  EXPECT_EQ(Tree.Nodes[0].Text, u" ");
  EXPECT_TRUE(Tree.Nodes[0].Children.empty());
  qmtest::TempDir Dir;
  const auto Path = Dir / "outlines.pdf";
  Doc->SaveToFile(Path.string());
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Path)), "");
  // Declared before Model so that the stream outlives the document opened from it.
  platform::TMemoryStream In;
  TvnPDDocument Model;
  In.WriteString(qmtest::ReadFile(Path));
  Model.Open(&In);
  TvnPDDictionary* Outlines = AsDict(Model.GetCatalog()->GetDict()->Lookup("Outlines"));
  ASSERT_NE(Outlines, nullptr);
  // The source had no /Outlines; saving added an empty dictionary for it.
  EXPECT_EQ(Outlines->GetCount(), 0);
}

TEST(ModelComponentBookmarks, DeepOutlinesAreWalkedWithoutRecursion) {
  // A chain of 400 levels, each with a sibling.
  std::vector<std::pair<int, std::string>> Objects = {{6, "<< /First 100 0 R >>"}};
  const int Depth = 400;
  for (int I = 0; I < Depth; ++I) {
    // Each level takes two numbers: level 0 has 100 and 101, level 399 has 898 and 899.
    const int Item = 100 + 2 * I, Sibling = Item + 1;
    std::string D = "<< /Title (L" + std::to_string(I) + ") /Next " + std::to_string(Sibling) + " 0 R";
    // The deepest item gets no First, since object 900 is not made.
    if (I + 1 < Depth) D += " /First " + std::to_string(Item + 2) + " 0 R";
    Objects.push_back({Item, D + " >>"});
    Objects.push_back({Sibling, "<< /Title (S" + std::to_string(I) + ") >>"});
  }
  auto Doc = Loaded(ThreePages(Objects));
  const auto T = Titles(*Doc);
  ASSERT_EQ(T.size(), size_t(2 * Depth));
  EXPECT_EQ(T[0], "L0");
  EXPECT_EQ(T[Depth - 1], "L399");
  // The walk goes down all 400 levels before it takes a sibling, so the siblings come out from the
  // deepest upwards: S399 first and S0 last.
  EXPECT_EQ(T[Depth], "S399");
  EXPECT_EQ(T.back(), "S0");
}

// The titles `mutool show FILE outline` prints, in its order.
std::vector<std::string> MutoolTitles(const std::filesystem::path& File) {
  std::vector<std::string> Out;
  const auto R = qmtest::Run({"mutool", "show", File.string(), "outline"}, 60);
  size_t At = 0;
  while (At < R.out.size()) {
    const size_t End = R.out.find('\n', At);
    const std::string Line = R.out.substr(At, End == std::string::npos ? std::string::npos : End - At);
    // A last line without a line break sets At to the end, which stops the loop.
    At = End == std::string::npos ? R.out.size() : End + 1;
    // The first and last quotes of the line are used, so quotes inside a title stay part of it. A
    // line with fewer than two quotes is passed over.
    const size_t Open = Line.find('"'), Close = Line.rfind('"');
    if (Open != std::string::npos && Close > Open) Out.push_back(Line.substr(Open + 1, Close - Open - 1));
  }
  return Out;
}

TEST(ModelComponentBookmarks, CorpusOutlinesInMutoolsOrderAndLoopsEnd) {
  const auto Plain = CorpusFile("pdf/structure/pdfium-bookmarks.pdf");
  if (Plain.empty() || !std::filesystem::exists(Plain)) QM_SKIP_CORPUS("pdfium-bookmarks.pdf");
  TvnPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Plain.string()));
  const auto Ours = Titles(Doc);
  EXPECT_EQ(Ours.size(), 6u);
  // The order is compared only where the tool is installed; the count above is checked regardless.
  if (qmtest::HaveTool("mutool")) {
    EXPECT_EQ(Ours, MutoolTitles(Plain));
  }
  struct {
    // Items is 0 where the count is not pinned down; that file is then checked only for repeats
    // and for a tree that is not empty.
    const char* File;
    size_t Items;
  } Loops[] = {{"pdf/structure/pdfium-bookmarks_circular.pdf", 0}, {"pdf/structure/qpdf-outlines-with-loop.pdf", 8}};
  for (const auto& L : Loops) {
    SCOPED_TRACE(L.File);
    TvnPDFDocument Looped;
    ASSERT_TRUE(Looped.LoadFromFile(CorpusFile(L.File).string()));
    const auto T = Titles(Looped);
    const std::set<std::string> Distinct(T.begin(), T.end());
    // A set drops repeated titles, so equal sizes mean that the loop brought no title back a
    // second time.
    EXPECT_EQ(Distinct.size(), T.size());  // each outline once
    if (L.Items != 0) {
      EXPECT_EQ(T.size(), L.Items);
    }
    TvnBookmarkTree Tree;
    Looped.GetBookMarks(Tree);
    EXPECT_FALSE(Tree.Nodes.empty());
  }
}

TEST(ModelComponentBookmarks, DestinationKindsAndOwnership) {
  for (uint8_t Kind = 0; Kind <= 8; ++Kind) {
    TvnPDFDestination D(4, Kind);
    EXPECT_EQ(D.GetPageNumber(), 4);
    // Kinds 0 to 7 map to fit types 1 to 8; kind 8 is out of range and falls back to 1.
    EXPECT_EQ(D.GetDestination()->GetFitType(), Kind <= 7 ? Kind + 1 : 1);
  }
  TvnPDFDestination D(1, 0);
  auto Other = TvnPDDestination::CreateEmpty();
  // Only a plain pointer is handed over and Other remains the owner. It is destroyed before D, so
  // D must not free or use it at its own end.
  D.SetDestination(Other.get());
  EXPECT_EQ(D.GetDestination(), Other.get());
}

}  // namespace
}  // namespace objlib::test
