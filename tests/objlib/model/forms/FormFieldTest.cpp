/*
 * Builds small PDF files as text, opens each as a model, changes or queries a form field and
 * checks the result. FieldFile lays out the numbered objects, the fields under test being objects
 * 6 and 7. Field wraps such an object, and ObjectDict fetches the same object's dictionary, so
 * what a setter wrote is read back independently of the wrapper. Appearance streams are compared
 * as operator text, and many tests also have qpdf look at the saved file. The last test works on
 * corpus files and counts the pixels pdftoppm draws.
 */
#include <gtest/gtest.h>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FormField.h"
#include "objlib/model/pages/Page.h"
#include "tests/objlib/model/FieldTestFiles.h"
#include "tests/support/Fidelity.h"

namespace objlib::test {
namespace {

std::string NameEntry(TvnPDDictionary* D, const char* Key) { return NameOf(D->Lookup(Key)); }

// The content of the stream an AP entry refers to (N, or N's State entry).
std::string Appearance(TvnPDDocument& Doc, TvnPDDictionary* Widget, const char* Key = "N") {
  // The marker texts stand in for a null result, so a failed search prints why there was nothing
  // to search. Only a stream directly under Key is read: a dictionary of states, as a check box
  // has under N, gives "<no stream>".
  auto* AP = AsDict(Widget->Lookup("AP"));
  if (AP == nullptr) return "<no AP>";
  TvnPDBaseObject* S = AP->Lookup(Key);
  if (S == nullptr || !S->IsStream()) return "<no stream>";
  (void)Doc;
  return static_cast<TvnPDStream*>(S)->ReadRawBytes();
}

// The on state is named Yes, and both states share the empty stream in object 7, since the test
// looks at names and not at drawing.
const char* kCheckBox =
    "<< /FT /Btn /T (c) /Rect [0 0 20 20] /V /Off /AS /Off /AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>";

// A value selects a state without regard to case here: "yes" is stored as Yes. A value that
// matches no state, "maybe", switches the box off: AS becomes Off and V no longer reads as a name.
TEST(ModelFormField, CheckBoxValuesPickTheState) {
  struct Case {
    const char* Value;
    const char* V;
    const char* AS;
  } Cases[] = {{"yes", "Yes", "Yes"}, {"Off", "Off", "Off"}, {"maybe", "", "Off"}};
  for (const Case& C : Cases) {
    auto M = OpenModel(FieldFile("6 0 R", {{6, kCheckBox}, {7, "<< /Length 0 >>\nstream\n\nendstream"}}));
    auto F = Field(M->Doc, 6);
    F->SetValue(C.Value);
    TvnPDDictionary* D = ObjectDict(M->Doc, 6);
    EXPECT_EQ(NameEntry(D, "V"), C.V) << C.Value;
    EXPECT_EQ(NameEntry(D, "AS"), C.AS) << C.Value;
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
}

TEST(ModelFormField, ChoiceValueSelectsTheLastEqualOption) {
  auto M = OpenModel(
      FieldFile("6 0 R", {{6, "<< /FT /Ch /Ff 131072 /T (c) /Rect [0 0 100 20] /Opt [(A) (B) (A)] >>"}}, "6 0 R"));
  auto F = Field(M->Doc, 6);
  ASSERT_EQ(F->GetKind(), fkComboBox);
  F->SetValue("A");
  TvnPDDictionary* D = ObjectDict(M->Doc, 6);
  EXPECT_EQ(FieldTextOf(D->Lookup("V")), "A");
  TvnPDArray* I = AsArray(D->Lookup("I"));
  ASSERT_NE(I, nullptr);
  ASSERT_EQ(I->GetCount(), 1);
  EXPECT_EQ(NumberOr(I->Get(0), -1), 2);
  EXPECT_NE(Appearance(M->Doc, D).find("(A) Tj"), std::string::npos);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

// The setter fills an existing colour array up to its present length instead of replacing it. BG
// [0] has one component, so of 0.5, 0.25, 1 only 0.5 is stored, although the colour given has kind
// 2.
TEST(ModelFormField, ColoursKeepTheArraysLength) {
  auto M =
      OpenModel(FieldFile("6 0 R 7 0 R", {{6, "<< /FT /Tx /T (g) /MK << /BG [0] >> >>"}, {7, "<< /FT /Tx /T (n) >>"}}));
  auto F = Field(M->Doc, 6);
  EXPECT_EQ(F->GetBackgroundColor().Kind, 1);
  TvnPDFormField::TvnColor C;
  C.Kind = 2;
  C.C[0] = 0.5;
  C.C[1] = 0.25;
  C.C[2] = 1;
  F->SetBackgroundColor(C);
  TvnPDArray* BG = AsArray(AsDict(ObjectDict(M->Doc, 6)->Lookup("MK"))->Lookup("BG"));
  ASSERT_EQ(BG->GetCount(), 1);
  EXPECT_EQ(NumberOr(BG->Get(0), -1), 0.5);
  // Without MK a new one holds three components.
  auto N = Field(M->Doc, 7);
  N->SetBorderColor(C);
  TvnPDArray* BC = AsArray(AsDict(ObjectDict(M->Doc, 7)->Lookup("MK"))->Lookup("BC"));
  ASSERT_EQ(BC->GetCount(), 3);
  EXPECT_EQ(NumberOr(BC->Get(1), -1), 0.25);
}

// MK decides both answers. Transparent is 1 only when MK is there but neither BG nor BC holds a
// component; a field with no MK at all reports 0. R is counted in quarter turns, so 270 gives 3.
TEST(ModelFormField, RotationAndTransparentColours) {
  struct Case {
    const char* MK;
    uint8_t Rotation;
    uint8_t Transparent;
  } Cases[] = {{"", 0, 0},
               {"/MK << >>", 0, 1},
               {"/MK << /BG [] >>", 0, 1},
               {"/MK << /BG [1] >>", 0, 0},
               {"/MK << /R 90 >>", 1, 1},
               {"/MK << /R 270 /BC [0 0 0] >>", 3, 0},
               {"/MK << /R 45 >>", 2, 1}};  // a turn that is no quarter keeps the cached one
  for (const Case& C : Cases) {
    auto M = OpenModel(FieldFile("6 0 R", {{6, std::string("<< /FT /Tx /T (r) ") + C.MK + " >>"}}));
    auto F = Field(M->Doc, 6);
    // The cached rotation is set to 2 so that the expected values show their source: 0, 1 and 3
    // come from the dictionary, and 2 can only be the cached one. The R 90 case still reads 1, so
    // the setter does not outweigh the entry.
    F->SetRotation(2);
    EXPECT_EQ(F->GetRotation(), C.Rotation) << C.MK;
    EXPECT_EQ(F->GetTransparentColors(), C.Transparent) << C.MK;
  }
}

// The 100 x 20 rectangle gets a 20 x 100 box, and the matrix turns it back into place: (x, y) goes
// to (100 - y, x), so the corner (0, 0) lands on (100, 0) and (20, 100) on (0, 20).
TEST(ModelFormField, AppearanceOfATurnedField) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Tx /T (t) /Rect [10 10 110 30] /MK << /R 90 >> >>"}}, "6 0 R"));
  auto F = Field(M->Doc, 6);
  std::string FontName;
  TvnPDObjectPtr Ref = F->BuildAppearanceStream(FontName, 1);
  ASSERT_TRUE(Ref && Ref->IsRef());
  auto* S = static_cast<TvnPDStream*>(M->Doc.GetBaseDoc()->FetchObject(Ref->GetObjNum()));
  TvnPDArray* BBox = AsArray(S->GetDict()->Lookup("BBox"));
  TvnPDArray* Matrix = AsArray(S->GetDict()->Lookup("Matrix"));
  const double WantBox[] = {0, 0, 20, 100}, WantMatrix[] = {0, 1, -1, 0, 100, 0};
  // The fallback is -9 because -1 is a wanted matrix entry; a missing number must not pass for it.
  for (int I = 0; I < 4; ++I) EXPECT_EQ(NumberOr(BBox->Get(I), -9), WantBox[I]) << I;
  for (int I = 0; I < 6; ++I) EXPECT_EQ(NumberOr(Matrix->Get(I), -9), WantMatrix[I]) << I;
  EXPECT_FALSE(FontName.empty());
}

TEST(ModelFormField, TextValuesAreEscapedAndBlackBoxesDrawnWhite) {
  auto M = OpenModel(FieldFile("6 0 R 7 0 R",
                               {{6, "<< /FT /Tx /T (t) /Rect [10 10 210 40] /MK << /BG [0 0 0] /BC [0 0 0] >> >>"},
                                {7, "<< /FT /Tx /Ff 4096 /T (m) /Rect [10 50 210 90] >>"}},
                               "6 0 R 7 0 R"));
  auto F = Field(M->Doc, 6);
  // The value holds both parentheses and a backslash, the characters that need a backslash inside
  // a PDF literal string. The stream must carry them escaped, while V, read back as text, must
  // equal the input again.
  F->SetValue("Approved (draft) \\ ok");
  const std::string N = Appearance(M->Doc, ObjectDict(M->Doc, 6));
  EXPECT_NE(N.find("(Approved \\(draft\\) \\\\ ok) Tj"), std::string::npos) << N;
  // Searching backwards from position 0 matches only at the start, so this is a prefix test. The
  // 200 x 30 box comes from the Rect, 210 - 10 by 40 - 10, and the black BG and BC both appear as
  // white.
  EXPECT_EQ(N.rfind("1 1 1 rg 0 0 200 30 re f 1 1 1 RG", 0), 0u) << N;
  EXPECT_EQ(FieldTextOf(ObjectDict(M->Doc, 6)->Lookup("V")), "Approved (draft) \\ ok");
  // Multi-line values go line by line.
  auto Multi = Field(M->Doc, 7);
  Multi->SetValue("one\r\ntwo)");
  const std::string T = Appearance(M->Doc, ObjectDict(M->Doc, 7));
  // CR LF counts as one line break, so no empty line lies between the two strings. The parenthesis
  // in the second line is escaped on its own.
  EXPECT_NE(T.find("(one) Tj 0 -8 TD (two\\)) Tj ET Q EMC"), std::string::npos) << T;
  // NeedAppearances is set on the AcroForm.
  auto* NA = ObjectDict(M->Doc, 5)->Lookup("NeedAppearances");
  ASSERT_TRUE(NA != nullptr && NA->IsBoolean());
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

// A value rebuilt in Symbol or ZapfDingbats is shown with the codes of the font's own encoding: the
// multiplication and division signs have their Symbol codes, a mapped code that is a delimiter is
// escaped, a character the font lacks keeps its byte.
TEST(ModelFormField, ValuesInSymbolicFontsAreShownInTheirOwnCodes) {
  struct Case {
    const char* Font;
    const char* Kind;
    std::string Value;
    std::string Shown;
  };
  // In Symbol the byte D7 becomes B4 and F7 becomes B8, while Helvetica leaves D7 as it is. A C++
  // hex escape swallows every hex digit after it, so a new value with a digit or a letter from a
  // to f right behind an escape needs its literal split.
  const Case Cases[] = {
      {"Symbol", "/Tx", "a\xD7(\xF7", "(a\xB4\\(\xB8) Tj"},
      {"Symbol", "/Ch /Ff 131072", "\xD7", "(\xB4) Tj"},
      {"ZapfDingbats", "/Tx", "4l", "(4l) Tj"},
      {"Helvetica", "/Tx", "a\xD7", "(a\xD7) Tj"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Font) + " " + C.Kind);
    auto M = OpenModel(
        FieldFile("6 0 R", {{6, std::string("<< /FT ") + C.Kind + " /T (t) /Rect [10 10 210 40] >>"}}, "6 0 R"));
    auto F = Field(M->Doc, 6);
    // The font must be changed before SetValue, which rebuilds the stream with the font the field
    // has at that moment.
    F->GetFont().SetName(C.Font);
    F->SetValue(C.Value);
    const std::string N = Appearance(M->Doc, ObjectDict(M->Doc, 6));
    EXPECT_NE(N.find(C.Shown), std::string::npos) << N;
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
}

// Colours are held with red in the low byte, so 1 0 0 rg reads 0x0000FF. Grey 0.5 is 127.5 of 255
// and rounds up to 0x80, and grey 2 is clamped to white. A size that is no number leaves the 8 in
// place, just as size 0 does.
TEST(ModelFormField, FontFromTheDefaultAppearanceAndCheckBoxSize) {
  struct Case {
    const char* DA;
    int32_t Size;
    uint32_t Color;
  } Cases[] = {{"", 8, 0},
               {"/DA (/Helv 12 Tf 1 0 0 rg)", 12, 0x0000FF},
               {"/DA (/Helv 0 Tf 0.5 g)", 8, 0x808080},  // automatic size keeps the field's own
               {"/DA (/Helv x Tf 2 g)", 8, 0xFFFFFF},
               {"/Parent 7 0 R", 10, 0}};
  // Object 7 lists the field as its kid in each case, but only the last case gives the field a
  // Parent entry. The size 10 must therefore be found by going up through Parent, not by way of
  // Kids.
  for (const Case& C : Cases) {
    auto M = OpenModel(FieldFile("6 0 R", {{6, std::string("<< /FT /Tx /T (t) ") + C.DA + " >>"},
                                           {7, "<< /Kids [6 0 R] /DA (/Cour 10 Tf) >>"}}));
    auto F = Field(M->Doc, 6);
    EXPECT_EQ(F->GetFont().GetSize(), C.Size) << C.DA;
    EXPECT_EQ(F->GetFont().GetColor(), C.Color) << C.DA;
  }
  // A check box whose font size is 0 is drawn at 16.
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Btn /T (c) /Rect [0 0 20 20] >>"}}, "6 0 R"));
  auto F = Field(M->Doc, 6);
  F->GetFont().SetSize(0);
  std::string FontName;
  TvnPDObjectPtr AP = F->BuildAppearanceDict(FontName);
  auto* N = AsDict(static_cast<TvnPDDictionary*>(AP.get())->Lookup("N"));
  ASSERT_NE(N, nullptr);
  TvnPDBaseObject* Yes = N->Lookup("Yes");
  ASSERT_TRUE(Yes != nullptr && Yes->IsStream());
  EXPECT_NE(static_cast<TvnPDStream*>(Yes)->ReadRawBytes().find(" 16 Tf "), std::string::npos);
}

// 65536 is 1 << 16, the push button flag. The captions CA, RC and AC end up in the N, R and D
// streams, in that order.
TEST(ModelFormField, PushButtonAndCheckBoxAppearances) {
  auto M = OpenModel(FieldFile(
      "6 0 R 7 0 R",
      {{6, "<< /FT /Btn /Ff 65536 /T (p) /Rect [0 0 100 20] /MK << /CA (Go \\(now\\)) /RC (Over) /AC (Down) >> >>"},
       {7, "<< /FT /Btn /T (c) /Rect [0 0 20 20] /MK << /CA (8) >> >>"}},
      "6 0 R 7 0 R"));
  auto B = Field(M->Doc, 6);
  std::string FontName;
  TvnPDObjectPtr AP = B->BuildAppearanceDict(FontName);
  auto* D = static_cast<TvnPDDictionary*>(AP.get());
  struct Want {
    const char* Key;
    const char* Caption;
  } Wants[] = {{"N", "(Go \\(now\\)) Tj ET Q"}, {"R", "(Over) Tj ET Q"}, {"D", "(Down) Tj ET Q"}};
  for (const Want& W : Wants) {
    TvnPDBaseObject* S = D->Lookup(W.Key);
    ASSERT_TRUE(S != nullptr && S->IsStream()) << W.Key;
    const std::string Text = static_cast<TvnPDStream*>(S)->ReadRawBytes();
    EXPECT_NE(Text.find(W.Caption), std::string::npos) << Text;
    // One call builds the three streams, and each has to name the font that call returned. The
    // field's size 8 is drawn as 6, which is three quarters of it.
    EXPECT_NE(Text.find("re W n BT /" + FontName + " 6 Tf "), std::string::npos) << Text;
  }
  // The check box draws the character of its style when on, the box alone when off, nothing when down.
  auto C = Field(M->Doc, 7);
  const std::string On = C->BuildCheckBoxAppearance("F1", 0, 20, 20);
  EXPECT_NE(On.find("1 0 0 1 0.77 1.405 Tm (8) Tj ET Q"), std::string::npos) << On;
  // The border is one unit wide and drawn along its middle, so a 19 x 19 rectangle at 0.5 puts its
  // outer edge exactly on the 20 x 20 box.
  EXPECT_EQ(C->BuildCheckBoxAppearance("F1", 1, 20, 20),
            "0 0 0 rg 0 w 0.6 0.6 18 18 re f 0 0 0 RG 1 w 0.5 0.5 19 19 re s");
  EXPECT_EQ(C->BuildCheckBoxAppearance("F1", 2, 20, 20), "");
}

TEST(ModelFormField, ASignedFieldKeepsItsSignature) {
  auto M = OpenModel(FieldFile("6 0 R 7 0 R", {{6, "<< /FT /Sig /T (s) /Rect [0 0 10 10] /V 8 0 R >>"},
                                               {7, "<< /FT /Sig /T (u) /Rect [0 0 10 10] >>"},
                                               {8, "<< /Type /Sig /Contents <00> >>"}}));
  auto Signed = Field(M->Doc, 6);
  Signed->SetValue("text");
  // The raw lookup leaves the reference unresolved, which is what shows that V still points to the
  // signature object and was not replaced by a string.
  EXPECT_TRUE(ObjectDict(M->Doc, 6)->LookupRaw("V")->IsRef());
  EXPECT_EQ(Signed->GetValue(), "text");  // cached only
  auto Unsigned = Field(M->Doc, 7);
  Unsigned->SetValue("text");
  EXPECT_EQ(FieldTextOf(ObjectDict(M->Doc, 7)->Lookup("V")), "text");
}

// The turn is made about Left and Bottom, (10, 30), and the result is not put in order. For a
// quarter turn, Right is 10 - 20 = -10 and Bottom is 30 - 100 = -70, so Left may exceed Right and
// callers cannot take an ordered rectangle for granted.
TEST(ModelFormField, RotateRectTurnsAboutTheFirstCorner) {
  const TvnPDRect In(10, 30, 110, 10);  // top-down: 100 wide, 20 high
  struct Case {
    uint8_t Rot;
    double L, B, R, T;
  } Cases[] = {{0, 10, 30, 110, 10}, {1, 10, -70, -10, 30}, {2, -90, 50, 10, 30}, {3, 30, 30, 10, 130}};
  for (const Case& C : Cases) {
    TvnPDRect Out;
    TvnPDFormField::RotateRect(In, C.Rot, Out);
    EXPECT_EQ(Out.Left, C.L) << int(C.Rot);
    EXPECT_EQ(Out.Bottom, C.B) << int(C.Rot);
    EXPECT_EQ(Out.Right, C.R) << int(C.Rot);
    EXPECT_EQ(Out.Top, C.T) << int(C.Rot);
  }
}

// Dark pixels pdftoppm draws at 72 dpi inside the widget of Name after Value is set (NeedAppearances
// cleared, so the appearance drawn is the one rebuilt); -1 when there is no rendering.
int DarkPixelsAfterSetValue(const std::string& File, const std::string& Name, const std::string& Value) {
  auto M = OpenModel(qmtest::ReadFile(File));
  std::vector<TvnReadField> Fields = ReadFormFields(&M->Doc);
  TvnReadField* F = FindReadField(Fields, Name);
  if (F == nullptr) return -2;
  // The order matters: setting a value also sets NeedAppearances, so the flag has to be cleared
  // afterwards. Otherwise the viewer may draw an appearance of its own making.
  F->Field->SetValue(Value);
  F->Field->SetNeedAppearances(0);
  const TvnPDRect R = *F->Field->GetRect();
  qmtest::TempDir Dir;
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  qmtest::WriteFile(Dir / "out.pdf", Saved);
  // At 72 dpi one point is one pixel, so the field's rectangle can index the picture directly.
  // Leaving out two pixels on each side keeps the border from being counted.
  const qmtest::Rendering Shot = qmtest::RenderWithPdftoppm(Dir / "out.pdf", 1, 72);
  if (!Shot.image) return -1;
  int Dark = 0;
  // The rectangle is held top-down, which is the rendering's row order.
  for (int Y = int(R.Top) + 2; Y < int(R.Bottom) - 2; ++Y)
    for (int X = int(R.Left) + 2; X < int(R.Right) - 2; ++X) {
      if (X < 0 || Y < 0 || X >= Shot.image->width || Y >= Shot.image->height) continue;
      const uint8_t* P = Shot.image->At(X, Y);
      // The three channels must all be under half, so pale and strongly coloured pixels, such as a
      // coloured field background, do not count as text.
      if (P[0] < 128 && P[1] < 128 && P[2] < 128) ++Dark;
    }
  return Dark;
}

TEST(ModelFormField, RebuiltAppearancesDrawTheValue) {
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  struct Case {
    const char* File;
    const char* Name;
    const char* Value;
  } Cases[] = {{"pdf/forms-annots/pdfium-text_form.pdf", "Text Box", "WWWW (x)"},
               {"pdf/forms-annots/pdfium-combobox_form.pdf", "Combo1", "Kiwi"},
               {"pdf/forms-annots/pdfium-listbox_form.pdf", "Listbox_SingleSelect", "Qux"},
               {"pdf/forms-annots/qpdf-field-types.pdf", "text", "WWWW"}};
  for (const Case& C : Cases) {
    const std::string File = (qmtest::CorpusDir() / C.File).string();
    if (!std::filesystem::exists(File)) QM_SKIP_CORPUS(C.File);
    // An empty text field draws no text; a choice field keeps its value when none of its options is given.
    const int Before = DarkPixelsAfterSetValue(File, C.Name, "");
    const int After = DarkPixelsAfterSetValue(File, C.Name, C.Value);
    ASSERT_GE(Before, 0) << C.File;
    EXPECT_GT(After, 5) << C.File;
    EXPECT_NE(After, Before) << C.File;
  }
}

}  // namespace
}  // namespace objlib::test
