#include "app/workspace/editor/ApplyObjects.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/pages/PagePicture.h"
#include "engine/api/Facade.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

constexpr double kEditorDPI = 300;

std::u16string Wide(const std::string& Text) { return QString::fromStdString(Text).toStdU16String(); }

// The lines of a text as a string list takes them: CR LF, LF or CR end a line.
std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Line;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char C = Text[i];
    if (C == '\r' || C == '\n') {
      Lines.push_back(Line);
      Line.clear();
      if (C == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      Line += C;
    }
  }
  if (!Line.empty()) Lines.push_back(Line);
  return Lines;
}

void ColorParts(uint32_t Color, double& R, double& G, double& B) {
  R = (Color & 0xFF) / 255.0;
  G = (Color >> 8 & 0xFF) / 255.0;
  B = (Color >> 16 & 0xFF) / 255.0;
}

// The page as shown: its crop box turned by Rotate, in points.
struct TShownPage {
  double Width = 0, Height = 0;
  double CropLeft = 0, CropBottom = 0, CropWidth = 0, CropHeight = 0;
  int32_t Rotate = 0;
  // A point of the shown page (origin lower left) in the page's own coordinates.
  void ToPage(double U, double V, double& X, double& Y) const {
    switch (Rotate) {
      case 90:
        X = CropWidth - V, Y = U;
        break;
      case 180:
        X = CropWidth - U, Y = CropHeight - V;
        break;
      case 270:
        X = V, Y = CropHeight - U;
        break;
      default:
        X = U, Y = V;
    }
    X += CropLeft;
    Y += CropBottom;
  }
};

TShownPage ShownPage(engine::TBriskPDF& F) {
  const engine::TBriskPDFShownPage Box = F.GetShownPage(F.GetSelectedPage());
  TShownPage S;
  S.CropLeft = Box.Left;
  S.CropBottom = Box.Bottom;
  S.CropWidth = Box.Width;
  S.CropHeight = Box.Height;
  S.Rotate = Box.Rotate;
  const bool Turned = S.Rotate == 90 || S.Rotate == 270;
  S.Width = Turned ? S.CropHeight : S.CropWidth;
  S.Height = Turned ? S.CropWidth : S.CropHeight;
  return S;
}

// Boxes of the edited page kept on the page drawn on (KeepOnPage), in the edited page's bitmap
// pixels. An edited page of unknown size counts as the size of the page drawn on.
struct TOnPage {
  double FromWidth, FromHeight, ToWidth, ToHeight;
  TOnPage(const TBitmapScale& Scale, const TShownPage& Shown) {
    const double K = Scale.PointsPerPixel();
    ToWidth = Shown.Width / K;
    ToHeight = Shown.Height / K;
    const bool Known = Scale.PageWidth > 0 && Scale.PageHeight > 0;
    FromWidth = Known ? Scale.PageWidth / K : ToWidth;
    FromHeight = Known ? Scale.PageHeight / K : ToHeight;
  }
  // Where O goes when it reaches Width x Height pixels from its top-left corner.
  TPageBox Place(const TPlacedObject& O, double Width, double Height) const {
    return KeepOnPage({double(O.Left), double(O.Top), Width, Height}, FromWidth, FromHeight, ToWidth, ToHeight);
  }
};

// The facade's reason names the page of its one-page document; the user knows the page by its
// number in the row.
std::string ReasonOnRowPage(engine::TBriskPDF& F, int32_t Page) {
  std::string Reason = F.DrawMessage;
  const std::string Own = "page " + std::to_string(F.GetSelectedPage()) + ": ";
  if (Page > 0 && Reason.compare(0, Own.size(), Own) == 0)
    Reason.replace(0, Own.size(), "page " + std::to_string(Page) + ": ");
  return Reason;
}

// A drawing call that the page refused (its content passes what the engine reads of a page, or its
// Contents takes nothing): the objects are not on the page, so the page must not be taken as changed.
void CheckDrawn(int32_t Answer, engine::TBriskPDF& F, const TApplySite& Site) {
  if (Answer == 1) return;
  throw platform::Exception(LanguageFormat(3074, "Drawing on the page failed (error %1) (%2): %3",
                                           {std::to_string(F.LastError), Site.Where, ReasonOnRowPage(F, Site.Page)}));
}

