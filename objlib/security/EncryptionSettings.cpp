/*
 * Turns a set of permissions into the P number of an encryption dictionary and back, both ways
 * through one table of bit values.
 */
#include "objlib/security/EncryptionSettings.h"

namespace objlib {

namespace {

struct TBit {
  TvnUserPermissionsType Type;
  int32_t Value;
  bool Only128;
};
// Entries are found by Type, so their order need not follow the enum.
constexpr TBit kBits[] = {
    {TvnUserPermissionsType::AllowPrint, 4, false},         {TvnUserPermissionsType::AllowModify, 8, false},
    {TvnUserPermissionsType::AllowCopy, 16, false},         {TvnUserPermissionsType::AllowAnnotation, 32, false},
    {TvnUserPermissionsType::AllowFormFill, 256, true},     {TvnUserPermissionsType::AllowAccessibility, 512, true},
    {TvnUserPermissionsType::AllowDocAssembly, 1024, true}, {TvnUserPermissionsType::AllowHighResPrint, 2048, true},
};

}  // namespace

const char* UserPermissionName(TvnUserPermissionsType Type) {
  // In the order of the type.
  static constexpr const char* kNames[] = {"AllowCopy",        "AllowModify",      "AllowPrint",
                                           "AllowAnnotation",  "AllowFormFill",    "AllowAccessibility",
                                           "AllowDocAssembly", "AllowHighResPrint"};
  // There is no range check: Type must be one of the eight enum values.
  return kNames[static_cast<size_t>(Type)];
}

int32_t PValueOf(TvnPDFEncryptionLevel Level, const TvnUserPermissions& Permissions) {
  const bool Bits128 = Level == TvnPDFEncryptionLevel::el128Bit;
  // Both bases have the permission bits of their level off, so adding works as setting bits. All
  // permissions give -4 at either level: -64 + 60, or -3904 + 3900.
  int32_t P = Bits128 ? -3904 : -64;
  for (const TBit& B : kBits) {
    // At 40 bits these bits are already on in -64; adding 256 would carry and give 192.
    if (B.Only128 && !Bits128) continue;
    if (!Permissions.Has(B.Type)) continue;
    if (B.Type == TvnUserPermissionsType::AllowHighResPrint && !Permissions.Has(TvnUserPermissionsType::AllowPrint))
      continue;
    P += B.Value;
  }
  return P;
}

// At 128 bits, -3900 has only bit 4 on and grants AllowPrint alone. At 40 bits the last four flags
// stay granted whatever P holds.
TvnUserPermissions PermissionsOf(int32_t P, TvnPDFEncryptionLevel Level) {
  TvnUserPermissions R = TvnUserPermissions::All();
  for (const TBit& B : kBits) {
    if (B.Only128 && Level != TvnPDFEncryptionLevel::el128Bit) continue;
    if ((P & B.Value) == 0) R.Set(B.Type, false);
  }
  return R;
}

}  // namespace objlib
