// UTF-8, UTF-16, PDF text string and code-page conversions on arbitrary bytes, with the round trips
// that must hold for well-formed text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/text/Encoding.h"
#include "engine/core/text/Unicode.h"

using namespace engine;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Prefixed(const std::u16string& w) {
  return w.size() >= 2 && (w[0] & 0xFF00) == 0xE700 && (w[1] & 0xFF00) == 0xF800;
}

// True when w holds only scalar values, none of them a noncharacter.
bool WellFormed(const std::u16string& w) {
  TUTFSettings keep;
  keep.Mark = TUTFMark::Keep;
  std::u16string again;
  RecodeUTF16(w, again, keep);
  return again == w;
}

// Well-formed text survives UTF-8 and PDF text strings unchanged.
void CheckRoundTrips(const std::u16string& w) {
  if (Prefixed(w) || (!w.empty() && w[0] == kByteOrderMark) || !WellFormed(w)) return;
  std::string utf8;
  WideToUTF8(w, utf8);
  std::u16string back;
  UTF8ToWide(utf8, back);
  Check(back == w);
  std::string pdf;
  WideToPDFText(w, pdf);
  PDFTextToWide(pdf, back);
  Check(back == w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t flags = size > 0 ? data[0] : 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);

  TUTFSettings s;
  s.InputOrder = (flags & 1) ? TUTF16Order::BigEndian : TUTF16Order::LittleEndian;
  s.OutputOrder = (flags & 2) ? TUTF16Order::BigEndian : TUTF16Order::LittleEndian;
  s.Mark = static_cast<TUTFMark>((flags >> 2) % 3);
  s.BadInput = (flags & 16) ? TUTFBadInput::Skip : TUTFBadInput::Replace;

  std::u16string w;
  std::string b;
  ConvertUTF8ToUTF16(bytes, w, s);
  RecodeUTF16(units, w, s);
  ConvertUTF16ToUTF8(units, b, s);

  // UTF-8 input.
  UTF8ToWide(bytes, w);
  Check(WellFormed(w));
  CheckRoundTrips(w);
  WideToUTF8(w, b);

  // UTF-16 input: unchecked units from a wide caller.
  WideToUTF8(units, b);
  UTF8ToWide(b, w);
  Check(WellFormed(w));
  std::u16string unwrapped;
  UnwrapLengthPrefixedWide(units, unwrapped);
  Check(unwrapped.size() <= units.size());
  WideToPDFText(units, b);
  PDFTextToWide(b, w);

  // PDF text string input (UTF-16LE ones are taken unchecked, so they may hold noncharacters).
  PDFTextToWide(bytes, w);
  WideToPDFText(w, b);
  CheckRoundTrips(w);
  ASCIIToWide(bytes, w);
  Check(w.size() == bytes.size());

  // The code page maps all 256 bytes one to one.
  CodePage1252ToWide(bytes, w);
  WideToCodePage1252(w, b);
  Check(b == bytes);
  WideToCodePage1252(units, b);
  return 0;
}
