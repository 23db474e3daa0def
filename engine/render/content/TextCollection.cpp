#include "engine/render/content/TextCollection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/content/ContentNumber.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphRasterizer.h"

namespace engine {

std::string ShownBytes(std::string_view Operand) {
  if (Operand.front() == '(') return UnescapeLiteralString(std::string(Operand));
  std::string bytes = HexStringDecode(std::string(Operand));
  if (bytes.size() > 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    std::u16string wide;
    PDFTextToWide(bytes, wide);
    WideToCodePage1252(wide, bytes);
  }
  return bytes;
}

bool FindCompositeWidth(const TPDFFontCollection& Fonts, const TPDFFontCollectionData& F, uint16_t Code, int32_t CID,
                        int32_t& Width) {
  const bool toUnicode = F.ToUnicodeCMap != nullptr && !F.Embedded;
  bool has = F.FindCIDWidth(toUnicode ? Code : CID, Width);
  if (!has && F.CMapIndex != -1 && (F.Subtype == "CIDFontType2" || F.Subtype == "CIDFontType0")) {
    const int32_t cid = Fonts.MapCodeToCID(F.CMapIndex, F.ToUnicodeCMap != nullptr ? Code : CID);
    if (cid != -1) has = F.FindCIDWidth(cid, Width);
  }
  if (!has) has = F.DefaultCIDWidth(Width);
  return has;
}

TPDFTextColor GetTextColor(const TPDFGraphicsState& State, bool CMYKColors) {
  TPDFTextColor c;
  char hex[16];
  if (CMYKColors && (State.FillColorSpace == "DeviceCMYK" || State.AlternateName == "DeviceCMYK")) {
    for (const double v : State.FillComponents) {
      const double clamped = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
      std::snprintf(hex, sizeof hex, "%02X", unsigned(std::nearbyint(clamped * 255)));
      c.Text += hex;
      c.Components.push_back(clamped);
    }
    return c;
  }
  const uint32_t v = uint32_t(State.FillColor);
  const unsigned r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", r, g, b);
  c.Text = hex;
  c.Components = {r / 255.0, g / 255.0, b / 255.0};
  return c;
}

namespace {

// What one text-showing operator collects: the pen and the run being gathered, in glyph units
// (1000 per em; a Type 3 font's glyph space).
class TCollector {
 public:
  TCollector(TPDFTextFunnel& Funnel, const TPDFMatrix& M, TPDFTextColor Colour, const std::string& FontName,
             double EmHeight, double Y, double Height)
      : funnel_(Funnel), m_(M), colour_(std::move(Colour)), font_(FontName), em_(EmHeight), y_(Y), height_(Height) {}

  double x = 0, y = 0, RunStart = 0, sp = 0;
  std::u16string Run;
  std::vector<double> Positions;

  void Flush(double Width) {
    funnel_.AddText(m_, Run, colour_, font_, em_, RunStart, y_, Width, height_, Positions);
    Run.clear();
    Positions.clear();
  }
  // A run of its own for one character; a character of several units spreads over its advance.
  void Single(const std::u16string& Chr, double X, double Width, double Advance) {
    std::vector<double> p(Chr.size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = X + double(i) * Advance / double(p.size());
    funnel_.AddText(m_, Chr, colour_, font_, em_, X, y_, Width, height_, p);
  }
  void Append(const std::u16string& Chr, double W) {
    for (size_t i = 0; i < Chr.size(); ++i) {
      Run += Chr[i];
      Positions.push_back(x + double(i) * W / double(Chr.size()));
    }
  }

 private:
  TPDFTextFunnel& funnel_;
  TPDFMatrix m_;
  TPDFTextColor colour_;
  const std::string& font_;
  double em_, y_, height_;
};

// The text of Code from a ToUnicode CMap: its values, or the code itself for an identity map.
void MapToUnicode(const TVarnettePDFLibraryCMap& Map, uint32_t Code, std::u16string& Chr) {
  if (Map.IsIdentity) {
    Chr += char16_t(Code);
    return;
  }
  std::array<uint16_t, 4> values{};
  const int32_t n = Map.MapRange(Code, values);
  for (int32_t i = 0; i < n && i < 4; ++i) Chr += char16_t(values[size_t(i)]);
}

bool IsSpace(const std::u16string& S) { return S.size() == 1 && S[0] == u' '; }

// The box of the runs: the font's ascent and descent, else its bounding box, else a guess from the
// size; never taller than 1000 units.
void RunBox(const TPDFFontCollectionData& F, double Tfs, double& Asc, double& Desc) {
  double asc = F.Ascent, desc = -std::abs(F.Descent);
  if (asc == 0 && desc == 0) {
    asc = F.FontBBox[3];
    desc = -std::abs(double(F.FontBBox[1]));
  }
  if (asc == 0 && desc == 0) {
    asc = Tfs * 2.5;
    desc = -std::abs(Tfs / 2);
  }
  if (asc - desc > 1500) {
    const double h = asc - desc;
    asc = asc * 1000 / h;
    desc = desc * 1000 / h;
  }
  Asc = asc, Desc = desc;
}

// The strings and pen moves of one text-showing operator gathered into runs, in glyph units.
struct TGather {
  TPDFFontCollection& Fonts;
  TPDFFontCollectionData& F;
  TPDFTextFunnel& Funnel;
  TCollector& C;
  bool Type3;
  double D, S, FontA, Tfs, Tc, Tw, SpacingScale;
  bool Vertical;
  std::vector<uint16_t> Codes;
  std::u16string Chr;

