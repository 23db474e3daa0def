// Fields, stamps and signature fields added to pages: the dictionaries the page writes, their
// appearance streams and actions, and what qpdf makes of the saved file.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/forms/Appearances.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/pages/Page.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test::widgets {
namespace {

// The page is object 3 and measures 612 x 792, so a place y from the top edge is written as 792 -
// y in the tests that use it. Catalog is extra text for the catalog's dictionary.
std::string OnePage(const std::string& Catalog = "") {
  return TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}},
                  Catalog);
}

// Reads through the stream's own character interface until it gives a negative value. The stream
// is reset before reading, in case it was read already, and again afterwards so that a later
// reader starts at the beginning.
std::string Data(TvnPDStream* S) {
  S->Reset();
  std::string Out;
  for (int C = S->GetChar(); C >= 0; C = S->GetChar()) Out += char(C);
  S->Reset();
  return Out;
}

TvnPDDictionary* DictAt(TvnPDDictionary* D, const char* Key) { return AsDict(D->Lookup(Key)); }
TvnPDArray* ArrayAt(TvnPDDictionary* D, const char* Key) { return AsArray(D->Lookup(Key)); }
// A missing entry and one that is no number both read as -1, so this helper cannot check for an
// expected -1.
double NumberAt(TvnPDDictionary* D, const char* Key) { return NumberOr(D->Lookup(Key), -1); }
TvnPDStream* StreamAt(TvnPDDictionary* D, const char* Key) {
  TvnPDBaseObject* S = D->Lookup(Key);
  return S != nullptr && S->IsStream() ? static_cast<TvnPDStream*>(S) : nullptr;
}
// A null array gives an empty list, so a missing entry makes a comparison fail instead of crashing
// the test. An element that is no number shows up as -999.
std::vector<double> Numbers(TvnPDArray* A) {
  std::vector<double> Out;
  for (int32_t I = 0; A != nullptr && I < A->GetCount(); ++I) Out.push_back(NumberOr(A->Get(I), -999));
  return Out;
}

// The page's last annotation (what the last AddFormField wrote).
TvnPDDictionary* LastAnnot(TvnPDPage& P) {
  TvnPDArray* A = ArrayAt(P.GetDict(), "Annots");
  return A != nullptr && A->GetCount() > 0 ? AsDict(A->Get(A->GetCount() - 1)) : nullptr;
}

// Left, Top, Right, Bottom from the top edge; the field's rectangle holds its lower edge as Bottom.
void Place(TvnPDFormField& F, double L, double T, double R, double B) { F.GetRect()->SetRect(L, B, R, T); }

// Size is the size in pixels and Size75 the same in points, 12 for 16. Both are set because the
// templates differ: the check box draws its character with Size, while text fields, stamps and
// buttons use Size75. The two colours are whole operators, and TextColor holds operands only.
TvnAppearanceBox Box(double W, double H) {
  TvnAppearanceBox B;
  B.W = W;
  B.H = H;
  B.BackgroundFill = "1 1 0 rg";
  B.BorderStroke = "0 0 1 RG";
  B.TextColor = "0.0000 0.0000 0.0000";
  B.FontName = "FXFnt1";
  B.Size = 16;
  B.Size75 = PointSizeOf(16);
  return B;
}

// Kind 1 is grey, 2 is RGB and 3 is CMYK, and kind 0 gives no operator at all. The flag chooses
// between the lower-case fill operator and the upper-case stroke operator. Operands beyond those
// the kind needs are ignored, so one array serves the four kinds.
TEST(Appearances, ColourOperandsByKind) {
  const double C[4] = {0.5, 0.25, 1, 0};
  EXPECT_EQ(ColorOperands(0, C, true), "");
  EXPECT_EQ(ColorOperands(1, C, true), "0.5 g");
  EXPECT_EQ(ColorOperands(2, C, false), "0.5 0.25 1 RG");
  EXPECT_EQ(ColorOperands(3, C, true), "0.5 0.25 1 0 k");
  EXPECT_EQ(PointSizeOf(16), 12);
  EXPECT_EQ(PointSizeOf(0), 0);
}

