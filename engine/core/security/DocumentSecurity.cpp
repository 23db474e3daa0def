// Key derivations and password checks of the standard security handler.
#include "engine/core/security/DocumentSecurity.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

#include "engine/core/EngineLimits.h"
#include "engine/core/crypto/AES.h"
#include "engine/core/document/Document.h"
#include "engine/core/security/CryptTree.h"
#include "engine/core/security/SASLprep.h"
#include "engine/core/text/Extra.h"
#include "engine/core/text/Unicode.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/crypto/Encrypt.h"
#include "pdfbase/syntax/EncryptionDictionary.h"
#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

std::string Sha256(const std::string& Data) {
  pdfbase::TSHA256Digest D;
  pdfbase::SHA256Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

std::string Sha384(const std::string& Data) {
  pdfbase::TSHA384Digest D;
  pdfbase::SHA384Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

std::string Sha512(const std::string& Data) {
  pdfbase::TSHA512Digest D;
  pdfbase::SHA512Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

// Bytes From .. From + Count of S, zero bytes where S is too short.
std::string SliceZeroFilled(const std::string& S, size_t From, size_t Count) {
  std::string R(Count, '\0');
  for (size_t i = 0; i < Count && From + i < S.size(); ++i) R[i] = S[From + i];
  return R;
}

// An integer a dictionary gives; nullopt when the value is missing, not a number, not whole or
// outside the 32-bit range (a bare truncation would turn 2^32 + 40 into 40).
std::optional<int32_t> WholeNumber(TPDFObject* Value) {
  if (Value == nullptr || !Value->IsNumeric()) return std::nullopt;
  const double X = Value->AsNumeric()->GetValue();
  // The range test must come before the cast, because converting a double that does not fit is
  // undefined in C++. 40.5 fails the floor comparison and gives nullopt.
  if (!std::isfinite(X) || X != std::floor(X) || !(X >= INT32_MIN && X <= INT32_MAX)) return std::nullopt;
  return static_cast<int32_t>(X);
}

// A value of Dict that a reference could not resolve counts as missing.
TPDFObject* EntryValue(TPDFDictionary* Dict, const char* Key) {
  TPDFObject* X = Dict != nullptr ? Dict->GetValue(Key, true) : nullptr;
  return X != nullptr && X->IsIndRef() ? nullptr : X;
}

// Takes a string in place of a name. A missing or unusable entry gives an empty string, which
// matches none of the names the reader compares with and shows as "(none)" in its messages.
std::string NameEntry(TPDFDictionary* Dict, const char* Key) {
  TPDFObject* X = EntryValue(Dict, Key);
  if (X != nullptr && X->IsName()) return X->AsName()->Text;
  if (X != nullptr && X->IsString()) return X->AsString()->Value;
  return std::string();
}

std::string StringEntry(TPDFDictionary* Dict, const char* Key) {
  TPDFObject* X = EntryValue(Dict, Key);
  return X != nullptr && X->IsString() ? X->AsString()->Value : std::string();
}

bool IsRC4KeyBits(int64_t Bits) { return Bits >= 40 && Bits <= 128 && Bits % 8 == 0; }

// A crypt filter's Length in bits: writers give bytes (16 for 128 bits) or bits; anything else,
// or a value that is no whole number, is out of range (-1).
int32_t CryptFilterKeyBits(TPDFObject* Length) {
  const std::optional<int32_t> L = WholeNumber(Length);
  if (!L) return -1;
  // The two ranges do not overlap, so the unit is clear from the number: 16 is bytes and gives
  // 128, 128 is already bits, and 33 to 39 fit neither and are refused.
  if (*L >= 5 && *L <= 32) return *L * 8;
  if (*L >= 40 && *L <= 256 && *L % 8 == 0) return *L;
  return -1;
}

std::string LengthText(TPDFObject* Length) {
  return Length != nullptr && Length->IsNumeric() ? pdfbase::FormatPDFNumber(Length->AsNumeric()->GetValue(), 4) : "?";
}

}  // namespace

// Turns the Encrypt entry into plain fields and reports failure through Problem rather than by
// throwing or returning a flag. A missing or null entry gives the default result with no Problem.
// An unsupported handler or a bad key length resets Method to None, which ParseEncryption takes as
// the sign to stop early.
TPDFEncryptDictionary ReadEncryptDictionary(TPDFObject* Entry, TPDFDictionary* Dict) {
  TPDFEncryptDictionary E;
  if (Entry == nullptr || Entry->IsNull()) return E;
  if (Dict == nullptr) {
    // Without its dictionary nothing says how the file was encrypted: its bytes cannot be read as
    // plain.
    E.Problem = pdfbase::UnusableEncryptEntryMessage(Entry->IsIndRef() ? Entry->AsIndRef()->RefNumber : -1);
    return E;
  }
  E.Filter = NameEntry(Dict, "Filter");
  // A missing or unusable V or R becomes 0, which matches no supported pair below and so ends as
  // an unsupported version.
  E.V = WholeNumber(EntryValue(Dict, "V")).value_or(0);
  E.R = WholeNumber(EntryValue(Dict, "R")).value_or(0);
  E.O = StringEntry(Dict, "O");
  E.U = StringEntry(Dict, "U");
  E.OE = StringEntry(Dict, "OE");
  E.UE = StringEntry(Dict, "UE");
  E.Perms = StringEntry(Dict, "Perms");
  TPDFObject* PV = EntryValue(Dict, "P");
  E.P = PermissionsFromNumber(PV != nullptr ? PV->AsNumeric() : nullptr);
  TPDFObject* Length = EntryValue(Dict, "Length");
  const std::optional<int32_t> DictLength = WholeNumber(Length);

  // The branches only collect these texts; the end of the function turns them into Problem, and
  // Unsupported wins when both are set.
  std::string Unsupported;
  std::string BadLength;
  // A zero result has two meanings, told apart by BadLength: no length was given, or the given one
  // was refused. A Length of 40.5 arrives as a non-null Given without Bits and is refused, not
  // treated as absent.
  const auto RC4Bits = [&](TPDFObject* Given, std::optional<int32_t> Bits) {
    if (Given == nullptr || (Bits && *Bits == 0)) return 0;  // none given: a 16-byte key
    if (Bits && IsRC4KeyBits(*Bits)) return *Bits;
    BadLength = "key length " + LengthText(Given) + " is out of range (40 to 128 bits in steps of 8)";
    return 0;
  };
  if (E.Filter != "Standard") {
    Unsupported = "security handler /" + (E.Filter.empty() ? std::string("(none)") : E.Filter);
  } else if ((E.V == 1 || E.V == 2) && (E.R == 2 || E.R == 3)) {
    E.Method = TPDFCryptMethod::RC4;
    // Version 1 with revision 2 has 40-bit keys whatever Length says, so a wrong Length there is
    // not even reported.
    E.KeyBits = E.V == 1 && E.R == 2 ? 40 : RC4Bits(Length, DictLength);
  } else if ((E.V == 4 && E.R == 4) || (E.V == 5 && (E.R == 5 || E.R == 6))) {
    // Anything but a boolean leaves the default of the result structure in place.
    if (TPDFObject* EM = EntryValue(Dict, "EncryptMetadata"); EM != nullptr && EM->IsBoolean())
      E.EncryptMetadata = EM->AsBoolean()->Value;
    // Strings and streams both through the standard crypt filter, and its method.
    TPDFObject* CF = EntryValue(Dict, "CF");
    TPDFObject* Std = CF != nullptr && CF->IsDictionary() ? EntryValue(CF->AsDictionary(), "StdCF") : nullptr;
    TPDFDictionary* StdCF = Std != nullptr && Std->IsDictionary() ? Std->AsDictionary() : nullptr;
    const std::string CFM = NameEntry(StdCF, "CFM");
    if (NameEntry(Dict, "StrF") != "StdCF" || NameEntry(Dict, "StmF") != "StdCF" || StdCF == nullptr) {
      Unsupported = "crypt filters other than StdCF for both strings and streams";
    } else if (E.V == 4 && (CFM == "V2" || CFM == "AESV2")) {
      E.Method = CFM == "V2" ? TPDFCryptMethod::RC4 : TPDFCryptMethod::AESV2;
      TPDFObject* CFLength = EntryValue(StdCF, "Length");
      const int32_t Bits = CryptFilterKeyBits(CFLength);
      if (CFLength == nullptr) {
        // Without its own Length the crypt filter takes the dictionary's key length, as writers
        // that omit it mean; failing that the method's own.
        E.KeyBits = E.Method == TPDFCryptMethod::AESV2        ? 128
                    : DictLength && IsRC4KeyBits(*DictLength) ? *DictLength
                                                              : 40;
      } else if (Bits < 0 || (E.Method == TPDFCryptMethod::RC4 && !IsRC4KeyBits(Bits))) {
        BadLength = "crypt filter key length " + LengthText(CFLength) + " is out of range";
      } else {
        E.KeyBits = Bits;
      }
    } else if (E.V == 5 && CFM == "AESV3") {
      E.Method = TPDFCryptMethod::AESV3;
      E.KeyBits = 256;  // AESV3 keys have 256 bits whatever Length says, but a Length must be one
      TPDFObject* CFLength = EntryValue(StdCF, "Length");
      if (CFLength != nullptr && CryptFilterKeyBits(CFLength) < 0)
        BadLength = "crypt filter key length " + LengthText(CFLength) + " is out of range";
    } else {
      Unsupported = "crypt filter method /" + (CFM.empty() ? std::string("(none)") : CFM);
    }
  } else {
    Unsupported = "security handler version " + std::to_string(E.V) + " revision " + std::to_string(E.R);
  }
  if (!Unsupported.empty()) {
    E.Method = TPDFCryptMethod::None;
    E.Problem = "encrypted with a security handler this reader does not support (" + Unsupported + ")";
  } else if (!BadLength.empty()) {
    E.Method = TPDFCryptMethod::None;
    E.KeyBits = 0;
    E.Problem = BadLength;
  } else {
    // Only a supported handler gets this far. If its entries are unusable, Problem is set but
    // Method and KeyBits stay, so the document still counts as encrypted with a known method and
    // CheckPasswordBytes refuses every password.
    pdfbase::TPDFSecurityParams Params;
    Params.R = E.R;
    Params.O = E.O;
    Params.U = E.U;
    Params.OE = E.OE;
    Params.UE = E.UE;
    E.Problem = pdfbase::SecurityEntriesProblem(Params);
  }
  return E;
}

// The password hash for AES-256 files. Revision 5 uses a single SHA-256; revision 6 goes on to the
// rounds below. UData is empty for the user password and the first 48 bytes of U for the owner
// password. The result is 32 bytes, or empty if the cipher fails, which no stored hash matches.
std::string ComputeAES256Hash(int32_t R, const std::string& Password, const std::string& Salt,
                              const std::string& UData) {
  std::string K = Sha256(Password + Salt + UData);
  if (R < 6) return K;
  // Iterated hash: at least 64 rounds, then until the last byte of the round's cipher text is not
  // above the round number minus 32.
  std::string K1, E;
  for (int Round = 0;; ++Round) {
    const std::string Block = Password + K + UData;
    K1.clear();
    K1.reserve(Block.size() * 64);
    // Repeating the block 64 times makes the length a multiple of 16 whatever the password's
    // length, so no padding is needed. A 5-byte password with a 32-byte K and no UData gives 37 *
    // 64 = 2368 bytes, or 148 AES blocks.
    for (int i = 0; i < 64; ++i) K1 += Block;
    // K is 32, 48 or 64 bytes long here, depending on the digest of the round before, so the key
    // and the initialization vector can both be cut from its first 32 bytes.
    E = AESEncryptCBC(K.substr(0, 16), K.substr(16, 16), K1);
    if (E.size() < 16) return std::string();  // cannot happen: K1 is whole blocks
    // The first 16 bytes as a big number modulo 3: 256 is 1 modulo 3, so the byte sum serves.
    unsigned Sum = 0;
    for (int i = 0; i < 16; ++i) Sum += static_cast<uint8_t>(E[i]);
    switch (Sum % 3) {
      case 0:
        K = Sha256(E);
        break;
      case 1:
        K = Sha384(E);
        break;
      default:
        K = Sha512(E);
        break;
    }
    // Round counts from 0, so the earliest exit is after the 64th round, when the last byte is at
    // most 63 - 31 = 32. The limit rises by one each round and reaches 255 at Round 286, so the
    // loop is sure to end.
    if (Round >= 63 && static_cast<uint8_t>(E.back()) <= Round - 31) break;
  }
  // The last digest may have been SHA-384 or SHA-512; only its first 32 bytes are the result.
  return K.substr(0, 32);
}

// U holds a 32-byte hash, then an 8-byte salt for checking the password, then an 8-byte salt for
// deriving a key. The first hash proves the password; the second one, with the other salt, gives
// the key that unwraps the file key from UE. FileKey stays empty when the check fails.
bool CheckAES256UserPassword(const pdfbase::TPDFSecurityParams& Params, const std::string& Password,
                             std::string& FileKey) {
  FileKey.clear();
  if (!pdfbase::SecurityEntriesProblem(Params).empty()) return false;
  const std::string Pw = Password.substr(0, std::min<size_t>(Password.size(), 127));
  const std::string Hash = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.U, 32, 8), std::string());
  if (Params.U.size() < 32 || Hash.compare(0, 32, Params.U, 0, 32) != 0) return false;
  const std::string Key = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.U, 40, 8), std::string());
  // UE is cut to 32 bytes, two whole AES blocks, which decrypt to a 256-bit file key.
  FileKey = AESDecryptCBC(Key, std::string(16, '\0'), Params.UE.substr(0, std::min<size_t>(Params.UE.size(), 32)));
  return true;
}

