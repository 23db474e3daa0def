// Key derivations and password checks of the standard security handler.
#include "engine/core/DocumentSecurity.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/AES.h"
#include "engine/core/CryptTree.h"
#include "engine/core/Digest.h"
#include "engine/core/Document.h"
#include "engine/core/Encrypt.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/SASLprep.h"
#include "engine/core/Unicode.h"

namespace engine {

namespace {

// PadSecurityPassword takes as many of these bytes from the front as a password lacks, and
// ComputeUserEntry encrypts or hashes all 32. They are fixed by the PDF standard, and a changed
// byte would make RC4 and AES-128 passwords fail.
const unsigned char kPasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                            0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                            0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string Md5(const std::string& Data) {
  TMD5Digest Digest;
  MD5Digest(Data, Digest);
  return MD5DigestToString(Digest);
}

std::string Sha256(const std::string& Data) {
  TSHA256Digest D;
  SHA256Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

std::string Sha384(const std::string& Data) {
  TSHA384Digest D;
  SHA384Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

std::string Sha512(const std::string& Data) {
  TSHA512Digest D;
  SHA512Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

// Lowest byte first, whatever the byte order of the machine: 0x0102 with Count 3 gives 02 01 00.
std::string LowBytes(uint32_t Value, int Count) {
  std::string S;
  for (int i = 0; i < Count; ++i) S.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
  return S;
}

// Bytes From .. From + Count of S, zero bytes where S is too short.
std::string SliceZeroFilled(const std::string& S, size_t From, size_t Count) {
  std::string R(Count, '\0');
  for (size_t i = 0; i < Count && From + i < S.size(); ++i) R[i] = S[From + i];
  return R;
}

// A Value of 0 gives the key back unchanged, which the last pass in CheckRC4OwnerPassword relies
// on.
std::string XorKey(const std::string& Key, int Value) {
  std::string K = Key;
  for (char& c : K) c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
  return K;
}

// MD5 of the padded password, with the extra rounds when asked: algorithm 3 steps a-d.
std::string OwnerRC4Key(const TPDFSecurityParams& Params, const std::string& OwnerPassword) {
  std::string H = Md5(PadSecurityPassword(OwnerPassword));
  // An MD5 result has 16 bytes, so a longer key cannot be cut from it. Each extra round hashes
  // only the first N bytes of the round before, not the whole digest.
  const size_t N = static_cast<size_t>(std::clamp(Params.KeyBytes, 1, 16));
  if (Params.ExtraRounds)
    for (int i = 0; i < 50; ++i) H = Md5(H.substr(0, N));
  return H.substr(0, N);
}

bool UserEntryMatches(const TPDFSecurityParams& Params, const std::string& Expected) {
  // Revision 3 and up (and long keys) only define the first 16 bytes; the rest is arbitrary.
  if (Params.KeyLength != 40 || Params.R >= 3) {
    return Params.U.size() >= 16 && Expected.compare(0, 16, Params.U, 0, 16) == 0;
  }
  // Expected has 32 bytes here, so a U of another length does not match.
  return Expected == Params.U;
}

}  // namespace

// The result has exactly 32 bytes. An empty password becomes the whole padding, and a string that
// already has 32 bytes passes through unchanged, as the one recovered from a 32-byte O does.
std::string PadSecurityPassword(const std::string& Password) {
  std::string R = Password.substr(0, std::min<size_t>(Password.size(), 32));
  R.append(reinterpret_cast<const char*>(kPasswordPadding), 32 - R.size());
  return R;
}

// The order of the hashed parts is fixed by the standard: padded password, O, P as four bytes,
// first file ID. A change in any of them gives another key, so editing O, P or the ID of an
// encrypted file locks it.
std::string ComputeRC4FileKey(const TPDFSecurityParams& Params, const std::string& Password) {
  std::string Input = PadSecurityPassword(Password);
  Input += Params.O;
  Input += LowBytes(static_cast<uint32_t>(Params.P), 4);
  Input += Params.ID0;
  // ParseEncryption reads EncryptMetadata only for V 4 and 5, so older files never get these four
  // bytes.
  if (!Params.EncryptMetadata) Input.append(4, '\xFF');
  std::string H = Md5(Input);
  const size_t N = static_cast<size_t>(std::clamp(Params.KeyBytes, 1, 16));
  if (Params.ExtraRounds)
    for (int i = 0; i < 50; ++i) H = Md5(H.substr(0, N));
  return H.substr(0, N);
}

std::string ComputeUserEntry(const TPDFSecurityParams& Params, const std::string& FileKey) {
  const std::string Padding(reinterpret_cast<const char*>(kPasswordPadding), 32);
  // This condition is the exact opposite of the one in UserEntryMatches, and the two must change
  // together: this branch is compared in full, the other by its first 16 bytes.
  if (Params.R < 3 && Params.KeyLength == 40) return RC4Crypt(FileKey, Padding);
  std::string X = RC4Crypt(FileKey, Md5(Padding + Params.ID0));
  // Together with the call above this makes 20 RC4 passes, the first with the key itself and the
  // rest with every key byte XORed with 1 to 19. The zeros appended afterwards only bring the
  // entry to 32 bytes.
  for (int i = 1; i <= 19; ++i) X = RC4Crypt(XorKey(FileKey, i), X);
  X.append(16, '\0');
  return X;
}

bool CheckRC4UserPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey) {
  // FileKey is written before the check, so after a false result it holds a wrong key and must not
  // be used.
  FileKey = ComputeRC4FileKey(Params, Password);
  return UserEntryMatches(Params, ComputeUserEntry(Params, FileKey));
}

// O holds the padded user password encrypted under a key made from the owner password. Decrypting
// O gives a candidate user password, and the user check then decides whether it was right, so a
// wrong owner password shows up only there.
bool CheckRC4OwnerPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey) {
  const std::string Key = OwnerRC4Key(Params, Password);
  std::string UserPassword = Params.O;
  if (Params.R <= 2) {
    UserPassword = RC4Crypt(Key, UserPassword);
  } else {
    // RC4 XORs the data with a key stream, so the same operation that encrypted also decrypts. The
    // pass with i = 0 uses Key itself.
    for (int i = 19; i >= 0; --i) UserPassword = RC4Crypt(XorKey(Key, i), UserPassword);
  }
  return CheckRC4UserPassword(Params, UserPassword, FileKey);
}

// UData is empty for the user password and the first 48 bytes of U for the owner password.
// Revision 5 stops after the single SHA-256, and revision 6 goes on with the rounds below.
std::string ComputeAES256Hash(int32_t R, const std::string& Password, const std::string& Salt,
                              const std::string& UData) {
  std::string K = Sha256(Password + Salt + UData);
  if (R < 6) return K;
  // Iterated hash: at least 64 rounds, then until the last byte of the round's cipher text is not
  // above the round number minus 32.
  std::string K1, E;
  for (int Round = 0;; ++Round) {
    // K has 32, 48 or 64 bytes, depending on the hash the last round chose. The block takes all of
    // it, while the AES key and the initial vector are its first two groups of 16 bytes.
    const std::string Block = Password + K + UData;
    K1.clear();
    K1.reserve(Block.size() * 64);
    for (int i = 0; i < 64; ++i) K1 += Block;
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
    // Round counts from 0, so the round number is Round + 1, and minus 32 that is Round - 31. At
    // Round 63 the loop ends on a last byte of 32 or less, at Round 64 on 33 or less. At Round 286
    // the bound is 255, which any byte meets, so there are at most 287 rounds.
    if (Round >= 63 && static_cast<uint8_t>(E.back()) <= Round - 31) break;
  }
  return K.substr(0, 32);
}

// U holds a 32-byte hash, an 8-byte salt for checking the password at offset 32, and an 8-byte
// salt for the key at offset 40. Unlike the RC4 check, a failure leaves FileKey empty.
bool CheckAES256UserPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey) {
  FileKey.clear();
  const std::string Pw = Password.substr(0, std::min<size_t>(Password.size(), 127));
  const std::string Hash = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.U, 32, 8), std::string());
  if (Params.U.size() < 32 || Hash.compare(0, 32, Params.U, 0, 32) != 0) return false;
  // The second salt gives a key different from the stored hash. That key only unwraps UE, which
  // holds the actual file key, so the file key itself does not depend on the password.
  const std::string Key = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.U, 40, 8), std::string());
  FileKey = AESDecryptCBC(Key, std::string(16, '\0'), Params.UE.substr(0, std::min<size_t>(Params.UE.size(), 32)));
  return true;
}

