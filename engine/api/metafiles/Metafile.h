// The metafile player: plays an enhanced metafile's records into the content of one Form XObject,
// making on the way the fonts, images, transparency states and tiling patterns that content uses.
//
// Set-up, the coordinate mapping and the record loop: MetafilePlayer.cpp; pens, brushes and fonts:
// MetafileObjects.cpp; text: MetafileText.cpp; bitmaps: MetafileBitmaps.cpp; paths, clips and saved
// states: MetafilePaths.cpp; lines and shapes: MetafileShapes.cpp; gradients, pixels and regions:
// MetafileGradients.cpp.
//
// Metafiles come from outside: every offset, count and size a record gives is checked against the
// record's own size. A record that does not fit is skipped, noted in Skipped and in the document's
// diagnostics, and playing goes on; out of memory passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/content/Painter.h"
#include "platform/gdi/metafiles/Metafile.h"

namespace platform {
class TMetafile;
class TBitmap;
}  // namespace platform

namespace engine {

class TPDFStructure;
class TPDFStream;
class TPDFFont;
class TPDFImage;
class TPDFPattern;
class TPDFDiagnostics;
struct TEMFGraphicState;

// Where a record's reading failed: the record is skipped.
class EMetafileRecordDamaged : public std::exception {
 public:
  explicit EMetafileRecordDamaged(const char* AReason) : Reason(AReason) {}
  const char* what() const noexcept override { return Reason; }
  const char* Reason;
};

// One created pen, brush or font under its handle.
struct TMetafileObject {
  enum : uint8_t { Brush = 1, Pen = 2, Font = 3 } Kind = Brush;
  bool Null = false;
  std::string PatternName;  // hatched or pattern brush and pen
  // Brushes and pens.
  std::string ColorText;
  uint32_t Color = 0;
  double LineWidth = 0;
  std::string Dash;
  int32_t Cap = 1, Join = 1;
  // Fonts.
  std::string FontName;
  bool Underline = false;
  double Height = 0;
  int32_t Charset = 1;
  int32_t Escapement = 0;
  double WidthScale = 100;
};

class TPDFMetafile {
 public:
  // Fonts made are added to FontList (the document's) and owned by OwnedFonts; images, states and
  // patterns go into the image's three lists.
  TPDFMetafile(TPDFStructure* AStructure, std::vector<TPDFFont*>* AFontList,
               std::vector<std::unique_ptr<TPDFFont>>* AOwnedFonts, std::vector<std::unique_ptr<TPDFImage>>* AImageList,
               std::vector<TEMFGraphicState>* AGStateList, std::vector<std::unique_ptr<TPDFPattern>>* APatternList);
  ~TPDFMetafile();
  TPDFMetafile(const TPDFMetafile&) = delete;
  TPDFMetafile& operator=(const TPDFMetafile&) = delete;

  bool Enhanced = true;
  bool EmbedFonts = false;
  bool CompressFontFiles = false;
  std::string NoEmbedFontTags;
  TPDFDiagnostics* Diagnostics = nullptr;  // not owned, may be nil

  // Plays Metafile into Target's content (compressed) and gives Target its /Resources. False when
  // the metafile holds no records.
  bool Play(const platform::TMetafile& Metafile, TPDFStream* Target);
  // The content alone (tests, qmtool).
  std::string PlayToContent(const platform::TMetafile& Metafile);

  // What the last Play met: the records played, and the records skipped (the first
  // kMaxSkipsKept of them in Skipped, all of them in SkippedCount).
  static constexpr size_t kMaxSkipsKept = 1000;
  int64_t RecordCount = 0;
  int64_t SkippedCount = 0;
  std::vector<platform::gdi::TMetafileSkip> Skipped;

