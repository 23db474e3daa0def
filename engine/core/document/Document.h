// One PDF document: the file's bytes (read where needed), an arena of value objects, one TPDFIndObj per
// indirect object (parsed and decrypted on first use), the trailer, the standard security handler's
// state, and the complete-file save with one classic cross-reference table.
//
// Load: TPDFDocument::LoadFromStream (Document.cpp); objects and object streams:
// DocumentObjects.cpp; security: DocumentSecurity.cpp, with
// the key derivations declared in DocumentSecurity.h; save: DocumentSave.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/document/Form.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/XMP.h"
#include "engine/core/objects/FileBytes.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "engine/core/xref/Rebuild.h"
#include "engine/core/xref/Recovery.h"
#include "engine/core/xref/XRef.h"
#include "pdfbase/syntax/ObjectNumberMarks.h"
#include "platform/rtl/Classes.h"

namespace engine {

class TPDFDocument;

class TPDFFont;  // font and image resources of the content writer
class TPDFImage;
struct TGDIPlusSettings;

// An owned font or image: their classes live with the content writer, so each item carries the
// deleter it was made with.
template <class T>
using TPDFOwned = std::unique_ptr<T, void (*)(T*)>;

// One transparency value in use: its ExtGState's resource name and reference.
struct TPDFGraphicsStateEntry {
  int32_t Value = 0;
  std::string Name;
  TPDFIndRef* Ref = nullptr;
};

// The visibility of one optional content group.
struct TPDFOCGState {
  TPDFIndRef* Ref = nullptr;
  bool Visible = true;
};

// One parsed object-stream header: the decoded data and the number pairs before First.
class TPDFObjectStream {
 public:
  std::string Data;
  TObjectStreamIndex Index;  // where its objects stand, as its header says
};

// One indirect object of a document.
class TPDFIndObj {
 public:
  // Pointers first, then numbers, then flags: a big file holds tens of thousands of these.
  TPDFDocument* Document;       // owner, not owned
  TPDFObject* Value = nullptr;  // owned by the document's arena
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  int32_t Offset = 0;  // position of the header in the file; 0 for compressed and new objects
  int32_t Length = 0;  // bytes from Offset to the next known position
  int32_t StreamObjectNumber = 0;
  int32_t StreamIndex = 0;
  bool Loaded = false;
  bool Decrypted = false;
  bool Compressed = false;

  explicit TPDFIndObj(TPDFDocument* ADocument) : Document(ADocument) {}

  // The value: parsed on first use, then decrypted on first use.
  TPDFObject* GetObject();
  // Parses the value from the file bytes or from the object stream's text.
  void Load();
  // What the value is by the page-tree rules, told from its text without parsing it, while it is
  // not loaded: true, with Kind a page or neither, where that text is a plainly written dictionary
  // (pdfbase::ReadPlainPageTreeEntries) that Load would read as it stands, with nothing to repair;
  // false where only a parse can tell (a node, whose Kids are read, is always left to it).
  bool TellPageKind(pdfbase::TPageTreeKind& Kind);
  // What a count reads of a page-tree node (Kids, Count, Type), read from its text by
  // pdfbase::ReadPlainPageTreeNode on the same terms, while it is not loaded; false where only a
  // parse can tell.
  bool ReadPlainNode(pdfbase::TPlainPageTreeNode& Node);
  // The object as the save writes it: "N G obj" LF, value, LF, "endobj" LF.
  std::string GetText();
  // In place, with the object's key, when the document is open with a supported handler.
  void Decrypt();
  void Encrypt();

