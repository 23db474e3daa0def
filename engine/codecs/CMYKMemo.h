// The device colours of the CMYK values a picture showed last, by value. Photos and flyers show the
// same colours again far apart, not only next to each other, and the conversion of one value costs
// more than all the other work on its pixel. A value's slot is fixed by its bits; a value meeting
// another in its slot converts again, so what the memo gives is always what the conversion gives.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

class TCMYKMemo {
 public:
  // The three bytes Convert writes for Key (the four CMYK bytes as one word), converted only when
  // the slot holds another value.
  template <class TConvert>
  const uint8_t* Get(uint32_t Key, TConvert&& Convert) {
    TSlot& slot = slots_[(Key * 2654435761u) >> (32 - kBits)];
    if (!slot.Used || slot.Key != Key) {
      Convert(slot.Out);
      slot.Key = Key;
      slot.Used = true;
    }
    return slot.Out;
  }

 private:
  static constexpr int kBits = 16;
  struct TSlot {
    uint32_t Key = 0;
    bool Used = false;
    uint8_t Out[3] = {0, 0, 0};
  };
  std::array<TSlot, size_t(1) << kBits> slots_{};
};

}  // namespace engine
