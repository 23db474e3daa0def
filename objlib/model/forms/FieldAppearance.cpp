// What a field does by its kind: the value it takes (a button's state, a choice's selection) and the
// appearance streams it draws. These sit above the field kinds they tell apart, so the field's base
// never reaches the classes derived from it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontProcessor.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FormField.h"
#include "objlib/model/pages/Page.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"

namespace objlib {

namespace {

// Carries a field's value into its dictionary and redraws what the widget shows. SetValue writes
// the entries its kind needs, copies V into widget kids that have their own, and, except for check
// boxes and radio buttons, replaces AP. BuildAppearanceDict picks the states to draw,
// BuildAppearanceStream makes one form XObject for each, and the builder of the kind supplies its
// content text. The font resource has to be made before that text, because ShownText encodes
// through the font AddFontResource last cached in MadeFont.
std::string Num(double V) { return FloatToPDFStr(V); }

// Operands without an operator: callers append rg to fill or RG to stroke, and both take exactly
// these three numbers.
std::string ColorText(const TvnPDFormField::TvnColor& C) { return Num(C.C[0]) + " " + Num(C.C[1]) + " " + Num(C.C[2]); }

bool AllZero(const TvnPDFormField::TvnColor& C) { return C.C[0] == 0 && C.C[1] == 0 && C.C[2] == 0; }

// The lowest byte of the font colour is red, so 0x0000FF is passed on as 255, 0, 0.
std::string TextColorOf(const TvnFont& F) {
  const uint32_t C = F.GetColor();
  return RGBToPDFColorStr(uint8_t(C & 0xFF), uint8_t((C >> 8) & 0xFF), uint8_t((C >> 16) & 0xFF));
}

// AS of a button widget: the state when its AP N has it, else Off.
void SetButtonState(TvnPDDictionary* Widget, const std::string& State) {
  TvnPDDictionary* AP = AsDict(Widget->Lookup("AP"));
  TvnPDDictionary* N = AP != nullptr ? AsDict(AP->Lookup("N")) : nullptr;
  // AS may only select an appearance that N holds. With two kids whose N have the states A and B,
  // state B turns the first Off and the second to B.
  const bool Has = N != nullptr && !State.empty() && N->LookupRaw(State) != nullptr;
  Widget->SetValue("AS", std::make_unique<TvnPDName>(Has ? State : std::string("Off")));
}

// The widgets of a field: its kids that are dictionaries, or the field itself.
template <typename Fn>
void ForEachWidget(TvnPDDictionary* Field, Fn&& Do) {
  // An empty Kids array means no widget at all: Do is then not called, not even for the field.
  TvnPDArray* Kids = AsArray(Field->Lookup("Kids"));
  if (Kids == nullptr) {
    Do(Field);
    return;
  }
  // Only direct kids are visited. The test against Field skips an array that lists the field
  // itself.
  for (int32_t I = 0; I < Kids->GetCount(); ++I)
    if (TvnPDDictionary* K = AsDict(Kids->Get(I)); K != nullptr && K != Field) Do(K);
}

}  // namespace

void TvnPDFormField::SetValue(const std::string& V) {
  Value = V;
  // Without a dictionary the value lives in the member alone, and nothing is drawn or written.
  if (Dict == nullptr) return;
  // A signed field's V is its signature dictionary: a text written over it would drop the signature.
  if (FieldKind == fkSignature && AsDict(Dict->Lookup("V")) != nullptr) return;
  const bool Button = FieldKind == fkCheckBox || FieldKind == fkRadioButton;
  if (FieldKind == fkCheckBox) {
    auto* Box = dynamic_cast<TvnPDFormCheckBox*>(this);
    // This comparison is exact, so "off" in another case goes on to the state look-up below.
    if (V == "Off") {
      Dict->SetValue("V", std::make_unique<TvnPDName>("Off"));
      ForEachWidget(Dict, [](TvnPDDictionary* W) { W->SetValue("AS", std::make_unique<TvnPDName>("Off")); });
    } else if (Box == nullptr || Box->GetStateCount() == 0) {
      // With no known states there is nothing to match: V takes the text as given and AS stays as
      // it was.
      Dict->SetValue("V", std::make_unique<TvnPDName>(V));
    } else {
      std::string Match;
      // PDF names are case-sensitive, so the state's own spelling is written rather than the
      // caller's: "yes" against a state Yes gives V and AS the name Yes. The first match wins.
      const std::string Lower = platform::AsciiLowerCase(V);
      for (const std::string& S : Box->GetStates())
        if (platform::AsciiLowerCase(S) == Lower) {
          Match = S;
          break;
        }
      // A value that names no state leaves AS and writes the empty name.
      Dict->SetValue("V", std::make_unique<TvnPDName>(Match));
      if (!Match.empty()) ForEachWidget(Dict, [&](TvnPDDictionary* W) { SetButtonState(W, Match); });
    }
  } else if (FieldKind == fkRadioButton) {
    Dict->SetValue("V", std::make_unique<TvnPDName>(V));
    // The kids show the new choice: the one with that state turns on, the others off.
    if (Dict->LookupRaw("Kids") != nullptr) ForEachWidget(Dict, [&](TvnPDDictionary* W) { SetButtonState(W, V); });
  } else if (FieldKind == fkComboBox || FieldKind == fkListBox) {
    auto* Choice = dynamic_cast<TvnPDFormChoiceBox*>(this);
    // The loop runs on after a match, so of equal items the last is chosen: A, B, A with the value
    // A gives index 2. The index counts from 0 and is what goes into I.
    int32_t Found = -1;
    if (Choice != nullptr)
      for (int32_t I = 0; I < Choice->GetItemCount(); ++I)
        if (Choice->GetItems()[size_t(I)] == V) Found = I;
    auto* Combo = dynamic_cast<TvnPDFormComboBox*>(this);
    if (Found >= 0) {
      Dict->SetValue("V", std::make_unique<TvnPDString>(V, false));
      auto I = std::make_unique<TvnPDArray>(Dict->GetDoc());
      I->Add(std::make_unique<TvnPDInteger>(Found));
      Dict->SetValue("I", std::move(I));
    } else if (Combo != nullptr && Combo->IsEditable()) {
      // An editable combo box takes a text of its own: no option is selected.
      Dict->SetValue("V", std::make_unique<TvnPDString>(V, false));
      Dict->Remove("I");
    }
  } else {
    Dict->SetValue("V", std::make_unique<TvnPDString>(V, false));
  }
  // A widget kid with a V of its own would hide the field's new value from readers that take it.
  if (TvnPDBaseObject* NewV = Dict->Lookup("V");
      NewV != nullptr && !NewV->IsIndirect() && Dict->LookupRaw("Kids") != nullptr)
    ForEachWidget(Dict, [&](TvnPDDictionary* W) {
      // Each kid gets a clone because its dictionary takes ownership of the object it is given.
      // Kids without a V are left to inherit the field's.
      if (W->LookupRaw("V") != nullptr) W->SetValue("V", NewV->Clone());
    });
  // Check boxes and radio buttons keep their streams and change only which one AS selects. A push
  // button is not counted here, so its streams are rebuilt. The builders read GetValue, which is
  // why Value is set at the very start.
  if (!Button) {
    std::string FontName;
    TvnPDObjectPtr AP = BuildAppearanceDict(FontName);
    Dict->Remove("AP");
    if (AP) Dict->Add("AP", std::move(AP));
  }
  // NeedAppearances asks readers to build field appearances themselves; a setting other than 0 is
  // kept.
  if (GetNeedAppearances() == 0) SetNeedAppearances(1);
  // An XFA form carries field data of its own, and a reader that prefers it would go on showing
  // the old value.
  if (Document != nullptr && Document->GetCatalog() != nullptr) Document->GetCatalog()->RemoveXFA();
}

TvnPD8bitFont* TvnPDFormField::AddFontResource(TvnPDDocument*, TvnPDPage* APage, const TvnFont& AFont) {
  if (APage == nullptr) return nullptr;
  // The streams of one appearance (and of later values in the same font) share one font resource.
  const std::string Key = AFont.GetName() + "|" + std::to_string(AFont.GetSize()) + "|" +
                          std::to_string(AFont.GetStyle()) + "|" + std::to_string(AFont.GetColor());
  // The cache holds one font: another page, name, size, style or colour replaces it, so two fonts
  // used in turn go to the page each time. A failed attempt leaves MadeFont null and is tried
  // again on the next call.
  if (MadeFont != nullptr && MadeFontPage == APage && MadeFontKey == Key) return MadeFont;
  MadeFont = APage->AddFontResource(AFont);
  MadeFontPage = APage;
  MadeFontKey = Key;
  return MadeFont;
}

// Text is encoded only when FontName is the cached font's resource name; otherwise its bytes are
// returned unchanged.
std::string TvnPDFormField::ShownText(const std::string& FontName, const std::string& Text) const {
  if (MadeFont == nullptr || MadeFont->ResourceName != FontName) return Text;
  return MadeFont->EncodeAnsiText(Text);
}

TvnPDObjectPtr TvnPDFormField::BuildAppearanceDict(std::string& FontName) {
  auto D = std::make_unique<TvnPDDictionary>(Dict != nullptr ? Dict->GetDoc() : nullptr);
  // A stream that cannot be made leaves its key out, so the caller gets a dictionary with fewer
  // entries, not null.
  auto Put = [&](TvnPDDictionary& Into, const char* Key, uint8_t State) {
    if (TvnPDObjectPtr S = BuildAppearanceStream(FontName, State)) Into.Add(Key, std::move(S));
  };
  switch (FieldKind) {
    case fkPushButton:
      Put(*D, "N", 0);
      Put(*D, "D", 2);
      Put(*D, "R", 1);
      break;
    case fkTextField: {
      auto* T = dynamic_cast<TvnPDFormTextField*>(this);
      // State 0 lays out several lines from the top, state 1 a single one.
      Put(*D, "N", T != nullptr && T->IsMultiline() ? 0 : 1);
      break;
    }
    case fkListBox:
    case fkComboBox:
      Put(*D, "N", 0);
      break;
    case fkCheckBox: {
      auto N = std::make_unique<TvnPDDictionary>(D->GetDoc());
      Put(*N, "Yes", 0);
      Put(*N, "Off", 1);
      D->Add("N", std::move(N));
      Put(*D, "D", 2);
      break;
    }
    default:
      break;
  }
  return D;
}

// Turns the rectangle clockwise in quarter turns about its left bottom corner. Left 100, bottom
// 200, right 180, top 220 (80 by 20) becomes, for Rot 1, left 100, bottom 120, right 120, top 200
// (20 by 80). Other values than 1 to 3 give a plain copy.
void TvnPDFormField::RotateRect(const TvnPDRect& In, uint8_t Rot, TvnPDRect& Out) {
  Out.Left = In.Left;
  Out.Bottom = In.Bottom;
  Out.Right = In.Right;
  Out.Top = In.Top;
  const double W = In.Right - In.Left, H = In.Top - In.Bottom;
  switch (Rot) {
    case 1:
      Out.Bottom = In.Bottom - W;
      Out.Right = In.Left + H;
      Out.Top = Out.Bottom + W;
      break;
    case 2:
      Out.Left = In.Left - W;
      Out.Bottom = In.Bottom - H;
      Out.Right = Out.Left + W;
      Out.Top = Out.Bottom + H;
      break;
    case 3:
      Out.Left = In.Left - H;
      Out.Right = Out.Left + H;
      Out.Top = In.Bottom + W;
      break;
    default:
      break;
  }
}

TvnPDObjectPtr TvnPDFormField::BuildAppearanceStream(std::string& FontName, uint8_t State) {
  if (Document == nullptr || Document->GetBaseDoc() == nullptr) return nullptr;
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  TvnPDPage* P = GetPage();
  // A field with no page of its own borrows the first page, which is number 1, for its height and
  // font resources.
  if (P == nullptr && Document->GetPageCount() > 0) P = Document->GetPage(1);
  if (P == nullptr) return nullptr;

  uint8_t ProcessorError = 0;
  std::unique_ptr<TvnFontProcessor> Processor;
  // Only a push button centres its text here, so only it needs measuring. ProcessorError must be 0
  // before the processor is used.
  if (FieldKind == fkPushButton) Processor = std::make_unique<TvnFontProcessor>(PlatformFontOf(*Font), ProcessorError);

  TvnPDRect R;
  RotateRect(*GetRect(), GetRotation(), R);
  const double PageH = P->GetHeight();
  // Flipping both edges changes only the sign of their difference, which fabs removes: on a page
  // 800 high, bottom 700 and top 720 become 100 and 80, and H is 20.
  R.Bottom = PageH - R.Bottom;
  R.Top = PageH - R.Top;
  const double W = std::fabs(R.Right - R.Left), H = std::fabs(R.Top - R.Bottom);

  // These defaults are set on the field's own font, so they remain after this call.
  if (Font->GetName().empty()) Font->SetName("Arial");
  if (FieldKind == fkCheckBox && Font->GetSize() == 0) Font->SetSize(16);
  // Must come before any content text is built, so that ShownText finds this font in MadeFont.
  TvnPD8bitFont* F = AddFontResource(Document, P, *Font);
  if (F == nullptr || F->GetDict() == nullptr) return nullptr;
  FontName = F->ResourceName;

  auto SD = std::make_shared<TvnPDDictionary>(Base);
  SD->Add("Subtype", std::make_unique<TvnPDName>("Form"));
  SD->Add("BBox", FieldRealArray(Base, {0, 0, W, H}));
  const uint8_t Rot = GetRotation();
  // Each matrix turns the box and shifts it back to start at the origin. For 1 a point (x, y)
  // lands on (H - y, x), for 2 on (W - x, H - y), for 3 on (y, W - x); a box of 20 by 80 thus
  // covers 80 by 20 after an odd turn.
  switch (Rot) {
    case 1:
      SD->Add("Matrix", FieldRealArray(Base, {0, 1, -1, 0, H, 0}));
      break;
    case 2:
      SD->Add("Matrix", FieldRealArray(Base, {-1, 0, 0, -1, W, H}));
      break;
    case 3:
      SD->Add("Matrix", FieldRealArray(Base, {0, -1, 1, 0, 0, W}));
      break;
    default:
      SD->Add("Matrix", FieldRealArray(Base, {1, 0, 0, 1, 0, 0}));
  }
  auto Res = std::make_unique<TvnPDDictionary>(Base);
  auto ProcSet = std::make_unique<TvnPDArray>(Base);
  ProcSet->Add(std::make_unique<TvnPDName>("PDF"));
  ProcSet->Add(std::make_unique<TvnPDName>("Text"));
  Res->Add("ProcSet", std::move(ProcSet));
  auto Fonts = std::make_unique<TvnPDDictionary>(Base);
  // The content selects the font by this name, so the form's resources must map the same name to
  // the font object.
  Fonts->Add(FontName, std::make_unique<TvnPDIndirectRef>(F->GetDict()->GetObjNum(), F->GetDict()->GetGenNum()));
  Res->Add("Font", std::move(Fonts));
  SD->Add("Resources", std::move(Res));

  std::string Text;
  switch (FieldKind) {
    case fkTextField:
      Text = BuildTextFieldAppearance(FontName, State, H, W);
      break;
    case fkCheckBox:
      Text = BuildCheckBoxAppearance(FontName, State, H, W);
      break;
    case fkPushButton: {
      // Without a usable processor the caption starts at 0, 0.
      double X = 0, Y = 0;
      if (Processor && ProcessorError == 0) {
        auto* B = dynamic_cast<TvnPDFormPushButton*>(this);
        const std::string Caption = B != nullptr ? B->GetNormalCaption() : std::string();
        const double Size = Font->GetSize();
        X = (W - Processor->GetTextWidth(Caption)) / 2;
        // With H 22 and Size 12 this is 22 - (9 + 5) = 8.
        Y = H - (0.75 * Size + std::floor(std::fabs(H - Size) / 2));
      }
      Text = BuildPushButtonAppearance(FontName, State, H, W, X, Y);
      break;
    }
    case fkListBox:
      Text = BuildListBoxAppearance(FontName, State, H, W);
      break;
    case fkComboBox:
      Text = BuildComboBoxAppearance(FontName, State, H, W);
      break;
    default:
      break;
  }

  // Length has to be added now, since the dictionary is moved into the stream below.
  SD->Add("Length", std::make_unique<TvnPDInteger>(int32_t(Text.size())));
  const int32_t Number = Base->NewObjectNumber();
  auto* Bytes = new TvnMemoryStream;
  Bytes->Write(Text.data(), int64_t(Text.size()));
  Bytes->Reset();
  Base->AddNewObject(TvnPDStream::Create(TvnStreamRef::Adopt(Bytes), std::move(SD), Number, 0, false));
  return std::make_unique<TvnPDIndirectRef>(Number, 0);
}

std::string TvnPDFormField::BuildPushButtonAppearance(const std::string& FontName, uint8_t State, double H, double W,
                                                      double X, double Y) {
  std::string Caption;
  if (auto* B = dynamic_cast<TvnPDFormPushButton*>(this))
    Caption = ShownText(FontName, State == 1   ? B->GetRolloverCaption()
                                  : State == 2 ? B->GetAlternateCaption()
                                               : B->GetNormalCaption());
  // The size in points, halves rounded away from zero: 10 gives 7.5 and so 8.
  const std::string S75 = IntToStrSafe(std::lround(Font->GetSize() * 0.75));
  // As on text fields, a black (or missing) background would hide the black value: it is drawn white.
  TvnColor BG = GetBackgroundColor();
  if (AllZero(BG)) BG.C[0] = BG.C[1] = BG.C[2] = 1;
  // The bevel is two L-shaped polygons, white at the left and top, grey at the right and bottom.
  // At 100 by 20 the white one runs 2 2, 2 18, 98 18, 96 16, 4 16, 4 4. The caption is clipped to
  // the area inside, and q and Q keep that clip from outlasting it.
  return ColorText(BG) + " rg 0 0 " + Num(W) + " " + Num(H) + " re f " + ColorText(GetBorderColor()) + " RG 0 w 1 1 " +
         Num(W - 2) + " " + Num(H - 2) + " re s 1 g 2 2 m 2 " + Num(H - 2) + " l " + Num(W - 2) + " " + Num(H - 2) +
         " l " + Num(W - 4) + " " + Num(H - 4) + " l 4 " + Num(H - 4) + " l 4 4 l f 0.502 g " + Num(W - 2) + " " +
         Num(H - 2) + " m " + Num(W - 2) + " 2 l 2 2 l 4 4 l " + Num(W - 4) + " 4 l " + Num(W - 4) + " " + Num(H - 4) +
         " l f q 4 4 " + Num(W - 8) + " " + Num(H - 8) + " re W n BT /" + FontName + " " + S75 + " Tf " +
         TextColorOf(*Font) + " rg " + " 1 0 0 1 " + Num(X) + " " + Num(Y) + " Tm (" + EscapeStringOperand(Caption) +
         ") Tj ET Q";
}

std::string TvnPDFormField::BuildCheckBoxAppearance(const std::string& FontName, uint8_t State, double H, double W) {
  // The pressed state has empty content; its stream object is still made, with length 0.
  if (State == 2) return std::string();
  std::string T = ColorText(GetBackgroundColor()) + " rg 0 w 0.6 0.6 " + Num(W - 2) + " " + Num(H - 2) + " re f " +
                  ColorText(GetBorderColor()) + " RG 1 w 0.5 0.5 " + Num(W - 1) + " " + Num(H - 1) + " re s";
  if (State == 1) return T;
  auto* Box = dynamic_cast<TvnPDFormCheckBox*>(this);
  const uint8_t Style = Box != nullptr ? Box->GetCheckStyle() : uint8_t(csCheck);
  // The field side draws the character of its own style; a style outside the table draws a check.
  const char* Ch = Style <= csStar ? CaptionOfCheckStyle(Style) : "4";
  // The mark uses the font size unscaled, unlike push button captions and combo box values, and is
  // clipped to one unit inside the box.
  T += " q 1 1 " + Num(W - 2) + " " + Num(H - 2) + " re W n BT /" + FontName + " " + IntToStrSafe(Font->GetSize()) +
       " Tf " + TextColorOf(*Font) + " rg " + " 1 0 0 1 0.77 1.405 Tm (" + EscapeStringOperand(Ch) + ") Tj ET Q";
  return T;
}

std::string TvnPDFormField::BuildTextFieldAppearance(const std::string& FontName, uint8_t State, double H, double W) {
  TvnColor BG = GetBackgroundColor(), BC = GetBorderColor();
  // Black on the field side would hide the black text: it is drawn white.
  if (AllZero(BG)) BG.C[0] = BG.C[1] = BG.C[2] = 1;
  if (AllZero(BC)) BC.C[0] = BC.C[1] = BC.C[2] = 1;
  const int32_t Size = Font->GetSize();
  std::string T = ColorText(BG) + " rg 0 0 " + Num(W) + " " + Num(H) + " re f " + ColorText(BC) + " RG 0.5 0.5 " +
                  Num(W - 1) + " " + Num(H - 1) + " re S /Tx BMC q 1 1 " + Num(W - 2) + " " + Num(H - 2) +
                  " re W n BT /" + FontName + " " + IntToStrSafe(Size) + " Tf " + TextColorOf(*Font) + " rg ";
  const std::string V = ShownText(FontName, GetValue());
  // The baseline lies one font size and 2 units below the top: H 20 and Size 12 give 6.
  if (State == 1) return T + " 2 " + Num(H - Size - 2) + " Td (" + EscapeStringOperand(V) + ") Tj ET Q EMC";
  T += " 2 " + Num(H - Size - 2) + " TD ";
  // Lines split at CR LF, lone CR and LF.
  std::vector<std::string_view> Lines;
  size_t Start = 0;
  // Running to V.size() inclusive closes the last line, so an empty value still gives one empty
  // line, and "a", CR LF, "b", LF gives "a", "b" and an empty one. The views point into V, which
  // must stay unchanged while they are used.
  for (size_t I = 0; I <= V.size(); ++I) {
    if (I == V.size() || V[I] == '\n' || V[I] == '\r') {
      Lines.emplace_back(V.data() + Start, I - Start);
      if (I + 1 < V.size() && V[I] == '\r' && V[I + 1] == '\n') ++I;
      Start = I + 1;
    }
  }
  // TD moves relative to the start of the current line, so 0 keeps the left margin and the
  // negative size goes one line down: baselines 6, -6, -18 for H 20 and Size 12.
  const std::string Step = "0 " + IntToStrSafe(-int64_t(Size)) + " TD ";
  for (size_t I = 0; I < Lines.size(); ++I) {
    T += "(" + EscapeStringOperand(Lines[I]) + ") Tj ";
    if (I + 1 < Lines.size()) T += Step;
  }
  return T + "ET Q EMC";
}

std::string TvnPDFormField::BuildComboBoxAppearance(const std::string& FontName, uint8_t, double H, double W) {
  const std::string S75 = IntToStrSafe(std::lround(Font->GetSize() * 0.75));
  // As on text fields, a black (or missing) background would hide the black value: it is drawn white.
  TvnColor BG = GetBackgroundColor();
  if (AllZero(BG)) BG.C[0] = BG.C[1] = BG.C[2] = 1;
  // The shades make the box look sunken: dark grey at the left and top, light grey at the right
  // and bottom. The value sits at a fixed 4, 4.59 whatever H is. The Tx marked content encloses
  // the variable text that readers replace when they redraw the field.
  return ColorText(BG) + " rg 0 0 " + Num(W) + " " + Num(H) + " re f " + ColorText(GetBorderColor()) +
         " RG 1 w 0.5 0.5 " + Num(W - 1) + " " + Num(H - 1) + " re s 0.502 g 1 1 m 1 " + Num(H - 1) + " l " +
         Num(W - 1) + " " + Num(H - 1) + " l " + Num(W - 2) + " " + Num(H - 2) + " l 2 " + Num(H - 2) +
         " l 2 2 l f 0.7529 g " + Num(W - 1) + " " + Num(H - 1) + " m " + Num(W - 1) + " 1 l 1 1 l 2 2 l " +
         Num(W - 2) + " 2 l " + Num(W - 2) + " " + Num(H - 2) + " l f /Tx BMC q 2 2 " + Num(W - 4) + " " + Num(H - 4) +
         " re W n BT /" + FontName + " " + S75 + " Tf " + TextColorOf(*Font) + " rg " + " 1 0 0 1 4 4.59 Tm (" +
         EscapeStringOperand(ShownText(FontName, GetValue())) + ") Tj ET Q EMC";
}

// A list box shows just its current value, drawn like a combo box, and not its list of options.
std::string TvnPDFormField::BuildListBoxAppearance(const std::string& FontName, uint8_t State, double H, double W) {
  return BuildComboBoxAppearance(FontName, State, H, W);
}

}  // namespace objlib
