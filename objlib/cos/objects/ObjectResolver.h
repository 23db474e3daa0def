// What objects ask of the document they belong to: resolving references, whether an object was
// written in the current save, and the hooks of the security handler and of the filter layer. The
// base document implements it; until a hook is given, data passes unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objlib/cos/objects/ByteStreams.h"

namespace objlib {

class TvnPDBaseObject;
class TvnPDStream;
class TvnPDDiagnostics;

class TvnPDObjectResolver {
 public:
  virtual ~TvnPDObjectResolver() = default;

  // The object with that number, owned by the document; null when it cannot be read.
  virtual TvnPDBaseObject* FetchObject(int32_t ObjNum) = 0;
  // Whether the object with that (old) number was written in the current save.
  virtual bool IsWritten(int32_t) { return false; }
  // The file was read encrypted.
  virtual bool IsEncrypted() { return false; }
  // Save encryption settings exist (enabled or not): raw stream copies are then not possible.
  virtual bool HasSaveEncryptionSettings() { return false; }
  // Strings and streams are encrypted in the current save.
  virtual bool EncryptionApplies() { return IsEncrypted(); }
  virtual std::string EncryptForWrite(const std::string& Plain, int32_t, int32_t) { return Plain; }
  virtual std::string DecryptString(const std::string& Cipher, int32_t, int32_t) { return Cipher; }
  // The decryption stream over a stream object's raw window.
  virtual TvnStreamRef DecryptStream(TvnStreamRef Raw, int32_t, int32_t) { return Raw; }
  // The filter layer's re-encoding of a stream for writing (and its dictionary updated); false when
  // there is none, and the raw bytes are written under the stream's own Filter.
  virtual bool EncodeStreamForWrite(TvnPDStream&, std::string&) { return false; }
  // Where readers record what they skip or repair; null when nobody listens.
  virtual TvnPDDiagnostics* Diagnostics() { return nullptr; }

  // Fetches in progress, innermost last: a fetch that needs an object already being fetched (a
  // stream whose Length refers to itself, or a cycle of them) must not start it again.
  bool IsFetching(int32_t ObjNum) const {
    for (int32_t N : fetching_)
      if (N == ObjNum) return true;
    return false;
  }
  size_t FetchDepth() const { return fetching_.size(); }

  // Where the first "endstream" at or after From stands in File, -1 where none does: the end of
  // the data of a stream with no usable Length, as the engine's readers take it. File is searched
  // once, on the first question; its position is left as it was.
  int64_t EndStreamAfter(platform::TStream& File, int64_t From);
  // Forgets what EndStreamAfter found: the document reads another file, or this one changed.
  void ForgetEndStreams() {
    endStreamsOf_ = nullptr;
    endStreamsSize_ = -1;
    endStreams_ = std::vector<int64_t>();
  }

  // Marks one fetch as in progress for its scope; the document's fetch holds one.
  class TFetchGuard {
   public:
    TFetchGuard(TvnPDObjectResolver& R, int32_t ObjNum) : r_(R) { r_.fetching_.push_back(ObjNum); }
    ~TFetchGuard() { r_.fetching_.pop_back(); }
    TFetchGuard(const TFetchGuard&) = delete;
    TFetchGuard& operator=(const TFetchGuard&) = delete;

   private:
    TvnPDObjectResolver& r_;
  };

 private:
  std::vector<int32_t> fetching_;
  platform::TStream* endStreamsOf_ = nullptr;  // the file endStreams_ were found in
  int64_t endStreamsSize_ = -1;                // its size then
  std::vector<int64_t> endStreams_;            // where "endstream" stands in it, in order
};

}  // namespace objlib
