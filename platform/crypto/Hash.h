// SHA-2 hash objects in the shape the engine's digest calls expect (create, Init, Update, Final),
// computed by OpenSSL. Each object hashes one message at a time and may be reused after Final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::crypto {

// SHA-1 only for the digest a pkcs7.sha1 signature carries.
enum class THashAlgorithm { SHA256, SHA384, SHA512, SHA1 };

class TDCP_hash {
 public:
  explicit TDCP_hash(THashAlgorithm Algorithm);
  virtual ~TDCP_hash();
  TDCP_hash(const TDCP_hash&) = delete;
  TDCP_hash& operator=(const TDCP_hash&) = delete;

  // Starts a new message; called implicitly by the constructor and by Final.
  void Init();
  void Update(const void* Buffer, size_t Size);
  // Writes HashSize() / 8 bytes to Digest and starts a new message.
  void Final(void* Digest);
  // Digest size in bits.
  int32_t HashSize() const;
  THashAlgorithm Algorithm() const { return algorithm_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  THashAlgorithm algorithm_;
};

class TDCP_sha256 : public TDCP_hash {
 public:
  TDCP_sha256() : TDCP_hash(THashAlgorithm::SHA256) {}
};
class TDCP_sha384 : public TDCP_hash {
 public:
  TDCP_sha384() : TDCP_hash(THashAlgorithm::SHA384) {}
};
class TDCP_sha512 : public TDCP_hash {
 public:
  TDCP_sha512() : TDCP_hash(THashAlgorithm::SHA512) {}
};

}  // namespace platform::crypto
