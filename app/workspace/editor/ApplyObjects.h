// Objects of the page editor written into a page through the engine's facade: marks and signature
// pictures, texts and rectangles as page content, notes as note annotations, stamps through the
// stamp writer on the saved page. Positions are pixels of the editor's page bitmap, origin at the
// top-left corner of the page as shown; they become points at the bitmap's own resolution and are
// drawn in the shown page's frame, so an object lands where it was placed on a turned page too. On
// another page an object keeps its place as far as that page holds it (KeepOnPage).
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "app/workspace/editor/StampWriter.h"
#include "app/workspace/objects/DataProperties.h"
#include "app/workspace/pages/PagePicture.h"
#include "app/workspace/pages/PageStreams.h"

namespace engine {
class TBriskPDF;
}

namespace app {

struct TPlacedObject {
  const TDataProperties* Props = nullptr;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // page-bitmap pixels
};

// How the page bitmap relates to the page: its resolution and width in pixels, and the size of the
// edited page as shown (its crop box turned by its Rotate) in points, 0 when unknown.
struct TBitmapScale {
  double DPI = 300;
  int32_t BitmapWidth = 0;
  double PageWidth = 0, PageHeight = 0;
  double PointsPerPixel() const { return 72.0 / DPI; }
  // Page-bitmap pixels to screen pixels at the one screen resolution (stamp positions).
  double ScreenPerPixel() const;
};

// Where objects are applied, for what is said of them: the operation ("OnApplyChanges",
// "ApplyToPage") and the number (from 1) in its row of the page that the one-page document holds,
// the page the user knows (0: the document's own numbering).
struct TApplySite {
  std::string Where;
  int32_t Page = 0;
};

// A box of the edited page in its bitmap's pixels, from the top-left corner of the page as shown.
struct TPageBox {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

// Where Box of the edited page (shown FromWidth x FromHeight) goes on a page shown ToWidth x
// ToHeight, all in the edited page's bitmap pixels. It keeps its distance from the top-left corner
// of the page as shown, its sides along the sides as shown (on a page turned by 90 or 270 degrees
// the page's height and width). Where that would carry it past the right or bottom edge further
// than it reached past that edge of the edited page, it moves back just far enough, though not
// past the left or top edge (a box larger than the page starts there, or where it started when
// that lay beyond the edge).
TPageBox KeepOnPage(const TPageBox& Box, double FromWidth, double FromHeight, double ToWidth, double ToHeight);

// The facade font name of a font: the face, " [Bold]", " [Italic]" or " [BoldItalic]".
std::string FacadeFontName(const TPropFont& Font);
// The stamp as the writer takes it.
TPDFStamp StampOf(const TPropStamp& Stamp);

// Renders page 1 of F's selected document for the editor at 300 dpi (less when the renderer's pixel
// cap lowers it) into Page, as shown (turned by its Rotate). Scale receives the resolution drawn at,
// the bitmap's width and the page's size as shown. False with the reason when it does not render.
bool RenderEditorPage(engine::TBriskPDF& F, QImage& Page, TBitmapScale& Scale, std::string& ErrorText,
                      bool PaintAnnotations = false);

// Draws every object but stamps into F's selected page (measurement unit points on return), each
// kept on the page as KeepOnPage says. Raises "Can not reference font in PDF file (Where)." for a
// font the facade cannot add, and "Drawing on the page failed (error E) (Where): the facade's
// reason" when the page takes no drawing, the reason naming the site's page. True when a stamp was
// among the objects.
bool DrawObjects(engine::TBriskPDF& F, const std::vector<TPlacedObject>& Objects, const TBitmapScale& Scale,
                 const TApplySite& Site);

// The page of F with Objects applied, as new streams: the objects drawn, then the stamps added by
// the stamp writer over a saved copy and the result loaded again, the page saved into PDF and its
// picture made into Picture (a black one when it does not render). Every answer of the facade is
// checked: any failure raises naming the site before anything is handed out, and F may then hold a
// half-drawn page. Annotations: the count recorded for the thumbnail when its page was loaded; the
// picture hatches those the page gained since (-1: none).
// Caches: what the thread's earlier pictures left for this one (none: the picture reads all anew).
void ApplyObjectsToFacade(engine::TBriskPDF& F, const std::vector<TPlacedObject>& Objects, const TBitmapScale& Scale,
                          const TApplySite& Site, TPDFMemoryStream*& PDF, TBMPMemoryStream*& Picture,
                          int32_t Annotations, const TThumbnailCaches& Caches = {});

// The same on a facade of its own for the one-page PDF in Source, which is only read (from its
// memory, its position untouched): any thread may run it for its own pages.
void ApplyObjectsToStream(TPDFMemoryStream& Source, const std::vector<TPlacedObject>& Objects,
                          const TBitmapScale& Scale, const TApplySite& Site, TPDFMemoryStream*& PDF,
                          TBMPMemoryStream*& Picture, int32_t Annotations, const TThumbnailCaches& Caches = {});

// Prepares a facade as the program's own is prepared: temp folder, renderer and render options.
void PrepareFacade(engine::TBriskPDF& F);

}  // namespace app
