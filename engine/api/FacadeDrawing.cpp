#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace {

TPDFPainter& PainterOf(TPDFDocument& Doc) { return *Doc.PageTree->Painter; }

int32_t Refused(TBriskPDF& Facade) {
  Facade.LastError = bpPageNotDrawable;
  Facade.DrawMessage = Facade.SelectedDocument().PageTree->DrawingRefused;
  return 0;
}

// What a drawing call answers once it has drawn: 1 when the page took it, 0 (with LastError) when
// the page refused it, so that a page left as it was is never taken for one drawn on.
int32_t DrawnOnPage(TBriskPDF& Facade) {
  if (!Facade.SelectedDocument().PageTree->DrawingRefused.empty()) return Refused(Facade);
  if (Facade.SelectedDocument().FileChanged()) {
    // What the page read while it was drawn on came after the change: it is not the file's.
    Facade.LastError = bpInputNotRead;
    Facade.DrawMessage = Facade.SelectedDocument().FileData.Reader()->ChangedReason() + "; nothing is drawn";
    return 0;
  }
  Facade.DrawMessage.clear();
  return 1;
}

}  // namespace

// A failed load, a document without a selected page and a page known to take no drawing fail the
// call before anything of it reaches a page (a font's or an image's resource included).
bool TBriskPDF::MayDraw() {
  if (failedLoad_ != 0) {
    LastError = failedLoad_;
    DrawMessage = "the last load failed (error " + std::to_string(failedLoad_) +
                  ") and no document was selected since; nothing is drawn";
    return false;
  }
  if (SelectedDocument().PageTree->PageDict == nullptr) {
    LastError = bpNoPageSelected;
    DrawMessage = "no page is selected; nothing is drawn";
    return false;
  }
  if (std::string Changed; SelectedFileChanged(true, Changed)) {
    DrawMessage = Changed + "; nothing is drawn";
    return false;
  }
  if (SelectedDocument().PageTree->TakesDrawing()) return true;
  Refused(*this);
  return false;
}

double TBriskPDF::GetTextSize() { return PainterOf(SelectedDocument()).TextSize; }

double TBriskPDF::GetTextDescent() {
  EnsureFont();
  if (selectedFont_ == nullptr) return 0;
  // Both are in thousandths of the text size, below the baseline.
  const int32_t Depth = std::max(std::abs(selectedFont_->Descent), std::abs(selectedFont_->TextDescent));
  return Depth / 1000.0 * GetTextSize() * selectedDocument_->UnitSize;
}

// ======================================================================== fonts

TBriskPDFHandle TBriskPDF::AddStandardFont(int32_t Index) {
  TPDFFont* Font = SelectedDocument().AddStandardFont(Index);
  if (Font == nullptr) return 0;
  const TBriskPDFHandle Handle = ObjectToHandle(Font);
  SelectFont(Handle);
  return Handle;
}

