/*
 * Builds an Encapsulated PostScript document in memory, the header comments in one string and the
 * rest in chunks, and gives it out as lines, as one text or into a stream. BeginDocument clears
 * what an earlier document collected and writes the short procedures that later lines call;
 * EndDocument completes the header with the custom colours met on the way. Path calls gather in
 * path_ and reach the body only with a paint or clip operator, so a path with an unwritable
 * coordinate drops out whole. CurrentColor and ColorStack follow the interpreter's graphics state
 * to avoid repeating a colour. Pictures define their data once per name and are drawn again from
 * remembered lines.
 */
#include "engine/render/devices/outputs/EPS.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/outputs/Dither.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/text/NumberText.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "quillmark/Version.h"

namespace engine {

namespace {

// A real number as every line writes it: four decimals at most, then a blank.
std::string Real(double V) { return pdfbase::FormatPDFNumber(V, 4) + " "; }

// Ends in a blank like Real, so that operands and an operator can simply be joined; WriteLine
// takes off a blank left at the end of a line.
std::string Integer(int64_t V) { return std::to_string(V) + " "; }

// The body's one- and two-letter operators exist only through these definitions, so an operator
// written elsewhere under a new short name needs its entry here.
const char* const kProcedures[] = {"/c { curveto } def",      "/cm { concat } def",       "/cp { currentpoint } def",
                                   "/f { fill } def",         "/f* { eofill } def",       "/h { closepath } def",
                                   "/j { setlinejoin } def",  "/J { setlinecap } def",    "/l { lineto } def",
                                   "/m { moveto } def",       "/M { setmiterlimit } def", "/n { newpath } def",
                                   "/q { gsave } def",        "/Q { grestore } def",      "/s { stroke } def",
                                   "/w { setlinewidth } def", "/W { clip } def",          "/W* { eoclip } def"};

// The palette index of a 1-bit picture's lighter entry, 1 when it has no palette to tell.
int32_t LightIndex(const platform::TBitmap& B) {
  const auto& p = B.Palette();
  if (p.size() < 2) return 1;
  auto light = [](const platform::TRGBQuad& q) { return int32_t(q.rgbRed) + q.rgbGreen + q.rgbBlue; };
  // Equal sums count as index 1. A palette of black then white compares 0 > 765 and gives 1; white
  // then black gives 0.
  return light(p[0]) > light(p[1]) ? 0 : 1;
}

// Rows top-down, each cut to Bytes.
std::string RowBytes(const platform::TBitmap& B, size_t Bytes) {
  // PostScript expects rows packed to whole bytes and nothing more, so Bytes is the packed width:
  // 10 pixels of 1 bit take 2 bytes. The height must be positive, which the callers test first,
  // since a negative one would turn into a huge reserve.
  std::string data;
  data.reserve(Bytes * size_t(B.Height()));
  for (int32_t y = 0; y < B.Height(); ++y) data.append(reinterpret_cast<const char*>(B.ScanLine(y)), Bytes);
  return data;
}

}  // namespace

// ================================================================================= paths

void TPDFEPSExport::PathLine(const std::string& Text) {
  // Once a coordinate has failed, further segments are ignored, so the rest of a broken path
  // cannot be drawn as if it were complete. Each line's CR LF is what PaintPath later cuts off the
  // end.
  if (!pathUnwritable_) path_.append(Text).append("\r\n");
}

namespace {

// Chunks of the body: large enough that a page of small lines is a few allocations, small enough
// that the slack of the last one does not count.
constexpr size_t kChunk = size_t(1) << 20;

}  // namespace

// Lines go to the header while inHeader_ is set, otherwise to the last chunk of the body. A line
// is never split between chunks, which Lines relies on when it splits each chunk by itself.
void TPDFEPSExport::Append(const std::string& Text) {
  if (inHeader_) {
    header_.append(Text).append("\r\n");
    return;
  }
  const size_t Need = Text.size() + 2;
  // Comparing with the capacity keeps a chunk from being reallocated and copied as it grows. A
  // text longer than kChunk, such as a large picture's data, gets a chunk reserved to its own
  // size.
  if (body_.empty() || body_.back().size() + Need > body_.back().capacity()) {
    body_.emplace_back();
    body_.back().reserve(std::max(kChunk, Need));
  }
  body_.back().append(Text).append("\r\n");
}

// Appends one operand to Text, or gives up the whole path when the value is not finite or passes
// the number limit. The mark stays until the next NewPath or BeginDocument, and PaintPath writes
// nothing while it is set.
bool TPDFEPSExport::Coordinate(double V, std::string& Text) {
  if (!std::isfinite(V) || std::fabs(V) > pdfbase::kPDFNumberLimit) {
    pathUnwritable_ = true;
    path_.clear();
    return false;
  }
  Text += Real(V);
  return true;
}

void TPDFEPSExport::NewPath() {
  path_.clear();
  pathUnwritable_ = false;
  // The path starts with its own newpath, which also drops a path the interpreter still holds, as
  // it does after a clip.
  path_ = "n\r\n";
}

void TPDFEPSExport::MoveTo(double X, double Y) {
  std::string t;
  if (Coordinate(X, t) && Coordinate(Y, t)) PathLine(t + "m");
  // The end point is kept even when the line was refused, because QuadCurveTo starts from it.
  LastX = X, LastY = Y;
}

void TPDFEPSExport::LineTo(double X, double Y) {
  std::string t;
  if (Coordinate(X, t) && Coordinate(Y, t)) PathLine(t + "l");
  LastX = X, LastY = Y;
}

void TPDFEPSExport::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  std::string t;
  if (Coordinate(X1, t) && Coordinate(Y1, t) && Coordinate(X2, t) && Coordinate(Y2, t) && Coordinate(X3, t) &&
      Coordinate(Y3, t))
    PathLine(t + "c");
  LastX = X3, LastY = Y3;
}

