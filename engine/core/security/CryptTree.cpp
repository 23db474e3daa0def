/*
 * Decides which parts of a PDF value tree are encrypted and runs a caller's cipher over them in
 * place. CryptObjectTree starts a recursive walk at depth 0; strings and stream data go through
 * the callback, while arrays and dictionaries are only descended into. The walk doesn't know
 * whether it encrypts or decrypts, so both directions share the same exemptions. The permission
 * number is also converted to its 32-bit pattern here.
 */
#include "engine/core/security/CryptTree.h"

#include <cmath>

#include "engine/core/EngineLimits.h"

namespace engine {

bool StreamHasIdentityCryptFilter(TPDFDictionary* StreamDict) {
  TPDFObject* Filter = StreamDict->GetValue("Filter", true);
  TPDFObject* Parms = StreamDict->GetValue("DecodeParms", true);
  if (Filter != nullptr && Filter->IsArray()) {
    Filter = Filter->AsArray()->GetItem(0);
    Parms = Parms != nullptr && Parms->IsArray() ? Parms->AsArray()->GetItem(0) : nullptr;
    Parms = Dereference(Parms);
  }
  // Only the first filter counts: a Crypt entry later in the chain does not exempt the stream.
  if (Filter == nullptr || !Filter->IsName() || Filter->AsName()->Text != "Crypt") return false;
  TPDFObject* Name =
      Parms != nullptr && Parms->IsDictionary() ? Parms->AsDictionary()->GetValue("Name", true) : nullptr;
  // A missing Name, or one that is no name object, counts as Identity, so a bare Crypt filter
  // leaves the data in clear.
  return Name == nullptr || !Name->IsName() || Name->AsName()->Text == "Identity";
}

bool IsStreamDataInClear(TPDFStream* Stream, bool EncryptMetadata) {
  TPDFDictionary* D = Stream != nullptr ? Stream->Dict.get() : nullptr;
  if (D == nullptr) return false;
  const std::string Type = D->GetTypeName();
  if (Type == "XRef") return true;
  if (Type == "Metadata" && !EncryptMetadata) return true;
  return StreamHasIdentityCryptFilter(D);
}

namespace {

void CryptValue(TPDFObject* Value, const std::function<std::string(const std::string&)>& Crypt, bool EncryptMetadata,
                int32_t Depth) {
  if (Value == nullptr || Depth > EngineLimits().MaxNestingDepth) return;
  if (Value->IsString()) {
    TPDFString* S = Value->AsString();
    S->SetValue(Crypt(S->Value));
  } else if (Value->IsArray()) {
    TPDFArray* A = Value->AsArray();
    for (int32_t i = 0; i < A->GetCount(); ++i) CryptValue(A->GetItem(i), Crypt, EncryptMetadata, Depth + 1);
  } else if (Value->IsDictionary()) {
    // A signature's value (Contents beside ByteRange) is never encrypted: it signs the file's bytes.
    TPDFDictionary* D = Value->AsDictionary();
    TPDFObject* Signature = D->GetValue("ByteRange") != nullptr ? D->GetValue("Contents") : nullptr;
    for (const TPDFDictEntry& E : D->Entries)
      if (E.Value != Signature || !E.Value->IsString()) CryptValue(E.Value, Crypt, EncryptMetadata, Depth + 1);
  } else if (Value->IsStream()) {
    TPDFStream* S = Value->AsStream();
    if (S->Dict == nullptr || S->Dict->GetTypeName() == "XRef") return;
    if (!IsStreamDataInClear(S, EncryptMetadata)) S->SetData(Crypt(S->Data));
    // Strings in the dictionary are still ciphered when the stream's data are in clear, as with
    // unencrypted metadata.
    CryptValue(S->Dict.get(), Crypt, EncryptMetadata, Depth + 1);
  }
}

}  // namespace

void CryptObjectTree(TPDFObject* Value, const std::function<std::string(const std::string&)>& Crypt,
                     bool EncryptMetadata) {
  CryptValue(Value, Crypt, EncryptMetadata, 0);
}

int32_t PermissionsFromNumber(const TPDFNumeric* Number) {
  if (Number == nullptr) return 0;
  const double X = std::nearbyint(Number->Value);
  // The bound lies just below 2^63, so the 64-bit casts below stay defined.
  if (!std::isfinite(X) || std::fabs(X) > 9.2e18) return 0;
  // 4294967292 keeps the bits FFFFFFFC and comes out as -4, the same result as a P written as -4.
  if (X >= 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(X)));
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(X))));
}

}  // namespace engine
