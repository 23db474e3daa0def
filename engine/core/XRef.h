// Reading a file's cross-reference information: where it starts (startxref), classic tables with
// their trailers, cross-reference streams, hybrid files and the chain of older sections named by
// Prev. The reader keeps nothing: rows and trailers go to its owner through events, and the owner
// chooses among rows (TPDFXRefCollector holds the document's rule).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Extra.h"
#include "platform/rtl/Classes.h"

namespace engine {

// One entry of a document's object index.
struct TPDFXRefEntry {
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;  // 0 for an object inside an object stream
  int64_t Offset = 0;      // position of the "N G obj" header; 0 inside an object stream
  bool InUse = false;      // True for every stored entry
  int32_t StreamObjectNumber = 0;
  int32_t StreamIndex = 0;
  bool Compressed = false;  // the object lies inside an object stream
};

// One row: Kind 'n' (in use: Offset is the header's position), 'f' (free), 'c' (compressed:
// Offset is the object stream's number, Generation the index in it), ' ' (a stream row of an
// unknown type) or, from a table, whatever byte stood in the kind column.
using TPDFXRefEntryEvent = std::function<void(int32_t ObjectNumber, int32_t Generation, int64_t Offset, char Kind)>;
// One trailer, written back as PDF text.
using TPDFXRefTrailerEvent = std::function<void(const std::string& TrailerText)>;
// A section at Offset is about to be read; -Offset when it failed.
using TPDFXRefSectionEvent = std::function<void(int64_t Offset)>;

class TPDFDiagnostics;

class TPDFXRefReader {
 public:
  platform::TStream* Stream;  // not owned
  TPDFXRefEntryEvent OnEntry;
  TPDFXRefTrailerEvent OnTrailer;
  TPDFXRefSectionEvent OnSection;
  bool IsXRefStream = false;  // some section was read as a cross-reference stream
  int64_t LastPrev = -1;      // the Prev of a table trailer followed last
  int64_t BaseOffset = 0;     // added to every position read
  // Where a section chain that comes back to a section still being read is recorded; nil: nowhere.
  TPDFDiagnostics* Diagnostics = nullptr;

  explicit TPDFXRefReader(platform::TStream& AStream) : Stream(&AStream) {}

  // The offset written after the last "startxref"; 0 when none is found.
  int64_t FindStartXRef();
  // Reads the section at Offset and every section it names through XRefStm and Prev; True when
  // the whole Prev chain was read. Each section is read at most once: a chain that comes back to a
  // section whose chain is still being read (a loop) fails.
  bool ReadSection(int64_t Offset);
  // Count bytes from BaseOffset + Offset (a negative sum counts as 0), clipped to the stream's end.
  std::string ReadAt(int64_t Count, int64_t Offset);

 private:
  struct TNext {  // what one section names after its own rows
    bool HasXRefStm = false;
    int64_t XRefStm = 0;
    bool HasPrev = false;
    int64_t Prev = 0;
  };
  // Bytes the current chain may still read: eight times the data plus 64 MiB, far above what a
  // real file needs, so hostile chains end instead of reading the same bytes without end.
  bool budgetActive_ = false;
  bool budgetExhausted_ = false;
  int64_t budget_ = 0;
  int64_t DataSize();
  bool ReadOneSection(int64_t Offset, TNext& Next);
  bool ReadTable(int64_t P, TNext& Next);
  bool ReadTrailer(int64_t P, TNext& Next);
  bool ReadXRefStream(int64_t P, TNext& Next);
  int64_t SearchBackward(const std::string& Needle, int64_t End, int64_t Overlap);
  int64_t FindForward(const std::string& Needle, int64_t From);
};

// The document's choice among rows: per object number the first in-use or compressed row wins
// (rows arrive newest section first); free rows and rows of other kinds are not stored and do not
// block an older row.
class TPDFXRefCollector {
 public:
  std::vector<TPDFXRefEntry> Entries;
  TVPLSortedUniqueIntegerList Numbers;

  void AddRow(int32_t ObjectNumber, int32_t Generation, int64_t Offset, char Kind);
  // Hands the rows of a reader to this collector.
  void Attach(TPDFXRefReader& Reader);
};

}  // namespace engine
