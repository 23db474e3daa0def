// The standard security handler of one document (RC4, revisions 2 and 3, keys of 40 to 128 bits):
// the password check with the owner password first, what it grants, the decryption of strings and
// streams, and the Encrypt dictionary and file ID of an encrypted save. The base document opens an
// encrypted file through one and writes through one. The file key is derived once, at the password
// check; a document saved after an open keeps its file's O, U, P, ID and key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/SecurityKeys.h"
#include "objlib/security/EncryptionSettings.h"

namespace objlib {

class TvnPDBaseObject;
class TvnPDDictionary;
class TvnPDObjectResolver;

// An Encrypt dictionary this handler does not read (another handler, V above 2, R above 3, an
// unusable Length, O or U too short); the message names it.
using ExUnsupportedSecurity = ExUnsupportedEncryption;

// The 16 bytes the keys take from the first string of a trailer ID (null or no string: none). A
// hexadecimal string gives its digits; a literal string shorter than 32 bytes is the bytes
// themselves, a longer one is read as hexadecimal digits. Either way there must be exactly 32
// digits; anything else raises streams::ExInvalidFileID "Invalid File ID in Trailer". An empty
// string gives none, and the key is then computed without it.
std::string FileIDBytes(const TvnPDBaseObject* ID0);

class TvnSecurityHandler {
 public:
  // The handler of a file read: its Encrypt dictionary (Length 40 when missing) and the first
  // element of its trailer ID (null when there is none). Raises ExUnsupportedSecurity, then
  // streams::ExInvalidFileID.
  TvnSecurityHandler(TvnPDDictionary& Encrypt, const TvnPDBaseObject* ID0);
  // The handler of a save: Settings' own file keys when it carries them, otherwise new keys from
  // its passwords, level and permissions (Seed: the CreationDate text).
  static std::unique_ptr<TvnSecurityHandler> ForWriting(const TvnEncryptionSettings& Settings, const std::string& Seed);

  // Password as owner password, then as user password. On success Settings say what was opened:
  // as owner, the user password O holds and every permission; as user, the permissions P grants and
  // FullAccess off (no owner password is made up: the save keeps the file's own). The file keys go
  // into Settings for the save. On failure Settings are left as they were.
  bool CheckPassword(TvnEncryptionSettings& Settings, const std::string& Password);

  // A string of object Num, generation Gen (the same call encrypts and decrypts).
  std::string Crypt(const std::string& Data, int32_t Num, int32_t Gen) const { return keys_->Crypt(Data, Num, Gen); }
  // The decrypting stream over a stream object's raw bytes.
  TvnStreamRef DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) const;
  // Filter, V, R, Length, O, U and P of the save.
  std::unique_ptr<TvnPDDictionary> MakeEncryptDictionary(TvnPDObjectResolver* Doc) const;
  // The 16 bytes of the trailer ID (empty for a file read without one).
  const std::string& FileID() const { return keys_->GetFileID(); }
  const TvnStandardSecurityKeys& Keys() const { return *keys_; }
  // Whether Settings carry this handler's keys (those a password check of it produced).
  bool UsesKeysOf(const TvnEncryptionSettings& Settings) const { return Settings.FileKeys == keys_; }
  TvnPDFEncryptionLevel Level() const;

 private:
  explicit TvnSecurityHandler(std::shared_ptr<const TvnStandardSecurityKeys> Keys) : keys_(std::move(Keys)) {}

  std::shared_ptr<const TvnStandardSecurityKeys> keys_;
  // The keys being opened, before they are shared; for V 2 without Length, 128-bit keys to try
  // when the 40 bits the entry's absence means do not open.
  std::shared_ptr<TvnStandardSecurityKeys> opening_, opening128_;
};

}  // namespace objlib
