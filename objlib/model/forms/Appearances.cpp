#include "objlib/model/forms/Appearances.h"

#include <cmath>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontProcessor.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/graphics/ScreenUnits.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

namespace {

constexpr const char* kApEol = "\r\n";

std::string ApNum(double V) { return FloatToPDFStr(V); }

// "BG 0 0 W H re f " when the background is set; nothing otherwise.
std::string BackgroundBox(const TvnAppearanceBox& B) {
  if (B.BackgroundFill.empty()) return std::string();
  return B.BackgroundFill + " 0 0 " + ApNum(B.W) + " " + ApNum(B.H) + " re f ";
}

// "Tf TC rg" of the text block in size Size.
std::string FontAndColor(const TvnAppearanceBox& B, int32_t Size) {
  return "/" + B.FontName + " " + std::to_string(Size) + " Tf " + B.TextColor + " rg ";
}

// The thin frame of check boxes and radio items: the fill inset by 0.6, the border at 0.5.
std::string SmallBox(const TvnAppearanceBox& B) {
  std::string T;
  if (!B.BackgroundFill.empty())
    T += B.BackgroundFill + " 0 w 0.6 0.6 " + ApNum(B.W - 2) + " " + ApNum(B.H - 2) + " re f ";
  return T;
}

std::string SmallBorder(const TvnAppearanceBox& B) {
  if (B.BorderStroke.empty()) return std::string();
  return B.BorderStroke + " 1 w 0.5 0.5 " + ApNum(B.W - 1) + " " + ApNum(B.H - 1) + " re s";
}

std::string ApMark(const TvnAppearanceBox& B, char Ch) {
  return "q 1 1 " + ApNum(B.W - 2) + " " + ApNum(B.H - 2) + " re W n BT " + FontAndColor(B, B.Size) +
         " 1 0 0 1 0.77 1.405 Tm (" + EscapeStringOperand(std::string(1, Ch)) + ") Tj ET Q";
}

std::string ApJoined(const std::string& A, const std::string& B) {
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A.back() == ' ' ? A + B : A + " " + B;
}

// Pressed radio item: the whole box filled, then the frame in black.
std::string PressedBox(const TvnAppearanceBox& B) {
  std::string T = SmallBox(B);
  if (!B.BackgroundFill.empty()) T += B.BackgroundFill + " 0 0 " + ApNum(B.W) + " " + ApNum(B.H) + " re f ";
  T += "0 G 1 w 0.5 0.5 " + ApNum(B.W - 1) + " " + ApNum(B.H - 1) + " re s";
  return T;
}

// Lines of Text (split at CR LF, LF or a lone CR), each escaped in its own Tj, S75 apart.
std::string ShownLines(const std::string& Text, int32_t Leading) {
  std::string T, Line;
  auto Flush = [&](bool Last) {
    T += '(';
    T += EscapeStringOperand(Line);
    T += ") Tj";
    if (!Last) T += " 0 -" + std::to_string(Leading) + " Td ";
    Line.clear();
  };
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') continue;
    if (C == '\r' || C == '\n')
      Flush(false);
    else
      Line += C;
  }
  Flush(true);
  return T;
}

}  // namespace

std::string ColorOperands(int32_t Kind, const double (&C)[4], bool Fill) {
  switch (Kind) {
    case 1:
      return ApNum(C[0]) + (Fill ? " g" : " ApNum");
    case 2:
      return ApNum(C[0]) + " " + ApNum(C[1]) + " " + ApNum(C[2]) + (Fill ? " rg" : " RG");
    case 3:
      return ApNum(C[0]) + " " + ApNum(C[1]) + " " + ApNum(C[2]) + " " + ApNum(C[3]) + (Fill ? " k" : " K");
    default:
      return std::string();
  }
}

int32_t PointSizeOf(int32_t Size) { return int32_t(std::lround(0.75 * Size)); }

