// The font subsetter of FontSub: a TrueType font cut down to the glyphs of a list of characters (or
// glyph indexes), over HarfBuzz's subsetter. Glyph indexes are kept, so text already written with the
// full font's indexes shows the same glyphs from the package.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::gdi {

using CFP_ALLOCPROC = void* (*)(size_t Size);
using CFP_REALLOCPROC = void* (*)(void* Memory, size_t Size);
using CFP_FREEPROC = void (*)(void* Memory);

// usFlag bits.
constexpr unsigned short TTFCFP_FLAGS_SUBSET = 0x0001;
constexpr unsigned short TTFCFP_FLAGS_COMPRESS = 0x0002;
constexpr unsigned short TTFCFP_FLAGS_TTC = 0x0004;
constexpr unsigned short TTFCFP_FLAGS_GLYPHLIST = 0x0008;
// usSubsetFormat.
constexpr unsigned short TTFCFP_SUBSET = 0;
constexpr unsigned short TTFCFP_SUBSET1 = 1;
constexpr unsigned short TTFCFP_DELTA = 2;
// usSubsetPlatform and usSubsetEncoding.
constexpr unsigned short TTFCFP_UNICODE_PLATFORMID = 0;
constexpr unsigned short TTFCFP_APPLE_PLATFORMID = 1;
constexpr unsigned short TTFCFP_ISO_PLATFORMID = 2;
constexpr unsigned short TTFCFP_MS_PLATFORMID = 3;
constexpr unsigned short TTFCFP_SYMBOL_CHAR_SET = 0;
constexpr unsigned short TTFCFP_UNICODE_CHAR_SET = 1;
constexpr unsigned short TTFCFP_DONT_CARE = 0xFFFF;
constexpr unsigned short TTFCFP_LANG_KEEP_ALL = 0;

// Result codes.
constexpr unsigned long NO_ERROR = 0;
constexpr unsigned long ERR_GENERIC = 1000;
constexpr unsigned long ERR_READOUTOFBOUNDS = 1001;
constexpr unsigned long ERR_MEM = 1005;
constexpr unsigned long ERR_FORMAT = 1006;
constexpr unsigned long ERR_NO_GLYPHS = 1009;
constexpr unsigned long ERR_NOT_TTC = 1014;
constexpr unsigned long ERR_INVALID_TTC_INDEX = 1015;
constexpr unsigned long ERR_MISSING_CMAP = 1030;
constexpr unsigned long ERR_MISSING_GLYF = 1031;
constexpr unsigned long ERR_MISSING_HEAD = 1032;
constexpr unsigned long ERR_MISSING_HMTX = 1034;
constexpr unsigned long ERR_MISSING_LOCA = 1035;
constexpr unsigned long ERR_MISSING_MAXP = 1036;
constexpr unsigned long ERR_PARAMETER0 = 1100;  // ERR_PARAMETER0 + n: parameter n is wrong

// Subsets the font in the source bytes (with TTFCFP_FLAGS_TTC a collection, usTTCIndex its face) to
// the glyphs of the keep list, read as characters of the (usSubsetPlatform, usSubsetEncoding) cmap
// (the Windows Unicode one or, for symbol fonts, the Windows symbol one, where a byte also finds
// F000 plus the byte), or as glyph indexes with TTFCFP_FLAGS_GLYPHLIST. Glyph 0 and the glyphs that
// kept composite glyphs are made of stay as well; every glyph keeps its index and the others are
// left empty. The package is made in memory from the caller's allocator (*Package, reallocated when
// not nil) and the caller releases it with its own free; *PackageSize is the buffer's size and
// *Written the package's. Only TTFCFP_SUBSET and TTFCFP_SUBSET1 without compression are made.
// Returns NO_ERROR, or an error: fonts without 'glyf' outlines (CFF-flavoured OpenType) give
// ERR_MISSING_GLYF, a face past the collection's count ERR_INVALID_TTC_INDEX, damaged fonts
// ERR_FORMAT or ERR_READOUTOFBOUNDS, an allocator that fails ERR_MEM.
unsigned long CreateFontPackage(const unsigned char* puchSrcBuffer, unsigned long ulSrcBufferSize,
                                unsigned char** ppuchFontPackageBuffer, unsigned long* pulFontPackageBufferSize,
                                unsigned long* pulBytesWritten, unsigned short usFlag, unsigned short usTTCIndex,
                                unsigned short usSubsetFormat, unsigned short usSubsetLanguage,
                                unsigned short usSubsetPlatform, unsigned short usSubsetEncoding,
                                const unsigned short* pusSubsetKeepList, unsigned short usSubsetListCount,
                                CFP_ALLOCPROC lpfnAllocate, CFP_REALLOCPROC lpfnReAllocate, CFP_FREEPROC lpfnFree,
                                void* lpvReserved);

}  // namespace platform::gdi
