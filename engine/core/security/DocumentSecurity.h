// The standard security handler's Encrypt dictionary and its AES-256 password checks, as free
// functions over the raw Encrypt-dictionary values, so the document and the direct-access reader
// share them. Revision 5 uses plain SHA-256 and revision 6 the iterated SHA-2/AES hash; the
// MD5-based derivations of revisions 2 to 4 (RC4 and AES-128) are pdfbase's PasswordKeys.
#pragma once

#include <cstdint>
#include <string>

#include "pdfbase/crypto/PasswordKeys.h"

namespace engine {

class TPDFDictionary;
class TPDFObject;

// The cipher an Encrypt dictionary asks for, when it is one this code runs.
enum class TPDFCryptMethod : uint8_t { None, RC4, AESV2, AESV3 };

// An Encrypt dictionary as both readers take it.
struct TPDFEncryptDictionary {
  std::string Filter;
  int32_t V = 0;
  int32_t R = 0;
  TPDFCryptMethod Method = TPDFCryptMethod::None;
  // RC4 and AES-128: the key length in bits (0 when the file gives none); AES-256: 256.
  int32_t KeyBits = 0;
  std::string O, U, OE, UE, Perms;  // raw bytes
  int32_t P = 0;
  bool EncryptMetadata = true;  // read for V 4 and 5 only
  std::string Problem;          // why these values cannot decrypt the file; empty when they can
};

// Reads a trailer's Encrypt entry. Entry is the entry as the trailer holds it (nullptr when there
// is none), Dict the dictionary it leads to (nullptr when it leads to none). A direct null counts
// as no entry. Any other entry without a dictionary, a handler this code does not run, a key
// length out of range and entries too short for their revision each give a Problem: a file with
// one cannot be decrypted, and both readers refuse it with that text.
TPDFEncryptDictionary ReadEncryptDictionary(TPDFObject* Entry, TPDFDictionary* Dict);

// Revisions 5 and 6: the password hash over Password + Salt + UData (UData empty for user checks).
std::string ComputeAES256Hash(int32_t R, const std::string& Password, const std::string& Salt,
                              const std::string& UData);
// Revisions 5 and 6: True and the 32-byte file key when Password (UTF-8, at most 127 bytes are used)
// is the user, respectively the owner password.
bool CheckAES256UserPassword(const pdfbase::TPDFSecurityParams& Params, const std::string& Password,
                             std::string& FileKey);
bool CheckAES256OwnerPassword(const pdfbase::TPDFSecurityParams& Params, const std::string& Password,
                              std::string& FileKey);

// A wide password as UTF-8 for revisions 5 and 6: its SASLprep form, cut to 127 bytes. False when
// SASLprep refuses it (a prohibited character): such a password opens nothing.
bool WideToSecurityUTF8(const std::u16string& Text, std::string& Out);

}  // namespace engine
