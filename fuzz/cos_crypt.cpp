// The standard security handler over an Encrypt dictionary built from the input (V, R, Length, P,
// O and U of any length, the file ID): it opens or refuses with its exception, tries a few
// passwords, and what it decrypts must encrypt back to the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objlib/cos/Containers.h"
#include "objlib/security/SecurityHandler.h"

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
  const std::string ID = Rest.substr(std::min(Rest.size(), OLength + ULength), 16);
  try {
    objlib::TvnSecurityHandler Handler(Encrypt, ID);
    for (const char* Password : {"", "user", "owner"}) {
      objlib::TvnEncryptionSettings Settings;
      if (!Handler.CheckPassword(Settings, Password)) continue;
      const std::string Plain = Handler.Crypt(Rest, 7, 0);
      if (Handler.Crypt(Plain, 7, 0) != Rest) {
        std::fprintf(stderr, "cos_crypt: decryption does not invert encryption\n");
        std::abort();
      }
      auto Save = objlib::TvnSecurityHandler::ForWriting(Settings, Rest.substr(0, 8));
      (void)Save->MakeEncryptDictionary(nullptr);
    }
  } catch (const objlib::ExUnsupportedSecurity&) {
    // refused by name
  }
  return 0;
}