 private:
  friend class TPDFDocument;
  // Read (the dictionary at the text's first byte; End set past it) over the object's text where
  // Load would read it as it stands, with nothing to repair.
  bool ReadPlainText(const std::function<bool(std::string_view Text, size_t& End)>& Read);
  void LoadFromFileData();
  void LoadFromText(const std::string& Text);
  // Turns Dict into a stream when stream data follow it in Text (ValueStart: 0-based position just
  // after the object's header, DictEnd: where the parse of the dictionary ended, ObjectEnd: where
  // the object's own bytes end; InFile: Text is the file's bytes). Nil when no stream follows.
  template <class TText>
  TPDFStream* FindStreamData(const TText& Text, size_t ValueStart, size_t DictEnd, size_t ObjectEnd,
                             TPDFDictionary* Dict, bool InFile);
  // Set by the save for the objects that were not parsed when it began: it parses them only to
  // write them and drops them again.
  bool dropAfterSave_ = false;
};

// The standard security handler's state of an open file: what its Encrypt dictionary says, the keys
// the password gave and which password matched. Only the document's own security code changes it.
struct TPDFSecurityState {
  bool Encrypted = false;
  bool Parsed = false;  // the Encrypt dictionary was read
  int32_t KeyLength = 40;
  int32_t R = 0;
  int32_t V = 0;
  std::string O, U, OE, UE;
  int32_t P = 0;
  uint8_t Algorithm = 0;  // 0 RC4, 1 AES-128, 2 AES-256
  int32_t EncryptObjectNumber = 0;
  bool EncryptMetadata = true;
  uint8_t KeyKind = 0;
  bool UserOK = false;
  bool OwnerOK = false;
  std::u16string Password;
  std::string FileKey;
  std::string WorkKey;
  bool OpensWithEmptyPassword = false;
  bool OwnerAccess = false;
  std::string Problem;  // why the Encrypt entry cannot decrypt the file; empty when it can
};

// An element of a document's object list: the object itself lives in the document's store, where
// it stays put until the document is cleared (a removed object is only taken off the list).
class TPDFIndObjHandle {
 public:
  explicit TPDFIndObjHandle(TPDFIndObj* Obj = nullptr) : obj_(Obj) {}
  TPDFIndObj* get() const { return obj_; }
  TPDFIndObj* operator->() const { return obj_; }
  TPDFIndObj& operator*() const { return *obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  friend bool operator==(const TPDFIndObjHandle& H, std::nullptr_t) { return H.obj_ == nullptr; }

 private:
  TPDFIndObj* obj_;
};

class TPDFDocument {
 public:
  // Load results.
  static constexpr int32_t LoadOK = 0;
  static constexpr int32_t LoadWrongPassword = 1;
  static constexpr int32_t LoadUnreadable = 2;

