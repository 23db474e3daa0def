// Builds complete objects from a lexer's tokens: arrays, dictionaries, references ("N G R"), stream
// objects (a dictionary, "stream", data, "endstream") and plain tokens, with two tokens of
// look-ahead. Never raises for malformed syntax: what cannot be read becomes an error object (and a
// diagnostic, when the document listens). Arrays and dictionaries nested deeper than the limit
// become one error object, the rest of that value skipped; a stream whose Length needs an object
// already being fetched (itself, or a cycle) becomes an error object too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/cos/file/Lexer.h"
#include "objlib/cos/objects/ObjlibLimits.h"

namespace objlib {

class TvnPDObjectResolver;
class TvnPDDictionary;

class TvnPDParser : public TvnObject {
 public:
  // Owns the lexer from now on; resets its stream and reads the first two tokens. Doc resolves
  // indirect Lengths and decrypts; it may be null (then such streams fail).
  TvnPDParser(TvnPDObjectResolver* ADoc, bool AAllowStreams, std::unique_ptr<TvnPDLexer> ALexer);

  // One object, owned by the caller. DecryptTag "Crpt": strings and streams of an encrypted
  // document are decrypted for object ObjNum, generation GenNum.
  TvnPDObjectPtr GetObject(const std::string& DecryptTag = std::string(), int32_t ObjNum = 0, int32_t GenNum = 0);

  TvnPDLexer* GetLexer() const { return lexer_.get(); }

 private:
  void Shift();
  TvnPDObjectPtr ReadObject(bool Decrypt, int32_t ObjNum, int32_t GenNum, int32_t Depth);
  TvnPDObjectPtr MakeStream(std::unique_ptr<TvnPDDictionary> Dict, bool Decrypt, int32_t ObjNum, int32_t GenNum);
  // The Length of a stream, or -1 when it is no usable integer.
  int64_t StreamLength(TvnPDDictionary& Dict, int32_t ObjNum, int32_t GenNum, int64_t Offset);
  // The bytes of a stream's data from Start up to the "endstream" after them in File (their end of
  // line left out), -1 where no "endstream" follows.
  int64_t DataBeforeEndStream(platform::TStream& File, int64_t Start);
  // Passes the rest of an array or dictionary whose opening token is Buf1.
  void SkipValue();
  void Note(uint8_t Kind, int32_t ObjNum, int32_t GenNum, int64_t Offset, const std::string& What);

  TvnPDObjectResolver* doc_;
  std::unique_ptr<TvnPDLexer> lexer_;
  TvnPDToken buf1_, buf2_;
  int32_t inlineImage_ = 0;
  bool allowStreams_;
  TObjlibLimits limits_;
};

}  // namespace objlib
