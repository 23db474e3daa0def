// The stream object: a stream dictionary and a data stream. A stream read from a file holds a
// window over the file's bytes (nothing is decoded or copied at load); the filter layer stacks its
// decoders over that window, and GetRawStream always reaches the bytes as stored. Clones share the
// dictionary and the data stream, each by its reference count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objlib/cos/objects/Containers.h"

namespace objlib {

class TvnPDStream final : public TvnPDBaseObject {
 public:
  TvnPDStream(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict, int32_t AObjNum, int32_t AGenNum,
              bool AIsEncoded);
  // A direct stream of a document with no data and no dictionary (Assign fills it).
  static std::unique_ptr<TvnPDStream> CreateEmpty(TvnPDObjectResolver* Doc);
  // A direct stream over a data stream and a dictionary (what the parser makes).
  static std::unique_ptr<TvnPDStream> CreateDirect(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict);
  // A numbered stream (the model's content streams, images and fonts).
  static std::unique_ptr<TvnPDStream> Create(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict,
                                             int32_t AObjNum, int32_t AGenNum, bool AIsEncoded);

  TvnPDDictionary* GetDict() const { return dict_.get(); }
  void SetDict(std::shared_ptr<TvnPDDictionary> ADict) { dict_ = std::move(ADict); }
  TvnStream* GetStream() const { return data_.get(); }
  // Replaces the data stream (the filter layer puts its decoding chain over the raw window here).
  void SetStream(TvnStreamRef AData) { data_ = std::move(AData); }
  // The bytes as stored: the data stream below every decoder.
  TvnStream* GetRawStream() const { return data_ ? data_->GetUndecodedStream() : nullptr; }
  bool GetIsEncoded() const { return isEncoded_; }
  TvnPDObjectResolver* GetDoc() const { return doc_; }

  int GetChar() { return data_ ? data_->GetChar() : -1; }
  // Rewinds the data stream; any failure there is ExInvalidStream "Invalid Stream".
  void Reset();
  int64_t WriteString(const std::string& Text) { return data_ ? data_->WriteString(Text) : 0; }
  int64_t Write(const void* Buffer, int64_t Count) { return data_ ? data_->Write(Buffer, Count) : 0; }
  // Every raw byte from the start of the window.
  std::string ReadRawBytes();

  // Same numbers, same dictionary and data stream (shared), not encoded.
  TvnPDObjectPtr Clone() const override;
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver* Doc) const override { return CreateEmpty(Doc); }
  // Numbers; the source's raw stream (shared) and a deep copy of its dictionary.
  void Assign(const TvnPDBaseObject& Source) override;
  int64_t WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) override;
  TvnPDDictionary* DictForWrite() override;
  std::string_view DataForWrite(TvnPDObjectResolver* Doc, std::string& Made) override;

 private:
  TvnStreamRef data_;
  std::shared_ptr<TvnPDDictionary> dict_;
  TvnPDObjectResolver* doc_ = nullptr;
  bool isEncoded_ = false;
};

// The permissions of a save, in the order the settings dialog lists them.
struct TvnPDPermissions {
  bool Print = false;
  bool HighResPrint = false;
  bool Modify = false;
  bool Copy = false;
  bool Annotations = false;
  bool FormFill = false;
  bool DocAssembly = false;
  bool Accessibility = false;
  std::string OwnerPassword;
  std::string UserPassword;
  uint8_t Level = 0;  // 0 for 40-bit, 1 for 128-bit keys
  bool Enabled = false;
};

enum class TvnPDEncodingName : uint8_t {
  StandardEncoding,
  MacRomanEncoding,
  WinAnsiEncoding,
  PDFDocEncoding,
  MacExpertEncoding,
  CustomEncoding,
};

const char* EncodingNameText(TvnPDEncodingName Name);

}  // namespace objlib
