#include "engine/render/content/TextCollection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "engine/render/content/ContentLexer.h"
#include "engine/render/content/RenderView.h"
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
  const bool vertical = F->CMapName.ends_with("-V");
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

  // The box of the runs: the font's ascent and descent, else its bounding box, else a guess from the
  // size; never taller than 1000 units.
  double asc = F->Ascent, desc = -std::abs(F->Descent);
  if (asc == 0 && desc == 0) {
    asc = F->FontBBox[3];
    desc = -std::abs(double(F->FontBBox[1]));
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
  const double h = R3 != nullptr ? asc - desc : D;
  const double em = std::hypot(m.c * h, m.d * h);
  const double rise = State.TextRise * D / Tfs / (R3 != nullptr ? fontD : 1);
  const TPDFTextColor colour = GetTextColor(State, Funnel.CMYKColors);
  TCollector c(Funnel, m, colour, F->FaceName, em, rise + desc, asc - desc);

  const double Tc = State.CharSpacing, Tw = State.WordSpacing;
  // Spacing in glyph units: text space units scaled by the size (a Type 3 font's into its glyph space).
  const double spacingScale = D / Tfs / (R3 != nullptr ? fontA : 1);
  std::vector<uint16_t> codes;
  std::u16string chr;

  for (const std::string_view op : Operands) {
    if (op.empty()) continue;
    if (op.front() != '(' && op.front() != '<') {
      if (!c.Run.empty()) {
        c.Flush(c.x - c.RunStart - c.sp);
        Funnel.SetSeparatorPending(true);
      }
      if (S != 0) {
        double shift = ContentNumber(op) * D / 1000;
        if (R3 != nullptr) shift /= fontA;
        if (std::isfinite(shift)) (vertical ? c.y : c.x) -= shift;
      }
      c.RunStart = c.x - c.sp;
      continue;
    }
    const std::string bytes = ShownBytes(op);
    if (!F->IsComposite) {
      for (const char ch : bytes) {
        const uint8_t code = static_cast<uint8_t>(ch);
        chr.clear();
        const double w = F->Widths[code];
        c.sp = Tc * spacingScale + (code == 32 ? Tw * spacingScale : 0);
        if (F->ToUnicodeCMap != nullptr) MapToUnicode(*F->ToUnicodeCMap, code, chr);
        if (chr.empty()) fonts->CodeToUnicode(code, chr);
        const bool space = IsSpace(chr);
        const double next = c.x + w + c.sp;
        if (Funnel.SplitAtDoubleSpace && space && !c.Run.empty() && c.Run.back() == u' ') {
          if (!IsSpace(c.Run)) c.Flush(c.x - c.RunStart);
          c.Run.clear();
          c.Positions.clear();
          Funnel.SetSeparatorPending(false);
          c.RunStart = next;
        } else if ((Tw > 1 || Tc > 1) && !c.Run.empty() && space) {
          c.Flush(c.x - c.RunStart);
          Funnel.SetSeparatorPending(true);
          c.RunStart = next;
        } else if (space && !c.Run.empty() && Funnel.SplitAtSpace) {
          c.Flush(c.x - c.RunStart);
          Funnel.SetSeparatorPending(false);
          c.RunStart = next;
        } else if (space && c.Run.empty() && Funnel.SplitAtSpace) {
          Funnel.SetSeparatorPending(false);
          c.RunStart = next;
        } else if (std::abs(Tc) > 1) {
          c.Single(chr, c.x, w, w);
          c.Run.clear();
          c.Positions.clear();
          c.RunStart = next;
          Funnel.SetSeparatorPending(true);
        } else if (Tw > 1 && space) {
          c.RunStart = next;
        } else {
          c.Append(chr, w);
        }
        c.x = next;
      }
      continue;
    }

    fonts->SplitCodes(bytes, codes);
    const bool cidSubtype = F->Subtype == "CIDFontType2" || F->Subtype == "CIDFontType0";
    for (const uint16_t k : codes) {
      int32_t g = k;
      chr.clear();
      if (F->ToUnicodeCMap != nullptr) {
        MapToUnicode(*F->ToUnicodeCMap, k, chr);
      } else if (F->CMapIndex != -1) {
        const int32_t cid = fonts->MapCodeToCID(F->CMapIndex, k);
        if (cid != -1) g = cid;
      }
      // A collection's CID-to-Unicode table (not a font's own CIDToGIDMap) names the character.
      if (chr.empty() && F->CodeMap != nullptr && !F->OwnsCodeMap && g >= 0 && g <= 0xFFFF)
        if (const uint16_t v = F->CodeMapValue(uint16_t(g)); v != 0) chr = char16_t(v);
      if (chr.empty() && F->IdentityCID)
        if (const int32_t u = CIDToUnicode(g); u != -1) chr = char16_t(u);
      if (chr.empty()) fonts->CodeToUnicode(g, chr);
      if (chr.empty() || (chr[0] < 0x20 && !Funnel.KeepControlChars)) chr = u" ";

      // Width as text showing takes it; w includes the spacing.
      double w = D;
      c.sp = 0;
      if (F->CIDWidths != nullptr) {
        const bool toUnicode = F->ToUnicodeCMap != nullptr && !F->Embedded;
        int32_t width = 0;
        bool has = F->FindCIDWidth(toUnicode ? k : g, width);
        if (!has && cidSubtype && F->CMapIndex != -1) {
          const int32_t cid = fonts->MapCodeToCID(F->CMapIndex, F->ToUnicodeCMap != nullptr ? k : g);
          if (cid != -1) has = F->FindCIDWidth(cid, width);
        }
        if (!has) has = F->DefaultCIDWidth(width);
        if (has) {
          c.sp = Tc * D / Tfs;
          if (k == 32 && F->OneByteCodes) c.sp += Tw * D / Tfs;
          w = width + c.sp;
        }
      }
      const bool space = IsSpace(chr);
      const double next = c.x + w;
      if (Funnel.SplitAtDoubleSpace && space && !c.Run.empty() && c.Run.back() == u' ') {
        if (!IsSpace(c.Run)) c.Flush(c.x - c.RunStart);
        c.Run.clear();
        c.Positions.clear();
        Funnel.SetSeparatorPending(false);
        c.RunStart = next;
      } else if (space && !c.Run.empty() && Funnel.SplitAtSpace) {
        c.Flush(c.x - c.RunStart);
        Funnel.SetSeparatorPending(false);
        c.RunStart = next;
      } else if (space && c.Run.empty() && Funnel.SplitAtSpace) {
        Funnel.SetSeparatorPending(false);
        c.RunStart = next;
      } else if (std::abs(Tc) > 1) {
        Funnel.SetSeparatorPending(space ? !Funnel.SplitAtSpace : true);
        // The glyph as a run of its own, from its pen position over its width.
        c.Single(chr, c.x, w - c.sp, w - c.sp);
        c.Run.clear();
        c.Positions.clear();
        Funnel.SetSeparatorPending(!Funnel.SplitAtSpace);
        c.RunStart = next;
      } else {
        c.Append(chr, w);
      }
      if (vertical)
        c.y += F->DW2Advance + c.sp;
      else
        c.x = next;
    }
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
