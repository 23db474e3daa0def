// The reference-counted memory streams that carry a page: its one-page PDF and its rendered picture.
// The count is atomic: the workers that render pages hold streams too.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rtl/Classes.h"

namespace app {

class TKQMemoryStream : public platform::TMemoryStream {
 public:
  TKQMemoryStream() = default;
  virtual void AddRef();
  // Frees the stream when the count falls below 1; a null stream is ignored.
  static void Release(TKQMemoryStream* Stream);
  int32_t RefCount() const { return refCount_.load(); }

 protected:
  virtual bool ReleaseOne();

 private:
  std::atomic<int32_t> refCount_{1};
};

// A complete one-page PDF file.
class TPDFMemoryStream : public TKQMemoryStream {};
// A rendered page picture in BMP form.
class TBMPMemoryStream : public TKQMemoryStream {};

}  // namespace app
