// qpdf's JSON form of a file's objects (qpdf --json=2 --json-key=qpdf) read into value objects,
// and a comparable text of values as qpdf lists them, for the direct-access tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Unicode.h"
#include "tests/support/JsonReader.h"

namespace qpdfjson {

using namespace engine;

using TJson = qmtest::JsonValue;

inline std::string Unhex(const std::string& H) {
  std::string Out;
  for (size_t i = 0; i + 1 < H.size(); i += 2) Out.push_back(static_cast<char>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return Out;
}

// Marks a string that holds the UTF-8 text of a text string.
constexpr uint8_t kTextMark = 2;

// A value of qpdf's JSON form as a value object.
inline TPDFObject* FromJsonText(const std::string& S, TPDFStructure& A) {
  if (S.rfind("u:", 0) == 0) {
    // A text string: qpdf gives its characters, not which encoding held them.
    TPDFString* T = A.NewString(S.substr(2), false);
    T->Hex = kTextMark;
    return T;
  }
  if (S.rfind("b:", 0) == 0) return A.NewString(Unhex(S.substr(2)), true);
  if (S.rfind("/", 0) == 0) {
    // Names stand as their characters, with "#xx" only for bytes that need it.
    std::string T;
    for (size_t i = 1; i < S.size(); ++i) {
      if (S[i] == '#' && i + 2 < S.size() && std::isxdigit(static_cast<unsigned char>(S[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(S[i + 2]))) {
        T.push_back(static_cast<char>(std::stoi(S.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        T.push_back(S[i]);
      }
    }
    return A.NewName(T);
  }
  return A.ParseObject(S);  // a reference
}

inline TPDFObject* FromJson(const TJson& J, TPDFStructure& A) {
  switch (J.kind) {
    case TJson::Null:
      return A.NewNull();
    case TJson::Bool:
      return A.NewBoolean(J.boolean);
    case TJson::Number:
      return A.NewNumeric(J.number);
    case TJson::String:
      return FromJsonText(J.text, A);
    case TJson::Array: {
      TPDFArray* R = A.NewArray();
      for (const TJson& I : J.items) R->Add(FromJson(I, A));
      return R;
    }
    case TJson::Object: {
      TPDFDictionary* D = A.NewDictionary();
      for (const auto& [K, V] : J.members) {
        TPDFObject* Key = FromJsonText(K, A);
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
  if (!qmtest::ParseJson(JsonText, Doc)) return false;
  const TJson* Q = Doc.Find("qpdf");
  if (Q == nullptr || Q->items.size() < 2) return false;
  for (const auto& [Key, V] : Q->items[1].members) {
    long long N = 0, G = 0;
    if (std::sscanf(Key.c_str(), "obj:%lld %lld R", &N, &G) != 2) continue;
    TPDFObject* O = nullptr;
    if (const TJson* S = V.Find("stream")) {
      const TJson* D = S->Find("dict");
      const TJson* Data = S->Find("data");
      TPDFObject* Dict = D != nullptr ? FromJson(*D, Arena) : Arena.NewDictionary();
      O = Arena.NewStreamWith(Data != nullptr ? qmtest::Base64Decode(Data->text) : std::string(), Dict->AsDictionary());
    } else if (const TJson* Val = V.Find("value")) {
      O = FromJson(*Val, Arena);
    }
    if (O == nullptr) continue;
    if (!O->IsNull()) Live.insert(N);
    if (G == Generation(N) || Listed.count(N) == 0) Listed[N] = {G, O};
  }
  return true;
}

}  // namespace qpdfjson