void SelectFontOf(engine::TBriskPDF& F, const TPropFont& Font, uint8_t Transparency, const TApplySite& Site) {
  const engine::TBriskPDFHandle Handle = F.AddTrueTypeFont(Wide(FacadeFontName(Font)), 0);
  if (Handle == 0)
    throw platform::Exception(LanguageFormat(3061, "Can not reference font in PDF file (%1).", {Site.Where}));
  F.SelectFont(Handle);
  F.SetTextAlignment(0);
  F.SetTextSize(Font.Size);
  F.SetTransparency(Transparency);
  double R, G, B;
  ColorParts(Font.Color, R, G, B);
  F.SetTextColor(R, G, B);
}

void DrawPicture(engine::TBriskPDF& F, const std::string& File, uint8_t Transparency, double X, double Y, double W,
                 double H, const TApplySite& Site) {
  const engine::TBriskPDFHandle Image = F.AddImageFromFile(platform::FileNameToWide(File), 2);
  // An image the facade cannot add draws nothing (DrawImage finds no image selected).
  if (Image == 0) return;
  struct TRelease {
    engine::TBriskPDF& F;
    engine::TBriskPDFHandle H;
    ~TRelease() { F.ReleaseImage(H); }
  } Release{F, Image};
  F.SetTransparency(Transparency);
  CheckDrawn(F.DrawImage(X, Y, W, H), F, Site);
}

void DrawLines(engine::TBriskPDF& F, const std::string& Text, double X, double FirstBaseline, double LineHeight,
               const TApplySite& Site) {
  double Baseline = FirstBaseline;
  for (const std::string& Line : LinesOf(Text)) {
    CheckDrawn(F.DrawText(X, Baseline, Wide(Line)), F, Site);
    Baseline -= LineHeight;
  }
}

// A work file in the temp folder (stem "PDF"), made by exclusive creation under a name of its own,
// so that passes running at once on several threads never share one.
std::unique_ptr<platform::TWorkFile> NewWorkFile() {
  try {
    return std::make_unique<platform::TWorkFile>(TempFolder, "PDF", ".pdf");
  } catch (const platform::EWorkFileError& E) {
    throw platform::Exception(WorkFileFailureText(E.Folder(), E.Reason()));
  }
}

// The steps of a pass whose failure is said with the facade's error code.
struct TStep {
  int32_t Id;
  const char* Failed;
};
constexpr TStep kSaveForStamps{3062, "Saving the page for its stamps failed (error %1) (%2)."},
    kLoadStamped{3063, "Loading the stamped page failed (error %1) (%2)."},
    kSelectStamped{3064, "Selecting the stamped page failed (error %1) (%2)."},
    kSavePage{3065, "Saving the page failed (error %1) (%2)."},
    kLoadPage{3066, "Loading the page failed (error %1) (%2)."},
    kSelectPage{3067, "Selecting the page failed (error %1) (%2)."};

void Check(int32_t Answer, const TStep& Step, engine::TBriskPDF& F, const TApplySite& Site) {
  if (Answer == 1) return;
  throw platform::Exception(LanguageFormat(Step.Id, Step.Failed, {std::to_string(F.LastError), Site.Where}));
}

