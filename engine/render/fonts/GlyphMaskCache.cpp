#include "engine/render/fonts/GlyphMaskCache.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

namespace engine {

size_t TPDFGlyphMaskKeyHash::operator()(const TPDFGlyphMaskKey& K) const {
  size_t h = std::hash<std::string>()(K.Glyph);
  auto mix = [&h](uint64_t V) { h ^= size_t(V) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(K.Font);
  mix(K.FontCheck);
  mix(std::bit_cast<uint64_t>(K.A));
  mix(std::bit_cast<uint64_t>(K.B));
  mix(std::bit_cast<uint64_t>(K.C));
  mix(std::bit_cast<uint64_t>(K.D));
  mix(uint64_t(K.SubX) | uint64_t(K.SubY) << 8 | uint64_t(K.Mode) << 16);
  // Spread over every bit: the table takes its place from the low bits, and keys that differ only
  // in a sub-pixel step would otherwise land side by side.
  uint64_t x = h;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return size_t(x);
}

TPDFGlyphMaskCache::TPDFGlyphMaskCache(int64_t MaxBytes, std::shared_ptr<TPDFSharedGlyphMasks> Shared)
    : maxBytes_(MaxBytes), shared_(std::move(Shared)) {}

int64_t TPDFGlyphMaskCache::EntryBytes(const TPDFGlyphMaskKey& Key, const TPDFGlyphMask& Mask) {
  // The entry, its slots and the key's text count as well as the pixels (a mask other caches hold
  // too counts in each, so that each bound holds whichever of them lets it go last).
  constexpr int64_t kOverhead = sizeof(TEntry) + sizeof(TPDFGlyphMask) + 64;
  return kOverhead + int64_t(Key.Glyph.capacity()) + int64_t(Mask.Bits.capacity());
}

int64_t TPDFGlyphMaskCache::Locate(const TPDFGlyphMaskKey& Key, size_t Hash, size_t& Slot) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = uint64_t(Hash) >> 32;
  for (Slot = Hash & mask;; Slot = (Slot + 1) & mask) {
    const uint64_t s = slots_[Slot];
    if (s == 0) return -1;
    const size_t at = size_t(uint32_t(s)) - 1;
    if ((s >> 32) == tag && entries_[at].Key == Key) return int64_t(at);
  }
}

void TPDFGlyphMaskCache::Reindex(size_t Capacity) {
  size_t size = 16;
  while (size < Capacity || size < 2 * entries_.size()) size *= 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t slot = entries_[i].Hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = (uint64_t(entries_[i].Hash) >> 32) << 32 | uint64_t(i + 1);
  }
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Find(const TPDFGlyphMaskKey& Key) {
  const size_t hash = TPDFGlyphMaskKeyHash()(Key);
  size_t slot = 0;
  const int64_t at = Locate(Key, hash, slot);
  if (at < 0) {
    // Only content names mean the same font in another cache; serials are this cache's own.
    if (shared_ == nullptr || Key.FontCheck == 0) return nullptr;
    std::shared_ptr<const TPDFGlyphMask> found = shared_->Find(Key);
    return found ? Keep(Key, std::move(found)) : nullptr;
  }
  TEntry& e = entries_[size_t(at)];
  e.Used = ++uses_;
  return e.Mask.get();
}

TPDFGlyphMaskCache::TStrike& TPDFGlyphMaskCache::StrikeOf(const TPDFGlyphMaskKey& Key) {
  if (lastStrike_ != nullptr && lastStrike_->Fits(Key)) return *lastStrike_;
  for (const std::unique_ptr<TStrike>& s : strikes_)
    if (s->Fits(Key)) return *(lastStrike_ = s.get());
  // A page shows a few dozen fonts and sizes; past this many the strikes start afresh.
  constexpr size_t kMostStrikes = 64;
  if (strikes_.size() >= kMostStrikes) DropStrikes();
  auto s = std::make_unique<TStrike>();
  s->Font = Key.Font, s->FontCheck = Key.FontCheck, s->Mode = Key.Mode;
  s->A = Key.A, s->B = Key.B, s->C = Key.C, s->D = Key.D;
  strikes_.push_back(std::move(s));
  return *(lastStrike_ = strikes_.back().get());
}

void TPDFGlyphMaskCache::DropStrikes() {
  strikes_.clear();
  lastStrike_ = nullptr;
}

void TPDFGlyphMaskCache::Remember(const TPDFGlyphMaskKey& Key, uint16_t Code) {
  size_t slot = 0;
  const int64_t at = Locate(Key, TPDFGlyphMaskKeyHash()(Key), slot);
  if (at < 0) return;
  std::unique_ptr<uint32_t[]>& block = StrikeOf(Key).Blocks[Code >> 8];
  if (block == nullptr) block = std::make_unique<uint32_t[]>(kStrikeBlockSlots);
  block[StrikeSlot(Key, Code)] = uint32_t(at + 1);
}

const TPDFGlyphMask* TPDFGlyphMaskCache::FindByCode(TPDFGlyphMaskKey& Key, uint16_t Code, const std::string& Glyph) {
  const std::unique_ptr<uint32_t[]>& block = StrikeOf(Key).Blocks[Code >> 8];
  if (const uint32_t at = block != nullptr ? block[StrikeSlot(Key, Code)] : 0; at != 0) {
    TEntry& e = entries_[at - 1];
    e.Used = ++uses_;
    return e.Mask.get();
  }
  Key.Glyph = Glyph;
  const TPDFGlyphMask* found = Find(Key);
  if (found != nullptr) Remember(Key, Code);
  return found;
}

const TPDFGlyphMask* TPDFGlyphMaskCache::AddByCode(const TPDFGlyphMaskKey& Key, uint16_t Code, TPDFGlyphMask Mask) {
  const TPDFGlyphMask* kept = Add(Key, std::move(Mask));
  if (kept != nullptr) Remember(Key, Code);
  return kept;
}

std::shared_ptr<const TPDFGlyphMask> TPDFGlyphMaskCache::Share(const TPDFGlyphMaskKey& Key) {
  size_t slot = 0;
  const int64_t at = Locate(Key, TPDFGlyphMaskKeyHash()(Key), slot);
  if (at < 0) return nullptr;
  TEntry& e = entries_[size_t(at)];
  e.Used = ++uses_;
  return e.Mask;
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Add(TPDFGlyphMaskKey Key, TPDFGlyphMask Mask) {
  return Add(std::move(Key), std::make_shared<const TPDFGlyphMask>(std::move(Mask)));
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Add(TPDFGlyphMaskKey Key, std::shared_ptr<const TPDFGlyphMask> Mask) {
  if (Mask == nullptr) return nullptr;
  if (shared_ != nullptr && Key.FontCheck != 0) shared_->Add(Key, Mask);
  return Keep(std::move(Key), std::move(Mask));
}

void TPDFGlyphMaskCache::Evict(int64_t Needed) {
  std::vector<std::pair<uint64_t, size_t>> byUse;
  byUse.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) byUse.emplace_back(entries_[i].Used, i);
  std::sort(byUse.begin(), byUse.end());
  const size_t quarter = entries_.size() / 4;
  std::vector<bool> gone(entries_.size(), false);
  for (size_t n = 0; n < byUse.size() && (bytes_ + Needed > maxBytes_ || n < quarter); ++n) {
    gone[byUse[n].second] = true;
    bytes_ -= entries_[byUse[n].second].Bytes;
  }
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!gone[i]) {
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
  entries_.resize(kept);
  Reindex(0);
  DropStrikes();
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Keep(TPDFGlyphMaskKey Key, std::shared_ptr<const TPDFGlyphMask> Mask) {
  const int64_t size = EntryBytes(Key, *Mask);
  if (size > maxBytes_) return nullptr;
  const size_t hash = TPDFGlyphMaskKeyHash()(Key);
  size_t slot = 0;
  if (const int64_t at = Locate(Key, hash, slot); at >= 0) {
    TEntry& e = entries_[size_t(at)];
    if (bytes_ - e.Bytes + size <= maxBytes_) {
      bytes_ += size - e.Bytes;
      e.Mask = std::move(Mask);
      e.Bytes = size;
      e.Used = ++uses_;
      return e.Mask.get();
    }
    // The older mask under this key goes first.
    e.Used = 0;
    Evict(size);
  } else if (bytes_ + size > maxBytes_) {
    Evict(size);
  }
  if (entries_.capacity() == 0) {
    // Room for as many entries as the bound can hold, taken once: grown by doubling, the entries
    // would be moved again and again and twice their room touched on the way.
    // (A quarter million at most: a bound set beyond any real need reserves no more.)
    constexpr int64_t kMostReserved = int64_t(1) << 18;
    const TPDFGlyphMask None;
    entries_.reserve(size_t(std::min(maxBytes_ / EntryBytes(TPDFGlyphMaskKey(), None) + 1, kMostReserved)));
  }
  if (2 * (entries_.size() + 1) > slots_.size()) Reindex(2 * (entries_.size() + 1));
  Locate(Key, hash, slot);
  entries_.push_back(TEntry{std::move(Key), std::move(Mask), size, hash, ++uses_});
  slots_[slot] = (uint64_t(hash) >> 32) << 32 | uint64_t(entries_.size());
  bytes_ += size;
  return entries_.back().Mask.get();
}

void TPDFGlyphMaskCache::Clear() {
  DropStrikes();
  entries_.clear();
  slots_.clear();
  bytes_ = 0;
}

std::shared_ptr<const TPDFGlyphMask> TPDFSharedGlyphMasks::Find(const TPDFGlyphMaskKey& Key) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return masks_.Share(Key);
}

void TPDFSharedGlyphMasks::Add(const TPDFGlyphMaskKey& Key, const std::shared_ptr<const TPDFGlyphMask>& Mask) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (masks_.Find(Key) == nullptr) masks_.Add(Key, Mask);
}

}  // namespace engine
