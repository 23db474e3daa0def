// The object layer over fuzz input: a document whose object N is the first "N 0 obj" in the bytes,
// fetched through the lexer and parser under the same guard the real document's fetch holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "objlib/cos/file/Parser.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/ObjectResolver.h"

namespace cosfuzz {

using namespace objlib;

class TFuzzDocument : public TvnPDObjectResolver {
 public:
  explicit TFuzzDocument(const std::string& Bytes) : text_(Bytes) {
    file_.WriteString(Bytes);
    root_ = std::make_unique<TvnFileStream>(&file_, false, 0, 0);
  }

  TvnPDBaseObject* FetchObject(int32_t Num) override {
    auto It = objects_.find(Num);
    if (It != objects_.end()) return It->second.get();
    if (objects_.size() > 64) return nullptr;  // enough to reach every path
    const size_t At = text_.find(std::to_string(Num) + " 0 obj");
    if (At == std::string::npos) return nullptr;
    TFetchGuard Guard(*this, Num);
    TvnPDParser Parser(this, true,
                       std::make_unique<TvnPDLexer>(root_->MakeSubStream(static_cast<int64_t>(At), 0, false), true));
    for (int I = 0; I < 3; ++I) Parser.GetObject();
    TvnPDObjectPtr Obj = Parser.GetObject("", Num, 0);
    if (Obj->IsError()) return nullptr;
    Obj->ObjNum = Num;
    Obj->GenNum = 0;
    TvnPDBaseObject* Result = Obj.get();
    objects_[Num] = std::move(Obj);
    return Result;
  }
  bool IsWritten(int32_t Num) override {
    auto It = objects_.find(Num);
    return It != objects_.end() && It->second->Written;
  }
  TvnPDDiagnostics* Diagnostics() override { return &diagnostics_; }
  TvnFileStream& Root() { return *root_; }

 private:
  std::string text_;
  platform::TMemoryStream file_;
  std::unique_ptr<TvnFileStream> root_;
  std::map<int32_t, TvnPDObjectPtr> objects_;
  TvnPDDiagnostics diagnostics_;
};

}  // namespace cosfuzz