bool CheckAES256OwnerPassword(const pdfbase::TPDFSecurityParams& Params, const std::string& Password,
                              std::string& FileKey) {
  FileKey.clear();
  if (!pdfbase::SecurityEntriesProblem(Params).empty()) return false;
  const std::string Pw = Password.substr(0, std::min<size_t>(Password.size(), 127));
  // The owner's hash and key both cover the first 48 bytes of U, so a change to U invalidates O
  // and OE. Code that writes these entries has to finish U first.
  const std::string U48 = SliceZeroFilled(Params.U, 0, 48);
  const std::string Hash = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.O, 32, 8), U48);
  if (Params.O.size() < 32 || Hash.compare(0, 32, Params.O, 0, 32) != 0) return false;
  const std::string Key = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.O, 40, 8), U48);
  FileKey = AESDecryptCBC(Key, std::string(16, '\0'), Params.OE.substr(0, std::min<size_t>(Params.OE.size(), 32)));
  return true;
}

// Prepares a password for the AES-256 checks; false means SASLprep refused it. The limit counts
// bytes, not characters, so it can cut through a character: 64 two-byte characters make 128 bytes,
// and the last one loses its second byte.
bool WideToSecurityUTF8(const std::u16string& Text, std::string& Out) {
  if (!SASLprepPassword(Text, Out)) return false;
  if (Out.size() > 127) Out.resize(127);
  return true;
}

