// One comparable text of PDF objects for the object layer's dumps (qmtool cosdump) and qpdf's
// JSON (qpdf --json=2): dictionary keys sorted and entries without value left out, names with #xx
// for bytes outside the printable range, numbers with at most six decimals, references "N G R",
// a stream as its dictionary without Length and "stream sha256:HEX" or "raw sha256:HEX".
// Strings differ in form (cosdump gives bytes, qpdf text where the bytes are a text string), so
// both sides turn strings into <u:HEX> of their UTF-8 text when they are text strings (UTF-16 with
// a byte-order mark, or PDFDocEncoding throughout) and <b:HEX> of their bytes otherwise.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pdfbase/crypto/Digest.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/JsonReader.h"

namespace qmtest::cos {

inline std::string HexOf(const std::string& Bytes) {
  static const char* H = "0123456789abcdef";
  std::string S;
  for (unsigned char C : Bytes) {
    S.push_back(H[C >> 4]);
    S.push_back(H[C & 15]);
  }
  return S;
}

inline std::string BytesOfHex(const std::string& Hex) {
  std::string Out;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2)
    Out.push_back(static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
  return Out;
}

// PDFDocEncoding where it differs from Latin-1 (the PDF reference's table D.2); 0 undefined.
inline uint32_t PDFDocChar(unsigned char C) {
  static const uint16_t k18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static const uint16_t k80[32] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                   0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                   0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                   0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};
  if (C >= 0x18 && C <= 0x1F) return k18[C - 0x18];
  if (C >= 0x80 && C <= 0x9F) return k80[C - 0x80];
  if (C == 0xA0) return 0x20AC;
  if (C == 0x7F || C == 0xAD || (C < 0x18 && C != 9 && C != 10 && C != 13)) return 0;
  return C;
}

inline bool Utf16Text(const std::string& B, bool BigEndian, std::string& Out) {
  if (B.size() % 2 != 0) return false;
  for (size_t I = 2; I + 1 < B.size(); I += 2) {
    const auto U = [&](size_t K) {
      const auto Hi = static_cast<unsigned char>(B[BigEndian ? K : K + 1]);
      const auto Lo = static_cast<unsigned char>(B[BigEndian ? K + 1 : K]);
      return static_cast<uint32_t>(Hi << 8 | Lo);
    };
    uint32_t C = U(I);
    if (C >= 0xD800 && C < 0xDC00) {
      if (I + 3 >= B.size()) return false;
      const uint32_t L = U(I + 2);
      if (L < 0xDC00 || L > 0xDFFF) return false;
      C = 0x10000 + ((C - 0xD800) << 10) + (L - 0xDC00);
      I += 2;
    } else if (C >= 0xDC00 && C <= 0xDFFF) {
      return false;
    }
    platform::AppendUtf8(Out, C);
  }
  return true;
}

// <u:HEX> of a text string's UTF-8, <b:HEX> of other bytes.
inline std::string StringForm(const std::string& B) {
  std::string Text;
  if (B.size() >= 2 && (B.compare(0, 2, "\xFE\xFF") == 0 || B.compare(0, 2, "\xFF\xFE") == 0)) {
    if (Utf16Text(B, B[0] == '\xFE', Text)) return "<u:" + HexOf(Text) + ">";
    return "<b:" + HexOf(B) + ">";
  }
  for (unsigned char C : B) {
    const uint32_t U = PDFDocChar(C);
    if (U == 0) return "<b:" + HexOf(B) + ">";
    platform::AppendUtf8(Text, U);
  }
  return "<u:" + HexOf(Text) + ">";
}

// A cosdump text with its <HEX> strings in the comparable form.
inline std::string NormaliseDumpText(const std::string& T) {
  std::string Out;
  for (size_t I = 0; I < T.size();) {
    if (T[I] == '<' && I + 1 < T.size() && T[I + 1] == '<') {
      Out += "<<";
      I += 2;
    } else if (T[I] == '<') {
      const size_t E = T.find('>', I);
      if (E == std::string::npos) return Out + T.substr(I);
      Out += StringForm(BytesOfHex(T.substr(I + 1, E - I - 1)));
      I = E + 1;
    } else {
      Out.push_back(T[I++]);
    }
  }
  return Out;
}