std::string PushButtonAppearanceText(const TvnAppearanceBox& B, double X, double Y, const std::string& Caption) {
  const double W = B.W, H = B.H;
  std::string T = BackgroundBox(B);
  if (!B.BorderStroke.empty()) T += B.BorderStroke + " 0 w 1 1 " + ApNum(W - 2) + " " + ApNum(H - 2) + " re s ";
  T += "1 g 2 2 m 2 " + ApNum(H - 2) + " l " + ApNum(W - 2) + " " + ApNum(H - 2) + " l " + ApNum(W - 4) + " " +
       ApNum(H - 4) + " l 4 " + ApNum(H - 4) + " l 4 4 l f 0.502 g " + ApNum(W - 2) + " " + ApNum(H - 2) + " m " +
       ApNum(W - 2) + " 2 l 2 2 l 4 4 l " + ApNum(W - 4) + " 4 l " + ApNum(W - 4) + " " + ApNum(H - 4) + " l f q 4 4 " +
       ApNum(W - 8) + " " + ApNum(H - 8) + " re W n BT " + FontAndColor(B, B.Size75) + " 1 0 0 1 " + ApNum(X) + " " +
       ApNum(Y) + " Tm (" + EscapeStringOperand(Caption) + ") Tj ET Q";
  return T;
}

std::string CheckBoxOnAppearanceText(const TvnAppearanceBox& B, char Ch) {
  return ApJoined(ApJoined(SmallBox(B), SmallBorder(B)), ApMark(B, Ch));
}

std::string CheckBoxOffAppearanceText(const TvnAppearanceBox& B) {
  std::string T = ApJoined(SmallBox(B), SmallBorder(B));
  while (!T.empty() && T.back() == ' ') T.pop_back();
  return T;
}

std::string RadioDownOnAppearanceText(const TvnAppearanceBox& B, char Ch) {
  return PressedBox(B) + " " + ApMark(B, Ch);
}

std::string RadioDownOffAppearanceText(const TvnAppearanceBox& B) { return PressedBox(B); }

std::string ChoiceAppearanceText(const TvnAppearanceBox& B, const std::string& Value) {
  const double W = B.W, H = B.H;
  std::string T = BackgroundBox(B);
  if (!B.BorderStroke.empty()) T += B.BorderStroke + " 1 w 0.5 0.5 " + ApNum(W - 1) + " " + ApNum(H - 1) + " re s ";
  T += "0.502 g 1 1 m 1 " + ApNum(H - 1) + " l " + ApNum(W - 1) + " " + ApNum(H - 1) + " l " + ApNum(W - 2) + " " +
       ApNum(H - 2) + " l 2 " + ApNum(H - 2) + " l 2 2 l f 0.7529 g " + ApNum(W - 1) + " " + ApNum(H - 1) + " m " +
       ApNum(W - 1) + " 1 l 1 1 l 2 2 l " + ApNum(W - 2) + " 2 l " + ApNum(W - 2) + " " + ApNum(H - 2) +
       " l f /Tx BMC q 2 2 " + ApNum(W - 4) + " " + ApNum(H - 4) + " re W n BT " + FontAndColor(B, B.Size75) +
       " 1 0 0 1 4 4.59 Tm (" + EscapeStringOperand(Value) + ") Tj ET Q EMC";
  return T;
}

std::string TextFieldAppearanceText(const TvnAppearanceBox& B, uint8_t State, double Y, const std::string& Value) {
  const double W = B.W, H = B.H;
  std::string T = BackgroundBox(B);
  if (!B.BorderStroke.empty()) T += B.BorderStroke + " 0.5 0.5 " + ApNum(W - 1) + " " + ApNum(H - 1) + " re S ";
  T += "/Tx BMC q 1 1 " + ApNum(W - 2) + " " + ApNum(H - 2) + " re W n BT " + FontAndColor(B, B.Size75);
  T += State == 1 ? "2 " + ApNum(Y) : " 2 " + ApNum(H - B.Size - 2);
  T += " Td (" + EscapeStringOperand(Value) + ") Tj ET Q EMC";
  return T;
}

std::string StampAppearanceText(const TvnAppearanceBox& B, const std::string& GStateName, double BorderWidth,
                                uint8_t State, double X, double Y, const std::string& Text) {
  const double W = B.W, H = B.H;
  std::string T;
  if (!GStateName.empty()) T += "/" + GStateName + " gs" + kApEol;
  T += BackgroundBox(B);
  if (!B.BorderStroke.empty() && BorderWidth > 0)
    T += B.BorderStroke + " " + ApNum(BorderWidth) + " w 0.5 0.5 " + ApNum(W - 1) + " " + ApNum(H - 1) + " re S ";
  T += "/Tx BMC q 0 0 " + ApNum(W - 2) + " " + ApNum(H - 2) + " re W n BT " + FontAndColor(B, B.Size75);
  // Several lines only in the multi-line state; one line shows the text as it is.
  if (State == 1)
    T += ApNum(X) + " " + ApNum(Y) + " Td (" + EscapeStringOperand(Text) + ") Tj ET Q EMC";
  else
    T += " 2 " + ApNum(H - B.Size - 2) + " Td " + ShownLines(Text, B.Size75) + " ET Q EMC";
  return T;
}

