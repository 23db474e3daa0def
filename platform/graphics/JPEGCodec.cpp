#include "platform/graphics/JPEGCodec.h"

// clang-format off
#include <jerror.h>
// clang-format on

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/memory/HugePages.h"
#include "platform/rtl/Classes.h"

namespace platform {

namespace {

[[noreturn]] void ErrorExit(j_common_ptr C) {
  auto* e = reinterpret_cast<TJPEGErrorManager*>(C->err);
  (*C->err->format_message)(C, e->Message);
  longjmp(e->Jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void ResetErrorManager(j_common_ptr C) {
  C->err->num_warnings = 0;
  C->err->msg_code = 0;
}

void InitErrorManager(TJPEGErrorManager& E) {
  jpeg_std_error(&E.Pub);
  E.Pub.error_exit = ErrorExit;
  E.Pub.emit_message = EmitMessage;
  E.Pub.output_message = OutputMessage;
  E.Pub.reset_error_mgr = ResetErrorManager;
  E.Message[0] = '\0';
}

void GuardScans(j_common_ptr C) {
  if (!C->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(C);
  auto* e = reinterpret_cast<TJPEGErrorManager*>(C->err);
  if (d->input_scan_number > e->MaxScans) {
    std::snprintf(e->Message, sizeof(e->Message), "More than %d scans", e->MaxScans);
    longjmp(e->Jump, 1);
  }
}

}  // namespace

// Each call sets its own return point: a longjmp never crosses a frame that has left.
#define QM_JPEG_GUARD(Err) \
  if (setjmp(Err.Jump)) return false

TJPEGDecompressor::TJPEGDecompressor(int MaxScans) {
  InitErrorManager(err_);
  err_.MaxScans = MaxScans;
  d_.err = &err_.Pub;
  jpeg_create_decompress(&d_);
  if (MaxScans > 0) {
    progress_.progress_monitor = GuardScans;
    d_.progress = &progress_;
  }
}

// libjpeg's source over a stream, a block at a time; at the stream's end it gives a fake end of
// image, as its memory source does, so that a file cut short decodes alike from either.
struct TJPEGDecompressor::TStreamSource {
  jpeg_source_mgr Pub;
  TStream* Stream = nullptr;
  JOCTET Block[size_t(64) << 10];

  static void Init(j_decompress_ptr) {}
  static boolean Fill(j_decompress_ptr D) {
    auto* s = reinterpret_cast<TStreamSource*>(D->src);
    const int32_t got = s->Stream->Read(s->Block, int32_t(sizeof(s->Block)));
    if (got <= 0) {
      static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
      WARNMS(D, JWRN_JPEG_EOF);
      s->Pub.next_input_byte = kEnd;
      s->Pub.bytes_in_buffer = 2;
      return TRUE;
    }
    s->Pub.next_input_byte = s->Block;
    s->Pub.bytes_in_buffer = size_t(got);
    return TRUE;
  }
  static void Skip(j_decompress_ptr D, long Count) {
    jpeg_source_mgr* src = D->src;
    if (Count <= 0) return;
    while (Count > long(src->bytes_in_buffer)) {
      Count -= long(src->bytes_in_buffer);
      Fill(D);
    }
    src->next_input_byte += size_t(Count);
    src->bytes_in_buffer -= size_t(Count);
  }
  static void Term(j_decompress_ptr) {}
};

TJPEGDecompressor::~TJPEGDecompressor() { jpeg_destroy_decompress(&d_); }

bool TJPEGDecompressor::ReadHeader(TStream& Stream, bool KeepAdobeMarker, bool KeepExifMarker) {
  if (!source_) source_ = std::make_unique<TStreamSource>();
  TStreamSource& s = *source_;
  s.Stream = &Stream;
  s.Pub.init_source = TStreamSource::Init;
  s.Pub.fill_input_buffer = TStreamSource::Fill;
  s.Pub.skip_input_data = TStreamSource::Skip;
  s.Pub.resync_to_restart = jpeg_resync_to_restart;
  s.Pub.term_source = TStreamSource::Term;
  s.Pub.next_input_byte = nullptr;
  s.Pub.bytes_in_buffer = 0;
  d_.src = &s.Pub;
  return ReadHeaderFromSource(KeepAdobeMarker, KeepExifMarker);
}

bool TJPEGDecompressor::ReadHeader(const uint8_t* Data, size_t Size, bool KeepAdobeMarker, bool KeepExifMarker) {
  {
    QM_JPEG_GUARD(err_);
    jpeg_mem_src(&d_, Data, static_cast<unsigned long>(Size));
  }
  return ReadHeaderFromSource(KeepAdobeMarker, KeepExifMarker);
}

bool TJPEGDecompressor::ReadHeaderFromSource(bool KeepAdobeMarker, bool KeepExifMarker) {
  QM_JPEG_GUARD(err_);
  if (KeepAdobeMarker) jpeg_save_markers(&d_, JPEG_APP0 + 14, 256);
  if (KeepExifMarker) jpeg_save_markers(&d_, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d_, TRUE);
  return true;
}

bool TJPEGDecompressor::MultipleScans(bool& Multiple) {
  QM_JPEG_GUARD(err_);
  Multiple = jpeg_has_multiple_scans(&d_);
  return true;
}

int64_t TJPEGDecompressor::CoefficientBytes() {
  bool multiple = false;
  if (!MultipleScans(multiple) || !multiple) return 0;
  // The decoder keeps every block of every component, whole MCUs of them, until the last scan.
  int64_t bytes = 0;
  for (int c = 0; c < d_.num_components; ++c) {
    const jpeg_component_info& k = d_.comp_info[c];
    const auto RoundUp = [](int64_t V, int64_t Step) { return Step > 0 ? (V + Step - 1) / Step * Step : V; };
    bytes += RoundUp(k.width_in_blocks, k.h_samp_factor) * RoundUp(k.height_in_blocks, k.v_samp_factor) *
             int64_t(sizeof(JBLOCK));
  }
  return bytes;
}

bool TJPEGDecompressor::Start() {
  QM_JPEG_GUARD(err_);
  jpeg_start_decompress(&d_);
  return true;
}

bool TJPEGDecompressor::ReadRow(uint8_t* Row) {
  QM_JPEG_GUARD(err_);
  JSAMPROW R = Row;
  jpeg_read_scanlines(&d_, &R, 1);
  return true;
}

bool TJPEGDecompressor::Finish() {
  QM_JPEG_GUARD(err_);
  jpeg_finish_decompress(&d_);
  return true;
}

TYCCKToCMYK::TYCCKToCMYK() {
  // Fixed point with 16 fraction bits, rounded as libjpeg rounds: the red and blue terms to the
  // nearest integer here, the green one (half added to the Cb part) after the sum.
  constexpr int32_t Half = int32_t(1) << (kScaleBits - 1);
  const auto Fix = [](double V) { return int32_t(V * (1 << kScaleBits) + 0.5); };
  for (int i = 0; i < 256; ++i) {
    const int32_t x = i - 128;
    crR_[i] = (Fix(1.40200) * x + Half) >> kScaleBits;
    cbB_[i] = (Fix(1.77200) * x + Half) >> kScaleBits;
    crG_[i] = -Fix(0.71414) * x;
    cbG_[i] = -Fix(0.34414) * x + Half;
  }
}

TJPEGCompressor::TJPEGCompressor() {
  InitErrorManager(err_);
  c_.err = &err_.Pub;
  jpeg_create_compress(&c_);
}

TJPEGCompressor::~TJPEGCompressor() {
  jpeg_destroy_compress(&c_);
  // libjpeg replaces a buffer it outgrows with one of its own, which it hands back; the first stays ours.
  if (out_ != first_) std::free(out_);
  if (firstMapped_ > 0)
    munmap(first_, firstMapped_);
  else
    std::free(first_);
}

bool TJPEGCompressor::SetDefaults(uint32_t Width, uint32_t Height, int Components, J_COLOR_SPACE InSpace) {
  QM_JPEG_GUARD(err_);
  if (first_ == nullptr) {
    // Room for a quarter of the samples, more than a photo takes at any usual quality: libjpeg
    // would otherwise start from 4 KiB and copy its way up by doubling. Pages never written cost
    // nothing: a large room is mapped on its own in small pages (from a heap grown in huge pages,
    // the first byte written would bring in 2 MiB).
    const uint64_t Room = uint64_t(Width) * Height * uint64_t(std::max(Components, 1)) / 4 + 65536;
    if (Room >= kMapFrom && Room <= kMaxFirstBuffer) {
      const size_t Length = (size_t(Room) + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
      try {
        first_ = static_cast<unsigned char*>(MapHugePages(Length, 0));
        firstMapped_ = Length;
      } catch (const std::bad_alloc&) {
        first_ = nullptr;
      }
    } else if (Room <= kMaxFirstBuffer) {
      first_ = static_cast<unsigned char*>(std::malloc(size_t(Room)));
    }
    if (first_ != nullptr) out_ = first_, outSize_ = static_cast<unsigned long>(Room);
  }
  jpeg_mem_dest(&c_, &out_, &outSize_);
  c_.image_width = static_cast<JDIMENSION>(Width);
  c_.image_height = static_cast<JDIMENSION>(Height);
  c_.input_components = Components;
  c_.in_color_space = InSpace;
  jpeg_set_defaults(&c_);
  return true;
}

bool TJPEGCompressor::SetQuality(int Quality) {
  QM_JPEG_GUARD(err_);
  jpeg_set_quality(&c_, Quality, TRUE);
  return true;
}

bool TJPEGCompressor::SetColorSpace(J_COLOR_SPACE Space) {
  QM_JPEG_GUARD(err_);
  jpeg_set_colorspace(&c_, Space);
  return true;
}

bool TJPEGCompressor::Start() {
  QM_JPEG_GUARD(err_);
  jpeg_start_compress(&c_, TRUE);
  return true;
}

bool TJPEGCompressor::WriteRow(const uint8_t* Row) {
  QM_JPEG_GUARD(err_);
  JSAMPROW R = const_cast<uint8_t*>(Row);
  jpeg_write_scanlines(&c_, &R, 1);
  return true;
}

bool TJPEGCompressor::Finish() {
  QM_JPEG_GUARD(err_);
  jpeg_finish_compress(&c_);
  return true;
}

#undef QM_JPEG_GUARD

bool ReadJPEGHead(TStream& Stream, std::string& Head) {
  const int64_t Start = Stream.Position();
  Head.clear();
  auto Take = [&](size_t Count) {
    if (Count > kMaxJPEGHead - Head.size()) return false;
    const size_t At = Head.size();
    Head.resize(At + Count);
    const int32_t Got = Stream.Read(Head.data() + At, int32_t(Count));
    if (Got == int32_t(Count)) return true;
    Head.resize(At + size_t(std::max(Got, 0)));
    return false;
  };
  auto Byte = [&](size_t At) { return uint8_t(Head[At]); };
  bool Clean = Take(2) && Byte(0) == 0xFF && Byte(1) == 0xD8;
  while (Clean) {
    if (!Take(2) || Byte(Head.size() - 2) != 0xFF) {
      Clean = false;
      break;
    }
    bool More = true;
    while (More && Byte(Head.size() - 1) == 0xFF) More = Take(1);  // fill bytes before the marker
    const uint8_t Marker = Byte(Head.size() - 1);
    // Markers without a length (and a stuffed zero) have no place before the first scan.
    if (!More || Marker == 0x00 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD9) || !Take(2)) {
      Clean = false;
      break;
    }
    const size_t Length = size_t(Byte(Head.size() - 2)) << 8 | Byte(Head.size() - 1);
    if (Length < 2 || !Take(Length - 2)) {
      Clean = false;
      break;
    }
    if (Marker == 0xDA) break;
  }
  Stream.SetPosition(Start);
  if (!Clean) Head.clear();
  return Clean;
}

}  // namespace platform
