/*
 * Loads, measures and saves a metafile picture, which is held as EMF bytes with their parsed
 * header. Loading takes EMF data as it is and translates anything else from WMF; saving goes back
 * to WMF when Enhanced is false. TMetafileCanvas fills a TMetafile by recording: its constructor
 * clears the owner and opens a recording DC, and its destructor closes the DC and hands over the
 * bytes, so the owner must outlive the canvas.
 */
#include "platform/gdi/metafiles/MetafileImage.h"

#include <cmath>

#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/metafiles/MetafileDC.h"
#include "platform/rtl/Classes.h"

namespace platform {

bool TMetafile::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  return LoadFromBytes(Stream.ReadRemaining());
}

// Results are gathered in locals and moved in only after the last check, so a refused load leaves
// the picture cleared.
bool TMetafile::LoadFromBytes(const std::string& Bytes) {
  Clear();
  gdi::TEmfHeaderInfo info;
  std::vector<gdi::TMetafileSkip> skipped;
  std::string emf;
  bool enhanced = true;
  if (gdi::ReadEmfHeader(Bytes, info)) {
    emf = Bytes;
  } else {
    emf = gdi::SetWinMetaFileBits(Bytes, &skipped);
    enhanced = false;
    if (emf.empty() || !gdi::ReadEmfHeader(emf, info)) return false;
  }
  // A picture of no size has no place on a page and no scale to draw at.
  if (int64_t(info.Frame[2]) - info.Frame[0] == 0 || int64_t(info.Frame[3]) - info.Frame[1] == 0) return false;
  emf_ = std::move(emf);
  header_ = info;
  Enhanced = enhanced;
  Skipped = std::move(skipped);
  return true;
}

void TMetafile::SetHandle(std::string Emf, bool AsEnhanced) {
  Clear();
  gdi::TEmfHeaderInfo info;
  if (!gdi::ReadEmfHeader(Emf, info)) return;
  emf_ = std::move(Emf);
  header_ = info;
  Enhanced = AsEnhanced;
}

void TMetafile::Clear() {
  emf_.clear();
  header_ = {};
  Enhanced = true;
  Skipped.clear();
}

// The subtraction is done in 64 bits because the difference of two 32-bit edges may not fit in 32.
int32_t TMetafile::MMWidth() const {
  return int32_t(std::min<int64_t>(INT32_MAX, std::llabs(int64_t(header_.Frame[2]) - header_.Frame[0])));
}

int32_t TMetafile::MMHeight() const {
  return int32_t(std::min<int64_t>(INT32_MAX, std::llabs(int64_t(header_.Frame[3]) - header_.Frame[1])));
}

// An inch is 2540 units of 0.01 mm: 5080 units at 96 pixels per inch give 192.
int32_t TMetafile::Width() const { return int32_t(std::lround(double(MMWidth()) * PixelsPerInch / 2540.0)); }

int32_t TMetafile::Height() const { return int32_t(std::lround(double(MMHeight()) * PixelsPerInch / 2540.0)); }

bool TMetafile::SaveToStream(TStream& Stream) const {
  if (emf_.empty()) return false;
  const std::string out = Enhanced ? emf_ : gdi::GetWinMetaFileBits(emf_);
  if (out.empty()) return false;
  Stream.WriteBuffer(out.data(), int64_t(out.size()));
  return true;
}

TMetafileCanvas::TMetafileCanvas(TMetafile& Owner, int32_t Width, int32_t Height, bool Enhanced)
    : owner_(Owner), enhanced_(Enhanced) {
  owner_.Clear();
  if (Width <= 0 || Height <= 0) return;
  const int32_t ppi = owner_.PixelsPerInch > 0 ? owner_.PixelsPerInch : 96;
  const auto mm = [ppi](int32_t Pixels) {
    return int32_t(std::min<int64_t>(INT32_MAX, int64_t(std::llround(double(Pixels) * 2540.0 / ppi))));
  };
  gdi::RECT frame;
  frame.left = 0;
  frame.top = 0;
  // A tiny size can round to 0, which CreateEnhMetaFileW would refuse, so the frame is at least
  // one unit.
  frame.right = std::max(mm(Width), 1);
  frame.bottom = std::max(mm(Height), 1);
  dc_ = gdi::CreateEnhMetaFileW(0, nullptr, &frame, u"Quillmark");
}

TMetafileCanvas::~TMetafileCanvas() {
  if (!dc_) return;
  const gdi::HENHMETAFILE h = gdi::CloseEnhMetaFile(dc_);
  try {
    // A failed close gives empty bytes, and SetHandle then leaves the owner cleared.
    owner_.SetHandle(gdi::EnhMetaFileBytes(h), enhanced_);
  } catch (...) {
    owner_.Clear();  // out of memory while finishing: no half picture is kept
  }
  gdi::DeleteEnhMetaFile(h);
}

}  // namespace platform