// ===================================================================== document security

void TPDFDocument::ResetSecurityState() {
  // Only what the Encrypt dictionary supplies, or what follows from it, is reset. The password,
  // the keys and the outcome of earlier password checks are left to CheckPassword.
  security_.Encrypted = false;
  security_.KeyLength = 40;
  security_.R = 0;
  security_.V = 0;
  security_.O.clear();
  security_.U.clear();
  security_.OE.clear();
  security_.UE.clear();
  security_.P = 0;
  security_.Algorithm = 0;
  security_.EncryptObjectNumber = 0;
  security_.EncryptMetadata = true;
  security_.KeyKind = 0;
  security_.Problem.clear();
}

void TPDFDocument::ParseEncryption() {
  ResetSecurityState();
  // Set before anything is read, so a dictionary that turns out unusable is not parsed again by
  // each getter.
  security_.Parsed = true;
  TPDFObject* Entry = Trailer != nullptr ? Trailer->GetValue("Encrypt") : nullptr;
  security_.Encrypted = Entry != nullptr && !Entry->IsNull();
  TPDFObject* Enc = Entry;
  if (Enc != nullptr && Enc->IsIndRef()) {
    // The number is stored before the object is resolved, so that GetObjectKey already gives an
    // empty key for it: the encryption dictionary's own strings are not encrypted.
    security_.EncryptObjectNumber = Enc->AsIndRef()->RefNumber;
    Enc = ResolveObject(security_.EncryptObjectNumber);
  }
  const TPDFEncryptDictionary E =
      ReadEncryptDictionary(Entry, Enc != nullptr && Enc->IsDictionary() ? Enc->AsDictionary() : nullptr);
  security_.Problem = E.Problem;
  security_.O = E.O;
  security_.U = E.U;
  security_.OE = E.OE;
  security_.UE = E.UE;
  security_.P = E.P;
  security_.R = E.R;
  switch (E.Method) {
    case TPDFCryptMethod::None:
      // Leaves V at 0. With Encrypted set, that is how GetEncryptionState recognises encryption it
      // cannot handle; the entries and P copied above remain readable.
      return;
    case TPDFCryptMethod::RC4:
      security_.Algorithm = 0;
      break;
    case TPDFCryptMethod::AESV2:
      security_.Algorithm = 1;
      security_.KeyKind = 2;
      break;
    case TPDFCryptMethod::AESV3:
      security_.Algorithm = 2;
      security_.KeyKind = E.R == 5 ? 3 : 6;
      break;
  }
  security_.KeyLength = E.KeyBits;
  security_.EncryptMetadata = E.EncryptMetadata;
  security_.V = E.V;
}