bool CheckAES256OwnerPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey) {
  FileKey.clear();
  const std::string Pw = Password.substr(0, std::min<size_t>(Password.size(), 127));
  // Hashing U into the owner's values ties O and OE to this U: once U is rewritten, both must be
  // computed again.
  const std::string U48 = SliceZeroFilled(Params.U, 0, 48);
  const std::string Hash = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.O, 32, 8), U48);
  if (Params.O.size() < 32 || Hash.compare(0, 32, Params.O, 0, 32) != 0) return false;
  const std::string Key = ComputeAES256Hash(Params.R, Pw, SliceZeroFilled(Params.O, 40, 8), U48);
  FileKey = AESDecryptCBC(Key, std::string(16, '\0'), Params.OE.substr(0, std::min<size_t>(Params.OE.size(), 32)));
  return true;
}

// Only the low three bytes of the object number and the low two of the generation count. A 5-byte
// file key gives a 10-byte object key, and a 16-byte one stays at 16, since MD5 yields no more.
// AES needs the extra four bytes, so both ciphers never share a key.
std::string ComputeObjectKey(const std::string& FileKey, int32_t ObjectNumber, int32_t Generation, bool AES128) {
  std::string Input = FileKey;
  Input += LowBytes(static_cast<uint32_t>(ObjectNumber), 3);
  Input += LowBytes(static_cast<uint32_t>(Generation), 2);
  if (AES128) Input += "sAlT";
  return Md5(Input).substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

std::string WideToSecurityCodePage(const std::u16string& Text) {
  // Windows-1252 bytes 0x80 to 0x9F; 0 marks the five bytes that hold no character there.
  static const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string R;
  R.reserve(Text.size());
  for (char16_t C : Text) {
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) {
      R.push_back(static_cast<char>(C));
      continue;
    }
    // Stays for a character the code page lacks, and a surrogate pair gives two of them. U+20AC
    // matches entry 0 and becomes 0x80. U+0081 matches no character but falls on an empty entry,
    // so it keeps its value as byte 0x81.
    char B = '?';
    for (int i = 0; i < 32; ++i) {
      if ((kHigh[i] != 0 && kHigh[i] == C) || (kHigh[i] == 0 && C == 0x80 + i)) {
        B = static_cast<char>(0x80 + i);
        break;
      }
    }
    R.push_back(B);
  }
  return R;
}

