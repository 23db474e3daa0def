// Key derivations and password checks of the standard security handler's revisions 2 to 4: the
// MD5-based file key (RC4 and AES-128), the U entry, user and owner passwords and object keys.
#pragma once

#include <cstdint>
#include <string>

namespace pdfbase {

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

// How long a file key of revisions 2 to 4 is.
enum class TPDFKeySize : uint8_t {
  Bits40,     // 5 bytes, for 40 bits
  FromBits,   // KeyBits / 8 bytes, for 41 to 127 bits
  Full,       // 16 bytes, for any other length (none given included)
  AES128Key,  // 16 bytes, whatever the length says
};

// Chooses the file-key size for a key of KeyBits bits and sets Params.KeyLength, KeyBytes and
// ExtraRounds (which also depends on Params.R) to match.
TPDFKeySize SetSecurityKeySize(TPDFSecurityParams& Params, int32_t KeyBits, bool AES128);

// Why O, U, OE and UE cannot serve the key derivations of revision Params.R, empty when they can:
// revisions 2 to 4 read 32 bytes of O and of U (16 of U from revision 3 on), revisions 5 and 6
// 48 bytes of O and U and 32 of OE and UE. Shorter entries would derive a wrong key that decrypts to garbage.
std::string SecurityEntriesProblem(const TPDFSecurityParams& Params);

// The 32-byte padded password: its first 32 bytes followed by the standard padding.
std::string PadSecurityPassword(const std::string& Password);

// Revisions 2 to 4: the file key of a user password (already in the system code page).
std::string ComputeRC4FileKey(const TPDFSecurityParams& Params, const std::string& Password);
// Revisions 2 to 4: the O entry (32 bytes) of an owner and a user password (already in the system
// code page); an empty owner password takes the user password's place.
std::string ComputeOwnerEntry(const TPDFSecurityParams& Params, const std::string& OwnerPassword,
                              const std::string& UserPassword);
// Revisions 2 to 4: the U entry that a file key produces (32 bytes).
std::string ComputeUserEntry(const TPDFSecurityParams& Params, const std::string& FileKey);
// Revisions 2 to 4: True and the file key when Password is the user password.
bool CheckRC4UserPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey);
// Revisions 2 to 4: the padded user password (32 bytes) that O yields under an owner password.
std::string RecoverRC4UserPassword(const TPDFSecurityParams& Params, const std::string& OwnerPassword);
// Revisions 2 to 4: True and the file key when Password is the owner password.
bool CheckRC4OwnerPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey);

// The key of one object for revisions 2 to 4: MD5 of the file key, the object number and generation
// (and "sAlT" for AES-128), cut to the file-key length plus 5, at most 16 bytes.
std::string ComputeObjectKey(const std::string& FileKey, int32_t ObjectNumber, int32_t Generation, bool AES128);

// A wide password in the system code page of passwords for revisions 2 to 4 (Windows-1252);
// characters it cannot hold become "?".
std::string WideToSecurityCodePage(const std::u16string& Text);

}  // namespace pdfbase
