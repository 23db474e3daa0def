#include "engine/codecs/Jpeg2000Bitmap.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/codecs/Jpeg2000Codestream.h"
#include "engine/core/EngineLimits.h"
#include "pdfbase/CheckedMath.h"

namespace engine {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TStream;

namespace {

void Quiet(const char*, void*) {}

// The codec reads from and writes to memory through these callbacks.
struct TMemoryIO {
  std::string* Out = nullptr;
  const uint8_t* In = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
};

OPJ_SIZE_T ReadIO(void* Buffer, OPJ_SIZE_T Bytes, void* User) {
  auto* io = static_cast<TMemoryIO*>(User);
  if (io->Pos >= io->Size) return static_cast<OPJ_SIZE_T>(-1);
  size_t n = std::min<size_t>(Bytes, io->Size - io->Pos);
  std::memcpy(Buffer, io->In + io->Pos, n);
  io->Pos += n;
  return n;
}

OPJ_SIZE_T WriteIO(void* Buffer, OPJ_SIZE_T Bytes, void* User) {
  auto* io = static_cast<TMemoryIO*>(User);
  if (io->Pos + Bytes > io->Out->size()) io->Out->resize(io->Pos + Bytes);
  std::memcpy(io->Out->data() + io->Pos, Buffer, Bytes);
  io->Pos += Bytes;
  return Bytes;
}

OPJ_OFF_T SkipIO(OPJ_OFF_T Bytes, void* User) {
  auto* io = static_cast<TMemoryIO*>(User);
  size_t limit = io->Out ? SIZE_MAX : io->Size;
  int64_t to = std::clamp<int64_t>(int64_t(io->Pos) + Bytes, 0, int64_t(std::min<size_t>(limit, INT64_MAX)));
  OPJ_OFF_T moved = to - int64_t(io->Pos);
  io->Pos = size_t(to);
  if (io->Out && io->Pos > io->Out->size()) io->Out->resize(io->Pos);
  return moved;
}

OPJ_BOOL SeekIO(OPJ_OFF_T To, void* User) {
  auto* io = static_cast<TMemoryIO*>(User);
  if (To < 0 || (!io->Out && size_t(To) > io->Size)) return OPJ_FALSE;
  io->Pos = size_t(To);
  if (io->Out && io->Pos > io->Out->size()) io->Out->resize(io->Pos);
  return OPJ_TRUE;
}

opj_stream_t* MakeStream(TMemoryIO& IO, bool Input) {
  opj_stream_t* s = opj_stream_create(1 << 16, Input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) throw std::bad_alloc();
  opj_stream_set_user_data(s, &IO, nullptr);
  if (Input) {
    opj_stream_set_user_data_length(s, IO.Size);
    opj_stream_set_read_function(s, ReadIO);
  } else {
    opj_stream_set_write_function(s, WriteIO);
  }
  opj_stream_set_skip_function(s, SkipIO);
  opj_stream_set_seek_function(s, SeekIO);
  return s;
}

struct TCodecFree {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamFree {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageFree {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// A decoder that has read the main header; img is empty when the header does not read.
struct THeaderRead {
  TMemoryIO io;
  std::unique_ptr<opj_codec_t, TCodecFree> codec;
  std::unique_ptr<opj_stream_t, TStreamFree> stream;
  std::unique_ptr<opj_image_t, TImageFree> img;

