// Bounds on what a file may make the engine do. Files control sizes and counts, so every reader
// checks them here instead of trusting the file; tests lower them to reach the limits cheaply.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

struct TEngineLimits {
  int64_t MaxDecodedStreamSize = int64_t(1) << 30;  // bytes one stream may decode to
  // Object streams and content streams are decoded whole before anything is read from them, and
  // every command decodes them (object streams already to list a file's objects), so a small
  // compressed one must not cost the general limit's gigabyte. Real object streams hold a few
  // hundred small objects (well under a megabyte decoded) and the largest real page descriptions
  // (maps, plans) stay in the tens of megabytes: these limits leave a wide margin above both.
  int64_t MaxObjectStreamSize = int64_t(64) << 20;    // bytes one object stream may decode to
  int64_t MaxContentStreamSize = int64_t(128) << 20;  // bytes of one page's or form's content text
  int64_t MaxImagePixels = int64_t(256) << 20;        // width x height of one image
  // Packets the codec steps through for one JPEG 2000 picture: layers times the precincts of every
  // resolution, component and tile, each a step whether the data hold it or not, so that a
  // codestream of a hundred bytes may ask for billions. Real pictures hold a few thousand; one of
  // 256 megapixels with 64-pixel precincts and 20 layers about five million.
  int64_t MaxImagePackets = int64_t(1) << 24;
  // The bytes one image may hold, drawn or not, are the pictures' budget: platform::GraphicLimits().MaxBytes.
  int32_t MaxNestingDepth = 512;                      // arrays and dictionaries inside each other
  int32_t MaxReferenceChain = 1000;                   // references followed in one look-up or walk
  int64_t MaxPageListLength = int64_t(1) << 24;       // page numbers one page-range text may produce
  int64_t MaxTrailerSize = int64_t(1) << 20;          // bytes of one trailer dictionary a scan keeps
  int32_t MaxObjectNumber = 2147483647;               // highest object number read, written or given out
  int32_t MaxJBIG2Symbols = 1 << 20;                  // symbols one JBIG2 dictionary or text region holds
  int32_t MaxDashElements = 64;                       // lengths of one dash array a painter writes
  int64_t MaxRenderPixels = int64_t(1) << 26;         // width x height of one rendered page
  int32_t MaxContentOperands = 1 << 16;               // operands one content stream keeps waiting
  int32_t MaxGraphicsStateDepth = 4096;               // q inside q in one content stream
  int32_t MaxMarkedContentDepth = 4096;               // BMC and BDC inside each other
  int32_t MaxContentNesting = 64;                     // content run from content (forms, glyphs, patterns)
  int32_t MaxFunctionDepth = 16;                      // stitching functions inside each other
  int32_t MaxFunctionParts = 1024;                    // functions one function is built from, itself included
  int64_t MaxFunctionSamples = int64_t(1) << 22;      // outputs x grid points of one sampled function
  int32_t MaxFunctionInputs = 16;                     // inputs of one sampled function (2^n cell corners)
  int64_t MaxCalculatorProgram = int64_t(1) << 20;    // bytes of one calculator function's program text
  int32_t MaxShadingStops = 1024;                     // colour stops of one gradient
  int32_t MaxPatternCellSide = 3000;                  // pixels a side of one drawn tiling cell
  int64_t MaxPatternCellPixels = 9000000;             // pixels of one tiling cell or single painted copy
  int64_t MaxPatternCellBytes = int64_t(64) << 20;    // bytes of the tiling cells one device keeps
  int32_t MaxPatternCopies = 16;                      // copies of a huge-step pattern painted one by one
  int32_t MaxCompositeGlyphDepth = 8;                 // TrueType components inside components
  int64_t MaxGlyphCacheEntries = int64_t(1) << 17;    // converted outlines one font keeps
  int64_t MaxGlyphMaskBytes = int64_t(32) << 20;      // bytes of glyph coverage masks one document keeps
  int32_t MaxTextPathSegments = 1 << 16;              // segments one text path gathers before it is painted
  int32_t MaxMetafileSaveDepth = 1024;                // saved states and clip levels one metafile keeps open
  int64_t MaxMetafileRecordSteps = int64_t(1) << 16;  // lines or squares one gradient record paints
  // What a reader decodes of a stream it uses only the start of: a font program (a TrueType one
  // only as far as its tables reach) and the document's XMP packet. The largest real CJK programs
  // hold a few tens of megabytes, real packets well under one.
  int64_t MaxFontProgramSize = int64_t(64) << 20;
  int64_t MaxMetadataSize = int64_t(16) << 20;
  // Content runs from content in one render: forms that each invoke the next many times multiply
  // without a cycle or any depth, and this bounds what such a page costs.
  int64_t MaxNestedRuns = int64_t(1) << 16;
  // Work of one page in the renderer's units (about a fifth of a microsecond each): operators,
  // path segments and pixels painted, glyphs, samples and composed surfaces, whatever content they
  // come from. The real pages measured stay below a hundredth of it.
  int64_t MaxPageWork = int64_t(1) << 23;
  // Bytes of the surfaces transparency groups and soft masks are composed on that one render holds
  // at once (nested ones each hold theirs): seven nested full-page surfaces of a Letter page at
  // 300 dpi. A group past it is not drawn.
  int64_t MaxCompositionBytes = int64_t(256) << 20;
  // Bytes of the pictures a back end keeps converted into surfaces of its own for one render (two of
  // 4096 x 4096 pixels on cairo), so that a picture drawn many times is converted once. A picture
  // past it is converted at each draw, and each conversion counts in the page's work.
  int64_t MaxKeptPictureBytes = int64_t(128) << 20;

  // The bounds in force for object streams and content text: their own, never above the general
  // one, so that lowering the general limit (tests, fuzzing, a caller short of memory) bounds every
  // stream the engine decodes.
  int64_t ObjectStreamLimit() const { return std::min(MaxObjectStreamSize, MaxDecodedStreamSize); }
  int64_t ContentStreamLimit() const { return std::min(MaxContentStreamSize, MaxDecodedStreamSize); }
};

// Bytes of samples a picture decodes for one unit of its page's work: a picture at the pictures'
// budget (platform::GraphicLimits().MaxBytes) costs at most half a page's work, so one large photo
// or scan is drawn whole, while a page of dozens of large pictures stops at its budget.
inline constexpr int64_t kSampleBytesPerPageWork = 128;

// Bytes of content text an interpretation takes in (copied and split into tokens, at a few
// nanoseconds a byte) for one unit of its page's work, each time it runs: a page's content at the
// content limit costs a quarter of the page's work, and a form drawn many times pays each time.
inline constexpr int64_t kContentBytesPerPageWork = 64;

// The limits in force for the whole process.
TEngineLimits& EngineLimits();

// Sets a limit for one scope and puts the old value back at its end (for tests).
class TScopedEngineLimits {
 public:
  TScopedEngineLimits() : saved_(EngineLimits()) {}
  ~TScopedEngineLimits() { EngineLimits() = saved_; }
  TScopedEngineLimits(const TScopedEngineLimits&) = delete;
  TScopedEngineLimits& operator=(const TScopedEngineLimits&) = delete;

 private:
  TEngineLimits saved_;
};

}  // namespace engine
