// The scan that rebuilds a damaged file's object index (pdfbase's TObjectHeaderScan): the objects'
// "N G obj" headers in file order, the encryption dictionaries among them, and the text of the last
// trailer dictionary, none of them from inside a stream's data. The document turns the findings
// into TPDFXRefEntry records; nothing here parses objects, and of repeated headers of one number
// the index takes the one pdfbase::HeadersARebuiltIndexTakes names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdfbase/syntax/ObjectHeaders.h"
#include "platform/rtl/Classes.h"

namespace engine {

class TPDFDictionary;

class TVPLRawAnalyser {
 public:
  int32_t Count = 0;                   // headers found
  std::vector<int32_t> ObjectNumbers;  // object number of header i (-1 when too long for 32 bits)
  std::vector<int32_t> Generations;    // generation of header i (-1 when too long for 32 bits)
  std::vector<int64_t> Offsets;        // position of the first digit of header i's object number
  std::string TrailerText;             // "<<" ... ">>" of the last trailer; empty when none
  // Why the file cannot be read as its last trailer says, empty when it can: a trailer too long to
  // keep whole (or cut by the file's end) keeps the entries that fit, and when it names Encrypt but
  // its file identifier, or the Encrypt entry itself, was among those left out, the file's keys
  // cannot be made and its bytes must not be taken as plain.
  std::string TrailerProblem;
  // The encryption dictionaries the scan found, in file order: a reader whose trailer does not name
  // Encrypt refuses the file when there is one (EncryptionDictionaryProblem).
  std::vector<pdfbase::TFoundEncryptionDictionary> EncryptionDictionaries;

  TVPLRawAnalyser() = default;

  // Scans the whole stream from its first byte. Stream errors pass to the caller.
  void Analyse(platform::TStream& Stream);

  // 0 for an index outside 0 .. Count - 1.
  int32_t GetObjectNumber(int32_t Index) const;
  int32_t GetGeneration(int32_t Index) const;
  int64_t GetOffset(int32_t Index) const;

 private:
  void AddHeader(int32_t ObjectNumber, int32_t Generation, int64_t Offset);
};

// The findings of one scan (TVPLRawAnalyser) by object number: where both readers look for an
// object whose cross-reference row misses it, and the index the direct-access reader builds when
// the cross-reference chain cannot be read.
class TPDFHeaderScan {
 public:
  struct THeader {
    int32_t Number;
    int32_t Generation;
    int64_t Offset;  // the first digit of the header's object number
    int64_t End;     // the next header's offset, or the end of the data
    bool Taken;      // the object of its number in an index rebuilt from the scan
  };
  std::string TrailerText;                                                  // as the analyser found it
  std::string TrailerProblem;                                               // as the analyser found it
  std::vector<pdfbase::TFoundEncryptionDictionary> EncryptionDictionaries;  // as the analyser found them

  // Scans the whole stream (once; later calls do nothing). Stream errors pass to the caller.
  void Build(platform::TStream& Stream);
  bool Built() const { return built_; }
  // The last header of Number with Generation, else the last of Number with any generation
  // (headers nearer the end of the file belong to later updates); nil when none.
  const THeader* Find(int32_t Number, int32_t Generation) const;
  // Every header with a usable number and generation, by number, file order within a number.
  const std::vector<THeader>& Headers() const { return headers_; }

 private:
  std::vector<THeader> headers_;
  bool built_ = false;
};

// Why a file whose index a scan rebuilt is refused although its trailer (Trailer, nil when none)
// names no Encrypt: the scan found an encryption dictionary no trailer left in the file names, so
// the file is encrypted and its key cannot be made. Empty when the trailer names Encrypt or the
// scan found none.
std::string EncryptionDictionaryProblem(const std::vector<pdfbase::TFoundEncryptionDictionary>& Found,
                                        TPDFDictionary* Trailer);

}  // namespace engine
