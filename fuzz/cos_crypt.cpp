// The standard security handler over an Encrypt dictionary built from the input (V, R, Length, P,
// O and U of any length, the first string of the trailer ID, literal or hexadecimal, of any
// length): it opens or refuses with its exceptions, tries a few passwords as the base document
// does, decrypts a stream as the base document does, and what it decrypts must encrypt back to the
// input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Containers.h"
#include "objlib/security/SecurityHandler.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 8) return 0;
  const std::string In(reinterpret_cast<const char*>(Data), Size);
  objlib::TvnPDDictionary Encrypt(nullptr);
  Encrypt.Add("Filter", std::make_unique<objlib::TvnPDName>(Data[0] & 1 ? "Standard" : "Other"));
  Encrypt.Add("V", std::make_unique<objlib::TvnPDInteger>(Data[1] % 6));
  Encrypt.Add("R", std::make_unique<objlib::TvnPDInteger>(Data[2] % 7));
  Encrypt.Add("Length", std::make_unique<objlib::TvnPDInteger>(int(Data[3]) * 2));
  Encrypt.Add("P", std::make_unique<objlib::TvnPDInteger>(int32_t(uint32_t(Data[4]) << 24 | Data[5])));
  const size_t OLength = Data[6] % 40, ULength = Data[7] % 40;
  std::string Rest = In.substr(8);
  Encrypt.Add("O", std::make_unique<objlib::TvnPDString>(Rest.substr(0, OLength), false));
  Encrypt.Add("U", std::make_unique<objlib::TvnPDString>(Rest.substr(std::min(OLength, Rest.size()), ULength), false));
  // Bit 1 of the first byte: a hexadecimal ID of the digits of the bytes; bit 2: the bytes as
  // digits themselves (up to 40 of them).
  const std::string IDBytes = Rest.substr(std::min(Rest.size(), OLength + ULength), Data[0] & 4 ? 40 : 20);
  std::string IDText = IDBytes;
  if (Data[0] & 2 && !(Data[0] & 4)) {
    static const char Digits[] = "0123456789ABCDEF";
    IDText.clear();
    for (char C : IDBytes) {
      IDText += Digits[uint8_t(C) >> 4];
      IDText += Digits[uint8_t(C) & 15];
    }
  }
  const objlib::TvnPDString ID(IDText, (Data[0] & 2) != 0);
  try {
    objlib::TvnSecurityHandler Handler(Encrypt, &ID);
    for (const char* Password : {"", "user", "owner"}) {
      objlib::TvnEncryptionSettings Settings;
      if (!Handler.CheckPassword(Settings, Password)) continue;
      const std::string Plain = Handler.Crypt(Rest, 7, 0);
      if (Handler.Crypt(Plain, 7, 0) != Rest) {
        std::fprintf(stderr, "cos_crypt: decryption does not invert encryption\n");
        std::abort();
      }
      // The stream road gives what the string road gives.
      platform::TMemoryStream Held;
      Held.WriteString(Rest);
      objlib::TvnStreamRef Raw = objlib::TvnStreamRef::Adopt(new objlib::TvnFileStream(&Held, false, 0, 0));
      objlib::TvnStreamRef Clear = Handler.DecryptStream(Raw, 7, 0);
      Clear->Reset();
      std::string Streamed;
      for (int C = Clear->GetChar(); C >= 0; C = Clear->GetChar()) Streamed.push_back(char(C));
      if (Streamed != Plain) {
        std::fprintf(stderr, "cos_crypt: the stream decrypts otherwise than the string\n");
        std::abort();
      }
      auto Save = objlib::TvnSecurityHandler::ForWriting(Settings, Rest.substr(0, 8));
      (void)Save->MakeEncryptDictionary(nullptr);
    }
  } catch (const objlib::ExUnsupportedSecurity&) {
    // refused by name
  } catch (const objlib::streams::ExInvalidFileID&) {
    // refused by the file identifier rule
  }
  return 0;
}