bool WideToSecurityUTF8(const std::u16string& Text, std::string& Out) {
  if (!SASLprepPassword(Text, Out)) return false;
  // The limit counts bytes of UTF-8, not characters, and equals the cut in the two AES-256 checks.
  if (Out.size() > 127) Out.resize(127);
  return true;
}

// ===================================================================== document security

void TPDFDocument::ResetSecurityState() {
  // Resets only what is read from the Encrypt dictionary. The password, the keys and the results
  // of the last password check stay.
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
}

void TPDFDocument::ParseEncryption() {
  ResetSecurityState();
  // Set before the early returns, so a damaged or foreign Encrypt entry is not parsed again on
  // each query.
  security_.Parsed = true;
  TPDFObject* Enc = Trailer != nullptr ? Trailer->GetValue("Encrypt") : nullptr;
  // The mere presence of the entry counts as encrypted. V stays 0 until a supported scheme is
  // recognised below, and GetEncryptionState tells the two cases apart by that.
  security_.Encrypted = Enc != nullptr;
  if (Enc != nullptr && Enc->IsIndRef()) {
    security_.EncryptObjectNumber = Enc->AsIndRef()->RefNumber;
    Enc = ResolveObject(security_.EncryptObjectNumber);
  }
  if (Enc == nullptr || !Enc->IsDictionary()) return;
  TPDFDictionary* D = Enc->AsDictionary();
  const auto Resolved = [&](TPDFDictionary* Dict, const char* Key) -> TPDFObject* {
    TPDFObject* X = Dict->GetValue(Key, true);
    // A value that is still a reference after the lookup counts as missing.
    return X != nullptr && X->IsIndRef() ? nullptr : X;
  };
  const auto Text = [&](TPDFDictionary* Dict, const char* Key) -> std::string {
    TPDFObject* X = Resolved(Dict, Key);
    if (X == nullptr) return std::string();
    if (X->IsString()) return X->AsString()->Value;
    if (X->IsName()) return X->AsName()->Text;
    return std::string();
  };
  const std::string Filter = Text(D, "Filter");
  const int32_t DV = D->GetIntegerValue("V", 0);
  const int32_t DR = D->GetIntegerValue("R", 0);
  const int32_t DLength = D->GetIntegerValue("Length", 0);
  security_.O = Text(D, "O");
  security_.U = Text(D, "U");
  security_.OE = Text(D, "OE");
  security_.UE = Text(D, "UE");
  if (TPDFObject* PV = Resolved(D, "P"); PV != nullptr && PV->IsNumeric()) {
    const double X = PV->AsNumeric()->GetValue();
    // The bound keeps the casts below within 64 bits, where a larger double would be undefined
    // behaviour.
    if (!std::isfinite(X) || std::fabs(X) > 9.2e18) {
      security_.P = 0;
    } else if (X >= 0) {
      // Some files write P as an unsigned number. 4294967292 is cut to its low 32 bits,
      // 0xFFFFFFFC, and becomes -4, the same value a signed entry gives.
      security_.P = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(std::nearbyint(X))));
    } else {
      security_.P = static_cast<int32_t>(static_cast<int64_t>(std::nearbyint(X)));
    }
  }
  security_.R = DR;
  if (Filter != "Standard") return;

  // The standard crypt filter of V 4 and 5: both string and stream filters StdCF, with its method.
  const auto StdCFMethod = [&](int32_t& CFLength) -> std::string {
    if (Text(D, "StrF") != "StdCF" || Text(D, "StmF") != "StdCF") return std::string();
    TPDFObject* CF = Resolved(D, "CF");
    if (CF == nullptr || !CF->IsDictionary()) return std::string();
    TPDFObject* Std = Resolved(CF->AsDictionary(), "StdCF");
    if (Std == nullptr || !Std->IsDictionary()) return std::string();
    TPDFObject* L = Resolved(Std->AsDictionary(), "Length");
    // CFLength counts bytes, and the callers multiply it by 8. -1 means no usable Length, so with
    // a dictionary Length of 128 the fallback gives 16, and without one the caller's own default
    // applies.
    CFLength = L != nullptr && L->IsNumeric() ? Std->AsDictionary()->GetIntegerValue("Length", 0) : -1;
    // Without its own Length the crypt filter uses the key length of the dictionary (in bits),
    // as writers that omit it mean; the bare default of 40 bits would give a wrong key.
    if (CFLength < 0 && DLength >= 40 && DLength <= 256 && DLength % 8 == 0) CFLength = DLength / 8;
    return Text(Std->AsDictionary(), "CFM");
  };

  if ((DV == 1 || DV == 2) && (DR == 2 || DR == 3)) {
    security_.KeyLength = (DV == 2 || (DV == 1 && DR == 3)) ? DLength : 40;
    security_.Algorithm = 0;
    security_.V = DV;
  } else if (DV == 4 && DR == 4) {
    if (TPDFObject* EM = Resolved(D, "EncryptMetadata"); EM != nullptr && EM->IsBoolean())
      security_.EncryptMetadata = EM->AsBoolean()->Value;
    int32_t CFLength = -1;
    const std::string CFM = StdCFMethod(CFLength);
    // Any other method leaves V at 0, so the file counts as encrypted in an unsupported way.
    if (CFM == "V2") {
      security_.KeyLength = CFLength >= 0 ? 8 * CFLength : 40;
      security_.Algorithm = 0;
      security_.V = DV;
    } else if (CFM == "AESV2") {
      security_.KeyLength = CFLength >= 0 ? 8 * CFLength : 128;
      security_.Algorithm = 1;
      security_.KeyKind = 2;
      security_.V = DV;
    }
  } else if (DV == 5 && (DR == 5 || DR == 6)) {
    if (TPDFObject* EM = Resolved(D, "EncryptMetadata"); EM != nullptr && EM->IsBoolean())
      security_.EncryptMetadata = EM->AsBoolean()->Value;
    int32_t CFLength = -1;
    if (StdCFMethod(CFLength) == "AESV3") {
      security_.KeyLength = CFLength >= 0 ? 8 * CFLength : 128;
      security_.Algorithm = 2;
      security_.KeyKind = DR == 5 ? 3 : 6;
      security_.V = DV;
    }
  }
}

