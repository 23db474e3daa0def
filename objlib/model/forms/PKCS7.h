// PKCS#7 signing for signed saves: SHA-1, certificates from a PFX file opened in memory, the
// signer's display name, and SignedData over a byte string. The object answers as the signature
// model expects (null or an empty result, no exception); PKCS7SignHook turns those answers into
// errors for the writer, so that a save never carries an empty signature.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "platform/crypto/Pkcs7.h"

namespace objlib {

class TvnPKCS7 {
 public:
  // SHA-1 of Size bytes into Out; Out stays as it was when hashing fails.
  void HashSHA1(const void* Bytes, size_t Size, std::string& Out) const;
  // The certificates of the PFX file, read in memory; null when the file cannot be read or this
  // password does not open it (the reason in *Result when given).
  std::unique_ptr<platform::crypto::TCertificateStore> OpenPFXStore(
      const std::string& FileName, const std::string& Password, platform::crypto::TPfxResult* Result = nullptr) const;
  // The first certificate of the file that has its private key; null when there is none.
  platform::crypto::PCertificate GetCertificate(const std::string& FileName, const std::string& Password,
                                                platform::crypto::TPfxResult* Result = nullptr) const;
  // The certificate's simple display name (at most 255 characters); Out stays as it was for null.
  void GetSignerName(const platform::crypto::PCertificate& Cert, std::string& Out) const;
  // DER SignedData over Size bytes, detached or carrying them; Out empty when it cannot be made.
  void SignDetached(const platform::crypto::PCertificate& Cert, const void* Bytes, size_t Size, bool Detached,
                    std::string& Out) const;
};

// The writer's signer over TvnPKCS7: raises ExSignatureFailed, naming the step that failed (never
// the password), when the certificate cannot be had or no signature comes out.
TvnSignHook PKCS7SignHook();

}  // namespace objlib
