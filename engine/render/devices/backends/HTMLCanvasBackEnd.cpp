/*
 * Collects the canvas script for one path in a string and sends it to the stream when the path is
 * painted. NewPath starts the string, the segment calls append to it, and Paint adds the fill and
 * stroke calls and empties it. The constructor opens a script function and a context test that
 * EndOutput closes, so the stream holds a whole document only after both have run. A number that
 * cannot be written marks the path unwritable, and segments and paints then do nothing until the
 * next NewPath.
 */
#include "engine/render/devices/backends/HTMLCanvasBackEnd.h"

#include <cmath>
#include <cstdio>

#include "pdfbase/text/NumberText.h"
#include "platform/rtl/Classes.h"

namespace engine {

TPDFHTMLCanvasBackEnd::TPDFHTMLCanvasBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host,
                                             platform::TStream* Stream)
    : TPDFDeviceBackEnd(Targets, Host), stream_(Stream) {
  WriteCanvasLine(
      "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
      "function VarnettePDFLibraryDraw() {\r\n"
      "  var canvas = document.getElementById(\"VPLCanvas\");\r\n"
      "  if (canvas.getContext) {\r\n"
      "    var ctx = canvas.getContext(\"2d\");\r\n");
}

std::string TPDFHTMLCanvasBackEnd::FormatCanvasNumber(double Value) { return pdfbase::FormatPDFNumber(Value, 3); }

// The low byte is printed first: 0x00FF8040 gives 40, 80, FF, hence "4080FF". Six digits and the
// terminator fit the buffer.
std::string TPDFHTMLCanvasBackEnd::ColorToHex(int32_t Color) {
  char hex[8];
  const uint32_t c = uint32_t(Color);
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return hex;
}

void TPDFHTMLCanvasBackEnd::WriteCanvasLine(const std::string& Text) {
  if (stream_ != nullptr && !Text.empty()) stream_->WriteString(Text);
}

void TPDFHTMLCanvasBackEnd::Command(const char* Name, std::initializer_list<double> Numbers) {
  if (unwritable_) return;
  std::string text = std::string("ctx.") + Name + "(";
  bool first = true;
  for (const double v : Numbers) {
    if (!std::isfinite(v) || std::fabs(v) > pdfbase::kPDFNumberLimit) {
      unwritable_ = true;
      path_.clear();
      return;
    }
    text += (first ? "" : ",") + FormatCanvasNumber(v);
    first = false;
  }
  lastCommand_ = path_.size();
  path_ += text + ");";
}

void TPDFHTMLCanvasBackEnd::NewPath(const TPDFPaintState&) {
  path_ = "ctx.beginPath();";
  lastCommand_ = 0;
  unwritable_ = false;
}

void TPDFHTMLCanvasBackEnd::MoveTo(double X, double Y) { Command("moveTo", {X, Y}); }
void TPDFHTMLCanvasBackEnd::LineTo(double X, double Y, TPDFPathState&) { Command("lineTo", {X, Y}); }

void TPDFHTMLCanvasBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                    const TPDFPathState&) {
  Command("bezierCurveTo", {X1, Y1, X2, Y2, X3, Y3});
}

void TPDFHTMLCanvasBackEnd::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
  if (unwritable_) return;
  // The cubic form of this segment was the last command appended, so cutting the text back to
  // where it began lets the quadratic replace it. An unwritable path has returned already: its
  // text is empty, and resizing to the old offset would pad it with null characters.
  path_.resize(lastCommand_);
  Command("quadraticCurveTo", {X1, Y1, X2, Y2});
}

void TPDFHTMLCanvasBackEnd::ClosePath() {
  if (unwritable_) return;
  lastCommand_ = path_.size();
  path_ += "ctx.closePath();";
}

void TPDFHTMLCanvasBackEnd::Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) {
  // Cleared even for a dropped path, so the request does not carry over to the next one.
  P.ClipPending = false;
  if (unwritable_) return;
  std::string text = std::move(path_);
  path_.clear();
  if (Paint & 1)
    text +=
        "ctx.fillStyle = \"#" + ColorToHex(S.FillColor) + "\";" + (evenOdd_ ? "ctx.fill(\"evenodd\");" : "ctx.fill();");
  if (Paint & 2) text += "ctx.strokeStyle = \"#" + ColorToHex(S.StrokeColor) + "\";ctx.stroke();";
  WriteCanvasLine(text);
}

void TPDFHTMLCanvasBackEnd::EndPath(const TPDFPaintState&, TPDFPathState&) { path_.clear(); }

void TPDFHTMLCanvasBackEnd::EndOutput(const TPDFDeviceOutput& Output) {
  WriteCanvasLine(
      "  }\r\n}\r\n</script>\r\n</head><body onload=\"VarnettePDFLibraryDraw()\">\r\n<canvas id=\"VPLCanvas\" "
      "width=\"" +
      std::to_string(Output.Width) + "\" height=\"" + std::to_string(Output.Height) + "\"></canvas>\r\n</body></html>");
}

}  // namespace engine
