// The model of one open PDF file over the object layer's base document: open with a password,
// version, document information, catalog (page layout, viewer preferences, outline, page tree),
// pages by number, insertion and deletion of pages, and save.
//
// After a save the base document refuses further fetches (ExDocumentSaved); the model keeps its
// objects, so what it read before answers as it did and what needs a fetch raises that error.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/document/ViewerPreferences.h"
#include "objlib/security/EncryptionSettings.h"

namespace objlib {

class TvnPDPage;
class TvnPDPageTree;
class TvnPDCatalog;
class TvnPDBookmark;
class TvnPDDocument;
class TvnNamedDestinations;
class TvnPDFormField;

enum TvnPageLayout : uint8_t {
  plNotSet = 0,
  plSinglePage,
  plOneColumn,
  plTwoColumnLeft,
  plTwoColumnRight,
  plTwoPageLeft,
  plTwoPageRight
};

class TvnPDDocInfo : public TvnObject {
 public:
  // Takes the trailer's Info (made when missing) and sets the Producer.
  TvnPDDocInfo(TvnPDDocument* ADoc, TvnPDCatalog* ACatalog);
  std::string GetAuthor() { return Text("Author", 0); }
  std::string GetCreator() { return Text("Creator", 1); }
  std::string GetKeywords() { return Text("Keywords", 2); }
  std::string GetProducer() { return Text("Producer", 3); }
  std::string GetSubject() { return Text("Subject", 4); }
  std::string GetTitle() { return Text("Title", 5); }
  // "day/month/year/ hour:minute:second", no leading zeros; empty when missing.
  std::string GetCreationDate() { return Date("CreationDate", 6); }
  std::string GetModDate() { return Date("ModDate", 7); }
  // Hexadecimal digits stored as a hexadecimal string.
  void SetAuthor(const std::string& Hex) { SetHex("Author", Hex); }
  void SetCreator(const std::string& Hex) { SetHex("Creator", Hex); }
  void SetKeywords(const std::string& Hex) { SetHex("Keywords", Hex); }
  void SetSubject(const std::string& Hex) { SetHex("Subject", Hex); }
  void SetTitle(const std::string& Hex) { SetHex("Title", Hex); }
  void SetCreationDate(const std::string& Hex) { SetHex("CreationDate", Hex); }
  void SetModDate(const std::string& Hex) { SetHex("ModDate", Hex); }
  void SetProducer(const std::string& Text);
  TvnPDDictionary* GetDict() const { return info_; }

  static constexpr const char* kProducer = "Corvelle PageForge 4.0.1.398";

 private:
  std::string Text(const char* Key, int Slot);
  std::string Date(const char* Key, int Slot);
  void SetHex(const char* Key, const std::string& Hex);

  [[maybe_unused]] TvnPDDocument* doc_;
  TvnPDDictionary* info_;
  std::optional<std::string> texts_[8];
};

// The catalog holds the parts it opens (page tree, outline root, named destinations, the field
// objects the pages register) in slots typed on their base, so that this room never names a part of a
// room above it. What makes a part lives with the part: the page tree's calls are defined in
// pages/PageTree.cpp, the outline's and the destinations' in annotations/, the field objects are
// filled from forms/.
class TvnPDCatalog : public TvnPDElement {
 public:
  TvnPDCatalog(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  ~TvnPDCatalog() override;

  TvnPDDictionary* GetAcroForm();
  // The AcroForm dictionary, made as a new indirect object referenced from the catalog when missing
  // (or not a dictionary).
  TvnPDDictionary* GetOrMakeAcroForm();
  // The outline root; an indirect Outlines dictionary is added when the catalog has none.
  TvnPDBookmark* GetOutlines();
  // The outline root without adding one; null when the catalog has no Outlines dictionary.
  TvnPDBookmark* FindOutlines();
  uint8_t GetPageLayout();
  void SetPageLayout(uint8_t Layout);
  // The dictionary that roots the page tree, read once by the rule the engine's readers follow
  // (TvnPDBaseDoc::PageTreeRootOf): a direct one becomes an indirect object, a Pages of another
  // kind gives way to the file's last page-tree node, and a root that is itself a page gets a node
  // above it. Null when the catalog has no page tree.
  TvnPDDictionary* GetPagesDict();
  // Null when the catalog has no page tree.
  TvnPDPageTree* GetPageTree();
  TvnPDViewerPref* GetViewerPreferences();
  void RemoveXFA();
  // Named destinations of the catalog's Dests and of the Names tree's Dests, read once.
  TvnNamedDestinations& GetNamedDestinations();
  void UpdateDict() override;
  // The field objects the page model registers for the widgets it writes; freed with the catalog.
  std::vector<std::unique_ptr<TvnPDElement>>& GetFieldObjects() { return fieldObjects_; }

 private:
  // A node holding the one page Page, which the catalog then names (see GetPagesDict).
  TvnPDDictionary* PutNodeAbovePage(TvnPDDictionary* Page);

  std::unique_ptr<TvnPDElement> pageTree_;
  std::vector<std::unique_ptr<TvnPDElement>> fieldObjects_;
  TvnPDDictionary* pagesDict_ = nullptr;
  bool pagesDictRead_ = false;
  std::unique_ptr<TvnPDElement> outlines_;
  std::unique_ptr<TvnPDViewerPref> viewerPref_;
  std::unique_ptr<TvnObject> dests_;
  TvnPDDictionary* acroForm_ = nullptr;
  bool acroFormRead_ = false;
  std::optional<uint8_t> layout_;
};

class TvnPDDocument : public TvnObject {
 public:
  TvnPDDocument();
  ~TvnPDDocument() override;
  TvnPDDocument(const TvnPDDocument&) = delete;
  TvnPDDocument& operator=(const TvnPDDocument&) = delete;