  // ------------------------------------------------------------------ state (record handlers)
  TPDFStructure* Structure;
  std::vector<TPDFFont*>* FontList;
  std::vector<std::unique_ptr<TPDFFont>>* OwnedFonts;
  std::vector<std::unique_ptr<TPDFImage>>* ImageList;
  std::vector<TEMFGraphicState>* GStateList;
  std::vector<std::unique_ptr<TPDFPattern>>* PatternList;
  std::unique_ptr<TPDFPainter> Painter;
  std::unordered_map<uint32_t, TMetafileObject> Objects;  // by handle; the first creation stays
  // What a saved state restores: the mapping, the current position, the clip levels open at the
  // save and the painter's snapshot.
  struct TSavedState {
    int32_t MapMode = 1;
    int32_t WindowOrg[2], WindowExt[2], ViewportOrg[2], ViewportExt[2];
    platform::gdi::XFORM World;
    double CurrentX = 0, CurrentY = 0;
    int32_t CurrentLogicalX = 0, CurrentLogicalY = 0;
    int32_t ClipDepth = 0;
    std::string PainterState;
  };
  std::vector<TSavedState> StateStack;
  int64_t IgnoredSaves = 0;                        // saves past the depth limit, restored as nothing
  std::unordered_set<std::string> InstalledFonts;  // face names, lower case
  std::unordered_map<std::string, TPDFFont*> FontsByName;
  std::vector<std::unique_ptr<platform::TBitmap>> Tiles;  // pattern pictures, kept while playing
  bool IsInstalled(const std::string& Face) const;
  TPDFFont* NewFont(const std::string& Name, int32_t Charset, bool Embed, int32_t StandardIndex);
  TPDFPattern* NewPattern(std::unique_ptr<platform::TBitmap> Tile);
  void UsePattern(const std::string& Name, bool Stroke);
  const platform::TMetafile* Metafile = nullptr;
  int32_t PolyFillMode = 1;
  uint32_t BrushColor = 0xFFFFFF;
  int32_t TextRenderMode = 0;
  bool FillEnabled = false, StrokeEnabled = false, PathMode = false, FigureOpen = false;
  double CurrentX = 0, CurrentY = 0;
  int32_t CurrentLogicalX = 0, CurrentLogicalY = 0;
  int32_t ArcDirection = 1;
  int32_t BackgroundMode = 1;
  uint32_t BackgroundColor = 0xFFFFFF;
  uint32_t TextColor = 0;
  int32_t TextAlign = 0;
  int32_t ClipDepth = 0;
  int32_t ICMMode = 2;
  TPDFFont* CurrentFont = nullptr;
  bool Underline = false;
  int32_t Charset = 1;
  double FontHeight = 0;
  int32_t Escapement = 0;
  double WidthScale = 100;
  int32_t DevicePixels[2] = {0, 0};
  int32_t DeviceMillimetres[2] = {0, 0};
  int32_t MapMode = 1;
  platform::gdi::XFORM FrameTransform, WorldTransform, FitTransform;
  int32_t WindowOrg[2] = {0, 0}, WindowExt[2] = {1, 1}, ViewportOrg[2] = {0, 0}, ViewportExt[2] = {1, 1};
  double MiterLimit = 10.0;
  std::string SelectedPatternName;
  uint32_t CurrentPenHandle = 0;
  // Logical units to Form units, with and without the world transform (double precision).
  double Page[6] = {1, 0, 0, 1, 0, 0};
  double Device[6] = {1, 0, 0, 1, 0, 0};

  // ------------------------------------------------------------------ mapping
  double MapX(double X, double Y) const { return X * Page[0] + Y * Page[2] + Page[4]; }
  double MapY(double X, double Y) const { return X * Page[1] + Y * Page[3] + Page[5]; }
  double ScaleWidth(double W) const { return W * Page[0]; }
  double ScaleHeight(double H) const { return -H * Page[3]; }
  double DeviceX(double X, double Y) const { return X * Device[0] + Y * Device[2] + Device[4]; }
  double DeviceY(double X, double Y) const { return X * Device[1] + Y * Device[3] + Device[5]; }
  void RecalcTransform();
  void ApplyMapMode(int32_t Mode);
  static uint32_t ColorOf(uint32_t Color);
  void SetPainterFill(uint32_t Color);  // a COLORREF, each byte / 255

  // ------------------------------------------------------------------ record families
  void Dispatch(const platform::gdi::TEmfRecord& R);
  void PlayHeader(const platform::gdi::TEmfRecord& R);
  // The mapping, modes and colours a record sets; false for a record of another family.
  bool PlayState(const platform::gdi::TEmfRecord& R);
  void ModifyWorldTransform(const platform::gdi::TEmfRecord& R);

  void PlayObject(const platform::gdi::TEmfRecord& R);
  void SelectHandle(uint32_t Handle);
  void SelectCreatedObject(uint32_t Handle);
  void SelectStockObject(uint32_t Index, uint32_t Handle);
  void SelectNamedFont(const std::string& Name, bool Bold, double Size, bool Italic);
  void DeleteCreatedObject(uint32_t Handle);
  void CreateBrushObject(const platform::gdi::TEmfRecord& R);
  void CreatePatternBrushObject(const platform::gdi::TEmfRecord& R);
  void CreatePenObject(const platform::gdi::TEmfRecord& R);
  void CreateExtPenObject(const platform::gdi::TEmfRecord& R);
  void CreateFontObject(const platform::gdi::TEmfRecord& R);
  // The font name a logical font record asks for: the face, or its stand-in when it is not
  // installed, with the style suffix.
  std::string LogicalFontName(const platform::gdi::TEmfRecord& R, bool Bold, bool Italic);
  // A pattern brush's or pen's tile from the DIB a record holds; nil when it holds none or the DIB
  // cannot be read. A tile past the byte budget is noted against R.
  std::unique_ptr<platform::TBitmap> PatternTile(const platform::gdi::TEmfRecord& R, uint32_t InfoOffset,
                                                 uint32_t InfoSize, uint32_t BitsOffset, uint32_t BitsSize);