  // The loaded file, read where objects are parsed; empty for a new document.
  TPDFFileBytes FileData;
  int32_t FileSize = 0;
  std::string Version;
  std::unique_ptr<TPDFStructure> Arena;
  TPDFDictionary* Trailer = nullptr;
  std::vector<TPDFIndObjHandle> IndObjs;
  bool Rebuilt = false;  // the index came from scanning the file
  // The encryption of the last file loaded (algorithm as GetEncryptionAlgorithm gives it, key
  // length in bits), kept also when the load failed and cleared the document; for diagnostics.
  bool LoadEncrypted = false;
  int32_t LoadEncryptionAlgorithm = 0;
  int32_t LoadKeyLength = 0;
  // What the load and the reads after it repaired or skipped; emptied when a load or a new document
  // starts, kept when a failed load clears the document.
  TPDFDiagnostics Diagnostics;
  // The caller's measurement unit (the size of one point in it) and the corner its coordinates are
  // measured from (0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right); points and bottom-left
  // after creation and clearing.
  double UnitSize = 1.0;
  int32_t Origin = 0;
  // Why the last load or save failed, naming the file (when the caller gave it to Diagnostics), the
  // object and the offset where known; empty after a success. LastFailure tells damaged input, a
  // limit reached and a failed write apart (out of memory is std::bad_alloc, never caught here).
  std::string LastError;
  TPDFFailureKind LastFailure = TPDFFailureKind::None;

  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // ---------------------------------------------------------------- load
  // 0 loaded, 1 encrypted and the password opens it neither as user nor as owner, 2 not readable
  // (also for encryption this handler does not support). On 1 and 2 the document is cleared.
  int32_t LoadFromStream(platform::TStream& Stream, const std::u16string& Password);
  // The same for a file on disk, which stays open and is read where objects are parsed, so that
  // memory does not grow with the file. Only a regular file is opened (a folder, a pipe or a
  // device would fail or block); one that cannot be opened is unreadable (2). The file may be
  // replaced by a rename (a save over it) while open; one changed in place reads as damaged.
  int32_t LoadFromFile(const std::string& FileName, const std::u16string& Password);
  // The same for bytes in memory that are read where they lie, never copied: they must stay
  // unchanged until the document is cleared, loads another file or goes.
  int32_t LoadFromBorrowedBytes(std::string_view Bytes, const std::u16string& Password);
  void Clear();
  TPDFIndObj* FindIndObj(int32_t ObjectNumber) const;
  TPDFIndObj* NewIndirectObject(TPDFObject* Value, bool UpdateLookup);
  TPDFIndRef* MakeIndirect(TPDFObject* Value);
  TPDFDictionary* GetRoot();
  TPDFDictionary* GetPagesRoot();
  void NewDocument();
  void EnsureID();
  // Page-tree events.
  void DecryptObjectTree(int32_t ObjectNumber);
  void RemoveIndirectObject(int32_t ObjectNumber, int32_t Generation);
  // The page tree's root and page count (the root's Count) until the page tree itself is built here.
  TPDFDictionary* PagesRoot = nullptr;
  int32_t GetPageCount();
  // The text an object is parsed from when it is not read in place from the file bytes.
  std::string GetObjectText(TPDFIndObj* IndObj);
  // Resolves a reference (the arena's OnResolve).
  TPDFObject* ResolveObject(int32_t ObjectNumber);

  // ---------------------------------------------------------------- security
  void ParseEncryption();
  // 0 not encrypted, 1 a supported standard handler, 2 encrypted otherwise.
  int32_t GetEncryptionState();
  void CheckPassword(const std::u16string& APassword);
  bool CheckUserPassword(const std::u16string& APassword);
  bool CheckOwnerPassword(const std::u16string& APassword);
  bool IsEncryptedOpen();
  std::string GetObjectKey(int32_t ObjectNumber, int32_t Generation);
  void DecryptValue(const std::string& Key, TPDFObject* Value);
  void EncryptValue(const std::string& Key, TPDFObject* Value);
  bool RemoveEncryption();
  bool NeedsOpenPassword();
  bool NeedsOwnerPassword();
  int32_t GetKeyLength();
  int32_t GetEncryptionAlgorithm();  // 0 none or unsupported, 1 RC4, 2 AES-128, 3 AES-256
  bool IsAES256();
  int32_t GetPermissions();
  // Which password the file was opened with (both when they are the same).
  bool UserPasswordMatched() const { return security_.UserOK; }
  bool OwnerPasswordMatched() const { return security_.OwnerOK; }

  // Object streams parsed so far (each is decoded once).
  size_t GetObjectStreamCount() const { return ObjectStreams.size(); }

  // The reason this document reads and writes nothing more from its file: another program changed
  // the file since it was loaded ("\"NAME\" was changed by another program since it was opened"),
  // asked of the system; empty while the file is as it was loaded, and for bytes held in memory.
  std::string FileChangedReason() const;
  // Whether FileChangedReason found a change, without asking the system again.
  bool FileChanged() const { return FileData.Reader() != nullptr && FileData.Reader()->Changed(); }

  // ---------------------------------------------------------------- save
  // False, with LastError, when the document's file was changed by another program before the save
  // or while it read it: nothing it wrote then is whole.
  bool Save(platform::TStream& Stream, bool Incremental);
  // Writes a temp file next to the target and moves it over the target once the whole file is on
  // disk, so a failed save never touches an existing target; the document's file is asked once more
  // just before (FileChangedReason). Raises when the temp file cannot be created; False when the
  // save failed.
  bool SaveToFile(const std::u16string& FileName);
  std::string SaveToString();

