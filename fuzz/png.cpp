// The PNG reader in pass-through and decoded form, the planes and the compressed fields read in
// either order, the bitmap made from it, and its rows decoded one at a time.
#include "engine/codecs/PNG.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 64 << 20;
  for (int mode = 0; mode < 2; ++mode) {
    platform::TMemoryStream m;
    if (size) m.WriteBuffer(data, int64_t(size));
    m.SetPosition(0);
    engine::TPNGReader r;
    r.ForceDecode = mode == 1;
    r.ReduceColor16 = r.ReduceAlpha16 = mode == 1;
    r.LoadFromStream(m);
    r.GetPaletteLookup();
    if (mode == 1) r.ColorPlane();
    (void)r.ColorData.size();
    (void)r.AlphaData.size();
    (void)r.ImageData.size();
    r.AlphaPlane();
    r.CreateAlphaBitmap();
  }
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  m.SetPosition(0);
  engine::TPNGReader r;
  r.ForceDecode = r.ReduceColor16 = r.ReduceAlpha16 = true;
  r.DecodeOnLoad = false;
  r.LoadFromStream(m);
  engine::TPNGRows Rows(r);
  if (Rows.Valid()) {
    std::vector<uint8_t> Color(Rows.ColorRowBytes()), Alpha(Rows.AlphaRowBytes());
    for (uint32_t y = 0; y < r.Height; ++y) Rows.Next(Color.data(), Alpha.empty() ? nullptr : Alpha.data());
  }
  return 0;
}
