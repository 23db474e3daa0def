// The one reading of a colour-space object: its family, how many components a colour of it has,
// and the space its values fall back on (an Indexed base, an ICC or tint alternate, a pattern's
// underlying space). Every caller that decides a space's family or components (content colour
// operators, shadings, image XObjects, inline images, transparency groups) asks here, so a
// malformed space reads the same wherever it is met.
//
// A space that cannot be read is refused (family None, no components) with the reason:
// - ICCBased: /N of 1, 3 or 4 decides; an Alternate is kept only when it has that many components.
//   Without a usable N, an Alternate of 1, 3 or 4 components stands in; without both, refused. A
//   profile of two or five components has no device family to fall back on, and guessing one
//   paints wrong colours.
// - Indexed: needs a usable base that is neither Indexed nor Pattern, a numeric highest index
//   (rounded and clipped to 0..255) and a lookup string or stream.
// - Separation and DeviceN: need a usable alternate that is not a special space (Indexed,
//   Pattern, Separation, DeviceN); DeviceN needs 1 to 32 colorant names.
// - Pattern: an underlying space that cannot be read leaves a pattern space of coloured patterns
//   only (no components).
// - Inside a space, a name is DeviceGray, DeviceRGB, DeviceCMYK, Pattern, or CalGray, CalRGB or Lab
//   with their default parameters; anything else is refused. A name content gives (cs, CS, an inline image's
//   ColorSpace) may also be an entry of the resources' ColorSpace dictionary; one the resources lack reads as DeviceRGB
//   (with a Problem), as content has always painted it.
// - Spaces nested deeper than kMaxColorSpaceDepth, or holding themselves, are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/objects/Structure.h"

namespace engine {

enum class TPDFColorFamily : uint8_t {
  None,
  DeviceGray,
  DeviceRGB,
  DeviceCMYK,
  CalGray,
  CalRGB,
  Lab,
  ICCBased,
  Indexed,
  Separation,
  DeviceN,
  Pattern
};

struct TPDFColorSpaceInfo {
  TPDFColorFamily Family = TPDFColorFamily::None;
  int32_t Components = 0;        // operands of one colour; an Indexed space 1, a Pattern space its base's
  TPDFObject* Object = nullptr;  // the space, resolved: a name or an array
  // Indexed: the base; ICCBased: the Alternate kept; Separation, DeviceN: the alternate; Pattern:
  // the underlying space. Nil otherwise.
  std::unique_ptr<TPDFColorSpaceInfo> Base;
  TPDFStream* Profile = nullptr;  // ICCBased
  int32_t HiVal = 0;              // Indexed, 0..255
  TPDFObject* Lookup = nullptr;   // Indexed: the table, a string or a stream
  std::string Problem;            // why the space was refused (or read as DeviceRGB)

  bool Usable() const { return Family != TPDFColorFamily::None; }
  TPDFArray* Array() const { return Object != nullptr && Object->IsArray() ? Object->AsArray() : nullptr; }
  // "DeviceGray", "ICCBased", "Indexed", ...; empty for a refused space.
  std::string FamilyName() const;
  // The family whose formulas paint its colours: CalGray and one-component profiles paint as
  // DeviceGray, CalRGB and three-component ones as DeviceRGB, four-component ones as DeviceCMYK;
  // the special families give their own name; empty for a refused space.
  std::string DeviceName() const;
};

class TPDFColorSpaceReader {
 public:
  // Deep enough for a pattern over an Indexed space over a profile with an alternate.
  static constexpr int32_t kMaxColorSpaceDepth = 8;
  // PDF allows no more colorants than this in one DeviceN space.
  static constexpr int32_t kMaxColorants = 32;

  // Resources (nil allowed) give the named spaces of its ColorSpace dictionary.
  explicit TPDFColorSpaceReader(TPDFRefResolver OnResolve, TPDFDictionary* Resources = nullptr);

  // A space object as a file gives it: a name, an array, or a reference to either.
  TPDFColorSpaceInfo Read(TPDFObject* Space) const;
  // A space named in content ("/CS0" or "CS0"): a device family, Pattern, or a resource.
  TPDFColorSpaceInfo ReadName(std::string_view Name) const;
  // The resources' space of that name, resolved; nil when there is none. ReadName(Name) reads it.
  TPDFObject* Named(std::string_view Name) const;

 private:
  struct TVisit;
  TPDFColorSpaceInfo ReadAt(TPDFObject* Space, int32_t Depth, const TVisit* Outer) const;
  // Space is the name object, nil when the name comes from content.
  TPDFColorSpaceInfo ReadNamed(const std::string& Name, TPDFObject* Space) const;
  TPDFColorSpaceInfo ReadArray(TPDFArray* Array, int32_t Depth, const TVisit* Outer) const;
  TPDFObject* Resolved(TPDFObject* Obj) const;
  TPDFRefResolver onResolve_;
  TPDFDictionary* resources_;
};

}  // namespace engine
