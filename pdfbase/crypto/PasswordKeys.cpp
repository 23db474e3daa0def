// Key derivations and password checks of the standard security handler's revisions 2 to 4.
#include "pdfbase/crypto/PasswordKeys.h"

#include <algorithm>

#include "pdfbase/crypto/Digest.h"
#include "pdfbase/crypto/Encrypt.h"
#include "pdfbase/text/Windows1252.h"

namespace pdfbase {

namespace {

// Fills short passwords up to 32 bytes and is also the known text behind the U entry, so a changed
// byte would change the derived keys and entries alike.
const unsigned char kPasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                            0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                            0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string Md5(const std::string& Data) {
  TMD5Digest Digest;
  MD5Digest(Data, Digest);
  return MD5DigestToString(Digest);
}

// Least significant byte first on any host: LowBytes(0x01020304, 3) gives 04 03 02. Count may be 4
// at most, as a shift by 32 is undefined.
std::string LowBytes(uint32_t Value, int Count) {
  std::string S;
  for (int i = 0; i < Count; ++i) S.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
  return S;
}

// A Value of 0 returns the key unchanged, which the last pass of RecoverRC4UserPassword relies on.
std::string XorKey(const std::string& Key, int Value) {
  std::string K = Key;
  for (char& c : K) c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
  return K;
}

// MD5 of the padded password, with the extra rounds when asked: algorithm 3 steps a-d.
std::string OwnerRC4Key(const TPDFSecurityParams& Params, const std::string& OwnerPassword) {
  std::string H = Md5(PadSecurityPassword(OwnerPassword));
  // The clamp keeps N within the 16 bytes of an MD5 result. Each extra round hashes only the first
  // N bytes of the previous one, so the key size affects the outcome and not just its length.
  const size_t N = static_cast<size_t>(std::clamp(Params.KeyBytes, 1, 16));
  if (Params.ExtraRounds)
    for (int i = 0; i < 50; ++i) H = Md5(H.substr(0, N));
  return H.substr(0, N);
}

bool UserEntryMatches(const TPDFSecurityParams& Params, const std::string& Expected) {
  // Revision 3 and up (and long keys) only define the first 16 bytes; the rest is arbitrary.
  if (Params.KeyLength != 40 || Params.R >= 3) {
    // ComputeUserEntry fills its last 16 bytes with zeros in this case, so comparing all 32 would
    // reject entries that hold other filler.
    return Params.U.size() >= 16 && Expected.compare(0, 16, Params.U, 0, 16) == 0;
  }
  return Expected == Params.U;
}

}  // namespace

// Params.R has to be set beforehand, since ExtraRounds depends on it. AES128 takes precedence over
// KeyBits.
TPDFKeySize SetSecurityKeySize(TPDFSecurityParams& Params, int32_t KeyBits, bool AES128) {
  TPDFKeySize Size = TPDFKeySize::Full;
  if (AES128) {
    Size = TPDFKeySize::AES128Key;
  } else if (KeyBits == 40) {
    Size = TPDFKeySize::Bits40;
  } else if (KeyBits > 40 && KeyBits < 128) {
    Size = TPDFKeySize::FromBits;
  }
  Params.KeyLength = KeyBits;
  // 40 bits give 5 bytes, 56 give 7, and 0 or 128 give 16; a length that is no multiple of 8 is
  // rounded down.
  Params.KeyBytes = Size == TPDFKeySize::Bits40 ? 5 : Size == TPDFKeySize::FromBits ? KeyBits / 8 : 16;
  Params.ExtraRounds = Params.R >= 3 || Size != TPDFKeySize::Bits40;
  return Size;
}

// Checks minimum lengths only and reports the first entry that falls short, for example "O is 20
// bytes long, 32 expected".
std::string SecurityEntriesProblem(const TPDFSecurityParams& Params) {
  const bool AES256 = Params.R >= 5;
  // Revisions 3 and 4 compare only the first 16 bytes of U; revision 2 compares all 32.
  const size_t OWanted = AES256 ? 48 : 32;
  const size_t UWanted = AES256 ? 48 : Params.R >= 3 ? 16 : 32;
  const auto Short = [](const char* Name, const std::string& Value, size_t Wanted) {
    return Name + std::string(" is ") + std::to_string(Value.size()) + " bytes long, " + std::to_string(Wanted) +
           " expected";
  };
  if (Params.O.size() < OWanted) return Short("O", Params.O, OWanted);
  if (Params.U.size() < UWanted) return Short("U", Params.U, UWanted);
  if (AES256 && Params.OE.size() < 32) return Short("OE", Params.OE, 32);
  if (AES256 && Params.UE.size() < 32) return Short("UE", Params.UE, 32);
  return std::string();
}

std::string PadSecurityPassword(const std::string& Password) {
  std::string R = Password.substr(0, std::min<size_t>(Password.size(), 32));
  // A 6-byte password gets the first 26 padding bytes, an empty one all 32, and one of 32 bytes or
  // more none.
  R.append(reinterpret_cast<const char*>(kPasswordPadding), 32 - R.size());
  return R;
}

// The order of the appended parts is fixed by the algorithm; swapping two of them gives a
// different key. O has to be in place before this runs, so a new file needs ComputeOwnerEntry
// first.
std::string ComputeRC4FileKey(const TPDFSecurityParams& Params, const std::string& Password) {
  std::string Input = PadSecurityPassword(Password);
  Input += Params.O;
  // P is signed but hashed as its 32-bit pattern: -4 becomes FC FF FF FF.
  Input += LowBytes(static_cast<uint32_t>(Params.P), 4);
  Input += Params.ID0;
  if (!Params.EncryptMetadata) Input.append(4, '\xFF');
  std::string H = Md5(Input);
  const size_t N = static_cast<size_t>(std::clamp(Params.KeyBytes, 1, 16));
  if (Params.ExtraRounds)
    for (int i = 0; i < 50; ++i) H = Md5(H.substr(0, N));
  return H.substr(0, N);
}

std::string ComputeOwnerEntry(const TPDFSecurityParams& Params, const std::string& OwnerPassword,
                              const std::string& UserPassword) {
  const std::string Key = OwnerRC4Key(Params, OwnerPassword.empty() ? UserPassword : OwnerPassword);
  std::string O = RC4Crypt(Key, PadSecurityPassword(UserPassword));
  // From revision 3 on, 19 more passes follow, each with the key XORed with its pass number. RC4
  // keeps the length, so O stays 32 bytes.
  if (Params.R >= 3)
    for (int i = 1; i <= 19; ++i) O = RC4Crypt(XorKey(Key, i), O);
  return O;
}

std::string ComputeUserEntry(const TPDFSecurityParams& Params, const std::string& FileKey) {
  const std::string Padding(reinterpret_cast<const char*>(kPasswordPadding), 32);
  // This condition is the exact opposite of the one in UserEntryMatches; the two have to change
  // together, or the wrong part of U gets compared.
  if (Params.R < 3 && Params.KeyLength == 40) return RC4Crypt(FileKey, Padding);
  std::string X = RC4Crypt(FileKey, Md5(Padding + Params.ID0));
  for (int i = 1; i <= 19; ++i) X = RC4Crypt(XorKey(FileKey, i), X);
  // The 16 encrypted digest bytes are filled up to the entry's 32; UserEntryMatches ignores this
  // filler.
  X.append(16, '\0');
  return X;
}

// FileKey means something only when the result is true: after a mismatch it holds the key derived
// from the wrong password.
bool CheckRC4UserPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey) {
  FileKey.clear();
  if (!SecurityEntriesProblem(Params).empty()) return false;
  FileKey = ComputeRC4FileKey(Params, Password);
  return UserEntryMatches(Params, ComputeUserEntry(Params, FileKey));
}

