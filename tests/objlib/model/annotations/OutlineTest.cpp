/*
 * Exercises the outline tree, the actions and the destinations that hang on it, and file
 * specifications. Outline tests walk from the catalog's root through GetFirstChild and GetNext, or
 * let ReadOutline flatten the tree, with cycles and very deep chains among the inputs. Action
 * tests go through CreateAction, which picks a class by the dictionary's /S name, and then read
 * the values of that class. Destinations are reached from both sides, as explicit arrays or as
 * names looked up in the catalog, and a target that cannot be found gives page number 0 instead of
 * an error.
 */
#include <gtest/gtest.h>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/annotations/Outline.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/objlib/model/ModelWalk.h"

namespace objlib::test {
namespace {

// Three pages (objects 3, 4, 5), an outline root (6) and the objects given.
std::string OutlineFile(std::vector<std::pair<int, std::string>> Objects, const std::string& CatalogExtra = "") {
  // These go in front of the caller's objects, so numbers 2 to 5 are taken. The pages inherit
  // their MediaBox from object 2.
  Objects.insert(Objects.begin(), {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>"},
                                   {3, "<< /Type /Page /Parent 2 0 R >>"},
                                   {4, "<< /Type /Page /Parent 2 0 R >>"},
                                   {5, "<< /Type /Page /Parent 2 0 R >>"}});
  // The catalog refers to object 6 in any case, so callers supply one even when they need no
  // outline, if only an empty dictionary.
  return TreeFile(Objects, "/Outlines 6 0 R " + CatalogExtra);
}

TEST(ModelOutline, ItemsLevelsTitlesAndDestinations) {
  auto M = OpenModel(OutlineFile({{6, "<< /Type /Outlines /First 7 0 R /Last 9 0 R >>"},
                                  {7,
                                   "<< /Title <FEFF0049006E00740072006F> /Parent 6 0 R /Next 8 0 R /Dest [4 0 R /XYZ "
                                   "null 700 0] /First 10 0 R >>"},
                                  {8, "<< /Title (Named) /Parent 6 0 R /Next 9 0 R /Dest /Chapter1 >>"},
                                  {9, "<< /Title (Link) /Parent 6 0 R /A << /S /GoTo /D (sec.2) >> >>"},
                                  {10, "<< /Title (Deep) /Parent 7 0 R /Dest [5 0 R /FitR 10 20 300 400] >>"},
                                  {11, "<< /Names [(sec.1) [3 0 R /Fit] (sec.2) << /D [5 0 R /FitH 500] >>] >>"}},
                                 "/Names << /Dests 11 0 R >> /Dests << /Chapter1 [3 0 R /FitB] >>"));
  TvnPDBookmark* Root = M->Doc.GetCatalog()->FindOutlines();
  ASSERT_NE(Root, nullptr);
  TvnPDBookmark* A = Root->GetFirstChild();
  ASSERT_NE(A, nullptr);
  TvnPDBookmark* B = A->GetNext();
  TvnPDBookmark* C = B->GetNext();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->GetNext(), nullptr);
  EXPECT_EQ(A->GetIndex(), 0);
  EXPECT_EQ(C->GetIndex(), 2);
  // Levels count from the root's children as 1; Deep, one step further down, is 2.
  EXPECT_EQ(C->GetLevel(), 1);
  // The title is written in hexadecimal with the FEFF mark and comes back decoded from UTF-16.
  EXPECT_EQ(A->GetTitle(), "Intro");
  EXPECT_EQ(Root->GetFirstChild(), A);  // a second walk answers the same objects
  TvnPDDestination* D = A->GetDestination();
  EXPECT_EQ(D->GetFitType(), ftXYZ);
  EXPECT_EQ(D->GetPageNumber(), 2);
  EXPECT_EQ(D->GetRect()->Left, 0);
  // The numbers after /XYZ fill the rectangle in order: the null becomes Left 0 and the 700 lands
  // in Bottom, not in Top.
  EXPECT_EQ(D->GetRect()->Bottom, 700);
  EXPECT_EQ(D->GetRect()->Right, 0);
  EXPECT_EQ(D->GetRect()->Top, 0);
  TvnPDBookmark* Deep = A->GetFirstChild();
  EXPECT_EQ(Deep->GetLevel(), 2);
  EXPECT_EQ(Deep->GetDestination()->GetFitType(), ftFitR);
  // Destination rectangles keep the numbers as written; they are not turned top-down like those of
  // annotations.
  EXPECT_EQ(Deep->GetDestination()->GetRect()->Top, 400);
  // Named destinations: a name in the catalog's Dests, a string in the Names tree.
  EXPECT_EQ(B->GetDestination()->GetPageNumber(), 1);
  // The name /Chapter1 leads to [3 0 R /FitB] in the catalog, and object 3 is page 1.
  EXPECT_EQ(B->GetDestination()->GetFitType(), ftFitB);
  // This item has no /Dest; its target is in the GoTo action. The string sec.2 is found in the
  // Names tree, where the entry is a dictionary whose /D holds the array [5 0 R /FitH 500].
  TvnPDAction* Go = C->GetAction();
  ASSERT_NE(Go, nullptr);
  EXPECT_EQ(Go->GetActionType(), atGoTo);
  EXPECT_EQ(Go->GetDestination()->GetPageNumber(), 3);
  // The single number of /FitH is stored in Bottom, the same slot that takes the height of /XYZ.
  EXPECT_EQ(Go->GetDestination()->GetRect()->Bottom, 500);
  const auto Items = ReadOutline(M->Doc);
  ASSERT_EQ(Items.size(), 4u);
  // The list is depth first: Intro, its child Deep, then Named and Link.
  EXPECT_EQ(Items[1].Title, "Deep");
}

TEST(ModelOutline, NamesFoundNowhereGivePageZero) {
  auto M = OpenModel(OutlineFile({{6, "<< /First 7 0 R >>"}, {7, "<< /Title (X) /Dest /FitH >>"}}));
  TvnPDDestination* D = M->Doc.GetCatalog()->FindOutlines()->GetFirstChild()->GetDestination();
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->GetPageNumber(), 0);
  // The name is looked up and not found, yet it still supplies the fit type; page and coordinates
  // stay 0.
  EXPECT_EQ(D->GetFitType(), ftFitH);
  EXPECT_EQ(D->GetRect()->Left, 0);
}

