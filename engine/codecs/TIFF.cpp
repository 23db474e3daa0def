/*
 * Builds a one-page TIFF in memory around already encoded image data and writes it to a stream in
 * one call. The order is header, data at offset 128, resolution values, then the directory, whose
 * place is known last and so is patched into bytes 4 to 7. Alongside it are the limits for TIFF
 * reads and a filler of blank Group 4 rows.
 */
#include "engine/codecs/TIFF.h"

#include <algorithm>

#include "engine/core/EngineLimits.h"

namespace engine {

using platform::TStream;

pdfbase::TTIFFLimits EngineTIFFLimits() {
  pdfbase::TTIFFLimits L;
  L.MaxDecodedSize = EngineLimits().MaxDecodedStreamSize;
  L.MaxImagePixels = EngineLimits().MaxImagePixels;
  return L;
}

TPDFTIFFMaker::TPDFTIFFMaker() = default;

void TPDFTIFFMaker::SaveToStream(TStream& Stream) {
  std::string out(128, '\0');
  out += Data;
  // Rounds up to a multiple of 32: 100 data bytes end at 228, so the resolution values start at
  // 256.
  auto align32 = [](uint64_t v) { return (v + 31) / 32 * 32; };
  uint64_t next = align32(out.size());
  auto put16 = [](std::string& s, uint64_t at, uint32_t v) {
    if (s.size() < at + 2) s.resize(size_t(at + 2), '\0');
    s[size_t(at)] = static_cast<char>(v);
    s[size_t(at + 1)] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::string& s, uint64_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
  };
  // Saving twice must not double the directory. Entries are added in ascending tag order, as TIFF
  // requires.
  Entries.clear();
  auto add = [&](uint16_t tag, uint16_t type, uint32_t value) {
    Entries.push_back(pdfbase::TTIFFEntry{tag, type, 1, value, {}, {}, {}});
  };
  add(256, 4, static_cast<uint32_t>(Width));
  add(257, 4, static_cast<uint32_t>(Height));
  add(258, 3, 1);
  if (Kind == 1) add(259, 3, 4);
  if (Kind == 3) add(259, 3, 5);
  if (Kind == 4 || Kind == 5) add(259, 3, 3);
  add(262, 3, BlackIsZero ? 1 : 0);
  add(266, 3, 1);
  add(273, 4, 128);
  add(277, 3, 1);
  add(278, 4, static_cast<uint32_t>(Height));
  add(279, 4, static_cast<uint32_t>(Data.size()));
  const bool res = DPIX > 0 && DPIY > 0;
  if (res) {
    for (uint16_t tag : {uint16_t(282), uint16_t(283)}) {
      put32(out, next, static_cast<uint32_t>(tag == 282 ? DPIX : DPIY));
      put32(out, next + 4, 1);
      add(tag, 5, static_cast<uint32_t>(next));
      next += 8;
    }
  }
  if (Kind == 4 || Kind == 5) add(292, 4, (Kind == 5 ? 1u : 0u) + (EncodedByteAlign ? 4u : 0u));
  if (Kind == 1) add(293, 4, 0);
  if (res) add(296, 3, 2);
  const uint64_t ifd = align32(next + 32);
  out.resize(size_t(ifd), '\0');
  out[0] = 'I';
  out[1] = 'I';
  put16(out, 2, 42);
  put32(out, 4, static_cast<uint32_t>(ifd));
  put16(out, ifd, static_cast<uint32_t>(Entries.size()));
  uint64_t at = ifd + 2;
  for (const pdfbase::TTIFFEntry& e : Entries) {
    put16(out, at, e.Tag);
    put16(out, at + 2, e.FieldType);
    put32(out, at + 4, e.Count);
    // A 16-bit value sits in the first two bytes of the four-byte field.
    if (e.FieldType == 3) {
      put16(out, at + 8, e.Value);
      put16(out, at + 10, 0);
    } else {
      put32(out, at + 8, e.Value);
    }
    at += 12;
  }
  put32(out, at, 0);
  Stream.SetPosition(0);
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

// A single 1 bit codes a row equal to the one above, and the first refers to an imaginary white
// row. 20 rows give 3 bytes, or 24 rows.
std::string BlankG4Data(int32_t Rows) { return std::string(size_t(std::max(Rows, 0) / 8 + 1), '\xFF'); }

}  // namespace engine