// 0 means no encryption, 1 a scheme the engine can check passwords for, and 2 an Encrypt entry it
// cannot use.
int32_t TPDFDocument::GetEncryptionState() {
  if (!security_.Parsed) ParseEncryption();
  if (!security_.Encrypted) return 0;
  return security_.V != 0 ? 1 : 2;
}

namespace {

void FillParams(const TPDFSecurityState& D, TPDFDictionary* Trailer, TPDFSecurityParams& Params) {
  Params.R = D.R;
  Params.KeyLength = D.KeyLength;
  Params.O = D.O;
  Params.U = D.U;
  Params.OE = D.OE;
  Params.UE = D.UE;
  Params.P = D.P;
  Params.EncryptMetadata = D.EncryptMetadata;
  // KeyKind must be settled before this point, since it decides the key size. Kind 0 takes 5
  // bytes, kind 5 takes the stated length, so 64 bits give 8, and the others take 16.
  switch (D.KeyKind) {
    case 0:
      Params.KeyBytes = 5;
      break;
    case 5:
      Params.KeyBytes = D.KeyLength / 8;
      break;
    default:
      Params.KeyBytes = 16;
      break;
  }
  Params.ExtraRounds = D.R >= 3 || D.KeyKind != 0;
  TPDFObject* ID = Trailer != nullptr ? Trailer->GetValue("ID", true) : nullptr;
  if (ID != nullptr && ID->IsArray()) {
    TPDFObject* First = ID->AsArray()->GetItem(0);
    if (First != nullptr && First->IsIndRef()) First = First->AsIndRef()->Resolve();
    if (First != nullptr && First->IsString()) Params.ID0 = First->AsString()->Value;
  }
}

}  // namespace

