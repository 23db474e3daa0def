#include "engine/core/security/SASLprep.h"

#include <stringprep.h>

#include <cstdint>
#include <new>
#include <vector>

#include "platform/rtl/StrUtils.h"

namespace engine {

namespace {

bool ToCodePoints(const std::u16string& Text, std::vector<uint32_t>& Out) {
  Out.clear();
  for (size_t I = 0; I < Text.size(); ++I) {
    const uint32_t C = Text[I];
    if (C >= 0xD800 && C <= 0xDBFF) {
      if (I + 1 >= Text.size() || Text[I + 1] < 0xDC00 || Text[I + 1] > 0xDFFF) return false;
      Out.push_back(0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00u));
      ++I;
    } else if (C >= 0xDC00 && C <= 0xDFFF) {
      return false;
    } else {
      Out.push_back(C);
    }
  }
  return true;
}

}  // namespace

bool SASLprepPassword(const std::u16string& Text, std::string& Out) {
  Out.clear();
  std::vector<uint32_t> Points;
  if (!ToCodePoints(Text, Points)) return false;
  // Normalisation may lengthen the text (one character can decompose into many): the room is
  // doubled until it fits, up to a bound no real password comes near.
  size_t Room = Points.size() * 4 + 16;
  for (;;) {
    std::vector<uint32_t> Buffer(Points);
    Buffer.resize(Room + 1, 0);
    size_t Length = Points.size();
    const int Rc =
        stringprep_4i(Buffer.data(), &Length, Room, static_cast<Stringprep_profile_flags>(0), stringprep_saslprep);
    if (Rc == STRINGPREP_OK) {
      for (size_t I = 0; I < Length; ++I) platform::AppendUtf8(Out, Buffer[I]);
      return true;
    }
    if (Rc == STRINGPREP_MALLOC_ERROR) throw std::bad_alloc();
    if (Rc != STRINGPREP_TOO_SMALL_BUFFER || Room > (size_t(1) << 20)) return false;
    Room *= 2;
  }
}

}  // namespace engine
