/*
 * Checks the component's form fields, mainly the stamp, which passes its settings on to a model
 * field beneath it. The component counts in screen pixels and platform colours and fonts, the
 * model in points and colour parts from 0 to 1, so these tests set one side and read the other.
 * The last test follows a stamp through its whole path: set up, added to a page, saved and read
 * back from the file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentFormFields.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FormField.h"
#include "objlib/model/pages/Page.h"
#include "platform/graphics/ColorNames.h"
#include "tests/objlib/model/ComponentTestFiles.h"

namespace objlib::test {
namespace {

TEST(ModelComponentFormFields, RectanglesAreScreenPixels) {
  TvnAdvPDFStamp Stamp;
  Stamp.SetRect(0, 0, 96, 192);
  // R points at the field's own rectangle, so the later checks through it see any change the stamp
  // makes.
  TvnPDRect* R = Stamp.GetField()->GetRect();
  // 96 pixels make 72 points, so the factor is 0.75 and 192 pixels become 144.
  EXPECT_DOUBLE_EQ(R->Right, 72);
  EXPECT_DOUBLE_EQ(R->Top, 144);
  // Starting values that no result below matches, so an output left unwritten would show.
  double L = -5, B = -5, Rt = -5, T = -5;
  Stamp.GetRect(L, B, Rt, T);
  EXPECT_DOUBLE_EQ(L, 0);
  EXPECT_DOUBLE_EQ(Rt, 96);
  EXPECT_DOUBLE_EQ(T, 192);
  Stamp.GetBorder().SetWidth(2.5);
  Stamp.SetMeasurementUnit(muPoints);  // points: nothing changes
  EXPECT_TRUE(Stamp.IsConverted());
  EXPECT_DOUBLE_EQ(R->Right, 72);
  EXPECT_DOUBLE_EQ(R->Top, 144);
  // The border width is not scaled either; it was given as 2.5 and stays so.
  EXPECT_DOUBLE_EQ(Stamp.GetBorder().GetWidth(), 2.5);
  // A field without an object-level field keeps what it is given.
  TvnPDFFormField Bare;
  Bare.GetRect(L, B, Rt, T);
  EXPECT_DOUBLE_EQ(L, 0);
  Bare.SetFieldName("x");
  Bare.GetBorder().SetWidth(3);
  Bare.GetBorder().SetStyle(9);
  EXPECT_EQ(Bare.GetBorder().GetWidth(), 3);
  // Style 9 is out of range and is not taken over, while the width set just before is kept.
  EXPECT_EQ(Bare.GetBorder().GetStyle(), 0);
}

TEST(ModelComponentFormFields, ColoursFontsAndRotation) {
  TvnAdvPDFStamp Stamp;
  Stamp.SetBackgroundColor(0xFF00000F);  // the button face of the classic scheme
  Stamp.SetBorderColor(platform::RGB(255, 0, 0));
  // The colour is an index into the system scheme, not a mix of red, green and blue. It is
  // resolved here the same way, so the test depends on no fixed shade.
  const platform::TColor Face = platform::ColorToRGB(0xFF00000F);
  const auto Bg = Stamp.GetField()->GetBackgroundColor();
  EXPECT_EQ(Bg.Kind, 2);
  // The field stores each colour part as a fraction, the byte divided by 255.
  EXPECT_DOUBLE_EQ(Bg.C[0], platform::GetRValue(Face) / 255.0);
  EXPECT_DOUBLE_EQ(Bg.C[2], platform::GetBValue(Face) / 255.0);
  const auto Bc = Stamp.GetField()->GetBorderColor();
  EXPECT_DOUBLE_EQ(Bc.C[0], 1);
  EXPECT_DOUBLE_EQ(Bc.C[1], 0);
  // A reference to the field's font. What is set through it must show in Stamp.GetFont, and what
  // SetFont writes further down must show here.
  TvnFont& PdfFont = Stamp.GetField()->GetFont();
  PdfFont.SetName("Arial");
  PdfFont.SetSize(12);
  PdfFont.SetStyle(vfsBold);
  PdfFont.SetColor(0x0000FF);
  const platform::TFont& F = Stamp.GetFont();
  EXPECT_EQ(F.Name, "Arial");
  EXPECT_EQ(F.GetSize(), 12);
  EXPECT_EQ(F.Style, platform::TFont::fsBold);
  EXPECT_EQ(Stamp.GetFontColor(), 0x0000FFu);
  platform::TFont Times;
  Times.Name = "Times New Roman";
  Times.SetSize(20);
  Stamp.SetFont(Times, platform::RGB(0, 128, 0));
  EXPECT_EQ(PdfFont.GetName(), "Times New Roman");
  EXPECT_EQ(PdfFont.GetSize(), 20);
  EXPECT_EQ(PdfFont.GetColor(), platform::RGB(0, 128, 0));
  Stamp.SetRotation(1);
  EXPECT_EQ(Stamp.GetRotation(), 1);
  Stamp.SetRotation(4);  // not a quarter turn
  // A value out of range is ignored and the earlier turn stays.
  EXPECT_EQ(Stamp.GetRotation(), 1);
  Stamp.SetTransparency(120);
  // Too large a transparency is not ignored but cut to the highest value, 99.
  EXPECT_EQ(Stamp.GetTransparency(), 99);
}

TEST(ModelComponentFormFields, AStampIsAddedToALoadedDocumentOnly) {
  qmtest::TempDir Dir;
  TvnPDFDocument Doc;
  // Set before the page is inserted, so that 300 by 200 are points; the checks at the end count on
  // a height of 200.
  Doc.SetMeasurementUnit(muPoints);
  Doc.InsertBlankPage(1, 300, 200);
  auto Stamp = std::make_unique<TvnAdvPDFStamp>();
  Stamp->SetFieldName("Approved (draft)");
  Stamp->SetValue("Approved (draft)");
  Stamp->SetBorderColor(platform::RGB(255, 0, 0));
  Stamp->GetBorder().SetWidth(2);
  Stamp->GetBorder().SetStyle(0);
  Stamp->SetBackgroundColor(platform::RGB(255, 255, 200));
  Stamp->SetTransparency(25);
  platform::TFont Arial;
  Arial.SetSize(12);
  Stamp->SetFont(Arial, platform::RGB(255, 0, 0));
  Stamp->SetRect(40, 40, 240, 120);  // pixels
  TvnPDPage* Page1 = Doc.GetDocument()->GetPage(1);
  auto AnnotCount = [&] {
    TvnPDArray* A = AsArray(Page1->GetDict()->LookupRaw("Annots"));
    // A page without annotations has no array, which counts as 0.
    return A != nullptr ? A->GetCount() : 0;
  };
  Doc.AddFormField(*Stamp, 2);  // no such page
  EXPECT_EQ(AnnotCount(), 0);
  Doc.AddFormField(*Stamp, 1);
  EXPECT_EQ(AnnotCount(), 1);
  // The stamp is destroyed before the save, so nothing written to the page may point back into it.
  Stamp.reset();  // the page holds what it wrote
  const auto Path = Dir / "stamp.pdf";
  Doc.SaveToFile(Path.string());
  const std::string Saved = qmtest::ReadFile(Path);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  // The file holds opacity, the reverse of transparency: 1 - 25/100 = 0.75, once for strokes and
  // once for fills.
  EXPECT_NE(Saved.find("/CA 0.75"), std::string::npos);
  EXPECT_NE(Saved.find("/ca 0.75"), std::string::npos);
  // Saved: the document is read again before it changes.
  TvnAdvPDFStamp Late;
  Doc.AddFormField(Late, 1);
  // After the save the new stamp is not added; the count stays at the one from before.
  EXPECT_EQ(AnnotCount(), 1);
  TvnPDFDocument Back;
  ASSERT_TRUE(Back.LoadFromFile(Path.string()));
  TvnPDDictionary* Page = Back.GetDocument()->GetPage(1)->GetDict();
  TvnPDArray* Annots = AsArray(Page->Lookup("Annots"));
  ASSERT_NE(Annots, nullptr);
  EXPECT_EQ(Annots->GetCount(), 1);
  TvnPDDictionary* Widget = AsDict(Annots->Get(0));
  ASSERT_NE(Widget, nullptr);
  auto R = TvnPDRect::CreateFromArray(AsArray(Widget->Lookup("Rect")));
  // Pixels from the top-left corner of the 200-point page.
  EXPECT_DOUBLE_EQ(R->Left, 30);
  // 240 pixels * 0.75 = 180 points.
  EXPECT_DOUBLE_EQ(R->Right, 180);
  // The height is turned over within the page: 200 - 120 * 0.75 = 110 and 200 - 40 * 0.75 = 170.
  // Taking the smaller and larger value leaves open which of the two fields holds which.
  EXPECT_DOUBLE_EQ(std::min(R->Bottom, R->Top), 110);
  EXPECT_DOUBLE_EQ(std::max(R->Bottom, R->Top), 170);
}

}  // namespace
}  // namespace objlib::test
