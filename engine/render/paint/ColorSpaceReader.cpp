/*
 * Turns a colour-space object into a TPDFColorSpaceInfo by recursive descent. Read and ReadName
 * are the ways in; ReadAt follows references, guards against depth and cycles, then hands names to
 * ReadNamed and arrays to ReadArray, which comes back to ReadAt for a base or alternate. Failure
 * travels as a value, a refused info with its reason, and an outer space may refuse in turn, quote
 * that reason or do without the inner space. An info owns its Base, but Object, Profile and Lookup
 * point into the document's objects, which must outlive it.
 */
#include "engine/render/paint/ColorSpaceReader.h"

#include <cmath>

#include "engine/core/EngineLimits.h"

namespace engine {

namespace {

// Family keeps its default None, which is what Usable() tests; callers can rely on zero components
// too.
TPDFColorSpaceInfo Refused(std::string Why) {
  TPDFColorSpaceInfo info;
  info.Problem = std::move(Why);
  return info;
}

TPDFColorSpaceInfo Simple(TPDFColorFamily Family, int32_t Components, TPDFObject* Object) {
  TPDFColorSpaceInfo info;
  info.Family = Family;
  info.Components = Components;
  info.Object = Object;
  return info;
}

// The families that may not serve as an alternate. A refused space is not special by this test, so
// callers check Usable() as well.
bool IsSpecial(const TPDFColorSpaceInfo& Space) {
  return Space.Family == TPDFColorFamily::Indexed || Space.Family == TPDFColorFamily::Pattern ||
         Space.Family == TPDFColorFamily::Separation || Space.Family == TPDFColorFamily::DeviceN;
}

}  // namespace

// A link in the chain of arrays now being read, innermost first. The links live in the stack
// frames of ReadArray, so none may be kept after the call that made it returns.
struct TPDFColorSpaceReader::TVisit {
  const TPDFObject* Array;
  const TVisit* Outer;
};

std::string TPDFColorSpaceInfo::FamilyName() const {
  switch (Family) {
    case TPDFColorFamily::DeviceGray:
      return "DeviceGray";
    case TPDFColorFamily::DeviceRGB:
      return "DeviceRGB";
    case TPDFColorFamily::DeviceCMYK:
      return "DeviceCMYK";
    case TPDFColorFamily::CalGray:
      return "CalGray";
    case TPDFColorFamily::CalRGB:
      return "CalRGB";
    case TPDFColorFamily::Lab:
      return "Lab";
    case TPDFColorFamily::ICCBased:
      return "ICCBased";
    case TPDFColorFamily::Indexed:
      return "Indexed";
    case TPDFColorFamily::Separation:
      return "Separation";
    case TPDFColorFamily::DeviceN:
      return "DeviceN";
    case TPDFColorFamily::Pattern:
      return "Pattern";
    case TPDFColorFamily::None:
      break;
  }
  return {};
}

std::string TPDFColorSpaceInfo::DeviceName() const {
  switch (Family) {
    case TPDFColorFamily::CalGray:
      return "DeviceGray";
    case TPDFColorFamily::CalRGB:
      return "DeviceRGB";
    case TPDFColorFamily::ICCBased:
      // ReadArray admits only 1, 3 or 4 components for a profile, so the last branch means three.
      return Components == 1 ? "DeviceGray" : Components == 4 ? "DeviceCMYK" : "DeviceRGB";
    default:
      return FamilyName();
  }
}

TPDFColorSpaceReader::TPDFColorSpaceReader(TPDFRefResolver OnResolve, TPDFDictionary* Resources)
    : onResolve_(std::move(OnResolve)), resources_(Resources) {}

TPDFObject* TPDFColorSpaceReader::Resolved(TPDFObject* Obj) const { return DereferenceChain(Obj, onResolve_); }

TPDFColorSpaceInfo TPDFColorSpaceReader::Read(TPDFObject* Space) const { return ReadAt(Space, 0, nullptr); }

// The slash is optional because dictionary keys are looked up without it: "/CS0" and "CS0" find
// the same entry.
TPDFObject* TPDFColorSpaceReader::Named(std::string_view Name) const {
  if (!Name.empty() && Name[0] == '/') Name.remove_prefix(1);
  if (resources_ == nullptr) return nullptr;
  TPDFObject* spaces = Resolved(resources_->GetValue("ColorSpace"));
  if (spaces == nullptr || !spaces->IsDictionary()) return nullptr;
  return Resolved(spaces->AsDictionary()->GetValue(std::string(Name)));
}

TPDFColorSpaceInfo TPDFColorSpaceReader::ReadName(std::string_view Name) const {
  if (!Name.empty() && Name[0] == '/') Name.remove_prefix(1);
  const std::string name(Name);
  // These four are tested before the resources, so an entry called DeviceRGB cannot replace the
  // device family. CalGray, CalRGB and Lab are not among them: given by content, they are looked
  // up as resources.
  if (name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK" || name == "Pattern")
    return ReadNamed(name, nullptr);
  TPDFObject* entry = Named(name);
  // An entry that is itself a name goes to ReadNamed, which knows families only, so resource names
  // cannot lead to one another in a loop.
  if (entry != nullptr) return Read(entry);
  // Content has always painted a name the resources lack as RGB; inline images read it so too.
  TPDFColorSpaceInfo info = Simple(TPDFColorFamily::DeviceRGB, 3, nullptr);
  // This info is usable although Problem is set; test Usable(), not Problem, to learn whether a
  // space was refused.
  info.Problem = "no colour space named " + name + ": read as DeviceRGB";
  return info;
}

TPDFColorSpaceInfo TPDFColorSpaceReader::ReadAt(TPDFObject* Space, int32_t Depth, const TVisit* Outer) const {
  // The outermost space has depth 0, so depth 8 is still read and 9 is refused.
  if (Depth > kMaxColorSpaceDepth) return Refused("colour space nests too deep");
  Space = Resolved(Space);
  if (Space == nullptr) return Refused("no colour space");
  if (Space->IsArray()) {
    // Compares the resolved object with every enclosing array by address, so an Indexed array
    // whose base refers back to that same array stops here instead of recursing.
    for (const TVisit* v = Outer; v != nullptr; v = v->Outer)
      if (v->Array == Space) return Refused("colour space holds itself");
    return ReadArray(Space->AsArray(), Depth, Outer);
  }
  if (!Space->IsName()) return Refused("colour space is neither a name nor an array");
  return ReadNamed(Space->AsName()->Text, Space);
}

TPDFColorSpaceInfo TPDFColorSpaceReader::ReadNamed(const std::string& Name, TPDFObject* Space) const {
  if (Name == "DeviceGray") return Simple(TPDFColorFamily::DeviceGray, 1, Space);
  if (Name == "DeviceRGB") return Simple(TPDFColorFamily::DeviceRGB, 3, Space);
  if (Name == "DeviceCMYK") return Simple(TPDFColorFamily::DeviceCMYK, 4, Space);
  if (Name == "Pattern") return Simple(TPDFColorFamily::Pattern, 0, Space);
  // The families with parameters, named without them, take their defaults.
  if (Name == "CalGray") return Simple(TPDFColorFamily::CalGray, 1, Space);
  if (Name == "CalRGB") return Simple(TPDFColorFamily::CalRGB, 3, Space);
  if (Name == "Lab") return Simple(TPDFColorFamily::Lab, 3, Space);
  // Only the space content names may be a resource: inside a space, a name is a family.
  return Refused("no colour space named " + Name);
}

TPDFColorSpaceInfo TPDFColorSpaceReader::ReadArray(TPDFArray* Array, int32_t Depth, const TVisit* Outer) const {
  // Puts this array on the chain before any inner space is read; the nested calls end before this
  // frame does, so the pointer to it stays valid.
  const TVisit here{Array, Outer};
  // An index past the end gives nil, so short arrays fail the same tests as null entries.
  auto item = [&](int32_t I) { return I < Array->GetCount() ? Resolved(Array->GetItem(I)) : nullptr; };
  // The pointer returned is never null, even for a refused space; what must be tested is Usable().
  auto inner = [&](TPDFObject* Obj) { return std::make_unique<TPDFColorSpaceInfo>(ReadAt(Obj, Depth + 1, &here)); };
  TPDFObject* first = item(0);
  if (first == nullptr || !first->IsName()) return Refused("colour space array without a family name");
  const std::string& family = first->AsName()->Text;
  if (family == "DeviceGray") return Simple(TPDFColorFamily::DeviceGray, 1, Array);
  if (family == "DeviceRGB") return Simple(TPDFColorFamily::DeviceRGB, 3, Array);
  if (family == "DeviceCMYK") return Simple(TPDFColorFamily::DeviceCMYK, 4, Array);
  if (family == "CalGray") return Simple(TPDFColorFamily::CalGray, 1, Array);
  if (family == "CalRGB") return Simple(TPDFColorFamily::CalRGB, 3, Array);
  if (family == "Lab") return Simple(TPDFColorFamily::Lab, 3, Array);

  if (family == "ICCBased") {
    TPDFObject* profile = item(1);
    if (profile == nullptr || !profile->IsStream() || profile->AsStream()->Dict == nullptr)
      return Refused("ICCBased space without a profile stream");
    TPDFDictionary* dict = profile->AsStream()->Dict;
    TPDFObject* n = Resolved(dict->GetValue("N"));
    // A missing or non-numeric N counts as 0, and the exact comparisons below also reject values
    // such as 3.5.
    const double count = n != nullptr && n->IsNumeric() ? n->AsNumeric()->Value : 0;
    const bool saneN = count == 1 || count == 3 || count == 4;
    std::unique_ptr<TPDFColorSpaceInfo> alternate;
    if (TPDFObject* a = dict->GetValue("Alternate"); a != nullptr) {
      alternate = inner(a);
      const int32_t c = alternate->Components;
      // With N 3, a DeviceCMYK alternate is dropped and the profile keeps three components;
      // without a usable N, the same alternate gives four. The special test matters because an
      // Indexed space has one component and would otherwise match N 1.
      if (!alternate->Usable() || IsSpecial(*alternate) || (saneN ? c != count : c != 1 && c != 3 && c != 4))
        alternate.reset();
    }
    if (!saneN && alternate == nullptr)
      return Refused("ICCBased space of " + std::string(n != nullptr && n->IsNumeric() ? "an unusable" : "no") +
                     " component count and no usable Alternate");
    // The alternate is read here only when N is unusable, and the test above has then proved it
    // present. Its count must be taken before the move into Base.
    TPDFColorSpaceInfo info = Simple(TPDFColorFamily::ICCBased, saneN ? int32_t(count) : alternate->Components, Array);
    info.Profile = profile->AsStream();
    info.Base = std::move(alternate);
    return info;
  }

  if (family == "Indexed") {
    if (Array->GetCount() < 2 || Array->GetItem(1) == nullptr) return Refused("Indexed space without a base");
    std::unique_ptr<TPDFColorSpaceInfo> base = inner(Array->GetItem(1));
    if (!base->Usable()) return Refused("Indexed base: " + base->Problem);
    if (base->Family == TPDFColorFamily::Indexed || base->Family == TPDFColorFamily::Pattern)
      return Refused("Indexed space over " + base->FamilyName());
    TPDFObject* hival = item(2);
    // Infinity and NaN are refused here because neither gives an index to clip.
    if (hival == nullptr || !hival->IsNumeric() || !std::isfinite(hival->AsNumeric()->Value))
      return Refused("Indexed space without a highest index");
    TPDFObject* lookup = item(3);
    if (lookup == nullptr || !(lookup->IsString() || lookup->IsStream()))
      return Refused("Indexed space without a lookup table");
    TPDFColorSpaceInfo info = Simple(TPDFColorFamily::Indexed, 1, Array);
    const double v = std::nearbyint(hival->AsNumeric()->Value);
    // Clipped while still a double, since converting an out-of-range value to int32_t is
    // undefined: 300 gives 255, -3 gives 0.
    info.HiVal = v >= 255 ? 255 : v > 0 ? static_cast<int32_t>(v) : 0;
    info.Lookup = lookup;
    info.Base = std::move(base);
    return info;
  }

  if (family == "Separation" || family == "DeviceN") {
    int32_t components = 1;
    if (family == "DeviceN") {
      TPDFObject* names = item(1);
      // Counts all entries of the array, names or not; anything but an array counts as 0 and fails
      // the range test.
      components = names != nullptr && names->IsArray() ? names->AsArray()->GetCount() : 0;
      if (components < 1 || components > kMaxColorants) return Refused("DeviceN space without 1 to 32 colorants");
    }
    if (Array->GetCount() < 3 || Array->GetItem(2) == nullptr) return Refused(family + " space without an alternate");
    std::unique_ptr<TPDFColorSpaceInfo> alternate = inner(Array->GetItem(2));
    if (!alternate->Usable()) return Refused(family + " alternate: " + alternate->Problem);
    if (IsSpecial(*alternate)) return Refused(family + " space over " + alternate->FamilyName());
    TPDFColorSpaceInfo info =
        Simple(family == "DeviceN" ? TPDFColorFamily::DeviceN : TPDFColorFamily::Separation, components, Array);
    info.Base = std::move(alternate);
    return info;
  }

  if (family == "Pattern") {
    TPDFColorSpaceInfo info = Simple(TPDFColorFamily::Pattern, 0, Array);
    // A missing, refused or Pattern base does not refuse the pattern space; it merely stays at 0
    // components. [/Pattern /DeviceCMYK] gets 4.
    if (Array->GetCount() >= 2 && Array->GetItem(1) != nullptr) {
      std::unique_ptr<TPDFColorSpaceInfo> base = inner(Array->GetItem(1));
      if (base->Usable() && base->Family != TPDFColorFamily::Pattern) {
        info.Components = base->Components;
        info.Base = std::move(base);
      }
    }
    return info;
  }
  return Refused("unknown colour space family " + family);
}

}  // namespace engine
