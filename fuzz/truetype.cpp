// Font programs come from FontFile2 streams: the TrueType parser and every accessor must survive any
// bytes, within bounded memory.
#include <cstdint>
#include <string>

#include "engine/render/fonts/TrueTypeParser.h"

// Loads the input as one font and queries it with indexes on and just outside the valid range;
// results are discarded, so only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  engine::TPDFTrueTypeParser font;
  font.LoadFromString(bytes);
  font.GetCFFOffset();
  engine::TPDFTTheadTable head;
  font.GetHead(head);
  const int32_t glyphs = font.GetGlyphCount();
  engine::TPDFTTglyfTable glyph;
  // With 10 glyphs this asks for -1, 0, 1, 5, 9 and 10, so both ends are overstepped by one.
  for (int32_t i : {-1, 0, 1, glyphs / 2, glyphs - 1, glyphs}) {
    font.GetGlyph(i, glyph);
    font.GetAdvanceWidth(i);
  }
  engine::TPDFTTEncodingRecord rec;
  // The cast keeps the comparison signed; against an unsigned size, -1 would become huge and end
  // the loop at once.
  for (int32_t i = -1; i <= int32_t(font.Cmap.EncodingRecords.size()) && i < 8; ++i) font.GetEncodingRecord(i, rec);
  font.FindEncodingRecord(3, 1);
  font.FindGlyphName(".notdef");
  font.FindTable("glyf");
  font.GetGlyphNameCount();
  std::string copy = bytes;
  // A fresh parser, so rebasing starts without the tables loaded above.
  engine::TPDFTrueTypeParser rebased;
  rebased.RebaseTableOffsets(copy, 16);
  return 0;
}
