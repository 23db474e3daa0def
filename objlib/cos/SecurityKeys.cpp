/*
 * Derives and checks the RC4 keys of a password-protected document. When reading, the constructor
 * takes over the encryption entries and records in problem_ why they can't be used; Open then
 * turns a password into fileKey_, which Crypt needs. ForWriting makes the entries and the key from
 * the settings instead, so its result can encrypt without Open.
 */
#include "objlib/cos/SecurityKeys.h"

#include "objlib/cos/StreamObject.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/crypto/Encrypt.h"

namespace objlib {

namespace {

std::string MD5Bytes(const std::string& Data) {
  pdfbase::TMD5Digest D;
  pdfbase::MD5Digest(Data, D);
  return std::string(D.begin(), D.end());
}

// The owner entry of revisions 2 and 3 (the standard's algorithm for the O value).
std::string OwnerEntry(const std::string& Owner, const std::string& User, int32_t R, int32_t KeyBytes) {
  std::string Hash = MD5Bytes(pdfbase::PadSecurityPassword(Owner.empty() ? User : Owner));
  if (R >= 3)
    for (int I = 0; I < 50; ++I) Hash = MD5Bytes(Hash);
  const std::string Key = Hash.substr(0, static_cast<size_t>(KeyBytes));
  std::string O = pdfbase::RC4Crypt(Key, pdfbase::PadSecurityPassword(User));
  if (R >= 3) {
    // The pass above used the key unchanged; each of these XORs the original Key, not the previous
    // K, with its pass number.
    for (int I = 1; I <= 19; ++I) {
      std::string K = Key;
      for (char& C : K) C = static_cast<char>(C ^ I);
      O = pdfbase::RC4Crypt(K, O);
    }
  }
  return O;
}

}  // namespace

TvnStandardSecurityKeys::TvnStandardSecurityKeys(const std::string& Filter, int32_t V, int32_t R, int32_t LengthBits,
                                                 std::string O, std::string U, int32_t P, std::string ID0) {
  if (Filter != "Standard") {
    problem_ = "unsupported security handler " + (Filter.empty() ? std::string("(none)") : Filter);
    return;
  }
  if ((V != 1 && V != 2) || (R != 2 && R != 3)) {
    problem_ = "unsupported encryption V " + std::to_string(V) + " R " + std::to_string(R) +
               " (RC4 revisions 2 and 3 are read)";
    return;
  }
  params_.R = R;
  params_.O = std::move(O);
  params_.U = std::move(U);
  params_.P = P;
  params_.ID0 = std::move(ID0);
  // V 1 means 40 bits whatever LengthBits says.
  pdfbase::SetSecurityKeySize(params_, V == 1 ? 40 : LengthBits, false);
  problem_ = pdfbase::SecurityEntriesProblem(params_);
}

TvnStandardSecurityKeys TvnStandardSecurityKeys::ForWriting(const TvnPDPermissions& Settings, const std::string& Seed) {
  TvnStandardSecurityKeys K;
  const bool Bits128 = Settings.Level != 0;
  K.params_.R = Bits128 ? 3 : 2;
  pdfbase::SetSecurityKeySize(K.params_, Bits128 ? 128 : 40, false);
  K.params_.P = PermissionValue(Settings, Bits128);
  K.params_.ID0 = MD5Bytes("Folioplex-4" + Seed);
  // Order matters: O needs the revision and key size, the file key is computed from params_ with
  // O, P and ID0 filled in, and U needs that key.
  K.params_.O = OwnerEntry(Settings.OwnerPassword, Settings.UserPassword, K.params_.R, K.params_.KeyBytes);
  K.fileKey_ = pdfbase::ComputeRC4FileKey(K.params_, Settings.UserPassword);
  K.params_.U = pdfbase::ComputeUserEntry(K.params_, K.fileKey_);
  K.owner_ = true;
  return K;
}

int32_t TvnStandardSecurityKeys::PermissionValue(const TvnPDPermissions& S, bool Bits128) {
  // The bits added below are clear in both start values, so adding sets them. Print and Copy at 40
  // bits give -64 + 4 + 16 = -44; all eight settings at 128 bits give -4.
  int32_t P = Bits128 ? -3904 : -64;
  if (S.Print) P += 4;
  if (S.Modify) P += 8;
  if (S.Copy) P += 16;
  if (S.Annotations) P += 32;
  if (Bits128) {
    if (S.FormFill) P += 256;
    if (S.Accessibility) P += 512;
    if (S.DocAssembly) P += 1024;
    if (S.HighResPrint && S.Print) P += 2048;
  }
  return P;
}

// The user password is tried first, so one that fits both opens with owner_ false.
bool TvnStandardSecurityKeys::Open(const std::string& Password) {
  if (!problem_.empty()) return false;
  if (pdfbase::CheckRC4UserPassword(params_, Password, fileKey_)) {
    owner_ = false;
    return true;
  }
  if (pdfbase::CheckRC4OwnerPassword(params_, Password, fileKey_)) {
    owner_ = true;
    return true;
  }
  return false;
}

// RC4 undoes itself under the same key, so this both encrypts and decrypts.
std::string TvnStandardSecurityKeys::Crypt(const std::string& Data, int32_t Num, int32_t Gen) const {
  if (Data.empty()) return Data;
  return pdfbase::RC4Crypt(pdfbase::ComputeObjectKey(fileKey_, Num, Gen, false), Data);
}

}  // namespace objlib
