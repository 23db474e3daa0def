// A stream over a descriptor a writer holds: a replacing writer's temporary file, a work file, or a
// FIFO or device written in place. It remembers why the first write came short, which the writer's
// commit reports.
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

namespace platform {

class TDescriptorStream : public platform::TStream {
 public:
  // Seekable is false for a FIFO or a device written in place: their offsets mean nothing (the null
  // device answers 0 to every seek), so the position is the count of bytes written.
  TDescriptorStream(int Fd, bool Seekable) : fd_(Fd), seekable_(Seekable) {}
  // What was written reads back (a signed save reads its own output to sign it); a FIFO or a device
  // written in place has nothing to give.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // The file the stream writes, given once it is made, or the same file under another descriptor (a
  // work file's replaced version): written on from its end wherever its writer last moved.
  void Reset(int Fd);
  int Error = 0;  // the first failed write's reason

 private:
  int fd_;
  bool seekable_;
  int64_t written_ = 0;
};

}  // namespace platform
