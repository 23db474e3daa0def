// The rasterizers the font collection makes for its records: the Type 3 procedures of a font
// dictionary, an embedded TrueType program, the built-in dingbats font and installed faces, and what
// the collection reads back from them (widths of an installed face, the file it came from).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/fonts/FontRasterizer.h"

namespace engine {

class TPDFFontRasterizer;
class TPDFFontCollection;
class TPDFDictionary;

std::unique_ptr<TPDFFontRasterizer> MakeType3Rasterizer(const TPDFFontCollection& Fonts, TPDFDictionary* FontDict);
// Made whatever the data hold (see EmbeddedTrueTypeReadable). HasCFF is set for sfnt data with CFF outlines.
std::unique_ptr<TPDFFontRasterizer> MakeEmbeddedTrueTypeRasterizer(std::string Data, int32_t Flags, bool& HasCFF);
// An embedded Type 1, CFF or OpenType-CFF program (Entry names the descriptor's key: "FontFile",
// "FontFile2" or "FontFile3"); nil when the decoder finds no glyphs in it. BuiltIn receives the
// program's own encoding.
std::unique_ptr<TPDFFontRasterizer> MakeType1Rasterizer(const TPDFFontCollection& Fonts, TPDFStream* Program,
                                                        const std::string& Entry, TGlyphNames& BuiltIn);
// True for a decoder of a program that names its glyphs (not one keyed by CID), whose "GID:" keys
// therefore find glyphs by their index in the program.
bool IsNameKeyedProgram(const TPDFFontRasterizer& Rasterizer);
// False for a TrueType rasterizer whose data gave no table directory, no glyphs, glyph tables that
// are missing or not whole in the data (TPDFTrueTypeParser::GlyphTablesWhole), glyph data of which
// none of the first reads as an outline, or, for a simple font (Symbolic as its flags say), a cmap
// named but not readable where its codes have no other way to the glyphs (it is kept, and draws
// nothing); true for any other.
bool EmbeddedTrueTypeReadable(const TPDFFontRasterizer& Rasterizer, bool SimpleFont, bool Symbolic);
std::unique_ptr<TPDFFontRasterizer> MakeDingbatsRasterizer();
// The installed face named by Font read as TrueType data; HasCFF as above.
std::unique_ptr<TPDFFontRasterizer> MakeInstalledRasterizer(const TSubstituteFont& Font, bool ZapfDingbats,
                                                            bool* HasCFF = nullptr);
// An installed face whose outlines are CFF (the URW faces, the Symbol stand-in) draws through the Type 1
// decoder over the face's data, as embedded CFF programs do: Installed, made by MakeInstalledRasterizer,
// is replaced by the decoder. True when it was; other rasterizers are left as they are.
bool UseInstalledCFF(std::shared_ptr<TPDFFontRasterizer>& Installed);
// An installed face drawn through the system's glyph outlines, keyed by character code.
std::unique_ptr<TPDFFontRasterizer> MakeSystemFontRasterizer(const TSubstituteFont& Font);
// The file an installed face was read from; empty for embedded programs.
std::string InstalledFontFile(TPDFFontRasterizer& Rasterizer);
// Sets the widths of the names the installed face holds, leaving the others.
void WidthsFromInstalledFont(TPDFFontRasterizer& Rasterizer, const TGlyphNames& Names, TGlyphWidths& Widths);
// "truetype", "simple", "type3", "type1" or "none".
const char* RasterizerKind(const TPDFFontRasterizer* Rasterizer);

}  // namespace engine
