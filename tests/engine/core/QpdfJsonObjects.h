// qpdf's JSON form of a file's objects (qpdf --json=2 --json-key=qpdf) read into value objects,
// and a comparable text of values as qpdf lists them, for the direct-access tests.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VarnettePDFLibraryEncoding.h"
#include "engine/core/VarnettePDFLibraryStructure.h"
#include "engine/core/VarnettePDFLibraryUnicode.h"

namespace qpdfjson {

using namespace engine;

// ==================================================================================== JSON

struct TJson {
  enum TKind { Null, Bool, Number, String, Array, Object } Kind = Null;
  bool B = false;
  double N = 0;
  std::string S;
  std::vector<TJson> Items;
  std::vector<std::pair<std::string, TJson>> Members;
  const TJson* Get(const std::string& Key) const {
    for (const auto& [K, V] : Members)
      if (K == Key) return &V;
    return nullptr;
  }
};

class TJsonReader {
 public:
  explicit TJsonReader(const std::string& T) : t_(T) {}
  bool Parse(TJson& Out) {
    Value(Out);
    Blank();
    return ok_ && p_ == t_.size();
  }

 private:
  void Blank() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
  }
  void Value(TJson& V) {
    Blank();
    if (p_ >= t_.size()) {
      ok_ = false;
      return;
    }
    const char C = t_[p_];
    if (C == '{') {
      V.Kind = TJson::Object;
      ++p_;
      Blank();
      if (p_ < t_.size() && t_[p_] == '}') {
        ++p_;
        return;
      }
      while (ok_) {
        std::string K;
        Blank();
        Str(K);
        Blank();
        if (p_ >= t_.size() || t_[p_] != ':') {
          ok_ = false;
          return;
        }
        ++p_;
        V.Members.emplace_back(K, TJson());
        Value(V.Members.back().second);
        Blank();
        if (p_ < t_.size() && t_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < t_.size() && t_[p_] == '}') ++p_; else ok_ = false;
        return;
      }
    } else if (C == '[') {
      V.Kind = TJson::Array;
      ++p_;
      Blank();
      if (p_ < t_.size() && t_[p_] == ']') {
        ++p_;
        return;
      }
      while (ok_) {
        V.Items.emplace_back();
        Value(V.Items.back());
        Blank();
        if (p_ < t_.size() && t_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < t_.size() && t_[p_] == ']') ++p_; else ok_ = false;
        return;
      }
    } else if (C == '"') {
      V.Kind = TJson::String;
      Str(V.S);
    } else if (t_.compare(p_, 4, "true") == 0) {
      V.Kind = TJson::Bool;
      V.B = true;
      p_ += 4;
    } else if (t_.compare(p_, 5, "false") == 0) {
      V.Kind = TJson::Bool;
      p_ += 5;
    } else if (t_.compare(p_, 4, "null") == 0) {
      p_ += 4;
    } else {
      V.Kind = TJson::Number;
      size_t E = p_;
      while (E < t_.size() && std::string("+-0123456789.eE").find(t_[E]) != std::string::npos) ++E;
      if (E == p_) {
        ok_ = false;
        return;
      }
      V.N = std::strtod(t_.substr(p_, E - p_).c_str(), nullptr);
      p_ = E;
    }
  }
  void Str(std::string& Out) {
    if (p_ >= t_.size() || t_[p_] != '"') {
      ok_ = false;
      return;
    }
    ++p_;
    std::u16string Pending;
    const auto Flush = [&] {
      if (Pending.empty()) return;
      std::string U;
      WideToUTF8(Pending, U);
      Out += U;
      Pending.clear();
    };
    while (p_ < t_.size() && t_[p_] != '"') {
      if (t_[p_] != '\\') {
        Flush();
        Out.push_back(t_[p_++]);
        continue;
      }
      if (p_ + 1 >= t_.size()) break;
      const char E = t_[p_ + 1];
      p_ += 2;
      switch (E) {
        case 'n': Flush(); Out += '\n'; break;
        case 'r': Flush(); Out += '\r'; break;
        case 't': Flush(); Out += '\t'; break;
        case 'b': Flush(); Out += '\b'; break;
        case 'f': Flush(); Out += '\f'; break;
        case 'u':
          Pending.push_back(static_cast<char16_t>(std::stoi(t_.substr(p_, 4), nullptr, 16)));
          p_ += 4;
          break;
        default: Flush(); Out.push_back(E); break;
      }
    }
    Flush();
    if (p_ < t_.size()) ++p_; else ok_ = false;
  }
  const std::string& t_;
  size_t p_ = 0;
  bool ok_ = true;
};

