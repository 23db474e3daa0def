// The live objects of the GDI stand-in behind their handles; shared by its units, not by callers.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/drawing/PrinterMode.h"
#include "platform/gdi/metafiles/Metafile.h"

namespace platform::gdi {
struct TPrinterSpool;
}

namespace platform::gdi::detail {

struct TDib {
  int32_t Width = 0, Height = 0, BitCount = 0, Stride = 0;
  bool BottomUp = true;
  std::unique_ptr<uint8_t, decltype(&std::free)> Bits{nullptr, &std::free};
  uint8_t* External = nullptr;         // pixels lent by the caller instead of Bits
  cairo_surface_t* Surface = nullptr;  // 32-bit DIBs only
  HDC SelectedInto = 0;
  ~TDib() {
    if (Surface) cairo_surface_destroy(Surface);
  }
  uint8_t* Pixels() const { return External ? External : Bits.get(); }
};

struct TPen {
  int32_t Style = 0;  // PS_SOLID, or PS_NULL
  int32_t Width = 1;
  uint32_t Color = 0;  // 0x00BBGGRR
  bool Stock = false;
};

struct TBrush {
  int32_t Style = 0;  // BS_SOLID, or BS_NULL
  uint32_t Color = 0;
  bool Stock = false;
};

// One element of a DC path, in the DC's integer coordinates.
struct TPathPoint {
  uint8_t Kind;  // 0 move, 1 line, 3 Bezier point; 0x80 closes the figure
  int32_t X, Y;
};

// A logical font and the installed face it resolved to; defined with the font services.
struct TFontObject;

// What a recording DC keeps: the records so far, the pen and brush they last created (handles 1
// and 2) and the bounds of what was drawn, in the DC's pixels.
struct TDcRecording {
  std::unique_ptr<TEmfBuilder> Emf;
  bool PenMade = false, BrushMade = false;
  TPen Pen;
  TBrush Brush;
  int32_t Bounds[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  void Extend(int32_t X, int32_t Y);
};
struct TDc;
struct TObjectTable;
// Appends a record when Dc records (MetafileDC.cpp).
void RecordOn(TDc& Dc, uint32_t Type, const std::string& Params);
// Writes the DC's pen and brush when they changed, then the painting record of Paint (1 fill,
// 2 stroke, 3 both).
void RecordPaint(TObjectTable& T, TDc& Dc, int Paint);

// What a printer DC or information context knows of its printer.
struct TPrinterDevice {
  TPrinterMode Mode;
  std::shared_ptr<TPrinterSpool> Spool;  // nil on information contexts
};

struct TDc {
  HBITMAP Bitmap = 0;
  HGDIOBJ Font = 0;  // 0: no font selected
  HPEN Pen = 0;      // 0: the default black pen
  HBRUSH Brush = 0;  // 0: the default white brush
  int32_t PolyFillMode = 1;
  int32_t X = 0, Y = 0;  // current position
  bool InPath = false;   // between BeginPath and EndPath
  bool PathReady = false;
  std::vector<TPathPoint> Path;
  std::optional<std::array<int32_t, 4>> Clip;  // left, top, right, bottom; none = unlimited
  std::unique_ptr<TDcRecording> Recording;     // set on recording DCs only
  // Set on the DCs of a printer: its metrics, escapes and spool.
  std::shared_ptr<TPrinterDevice> Printer;
};

struct TObject {
  std::unique_ptr<TDc> Dc;
  std::unique_ptr<TDib> Dib;
  std::unique_ptr<TPen> Pen;
  std::unique_ptr<TBrush> Brush;
  // Shared so that a font service can keep using it after it leaves the table's lock.
  std::shared_ptr<TFontObject> Font;
  std::shared_ptr<const std::string> Metafile;  // a finished enhanced metafile
};

struct TObjectTable {
  std::mutex Lock;
  intptr_t Next = 0x10000;  // small numbers are never handles, so 0 and stray integers stay invalid
  std::map<intptr_t, std::unique_ptr<TObject>> Objects;
};

inline TObjectTable& Table() {
  static TObjectTable table;
  return table;
}

template <typename T>
T* Get(TObjectTable& Table, intptr_t Handle) {
  auto it = Table.Objects.find(Handle);
  if (it == Table.Objects.end()) return nullptr;
  if constexpr (std::is_same_v<T, TDc>)
    return it->second->Dc.get();
  else if constexpr (std::is_same_v<T, TDib>)
    return it->second->Dib.get();
  else if constexpr (std::is_same_v<T, TPen>)
    return it->second->Pen.get();
  else if constexpr (std::is_same_v<T, TFontObject>)
    return it->second->Font.get();
  else
    return it->second->Brush.get();
}

inline intptr_t Add(TObjectTable& Table, TObject&& Object) {
  const intptr_t handle = Table.Next++;
  Table.Objects.emplace(handle, std::make_unique<TObject>(std::move(Object)));
  return handle;
}

}  // namespace platform::gdi::detail
