// A small document over bytes in memory for the object-layer tests: objects are found by the
// offsets the test gives (no cross-reference reading), fetched through a lexer and parser, cached,
// and guarded against fetches in progress as the real document's fetch is.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "objlib/cos/file/Parser.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/XRef.h"

namespace objlib::test {

class TCosTestDocument : public TvnPDObjectResolver {
 public:
  explicit TCosTestDocument(std::string Bytes = std::string()) { SetBytes(std::move(Bytes)); }

  void SetBytes(std::string Bytes) {
    file_.Clear();
    file_.WriteString(Bytes);
    root_ = std::make_unique<TvnFileStream>(&file_, false, 0, 0);
  }
  // Object Num starts with its header ("Num 0 obj") at the first occurrence of that text.
  void Locate(int32_t Num) {
    const std::string Text = file_.AsString();
    offsets_[Num] = static_cast<int64_t>(Text.find(std::to_string(Num) + " 0 obj"));
  }
  // An object made in memory.
  void Put(int32_t Num, TvnPDObjectPtr Obj) {
    Obj->ObjNum = Num;
    Obj->GenNum = 0;
    Obj->Modified = true;
    objects_[Num] = std::move(Obj);
  }

  TvnPDBaseObject* FetchObject(int32_t Num) override {
    ++fetches_;
    auto It = objects_.find(Num);
    if (It != objects_.end()) return It->second->IsError() ? nullptr : It->second.get();
    auto Off = offsets_.find(Num);
    if (Off == offsets_.end() || Off->second < 0) return nullptr;
    TFetchGuard Guard(*this, Num);
    auto Lexer = std::make_unique<TvnPDLexer>(root_->MakeSubStream(Off->second, 0, false), true);
    TvnPDParser Parser(this, true, std::move(Lexer));
    for (int I = 0; I < 3; ++I) Parser.GetObject();  // "Num 0 obj"
    TvnPDObjectPtr Obj = Parser.GetObject("", Num, 0);
    Obj->ObjNum = Num;
    Obj->GenNum = 0;
    Obj->Written = Obj->Modified = false;
    TvnPDBaseObject* Result = Obj->IsError() ? nullptr : Obj.get();
    objects_[Num] = std::move(Obj);
    return Result;
  }
  bool IsWritten(int32_t Num) override {
    auto It = objects_.find(Num);
    return It != objects_.end() && It->second->Written;
  }
  TvnPDDiagnostics* Diagnostics() override { return &diagnostics_; }
  // A stand-in cipher: each byte xor'ed with the low byte of the object number, so a test sees which
  // object's key a string was encrypted with.
  bool Encrypted = false;
  bool IsEncrypted() override { return Encrypted; }
  std::string EncryptForWrite(const std::string& Plain, int32_t Num, int32_t) override { return Xor(Plain, Num); }
  std::string DecryptString(const std::string& Cipher, int32_t Num, int32_t) override { return Xor(Cipher, Num); }
  static std::string Xor(std::string Bytes, int32_t Num) {
    for (char& C : Bytes) C = static_cast<char>(C ^ (Num & 0xFF));
    return Bytes;
  }

  TvnFileStream& Root() { return *root_; }
  int Fetches() const { return fetches_; }
  TvnPDDiagnostics& Diag() { return diagnostics_; }

 private:
  platform::TMemoryStream file_;
  std::unique_ptr<TvnFileStream> root_;
  std::map<int32_t, int64_t> offsets_;
  std::map<int32_t, TvnPDObjectPtr> objects_;
  TvnPDDiagnostics diagnostics_;
  int fetches_ = 0;
};

// An output in memory with the table its objects are numbered in.
struct TOutput {
  platform::TMemoryStream Memory;
  TvnFileStream Stream{&Memory, false, 0, 0};
  TvnPDXRef XRef;
  std::string Text() { return Memory.AsString(); }
};

}  // namespace objlib::test
