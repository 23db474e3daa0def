// One PDF file as the object layer sees it: its reader (file stream and cross-reference table), a
// copy of the trailer, the objects fetched or made in memory, the keys of an encrypted file, the
// save options and signature parameters, and LoadFromStream and SaveToStream.
//
// Objects live until the document is freed or loaded again: a save leaves them in place, and a
// fetch or a second save after a save raises ExDocumentSaved. Nothing is process-wide: two
// documents load and save on two threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/XRef.h"

namespace objlib {

class TvnPDBaseDoc;
class TvnEncryptionSettings;
class TvnSecurityHandler;

// How the next save writes. The object layer reads Incremental and NewFile; the other six flags
// are the model's.
struct TvnPDSaveOptions {
  std::string Header = "%PDF-1.4";
  bool Incremental = false;
  bool NewFile = false;
  bool Flags[6] = {};
};

class TvnSignature : public TvnObject {
 public:
  std::string Name, ContactInfo, Location, Reason, Filter, CertFile, CertPassword, SubFilter;
  double SigningTime = 0;  // a date-time (days since 1899-12-30); 0 when unset
};

// Signs Bytes (the byte ranges, or their SHA-1 digest when Detached is false) with the certificate
// in CertFile; the DER bytes of the PKCS#7 signature. Raises when it cannot sign.
using TvnSignHook = std::function<std::string(const std::string& Bytes, bool Detached, const std::string& CertFile,
                                              const std::string& CertPassword)>;

// Objects by number, owned.
class TvnPDCollection : public TvnObject {
 public:
  // Stores Obj at its number (an occupant is replaced); ExInvalidObject for null.
  void Add(TvnPDObjectPtr Obj);
  // Null when none.
  TvnPDBaseObject* Get(int32_t ObjNum) const;
  size_t Count() const { return items_.size(); }
  template <class F>
  void ForEach(F&& Fn) const {
    for (const auto& [Num, Obj] : items_) Fn(Num, *Obj);
  }

 private:
  std::unordered_map<int32_t, TvnPDObjectPtr> items_;
};

class TvnPDReader : public TvnObject {
 public:
  explicit TvnPDReader(TvnPDBaseDoc* ADoc) : doc_(ADoc) {}
  // The file stream and table over Stream (not owned); the table's Read.
  bool Open(platform::TStream* Stream, bool LatestRevision);
  // The table's Fetch; null instead of an error object, Written cleared.
  TvnPDObjectPtr Fetch(int32_t ObjNum);
  // A copy of the trailer; null when none.
  std::unique_ptr<TvnPDDictionary> GetTrailerCopy() const;
  platform::TStream* GetStream() const { return base_; }
  TvnPDXRef* GetXRef() const { return xref_.get(); }

 private:
  TvnPDBaseDoc* doc_;
  platform::TStream* base_ = nullptr;
  std::unique_ptr<TvnFileStream> fileStream_;
  std::unique_ptr<TvnPDXRef> xref_;
};

class TvnPDBaseDoc : public TvnObject, public TvnPDObjectResolver {
 public:
  TvnPDBaseDoc();
  ~TvnPDBaseDoc() override;
  TvnPDBaseDoc(const TvnPDBaseDoc&) = delete;
  TvnPDBaseDoc& operator=(const TvnPDBaseDoc&) = delete;

  // Reads the cross-reference chain and the trailer of Stream (kept open by the caller for the
  // document's life). A damaged table leaves objects unreadable rather than failing; one that
  // leads to no page tree is rebuilt by a scan of the file, as the engine's readers rebuild it. A
  // wrong password raises ExInvalidPassword, an unsupported handler EFolioplex. A file another
  // program changes while it is read, or at any time after (platform::TOpenReader), raises
  // ExFileChanged on every read from then on.
  void LoadFromStream(platform::TStream* Stream, const std::string& Password, bool LatestRevision = true);
  // Writes the document (full or incremental, as the save options say); once per load. Raises
  // ExFileChanged ("...; nothing was written") when the file was changed before or while it wrote.
  void SaveToStream(platform::TStream* Stream);
  // Before a new file is written: the page tree's Kids keep only what every reader takes for a
  // page (pdfbase::PageTreeRewrites), a page listed again becomes a copy, and Counts say the pages.
  void KeepOnlyTreePages();

  // The object, owned by the document; null when it cannot be read.
  TvnPDBaseObject* FetchObject(int32_t ObjNum) override;
  void AddNewObject(TvnPDObjectPtr Obj);
  // A new number for an object made in memory: after the highest (the table's Size goes up by one),
  // or one the file left free where it uses the highest there is (pdfbase::TNewObjectNumbers).
  int32_t NewObjectNumber();

