// Character maps. A TVarnettePDFLibraryCMap holds two independent halves: mapping sections that the
// font writer fills by code (character code to Unicode text), and range tables that the CMap program
// parser fills from an embedded Encoding or ToUnicode stream or a predefined CMap, which rendering reads
// to turn character codes into CIDs or Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/objects/Buffer.h"
#include "pdfbase/fonts/CMapToken.h"
#include "pdfbase/fonts/FontData.h"

namespace engine {

class TVarnettePDFLibraryCMapSection {
 public:
  std::vector<uint32_t> Codes;  // ascending
  std::vector<uint8_t> Values;  // ValueSize bytes per code, parallel to Codes
  int32_t Kind = 0;
  int32_t ValueSize = 0;

  // Index of the first entry with this code, -1 when absent.
  int32_t IndexOf(uint32_t Code) const;
};

struct TVarnettePDFLibraryCMapCodeSpace {
  uint32_t Low = 0;
  uint32_t High = 0;
};

struct TVarnettePDFLibraryCMapCIDRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  uint16_t StartCID = 0;
  uint8_t Bytes = 0;  // bytes of the codes as written in hexadecimal, 0 when written otherwise
};

struct TVarnettePDFLibraryCMapBFRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  std::array<uint16_t, 4> Dest{};  // UTF-16 units, 0 where the destination is shorter
};

class TVarnettePDFLibraryCMap {
 public:
  std::vector<std::unique_ptr<TVarnettePDFLibraryCMapSection>> Sections;
  std::vector<TVarnettePDFLibraryCMapCodeSpace> CodeSpaceRanges;
  std::vector<TVarnettePDFLibraryCMapCIDRange> CIDRanges;
  std::vector<TVarnettePDFLibraryCMapBFRange> BFRanges;
  std::string Name;
  bool IsIdentity = false;
  uint8_t CMapKind = 0;  // 0 undeclared, 2 a CID map (CMapType 0 or 1), 1 a Unicode map (CMapType 2)
  bool HasOneByteCodes = false;
  int32_t ParentIndex = -1;
  std::string UseCMapName;
  bool Predefined = false;  // one of the built-in CMaps, loaded by its name

  TVarnettePDFLibraryCMap() = default;
  virtual ~TVarnettePDFLibraryCMap();
  TVarnettePDFLibraryCMap(const TVarnettePDFLibraryCMap&) = delete;
  TVarnettePDFLibraryCMap& operator=(const TVarnettePDFLibraryCMap&) = delete;
  // A CMap of its own with the same mappings, ranges and names.
  std::unique_ptr<TVarnettePDFLibraryCMap> Copy() const;

  // ---- mapping sections
  void AddMapping(int32_t Kind, uint32_t Code, const std::vector<uint8_t>& Values);
  bool MapCode(int32_t Kind, uint32_t Code, std::vector<uint8_t>& Values) const;
  uint16_t LookupWord(int32_t Kind, uint32_t Code) const;
  bool HasCode(int32_t Kind, uint32_t Code) const;
  void AddCodeSpaceRange(uint32_t Low, uint32_t High, int32_t ByteCount);
  void SetIdentity() { IsIdentity = true; }

  // ---- range tables
  // Values start at 0. Identity: the code itself. A CID map with CID ranges: 1 and the CID of the first
  // range holding the code, else -1. Otherwise the first BF range holding the code that gives a non-zero
  // unit: the number of units up to the last non-zero one, else -1.
  int32_t MapRange(uint32_t Code, std::array<uint16_t, 4>& Values) const;
  // The CID of the one-byte code Code: the first CID range written with one-byte codes that holds it,
  // -1 when none does. MapRange cannot tell <20> from <0020>; a CMap may map both.
  int32_t MapOneByteCode(uint32_t Code) const;

 private:
  // Look-up indexes over the range tables, rebuilt when ranges were added since the last look-up.
  // Entries are sorted by Low with the largest High of every entry up to them, so a look-up visits only
  // the ranges that can hold the code; among those the one earliest in the program answers.
  struct TRangeIndex {
    std::vector<uint32_t> Low, MaxHigh, Order;
    size_t Built = SIZE_MAX;
  };
  mutable TRangeIndex cidIndex_, bfIndex_;
  template <class Range>
  static void BuildIndex(const std::vector<Range>& Ranges, TRangeIndex& Index);
  template <class Range, class Accept>
  static int64_t FirstHolding(const std::vector<Range>& Ranges, TRangeIndex& Index, uint32_t Code, Accept accept);
};

// Reads a CMap program. Malformed entries are dropped one by one; nothing raises for bad data.
class TVarnettePDFLibraryCMapParser {
 public:
  TVPLBuffer* Buffer = nullptr;
  TVarnettePDFLibraryCMap* CMap = nullptr;

  // Reads from Buffer's position to its end or "endcmap"; the caller owns the result.
  std::unique_ptr<TVarnettePDFLibraryCMap> Parse(TVPLBuffer& ABuffer);

 private:
  std::string_view data_;
  size_t pos_ = 0;
  std::string_view ReadToken();
  void AddBFRange(std::string_view Low, std::string_view High, std::string_view Dest);
  void AddCIDRange(std::string_view Low, std::string_view High, std::string_view CID);
};

// Parses Text as a CMap program from an in-memory buffer. Name is not stored.
std::unique_ptr<TVarnettePDFLibraryCMap> ParseCMapText(const std::string& Name, const std::string& Text);

using pdfbase::ParseTokenValue;

// The 165 predefined CMap names; entry i (from 0) is the RCDATA resource 11001 + i.
constexpr int32_t PredefinedCMapCount = 165;
using pdfbase::fontdata::PredefinedCMapNames;
constexpr int32_t PredefinedCMapResourceBase = 11000;
// 1-based position in the predefined list, 0 when Name is not predefined.
int32_t PredefinedCMapNumber(const std::string& Name);
// The inflated program text of a predefined CMap, empty when the name is unknown.
std::string LoadPredefinedCMapText(const std::string& Name);
// A predefined CMap read from its program (its parent not looked up), null when the name is unknown.
// Each program is read once for the process, on whichever thread asks first: the pages of a long
// document cut into one-page documents would otherwise read the same program once a page. Callers
// get copies of their own.
std::unique_ptr<TVarnettePDFLibraryCMap> PredefinedCMap(const std::string& Name);

}  // namespace engine