// The graphics state comes first, so it also applies to the background and the border. The clip is
// 198 x 38, the box less 2 each way. The border width of 1.5 does not move its rectangle, which
// keeps the inset of 0.5.
TEST(Appearances, StampTextWithGStateEscapesItsTitle) {
  const std::string T = StampAppearanceText(Box(200, 40), "FXGS7", 1.5, 1, 50, 12.5, "Approved (draft) \\ ok");
  EXPECT_EQ(T,
            "/FXGS7 gs\r\n"
            "1 1 0 rg 0 0 200 40 re f 0 0 1 RG 1.5 w 0.5 0.5 199 39 re S /Tx BMC q 0 0 198 38 re W n BT /FXFnt1 12 Tf "
            "0.0000 0.0000 0.0000 rg 50 12.5 Td (Approved \\(draft\\) \\\\ ok) Tj ET Q EMC");
  // Without a graphics state, background or border only the text block stays; several lines in the
  // multi-line state each get their own escaped string.
  TvnAppearanceBox Plain = Box(100, 50);
  // An empty operator string drops the whole step, rectangle included. With the fourth argument 0
  // the position passed in is not used: the first line starts at 2 32, and the next moves down by
  // 12, the point size, because Td counts from the previous line's start.
  Plain.BackgroundFill.clear();
  Plain.BorderStroke.clear();
  EXPECT_EQ(StampAppearanceText(Plain, "", 1, 0, 0, 0, "a(\r\nb"),
            "/Tx BMC q 0 0 98 48 re W n BT /FXFnt1 12 Tf 0.0000 0.0000 0.0000 rg  2 32 Td (a\\() Tj 0 -12 Td (b) Tj "
            "ET Q EMC");
}

TEST(Appearances, KindTemplatesEscapeTheirTexts) {
  const TvnAppearanceBox B = Box(100, 20);
  EXPECT_EQ(TextFieldAppearanceText(B, 1, 4.4, "x(y"),
            "1 1 0 rg 0 0 100 20 re f 0 0 1 RG 0.5 0.5 99 19 re S /Tx BMC q 1 1 98 18 re W n BT /FXFnt1 12 Tf "
            "0.0000 0.0000 0.0000 rg 2 4.4 Td (x\\(y) Tj ET Q EMC");
  // With the second argument 0 the given height is not used and the text starts at 2 2. The case
  // above, with 1, takes the height 4.4 as passed.
  EXPECT_NE(TextFieldAppearanceText(B, 0, 0, "v").find(" 2 2 Td (v)"), std::string::npos);
  const std::string Choice = ChoiceAppearanceText(B, "A)");
  EXPECT_NE(Choice.find("1 0 0 1 4 4.59 Tm (A\\)) Tj ET Q EMC"), std::string::npos);
  // Only the beginning is compared, up to the first strokes of the inner edge, so a change further
  // on in that edge is not noticed here.
  EXPECT_EQ(Choice.rfind("1 1 0 rg 0 0 100 20 re f 0 0 1 RG 1 w 0.5 0.5 99 19 re s 0.502 g 1 1 m 1 19 l", 0), 0u);
  const std::string Button = PushButtonAppearanceText(B, 30, 5, "Go (now)");
  // The clip leaves 4 units free on each side, so 100 x 20 becomes 92 x 12.
  EXPECT_NE(Button.find(
                "q 4 4 92 12 re W n BT /FXFnt1 12 Tf 0.0000 0.0000 0.0000 rg  1 0 0 1 30 5 Tm (Go \\(now\\)) Tj ET Q"),
            std::string::npos);
  // The on state is the off text followed by a clipped text block. The size is 16 here and not 12,
  // since this template takes Size as it stands.
  EXPECT_EQ(CheckBoxOnAppearanceText(Box(20, 20), 'n'),
            "1 1 0 rg 0 w 0.6 0.6 18 18 re f 0 0 1 RG 1 w 0.5 0.5 19 19 re s q 1 1 18 18 re W n BT /FXFnt1 16 Tf "
            "0.0000 0.0000 0.0000 rg  1 0 0 1 0.77 1.405 Tm (n) Tj ET Q");
  EXPECT_EQ(CheckBoxOffAppearanceText(Box(20, 20)), "1 1 0 rg 0 w 0.6 0.6 18 18 re f 0 0 1 RG 1 w 0.5 0.5 19 19 re s");
  // The pressed state first draws the usual inner fill, then fills the full 20 x 20 box and
  // strokes the border in black instead of the box's own colour.
  EXPECT_EQ(RadioDownOffAppearanceText(Box(20, 20)),
            "1 1 0 rg 0 w 0.6 0.6 18 18 re f 1 1 0 rg 0 0 20 20 re f 0 G 1 w 0.5 0.5 19 19 re s");
  EXPECT_NE(RadioDownOnAppearanceText(Box(20, 20), 'l').find("(l) Tj ET Q"), std::string::npos);
}