  // Steps of the save: the XMP packet into the catalog's Metadata stream, the form's XFA packets
  // into AcroForm (DocumentResources.cpp).
  void StoreXMPMetadataForSave();
  void FlushFormXFAForSave();

  // ---------------------------------------------------------------- page tree, resources, Info, optional
  // content (DocumentResources.cpp)
  std::unique_ptr<TPDFPageTree> PageTree;  // never nil; an empty tree while no document is loaded
  std::vector<TPDFOwned<TPDFFont>> Fonts;
  std::vector<TPDFOwned<TPDFImage>> Images;
  std::vector<TPDFFont*> MetafileFonts;   // not owned
  std::vector<TPDFFont*> LastImageFonts;  // not owned
  std::vector<std::string> NoEmbedFonts;
  // The render settings images loaded with Options -1 rasterise with (a copy the facade hands over);
  // nil: the defaults.
  std::shared_ptr<const TGDIPlusSettings> RenderSettings;
  std::vector<TPDFGraphicsStateEntry> GraphicsStates;
  int32_t FontOption = 0;
  int32_t ImageFontOption = 0;
  std::unique_ptr<TVarnettePDFLibraryXMP> XMP;
  std::unique_ptr<TPDFForm> Form;

  int32_t GetFontCount() const { return static_cast<int32_t>(Fonts.size()); }
  TPDFFont* GetFont(int32_t Index) const;
  bool HasFont(const TPDFFont* Font) const;
  // The font of Fonts at that address, or nil; the address is compared, never followed.
  TPDFFont* FindFontAt(uintptr_t Address) const;
  int32_t GetImageCount() const { return static_cast<int32_t>(Images.size()); }
  TPDFImage* GetImage(int32_t Index) const;
  bool HasImage(const TPDFImage* Image) const;
  // A new image of Stream kept in Images (DocumentImages.cpp); nil, with nothing kept, when it does
  // not load. Options as TPDFImage::LoadFromStream takes them.
  TPDFImage* AddImage(platform::TStream& Stream, int32_t Options, int32_t Tag = 0);
  // Frees Image when the list holds it; False otherwise.
  bool RemoveImage(TPDFImage* Image);
  // A standard font by its index 0..13 kept in Fonts (DocumentFonts.cpp); nil for another index.
  TPDFFont* AddStandardFont(int32_t Index);
  // An installed font ("Family [Bold] {1251}") kept in Fonts; nil, with nothing kept, when set-up
  // refuses it or no font is found at all.
  TPDFFont* AddTrueTypeFont(const std::string& FamilyName, bool Embed, bool UseKerning, bool Subset);
  // A Type0 font over a subset of an installed font, first built for Text, kept in Fonts; nil when
  // the build fails.
  TPDFFont* AddUnicodeFont(const std::string& Name, const std::u16string& Text, bool Embed);
  void SetTransparency(int32_t Value);
  int32_t GetPageRotation();
  bool SetPageRotation(int32_t Angle);
  TPDFObject* GetInheritedValue(TPDFDictionary* Page, const std::string& Key);
  void SetInfo(const std::string& Key, const std::u16string& Value, bool Flag = false);
  TPDFDictionary* GetInfo();
  std::string GetMetadataText();
  // The same; TooLarge says a packet past the metadata limit read as none.
  std::string GetMetadataText(bool& TooLarge);
  void SetVersion(const std::string& AVersion) { Version = AVersion; }
  int32_t GetOCGCount();
  TPDFIndRef* GetOCGRef(int32_t N);
  bool IsOCGVisible(TPDFIndRef* Ref, const std::string& Event);
  void GetOCGViewStates(std::vector<TPDFOCGState>& States);
  // Page-tree event: the page number whose reference has Ref's number and generation, 0 when none.
  int32_t PageNumberOfRef(TPDFIndRef* Ref);
  // Drops the page tree, the resource lists, XMP and form (part of Clear).
  void ClearResources();