  // Reads Stream (kept open by the caller) with Password. A wrong or missing password raises
  // ExPasswordRequired; other read errors pass through.
  void Open(platform::TStream* Stream, bool LatestRevision = true);
  // The header's version: "%PDF-M.m" within the first 1,024 bytes; the minor digit (0 until read).
  uint8_t ReadVersion();
  // "%PDF-M.m" and CR LF.
  static std::string MakeHeader(uint8_t Major, uint8_t Minor);
  // Writes the document with the version read (at least 1.4: the model writes transparency).
  void SaveToStream(platform::TStream* Stream, TvnPDSaveOptions Options = DefaultSaveOptions());
  static TvnPDSaveOptions DefaultSaveOptions();
  // Password for the next open; with the record's Enabled flag, settings for the next save made
  // from the record (level 0: 40 bits, else 128).
  void SetSecurity(const TvnPDPermissions& Permissions, const std::string& APassword);
  // The record's eight flags as a permission set.
  static TvnUserPermissions RecordToPermissions(const TvnPDPermissions& Permissions);

  TvnPDBaseDoc* GetBaseDoc() const { return baseDoc_.get(); }
  TvnPDCatalog* GetCatalog() const { return catalog_.get(); }
  TvnPDDocInfo* GetDocInfo();
  // The catalog's outline root (defined with the outline, in annotations/Outline.cpp).
  TvnPDBookmark* GetOutlines();
  const std::string& GetCMapFolder() const { return cMapFolder_; }
  uint8_t GetVersion() const { return version_; }
  uint8_t GetMajorVersion() const { return major_; }
  bool IsEncrypted() const { return isEncrypted_; }
  bool IsOwner() const { return baseDoc_ != nullptr && baseDoc_->IsOwner(); }
  TvnPDViewerPref* GetViewerPreferences();
  int32_t GetXRefSize() const;
  void SetXRefSize(int32_t Value);

  // The page calls forward to the catalog's page tree (defined with it, in pages/PageTree.cpp); with
  // no tree they answer null, 0 or nothing.
  TvnPDPage* GetPage(int32_t Number);
  TvnPDPage* GetPageByRef(const TvnPDBaseObject* Ref);
  int32_t GetPageCount();
  TvnPDPage* InsertPage(int32_t Index, const TvnPDRect& Rect);
  // Adds Field (kept by the caller) to page PageNumber; a signature field with a certificate file
  // marks the document for signing on save. False when there is no such page. Defined with the
  // widgets, in forms/Widgets.cpp.
  bool AddFormField(TvnPDFormField& Field, int32_t PageNumber);
  void DeletePage(int32_t Number);
  uint8_t GetPageLayout();
  void SetPageLayout(uint8_t Layout);

  // The error of the font processor made last for this document's fonts (0: usable); while it is
  // not 0 the document's text is measured with the platform's text extent.
  uint8_t GetFontProcessorError() const { return fontProcessorError_; }
  void SetFontProcessorError(uint8_t Value) { fontProcessorError_ = Value; }

  // The font file stream embedded for the program of this SHA-256 digest (0: none yet), so that a
  // program drawn with again (each text draws with a font of its own) is written once.
  int32_t GetEmbeddedProgram(const std::array<uint8_t, 32>& Digest) const {
    const auto It = embeddedPrograms_.find(Digest);
    return It == embeddedPrograms_.end() ? 0 : It->second;
  }
  void SetEmbeddedProgram(const std::array<uint8_t, 32>& Digest, int32_t ObjNum) { embeddedPrograms_[Digest] = ObjNum; }

  // The number of a new resource name, 0 .. 2^31 - 2, from this document's own generator (seeded
  // when the document is made, so names differ from run to run and no state is shared).
  int32_t NextResourceNumber();
  // Replaces the generator (fixed names for comparisons of written bytes); empty restores it.
  void SetResourceNumberSource(std::function<int32_t()> Source) { resourceNumberSource_ = std::move(Source); }

  void SetPassword(const std::string& Value) { password_ = Value; }
  const std::string& GetPassword() const { return password_; }
  const std::optional<TvnEncryptionSettings>& GetEncryptionSettings() const { return encryptionSettings_; }

 private:
  std::unique_ptr<TvnPDBaseDoc> baseDoc_;
  std::unique_ptr<TvnPDCatalog> catalog_;
  std::unique_ptr<TvnPDDocInfo> docInfo_;
  std::string password_;
  // Held by value: handing them to the base document copies them, so nothing is freed twice.
  std::optional<TvnEncryptionSettings> encryptionSettings_;
  std::string cMapFolder_ = ".\\CMAPS\\";
  uint8_t version_ = 0;
  uint8_t major_ = 1;
  bool isEncrypted_ = false;
  uint8_t fontProcessorError_ = 0;
  std::mt19937 resourceNumbers_{std::random_device{}()};
  std::function<int32_t()> resourceNumberSource_;
  std::map<std::array<uint8_t, 32>, int32_t> embeddedPrograms_;
};

}  // namespace objlib
