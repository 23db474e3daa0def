// The packed stamp drawings, generated at build time by tools/stampgen.
#pragma once

#include <cstddef>

namespace engine {

inline constexpr size_t kStampCount = 14;
// Index of "Draft", the drawing of every name not in the table.
inline constexpr size_t kDraftStamp = 12;
extern const char* const kStampNames[kStampCount];
// Each drawing's zlib data as upper-case hexadecimal text.
extern const char* const kStampPacked[kStampCount];

}  // namespace engine