bool TPDFDocument::CheckPasswordBytes(const std::u16string& APassword, bool Owner) {
  // Cleared first, so that the early returns do not leave the key of an earlier check behind.
  security_.WorkKey.clear();
  const int32_t State = GetEncryptionState();
  if (State == 0) return false;
  if (State == 2) return APassword.empty();  // nothing to check against: only "no password" passes
  if (security_.Algorithm == 2) {
    TPDFSecurityParams Params;
    FillParams(security_, Trailer, Params);
    std::string Pw;
    if (!WideToSecurityUTF8(APassword, Pw)) return false;
    return Owner ? CheckAES256OwnerPassword(Params, Pw, security_.WorkKey)
                 : CheckAES256UserPassword(Params, Pw, security_.WorkKey);
  }
  // The dictionary gives only the algorithm and the key length, and FillParams needs the kind
  // worked out here. A length of 128 or more ends in kind 1 with 16 bytes.
  if (security_.Algorithm == 1) {
    security_.KeyKind = 2;
  } else if (security_.KeyLength == 40) {
    security_.KeyKind = 0;
  } else if (security_.KeyLength > 40 && security_.KeyLength < 128) {
    security_.KeyKind = 5;
  } else {
    security_.KeyKind = 1;
  }
  TPDFSecurityParams Params;
  FillParams(security_, Trailer, Params);
  const std::string Pw = WideToSecurityCodePage(APassword);
  return Owner ? CheckRC4OwnerPassword(Params, Pw, security_.WorkKey)
               : CheckRC4UserPassword(Params, Pw, security_.WorkKey);
}

bool TPDFDocument::CheckUserPassword(const std::u16string& APassword) { return CheckPasswordBytes(APassword, false); }

bool TPDFDocument::CheckOwnerPassword(const std::u16string& APassword) { return CheckPasswordBytes(APassword, true); }

