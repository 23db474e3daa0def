// The pieces of cosdump's comparable object text that do not depend on whose objects are dumped:
// hexadecimal bytes, SHA-256 digests, numbers with at most six decimals, escaped names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/crypto/Hash.h"

namespace qmtool {

inline std::string DumpHex(const std::string& Bytes) {
  static const char* H = "0123456789abcdef";
  std::string S;
  S.reserve(Bytes.size() * 2);
  for (unsigned char C : Bytes) {
    S.push_back(H[C >> 4]);
    S.push_back(H[C & 15]);
  }
  return S;
}

// A SHA-256 digest of bytes given a piece at a time, so that data read through (a stream decoded
// piece by piece) need not be held whole to be digested.
class TDumpSha256 {
 public:
  void Add(const char* Data, size_t Size) { hash_.Update(Data, Size); }
  // The digest as hexadecimal text; the digest starts anew.
  std::string Hex() {
    uint8_t D[32];
    hash_.Final(D);
    return DumpHex(std::string(reinterpret_cast<const char*>(D), sizeof D));
  }

 private:
  platform::crypto::TDCP_sha256 hash_;
};

inline std::string DumpSha256(const std::string& Data) {
  TDumpSha256 D;
  D.Add(Data.data(), Data.size());
  return D.Hex();
}

inline std::string DumpNumber(double V) {
  char N[64];
  std::snprintf(N, sizeof N, "%.6f", V);
  std::string T = N;
  while (!T.empty() && T.back() == '0') T.pop_back();
  if (!T.empty() && T.back() == '.') T.pop_back();
  return T == "-0" ? "0" : T;
}

inline std::string DumpName(const std::string& Name) {
  std::string T = "/";
  for (unsigned char C : Name) {
    if (C < 0x21 || C > 0x7E || std::string("#()<>[]{}/%").find(static_cast<char>(C)) != std::string::npos) {
      char B[4];
      std::snprintf(B, sizeof B, "#%02x", C);
      T += B;
    } else {
      T.push_back(static_cast<char>(C));
    }
  }
  return T;
}

}  // namespace qmtool