// Gives 0 for a document without encryption, 1 when the method is known, and 2 when there is an
// Encrypt entry but no usable method. Parses on first use.
int32_t TPDFDocument::GetEncryptionState() {
  if (!security_.Parsed) ParseEncryption();
  if (!security_.Encrypted) return 0;
  return security_.V != 0 ? 1 : 2;
}

namespace {

void FillParams(const TPDFSecurityState& D, TPDFDictionary* Trailer, pdfbase::TPDFSecurityParams& Params) {
  Params.R = D.R;
  Params.KeyLength = D.KeyLength;
  Params.O = D.O;
  Params.U = D.U;
  Params.OE = D.OE;
  Params.UE = D.UE;
  Params.P = D.P;
  Params.EncryptMetadata = D.EncryptMetadata;
  // The first element of the trailer's ID goes into the key derivation of the older revisions.
  // Without a usable one ID0 keeps its initial value and the check still runs.
  TPDFObject* ID = Trailer != nullptr ? Trailer->GetValue("ID", true) : nullptr;
  if (ID != nullptr && ID->IsArray()) {
    TPDFObject* First = ID->AsArray()->GetItem(0);
    First = Dereference(First);
    if (First != nullptr && First->IsString()) Params.ID0 = First->AsString()->Value;
  }
}

}  // namespace

