// The keys of the standard security handler at revisions 2 and 3 (RC4, 40 or 128 bits): opening a
// file with a password, and making O, U, P, the file ID and the key for a file to be written. The
// MD5 and RC4 primitives come from pdfbase.
#pragma once

#include <cstdint>
#include <string>

#include "pdfbase/crypto/PasswordKeys.h"

namespace objlib {

class TvnStandardSecurityKeys {
 public:
  // From an Encrypt dictionary's values; Problem() names what this handler cannot open.
  TvnStandardSecurityKeys(const std::string& Filter, int32_t V, int32_t R, int32_t LengthBits, std::string O,
                          std::string U, int32_t P, std::string ID0);
  // For writing: revision 3 with 128 bits or revision 2 with 40, the permission value P and the two
  // passwords (an empty owner password stands for the user password). The file ID is MD5 of a
  // fixed text, Seed (the CreationDate text) and 16 random bytes, so two files never share a key
  // stream.
  static TvnStandardSecurityKeys ForWriting(bool Bits128, int32_t P, const std::string& OwnerPassword,
                                            const std::string& UserPassword, const std::string& Seed);

  // Empty when the handler can open the file.
  const std::string& Problem() const { return problem_; }
  // Tries Password as the owner password, then as the user password.
  bool Open(const std::string& Password);
  bool IsOwner() const { return owner_; }
  // After an owner open: the user password O holds, cut before its padding.
  const std::string& RecoveredUserPassword() const { return recoveredUser_; }

  // Strings and stream data of object Num, generation Gen (the same call encrypts and decrypts).
  std::string Crypt(const std::string& Data, int32_t Num, int32_t Gen) const;

  int32_t GetV() const { return params_.R >= 3 ? 2 : 1; }
  int32_t GetR() const { return params_.R; }
  int32_t GetLengthBits() const { return params_.KeyBytes * 8; }
  const std::string& GetO() const { return params_.O; }
  const std::string& GetU() const { return params_.U; }
  int32_t GetP() const { return params_.P; }
  const std::string& GetFileID() const { return params_.ID0; }
  const std::string& GetFileKey() const { return fileKey_; }

 private:
  TvnStandardSecurityKeys() = default;

  pdfbase::TPDFSecurityParams params_;
  std::string fileKey_;
  std::string problem_;
  std::string recoveredUser_;
  bool owner_ = false;
};

}  // namespace objlib