// A stamp is an annotation but no form field, so adding one must neither create an AcroForm nor
// register a field object. The first text field then creates the form with its Fields,
// NeedAppearances and DR font entries.
TEST(Widgets, FirstFieldMakesTheAcroFormAndAStampLeavesIt) {
  auto M = OpenModel(OnePage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  TvnAdvPDStamp Stamp;
  Place(Stamp, 100, 100, 300, 150);
  Stamp.SetFieldName("Stamp");
  ASSERT_TRUE(M->Doc.AddFormField(Stamp, 1));
  EXPECT_EQ(M->Doc.GetCatalog()->GetDict()->Lookup("AcroForm"), nullptr);
  TvnPDDictionary* S = LastAnnot(P);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(NameOf(S->Lookup("Subtype")), "Stamp");
  // The edges 100 and 150 from the top become 792 - 100 = 692 and 792 - 150 = 642, written in the
  // order left, bottom, right, top.
  EXPECT_EQ(Numbers(ArrayAt(S, "Rect")), (std::vector<double>{100, 642, 300, 692}));
  EXPECT_TRUE(M->Doc.GetCatalog()->GetFieldObjects().empty());

  TvnPDFormTextField Text;
  Place(Text, 100, 200, 300, 220);
  Text.SetFieldName("Name");
  ASSERT_TRUE(M->Doc.AddFormField(Text, 1));
  // The document has one page, so page 2 is refused. The counts checked below show that the
  // refused call added nothing.
  EXPECT_FALSE(M->Doc.AddFormField(Text, 2));
  TvnPDBaseObject* Raw = M->Doc.GetCatalog()->GetDict()->LookupRaw("AcroForm");
  ASSERT_NE(Raw, nullptr);
  // The raw lookup is needed here, because a normal lookup would resolve the reference and hide
  // whether the form is an object of its own.
  EXPECT_TRUE(Raw->IsRef());
  TvnPDDictionary* Form = M->Doc.GetCatalog()->GetAcroForm();
  ASSERT_NE(Form, nullptr);
  ASSERT_EQ(ArrayAt(Form, "Fields")->GetCount(), 1);
  // The entry in Fields and the page's annotation have the same object number: for a simple field,
  // field and widget are one dictionary.
  EXPECT_EQ(ArrayAt(Form, "Fields")->GetRaw(0)->ObjNum, LastAnnot(P)->ObjNum);
  EXPECT_TRUE(Form->Lookup("NeedAppearances")->IsBoolean());
  TvnPDDictionary* DRFont = DictAt(DictAt(Form, "DR"), "Font");
  ASSERT_NE(DRFont, nullptr);
  EXPECT_EQ(DRFont->GetCount(), 1);
  EXPECT_EQ(ArrayAt(P.GetDict(), "Annots")->GetCount(), 2);
  EXPECT_EQ(M->Doc.GetCatalog()->GetFieldObjects().size(), 1u);
  // The counter stands at 1 although Annots has two entries, so it cannot be used as the length of
  // that array.
  EXPECT_EQ(P.AnnotationCount, 1);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

// Places measured from the top edge land at the same place from the corner of a page whose box
// does not start at 0,0 (the crop box, where the page has one), for stamps and for fields alike.
TEST(Widgets, FieldsOnAPageWhoseBoxStartsElsewhereKeepTheirPlaceFromItsCorner) {
  // The same two places are used on every page. For the box [100 200 712 992] the stamp's left
  // edge is 100 + 100 = 200 and its lower edge 992 - 150 = 842. In the last case the crop box
  // counts, not the media box: 50 + 100 = 150 and 852 - 150 = 702.
  const struct {
    const char* Boxes;
    std::vector<double> Stamp, Text;
  } Cases[] = {
      {"/MediaBox [0 0 612 792]", {100, 642, 300, 692}, {100, 572, 300, 592}},
      {"/MediaBox [100 200 712 992]", {200, 842, 400, 892}, {200, 772, 400, 792}},
      {"/MediaBox [-306 -396 306 396]", {-206, 246, -6, 296}, {-206, 176, -6, 196}},
      {"/MediaBox [0 0 1000 1000] /CropBox [50 60 662 852]", {150, 702, 350, 752}, {150, 632, 350, 652}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Boxes);
    auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                 {3, std::string("<< /Type /Page /Parent 2 0 R ") + C.Boxes + " >>"}}));
    TvnPDPage& P = *M->Doc.GetPage(1);
    TvnAdvPDStamp Stamp;
    Place(Stamp, 100, 100, 300, 150);
    Stamp.SetFieldName("Stamp");
    ASSERT_TRUE(M->Doc.AddFormField(Stamp, 1));
    EXPECT_EQ(Numbers(ArrayAt(LastAnnot(P), "Rect")), C.Stamp);
    TvnPDFormTextField Text;
    Place(Text, 100, 200, 300, 220);
    Text.SetFieldName("Name");
    ASSERT_TRUE(M->Doc.AddFormField(Text, 1));
    EXPECT_EQ(Numbers(ArrayAt(LastAnnot(P), "Rect")), C.Text);
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
}

