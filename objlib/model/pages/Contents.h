// A page's Contents (one stream or an array of them) and the writer that page drawing appends
// content-stream operators to: paths, colours, line width, opacity through ExtGState resources,
// text in the model's simple fonts and pictures. Every line ends with CR LF; numbers go through the
// object layer's number forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/document/Element.h"

namespace platform {
class TStream;
}

namespace objlib {

class TvnFont;
class TvnPDPage;
class TvnPDContentStream;

class TvnPDContents : public TvnPDElement {
 public:
  // AObject: the page's Contents value, a stream or an array.
  TvnPDContents(TvnPDDocument* ADoc, TvnPDBaseObject* AObject, TvnPDPage* APage);
  ~TvnPDContents() override;

  // Elements of the array (1 for a single stream).
  int32_t GetCount() const;
  // The writer over the Index-th stream element (elements that are no stream are skipped, so
  // positions after one are one lower than array positions); null past the end.
  TvnPDContentStream* GetContentStream(int32_t Index);
  // Puts a reference to Stream at the start, at array position Index, or (AtStart false, Index -1)
  // at the end. A single stream becomes a new indirect array first.
  void AddContentStream(TvnPDStream* Stream, bool AtStart, int32_t Index);
  TvnPDBaseObject* GetObject() const { return object_; }

 private:
  TvnPDBaseObject* object_;
  TvnPDPage* page_;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDContentStream>>> streams_;
};

class TvnPDContentStream : public TvnPDElement {
 public:
  // AOwner is the page whose box, rotation and resources drawing uses; any other owner only reads.
  TvnPDContentStream(TvnPDDocument* ADoc, TvnPDStream* AStream, TvnPDElement* AOwner);
  ~TvnPDContentStream() override;

  TvnPDStream* GetStream() const { return stream_; }
  // Bytes written so far.
  int64_t GetSize() const;

  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void Fill();
  void Stroke();
  void FillAndStroke();
  void SetFillColor(uint8_t R, uint8_t G, uint8_t B);
  void SetStrokeColor(uint8_t R, uint8_t G, uint8_t B);
  void SetLineWidth(double Width);
  void SetTextRenderMode(uint8_t Mode);
  // Percentages 0..100 as an ExtGState (CA stroke, ca fill); the same pair again reuses it.
  void SetTransparency(int32_t StrokePercent, int32_t FillPercent);
  // Text in the font's codes (TvnPD8bitFont::EncodeText: Windows-1252, a character it lacks written
  // "?"); Mode 1 puts the characters one below the other; Angle turns the text counter-clockwise in
  // degrees.
  void DrawText(const std::u16string& Text, const TvnFont& Font, double X, double Y, uint8_t Mode, int32_t Angle);
  // Data holds a picture file of Kind (0 bitmap, 3 JPEG, 4 PNG, 5 TIFF); (X, Y) its top-left
  // corner (y up, before the box offset), W x H its size in points, Angle its turn about that corner
  // in degrees. A picture that cannot be read raises before anything is registered or written.
  void DrawImage(platform::TStream& Data, uint8_t Kind, double X, double Y, bool Inline, double W, double H,
                 int32_t Angle);
  // Adds the page box's origin.
  void OffsetPoint(double& X, double& Y);

  // Text split at LF, CR LF and lone CR, with ( ) \ escaped, a tab as eight spaces, and CR, LF,
  // backspace and form feed dropped from the escaped whole. An empty text gives no lines.
  static void SplitTextLines(const std::u16string& Text, int32_t& Count, std::u16string& Escaped,
                             std::vector<std::u16string>& Lines);

  bool FillEvenOdd = false;
  // The next painting closes the path first.
  bool ClosePath = false;
  std::string CurrentGStateName;
  // The opacities CurrentGStateName was made with (dictionary keys compare without letter case, so
  // ca and CA cannot be told apart by reading them back).
  double CurrentFillOpacity = -1, CurrentStrokeOpacity = -1;

 private:
  TvnPDPage* Page() const;
  void Append(const std::string& Text);
  // "h" and CR LF when ClosePath is set (which it clears), else nothing.
  std::string Closing();
  bool Rotated90() const;
  void DecorationLine(double X, double Y, double W, double Pos, double Thick, uint32_t Color);

  TvnPDStream* stream_;
};

}  // namespace objlib
