// The settings of the virtual printer and the device capabilities they answer, apart from the
// printer's calls: the object table keeps them on each printer DC, and the DC's own calls read them.
#pragma once

#include <cstdint>
#include <string>

namespace platform::gdi {

// GetDeviceCaps indexes of a printer.
constexpr int32_t PHYSICALWIDTH = 110;
constexpr int32_t PHYSICALHEIGHT = 111;
constexpr int32_t PHYSICALOFFSETX = 112;
constexpr int32_t PHYSICALOFFSETY = 113;

// The settings of the virtual printer (what the device mode of a real one would hold). Sizes are
// device pixels at Resolution.
struct TPrinterMode {
  std::string Device = "Quillmark Virtual Printer";
  int32_t Resolution = 600;
  // A4 at 600 dpi.
  int32_t PaperWidth = 4961, PaperHeight = 7016;
  // The printable area's corner on the paper, and its size (0: the paper less the offset on each side).
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t PrintableWidth = 0, PrintableHeight = 0;
  bool AcceptsJPEG = false, AcceptsPNG = false;
  // The driver answers the format queries yet fails the data it is then sent (GDI_ERROR).
  bool RefusesData = false;
  int32_t HorzRes() const;
  int32_t VertRes() const;
};

}  // namespace platform::gdi
