// What a watermark draws: a text, an image or a shape, with its place on the page. Templates are
// plain data owned by their maker; drawing them on pages is Watermarks.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace platform {
class TStream;
}

namespace objlib {

class TTIFFImage;

// Placement codes of HorzPos and VertPos.
enum : uint8_t { wpLeftOrTop = 0, wpCentre = 1, wpRightOrBottom = 2, wpExplicit = 3 };

// Kinds of picture an image template holds, as the page's image drawing reads them.
enum : uint8_t { wiBitmap = 0, wiJPEG = 3, wiPNG = 4, wiTIFF = 5 };

class TvnWatermarkTemplate {
 public:
  virtual ~TvnWatermarkTemplate() = default;
};

// Templates with a position of their own.
class TvnCustomWatermarkTemplate : public TvnWatermarkTemplate {
 public:
  int32_t Angle = 0;     // whole degrees
  bool Overlay = false;  // over the page content, else under it
  double X = 0, Y = 0;   // in the caller's unit, Y from the top
  uint8_t HorzPos = wpExplicit;
  uint8_t VertPos = wpExplicit;

  // Where an object of W x H points lands on a page of PW x PH points turned by Rotation (only 270
  // is treated as turned): X and Y in points from the top-left corner. UnitToPoints converts the
  // template's own X and Y (used with wpExplicit).
  void ComputePosition(double PW, double PH, double W, double H, const std::function<double(double)>& UnitToPoints,
                       int32_t Rotation, double& OutX, double& OutY) const;
};

class TvnTextWatermarkTemplate : public TvnCustomWatermarkTemplate {
 public:
  TvnTextWatermarkTemplate() { Font.Charset = 0; }

  std::u16string Text;  // may hold placeholders and line breaks
  platform::TFont Font;
  uint8_t Encoding = 0;  // 0 WinAnsi, 1 MacRoman, 2 MacExpert, 3 Standard, 4 PDFDoc
  bool EmbedFont = false;
  platform::TColor OutlineColor = platform::clBlack;
  uint8_t RenderMode = 0;  // 0 fill, 1 stroke, 2 fill and stroke
  bool TextFlag = false;   // characters one below the other
  int32_t Opacity = 100;   // percent

  void SetFont(const platform::TFont& Value) { Font.Assign(Value); }
};

class TvnImageWatermarkTemplate : public TvnCustomWatermarkTemplate {
 public:
  double Width = 0, Height = 0;  // caller's unit; 0: the picture's own size in screen pixels
  int32_t Opacity = 100;         // fill opacity, percent
  bool ImageFlag = false;        // an inline image rather than an image object
  // Not owned; a caller may keep the picture's file here. Drawing saves the picture itself.
  platform::TStream* ImageStream = nullptr;

  // Keeps Graphic (not owned) and takes its kind from its class: a TBitmap, a TJPEGImage or a
  // TPNGObject (or a class derived from one).
  // Any other class raises EUnsupportedImage "Unsupported image format (<class>)".
  void SetImage(platform::TGraphic* Graphic);
  // Keeps a TIFF picture (not owned); its current page is drawn.
  void SetImage(TTIFFImage* Tiff);
  // Keeps a picture file of Kind (wiBitmap, wiJPEG, wiPNG, or wiTIFF for its first page) and its
  // size in pixels, not owned and read from its start when drawn. The page takes the file's bytes
  // as they are: no picture object is made, so a JPEG stays the file itself and nothing is
  // decoded or copied only to be written out again. Another kind raises EUnsupportedImage.
  void SetImageData(platform::TStream* Data, uint8_t Kind, int32_t PixelWidth, int32_t PixelHeight);
  platform::TGraphic* GetImage() const { return graphic_; }
  TTIFFImage* GetTIFFImage() const { return tiff_; }
  platform::TStream* GetImageData() const { return data_; }
  uint8_t GetImageKind() const { return kind_; }
  bool HasImage() const { return graphic_ != nullptr || tiff_ != nullptr || data_ != nullptr; }

  // The picture's size in pixels; 0 x 0 without one.
  void GetPixelSize(int32_t& W, int32_t& H) const;
  // The picture's file as the page reads it: its own SaveToStream, or the kept file.
  void SaveImage(platform::TStream& Stream) const;

 private:
  platform::TGraphic* graphic_ = nullptr;
  TTIFFImage* tiff_ = nullptr;
  platform::TStream* data_ = nullptr;
  int32_t dataWidth_ = 0, dataHeight_ = 0;
  uint8_t kind_ = wiBitmap;
};

// A point of a shape, in the caller's unit. A shape's point never made counts as (0, 0).
struct TvnWatermarkPoint {
  double X = 0, Y = 0;
};
using TvnWatermarkPointPtr = std::unique_ptr<TvnWatermarkPoint>;

class TvnShapeWatermark : public TvnWatermarkTemplate {
 public:
  platform::TColor LineColor = platform::clBlack;  // clNone: closed shapes are not stroked
  double LineWidth = 0;                            // handed to the page as it stands
  int32_t Opacity = 0;                             // stroke opacity, percent
};

class TvnOpenShapeWatermark : public TvnShapeWatermark {
 public:
  TvnWatermarkPointPtr StartPoint, EndPoint;
};

class TvnLineWatermarkTemplate : public TvnOpenShapeWatermark {};

class TvnCurveWaterMarkTemplate : public TvnOpenShapeWatermark {
 public:
  // A control point at (0, 0) counts as not given.
  TvnWatermarkPointPtr Control1, Control2;
};

class TvnClosedShapeWatermark : public TvnShapeWatermark {
 public:
  platform::TColor FillColor = platform::clBlack;  // clNone: not filled
  int32_t FillOpacity = 0;                         // percent
};

class TvnRectangleWatermarkTemplate : public TvnClosedShapeWatermark {
 public:
  TvnWatermarkPointPtr TopLeft, BottomRight;
};

class TvnCircleWaterMarkTemplate : public TvnClosedShapeWatermark {
 public:
  double Radius = 0;
  TvnWatermarkPointPtr Center;
};

class TvnEllipseWaterMarkTemplate : public TvnClosedShapeWatermark {
 public:
  TvnWatermarkPointPtr Center;
  double RadiusX = 0, RadiusY = 0;
};

class TvnPolygonWatermark : public TvnClosedShapeWatermark {
 public:
  TvnWatermarkPointPtr Center;
  int32_t Sides = 0;  // below 2 draws nothing
  double Size = 0;    // side length
};

// Templates drawn together, in order; not owned.
class TvnWatermarkTemplateGroup : public TvnWatermarkTemplate {
 public:
  std::vector<TvnWatermarkTemplate*> Items;
  int32_t GetCount() const { return int32_t(Items.size()); }
  TvnWatermarkTemplate* GetItem(int32_t Index) const {
    return Index >= 0 && Index < GetCount() ? Items[size_t(Index)] : nullptr;
  }
};

// A point's coordinates, (0, 0) when it was never made.
inline TvnWatermarkPoint PointOf(const TvnWatermarkPointPtr& P) { return P ? *P : TvnWatermarkPoint{}; }

// Text cut at CR LF, LF and lone CR (breaks dropped; the text after the last break is the last
// line); true when there was a break.
bool SplitLines(const std::u16string& Text, std::vector<std::u16string>& Lines);

}  // namespace objlib
