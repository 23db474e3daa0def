// Direct access to a PDF file without loading it: a reader that fetches objects by number straight
// from the file (header and cross-reference sections only are read at opening), a writer that
// writes a new file object by object and ends it with a classic cross-reference table or a
// cross-reference stream, and the encryption information and per-object decryption of a file
// opened by the reader. Page extraction and file merging are built on these classes.
//
// Files: SmartAccessReader.cpp (TSmartPDFReader),
// SmartAccessWriter.cpp (TSmartPDFWriter), SmartAccessCrypt.cpp
// (TSmartPDFInfo, TSmartPDFCrypt).
//
// Decryption: once a TSmartPDFInfo on an encrypted reader has accepted a password, the reader hands
// every object it fetches by number back in clear: strings and stream data of plain objects are
// decrypted with the key of the object's original number and generation (what was never encrypted
// is left: the Encrypt dictionary, cross-reference streams, metadata when EncryptMetadata is false,
// streams whose own crypt filter is Identity), and object streams are decrypted before they are
// decoded. A copy of such objects is therefore a file without encryption: the copier drops the
// trailer's "Encrypt" and does not copy the encryption dictionary (TSmartPDFInfo::CanCopyInClear
// tells whether that is possible; without the password it is not).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "engine/core/xref/Rebuild.h"
#include "engine/core/xref/Recovery.h"
#include "engine/core/xref/XRef.h"
#include "pdfbase/document/PageTreeRule.h"
#include "platform/rtl/Classes.h"

namespace pdfbase {
struct TPDFSecurityParams;
}

namespace engine {

class TSmartPDFReader;
class TPDFCachedInputStream;

// One entry of the reader's object index.
struct TSmartPDFEntry {
  int32_t ObjectNumber = 0;  // the number this entry was filled for; 0 while empty
  int64_t Offset = 0;        // 'n': position of the object's header line; 'c': the object stream's number
  int32_t Generation = 0;    // 'n': the generation; 'c': the index inside the object stream
  char Kind = 0;             // 'n' in use, 'f' free (also: missing), 'c' inside an object stream; 0 empty
};

// The rows of the object index: a big file's is a row per object, tens of thousands, each reader of
// the file its own, so they come in huge pages from the size of one up, as the document's do.
using TSmartPDFEntries = std::vector<TSmartPDFEntry, platform::TPixelAllocator<TSmartPDFEntry>>;

using TSmartPDFNewIDEvent = std::function<void(TSmartPDFReader* Sender)>;
using TSmartPDFObjectStreamEvent = std::function<void(int32_t ObjectNumber, TPDFStream* Stream)>;
// Called for every object parsed from a plain ('n') entry, with its original number and generation.
using TSmartPDFDecryptEvent = std::function<void(int32_t ObjectNumber, int32_t Generation, TPDFObject* Object)>;

// Decoded object streams of one file, for readers over the same bytes on several threads (each
// given the same one): a stream one reader decoded without a finding is taken by the others as it
// is instead of being inflated again. Holds at most MaxBytes of decoded data.
struct TSmartPDFSharedObjectStreams {
  struct TDecoded {
    std::string Data;
    TObjectStreamIndex Index;
  };
  std::mutex Mutex;
  std::unordered_map<int32_t, std::shared_ptr<const TDecoded>> Streams;
  int64_t Bytes = 0;
  int64_t MaxBytes = int64_t(64) << 20;
};

// Reads the objects of a PDF file one number at a time. Never raises for bad data: an unreadable
// or missing object is an empty text and a nil object.
class TSmartPDFReader {
 public:
  // Failure values.
  static constexpr uint8_t FailureNone = 0;
  static constexpr uint8_t FailureNoHeader = 1;
  static constexpr uint8_t FailureNoXRef = 2;

