#include "engine/render/fonts/GlyphMaskCache.h"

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
  return h;
}

TPDFGlyphMaskCache::TPDFGlyphMaskCache(int64_t MaxBytes, std::shared_ptr<TPDFSharedGlyphMasks> Shared)
    : maxBytes_(MaxBytes), shared_(std::move(Shared)) {}

int64_t TPDFGlyphMaskCache::EntryBytes(const TPDFGlyphMaskKey& Key, const TPDFGlyphMask& Mask) {
  // The list node, the index node and the key's text count as well as the pixels.
  constexpr int64_t kOverhead = sizeof(TEntry) + 64;
  return kOverhead + int64_t(Key.Glyph.capacity()) + int64_t(Mask.Bits.capacity());
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Find(const TPDFGlyphMaskKey& Key) {
  const auto found = index_.find(Key);
  if (found == index_.end()) {
    // Only content names mean the same font in another cache; serials are this cache's own.
    TPDFGlyphMask copy;
    if (shared_ == nullptr || Key.FontCheck == 0 || !shared_->Find(Key, copy)) return nullptr;
    return Keep(Key, std::move(copy));
  }
  if (found->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, found->second);
  return &found->second->Mask;
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Add(TPDFGlyphMaskKey Key, TPDFGlyphMask Mask) {
  if (shared_ != nullptr && Key.FontCheck != 0) shared_->Add(Key, Mask);
  return Keep(std::move(Key), std::move(Mask));
}

const TPDFGlyphMask* TPDFGlyphMaskCache::Keep(TPDFGlyphMaskKey Key, TPDFGlyphMask Mask) {
  const int64_t size = EntryBytes(Key, Mask);
  if (size > maxBytes_) return nullptr;
  if (const auto found = index_.find(Key); found != index_.end()) {
    bytes_ -= found->second->Bytes;
    entries_.erase(found->second);
    index_.erase(found);
  }
  while (!entries_.empty() && bytes_ + size > maxBytes_) {
    bytes_ -= entries_.back().Bytes;
    index_.erase(entries_.back().Key);
    entries_.pop_back();
  }
  entries_.push_front(TEntry{Key, std::move(Mask), size});
  index_.emplace(std::move(Key), entries_.begin());
  bytes_ += size;
  return &entries_.front().Mask;
}

void TPDFGlyphMaskCache::Clear() {
  index_.clear();
  entries_.clear();
  bytes_ = 0;
}

bool TPDFSharedGlyphMasks::Find(const TPDFGlyphMaskKey& Key, TPDFGlyphMask& Copy) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const TPDFGlyphMask* found = masks_.Find(Key);
  if (found == nullptr) return false;
  Copy = *found;
  return true;
}

void TPDFSharedGlyphMasks::Add(const TPDFGlyphMaskKey& Key, const TPDFGlyphMask& Mask) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (masks_.Find(Key) == nullptr) masks_.Add(Key, Mask);
}

}  // namespace engine
