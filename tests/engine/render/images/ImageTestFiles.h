// Image streams for the image decoder's tests, in an arena whose objects can be referred to by
// number (masks, tables and profiles given by reference).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "engine/core/objects/Structure.h"

namespace imagetest {

class TFixture {
 public:
  TFixture() {
    Arena.OnResolve = [this](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
      auto It = Objects.find(Ref->RefNumber);
      return It == Objects.end() ? nullptr : It->second;
    };
  }
  // An image stream from its dictionary text and its data; given the object number when Number > 0.
  engine::TPDFStream* Image(const std::string& DictText, const std::string& Data, int32_t Number = 0) {
    engine::TPDFObject* Dict = Arena.ParseObject(DictText);
    EXPECT_TRUE(Dict->IsDictionary()) << DictText;
    engine::TPDFStream* S = Arena.NewStreamWith(Data, static_cast<engine::TPDFDictionary*>(Dict));
    if (Number > 0) Add(Number, S);
    return S;
  }
  void Add(int32_t Number, engine::TPDFObject* Obj) {
    Obj->SetObjectID(Number, 0);
    Objects[Number] = Obj;
  }
  engine::TPDFStructure Arena;
  std::map<int32_t, engine::TPDFObject*> Objects;
};

}  // namespace imagetest
