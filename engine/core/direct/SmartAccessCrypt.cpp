// TSmartPDFInfo and TSmartPDFCrypt: encryption, passwords, per-object decryption and the catalog
// of a file opened by the direct-access reader. The key derivations and password checks are the
// standard security handler's (DocumentSecurity.h).
#include "engine/core/crypto/AES.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/security/CryptTree.h"
#include "engine/core/security/DocumentSecurity.h"
#include "pdfbase/crypto/Encrypt.h"

namespace engine {

namespace {

// Nil for a nil dictionary as well as for a missing key, so callers need one test only.
TPDFNumeric* CryptNumberValue(TPDFDictionary* D, const char* Key) {
  TPDFObject* V = D != nullptr ? D->GetValue(Key, true) : nullptr;
  return V != nullptr ? V->AsNumeric() : nullptr;
}

TPDFDictionary* DictionaryValue(TPDFDictionary* D, const char* Key) {
  TPDFObject* V = D != nullptr ? D->GetValue(Key, true) : nullptr;
  return V != nullptr ? V->AsDictionary() : nullptr;
}

}  // namespace

// ================================================================================== crypt

TSmartPDFCrypt::TSmartPDFCrypt(const TSmartPDFSecurity& ASecurity, const std::string& AID, uint8_t AState)
    : Security(ASecurity), State(AState), Permissions(ASecurity.Permissions), ID(AID) {}

TSmartPDFCrypt::~TSmartPDFCrypt() = default;

void TSmartPDFCrypt::ChooseCipherKind() {
  pdfbase::TPDFSecurityParams Params;
  ChooseKeySize(Params);
}

// Sets CipherKind as a side effect, so it follows Security and is not known until a password test
// has run. AES-256 is told by a KeyLength of 32 and returns before any key size is put in Params;
// AES-128 states its length in bits, so the two cannot be confused.
void TSmartPDFCrypt::ChooseKeySize(pdfbase::TPDFSecurityParams& Params) {
  Params.R = Security.Revision;
  if (Security.UseAES && Security.KeyLength == 32) {
    CipherKind = Security.Revision == 6 ? 5 : 3;
    return;
  }
  switch (pdfbase::SetSecurityKeySize(Params, Security.KeyLength, Security.UseAES)) {
    case pdfbase::TPDFKeySize::Bits40:
      CipherKind = 0;
      break;
    case pdfbase::TPDFKeySize::FromBits:
      CipherKind = 4;
      break;
    case pdfbase::TPDFKeySize::Full:
      CipherKind = 1;
      break;
    case pdfbase::TPDFKeySize::AES128Key:
      CipherKind = 2;
      break;
  }
}

// Tries one password in one role. Success leaves the derived key in FileKey; CurrentKey is not
// touched here, so a test never disturbs decryption already under way.
bool TSmartPDFCrypt::TestPassword(const std::u16string& Password, bool Owner) {
  pdfbase::TPDFSecurityParams Params;
  ChooseKeySize(Params);
  // Without encryption only the empty password passes, and it yields an empty key.
  if (State == 0) {
    FileKey.clear();
    return Password.empty();
  }
  Params.O = Security.OwnerKey;
  Params.U = Security.UserKey;
  Params.OE = Security.OwnerEncryptedKey;
  Params.UE = Security.UserEncryptedKey;
  Params.P = Security.Permissions;
  Params.ID0 = ID;
  Params.EncryptMetadata = Security.EncryptMetadata;
  if (CipherKind == 3 || CipherKind == 5) {
    std::string Pw;
    // A password that cannot be converted counts as refused, and FileKey keeps its former value.
    if (!WideToSecurityUTF8(Password, Pw)) return false;
    const bool OK =
        Owner ? CheckAES256OwnerPassword(Params, Pw, FileKey) : CheckAES256UserPassword(Params, Pw, FileKey);
    // Runs only after acceptance and never changes the verdict: a Perms entry that is short or
    // decrypts badly just leaves the permissions from P in place.
    if (OK && Security.EncryptedPermissions.size() >= 16 && FileKey.size() == 32) {
      // Perms holds the permissions again under the file key; "adb" marks a sound decryption.
      const std::string Perms =
          AESDecryptCBC(FileKey, std::string(16, '\0'), Security.EncryptedPermissions.substr(0, 16));
      if (Perms.size() == 16 && Perms.compare(9, 3, "adb") == 0) {
        uint32_t P = 0;
        // The low byte comes first, so the loop runs from byte 3 down to 0: bytes FC FF FF FF give
        // 0xFFFFFFFC, which is -4.
        for (int i = 3; i >= 0; --i) P = (P << 8) | static_cast<uint8_t>(Perms[static_cast<size_t>(i)]);
        if (static_cast<int32_t>(P) != Security.Permissions) Security.Permissions = static_cast<int32_t>(P);
      }
    }
    return OK;
  }
  // The older handlers, RC4 and AES-128, take the password in a single-byte code page, not in
  // UTF-8.
  const std::string Pw = pdfbase::WideToSecurityCodePage(Password);
  return Owner ? pdfbase::CheckRC4OwnerPassword(Params, Pw, FileKey)
               : pdfbase::CheckRC4UserPassword(Params, Pw, FileKey);
}

bool TSmartPDFCrypt::CheckUserPassword(const std::u16string& Password) { return TestPassword(Password, false); }

bool TSmartPDFCrypt::CheckOwnerPassword(const std::u16string& Password) { return TestPassword(Password, true); }

void TSmartPDFCrypt::SetPassword(const std::u16string& Password) {
  // The user role goes first and a match skips the owner test, so FileKey still holds the key of
  // the role that matched when it is copied below.
  if (CheckUserPassword(Password) || CheckOwnerPassword(Password)) {
    // The mark tells an accepted empty password, stored as "!", from a refused one, stored as an
    // empty string.
    StoredPassword = u"!" + Password;
    CurrentKey = FileKey;
  } else {
    // CurrentKey is kept, so objects go on being decrypted with the last accepted key after a
    // refusal.
    StoredPassword.clear();
  }
}

std::string TSmartPDFCrypt::GetObjectKey(int32_t ObjectNumber, int32_t Generation) {
  // AES-256 uses the file key itself: the accepted one, not whatever a later failed test left.
  if (CipherKind == 3 || CipherKind == 5) return CurrentKey;
  return pdfbase::ComputeObjectKey(CurrentKey, ObjectNumber, Generation, Security.UseAES);
}

void TSmartPDFCrypt::DecryptObject(const std::string& Key, TPDFObject* Object) {
  const bool AES = Security.UseAES;
  // The tree walk applies the cipher to the data it visits and is told whether metadata was
  // encrypted, since decrypting clear metadata would garble it.
  CryptObjectTree(
      Object, [&](const std::string& Data) { return AES ? AESDecryptPadded(Key, Data) : pdfbase::RC4Crypt(Key, Data); },
      Security.EncryptMetadata);
}

// Answers are numeric codes, 11 standing for an unknown item. Items 1, 2, 11 and 12 run password
// tests and so overwrite FileKey, though not CurrentKey.
int32_t TSmartPDFCrypt::GetSecurityItem(int32_t Item) {
  if (State == 2) return 9;
  if (State == 0) {
    switch (Item) {
      case 0:
        return 0;
      case 1:
      case 2:
        return 2;
      case 3:
        return 4;
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
      case 9:
        return 6;
      default:
        return 11;
    }
  }
  const uint32_t P = static_cast<uint32_t>(Permissions);
  // Bits count from 1, as the PDF standard numbers them: with P = -4, bits 1 and 2 are clear and
  // bit 3 is set.
  const auto Bit = [P](int32_t N) { return ((P >> (N - 1)) & 1u) != 0; };
  // The accepted password without its "!" mark, at most 32 characters.
  const std::u16string Stored = StoredPassword.empty() ? std::u16string() : StoredPassword.substr(1, 32);
  switch (Item) {
    case 0:
      return 1;
    case 1:
      return CheckUserPassword(std::u16string()) ? 2 : 3;
    case 2:
      return CheckOwnerPassword(std::u16string()) || (!Stored.empty() && CheckOwnerPassword(Stored)) ? 2 : 3;
    case 3:
      if (!Bit(3)) return 5;
      // Bit 12 separates full-quality from degraded printing and has no meaning under 40-bit RC4.
      // With bit 3 set and bit 12 clear, CipherKind 1 answers 10 but CipherKind 0 answers 4.
      if (CipherKind != 0 && !Bit(12)) return 10;
      return 4;
    case 4:
    case 5:
    case 6:
      // Items 4 to 6 are themselves the numbers of the permission bits they ask about.
      return Bit(Item) ? 6 : 5;
    case 7:
    case 8:
    case 9:
      // These items lie two below their bits: item 7 reads bit 9, item 8 bit 10 and item 9 bit 11.
      if (CipherKind == 1 || CipherKind == 2) return Bit(Item + 2) ? 6 : 5;
      return 5;
    case 10:
      switch (CipherKind) {
        case 0:
          return 7;
        case 1:
          return 8;
        case 2:
          return 12;
        case 3:
          return 13;
        case 4:
          return 14;
        default:
          return 15;
      }
    case 11:
      return !CheckUserPassword(Stored) ? 2 : 3;
    case 12:
      return !CheckOwnerPassword(Stored) ? 2 : 3;
    case 13:
      // Reports a length only for the in-between RC4 sizes: 56 gives 56, while 128, or the 32 that
      // marks AES-256, gives 0.
      return Security.KeyLength >= 41 && Security.KeyLength <= 127 ? Security.KeyLength : 0;
    default:
      return 11;
  }
}

// =================================================================================== info

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& AReader, bool LoadCatalogNow, const std::u16string& APassword)
    : Reader(&AReader), self_(std::make_shared<TSmartPDFInfo*>(this)) {
  // The hooks hold only a weak reference, so once this object is gone they do nothing and the
  // reader may outlive it. They are set before the first fetch, while Crypt is still nil, which is
  // why they test for it.
  const std::weak_ptr<TSmartPDFInfo*> Self = self_;
  Reader->OnNewID = [Self](TSmartPDFReader* Sender) {
    const auto S = Self.lock();
    if (!S || !(*S)->Crypt || Sender->Trailer == nullptr) return;
    TPDFObject* ID = Sender->Trailer->GetValue("ID", true);
    TPDFObject* First = ID != nullptr && ID->IsArray() ? ID->AsArray()->GetItem(0) : nullptr;
    // The first ID element enters the RC4 and AES-128 key derivation, so later password tests must
    // use the new one.
    if (First != nullptr && First->IsString()) (*S)->Crypt->ID = First->AsString()->Value;
  };
  Reader->OnObjectStream = [Self](int32_t ObjectNumber, TPDFStream* Stream) {
    const auto S = Self.lock();
    if (!S || !(*S)->Crypt || (*S)->State != 1) return;
    TSmartPDFCrypt& C = *(*S)->Crypt;
    // Object streams always have generation 0. The objects inside need no decryption of their own,
    // as OnDecryptObject is called for plain entries only.
    C.DecryptObject(C.GetObjectKey(ObjectNumber, 0), Stream);
  };
  Reader->OnDecryptObject = [Self](int32_t ObjectNumber, int32_t Generation, TPDFObject* Object) {
    if (const auto S = Self.lock()) (*S)->DecryptFetched(ObjectNumber, Generation, Object);
  };
  Version = Reader->Version;
  // Must precede the creation of Crypt, which takes copies of Security, State and the ID.
  ReadSecurity();
  std::string FirstID;
  if (Reader->Trailer != nullptr) {
    TPDFObject* ID = Reader->Trailer->GetValue("ID", true);
    TPDFObject* First = ID != nullptr && ID->IsArray() ? ID->AsArray()->GetItem(0) : nullptr;
    First = Dereference(First);
    if (First != nullptr && First->IsString()) FirstID = First->AsString()->Value;
  }
  Crypt = std::make_unique<TSmartPDFCrypt>(Security, FirstID, State);
  // Still empty here, so an accepted password on an encrypted file clears whatever the reader
  // cached while the Encrypt entry was being read.
  const std::string OldKey = Crypt->CurrentKey;
  Crypt->SetPassword(APassword);
  KeyMayHaveChanged(OldKey);
  if (LoadCatalogNow && (State == 0 || (State == 1 && CheckPassword(APassword)))) {
    LoadCatalog();
    LoadForm();
  }
}

