// What a user chose for an encrypted save (passwords, key level, permissions) and, once a document
// is open, what its password check gave: the base document keeps those as its settings, and one P
// formula turns permissions into the P entry and back. A document opened with a password keeps its
// file's keys here, so that a save encrypts again with the same O, U, P, ID and key instead of
// inventing anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace objlib {

class TvnStandardSecurityKeys;

enum class TvnPDFEncryptionLevel : uint8_t { el40Bit, el128Bit };

// The permission flags, in their published order.
enum class TvnUserPermissionsType : uint8_t {
  AllowCopy,
  AllowModify,
  AllowPrint,
  AllowAnnotation,
  AllowFormFill,
  AllowAccessibility,
  AllowDocAssembly,
  AllowHighResPrint,
};

inline constexpr TvnUserPermissionsType kUserPermissionTypes[] = {
    TvnUserPermissionsType::AllowCopy,        TvnUserPermissionsType::AllowModify,
    TvnUserPermissionsType::AllowPrint,       TvnUserPermissionsType::AllowAnnotation,
    TvnUserPermissionsType::AllowFormFill,    TvnUserPermissionsType::AllowAccessibility,
    TvnUserPermissionsType::AllowDocAssembly, TvnUserPermissionsType::AllowHighResPrint,
};
// The type's name as spelled above ("AllowCopy" ...).
const char* UserPermissionName(TvnUserPermissionsType Type);

// A set of TvnUserPermissionsType, one bit each.
class TvnUserPermissions {
 public:
  static TvnUserPermissions All() { return TvnUserPermissions(0xFF); }
  TvnUserPermissions() = default;
  bool Has(TvnUserPermissionsType T) const { return (bits_ >> static_cast<int>(T)) & 1; }
  void Set(TvnUserPermissionsType T, bool On) {
    const auto Bit = static_cast<uint8_t>(1u << static_cast<int>(T));
    bits_ = On ? (bits_ | Bit) : (bits_ & ~Bit);
  }
  bool operator==(const TvnUserPermissions&) const = default;

 private:
  explicit TvnUserPermissions(uint8_t Bits) : bits_(Bits) {}
  uint8_t bits_ = 0;
};

class TvnEncryptionSettings {
 public:
  bool FullAccess = true;  // cleared by an open with the user password only
  bool Enabled = false;    // the document is to be written encrypted
  TvnPDFEncryptionLevel Level = TvnPDFEncryptionLevel::el128Bit;
  std::string OwnerPassword;
  std::string UserPassword;
  TvnUserPermissions UserPermissions;
  // The keys of the file that was opened; a save reuses them while the settings above are the ones
  // the open gave.
  std::shared_ptr<const TvnStandardSecurityKeys> FileKeys;
};

// P for the level and permissions: -64 (40 bits) or -3,904 (128 bits) plus the granted bits; the
// high-resolution bit only together with printing.
int32_t PValueOf(TvnPDFEncryptionLevel Level, const TvnUserPermissions& Permissions);
// The permissions P grants: all of them less those whose bit is off (the last four only at 128 bits).
TvnUserPermissions PermissionsOf(int32_t P, TvnPDFEncryptionLevel Level);

}  // namespace objlib