  std::string Version;                        // header version ("1.4"); empty until read
  platform::TStream* Stream;                  // the input; not owned
  std::unique_ptr<TPDFStructure> Arena;       // trailers, cached objects, decoded object streams
  TPDFDictionary* Trailer = nullptr;          // the newest trailer; nil when opening failed
  uint8_t Failure = FailureNone;              // 0 opened, 1 no PDF header, 2 no usable cross-reference
  std::vector<TPDFStream*> ObjectStreams;     // object streams decoded so far (in Arena)
  std::vector<int32_t> ObjectStreamNumbers;   // their numbers, same order
  int64_t StartXRef = 0;                      // offset after "startxref" (0 when none)
  TSmartPDFNewIDEvent OnNewID;                // PrepareTrailer had to create a file ID
  TSmartPDFObjectStreamEvent OnObjectStream;  // before an object stream is decoded, when Encrypted
  TSmartPDFDecryptEvent OnDecryptObject;      // after an object of a plain entry is parsed
  bool Encrypted = false;                     // Trailer has "Encrypt"
  // The object index: the filled entries only, sorted by object number (a file cannot make it
  // larger than its rows). Look numbers up with FindEntry.
  TSmartPDFEntries Entries{platform::TPixelAllocator<TSmartPDFEntry>(kIndexRowsMapFrom)};
  TVPLSortedInt64List Offsets;            // positions of in-use entries (and of tables), sorted, unique
  std::vector<TPDFDictionary*> Trailers;  // every trailer read, newest first (in Arena)
  std::vector<TPDFObject*> CacheObjects;  // the object cache, oldest first (in Arena)
  std::vector<int32_t> CacheNumbers;      // their numbers, same order
  int32_t CacheCapacity = 100;
  int32_t HeaderPos = 0;          // position of "%PDF-" (-1: only "%!PS-Adobe-" found)
  bool RelativeToHeader = false;  // cross-reference offsets count from HeaderPos
  bool Rebuilt = false;           // the index came from scanning the file
  // The index led to no page tree, and the one a scan of the file rebuilt to none either (by
  // CatalogPageTreeRoot's rule): the document load refuses such a file, and so do the copiers.
  bool NoPageTree = false;
  // With Failure 2: why the index a scan rebuilt is refused whatever it holds (see
  // TVPLRawAnalyser::TrailerProblem); empty when the scan found nothing to read.
  std::string OpenProblem;
  // What opening and the fetches since repaired or skipped (a fetch read again records nothing new).
  TPDFDiagnostics Diagnostics;

  // Opens the file: header and cross-reference information only. Test Failure afterwards.
  explicit TSmartPDFReader(platform::TStream& AStream);
  virtual ~TSmartPDFReader();
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  // The highest object number any cross-reference row named (-1 without rows). Rows above
  // EngineLimits().MaxObjectNumber are not taken.
  int32_t GetHighestObjectNumber() const { return highest_; }
  // The entry of Number; nil when no row filled it.
  const TSmartPDFEntry* FindEntry(int32_t Number) const;
  // Generation of Number's entry; 0 when there is none and for objects inside object streams.
  int32_t GetGeneration(int32_t Number) const;
  // The text of object Number after its "obj" keyword; empty when it cannot be read.
  std::string ReadObjectText(int32_t Number);
  // The same text with what comes before it in the file (its header) left in front: Begin is set
  // to where the text above starts. Spares moving a large object's bytes.
  std::string ReadObjectText(int32_t Number, size_t& Begin);
  // The number of the object the first element of destination object Number names, when Number
  // stands in an object stream written plainly as "[N G R ..." or "<< /D [N G R ..." (its only D
  // key): what a parse of it would lead to, without the parse (a names tree holds thousands of
  // them). False for anything else; parse it then.
  bool PlainDestinationTarget(int32_t Number, int32_t& Target);
  // What object Number is by the page-tree rules, told from its text without parsing it, where it
  // is not cached: true, with Kind a page or neither, where that text is a plainly written
  // dictionary (pdfbase::ReadPlainPageTreeEntries) that GetObject would read as it stands; false
  // where only a parse can tell (a node, whose Kids are read, is always left to it).
  bool TellPageKind(int32_t Number, pdfbase::TPageTreeKind& Kind);
  // Object Number: from the cache (in the reader's arena) when AArena is nil, else parsed afresh
  // into AArena and not cached. Nil when it cannot be read.
  TPDFObject* GetObject(int32_t Number, TPDFStructure* AArena = nullptr);
  // The entry whose object is a dictionary of that Type and stands last as the document load orders
  // objects (those inside object streams first, then by place in the file); nil when none.
  const TSmartPDFEntry* LastEntryOfType(const std::string& Type);
  // Key of the newest trailer that has it (a reference resolved), when it is a dictionary.
  TPDFDictionary* GetTrailerDictionary(const std::string& Key);
  // Key of the newest trailer that has it, when it is an indirect reference.
  TPDFIndRef* GetTrailerReference(const std::string& Key);
  // Makes Trailer ready to be the trailer of a new file: Size, Root and Info, a new second file
  // ID, and no entries of a cross-reference stream or of the old file's section chain.
  void PrepareTrailer();
  // Forgets cached objects and decoded object streams (they stay valid in Arena); used when the
  // decryption key changes.
  void ClearCache();
  // Size of the input, read once at opening.
  int64_t FileSize() const { return fileSize_; }
  // The input gave fewer bytes than its size at opening promised: it was cut or changed while
  // being read. Every fetch gives nil from then on; what was copied cannot be trusted.
  // True when the file holds no object for Number anywhere (no header at its row nor by a scan, or
  // its object stream is unusable): such a reference reads as null, as the document load reads it.
  bool IsAbsent(int32_t Number) const { return absent_.count(Number) != 0; }
  bool InputChanged() const { return inputChanged_; }
  // Why InputChanged: another program changed the file since it was opened (the platform's words,
  // which name it), or else "NAME changed while it was read", with Name as the caller quotes it.
  std::string InputChangeReason(const std::string& Name) const;
  // Object streams are taken from and given to Shared from now on (not while the file is
  // encrypted: each reader decrypts with its own key).
  void ShareObjectStreams(std::shared_ptr<TSmartPDFSharedObjectStreams> Shared) { shared_ = std::move(Shared); }
  // Decodes into the shared streams part Part of Parts of the file's object streams (every Parts-th
  // by number), so that readers on several threads decode them once between them; stops when the
  // shared streams are full. Nothing without shared streams. The highest numbers go first: the
  // walks over the page tree and the named destinations that need streams meanwhile go mostly from
  // the lowest up, and meet the decoded ones halfway instead of decoding the same ones at once.
  void DecodeObjectStreams(int32_t Part, int32_t Parts);

