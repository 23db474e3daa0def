// The font data built into the program: the predefined CMaps, CID-to-Unicode tables and glyph list
// generated at build time, registered as RCDATA resources, and the dingbats font read from its data
// file. The CMap reader and the font knowledge above it both read these.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// Resource numbers of the built-in data.
constexpr int32_t GlyphListResource = 15902;
constexpr int32_t DingbatsFontResource = 15903;

// Registers the built-in resources with the resource stand-in (once per process; later calls do
// nothing). The dingbats font is read from its data file beside the program on first use.
void RegisterBuiltInFontResources();
// The inflated bytes of a built-in RCDATA resource; empty when it is missing or does not inflate.
std::string ReadBuiltInResource(int32_t Id);
// Where the dingbats font file is looked for: beside the program, then in the build's data folder.
std::string DingbatsFontFileName();

}  // namespace engine