  THeaderRead(const uint8_t* Bytes, size_t Size, bool IsJP2, bool RawIndexes) {
    io.In = Bytes;
    io.Size = Size;
    codec.reset(opj_create_decompress(IsJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) throw std::bad_alloc();
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (RawIndexes) params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    stream.reset(MakeStream(io, true));
    opj_image_t* raw = nullptr;
    const bool Read = opj_setup_decoder(codec.get(), &params) && opj_read_header(stream.get(), codec.get(), &raw);
    img.reset(raw);
    if (!Read) img.reset();
  }
  THeaderRead(const THeaderRead&) = delete;
  THeaderRead& operator=(const THeaderRead&) = delete;

  // Resolution levels every component's main-header coding style lets a decode skip (levels the
  // codestream holds, less the full one); -1 when the codec gives no coding style. A tile-part that
  // codes fewer is refused by the codec when it reaches it.
  int32_t ReducibleLevels() const {
    opj_codestream_info_v2_t* Info = opj_get_cstr_info(codec.get());
    if (!Info) return -1;
    int32_t Levels = -1;
    const opj_tccp_info_t* Styles = Info->m_default_tile_info.tccp_info;
    if (Styles && img && Info->nbcomps == img->numcomps && Info->nbcomps > 0) {
      uint32_t Fewest = UINT32_MAX;
      for (uint32_t I = 0; I < Info->nbcomps; ++I) Fewest = std::min(Fewest, Styles[I].numresolutions);
      if (Fewest >= 1 && Fewest <= 33) Levels = int32_t(Fewest) - 1;
    }
    opj_destroy_cstr_info(&Info);
    return Levels;
  }
};

const char* const kPastTheLimit = "the size, a component's sampling or the samples pass the image limit";

// What the codec sets up for the tile grid with the header, before it decodes a sample, whatever the
// tiles hold: each tile's coding parameters and index, and every component's parameters in every
// tile (about 9 KB a tile and 1.1 KB a component in it, as measured on the codec). A codestream of a
// hundred bytes may ask for 65,535 tiles of thousands of components.
int64_t TileGridBytes(const TJpeg2000Layout& Layout) {
  const int64_t PerTile = (int64_t(9) << 10) + int64_t(Layout.Components) * 1126;
  const auto Bytes = pdfbase::CheckedMul<int64_t>(int64_t(std::min<uint64_t>(Layout.Tiles, INT64_MAX)), PerTile);
  return Bytes ? *Bytes : INT64_MAX;
}

// The codec steps through every packet the header describes, whatever the data hold.
bool PacketsWithinLimit(const TJpeg2000Layout& Layout) {
  return Layout.Packets <= uint64_t(std::max<int64_t>(EngineLimits().MaxImagePackets, 0));
}

void CheckPackets(const TJpeg2000Layout& Layout) {
  if (!PacketsWithinLimit(Layout))
    throw platform::EGraphicLimit("the codestream asks the codec to step through " + std::to_string(Layout.Packets) +
                                  " packets, above the limit of " + std::to_string(EngineLimits().MaxImagePackets));
}

int32_t ChannelType(const opj_image_t& Img, uint32_t Index, bool HasCdef) {
  const opj_image_comp_t& c = Img.comps[Index];
  if (!HasCdef) return 0;
  if (c.alpha) return 7;
  switch (Img.color_space) {
    case OPJ_CLRSPC_SRGB:
      return Index < 3 ? int32_t(Index) + 1 : 0;
    case OPJ_CLRSPC_GRAY:
      return Index == 0 ? 4 : 0;
    case OPJ_CLRSPC_SYCC:
      return Index < 3 ? int32_t(Index) + 4 : 0;
    default:
      return 0;
  }
}

// The size the header gives and the components drawn of it (three or four, else the first alone),
// checked before the codec allocates for them: false when the size, a component's sampling or the
// samples of all drawn components pass the image limit.
bool MeasureHeader(const opj_image_t& Img, int64_t& W, int64_t& H, uint32_t& Drawn) {
  const int64_t limit = EngineLimits().MaxImagePixels;
  W = int64_t(Img.x1) - int64_t(Img.x0), H = int64_t(Img.y1) - int64_t(Img.y0);
  const auto pixels = pdfbase::CheckedMul<int64_t>(W, H);
  if (W <= 0 || H <= 0 || !pixels || *pixels > limit || Img.numcomps == 0) return false;
  const uint32_t n = Img.numcomps;
  Drawn = (n == 3 || n == 4) ? n : 1;
  int64_t samples = 0;
  for (uint32_t i = 0; i < Drawn; ++i) {
    const opj_image_comp_t& c = Img.comps[i];
    if (c.dx == 0 || c.dy == 0) return false;
    const auto part = pdfbase::CheckedMul<int64_t>((W + c.dx - 1) / c.dx, (H + c.dy - 1) / c.dy);
    const auto sum = part ? pdfbase::CheckedAdd<int64_t>(samples, *part) : std::nullopt;
    if (!sum) return false;
    samples = *sum;
  }
  return samples <= 4 * limit;
}

// As many of the Asked levels as every component holds are skipped, W and H becoming the reduced
// size. The codec keeps a factor it refuses and decodes with it, so only one the header allows is
// handed over. False when the codec refuses it or nothing is left of the picture.
bool ReduceResolution(THeaderRead& Head, int32_t Asked, int64_t& W, int64_t& H, int32_t& Reduce) {
  const int32_t Reducible = Head.ReducibleLevels();
  Reduce = std::min(std::max(Asked, 0), std::max(Reducible, 0));
  if (Reduce <= 0) return true;
  if (!opj_set_decoded_resolution_factor(Head.codec.get(), OPJ_UINT32(Reduce))) return false;
  const int32_t by = Reduce;
  const auto Reduced = [by](int64_t V) { return (V + (int64_t(1) << by) - 1) >> by; };
  const opj_image_t& img = *Head.img;
  W = Reduced(img.x1) - Reduced(img.x0);
  H = Reduced(img.y1) - Reduced(img.y0);
  return W > 0 && H > 0;
}

// The samples the codec decodes of the drawn components at size W x H.
int64_t DecodedSamples(const opj_image_t& Img, int64_t W, int64_t H, uint32_t Drawn) {
  int64_t decodedSamples = 0;
  for (uint32_t i = 0; i < Drawn; ++i) {
    const opj_image_comp_t& c = Img.comps[i];
    const int64_t cw = ((W + c.dx - 1) / c.dx), ch = ((H + c.dy - 1) / c.dy);
    decodedSamples += cw * ch;  // each at most w x h, checked against the pixel limit
  }
  return decodedSamples;
}

// The byte of a bitmap pixel that a component of channel type Type fills (the bitmap's bytes run
// blue, green, red, alpha).
int32_t ChannelOffset(int32_t Type, bool Sycc, uint32_t Drawn, uint32_t Index) {
  int32_t offset;
  switch (Type) {
    case 1:
      offset = 2;
      break;
    case 2:
      offset = 1;
      break;
    case 3:
      offset = 0;
      break;
    case 4:
      offset = Sycc ? 2 : 0;
      break;
    case 5:
      offset = 1;
      break;
    case 6:
      offset = 0;
      break;
    case 7:
      offset = 3;
      break;
    default:
      offset = int32_t(Drawn) - 1 - int32_t(Index);
  }
  return std::clamp(offset, 0, int32_t(Drawn) - 1);
}

// Lays the component's samples, scaled to 8 bits and stretched by its sampling, on byte Offset of
// each pixel of the bitmap of W x H.
void PlaceComponent(platform::TBitmap& B, const opj_image_comp_t& C, int32_t Offset, uint32_t Drawn, int64_t W,
                    int64_t H) {
  const uint32_t prec = std::clamp<uint32_t>(C.prec, 1, 31);
  const int64_t maxValue = (int64_t(1) << prec) - 1;
  const int64_t shift = C.sgnd ? int64_t(1) << (prec - 1) : 0;
  const int64_t cw = C.w, ch = C.h;
  for (int64_t cy = 0; cy < ch; ++cy) {
    for (int64_t cx = 0; cx < cw; ++cx) {
      int64_t s = int64_t(C.data[cy * cw + cx]) + shift;
      uint8_t v = prec == 8 ? static_cast<uint8_t>(s & 0xFF)
                            : static_cast<uint8_t>(std::clamp<int64_t>(s, 0, maxValue) * 255 / maxValue);
      for (int64_t by = cy * C.dy; by < std::min<int64_t>((cy + 1) * C.dy, H); ++by) {
        uint8_t* row = B.ScanLine(static_cast<int32_t>(by));
        for (int64_t bx = cx * C.dx; bx < std::min<int64_t>((cx + 1) * C.dx, W); ++bx) row[bx * Drawn + Offset] = v;
      }
    }
  }
}

// YCbCr samples (laid Y, Cb, Cr on red, green, blue) turned to RGB.
void ConvertSYCC(platform::TBitmap& B, uint32_t Drawn) {
  for (int32_t y = 0; y < B.Height(); ++y) {
    uint8_t* p = B.ScanLine(y);
    for (int32_t x = 0; x < B.Width(); ++x, p += Drawn) {
      double Y = p[2], cb = p[1] - 128.0, cr = p[0] - 128.0;
      auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 255)); };
      p[0] = clamp(Y + 1.772 * cb);
      p[1] = clamp(Y - 0.34414 * cb - 0.71414 * cr);
      p[2] = clamp(Y + 1.402 * cr);
    }
  }
}

}  // namespace

void TJpeg2000Bitmap::LoadFromStream(TStream& Stream) {
  uint8_t sig[8];
  int32_t got = Stream.Read(sig, 8);
  if (got > 0) Stream.Seek(-got, platform::TSeekOrigin::soCurrent);
  bool isJP2 = false;
  if (got != 8 || !Jpeg2000Signature(std::string_view(reinterpret_cast<const char*>(sig), 8), isJP2))
    throw EJpeg2000Error("Unknown JPEG 2000 file type");

  std::string data = Stream.ReadRemaining();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  TJpeg2000Layout layout;
  const std::string problem = CheckJpeg2000Data(data, layout);
  Stream.Seek(-int64_t(data.size() - std::min(layout.End, data.size())), platform::TSeekOrigin::soCurrent);

  LoadFailed = false;
  LoadProblem.clear();
  Precision = 8;
  auto fail = [this](std::string Why) {
    LoadFailed = true;
    LoadProblem = std::move(Why);
    SetSize(0, 0);
    SetPixelFormat(TPixelFormat::pf8bit);
    SetPalette(GreyPalette(256));
    SetSize(1, 1);
  };

  // Data the walk cannot vouch for are never handed to the codec, not even for their header; the
  // codec reads no further than the walk did.
  if (!problem.empty()) {
    fail(problem);
    return;
  }
  // The tile grid is set up as the header is read: a picture past the image limit is refused before,
  // and a grid past the budget.
  const auto pixels = pdfbase::CheckedMul<int64_t>(layout.Width, layout.Height);
  if (!pixels || *pixels > EngineLimits().MaxImagePixels) {
    fail(kPastTheLimit);
    return;
  }
  const int64_t gridBytes = TileGridBytes(layout);
  platform::CheckImageBudget(layout.Width, layout.Height, gridBytes);
  CheckPackets(layout);
  THeaderRead head(bytes, layout.End, isJP2, RawIndexes);
  if (!head.img) {
    fail("the codec does not read the main header");
    return;
  }
  std::unique_ptr<opj_codec_t, TCodecFree>& codec = head.codec;
  std::unique_ptr<opj_stream_t, TStreamFree>& stream = head.stream;
  std::unique_ptr<opj_image_t, TImageFree>& img = head.img;
  int64_t w = 0, h = 0;
  uint32_t drawn = 1;
  if (!MeasureHeader(*img, w, h, drawn)) {
    fail(kPastTheLimit);
    return;
  }
  // Components that are not drawn are not decoded either.
  if (drawn != img->numcomps) {
    OPJ_UINT32 first = 0;
    if (!opj_set_decoded_components(codec.get(), 1, &first, OPJ_FALSE)) {
      fail("the codec does not decode the first component alone");
      return;
    }
  }
  int32_t Reduce = 0;
  if (!ReduceResolution(head, ReduceLevels, w, h, Reduce)) {
    fail("the codec does not skip the resolution levels asked");
    return;
  }
  ReducedLevels = Reduce;
  // The codec holds every decoded component twice (tile and image, 32 bits a sample) beside the
  // bitmap made of them and its tile grid: past the budget the picture is refused before any of it is
  // allocated.
  platform::CheckImageBudget(w, h, DecodedSamples(*img, w, h, drawn) * 8 + w * h * drawn + gridBytes);
  if (!opj_decode(codec.get(), stream.get(), img.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    fail("the codec does not decode the data");
    return;
  }
  stream.reset();
  codec.reset();
  // The decoded image may differ from the header's promise; check what arrived.
  const uint32_t have = std::min(img->numcomps, drawn);
  for (uint32_t i = 0; i < have; ++i)
    if (!img->comps[i].data || img->comps[i].w == 0 || img->comps[i].h == 0) {
      fail("the codec gives no samples of a component");
      return;
    }
  if (have == 0) {
    fail("the codec gives no samples of a component");
    return;
  }

  Precision = int32_t(std::clamp<uint32_t>(img->comps[0].prec, 1, 31));
  SetSize(0, 0);
  SetPixelFormat(drawn == 3 ? TPixelFormat::pf24bit : drawn == 4 ? TPixelFormat::pf32bit : TPixelFormat::pf8bit);
  if (drawn == 1) SetPalette(GreyPalette(256));
  SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  const bool sycc = img->color_space == OPJ_CLRSPC_SYCC;
  for (uint32_t i = 0; i < have; ++i)
    PlaceComponent(*this, img->comps[i],
                   ChannelOffset(ChannelType(*img, i, layout.HasChannelDefinition), sycc, drawn, i), drawn, w, h);
  if (sycc && (drawn == 3 || drawn == 4)) ConvertSYCC(*this, drawn);
}

void TJpeg2000Bitmap::SaveToStream(TStream& Stream) {
  const TBitmap* src = this;
  TBitmap copy;
  if (PixelFormat() != TPixelFormat::pf24bit && PixelFormat() != TPixelFormat::pf32bit) {
    copy = *this;
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    src = &copy;
  }
  const uint32_t comps = src->PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  const uint32_t w = static_cast<uint32_t>(src->Width()), h = static_cast<uint32_t>(src->Height());
  opj_image_cmptparm_t parms[4];
  std::memset(parms, 0, sizeof(parms));
  for (uint32_t i = 0; i < comps; ++i) {
    parms[i].dx = parms[i].dy = 1;
    parms[i].w = w;
    parms[i].h = h;
    parms[i].prec = 8;
    parms[i].sgnd = 0;
  }
  std::unique_ptr<opj_image_t, TImageFree> img(opj_image_create(comps, parms, OPJ_CLRSPC_SRGB));
  if (!img || w == 0 || h == 0) throw EJpeg2000Error("Failed to create JPEG 2000 image struct for saving");
  img->x0 = img->y0 = 0;
  img->x1 = w;
  img->y1 = h;
  if (comps == 4) img->comps[3].alpha = 1;  // written as the opacity channel of the definition box
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* p = src->ScanLine(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < w; ++x, p += comps) {
      size_t at = size_t(y) * w + x;
      img->comps[0].data[at] = p[2];
      img->comps[1].data[at] = p[1];
      img->comps[2].data[at] = p[0];
      if (comps == 4) img->comps[3].data[at] = p[3];
    }
  }
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // Six resolution levels as asked, fewer where the image is too small to hold them.
  params.numresolution = 6;
  while (params.numresolution > 1 && (uint32_t(1) << (params.numresolution - 1)) > std::min(w, h))
    --params.numresolution;
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  if (Lossless) {
    params.tcp_rates[0] = 0;
  } else {
    float n = float(w) * float(h) * float(comps);
    float q = 100.0f / float((115 - Quality) * (115 - Quality));
    params.tcp_rates[0] = n / (n * q + 550.0f + 142.0f * float(comps - 1));
  }
  std::unique_ptr<opj_codec_t, TCodecFree> codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) throw std::bad_alloc();
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  std::string out;
  TMemoryIO io;
  io.Out = &out;
  std::unique_ptr<opj_stream_t, TStreamFree> stream(MakeStream(io, false));
  if (!opj_setup_encoder(codec.get(), &params, img.get()) ||
      !opj_start_compress(codec.get(), img.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    throw EJpeg2000Error("JPEG 2000 image encoding failed");
  stream.reset();
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

namespace {
const int kJpeg2000Tag = 0;
}

void RegisterJpeg2000Format() {
  for (const char* ext : {"jp2", "j2k", "jpc"})
    platform::TPicture::RegisterFileFormat(
        ext, "JPEG 2000 Image", [] { return std::make_unique<TJpeg2000Bitmap>(); }, &kJpeg2000Tag);
}

void UnregisterJpeg2000Format() { platform::TPicture::UnregisterGraphicClass(&kJpeg2000Tag); }

bool Jpeg2000ImageSize(std::string_view Data, int64_t& Width, int64_t& Height, int32_t& Components,
                       int32_t* ReducibleLevels) {
  TJpeg2000Layout Layout;
  if (!CheckJpeg2000Data(Data, Layout).empty() || TileGridBytes(Layout) > platform::GraphicLimits().MaxBytes ||
      !PacketsWithinLimit(Layout))
    return false;
  THeaderRead Head(reinterpret_cast<const uint8_t*>(Data.data()), Layout.End, Layout.IsJP2, false);
  if (!Head.img) return false;
  const opj_image_t& Img = *Head.img;
  Width = int64_t(Img.x1) - int64_t(Img.x0);
  Height = int64_t(Img.y1) - int64_t(Img.y0);
  Components = int32_t(std::min<uint32_t>(Img.numcomps, 4));
  if (ReducibleLevels) *ReducibleLevels = std::max(Head.ReducibleLevels(), 0);
  return Width > 0 && Height > 0 && Components > 0;
}

}  // namespace engine
