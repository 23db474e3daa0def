// The RC4 stream of one object of an encrypted document: reading decrypts the source's bytes with
// the object's key, writing encrypts what is written into the source. The decrypted bytes are the
// stream's stored bytes for everything above it (GetUndecodedStream answers this stream).
#pragma once

#include <string>

#include "objlib/filters/DecodeStream.h"

namespace objlib {

class TvnCryptStream final : public TvnDecodeStream {
 public:
  // ObjectKey: the object's RC4 key (the file key, object number and generation hashed).
  TvnCryptStream(TvnStream* ASource, std::string AObjectKey);

  TvnStream* GetUndecodedStream() override { return this; }
  // Encrypts Text and writes it to the source.
  int64_t WriteString(const std::string& Text) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Reads Count bytes of the source (all when Count < 1), encrypts them and writes them to Dest;
  // the bytes written. A failure raises: a short write would leave wrong bytes behind.
  int64_t EncodeTo(TvnStream& Dest, int64_t Count) override;

 protected:
  bool Produce(std::string& Out) override;
  void Restart() override { ran_ = false; }

 private:
  std::string key_;
  bool ran_ = false;
};

}  // namespace objlib
