/*
 * Re-encodes images through GDI+ by way of streams. StartGDIPlusCodecs has to succeed first: it
 * loads the function table, and the two Encode methods return false without it. Both end in
 * SaveImage, which wraps source and destination in TImageBytesStreamAdapter, loads the image from
 * one and saves it to the other. StopGDIPlusCodecs drops the table again.
 */
#include "engine/render/devices/ImageCoding.h"

#include <algorithm>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/Vantrel.h"

namespace engine {

namespace gp = platform::gdiplus;
namespace win32 = platform::win32;

win32::HRESULT TImageBytesStreamAdapter::CountBytes(uint32_t& Count) {
  Count = uint32_t(uint64_t(stream_.Size()));
  return win32::S_OK;
}

// Hands out a copy of the range, held in LockedBuffers until UnlockBytes gets the same pointer. A
// Count over the decoded-size limit is refused before memory is taken, with Bytes left null.
win32::HRESULT TImageBytesStreamAdapter::LockBytes(uint32_t Count, uint32_t Offset, const void*& Bytes) {
  Bytes = nullptr;
  if (int64_t(Count) > EngineLimits().MaxDecodedStreamSize) return win32::E_INVALIDARG;
  std::vector<uint8_t> buffer(Count, 0);
  stream_.Seek(Offset, platform::TSeekOrigin::soBeginning);
  // What the stream holds past Offset; the rest of the buffer stays zero.
  size_t filled = 0;
  while (filled < buffer.size()) {
    const int32_t n = stream_.Read(buffer.data() + filled, int32_t(std::min<size_t>(buffer.size() - filled, 1u << 30)));
    if (n <= 0) break;
    filled += size_t(n);
  }
  // Moving the vector keeps its heap block, so the pointer handed out stays valid while later
  // locks add entries.
  LockedBuffers.push_back(std::move(buffer));
  Bytes = LockedBuffers.back().data();
  return win32::S_OK;
}

win32::HRESULT TImageBytesStreamAdapter::UnlockBytes(const void* Bytes, uint32_t, uint32_t) {
  for (auto& b : LockedBuffers)
    if (!b.empty() && b.data() == Bytes) {
      // Swapping with an empty vector frees the memory, which clear() would not have to do; the
      // emptied entry stays in the list.
      std::vector<uint8_t>().swap(b);
      break;
    }
  return win32::S_OK;
}

void TPDFVantrel::StartGDIPlusCodecs(const std::u16string& DllPath) {
  if (GDIPlus) return;
  auto table = std::make_unique<TNVPLGDIPlus>();
  BmpEncoderClsid = {};
  if (table->Load(DllPath, true) != 3) return;
  gp::GdiplusStartupInput input;
  uintptr_t token = 0;
  if (table->GdiplusStartup(&token, &input, nullptr) != gp::Ok) return;
  if (!table->GetEncoderClsid(u"image/bmp", BmpEncoderClsid)) {
    BmpEncoderClsid = {};
    table->GdiplusShutdown(token);
    return;
  }
  // Members are set only once the table, the startup and the BMP encoder are all there, so a
  // failed start leaves GDIPlus null and can be tried again.
  GDIPlus = std::move(table);
  GdiplusToken = token;
  StartedGDIPlus = true;
  NotificationUnhook = nullptr;
}

void TPDFVantrel::StopGDIPlusCodecs() {
  if (!GDIPlus) return;
  ReleaseGDIPlus();
  if (BackEnd == BackEndGDIPlus) BackEnd = BackEndGDI;
  GDIPlus.reset();
}

bool TPDFVantrel::SaveImage(platform::TStream& Source, platform::TStream& Dest, const gp::CLSID& Encoder,
                            const gp::EncoderParameters* Params) {
  TImageBytesStreamAdapter source(Source), dest(Dest);
  gp::GpImage* image = nullptr;
  if (GDIPlus->GdipLoadImageFromStream(&source, &image) != gp::Ok || !image) return false;
  // Declared after the adapters and so destroyed before them: GDI+ may read the source stream for
  // as long as the image lives.
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*GDIPlus, image};
  return GDIPlus->GdipSaveImageToStream(image, &dest, &Encoder, Params) == gp::Ok;
}

bool TPDFVantrel::EncodeImageStream(platform::TStream& Source, platform::TStream& Dest, const gp::CLSID& EncoderClsid) {
  if (!GDIPlus || GDIPlus->Status != 3) return false;
  return SaveImage(Source, Dest, EncoderClsid, nullptr);
}

bool TPDFVantrel::EncodeMonochromeTIFF(platform::TStream& Source, platform::TStream& Dest) {
  if (!GDIPlus || GDIPlus->Status != 3) return false;
  gp::CLSID tiff;
  if (!GDIPlus->GetEncoderClsid(u"image/tiff", tiff)) return false;
  gp::TEncoderParameterList params;
  params.Add(gp::EncoderCompression, gp::EncoderValueCompressionCCITT4);
  params.Add(gp::EncoderColorDepth, 1);
  return SaveImage(Source, Dest, tiff, params.Get());
}

}  // namespace engine
