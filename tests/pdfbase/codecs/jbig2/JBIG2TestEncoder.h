// A small JBIG2 encoder for the decoder's tests: MQ arithmetic coding with the integer procedures,
// generic and refinement region coding, MMR (T.6) coding, Huffman coding with the standard tables and
// segment framing. It writes what the tests ask for, value by value; jbig2dec checks the results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pdfbase/codecs/CCITTCodes.h"
#include "pdfbase/codecs/jbig2/JBIG2Bitmap.h"

namespace jbig2test {

using Bytes = std::string;

// ---------------------------------------------------------------------------------------------
// Images: one byte per pixel, 0 outside.

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;

  Image() = default;
  Image(int W, int H) : w(W), h(H), px(size_t(W) * size_t(H), 0) {}
  // Coordinates are 64-bit because templates and refinement offsets ask for pixels well beyond the
  // edges. Such a read gives 0, so the context builders need no bounds checks of their own.
  int at(int64_t x, int64_t y) const {
    return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[size_t(y) * size_t(w) + size_t(x)];
  }
  // Writes outside the image are dropped. Any nonzero value is stored as 1, which lets operator==
  // compare the pixel bytes directly and lets contexts shift a pixel straight into a bit.
  void set(int x, int y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v != 0);
  }
  bool operator==(const Image& o) const { return w == o.w && h == o.h && px == o.px; }
};

// Blobs and lines on white, with repeated rows so that typical prediction has work to do.
inline Image RandomImage(int W, int H, uint32_t Seed, int Density = 30) {
  // The output sequence of std::mt19937 is fixed by the C++ standard, so the same arguments give
  // the same image on every platform.
  std::mt19937 rng(Seed);
  Image img(W, H);
  for (int y = 0; y < H; ++y) {
    // About one row in four copies the row above. The y > 0 test comes first, so row 0 draws no
    // random number here.
    if (y > 0 && rng() % 4 == 0) {
      for (int x = 0; x < W; ++x) img.set(x, y, img.at(x, y - 1));
      continue;
    }
    int x = 0;
    while (x < W) {
      const int run = 1 + int(rng() % 12);
      const int v = int(rng() % 100) < Density ? 1 : 0;
      // About one pixel in 23 is flipped within its run, which breaks up otherwise solid areas. x
      // advances along with i, so a run is cut off at the right edge.
      for (int i = 0; i < run && x < W; ++i, ++x) img.set(x, y, v ^ (rng() % 23 == 0 ? 1 : 0));
    }
  }
  return img;
}