void TPDFDocument::CheckPassword(const std::u16string& APassword) {
  security_.UserOK = CheckUserPassword(APassword);
  // Kept aside because the owner check overwrites WorkKey even when it fails.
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

bool TPDFDocument::IsEncryptedOpen() { return GetEncryptionState() == 1 && (security_.UserOK || security_.OwnerOK); }

std::string TPDFDocument::GetObjectKey(int32_t ObjectNumber, int32_t Generation) {
  // An empty key stands for no decryption. The Encrypt dictionary is stored in clear, since its
  // values are needed to derive the key in the first place.
  if (security_.EncryptObjectNumber != 0 && ObjectNumber == security_.EncryptObjectNumber) return std::string();
  if (security_.FileKey.empty()) return std::string();
  // AES-256 uses the file key for every object, while the older schemes mix in the object number
  // and generation.
  if (security_.Algorithm == 2) return security_.FileKey;
  return ComputeObjectKey(security_.FileKey, ObjectNumber, Generation, security_.Algorithm == 1);
}

bool TPDFDocument::IsStreamDataInClear(TPDFStream* Stream) {
  // The qualifier is needed: inside the class the plain name finds this method and hides the free
  // function.
  return engine::IsStreamDataInClear(Stream, security_.EncryptMetadata);
}

void TPDFDocument::CryptValue(const std::string& Key, TPDFObject* Value, bool EncryptIt) {
  const auto Crypt = [&](const std::string& Data) -> std::string {
    // RC4 is its own inverse, so EncryptIt matters only for AES.
    if (security_.Algorithm == 0) return RC4Crypt(Key, Data);
    return EncryptIt ? AESEncryptPadded(Key, Data) : AESDecryptPadded(Key, Data);
  };
  // The shared walk leaves a signature's Contents as stored: writers keep it in clear, and
  // "decrypting" it would destroy the signature.
  CryptObjectTree(Value, Crypt, security_.EncryptMetadata);
}

void TPDFDocument::DecryptValue(const std::string& Key, TPDFObject* Value) {
  if (security_.UserOK || security_.OwnerOK) CryptValue(Key, Value, false);
}

void TPDFDocument::EncryptValue(const std::string& Key, TPDFObject* Value) { CryptValue(Key, Value, true); }

bool TPDFDocument::RemoveEncryption() {
  if (!IsEncryptedOpen()) return false;
  // Objects are fetched while the Encrypt entry and the keys are still in place, since afterwards
  // nothing says how to decrypt them.
  for (size_t i = 0; i < IndObjs.size(); ++i)
    if (!IndObjs[i]->Compressed) IndObjs[i]->GetObject();
  for (auto& Obj : IndObjs) Obj->Decrypted = false;
  TPDFObject* Enc = Trailer->GetValue("Encrypt");
  Trailer->RemoveKey("Encrypt");
  if (Enc != nullptr && Enc->IsIndRef()) {
    // Both numbers are copied out before Enc is disposed of, and only the copies are used
    // afterwards.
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
  // Makes the next query parse the trailer again, which now has no Encrypt entry and so gives
  // state 0.
  security_.Parsed = false;
  return true;
}

bool TPDFDocument::NeedsOpenPassword() { return GetEncryptionState() == 1 && !security_.OpensWithEmptyPassword; }

bool TPDFDocument::NeedsOwnerPassword() { return GetEncryptionState() == 1 && !security_.OwnerAccess; }

int32_t TPDFDocument::GetKeyLength() {
  if (!security_.Parsed) ParseEncryption();
  return security_.KeyLength;
}

int32_t TPDFDocument::GetEncryptionAlgorithm() {
  if (!security_.Parsed) ParseEncryption();
  // 0 covers both no encryption and an unsupported scheme. Otherwise 1 is RC4, 2 is AES-128 and 3
  // is AES-256.
  return security_.V == 0 ? 0 : security_.Algorithm + 1;
}

bool TPDFDocument::IsAES256() {
  if (!security_.Parsed) ParseEncryption();
  // Revision 5 gives false here, although GetEncryptionAlgorithm reports 3 for it too.
  return security_.V == 5 && security_.R == 6;
}

int32_t TPDFDocument::GetPermissions() {
  // Without an Encrypt dictionary the result is 0, which then does not mean that everything is
  // forbidden, so ask GetEncryptionState first.
  if (!security_.Parsed) ParseEncryption();
  return security_.P;
}

}  // namespace engine
