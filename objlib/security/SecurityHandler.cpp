#include "objlib/security/SecurityHandler.h"

#include "objlib/cos/Containers.h"
#include "objlib/cos/StreamObject.h"
#include "objlib/cos/TextRoutines.h"
#include "objlib/security/CryptStream.h"
#include "pdfbase/crypto/PasswordKeys.h"

namespace objlib {

namespace {

int32_t IntOf(TvnPDDictionary& D, const char* Key, int32_t Default) {
  TvnPDBaseObject* V = D.Lookup(Key);
  return V != nullptr && V->IsInteger() ? static_cast<TvnPDInteger*>(V)->GetValue() : Default;
}

std::string StringOf(TvnPDDictionary& D, const char* Key) {
  TvnPDBaseObject* V = D.Lookup(Key);
  return V != nullptr && V->IsString() ? static_cast<TvnPDString*>(V)->GetValue() : std::string();
}

}  // namespace

TvnSecurityHandler::TvnSecurityHandler(TvnPDDictionary& Encrypt, const std::string& ID0) {
  TvnPDBaseObject* Filter = Encrypt.Lookup("Filter");
  const std::string FilterName =
      Filter != nullptr && Filter->IsName() ? static_cast<TvnPDName*>(Filter)->GetValue() : "";
  auto Keys = std::make_shared<TvnStandardSecurityKeys>(FilterName, IntOf(Encrypt, "V", 0), IntOf(Encrypt, "R", 0),
                                                        IntOf(Encrypt, "Length", 40), StringOf(Encrypt, "O"),
                                                        StringOf(Encrypt, "U"), IntOf(Encrypt, "P", 0), ID0);
  if (!Keys->Problem().empty()) throw ExUnsupportedSecurity("Encrypted PDF: " + Keys->Problem());
  opening_ = Keys;
  keys_ = std::move(Keys);
}

std::unique_ptr<TvnSecurityHandler> TvnSecurityHandler::ForWriting(const TvnEncryptionSettings& Settings,
                                                                   const std::string& Seed) {
  if (Settings.FileKeys) return std::unique_ptr<TvnSecurityHandler>(new TvnSecurityHandler(Settings.FileKeys));
  TvnPDPermissions P;
  const TvnUserPermissions& U = Settings.UserPermissions;
  P.Print = U.Has(TvnUserPermissionsType::AllowPrint);
  P.HighResPrint = U.Has(TvnUserPermissionsType::AllowHighResPrint);
  P.Modify = U.Has(TvnUserPermissionsType::AllowModify);
  P.Copy = U.Has(TvnUserPermissionsType::AllowCopy);
  P.Annotations = U.Has(TvnUserPermissionsType::AllowAnnotation);
  P.FormFill = U.Has(TvnUserPermissionsType::AllowFormFill);
  P.DocAssembly = U.Has(TvnUserPermissionsType::AllowDocAssembly);
  P.Accessibility = U.Has(TvnUserPermissionsType::AllowAccessibility);
  P.OwnerPassword = Settings.OwnerPassword;
  P.UserPassword = Settings.UserPassword;
  P.Level = Settings.Level == TvnPDFEncryptionLevel::el128Bit ? 1 : 0;
  P.Enabled = true;
  auto Keys = std::make_shared<const TvnStandardSecurityKeys>(TvnStandardSecurityKeys::ForWriting(P, Seed));
  return std::unique_ptr<TvnSecurityHandler>(new TvnSecurityHandler(std::move(Keys)));
}

TvnPDFEncryptionLevel TvnSecurityHandler::Level() const {
  return keys_->GetR() >= 3 || keys_->GetLengthBits() > 40 ? TvnPDFEncryptionLevel::el128Bit
                                                           : TvnPDFEncryptionLevel::el40Bit;
}

bool TvnSecurityHandler::CheckPassword(TvnEncryptionSettings& Settings, const std::string& Password) {
  if (!opening_ || !opening_->Open(Password)) return false;
  Settings.Enabled = true;
  Settings.Level = Level();
  Settings.FileKeys = keys_;
  if (opening_->IsOwner()) {
    Settings.OwnerPassword = Password;
    Settings.UserPassword = opening_->RecoveredUserPassword();
    Settings.UserPermissions = TvnUserPermissions::All();
  } else {
    Settings.UserPassword = Password;
    Settings.OwnerPassword.clear();
    Settings.UserPermissions = PermissionsOf(opening_->GetP(), Settings.Level);
    Settings.FullAccess = false;
  }
  return true;
}

TvnStreamRef TvnSecurityHandler::DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) const {
  return TvnStreamRef::Adopt(
      new TvnCryptStream(Raw.get(), pdfbase::ComputeObjectKey(keys_->GetFileKey(), Num, Gen, false)));
}

std::unique_ptr<TvnPDDictionary> TvnSecurityHandler::MakeEncryptDictionary(TvnPDObjectResolver* Doc) const {
  auto D = std::make_unique<TvnPDDictionary>(Doc);
  D->Add("Filter", std::make_unique<TvnPDName>("Standard"));
  D->Add("V", std::make_unique<TvnPDInteger>(keys_->GetV()));
  D->Add("R", std::make_unique<TvnPDInteger>(keys_->GetR()));
  D->Add("Length", std::make_unique<TvnPDInteger>(keys_->GetLengthBits()));
  D->Add("O", std::make_unique<TvnPDString>(BytesToHexStr(keys_->GetO()), true));
  D->Add("U", std::make_unique<TvnPDString>(BytesToHexStr(keys_->GetU()), true));
  D->Add("P", std::make_unique<TvnPDInteger>(keys_->GetP()));
  return D;
}

}  // namespace objlib
