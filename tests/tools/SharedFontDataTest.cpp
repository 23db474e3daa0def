// The two libraries read the same built-in CMaps: for every predefined CMap, UCS2 companion and
// code, the engine's range look-up and the object-level library's agree, except where the code lies
// in more than one entry of the program (the engine takes the first, the object-level library the
// last), which the test lists.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <vector>

#include "engine/render/fonts/CMap.h"
#include "objlib/model/fonts/CMap.h"
#include "pdfbase/fonts/BuiltInData.h"

TEST(SharedFontData, BuiltInCMapsMapAlikeInBothLibraries) {
  std::vector<std::string> names(pdfbase::fontdata::PredefinedCMapNames, pdfbase::fontdata::PredefinedCMapNames + 165);
  names.insert(names.end(), pdfbase::fontdata::UCS2CompanionNames, pdfbase::fontdata::UCS2CompanionNames + 4);
  std::map<std::string, int64_t> overlapping;
  int64_t checked = 0, unexplained = 0;
  for (const std::string& name : names) {
    auto engineMap = engine::ParseCMapText(name, pdfbase::BuiltInCMapText(name));
    auto objlibMap = objlib::BuiltInCMapParser(name);
    ASSERT_NE(engineMap, nullptr);
    ASSERT_NE(objlibMap, nullptr);
    std::vector<uint32_t> codes;
    for (const auto& r : objlibMap->Ranges)
      for (uint64_t c = r.Low; c <= r.High && c <= uint64_t(r.Low) + 0xFFFF; ++c) codes.push_back(uint32_t(c));
    for (const auto& c : objlibMap->Codes) codes.push_back(c.Code);
    // A vertical CMap may hold nothing but its parent.
    for (uint32_t code : codes) {
      std::array<uint16_t, 4> values{};
      const int32_t count = engineMap->MapRange(code, values);
      const int64_t engineValue = count > 0 ? values[0] : -1;
      // The engine keeps 16-bit values.
      const int64_t lookup = objlibMap->Lookup(code);
      const int64_t objlibValue = lookup >= 0 ? (lookup & 0xFFFF) : -1;
      ++checked;
      if (engineValue == objlibValue) continue;
      int32_t holders = 0;
      for (const auto& r : objlibMap->Ranges) holders += r.Low <= code && code <= r.High;
      for (const auto& c : objlibMap->Codes) holders += c.Code == code;
      if (holders > 1) {
        ++overlapping[name];
      } else if (++unexplained <= 10) {
        ADD_FAILURE() << name << " code " << std::hex << code << ": engine " << engineValue << ", objlib "
                      << objlibValue;
      }
    }
  }
  EXPECT_EQ(unexplained, 0);
  EXPECT_GT(checked, 1000000);
  std::cout << checked << " codes of " << names.size() << " CMaps compared\n";
  for (const auto& [name, count] : overlapping)
    std::cout << "overlapping entries map differently: " << name << " " << count << " codes\n";
}