  void Shift(std::string_view Number);
  void Simple(const std::string& Bytes);
  void Composite(const std::string& Bytes);

 private:
  // A second space in a row: the run before it ends and the spaces are dropped.
  void EndRunAtDoubleSpace(double Next) {
    if (!IsSpace(C.Run)) C.Flush(C.x - C.RunStart);
    C.Run.clear();
    C.Positions.clear();
    Funnel.SetSeparatorPending(false);
    C.RunStart = Next;
  }
  // The run ends at a space; the next begins after it, a separator pending before it or not.
  void EndRunAtSpace(double Next, bool Separator) {
    C.Flush(C.x - C.RunStart);
    Funnel.SetSeparatorPending(Separator);
    C.RunStart = Next;
  }
  // A space where the funnel splits at spaces: what run there is ends, and the space is no text.
  void SplitAtSpace(double Next) {
    if (!C.Run.empty()) C.Flush(C.x - C.RunStart);
    Funnel.SetSeparatorPending(false);
    C.RunStart = Next;
  }
  // The text of code K of the composite font into Chr; G receives the CID its width is looked up by.
  void CompositeText(uint16_t K, int32_t& G);
  // The code's width as text showing takes it, spacing included; C.sp receives the spacing.
  double CompositeWidth(uint16_t K, int32_t G);
};

void TGather::Shift(std::string_view Number) {
  if (!C.Run.empty()) {
    C.Flush(C.x - C.RunStart - C.sp);
    Funnel.SetSeparatorPending(true);
  }
  if (S != 0) {
    double shift = ContentNumber(Number) * D / 1000;
    if (Type3) shift /= FontA;
    if (std::isfinite(shift)) (Vertical ? C.y : C.x) -= shift;
  }
  C.RunStart = C.x - C.sp;
}

void TGather::Simple(const std::string& Bytes) {
  for (const char ch : Bytes) {
    const uint8_t code = static_cast<uint8_t>(ch);
    Chr.clear();
    const double w = F.Widths[code];
    C.sp = Tc * SpacingScale + (code == 32 ? Tw * SpacingScale : 0);
    if (F.ToUnicodeCMap != nullptr) MapToUnicode(*F.ToUnicodeCMap, code, Chr);
    if (Chr.empty()) Fonts.CodeToUnicode(code, Chr);
    const bool space = IsSpace(Chr);
    const double next = C.x + w + C.sp;
    if (Funnel.SplitAtDoubleSpace && space && !C.Run.empty() && C.Run.back() == u' ') {
      EndRunAtDoubleSpace(next);
    } else if ((Tw > 1 || Tc > 1) && !C.Run.empty() && space) {
      EndRunAtSpace(next, true);
    } else if (space && Funnel.SplitAtSpace) {
      SplitAtSpace(next);
    } else if (std::abs(Tc) > 1) {
      C.Single(Chr, C.x, w, w);
      C.Run.clear();
      C.Positions.clear();
      C.RunStart = next;
      Funnel.SetSeparatorPending(true);
    } else if (Tw > 1 && space) {
      C.RunStart = next;
    } else {
      C.Append(Chr, w);
    }
    C.x = next;
  }
}

void TGather::CompositeText(uint16_t K, int32_t& G) {
  G = K;
  Chr.clear();
  if (F.ToUnicodeCMap != nullptr) {
    MapToUnicode(*F.ToUnicodeCMap, K, Chr);
  } else if (F.CMapIndex != -1) {
    const int32_t cid = Fonts.MapCodeToCID(F.CMapIndex, K);
    if (cid != -1) G = cid;
  }
  // A collection's CID-to-Unicode table (not a font's own CIDToGIDMap) names the character.
  if (Chr.empty() && F.CodeMap != nullptr && !F.OwnsCodeMap && G >= 0 && G <= 0xFFFF)
    if (const uint16_t v = F.CodeMapValue(uint16_t(G)); v != 0) Chr = char16_t(v);
  if (Chr.empty() && F.IdentityCID)
    if (const int32_t u = CIDToUnicode(G); u != -1) Chr = char16_t(u);
  if (Chr.empty()) Fonts.CodeToUnicode(G, Chr);
  if (Chr.empty() || (Chr[0] < 0x20 && !Funnel.KeepControlChars)) Chr = u" ";
}

double TGather::CompositeWidth(uint16_t K, int32_t G) {
  double w = D;
  C.sp = 0;
  int32_t width = 0;
  if (F.CIDWidths != nullptr && FindCompositeWidth(Fonts, F, K, G, width)) {
    C.sp = Tc * D / Tfs;
    if (K == 32 && F.OneByteCodes) C.sp += Tw * D / Tfs;
    w = width + C.sp;
  }
  return w;
}

void TGather::Composite(const std::string& Bytes) {
  Fonts.SplitCodes(Bytes, Codes);
  for (const uint16_t k : Codes) {
    int32_t g = k;
    CompositeText(k, g);
    const double w = CompositeWidth(k, g);
    const bool space = IsSpace(Chr);
    const double next = C.x + w;
    if (Funnel.SplitAtDoubleSpace && space && !C.Run.empty() && C.Run.back() == u' ') {
      EndRunAtDoubleSpace(next);
    } else if (space && Funnel.SplitAtSpace) {
      SplitAtSpace(next);
    } else if (std::abs(Tc) > 1) {
      Funnel.SetSeparatorPending(space ? !Funnel.SplitAtSpace : true);
      // The glyph as a run of its own, from its pen position over its width.
      C.Single(Chr, C.x, w - C.sp, w - C.sp);
      C.Run.clear();
      C.Positions.clear();
      Funnel.SetSeparatorPending(!Funnel.SplitAtSpace);
      C.RunStart = next;
    } else {
      C.Append(Chr, w);
    }
    if (Vertical)
      C.y += F.DW2Advance + C.sp;
    else
      C.x = next;
  }
}

}  // namespace

void CollectText(TPDFRenderView& R, TPDFGraphicsState& State, std::span<const std::string_view> Operands,
                 TPDFTextFunnel& Funnel) {
  TPDFFontCollection* fonts = R.FontCollection;
  TPDFFontCollectionData* F = fonts != nullptr ? fonts->Current : nullptr;
  const double Tfs = State.FontSize;
  if (F == nullptr || Tfs == 0 || !std::isfinite(Tfs)) return;
  TPDFFontRasterizer* Ras = F->Rasterizer.get();
  auto* R3 = dynamic_cast<TPDFType3Rasterizer*>(Ras);
  if (R3 != nullptr && !R3->IsUsable()) return;

  double D = 1000;
  double S = 1.0;
  if (Ras != nullptr) {
    S = Ras->GetUnitScale();
    if (!std::isfinite(S)) S = 0;
  }
  TPDFMatrix m;
  MatrixMultiply(m, State.TextMatrix, R.Matrix);
  double fontA = 1, fontD = 1;
  if (R3 != nullptr) {
    D = 1;
    MatrixMultiply(m, R3->FontMatrix, m);
    fontA = R3->FontMatrix.a;
    fontD = R3->FontMatrix.d != 0 ? R3->FontMatrix.d : 1;
  }
  const double Th = State.HorizontalScaling / 100;
  MatrixMultiply(m, TPDFMatrix{Tfs / D * Th, 0, 0, Tfs / D, 0, 0}, m);

  double asc = 0, desc = 0;
  RunBox(*F, Tfs, asc, desc);
  const double h = R3 != nullptr ? asc - desc : D;
  const double em = std::hypot(m.c * h, m.d * h);
  const double rise = State.TextRise * D / Tfs / (R3 != nullptr ? fontD : 1);
  const TPDFTextColor colour = GetTextColor(State, Funnel.CMYKColors);
  TCollector c(Funnel, m, colour, F->FaceName, em, rise + desc, asc - desc);

  const double Tc = State.CharSpacing, Tw = State.WordSpacing;
  // Spacing in glyph units: text space units scaled by the size (a Type 3 font's into its glyph space).
  const double spacingScale = D / Tfs / (R3 != nullptr ? fontA : 1);
  const bool vertical = F->CMapName.ends_with("-V");
  TGather gather{*fonts, *F, Funnel, c, R3 != nullptr, D, S, fontA, Tfs, Tc, Tw, spacingScale, vertical, {}, {}};
  for (const std::string_view op : Operands) {
    if (op.empty()) continue;
    if (op.front() != '(' && op.front() != '<') {
      gather.Shift(op);
      continue;
    }
    const std::string bytes = ShownBytes(op);
    if (F->IsComposite)
      gather.Composite(bytes);
    else
      gather.Simple(bytes);
  }
  if (!c.Run.empty() && !(IsSpace(c.Run) && Funnel.SplitAtSpace)) c.Flush(c.x - c.RunStart - c.sp);

  // The same advance as drawn text: glyph units to text space, horizontal scaling on x only.
  const double unit = Tfs / D;
  const double tx = c.x * (R3 != nullptr ? fontA : 1) * unit * Th;
  const double ty = c.y * (R3 != nullptr ? fontD : 1) * unit;
  TPDFMatrix advanced;
  MatrixMultiply(advanced, TPDFMatrix{1, 0, 0, 1, tx, ty}, State.TextMatrix);
  if (std::isfinite(advanced.e) && std::isfinite(advanced.f)) State.TextMatrix = advanced;
}

}  // namespace engine