// PostScript has only cubic curves, so the quadratic is raised by a degree: each cubic control
// point lies two thirds of the way from an end point to CX, CY. From (0, 0) with control (3, 3) to
// (6, 0) they become (2, 2) and (4, 2). LastX and LastY must hold the current point.
void TPDFEPSExport::QuadCurveTo(double CX, double CY, double X, double Y) {
  CurveTo(LastX + 2.0 / 3.0 * (CX - LastX), LastY + 2.0 / 3.0 * (CY - LastY), CX + (X - CX) / 3.0, CY + (Y - CY) / 3.0,
          X, Y);
}

void TPDFEPSExport::ClosePath() { PathLine("h"); }

// Writes the collected path followed by Op, then forgets the path. A second call without new
// segments writes the operator alone, which then works on whatever path the interpreter still has.
void TPDFEPSExport::PaintPath(const char* Op) {
  if (pathUnwritable_) return;
  if (!path_.empty()) {
    // The path's lines already end in CR LF: they go in as one text without a line end of its own.
    path_.resize(path_.size() - 2);
    Append(path_);
    path_.clear();
  }
  WriteLine(Op);
}

void TPDFEPSExport::Stroke() { WriteStroke(); }
void TPDFEPSExport::Fill() { WriteFill(false); }

void TPDFEPSExport::FillAndStroke() {
  // Tested here as well as in PaintPath: otherwise the q would be left out while the f, Q and s
  // below were still written, and the restore would have no matching save.
  if (pathUnwritable_) return;
  // Filling consumes the current path, so the path is saved with the graphics state after it is
  // built, filled, and brought back by the restore for the stroke.
  PaintPath("q");
  // The q went out through PaintPath and not WriteGSave, so the colour is pushed by hand to match
  // the pop in WriteGRestore.
  ColorStack.push_back(CurrentColor);
  WriteLine("f");
  WriteGRestore();
  WriteLine("s");
}

void TPDFEPSExport::WriteFill(bool EvenOdd) { PaintPath(EvenOdd ? "f*" : "f"); }
void TPDFEPSExport::WriteStroke() { PaintPath("s"); }
void TPDFEPSExport::WriteClip(bool EvenOdd) { PaintPath(EvenOdd ? "W*" : "W"); }

// ================================================================================= state

void TPDFEPSExport::WriteLine(std::string Text) {
  if (!Text.empty() && Text.back() == ' ') Text.pop_back();
  Append(Text);
}

