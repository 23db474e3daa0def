/*
 * Reads TIFF and BigTIFF directories through a TTIFFReader, which takes its bytes from memory or
 * from a source. ReadTIFFEntry turns one entry into integers, reals or raw bytes, depending on its
 * field type. TIFFDirectoryChain collects directory offsets by following TIFFNextDirectory, which
 * finds the link right behind the entries that TIFFDirectorySize measures. BigTIFF counts and
 * offsets are capped to 32 bits as they are read.
 */
#include "pdfbase/codecs/TIFFDirectory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

namespace pdfbase {

namespace {

// Types 16 to 18 (LONG8, SLONG8, IFD8) are BigTIFF's.
const uint8_t kTypeSize[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 0, 0, 0, 8, 8, 8};

// A BigTIFF count or offset in 32 bits: one past 32 bits lies outside any data held in memory.
uint32_t Narrow(uint64_t V) { return V > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(V); }

}  // namespace

// A range that runs past the end is clipped, and one that starts there gives an empty string; the
// early return also keeps n_ - At from wrapping.
std::string TTIFFReader::Bytes(uint64_t At, uint64_t Len) const {
  if (At >= n_) return std::string();
  Len = std::min<uint64_t>(Len, n_ - At);
  if (d_ != nullptr) return std::string(reinterpret_cast<const char*>(d_ + At), size_t(Len));
  std::string Out(size_t(Len), '\0');
  source_->Read(At, Out.size(), Out.data());
  return Out;
}

// At must be below n_. Pages stay in pages_ once read, and lastPage_ with last_ spares the lookup
// while reads stay on one page.
uint8_t TTIFFReader::Paged(uint64_t At) const {
  const uint64_t Page = At / kPage;
  if (Page != lastPage_) {
    auto [It, Made] = pages_.try_emplace(Page);
    if (Made) {
      const uint64_t From = Page * kPage;
      It->second.resize(size_t(std::min(kPage, n_ - From)));
      try {
        source_->Read(From, It->second.size(), It->second.data());
      } catch (...) {
        // Without this, a failed read would leave a page that the next call takes as loaded.
        pages_.erase(It);
        throw;
      }
    }
    lastPage_ = Page;
    last_ = &It->second;
  }
  return static_cast<uint8_t>((*last_)[size_t(At - Page * kPage)]);
}

TTIFFEntry ReadTIFFEntry(const TTIFFReader& R, uint64_t At, bool BigTIFF) {
  TTIFFEntry e;
  e.Tag = R.U16(At);
  e.FieldType = R.U16(At + 2);
  e.Count = BigTIFF ? Narrow(R.U64(At + 4)) : R.U32(At + 4);
  e.Value = BigTIFF ? Narrow(R.U64(At + 12)) : R.U32(At + 8);
  if (e.Count == 0) {
    e.Integers.push_back(0);
    e.Reals.push_back(0);
    return e;
  }
  // The range test comes first because it keeps the index inside kTypeSize. An unknown type
  // returns with its header fields set and no values.
  if (e.FieldType == 0 || e.FieldType > (BigTIFF ? 18 : 12) || kTypeSize[e.FieldType] == 0) return e;
  const uint64_t size = kTypeSize[e.FieldType];
  const uint64_t total = uint64_t(e.Count) * size;
  const uint64_t inline_ = BigTIFF ? 8 : 4;
  // Three 2-byte values take 6 bytes: a classic entry holds only 4, so they lie at offset Value,
  // while a BigTIFF entry holds 8 and keeps them in place at At + 12.
  const uint64_t base = total <= inline_ ? At + (BigTIFF ? 12 : 8) : e.Value;
  // Values that do not lie inside the data in full are not read at all.
  if (!R.Has(base, total)) return e;
  const uint32_t n = e.Count;
  switch (e.FieldType) {
    case 2:
      // The last byte, a terminator in TIFF text, is left out, so a count of 1 gives empty Data.
      if (n > 1) e.Data = R.Bytes(base, n - 1);
      break;
    case 7:
      e.Data = R.Bytes(base, n);
      break;
    case 1:
    case 6:
      e.Integers.resize(n);
      for (uint32_t i = 0; i < n; ++i)
        e.Integers[i] = e.FieldType == 1 ? R.U8(base + i) : static_cast<int8_t>(R.U8(base + i));
      break;
    case 3:
    case 8:
      e.Integers.resize(n);
      for (uint32_t i = 0; i < n; ++i)
        e.Integers[i] =
            e.FieldType == 3 ? R.U16(base + 2 * uint64_t(i)) : static_cast<int16_t>(R.U16(base + 2 * uint64_t(i)));
      break;
    case 4:
    case 9:
      e.Integers.resize(n);
      // Type 4 values from 0x80000000 up come out negative; a cast back to uint32_t restores them.
      for (uint32_t i = 0; i < n; ++i) e.Integers[i] = static_cast<int32_t>(R.U32(base + 4 * uint64_t(i)));
      break;
    case 5:
    case 10:
      e.Reals.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = R.U32(base + 8 * uint64_t(i)), b = R.U32(base + 8 * uint64_t(i) + 4);
        if (b == 0)
          e.Reals[i] = 0;
        else if (e.FieldType == 5)
          e.Reals[i] = double(a) / double(b);
        else
          e.Reals[i] = double(static_cast<int32_t>(a)) / double(static_cast<int32_t>(b));
      }
      break;
    case 11:
      e.Reals.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = R.U32(base + 4 * uint64_t(i));
        float f;
        std::memcpy(&f, &v, 4);
        e.Reals[i] = f;
      }
      break;
    case 16:
    case 17:
    case 18:
      e.Integers.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        // Signed values are clamped to the int32_t range, so 2^40 becomes INT32_MAX. Unsigned ones
        // are capped at 0xFFFFFFFF, which is stored as -1.
        const uint64_t v = R.U64(base + 8 * uint64_t(i));
        e.Integers[i] = e.FieldType == 17 ? static_cast<int32_t>(std::clamp<int64_t>(int64_t(v), INT32_MIN, INT32_MAX))
                                          : static_cast<int32_t>(Narrow(v));
      }
      break;
    case 12:
      e.Reals.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        uint64_t v = R.U64(base + 8 * uint64_t(i));
        double d;
        std::memcpy(&d, &v, 8);
        e.Reals[i] = d;
      }
      break;
  }
  return e;
}

