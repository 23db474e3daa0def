/*
 * Checks how a form field reads its annotation entries from its dictionary and writes changes
 * back: rectangle, flags, border, actions and page. Each test opens a small document, lays a field
 * over one of its objects and compares the getters with the text of that object. Tests that write
 * look the dictionary up again through the document, which shows that a setter changes the stored
 * object and not only the field. Rectangles are read late and kept, with -1 as the mark for a
 * value not read yet.
 */
#include <gtest/gtest.h>

#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Annot.h"
#include "objlib/model/forms/FormField.h"
#include "objlib/model/pages/Page.h"
#include "tests/objlib/model/FieldTestFiles.h"

namespace objlib::test {
namespace {

// A field over object Number with the page of object 3 as its parent.
std::unique_ptr<TvnPDFormField> FieldOn(TvnPDDocument& Doc, int32_t Number) {
  return std::make_unique<TvnPDFormField>(&Doc, ObjectDict(Doc, Number), Doc.GetPage(1));
}

TEST(ModelAnnot, RectIsHeldTopDown) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Tx /T (a) /Rect [100 200 300 250] >>"}}));
  auto F = FieldOn(M->Doc, 6);
  const TvnPDRect* R = F->GetRect();
  EXPECT_EQ(R->Left, 100);
  // Heights are turned over against the page height of 842: 842 - 200 = 642 and 842 - 250 = 592.
  // Bottom is therefore the larger number.
  EXPECT_EQ(R->Bottom, 642);
  EXPECT_EQ(R->Right, 300);
  EXPECT_EQ(R->Top, 592);
  // A new annotation has no dictionary: its rectangle stays unread.
  TvnPDAnnot Fresh;
  EXPECT_EQ(Fresh.GetRect()->Left, -1.0);
  EXPECT_EQ(Fresh.GetRect()->Bottom, -1.0);
  EXPECT_EQ(Fresh.GetRect()->Right, -1.0);
  EXPECT_EQ(Fresh.GetRect()->Top, -1.0);
  // Without a dictionary the width starts at 1; a field made over a dictionary starts at 0
  // instead.
  EXPECT_EQ(Fresh.GetBorderWidth(), 1.0);
}

TEST(ModelAnnot, RectWithAnUnreadValueIsReadAgain) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Tx /T (a) /Rect [-1 200 300 250] >>"}}));
  auto F = FieldOn(M->Doc, 6);
  // A Left that really is -1 cannot be told from the unread mark, so this rectangle never counts
  // as read.
  EXPECT_EQ(F->GetRect()->Left, -1.0);
  // The value -1 marks the rectangle unread, so a changed Rect is seen on the next call.
  auto* Rect = AsArray(ObjectDict(M->Doc, 6)->Lookup("Rect"));
  // The array is changed in place to [5 200 300 250]; the field is not told about it.
  Rect->Delete(0);
  Rect->Insert(std::make_unique<TvnPDInteger>(5), 0);
  EXPECT_EQ(F->GetRect()->Left, 5);
}

TEST(ModelAnnot, KidsOnTwoPagesGiveTheWidgetOnTheFieldsPage) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Tx /T (a) /Kids [7 0 R 8 0 R] /P 3 0 R >>"},
                                         {7, "<< /Parent 6 0 R /P 3 0 R /Rect [10 20 30 40] >>"},
                                         {8, "<< /Parent 6 0 R /P 4 0 R /Rect [50 60 70 80] >>"}}));
  auto F = FieldOn(M->Doc, 6);
  // The field has no Rect of its own. Its page decides which kid answers, here object 7 on the
  // first page.
  EXPECT_EQ(F->GetRect()->Left, 10);
  EXPECT_EQ(F->GetRect()->Bottom, 842 - 20);
  // On the other page the other widget answers.
  TvnPDFormField Other(&M->Doc, ObjectDict(M->Doc, 6), nullptr);
  // The field was made without a parent page, so the page set here is what selects object 8.
  Other.SetPage(M->Doc.GetPage(2));
  EXPECT_EQ(Other.GetRect()->Left, 50);
  // The second page is 792 high, so the flip must use the height of the widget's own page: 792 -
  // 60 = 732.
  EXPECT_EQ(Other.GetRect()->Bottom, 792 - 60);
}

TEST(ModelAnnot, FlagsKeepTenBits) {
  struct Case {
    const char* F;
    uint16_t Flags;
  } Cases[] = {{"4", afPrint}, {"1024", 0}, {"1028", afPrint}, {"(x)", 0}, {"6", afHidden | afPrint}};
  for (const Case& C : Cases) {
    auto M = OpenModel(FieldFile("6 0 R", {{6, std::string("<< /FT /Tx /T (a) /F ") + C.F + " >>"}}));
    // Only the low ten bits count: 1028 is 1024 + 4 and keeps the 4, while 1024 alone leaves 0. A
    // value that is no number gives 0 too.
    EXPECT_EQ(FieldOn(M->Doc, 6)->GetFlags(), C.Flags) << C.F;
  }
}

TEST(ModelAnnot, BorderStyleAndWidthWriteThrough) {
  auto M = OpenModel(
      FieldFile("6 0 R 7 0 R", {{6, "<< /FT /Tx /T (a) >>"}, {7, "<< /FT /Tx /T (b) /BS << /W 1 /S /I >> >>"}}));
  auto A = FieldOn(M->Doc, 6);
  EXPECT_EQ(A->GetBorderWidth(), 0);  // made over a dictionary: 0 until read
  A->SetBorderStyle(bsDashed);
  auto* BS = AsDict(ObjectDict(M->Doc, 6)->Lookup("BS"));
  ASSERT_NE(BS, nullptr);
  EXPECT_EQ(NameOf(BS->Lookup("S")), "D");
  // Setting the style creates the BS dictionary but adds no width to it.
  EXPECT_EQ(BS->Lookup("W"), nullptr);
  EXPECT_EQ(A->GetBorderStyle(), bsDashed);

  auto B = FieldOn(M->Doc, 7);
  EXPECT_EQ(B->GetBorderStyle(), bsInset);
  EXPECT_EQ(B->GetBorderWidth(), 1);
  B->SetBorderWidth(2.5);
  TvnPDBaseObject* W = AsDict(ObjectDict(M->Doc, 7)->Lookup("BS"))->Lookup("W");
  // The file held the integer 1; the setter stores a real number, so the fraction of 2.5 survives.
  ASSERT_TRUE(W != nullptr && W->IsReal());
  EXPECT_EQ(NumberOr(W, 0), 2.5);
  EXPECT_EQ(B->GetBorderWidth(), 2.5);
}

TEST(ModelAnnot, ActionsAndPage) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Btn /T (a) /P 4 0 R /A << /S /URI /URI (http://x) >> >>"}}));
  TvnPDFormField F(&M->Doc, ObjectDict(M->Doc, 6), nullptr);
  // With no parent page passed in, the page comes from /P: object 4 is the second page.
  EXPECT_EQ(F.GetPage(), M->Doc.GetPage(2));
  ASSERT_EQ(F.GetActions().size(), 1u);
  EXPECT_EQ(F.GetActions()[0]->GetActionType(), atURI);
  EXPECT_EQ(F.GetAnnotKind(), kAnnotKindFromDict);
}

}  // namespace
}  // namespace objlib::test
