// The device colours of the CMYK values a picture showed last, by value. Photos and flyers show the
// same colours again far apart, not only next to each other, and the conversion of one value costs
// more than all the other work on its pixel. A value's slot is fixed by its bits; a value meeting
// another in its slot converts again, so what the memo gives is always what the conversion gives.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine {

class TCMYKMemo {
 public:
  // Pixels: how many the picture has; a small picture gets fewer slots, which cost their clearing.
  explicit TCMYKMemo(uint64_t Pixels = UINT64_MAX)
      : bits_(Pixels >= (uint64_t(1) << (kMaxBits + 2)) ? kMaxBits
                                                        : std::max(kMinBits, int(std::bit_width(Pixels)) - 2)),
        slots_(size_t(1) << bits_) {}

  // The three bytes Convert writes for Key (the four CMYK bytes as one word), converted only when
  // the slot holds another value.
  template <class TConvert>
  const uint8_t* Get(uint32_t Key, TConvert&& Convert) {
    TSlot& slot = SlotOf(Key);
    if (slot.State != kReady || slot.Key != Key) {
      Convert(slot.Out);
      slot.Key = Key;
      slot.State = kReady;
    }
    return slot.Out;
  }

  // Count pixels of four bytes (the key of each is its bytes as Get takes them) into three bytes each
  // at Out. The values the memo lacks are gathered over the row and converted together, each once:
  // ConvertMany(const uint32_t* Keys, size_t N, uint8_t* Bytes) writes three bytes per key.
  template <class TConvertMany>
  void ConvertRow(const uint8_t* In, size_t Count, uint8_t* Out, TConvertMany&& ConvertMany) {
    // A waiting slot keeps its batch index where its bytes will go: rows are split to fit in them.
    constexpr size_t kMaxBatch = size_t(1) << 24;
    for (size_t At = 0; At < Count; At += kMaxBatch) {
      const size_t N = std::min(Count - At, kMaxBatch);
      Row(In + At * 4, N, Out + At * 3, ConvertMany);
    }
  }

 private:
  static constexpr int kMaxBits = 16, kMinBits = 8;
  enum : uint8_t { kEmpty = 0, kReady = 1, kWaiting = 2 };
  struct TSlot {
    uint32_t Key = 0;
    uint8_t State = kEmpty;
    uint8_t Out[3] = {0, 0, 0};  // kWaiting: the batch index, low byte first
  };
  // Runs of pixels that wait for the conversion of batch entry Batch.
  struct TRun {
    size_t At, Count;
    uint32_t Batch;
  };

  TSlot& SlotOf(uint32_t Key) { return slots_[(Key * 2654435761u) >> (32 - bits_)]; }

  template <class TConvertMany>
  void Row(const uint8_t* In, size_t Count, uint8_t* Out, TConvertMany& ConvertMany) {
    // At most one batch entry and one run per pixel: sized once, no growth checks in the loop.
    if (keys_.size() < Count) keys_.resize(Count), runs_.resize(Count);
    uint32_t* keys = keys_.data();
    TRun* runs = runs_.data();
    size_t nKeys = 0, nRuns = 0;
    const auto keyAt = [In](size_t X) {
      uint32_t Key;
      std::memcpy(&Key, In + X * 4, 4);
      return Key;
    };
    for (size_t x = 0; x < Count;) {
      const uint32_t key = keyAt(x);
      size_t end = x + 1;
      while (end < Count && keyAt(end) == key) ++end;
      TSlot& slot = SlotOf(key);
      if (slot.Key == key && slot.State == kReady) {
        Fill(Out + x * 3, end - x, slot.Out);
      } else {
        uint32_t batch;
        if (slot.Key == key && slot.State == kWaiting) {
          batch = uint32_t(slot.Out[0]) | uint32_t(slot.Out[1]) << 8 | uint32_t(slot.Out[2]) << 16;
        } else {
          // Taken over even from a value that waits: that value's runs keep their batch index.
          batch = uint32_t(nKeys);
          keys[nKeys++] = key;
          slot.Key = key;
          slot.State = kWaiting;
          slot.Out[0] = uint8_t(batch), slot.Out[1] = uint8_t(batch >> 8), slot.Out[2] = uint8_t(batch >> 16);
        }
        runs[nRuns++] = {x, end - x, batch};
      }
      x = end;
    }
    if (nKeys == 0) return;
    if (results_.size() < nKeys * 3) results_.resize(nKeys * 3);
    ConvertMany(keys, nKeys, results_.data());
    for (size_t i = 0; i < nKeys; ++i) {
      TSlot& slot = SlotOf(keys[i]);
      if (slot.Key != keys[i] || slot.State != kWaiting) continue;  // taken over later in the row
      std::memcpy(slot.Out, &results_[i * 3], 3);
      slot.State = kReady;
    }
    for (size_t i = 0; i < nRuns; ++i) Fill(Out + runs[i].At * 3, runs[i].Count, &results_[size_t(runs[i].Batch) * 3]);
  }

  // Count copies of the three bytes; each but the last is stored as a word whose fourth byte the
  // next copy overwrites, so nothing past the run is touched.
  static void Fill(uint8_t* Out, size_t Count, const uint8_t* Bytes) {
    if (Count == 0) return;
    uint32_t word = 0;
    std::memcpy(&word, Bytes, 3);
    for (size_t i = 1; i < Count; ++i, Out += 3) std::memcpy(Out, &word, 4);
    std::memcpy(Out, &word, 3);
  }

  int bits_;
  std::vector<TSlot> slots_;
  std::vector<uint32_t> keys_;
  std::vector<TRun> runs_;
  std::vector<uint8_t> results_;
};

}  // namespace engine