 private:
  struct TObjectStreamInfo {
    TPDFStream* Stream = nullptr;
    TObjectStreamIndex Index;  // where its objects stand, as its header says
    size_t DataSize = 0;
    // The decoded data when they are the shared ones (Stream is nil then, DataSize 0).
    std::shared_ptr<const TSmartPDFSharedObjectStreams::TDecoded> Shared;
    bool Usable() const { return Stream != nullptr || Shared != nullptr; }
    const std::string& Data() const { return Shared ? Shared->Data : Stream->Data; }
  };

  void Open();
  bool ReadHeader();
  bool ReadXRef();
  // Replaces the index by a scan of the file (Why says what failed); False when the scan finds no
  // catalog with a page tree.
  bool RebuildIndex(const std::string& Why);
  // The newest trailer's Root is a dictionary whose Pages is one.
  bool LeadsToPageTree();
  bool SectionStartsAt(int64_t Position);
  void ResetIndex();
  void AddRow(int32_t Number, int32_t Generation, int64_t Offset, char Kind, int64_t Base);
  void BuildIndex();
  void RepairShiftedTable();
  std::string ReadBytes(int64_t Position, int64_t Count);
  // The object's text read from the file; Begin is set to where its value starts (after "obj").
  // Empty when it cannot be read.
  std::string ReadPlainText(const TSmartPDFEntry& Entry, size_t& Begin);
  // Text, which starts at file offset TextAt, read on to the first "endobj" after From when it
  // holds none (its extent was cut short by a wrong row).
  void ReadOnToEndObj(std::string& Text, size_t From, int64_t TextAt);
  // The header of Number a scan of the whole file finds (the scan runs once, on first need).
  const TPDFHeaderScan::THeader* ScanForHeader(int32_t Number, int32_t Generation);
  std::string ReadCompressedText(const TSmartPDFEntry& Entry, int32_t Number);
  TObjectStreamInfo* GetObjectStreamInfo(int32_t StreamNumber);
  // The object whose value starts at Begin of Text (the bytes before Begin are not looked at);
  // Number and At (its header's offset, -1 inside an object stream) name it in diagnostics.
  TPDFObject* ParseObjectText(const std::string& Text, size_t Begin, TPDFStructure* Target, int32_t Number, int64_t At);
  // FileAt: the file offset of Text[0] (-1 when Text is not the file's).
  bool FindStreamData(const std::string& Text, size_t Begin, int64_t ValueEnd, TPDFDictionary* Dict, std::string& Data,
                      int64_t& Length, int32_t Number, int64_t FileAt);
  bool BeginFetch(int32_t Number);
  void CacheResult(int32_t Number, TPDFObject* Result);
  void EndFetch(int32_t Number);
  void DropDecodedStreams(size_t Keep);

