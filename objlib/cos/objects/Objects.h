// The object kinds every PDF value of the object layer is: boolean, integer, real, string, name,
// null, array, dictionary, stream, indirect reference, and the three the lexer and parser make
// (command, end of file, error). One base carries the identity (object number and generation), the
// save flags (Written, Modified) and the three operations every kind has: Clone, Assign, WriteTo.
// WriteTo gives an indirect object the next number of the table being written, so a full save
// renumbers the document in writing order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/XRef.h"

namespace objlib {

class TvnPDObjectResolver;
class TvnPDDictionary;

// The kind numbers; None is what GetObjectKind answers when no kind applies.
enum class TvnPDObjectKind : uint8_t {
  Boolean = 0,
  Integer = 1,
  Real = 2,
  String = 3,
  Name = 4,
  Command = 5,
  Null = 6,
  EndOfFile = 7,
  Error = 8,
  Array = 9,
  Dictionary = 10,
  IndirectRef = 11,
  Stream = 12,
  None = 13,
};

class TvnPDBaseObject;
using TvnPDObjectPtr = std::unique_ptr<TvnPDBaseObject>;

class TvnPDBaseObject : public TvnObject {
 public:
  // The number of the indirect object that encloses this one while it is written (string keys).
  int32_t ParentNum = 0;
  int32_t ObjNum = -1;
  int32_t GenNum = -1;
  bool Written = false;
  bool Modified = false;

  int32_t GetObjNum() const { return ObjNum; }
  int32_t GetGenNum() const { return GenNum; }
  void SetObjNum(int32_t Value) { ObjNum = Value; }
  void SetGenNum(int32_t Value) { GenNum = Value; }
  bool IsIndirect() const { return ObjNum != -1; }

  bool IsBoolean() const { return kind_ == TvnPDObjectKind::Boolean; }
  bool IsInteger() const { return kind_ == TvnPDObjectKind::Integer; }
  bool IsReal() const { return kind_ == TvnPDObjectKind::Real; }
  bool IsString() const { return kind_ == TvnPDObjectKind::String; }
  bool IsName() const { return kind_ == TvnPDObjectKind::Name; }
  bool IsNull() const { return kind_ == TvnPDObjectKind::Null; }
  bool IsArray() const { return kind_ == TvnPDObjectKind::Array; }
  bool IsDict() const { return kind_ == TvnPDObjectKind::Dictionary; }
  bool IsStream() const { return kind_ == TvnPDObjectKind::Stream; }
  bool IsRef() const { return kind_ == TvnPDObjectKind::IndirectRef; }
  bool IsCommand() const { return kind_ == TvnPDObjectKind::Command; }
  bool IsError() const { return kind_ == TvnPDObjectKind::Error; }
  bool IsEOF() const { return kind_ == TvnPDObjectKind::EndOfFile; }
  bool IsNumber() const { return IsInteger() || IsReal(); }
  // A name whose text equals Text with its escapes decoded.
  bool IsNameOf(std::string_view Text) const;
  bool IsCommandOf(std::string_view Text) const;
  // A dictionary whose Type (or, without one, Types) is the name TypeName.
  bool IsDictOfType(std::string_view TypeName) const;
  TvnPDObjectKind GetObjectKind() const { return kind_; }

  virtual TvnPDObjectPtr Clone() const = 0;
  // Copies the numbers; kinds copy their value too.
  virtual void Assign(const TvnPDBaseObject& Source);
  // Writes the object in PDF syntax and registers indirect objects in XRef; the bytes it wrote itself.
  virtual int64_t WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef);
  // A new object of this kind for a container of Doc, holding nothing yet (the deep copies fill it
  // with Assign); null for the kinds that copy as nulls.
  virtual TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const { return nullptr; }

  // The tree writer, which sits with the containers, reaches the stream object through these two
  // alone; every other kind answers null. The dictionary written before the data (an empty one of
  // the stream's document is given to a stream without one):
  virtual TvnPDDictionary* DictForWrite() { return nullptr; }
  // the bytes written after it, made in Made or lying where the stream holds them, the dictionary's
  // Length set to count them.
  virtual std::string_view DataForWrite(TvnPDObjectResolver*, std::string&) { return {}; }

 protected:
  TvnPDBaseObject(TvnPDObjectKind AKind, int32_t AObjNum, int32_t AGenNum)
      : ObjNum(AObjNum), GenNum(AGenNum), kind_(AKind) {}
  TvnPDBaseObject(const TvnPDBaseObject&) = default;
  TvnPDBaseObject& operator=(const TvnPDBaseObject&) = default;

 private:
  TvnPDObjectKind kind_;
};

using TvnPDBaseObjects = std::vector<TvnPDObjectPtr>;

// A scalar's value in PDF syntax (the writers' shared text).
class TvnPDScalar : public TvnPDBaseObject {
 public:
  // Appends the value's text.
  virtual void AppendValue(std::string&) const {}
  int64_t WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) override;

 protected:
  using TvnPDBaseObject::TvnPDBaseObject;
};

class TvnPDBoolean final : public TvnPDScalar {
 public:
  explicit TvnPDBoolean(bool AValue, int32_t AObjNum = -1, int32_t AGenNum = -1)
      : TvnPDScalar(TvnPDObjectKind::Boolean, AObjNum, AGenNum), value_(AValue) {}
  bool GetValue() const { return value_; }
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDBoolean>(value_, ObjNum, GenNum); }
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const override {
    return std::make_unique<TvnPDBoolean>(false);
  }
  // The value only: a boolean keeps its own numbers.
  void Assign(const TvnPDBaseObject& Source) override;
  void AppendValue(std::string& Out) const override { Out += value_ ? "true" : "false"; }

 private:
  bool value_;
};

