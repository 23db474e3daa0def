/*
 * Holds the keys of an encrypted document and uses them for opening, reading and saving. Opening
 * builds the keys from the Encrypt dictionary and the file ID, and CheckPassword must then
 * succeed, since it settles which keys count and fills the settings. A save gets its handler from
 * ForWriting, which takes the opened file's keys from those settings or makes new ones.
 * DecryptStream and MakeEncryptDictionary both work from keys_, the set in force.
 */
#include "objlib/security/SecurityHandler.h"

#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/security/CryptStream.h"
#include "pdfbase/crypto/PasswordKeys.h"

namespace objlib {

namespace {

// A value that is missing or not an integer reads as Default.
int32_t IntOf(TvnPDDictionary& D, const char* Key, int32_t Default) {
  TvnPDBaseObject* V = D.Lookup(Key);
  return V != nullptr && V->IsInteger() ? static_cast<TvnPDInteger*>(V)->GetValue() : Default;
}

std::string StringOf(TvnPDDictionary& D, const char* Key) {
  TvnPDBaseObject* V = D.Lookup(Key);
  return V != nullptr && V->IsString() ? static_cast<TvnPDString*>(V)->GetValue() : std::string();
}

[[noreturn]] void InvalidFileID() { throw streams::ExInvalidFileID("Invalid File ID in Trailer"); }

}  // namespace

// Brings the ID to 32 hexadecimal digits, then to 16 bytes. A literal string of 16 bytes becomes
// 32 digits; one of 32 characters or more is taken as the digits themselves. A missing or empty ID
// gives an empty string, while any other length, such as a literal of 20 bytes (40 digits),
// raises.
std::string FileIDBytes(const TvnPDBaseObject* ID0) {
  if (ID0 == nullptr || !ID0->IsString()) return std::string();
  const auto* S = static_cast<const TvnPDString*>(ID0);
  const std::string& Raw = S->GetRawValue();
  std::string Digits;
  if (S->IsHex()) {
    // White space may stand between the digits of a hexadecimal string.
    for (char C : Raw)
      if (!IsPDFWhiteSpace(static_cast<unsigned char>(C))) Digits.push_back(C);
  } else if (Raw.size() < 32) {
    Digits = BytesToHexStr(Raw);
  } else {
    Digits = Raw;
  }
  if (Digits.empty()) return std::string();
  if (Digits.size() != 32 || !IsHexString(Digits)) InvalidFileID();
  return HexTextToBytes(Digits);
}

TvnSecurityHandler::TvnSecurityHandler(TvnPDDictionary& Encrypt, const TvnPDBaseObject* ID0) {
  TvnPDBaseObject* Filter = Encrypt.Lookup("Filter");
  const std::string FilterName =
      Filter != nullptr && Filter->IsName() ? static_cast<TvnPDName*>(Filter)->GetValue() : "";
  const int32_t V = IntOf(Encrypt, "V", 0);
  auto Make = [&](int32_t LengthBits, const std::string& ID) {
    return std::make_shared<TvnStandardSecurityKeys>(FilterName, V, IntOf(Encrypt, "R", 0), LengthBits,
                                                     StringOf(Encrypt, "O"), StringOf(Encrypt, "U"),
                                                     IntOf(Encrypt, "P", 0), ID);
  };
  // What the handler cannot read is told before the file ID is looked at.
  if (auto Checked = Make(IntOf(Encrypt, "Length", 40), std::string()); !Checked->Problem().empty())
    throw ExUnsupportedSecurity("Encrypted PDF: " + Checked->Problem());
  const std::string ID = FileIDBytes(ID0);
  auto Keys = Make(IntOf(Encrypt, "Length", 40), ID);
  // V 2 without Length: writers that leave it out mean 128 bits more often than the default 40.
  if (V == 2 && Encrypt.Lookup("Length") == nullptr) {
    auto Keys128 = Make(128, ID);
    if (Keys128->Problem().empty()) opening128_ = std::move(Keys128);
  }
  // Both pointers share one object, so what opening_ learns from a password is what keys_ gives to
  // the other methods.
  opening_ = Keys;
  keys_ = std::move(Keys);
}

std::unique_ptr<TvnSecurityHandler> TvnSecurityHandler::ForWriting(const TvnEncryptionSettings& Settings,
                                                                   const std::string& Seed) {
  // With FileKeys set, the level, passwords and permissions in Settings are not read, and Seed is
  // not used.
  if (Settings.FileKeys) return std::unique_ptr<TvnSecurityHandler>(new TvnSecurityHandler(Settings.FileKeys));
  const bool Bits128 = Settings.Level == TvnPDFEncryptionLevel::el128Bit;
  auto Keys = std::make_shared<const TvnStandardSecurityKeys>(
      TvnStandardSecurityKeys::ForWriting(Bits128, PValueOf(Settings.Level, Settings.UserPermissions),
                                          Settings.OwnerPassword, Settings.UserPassword, Seed));
  return std::unique_ptr<TvnSecurityHandler>(new TvnSecurityHandler(std::move(Keys)));
}

// Revision 3 counts as 128 bits even with a 40-bit key, because the level also decides whether
// PermissionsOf reads the last four permission bits.
TvnPDFEncryptionLevel TvnSecurityHandler::Level() const {
  return keys_->GetR() >= 3 || keys_->GetLengthBits() > 40 ? TvnPDFEncryptionLevel::el128Bit
                                                           : TvnPDFEncryptionLevel::el40Bit;
}

// A wrong password returns false with Settings untouched, and another may be tried.
bool TvnSecurityHandler::CheckPassword(TvnEncryptionSettings& Settings, const std::string& Password) {
  if (!opening_) return false;
  if (!opening_->Open(Password)) {
    // The 40-bit reading is tried first. If only the 128-bit one opens, it must replace both
    // pointers before Level and FileKeys are taken from keys_ below.
    if (!opening128_ || !opening128_->Open(Password)) return false;
    opening_ = opening128_;
    keys_ = opening_;
  }
  // The password has settled the key length, so the other candidate is dropped.
  opening128_.reset();
  Settings.Enabled = true;
  Settings.Level = Level();
  Settings.FileKeys = keys_;
  // The owner gets every permission whatever P says, and the user password comes from the keys.
  // For a user the owner password is unknown, so it is cleared, and P is read at the level set
  // just above.
  if (opening_->IsOwner()) {
    Settings.OwnerPassword = Password;
    Settings.UserPassword = opening_->RecoveredUserPassword();
    Settings.UserPermissions = TvnUserPermissions::All();
    Settings.FullAccess = true;
  } else {
    Settings.UserPassword = Password;
    Settings.OwnerPassword.clear();
    Settings.UserPermissions = PermissionsOf(opening_->GetP(), Settings.Level);
    Settings.FullAccess = false;
  }
  return true;
}

// Num and Gen must be those of the object that holds the stream, as they are part of its key;
// others would yield garbage without an error.
TvnStreamRef TvnSecurityHandler::DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) const {
  if (!Raw) return Raw;
  return TvnStreamRef::Adopt(
      new TvnCryptStream(Raw.get(), pdfbase::ComputeObjectKey(keys_->GetFileKey(), Num, Gen, false)));
}

std::unique_ptr<TvnPDDictionary> TvnSecurityHandler::MakeEncryptDictionary(TvnPDObjectResolver* Doc) const {
  auto D = std::make_unique<TvnPDDictionary>(Doc);
  D->Add("Filter", std::make_unique<TvnPDName>("Standard"));
  D->Add("V", std::make_unique<TvnPDInteger>(keys_->GetV()));
  D->Add("R", std::make_unique<TvnPDInteger>(keys_->GetR()));
  // Length is written even if the opened file had none, so a V 2 file saved this way needs no
  // second key set when it is opened again.
  D->Add("Length", std::make_unique<TvnPDInteger>(keys_->GetLengthBits()));
  // O and U are binary, so they are stored as hexadecimal digits, with the flag that marks the
  // string as such.
  D->Add("O", std::make_unique<TvnPDString>(BytesToHexStr(keys_->GetO()), true));
  D->Add("U", std::make_unique<TvnPDString>(BytesToHexStr(keys_->GetU()), true));
  D->Add("P", std::make_unique<TvnPDInteger>(keys_->GetP()));
  return D;
}

}  // namespace objlib
