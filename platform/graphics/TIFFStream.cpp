/*
 * Lets libtiff work on a TStream by handing it callbacks whose client handle is the TTIFFStream
 * itself. Stream failures are caught inside the callbacks and stored in the object, and libtiff
 * sees just a failed call. Open and Close then raise a stored out-of-memory once no libtiff frame
 * is left on the stack; other stream errors stay as text for the caller to check.
 */
#include "platform/graphics/TIFFStream.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace platform {

// Each call answers libtiff's way (-1, or 0 for a size) when the stream raises: its error is kept,
// and an out-of-memory is kept to be raised again once libtiff has returned.
struct TTIFFStream::TCalls {
  template <class TAnswer, class TCall>
  static TAnswer Guarded(thandle_t H, TAnswer Failed, TCall&& Call) {
    auto* C = static_cast<TTIFFStream*>(H);
    try {
      return Call(C->stream_);
    } catch (const std::bad_alloc&) {
      if (!C->outOfMemory_) C->outOfMemory_ = std::current_exception();
    } catch (const Exception& E) {
      if (C->error_.empty()) C->error_ = E.Message();
    }
    return Failed;
  }

  // The stream's Read takes a 32-bit count, so a larger request is cut to INT32_MAX and the
  // smaller number read is returned.
  static tmsize_t Read(thandle_t H, void* Buffer, tmsize_t N) {
    return Guarded(H, tmsize_t(-1), [&](TStream& S) {
      return tmsize_t(S.Read(Buffer, int32_t(std::clamp<tmsize_t>(N, 0, INT32_MAX))));
    });
  }
  static tmsize_t Write(thandle_t H, void* Buffer, tmsize_t N) {
    return Guarded(H, tmsize_t(-1), [&](TStream& S) {
      S.WriteBuffer(Buffer, int64_t(N));
      return N;
    });
  }
  static toff_t Seek(thandle_t H, toff_t Offset, int Whence) {
    return Guarded(H, toff_t(-1), [&](TStream& S) {
      // Worked out here: streams differ in what a seek before their start does (some stop at 0),
      // and libtiff must hear that there is no going there.
      const int64_t Base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? S.Position() : S.Size();
      // toff_t is unsigned, so a backward step arrives as a huge number and the cast makes it
      // negative again: from position 10, a step of -4 gives 6, while -20 gives -10 and is
      // refused.
      int64_t To = 0;
      if (__builtin_add_overflow(Base, int64_t(Offset), &To) || To < 0) return toff_t(-1);
      const int64_t At = S.Seek(To, TSeekOrigin::soBeginning);
      return At < 0 ? toff_t(-1) : toff_t(At);
    });
  }
  static toff_t Size(thandle_t H) {
    return Guarded(H, toff_t(0), [](TStream& S) { return toff_t(S.Size()); });
  }
  // The stream belongs to the caller, so closing the TIFF leaves it open.
  static int Close(thandle_t) { return 0; }
  // Answering 0 says that mapping is not available, and libtiff falls back on Read and Seek.
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  static int Error(TIFF*, void* User, const char*, const char* Format, va_list Args) {
    // Longer messages are cut to 255 characters; a later message replaces an earlier one.
    char Text[256];
    std::vsnprintf(Text, sizeof Text, Format, Args);
    auto* C = static_cast<TTIFFStream*>(User);
    try {
      C->message_ = Text;
    } catch (const std::bad_alloc&) {
      if (!C->outOfMemory_) C->outOfMemory_ = std::current_exception();
    }
    return 1;
  }
  static int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

tiff* TTIFFStream::Open(const char* Mode, int64_t MaxSingleAlloc) {
  TIFFOpenOptions* Options = TIFFOpenOptionsAlloc();
  if (Options == nullptr) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(Options, TCalls::Error, this);
  TIFFOpenOptionsSetWarningHandlerExtR(Options, TCalls::Quiet, nullptr);
  if (MaxSingleAlloc > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(Options, tmsize_t(MaxSingleAlloc));
  TIFF* T = TIFFClientOpenExt("stream", Mode, this, TCalls::Read, TCalls::Write, TCalls::Seek, TCalls::Close,
                              TCalls::Size, TCalls::Map, TCalls::Unmap, Options);
  TIFFOpenOptionsFree(Options);
  if (T == nullptr) RethrowOutOfMemory();
  return T;
}

void TTIFFStream::Close(tiff* T) {
  // TIFFClose may still flush data through Write, so the check for a stored out-of-memory has to
  // follow it.
  if (T != nullptr) TIFFClose(T);
  RethrowOutOfMemory();
}

void TTIFFStream::RethrowOutOfMemory() {
  if (!outOfMemory_) return;
  std::exception_ptr Raised;
  // The swap empties the member before raising, so the same exception is not raised a second time
  // by a later call.
  Raised.swap(outOfMemory_);
  std::rethrow_exception(Raised);
}

}  // namespace platform
