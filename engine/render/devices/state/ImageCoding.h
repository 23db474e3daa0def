// The stream adapter through which GDI+ reads and writes the caller's streams: the device's coding
// calls (declared in Vantrel.h) and the GDI+ back end's images go through it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace engine {

// GDI+ reads and writes a caller's stream through this adapter, which never frees the stream. It also
// hands out copies of byte ranges (IImageBytes) that stay valid until unlocked or until the adapter goes.
class TImageBytesStreamAdapter : public platform::TStream {
 public:
  explicit TImageBytesStreamAdapter(platform::TStream& Stream) : stream_(Stream) {}

  int32_t Read(void* Buffer, int32_t Count) override { return stream_.Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override { return stream_.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override { return stream_.Seek(Offset, Origin); }
  int64_t Size() override { return stream_.Size(); }
  void SetSize(int64_t NewSize) override { stream_.SetSize(NewSize); }

  // The stream's size, low 32 bits.
  platform::win32::HRESULT CountBytes(uint32_t& Count);
  // A new buffer of Count bytes filled from Offset as far as the stream reaches (the rest zero). A
  // Count over the engine's decoded-size limit is refused with E_INVALIDARG and no buffer.
  platform::win32::HRESULT LockBytes(uint32_t Count, uint32_t Offset, const void*& Bytes);
  // Releases the first locked buffer at Bytes; an unknown address changes nothing.
  platform::win32::HRESULT UnlockBytes(const void* Bytes, uint32_t Count, uint32_t Offset);

  // Handed-out buffers; unlocked ones are emptied, the list itself goes with the adapter.
  std::vector<std::vector<uint8_t>> LockedBuffers;

 private:
  platform::TStream& stream_;
};

}  // namespace engine
