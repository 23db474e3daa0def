// The cross-reference table of one document. Reading: finds "startxref", reads the chain of
// sections (classic tables and cross-reference streams, linked by Prev and XRefStm), keeps the
// newest trailer and fetches objects by number, from their file offset or out of an object stream.
// Writing: each indirect object written takes the next number (Size + 1) and registers where its
// header starts; WriteXRef writes the section. Offsets are 64-bit.
//
// Rows are held as the file gives them: a header that announces two billion rows allocates nothing,
// and numbers far apart are kept sparse. A chain of sections that comes back to an offset already
// read ends there.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "objlib/cos/objects/Root.h"
#include "pdfbase/syntax/ObjectHeaders.h"

namespace platform {
class TStream;
}  // namespace platform

namespace objlib {

class TvnPDBaseObject;
class TvnPDDictionary;
class TvnPDObjectResolver;
class TvnBaseStream;
class TvnStream;
class TvnObjectStream;
class TvnPDParser;

// One row: type 0 free, 1 in use at Offset, 2 inside object stream Offset at index GenNum.
class TvnPDXRefEntry : public TvnObject {
 public:
  TvnPDXRefEntry() = default;
  TvnPDXRefEntry(int64_t AOffset, int32_t AGenNum, uint8_t AInUse) : Offset(AOffset), GenNum(AGenNum), InUse(AInUse) {}
  int64_t GetOffset() const { return Offset; }
  void SetOffset(int64_t Value) { Offset = Value; }
  int32_t GetGenNum() const { return GenNum; }
  void SetGenNum(int32_t Value) { GenNum = Value; }
  uint8_t GetInUse() const { return InUse; }
  void SetInUse(uint8_t Value) { InUse = Value; }

  int64_t Offset = -1;
  int32_t GenNum = -1;
  uint8_t InUse = 0;
};

class TvnPDXRef : public TvnObject {
 public:
  struct TRow {
    int64_t Offset = -1;
    int32_t GenNum = -1;
    uint8_t InUse = 0;
  };

  // A writing table.
  TvnPDXRef();
  // A reading table over Stream (not owned), resolving through Doc.
  TvnPDXRef(TvnPDObjectResolver* ADoc, TvnBaseStream* AStream);
  ~TvnPDXRef() override;
  TvnPDXRef(const TvnPDXRef&) = delete;
  TvnPDXRef& operator=(const TvnPDXRef&) = delete;

  // FindStartXRef, then every section of the chain; false when a section failed (rows read stay).
  // A chain that breaks (a Prev that is no offset or leads to no section, an XRefStm that leads to
  // no section, a section that cannot be read to its end) is damaged: the rows of the objects it
  // lost come from a scan of the file (the rows read stay), which the diagnostics record; when there
  // is no startxref, or the first section gives no trailer, the index and the trailer are the ones
  // the scan finds (an empty trailer when it finds none), as the engine's readers take them. Raises
  // ExInvalidPDFFile for an empty file and for a damaged file whose scan finds an encryption
  // dictionary that the trailer does not name, or a trailer that cannot be used.
  bool Read(bool LatestRevision);
  // The offset of the newest section; both flags give the plain search of the file's end.
  int64_t FindStartXRef(bool LatestRevision);
  // One section at Pos; true when it names a further one (Pos then holds it).
  bool ReadSection(int64_t& Pos);
  // The object as a new object owned by the caller; an error object when it cannot be read.
  std::unique_ptr<TvnPDBaseObject> Fetch(int32_t ObjNum);

  int32_t GetSize() const { return size_; }
  void SetSize(int32_t Value) { size_ = Value; }
  int32_t GetFirst() const { return first_; }
  void SetFirst(int32_t Value) { first_ = Value; }
  int64_t GetStartXRef() const { return startXRef_; }
  void SetStartXRef(int64_t Value) { startXRef_ = Value; }
  bool IsModified() const { return modified_; }
  bool IsOk() const { return ok_; }
  // Rows were taken from a scan of the file: the chain of sections was damaged.
  bool IsRebuilt() const { return rebuilt_; }
  // Every row was taken from a scan of the file (no chain of sections gave a trailer, or RebuildWhole).
  bool IsWhollyRebuilt() const { return wholeRebuilt_; }
  // Replaces every row, and the trailer when the scan finds one, by what a scan of the file finds,
  // as the engine's readers do for an index that reads but leads to no page tree; raises as Read
  // does for an encryption dictionary no trailer names.
  void RebuildWhole();
  TvnPDObjectResolver* GetDoc() const { return doc_; }
  // Still owned by the table; null until a section was read.
  TvnPDDictionary* GetTrailer() const { return trailer_.get(); }
  TvnBaseStream* GetStream() const { return stream_; }
  // Where "%PDF-" stands when bytes come before it (within the first 1024): offsets the file gives
  // count from there, as readers of such files count them. Read finds it; a writer that appends to
  // such a file sets it, so the offsets it registers count from the same place.
  int64_t GetHeaderOffset() const { return headerOffset_; }
  void SetHeaderOffset(int64_t Value) { headerOffset_ = Value; }

  // Copies the entry into row ObjNum; raises ExLimitReached for a number outside 0..MaxObjectNumber.
  void AddEntry(int32_t ObjNum, const TvnPDXRefEntry& Entry);
  // Kept for the writer's sizing; rows are made as they are given, so this allocates nothing.
  void EnsureEntries(int32_t) {}
  // One past the highest number that has a row.
  int32_t GetEntryCount() const { return count_; }
  // Rows held (every row given, free ones included).
  size_t GetRowCount() const { return held_; }
  // Null when the number has no row.
  const TRow* GetEntry(int32_t Index) const;
  // The numbers that have a row, ascending (a walk over rows costs the rows, not the highest number).
  std::vector<int32_t> GetRowNumbers() const;
  // Writes the section (rows First..Size) and records its position in StartXRef; nothing when no
  // row was added.
  void WriteXRef(TvnStream& Stream);

