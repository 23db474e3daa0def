// Small sfnt fonts written by the tests, and the TrueType and OpenType programs the tests check
// against FreeType: the installed faces the aliases name and every one embedded in the corpus.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

namespace engine::sfnttest {

// Big-endian, as sfnt data are. Only the low 16 bits are written, so callers can pass uint32_t(-1)
// to get the bytes FF FF.
inline void Put16(std::string& s, uint32_t v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// Tables are written in the order given, and each tag must have exactly four characters or the
// directory records after it shift. The search fields and checksums stay 0.
inline std::string Font(const std::vector<std::pair<std::string, std::string>>& tables, uint32_t version = 0x00010000) {
  std::string out;
  Put32(out, version);
  Put16(out, uint32_t(tables.size()));
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  uint32_t offset = 12 + 16 * uint32_t(tables.size());
  std::string body;
  for (const auto& [tag, data] : tables) {
    out += tag;
    Put32(out, 0);
    // The offset is taken before the data are appended, and the length leaves out the padding.
    // With two tables the first starts at 12 + 2*16 = 44; if it is a 6-byte maxp, the second
    // starts at 52.
    Put32(out, offset + uint32_t(body.size()));
    Put32(out, uint32_t(data.size()));
    body += data;
    while (body.size() % 4) body += '\0';
  }
  return out + body;
}

inline std::string Head(uint16_t upem, int16_t locFormat) {
  std::string h;
  Put32(h, 0x00010000);
  Put32(h, 0x00020000);
  Put32(h, 0);
  Put32(h, 0x5F0F3CF5);
  Put16(h, 0);
  Put16(h, upem);
  for (int i = 0; i < 4; ++i) Put32(h, 0);
  for (int i = 0; i < 4; ++i) Put16(h, 0);
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, 0);
  // The format is written as given, at byte 50 of the table's 54, so tests can pass values such as
  // 2 or 256.
  Put16(h, uint16_t(locFormat));
  Put16(h, 0);
  return h;
}

// Version 0.5 of the table ends after the glyph count, so six bytes are enough.
inline std::string Maxp(uint16_t glyphs) {
  std::string m;
  Put32(m, 0x00005000);
  Put16(m, glyphs);
  return m;
}

inline std::string Hhea(uint32_t version, uint16_t metrics) {
  std::string h;
  Put32(h, version);
  Put16(h, 800);
  Put16(h, uint16_t(-200));
  // These zeros fill the fields between the descender and the metric count, which must land at
  // byte 34.
  for (int i = 0; i < 13; ++i) Put16(h, 0);
  Put16(h, metrics);
  return h;
}

// Each segment is {first code, last code, delta, range offset}, and the caller supplies the final
// 0xFFFF segment. A range offset counts from its own position: with two segments, 4 in the first
// skips both offsets and reaches ids[0], so {0x41, 0x42, 0, 4} with ids {7, 9} maps 0x41 to 7 and
// 0x42 to 9.
inline std::string Cmap4(const std::vector<std::array<uint16_t, 4>>& segments, const std::vector<uint16_t>& ids = {}) {
  std::string t;
  const uint16_t segCount = uint16_t(segments.size());
  Put16(t, 4);
  Put16(t, uint16_t(16 + 8 * segCount + 2 * ids.size()));
  Put16(t, 0);
  Put16(t, segCount * 2);
  Put16(t, 0);
  Put16(t, 0);
  Put16(t, 0);
  for (auto& s : segments) Put16(t, s[1]);
  Put16(t, 0);
  for (auto& s : segments) Put16(t, s[0]);
  for (auto& s : segments) Put16(t, s[2]);
  for (auto& s : segments) Put16(t, s[3]);
  for (auto id : ids) Put16(t, id);
  return t;
}

inline std::string CmapTable(const std::vector<std::array<uint32_t, 3>>& records, const std::string& subtables) {
  std::string c;
  Put16(c, 0);
  Put16(c, uint16_t(records.size()));
  for (auto& r : records) {
    Put16(c, r[0]);
    Put16(c, r[1]);
    // A record's third value is an offset within subtables, moved here past the header and
    // records: 0 becomes 12 with one record and 20 with two. Records may share one subtable.
    Put32(c, uint32_t(4 + 8 * records.size()) + r[2]);
  }
  return c + subtables;
}

// (label, bytes) of every sfnt program: the installed faces when Installed is set, then the
// programs embedded in the corpus files.
inline std::vector<std::pair<std::string, std::string>> CorpusSfntPrograms(bool Installed) {
  // Installed faces go first, labelled by their full paths; callers tell them from corpus programs
  // by the leading slash.
  std::vector<std::pair<std::string, std::string>> programs;
  for (const char* f :
       {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
        "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
        "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
        "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",
        "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
    if (Installed && std::filesystem::exists(f)) programs.push_back({f, qmtest::ReadFile(f)});
  for (const auto& pdf : qmtest::CorpusFiles("pdf", ".pdf")) {
    TPDFDocument doc;
    // A document that fails to load, by result or by exception, is skipped so that one damaged
    // file does not end the collection.
    try {
      platform::TFileStream in(pdf.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
      if (doc.LoadFromStream(in, u"") != TPDFDocument::LoadOK) continue;
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& program : FindEmbeddedFontPrograms(doc)) {
      // FontFile holds Type 1 programs, which are not sfnt. Other entries may still hold bare CFF,
      // so the first four bytes decide below.
      if (program.Entry == "FontFile") continue;
      std::string data;
      program.Stream->DecodeWith(data);
      if (data.size() >= 4 && (data.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 || data.compare(0, 4, "true") == 0 ||
                               data.compare(0, 4, "OTTO") == 0))
        programs.push_back({pdf.filename().string() + " object " + std::to_string(program.Object), data});
    }
  }
  return programs;
}

}  // namespace engine::sfnttest
