// Shared by the fax decoder's fuzz targets: settings from the first four bytes of the input,
//   [0..1] Columns - 1 (little-endian, up to 4096)  [2] Rows - 1
//   [3] bit 0 EncodedByteAlign, bits 1..2 bits per component (1, 0, 8, 2), bits 3..5 spare output
//       rows, bit 6 filter entry point instead of the routine, bit 7 BlackIs1
// and the rest as the coded data. Each run checks what the decoder promises on any input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pdfbase/codecs/CCITT.h"
#include "platform/rtl/SysUtils.h"

namespace ccittfuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline int RunOne(const uint8_t* data, size_t size, int k) {
  if (size < 4) {
    pdfbase::TCCITTByteArray out(1, 0);
    pdfbase::TVPLCCITTDecoder d(8, 1, false, 1);
    const pdfbase::TCCITTByteArray in(data, data + size);
    if (k < 0) d.DecodeGroup4(out, in);
    if (k == 0) d.DecodeGroup3OneD(out, in);
    if (k > 0) {
      try {
        d.DecodeGroup3TwoD(out, in);
      } catch (const platform::EInvalidOperation&) {
      }
    }
    return 0;
  }
  const int32_t columns = ((data[0] | data[1] << 8) & 0xFFF) + 1;
  const int32_t rows = data[2] + 1;
  const bool align = data[3] & 1;
  static const int32_t depths[] = {1, 0, 8, 2};
  const int32_t bpc = depths[(data[3] >> 1) & 3];
  const int spare = (data[3] >> 3) & 7;
  const pdfbase::TCCITTByteArray in(data + 4, data + size);
  const size_t stride = size_t(columns + 7) / 8;

  if (data[3] & 0x40) {
    pdfbase::TCCITTFaxParams p;
    p.K = k;
    p.Columns = columns;
    p.EncodedByteAlign = align;
    p.BlackIs1 = data[3] & 0x80;
    pdfbase::TCCITTByteArray samples;
    const pdfbase::TCCITTFaxResult r = pdfbase::DecodeCCITTFax(in, p, rows, samples);
    Check(samples.size() == stride * size_t(rows));
    Check(r.DecodedRows >= 0 && r.DecodedRows <= rows);
    return 0;
  }

  pdfbase::TCCITTByteArray out(stride * size_t(rows + spare), 0);
  pdfbase::TVPLCCITTDecoder d(columns, rows, align, bpc);
  bool ok = true;
  if (k < 0) {
    ok = d.DecodeGroup4(out, in);
    // Damage clears the output; only running out of data keeps the rows decoded so far.
    if (!ok && d.ErrorText != "Unexpected end of data.")
      Check(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  } else if (k == 0) {
    ok = d.DecodeGroup3OneD(out, in);
  } else {
    try {
      d.DecodeGroup3TwoD(out, in);
    } catch (const platform::EInvalidOperation&) {
      ok = false;
    }
  }
  Check(d.DecodedLines >= 0 && size_t(d.DecodedLines) <= out.size() / stride);
  Check(ok == d.ErrorText.empty());
  // Pixels past Columns are never set.
  if (columns % 8 != 0) {
    const uint8_t unused = uint8_t(0xFF >> (columns % 8));
    for (size_t r = 0; r < out.size() / stride; ++r) Check((out[r * stride + stride - 1] & unused) == 0);
  }
  return 0;
}

}  // namespace ccittfuzz
