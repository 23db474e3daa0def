// CMaps of composite fonts: the tokenizer of CMap programs, the parser that turns a program into its
// system information, code space, ranges and single codes, and TvnPDCMap, which loads an encoding
// CMap with its UCS2 companion and decodes the codes of a string. Predefined CMaps come from the
// built-in set only: no name from a file ever reaches the file system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objlib/cos/objects/Root.h"

namespace objlib {

// Tokens of a CMap program. Comments and white space are skipped; "<<" and ">>" are tokens of their
// own (a dictionary), "<...>" a hex string without its white space, "(...)" a string as written.
class TvnPSTokenizer {
 public:
  static constexpr size_t MaxTokenLength = 256;

  explicit TvnPSTokenizer(std::string_view Data) : data_(Data) {}

  // The next token, cut to MaxTokenLength bytes (the rest of it is skipped); false at the end.
  bool NextToken(std::string& Token);
  // The next byte, or -1 at the end.
  int ReadByte() { return pos_ < data_.size() ? static_cast<uint8_t>(data_[pos_++]) : -1; }
  int PeekByte() const { return pos_ < data_.size() ? static_cast<uint8_t>(data_[pos_]) : -1; }

 private:
  void Append(std::string& Token, char C) const {
    if (Token.size() < MaxTokenLength) Token.push_back(C);
  }
  std::string_view data_;
  size_t pos_ = 0;
};

// Codes Low..High map to Value, Value + 1, ...
struct TvnCIDRange {
  uint32_t High = 0;
  uint32_t Low = 0;
  uint32_t Value = 0;
};

struct TvnCIDCode {
  uint32_t Value = 0;
  uint32_t Code = 0;
};

// A code-space range: codes of Bytes bytes whose every byte lies within the bytes of Low and High.
struct TvnCodeSpaceRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  uint8_t Bytes = 1;
};

class TvnPDCMapParser : public TvnObject {
 public:
  // Parses the whole program; ends at "endcmap" or at the end of the data. An entry with a
  // token that is no number where a number belongs is dropped.
  explicit TvnPDCMapParser(std::string_view Program);

  // The value of Code: the last single code equal to it, else LookupRange; -1 when unmapped.
  int64_t Lookup(uint32_t Code) const;
  // The last range that holds Code gives Code - Low + Value; -1 when none does.
  int64_t LookupRange(uint32_t Code) const;

  std::string Ordering;
  std::string Registry;
  std::string Supplement;
  int32_t WMode = 0;
  std::vector<TvnCIDRange> Ranges;
  std::vector<TvnCIDCode> Codes;
  std::vector<TvnCodeSpaceRange> CodeSpaceRanges;
  std::string UseCMap;  // the parent named by "usecmap", without its "/"
  bool Complete = false;

 private:
  void ParseRanges(TvnPSTokenizer& Tokens);
  void ParseCodes(TvnPSTokenizer& Tokens);
  void ParseCodeSpace(TvnPSTokenizer& Tokens);
  void BuildIndexes();
  // Look-up indexes: codes and ranges (by Low) in sorted order with program order kept among
  // equals, and the largest High of every range up to each.
  std::vector<uint32_t> codeOrder_;
  std::vector<uint32_t> rangeOrder_;
  std::vector<uint32_t> rangeMaxHigh_;
};

// One code of a string as a CMap reads it.
struct TvnCMapCode {
  uint32_t Code = 0;     // the bytes' value
  uint32_t CID = 0;      // the encoding's CID (0 when unmapped); the code itself for Identity
  int64_t Unicode = -1;  // the UCS2 companion's value of the CID, -1 when it has none
  int32_t BytesUsed = 1;
};

class TvnPDCMap : public TvnObject {
 public:
  // A built-in CMap by name (the Identity names need no program); null for any other name.
  static std::unique_ptr<TvnPDCMap> Load(const std::string& Name, const std::string& UCS2Name);
  // The program of an embedded CMap stream; a parent it names with usecmap is taken from the
  // built-in set.
  static std::unique_ptr<TvnPDCMap> CreateFromStream(std::string_view Program, const std::string& UCS2Name,
                                                     const std::string& Name = "Custom");

  // The code that starts at byte Index (from 0) of Text, which must lie inside it. Its length follows
  // the code-space ranges (one to four bytes; one when there are none; two for Identity).
  TvnCMapCode DecodeCode(std::string_view Text, size_t Index) const;
  // The CID of the code at Index, or its Unicode value when the companion has one and NoUnicode is
  // false.
  int64_t Decode(std::string_view Text, size_t Index, bool NoUnicode, int32_t& BytesUsed) const;
  // The CID of a code as the encoding (and its parents) maps it; -1 when unmapped.
  int64_t LookupCID(uint32_t Code) const;

  bool IsIdentity() const { return chain_.empty(); }
  const TvnPDCMapParser* GetEncoding() const { return chain_.empty() ? nullptr : chain_.front().get(); }
  const TvnPDCMapParser* GetUnicode() const { return Unicode.get(); }

  std::string Name;
  std::string UCS2Name;
  uint8_t WMode = 0;
  std::shared_ptr<const TvnPDCMapParser> Unicode;

 private:
  TvnPDCMap() = default;
  void SetEncoding(std::shared_ptr<const TvnPDCMapParser> Encoding);
  // The encoding and the parents it names, nearest first.
  std::vector<std::shared_ptr<const TvnPDCMapParser>> chain_;
  std::vector<TvnCodeSpaceRange> codeSpace_;
};

// The parsed program of a built-in CMap, shared by every document (a cache behind a mutex); null
// for a name outside the built-in set.
std::shared_ptr<const TvnPDCMapParser> BuiltInCMapParser(const std::string& Name);

}  // namespace objlib