  int64_t fileSize_ = 0;
  std::unique_ptr<TPDFCachedInputStream> input_;  // Stream through a bounded block cache
  int32_t highest_ = -1;
  TPDFHeaderScan headerScan_;  // every header of the file, when a row missed its object
  TPDFXRefRowRule rowRule_;    // which row of a number counts (while reading)
  bool rowOfOneSeen_ = false;
  bool freeHeadAtOne_ = false;                 // the newest row of object 1 is a free list's head
  int64_t olderOffsets_ = 0;                   // positions taken from rows of older sections
  std::vector<int64_t> sectionOffsets_;        // sections read (table boundaries)
  std::vector<int32_t> fetching_;              // numbers being fetched (re-entry is refused)
  int64_t refusedFetches_ = 0;                 // fetches refused as re-entries or too deep
  TVPLSortedUniqueIntegerList failedFetches_;  // numbers whose fetch gave nil for good
  std::unordered_set<int32_t> absent_;         // numbers the file holds no object for at all
  bool inputChanged_ = false;
  std::unordered_map<int32_t, TObjectStreamInfo> objectStreams_;  // by stream number, failures too
  std::vector<int32_t> decodedOrder_;                             // decoded object streams, oldest first
  int64_t decodedBytes_ = 0;                                      // decoded object-stream bytes held
  int64_t plainTextAt_ = -1;                                      // file offset of the text ReadPlainText returned last
  std::shared_ptr<TSmartPDFSharedObjectStreams> shared_;
};

// Writes a PDF file object by object and indexes it at the end.
class TSmartPDFWriter {
 public:
  platform::TStream* Stream;         // the output; not owned
  std::vector<int64_t> Positions;    // where each written object began, in order of writing
  TBriskPDFIntegerList Generations;  // generation of each written object, same order
  TBriskPDFIntegerList Numbers;      // number of each written object, same order

  explicit TSmartPDFWriter(platform::TStream& AStream);
  virtual ~TSmartPDFWriter();
  TSmartPDFWriter(const TSmartPDFWriter&) = delete;
  TSmartPDFWriter& operator=(const TSmartPDFWriter&) = delete;

  // "%PDF-" Version LF and the binary comment line.
  void WriteHeader(const std::string& Version);
  // "N G obj" LF, Text (LF added when missing), "endobj" LF.
  void WriteObject(int32_t Number, int32_t Generation, std::string_view Text);
  // The classic table, "trailer" with Trailer, "startxref" and "%%EOF". SingleSection sets
  // Trailer's Size to the highest number + 1. Prev is not used.
  void WriteXRefTable(TPDFDictionary* Trailer, int32_t Delta, bool SingleSection, int64_t Prev);
  // A Flate-compressed cross-reference stream object (number highest + 1) whose dictionary is
  // Trailer with the stream's entries added, then "startxref" and "%%EOF". Prev > 0 is set as
  // Trailer's Prev. Packed objects get compressed rows.
  // Answers the stream's number.
  int32_t WriteXRefStream(TPDFDictionary* Trailer, int32_t Delta, bool SingleSection, int64_t Prev);

  // An object held in an object stream: its number, the stream's number and its index there.
  struct TPacked {
    int32_t Number = 0;
    int32_t Stream = 0;
    int32_t Index = 0;
  };
  std::vector<TPacked> Packed;  // in order of packing; only a cross-reference stream indexes them
  // Objects a stream holds at most, and the text it gathers before it is written.
  static constexpr int32_t kPackedPerStream = 100;
  static constexpr size_t kPackedBytesPerStream = size_t(1) << 20;

  // Text (an object that is not a stream, generation 0) goes into the object stream being filled;
  // a full one is written at once under a number NewNumber gives.
  void WritePacked(int32_t Number, std::string_view Text, const std::function<int32_t()>& NewNumber);
  // Writes the object stream being filled, if any, under a number NewNumber gives.
  void FlushPacked(const std::function<int32_t()>& NewNumber);
  // The highest number written or packed; 0 when none was.
  int32_t HighestNumber() const;

