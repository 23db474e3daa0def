/*
 * Applies RC4 with one object's key between a source stream and its user. RC4 is its own inverse,
 * so the same call decrypts in Produce and encrypts in WriteString and EncodeTo.
 */
#include "objlib/security/CryptStream.h"

#include "objlib/cos/objects/Exceptions.h"
#include "pdfbase/crypto/Encrypt.h"

namespace objlib {

TvnCryptStream::TvnCryptStream(TvnStream* ASource, std::string AObjectKey)
    : TvnDecodeStream(ASource, skCrypt), key_(std::move(AObjectKey)) {}

// Gives the whole decrypted source as one block, then false until Restart clears ran_; an empty
// result also ends the stream.
bool TvnCryptStream::Produce(std::string& Out) {
  if (ran_) return false;
  ran_ = true;
  Out = pdfbase::RC4Crypt(key_, ReadSource());
  return !Out.empty();
}

int64_t TvnCryptStream::WriteString(const std::string& Text) {
  if (Source() == nullptr) throw ExInvalidStream("Invalid Stream");
  return Source()->WriteString(pdfbase::RC4Crypt(key_, Text));
}

int64_t TvnCryptStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  return WriteString(std::string(static_cast<const char*>(Buffer), static_cast<size_t>(Count)));
}

int64_t TvnCryptStream::EncodeTo(TvnStream& Dest, int64_t Count) {
  TvnStream* S = Source();
  if (S == nullptr) throw ExInvalidStream("Invalid Stream");
  std::string Plain;
  for (int C = S->GetChar(); C >= 0 && (Count < 1 || static_cast<int64_t>(Plain.size()) < Count); C = S->GetChar())
    Plain.push_back(static_cast<char>(C));
  // The bytes are gathered first so that a single RC4 run covers them all, since each call starts
  // the key stream afresh.
  const std::string Cipher = pdfbase::RC4Crypt(key_, Plain);
  const int64_t Put = Dest.WriteString(Cipher);
  if (Put != static_cast<int64_t>(Cipher.size()))
    throw ExInvalidStream("Invalid Stream: " + std::to_string(Put) + " of " + std::to_string(Cipher.size()) +
                          " encrypted bytes written");
  return Put;
}

}  // namespace objlib