class TvnPDInteger final : public TvnPDScalar {
 public:
  explicit TvnPDInteger(int32_t AValue, int32_t AObjNum = -1, int32_t AGenNum = -1)
      : TvnPDScalar(TvnPDObjectKind::Integer, AObjNum, AGenNum), value_(AValue), wide_(AValue) {}
  // A number the file wrote past 32 bits: Value is its 32-bit reading, Wide the whole of it.
  TvnPDInteger(int32_t AValue, int64_t AWide)
      : TvnPDScalar(TvnPDObjectKind::Integer, -1, -1), value_(AValue), wide_(AWide) {}
  int32_t GetValue() const { return value_; }
  // The whole number as written (offsets and sizes past 4 GiB); what a save writes.
  int64_t GetValue64() const { return wide_; }
  void SetValue(int32_t Value) {
    value_ = Value;
    wide_ = Value;
    Modified = true;
  }
  TvnPDObjectPtr Clone() const override {
    auto C = std::make_unique<TvnPDInteger>(value_, ObjNum, GenNum);
    C->wide_ = wide_;
    return C;
  }
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const override { return std::make_unique<TvnPDInteger>(0); }
  void Assign(const TvnPDBaseObject& Source) override;
  void AppendValue(std::string& Out) const override;

 private:
  int32_t value_;
  int64_t wide_;
};

class TvnPDReal final : public TvnPDScalar {
 public:
  explicit TvnPDReal(double AValue, int32_t AObjNum = -1, int32_t AGenNum = -1)
      : TvnPDScalar(TvnPDObjectKind::Real, AObjNum, AGenNum), value_(AValue) {}
  double GetValue() const { return value_; }
  void SetValue(double Value) {
    value_ = Value;
    Modified = true;
  }
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDReal>(value_, ObjNum, GenNum); }
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const override { return std::make_unique<TvnPDReal>(0.0); }
  void Assign(const TvnPDBaseObject& Source) override;
  void AppendValue(std::string& Out) const override;

 private:
  double value_;
};

class TvnPDName final : public TvnPDScalar {
 public:
  // Text as written, its #xx escapes decoded here.
  explicit TvnPDName(std::string_view Text, int32_t AObjNum = -1, int32_t AGenNum = -1);
  const std::string& GetValue() const { return value_; }
  // Stores the text as it stands (no decoding).
  void SetValue(std::string Text) {
    value_ = std::move(Text);
    Modified = true;
  }
  TvnPDObjectPtr Clone() const override;
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const override {
    return std::make_unique<TvnPDName>(std::string_view());
  }
  void Assign(const TvnPDBaseObject& Source) override;
  void AppendValue(std::string& Out) const override;

  static std::string DecodeEscapes(std::string_view Text);
  static std::string EncodeEscapes(std::string_view Text);

 private:
  std::string value_;
};

class TvnPDNull final : public TvnPDScalar {
 public:
  TvnPDNull() : TvnPDScalar(TvnPDObjectKind::Null, -1, -1) {}
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDNull>(); }
  void AppendValue(std::string& Out) const override { Out += "null"; }
};

class TvnPDIndirectRef final : public TvnPDScalar {
 public:
  TvnPDIndirectRef(int32_t AObjNum, int32_t AGenNum) : TvnPDScalar(TvnPDObjectKind::IndirectRef, AObjNum, AGenNum) {}
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDIndirectRef>(ObjNum, GenNum); }
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const override {
    return std::make_unique<TvnPDIndirectRef>(-1, -1);
  }
  void AppendValue(std::string& Out) const override;
  // Takes no number and sets no flag: writes "N 0 R" with the number it holds.
  int64_t WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) override;
};

// A keyword, an end of file and an error are no values a file can hold: none is written as an object
// of its own, and inside an array or dictionary (where damage left one) each is written as null, as
// a value that cannot be read is taken; written as nothing, it would give its key the next key as
// value and shift the entries after it.
class TvnPDCommand final : public TvnPDScalar {
 public:
  explicit TvnPDCommand(std::string AText) : TvnPDScalar(TvnPDObjectKind::Command, 0, 0), text_(std::move(AText)) {}
  const std::string& GetValue() const { return text_; }
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDCommand>(text_); }
  int64_t WriteTo(TvnStream*, bool, TvnPDXRef*) override { return 0; }
  void AppendValue(std::string& Out) const override { Out += "null"; }

 private:
  std::string text_;
};

class TvnPDEOF final : public TvnPDScalar {
 public:
  TvnPDEOF() : TvnPDScalar(TvnPDObjectKind::EndOfFile, 0, 0) {}
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDEOF>(); }
  int64_t WriteTo(TvnStream*, bool, TvnPDXRef*) override { return 0; }
  void AppendValue(std::string& Out) const override { Out += "null"; }
};

// Where no object could be read.
class TvnPDError final : public TvnPDScalar {
 public:
  TvnPDError() : TvnPDScalar(TvnPDObjectKind::Error, 0, 0) {}
  TvnPDObjectPtr Clone() const override { return std::make_unique<TvnPDError>(); }
  int64_t WriteTo(TvnStream*, bool, TvnPDXRef*) override { return 0; }
  void AppendValue(std::string& Out) const override { Out += "null"; }
};

// True with V's value in Out when V is an integer object; false, Out untouched, otherwise.
bool IntValue(TvnPDBaseObject* V, int32_t& Out);
// Gives Obj the next number of XRef (Size + 1) and generation 0.
void TakeObjectNumber(TvnPDBaseObject& Obj, TvnPDXRef& XRef);
// Registers Obj's row at the stream position and writes its header ("N 0 obj" CR LF); the bytes written.
int64_t WriteObjectHeader(TvnPDBaseObject& Obj, TvnStream& Stream, TvnPDXRef& XRef);

}  // namespace objlib
