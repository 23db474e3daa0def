// What signing needs of the platform, over OpenSSL: certificates and private keys read from a
// PKCS#12 (PFX) file in memory, never imported into any key store, and PKCS#7 SignedData made with
// one of them. Passwords are UTF-8 text, turned into the BMPString PKCS#12 derives its keys from;
// they are used for one import and neither kept nor written anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::crypto {

// The largest PKCS#12 file read; larger ones are refused unread.
constexpr size_t kMaxPfxBytes = size_t(1) << 20;
// Key derivations of one import together iterate at most this often (the MAC and each encrypted
// part name their own count); a file asking more is refused before any work.
constexpr uint64_t kMaxPfxIterations = 4'000'000;

enum class TPfxResult : uint8_t {
  Ok,
  Unreadable,     // the file could not be opened or read
  TooLarge,       // over kMaxPfxBytes
  NotPfx,         // no PKCS#12 structure (an empty file included)
  WrongPassword,  // the integrity check or a decryption failed with this password
  Damaged,        // a PKCS#12 structure whose parts cannot be read
  LimitReached,   // key derivations beyond kMaxPfxIterations, or an unsupported derivation
};

// A short English reason, for messages; never names the password.
const char* PfxResultText(TPfxResult Result);

// One certificate of a store, with the private key the store held for it (if any). The key is freed
// and its memory cleansed when the last reference goes.
class TCertificate {
 public:
  ~TCertificate();
  TCertificate(const TCertificate&) = delete;
  TCertificate& operator=(const TCertificate&) = delete;

  bool HasPrivateKey() const;
  // The name a signature shows: the subject's common name, else its organisational unit,
  // organisation or e-mail address (the subject's, then the alternative name's); UTF-8, at most 255
  // UTF-16 units, never a pair cut in two. Empty when the subject has none of them.
  std::string SimpleDisplayName() const;
  // The certificate in DER.
  std::string Der() const;

  struct Impl;
  explicit TCertificate(std::unique_ptr<Impl> Data);
  const Impl& Data() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

using PCertificate = std::shared_ptr<const TCertificate>;

// The certificates of one PKCS#12 file in the order the file holds them.
class TCertificateStore {
 public:
  // Nullptr, with the reason in *Result when given, for anything but a readable PKCS#12 structure
  // that this password opens. Older exports encrypted with RC2 or DES read through OpenSSL's legacy
  // provider, loaded in a library context of this stand-in's own (the process default stays as it
  // is). IterationLimit bounds the key derivations (fuzzing lowers it). Never throws but std::bad_alloc.
  static std::unique_ptr<TCertificateStore> ImportPfx(const void* Data, size_t Size, const std::string& Password,
                                                      TPfxResult* Result = nullptr,
                                                      uint64_t IterationLimit = kMaxPfxIterations);
  // The same for a file, refused unread when over kMaxPfxBytes.
  static std::unique_ptr<TCertificateStore> OpenPfxFile(const std::string& FileName, const std::string& Password,
                                                        TPfxResult* Result = nullptr);

  const std::vector<PCertificate>& Certificates() const { return certificates_; }
  // The first certificate that has a private key, or nullptr.
  PCertificate FirstWithPrivateKey() const;

 private:
  std::vector<PCertificate> certificates_;
};

// A DER PKCS#7 SignedData over Size bytes: one signer (Signer, which needs its private key), SHA-1
// with RSA, the signer's certificate as the only one included, no signed attributes; detached, or
// carrying the bytes as its content. Empty when it cannot be made.
std::string SignPkcs7(const TCertificate& Signer, const void* Data, size_t Size, bool Detached);

}  // namespace platform::crypto
