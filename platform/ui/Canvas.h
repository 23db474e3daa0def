// Colours, fonts, pictures and the canvas of the window layer. Colours are 32-bit platform values:
// 0x00BBGGRR, 0x1FFFFFFF for none, high byte 0xFF for a system colour, resolved through a fixed
// table of Windows' default system colours (never the desktop theme). The canvas draws over QPainter
// with GDI's pixel rules: right and bottom edges exclusive, pen width 0 draws one pixel, no
// antialiasing.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>

namespace platform::ui {

using TColor = uint32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clInactiveBorder = 0xFF00000B;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;

// A system colour from the fixed table; an RGB colour as it is (top byte cleared).
TColor ColorToRGB(TColor Color);
QColor ToQColor(TColor Color);
TColor FromRGB(uint8_t R, uint8_t G, uint8_t B);
inline uint8_t GetRValue(TColor C) { return uint8_t(C); }
inline uint8_t GetGValue(TColor C) { return uint8_t(C >> 8); }
inline uint8_t GetBValue(TColor C) { return uint8_t(C >> 16); }

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont {
 public:
  std::string Name = "Tahoma";
  // Character height in pixels (the VCL's negative Height); Size in points at 96 dpi.
  int32_t PixelHeight = 11;
  TColor Color = clWindowText;
  uint8_t Style = 0;

  int32_t Size() const { return (PixelHeight * 72 + 48) / 96; }
  void SetSize(int32_t Points) { PixelHeight = (Points * 96 + 36) / 72; }
  int32_t Height() const { return -PixelHeight; }
  void SetHeight(int32_t Height) { PixelHeight = Height < 0 ? -Height : Height; }
  void Assign(const TFont& Other) { *this = Other; }
  QFont ToQFont() const;
  bool operator==(const TFont&) const = default;
};

enum class TBrushStyle { bsSolid, bsClear };
enum class TPenStyle { psSolid, psClear };

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
};
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Text drawing flags of DrawText.
constexpr uint32_t DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
};

class TCanvas {
 public:
  explicit TCanvas(QPainter& Painter, TRect Clip);
  TPen Pen;
  TBrush Brush;
  TFont Font;

  const TRect& ClipRect() const { return clip_; }
  void MoveTo(int32_t X, int32_t Y);
  // From the pen position to (X, Y), the end pixel left out.
  void LineTo(int32_t X, int32_t Y);
  void FillRect(const TRect& R);
  // Outline with the pen on the edge pixels (right and bottom exclusive), inside with the brush.
  void Rectangle(int32_t L, int32_t T, int32_t R, int32_t B);
  void RoundRect(int32_t L, int32_t T, int32_t R, int32_t B, int32_t W, int32_t H);
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  int32_t TextWidth(const std::string& Text);
  int32_t TextHeight(const std::string& Text);
  // Draws (or with DT_CALCRECT measures into R) as the platform's DrawText; the height drawn.
  int32_t DrawText(const std::string& Text, TRect& R, uint32_t Flags);
  void StretchDraw(const TRect& R, const QImage& Picture);
  void Draw(int32_t X, int32_t Y, const QImage& Picture);
  QPainter& Painter() { return painter_; }

 private:
  void ApplyFont();
  QPainter& painter_;
  TRect clip_;
  int32_t penX_ = 0, penY_ = 0;
};

// A picture container: empty, or one picture (the VCL's TPicture with a PNG or a bitmap).
class TPicture {
 public:
  QImage Graphic;
  bool Empty() const { return Graphic.isNull(); }
  int32_t Width() const { return Graphic.width(); }
  int32_t Height() const { return Graphic.height(); }
  bool LoadFromFile(const std::string& FileName);
  void Assign(const TPicture& Other) { Graphic = Other.Graphic; }
  void Clear() { Graphic = QImage(); }
};

inline QString ToQString(const std::string& S) { return QString::fromUtf8(S.data(), qsizetype(S.size())); }

// The width of Text in Font, in pixels.
int32_t MeasureTextWidth(const std::string& Text, const TFont& Font);

}  // namespace platform::ui
