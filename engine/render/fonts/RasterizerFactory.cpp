#include "engine/render/fonts/RasterizerFactory.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/render/fonts/GlyphRasterizer.h"
#include "engine/render/fonts/TrueTypeRasterizer.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "platform/gdi/fonts/Fonts.h"

namespace engine {

namespace {

void NameFont(platform::TFont& Font, const TSubstituteFont& Face) {
  Font.Name = Face.Name;
  Font.Style =
      static_cast<uint8_t>((Face.Bold ? platform::TFont::fsBold : 0) | (Face.Italic ? platform::TFont::fsItalic : 0));
  Font.Charset = Face.Charset;
}

// A rasterizer reads the collection's resolver and hooks when it draws, not copies of them: the
// collection outlives the renders that set them, and owns the rasterizer.
void FollowCollection(TPDFFontRasterizer& R, const TPDFFontCollection& Fonts) {
  const TPDFFontCollection* fonts = &Fonts;
  R.OnResolve = [fonts](TPDFObject* Ref) { return Dereference(Ref, fonts->OnResolve); };
  R.OnBeforeDecode = [fonts](TPDFStream* Stream, TPDFObject* Ref) {
    if (fonts->OnBeforeDecode) fonts->OnBeforeDecode(Stream, Ref);
  };
  R.OnAfterDecode = [fonts](TPDFStream* Stream, TPDFObject* Ref) {
    if (fonts->OnAfterDecode) fonts->OnAfterDecode(Stream, Ref);
  };
}

// Glyphs a loaded program is tried with: one none of whose first glyphs draws (while some of them
// should) is taken as a program that does not load. A real program draws nearly every glyph that
// has data, so the first that draws ends the trial.
constexpr int32_t ProbedGlyphs = 64;

class TSegmentCount : public TPDFGenericCanvas {
 public:
  int64_t Segments = 0;
  void NewPath() override {}
  void MoveTo(double, double) override {}
  void LineTo(double, double) override { ++Segments; }
  void CurveTo(double, double, double, double, double, double) override { ++Segments; }
  void QuadCurveTo(double, double, double, double) override { ++Segments; }
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}
};

// The first glyph tried: .notdef (glyph 0) says nothing of the glyphs text shows, unless it is all
// there is.
int32_t FirstProbed(size_t Glyphs) { return Glyphs > 1 ? 1 : 0; }

// A charstring program draws when one of its first glyphs gives an outline, or when every one of
// them runs to its end without one (a font of blank glyphs).
bool CharstringsDraw(TPDFType1Decoder& Decoder) {
  const int32_t First = FirstProbed(Decoder.CharStrings.size());
  const int32_t Count = int32_t(std::min<size_t>(Decoder.CharStrings.size(), size_t(First + ProbedGlyphs)));
  int32_t Failed = 0;
  for (int32_t I = First; I < Count; ++I) {
    TSegmentCount Canvas;
    double X = 0, Y = 0;
    if (!Decoder.RenderGlyph(X, Y, Canvas, TPDFMatrix{1, 0, 0, 1, 0, 0}, "GID:" + std::to_string(I)))
      ++Failed;
    else if (Canvas.Segments > 0)
      return true;
  }
  return Failed == 0;
}

}  // namespace

std::unique_ptr<TPDFFontRasterizer> MakeType3Rasterizer(const TPDFFontCollection& Fonts, TPDFDictionary* FontDict) {
  auto r = std::make_unique<TPDFType3Rasterizer>();
  FollowCollection(*r, Fonts);
  r->Load(FontDict);
  return r;
}

std::unique_ptr<TPDFFontRasterizer> MakeEmbeddedTrueTypeRasterizer(std::string Data, int32_t Flags, bool& HasCFF) {
  auto r = std::make_unique<TPDFTrueTypeRasterizer2>();
  r->Parser->LoadFromString(std::move(Data));
  HasCFF = r->Parser->GetCFFOffset() > 0;
  r->SetFontFlags(Flags);
  return r;
}

std::unique_ptr<TPDFFontRasterizer> MakeType1Rasterizer(const TPDFFontCollection& Fonts, TPDFStream* Program,
                                                        const std::string& Entry, TGlyphNames& BuiltIn) {
  auto r = std::make_unique<TPDFType1Decoder>();
  FollowCollection(*r, Fonts);
  // A program without a single charstring, or whose charstrings do not run, draws nothing: the font
  // is left to a substitute face.
  if (Program == nullptr || !r->LoadEmbeddedProgram(Program, Entry) || r->CharStrings.empty() || !CharstringsDraw(*r))
    return nullptr;
  r->GetEncoding(BuiltIn);
  return r;
}

