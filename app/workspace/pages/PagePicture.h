// The 160 x 160 picture of a page: the page rendered at twice that size (36 dpi at the least), lines
// thinner than a pixel faded to what they cover at 300 dpi (drawn a whole pixel dark they would
// darken the average), and area-averaged into the cell's geometry, the picture centred with its aspect ratio kept and
// black around it. The geometry is that of a 300-dpi rendering of the page, so pictures made at any
// resolution sit alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/Facade.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace app {

struct TThumbnailGeometry {
  int32_t X0 = 0, Y0 = 0, Width = 0, Height = 0;
};

constexpr int32_t kThumbnailPictureSize = 160;

// The place of a page of W x H inches (as shown, rotation applied) in the 160 x 160 picture.
TThumbnailGeometry ThumbnailGeometry(double WidthInches, double HeightInches);
// The resolution a page of that extent is rendered at for its picture.
double ThumbnailDPI(double WidthInches, double HeightInches);
// Averages every source pixel into the destination rectangle of a 160 x 160 24-bit bitmap (each
// destination pixel the mean of the source area it covers).
void AreaAverage(const platform::TBitmap& Source, platform::TBitmap& Target, const TThumbnailGeometry& Geometry);
// What a picture was made from: its geometry, the resolution the page was rendered at and what the
// rendering left out because a limit stopped it (empty when nothing): a picture that lacks part of
// its page says why.
struct TThumbnailInfo {
  TThumbnailGeometry Geometry;
  double DPI = 0;
  std::string LimitOmission;
};
// An annotation painted over a page's rendering: its rectangle in the page's own coordinates
// (points, before the page is turned) and its colour. One that does not turn with the page (flag
// NoRotate, as notes) keeps its upper-left corner and its extent upright, as readers show it.
using THatchedBox = engine::TBriskPDFAnnotationBox;
// Paints Boxes on Bitmap, a rendering of the page as shown (turned by Rotate) at DPI, whose crop box is
// Crop (left, bottom, width, height in points): each as a 300-dpi rendering has it, a one-pixel black
// outline and a horizontal hatch of its colour on every eighth row with the page showing between; at
// a lower resolution a pixel takes the share of them it covers, as the picture's hairlines do.
void HatchBoxes(platform::TBitmap& Bitmap, double DPI, const double Crop[4], int32_t Rotate,
                const std::vector<THatchedBox>& Boxes);
// Why a page whose shown box has no area draws nothing, in the language in force.
std::string NoAreaText();
// Page (from 1) of the facade's selected document as a 160 x 160 BMP appended to Stream, rendered at
// DPI (0: ThumbnailDPI; the renderer lowers it for a page too big to draw), with Hatched painted over
// it. False when the page does not render; Stream then holds nothing new.
bool RenderThumbnailPicture(engine::TBriskPDF& Facade, int32_t Page, platform::TStream& Stream, std::string& ErrorText,
                            double DPI = 0, TThumbnailInfo* Info = nullptr,
                            const std::vector<THatchedBox>& Hatched = {});
// The picture of the one-page PDF in PDF (read from its start), made on Facade: the page is loaded,
// measured, rendered and removed again. Annotations receives the page's annotation count. False when
// the stream does not load or the page does not render; Picture then holds nothing new. Glyph masks
// come from Masks when given: one cache for the pages a thread draws, whose fonts repeat; and fonts
// read for an earlier page of the thread come from FontRecords when given. The annotations from
// index HatchFrom on (those the page editor added to a page that had HatchFrom when it was loaded)
// are hatched over the picture (HatchBoxes), but for note popups (flags 25); -1 hatches none.
// FontSources, for pages cut from one file by the same thread, gives the number in that file of the
// page's object (TBriskPDFPageSource::SourceNumber), so fonts met before are named without
// being read (TBriskPDF::ShareRenderCaches).
bool RenderThumbnailOfStream(engine::TBriskPDF& Facade, platform::TStream& PDF, platform::TStream& Picture,
                             int32_t& Annotations, std::string& ErrorText, double DPI = 0,
                             TThumbnailInfo* Info = nullptr,
                             const std::shared_ptr<engine::TPDFGlyphMaskCache>& Masks = nullptr,
                             const std::shared_ptr<engine::TPDFSharedFontRecords>& FontRecords = nullptr,
                             int32_t HatchFrom = -1, const std::function<int32_t(int32_t)>& FontSources = nullptr);
// What one thread's pictures share, made once per thread: its glyph masks, which find those other
// threads made in Shared, and the fonts it read.
struct TThumbnailCaches {
  std::shared_ptr<engine::TPDFGlyphMaskCache> Masks;
  std::shared_ptr<engine::TPDFSharedFontRecords> FontRecords;
  static TThumbnailCaches ForThread(const std::shared_ptr<engine::TPDFSharedGlyphMasks>& Shared);
};
// Page (from 1) of the PDF file in Input made into its picture as a row makes it: copied out as a
// one-page PDF through an extraction session, then rendered on a facade of its own at ThumbnailDPI,
// or at 300 dpi with Reference. False with the reason when the file does not open, the page cannot
// be copied out or does not render.
bool ThumbnailOfDocument(platform::TStream& Input, const std::string& Password, int32_t Page, bool Reference,
                         platform::TStream& Picture, TThumbnailInfo& Info, std::string& ErrorText);
// A black 160 x 160 BMP, for a page whose picture failed.
bool WriteBlankPicture(platform::TStream& Stream);
// The BMP picture in Source turned clockwise by Angle (a multiple of 90) into Target. False when
// Source holds no picture this can read.
bool RotatePicture(platform::TStream& Source, int32_t Angle, platform::TStream& Target);
// The one-page PDF in Source with its page turned clockwise by Angle (a multiple of 90), written
// whole to Target through Facade. False, with the reason, when any step of the facade refuses.
bool RotatePageStream(engine::TBriskPDF& Facade, platform::TStream& Source, int32_t Angle, platform::TStream& Target,
                      std::string& ErrorText);

}  // namespace app