TSmartPDFInfo::~TSmartPDFInfo() = default;

void TSmartPDFInfo::ReadSecurity() {
  Security = TSmartPDFSecurity();
  EncryptDict = Reader->GetTrailerDictionary("Encrypt");
  TPDFIndRef* Ref = Reader->GetTrailerReference("Encrypt");
  EncryptNumber = Ref != nullptr ? Ref->RefNumber : 0;
  // The unresolved entry decides whether the file counts as encrypted at all; EncryptDict alone
  // would hide an entry that is present but is no dictionary.
  TPDFObject* Entry = Reader->Trailer != nullptr ? Reader->Trailer->GetValue("Encrypt") : nullptr;
  const TPDFEncryptDictionary E = ReadEncryptDictionary(Entry, EncryptDict);
  Problem = E.Problem;
  if (!Problem.empty()) {
    Reader->Diagnostics.Add(TPDFDiagnosticKind::BrokenObjectSkipped, EncryptNumber, 0, -1,
                            "unusable Encrypt entry: " + Problem + "; the file cannot be decrypted");
  }
  if (Entry == nullptr || Entry->IsNull()) {
    State = 0;
    return;
  }
  State = E.V != 0 ? 1 : 2;
  // State is already set, so a file whose method is None keeps default Security values yet still
  // counts as encrypted.
  if (E.Method == TPDFCryptMethod::None) return;
  Security.Revision = E.R;
  Security.Algorithm = E.V;
  Security.OwnerKey = E.O;
  Security.UserKey = E.U;
  Security.Permissions = E.P;
  Security.EncryptMetadata = E.EncryptMetadata;
  Security.UseAES = E.Method != TPDFCryptMethod::RC4;
  Security.KeyLength = E.KeyBits;
  if (E.Method == TPDFCryptMethod::AESV3) {
    Security.OwnerEncryptedKey = E.OE;
    Security.UserEncryptedKey = E.UE;
    Security.EncryptedPermissions = E.Perms;
    Security.KeyLength = 32;  // AESV3 has 256-bit keys only
  }
}