// Packed rows (most significant bit first) as the decoder and PBM files hold them.
inline std::vector<uint8_t> Pack(const Image& img) {
  // Each row starts on a byte boundary: a width of 10 takes (10 + 7) / 8 = 2 bytes, and the last 6
  // bits of the second byte stay 0.
  const int stride = (img.w + 7) / 8;
  std::vector<uint8_t> out(size_t(stride) * size_t(img.h), 0);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (img.at(x, y)) out[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  return out;
}

// Inverse of Pack. Bits must hold ((W + 7) / 8) * H bytes; padding bits at the end of a row are
// ignored. Pixel 10 of a row, for example, is read from byte 1 with a shift of 7 - 2 = 5.
inline Image Unpack(int W, int H, const uint8_t* Bits) {
  Image img(W, H);
  const int stride = (W + 7) / 8;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.set(x, y, (Bits[size_t(y) * stride + size_t(x / 8)] >> (7 - x % 8)) & 1);
  return img;
}

// ---------------------------------------------------------------------------------------------
// Bytes and bits

inline void PutU32(Bytes& b, uint32_t v) {
  // Most significant byte first, the order of the multi-byte fields in segment headers and data.
  for (int s = 24; s >= 0; s -= 8) b.push_back(char((v >> s) & 0xFF));
}
inline void PutU16(Bytes& b, uint32_t v) {
  b.push_back(char((v >> 8) & 0xFF));
  b.push_back(char(v & 0xFF));
}
inline void PutU8(Bytes& b, uint32_t v) { b.push_back(char(v & 0xFF)); }

class BitWriter {
 public:
  // Writes the low Bits bits of Value, highest first, so Put(5, 3) appends 1, 0, 1. Higher bits of
  // Value are ignored, and a count of 0 writes nothing, which zero-length ID codes and range
  // offsets depend on.
  void Put(uint64_t Value, int Bits) {
    for (int i = Bits - 1; i >= 0; --i) {
      cur_ = uint8_t((cur_ << 1) | ((Value >> i) & 1));
      if (++n_ == 8) Flush();
    }
  }
  // Fills the started byte with 0 bits on the right: after the bits 1, 0, 1 the byte becomes 0xA0.
  // On a byte boundary it adds nothing, so repeated calls are harmless.
  void Align() {
    if (n_) {
      cur_ = uint8_t(cur_ << (8 - n_));
      Flush();
    }
  }
  // The appended bytes start on a byte boundary, and since they are whole bytes the next Put
  // starts on one too.
  void Raw(const Bytes& b) {
    Align();
    out_ += b;
  }
  Bytes Done() {
    Align();
    return out_;
  }

 private:
  void Flush() {
    out_.push_back(char(cur_));
    cur_ = 0;
    n_ = 0;
  }
  Bytes out_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

// ---------------------------------------------------------------------------------------------
// MQ encoder, with the integer and symbol ID procedures

class MQEncoder {
 public:
  MQEncoder() { out_.push_back(0); }  // the byte before the data, which a carry may reach

  // A statistics byte holds the row of kQeTable in its upper seven bits and the more probable
  // symbol in bit 0, so a zeroed array means row 0 with 0 as the likelier pixel. An index beyond
  // the array makes at() throw.
  void Encode(std::vector<uint8_t>& Stats, uint32_t Cx, int D) {
    uint8_t& st = Stats.at(Cx);
    const auto& e = pdfbase::jbig2::kQeTable[st >> 1];
    const int mps = st & 1;
    const uint32_t qe = e.qe;
    A_ -= qe;
    // The less probable symbol normally takes the lower part of the interval, of size qe. If the
    // remainder is smaller than qe, the two parts are exchanged and it takes the upper one, so
    // that the likelier symbol keeps the larger part. Either way A_ falls below 0x8000 and must be
    // renormalised.
    if (D != mps) {
      if (A_ < qe) {
        C_ += qe;
      } else {
        A_ = qe;
      }
      // The row's switchMps flag flips which symbol counts as the more probable one.
      st = uint8_t((e.nlps << 1) | (mps ^ e.switchMps));
      Renorm();
    } else if ((A_ & 0x8000) == 0) {
      if (A_ < qe) {
        A_ = qe;
      } else {
        C_ += qe;
      }
      st = uint8_t((e.nmps << 1) | mps);
      Renorm();
    } else {
      // The interval is still large enough, so the base moves past the lower part, and neither the
      // state nor the shift count changes.
      C_ += qe;
    }
  }

  // Terminates the code and appends the end marker.
  Bytes Finish() {
    // Picks the value inside the final interval that ends in as many 1 bits as possible. For an
    // encoder with nothing coded, C_ is 0 and A_ 0x8000: C_ becomes 0xFFFF, which is not below
    // 0x8000, so it drops to 0x7FFF.
    const uint32_t tempC = C_ + A_;
    C_ |= 0xFFFF;
    if (C_ >= tempC) C_ -= 0x8000;
    // Shifting by the remaining count brings the pending bits to where ByteOut takes them; the
    // second round pushes out the rest of the register.
    C_ <<= CT_;
    ByteOut();
    C_ <<= CT_;
    ByteOut();
    // A final 0xFF is dropped because the marker appended below begins with the same byte. The
    // copy then starts at index 1 to leave out the placeholder from the constructor.
    if (out_.back() == 0xFF) out_.pop_back();
    Bytes b(out_.begin() + 1, out_.end());
    b.push_back(char(0xFF));
    b.push_back(char(0xAC));
    return b;
  }

  // Codes sign, range prefix and offset bit by bit, each in a context made of the bits before it.
  // Stats needs 512 entries. Out of band is sent as a negative zero, a pattern no ordinary value
  // produces because V = 0 gets sign 0. As an example, -25 is sent as sign 1, prefix 1 1 0, then
  // 25 - 20 = 5 in six bits.
  void EncodeInt(std::vector<uint8_t>& Stats, int64_t V, bool OutOfBand = false) {
    uint32_t prev = 1;
    auto bit = [&](int d) {
      Encode(Stats, prev, d);
      // prev starts with a leading 1 so that bit strings of different lengths get different
      // contexts. From 256 on it keeps the last eight bits with bit 8 set, which holds it within
      // 256 to 511.
      prev = prev < 256 ? ((prev << 1) | uint32_t(d)) : ((((prev << 1) | uint32_t(d)) & 511) | 256);
    };
    const int s = (OutOfBand || V < 0) ? 1 : 0;
    uint64_t a = OutOfBand ? 0 : uint64_t(V < 0 ? -V : V);
    bit(s);
    static const struct {
      int prefix, bits;
      uint64_t base;
    } kRanges[] = {{0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
    for (const auto& r : kRanges) {
      // The last range takes whatever the others leave, and its prefix of five ones needs no
      // closing 0. The magnitude less 4436 must fit in 32 bits, since higher bits are not written.
      if (r.prefix == 5 || a < r.base + (uint64_t(1) << r.bits)) {
        for (int i = 0; i < r.prefix; ++i) bit(1);
        if (r.prefix < 5) bit(0);
        a -= r.base;
        for (int i = r.bits - 1; i >= 0; --i) bit(int((a >> i) & 1));
        return;
      }
    }
  }

  // The context is the prefix coded so far behind a leading 1, so each node of the ID tree has its
  // own statistics. Id 5 with length 3 uses contexts 1, 3 and 6. A length of 0 codes nothing.
  void EncodeIAID(std::vector<uint8_t>& Stats, uint32_t Id, int CodeLength) {
    uint32_t prev = 1;
    for (int i = CodeLength - 1; i >= 0; --i) {
      const int d = int((Id >> i) & 1);
      Encode(Stats, prev, d);
      prev = (prev << 1) | uint32_t(d);
    }
  }

 private:
  // Doubles the interval until bit 15 is set again, at least once, since callers arrive with A_
  // below 0x8000. ByteOut reloads CT_ each time it runs out.
  void Renorm() {
    do {
      A_ <<= 1;
      C_ <<= 1;
      if (--CT_ == 0) ByteOut();
    } while ((A_ & 0x8000) == 0);
  }
  void ByteOut() {
    // After a 0xFF byte only seven new bits are taken, leaving the top bit of the next byte free
    // to absorb a carry. A carry therefore never has to run through a 0xFF.
    if (out_.back() == 0xFF) {
      out_.push_back(uint8_t(C_ >> 20));
      C_ &= 0xFFFFF;
      CT_ = 7;
    } else if (C_ < 0x8000000) {
      out_.push_back(uint8_t(C_ >> 19));
      C_ &= 0x7FFFF;
      CT_ = 8;
    } else {
      // Bit 27 of C_ is a carry and goes into the byte already written. If that turns the byte
      // into 0xFF, the seven-bit rule applies to the next one, and the carry bit must be cleared
      // first because the shift by 20 would otherwise include it.
      ++out_.back();
      if (out_.back() == 0xFF) {
        C_ &= 0x7FFFFFF;
        out_.push_back(uint8_t(C_ >> 20));
        C_ &= 0xFFFFF;
        CT_ = 7;
      } else {
        // The narrowing to eight bits drops the carry, which has already been added to the
        // previous byte.
        out_.push_back(uint8_t(C_ >> 19));
        C_ &= 0x7FFFF;
        CT_ = 8;
      }
    }
  }

  std::vector<uint8_t> out_;
  uint32_t A_ = 0x8000, C_ = 0;
  int CT_ = 12;
};

// Encoder-side statistics, mirroring the decoder's.
struct Contexts {
  // One entry for each possible context: the largest generic template has 16 pixels and the
  // largest refinement template 13.
  std::vector<uint8_t> generic = std::vector<uint8_t>(1 << 16);
  std::vector<uint8_t> refinement = std::vector<uint8_t>(1 << 13);
  std::vector<uint8_t> iax[13];
  std::vector<uint8_t> iaid;
  explicit Contexts(int SymbolCodeLength = 0) {
    for (auto& s : iax) s.assign(512, 0);
    // EncodeIAID reaches contexts below 2^length, so the array covers every ID of the given
    // length. The length must match the one later passed to EncodeIAID.
    iaid.assign(size_t(1) << (SymbolCodeLength + 1), 0);
  }
  std::vector<uint8_t>& I(pdfbase::jbig2::TIntegerProc p) { return iax[p]; }
};

// ---------------------------------------------------------------------------------------------
// Generic and refinement region coding

// Template pixels in context bit order; kAt marks the adaptive pixels in their order.
constexpr int kAt = 100;
// An offset from the pixel being coded. When dx is kAt, dy is not an offset but the index of the
// x, y pair in the At array.
struct TemplatePixel {
  int dx, dy;
};
// T runs from 0 to 3. The position in the list is the bit number in the context, so reordering
// entries changes the coded stream.
inline const std::vector<TemplatePixel>& GenericTemplate(int T) {
  static const std::vector<TemplatePixel> t[4] = {
      {{-1, 0},
       {-2, 0},
       {-3, 0},
       {-4, 0},
       {kAt, 0},
       {2, -1},
       {1, -1},
       {0, -1},
       {-1, -1},
       {-2, -1},
       {kAt, 1},
       {kAt, 2},
       {1, -2},
       {0, -2},
       {-1, -2},
       {kAt, 3}},
      {{-1, 0},
       {-2, 0},
       {-3, 0},
       {kAt, 0},
       {2, -1},
       {1, -1},
       {0, -1},
       {-1, -1},
       {-2, -1},
       {2, -2},
       {1, -2},
       {0, -2},
       {-1, -2}},
      {{-1, 0}, {-2, 0}, {kAt, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}},
      {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {kAt, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}},
  };
  return t[T];
}

// x, y pairs for each template. Template 0 uses four pairs and the others only the first; the
// zeros fill the row.
inline constexpr int kNominalAt[4][8] = {
    {3, -1, -3, -1, 2, -2, -2, -2}, {3, -1, 0, 0, 0, 0, 0, 0}, {2, -1, 0, 0, 0, 0, 0, 0}, {2, -1, 0, 0, 0, 0, 0, 0}};

inline uint32_t GenericContext(const Image& img, int x, int y, int T, const int* At) {
  uint32_t cx = 0;
  const auto& t = GenericTemplate(T);
  for (size_t i = 0; i < t.size(); ++i) {
    // In template 0, for instance, bit 4 is the entry {kAt, 0} and reads the pixel at (At[0],
    // At[1]), nominally three to the right in the row above.
    const int dx = t[i].dx == kAt ? At[2 * t[i].dy] : t[i].dx;
    const int dy = t[i].dx == kAt ? At[2 * t[i].dy + 1] : t[i].dy;
    cx |= uint32_t(img.at(int64_t(x) + dx, int64_t(y) + dy)) << i;
  }
  return cx;
}

// At: x, y of each adaptive pixel. Skip: cells not coded (halftone planes).
inline void EncodeGeneric(MQEncoder& E, std::vector<uint8_t>& Stats, const Image& Img, int T, const int* At,
                          bool Tpgdon, const Image* Skip = nullptr) {
  int ltp = 0;
  for (int y = 0; y < Img.h; ++y) {
    if (Tpgdon) {
      bool same = true;
      for (int x = 0; x < Img.w && same; ++x) same = Img.at(x, y) == Img.at(x, y - 1);
      // Codes whether the typical state changed, not the state itself: rows that are new,
      // repeated, repeated, new give the bits 0, 1, 0, 1. Row 0 is compared with white, since at()
      // gives 0 above the image. A repeated row needs no pixel bits.
      E.Encode(Stats, pdfbase::jbig2::kGenericTypicalContext[T], int(same) ^ ltp);
      ltp = int(same);
      if (ltp) continue;
    }
    for (int x = 0; x < Img.w; ++x) {
      // A skipped cell is still read as a neighbour by later contexts. It should be 0 in Img,
      // because that is the value a decoder gives it.
      if (Skip && Skip->at(x, y)) continue;
      E.Encode(Stats, GenericContext(Img, x, y, T, At), Img.at(x, y));
    }
  }
}

inline uint32_t RefinementContext(const Image& Cur, const Image& Ref, int x, int y, int64_t Dx, int64_t Dy, int T,
                                  const int* At) {
  // (Dx, Dy) is where the reference's origin lies in the new bitmap: with Dx = 2, pixel x = 5 is
  // matched with reference column 3.
  const int64_t rx = x - Dx, ry = y - Dy;
  auto c = [&](int dx, int dy) { return uint32_t(Cur.at(int64_t(x) + dx, int64_t(y) + dy)); };
  auto r = [&](int dx, int dy) { return uint32_t(Ref.at(rx + dx, ry + dy)); };
  // Template 0 combines 13 pixels, with At[0..1] moving one in the new bitmap and At[2..3] one in
  // the reference. Template 1 has 10 fixed pixels and never touches At, so At matters only for
  // template 0.
  if (T == 0) {
    return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(At[0], At[1]) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
           r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 |
           r(At[2], At[3]) << 12;
  }
  return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 | r(1, 0) << 6 |
         r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
}

// The value typical prediction gives a pixel from its reference neighbourhood, or -1.
inline int TypicalValue(const Image& Ref, int64_t rx, int64_t ry) {
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum += Ref.at(rx + dx, ry + dy);
  // A pixel is predicted only if its whole 3x3 neighbourhood agrees. Outside the reference counts
  // as 0, so black is never predicted on the reference's border.
  return sum == 0 ? 0 : sum == 9 ? 1 : -1;
}

inline void EncodeRefinement(MQEncoder& E, std::vector<uint8_t>& Stats, const Image& Img, const Image& Ref, int64_t Dx,
                             int64_t Dy, int T, const int* At, bool Tpgron) {
  int ltp = 0;
  for (int y = 0; y < Img.h; ++y) {
    if (Tpgron) {
      bool typical = true;
      for (int x = 0; x < Img.w && typical; ++x) {
        const int v = TypicalValue(Ref, x - Dx, y - Dy);
        // Pixels without a prediction cannot spoil a row; one wrong prediction does, as that pixel
        // would then be left out and decode to the wrong value.
        typical = v < 0 || v == Img.at(x, y);
      }
      E.Encode(Stats, pdfbase::jbig2::kRefinementTypicalContext[T], int(typical) ^ ltp);
      ltp = int(typical);
    }
    for (int x = 0; x < Img.w; ++x) {
      // Unlike in generic coding, a typical row is not skipped whole: pixels whose neighbourhood
      // is mixed are still coded.
      if (ltp && TypicalValue(Ref, x - Dx, y - Dy) >= 0) continue;
      E.Encode(Stats, RefinementContext(Img, Ref, x, y, Dx, Dy, T, At), Img.at(x, y));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// MMR

inline void PutCode(BitWriter& W, const pdfbase::ccittcodes::TCCITTCodeWord& C) { W.Put(C.Code, C.Bits); }

inline void PutRun(BitWriter& W, int64_t Run, bool Black) {
  namespace cc = pdfbase::ccittcodes;
  // Entry 12 stands for 1792 + 12 * 64 = 2560 pixels. The loop stops below 2624 because one
  // make-up code and one terminating code can cover up to 2560 + 63. A run of 5200 takes 2560
  // twice, then 64, then the terminating code for 16.
  while (Run >= 2560 + 64) {
    PutCode(W, cc::ExtendedMakeUp[12]);
    Run -= 2560;
  }
  if (Run >= 64) {
    const int64_t m = (Run / 64) * 64;
    if (m <= 1728) {
      PutCode(W, (Black ? cc::BlackMakeUp : cc::WhiteMakeUp)[m / 64 - 1]);
    } else {
      PutCode(W, cc::ExtendedMakeUp[(m - 1792) / 64]);
    }
    Run -= m;
  }
  // The terminating code is written even for 0, because it is what ends a run. The loops above
  // leave Run between 0 and 63.
  PutCode(W, (Black ? cc::BlackTerminating : cc::WhiteTerminating)[Run]);
}

// T.6 coding of the image, each row against the one above (white above the first); EndOfBlock adds
// the end-of-block code. The result is byte-padded.
inline Bytes EncodeMMR(const Image& Img, bool EndOfBlock) {
  namespace cc = pdfbase::ccittcodes;
  BitWriter W;
  auto px = [&](int64_t x, int y) { return (y < 0 || x < 0) ? 0 : Img.at(x, y); };
  // Next changing element after position A (exclusive) on row Y, of colour (pixel value) Colour, or
  // any colour when Colour < 0.
  auto next = [&](int64_t A, int Y, int Colour) {
    // Starting from A = -1 includes column 0, whose left neighbour counts as white, so a row that
    // begins black has a change there. With no change left, the result is the image width.
    for (int64_t x = std::max<int64_t>(A + 1, 0); x < Img.w; ++x) {
      if (px(x, Y) != px(x - 1, Y) && (Colour < 0 || px(x, Y) == Colour)) return x;
    }
    return int64_t(Img.w);
  };
  for (int y = 0; y < Img.h; ++y) {
    int64_t a0 = -1;
    int color = 0;
    while (a0 < Img.w) {
      // a1 and a2 are the next two changes on this row; b1 is the next change on the row above to
      // the colour opposite the current one, and b2 the change after it.
      const int64_t a1 = next(a0, y, 1 - color);
      const int64_t a2 = next(a1, y, color);
      const int64_t b1 = next(a0, y - 1, 1 - color);
      const int64_t b2 = next(b1, y - 1, -1);
      // Pass mode: the run above ends before this row changes, so coding moves on to b2 with the
      // colour unchanged.
      if (b2 < a1) {
        PutCode(W, cc::ModeCodes[0]);
        a0 = b2;
      } else if (std::llabs(a1 - b1) <= 3) {
        const int d = int(a1 - b1);
        // Looks up the vertical mode by its signed distance: a1 one column right of b1 is
        // ModeVertical0 + 1. The change is now coded, so the colour flips.
        for (const auto& m : cc::ModeCodes) {
          if (m.Value == cc::ModeVertical0 + d) PutCode(W, m);
        }
        a0 = a1;
        color ^= 1;
      } else {
        PutCode(W, cc::ModeCodes[1]);
        // Horizontal mode codes two runs, so the colour stays as it was. The start is clamped
        // because a0 is -1 at the start of a row. With columns 2 to 4 black in a row of 8 under a
        // white one, a1 = 2 and b1 = 8 are too far apart: a white run of 2 and a black run of 3
        // follow, and a0 becomes 5.
        PutRun(W, a1 - std::max<int64_t>(a0, 0), color == 1);
        PutRun(W, a2 - a1, color == 0);
        a0 = a2;
      }
    }
  }
  if (EndOfBlock) {
    W.Put(1, 12);
    W.Put(1, 12);
  }
  return W.Done();
}

// ---------------------------------------------------------------------------------------------
// Huffman coding with a decoder table

inline void PutHuffman(BitWriter& W, const pdfbase::jbig2::THuffmanTable& T, int64_t V, bool OutOfBand = false) {
  using K = pdfbase::jbig2::THuffmanRowKind;
  // The first row that matches wins. A normal row covers 2^rangeLength values from rangeLow; the
  // open-ended rows take everything below or above their limit.
  for (const auto& r : T.rows) {
    const bool match = OutOfBand ? r.kind == K::OutOfBand
                       : r.kind == K::Normal
                           ? V >= r.rangeLow && V < int64_t(r.rangeLow) + (int64_t(1) << r.rangeLength)
                       : r.kind == K::Lower ? V <= r.rangeLow
                       : r.kind == K::Upper ? V >= r.rangeLow
                                            : false;
    if (!match) continue;
    W.Put(r.code, r.prefixLength);
    if (r.kind == K::Normal) W.Put(uint64_t(V - r.rangeLow), r.rangeLength);
    // The lower range counts downwards from rangeLow, so the 32-bit offset is never negative.
    if (r.kind == K::Lower) W.Put(uint64_t(r.rangeLow - V), 32);
    if (r.kind == K::Upper) W.Put(uint64_t(V - r.rangeLow), 32);
    return;
  }
  std::abort();  // the test asked for a value the table cannot code
}

// ---------------------------------------------------------------------------------------------
// Segments

struct Segment {
  uint32_t number = 0;
  int type = 0;
  std::vector<uint32_t> refs;
  uint32_t page = 1;
  Bytes data;
  bool unknownLength = false;
};

inline Segment Seg(uint32_t Number, int Type, Bytes Data, std::vector<uint32_t> Refs = {}, uint32_t Page = 1) {
  Segment s;
  s.number = Number;
  s.type = Type;
  s.data = std::move(Data);
  s.refs = std::move(Refs);
  s.page = Page;
  return s;
}

inline Bytes Frame(const Segment& S) {
  Bytes b;
  PutU32(b, S.number);
  // Bit 6 announces a four-byte page number, and must agree with the width chosen below where the
  // page is written.
  PutU8(b, uint32_t(S.type) | (S.page > 255 ? 0x40 : 0));
  if (S.refs.size() <= 4) {
    // Up to four references, the count sits in the top three bits of a single byte, with the
    // retention flags left 0.
    PutU8(b, uint32_t(S.refs.size()) << 5);
  } else {
    // The long form marks itself with 7 in the top three bits and keeps the count in the other 29.
    // Flag bytes follow, one bit for each reference and one for the segment itself: 5 references
    // need one byte, 8 need two.
    PutU32(b, (7u << 29) | uint32_t(S.refs.size()));
    for (size_t i = 0; i < (S.refs.size() + 8) / 8; ++i) PutU8(b, 0);
  }
  for (uint32_t r : S.refs) {
    // The width of a reference depends on this segment's own number, as a segment may refer only
    // to lower ones. Up to number 256 each reference therefore fits in one byte.
    if (S.number <= 256) {
      PutU8(b, r);
    } else if (S.number <= 65536) {
      PutU16(b, r);
    } else {
      PutU32(b, r);
    }
  }
  if (S.page > 255) {
    PutU32(b, S.page);
  } else {
    PutU8(b, S.page);
  }
  // With unknownLength the field holds all ones and the data must mark its own end.
  PutU32(b, S.unknownLength ? 0xFFFFFFFFu : uint32_t(S.data.size()));
  return b + S.data;
}

inline Bytes PageInfo(uint32_t W, uint32_t H, int DefaultPixel = 0, uint32_t Striping = 0, int Flags = 0) {
  Bytes b;
  PutU32(b, W);
  PutU32(b, H);
  // Two zero fields leave the horizontal and vertical resolution unknown.
  PutU32(b, 0);
  PutU32(b, 0);
  PutU8(b, uint32_t(Flags | (DefaultPixel << 2)));
  PutU16(b, Striping);
  return b;
}

inline Bytes RegionInfo(uint32_t W, uint32_t H, int32_t X, int32_t Y, int Op) {
  Bytes b;
  PutU32(b, W);
  PutU32(b, H);
  PutU32(b, uint32_t(X));
  PutU32(b, uint32_t(Y));
  PutU8(b, uint32_t(Op));
  return b;
}

inline void PutAt(Bytes& b, const int* At, int Pairs) {
  for (int i = 0; i < Pairs; ++i) {
    // Offsets are single signed bytes, so -1 is written as 0xFF; values must lie within -128 to
    // 127.
    PutU8(b, uint32_t(int8_t(At[2 * i])));
    PutU8(b, uint32_t(int8_t(At[2 * i + 1])));
  }
}

// A generic region's data part, arithmetic coded.
inline Bytes GenericRegionData(const Image& Img, int32_t X, int32_t Y, int Op, int T, const int* At, bool Tpgdon) {
  Bytes b = RegionInfo(uint32_t(Img.w), uint32_t(Img.h), X, Y, Op);
  // Bit 0 stays 0 for arithmetic coding, bits 1 and 2 hold the template and bit 3 typical
  // prediction. Template 2 with prediction gives 0x0C.
  PutU8(b, uint32_t((T << 1) | (Tpgdon ? 8 : 0)));
  PutAt(b, At, T == 0 ? 4 : 1);
  MQEncoder e;
  std::vector<uint8_t> stats(1 << 16);
  EncodeGeneric(e, stats, Img, T, At, Tpgdon);
  return b + e.Finish();
}

// A generic region's data part, MMR coded.
inline Bytes MMRRegionData(const Image& Img, int32_t X, int32_t Y, int Op, bool EndOfBlock) {
  Bytes b = RegionInfo(uint32_t(Img.w), uint32_t(Img.h), X, Y, Op);
  // Bit 0 selects MMR; no adaptive pixels follow, since this coding has no templates.
  PutU8(b, 1);
  return b + EncodeMMR(Img, EndOfBlock);
}

// Frames the segments in the given order and adds no file header.
inline Bytes Concat(const std::vector<Segment>& Segments) {
  Bytes b;
  for (const auto& s : Segments) b += Frame(s);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Text regions and symbol dictionaries

// Integers through the arithmetic integer procedures or through a Huffman table.
struct ValueWriter {
  bool huffman = false;
  MQEncoder* mq = nullptr;
  Contexts* cx = nullptr;
  BitWriter* bits = nullptr;

  void Int(pdfbase::jbig2::TIntegerProc P, const pdfbase::jbig2::THuffmanTable* T, int64_t V) {
    if (huffman) {
      PutHuffman(*bits, *T, V);
    } else {
      mq->EncodeInt(cx->I(P), V);
    }
  }
  void OutOfBand(pdfbase::jbig2::TIntegerProc P, const pdfbase::jbig2::THuffmanTable* T) {
    if (huffman) {
      PutHuffman(*bits, *T, 0, true);
    } else {
      mq->EncodeInt(cx->I(P), 0, true);
    }
  }
};

struct Refine {
  int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
  Image target;  // (symbol width + rdw) x (symbol height + rdh)
};
struct Instance {
  int64_t s = 0;  // DFS for a strip's first instance, IDS before the others
  int64_t t = 0;  // CURT
  uint32_t id = 0;
  std::optional<Refine> refine;
};
struct Strip {
  int64_t dt = 0;
  std::vector<Instance> instances;
};

struct TextSpec {
  bool huffman = false, refine = false, transposed = false;
  int logStrips = 0, corner = 1, combOp = 0, defPixel = 0, dsOffset = 0, rtmpl = 0;
  int rat[4] = {-1, -1, -1, -1};
  int fsSel = 0, dsSel = 0, dtSel = 0, rdwSel = 0, rdhSel = 0, rdxSel = 0, rdySel = 0, rsizeSel = 0;
  int64_t firstDt = 0;
  std::vector<Strip> strips;
  std::vector<uint8_t> codeLengths;  // Huffman symbol ID code lengths, one per symbol

  uint32_t Count() const {
    uint32_t n = 0;
    for (const auto& s : strips) n += uint32_t(s.instances.size());
    return n;
  }
};

inline const pdfbase::jbig2::THuffmanTable* Std(int N) { return &pdfbase::jbig2::StandardHuffmanTable(N); }

// Smallest n with 2^n >= Count: 5 symbols need 3 bits, while 0 or 1 symbol needs none.
inline int CodeLengthFor(uint64_t Count) {
  int n = 0;
  while ((uint64_t(1) << n) < Count) ++n;
  return n;
}

// The instance data of a text region (or of an aggregate symbol), after any symbol ID table.
inline void WriteInstances(ValueWriter& W, const TextSpec& S, const std::vector<Image>& Symbols,
                           const pdfbase::jbig2::THuffmanTable* IdTable, int CodeLength) {
  using namespace pdfbase::jbig2;
  // The selectors pick standard tables: fsSel 6 or 7, dsSel 0 to 2 for 8 to 10, dtSel 0 to 2 for
  // 11 to 13.
  const THuffmanTable* fs = Std(S.fsSel ? 7 : 6);
  const THuffmanTable* ds = Std(8 + S.dsSel);
  const THuffmanTable* dt = Std(11 + S.dtSel);
  auto rd = [](int Sel) { return Std(Sel ? 15 : 14); };
  W.Int(IADT, dt, S.firstDt);
  for (const auto& strip : S.strips) {
    W.Int(IADT, dt, strip.dt);
    for (size_t i = 0; i < strip.instances.size(); ++i) {
      const Instance& in = strip.instances[i];
      W.Int(i == 0 ? IAFS : IADS, i == 0 ? fs : ds, in.s);
      // With strips one row high there is no position inside the strip to send. In Huffman mode t
      // is written in logStrips bits, so it must be below 2^logStrips.
      if (S.logStrips) {
        if (W.huffman) {
          W.bits->Put(uint64_t(in.t), S.logStrips);
        } else {
          W.mq->EncodeInt(W.cx->I(IAIT), in.t);
        }
      }
      if (!W.huffman) {
        W.mq->EncodeIAID(W.cx->iaid, in.id, CodeLength);
      } else if (IdTable) {
        // A text region brings its own ID table; an aggregate symbol passes none and uses plain
        // fixed-length IDs.
        PutHuffman(*W.bits, *IdTable, in.id);
      } else {
        W.bits->Put(in.id, CodeLength);
      }
      if (!S.refine) continue;
      const int ri = in.refine ? 1 : 0;
      if (W.huffman) {
        W.bits->Put(uint64_t(ri), 1);
      } else {
        W.mq->EncodeInt(W.cx->I(IARI), ri);
      }
      if (!ri) continue;
      const Refine& r = *in.refine;
      W.Int(IARDW, rd(S.rdwSel), r.rdw);
      W.Int(IARDH, rd(S.rdhSel), r.rdh);
      W.Int(IARDX, rd(S.rdxSel), r.rdx);
      W.Int(IARDY, rd(S.rdySel), r.rdy);
      // The shift rounds down for negative differences too: rdw = -1 contributes -1, where a
      // division by 2 would give 0. The decoder must derive the same offset.
      const int64_t dx = (r.rdw >> 1) + r.rdx, dy = (r.rdh >> 1) + r.rdy;
      if (W.huffman) {
        // In Huffman mode each refinement is a separate arithmetic stream, preceded by its byte
        // count and aligned by Raw. The coder restarts, but the refinement statistics in cx carry
        // on from one instance to the next.
        MQEncoder e;
        EncodeRefinement(e, W.cx->refinement, r.target, Symbols[in.id], dx, dy, S.rtmpl, S.rat, false);
        const Bytes b = e.Finish();
        PutHuffman(*W.bits, *Std(1), int64_t(b.size()));
        W.bits->Raw(b);
      } else {
        EncodeRefinement(*W.mq, W.cx->refinement, r.target, Symbols[in.id], dx, dy, S.rtmpl, S.rat, false);
      }
    }
    // Out of band in place of the next IDS ends the strip.
    W.OutOfBand(IADS, ds);
  }
}

// The symbol ID code lengths, run-length coded with 35 run codes (a complete code: 29 of 5 bits and 6
// of 6 bits).
inline void WriteSymbolCodeLengths(BitWriter& B, const std::vector<uint8_t>& Lengths) {
  std::vector<uint8_t> runLengths(35, 5);
  std::fill(runLengths.begin() + 29, runLengths.end(), 6);
  for (uint8_t l : runLengths) B.Put(l, 4);
  const pdfbase::jbig2::THuffmanTable runs = pdfbase::jbig2::BuildCodeTable(runLengths);
  size_t i = 0;
  while (i < Lengths.size()) {
    size_t same = 1;
    while (i + same < Lengths.size() && Lengths[i + same] == Lengths[i]) ++same;
    size_t used = 1;
    // Zero runs use code 34 for 11 to 138 and code 33 for 3 to 10; code 32 repeats the previous
    // length 3 to 6 times. Five zeros followed by four 3s become code 33 with 2, then a literal 3,
    // then code 32 with 0.
    if (Lengths[i] == 0 && same >= 11) {
      used = std::min<size_t>(same, 138);
      PutHuffman(B, runs, 34);
      B.Put(used - 11, 7);
    } else if (Lengths[i] == 0 && same >= 3) {
      used = std::min<size_t>(same, 10);
      PutHuffman(B, runs, 33);
      B.Put(used - 3, 3);
    } else if (i > 0 && Lengths[i - 1] == Lengths[i] && same >= 3) {
      used = std::min<size_t>(same, 6);
      PutHuffman(B, runs, 32);
      B.Put(used - 3, 2);
    } else {
      PutHuffman(B, runs, Lengths[i]);
    }
    i += used;
  }
  // The instance data begins on a byte boundary.
  B.Align();
}

inline Bytes TextRegionData(const TextSpec& S, uint32_t W, uint32_t H, int32_t X, int32_t Y, int Op,
                            const std::vector<Image>& Symbols) {
  Bytes b = RegionInfo(W, H, X, Y, Op);
  // dsOffset is a signed five-bit field, so the mask turns -1 into 31 and keeps it out of the
  // template bit above.
  PutU16(b, uint32_t((S.huffman ? 1 : 0) | (S.refine ? 2 : 0) | (S.logStrips << 2) | (S.corner << 4) |
                     (S.transposed ? 64 : 0) | (S.combOp << 7) | (S.defPixel << 9) | ((S.dsOffset & 31) << 10) |
                     (S.rtmpl << 15)));
  if (S.huffman) {
    PutU16(b, uint32_t(S.fsSel | (S.dsSel << 2) | (S.dtSel << 4) | (S.rdwSel << 6) | (S.rdhSel << 8) |
                       (S.rdxSel << 10) | (S.rdySel << 12) | (S.rsizeSel << 14)));
  }
  if (S.refine && S.rtmpl == 0) PutAt(b, S.rat, 2);
  PutU32(b, S.Count());
  const int codeLength = CodeLengthFor(Symbols.size());
  Contexts cx(codeLength);
  // codeLengths needs one entry per symbol, with a usable code for each ID the instances name.
  // Table and instance data share one bit stream.
  if (S.huffman) {
    BitWriter bits;
    WriteSymbolCodeLengths(bits, S.codeLengths);
    const pdfbase::jbig2::THuffmanTable ids = pdfbase::jbig2::BuildCodeTable(S.codeLengths);
    ValueWriter w{true, nullptr, &cx, &bits};
    WriteInstances(w, S, Symbols, &ids, codeLength);
    return b + bits.Done();
  }
  MQEncoder e;
  ValueWriter w{false, &e, &cx, nullptr};
  WriteInstances(w, S, Symbols, nullptr, codeLength);
  return b + e.Finish();
}

// One new symbol of a dictionary: a plain bitmap, or (refinement/aggregate dictionaries) either a
// refinement of an earlier symbol (one instance) or an aggregate of several (a text region).
struct NewSymbol {
  Image img;  // the symbol as it decodes (the target of a refinement)
  int instances = 1;
  // Index into the input symbols followed by the new ones in coding order, and it must name a
  // symbol that comes earlier. Used with rdx and rdy when instances is 1; otherwise aggregate
  // describes the symbol.
  uint32_t refId = 0;
  int64_t rdx = 0, rdy = 0;
  TextSpec aggregate;
};

struct DictSpec {
  bool huffman = false, refagg = false;
  int tmpl = 0;
  int at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  int rtmpl = 0;
  int rat[4] = {-1, -1, -1, -1};
  int dhSel = 0, dwSel = 0;
  bool ccUsed = false, ccRetained = false;
  bool mmrCollective = false;
  std::vector<std::vector<NewSymbol>> classes;  // each height class: symbols of one height
  // Run lengths over input and new symbols that alternate between left out and exported, starting
  // with left out. To export only the 3 new symbols after 2 inputs, use 2, 3 with numExported = 3.
  std::vector<int64_t> exportRuns;
  uint32_t numExported = 0;
};

// Dictionary data; Inputs are the symbols of the referred-to dictionaries, Stats the statistics a
// dictionary with ccUsed starts from (and leaves for the next).
inline Bytes SymbolDictionaryData(const DictSpec& D, const std::vector<Image>& Inputs, Contexts* Shared = nullptr) {
  using namespace pdfbase::jbig2;
  Bytes b;
  PutU16(b, uint32_t((D.huffman ? 1 | (D.dhSel << 2) | (D.dwSel << 4) : 0) | (D.refagg ? 2 : 0) | (D.ccUsed ? 256 : 0) |
                     (D.ccRetained ? 512 : 0) | (D.tmpl << 10) | (D.rtmpl << 12)));
  if (!D.huffman) PutAt(b, D.at, D.tmpl == 0 ? 4 : 1);
  if (D.refagg && D.rtmpl == 0) PutAt(b, D.rat, 2);
  uint32_t numNew = 0;
  for (const auto& c : D.classes) numNew += uint32_t(c.size());
  PutU32(b, D.numExported);
  PutU32(b, numNew);
  // IDs are sized for the inputs plus every new symbol, including those not yet coded, so the
  // length stays the same throughout the dictionary.
  const int codeLength = CodeLengthFor(Inputs.size() + numNew);
  Contexts local(codeLength);
  Contexts& cx = Shared ? *Shared : local;
  // Integer and ID statistics restart for each dictionary, and the ID array is resized to the new
  // code length. Only the generic and refinement statistics can carry over through Shared.
  cx.iaid.assign(size_t(1) << (codeLength + 1), 0);
  for (auto& s : cx.iax) s.assign(512, 0);
  // Without ccUsed even a Shared object is cleared first; it then holds this dictionary's
  // statistics for the next one.
  if (!D.ccUsed) {
    std::fill(cx.generic.begin(), cx.generic.end(), 0);
    std::fill(cx.refinement.begin(), cx.refinement.end(), 0);
  }
  MQEncoder e;
  BitWriter bits;
  ValueWriter w{D.huffman, &e, &cx, &bits};
  const THuffmanTable* dh = Std(D.huffman && D.dhSel ? 5 : 4);
  const THuffmanTable* dw = Std(D.huffman && D.dwSel ? 3 : 2);
  std::vector<Image> all = Inputs;
  int64_t height = 0;
  for (const auto& cls : D.classes) {
    // A height class must not be empty. Heights are sent as differences, so classes of height 8
    // and 12 send 8 and 4.
    const int h = cls.front().img.h;
    w.Int(IADH, dh, h - height);
    height = h;
    // Widths are differences as well and start again from 0 in each class: 5, 9, 7 are sent as 5,
    // 4, -2.
    int64_t width = 0;
    Image collective;
    std::vector<Image> pending;
    for (const auto& sym : cls) {
      w.Int(IADW, dw, sym.img.w - width);
      width = sym.img.w;
      // Here only the widths are sent per symbol; the bitmaps wait until the class is complete and
      // are then coded as one.
      if (D.huffman && !D.refagg) {
        pending.push_back(sym.img);
        continue;
      }
      if (!D.refagg) {
        EncodeGeneric(e, cx.generic, sym.img, D.tmpl, D.at, false);
      } else {
        w.Int(IAAI, Std(1), sym.instances);
        if (sym.instances == 1) {
          if (D.huffman) {
            bits.Put(sym.refId, codeLength);
            PutHuffman(bits, *Std(15), sym.rdx);
            PutHuffman(bits, *Std(15), sym.rdy);
            MQEncoder r;
            EncodeRefinement(r, cx.refinement, sym.img, all[sym.refId], sym.rdx, sym.rdy, D.rtmpl, D.rat, false);
            const Bytes rb = r.Finish();
            PutHuffman(bits, *Std(1), int64_t(rb.size()));
            bits.Raw(rb);
          } else {
            e.EncodeIAID(cx.iaid, sym.refId, codeLength);
            e.EncodeInt(cx.I(IARDX), sym.rdx);
            e.EncodeInt(cx.I(IARDY), sym.rdy);
            EncodeRefinement(e, cx.refinement, sym.img, all[sym.refId], sym.rdx, sym.rdy, D.rtmpl, D.rat, false);
          }
        } else {
          // The dictionary's refinement template and pixels override those in the spec, and the
          // four selectors are set to 1 for table 15. The instances can refer only to symbols
          // already in all.
          TextSpec t = sym.aggregate;
          t.refine = true;
          t.rtmpl = D.rtmpl;
          std::copy(D.rat, D.rat + 4, t.rat);
          t.rdwSel = t.rdhSel = t.rdxSel = t.rdySel = 1;
          WriteInstances(w, t, all, nullptr, codeLength);
        }
      }
      all.push_back(sym.img);
    }
    // Out of band in place of a width ends the height class, and in the plain Huffman case it must
    // precede the collective bitmap.
    w.OutOfBand(IADW, dw);
    if (D.huffman && !D.refagg) {
      int64_t total = 0;
      for (const auto& p : pending) total += p.w;
      // The class's symbols are laid side by side from left to right. The decoder cuts them apart
      // again using the widths already sent.
      collective = Image(int(total), h);
      int64_t x = 0;
      for (const auto& p : pending) {
        for (int yy = 0; yy < h; ++yy)
          for (int xx = 0; xx < p.w; ++xx) collective.set(int(x + xx), yy, p.at(xx, yy));
        x += p.w;
        all.push_back(p);
      }
      if (D.mmrCollective) {
        const Bytes m = EncodeMMR(collective, false);
        PutHuffman(bits, *Std(1), int64_t(m.size()));
        bits.Raw(m);
      } else {
        // A size of 0 announces uncompressed rows, whose length follows from the total width and
        // the height.
        PutHuffman(bits, *Std(1), 0);
        bits.Align();
        const auto packed = Pack(collective);
        bits.Raw(Bytes(packed.begin(), packed.end()));
      }
    }
  }
  for (int64_t run : D.exportRuns) w.Int(IAEX, Std(1), run);
  // Only the coder chosen by D.huffman received this dictionary's values, so only its output is
  // appended.
  return b + (D.huffman ? bits.Done() : e.Finish());
}

}  // namespace jbig2test
