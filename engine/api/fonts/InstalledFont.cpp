// Selecting an installed font for the writing fonts.
#include "engine/api/fonts/InstalledFont.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

// Selects a font by family and style into a memory device context and reads its metrics and sfnt
// bytes through that context. The constructor makes the font first and the context second, and the
// readers return false or an empty string when there is no context. Metrics and bytes are fetched
// in two calls, the first asking for the size.
std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return char(std::tolower(C)); });
  return Text;
}

}  // namespace

TInstalledWritingFont::TInstalledWritingFont(const std::string& Family, bool Bold, bool Italic, uint8_t Charset,
                                             TPDFDiagnostics* Diagnostics) {
  gdi::LOGFONTA Log;
  // A negative height asks for the em size and not the cell height, so measured widths come out in
  // thousandths of an em.
  Log.lfHeight = -1000;
  Log.lfWeight = Bold ? gdi::FW_BOLD : gdi::FW_NORMAL;
  Log.lfItalic = Italic ? 1 : 0;
  Log.lfCharSet = Charset;
  std::strncpy(Log.lfFaceName, Family.c_str(), sizeof Log.lfFaceName - 1);
  font_ = gdi::CreateFontIndirectA(&Log);
  if (font_ == 0) return;
  dc_ = gdi::CreateCompatibleDC(0);
  gdi::SelectObject(dc_, font_);
  gdi::TInstalledFont Installed;
  if (gdi::GetFontFace(font_, Installed)) face_ = Installed.Family;
  // Family names are compared without regard to case, so "arial" for "Arial" is not reported as a
  // substitution.
  if (Diagnostics != nullptr && Lower(face_) != Lower(Family))
    Diagnostics->Add(TPDFDiagnosticKind::UnsupportedSkipped, 0, 0, -1,
                     "font \"" + Family + "\" is not installed; \"" + face_ + "\" stands in for it");
}

TInstalledWritingFont::~TInstalledWritingFont() {
  // The context goes first, since a font must not be deleted while it is selected into one.
  if (dc_ != 0) gdi::DeleteDC(dc_);
  if (font_ != 0) gdi::DeleteObject(font_);
}

bool TInstalledWritingFont::ReadMetrics(gdi::OUTLINETEXTMETRICA& Metrics) const {
  if (dc_ == 0) return false;
  const uint32_t Size = gdi::GetOutlineTextMetricsA(dc_, 0, nullptr);
  if (Size < sizeof Metrics) return false;
  std::vector<uint8_t> Record(Size);
  auto* M = reinterpret_cast<gdi::OUTLINETEXTMETRICA*>(Record.data());
  if (gdi::GetOutlineTextMetricsA(dc_, Size, M) < sizeof Metrics) return false;
  Metrics = *M;
  // The name pointers refer to data in Record, which is gone after the return.
  Metrics.otmpFamilyName = Metrics.otmpFaceName = Metrics.otmpStyleName = Metrics.otmpFullName = nullptr;
  return true;
}

std::string TInstalledWritingFont::FontBytes() const {
  if (dc_ == 0) return std::string();
  const gdi::DWORD Size = gdi::GetFontData(dc_, 0, 0, nullptr, 0);
  if (Size == gdi::GDI_ERROR || Size == 0) return std::string();
  std::string Bytes(Size, '\0');
  if (gdi::GetFontData(dc_, 0, 0, Bytes.data(), Size) != Size) return std::string();
  // Table offsets in a collection count from the start of the whole file. If the file has 1000
  // bytes and the face's data 600, the offsets are rebased by 400.
  const gdi::DWORD Whole = gdi::GetFontData(dc_, gdi::TTCF_TABLE, 0, nullptr, 0);
  if (Whole != gdi::GDI_ERROR && Whole > Size) {
    TPDFTrueTypeParser Parser;
    Parser.RebaseTableOffsets(Bytes, Whole - Size);
  }
  return Bytes;
}

bool TInstalledWritingFont::HasTrueTypeOutlines() const {
  return dc_ != 0 && gdi::GetFontData(dc_, gdi::MakeTableTag('g', 'l', 'y', 'f'), 0, nullptr, 0) != gdi::GDI_ERROR;
}

}  // namespace engine
