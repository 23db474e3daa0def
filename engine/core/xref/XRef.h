// Reading a file's cross-reference information: where it starts (startxref), classic tables with
// their trailers, cross-reference streams, hybrid files and the chain of older sections named by
// Prev. The reader keeps nothing: rows and trailers go to its owner through events, and the owner
// chooses among rows by one rule (TPDFXRefRowRule), the same for every reader of the index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/text/Extra.h"
#include "platform/graphics/PixelMemory.h"
#include "platform/rtl/Classes.h"

namespace engine {

// One entry of a document's object index.
// The flags come last, together: a big file's index holds a row per object, 32 bytes each.
struct TPDFXRefEntry {
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;  // 0 for an object inside an object stream
  int64_t Offset = 0;      // position of the "N G obj" header; 0 inside an object stream
  int32_t StreamObjectNumber = 0;
  int32_t StreamIndex = 0;
  bool InUse = false;       // True for every stored entry
  bool Compressed = false;  // the object lies inside an object stream
};

// The rows of an index. A big file has a row per object, tens of thousands, written once: their
// memory comes in huge pages from the size of one up (see PixelMemory.h).
using TPDFXRefEntries = std::vector<TPDFXRefEntry, platform::TPixelAllocator<TPDFXRefEntry>>;
constexpr size_t kIndexRowsMapFrom = size_t(2) << 20;
inline TPDFXRefEntries NewXRefEntries() {
  return TPDFXRefEntries(platform::TPixelAllocator<TPDFXRefEntry>(kIndexRowsMapFrom));
}
// Room for Count elements of Size bytes, raised to whole huge pages from half of one up: only the
// whole huge pages of a block are backed by them, and the rest of a last one, or a block of one or
// two megabytes kept on the heap, would be touched a small page at a time, hundreds of faults that
// cost more than the room a huge page holds beyond the rows.
inline size_t RoomInHugePages(size_t Count, size_t Size) {
  if (Size == 0 || Count > (size_t(1) << 40) / Size || Count * Size < kIndexRowsMapFrom / 2) return Count;
  const size_t Bytes = (Count * Size + kIndexRowsMapFrom - 1) / kIndexRowsMapFrom * kIndexRowsMapFrom;
  return (Bytes + Size - 1) / Size;
}
// Makes room in an index's rows for Ahead more that a section announces: as many as its data can
// really hold, so the room is never more than a few times the decoded bytes; past a few million rows
// the list grows as it goes. The room at least doubles when it grows: a file of many small sections
// must not move the list once a section.
template <class TRows>
void MakeRoomForRows(TRows& Rows, int64_t Ahead) {
  const size_t Need = Rows.size() + static_cast<size_t>(std::clamp<int64_t>(Ahead, 0, int64_t(1) << 22));
  if (Need > Rows.capacity())
    Rows.reserve(RoomInHugePages(std::max(Need, Rows.capacity() * 2), sizeof(typename TRows::value_type)));
}

// One row: Kind 'n' (in use: Offset is the header's position), 'f' (free), 'c' (compressed:
// Offset is the object stream's number, Generation the index in it), ' ' (a stream row of an
// unknown type) or, from a table, whatever byte stood in the kind column.
using TPDFXRefEntryEvent = std::function<void(int32_t ObjectNumber, int32_t Generation, int64_t Offset, char Kind)>;
// One trailer, written back as PDF text.
using TPDFXRefTrailerEvent = std::function<void(const std::string& TrailerText)>;
// At most Rows rows of one section follow: room for them can be made at once.
using TPDFXRefRowsEvent = std::function<void(int64_t Rows)>;
// A section at Offset is about to be read; -Offset when it failed.
using TPDFXRefSectionEvent = std::function<void(int64_t Offset)>;
// The rows that follow belong to an older update (a section reached through Prev), not to the
// update whose table named the section through XRefStm.
using TPDFXRefUpdateEvent = std::function<void()>;

class TPDFDiagnostics;

class TPDFXRefReader {
 public:
  platform::TStream* Stream;  // not owned
  TPDFXRefEntryEvent OnEntry;
  TPDFXRefRowsEvent OnRowsAhead;
  TPDFXRefTrailerEvent OnTrailer;
  TPDFXRefSectionEvent OnSection;
  TPDFXRefUpdateEvent OnOlderUpdate;
  bool IsXRefStream = false;  // some section was read as a cross-reference stream
  int64_t LastPrev = -1;      // the Prev of a table trailer followed last
  int64_t BaseOffset = 0;     // added to every position read
  // Where a section chain that comes back to a section still being read is recorded; nil: nowhere.
  TPDFDiagnostics* Diagnostics = nullptr;

  explicit TPDFXRefReader(platform::TStream& AStream) : Stream(&AStream) {}

  // The offset the data's last "startxref" gives (pdfbase::FindStartXRef); 0 when none is found.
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
  // The bytes that ReadAt(Count, Offset) gives, taken from the budget without reading them: their
  // number, and in Position where they start in the stream.
  int64_t Claim(int64_t Count, int64_t Offset, int64_t& Position);
  // Up to Count bytes of the stream from Position into Out (fewer where it ends), outside the budget.
  size_t ReadRaw(int64_t Position, char* Out, size_t Count);
  bool ReadOneSection(int64_t Offset, TNext& Next);
  bool ReadTable(int64_t P, TNext& Next);
  bool ReadTrailer(int64_t P, TNext& Next);
  bool ReadXRefStream(int64_t P, TNext& Next);
  int64_t FindForward(const std::string& Needle, int64_t From);
};

// Which row of an object number counts, for every reader of the index (the file format's rule).
// Rows arrive newest update first. Within one update (a table and the stream its XRefStm names)
// the first in-use or compressed row of a number wins; a free row there leaves the number to the
// rest of its own update (a hybrid file's table marks its compressed objects free) and hides it
// from every older update, so an object deleted by an update stays deleted. Rows of other kinds
// neither take a number nor hide it.
class TPDFXRefRowRule {
 public:
  // True when the row decides its number: the caller stores it. Free rows never are stored.
  bool Take(int32_t ObjectNumber, char Kind);
  // The rows that follow come from an older update.
  void BeginOlderUpdate();
  // Numbers freed by a newer update whose older rows were hidden.
  int64_t HiddenRows() const { return hidden_; }

 private:
  TVPLSortedUniqueIntegerList decided_;  // taken, or freed by a newer update
  std::vector<int32_t> freed_;           // freed in the current update
  int64_t hidden_ = 0;
};

// The document's index: one TPDFXRefEntry per number that the row rule lets a row decide.
class TPDFXRefCollector {
 public:
  TPDFXRefEntries Entries = NewXRefEntries();
  TPDFXRefRowRule Rule;

  void AddRow(int32_t ObjectNumber, int32_t Generation, int64_t Offset, char Kind);
  // Hands the rows of a reader to this collector.
  void Attach(TPDFXRefReader& Reader);
};

}  // namespace engine