void StampPass(engine::TBriskPDF& F, const std::vector<TPlacedObject>& Objects, const TBitmapScale& Scale,
               const TApplySite& Site) {
  std::unique_ptr<IStampWriter> Writer = NewStampWriter();
  const TOnPage OnPage(Scale, ShownPage(F));
  const double PerPixel = Scale.ScreenPerPixel();
  // Both go when the pass ends, whatever happens.
  const std::unique_ptr<platform::TWorkFile> W1 = NewWorkFile(), W2 = NewWorkFile();
  const std::string &T1 = W1->Name(), &T2 = W2->Name();
  Check(F.SaveToFile(platform::FileNameToWide(T1)), kSaveForStamps, F, Site);
  Writer->LoadFromFile(T1);
  for (const TPlacedObject& O : Objects) {
    if (O.Props->Kind != dkStamp) continue;
    const TPDFStamp Stamp = StampOf(*O.Props->AsStamp());
    // The stamp is as large as the writer makes it, whatever its preview measured.
    int32_t W = 0, H = 0;
    Writer->StampSize(Stamp, W, H);
    const TPageBox At = OnPage.Place(O, W / PerPixel, H / PerPixel);
    Writer->AddStamp(1, RoundHalfUp(At.Left * PerPixel), RoundHalfUp(At.Top * PerPixel), Stamp);
  }
  Writer->SaveToFile(T2);
  const engine::TBriskPDFHandle Old = F.GetSelectedDocument();
  Check(F.LoadFromFile(platform::FileNameToWide(T2), ""), kLoadStamped, F, Site);
  F.RemoveDocument(Old);
  Check(F.SelectPage(1), kSelectStamped, F, Site);
}

}  // namespace

double TBitmapScale::ScreenPerPixel() const { return kScreenPixelsPerInch / DPI; }

namespace {

double KeepOnAxis(double Start, double Size, double From, double To) {
  const double Over = std::max(0.0, Start + Size - From);
  return std::max(std::min(Start, To - Size + Over), std::min(Start, 0.0));
}

}  // namespace

TPageBox KeepOnPage(const TPageBox& Box, double FromWidth, double FromHeight, double ToWidth, double ToHeight) {
  TPageBox B = Box;
  B.Left = KeepOnAxis(Box.Left, Box.Width, FromWidth, ToWidth);
  B.Top = KeepOnAxis(Box.Top, Box.Height, FromHeight, ToHeight);
  return B;
}

std::string FacadeFontName(const TPropFont& Font) {
  std::string Name = Font.Name;
  if (Font.Bold && Font.Italic)
    Name += " [BoldItalic]";
  else if (Font.Bold)
    Name += " [Bold]";
  else if (Font.Italic)
    Name += " [Italic]";
  return Name;
}

TPDFStamp StampOf(const TPropStamp& Stamp) {
  TPDFStamp S;
  S.Title = Stamp.Title;
  S.Content = Stamp.Content;
  S.FontSpec = Stamp.Font.Name + (Stamp.Font.Bold ? ";bold" : "") + (Stamp.Font.Italic ? ";italic" : "");
  S.FontSize = Stamp.Font.Size;
  char Buffer[16];
  snprintf(Buffer, sizeof Buffer, "$%08X", unsigned(Stamp.Font.Color));
  S.Color = Buffer;
  snprintf(Buffer, sizeof Buffer, "$%08X", unsigned(Stamp.BackColor));
  S.BackColor = Buffer;
  S.Transparency = Stamp.Transparency;
  return S;
}

bool RenderEditorPage(engine::TBriskPDF& F, QImage& Page, TBitmapScale& Scale, std::string& ErrorText,
                      bool PaintAnnotations) {
  const engine::TBriskPDFShownPage Shown = F.GetShownPage(1);
  const bool Turned = Shown.Rotate % 180 == 90;
  const double W = (Turned ? Shown.Height : Shown.Width) / 72;
  if (!(W > 0)) {
    ErrorText = NoAreaText();
    return false;
  }
  const auto Show = [&](platform::TBitmap& Bitmap) {
    const int32_t BW = Bitmap.Width(), BH = Bitmap.Height();
    if (PaintAnnotations) {
      const double Crop[4] = {Shown.Left, Shown.Bottom, Shown.Width, Shown.Height};
      HatchBoxes(Bitmap, BW / W, Crop, Shown.Rotate, F.GetAnnotationBoxes(0, F.GetAnnotationCount(), false));
    }
    const int32_t Bpp = Bitmap.PixelFormat() == platform::TPixelFormat::pf32bit ? 4 : 3;
    Page = QImage(BW, BH, QImage::Format_RGB32);
    for (int32_t Y = 0; Y < BH; ++Y) {
      const uint8_t* In = Bitmap.ScanLine(Y);
      auto* Out = reinterpret_cast<QRgb*>(Page.scanLine(Y));
      for (int32_t X = 0; X < BW; ++X) Out[X] = qRgb(In[X * Bpp + 2], In[X * Bpp + 1], In[X * Bpp]);
    }
    // The resolution drawn at, read back from the bitmap (the pixel cap may have lowered it).
    const double Drawn = BW / W;
    Scale.DPI = Drawn > kEditorDPI * 0.99 ? kEditorDPI : Drawn;
    Scale.BitmapWidth = BW;
    Scale.PageWidth = W * 72;
    Scale.PageHeight = Turned ? Shown.Width : Shown.Height;
  };
  return F.RenderPageBitmap(1, kEditorDPI, 0, Show, ErrorText) == 1;
}

