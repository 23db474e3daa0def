/*
 * Computes SHA-1 and SHA-2 digests, each object over an OpenSSL context of its own. The
 * constructor starts a message, Update adds bytes, and Final writes the digest and starts the next
 * message, so a caller needs Init only to drop a message half fed. A failed start, update or
 * finish throws.
 */
#include "platform/crypto/Hash.h"

#include <openssl/evp.h>

#include "platform/rtl/SysUtils.h"

namespace platform::crypto {

namespace {

// Fetched once for the process: a digest named by its legacy handle is looked up again by every
// Init, which costs more than hashing a small message.
const EVP_MD* Fetched(const char* Name) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, Name, nullptr);
  return md;
}

const EVP_MD* MessageDigest(THashAlgorithm a) {
  // Local statics are set on the first call, once even when threads race. Where a fetch gave null,
  // the switch falls back to the legacy handle.
  static const EVP_MD* const sha256 = Fetched("SHA256");
  static const EVP_MD* const sha384 = Fetched("SHA384");
  static const EVP_MD* const sha512 = Fetched("SHA512");
  static const EVP_MD* const sha1 = Fetched("SHA1");
  switch (a) {
    case THashAlgorithm::SHA256:
      return sha256 ? sha256 : EVP_sha256();
    case THashAlgorithm::SHA384:
      return sha384 ? sha384 : EVP_sha384();
    case THashAlgorithm::SHA512:
      return sha512 ? sha512 : EVP_sha512();
    case THashAlgorithm::SHA1:
      return sha1 ? sha1 : EVP_sha1();
  }
  return nullptr;
}

[[noreturn]] void HashFailure() { throw Exception("Hash computation failed"); }

}  // namespace

struct TDCP_hash::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

TDCP_hash::TDCP_hash(THashAlgorithm Algorithm) : impl_(std::make_unique<Impl>()), algorithm_(Algorithm) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx) throw EOutOfMemory("Out of memory");
  // If this throws, impl_ is already built and its destructor frees the context.
  Init();
}

TDCP_hash::~TDCP_hash() = default;

void TDCP_hash::Init() {
  if (EVP_DigestInit_ex(impl_->ctx, MessageDigest(algorithm_), nullptr) != 1) HashFailure();
}

void TDCP_hash::Update(const void* Buffer, size_t Size) {
  // Returns before Buffer is looked at, so it may be null when Size is 0.
  if (Size == 0) return;
  if (EVP_DigestUpdate(impl_->ctx, Buffer, Size) != 1) HashFailure();
}

void TDCP_hash::Final(void* Digest) {
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, static_cast<unsigned char*>(Digest), &len) != 1) HashFailure();
  // A finished context takes no more data until it is initialised again.
  Init();
}

int32_t TDCP_hash::HashSize() const {
  switch (algorithm_) {
    case THashAlgorithm::SHA256:
      return 256;
    case THashAlgorithm::SHA384:
      return 384;
    case THashAlgorithm::SHA512:
      return 512;
    case THashAlgorithm::SHA1:
      return 160;
  }
  return 0;
}

}  // namespace platform::crypto
