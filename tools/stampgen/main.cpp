// stampgen FONT OUT.cpp: draws the fourteen standard stamp drawings from a bold serif typeface and
// writes them as a C++ source of the engine, each drawing a content stream compressed with zlib and
// kept as upper-case hexadecimal text.
//
// Every drawing shares one layout in a design box of about 120 x 32 units, origin at the lower left:
// a light grey shadow, then the same shapes in the stamp's colour 0.56 units to the left of and
// 0.51 units above it. Each copy is a rounded rectangle ring turned 1.1 degrees anticlockwise about
// its centre and the lettering, capitals centred in the ring (two lines for the long names), turned
// with it. Every shape is filled even-odd; numbers carry four decimals and colours two.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TStamp {
  const char* Name;
  const char* Line1;
  const char* Line2;  // empty for one line
  const char* Colour;
};

const char* const kRed = "1.00 0.00 0.00";
const char* const kGreen = "0.25 0.95 0.00";
const char* const kBlue = "0.00 0.50 1.00";

const TStamp kStamps[] = {
    {"Approved", "APPROVED", "", kGreen},
    {"Experimental", "EXPERIMENTAL", "", kBlue},
    {"NotApproved", "NOT APPROVED", "", kRed},
    {"AsIs", "AS IS", "", kRed},
    {"Expired", "EXPIRED", "", kRed},
    {"NotForPublicRelease", "NOT FOR", "PUBLIC RELEASE", kRed},
    {"Confidential", "CONFIDENTIAL", "", kRed},
    {"Final", "FINAL", "", kRed},
    {"Sold", "SOLD", "", kBlue},
    {"Departmental", "DEPARTMENTAL", "", kBlue},
    {"ForComment", "FOR COMMENT", "", kGreen},
    {"TopSecret", "TOP SECRET", "", kRed},
    {"Draft", "DRAFT", "", kRed},
    {"ForPublicRelease", "FOR PUBLIC", "RELEASE", kGreen},
};

// Outer outline of the coloured ring once turned: x 0.6 .. 119.3, y 1.3 .. 31.8.
constexpr double kLeft = 0.6, kRight = 119.3, kBottom = 1.3, kTop = 31.8;
constexpr double kRadius = 5.6, kRing = 2.2, kAngle = 1.1;  // degrees, anticlockwise
constexpr double kShadowDX = 0.56, kShadowDY = -0.51;
constexpr double kKappa = 0.5522847498;  // quarter circle as one cubic

struct TPoint {
  double x, y;
};

// One path of the drawing: segments in design units, written after the placement is applied.
struct TPath {
  std::vector<std::string> Ops;  // "m", "l", "c", "h"
  std::vector<TPoint> Points;
};

void MoveTo(TPath& P, TPoint a) {
  P.Ops.push_back("m");
  P.Points.push_back(a);
}
void LineTo(TPath& P, TPoint a) {
  P.Ops.push_back("l");
  P.Points.push_back(a);
}
void CurveTo(TPath& P, TPoint a, TPoint b, TPoint c) {
  P.Ops.push_back("c");
  P.Points.insert(P.Points.end(), {a, b, c});
}
void Close(TPath& P) { P.Ops.push_back("h"); }

void RoundedRect(TPath& P, double x0, double y0, double x1, double y1, double r) {
  const double k = r * kKappa;
  MoveTo(P, {x0 + r, y0});
  LineTo(P, {x1 - r, y0});
  CurveTo(P, {x1 - r + k, y0}, {x1, y0 + r - k}, {x1, y0 + r});
  LineTo(P, {x1, y1 - r});
  CurveTo(P, {x1, y1 - r + k}, {x1 - r + k, y1}, {x1 - r, y1});
  LineTo(P, {x0 + r, y1});
  CurveTo(P, {x0 + r - k, y1}, {x0, y1 - r + k}, {x0, y1 - r});
  LineTo(P, {x0, y0 + r});
  CurveTo(P, {x0, y0 + r - k}, {x0 + r - k, y0}, {x0 + r, y0});
  Close(P);
}

// Collects a glyph outline, scaled and moved into design units.
struct TOutlineSink {
  TPath* Path;
  double Scale, X, Y;
  TPoint Last{0, 0};
  bool Open = false;
  TPoint Map(const FT_Vector* v) const { return {X + v->x * Scale, Y + v->y * Scale}; }
};