bool DrawObjects(engine::TBriskPDF& F, const std::vector<TPlacedObject>& Objects, const TBitmapScale& Scale,
                 const TApplySite& Site) {
  F.SetMeasurementUnits(0);
  const TShownPage Shown = ShownPage(F);
  const TOnPage OnPage(Scale, Shown);
  const double K = Scale.PointsPerPixel();
  bool Stamps = false;
  bool FrameOpen = false;
  auto OpenFrame = [&] {
    if (FrameOpen) return;
    CheckDrawn(F.SetShownPageFrame(1), F, Site);
    FrameOpen = true;
  };
  struct TClose {
    engine::TBriskPDF& F;
    bool& Open;
    ~TClose() {
      if (Open) F.SetShownPageFrame(0);
    }
  } Close{F, FrameOpen};
  for (const TPlacedObject& O : Objects) {
    const TDataProperties& P = *O.Props;
    // A note reaches as far as its icon does (the icon is drawn at its own size, not its preview's).
    double ReachW = O.Width, ReachH = O.Height;
    if (const TPropNote* N = P.AsNote()) {
      double IconW = 0, IconH = 0;
      F.GetNoteIconSize(N->NoteType, IconW, IconH);
      ReachW = std::max(ReachW, IconW / K), ReachH = std::max(ReachH, IconH / K);
    }
    // Lines of text stand on baselines a line height apart from the box's top, the last one on its
    // bottom edge: their descenders reach below the box by the font's descent.
    const TPropText* Text = P.AsText();
    const TPropSign* Sign = P.AsSign();
    const TPropFont* Font = Text ? &Text->Font : Sign && !LinesOf(Sign->Text).empty() ? &Sign->Font : nullptr;
    if (Font) {
      SelectFontOf(F, *Font, Text ? Text->Transparency : Sign->Transparency, Site);
      ReachH += F.GetTextDescent() / K;
    }
    const TPageBox At = OnPage.Place(O, ReachW, ReachH);
    const double X = At.Left * K, Y = Shown.Height - At.Top * K;
    switch (P.Kind) {
      case dkMark: {
        OpenFrame();
        const TPropMark& M = *P.AsMark();
        DrawPicture(F, M.Picture, M.Transparency, X, Y, O.Width * K, O.Height * K, Site);
        break;
      }
      case dkSign: {
        OpenFrame();
        const TPropSign& S = *P.AsSign();
        if (!S.Picture.empty())
          DrawPicture(F, S.Picture, S.Transparency, X + S.PictureLeft * K, Y, S.PictureWidth * K, S.PictureHeight * K,
                      Site);
        if (Font) {
          const double H = S.LineHeight * K;
          DrawLines(F, S.Text, X, Y - S.PictureHeight * K - H, H, Site);
        }
        break;
      }
      case dkRect: {
        OpenFrame();
        const TPropRect& R = *P.AsRect();
        F.SetTransparency(R.Transparency);
        F.SetLineWidth(R.OutlineWidth / 100.0);
        double Red, G, B;
        ColorParts(R.BorderColor, Red, G, B);
        F.SetLineColor(Red, G, B);
        int32_t Option = 0;
        if (R.FillColor != clNoColor) {
          ColorParts(R.FillColor, Red, G, B);
          F.SetFillColor(Red, G, B);
          Option = 2;
        }
        // The outline's middle where the preview draws it, inside the box the user saw (a stroke
        // on the box's edge would stick out by half its width).
        const double Inset = std::min((R.PenPixels / 2 + 1) * K, std::min(O.Width, O.Height) * K / 2);
        CheckDrawn(F.DrawBox(X + Inset, Y - Inset, O.Width * K - 2 * Inset, O.Height * K - 2 * Inset, Option), F, Site);
        break;
      }
      case dkText: {
        OpenFrame();
        const TPropText& T = *P.AsText();
        const double H = T.LineHeight * K;
        DrawLines(F, T.Text, X, Y - H, H, Site);
        break;
      }
      case dkNote: {
        const TPropNote& N = *P.AsNote();
        const int32_t Icon = N.ShowDate ? N.NoteType : N.NoteType + 100;
        const double W = Scale.BitmapWidth * K / 5;
        // Annotations take the page's own coordinates: the frame does not reach them.
        double PX, PY, QX, QY;
        Shown.ToPage(X, Y, PX, PY);
        Shown.ToPage(Shown.Width / 2, Y, QX, QY);
        double R, G, B;
        ColorParts(N.Color, R, G, B);
        F.AddNoteAnnotation(Icon, Wide(N.Title), PX, PY, QX, QY, W, W / 2, Wide(N.Content), R, G, B, N.Open ? 1 : 0);
        break;
      }
      case dkStamp:
        Stamps = true;
        break;
      default:
        break;
    }
  }
  return Stamps;
}

