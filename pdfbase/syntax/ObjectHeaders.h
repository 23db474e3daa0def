// The scan both libraries rebuild a damaged file's object index by: the file's objects ("N G obj"
// headers) in file order, the encryption dictionaries among them, and the file's last trailer. A
// file whose trailer is lost keeps its encryption dictionary as an object; without a trailer that
// names it, the file's key cannot be made, and a reader that took the file as plain would read and
// write its encrypted strings and streams as they stand.
//
// What stands inside a stream's data is no part of the file's own structure: a PDF attached
// uncompressed, a content stream that quotes one, pixels that happen to spell one. The scan takes
// as objects only the headers outside the data of the streams of the objects it took, and never
// takes a trailer or an encryption dictionary from inside such data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"

namespace pdfbase {

class TScanBytes;

struct TScannedHeader {
  int32_t Number = 0;      // -1 when its digits do not fit 32 bits
  int32_t Generation = 0;  // -1 likewise
  int64_t Offset = 0;      // the first digit of the object number
};

// An encryption dictionary (IsEncryptionDictionary) the scan found outside every stream's data.
struct TFoundEncryptionDictionary {
  // The object whose value it is; Number -1 when it stands after an object's value or before the
  // first object (its own header damaged beyond recognition).
  TScannedHeader Object{-1, -1, -1};
  int64_t At = 0;       // its "<<"
  std::string Handler;  // the name its Filter gives, empty when none
};

class TObjectHeaderScan {
 public:
  // Each object's header as it is taken, in file order.
  std::function<void(const TScannedHeader&)> OnHeader;
  // Bytes of a trailer dictionary kept whole; a longer one keeps the entries that fit.
  int64_t MaxTrailerSize = int64_t(1) << 20;

  // After Scan: the encryption dictionaries, in file order. Objects inside object streams are not
  // looked into: an encryption dictionary is never encrypted, so it never stands in one.
  std::vector<TFoundEncryptionDictionary> EncryptionDictionaries;
  // After Scan: "<<" ... ">>" of the dictionary after the file's last "trailer" keyword outside
  // every stream's data and every string and comment (one left open up to the next header or the
  // end of the file hides nothing), taken whole (nested dictionaries do not cut it short); empty
  // when none.
  // A trailer longer than MaxTrailerSize, or cut by the file's end, keeps the entries that fit.
  std::string TrailerText;
  // After Scan: why the file cannot be read as that trailer says, empty when it can: when it names
  // Encrypt but its file identifier, or the Encrypt entry itself, was among the entries left out,
  // the file's keys cannot be made and its bytes must not be taken as plain.
  std::string TrailerProblem;

  // Scans Stream whole from its first byte. A header is white space, digits, white space, digits,
  // white space and "obj", all of it from the white space before the object number to the "j"
  // within the 50 bytes from 47 before the "o" to 2 after it. The data of a stream (an object's
  // dictionary followed by "stream") run for its Length, given directly or by reference, when
  // "endstream" stands there; else up to the first "endstream" or "endobj" before the next header,
  // so that a stream whose Length is wrong never hides an object. Stream errors pass to the caller;
  // the headers found up to them have been given.
  void Scan(platform::TStream& Stream);
  // After Scan: Pos lies inside the data of a stream of an object taken.
  bool InStreamData(int64_t Pos) const;

 private:
  // Keyword: the last "trailer" keyword the walk over the objects took, -1 when none.
  void FindTrailer(TScanBytes& Bytes, int64_t Keyword);
  void KeepTrailerEntries(TScanBytes& Bytes, int64_t Open);

  std::vector<std::pair<int64_t, int64_t>> streamData_;  // [first byte, end) in file order
};

// Of the headers a scan found for one object number (an update's new version after the old one, a
// stray copy), the one an index rebuilt from the scan takes: the last in file order, as a later
// update replaces what stands before it. Numbers holds each header's object number in file order
// (negative for a header whose number is unusable); the result says header by header whether the
// index takes it. Every reader of either library that rebuilds an index takes these headers and no
// others, so that an object defined twice is one object, the same one, on every road.
std::vector<bool> HeadersARebuiltIndexTakes(const std::vector<int32_t>& Numbers);

// Why a file whose index was rebuilt by a scan that found Dictionary, an encryption dictionary, and
// no trailer naming one, is refused.
std::string OrphanEncryptionDictionaryMessage(const TFoundEncryptionDictionary& Dictionary);

}  // namespace pdfbase