// ---- the page's appearance streams ----

namespace {

TvnAppearanceBox ApBoxOf(TvnPDFormField& Colours, const TvnFont& Font, double W, double H,
                         const std::string& FontName) {
  TvnAppearanceBox B;
  B.W = W;
  B.H = H;
  if (Colours.GetTransparentColors() != 1) {
    const TvnPDFormField::TvnColor BG = Colours.GetBackgroundColor();
    B.BackgroundFill = ColorOperands(BG.Kind, BG.C, true);
  }
  const TvnPDFormField::TvnColor BC = Colours.GetBorderColor();
  B.BorderStroke = ColorOperands(BC.Kind, BC.C, false);
  const uint32_t C = Font.GetColor();
  B.TextColor = RGBToPDFColorStr(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
  B.FontName = FontName;
  B.Size = Font.GetSize();
  B.Size75 = PointSizeOf(Font.GetSize());
  return B;
}

// The description as a new font (the program bytes too): appearances change size and face on a copy.
void ApCopyFont(const TvnFont& From, TvnFont& To) {
  To.SetName(From.GetName().empty() ? "Arial" : From.GetName());
  To.SetSize(From.GetSize());
  To.SetStyle(From.GetStyle());
  To.SetColor(From.GetColor());
  To.SetEncoding(From.GetEncoding());
  To.SetFontFileName(From.GetFontFileName());
  if (platform::TMemoryStream* S = From.GetFontStream()) To.LoadFromStream(*S);
}

bool IsMultilineField(TvnPDFormField& Field) {
  if (auto* T = dynamic_cast<TvnPDFormTextField*>(&Field)) return T->IsMultiline();
  if (auto* S = dynamic_cast<TvnAdvPDStamp*>(&Field)) return S->GetMultiline();
  return false;
}

// The font a widget's text is shown in: the font written (null when none could be added) under its
// resource name, measured at the size of the field's font.
struct TAppearanceFont {
  const TvnFont& Font;
  TvnPD8bitFont* Written;
  const std::string& Name;

  // The codes a text of the field (held in Windows-1252) is shown with in the font written.
  std::string Codes(const std::string& Text) const { return Written != nullptr ? Written->EncodeAnsiText(Text) : Text; }
  // Widths of shown codes at the size in screen pixels, from the font written: the processor of an
  // installed font, the built-in widths of a standard one (no second look-up of the font per widget).
  double WidthOf(const std::string& Codes) const {
    if (Written == nullptr) return 0;
    if (Written->FontProcessor && Written->FontProcessor->GetError() == 0)
      return Written->FontProcessor->GetTextWidthW(pdfbase::Windows1252ToWide(Codes));
    double Sum = 0;
    for (const char C : Codes) Sum += Written->WriteWidths[uint8_t(C)];
    return Sum * Font.GetSize() / 1000;
  }
};

// The form XObject dictionary of one appearance: its box (turned with the field, a stamp's never)
// and the matrix of the field's quarter turns.
std::shared_ptr<TvnPDDictionary> AppearanceFormDict(TvnPDBaseDoc* Base, uint8_t Kind, uint8_t Rotation, double W,
                                                    double H) {
  auto SD = std::make_shared<TvnPDDictionary>(Base);
  if (Kind == fkSignature || Kind == fkStamp) SD->Add("Type", std::make_unique<TvnPDName>("XObject"));
  SD->Add("Subtype", std::make_unique<TvnPDName>("Form"));
  double BW = W, BH = H;
  if (Kind != fkStamp && (Rotation == 1 || Rotation == 3)) std::swap(BW, BH);
  auto Numbers = [&](std::initializer_list<double> Values) {
    auto A = std::make_unique<TvnPDArray>(Base);
    for (double V : Values) A->Add(std::make_unique<TvnPDReal>(V));
    return A;
  };
  SD->Add("BBox", Numbers({0, 0, BW, BH}));
  switch (Rotation) {
    case 1:
      SD->Add("Matrix", Numbers({0, 1, -1, 0, BH, 0}));
      break;
    case 2:
      SD->Add("Matrix", Numbers({-1, 0, 0, -1, BW, BH}));
      break;
    case 3:
      SD->Add("Matrix", Numbers({0, -1, 1, 0, 0, BW}));
      break;
    default:
      SD->Add("Matrix", Numbers({1, 0, 0, 1, 0, 0}));
      break;
  }
  return SD;
}

// A stamp's transparency: fill and stroke opacity of (100 - percent) / 100 in a graphics state of
// its own, a new object named in the page's resources (its name in Name). Null for every other
// field and for an opaque stamp.
TvnPDDictionary* AddStampGState(TvnPDPage& Page, TvnPDResource& Res, TvnPDBaseDoc& Base, TvnPDFormField& Field,
                                std::string& Name) {
  auto* S = dynamic_cast<TvnAdvPDStamp*>(&Field);
  if (S == nullptr || S->GetTransparency() == 0) return nullptr;
  const int32_t T = S->GetTransparency();
  const double Opacity = (T < 100 ? 100 - T : 0) / 100.0;
  Name = Res.NewUnusedResourceName(rkExtGState);
  const int32_t Num = Base.NewObjectNumber();
  auto Made = std::make_unique<TvnPDDictionary>(&Base, Num, 0);
  Made->Add("Type", std::make_unique<TvnPDName>("ExtGState"));
  Made->Add("ca", std::make_unique<TvnPDReal>(Opacity));
  Made->Add("CA", std::make_unique<TvnPDReal>(Opacity));
  Made->Add("AIS", std::make_unique<TvnPDBoolean>(true));
  TvnPDDictionary* GState = Made.get();
  Base.AddNewObject(std::move(Made));
  Page.AddResource(rkExtGState, Name, GState);
  return GState;
}

// The appearance's own resources: the procedure sets, the stamp's graphics state and the font
// (each when given).
std::unique_ptr<TvnPDDictionary> AppearanceResources(TvnPDBaseDoc* Base, const std::string& GStateName,
                                                     const TvnPDDictionary* GState, const std::string& FontName,
                                                     const TvnPDDictionary* Font) {
  auto Resources = std::make_unique<TvnPDDictionary>(Base);
  auto ProcSet = std::make_unique<TvnPDArray>(Base);
  ProcSet->Add(std::make_unique<TvnPDName>("PDF"));
  ProcSet->Add(std::make_unique<TvnPDName>("Text"));
  Resources->Add("ProcSet", std::move(ProcSet));
  if (GState != nullptr) {
    auto E = std::make_unique<TvnPDDictionary>(Base);
    E->Add(GStateName, std::make_unique<TvnPDIndirectRef>(GState->ObjNum, 0));
    Resources->Add("ExtGState", std::move(E));
  }
  if (Font != nullptr) {
    auto Fonts = std::make_unique<TvnPDDictionary>(Base);
    Fonts->Add(FontName, std::make_unique<TvnPDIndirectRef>(Font->ObjNum, Font->GenNum));
    Resources->Add("Font", std::move(Fonts));
  }
  return Resources;
}

// A push button's caption in its state (1 rollover, 2 pressed), centred when the font can measure it.
std::string PushButtonText(TvnPDFormField& Field, const TAppearanceFont& AF, const TvnAppearanceBox& Box, double W,
                           double H, uint8_t State) {
  auto* B = dynamic_cast<TvnPDFormPushButton*>(&Field);
  const std::string Caption = AF.Codes(B == nullptr ? std::string()
                                       : State == 1 ? B->GetRolloverCaption()
                                       : State == 2 ? B->GetAlternateCaption()
                                                    : B->GetNormalCaption());
  double X = 0, Y = 0;
  if (AF.Written != nullptr) {
    // Widths are measured at the size in screen pixels; the caption is drawn at its points.
    X = (W - PixelsToPoints(AF.WidthOf(Caption))) / 2;
    Y = H - (0.75 * AF.Font.GetSize() + std::floor(std::fabs(H - AF.Font.GetSize()) / 2));
  }
  return PushButtonAppearanceText(Box, X, Y, Caption);
}

// A stamp: its name centred in the box.
std::string StampText(TvnPDFormField& Field, const TAppearanceFont& AF, const TvnAppearanceBox& Box, double W, double H,
                      uint8_t State, const std::string& GStateName) {
  const std::string Title = AF.Codes(Field.GetFieldName());
  const double P = PixelsToPoints(AF.Font.GetSize());
  const double X = (W - PixelsToPoints(AF.WidthOf(Title))) / 2;
  const double Y = P * 3 / 20 + (H - std::fabs(P)) / 2;
  return StampAppearanceText(Box, GStateName, Field.GetBorderWidth(), State, X, Y, Title);
}

// A signature field: the lines of its certificate, laid out to fit the widget's box.
std::string SignatureText(TvnPDSignatureField& Field, const TAppearanceFont& AF, const TvnAppearanceBox& Box, double W,
                          double H) {
  TvnPDRect* Rect = Field.GetRect();
  const double BoxW = std::round(std::fabs(Rect->Right - Rect->Left));
  const double BoxH = std::round(std::fabs(Rect->Top - Rect->Bottom));
  TvnPDSignature& Sig = Field.GetSignature();
  const std::vector<std::string> Lines =
      Sig.CertificateFile.empty() ? std::vector<std::string>() : GetSignatureLines(Sig);
  TvnFont Fitted;
  ApCopyFont(AF.Font, Fitted);
  std::vector<std::string> Out = LayOutSignatureLines(Lines, Fitted, BoxW, BoxH);
  for (std::string& Line : Out) Line = AF.Codes(Line);
  return SignatureAppearanceText(Box.BackgroundFill, Box.BorderStroke, W, H, AF.Name, Fitted.GetSize(), Box.TextColor,
                                 BoxH, Out);
}

// The content of one appearance of the field: in State (0 normal or on, 1 rollover or off, 2
// pressed) and, for radio items, pressed (Down) or not.
std::string AppearanceText(TvnPDFormField& Field, const TAppearanceFont& AF, const TvnAppearanceBox& Box, double W,
                           double H, uint8_t Down, uint8_t State, const std::string& GStateName) {
  switch (Field.GetKind()) {
    case fkPushButton:
      return PushButtonText(Field, AF, Box, W, H, State);
    case fkCheckBox: {
      auto* C = dynamic_cast<TvnPDFormCheckBox*>(&Field);
      const char Ch = CaptionOfCheckStyle(C != nullptr ? C->GetCheckStyle() : 0)[0];
      return State == 0 ? CheckBoxOnAppearanceText(Box, Ch) : State == 1 ? CheckBoxOffAppearanceText(Box) : "";
    }
    case fkRadioButton: {
      auto* Group = dynamic_cast<TvnPDFormRadioButton*>(&Field);
      const char Ch = CaptionOfCheckStyle(Group != nullptr ? Group->GetRadioStyle() : 1)[0];
      if (Down) return State == 0 ? RadioDownOnAppearanceText(Box, Ch) : RadioDownOffAppearanceText(Box);
      return State == 0 ? CheckBoxOnAppearanceText(Box, Ch) : CheckBoxOffAppearanceText(Box);
    }
    case fkTextField: {
      const double S = AF.Font.GetSize();
      return TextFieldAppearanceText(Box, State, 3 * S / 20 + (H - std::fabs(S)) / 2, AF.Codes(Field.GetValue()));
    }
    case fkStamp:
      return StampText(Field, AF, Box, W, H, State, GStateName);
    case fkComboBox:
    case fkListBox:
      return ChoiceAppearanceText(Box, AF.Codes(Field.GetValue()));
    case fkSignature:
      if (auto* S = dynamic_cast<TvnPDSignatureField*>(&Field)) return SignatureText(*S, AF, Box, W, H);
      return std::string();
    default:
      return std::string();
  }
}

// The appearance stream, a new object of the document over Text; a reference to it.
TvnPDObjectPtr AddAppearanceStream(TvnPDBaseDoc& Base, std::shared_ptr<TvnPDDictionary> SD, const std::string& Text) {
  auto* Bytes = new TvnMemoryStream;
  Bytes->Write(Text.data(), int64_t(Text.size()));
  Bytes->Reset();
  SD->Add("Length", std::make_unique<TvnPDInteger>(int32_t(Text.size())));
  const int32_t Num = Base.NewObjectNumber();
  auto S = TvnPDStream::Create(TvnStreamRef::Adopt(Bytes), std::move(SD), Num, 0, false);
  Base.AddNewObject(std::move(S));
  return std::make_unique<TvnPDIndirectRef>(Num, 0);
}

}  // namespace

std::unique_ptr<TvnPDDictionary> TvnPDPage::BuildAppearanceDict(TvnPDFormField& Field, std::string& FontName,
                                                                TvnPDRadioItem* Item) {
  auto AP = std::make_unique<TvnPDDictionary>(Dict->GetDoc());
  struct TSharing {
    TvnPDPage& P;
    explicit TSharing(TvnPDPage& AP) : P(AP) { P.ShareAppearanceFont = true; }
    ~TSharing() {
      P.ShareAppearanceFont = false;
      P.SharedAppearanceFont = nullptr;
    }
  } Sharing(*this);
  auto Stream = [&](uint8_t Down, uint8_t State) { return BuildAppearanceStream(Field, FontName, Down, Item, State); };
  switch (Field.GetKind()) {
    case fkPushButton:
      AP->SetValue("N", Stream(0, 0));
      AP->SetValue("D", Stream(0, 2));
      AP->SetValue("R", Stream(0, 1));
      break;
    case fkTextField:
    case fkStamp:
      AP->SetValue("N", Stream(0, IsMultilineField(Field) ? 0 : 1));
      break;
    case fkCheckBox: {
      auto N = std::make_unique<TvnPDDictionary>(Dict->GetDoc());
      N->SetValue("Yes", Stream(0, 0));
      N->SetValue("Off", Stream(0, 1));
      AP->SetValue("N", std::move(N));
      AP->SetValue("D", Stream(0, 2));
      break;
    }
    case fkRadioButton: {
      const std::string On = Item != nullptr ? Item->GetValue() : std::string("Yes");
      for (uint8_t Down : {0, 1}) {
        auto States = std::make_unique<TvnPDDictionary>(Dict->GetDoc());
        States->SetValue(On, Stream(Down, 0));
        States->SetValue("Off", Stream(Down, 1));
        AP->SetValue(Down ? "D" : "N", std::move(States));
      }
      break;
    }
    default:
      AP->SetValue("N", Stream(0, 0));
      break;
  }
  return AP;
}

TvnPDObjectPtr TvnPDPage::BuildAppearanceStream(TvnPDFormField& Field, std::string& FontName, uint8_t Down,
                                                TvnPDRadioItem* Item, uint8_t State) {
  const uint8_t Kind = Field.GetKind();
  TvnFont Font;
  ApCopyFont(Field.GetFont(), Font);
  if (Kind == fkCheckBox && Font.GetSize() == 0) Font.SetSize(16);
  // The marks of check boxes and radio items are ZapfDingbats characters: they are written in that
  // font with its own encoding (an encoding past the named ones writes no Encoding entry).
  TvnFont Shown;
  ApCopyFont(Font, Shown);
  if (Kind == fkCheckBox || Kind == fkRadioButton) {
    Shown.SetName("ZapfDingbats");
    Shown.SetEncoding(0x7F);
  }

  TvnPDRect R;
  TvnPDFormField::RotateRect(*(Item != nullptr ? static_cast<TvnPDFormField*>(Item) : &Field)->GetRect(),
                             Field.GetRotation(), R);
  const double W = std::fabs(R.Right - R.Left), H = std::fabs(R.Top - R.Bottom);

  TvnPDResource* Res = GetResources();
  TvnPD8bitFont* F = ShareAppearanceFont ? SharedAppearanceFont : nullptr;
  if (F == nullptr) {
    F = AddFontResource(Shown, Res);
    if (F == nullptr) {
      // An installed font that cannot be read: the standard font every reader has.
      Shown.SetName("Helvetica");
      F = AddFontResource(Shown, Res);
    }
    if (ShareAppearanceFont) SharedAppearanceFont = F;
  }
  FontName = F != nullptr ? F->ResourceName : std::string();

  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  auto SD = AppearanceFormDict(Base, Kind, Field.GetRotation() & 3, W, H);
  std::string GStateName;
  const TvnPDDictionary* GState = AddStampGState(*this, *Res, *Base, Field, GStateName);
  // A radio item names the font in its first state only.
  const TvnPDDictionary* FontDict = F != nullptr && (Item == nullptr || State == 0) ? F->GetDict() : nullptr;
  SD->Add("Resources", AppearanceResources(Base, GStateName, GState, FontName, FontDict));

  // Colours of a radio item are its own; font and text colour the group's.
  const TvnAppearanceBox Box = ApBoxOf(Item != nullptr ? *Item : Field, Font, W, H, FontName);
  const TAppearanceFont Written{Font, F, FontName};
  return AddAppearanceStream(*Base, std::move(SD), AppearanceText(Field, Written, Box, W, H, Down, State, GStateName));
}

}  // namespace objlib