std::string RecoverRC4UserPassword(const TPDFSecurityParams& Params, const std::string& OwnerPassword) {
  const std::string Key = OwnerRC4Key(Params, OwnerPassword);
  std::string UserPassword = Params.O.substr(0, 32);
  if (Params.R <= 2) {
    UserPassword = RC4Crypt(Key, UserPassword);
  } else {
    // Applies the same 20 key streams as ComputeOwnerEntry. Each pass is an XOR, so a second
    // application cancels the first; i = 0 stands for the pass with the plain key.
    for (int i = 19; i >= 0; --i) UserPassword = RC4Crypt(XorKey(Key, i), UserPassword);
  }
  return UserPassword;
}

bool CheckRC4OwnerPassword(const TPDFSecurityParams& Params, const std::string& Password, std::string& FileKey) {
  FileKey.clear();
  if (!SecurityEntriesProblem(Params).empty()) return false;
  // O alone cannot show whether the owner password is right, so the recovered user password is
  // tested against U. It is 32 bytes long already, and padding leaves it as it is.
  return CheckRC4UserPassword(Params, RecoverRC4UserPassword(Params, Password), FileKey);
}

std::string ComputeObjectKey(const std::string& FileKey, int32_t ObjectNumber, int32_t Generation, bool AES128) {
  std::string Input = FileKey;
  // Low byte first: object 258 adds 02 01 00, and generation 0 adds 00 00.
  Input += LowBytes(static_cast<uint32_t>(ObjectNumber), 3);
  Input += LowBytes(static_cast<uint32_t>(Generation), 2);
  if (AES128) Input += "sAlT";
  // A 5-byte file key gives a 10-byte object key; a 16-byte one gives 16, not 21, as MD5 yields no
  // more.
  return Md5(Input).substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

std::string WideToSecurityCodePage(const std::u16string& Text) { return WideToWindows1252(Text); }

}  // namespace pdfbase