  // The catalog, by the rule every reader of both libraries follows (pdfbase::CatalogOf): the
  // dictionary the trailer's Root names or, in a file whose index a scan rebuilt, the file's last
  // object of Type Catalog, which the trailer then names. Raises ExBadRootObj ("Catalog not found")
  // when there is none, and ExNoPageTreeObj when it leads to no page tree (PageTreeRootOf): "No
  // Page Entry in Catalog", or in a rebuilt file the words every road says it in.
  TvnPDDictionary* GetRootDict();
  // The dictionary that roots Catalog's page tree (pdfbase::PageTreeRootOf over its Pages); null
  // when it has none.
  TvnPDDictionary* PageTreeRootOf(TvnPDDictionary* Catalog);
  // The file's last object whose dictionary has that Type, in the order the engine's readers take
  // them: objects inside object streams before every plain one, plain ones by their place in the
  // file, of equal places the higher number. Null when none. Reads every object of the file.
  TvnPDDictionary* LastDictionaryOfType(std::string_view Type);
  // The cross-reference index was taken, wholly or in part, from a scan of the file.
  bool IsRebuilt() const;
  TvnPDDictionary* GetInfoDict();
  TvnPDDictionary* GetEncryptDict();
  TvnPDDictionary* GetTrailer() const { return trailer_.get(); }
  TvnPDDictionary* GetTrailerForWrite();
  void GetFileID(std::string& First, std::string& Second) const;
  void SetFileID(const std::string& First, const std::string& Second);
  int32_t GetRootNum() const { return rootNum_; }
  int32_t GetInfoNum() const { return infoNum_; }
  int32_t GetEncryptNum() const { return encryptNum_; }

  bool IsEncrypted() override { return encrypted_; }
  bool IsOwner() const { return isOwner_; }
  const std::string& GetPassword() const { return password_; }
  bool IsSaved() const { return saved_; }
  // Objects the last save wrote.
  int32_t GetLastSaveObjectCount() const { return lastSaveObjects_; }
  TvnPDReader* GetReader() const { return reader_.get(); }
  TvnPDCollection* GetObjectTable() const { return objects_.get(); }
  // The security handler the file was opened with; null when it is not encrypted.
  const TvnSecurityHandler* GetSecurityHandler() const { return security_.get(); }

  bool IsWritten(int32_t ObjNum) override;
  TvnSignature& GetSignature();
  bool SignOnSave = false;
  TvnSignHook SignHook;
  const TvnPDSaveOptions& GetSaveOptions() const { return saveOptions_; }
  void SetSaveOptions(const TvnPDSaveOptions& Options) { saveOptions_ = Options; }
  // Settings for writing: Enabled encrypts the next save, with new keys unless they carry the keys
  // of the file that was opened. After an encrypted load they are what the password check gave
  // (FullAccess, the permissions granted, the passwords); null when there are none.
  void SetEncryptionSettings(const TvnEncryptionSettings& Settings);
  const TvnEncryptionSettings* GetEncryptionSettings() const { return encryptionSettings_.get(); }

  TvnPDDiagnostics* Diagnostics() override { return &diagnostics_; }
  const TvnPDDiagnostics& GetDiagnostics() const { return diagnostics_; }

  // Hooks of the objects (see TvnPDObjectResolver).
  bool HasSaveEncryptionSettings() override { return encryptionSettings_ != nullptr; }
  bool EncryptionApplies() override { return writeSecurity_ != nullptr; }
  std::string EncryptForWrite(const std::string& Plain, int32_t Num, int32_t Gen) override;
  std::string DecryptString(const std::string& Cipher, int32_t Num, int32_t Gen) override;
  TvnStreamRef DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) override;
  // The re-encode path of a save. Bytes read from the file keep their Filter and DecodeParms (data
  // no filter decodes stays intact that way), but for unfiltered data, compressed with Flate, and
  // metadata, written plain without Filter; data the model made is compressed with Flate unless
  // its filter keeps its bytes raw (JBIG2, JPX, DCT) or it is metadata.
  bool EncodeStreamForWrite(TvnPDStream& S, std::string& Out) override;

  // The writer's: the handler strings and streams are encrypted with during a save (null: plain).
  void SetWriteSecurity(const TvnSecurityHandler* Security) { writeSecurity_ = Security; }

 private:
  void CheckUsable(const char* What) const;
  // Raises ExFileChanged, with Then after the reason, when another program changed the file the
  // document reads since it was opened: asked of the system when Ask, else as the reads found it.
  void CheckFileUnchanged(bool Ask, const char* Then = "") const;
  void ReadIndex(platform::TStream* Stream, const std::string& Password, bool LatestRevision);
  // The catalog the trailer names leads to a page tree (PageTreeRootOf).
  bool LeadsToPageTree();
  // The index read led to no page tree: the index a scan of the file gives replaces it (see
  // TvnPDXRef::RebuildWhole), as the engine's readers replace theirs.
  void RebuildIndex();
  void Clear();

  std::unique_ptr<TvnPDReader> reader_;
  std::unique_ptr<TvnPDCollection> objects_;
  // The numbers NewObjectNumber gave below the file's highest (past it the table's Size tells): a
  // caller may take several before it adds their objects.
  std::unordered_set<int32_t> givenBelow_;
  std::unique_ptr<TvnPDDictionary> trailer_;
  TvnPDDictionary* rootDict_ = nullptr;
  TvnPDDictionary* encryptDict_ = nullptr;
  TvnPDDictionary* infoDict_ = nullptr;
  int32_t rootNum_ = -1, infoNum_ = -1, encryptNum_ = -1;
  std::unique_ptr<TvnSecurityHandler> security_;
  const TvnSecurityHandler* writeSecurity_ = nullptr;
  std::unique_ptr<TvnEncryptionSettings> encryptionSettings_;
  std::unique_ptr<TvnSignature> signature_;
  TvnPDSaveOptions saveOptions_;
  TvnPDDiagnostics diagnostics_;
  std::string password_;
  bool encrypted_ = false;
  bool isOwner_ = false;
  bool saved_ = false;
  int32_t lastSaveObjects_ = 0;
};

}  // namespace objlib