  void PlayText(const platform::gdi::TEmfRecord& R);
  void PlayTextColor(const platform::gdi::TEmfRecord& R);
  void PlayExtTextOut(const platform::gdi::TEmfRecord& R);
  void PlayPolyTextOut(const platform::gdi::TEmfRecord& R);
  void PlaySmallTextOut(const platform::gdi::TEmfRecord& R);
  void SelectDefaultFont();
  // Bytes in the code page of the selected charset, as UTF-16.
  std::u16string WidenText(const std::string& Bytes) const;
  // Glyph indexes of the current font as its characters; glyphs without one are dropped.
  std::u16string GlyphsToText(const std::u16string& Glyphs) const;
  // Count advances of Stride bytes from Offset, scaled to Form units.
  std::vector<double> ReadAdvances(const platform::gdi::TEmfRecord& R, size_t Offset, uint32_t Count,
                                   size_t Stride) const;
  // A BMP file of the DIB a record holds (BITMAPINFO at InfoOffset, InfoSize bytes at most; bits at
  // BitsOffset), with a 1-bit DIB's colours made black and white when MonoPalette; empty when the
  // record holds none.
  std::string BmpFromRecord(const platform::gdi::TEmfRecord& R, uint32_t InfoOffset, uint32_t InfoSize,
                            uint32_t BitsOffset, uint32_t BitsSize, bool MonoPalette);
  void OutputText(int32_t X, int32_t Y, std::u16string Text, std::vector<double> Advances, bool UseDeviceMapping);

  void PlayBitmap(const platform::gdi::TEmfRecord& R);
  // A blit without a bitmap: its raster operation paints the rectangle with black, white or the brush.
  void PaintRasterOperation(const platform::gdi::TEmfRecord& R, uint32_t Rop, double Left, double Top, double W,
                            double H);
  // The transparency state of a blend of Alpha, made once; nil when the document takes no objects.
  const TEMFGraphicState* BlendState(double Alpha);

  void PlayPath(const platform::gdi::TEmfRecord& R);
  void ResetClip();
  void CloseOpenLevels();
  // True when clip levels and saved states together reach the depth limit.
  bool SaveDepthReached() const;
  void OpenClipLevel();
  void SelectClipPath(int32_t Mode);
  void SelectClipRegion(const platform::gdi::TEmfRecord& R);
  void IntersectClipRect(const platform::gdi::TEmfRecord& R);
  void SaveState(const platform::gdi::TEmfRecord& R);
  void RestoreStates(const platform::gdi::TEmfRecord& R);
  void RestoreState();  // the top of StateStack, which is not empty
  void ScaleExtent(const platform::gdi::TEmfRecord& R);

  void PlayShape(const platform::gdi::TEmfRecord& R);
  void PaintFigure();
  // The current position at logical (X, Y).
  void MoveCurrentPosition(double X, double Y);
  void PlayMoveOrLine(const platform::gdi::TEmfRecord& R);
  // Short: the points are 16-bit.
  void PlayPolyBezier(const platform::gdi::TEmfRecord& R, bool Short);
  void PlayPolyline(const platform::gdi::TEmfRecord& R, bool Short);
  void PlayPolyPoly(const platform::gdi::TEmfRecord& R, bool Short);
  void PlayPolyDraw(const platform::gdi::TEmfRecord& R, bool Short);
  void PlayBox(const platform::gdi::TEmfRecord& R);  // rectangles, rounded rectangles, ellipses
  void PlayArc(const platform::gdi::TEmfRecord& R);  // arcs, chords, pies
  void PlayAngleArc(const platform::gdi::TEmfRecord& R);

  void PlayGradient(const platform::gdi::TEmfRecord& R);

  // Counts R as skipped for Reason and notes it in the diagnostics.
  void Note(const platform::gdi::TEmfRecord& R, const std::string& Reason);

 private:
  void Reset();
  std::string WriteResources(TPDFStream* Target);
};

// Checked reads of a record's fields: past the record they raise EMetafileRecordDamaged.
namespace metafile {
int32_t I32(const platform::gdi::TEmfRecord& R, size_t Offset);
uint32_t U32(const platform::gdi::TEmfRecord& R, size_t Offset);
int16_t I16(const platform::gdi::TEmfRecord& R, size_t Offset);
uint16_t U16(const platform::gdi::TEmfRecord& R, size_t Offset);
uint8_t U8(const platform::gdi::TEmfRecord& R, size_t Offset);
float F32(const platform::gdi::TEmfRecord& R, size_t Offset);  // non-finite values raise as well
// Count items of Size bytes from Offset lie inside the record; raises otherwise.
void NeedItems(const platform::gdi::TEmfRecord& R, size_t Offset, uint64_t Count, size_t Size);
}  // namespace metafile

}  // namespace engine