// The text is assembled before anything is written, so a bad value in the last place leaves no
// half matrix in the body.
void TPDFEPSExport::WriteMatrix(const TPDFMatrix& M) {
  std::string t = "[ ";
  for (const double v : {M.a, M.b, M.c, M.d, M.e, M.f}) {
    // A transformation PostScript cannot hold is left out: what it would place cannot be drawn.
    if (!std::isfinite(v) || std::fabs(v) > pdfbase::kPDFNumberLimit) return;
    t += Real(v);
  }
  WriteLine(t + "] cm");
}

void TPDFEPSExport::WriteLineWidth(double Width) {
  if (!std::isfinite(Width)) return;
  // A width above 1000 is written as 1: 1500 gives a line of width 1, while 1000 stays as it is.
  WriteLine(Real(Width > 1000 ? 1 : Width) + "w");
}

void TPDFEPSExport::WriteLineCap(int32_t Cap) { WriteLine(Integer(Cap) + "J"); }
void TPDFEPSExport::WriteLineJoin(int32_t Join) { WriteLine(Integer(Join) + "j"); }

void TPDFEPSExport::WriteMiterLimit(double Limit) {
  if (std::isfinite(Limit) && std::fabs(Limit) <= pdfbase::kPDFNumberLimit) WriteLine(Real(Limit) + "M");
}

void TPDFEPSExport::WriteGSave() {
  WriteLine("q");
  // Each q needs its entry here, because Q brings back the interpreter's old colour and
  // SetColorText must compare with that one.
  ColorStack.push_back(CurrentColor);
}

void TPDFEPSExport::WriteGRestore() {
  WriteLine("Q");
  if (!ColorStack.empty()) {
    CurrentColor = std::move(ColorStack.back());
    ColorStack.pop_back();
  }
}

// Text is a complete colour-setting line. The callback and the list of custom colours see it even
// when it equals the current colour; only the writing is skipped then. The list keeps the order of
// first use and holds each text once, for EndDocument.
void TPDFEPSExport::SetColorText(const std::string& Text) {
  if (OnColorText) OnColorText(Text);
  if (Text.find("findcmykcustomcolor") != std::string::npos &&
      std::find(CustomColors.begin(), CustomColors.end(), Text) == CustomColors.end())
    CustomColors.push_back(Text);
  if (Text == CurrentColor) return;
  WriteLine(Text);
  CurrentColor = Text;
}

// ============================================================================== document

