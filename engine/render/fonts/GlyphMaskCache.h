// Coverage masks of glyphs as a device painted them, kept so that a glyph shown again at the same
// size, turn and sub-pixel position is laid on the page instead of being outlined and filled again.
// One cache serves a document's fonts (it lives in the font collection, used by one thread at a
// time), or the documents of one thread that share it (fonts then named by their content); it keeps
// at most its byte bound and lets the least recently used masks go first. A mask is never changed
// once made: caches of several threads hold the very same one, made once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/render/devices/state/GlyphMask.h"

namespace engine {

// Sub-pixel steps of a glyph's origin along each axis: the origin moves by at most half a step.
constexpr int32_t kGlyphMaskSubpixels = 4;

struct TPDFGlyphMaskKey {
  uint64_t Font = 0;                  // the font record's serial, or the first half of its content digest
  uint64_t FontCheck = 0;             // the digest's second half (never 0); 0 with a serial
  std::string Glyph;                  // the glyph key text showing built
  double A = 0, B = 0, C = 0, D = 0;  // glyph units to device pixels, without translation
  uint8_t SubX = 0, SubY = 0;         // the origin's sub-pixel step
  uint32_t Mode = 0;                  // the device's way of rasterizing (its kind, smoothing, offset)
  bool operator==(const TPDFGlyphMaskKey&) const = default;
};

struct TPDFGlyphMaskKeyHash {
  size_t operator()(const TPDFGlyphMaskKey& K) const;
};

class TPDFSharedGlyphMasks;

class TPDFGlyphMaskCache {
 public:
  // With Shared, masks of fonts named by content that this cache lacks are looked for there (and the
  // ones it makes are left there too), so threads that draw the same fonts make each mask once.
  explicit TPDFGlyphMaskCache(int64_t MaxBytes, std::shared_ptr<TPDFSharedGlyphMasks> Shared = nullptr);
  TPDFGlyphMaskCache(const TPDFGlyphMaskCache&) = delete;
  TPDFGlyphMaskCache& operator=(const TPDFGlyphMaskCache&) = delete;

  // The mask kept for Key (now the most recently used), nil when none is. The answer stays valid
  // until the next Find or Add (one found in the shared masks is kept here, letting older ones go).
  const TPDFGlyphMask* Find(const TPDFGlyphMaskKey& Key);
  // Keeps Mask for Key, letting older masks go until the bound holds; a mask larger than the whole
  // bound is not kept. The answer stays valid until the next Add.
  const TPDFGlyphMask* Add(TPDFGlyphMaskKey Key, TPDFGlyphMask Mask);
  // The same for a mask that other caches may hold too.
  const TPDFGlyphMask* Add(TPDFGlyphMaskKey Key, std::shared_ptr<const TPDFGlyphMask> Mask);
  // The same for Glyph, the glyph of Code of Key's font (one byte in a simple font, two in a
  // composite one; a code names the same glyph whenever the font is): one drawn before at this size,
  // turn and step is found by its code in one step, its text neither hashed nor compared. Key.Glyph
  // is set to Glyph only when it is not, for the AddByCode that keeps the mask made for it.
  const TPDFGlyphMask* FindByCode(TPDFGlyphMaskKey& Key, uint16_t Code, const std::string& Glyph);
  const TPDFGlyphMask* AddByCode(const TPDFGlyphMaskKey& Key, uint16_t Code, TPDFGlyphMask Mask);
  // The kept mask itself, for another cache to hold; nil when none is kept for Key.
  std::shared_ptr<const TPDFGlyphMask> Share(const TPDFGlyphMaskKey& Key);
  void Clear();
  // A font serial no other collection sharing this cache has.
  uint64_t NewFontSerial() { return ++lastSerial_; }

  int64_t Bytes() const { return bytes_; }
  int64_t MaxBytes() const { return maxBytes_; }
  size_t Count() const { return entries_.size(); }

 private:
  // On a boundary of the cache's lines: a look-up that finds its key reads the key, the mask and the
  // use count from one pair of lines, not from parts of three.
  struct alignas(64) TEntry {
    TPDFGlyphMaskKey Key;
    std::shared_ptr<const TPDFGlyphMask> Mask;
    int64_t Bytes = 0;
    size_t Hash = 0;
    uint64_t Used = 0;  // the use count at its last use
  };
  static int64_t EntryBytes(const TPDFGlyphMaskKey& Key, const TPDFGlyphMask& Mask);

  const TPDFGlyphMask* Keep(TPDFGlyphMaskKey Key, std::shared_ptr<const TPDFGlyphMask> Mask);
  // The entry of Key, or -1; Slot receives the place where the look-up ended.
  int64_t Locate(const TPDFGlyphMaskKey& Key, size_t Hash, size_t& Slot) const;
  // Lets the least recently used masks go until Needed more bytes fit and, so that this runs seldom,
  // at least a quarter of the masks have gone.
  void Evict(int64_t Needed);
  // Places every entry in a table of at least twice their count.
  void Reindex(size_t Capacity);

  // The masks of one font at one size, turn and way of rasterizing, by code and sub-pixel step:
  // the index + 1 of each one's entry (0 none). Codes go in blocks of 256 by their high byte, each
  // made when a code of it is first kept: a simple font has one, a composite one those its text
  // uses. Strikes go whenever entries move or go.
  static constexpr size_t kStrikeBlockSlots = size_t(256) * kGlyphMaskSubpixels * kGlyphMaskSubpixels;
  struct TStrike {
    uint64_t Font = 0, FontCheck = 0;
    double A = 0, B = 0, C = 0, D = 0;
    uint32_t Mode = 0;
    std::array<std::unique_ptr<uint32_t[]>, 256> Blocks;
    bool Fits(const TPDFGlyphMaskKey& K) const {
      return Font == K.Font && FontCheck == K.FontCheck && A == K.A && B == K.B && C == K.C && D == K.D &&
             Mode == K.Mode;
    }
  };
  static size_t StrikeSlot(const TPDFGlyphMaskKey& Key, uint16_t Code) {
    return size_t(Code & 0xFF) * kGlyphMaskSubpixels * kGlyphMaskSubpixels + size_t(Key.SubY) * kGlyphMaskSubpixels +
           size_t(Key.SubX);
  }
  TStrike& StrikeOf(const TPDFGlyphMaskKey& Key);
  // Records where Key's mask is kept in its strike, under Code.
  void Remember(const TPDFGlyphMaskKey& Key, uint16_t Code);
  void DropStrikes();

  int64_t maxBytes_;
  std::shared_ptr<TPDFSharedGlyphMasks> shared_;
  std::vector<std::unique_ptr<TStrike>> strikes_;
  TStrike* lastStrike_ = nullptr;
  int64_t bytes_ = 0;
  uint64_t lastSerial_ = 0;
  uint64_t uses_ = 0;
  std::vector<TEntry> entries_;
  // Open addressing over entries_: the hash's upper half beside the entry's index + 1 (0 free).
  std::vector<uint64_t> slots_;
};

// Masks of fonts named by their content, for the caches of several threads: each holds what it
// finds here, taken under the lock; the masks' bytes are made once and read by all.
class TPDFSharedGlyphMasks {
 public:
  explicit TPDFSharedGlyphMasks(int64_t MaxBytes) : masks_(MaxBytes) {}
  std::shared_ptr<const TPDFGlyphMask> Find(const TPDFGlyphMaskKey& Key);
  void Add(const TPDFGlyphMaskKey& Key, const std::shared_ptr<const TPDFGlyphMask>& Mask);

 private:
  std::mutex mutex_;
  TPDFGlyphMaskCache masks_;
};

}  // namespace engine