bool EmbeddedTrueTypeReadable(const TPDFFontRasterizer& Rasterizer, bool SimpleFont, bool Symbolic) {
  const auto* truetype = dynamic_cast<const TPDFTrueTypeRasterizer2*>(&Rasterizer);
  if (truetype == nullptr) return true;
  const TPDFTrueTypeParser& Parser = *truetype->Parser;
  if (Parser.Directory.empty() || Parser.GetGlyphCount() <= 0) return false;
  // Outlines come from glyf through loca, sized by head and maxp: with any of them missing, cut short
  // or placed past the program's end by its directory, or a loca of a form head does not name (noise
  // reads so), glyphs draw nothing or not as the font has them. With them whole, one of the first
  // glyphs that have data must read as an outline, unless none has any (a font of blank glyphs).
  if (Parser.GetOutlineCount() <= 0 || !Parser.GlyphTablesWhole()) return false;
  // A simple font's codes find glyphs through cmap, a nonsymbolic one's through post's names as well;
  // a CID font's by their index.
  if (SimpleFont && !Parser.CmapReadable() && (Symbolic || !Parser.HasPostNames())) return false;
  int32_t WithData = 0;
  for (int32_t I = FirstProbed(size_t(Parser.GetOutlineCount()));
       I < Parser.GetOutlineCount() && WithData < ProbedGlyphs; ++I) {
    if (!Parser.HasOutlineData(I)) continue;
    ++WithData;
    const TPDFTTglyfTable* Outline = Parser.GetOutline(I);
    if (Outline && ((Outline->NumberOfContours > 0 && !Outline->Points.empty()) || !Outline->Components.empty()))
      return true;
  }
  return WithData == 0;
}

bool IsNameKeyedProgram(const TPDFFontRasterizer& Rasterizer) {
  const auto* decoder = dynamic_cast<const TPDFType1Decoder*>(&Rasterizer);
  return decoder != nullptr && !decoder->IsCIDFont;
}

std::unique_ptr<TPDFFontRasterizer> MakeDingbatsRasterizer() {
  auto r = std::make_unique<TPDFTrueTypeRasterizer2>();
  r->Parser->LoadFromString(GetDingbatsFontData());
  return r;
}

std::unique_ptr<TPDFFontRasterizer> MakeInstalledRasterizer(const TSubstituteFont& Font, bool ZapfDingbats,
                                                            bool* HasCFF) {
  auto r = std::make_unique<TPDFTrueTypeRasterizer2>();
  r->IsZapfDingbats = ZapfDingbats;
  NameFont(r->GetFont(), Font);
  r->LoadInstalledFont();
  if (HasCFF != nullptr) *HasCFF = r->HasCFF;
  return r;
}

bool UseInstalledCFF(std::shared_ptr<TPDFFontRasterizer>& Installed) {
  auto* t = dynamic_cast<TPDFTrueTypeRasterizer2*>(Installed.get());
  if (t == nullptr || !t->HasCFF) return false;
  auto r = std::make_unique<TPDFType1Decoder>();
  // A face whose CFF data the decoder cannot read keeps the TrueType reader, which draws nothing
  // for it either but still answers its widths.
  if (!r->LoadCFFData(t->FontData) || r->CharStrings.empty()) return false;
  Installed = std::move(r);
  return true;
}

std::unique_ptr<TPDFFontRasterizer> MakeSystemFontRasterizer(const TSubstituteFont& Font) {
  auto r = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
  NameFont(r->GetFont(), Font);
  return r;
}

std::string InstalledFontFile(TPDFFontRasterizer& Rasterizer) {
  platform::TFont* font = nullptr;
  if (auto* t = dynamic_cast<TPDFTrueTypeRasterizer2*>(&Rasterizer))
    font = &t->GetFont();
  else if (auto* s = dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(&Rasterizer))
    font = &s->GetFont();
  if (font == nullptr) return {};
  platform::gdi::TScopedFontDC dc(*font);
  std::string file;
  int32_t index = 0;
  if (dc.Font() == 0 || !platform::gdi::GetFontFile(dc.Font(), file, index)) return {};
  return file;
}

void WidthsFromInstalledFont(TPDFFontRasterizer& Rasterizer, const TGlyphNames& Names, TGlyphWidths& Widths) {
  if (auto* t = dynamic_cast<TPDFTrueTypeRasterizer2*>(&Rasterizer)) t->GetWidthsFromNames(Names, Widths);
}

const char* RasterizerKind(const TPDFFontRasterizer* Rasterizer) {
  if (Rasterizer == nullptr) return "none";
  if (dynamic_cast<const TPDFType3Rasterizer*>(Rasterizer) != nullptr) return "type3";
  if (dynamic_cast<const TPDFTrueTypeRasterizer2*>(Rasterizer) != nullptr) return "truetype";
  if (dynamic_cast<const TPDFSimpleTrueTypeRasterizer*>(Rasterizer) != nullptr) return "simple";
  return "type1";
}

}  // namespace engine