void TPDFEPSExport::BeginDocument(double Left, double Bottom, double Right, double Top) {
  header_.clear();
  body_.clear();
  // Nothing of an earlier document carries over.
  CustomColors.clear();
  ColorStack.clear();
  path_.clear();
  pathUnwritable_ = false;
  pictures_.clear();
  PictureBytesMade = 0;
  CurrentColor = "0 1 0 setrgbcolor";
  // Rounds to the nearest integer, under the default rounding mode with halves to even: 841.89
  // gives 842 and 612.5 gives 612. The clamp keeps the conversion to int64_t defined, and a value
  // that is not finite becomes 0.
  auto rounded = [](double v) {
    return std::isfinite(v) ? std::to_string(int64_t(std::nearbyint(std::clamp(v, -1e15, 1e15)))) : "0";
  };
  inHeader_ = true;
  WriteLine("%!PS-Adobe-3.0 EPSF-3.0");
  WriteLine("%%BoundingBox: " + rounded(Left) + " " + rounded(Bottom) + " " + rounded(Right) + " " + rounded(Top));
  WriteLine(std::string("%%Creator: (Brisk PDF Library ") + quillmark::kProductVersion + ")");
  WriteLine("%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
  WriteLine("%%EndComments");
  inHeader_ = false;
  WriteLine("%%VarnettePDFLibrary-Start");
  for (const char* p : kProcedures) WriteLine(p);
  WriteLine("%%VarnettePDFLibrary-End");
}

// The custom colours are known only after the drawing, yet belong in the header, so their comments
// are inserted just before the closing %%EndComments line. This is why the header is kept apart
// from the body.
void TPDFEPSExport::EndDocument() {
  static const std::string kEndComments = "%%EndComments\r\n";
  if (header_.size() >= kEndComments.size() &&
      header_.compare(header_.size() - kEndComments.size(), kEndComments.size(), kEndComments) == 0) {
    std::string names, colours;
    for (size_t i = 0; i < CustomColors.size(); ++i) {
      const std::string& c = CustomColors[i];
      const size_t open = c.find('('), close = c.find(')');
      if (close == std::string::npos) continue;
      // For "0 1 0 0 (Spot) findcmykcustomcolor" the name line gets "(Spot)" and the colour line
      // "0 1 0 0 (Spot)". Later colours continue each list with %%+, so the two lists are built
      // separately and joined at the end.
      names += (i == 0 ? "%%DocumentCustomColors: " : "%%+ ") +
               (open != std::string::npos && open < close ? c.substr(open, close - open + 1) : "") + "\r\n";
      colours += (i == 0 ? "%%CMYKCustomColor: " : "%%+ ") + c.substr(0, close + 1) + "\r\n";
    }
    header_.insert(header_.size() - kEndComments.size(), names + colours);
  }
  WriteLine("%%EOF");
}

std::vector<std::string> TPDFEPSExport::Lines() const {
  std::vector<std::string> lines;
  auto split = [&lines](const std::string& t) {
    // Only CR LF ends a line; a lone CR or LF stays inside it. The CR LF at the very end adds no
    // empty line: "a", CR LF, "b", CR LF gives two entries.
    for (size_t at = 0; at < t.size();) {
      const size_t end = t.find("\r\n", at);
      if (end == std::string::npos) {
        lines.push_back(t.substr(at));
        break;
      }
      lines.push_back(t.substr(at, end - at));
      at = end + 2;
    }
  };
  split(header_);
  for (const std::string& chunk : body_) split(chunk);
  return lines;
}

std::string TPDFEPSExport::Text() const {
  size_t size = header_.size();
  for (const std::string& chunk : body_) size += chunk.size();
  std::string t;
  t.reserve(size);
  t += header_;
  for (const std::string& chunk : body_) t += chunk;
  return t;
}

// Writes the same sequence as Text without first joining the chunks into a second copy of the
// document.
void TPDFEPSExport::SaveToStream(platform::TStream& Stream) const {
  Stream.WriteString(header_);
  for (const std::string& chunk : body_) Stream.WriteString(chunk);
}

// ================================================================================= images

bool TPDFEPSExport::DrawWrittenPicture(const std::string& Name) {
  // The name alone identifies a picture: another bitmap passed under a name already used draws the
  // first one again. Returns false when nothing was written under the name, and the caller then
  // has to define it.
  const auto written = pictures_.find(Name);
  if (written == pictures_.end()) return false;
  for (const std::string& Line : written->second) WriteLine(Line);
  return true;
}

void TPDFEPSExport::DrawNewPicture(const std::string& Name, std::vector<std::string> Lines) {
  // Written before the move, which leaves Lines without its contents.
  for (const std::string& Line : Lines) WriteLine(Line);
  pictures_[Name] = std::move(Lines);
}

// Leaves Data in the PostScript program as a named stream that can be rewound. Compression comes
// first and ASCII85 second, so the filters undo them in reverse. PictureBytesMade counts the bytes
// before compression.
void TPDFEPSExport::WriteDataStream(const std::string& Data, const std::string& StreamName) {
  PictureBytesMade += int64_t(Data.size());
  WriteLine("currentfile /ASCII85Decode filter /FlateDecode filter");
  // This filter reads the encoded text from the program itself, so the data has to follow
  // directly. It leaves the stream on the operand stack, where the exch def after the data picks
  // it up.
  WriteLine("/ReusableStreamDecode filter");
  std::string encoded = pdfbase::EncodeASCII85(pdfbase::FlateCompress(Data));
  // The encoder's own line breaks stay; the text is one entry.
  while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.pop_back();
  Append(encoded);
  WriteLine("/" + StreamName + " exch def");
}

// Writes the data streams and dictionaries, then the few lines that draw them. The picture fills
// the unit square of the current coordinates, so its place and size come from the matrix in force.
// Empty pictures and depths other than 1, 8, 24 and 32 bits write nothing.
void TPDFEPSExport::WriteImage(const platform::TBitmap& Image, const platform::TBitmap* Mask, const std::string& Name) {
  const int32_t w = Image.Width(), h = Image.Height();
  if (w <= 0 || h <= 0) return;
  const int32_t bits = Image.BitsPerPixel();
  if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return;
  // The data streams are read again from their start: a picture drawn many times is written once.
  if (DrawWrittenPicture(Name)) return;

  // The mask at twice its size (unless that passes the image limit), dithered to black and white.
  int32_t mw = 0, mh = 0;
  std::string maskData;
  if (Mask != nullptr && !Mask->Empty()) {
    // A copy, since the conversion to the 24 bits that the dithering reads changes the bitmap.
    platform::TBitmap m24(*Mask);
    m24.SetPixelFormat(platform::TPixelFormat::pf24bit);
    // Doubling gives each mask sample four black or white dots to stand for its grey. A mask of
    // 100 x 50 needs 4 x 5000 = 20000 pixels and becomes 200 x 100, with rows of 25 bytes. The
    // product is taken in 64 bits, and the bound on the width keeps the doubled one in int32_t.
    const int64_t doubled = 4 * int64_t(m24.Width()) * m24.Height();
    const int32_t scale = doubled <= EngineLimits().MaxImagePixels && m24.Width() < (1 << 29) ? 2 : 1;
    mw = m24.Width() * scale;
    mh = m24.Height() * scale;
    platform::TBitmap big;
    if (scale > 1) {
      big.Recreate(mw, mh, platform::TPixelFormat::pf24bit, 0);
      for (int32_t y = 0; y < mh; ++y) {
        const uint8_t* s = m24.ScanLine(y / scale);
        uint8_t* d = big.ScanLine(y);
        for (int32_t x = 0; x < mw; ++x) std::copy_n(s + size_t(x / scale) * 3, 3, d + size_t(x) * 3);
      }
    }
    const std::vector<uint8_t> index = DitherToMonochrome(scale > 1 ? big : m24);
    // Eight pixels to a byte, the leftmost in the highest bit: x = 10 sets 0x20 in the row's
    // second byte. Rows start on a byte boundary, and unset pixels stay 0.
    const size_t rowBytes = (size_t(mw) + 7) / 8;
    maskData.assign(rowBytes * size_t(mh), '\0');
    for (int32_t y = 0; y < mh; ++y)
      for (int32_t x = 0; x < mw; ++x)
        if (index[size_t(y) * size_t(mw) + size_t(x)])
          maskData[size_t(y) * rowBytes + size_t(x) / 8] |= char(0x80 >> (x % 8));
    WriteDataStream(maskData, "maskstreamfor" + Name);
  }

  std::string data;
  if (bits == 1) {
    data = RowBytes(Image, (size_t(w) + 7) / 8);
  } else if (bits == 8) {
    data = RowBytes(Image, size_t(w));
  } else if (bits == 32) {
    data = RowBytes(Image, size_t(w) * 4);
  } else {
    data = RowBytes(Image, size_t(w) * 3);
    // The bitmap holds blue, green, red, while DeviceRGB reads red first. The 32-bit rows go out
    // in their memory order as four CMYK components.
    for (size_t i = 0; i + 2 < data.size(); i += 3) std::swap(data[i], data[i + 2]);
  }
  WriteDataStream(data, "datastreamfor" + Name);
  // The colour space is part of the graphics state, which a restore between two draws takes back.
  const std::string space = bits <= 8    ? "/DeviceGray setcolorspace"
                            : bits == 24 ? "/DeviceRGB setcolorspace"
                                         : "/DeviceCMYK setcolorspace";
  // Maps the unit square to samples with the first row on top: (0, 1) goes to sample (0, 0) and
  // (1, 0) to (w, h).
  const std::string size = std::to_string(w) + " 0 0 " + std::to_string(-h) + " 0 " + std::to_string(h);
  WriteLine("/ImageDataDictionaryfor" + Name + " 8 dict def");
  WriteLine("ImageDataDictionaryfor" + Name + " begin");
  WriteLine("/ImageType 1 def");
  WriteLine("/Width " + std::to_string(w) + " def");
  WriteLine("/Height " + std::to_string(h) + " def");
  WriteLine(bits == 1 ? "/BitsPerComponent 1 def" : "/BitsPerComponent 8 def");
  WriteLine("/DataSource datastreamfor" + Name + " def");
  WriteLine("/MultipleDataSources false def");
  WriteLine("/ImageMatrix [ " + size + " ] def");
  // A 1-bit picture's lighter entry reads as white.
  WriteLine(bits == 1    ? (LightIndex(Image) == 1 ? "/Decode [ 0 1 ] def" : "/Decode [ 1 0 ] def")
            : bits == 8  ? "/Decode [ 0 1 ] def"
            : bits == 24 ? "/Decode [ 0 1 0 1 0 1 ] def"
                         : "/Decode [ 0 1 0 1 0 1 0 1 ] def");
  WriteLine("end");
  // maskData is filled only for a mask that is present and not empty, so it also tells which kind
  // of picture to define.
  if (!maskData.empty()) {
    WriteLine("/ImageMaskDictionaryfor" + Name + " 8 dict def");
    WriteLine("ImageMaskDictionaryfor" + Name + " begin");
    WriteLine("/ImageType 1 def");
    WriteLine("/Width " + std::to_string(mw) + " def");
    WriteLine("/Height " + std::to_string(mh) + " def");
    WriteLine("/BitsPerComponent 1 def");
    WriteLine("/DataSource maskstreamfor" + Name + " def");
    WriteLine("/MultipleDataSources false def");
    WriteLine("/ImageMatrix [ " + std::to_string(mw) + " 0 0 " + std::to_string(-mh) + " 0 " + std::to_string(mh) +
              " ] def");
    // A decoded 0 lets the image through and a 1 hides it. The reversed range turns the white mask
    // samples, stored as 1, into 0, so the picture shows where the mask is light.
    WriteLine("/Decode [ 1 0 ] def");
    WriteLine("end");
    WriteLine("/MaskedImageDictionaryfor" + Name + " 7 dict def");
    WriteLine("MaskedImageDictionaryfor" + Name + " begin");
    WriteLine("/ImageType 3 def");
    // Type 3 takes the mask from a data source of its own, so the mask may have other dimensions
    // than the image; each matrix maps its samples to the same unit square.
    WriteLine("/InterleaveType 3 def");
    WriteLine("/MaskDict ImageMaskDictionaryfor" + Name + " def");
    WriteLine("/DataDict ImageDataDictionaryfor" + Name + " def");
    WriteLine("end");
    // These lines are repeated at every later draw. An image operator reads its streams to the
    // end, so both are rewound first.
    DrawNewPicture(Name, {space, "maskstreamfor" + Name + " resetfile", "datastreamfor" + Name + " resetfile",
                          "MaskedImageDictionaryfor" + Name + " image"});
  } else {
    DrawNewPicture(Name, {space, "datastreamfor" + Name + " resetfile", "ImageDataDictionaryfor" + Name + " image"});
  }
}

// Paints the stencil in the current colour, so no colour space is set. Names are shared with
// WriteImage through pictures_.
void TPDFEPSExport::WriteImageMask(const platform::TBitmap& Stencil, const std::string& Name) {
  const int32_t w = Stencil.Width(), h = Stencil.Height();
  // DrawWrittenPicture stands last because it draws when it finds the name; the size and depth are
  // checked before it can write anything.
  if (w <= 0 || h <= 0 || Stencil.BitsPerPixel() != 1 || DrawWrittenPicture(Name)) return;
  WriteDataStream(RowBytes(Stencil, (size_t(w) + 7) / 8), "datastreamfor" + Name);
  WriteLine("/ImageDataDictionaryfor" + Name + " 8 dict def");
  WriteLine("ImageDataDictionaryfor" + Name + " begin");
  WriteLine("/ImageType 1 def");
  WriteLine("/Width " + std::to_string(w) + " def");
  WriteLine("/Height " + std::to_string(h) + " def");
  WriteLine("/BitsPerComponent 1 def");
  WriteLine("/DataSource datastreamfor" + Name + " def");
  WriteLine("/ImageMatrix [ " + std::to_string(w) + " 0 0 " + std::to_string(-h) + " 0 " + std::to_string(h) +
            " ] def");
  // Samples of the darker entry are the painted ones.
  WriteLine(LightIndex(Stencil) == 1 ? "/Decode [ 0 1 ] def" : "/Decode [ 1 0 ] def");
  WriteLine("end");
  DrawNewPicture(Name, {"datastreamfor" + Name + " resetfile", "ImageDataDictionaryfor" + Name + " imagemask"});
}

}  // namespace engine