inline std::string Base64(const std::string& In) {
  std::string Out;
  uint32_t Acc = 0;
  int Bits = 0;
  for (char C : In) {
    int V;
    if (C >= 'A' && C <= 'Z') V = C - 'A';
    else if (C >= 'a' && C <= 'z') V = C - 'a' + 26;
    else if (C >= '0' && C <= '9') V = C - '0' + 52;
    else if (C == '+') V = 62;
    else if (C == '/') V = 63;
    else continue;
    Acc = (Acc << 6) | static_cast<uint32_t>(V);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(static_cast<char>((Acc >> Bits) & 0xFF));
    }
  }
  return Out;
}

inline std::string Unhex(const std::string& H) {
  std::string Out;
  for (size_t i = 0; i + 1 < H.size(); i += 2) Out.push_back(static_cast<char>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return Out;
}

// Marks a string that holds the UTF-8 text of a text string.
constexpr uint8_t kTextMark = 2;

// A value of qpdf's JSON form as a value object.
inline TPDFObject* FromJson(const TJson& J, TPDFStructure& A) {
  switch (J.Kind) {
    case TJson::Null: return A.NewNull();
    case TJson::Bool: return A.NewBoolean(J.B);
    case TJson::Number: return A.NewNumeric(J.N);
    case TJson::String: {
      if (J.S.rfind("u:", 0) == 0) {
        // A text string: qpdf gives its characters, not which encoding held them.
        TPDFString* T = A.NewString(J.S.substr(2), false);
        T->Hex = kTextMark;
        return T;
      }
      if (J.S.rfind("b:", 0) == 0) return A.NewString(Unhex(J.S.substr(2)), true);
      if (J.S.rfind("/", 0) == 0) {
        // Names stand as their characters, with "#xx" only for bytes that need it.
        std::string T;
        for (size_t i = 1; i < J.S.size(); ++i) {
          if (J.S[i] == '#' && i + 2 < J.S.size() + 0 && std::isxdigit(static_cast<unsigned char>(J.S[i + 1])) &&
              std::isxdigit(static_cast<unsigned char>(J.S[i + 2]))) {
            T.push_back(static_cast<char>(std::stoi(J.S.substr(i + 1, 2), nullptr, 16)));
            i += 2;
          } else {
            T.push_back(J.S[i]);
          }
        }
        return A.NewName(T);
      }
      return A.ParseObject(J.S);  // a reference
    }
    case TJson::Array: {
      TPDFArray* R = A.NewArray();
      for (const TJson& I : J.Items) R->Add(FromJson(I, A));
      return R;
    }
    case TJson::Object: {
      TPDFDictionary* D = A.NewDictionary();
      for (const auto& [K, V] : J.Members) {
        TPDFObject* Key = FromJson(TJson{TJson::String, false, 0, K, {}, {}}, A);
        if (Key->IsName()) D->SetValue(Key->AsName()->Text, FromJson(V, A));
      }
      return D;
    }
  }
  return A.NewNull();
}

inline std::string Hex(const std::string& Bytes) {
  static const char* H = "0123456789abcdef";
  std::string S;
  for (unsigned char C : Bytes) {
    S.push_back(H[C >> 4]);
    S.push_back(H[C & 15]);
  }
  return S;
}

// Object numbers qpdf reads as something other than null.
using TLive = std::set<int64_t>;

// A comparable text of a value as qpdf lists it: dictionary keys sorted, entries whose value is
// null or a reference to nothing left out, strings as hexadecimal bytes, numbers in one format, a
// stream as its dictionary without Length (the reader keeps Length true to its data).
inline void Canon(TPDFObject* O, std::string& Out, int Depth, const TLive& Live) {
  if (O == nullptr || Depth > 64) {
    Out += "null";
    return;
  }
  TPDFDictionary* D = O->IsStream() ? O->AsStream()->Dict.get() : O->AsDictionary();
  if (D != nullptr) {
    std::vector<std::pair<std::string, TPDFObject*>> E;
    for (const TPDFDictEntry& X : D->Entries) {
      if (O->IsStream() && X.Key->Text == "Length") continue;
      if (X.Value == nullptr || X.Value->IsNull()) continue;
      if (X.Value->IsIndRef() && Live.count(X.Value->AsIndRef()->RefNumber) == 0) continue;
      E.emplace_back(X.Key->Text, X.Value);
    }
    std::sort(E.begin(), E.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    Out += O->IsStream() ? "stream<<" : "<<";
    for (auto& [K, V] : E) {
      Out += "/" + K + " ";
      Canon(V, Out, Depth + 1, Live);
      Out += " ";
    }
    Out += ">>";
  } else if (O->IsArray()) {
    Out += "[";
    for (int32_t i = 0; i < O->AsArray()->GetCount(); ++i) {
      Canon(O->AsArray()->GetItem(i), Out, Depth + 1, Live);
      Out += " ";
    }
    Out += "]";
  } else if (O->IsString()) {
    // Strings compare as text (as qpdf lists most of them), in hexadecimal.
    std::string Text = O->AsString()->Value;
    if (O->AsString()->Hex != kTextMark) {
      std::u16string W;
      PDFTextToWide(Text, W);
      Text.clear();
      WideToUTF8(W, Text);
    }
    Out += "<" + Hex(Text) + ">";
  } else if (O->IsNumeric()) {
    // The object parser keeps fewer digits than a file may write.
    char N[400];
    std::snprintf(N, sizeof N, "%.6f", O->AsNumeric()->Value);
    std::string T = N;
    while (!T.empty() && T.back() == '0') T.pop_back();
    if (!T.empty() && T.back() == '.') T.pop_back();
    Out += T == "-0" ? "0" : T;
  } else if (O->IsIndRef()) {
    Out += std::to_string(O->AsIndRef()->RefNumber) + " R";
  } else {
    Out += O->WriteToString();
  }
}

inline std::string Canon(TPDFObject* O, const TLive& Live) {
  std::string S;
  Canon(O, S, 0, Live);
  return S;
}

// The objects of qpdf's JSON text: number -> (generation, value); of several generations the one
// Generation(number) names is kept. Live gets the numbers whose value is not null. False when the
// text does not parse.
template <class TGeneration>
bool ReadObjects(const std::string& JsonText, TPDFStructure& Arena, const TGeneration& Generation,
                 std::map<int64_t, std::pair<int64_t, TPDFObject*>>& Listed, TLive& Live) {
  TJson Doc;
  if (!TJsonReader(JsonText).Parse(Doc)) return false;
  const TJson* Q = Doc.Get("qpdf");
  if (Q == nullptr || Q->Items.size() < 2) return false;
  for (const auto& [Key, V] : Q->Items[1].Members) {
    long long N = 0, G = 0;
    if (std::sscanf(Key.c_str(), "obj:%lld %lld R", &N, &G) != 2) continue;
    TPDFObject* O = nullptr;
    if (const TJson* S = V.Get("stream")) {
      const TJson* D = S->Get("dict");
      const TJson* Data = S->Get("data");
      TPDFObject* Dict = D != nullptr ? FromJson(*D, Arena) : Arena.NewDictionary();
      O = Arena.NewStreamWith(Data != nullptr ? Base64(Data->S) : std::string(), Dict->AsDictionary());
    } else if (const TJson* Val = V.Get("value")) {
      O = FromJson(*Val, Arena);
    }
    if (O == nullptr) continue;
    if (!O->IsNull()) Live.insert(N);
    if (G == Generation(N) || Listed.count(N) == 0) Listed[N] = {G, O};
  }
  return true;
}

}  // namespace qpdfjson