// The group is written as a parent that holds the name and flags, with one nameless kid for each
// item. It takes one place in Fields, but its three widgets each take a place in the page's
// Annots.
TEST(Widgets, RadioGroupOfThreeIsOneFieldOfThreeWidgets) {
  auto M = OpenModel(OnePage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  TvnPDFormRadioButton Group;
  Place(Group, 50, 50, 200, 70);
  Group.SetFieldName("choice");
  for (const char* V : {"a", "b", "c"}) {
    auto Item = std::make_unique<TvnPDRadioItem>();
    Place(*Item, 50, 50, 70, 70);
    Item->SetValue(V);
    // The group takes over the item, so Item is empty after this and must be filled in beforehand.
    Group.GetItems().push_back(std::move(Item));
  }
  Group.SetSelectedIndex(1);
  M->Doc.AddFormField(Group, 1);
  TvnPDArray* Fields = ArrayAt(M->Doc.GetCatalog()->GetAcroForm(), "Fields");
  ASSERT_EQ(Fields->GetCount(), 1);
  TvnPDDictionary* Parent = AsDict(Fields->Get(0));
  TvnPDArray* Kids = ArrayAt(Parent, "Kids");
  ASSERT_EQ(Kids->GetCount(), 3);
  TvnPDArray* Annots = ArrayAt(P.GetDict(), "Annots");
  ASSERT_EQ(Annots->GetCount(), 3);
  for (int32_t I = 0; I < 3; ++I) {
    TvnPDDictionary* Kid = AsDict(Kids->Get(I));
    // The raw entries are compared because they hold the object numbers: Kids and Annots must
    // refer to the same object, not to two copies of it.
    EXPECT_EQ(Annots->GetRaw(I)->ObjNum, Kids->GetRaw(I)->ObjNum);
    EXPECT_EQ(Kid->LookupRaw("Parent")->ObjNum, Parent->ObjNum);
    // Index 1 is selected, so only the second kid shows its own value, and the others show Off.
    // Each kid names its on state after its own value, which is how a viewer tells the buttons
    // apart.
    EXPECT_EQ(NameOf(Kid->Lookup("AS")), I == 1 ? "b" : "Off");
    EXPECT_EQ(Kid->Lookup("T"), nullptr);
    EXPECT_NE(StreamAt(DictAt(DictAt(Kid, "AP"), "N"), I == 0 ? "a" : I == 1 ? "b" : "c"), nullptr);
  }
  // 32768 is 1 << 15, the radio flag. The comparison is exact, so no further flag may be set by
  // default.
  EXPECT_EQ(NumberAt(Parent, "Ff"), 32768);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(Widgets, FieldAndAnnotationFlags) {
  auto M = OpenModel(OnePage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  TvnPDFormTextField Comb;
  Place(Comb, 10, 10, 110, 30);
  Comb.SetComb(true);
  Comb.SetMaxLen(5);
  // Multi-line and password are asked for together with comb, and they exclude one another. The
  // masked check below expects comb to win and the other bits to be left out.
  Comb.SetMultiline(true);
  Comb.SetPassword(true);
  Comb.SetFlags(afHidden | afLockedContents);
  M->Doc.AddFormField(Comb, 1);
  TvnPDDictionary* W = LastAnnot(P);
  const int32_t Ff = int32_t(NumberAt(W, "Ff"));
  EXPECT_EQ(Ff & (kFfComb | kFfMultiline | kFfPassword | kFfFileSelect), int32_t(kFfComb));
  EXPECT_EQ(NumberAt(W, "MaxLen"), 5);
  EXPECT_EQ(NumberAt(W, "F"), 6);  // print and hidden; 512 is not carried over

  // The case owns its field through the base class, so one loop can handle different kinds of
  // field.
  struct Case {
    std::unique_ptr<TvnPDFormField> Field;
    int32_t Want;
  };
  auto Combo = std::make_unique<TvnPDFormComboBox>();
  Combo->SetSort(true);
  Combo->SetEditable(true);
  auto List = std::make_unique<TvnPDFormListBox>();
  List->SetMultiSelect(true);
  auto Button = std::make_unique<TvnPDFormPushButton>();
  Button->SetFieldFlags(ffReadOnly | ffRequired);
  // Filled with push_back and not from a list in braces, because an initializer list copies its
  // elements and a unique_ptr cannot be copied.
  std::vector<Case> Cases;
  Cases.push_back({std::move(Combo), int32_t(kFfCombo | kFfSort | kFfEdit)});
  Cases.push_back({std::move(List), int32_t(kFfMultiSelect)});
  Cases.push_back({std::move(Button), int32_t(kFfPushButton | kFfReadOnly | kFfRequired)});
  for (Case& C : Cases) {
    Place(*C.Field, 10, 40, 110, 60);
    M->Doc.AddFormField(*C.Field, 1);
    // The whole value is compared and not just a bit, so a list box that also got the combo flag
    // would fail.
    EXPECT_EQ(NumberAt(LastAnnot(P), "Ff"), C.Want) << int(C.Field->GetKind());
  }
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

// An action read from a dictionary made in the test, as from a file.
std::unique_ptr<TvnPDAction> ActionFrom(TvnPDDocument& Doc, TvnPDDictionary& D) {
  return TvnPDAction::CreateAction(&Doc, nullptr, &D);
}

TEST(Widgets, ActionsWriteTheirDestinationsFromACopy) {
  auto M = OpenModel(OnePage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  TvnPDBaseDoc* Base = M->Doc.GetBaseDoc();
  TvnPDDictionary GoTo(Base);
  GoTo.SetValue("S", std::make_unique<TvnPDName>("GoTo"));
  auto D = std::make_unique<TvnPDArray>(Base);
  D->Add(std::make_unique<TvnPDIndirectRef>(3, 0));
  D->Add(std::make_unique<TvnPDName>("XYZ"));
  for (double V : {20.0, 100.0, 1.5}) D->Add(std::make_unique<TvnPDReal>(V));
  GoTo.SetValue("D", std::move(D));
  auto Action = ActionFrom(M->Doc, GoTo);
  ASSERT_NE(Action, nullptr);
  // Written twice, the numbers are the same: the conversion is made on a copy.
  for (int Pass = 0; Pass < 2; ++Pass) {
    // The height 100 is measured from the top and written as 792 - 100 = 692. Had the first pass
    // changed the action itself, the second would turn 692 back into 100. The page reference, the
    // left edge of 20 and the zoom of 1.5 pass through unchanged.
    auto Written = P.WriteAction(*Action);
    EXPECT_EQ(NameOf(Written->Lookup("S")), "GoTo");
    TvnPDArray* Dest = ArrayAt(Written.get(), "D");
    ASSERT_NE(Dest, nullptr);
    ASSERT_EQ(Dest->GetCount(), 5);
    EXPECT_EQ(Dest->GetRaw(0)->ObjNum, 3);
    EXPECT_EQ(NameOf(Dest->Get(1)), "XYZ");
    EXPECT_EQ(NumberOr(Dest->Get(2), 0), 20);
    EXPECT_EQ(NumberOr(Dest->Get(3), 0), 692) << "pass " << Pass;
    EXPECT_EQ(NumberOr(Dest->Get(4), 0), 1.5);
  }
  struct Case {
    const char* Kind;
    int32_t Flags;
  };
  // XFDF and HTML submission keep the flag values they were read with, 32 and 4. A reset action
  // has no Flags entry in its source, yet it must be written with 0: a missing entry would read as
  // -1 and fail.
  for (const Case& C : std::vector<Case>{{"submit-xfdf", 32}, {"submit-html", 4}, {"reset", 0}}) {
    TvnPDDictionary A(Base);
    const bool Submit = std::string(C.Kind).rfind("submit", 0) == 0;
    A.SetValue("S", std::make_unique<TvnPDName>(Submit ? "SubmitForm" : "ResetForm"));
    if (Submit) {
      A.SetValue("F", std::make_unique<TvnPDString>("http://example.org/(a)", false));
      A.SetValue("Flags", std::make_unique<TvnPDInteger>(std::string(C.Kind) == "submit-xfdf" ? 32 : 4));
    }
    auto Act = ActionFrom(M->Doc, A);
    auto Written = P.WriteAction(*Act);
    EXPECT_EQ(NumberAt(Written.get(), "Flags"), C.Flags) << C.Kind;
  }
  // Triggers: action i under trigger i's key; the calculate trigger puts the next text field in CO.
  std::vector<std::unique_ptr<TvnPDAction>> Actions;
  TvnPDDictionary Js(Base);
  Js.SetValue("S", std::make_unique<TvnPDName>("JavaScript"));
  Js.SetValue("JS", std::make_unique<TvnPDString>("app.alert(1)", false));
  // The same dictionary is read twice, which gives two separate actions for the two triggers.
  Actions.push_back(ActionFrom(M->Doc, Js));
  Actions.push_back(ActionFrom(M->Doc, Js));
  // The two lists run in step: the first action goes under trigger 4, whose key is Fo, and the
  // second under trigger 9, whose key is C.
  auto AA = P.WriteAdditionalActions(Actions, {4, 9});
  EXPECT_NE(AA->Lookup("Fo"), nullptr);
  EXPECT_NE(AA->Lookup("C"), nullptr);
  // The actions are written before their field exists, so the page only remembers that a
  // calculation is waiting. The next text field added is entered in CO and clears the mark;
  // without the clearing, later fields would be entered too.
  EXPECT_TRUE(P.CalculateOrderPending);
  TvnPDFormTextField Text;
  Place(Text, 10, 10, 100, 30);
  M->Doc.AddFormField(Text, 1);
  EXPECT_FALSE(P.CalculateOrderPending);
  EXPECT_EQ(ArrayAt(M->Doc.GetCatalog()->GetAcroForm(), "CO")->GetCount(), 1);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

// Without a State, N must itself be a stream, as for text fields and stamps. With one, N is a
// dictionary of streams, as for check boxes and radio buttons. Any entry missing on the way gives
// null.
TvnPDStream* NormalAppearance(TvnPDDictionary* Widget, const char* State = nullptr) {
  TvnPDDictionary* AP = DictAt(Widget, "AP");
  if (AP == nullptr) return nullptr;
  if (State == nullptr) return StreamAt(AP, "N");
  TvnPDDictionary* N = DictAt(AP, "N");
  return N != nullptr ? StreamAt(N, State) : nullptr;
}

TEST(Widgets, StampTransparencyRotationAndTitle) {
  struct Case {
    int32_t Transparency;
    double Opacity;  // -1: no graphics state
  };
  // Opacity is (100 - transparency) / 100, so 40 gives 0.6. A transparency of 0 needs no graphics
  // state and must write none, while 100 still gets one, with opacity 0. That is why -1 and not 0
  // marks the case without a state.
  for (const Case& C : std::vector<Case>{{40, 0.6}, {0, -1}, {100, 0}}) {
    auto M = OpenModel(OnePage());
    TvnPDPage& P = *M->Doc.GetPage(1);
    TvnAdvPDStamp Stamp;
    Place(Stamp, 100, 100, 300, 150);
    Stamp.SetFieldName("Approved (draft) \\ ok");
    Stamp.SetTransparency(uint8_t(C.Transparency));
    Stamp.SetRotation(1);
    M->Doc.AddFormField(Stamp, 1);
    TvnPDStream* N = NormalAppearance(LastAnnot(P));
    ASSERT_NE(N, nullptr);
    const std::string Text = Data(N);
    EXPECT_NE(Text.find("(Approved \\(draft\\) \\\\ ok) Tj"), std::string::npos) << Text;
    // At rotation 1 a stamp's box is its turned rectangle's, not exchanged back: the text runs along
    // the long side of the 200 x 50 rectangle.
    EXPECT_EQ(Numbers(ArrayAt(N->GetDict(), "BBox")), (std::vector<double>{0, 0, 50, 200}));
    // The matrix sends (x, y) to (200 - y, x), which lays the 50 x 200 box exactly on the 200 x 50
    // rectangle.
    EXPECT_EQ(Numbers(ArrayAt(N->GetDict(), "Matrix")), (std::vector<double>{0, 1, -1, 0, 200, 0}));
    TvnPDDictionary* GStates = DictAt(DictAt(N->GetDict(), "Resources"), "ExtGState");
    if (C.Opacity < 0) {
      EXPECT_EQ(GStates, nullptr);
      EXPECT_EQ(Text.find(" gs"), std::string::npos);
    } else {
      ASSERT_NE(GStates, nullptr);
      ASSERT_EQ(GStates->GetCount(), 1);
      TvnPDDictionary* G = AsDict(GStates->GetValueAt(0));
      // The value is computed from a whole number and 0.6 has no exact binary form, so the
      // comparison allows for rounding.
      EXPECT_DOUBLE_EQ(NumberAt(G, "ca"), C.Opacity);
      EXPECT_DOUBLE_EQ(NumberAt(G, "CA"), C.Opacity);
      EXPECT_TRUE(G->Lookup("AIS")->IsBoolean());
      // The name in the stream must be the key in the resources, and the operator must come first
      // to affect the whole drawing. The key is read from the dictionary because the test does not
      // know it beforehand.
      EXPECT_EQ(Text.rfind("/" + GStates->GetKey(0) + " gs\r\n", 0), 0u) << Text;
    }
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
}

TEST(Widgets, AppearanceBoxesSizesAndPositions) {
  auto M = OpenModel(OnePage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  // A text field turned a quarter has its box exchanged.
  TvnPDFormTextField Text;
  Place(Text, 10, 10, 110, 30);
  Text.SetRotation(1);
  Text.SetValue("a(b");
  M->Doc.AddFormField(Text, 1);
  TvnPDStream* N = NormalAppearance(LastAnnot(P));
  ASSERT_NE(N, nullptr);
  // Unlike the stamp, the text field keeps a box of 100 x 20. The matrix sends (x, y) to (20 - y,
  // x), so the drawing takes up an area 20 wide and 100 high.
  EXPECT_EQ(Numbers(ArrayAt(N->GetDict(), "BBox")), (std::vector<double>{0, 0, 100, 20}));
  EXPECT_EQ(Numbers(ArrayAt(N->GetDict(), "Matrix")), (std::vector<double>{0, 1, -1, 0, 20, 0}));
  EXPECT_NE(Data(N).find("(a\\(b) Tj"), std::string::npos);

  // The streams of one appearance (normal, rollover, down) share one font resource.
  auto FontCount = [&] {
    TvnPDDictionary* Fonts = DictAt(DictAt(P.GetDict(), "Resources"), "Font");
    return Fonts != nullptr ? Fonts->GetCount() : 0;
  };
  // Counted just before the button is added, so that fonts brought in by the text field do not
  // matter. Three streams may add only one font between them.
  const int32_t FontsBefore = FontCount();
  TvnPDFormPushButton Button;
  Place(Button, 10, 70, 110, 90);
  M->Doc.AddFormField(Button, 1);
  EXPECT_EQ(FontCount(), FontsBefore + 1);
  TvnPDDictionary* BAP = DictAt(LastAnnot(P), "AP");
  for (const char* Key : {"N", "R", "D"}) EXPECT_NE(StreamAt(BAP, Key), nullptr) << Key;

  // A check box of font size 0 is drawn at 16.
  TvnPDFormCheckBox Check;
  Place(Check, 10, 40, 30, 60);
  Check.GetFont().SetSize(0);
  Check.SetChecked(true);
  Check.SetCheckStyle(csStar);
  M->Doc.AddFormField(Check, 1);
  TvnPDDictionary* W = LastAnnot(P);
  ASSERT_NE(NormalAppearance(W, "Yes"), nullptr);
  ASSERT_NE(NormalAppearance(W, "Off"), nullptr);
  EXPECT_NE(Data(NormalAppearance(W, "Yes")).find(" 16 Tf "), std::string::npos);
  // The star style is the character H, and the same character must appear both in the drawing and
  // as the caption in MK.
  EXPECT_NE(Data(NormalAppearance(W, "Yes")).find("(H) Tj"), std::string::npos);
  EXPECT_EQ(NameOf(W->Lookup("AS")), "Yes");
  EXPECT_EQ(static_cast<TvnPDString*>(DictAt(W, "MK")->Lookup("CA"))->GetValue(), "H");

  // A one-line stamp is centred: x = (W - text width) / 2, the width taken at the size in pixels and
  // drawn at its points: five Courier characters at 40 pixels are 5 x 0.6 x 40 x 0.75 = 90 points wide.
  TvnAdvPDStamp Stamp;
  Place(Stamp, 100, 100, 300, 150);
  Stamp.SetFieldName("ABCDE");
  Stamp.GetFont().SetName("Courier");
  Stamp.GetFont().SetSize(40);
  M->Doc.AddFormField(Stamp, 1);
  std::smatch Match;
  // Kept in a variable because the match results point into it; they would dangle if the search
  // ran on a temporary.
  const std::string StampText = Data(NormalAppearance(LastAnnot(P)));
  ASSERT_TRUE(std::regex_search(StampText, Match, std::regex(R"(rg ([-0-9.]+) ([-0-9.]+) Td)"))) << StampText;
  // The rectangle is 200 wide and the text 90, so the text starts at (200 - 90) / 2 = 55.
  EXPECT_EQ(Match[1].str(), "55");
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(Widgets, EntriesOfTheWrongKindAreReplacedAndLongValuesWritten) {
  // AcroForm a number, Annots a dictionary, the page's Font resources a name, Fields a string.
  for (const char* Catalog : {"/AcroForm 7", "/AcroForm << /Fields (x) /DR 3 >>"}) {
    auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                 {3,
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots << /A 1 >> "
                                  "/Resources << /Font /F >> >>"}},
                                Catalog));
    TvnPDPage& P = *M->Doc.GetPage(1);
    TvnPDFormTextField Text;
    Place(Text, 10, 10, 300, 30);
    // Each parenthesis takes two bytes once escaped, so the text in the stream is over 200000
    // bytes long. Looking for its end later proves that nothing was cut off on the way.
    Text.SetValue(std::string(100000, '(') + "end");
    M->Doc.AddFormField(Text, 1);
    TvnAdvPDStamp Stamp;
    Place(Stamp, 10, 40, 300, 90);
    Stamp.SetFieldName(std::string(100000, '\\'));
    M->Doc.AddFormField(Stamp, 1);
    // The dictionary that stood in Annots has given way to an array with just the two new
    // annotations. The text field was added first, so it is entry 0 below.
    EXPECT_EQ(ArrayAt(P.GetDict(), "Annots")->GetCount(), 2);
    EXPECT_EQ(ArrayAt(M->Doc.GetCatalog()->GetAcroForm(), "Fields")->GetCount(), 1);
    const std::string Value = Data(NormalAppearance(AsDict(ArrayAt(P.GetDict(), "Annots")->Get(0))));
    EXPECT_NE(Value.find("\\(\\(end) Tj"), std::string::npos);
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "") << Catalog;
  }
}

TEST(SignatureFields, DefaultsLinesAndThePlaceholder) {
  const TvnPDSignature Defaults;
  EXPECT_EQ(Defaults.Filter, "Adobe.PPKLite");
  EXPECT_EQ(Defaults.SubFilter, ssfPKCS7Sha1);
  EXPECT_EQ(Defaults.Lines, 63);

  struct Case {
    uint8_t Lines;
    double Date;
    std::vector<std::string> Want;
  };
  // The lines come in the order signer, reason, location, date. 63 sets the six low bits, and
  // without the labels bit a line with nothing to show stays in the list as an empty string. Date
  // counts days, with the time as a fraction: the .5 of 45000.5 gives the 120000 at the end, which
  // is noon. A date of 0 counts as not set.
  const std::vector<Case> Cases = {
      // No usable certificate: the signer's line is its label alone.
      {63, 0, {"Digitally signed by: ", "Reason: why (not)", "Location: here", "Date: "}},
      {63 & ~slLabels, 0, {"", "why (not)", "here", ""}},
      {slDate | slLabels, 45000.5, {"Date: 20230315120000"}},
      {slReason, 0, {"why (not)"}},
  };
  for (const Case& C : Cases) {
    TvnPDSignature S;
    S.Lines = C.Lines;
    S.Date = C.Date;
    S.Reason = "why (not)";
    S.Location = "here";
    S.CertificateFile = "/nonexistent.pfx";
    EXPECT_EQ(GetSignatureLines(S), C.Want) << int(C.Lines);
  }

  auto M = OpenModel(OnePage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  // Both passes use the same document, and SignOnSave belongs to the document. The pass without a
  // certificate has to come first, since it expects the flag to be still off.
  for (bool WithCertificate : {false, true}) {
    TvnPDSignatureField Field;
    Place(Field, 50, 500, 300, 580);
    Field.GetFont().SetSize(16);
    if (WithCertificate) {
      Field.GetSignature().CertificateFile = "/nonexistent.pfx";
      Field.GetSignature().Reason = "ok (really)";
    }
    M->Doc.AddFormField(Field, 1);
    TvnPDDictionary* W = LastAnnot(P);
    EXPECT_EQ(NameOf(W->Lookup("FT")), "Sig");
    EXPECT_EQ(W->LookupRaw("P")->ObjNum, P.GetDict()->ObjNum);
    EXPECT_EQ(M->Doc.GetBaseDoc()->SignOnSave, WithCertificate);
    TvnPDDictionary* V = DictAt(W, "V");
    const std::string Text = Data(NormalAppearance(W));
    // The text block stands in its own q/Q.
    EXPECT_NE(Text.find("q BT /"), std::string::npos) << Text;
    EXPECT_NE(Text.find("ET Q"), std::string::npos);
    if (!WithCertificate) {
      EXPECT_EQ(V, nullptr);
      EXPECT_EQ(Text.find("Tj"), std::string::npos);
      continue;
    }
    ASSERT_NE(V, nullptr);
    // The value is only a placeholder: one entry whose name is 3500 spaces, which holds room in
    // the file. Its length is part of what is checked, so changing the reserved space means
    // changing it here too.
    ASSERT_EQ(V->GetCount(), 1);
    EXPECT_EQ(V->GetKey(0), "Corvelle");
    EXPECT_EQ(NameOf(V->GetValueAt(0)), std::string(3500, ' '));
    EXPECT_NE(Text.find("(Reason: ok \\(really\\)) Tj"), std::string::npos) << Text;
  }
  // The certificate file does not exist, so a save that tried to sign would raise. Switching
  // signing off lets qpdf check the structure of the page and its fields alone.
  M->Doc.GetBaseDoc()->SignOnSave = false;
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(SignatureFields, LinesWrapAndTheFontShrinks) {
  TvnFont Font;
  Font.SetName("Arial");
  Font.SetSize(16);
  std::vector<std::string> Out;
  EXPECT_TRUE(WrapSignatureText({"short"}, Font, Out, 1000));
  EXPECT_EQ(Out, (std::vector<std::string>{"short"}));
  Out.clear();
  // The result is false as soon as a line had to be broken, although the broken lines are still
  // delivered. The break falls between words, and the space at the break is dropped.
  EXPECT_FALSE(WrapSignatureText({"a rather long line of words"}, Font, Out, 60));
  EXPECT_EQ(Out, (std::vector<std::string>{"a rather long line of", "words"}));
  // Too small a box: 2 less per pass while nothing fits, ending below 4.
  TvnFont Small;
  Small.SetSize(12);
  // The font is passed by reference and keeps the size the layout ended with. Nothing fits into 10
  // x 10, so the size goes 12, 10, 8, 6, 4, 2 and stops at the first value below 4.
  LayOutSignatureLines({"Digitally signed by: someone", "Reason: none"}, Small, 10, 10);
  EXPECT_EQ(Small.GetSize(), 2);
  TvnFont Roomy;
  Roomy.SetSize(12);
  EXPECT_EQ(LayOutSignatureLines({"Reason: none"}, Roomy, 400, 100), (std::vector<std::string>{"Reason: none"}));
  // A text that fits at once must leave the caller's font as it was, so the size only changes when
  // the box is too small.
  EXPECT_EQ(Roomy.GetSize(), 12);
}

}  // namespace
}  // namespace objlib::test::widgets