TEST(ModelOutline, CyclesInNextAndFirstEnd) {
  // 7 -> 8 -> 7 along Next; 8's First is the root and 9's First is 9 itself.
  auto M = OpenModel(OutlineFile({{6, "<< /First 7 0 R >>"},
                                  {7, "<< /Title (A) /Next 8 0 R /First 9 0 R >>"},
                                  {8, "<< /Title (B) /Next 7 0 R /First 6 0 R >>"},
                                  {9, "<< /Title (C) /First 9 0 R /Next 9 0 R >>"}}));
  const auto Items = ReadOutline(M->Doc);
  // Each item is listed once. The walk goes from 7 down to 9, whose links lead back to itself,
  // then on to 8, whose links lead to 7 and the root, both already visited. That gives A, C, B.
  ASSERT_EQ(Items.size(), 3u);
  EXPECT_EQ(Items[0].Title, "A");
  EXPECT_EQ(Items[1].Title, "C");
  EXPECT_EQ(Items[2].Title, "B");
  // Saving must come to an end on the same cycles, and the file written must satisfy qpdf.
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(ModelOutline, LongOutlinesWalkWithoutRecursion) {
  constexpr int kItems = 20000;
  std::vector<std::pair<int, std::string>> Objects{{6, "<< /First 7 0 R >>"}};
  // A chain of First (each item the child of the one before) and a long chain of Next below it.
  for (int N = 7; N < 7 + kItems; ++N)
    Objects.emplace_back(N, "<< /Title (T) /First " + std::to_string(N + 1) + " 0 R >>");
  // The loop makes objects 7 to 20006 and each names the next as its First, so the last one needs
  // object 20007 to exist.
  Objects.emplace_back(7 + kItems, "<< /Title (end) >>");
  auto M = OpenModel(OutlineFile(Objects));
  const auto Items = ReadOutline(M->Doc);
  // The walk is cut off by the nesting limit instead of following all 20000 levels. Only the upper
  // bound is checked, with room for one item beyond the limit.
  EXPECT_LE(Items.size(), static_cast<size_t>(ObjlibLimits().MaxNestingDepth) + 1);
}

TEST(ModelActions, KindsAndTheirValues) {
  TvnPDDocument Doc;
  TvnPDDictionary D(nullptr);
  auto Make = [&](const std::string& S) {
    // The same dictionary serves every case, so the previous name is taken out before the new one
    // goes in. The action of the case before is already gone by then.
    D.Remove("S");
    D.Add("S", std::make_unique<TvnPDName>(S));
    return TvnPDAction::CreateAction(&Doc, nullptr, &D);
  };
  // Made and Type are separate answers: Thread, Named, Rendition and others give an action that
  // reports type 0, while ImportData, SetOCGState and the unknown Foo give none. A type of 0
  // therefore does not mean that creation failed.
  const struct {
    const char* S;
    bool Made;
    uint8_t Type;
  } Cases[] = {{"GoTo", true, 1},       {"GoToR", true, 2},       {"GoToE", true, 3},       {"Launch", true, 4},
               {"Thread", true, 0},     {"URI", true, 6},         {"Named", true, 0},       {"SubmitForm", true, 11},
               {"ResetForm", true, 12}, {"ImportData", false, 0}, {"JavaScript", true, 14}, {"SetOCGState", false, 0},
               {"Rendition", true, 0},  {"Trans", true, 0},       {"GoTo3DView", true, 0},  {"Foo", false, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.S);
    auto A = Make(C.S);
    EXPECT_EQ(A != nullptr, C.Made);
    if (A) {
      EXPECT_EQ(A->GetActionType(), C.Type);
    }
  }
  TvnPDDictionary Bad(nullptr);
  // The text is right but it is a string, and only a name is accepted for /S.
  Bad.Add("S", std::make_unique<TvnPDString>("GoTo", false));
  EXPECT_EQ(TvnPDAction::CreateAction(&Doc, nullptr, &Bad), nullptr);
  // Building the base class directly goes round the check in CreateAction, so the bad /S shows up
  // only when the type is asked for.
  TvnPDAction Base(&Doc, &Bad, nullptr);
  try {
    Base.GetActionType();
    // Reached only if the call above did not throw.
    FAIL();
  } catch (const ExBadAction& E) {
    EXPECT_STREQ(E.what(), "Bad Action object");
  }
}

TEST(ModelActions, ValuesOfTheDataKinds) {
  auto M = OpenModel(OutlineFile({{6, "<< >>"},
                                  {20, "<< /S /URI /URI (http://x.org/) >>"},
                                  {21, "<< /S /Launch /F (a.pdf) /Win << /O (print) >> /NewWindow true >>"},
                                  {22, "<< /S /GoToR /F << /Type /Filespec /F (other.pdf) >> /D [4 /Fit] >>"},
                                  {23, "<< /S /JavaScript /JS 24 0 R >>"},
                                  {24, "<< /Length 3 >>\nstream\nabc\nendstream"},
                                  {25, "<< /S /SubmitForm /F << /FS /URL /F (http://x.org/s) >> /Flags 32 >>"},
                                  {26, "<< /S /Launch /F (b.pdf) >>"},
                                  {27, "<< /S /JavaScript /JS (app.alert(1)) >>"},
                                  {28, "<< /S /SubmitForm /F (http://x.org/t) >>"}}));
  TvnPDBaseDoc& B = *M->Doc.GetBaseDoc();
  // The caller owns the result. References such as Launch below stay valid only while the pointer
  // they came from is held.
  auto Action = [&](int N) { return TvnPDAction::CreateAction(&M->Doc, nullptr, AsDict(B.FetchObject(N))); };
  auto U = Action(20);
  // These casts are unchecked, so the class named must be the one CreateAction picks for that
  // object's /S.
  EXPECT_EQ(static_cast<TvnPDURIAction&>(*U).GetURI(), "http://x.org/");
  EXPECT_FALSE(static_cast<TvnPDURIAction&>(*U).GetIsMap());
  auto L = Action(21);
  auto& Launch = static_cast<TvnPDLaunchAction&>(*L);
  // The operation comes from /O in the /Win dictionary: print gives 1. Object 26 has no /Win and
  // gives 0.
  EXPECT_EQ(Launch.GetOperation(), 1);
  EXPECT_EQ(Launch.GetFileName(), "a.pdf");
  EXPECT_TRUE(Launch.GetNewWindow());
  EXPECT_EQ(static_cast<TvnPDLaunchAction&>(*Action(26)).GetOperation(), 0);
  auto R = Action(22);
  auto& Remote = static_cast<TvnPDGoToRemoteAction&>(*R);
  // /F is a dictionary here, and the name is taken from the /F inside it; for object 21 it was a
  // plain string.
  EXPECT_EQ(Remote.GetFileName(), "other.pdf");
  // A remote destination names its page by number, not by reference; the 4 comes back as written.
  EXPECT_EQ(Remote.GetPageNumber(), 4);
  EXPECT_FALSE(Remote.GetNewWindow());
  EXPECT_EQ(static_cast<TvnPDJavaScriptAction&>(*Action(23)).GetScript(), "");
  EXPECT_EQ(static_cast<TvnPDJavaScriptAction&>(*Action(27)).GetScript(), "app.alert(1)");
  auto S = Action(25);
  EXPECT_EQ(static_cast<TvnPDSubmitFormAction&>(*S).GetURL(), "http://x.org/s");
  // The format is derived from the flags: 32 gives 2, and missing flags, as in object 28, give 0.
  EXPECT_EQ(static_cast<TvnPDSubmitFormAction&>(*S).GetFormat(), 2);
  EXPECT_EQ(static_cast<TvnPDSubmitFormAction&>(*Action(28)).GetFormat(), 0);
  EXPECT_EQ(static_cast<TvnPDSubmitFormAction&>(*Action(28)).GetURL(), "http://x.org/t");
}

TEST(ModelActions, ExplicitDestinationsThroughActions) {
  auto M = OpenModel(OutlineFile({{6, "<< >>"},
                                  {20, "<< /S /GoTo /D [5 0 R /FitR 10 20 300 400] >>"},
                                  {21, "<< /S /GoTo /D [99 0 R /XYZ null 700 0] >>"},
                                  {22, "<< /S /GoTo /D /Nowhere >>"}}));
  TvnPDBaseDoc& B = *M->Doc.GetBaseDoc();
  auto A = TvnPDAction::CreateAction(&M->Doc, nullptr, AsDict(B.FetchObject(20)));
  TvnPDRect* R = A->GetDestination()->GetRect();
  EXPECT_EQ(R->Left, 10);
  EXPECT_EQ(R->Bottom, 20);
  EXPECT_EQ(R->Right, 300);
  EXPECT_EQ(R->Top, 400);
  EXPECT_EQ(A->GetDestination()->GetPageNumber(), 3);
  M->Doc.DeletePage(3);  // the destination read before answers 0, never through a freed page
  // The number is worked out again at each call: it was 3 before page 3 was deleted.
  EXPECT_EQ(A->GetDestination()->GetPageNumber(), 0);
  auto Gone = TvnPDAction::CreateAction(&M->Doc, nullptr, AsDict(B.FetchObject(21)));
  // Object 99 does not exist, so there is no page, but the rest of the array is still read and the
  // 700 is kept.
  EXPECT_EQ(Gone->GetDestination()->GetPage(), nullptr);
  EXPECT_EQ(Gone->GetDestination()->GetRect()->Bottom, 700);
  auto Named = TvnPDAction::CreateAction(&M->Doc, nullptr, AsDict(B.FetchObject(22)));
  EXPECT_EQ(Named->GetDestination()->GetPageNumber(), 0);
}

TEST(ModelFileSpec, NamesOfStringsAndDictionaries) {
  TvnPDString S("a.pdf", false);
  TvnPDFileSpec F(&S);
  EXPECT_EQ(F.GetFileName(), "a.pdf");
  TvnPDDictionary D(nullptr);
  TvnPDFileSpec G(&D);
  G.SetFileName("b.pdf");
  const TvnPDBaseObject* V = D.Lookup("F");
  ASSERT_TRUE(V != nullptr && V->IsString());
  // The setter writes the name as UTF-16 in hexadecimal digits, so the raw value begins with the
  // four characters FEFF and not with the letter b.
  EXPECT_EQ(static_cast<const TvnPDString*>(V)->GetRawValue().substr(0, 4), "FEFF");
}

}  // namespace
}  // namespace objlib::test
