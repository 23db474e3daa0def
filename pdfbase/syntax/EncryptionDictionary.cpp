#include "pdfbase/syntax/EncryptionDictionary.h"

#include <algorithm>

#include "pdfbase/syntax/DictionaryEntries.h"
#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

bool IsRegular(char C) {
  const auto U = static_cast<uint8_t>(C);
  return !IsPDFWhite(U) && !IsPDFDelimiter(U);
}

// The value starts with a string, literal or hexadecimal.
bool StartsWithString(std::string_view Value) {
  const size_t At = SkipBlanks(Value, 0);
  if (At >= Value.size()) return false;
  if (Value[At] == '(') return true;
  return Value[At] == '<' && (At + 1 >= Value.size() || Value[At + 1] != '<');
}

}  // namespace

bool IsSecurityHandlerName(std::string_view Name) {
  return Name == "Standard" || Name == "Adobe.PubSec" || Name == "Adobe.APS";
}

bool NamesSecurityHandler(std::string_view Value, std::string& Handler) {
  Handler.clear();
  size_t At = SkipBlanks(Value, 0);
  const bool Array = At < Value.size() && Value[At] == '[';
  if (Array) ++At;
  for (;;) {
    At = SkipBlanks(Value, At);
    if (At >= Value.size() || Value[At] != '/') return false;
    size_t End = At + 1;
    while (End < Value.size() && IsRegular(Value[End])) ++End;
    const std::string Name = NameFromWritten(Value.substr(At + 1, End - At - 1));
    if (IsSecurityHandlerName(Name)) {
      Handler = Name;
      return true;
    }
    if (Handler.empty()) Handler = Name;
    if (!Array) return false;
    At = End;
  }
}

TEncryptionMarks ReadEncryptionMarks(std::string_view Dictionary) {
  TEncryptionMarks Marks;
  if (Dictionary.substr(0, 2) != "<<") return Marks;
  bool Named = false, CryptFilters = false, HasV = false, HasO = false, HasU = false;
  int32_t FilterNumber = -1, FilterGeneration = 0;
  const auto Take = [&](const TDictionaryEntryScan::TEntry& E, bool Whole) {
    if (E.Key.size() > TDictionaryEntryScan::kLongestKey) return;
    const std::string Key = NameFromWritten(E.Key);
    const size_t From = std::min(static_cast<size_t>(E.KeyStart) + 1 + E.Key.size(), Dictionary.size());
    const size_t To = Whole ? std::clamp(static_cast<size_t>(E.ValueEnd), From, Dictionary.size()) : Dictionary.size();
    const std::string_view Value = Dictionary.substr(From, To - From);
    if (Key == "Filter") {
      std::string Handler;
      Named = NamesSecurityHandler(Value, Handler) || Named;
      if (Marks.Handler.empty() || Named) Marks.Handler = Handler;
      int32_t N = 0, G = 0;
      if (ReadReference(Value, N, G)) {
        FilterNumber = N;
        FilterGeneration = G;
      }
    } else if (Key == "CF" || Key == "StmF" || Key == "StrF") {
      CryptFilters = true;
    } else if (Key == "V") {
      HasV = true;
    } else if (Key == "O") {
      HasO = StartsWithString(Value);
    } else if (Key == "U") {
      HasU = StartsWithString(Value);
    }
  };
  TDictionaryEntryScan Scan;
  Scan.OnEntry = [&](const TDictionaryEntryScan::TEntry& E) { Take(E, true); };
  Scan.Feed(Dictionary.data(), Dictionary.size(), 0);
  if (!Scan.Closed) {
    const TDictionaryEntryScan::TEntry Cut = Scan.Unfinished();
    if (!Cut.Key.empty()) Take(Cut, false);
  }
  Marks.Encryption = Named || CryptFilters || (HasV && HasO && HasU);
  if (!Marks.Encryption && FilterNumber >= 0) {
    Marks.FilterNumber = FilterNumber;
    Marks.FilterGeneration = FilterGeneration;
  }
  return Marks;
}

bool IsEncryptionDictionary(std::string_view Dictionary,
                            const std::function<std::string(int32_t Number, int32_t Generation)>& ObjectValue) {
  const TEncryptionMarks Marks = ReadEncryptionMarks(Dictionary);
  if (Marks.Encryption) return true;
  if (Marks.FilterNumber < 0 || !ObjectValue) return false;
  std::string Handler;
  return NamesSecurityHandler(ObjectValue(Marks.FilterNumber, Marks.FilterGeneration), Handler);
}

std::string UnusableEncryptEntryMessage(int32_t RefNumber) {
  return RefNumber >= 0 ? "the Encrypt entry refers to object " + std::to_string(RefNumber) + ", which is no dictionary"
                        : std::string("the Encrypt entry is no dictionary");
}

}  // namespace pdfbase
