// Recording device contexts: a DC made by CreateEnhMetaFileW draws nothing; the path, pen, brush,
// clip and bitmap calls made on it are written as enhanced metafile records, and CloseEnhMetaFile
// gives the finished metafile as a handle of the object table.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/fonts/FontMetrics.h"

namespace platform::gdi {

using HENHMETAFILE = intptr_t;

// A recording DC for a picture of Frame (0.01 mm: left, top, right, bottom) whose units are the
// pixels of a 96-dpi reference device (Reference is not read: every DC here has that resolution).
// FileName must be null: metafiles are kept in memory. 0 for an empty or inverted frame.
HDC CreateEnhMetaFileW(HDC Reference, const char16_t* FileName, const RECT* Frame, const char16_t* Description);
// Ends the recording and deletes the DC: the metafile's handle, or 0 for a DC that records nothing.
HENHMETAFILE CloseEnhMetaFile(HDC Dc);
// The metafile's bytes: their count, copied into Buffer when it is given and holds Size bytes; 0 for a
// dead handle or a buffer too small.
uint32_t GetEnhMetaFileBits(HENHMETAFILE Metafile, uint32_t Size, uint8_t* Buffer);
win32::BOOL DeleteEnhMetaFile(HENHMETAFILE Metafile);
// The whole of a metafile's bytes (empty for a dead handle).
std::string EnhMetaFileBytes(HENHMETAFILE Metafile);

// StretchDIBits on a recording DC: the DIB written as EMR_STRETCHDIBITS. Info must be a
// BITMAPINFOHEADER of 24 or 32 bits without a colour table; 0 otherwise.
int32_t RecordStretchDIBits(HDC Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                            int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const BITMAPINFO* Info,
                            uint32_t Usage, uint32_t Rop);
// AlphaBlend on a recording DC from a 32-bit DIB of premultiplied B, G, R and alpha (Info as for
// RecordStretchDIBits, 32 bits), the whole DIB onto the destination: EMR_ALPHABLEND with the blend
// function Blend (operation, flags, constant alpha, alpha format, low byte first). 0 when refused.
int32_t RecordAlphaBlend(HDC Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, const void* Bits,
                         const BITMAPINFO* Info, uint32_t Blend);
// True when Dc records.
bool IsRecordingDC(HDC Dc);

}  // namespace platform::gdi