bool TPDFDocument::CheckPasswordBytes(const std::u16string& APassword, bool Owner) {
  // Cleared before any early return, so a failed check cannot leave the key of an earlier one
  // behind.
  security_.WorkKey.clear();
  const int32_t State = GetEncryptionState();
  if (State == 0) return false;
  if (State == 2) return APassword.empty();  // nothing to check against: only "no password" passes
  if (!security_.Problem.empty()) return false;
  pdfbase::TPDFSecurityParams Params;
  FillParams(security_, Trailer, Params);
  // AES-256 passwords are compared as UTF-8, the older methods' as code page bytes, so the same
  // text can give different bytes depending on the method.
  if (security_.Algorithm == 2) {
    std::string Pw;
    if (!WideToSecurityUTF8(APassword, Pw)) return false;
    return Owner ? CheckAES256OwnerPassword(Params, Pw, security_.WorkKey)
                 : CheckAES256UserPassword(Params, Pw, security_.WorkKey);
  }
  // For RC4 the kind of key is settled only here, from the key length; ParseEncryption leaves
  // KeyKind at 0 until a password is checked.
  switch (pdfbase::SetSecurityKeySize(Params, security_.KeyLength, security_.Algorithm == 1)) {
    case pdfbase::TPDFKeySize::Bits40:
      security_.KeyKind = 0;
      break;
    case pdfbase::TPDFKeySize::FromBits:
      security_.KeyKind = 5;
      break;
    case pdfbase::TPDFKeySize::Full:
      security_.KeyKind = 1;
      break;
    case pdfbase::TPDFKeySize::AES128Key:
      security_.KeyKind = 2;
      break;
  }
  const std::string Pw = pdfbase::WideToSecurityCodePage(APassword);
  return Owner ? pdfbase::CheckRC4OwnerPassword(Params, Pw, security_.WorkKey)
               : pdfbase::CheckRC4UserPassword(Params, Pw, security_.WorkKey);
}

