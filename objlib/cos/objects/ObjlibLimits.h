// Bounds on what a file may make the object layer do. Files control sizes, depths and counts, so
// every reader checks them here instead of trusting the file; tests lower them to reach the limits
// cheaply. Readers copy the limits when they are made, so a document never sees them change midway.
#pragma once

#include <algorithm>
#include <cstdint>

namespace objlib {

struct TObjlibLimits {
  int64_t MaxDecodedStreamSize = int64_t(1) << 30;  // bytes one stream may decode to
  // Object streams are decoded whole before one object is read from them; real ones hold a few
  // hundred small objects, far below this.
  int64_t MaxObjectStreamSize = int64_t(64) << 20;  // bytes one object stream may decode to
  int32_t MaxNestingDepth = 512;                    // arrays and dictionaries inside each other
  int32_t MaxReferenceChain = 1000;                 // references followed in one look-up or fetch
  int32_t MaxObjectNumber = 2147483647;             // highest object number read, written or given out
  int64_t MaxImagePixels = int64_t(256) << 20;      // width x height of one image a filter decodes
  // Samples of the sampled functions one function or colour space holds (outputs x grid points),
  // and the functions and spaces one description may nest or list.
  int64_t MaxFunctionSamples = int64_t(1) << 22;
  int32_t MaxFunctionParts = 4096;
  // Before the model first draws on a page it reads the page's content to tell what it leaves to
  // what is drawn after it, at most this many bytes of text (the stored bytes decoded count too, a
  // stream named twice twice); the largest real page descriptions stay in the tens of megabytes.
  int64_t MaxContentStreamSize = int64_t(128) << 20;
  // The saves (q) readers keep, the engine's renderer among them: a page's content that would nest
  // deeper once wrapped in the model's saves is shielded another way.
  int32_t MaxGraphicsStateDepth = 4096;

  // Never above the general bound, so lowering that one bounds every stream decoded.
  int64_t ObjectStreamLimit() const { return std::min(MaxObjectStreamSize, MaxDecodedStreamSize); }
  int64_t ContentStreamLimit() const { return std::min(MaxContentStreamSize, MaxDecodedStreamSize); }
};

// The defaults in force for readers made from now on. Written at start-up or by a test's scope only.
TObjlibLimits& ObjlibLimits();

// Sets limits for one scope and puts the old values back at its end (for tests).
class TScopedObjlibLimits {
 public:
  TScopedObjlibLimits() : saved_(ObjlibLimits()) {}
  ~TScopedObjlibLimits() { ObjlibLimits() = saved_; }
  TScopedObjlibLimits(const TScopedObjlibLimits&) = delete;
  TScopedObjlibLimits& operator=(const TScopedObjlibLimits&) = delete;

 private:
  TObjlibLimits saved_;
};

}  // namespace objlib