int SinkMove(const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  if (s->Open) Close(*s->Path);
  s->Last = s->Map(to);
  MoveTo(*s->Path, s->Last);
  s->Open = true;
  return 0;
}
int SinkLine(const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  s->Last = s->Map(to);
  LineTo(*s->Path, s->Last);
  return 0;
}
int SinkConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  const TPoint c = s->Map(control), e = s->Map(to), a = s->Last;
  CurveTo(*s->Path, {a.x + 2.0 / 3.0 * (c.x - a.x), a.y + 2.0 / 3.0 * (c.y - a.y)},
          {e.x + 2.0 / 3.0 * (c.x - e.x), e.y + 2.0 / 3.0 * (c.y - e.y)}, e);
  s->Last = e;
  return 0;
}
int SinkCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  s->Last = s->Map(to);
  CurveTo(*s->Path, s->Map(c1), s->Map(c2), s->Last);
  return 0;
}

struct TLineMetrics {
  double Width = 0;  // ink width in font units
  double InkLeft = 0;
};

class TTypeface {
 public:
  bool Open(const char* Path) { return FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, Path, 0, &face_) == 0; }
  ~TTypeface() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool Load(char c) {
    const FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(static_cast<unsigned char>(c)));
    return index != 0 && FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
  }
  // Ink extent of a line of text in font units, pens advanced by the glyphs' widths.
  bool Measure(const std::string& Text, TLineMetrics& M) {
    double pen = 0, left = 1e9, right = -1e9;
    for (char c : Text) {
      if (!Load(c)) return false;
      FT_BBox box;
      FT_Outline_Get_CBox(&face_->glyph->outline, &box);
      if (face_->glyph->outline.n_points > 0) {
        left = std::min(left, pen + box.xMin);
        right = std::max(right, pen + box.xMax);
      }
      pen += face_->glyph->metrics.horiAdvance;
    }
    M.Width = right - left;
    M.InkLeft = left;
    return right > left;
  }
  double CapHeight() {
    if (!Load('H')) return 0;
    FT_BBox box;
    FT_Outline_Get_CBox(&face_->glyph->outline, &box);
    return box.yMax - box.yMin;
  }
  bool Draw(const std::string& Text, double Scale, double X, double Y, TPath& Out) {
    static const FT_Outline_Funcs funcs = {SinkMove, SinkLine, SinkConic, SinkCubic, 0, 0};
    double pen = 0;
    for (char c : Text) {
      if (!Load(c)) return false;
      TOutlineSink sink{&Out, Scale, X + pen * Scale, Y};
      if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &sink) != 0) return false;
      if (sink.Open) Close(Out);
      pen += face_->glyph->metrics.horiAdvance;
    }
    return true;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