 private:
  friend class TPDFIndObj;
  TPDFSecurityState security_;
  // The index and the look-up tables built on it.
  TPDFXRefEntries XRef = NewXRefEntries();
  int32_t XRefCount = 0;
  std::vector<int64_t> SectionOffsets;
  std::vector<int32_t> LookupNumbers;  // object numbers, sorted, and their positions in IndObjs
  std::vector<int32_t> LookupPositions;
  std::vector<std::unique_ptr<TPDFObjectStream>> ObjectStreams;
  // An object stream decoded only to read the text of objects in it (the page count tells pages
  // from their text), held until another one is wanted: a count over a million pages in object
  // streams then holds one decoded stream, not all of them. A stream wanted again after it was let
  // go is held as GetObjectStream holds it, so no order of pages inflates one more than twice.
  struct TPassingObjectStream {
    int32_t Number = -1;
    TPDFObjectStream Stream;
  };
  TPassingObjectStream passing_;
  pdfbase::TObjectNumberMarks passedStreams_;  // streams read this way once
  // The objects of IndObjs, in blocks that are never grown past what they reserved, so an object
  // never moves: a load takes one allocation for all its objects instead of one each, in huge pages
  // when it is megabytes (see TPDFXRefEntries).
  using TIndObjBlock = std::vector<TPDFIndObj, platform::TPixelAllocator<TPDFIndObj>>;
  std::vector<TIndObjBlock> indObjStore_;
  // A new object in the store; Expected is how many more are coming (the next block's size).
  TPDFIndObj* StoreIndObj(size_t Expected);
  void ClearIndObjs();
  int32_t ParseDocument(const std::u16string& APassword);
  // The load around Open, which puts the file into FileData and gives its size (-1: none).
  int32_t LoadWith(const std::u16string& APassword, const std::function<int64_t()>& Open);
  // The load once FileData holds the file: the parse, and again without junk before the header.
  int32_t ParseFileData(const std::u16string& APassword);
  // Keeps the first reason a load fails for, with the file name in front when known.
  void SetLoadError(TPDFFailureKind Kind, const std::string& Message);
  // True, with LastError saying why, when the document's file was changed by another program: a
  // save refuses to write from it.
  bool RefusedForChangedFile();
  // Encryption and page-tree root of a document whose index is read.
  int32_t OpenDocument(const std::u16string& APassword);
  void FindCatalogWhenMissing();
  // A page-tree root that is itself a page (IsLonePageRoot) gets a node above it, which it returns.
  TPDFDictionary* PutNodeAbovePage(TPDFDictionary* Page);
  // The last object whose value Match accepts, parsing every object to find it.
  TPDFIndObj* LastObjectWhere(const std::function<bool(TPDFIndObj*, TPDFObject*)>& Match);
  void ClearIndex();
  void ResetSecurityState();
  bool ReadHeader();
  bool ReadXRef();
  void RebuildXRef(platform::TStream& Data);
  void BuildObjectList();
  // The rows the object list was built from are not needed again (a save writes its own): a row
  // per object of a big file is megabytes.
  void DropIndexRows();
  void BuildLookup();
  void HandleTrailer(const std::string& TrailerText);
  void HandleSection(int64_t Offset);
  void ClearLinearizedDictionary();
  void CreatePageTree(TPDFDictionary* Root);
  void AddObjectEvent(int32_t& ObjectNumber, int32_t& Generation, TPDFObject* Value);
  TPDFObjectStream* GetObjectStream(int32_t StreamNumber);
  // The decoded stream StreamNumber for reading its objects' text once: the one held for every
  // reader when there is one, else the passing one.
  const TPDFObjectStream* ObjectStreamToRead(int32_t StreamNumber);
  void LetPassingStreamGo();
  // Back to unparsed: the value and everything below it are freed (with the decoded object stream
  // it carries) and parsed again on the next use. Only for values nothing outside can hold.
  void UnloadObject(TPDFIndObj* Obj);
  void DropObjectStream(TPDFStream* Holder);
  // The text a save writes for Obj, with numbers of at most Wanted decimals, encrypted with Crypt;
  // Generation is the one its row and header get (clamped to what a row holds).
  std::string SavedObjectText(TPDFIndObj* Obj, int32_t Wanted, bool Crypt, int32_t& Generation);
  // What a save writes of the page tree where it differs from the document's own: the nodes
  // written otherwise, by number, and the copies of pages listed again, numbered after Highest (the
  // highest number written), or in the free numbers below it when no number is left above.
  struct TTreeAsKept {
    struct TCopy {
      int32_t Number;
      TPDFDictionary* Page;
    };
    std::unordered_map<int32_t, TPDFDictionary*> Nodes;
    std::vector<TCopy> Copies;
  };
  TTreeAsKept PageTreeAsKept(int32_t Highest);
  // Value written as object Number, Generation (the row's generation in Written).
  std::string WrittenInPlace(int32_t Number, int32_t Generation, TPDFDictionary* Value, int32_t Wanted, bool Crypt,
                             int32_t& Written);
  // After a save wrote Obj: drops what it parsed only to write it, and Obj's object stream once
  // MembersLeft counts its last object written.
  void DoneSaving(TPDFIndObj* Obj, std::unordered_map<int32_t, int32_t>& MembersLeft);
  // The trailer a save writes after its table of numbers 0 to M.
  std::string SavedTrailerText(int32_t M, int32_t Wanted);
  // The index of an object in an object stream's header by its number; -1 when not there.
  // Parses the value that starts at Start (0-based) in FileData, from a window over the object's own
  // bytes that grows while the value runs to its end (past them only when they do not hold the
  // object's "endobj", Whole false); ValueEnd is set just after the value.
  TPDFObject* ParseFileValue(size_t Start, size_t ObjectEnd, bool Whole, size_t& ValueEnd);
  // A stream whose data this handler leaves in clear: cross-reference streams, metadata when
  // EncryptMetadata is false, and streams whose own crypt filter is Identity.
  bool IsStreamDataInClear(TPDFStream* Stream);
  void CryptValue(const std::string& Key, TPDFObject* Value, bool EncryptIt);
  bool CheckPasswordBytes(const std::u16string& APassword, bool Owner);
  // Where a scan of FileData finds the header of object Number: True with its position, its
  // generation and the next header's position (the object's end). Prefers the last header with
  // the wanted generation, else the last with any. The scan runs once, on the first object whose
  // recorded offset misses its header.
  bool FindHeaderByScan(int32_t Number, int32_t Generation, int64_t& Offset, int32_t& FoundGeneration, int64_t& End);
  TPDFHeaderScan headerScan_;
  // Why the last trailer a rebuild found cannot be trusted to tell how the file is encrypted (see
  // TVPLRawAnalyser::TrailerProblem); the load refuses such a file.
  std::string rebuiltTrailerProblem_;
  // The encryption dictionaries the rebuild's scan found (TVPLRawAnalyser::EncryptionDictionaries).
  std::vector<pdfbase::TFoundEncryptionDictionary> rebuiltEncryptionDictionaries_;
  // Positions of "endstream" in FileData, found once on first need.
  const std::vector<size_t>& EndStreamPositions();
  std::vector<size_t> endStreamPositions_;
  bool endStreamIndexed_ = false;
  int32_t loadDepth_ = 0;      // nested object loads (references and object streams inside a load)
  int64_t parseBudget_ = 0;    // bytes that re-parses of objects cut short by their window may read
  int32_t highestNumber_ = 0;  // highest object number in the look-up
  bool lookupCurrent_ = true;  // the look-up holds every object of IndObjs
};

}  // namespace engine