// Covers the entry count and the entries but not the link after them: 10 entries take 122 bytes,
// or 208 in BigTIFF.
uint64_t TIFFDirectorySize(const TTIFFReader& R, uint64_t At, bool BigTIFF) {
  return BigTIFF ? 8 + 20 * uint64_t(Narrow(R.U64(At))) : 2 + 12 * uint64_t(R.U16(At));
}

uint32_t TIFFNextDirectory(const TTIFFReader& R, uint64_t At, bool BigTIFF) {
  const uint64_t Next = At + TIFFDirectorySize(R, At, BigTIFF);
  return BigTIFF ? Narrow(R.U64(Next)) : R.U32(Next);
}

std::vector<uint32_t> TIFFDirectoryChain(const TTIFFReader& R, uint32_t First, size_t MaxCount, bool BigTIFF) {
  std::vector<uint32_t> Chain;
  std::set<uint32_t> Seen;
  // Inserting into Seen ends a chain that loops: offsets 8, 200, 8 give just 8 and 200. A zero
  // offset, one outside the data or MaxCount ends it as well.
  for (uint32_t Off = First; Off != 0 && R.Has(Off, 2) && Chain.size() < MaxCount && Seen.insert(Off).second;) {
    Chain.push_back(Off);
    Off = TIFFNextDirectory(R, Off, BigTIFF);
  }
  return Chain;
}

}  // namespace pdfbase