std::string Number(double v) {
  if (std::fabs(v) < 0.00005) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// Writes Path through the placement (turn about the ring's centre, then the copy's offset).
void WritePath(std::string& Out, const TPath& P, double Cos, double Sin, TPoint Centre, TPoint Offset) {
  size_t k = 0;
  auto put = [&](TPoint p) {
    const double dx = p.x - Centre.x, dy = p.y - Centre.y;
    Out += Number(Centre.x + dx * Cos - dy * Sin + Offset.x) + " " + Number(Centre.y + dx * Sin + dy * Cos + Offset.y);
  };
  for (const std::string& op : P.Ops) {
    if (op == "h") {
      Out += "h\r\n";
      continue;
    }
    const size_t n = op == "c" ? 3 : 1;
    for (size_t i = 0; i < n; ++i) {
      put(P.Points[k++]);
      Out += " ";
    }
    Out += op + "\r\n";
  }
  Out += "f*\r\n";
}

bool Drawing(TTypeface& Face, const TStamp& S, std::string& Out) {
  const double theta = kAngle * M_PI / 180.0, cs = std::cos(theta), sn = std::sin(theta);
  // The ring before turning, sized so that once turned it spans the outer outline's box.
  const double spanW = kRight - kLeft, spanH = kTop - kBottom;
  const double det = cs * cs - sn * sn;
  const double w = (spanW * cs - spanH * sn) / det, h = (spanH * cs - spanW * sn) / det;
  const TPoint centre{(kLeft + kRight) / 2, (kBottom + kTop) / 2};
  const double x0 = centre.x - w / 2, x1 = centre.x + w / 2, y0 = centre.y - h / 2, y1 = centre.y + h / 2;
  TPath ring;
  RoundedRect(ring, x0, y0, x1, y1, kRadius);
  RoundedRect(ring, x0 + kRing, y0 + kRing, x1 - kRing, y1 - kRing, kRadius - kRing);

  // Lettering: capitals as tall as the ring allows, narrowed to its width.
  const bool twoLines = S.Line2[0] != '\0';
  const double cap = Face.CapHeight();
  if (!(cap > 0)) return false;
  const double innerW = (x1 - x0) - 2 * kRing - 8.0;
  const double capTarget = twoLines ? 8.6 : 14.0;
  const double gap = 3.6;
  TPath letters;
  const char* lines[2] = {S.Line1, S.Line2};
  const int count = twoLines ? 2 : 1;
  double scale = capTarget / cap;
  for (int i = 0; i < count; ++i) {
    TLineMetrics m;
    if (!Face.Measure(lines[i], m)) return false;
    scale = std::min(scale, innerW / m.Width);
  }
  const double capH = cap * scale;
  const double blockH = count * capH + (count - 1) * gap;
  for (int i = 0; i < count; ++i) {
    TLineMetrics m;
    Face.Measure(lines[i], m);
    const double baseline = centre.y + blockH / 2 - capH - i * (capH + gap);
    const double left = centre.x - m.Width * scale / 2 - m.InkLeft * scale;
    if (!Face.Draw(lines[i], scale, left, baseline, letters)) return false;
  }

  Out = "1.00000 0.00000 0.00000 1.00000 0.0000 0.0000 cm\r\n";
  Out += "0.80 0.80 0.80 rg\r\n";
  WritePath(Out, ring, cs, sn, centre, {kShadowDX, kShadowDY});
  WritePath(Out, letters, cs, sn, centre, {kShadowDX, kShadowDY});
  Out += std::string(S.Colour) + " rg\r\n";
  WritePath(Out, ring, cs, sn, centre, {0, 0});
  WritePath(Out, letters, cs, sn, centre, {0, 0});
  return true;
}

std::string Packed(const std::string& Content) {
  uLongf size = compressBound(static_cast<uLong>(Content.size()));
  std::vector<Bytef> buf(size);
  if (compress2(buf.data(), &size, reinterpret_cast<const Bytef*>(Content.data()), static_cast<uLong>(Content.size()),
                9) != Z_OK)
    return {};
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uLongf i = 0; i < size; ++i) {
    hex += digits[buf[i] >> 4];
    hex += digits[buf[i] & 15];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stampgen FONT OUT.cpp\n");
    return 2;
  }
  TTypeface face;
  if (!face.Open(argv[1])) {
    std::fprintf(stderr, "stampgen: cannot open the typeface %s\n", argv[1]);
    return 1;
  }
  std::string source =
      "// Generated by tools/stampgen from the typeface NimbusRoman-Bold; do not edit.\n"
      "#include \"engine/render/content/annotations/StampData.h\"\n\nnamespace engine {\n\n"
      "const char* const kStampNames[kStampCount] = {\n";
  for (const TStamp& s : kStamps) source += "    \"" + std::string(s.Name) + "\",\n";
  source += "};\n\nconst char* const kStampPacked[kStampCount] = {\n";
  for (const TStamp& s : kStamps) {
    std::string content;
    if (!Drawing(face, s, content)) {
      std::fprintf(stderr, "stampgen: the typeface lacks a letter of %s\n", s.Name);
      return 1;
    }
    const std::string hex = Packed(content);
    if (hex.empty()) return 1;
    source += "    // " + std::string(s.Name) + "\n";
    for (size_t i = 0; i < hex.size(); i += 120) source += "    \"" + hex.substr(i, 120) + "\"\n";
    source += "    ,\n";
  }
  source += "};\n\n}  // namespace engine\n";
  std::ofstream out(argv[2], std::ios::binary);
  out << source;
  return out.good() ? 0 : 1;
}
