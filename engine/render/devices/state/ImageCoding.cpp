/*
 * Copies ranges of the wrapped stream into buffers of their own and frees them by address. Each
 * lock adds a buffer to LockedBuffers and leaves the shared stream position moved; an unlock only
 * searches that list.
 */
#include "engine/render/devices/state/ImageCoding.h"

#include <algorithm>

#include "engine/core/EngineLimits.h"

namespace engine {

namespace win32 = platform::win32;

win32::HRESULT TImageBytesStreamAdapter::CountBytes(uint32_t& Count) {
  Count = uint32_t(uint64_t(stream_.Size()));
  return win32::S_OK;
}

win32::HRESULT TImageBytesStreamAdapter::LockBytes(uint32_t Count, uint32_t Offset, const void*& Bytes) {
  Bytes = nullptr;
  if (int64_t(Count) > EngineLimits().MaxDecodedStreamSize) return win32::E_INVALIDARG;
  std::vector<uint8_t> buffer(Count, 0);
  stream_.Seek(Offset, platform::TSeekOrigin::soBeginning);
  // What the stream holds past Offset; the rest of the buffer stays zero.
  size_t filled = 0;
  while (filled < buffer.size()) {
    // Read takes a signed 32-bit count, so one call asks for at most 1 GiB.
    const int32_t n = stream_.Read(buffer.data() + filled, int32_t(std::min<size_t>(buffer.size() - filled, 1u << 30)));
    if (n <= 0) break;
    filled += size_t(n);
  }
  // Moving a vector keeps its heap block, so addresses already handed out survive growth of the
  // list.
  LockedBuffers.push_back(std::move(buffer));
  Bytes = LockedBuffers.back().data();
  return win32::S_OK;
}

win32::HRESULT TImageBytesStreamAdapter::UnlockBytes(const void* Bytes, uint32_t, uint32_t) {
  for (auto& b : LockedBuffers)
    if (!b.empty() && b.data() == Bytes) {
      std::vector<uint8_t>().swap(b);
      break;
    }
  return win32::S_OK;
}

}  // namespace engine
