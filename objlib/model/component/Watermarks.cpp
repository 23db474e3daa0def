/*
 * Draws text, image and shape watermarks on the pages of a document. InsertWatermark opens a group
 * into its items, then goes page by page and sends each item, by its class, to the matching
 * drawing function. Text and image drawing begin their page content themselves with the template's
 * Overlay, while for a shape InsertWatermark begins it, so whoever calls DrawShapeWatermark
 * directly must do that first. Placeholders are expanded and positions worked out anew for each
 * page, since page number, size and rotation may differ.
 */
#include "objlib/model/component/Watermarks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/pages/Page.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/StrUtils.h"

namespace objlib {

namespace {

// The four control-point distances of a quarter circle, per unit of radius.
constexpr double kArc = 0.5522847498;
// A polygon of more corners than this is drawn as nothing rather than as an endless path.
constexpr int32_t kMaxPolygonSides = 1 << 16;

// The stand-in's date and time formats (those of an English system).
constexpr const char* kShortDate = "m/d/yyyy";
// Here nn is the minutes, as m alone names the month. Without an am/pm part the hours run from 0
// to 23, so five past three in the afternoon is 15:05.
constexpr const char* kShortTime = "h:nn";
constexpr const char* kLongDate = "dddd, mmmm d, yyyy";
constexpr const char* kLongTime = "h:nn:ss";

// Holds an opacity within 0 to 100: 250 counts as 100 and -5 as 0.
int32_t Percent(int32_t Value) { return std::clamp(Value, 0, 100); }

char16_t UpperAscii(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

std::u16string UpperAscii(std::u16string Text) {
  for (char16_t& C : Text) C = UpperAscii(C);
  return Text;
}

// Both sides are raised to capitals, but only a to z; other letters must match exactly.
bool ContainsNoCase(const std::u16string& Text, const std::u16string& Pattern) {
  return UpperAscii(Text).find(UpperAscii(Pattern)) != std::u16string::npos;
}

std::u16string Wide(const std::string& Utf8) { return platform::Utf8ToUtf16(Utf8); }

// A target's own InfoText takes the place of the document's information altogether. Otherwise a
// missing dictionary, a missing key or a value that is no string gives an empty text.
std::u16string InfoEntry(const TvnWatermarkTarget& Target, const std::string& Key) {
  if (Target.InfoText) return Target.InfoText(Key);
  TvnPDDocInfo* Info = Target.Document->GetDocInfo();
  if (Info == nullptr || Info->GetDict() == nullptr) return std::u16string();
  const TvnPDBaseObject* V = Info->GetDict()->Lookup(Key);
  if (V == nullptr || !V->IsString()) return std::u16string();
  // The value is put back into its written form for the reader below. Backslashes must be doubled
  // first, or those added before the brackets would be doubled too; a(b becomes (a\(b).
  const std::string& Raw = static_cast<const TvnPDString*>(V)->GetValue();
  // PDFStringToWideStr reads text as written, brackets included.
  return PDFStringToWideStr(
      "(" + ReplaceAllText(ReplaceAllText(ReplaceAllText(Raw, "\\", "\\\\"), "(", "\\("), ")", "\\)") + ")");
}

// Keeps the red, green and blue bytes and drops the top one.
platform::TColor RGBOf(platform::TColor C) { return C & 0xFFFFFF; }

void StrokeColor(TvnPDPage& Page, platform::TColor C) {
  Page.SetStrokeColor(platform::GetRValue(C), platform::GetGValue(C), platform::GetBValue(C));
}

void FillColor(TvnPDPage& Page, platform::TColor C) {
  Page.SetFillColor(platform::GetRValue(C), platform::GetGValue(C), platform::GetBValue(C));
}

// The whole file of the installed font Font resolves to; empty when it cannot be had.
std::string FontFileOf(const platform::TFont& Font) {
  namespace gdi = platform::gdi;
  std::string Out;
  const gdi::HDC Dc = gdi::CreateCompatibleDC(0);
  if (!Dc) return Out;
  if (const gdi::HFONT Handle = gdi::CreateFontOf(Font)) {
    const gdi::HGDIOBJ Previous = gdi::SelectObject(Dc, Handle);
    // Table 0 stands for the whole font file, and a null buffer asks only for its size.
    const gdi::DWORD Size = gdi::GetFontData(Dc, 0, 0, nullptr, 0);
    if (Size != gdi::GDI_ERROR && Size > 0) {
      Out.resize(Size);
      // A second call that gives another size than the first leaves the bytes incomplete, so they
      // are dropped.
      if (gdi::GetFontData(Dc, 0, 0, Out.data(), Size) != Size) Out.clear();
    }
    // GDI does not delete a font while it is selected into a device context, so the previous one
    // goes back first.
    gdi::SelectObject(Dc, Previous);
    gdi::DeleteObject(Handle);
  }
  gdi::DeleteDC(Dc);
  return Out;
}

// The page's width and height, exchanged when Exchange says so for its rotation.
void PageSize(TvnPDPage& Page, bool Exchange, double& W, double& H) {
  Page.GetSize(W, H);
  if (Exchange) std::swap(W, H);
}

// Paints the current path of a closed shape: its outline unless LineColor is clNone, its inside
// unless FillColor is clNone; with neither, the outline.
void PaintClosed(TvnPDPage& Page, const TvnClosedShapeWatermark& S) {
  const bool Line = S.LineColor != platform::clNone, Inside = S.FillColor != platform::clNone;
  if (Line && Inside)
    Page.FillAndStroke();
  else if (Inside)
    Page.Fill();
  else
    Page.Stroke();
}

// Line width, opacities and colours of a closed shape, written before its path (a PDF path admits
// no state operators between its construction and its painting).
void ClosedState(TvnPDPage& Page, const TvnClosedShapeWatermark& S) {
  Page.SetLineWidth(S.LineWidth);
  Page.SetTransparency(Percent(S.Opacity), Percent(S.FillOpacity));
  if (S.LineColor != platform::clNone) StrokeColor(Page, RGBOf(S.LineColor));
  if (S.FillColor != platform::clNone) FillColor(Page, RGBOf(S.FillColor));
}

// Adds four Bezier curves to the path, from (CX, CY + RY) through the three other extreme points
// back to the start. It neither paints nor sets state, so colours and widths must be written
// before.
void EllipsePath(TvnPDPage& Page, double CX, double CY, double RX, double RY) {
  // For a radius of 100 each control point lies about 55.23 from its end of the arc, along the
  // tangent.
  const double KX = kArc * RX, KY = kArc * RY;
  Page.MoveTo(CX, CY + RY);
  Page.CurveTo(CX + KX, CY + RY, CX + RX, CY + KY, CX + RX, CY);
  Page.CurveTo(CX + RX, CY - KY, CX + KX, CY - RY, CX, CY - RY);
  Page.CurveTo(CX - KX, CY - RY, CX - RX, CY - KY, CX - RX, CY);
  Page.CurveTo(CX - RX, CY + KY, CX - KX, CY + RY, CX, CY + RY);
}

// Fewer than two corners have no circumradius (the formula divides by Sides, or gives about 10^16
// times the size for one): such a polygon is nothing to draw.
bool HasShape(const TvnShapeWatermark& S) {
  // Only polygons can fail; for any other shape the cast gives null and the answer is true.
  const auto* Polygon = dynamic_cast<const TvnPolygonWatermark*>(&S);
  return Polygon == nullptr || (Polygon->Sides >= 2 && Polygon->Sides <= kMaxPolygonSides);
}

}  // namespace

std::u16string ExpandPlaceholders(const TvnWatermarkTarget& Target, const std::u16string& Text, int32_t PageNo) {
  // A text without "<%" comes back as it is, with neither the clock nor the document read.
  if (Text.empty() || Text.find(u"<%") == std::u16string::npos) return Text;
  std::u16string Out = Text;
  // Each value is asked only when its placeholder is there: reading the information may add an
  // Info dictionary to the document.
  auto Replace = [&](const char16_t* Name, auto Value) {
    if (ContainsNoCase(Out, Name)) Out = WideReplaceAll(Out, Name, Value());
  };
  // Read once, so that all dates and times in one text come from the same moment.
  const platform::TDateTime Now = platform::Now();
  // The inner function runs after Date has returned, so it must hold Pattern and Now by value; Key
  // below is copied for the same reason.
  auto Date = [&](const char* Pattern) { return [=] { return Wide(platform::FormatDateTime(Pattern, Now)); }; };
  auto Info = [&](const char* Key) { return [&, Key] { return InfoEntry(Target, Key); }; };
  Replace(u"<%PageNo%>", [&] { return Wide(std::to_string(PageNo)); });
  // Needs Target.Document to be set, which InsertWatermark has checked for its own calls.
  Replace(u"<%TotPage%>", [&] { return Wide(std::to_string(Target.Document->GetPageCount())); });
  Replace(u"<%ShortDate%>", Date(kShortDate));
  Replace(u"<%ShortTime%>", Date(kShortTime));
  Replace(u"<%LongDate%>", Date(kLongDate));
  Replace(u"<%LongTime%>", Date(kLongTime));
  Replace(u"<%Author%>", Info("Author"));
  Replace(u"<%Creator%>", Info("Creator"));
  Replace(u"<%Subject%>", Info("Subject"));
  Replace(u"<%Title%>", Info("Title"));
  // Without a handler any other placeholder stays in the text as written.
  if (!Target.OnCalcVariables) return Out;

  // Each placeholder is replaced where it stands and the scan goes on after the value, so a value
  // is never searched again (one holding its own placeholder would otherwise never end). A name is
  // asked once per page, as if every occurrence were replaced at once.
  std::map<std::u16string, std::u16string> Values;
  size_t From = 0;
  while (From < Out.size()) {
    const size_t Open = Out.find(u"<%", From);
    if (Open == std::u16string::npos) break;
    const size_t Close = Out.find(u"%>", Open + 2);
    if (Close == std::u16string::npos) break;
    // Starts again from an inner "<%", so in "<%a <%b%>" the name is "b" and "<%a " stays as text.
    // When there is none, Next is npos and never below Close.
    if (const size_t Next = Out.find(u"<%", Open + 2); Next < Close) {
      From = Next;
      continue;
    }
    const std::u16string Name = Out.substr(Open + 2, Close - Open - 2);
    const std::u16string Key = UpperAscii(Name);
    // The handler is not asked for an empty name or for the two page names; such a placeholder
    // stays as it stands.
    if (Name.empty() || Key == u"PAGENO" || Key == u"TOTPAGE") {
      From = Close + 2;
      continue;
    }
    auto Found = Values.find(Key);
    // The key is in capitals, so <%Dept%> and <%DEPT%> share one value, while the handler gets the
    // name as first written. If it leaves Value empty, the placeholder vanishes from the text.
    if (Found == Values.end()) {
      std::u16string Value;
      Target.OnCalcVariables(Name, Value, PageNo);
      Found = Values.emplace(Key, std::move(Value)).first;
    }
    Out.replace(Open, Close + 2 - Open, Found->second);
    From = Open + Found->second.size();
  }
  return Out;
}

void DrawTextWatermark(const TvnWatermarkTarget& Target, const TvnTextWatermarkTemplate& Template, TvnPDPage& Page) {
  TvnFont Font;
  Font.SetName(Template.Font.Name);
  Font.SetSize(Template.Font.GetSize());
  Font.SetStyle(Template.Font.Style);
  Font.SetColor(RGBOf(Template.Font.Color));
  Font.SetEncoding(Template.Encoding);
  if (Template.EmbedFont) {
    const std::string File = FontFileOf(Template.Font);
    // When the font file cannot be had, the text is still drawn, with a font known by its name and
    // style only.
    if (!File.empty()) {
      platform::TMemoryStream Data;
      Data.WriteString(File);
      Font.LoadFromStream(Data);
    }
  }
  Page.BeginContent(Template.Overlay);
  StrokeColor(Page, RGBOf(Template.OutlineColor));
  FillColor(Page, RGBOf(Template.Font.Color));
  // The same opacity goes to stroke and fill, as the render mode may use either or both.
  Page.SetTransparency(Percent(Template.Opacity), Percent(Template.Opacity));
  Page.SetTextRenderMode(Template.RenderMode);

  const int32_t Rotate = Page.GetRotate();
  double PW, PH;
  // On a quarter turn the width and height are those of the page as it is seen: 600 x 800 turned
  // by 90 counts as 800 x 600.
  PageSize(Page, Rotate == 90 || Rotate == 270, PW, PH);
  const std::u16string Text = ExpandPlaceholders(Target, Template.Text, Page.PageNumber);
  std::vector<std::u16string> Lines;
  int32_t Width = 0, Height = 0;
  // With line breaks the widest line gives the width, so centring and right alignment go by that
  // line. Measured in one piece, the lines would count as if they stood side by side.
  if (SplitLines(Text, Lines)) {
    for (const std::u16string& L : Lines) {
      int32_t LW, LH;
      GetTextSize(L, Template.Font, LW, LH);
      Width = std::max(Width, LW);
    }
  } else {
    GetTextSize(Text, Template.Font, Width, Height);
  }
  double X, Y;
  // The rotation is passed as 0, since the exchange above has allowed for it; text is thus placed
  // by the unturned rules on every page.
  Template.ComputePosition(PW, PH, PixelsToPoints(Width), PixelsToPoints(Template.Font.GetSize()), Target.UnitToPoints,
                           0, X, Y);
  Page.DrawText(Text, Font, X, Y, Template.TextFlag ? 1 : 0, Template.Angle);
}

void DrawImageWatermark(const TvnWatermarkTarget& Target, const TvnImageWatermarkTemplate& Template, TvnPDPage& Page) {
  int32_t PixelW, PixelH;
  Template.GetPixelSize(PixelW, PixelH);
  // Without a picture the page is left untouched, before any content is begun.
  if (!Template.HasImage()) return;
  // A kept file is drawn from itself; a picture object is saved first, so one that cannot be
  // saved leaves the page as it was.
  platform::TMemoryStream Saved;
  platform::TStream* Data = Template.GetImageData();
  if (Data == nullptr) {
    Template.SaveImage(Saved);
    Data = &Saved;
  }

  Page.BeginContent(Template.Overlay);
  // A picture is painted with the fill opacity, so the stroke opacity stays at 100.
  Page.SetTransparency(100, Percent(Template.Opacity));
  const int32_t Rotate = Page.GetRotate();
  double PW, PH;
  PageSize(Page, Rotate != 0 && Rotate != 360, PW, PH);
  // Each side is settled by itself: with only Width given, the height is still the picture's own
  // and the proportions are not kept.
  const double W = Template.Width != 0 ? Target.ToPoints(Template.Width) : PixelsToPoints(PixelW);
  const double H = Template.Height != 0 ? Target.ToPoints(Template.Height) : PixelsToPoints(PixelH);
  double X, Y;
  // Unlike text, an image passes the page's real rotation, so the places for 270 apply.
  Template.ComputePosition(PW, PH, W, H, Target.UnitToPoints, Rotate, X, Y);
  // Saving leaves Saved at its end, and a kept stream stands wherever its last use left it, for
  // example after the page before. Either must be rewound for each drawing.
  Data->Seek(0, platform::TSeekOrigin::soBeginning);
  Page.DrawImage(*Data, Template.GetImageKind(), X, Y, Template.ImageFlag, W, H, Template.Angle);
}

// Picks the path by the template's class and draws nothing for a class not named here. In each
// branch colours, width and opacity come before the path, as a PDF path admits no state operators
// once begun.
void DrawShapeWatermark(const TvnWatermarkTarget& Target, const TvnShapeWatermark& Template, TvnPDPage& Page) {
  // Gives a point in page points; one that was never made counts as (0, 0).
  auto P = [&](const TvnWatermarkPointPtr& Point) {
    const TvnWatermarkPoint Q = PointOf(Point);
    return TvnWatermarkPoint{Target.ToPoints(Q.X), Target.ToPoints(Q.Y)};
  };
  if (const auto* Line = dynamic_cast<const TvnLineWatermarkTemplate*>(&Template)) {
    StrokeColor(Page, RGBOf(Line->LineColor));
    Page.SetTransparency(Percent(Line->Opacity), 100);
    Page.SetLineWidth(Line->LineWidth);
    const TvnWatermarkPoint A = P(Line->StartPoint), B = P(Line->EndPoint);
    Page.MoveTo(A.X, A.Y);
    Page.LineTo(B.X, B.Y);
    Page.Stroke();
  } else if (const auto* Curve = dynamic_cast<const TvnCurveWaterMarkTemplate*>(&Template)) {
    const TvnWatermarkPoint A = P(Curve->StartPoint), B = P(Curve->EndPoint);
    // C1 and C2 stay in the caller's unit, because whether a control point was given is judged by
    // the numbers as set; K1 and K2 are the same points converted for the page.
    const TvnWatermarkPoint C1 = PointOf(Curve->Control1), C2 = PointOf(Curve->Control2);
    TvnWatermarkPoint K1 = P(Curve->Control1), K2 = P(Curve->Control2);
    if (C1.X == 0 && C1.Y == 0)
      K1 = A;
    else if (C2.X == 0 && C2.Y == 0)
      K2 = B;
    StrokeColor(Page, RGBOf(Curve->LineColor));
    Page.SetTransparency(Percent(Curve->Opacity), 100);
    Page.SetLineWidth(Curve->LineWidth);
    Page.MoveTo(A.X, A.Y);
    Page.CurveTo(K1.X, K1.Y, K2.X, K2.Y, B.X, B.Y);
    Page.Stroke();
  } else if (const auto* Rect = dynamic_cast<const TvnRectangleWatermarkTemplate*>(&Template)) {
    ClosedState(Page, *Rect);
    const TvnWatermarkPoint A = P(Rect->TopLeft), B = P(Rect->BottomRight);
    Page.Rectangle(A.X, A.Y, B.X, B.Y);
    PaintClosed(Page, *Rect);
  } else if (const auto* Circle = dynamic_cast<const TvnCircleWaterMarkTemplate*>(&Template)) {
    ClosedState(Page, *Circle);
    const TvnWatermarkPoint C = P(Circle->Center);
    const double R = Target.ToPoints(Circle->Radius);
    EllipsePath(Page, C.X, C.Y, R, R);
    Page.SetClosePath(true);
    PaintClosed(Page, *Circle);
  } else if (const auto* Ellipse = dynamic_cast<const TvnEllipseWaterMarkTemplate*>(&Template)) {
    ClosedState(Page, *Ellipse);
    const TvnWatermarkPoint C = P(Ellipse->Center);
    EllipsePath(Page, C.X, C.Y, Target.ToPoints(Ellipse->RadiusX), Target.ToPoints(Ellipse->RadiusY));
    Page.SetClosePath(true);
    PaintClosed(Page, *Ellipse);
  } else if (const auto* Polygon = dynamic_cast<const TvnPolygonWatermark*>(&Template)) {
    // Repeated here for direct calls; the division by N and the corner loop below rely on it.
    if (!HasShape(*Polygon)) return;
    const int32_t N = Polygon->Sides;
    const TvnWatermarkPoint C = P(Polygon->Center);
    // The radius of the circle through the corners is half a side divided by sin(pi / N). Four
    // sides of 100 points give 50 * 1.4142, about 70.71; two give 50, a line there and back.
    const double R = Target.ToPoints(Polygon->Size) / 2 * double(Cosec(std::numbers::pi_v<long double> / N));
    ClosedState(Page, *Polygon);
    auto Corner = [&](int32_t I, double& X, double& Y) {
      // Corner 0 lies at C.Y - R straight over the centre, and the others follow in steps of 360 /
      // N degrees. With four sides corner 1 is at (C.X - R, C.Y).
      const double A = 2 * std::numbers::pi * I / N + std::numbers::pi / 2;
      X = C.X + R * std::cos(A);
      Y = C.Y - R * std::sin(A);
    };
    double X0, Y0;
    Corner(0, X0, Y0);
    Page.MoveTo(X0, Y0);
    for (int32_t I = 1; I < N; ++I) {
      double X, Y;
      Corner(I, X, Y);
      Page.LineTo(X, Y);
    }
    Page.LineTo(X0, Y0);
    Page.SetClosePath(true);
    PaintClosed(Page, *Polygon);
  }
}

void InsertWatermark(const TvnWatermarkTarget& Target, const TvnWatermarkTemplate& Template,
                     const std::vector<int32_t>& Pages) {
  if (Target.Document == nullptr) return;
  std::vector<const TvnWatermarkTemplate*> Items;
  if (const auto* Group = dynamic_cast<const TvnWatermarkTemplateGroup*>(&Template)) {
    // Groups are opened one level deep: null items and groups within the group are left out, and
    // the rest keep their order, so later items are drawn after earlier ones.
    for (const TvnWatermarkTemplate* T : Group->Items)
      if (T != nullptr && dynamic_cast<const TvnWatermarkTemplateGroup*>(T) == nullptr) Items.push_back(T);
  } else {
    Items.push_back(&Template);
  }
  const int32_t Count = Target.Document->GetPageCount();
  for (const int32_t Number : Pages) {
    // Numbers outside the document are passed over without an error, and a page listed twice gets
    // the watermark twice.
    if (Number < 1 || Number > Count) continue;
    TvnPDPage* Page = Target.Document->GetPage(Number);
    if (Page == nullptr) continue;
    for (const TvnWatermarkTemplate* T : Items) {
      if (const auto* Text = dynamic_cast<const TvnTextWatermarkTemplate*>(T)) {
        DrawTextWatermark(Target, *Text, *Page);
      } else if (const auto* Image = dynamic_cast<const TvnImageWatermarkTemplate*>(T)) {
        DrawImageWatermark(Target, *Image, *Page);
      } else if (const auto* Shape = dynamic_cast<const TvnShapeWatermark*>(T)) {
        // Asked before BeginContent, so a polygon that cannot be drawn begins no content on the
        // page.
        if (!HasShape(*Shape)) continue;
        // Shapes have no Overlay of their own and always go over the page's content.
        Page->BeginContent(true);
        DrawShapeWatermark(Target, *Shape, *Page);
      }
    }
  }
}

}  // namespace objlib