// Everything is reset first, so an early return leaves nil pointers and a zero count instead of
// remains of an earlier load.
void TSmartPDFInfo::LoadCatalog() {
  Catalog = nullptr;
  RootRef = nullptr;
  InfoDict = nullptr;
  InfoRef = nullptr;
  PagesDict = nullptr;
  PagesRef = nullptr;
  PageCount = 0;
  if (Reader->Trailer == nullptr) return;
  RootRef = Reader->GetTrailerReference("Root");
  Catalog = Reader->GetTrailerDictionary("Root");
  InfoRef = Reader->GetTrailerReference("Info");
  InfoDict = Reader->GetTrailerDictionary("Info");
  if (Catalog == nullptr) return;
  TPDFObject* Pages = Catalog->GetValue("Pages");
  // Read unresolved so that PagesRef can keep the reference before the object itself is fetched.
  if (Pages != nullptr && Pages->IsIndRef()) {
    PagesRef = Pages->AsIndRef();
    Pages = Reader->GetObject(PagesRef->RefNumber, nullptr);
  }
  PagesDict = Pages != nullptr ? Pages->AsDictionary() : nullptr;
  if (PagesDict == nullptr) return;
  // Count is believed only on a node that looks like a page tree; a lone page under Pages leaves
  // PageCount 0. The number is the file's own claim, not a walk of the tree.
  if (PagesDict->GetTypeName() == "Pages" || PagesDict->GetValue("Kids") != nullptr) {
    if (TPDFNumeric* Count = CryptNumberValue(PagesDict, "Count")) PageCount = Count->GetInteger();
  }
}

