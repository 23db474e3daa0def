// Fax-coded sample data for the fax decoder's tests and benchmark: a small TIFF reader and writer
// (raw strips in, strips out) and the fax image streams of a PDF from qpdf's JSON.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdfbase/codecs/CCITT.h"
#include "tests/support/JsonReader.h"

namespace faxsamples {

// ReadTiff fills one of these per page and WriteTiff turns one back into a file, so the strips
// stay coded as they were and nothing here decodes them. The initial values stand for tags a page
// leaves out; a tag that is present overwrites them, even with 0.
struct TTiffPage {
  uint32_t Width = 0, Height = 0, Compression = 1, Photometric = 0, FillOrder = 1;
  uint32_t BitsPerSample = 1, SamplesPerPixel = 1, RowsPerStrip = 0, T4Options = 0, T6Options = 0;
  std::vector<std::string> Strips;
};

// Follows the chain of page directories from the offset at byte 4. A wrong byte-order mark or
// version gives an empty list, while damage further on gives shortened or zero values rather than
// an error.
inline std::vector<TTiffPage> ReadTiff(const std::string& f) {
  std::vector<TTiffPage> pages;
  if (f.size() < 8 || (f.compare(0, 2, "II") != 0 && f.compare(0, 2, "MM") != 0)) return pages;
  const bool le = f[0] == 'I';
  // Reads past the end give 0, so the parsing below needs no bounds checks of its own and a
  // cut-off directory ends the chain through a zero next offset.
  auto u16 = [&](size_t o) -> uint32_t {
    if (o + 2 > f.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(f.data() + o);
    return le ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  };
  auto u32 = [&](size_t o) -> uint32_t { return le ? (u16(o) | u16(o + 2) << 16) : (u16(o) << 16 | u16(o + 2)); };
  if (u16(2) != 42) return pages;  // classic TIFF only
  uint32_t ifd = u32(4);
  std::set<uint32_t> seen;
  // The set of visited offsets stops a chain that loops back on itself, and the page limit bounds
  // a long one.
  while (ifd != 0 && ifd + 2 <= f.size() && seen.insert(ifd).second && pages.size() < 64) {
    TTiffPage pg;
    std::vector<uint32_t> offsets, counts;
    const uint32_t n = u16(ifd);
    for (uint32_t i = 0; i < n; ++i) {
      // An entry takes 12 bytes: tag, type, count, then at byte 8 either the values or their
      // offset.
      const size_t e = ifd + 2 + 12 * size_t(i);
      const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
      const size_t size = type == 3 ? 2 : 4;
      // Values that fit in four bytes sit in the entry itself: two 16-bit values (2 * 2 = 4) are
      // read in place, three (6) are read from the offset stored there.
      const size_t at = size * count <= 4 ? e + 8 : u32(e + 8);
      std::vector<uint32_t> v;
      // Only strip offsets and strip sizes are needed as lists; other tags keep their first value.
      // The cap keeps a corrupt count from growing the list without limit.
      const uint32_t wanted =
          tag == 273 || tag == 279 ? std::min<uint32_t>(count, 100000) : std::min<uint32_t>(count, 1);
      for (uint32_t j = 0; j < wanted; ++j) v.push_back(type == 3 ? u16(at + j * 2) : u32(at + j * 4));
      const uint32_t v0 = v.empty() ? 0 : v[0];
      switch (tag) {
        case 256:
          pg.Width = v0;
          break;
        case 257:
          pg.Height = v0;
          break;
        case 258:
          pg.BitsPerSample = v0;
          break;
        case 259:
          pg.Compression = v0;
          break;
        case 262:
          pg.Photometric = v0;
          break;
        case 266:
          pg.FillOrder = v0;
          break;
        case 273:
          offsets = v;
          break;
        case 277:
          pg.SamplesPerPixel = v0;
          break;
        case 278:
          pg.RowsPerStrip = v0;
          break;
        case 279:
          counts = v;
          break;
        case 292:
          pg.T4Options = v0;
          break;
        case 293:
          pg.T6Options = v0;
          break;
      }
    }
    // A missing or oversized value means that one strip holds the whole page.
    if (pg.RowsPerStrip == 0 || pg.RowsPerStrip > pg.Height) pg.RowsPerStrip = pg.Height;
    // Offsets and sizes pair up by index, so surplus entries of the longer list are ignored. A
    // size running past the end is cut to what the file holds.
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
      if (offsets[i] > f.size()) break;
      pg.Strips.push_back(f.substr(offsets[i], std::min<size_t>(counts[i], f.size() - offsets[i])));
    }
    pages.push_back(pg);
    ifd = u32(ifd + 2 + 12 * size_t(n));
  }
  return pages;
}

// A one-strip, one-page little-endian TIFF of 1-bit pixels.
inline std::string WriteTiff(const TTiffPage& pg) {
  struct TEntry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<TEntry> e = {{256, 4, pg.Width},
                           {257, 4, pg.Height},
                           {258, 3, 1},
                           {259, 3, pg.Compression},
                           {262, 3, pg.Photometric},
                           {266, 3, pg.FillOrder},
                           {273, 4, 0},
                           {277, 3, 1},
                           {278, 4, pg.Height},
                           {279, 4, uint32_t(pg.Strips.at(0).size())}};
  // Appended last because TIFF wants directory entries in ascending tag order.
  if (pg.Compression == 3) e.push_back({292, 4, pg.T4Options});
  if (pg.Compression == 4) e.push_back({293, 4, pg.T6Options});
  std::string out = "II*";
  out.push_back(0);
  auto put16 = [&](uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8 & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put32(8);
  // The strip follows the 8-byte header, the entry count, the entries and the zero next offset, so
  // this must wait until all entries are in: 10 entries give 8 + 2 + 120 + 4 = 134, 11 give 146.
  const uint32_t dataAt = uint32_t(8 + 2 + 12 * e.size() + 4);
  for (auto& x : e)
    if (x.tag == 273) x.value = dataAt;
  put16(uint32_t(e.size()));
  for (const auto& x : e) {
    put16(x.tag);
    put16(x.type);
    put32(1);
    // A 16-bit value fills the first half of the four-byte field, and zeros pad the rest.
    if (x.type == 3) {
      put16(x.value);
      put16(0);
    } else {
      put32(x.value);
    }
  }
  put32(0);
  return out + pg.Strips[0];
}

// Mirrors the bit order by swapping nibbles, then pairs, then single bits: 0x16 becomes 0x61, 0x94
// and finally 0x68.
inline uint8_t Reverse(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// libtiff's fax decoder through `tiffcp -c none`: the rows of every page, 1 = black.
// Empty when libtiff fails or complains (no reference).

struct TPdfFaxImage {
  std::string Object;  // "N 0 R"
  pdfbase::TCCITTFaxParams Params;
  // Taken from the image dictionary, 0 when absent, and kept apart from the Columns and Rows of
  // Params, which may differ.
  int Width = 0, Height = 0;
  pdfbase::TCCITTByteArray Data;
};

// Every image stream of the PDF whose only filter is CCITTFaxDecode, with its raw data.
// The output of `qpdf --json=2 --json-key=qpdf --json-stream-data=inline --decode-level=none`.
inline std::optional<std::vector<TPdfFaxImage>> ParseFaxImages(const std::string& json) {
  using qmtest::JsonValue;
  JsonValue root;
  // No value means the JSON is unusable; a readable PDF without fax images gives an empty list
  // instead.
  if (!qmtest::JsonParser(json).Parse(root)) return std::nullopt;
  const JsonValue& q = root["qpdf"];
  if (q.kind != JsonValue::Array || q.items.size() < 2) return std::nullopt;
  const JsonValue& objects = q[1];
  // Passes null through, so lookups can be chained without testing each step.
  const auto member = [](const JsonValue* d, const std::string& key) -> const JsonValue* {
    return d != nullptr && d->Has(key) ? &(*d)[key] : nullptr;
  };
  // Follows "12 0 R" to the value of "obj:12 0 R". The depth limit ends circular references,
  // leaving the reference string itself, which the callers' kind tests then reject.
  std::function<const JsonValue*(const JsonValue*, int)> resolve = [&](const JsonValue* v,
                                                                       int depth) -> const JsonValue* {
    if (v && v->kind == JsonValue::String && v->text.size() > 2 && v->text.compare(v->text.size() - 2, 2, " R") == 0 &&
        depth < 20)
      return resolve(member(member(&objects, "obj:" + v->text), "value"), depth + 1);
    return v;
  };
  // A filter or its parameters may stand alone or in an array. Longer arrays give null, which
  // drops images with several filters.
  auto one = [&](const JsonValue* v) -> const JsonValue* {  // first element of a one-element array
    v = resolve(v, 0);
    if (v && v->kind == JsonValue::Array) return v->items.size() == 1 ? resolve(&v->items[0], 0) : nullptr;
    return v;
  };
  std::vector<TPdfFaxImage> images;
  for (const auto& [name, obj] : objects.members) {
    const JsonValue* stream = member(&obj, "stream");
    const JsonValue* dict = member(stream, "dict");
    const JsonValue* data = member(stream, "data");
    if (!dict || !data) continue;
    const JsonValue* filter = one(member(dict, "/Filter"));
    if (!filter || filter->kind != JsonValue::String || filter->text != "/CCITTFaxDecode") continue;
    TPdfFaxImage img;
    img.Object = name.substr(4);
    // A missing entry, or one of another kind, gives the default.
    auto num = [&](const JsonValue* d, const char* key, int def) {
      const JsonValue* v = resolve(member(d, key), 0);
      return v && v->kind == JsonValue::Number ? int(v->number) : def;
    };
    auto flag = [&](const JsonValue* d, const char* key, bool def) {
      const JsonValue* v = resolve(member(d, key), 0);
      return v && v->kind == JsonValue::Bool ? v->boolean : def;
    };
    img.Width = num(dict, "/Width", 0);
    img.Height = num(dict, "/Height", 0);
    const JsonValue* parms = one(member(dict, "/DecodeParms"));
    // With null parameters the lookups below all fall back to the PDF defaults for this filter,
    // such as 1728 columns.
    if (parms && parms->kind != JsonValue::Object) parms = nullptr;
    img.Params.K = num(parms, "/K", 0);
    img.Params.Columns = num(parms, "/Columns", 1728);
    img.Params.Rows = num(parms, "/Rows", 0);
    img.Params.EncodedByteAlign = flag(parms, "/EncodedByteAlign", false);
    img.Params.EndOfLine = flag(parms, "/EndOfLine", false);
    img.Params.EndOfBlock = flag(parms, "/EndOfBlock", true);
    img.Params.BlackIs1 = flag(parms, "/BlackIs1", false);
    // Undoing base64 leaves the bytes still fax-coded, as the decoder expects them.
    const std::string raw = qmtest::Base64Decode(data->text);
    img.Data.assign(raw.begin(), raw.end());
    images.push_back(std::move(img));
  }
  return images;
}

}  // namespace faxsamples
