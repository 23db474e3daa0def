#include "platform/graphics/JPEGCodec.h"

#include <cstdlib>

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

TJPEGDecompressor::~TJPEGDecompressor() { jpeg_destroy_decompress(&d_); }

bool TJPEGDecompressor::ReadHeader(const uint8_t* Data, size_t Size, bool KeepAdobeMarker, bool KeepExifMarker) {
  QM_JPEG_GUARD(err_);
  jpeg_mem_src(&d_, Data, static_cast<unsigned long>(Size));
  if (KeepAdobeMarker) jpeg_save_markers(&d_, JPEG_APP0 + 14, 256);
  if (KeepExifMarker) jpeg_save_markers(&d_, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d_, TRUE);
  return true;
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

TJPEGCompressor::TJPEGCompressor() {
  InitErrorManager(err_);
  c_.err = &err_.Pub;
  jpeg_create_compress(&c_);
}

TJPEGCompressor::~TJPEGCompressor() {
  jpeg_destroy_compress(&c_);
  std::free(out_);
}

bool TJPEGCompressor::SetDefaults(uint32_t Width, uint32_t Height, int Components, J_COLOR_SPACE InSpace) {
  QM_JPEG_GUARD(err_);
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

}  // namespace platform
