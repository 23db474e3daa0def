// Repairs that the document load and the direct-access reader both make, each done and recorded
// by one function so that both readers say the same about the same damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/objects/Structure.h"
#include "pdfbase/syntax/ObjectHeaderAt.h"

namespace engine {

class TPDFFileBytes;

enum class TStreamLengthRepair : uint8_t {
  NoUsableLength,  // Length missing, not a number or negative: the data run up to "endstream"
  WrongLength,     // "endstream" is not where Length says: the data end where it is
  NoEndStream,     // no "endstream" at all (a cut file): the declared bytes that exist are the data
};

enum class TIndexRepair : uint8_t {
  ShiftedNumbering,   // a table numbered from 1 instead of 0: its rows are taken one number lower
  OffsetsFromHeader,  // bytes before the header: the index's offsets count from the header
};

// Records a repair of the cross-reference index. Offset: the table's position for
// ShiftedNumbering, the header's for OffsetsFromHeader.
void RecordIndexRepair(TPDFDiagnostics* Sink, TIndexRepair Repair, int64_t Offset);

// Records a stream whose data were found by its "endstream" instead of its Length. Declared is the
// Length as the file gives it (empty when none is usable), Taken the byte count the reader took;
// Offset is where the stream's data start (-1 when not in the file).
void RecordStreamLengthRepair(TPDFDiagnostics* Sink, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                              TStreamLengthRepair Repair, const std::string& Declared, int64_t Taken);

// Where a stream's data stand in the text that holds its object, and what had to be repaired.
struct TStreamExtent {
  size_t Start = 0;
  size_t Size = 0;
  bool Repaired = false;
  TStreamLengthRepair Repair = TStreamLengthRepair::WrongLength;
  std::string Declared;  // the Length as the file gives it, empty when none is usable
};

// Finds the data of a stream whose value starts at ValueStart in Text (just after its header) and
// whose dictionary the parser read up to DictEnd; the object's own bytes end near ObjectEnd. Length
// is the dictionary's Length, its reference already followed (nullptr when missing or
// unreachable). EndStreams, when given, lists every "endstream" position of Text in order; else
// Text is searched. It is asked for only when the Length does not end the data (a sound stream
// costs no search). False when no "stream" keyword belongs to the object (pdfbase's
// FindStreamKeyword: the first token after the dictionary's ">>"), or when neither Length nor any
// "endstream" bounds the data.
// Text is a std::string or a document's TPDFFileBytes, as for the header readers below.
template <class TText>
bool LocateStreamData(const TText& Text, size_t ValueStart, size_t DictEnd, size_t ObjectEnd, TPDFObject* Length,
                      const std::function<const std::vector<size_t>&()>& EndStreams, TStreamExtent& Out);

// Records the repair LocateStreamData made, if any; Offset is where the data start (-1 when not in
// the file).
void RecordStreamExtentRepair(TPDFDiagnostics* Sink, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                              const TStreamExtent& Extent);

// Where both libraries' readers look for an object's header before they scan the file for it.
using pdfbase::FindObjectHeaderNear;
using pdfbase::kHeaderNearBefore;
using pdfbase::ReadObjectHeaderAt;

// Decodes object stream Stream (object Number) into Data. Data that do not decode leave Data empty,
// so every object inside reads as null; that, and a decode stopped at the size limit, is recorded.
// Out of memory passes to the caller.
void DecodeObjectStream(TPDFStream& Stream, int32_t Number, int32_t Generation, int64_t Offset, std::string& Data,
                        const TPDFRefResolver& Resolver, TPDFDiagnostics* Sink);

// Where each object of a decoded object stream stands, as the stream's header of number and
// offset pairs says.
struct TObjectStreamIndex {
  bool Valid = false;  // Type ObjStm, N above 0, First not negative, and N pairs in the header
  int64_t First = 0;
  int64_t N = 0;
  std::vector<int64_t> Numbers;  // object number per index (-1 when not a number)
  std::vector<int64_t> Starts;   // offset relative to First per index
  // Object number -> its first index, made when an object is first not where its row says.
  mutable std::unordered_map<int64_t, int64_t> IndexOf;
  mutable bool IndexOfMade = false;
};

// Reads the header of the object stream whose dictionary is Dict and whose decoded data are Data.
void ReadObjectStreamIndex(TPDFDictionary* Dict, const std::string& Data, TObjectStreamIndex& Out);

// The bytes of object Number in Data, which the cross-reference index puts at position Hint: the
// header's pair at Hint when it names the object, else the header's first pair that does, as the
// header alone says where its objects are. False, with the reason in Why, when the header is not
// usable or does not list the object.
bool ObjectStreamText(const TObjectStreamIndex& Index, const std::string& Data, int64_t Hint, int32_t Number,
                      std::string& Text, std::string& Why);
// The same bytes as a view into Data, for a reader that only looks at them.
bool ObjectStreamSpan(const TObjectStreamIndex& Index, const std::string& Data, int64_t Hint, int32_t Number,
                      std::string_view& Text, std::string& Why);

}  // namespace engine