TBriskPDFHandle TBriskPDF::AddTrueTypeFont(const std::u16string& FontFamily, int32_t Embedding) {
  TPDFFont* Font = nullptr;
  try {
    // The family goes to the font set-up as UTF-8, the stand-in's system code page.
    Font = SelectedDocument().AddTrueTypeFont(FacadeUtf8(FontFamily), Embedding == 1 || Embedding == 2, true,
                                              Embedding == 2);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  if (Font == nullptr) return 0;
  const TBriskPDFHandle Handle = ObjectToHandle(Font);
  SelectFont(Handle);
  return Handle;
}

int32_t TBriskPDF::SelectFont(TBriskPDFHandle FontHandle) {
  TPDFFont* Font = HandleToFont(FontHandle);
  TPDFDocument& Doc = SelectedDocument();
  if (Font == nullptr || !Doc.HasFont(Font)) return 0;
  selectedFont_ = Font;
  Doc.PageTree->AddFontResource(Font);
  PainterOf(Doc).SetFont(Font, 12);
  return 1;
}

void TBriskPDF::EnsureFont() {
  if (selectedFont_ == nullptr || SelectedDocument().GetFontCount() == 0 || !SelectedDocument().HasFont(selectedFont_))
    AddStandardFont(4);
}

int32_t TBriskPDF::SetTextSize(double Size) {
  EnsureFont();
  if (selectedFont_ == nullptr) return 0;
  PainterOf(SelectedDocument()).SetFont(selectedFont_, Size);
  return 1;
}

int32_t TBriskPDF::SetTextColor(double Red, double Green, double Blue) {
  PainterOf(SelectedDocument()).SetTextColor(Red, Green, Blue);
  return 1;
}

int32_t TBriskPDF::DrawText(double X, double Y, const std::u16string& Text) {
  if (Text.empty()) return 1;
  if (!MayDraw()) return 0;
  EnsureFont();
  if (selectedFont_ == nullptr) return 1;
  std::u16string Shown;
  selectedFont_->EncodeText(Text, Shown);
  PainterOf(SelectedDocument()).DrawText(Shown, HorizontalToPoints(X), VerticalToPoints(Y));
  return DrawnOnPage(*this);
}

// ======================================================================== images

TBriskPDFHandle TBriskPDF::AddImageFromFile(const std::u16string& FileName, int32_t Options) {
  // A file that gives no image is unreadable input, as for the document loads: missing, a folder, a
  // pipe or a device, data no reader takes, or a picture past the image budget.
  LastError = bpInputNotReadable;
  std::string Name, Why;
  if (!FacadeFileName(FileName, Name, Why) || FileIdentityOf(Name).Size < 0) return 0;
  TPDFDocument& Doc = SelectedDocument();
  // The loader rasterises some formats through GDI+ with the document's copy of these settings.
  if (Options == -1) Doc.RenderSettings = std::make_shared<const TGDIPlusSettings>(RenderSettings);
  TPDFImage* Image = nullptr;
  try {
    platform::TFileStream Stream(Name, platform::fmOpenRead | platform::fmShareDenyWrite);
    Image = Doc.AddImage(Stream, Options);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  if (Image == nullptr) return 0;
  LastError = 0;
  if (Image->NeedsPDF15 && Doc.Version < "1.5") Doc.SetVersion("1.5");
  selectedImage_ = Image;
  return ObjectToHandle(Image);
}

int32_t TBriskPDF::DrawImage(double Left, double Top, double Width, double Height) {
  TPDFDocument& Doc = SelectedDocument();
  if (selectedImage_ == nullptr || !Doc.HasImage(selectedImage_)) return 0;
  if (!MayDraw()) return 0;
  Doc.PageTree->AddImageResource(selectedImage_);
  PainterOf(Doc).DrawImage(selectedImage_, HorizontalToPoints(Left), VerticalToPoints(Top), LengthToPoints(Width),
                           LengthToPoints(Height));
  return DrawnOnPage(*this);
}

int32_t TBriskPDF::ReleaseImage(TBriskPDFHandle ImageHandle) {
  TPDFImage* Image = HandleToImage(ImageHandle);
  TPDFDocument& Doc = SelectedDocument();
  if (Image == nullptr || !Doc.HasImage(Image)) return 0;
  ForgetObject(Image);
  if (selectedImage_ == Image) selectedImage_ = nullptr;
  return Doc.RemoveImage(Image) ? 1 : 0;
}

int32_t TBriskPDF::SetTextAlignment(int32_t Alignment) {
  PainterOf(SelectedDocument()).Alignment = Alignment >= 1 && Alignment <= 5 ? static_cast<uint8_t>(Alignment) : 0;
  return 1;
}

int32_t TBriskPDF::SetFillColor(double Red, double Green, double Blue) {
  PainterOf(SelectedDocument()).SetFillColor(Red, Green, Blue);
  return 1;
}

int32_t TBriskPDF::SetLineColor(double Red, double Green, double Blue) {
  PainterOf(SelectedDocument()).SetStrokeColor(Red, Green, Blue);
  return 1;
}

int32_t TBriskPDF::SetLineWidth(double Width) {
  PainterOf(SelectedDocument()).SetLineWidth(LengthToPoints(Width));
  return 1;
}

int32_t TBriskPDF::SetTransparency(int32_t Transparency) {
  if (Transparency < 0 || Transparency > 100) return 0;
  SelectedDocument().SetTransparency(100 - Transparency);
  return 1;
}

int32_t TBriskPDF::DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) {
  const bool Fill = DrawOptions == 1 || DrawOptions == 2;
  const bool Stroke = DrawOptions == 0 || DrawOptions == 2;
  if (!MayDraw()) return 0;
  PainterOf(SelectedDocument())
      .DrawRectangle(Fill, Stroke, HorizontalToPoints(Left), VerticalToPoints(Top), LengthToPoints(Width),
                     LengthToPoints(Height));
  return DrawnOnPage(*this);
}

int32_t TBriskPDF::AddNoteAnnotation(int32_t Icon, const std::u16string& Title, double X, double Y, double PopupLeft,
                                     double PopupTop, double PopupWidth, double PopupHeight,
                                     const std::u16string& Contents, double Red, double Green, double Blue,
                                     int32_t Open) {
  SelectedDocument().PageTree->AddNoteAnnotation(Icon, Title, HorizontalToPoints(X), VerticalToPoints(Y),
                                                 HorizontalToPoints(PopupLeft), VerticalToPoints(PopupTop),
                                                 LengthToPoints(PopupWidth), LengthToPoints(PopupHeight), Contents, Red,
                                                 Green, Blue, Open == 1);
  return 1;
}

void TBriskPDF::GetNoteIconSize(int32_t Icon, double& Width, double& Height) const {
  TPDFPageTree::NoteIconSize(Icon, Width, Height);
  Width *= selectedDocument_->UnitSize;
  Height *= selectedDocument_->UnitSize;
}

int32_t TBriskPDF::SetShownPageFrame(int32_t On) {
  TPDFDocument& Doc = SelectedDocument();
  TPDFPainter& Painter = PainterOf(Doc);
  if (On == 0) {
    if (shownFrame_ != &Doc) return 0;
    shownFrame_ = nullptr;
    Painter.RestoreGraphicsState();
    return 1;
  }
  if (shownFrame_ != nullptr) return 0;
  if (!MayDraw()) return 0;
  TPDFPageTree& Tree = *Doc.PageTree;
  const double Left = Tree.GetPageBox("CropBox", 0), Top = Tree.GetPageBox("CropBox", 1);
  const double W = Tree.GetPageBox("CropBox", 2), H = Tree.GetPageBox("CropBox", 3);
  const double Bottom = Top - H;
  // Shown (u, v) to page (x, y) = (a u + c v + e, b u + d v + f) for a page turned clockwise.
  double M[6] = {1, 0, 0, 1, 0, 0};
  switch (((Doc.GetPageRotation() % 360) + 360) % 360) {
    case 90:
      M[0] = 0, M[1] = 1, M[2] = -1, M[3] = 0, M[4] = W, M[5] = 0;
      break;
    case 180:
      M[0] = -1, M[1] = 0, M[2] = 0, M[3] = -1, M[4] = W, M[5] = H;
      break;
    case 270:
      M[0] = 0, M[1] = -1, M[2] = 1, M[3] = 0, M[4] = 0, M[5] = H;
      break;
    default:
      break;
  }
  M[4] += Left;
  M[5] += Bottom;
  Painter.SaveGraphicsState();
  std::string Line;
  for (double V : M) Line += Painter.FormatNumber(V);
  Painter.WriteText(Line + "cm", 10);
  Painter.Changed();
  if (DrawnOnPage(*this) == 0) return 0;
  shownFrame_ = &Doc;
  return 1;
}

}  // namespace engine