void TSmartPDFInfo::LoadForm() {
  AcroForm = nullptr;
  FieldCount = 0;
  if (Catalog == nullptr) return;
  AcroForm = DictionaryValue(Catalog, "AcroForm");
  if (AcroForm == nullptr) return;
  TPDFObject* Fields = AcroForm->GetValue("Fields", true);
  // Counts the top-level elements of Fields only; child fields are not followed.
  if (Fields != nullptr && Fields->IsArray()) FieldCount = Fields->AsArray()->GetCount();
}

// The order matters, since the form is looked up in the catalog just loaded.
void TSmartPDFInfo::Reload() {
  LoadCatalog();
  LoadForm();
}

// Only tests: the accepted password and CurrentKey stay, but Crypt's FileKey may change.
bool TSmartPDFInfo::CheckPassword(const std::u16string& APassword) {
  return Crypt->CheckUserPassword(APassword) || Crypt->CheckOwnerPassword(APassword);
}

void TSmartPDFInfo::SetPassword(const std::u16string& APassword) {
  Password = APassword;
  // Copied before the change, so that a new key can be noticed and the cache cleared before the
  // catalog is fetched again.
  const std::string OldKey = Crypt->CurrentKey;
  Crypt->SetPassword(APassword);
  KeyMayHaveChanged(OldKey);
  LoadCatalog();
}

std::string TSmartPDFInfo::GetSecurityText(int32_t Item) { return IntToText(Crypt->GetSecurityItem(Item)); }

bool TSmartPDFInfo::IsDecrypting() const { return State == 1 && Crypt && !Crypt->CurrentKey.empty(); }

// State 2 always fails here, because IsDecrypting demands State 1.
bool TSmartPDFInfo::CanCopyInClear() const { return Problem.empty() && (State == 0 || IsDecrypting()); }

void TSmartPDFInfo::KeyMayHaveChanged(const std::string& OldKey) {
  // Objects fetched before were read with the old key (or none): fetch them again.
  if (State == 1 && Crypt->CurrentKey != OldKey) Reader->ClearCache();
}

void TSmartPDFInfo::DecryptFetched(int32_t ObjectNumber, int32_t Generation, TPDFObject* Object) {
  // The Encrypt dictionary's strings are never encrypted, so decrypting them would ruin the key
  // material. A direct dictionary has EncryptNumber 0, which matches no real object.
  if (!IsDecrypting() || ObjectNumber == EncryptNumber) return;
  Crypt->DecryptObject(Crypt->GetObjectKey(ObjectNumber, Generation), Object);
}

}  // namespace engine
