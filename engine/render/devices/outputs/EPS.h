// The EPS writer: one page as Encapsulated PostScript (EPSF 3.0) text, in the page's own user space.
// Paths, paints, state and colours arrive as lines from the content interpreter and as glyph
// outlines through the canvas operations; images are written as filtered data streams. Nothing is
// written anywhere before SaveToStream; till then the lines are held as text in large chunks, not
// one string each. A path with a coordinate PostScript cannot hold (not finite,
// or beyond the number text's range) is dropped whole, with its paint or clip.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/objects/Matrix.h"
#include "engine/render/devices/state/GenericCanvas.h"

namespace platform {
class TBitmap;
class TStream;
}  // namespace platform

namespace engine {

class TPDFEPSExport final : public TPDFGenericCanvas {
 public:
  // Every line written so far, in order (a data stream's lines included).
  std::vector<std::string> Lines() const;
  // Colour texts that name a custom colour ("findcmykcustomcolor"), each once.
  std::vector<std::string> CustomColors;
  // CurrentColor at each open q.
  std::vector<std::string> ColorStack;
  std::string CurrentColor;
  double LastX = 0, LastY = 0;
  // Told of every colour text set, written or not (for listings of what content asks for).
  std::function<void(const std::string& Text)> OnColorText;
  // Bytes of picture samples written into the document's data streams so far (a picture drawn again
  // is not written again).
  int64_t PictureBytesMade = 0;

  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}

  // Starts a document for the page box; every list of an earlier document is emptied.
  void BeginDocument(double Left, double Bottom, double Right, double Top);
  // The custom colours' comments and the end of the file.
  void EndDocument();
  // Every line, each ended by CR LF.
  void SaveToStream(platform::TStream& Stream) const;
  std::string Text() const;

  void WriteLine(std::string Text);
  void WriteFill(bool EvenOdd);
  void WriteStroke();
  void WriteClip(bool EvenOdd);
  void WriteMatrix(const TPDFMatrix& M);
  void WriteLineWidth(double Width);
  void WriteLineCap(int32_t Cap);
  void WriteLineJoin(int32_t Join);
  void WriteMiterLimit(double Limit);
  void WriteGSave();
  void WriteGRestore();
  // Writes a colour text unless it is the current one; a custom colour is remembered for the header.
  void SetColorText(const std::string& Text);
  // An image filling the unit square of the current user space: Image of 1, 8, 24 (blue, green, red)
  // or 32 (CMYK) bits per pixel, first row at the top; Mask nil or a picture of its opacity (white
  // opaque), written as a 1-bit mask of twice its size, dithered. Name names the picture's data in
  // the document: a name written before draws that data again, without writing it.
  void WriteImage(const platform::TBitmap& Image, const platform::TBitmap* Mask, const std::string& Name);
  // A stencil: its painted samples (the darker entry of its palette) in the current colour; Name as
  // for WriteImage.
  void WriteImageMask(const platform::TBitmap& Stencil, const std::string& Name);

 private:
  // The lines up to %%EndComments, where the custom colours' comments go in at the end.
  std::string header_;
  bool inHeader_ = false;
  // The lines after the header, each ended by CR LF, in chunks of about kChunk bytes.
  std::vector<std::string> body_;
  // The lines of the path being built, written only when it is painted or clipped with.
  std::string path_;
  bool pathUnwritable_ = false;

  void PathLine(const std::string& Text);
  // Appends Text and CR LF to the body.
  void Append(const std::string& Text);
  // A coordinate PostScript text can hold; false drops the path.
  bool Coordinate(double V, std::string& Text);
  // Writes the pending path and then Op; a dropped path writes neither.
  void PaintPath(const char* Op);
  void WriteDataStream(const std::string& Data, const std::string& StreamName);
  // The lines that draw each picture written, by its name: its streams rewound, then the image.
  std::map<std::string, std::vector<std::string>> pictures_;
  // Draws the picture Name written before; false when none was.
  bool DrawWrittenPicture(const std::string& Name);
  // Writes Lines, which draw the picture Name, and keeps them for its next draw.
  void DrawNewPicture(const std::string& Name, std::vector<std::string> Lines);
};

}  // namespace engine
