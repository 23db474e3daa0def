// Where a stream's data stand around its "stream" and "endstream" keywords, as every reader takes
// them: the document load when it reads a stream, the scan of a damaged file when it steps over one,
// and the object layer's parser where a stream has no usable Length. Byte(I) gives the byte at
// position I of the text, and 1 (no byte these rules look for) for a position outside it.
#pragma once

#include <cstdint>

namespace pdfbase {

// The first byte of the data after a "stream" keyword that ends at KeywordEnd: past blanks (NUL,
// tab, form feed, space), then one end of line (CR LF, CR or LF). Without an end of line the data
// start right after the blanks: treating the object as a bare dictionary would drop data the file
// holds.
template <class TByte>
int64_t StreamDataStart(const TByte& Byte, int64_t KeywordEnd) {
  int64_t P = KeywordEnd;
  for (char C = Byte(P); C == 0 || C == 9 || C == 12 || C == 32; C = Byte(P)) ++P;
  if (Byte(P) == '\r') {
    ++P;
    if (Byte(P) == '\n') ++P;
  } else if (Byte(P) == '\n') {
    ++P;
  }
  return P;
}

// Where "endstream" stands when data declared to end at DeclaredEnd end there, a byte off as some
// writers count them: past one blank, back onto an "n" (a Length one too long), over an end of line.
template <class TByte>
int64_t EndStreamPlace(const TByte& Byte, int64_t DeclaredEnd) {
  int64_t E = DeclaredEnd;
  if (Byte(E) == 0 || Byte(E) == 9 || Byte(E) == 12 || Byte(E) == 32) ++E;
  if (Byte(E) == 'n') --E;
  if (Byte(E) == '\r') ++E;
  if (Byte(E) == '\n') ++E;
  return E;
}

// Where the data of a stream with no usable Length end when "endstream" is found at EndStreamAt:
// before the one end of line (LF, CR or CR LF) in front of the keyword, not before DataStart.
template <class TByte>
int64_t DataEndBeforeEndStream(const TByte& Byte, int64_t DataStart, int64_t EndStreamAt) {
  int64_t E = EndStreamAt;
  if (E > DataStart && Byte(E - 1) == '\n') --E;
  if (E > DataStart && Byte(E - 1) == '\r') --E;
  return E;
}

}  // namespace pdfbase
