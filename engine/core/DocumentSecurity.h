// Key derivations and password checks of the standard security handler, as free functions over
// the raw Encrypt-dictionary values, so the document and the direct-access reader share them.
// RC4 revisions 2 to 4 and AES-128 follow the classic MD5-based derivations; AES-256 revision 5
// uses plain SHA-256 and revision 6 the iterated SHA-2/AES hash.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class TPDFDictionary;

// The values of an Encrypt dictionary that the key derivations read.
struct TPDFSecurityParams {
  int32_t R = 0;
  int32_t KeyLength = 40;    // bits, as the dictionary gives them
  int32_t KeyBytes = 5;      // file-key length for revisions 2 to 4 (5 to 16)
  std::string O, U, OE, UE;  // raw bytes
  int32_t P = 0;
  std::string ID0;  // first element of the trailer's ID, empty when there is none
  bool EncryptMetadata = true;
  bool ExtraRounds = false;  // the 50 further MD5 rounds (revision 3 and up, or a key above 40 bits)
};

// The 32-byte padded password: its first 32 bytes followed by the standard padding.
std::string PadSecurityPassword(const std::string& Password);

// Revisions 2 to 4: the file key of a user password (already in the system code page).
std::string ComputeRC4FileKey(const TPDFSecurityParams& Params, const std::string& Password);
// Revisions 2 to 4: the U entry that a file key produces (32 bytes).
std::string ComputeUserEntry(const TPDFSecurityParams& Params, const std::string& FileKey);
// Revisions 2 to 4: True and the file key when Password is the user password.
bool CheckRC4UserPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey);
// Revisions 2 to 4: True and the file key when Password is the owner password.
bool CheckRC4OwnerPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey);

// Revisions 5 and 6: the password hash over Password + Salt + UData (UData empty for user checks).
std::string ComputeAES256Hash(int32_t R, const std::string& Password, const std::string& Salt,
                              const std::string& UData);
// Revisions 5 and 6: True and the 32-byte file key when Password (UTF-8, at most 127 bytes are used)
// is the user, respectively the owner password.
bool CheckAES256UserPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey);
bool CheckAES256OwnerPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey);

// The key of one object for revisions 2 to 4: MD5 of the file key, the object number and generation
// (and "sAlT" for AES-128), cut to the file-key length plus 5, at most 16 bytes.
std::string ComputeObjectKey(const std::string& FileKey, int32_t ObjectNumber, int32_t Generation, bool AES128);

// A wide password in the system code page of passwords for revisions 2 to 4 (Windows-1252);
// characters it cannot hold become "?".
std::string WideToSecurityCodePage(const std::u16string& Text);
// A wide password as UTF-8 for revisions 5 and 6: its SASLprep form, cut to 127 bytes. False when
// SASLprep refuses it (a prohibited character): such a password opens nothing.
bool WideToSecurityUTF8(const std::u16string& Text, std::string& Out);

}  // namespace engine