inline std::string NumberForm(double V) {
  char N[64];
  std::snprintf(N, sizeof N, "%.6f", V);
  std::string T = N;
  while (!T.empty() && T.back() == '0') T.pop_back();
  if (!T.empty() && T.back() == '.') T.pop_back();
  return T == "-0" ? "0" : T;
}

// A name as qpdf writes it ("/A#20B"): its bytes, then written as the dump writes names.
inline std::string NameForm(const std::string& Q) {
  std::string Raw;
  for (size_t I = 1; I < Q.size(); ++I) {
    if (Q[I] == '#' && I + 2 < Q.size() + 0 && std::isxdigit(static_cast<unsigned char>(Q[I + 1])) &&
        std::isxdigit(static_cast<unsigned char>(Q[I + 2]))) {
      Raw.push_back(static_cast<char>(std::stoi(Q.substr(I + 1, 2), nullptr, 16)));
      I += 2;
    } else {
      Raw.push_back(Q[I]);
    }
  }
  std::string T = "/";
  for (unsigned char C : Raw) {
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

// A value of qpdf's JSON in the comparable form (SkipKey: a dictionary key left out, "/Length").
inline std::string QpdfValueText(const JsonValue& V, const std::string& SkipKey = std::string()) {
  switch (V.kind) {
    case JsonValue::Null:
      return "null";
    case JsonValue::Bool:
      return V.boolean ? "true" : "false";
    case JsonValue::Number:
      return NumberForm(V.number);
    case JsonValue::String:
      if (V.text.rfind("u:", 0) == 0) return "<u:" + HexOf(V.text.substr(2)) + ">";
      if (V.text.rfind("b:", 0) == 0) return StringForm(BytesOfHex(V.text.substr(2)));
      if (V.text.rfind("/", 0) == 0) return NameForm(V.text);
      return V.text;  // "N G R"
    case JsonValue::Array: {
      std::string Out = "[";
      for (size_t I = 0; I < V.items.size(); ++I) Out += (I > 0 ? " " : "") + QpdfValueText(V.items[I]);
      return Out + "]";
    }
    case JsonValue::Object: {
      std::vector<std::pair<std::string, std::string>> E;
      for (const auto& [K, X] : V.members) {
        if (X.kind == JsonValue::Null || K == SkipKey) continue;
        E.emplace_back(NameForm(K), QpdfValueText(X));
      }
      std::sort(E.begin(), E.end());
      std::string Out = "<<";
      for (size_t I = 0; I < E.size(); ++I) Out += (I > 0 ? " " : "") + E[I].first + " " + E[I].second;
      return Out + ">>";
    }
  }
  return "null";
}

inline std::string Sha256Hex(const std::string& Data) {
  pdfbase::TSHA256Digest D;
  pdfbase::SHA256Digest(Data.data(), Data.size(), D);
  return HexOf(std::string(D.begin(), D.end()));
}

inline std::string Base64Decode(const std::string& Text) {
  std::string Out;
  uint32_t Bits = 0;
  int Count = 0;
  for (char C : Text) {
    int V = -1;
    if (C >= 'A' && C <= 'Z') V = C - 'A';
    if (C >= 'a' && C <= 'z') V = C - 'a' + 26;
    if (C >= '0' && C <= '9') V = C - '0' + 52;
    if (C == '+') V = 62;
    if (C == '/') V = 63;
    if (V < 0) continue;
    Bits = (Bits << 6) | static_cast<uint32_t>(V);
    Count += 6;
    if (Count >= 8) {
      Count -= 8;
      Out.push_back(static_cast<char>((Bits >> Count) & 0xFF));
    }
  }
  return Out;
}

}  // namespace qmtest::cos
