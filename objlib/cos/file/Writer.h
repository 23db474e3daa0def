// Writes a base document to a platform stream: a complete new file whose objects are numbered from
// 1 in writing order, or an incremental update appended to a copy of the file read. It writes the
// header, the catalog, the information and encryption dictionaries (each with everything it
// refers to), the cross-reference section and the trailer, and signs the result when asked.
//
// An incremental update of an encrypted file keeps its Encrypt dictionary, ID and key, so the
// objects copied and the ones appended open with the same password; so does a full write that is
// not asked for new encryption. New encryption (settings enabled) makes a new ID, key and
// dictionary; an incremental update cannot change the encryption and raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/cos/objects/Root.h"
#include "platform/rtl/Classes.h"

namespace objlib {

class TvnPDBaseDoc;
class TvnPDXRef;
class TvnFileStream;
class TvnPDDictionary;

class TvnPDWriter : public TvnObject {
 public:
  explicit TvnPDWriter(TvnPDBaseDoc* ADoc);
  ~TvnPDWriter() override;

  // Raises ExInvalidStream for null; ExSignatureFailed when signing was asked and cannot be done.
  void Write(platform::TStream* Stream);
  TvnPDXRef* GetXRef() const { return xref_.get(); }

  // Bytes the signature's contents take (hexadecimal digits) and the most DER bytes they hold.
  static constexpr int32_t kContentsDigits = 3000;

 private:
  TvnPDDictionary* BuildEncryptDict(const class TvnSecurityHandler& Security);
  void Sign();

  TvnPDBaseDoc* doc_;
  platform::TStream* output_ = nullptr;
  std::unique_ptr<TvnFileStream> fileStream_;
  std::unique_ptr<TvnPDXRef> xref_;
};

// Text as a PDF literal string's body: backslash, parentheses, CR and LF escaped.
std::string EscapeLiteralString(const std::string& Text);

}  // namespace objlib
