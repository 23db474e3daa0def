/*
 * Provides the signing steps behind signed saves: opening a PFX file, choosing the certificate
 * that has its private key, and making the PKCS#7 data. The class reports failure through null or
 * empty results, and the hook at the end chains its methods and turns those results into
 * exceptions.
 */
#include "objlib/model/forms/PKCS7.h"

#include <exception>

#include "objlib/cos/objects/Exceptions.h"
#include "pdfbase/crypto/Digest.h"
#include "platform/crypto/Hash.h"

namespace objlib {

using platform::crypto::PCertificate;
using platform::crypto::TCertificateStore;
using platform::crypto::TPfxResult;

void TvnPKCS7::HashSHA1(const void* Bytes, size_t Size, std::string& Out) const {
  try {
    pdfbase::TSHA1Digest Digest;
    // The digest goes into a local first, so Out is assigned only after hashing has succeeded.
    pdfbase::SHA1Digest(Bytes, Size, Digest);
    Out.assign(Digest.begin(), Digest.end());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // The result stays as it was.
  }
}

std::unique_ptr<TCertificateStore> TvnPKCS7::OpenPFXStore(const std::string& FileName, const std::string& Password,
                                                          TPfxResult* Result) const {
  return TCertificateStore::OpenPfxFile(FileName, Password, Result);
}

PCertificate TvnPKCS7::GetCertificate(const std::string& FileName, const std::string& Password,
                                      TPfxResult* Result) const {
  const auto Store = OpenPFXStore(FileName, Password, Result);
  return Store ? Store->FirstWithPrivateKey() : nullptr;
}

void TvnPKCS7::GetSignerName(const PCertificate& Cert, std::string& Out) const {
  if (Cert) Out = Cert->SimpleDisplayName();
}

void TvnPKCS7::SignDetached(const PCertificate& Cert, const void* Bytes, size_t Size, bool Detached,
                            std::string& Out) const {
  // Cleared before the key check, so a caller that reuses the string cannot take an earlier
  // signature for a new one.
  Out.clear();
  if (Cert && Cert->HasPrivateKey()) Out = platform::crypto::SignPkcs7(*Cert, Bytes, Size, Detached);
}

TvnSignHook PKCS7SignHook() {
  return [](const std::string& Bytes, bool Detached, const std::string& CertFile, const std::string& CertPassword) {
    const TvnPKCS7 Signer;
    TPfxResult Result = TPfxResult::Ok;
    const PCertificate Cert = Signer.GetCertificate(CertFile, CertPassword, &Result);
    if (!Cert) {
      // Ok together with a null certificate means the file did open but held no certificate with a
      // private key, so the message has to be chosen separately.
      const std::string Why = Result == TPfxResult::Ok ? "it holds no certificate with its private key"
                                                       : platform::crypto::PfxResultText(Result);
      throw ExSignatureFailed("the certificate file " + CertFile + " gives no signer: " + Why);
    }
    std::string Der;
    Signer.SignDetached(Cert, Bytes.data(), Bytes.size(), Detached, Der);
    if (Der.empty()) throw ExSignatureFailed("the PKCS#7 signature could not be made with " + CertFile);
    return Der;
  };
}

}  // namespace objlib
