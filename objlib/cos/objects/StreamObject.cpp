/*
 * Implements stream objects, which pair a dictionary with shared data, and prepares both for
 * saving. Reading raw bytes goes below any decoders to the stored data, while Reset acts on the
 * top of the chain. On a save, DataForWrite chooses between copying stored bytes, handing out
 * bytes already in memory, and encoding and encrypting anew, then makes Length in the dictionary
 * match the result. Calling it therefore changes the object, not just the output.
 */
#include "objlib/cos/objects/StreamObject.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/ObjectWriter.h"

namespace objlib {

TvnPDStream::TvnPDStream(TvnStreamRef AData, std::shared_ptr<TvnPDDictionary> ADict, int32_t AObjNum, int32_t AGenNum,
                         bool AIsEncoded)
    : TvnPDBaseObject(TvnPDObjectKind::Stream, AObjNum, AGenNum),
      data_(std::move(AData)),
      dict_(std::move(ADict)),
      isEncoded_(AIsEncoded) {}

// The constructor takes no document, so doc_ is set afterwards; streams from CreateDirect and
// Create keep a null doc_.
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
    // Running out of memory passes through unchanged, so it is not reported as a damaged stream.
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
    // A negative count is taken as 0, and a block that comes back short ends the loop. 40,000
    // bytes arrive as 16384, 16384 and 7232; exactly 16384 bytes need a second read that returns
    // nothing.
    const int64_t N = std::max<int64_t>(0, Raw->ReadBlock(Buf, static_cast<int64_t>(sizeof Buf)));
    Out.append(Buf, static_cast<size_t>(N));
    if (N < static_cast<int64_t>(sizeof Buf)) break;
  }
  return Out;
}

// Since the dictionary is shared, a change made through the copy's dictionary shows in the
// original too; Assign is the way to get a separate one.
TvnPDObjectPtr TvnPDStream::Clone() const {
  auto Copy = std::make_unique<TvnPDStream>(data_, dict_, ObjNum, GenNum, false);
  Copy->doc_ = doc_;
  return Copy;
}

void TvnPDStream::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  // For a source of another kind, or the object itself, only the base class part is done, and the
  // data and dictionary stay.
  if (!Source.IsStream() || &Source == this) return;
  const auto& S = static_cast<const TvnPDStream&>(Source);
  // The raw stream is taken together with a copy of the dictionary, so the stored bytes still sit
  // beside the Filter entries that describe them.
  data_ = TvnStreamRef::Share(S.GetRawStream());
  auto D = std::make_shared<TvnPDDictionary>(doc_);
  if (S.dict_) D->Assign(*S.dict_);
  // The copied dictionary belongs inside this stream, so it must not carry an object number of its
  // own.
  D->ObjNum = D->GenNum = -1;
  dict_ = std::move(D);
}

int64_t TvnPDStream::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  return WriteObjectTree(*this, Stream, OnlyModified, XRef);
}

// Creates the dictionary when there is none, so the result is not null and a save has somewhere to
// put Length.
TvnPDDictionary* TvnPDStream::DictForWrite() {
  if (!dict_) dict_ = std::make_shared<TvnPDDictionary>(doc_);
  return dict_.get();
}

namespace {

// Leaves a direct integer that already matches alone and replaces anything else, including a
// missing entry. The size test sits inside because the integer object holds 32 bits: 2147483647
// bytes is the longest stream that can be written.
void SetLength(TvnPDDictionary& D, int64_t Size) {
  TvnPDBaseObject* Length = D.LookupRaw("Length");
  if (Length == nullptr || !Length->IsInteger() || static_cast<TvnPDInteger*>(Length)->GetValue() != Size) {
    if (Size > INT32_MAX) throw ExLimitReached("a stream of " + std::to_string(Size) + " bytes is too long to write");
    D.SetValue("Length", std::make_unique<TvnPDInteger>(static_cast<int32_t>(Size)));
  }
}

}  // namespace

// The result is a view, either into Data or into the memory of the data stream, so the caller must
// keep both alive and unchanged until the bytes are written.
std::string_view TvnPDStream::DataForWrite(TvnPDObjectResolver* Doc, std::string& Data) {
  TvnPDDictionary& D = *DictForWrite();
  const bool Encrypted = Doc != nullptr && Doc->IsEncrypted();
  const bool SaveSettings = Doc != nullptr && Doc->HasSaveEncryptionSettings();
  // Stored bytes are copied as they are only when nothing about them must change: the stream is
  // unmodified, already has a filter, and neither the source's encryption nor new save settings
  // are involved.
  const bool CopyRaw = !Modified && D.LookupRaw("Filter") != nullptr && !Encrypted && !SaveSettings;
  std::string_view Held;
  if (!CopyRaw && Doc != nullptr && isEncoded_ && !Doc->EncryptionApplies() && data_ && data_->HeldBytes(Held)) {
    // Encoded data the model holds in memory goes out from where it lies, as the encoding layer
    // would copy it.
    Modified = true;
    SetLength(D, int64_t(Held.size()));
    return Held;
  }
  if (CopyRaw) {
    Data = ReadRawBytes();
  } else {
    // Without a filter layer (or when it cannot decode the data) the bytes go out as stored, under
    // their own Filter and DecodeParms.
    if (Doc == nullptr || !Doc->EncodeStreamForWrite(*this, Data)) Data = ReadRawBytes();
    // Encryption comes after encoding, as PDF readers decrypt before they apply the filters. The
    // key depends on ObjNum and GenNum, so the numbers must be final by now.
    if (Doc != nullptr && Doc->EncryptionApplies()) Data = Doc->EncryptForWrite(Data, ObjNum, GenNum);
    Modified = true;
  }
  // Length is set last, from the bytes that really go out after encoding and encryption.
  SetLength(D, int64_t(Data.size()));
  return Data;
}

// A value outside the enumeration gives an empty text, not null.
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
