/*
 * Turns UTF-16 text into the byte forms of PDF strings and back. One 256-entry table drives the
 * PDFDocEncoding side: reading indexes it by byte, writing searches it by character. Writing a
 * text string first tries one byte per character and starts again as big-endian UTF-16 as soon as
 * one character has no byte; reading picks the form from the first two bytes. The Windows-1252
 * pair is separate, with a small table for bytes 80 to 9F only, and carries no mark.
 */
#include "engine/core/text/Encoding.h"

#include <cstring>

#include "engine/core/text/Unicode.h"

namespace engine {

namespace {

// Starts as the identity and then overwrites the positions where the encoding departs from
// Latin-1. Bytes 7F, 9F and AD become U+FFFD, which PDFDocIndexOf refuses to write.
constexpr std::array<char16_t, 256> MakePDFDocEncodingTable() {
  std::array<char16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = char16_t(i);
  t[0x16] = 0x0017;
  const char16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int i = 0; i < 8; ++i) t[0x18 + i] = low[i];
  t[0x7F] = 0xFFFD;
  const char16_t high[32] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
                             0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
                             0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD};
  for (int i = 0; i < 32; ++i) t[0x80 + i] = high[i];
  t[0xA0] = 0x20AC;
  t[0xAD] = 0xFFFD;
  return t;
}

// Bytes 80 to 9F of Windows-1252; the unassigned ones keep their own number.
constexpr char16_t kCodePage1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

const std::array<char16_t, 256> PDFDocEncodingTable = MakePDFDocEncodingTable();

int32_t PDFDocIndexOf(char16_t C) {
  // U+FFFD stands for the encoding's undefined bytes: writing it as one of them would lose it.
  if (C == 0xFFFD) return -1;
  // The low byte is tried before the scan. This is quick for Latin text, and it decides between
  // bytes 16 and 17, which both hold U+0017: the probe answers 17 where the scan would answer 16.
  if (PDFDocEncodingTable[C & 0xFF] == C) return C & 0xFF;
  // Reached by characters outside their Latin-1 place: U+20AC has low byte AC, which holds U+00AC,
  // so the scan goes on to find it at A0.
  for (int b = 0; b < 256; ++b)
    if (PDFDocEncodingTable[b] == C) return b;
  return -1;
}

void WideToPDFText(const std::u16string& W, std::string& Bytes) {
  std::u16string text;
  UnwrapLengthPrefixedWide(W, text);
  if (text.empty()) {
    Bytes.clear();
    return;
  }
  std::string doc(text.size(), '\0');
  bool fits = true;
  for (size_t i = 0; i < text.size(); ++i) {
    int32_t b = PDFDocIndexOf(text[i]);
    if (b < 0) {
      fits = false;
      break;
    }
    doc[i] = char(b);
  }
  // Bytes that begin FE FF or FF FE would read back as UTF-16 ("\u00FE\u00FF..." would be lost).
  if (fits && doc.size() >= 2 &&
      ((uint8_t(doc[0]) == 0xFE && uint8_t(doc[1]) == 0xFF) || (uint8_t(doc[0]) == 0xFF && uint8_t(doc[1]) == 0xFE)))
    fits = false;
  if (fits) {
    Bytes.swap(doc);
    return;
  }
  // The recoder leaves the units big-endian in memory with the mark in front, so the plain memcpy
  // below yields FE FF and then the text on any host.
  TUTFSettings settings;
  settings.OutputOrder = TUTF16Order::BigEndian;
  settings.Mark = TUTFMark::Write;
  std::u16string units;
  RecodeUTF16(text, units, settings);
  Bytes.assign(units.size() * 2, '\0');
  std::memcpy(Bytes.data(), units.data(), Bytes.size());
}

void PDFTextToWide(const std::string& B, std::u16string& W) {
  const auto* b = reinterpret_cast<const uint8_t*>(B.data());
  if (B.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    // Big-endian units as they lie in memory; an odd last byte gets a zero low byte.
    std::u16string units((B.size() + 1) / 2, u'\0');
    std::memcpy(units.data(), B.data(), B.size());
    TUTFSettings settings;
    // The FE FF mark is still at the start of units here; the order is given explicitly because
    // the units were copied without swapping.
    settings.InputOrder = TUTF16Order::BigEndian;
    RecodeUTF16(units, W, settings);
    return;
  }
  if (B.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    // The division drops an odd last byte, so the loop never reads past the end; a lone FF FE
    // gives empty text.
    const size_t n = (B.size() - 2) / 2;
    std::u16string out(n, u'\0');
    for (size_t i = 0; i < n; ++i) out[i] = char16_t(b[2 + 2 * i] | b[3 + 2 * i] << 8);
    W.swap(out);
    return;
  }
  std::u16string out(B.size(), u'\0');
  for (size_t i = 0; i < B.size(); ++i) out[i] = PDFDocEncodingTable[b[i]];
  W.swap(out);
}

void ASCIIToWide(const std::string& B, std::u16string& W) {
  std::u16string out(B.size(), u'\0');
  for (size_t i = 0; i < B.size(); ++i) {
    const uint8_t c = uint8_t(B[i]);
    out[i] = c < 127 ? char16_t(c) : kReplacementChar;
  }
  W.swap(out);
}

void WideToCodePage1252(const std::u16string& W, std::string& Bytes) {
  std::string out;
  out.reserve(W.size());
  for (size_t i = 0; i < W.size(); ++i) {
    const char16_t c = W[i];
    // U+0080 to U+009F are left out because those bytes mean other characters here: U+0080 itself
    // has no byte and becomes "?", while U+20AC takes byte 80.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(char(c));
      continue;
    }
    char byte = '?';
    for (int k = 0; k < 32; ++k)
      if (kCodePage1252High[k] == c) {
        byte = char(0x80 + k);
        break;
      }
    // Skips the low half of a valid pair, so that the pair costs one "?" and not two; a lone
    // surrogate also gives one.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < W.size() && W[i + 1] >= 0xDC00 && W[i + 1] <= 0xDFFF) ++i;
    out.push_back(byte);
  }
  Bytes.swap(out);
}

void CodePage1252ToWide(const std::string& Bytes, std::u16string& W) {
  std::u16string out(Bytes.size(), u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const uint8_t c = uint8_t(Bytes[i]);
    out[i] = c >= 0x80 && c < 0xA0 ? kCodePage1252High[c - 0x80] : char16_t(c);
  }
  W.swap(out);
}

}  // namespace engine