bool TPDFDocument::CheckUserPassword(const std::u16string& APassword) { return CheckPasswordBytes(APassword, false); }

bool TPDFDocument::CheckOwnerPassword(const std::u16string& APassword) { return CheckPasswordBytes(APassword, true); }

void TPDFDocument::CheckPassword(const std::u16string& APassword) {
  security_.UserOK = CheckUserPassword(APassword);
  // The owner check below clears WorkKey first, so the user key has to be saved here or it would
  // be lost whenever the text is the user password only.
  const std::string UserKey = security_.WorkKey;
  security_.OwnerOK = CheckOwnerPassword(APassword);
  if (security_.UserOK) security_.WorkKey = UserKey;  // both checks give the same key when both pass
  if (security_.UserOK || security_.OwnerOK) {
    security_.Password = APassword;
    security_.FileKey = security_.WorkKey;
  } else {
    security_.Password.clear();
    security_.FileKey.clear();
  }
}

// The state test is needed because an empty password also sets UserOK in state 2, where there is
// no key to work with.
bool TPDFDocument::IsEncryptedOpen() { return GetEncryptionState() == 1 && (security_.UserOK || security_.OwnerOK); }

// An empty result means there is no key for this object: it is the encryption dictionary itself,
// or no file key has been set. AES-256 uses the file key for every other object; the older methods
// mix in the object and generation numbers, so equal strings in different objects encrypt
// differently.
std::string TPDFDocument::GetObjectKey(int32_t ObjectNumber, int32_t Generation) {
  if (security_.EncryptObjectNumber != 0 && ObjectNumber == security_.EncryptObjectNumber) return std::string();
  if (security_.FileKey.empty()) return std::string();
  if (security_.Algorithm == 2) return security_.FileKey;
  return pdfbase::ComputeObjectKey(security_.FileKey, ObjectNumber, Generation, security_.Algorithm == 1);
}

bool TPDFDocument::IsStreamDataInClear(TPDFStream* Stream) {
  return engine::IsStreamDataInClear(Stream, security_.EncryptMetadata);
}