 private:
  struct TWritten {
    int32_t Number;
    int64_t Offset;      // a packed object's stream number
    int32_t Generation;  // a packed object's index
    uint8_t Kind = 1;    // row type: 1 placed, 2 packed
  };
  // The object stream being filled: its objects' numbers and texts.
  std::vector<int32_t> pendingNumbers_;
  std::string pendingText_;
  std::vector<size_t> pendingOffsets_;
  // Written numbers ascending, the first write of each number kept.
  std::vector<TWritten> SortedWritten(int32_t Delta) const;
};

// The encryption parameters read from an Encrypt dictionary.
struct TSmartPDFSecurity {
  int32_t KeyLength = 0;  // bits for RC4 and AES-128 (0 when none given), 32 for AES-256
  int32_t Revision = 0;
  int32_t Algorithm = 0;
  std::string OwnerKey;
  std::string UserKey;
  int32_t Permissions = 0;
  bool UseAES = false;
  std::string OwnerEncryptedKey;
  std::string UserEncryptedKey;
  std::string EncryptedPermissions;
  bool EncryptMetadata = true;
};

// The standard security handler of a file opened by direct access: file key, password tests,
// object keys, decryption and the numbered security items.
class TSmartPDFCrypt {
 public:
  std::string CurrentKey;         // file key of the accepted password; empty before
  std::string FileKey;            // file key of the last password test
  std::u16string StoredPassword;  // "!" + the accepted password; empty when the last was refused
  TSmartPDFSecurity Security;
  uint8_t State = 0;        // as TSmartPDFInfo::State
  int32_t Permissions = 0;  // P as given at creation
  uint8_t CipherKind = 0;   // 0 RC4-40, 1 RC4-128, 2 AES-128, 3 AES-256 r5, 4 RC4 41..127, 5 AES-256 r6
  std::string ID;           // first element of the trailer's ID

  TSmartPDFCrypt(const TSmartPDFSecurity& ASecurity, const std::string& AID, uint8_t AState);
  virtual ~TSmartPDFCrypt();

  void SetPassword(const std::u16string& Password);
  bool CheckUserPassword(const std::u16string& Password);
  bool CheckOwnerPassword(const std::u16string& Password);
  // The key of one object (the file key itself for AES-256).
  std::string GetObjectKey(int32_t ObjectNumber, int32_t Generation);
  // Decrypts strings and stream data of Object in place.
  void DecryptObject(const std::string& Key, TPDFObject* Object);
  int32_t GetSecurityItem(int32_t Item);

 private:
  void ChooseCipherKind();
  // Sets CipherKind and, for revisions 2 to 4, the file-key size in Params.
  void ChooseKeySize(pdfbase::TPDFSecurityParams& Params);
  bool TestPassword(const std::u16string& Password, bool Owner);
};

// What a copier asks of a file opened by the reader before copying it: encryption, passwords, and
// where the catalog, Info, page tree root and form lie.
class TSmartPDFInfo {
 public:
  int32_t PageCount = 0;
  TPDFDictionary* Catalog = nullptr;
  TPDFIndRef* RootRef = nullptr;
  TPDFDictionary* InfoDict = nullptr;
  TPDFIndRef* InfoRef = nullptr;
  TPDFDictionary* PagesDict = nullptr;
  TPDFIndRef* PagesRef = nullptr;
  TPDFDictionary* EncryptDict = nullptr;
  TPDFDictionary* AcroForm = nullptr;
  TSmartPDFReader* Reader;  // not owned
  std::string Version;
  uint8_t State = 0;  // 0 not encrypted, 1 encrypted (V not 0), 2 Encrypt with V 0 or none
  TSmartPDFSecurity Security;
  std::u16string Password;
  int32_t FieldCount = 0;
  std::unique_ptr<TSmartPDFCrypt> Crypt;
  int32_t EncryptNumber = 0;  // object number of the Encrypt dictionary (0 when direct or none)
  std::string Problem;        // why the Encrypt entry cannot decrypt the file; empty when it can

  // Hooks the reader's events, reads the encryption, tries Password; loads the catalog and form
  // when LoadCatalog and the file is not encrypted or the password opens it.
  TSmartPDFInfo(TSmartPDFReader& AReader, bool LoadCatalog, const std::u16string& APassword);
  virtual ~TSmartPDFInfo();
  TSmartPDFInfo(const TSmartPDFInfo&) = delete;
  TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

  bool CheckPassword(const std::u16string& APassword);
  void SetPassword(const std::u16string& APassword);
  void Reload();
  std::string GetSecurityText(int32_t Item);

  // True when the reader hands objects back decrypted (encrypted file, password accepted).
  bool IsDecrypting() const;
  // True when the file's objects can be copied into a file without encryption: not encrypted, or
  // decrypting. Copy nothing otherwise (the caller reports the file as unreadable).
  bool CanCopyInClear() const;

 private:
  void ReadSecurity();
  void LoadCatalog();
  void LoadForm();
  void KeyMayHaveChanged(const std::string& OldKey);
  void DecryptFetched(int32_t ObjectNumber, int32_t Generation, TPDFObject* Object);
  // Lets the reader's events outlive this object safely.
  std::shared_ptr<TSmartPDFInfo*> self_;
};

}  // namespace engine
