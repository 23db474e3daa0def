#include "engine/render/fonts/RasterizerFactory.h"

#include <utility>

#include "engine/render/fonts/GlyphRasterizer.h"
#include "engine/render/fonts/TrueTypeRasterizer.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "platform/gdi/Fonts.h"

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
  // A program without a single charstring draws nothing: the font is left to a substitute face.
  if (Program == nullptr || !r->LoadEmbeddedProgram(Program, Entry) || r->CharStrings.empty()) return nullptr;
  r->GetEncoding(BuiltIn);
  return r;
}

bool EmbeddedTrueTypeReadable(const TPDFFontRasterizer& Rasterizer) {
  const auto* truetype = dynamic_cast<const TPDFTrueTypeRasterizer2*>(&Rasterizer);
  return truetype == nullptr || (!truetype->Parser->Directory.empty() && truetype->Parser->GetGlyphCount() > 0);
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
