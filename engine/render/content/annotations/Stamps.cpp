// The standard stamp drawings, packed at build time by tools/stampgen (hexadecimal text of zlib data).
#include "engine/render/content/annotations/Stamps.h"

#include <cstring>

#include "engine/core/EngineLimits.h"
#include "engine/render/content/annotations/StampData.h"
#include "pdfbase/codecs/Flate.h"

namespace engine {

// Finds the drawing by name, turns its hexadecimal text back into bytes and inflates them into
// Content, anew on each call.
void StandardStampContent(const std::string& Name, std::string& Content) {
  Content.clear();
  const char* packed = nullptr;
  for (size_t i = 0; i < kStampCount; ++i)
    if (Name == kStampNames[i]) packed = kStampPacked[i];
  if (packed == nullptr) packed = kStampPacked[kDraftStamp];
  const size_t length = std::strlen(packed);
  std::string bytes;
  bytes.reserve(length / 2);
  // Right for 0-9 and upper-case A-F only: 'A' gives 10, but 'a' would give 42.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  // Two digits make one byte, so "4F" gives 4 * 16 + 15 = 79; an unpaired last digit is ignored.
  for (size_t i = 0; i + 1 < length; i += 2) bytes += static_cast<char>(nibble(packed[i]) * 16 + nibble(packed[i + 1]));
  Content = pdfbase::FlateDecompress(bytes, EngineLimits().MaxDecodedStreamSize);
}

}  // namespace engine