 private:
  TRow* Slot(int32_t Num, bool Create);
  // Stores a row read from the file unless a newer section gave that number one.
  void StoreRow(int32_t Num, const TRow& Row);
  // Stores the rows of the headers a scan found that an index rebuilt from it takes
  // (pdfbase::HeadersARebuiltIndexTakes), each in the place of any row a section gave its number:
  // the engine's readers, which rebuild the whole index once the chain breaks, read the same objects.
  void StoreScannedRows(const std::vector<pdfbase::TScannedHeader>& Headers);
  bool ReadSectionAt(int64_t& Pos, int32_t Depth);
  // The section a few bytes off At, where the engine's readers find one (pdfbase::FindSectionStart);
  // Broken with Why when there is none.
  bool SectionNear(int64_t At, int64_t& Pos, int32_t Depth, const std::string& Why);
  bool ReadXRefTable(int64_t TablePos, int64_t& Pos, int32_t Depth);
  bool ReadXRefStream(TvnPDBaseObject& StreamObj, int64_t Offset, int64_t& Pos);
  void TakeTrailer(TvnPDDictionary& Dict);
  bool Fail(int64_t Offset, const std::string& What);
  // Fail for a section that ends the chain: the rows it would have led to are lost.
  bool Broken(int64_t Offset, const std::string& What);
  // Takes the rows of the objects a scan of the file's object headers finds (StoreScannedRows); the
  // rows of the sections read stay for the numbers the scan does not find. When the first
  // section (at FirstSection, -1 without startxref) gave no trailer, the trailer the scan finds is
  // taken (none: an empty one, as the engine's readers take).
  void Rebuild(int64_t FirstSection);
  // Scans Base's object headers, giving those that can be rows in Headers (when not nil) and the
  // trailer the scan finds in TrailerText (when not nil; ExInvalidPDFFile when that trailer cannot
  // be used); returns the encryption dictionaries found.
  std::vector<pdfbase::TFoundEncryptionDictionary> ScanFile(platform::TStream& Base,
                                                            std::vector<pdfbase::TScannedHeader>* Headers,
                                                            std::string* TrailerText);
  // Takes the trailer dictionary written in Text as the table's trailer, when it is one.
  void TakeScannedTrailer(const std::string& Text);
  // Raises ExInvalidPDFFile when the scan found an encryption dictionary the trailer (if any) does
  // not name.
  void RefuseUnnamedEncryption(const std::vector<pdfbase::TFoundEncryptionDictionary>& EncryptionDictionaries);
  // The last object of Type Catalog among the headers the scan found (file order) that are the
  // rows' own, made the trailer's Root: for a trailer that names none.
  void FindCatalog(const std::vector<pdfbase::TScannedHeader>& Headers);
  // Where object ObjNum's value starts (ValueAt, just after its "obj"): its header is looked for as
  // the engine's readers look, at the row's offset Row or a few bytes off, else the header a scan of
  // the file found for the number (the last with generation Gen, else the last of any, whose
  // generation Gen then takes). False when there is none. Window: bytes of the file from ValueAt on
  // (a few, as read to find the header).
  bool LocateHeader(int32_t ObjNum, int64_t Row, int32_t& Gen, int64_t& ValueAt, std::string& Window);
  // Where the parse of the object (or trailer) whose value starts at ValueAt stops: where the next
  // object begins when its dictionary is left open (pdfbase::TStreamKeywordWalk), so that its parse
  // does not read another object's dictionary and data as its own; -1 for any other value. Window:
  // the file's first bytes from ValueAt on, as many as were read already (none is fine).
  int64_t UnclosedDictionaryEnd(int64_t ValueAt, const std::string& Window);
  void Note(uint8_t Kind, int32_t ObjNum, int32_t GenNum, int64_t Offset, const std::string& What);
  std::unique_ptr<TvnPDBaseObject> FetchFromObjectStream(int32_t ObjNum, const TRow& Row);

  TvnPDObjectResolver* doc_ = nullptr;
  TvnBaseStream* stream_ = nullptr;
  std::unique_ptr<TvnPDDictionary> trailer_;
  std::unique_ptr<TvnObjectStream> objStmCache_;
  std::set<int64_t> sectionsRead_;
  int64_t headerOffset_ = 0;
  std::vector<int32_t> objStmOpening_;  // object streams being read, innermost last
  // The other objects of the object streams read so far, until they are fetched: each object
  // stream is then decoded and parsed once, in whatever order its objects are asked for.
  struct TPendingObject {
    int32_t StreamNum;
    std::unique_ptr<TvnPDBaseObject> Obj;
  };
  std::unordered_map<int32_t, TPendingObject> pending_;
  // Numbers up to a bound that grows with the rows held sit in dense_; others in sparse_.
  std::vector<TRow> dense_;
  std::unordered_map<int32_t, TRow> sparse_;
  size_t held_ = 0;
  int32_t count_ = 0;
  int32_t size_ = 0;
  int32_t first_ = 0;
  int64_t startXRef_ = 0;
  bool ok_ = true;
  int64_t brokenAt_ = -1;      // the section whose failure ended the chain; -1 while it holds
  bool rebuilt_ = false;       // rows were taken from a scan of the file
  bool wholeRebuilt_ = false;  // every row was
  // The object headers a scan of the file found, by number in file order; made on first need.
  bool scanned_ = false;
  std::unordered_map<int32_t, std::vector<pdfbase::TScannedHeader>> headersByNumber_;
  bool modified_ = false;
};

}  // namespace objlib
