#include "objlib/cos/objects/StreamObject.h"

#include <algorithm>

#include "objlib/cos/objects/Exceptions.h"

namespace objlib {

TvnPDStream::TvnPDStream(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict, int32_t AObjNum, int32_t AGenNum,
                         bool AIsEncoded)
    : TvnPDBaseObject(TvnPDObjectKind::Stream, AObjNum, AGenNum),
      data_(std::move(AData)),
      dict_(std::move(ADict)),
      isEncoded_(AIsEncoded) {}

std::unique_ptr<TvnPDStream> TvnPDStream::CreateEmpty(TvnPDObjectResolver* Doc) {
  auto S = std::make_unique<TvnPDStream>(TvnStreamRef(), nullptr, -1, -1, false);
  S->doc_ = Doc;
  return S;
}

std::unique_ptr<TvnPDStream> TvnPDStream::CreateDirect(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict) {
  return std::make_unique<TvnPDStream>(std::move(AData), std::move(ADict), -1, -1, false);
}

std::unique_ptr<TvnPDStream> TvnPDStream::Create(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict,
                                                 int32_t AObjNum, int32_t AGenNum, bool AIsEncoded) {
  return std::make_unique<TvnPDStream>(std::move(AData), std::move(ADict), AObjNum, AGenNum, AIsEncoded);
}

void TvnPDStream::Reset() {
  try {
    if (data_) data_->Reset();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw ExInvalidStream("Invalid Stream");
  }
}

std::string TvnPDStream::ReadRawBytes() {
  std::string Out;
  TvnStream* Raw = GetRawStream();
  if (Raw == nullptr) return Out;
  Raw->Reset();
  char Buf[16384];
  for (;;) {
    const int64_t N = std::max<int64_t>(0, Raw->ReadBlock(Buf, static_cast<int64_t>(sizeof Buf)));
    Out.append(Buf, static_cast<size_t>(N));
    if (N < static_cast<int64_t>(sizeof Buf)) break;
  }
  return Out;
}

TvnPDObjectPtr TvnPDStream::Clone() const {
  auto Copy = std::make_unique<TvnPDStream>(data_, dict_, ObjNum, GenNum, false);
  Copy->doc_ = doc_;
  return Copy;
}

void TvnPDStream::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (!Source.IsStream() || &Source == this) return;
  const auto& S = static_cast<const TvnPDStream&>(Source);
  data_ = TvnStreamRef::Share(S.GetRawStream());
  auto D = std::make_shared<TvnPDDictionary>(doc_);
  if (S.dict_) D->Assign(*S.dict_);
  D->ObjNum = D->GenNum = -1;
  dict_ = std::move(D);
}

const char* EncodingNameText(TvnPDEncodingName Name) {
  switch (Name) {
    case TvnPDEncodingName::StandardEncoding:
      return "StandardEncoding";
    case TvnPDEncodingName::MacRomanEncoding:
      return "MacRomanEncoding";
    case TvnPDEncodingName::WinAnsiEncoding:
      return "WinAnsiEncoding";
    case TvnPDEncodingName::PDFDocEncoding:
      return "PDFDocEncoding";
    case TvnPDEncodingName::MacExpertEncoding:
      return "MacExpertEncoding";
    case TvnPDEncodingName::CustomEncoding:
      return "CustomEncoding";
  }
  return "";
}

}  // namespace objlib