void PrepareFacade(engine::TBriskPDF& F) {
  F.SetTempFolder(platform::FileNameToWide(TempFolder));
  F.SelectRenderer(1);
  for (int32_t Option = 0; Option <= 3; ++Option) F.SetRenderOption(Option, 1);
}

void ApplyObjectsToFacade(engine::TBriskPDF& F, const std::vector<TPlacedObject>& Objects, const TBitmapScale& Scale,
                          const TApplySite& Site, TPDFMemoryStream*& PDF, TBMPMemoryStream*& Picture,
                          int32_t Annotations, const TThumbnailCaches& Caches) {
  struct TStreams {
    TPDFMemoryStream* P = new TPDFMemoryStream;
    TBMPMemoryStream* B = new TBMPMemoryStream;
    ~TStreams() {
      TKQMemoryStream::Release(P);
      TKQMemoryStream::Release(B);
    }
  } S;
  if (DrawObjects(F, Objects, Scale, Site)) StampPass(F, Objects, Scale, Site);
  Check(F.SaveToStream(*S.P), kSavePage, F, Site);
  F.SetMeasurementUnits(2);
  {
    engine::TVarnettePDFLibrary Renderer;
    PrepareFacade(Renderer);
    int32_t Count = 0;
    std::string ErrorText;
    if (!RenderThumbnailOfStream(Renderer, *S.P, *S.B, Count, ErrorText, 0, nullptr, Caches.Masks, Caches.FontRecords,
                                 Annotations) &&
        !WriteBlankPicture(*S.B))
      throw platform::Exception(LanguageFormat(3068, "Error during render (%1).", {Site.Where}));
  }
  S.P->SetPosition(0);
  S.B->SetPosition(0);
  PDF = S.P;
  Picture = S.B;
  S.P = nullptr;
  S.B = nullptr;
}

void ApplyObjectsToStream(TPDFMemoryStream& Source, const std::vector<TPlacedObject>& Objects,
                          const TBitmapScale& Scale, const TApplySite& Site, TPDFMemoryStream*& PDF,
                          TBMPMemoryStream*& Picture, int32_t Annotations, const TThumbnailCaches& Caches) {
  engine::TVarnettePDFLibrary F;
  PrepareFacade(F);
  // A copy of its own: the source is only read, so pages that share one may run at once.
  if (Source.Size() > INT32_MAX)
    throw platform::Exception(LanguageFormat(3069, "The page's PDF is too large (%1).", {Site.Where}));
  platform::TMemoryStream Copy;
  Copy.Write(Source.Memory(), int32_t(Source.Size()));
  const engine::TBriskPDFPageScope Scope(F, Copy);
  Check(Scope.Loaded() ? 1 : 0, kLoadPage, F, Site);
  Check(Scope.PageSelected(), kSelectPage, F, Site);
  ApplyObjectsToFacade(F, Objects, Scale, Site, PDF, Picture, Annotations, Caches);
}

}  // namespace app
