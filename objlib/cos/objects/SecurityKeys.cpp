/*
 * Derives and checks the RC4 keys of password-protected files. An object starts either from a
 * file's Encrypt values, where the constructor records a problem or fills params_ and Open then
 * obtains the file key, or from ForWriting, which makes all entries and the key at once. Crypt
 * works from that file key, so for a file being read it needs a successful Open first.
 */
#include "objlib/cos/objects/SecurityKeys.h"

#include <algorithm>

#include "objlib/cos/objects/Exceptions.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/crypto/Encrypt.h"
#include "platform/crypto/Random.h"

namespace objlib {

namespace {

// Returns the digest as its raw 16 bytes, not as hex text, because it serves directly as the file
// ID.
std::string MD5Bytes(const std::string& Data) {
  pdfbase::TMD5Digest D;
  pdfbase::MD5Digest(Data, D);
  return std::string(D.begin(), D.end());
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
  // The length matters for V 2 alone: V 1 gets 40 bits below whatever LengthBits says, so V 1 with
  // 128 still means a 40-bit key.
  if (V == 2 && (LengthBits < 40 || LengthBits > 128 || LengthBits % 8 != 0)) {
    problem_ = "unsupported key length of " + std::to_string(LengthBits) + " bits (40 to 128 are read)";
    return;
  }
  params_.R = R;
  params_.O = std::move(O);
  params_.U = std::move(U);
  params_.P = P;
  params_.ID0 = std::move(ID0);
  pdfbase::SetSecurityKeySize(params_, V == 1 ? 40 : LengthBits, false);
  problem_ = pdfbase::SecurityEntriesProblem(params_);
}

// The steps depend on each other: the file key is computed from O, P and the ID, and U from the
// file key, so P and ID0 must be set before O, then the key, then U.
TvnStandardSecurityKeys TvnStandardSecurityKeys::ForWriting(bool Bits128, int32_t P, const std::string& OwnerPassword,
                                                            const std::string& UserPassword, const std::string& Seed) {
  TvnStandardSecurityKeys K;
  K.params_.R = Bits128 ? 3 : 2;
  pdfbase::SetSecurityKeySize(K.params_, Bits128 ? 128 : 40, false);
  K.params_.P = P;
  std::string Random(16, '\0');
  if (!platform::crypto::RandomBytes(Random.data(), Random.size()))
    throw EFolioplex("no secure random source for the file ID");
  K.params_.ID0 = MD5Bytes("Folioplex-4" + Seed + Random);
  K.params_.O = pdfbase::ComputeOwnerEntry(K.params_, OwnerPassword, UserPassword);
  K.fileKey_ = pdfbase::ComputeRC4FileKey(K.params_, UserPassword);
  K.params_.U = pdfbase::ComputeUserEntry(K.params_, K.fileKey_);
  K.owner_ = true;
  return K;
}

// The owner check goes first, so a password that serves as both opens the file with owner rights.
// A failed try leaves owner_ as it was.
bool TvnStandardSecurityKeys::Open(const std::string& Password) {
  if (!problem_.empty()) return false;
  recoveredUser_.clear();
  if (pdfbase::CheckRC4OwnerPassword(params_, Password, fileKey_)) {
    owner_ = true;
    // The padding starts where its first two bytes do.
    const std::string Padded = pdfbase::RecoverRC4UserPassword(params_, Password);
    // Padding an empty password gives the padding itself. With the password "abc" the search finds
    // it at 3 and keeps three characters; when it is not found, the whole text is kept.
    const std::string Pad = pdfbase::PadSecurityPassword(std::string()).substr(0, 2);
    recoveredUser_ = Padded.substr(0, std::min(Padded.find(Pad), Padded.size()));
    return true;
  }
  if (pdfbase::CheckRC4UserPassword(params_, Password, fileKey_)) {
    owner_ = false;
    return true;
  }
  return false;
}

std::string TvnStandardSecurityKeys::Crypt(const std::string& Data, int32_t Num, int32_t Gen) const {
  if (Data.empty()) return Data;
  return pdfbase::RC4Crypt(pdfbase::ComputeObjectKey(fileKey_, Num, Gen, false), Data);
}

}  // namespace objlib
