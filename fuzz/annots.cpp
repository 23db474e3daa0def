// Annotation dictionaries come from files: any array and any objects behind its references must read
// as properties without crashing. Input: the Annots array, then "endobj"-separated objects 1, 2, ...
#include "engine/core/document/Annots.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t end = text.find("endobj", start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // The test follows the push, so at most 65 parts are kept: the Annots array and 64 objects.
    // Later text is dropped.
    if (end == std::string::npos || parts.size() > 64) break;
    start = end + 6;
  }
  engine::TPDFStructure arena;
  std::vector<engine::TPDFObject*> objects;
  // Part 0 is the array itself, so numbering starts at 1 and object n lands at index n - 1.
  for (size_t i = 1; i < parts.size(); ++i) objects.push_back(arena.ParseObject(parts[i]));
  // Captures the filled list by reference, so objects may refer to each other in either direction;
  // a number outside 1 to objects.size() gives null.
  arena.OnResolve = [&](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
    return Ref->RefNumber >= 1 && static_cast<size_t>(Ref->RefNumber) <= objects.size() ? objects[Ref->RefNumber - 1]
                                                                                        : nullptr;
  };
  engine::TPDFObject* root = arena.ParseObject(parts[0]);
  engine::TPDFAnnots annots;
  annots.PageNumberOf = [](engine::TPDFIndRef* ref) { return ref->RefNumber; };
  annots.SetAnnots(root ? root->AsArray() : nullptr);
  for (int32_t i = 0; i < annots.GetCount() && i < 64; ++i) {
    // The getters below take only a tag, so the annotation has to be loaded before them. Each tag
    // goes through all three getters, whatever its value's type.
    annots.LoadAnnotation(i);
    for (int32_t tag = 101; tag <= 134; ++tag) {
      annots.GetNumberProperty(tag);
      annots.GetIntegerProperty(tag);
      annots.GetTextProperty(tag);
    }
  }
  return 0;
}
