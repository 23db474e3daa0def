// The PKCS#12 reader on arbitrary bytes with a fixed password: refused or read, never a crash; key
// derivations bounded low so that no input spends seconds. What opens is named and signed with.
#include <cstdint>
#include <string>

#include "platform/crypto/Pkcs7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace platform::crypto;
  TPfxResult Result = TPfxResult::Ok;
  const auto Store = TCertificateStore::ImportPfx(Data, Size, "fuzz", &Result, 20000);
  (void)PfxResultText(Result);
  if (!Store) return 0;
  for (const auto& C : Store->Certificates()) {
    (void)C->SimpleDisplayName();
    (void)C->Der();
    if (C->HasPrivateKey()) (void)SignPkcs7(*C, Data, Size < 64 ? Size : 64, Size % 2 == 0);
  }
  return 0;
}