void TPDFDocument::CryptValue(const std::string& Key, TPDFObject* Value, bool EncryptIt) {
  const auto Crypt = [&](const std::string& Data) -> std::string {
    // RC4 is its own inverse, so the direction matters only for AES.
    if (security_.Algorithm == 0) return pdfbase::RC4Crypt(Key, Data);
    return EncryptIt ? AESEncryptPadded(Key, Data) : AESDecryptPadded(Key, Data);
  };
  // The shared walk leaves a signature's Contents as stored: writers keep it in clear, and
  // "decrypting" it would destroy the signature.
  CryptObjectTree(Value, Crypt, security_.EncryptMetadata);
}

void TPDFDocument::DecryptValue(const std::string& Key, TPDFObject* Value) {
  // Until a password has been accepted the value stays as stored, since running the cipher with a
  // wrong key would garble it in place.
  if (security_.UserOK || security_.OwnerOK) CryptValue(Key, Value, false);
}

void TPDFDocument::EncryptValue(const std::string& Key, TPDFObject* Value) { CryptValue(Key, Value, true); }

// Drops the encryption from the document in memory; needs an accepted password and returns false
// otherwise. The order matters: objects are loaded while the Encrypt entry and the key are still
// in force, and only then is the entry removed.
bool TPDFDocument::RemoveEncryption() {
  if (!IsEncryptedOpen()) return false;
  for (size_t i = 0; i < IndObjs.size(); ++i)
    if (!IndObjs[i]->Compressed) IndObjs[i]->GetObject();
  for (auto& Obj : IndObjs) Obj->Decrypted = false;
  TPDFObject* Enc = Trailer->GetValue("Encrypt");
  Trailer->RemoveKey("Encrypt");
  if (Enc != nullptr && Enc->IsIndRef()) {
    // The number has to be read before DisposeObject gives up the reference that holds it.
    const int32_t Number = Enc->AsIndRef()->RefNumber;
    const int32_t Generation = Enc->AsIndRef()->RefGeneration;
    Arena->DisposeObject(Enc);
    TPDFIndObj* Holder = FindIndObj(Number);
    if (Holder != nullptr && Holder->Value != nullptr && Holder->Value->IsDictionary()) {
      RemoveIndirectObject(Holder->ObjectNumber, Holder->Generation);
    }
    (void)Generation;
  }
  BuildLookup();
  // Makes the next query parse again; with Encrypt gone from the trailer it then finds state 0.
  security_.Parsed = false;
  return true;
}

// False in state 2 as well, since there is no method to check a password with.
bool TPDFDocument::NeedsOpenPassword() { return GetEncryptionState() == 1 && !security_.OpensWithEmptyPassword; }

bool TPDFDocument::NeedsOwnerPassword() { return GetEncryptionState() == 1 && !security_.OwnerAccess; }

int32_t TPDFDocument::GetKeyLength() {
  if (!security_.Parsed) ParseEncryption();
  return security_.KeyLength;
}

int32_t TPDFDocument::GetEncryptionAlgorithm() {
  if (!security_.Parsed) ParseEncryption();
  // 0 stands for no encryption or an unusable one, 1 for RC4, 2 for AESV2 and 3 for AESV3. The
  // test of V is needed because Algorithm is 0 both for RC4 and after a reset.
  return security_.V == 0 ? 0 : security_.Algorithm + 1;
}

bool TPDFDocument::IsAES256() {
  if (!security_.Parsed) ParseEncryption();
  // Revision 5 files use AESV3 too but answer false here, while GetEncryptionAlgorithm gives 3 for
  // both revisions.
  return security_.V == 5 && security_.R == 6;
}

int32_t TPDFDocument::GetPermissions() {
  if (!security_.Parsed) ParseEncryption();
  // Also filled in when the handler is unsupported, because ParseEncryption copies P before it
  // looks at the method. 0 can mean that P was missing or unusable.
  return security_.P;
}

}  // namespace engine
