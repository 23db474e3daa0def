// The document component: the object through which the program uses the object-level library. A
// chain of classes, each adding a group of operations; the program creates TvnPDFDocument.
//
//   TvnPDFBaseComponent     About and Version
//   TvnCustomPDFDocument    document, streams, flags, properties and events; load, save, reset,
//                           pages, page ranges, units, information, viewer preferences, bookmarks
//   TvnExPDFDocument        form fields, blank pages (through a built-in one-page template)
//   TvnExProPDFDocument     nothing of its own
//   TvnPDFDocument          the class the program creates
//
// A component is used by one thread at a time; components on different threads share nothing.
// Every length the component takes or returns is in its MeasurementUnit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/MeasurementUnits.h"

namespace platform {
class TStream;
class TMemoryStream;
}  // namespace platform

namespace objlib {

class TvnPDDocument;
class TvnPDFInfo;
class TvnPDFViewerPreferences;
class TvnPDFOutline;
class TvnPDFAction;
class TvnBookmarkAttribute;
class TvnEMailInfo;
class TvnPDFFormField;
class TvnCustomPDFDocument;
struct TvnBookmarkTree;
struct TvnPDSaveOptions;
class TvnWatermarkTemplate;
struct TvnWatermarkTarget;

enum TvnMergeOption : uint8_t { moIncludeOutlines = 1, moIncludeFormFields = 2, moRenameLikeNameFields = 4 };
using TvnMergeOptions = uint8_t;  // TvnMergeOption bits
enum TvnOperation : uint8_t { opMerge, opAppend, opInsert, opExtract, opDelete };

// Modal results of the settings dialog.
constexpr int32_t mrNone = 0;
constexpr int32_t mrOk = 1;
constexpr int32_t mrCancel = 2;

using TvnNotifyEvent = std::function<void(TvnCustomPDFDocument* Sender)>;
using TvnOperationProgressEvent = std::function<void(TvnCustomPDFDocument* Sender, TvnOperation CurrentOperation,
                                                     int32_t CurrentCount, int32_t TotalCount)>;
using TvnProgressEvent = std::function<void(TvnCustomPDFDocument* Sender, int32_t Percentage)>;
using TvnStatusMessageEvent = std::function<void(TvnCustomPDFDocument* Sender, const std::string& StatMsg)>;
using TvnWarningEvent = std::function<void(TvnCustomPDFDocument* Sender, const std::string& Warning)>;
// Asked for a password; Tries counts the calls since the last Reset (0 first). Clearing Continue
// gives up the load.
using TvnPasswordEvent =
    std::function<void(TvnCustomPDFDocument* Sender, std::string& Password, bool& Continue, int32_t Tries)>;
// The value of a placeholder "<%Variable%>" of a text watermark that is none of the built-in ones.
using TvnOnCalcVariablesEvent = std::function<void(TvnCustomPDFDocument* Sender, const std::u16string& Variable,
                                                   std::u16string& Value, int32_t PageNo)>;
using TvnOnRenameFieldEvent =
    std::function<void(TvnCustomPDFDocument* Sender, const std::string& FieldName, std::string& NewName)>;
using TvnOnSavingEvent = std::function<void(TvnCustomPDFDocument* Sender)>;
// A bookmark is merged into the document: the handler is given its action and attributes.
using TvnOnBookmarkMergeEvent =
    std::function<void(TvnCustomPDFDocument* Sender, TvnPDFAction& Action, TvnBookmarkAttribute& Attribute)>;
using TvnChangeAttachmentNameEvent =
    std::function<void(TvnCustomPDFDocument* Sender, const std::string& AFileName, std::string& ANewFileName)>;

// The settings dialog the program shows before a save when ShowSetupDialog is set: it edits the
// component and answers a modal result (mrCancel stops the save). Installed once at start-up by the
// program (the libraries hold no window); without one the dialog answers mrOk and changes nothing.
using TvnSettingsDialogHook = std::function<int32_t(TvnCustomPDFDocument& Document)>;
void SetSettingsDialogHook(TvnSettingsDialogHook Hook);

class TvnPDFBaseComponent {
 public:
  TvnPDFBaseComponent();
  virtual ~TvnPDFBaseComponent();
  TvnPDFBaseComponent(const TvnPDFBaseComponent&) = delete;
  TvnPDFBaseComponent& operator=(const TvnPDFBaseComponent&) = delete;

  // The library's name and version (the Producer it writes), whatever is assigned.
  const std::string& GetAbout() const { return about_; }
  void SetAbout(const std::string&) {}
  const std::string& GetVersion() const { return version_; }
  void SetVersion(const std::string&) {}

 private:
  std::string about_;
  std::string version_;
};

class TvnCustomPDFDocument : public TvnPDFBaseComponent {
 public:
  TvnCustomPDFDocument();
  ~TvnCustomPDFDocument() override;

  // ---- loading and saving ----
  // Raises EFileNotFound "File Not Found" for a missing file. The file stays open (read, others
  // may read) until Reset, another load or destruction.
  bool LoadFromFile(const std::string& AFileName, bool ReadFlag = true);
  // Reads a copy of Stream (the caller keeps its stream). A document that needs a password asks
  // OnPassword until it opens or the handler clears Continue; without a handler, or when given up,
  // answers false with IsLoaded clear and IsEncrypted set. Other read errors pass through.
  bool LoadFromStream(platform::TStream* Stream, bool ReadFlag = true);
  // Writes a new version of AFileName beside it and renames it over the target only once complete:
  // on any failure the target is unchanged and no temporary file remains. EFileOpenError "Could not
  // create file" when the target cannot be written. Nothing is written without a loaded document
  // or when the settings dialog is cancelled. With Reopen the saved file is loaded again.
  void SaveToFile(const std::string& AFileName, bool Incremental = false, bool Reopen = false);
  // Writes the document with the save options (Options.Incremental: changes appended to a copy of
  // the file read). True when it wrote; IsLoaded is clear afterwards.
  bool SaveToStream(platform::TStream* Stream, const TvnPDSaveOptions& Options);
  // Back to a fresh empty document: streams, names, password, permissions and wrappers dropped.
  void Reset();
  // Shows the settings dialog through the installed hook; mrOk without one.
  int32_t ShowSettingsDialog();

  // ---- pages ----
  // 0 unless a document is loaded.
  int32_t GetPageCount();
  uint8_t GetPageLayout();
  void SetPageLayout(uint8_t Layout);
  // Deletes the pages a page-range text names, from the last item to the first. Needs a loaded
  // document; EInvalidPageError (nothing deleted) for a bad range.
  void DeletePages(const std::string& Range);

  // ---- watermarks ----
  // Draws Template (or each template of a group) on every page a page-range text names (empty: all
  // pages), lengths in MeasurementUnit. Needs a loaded document; range errors pass to the caller.
  void InsertWatermark(const TvnWatermarkTemplate& Template, const std::string& PageRange);

  // ---- information, viewer preferences, bookmarks ----
  // Made on first use, dropped by Reset; null without a loaded document.
  TvnPDFInfo* GetDocInfo();
  TvnPDFViewerPreferences* GetViewerPreferences();
  TvnPDFOutline* GetOutlineRoot();
  // The bookmark tree as plain nodes (title, page number of its destination, 0 for none); a
  // document without bookmarks gives one node whose text is a blank.
  void GetBookMarks(TvnBookmarkTree& Tree);
  // Every title, each parent before its children; one blank without bookmarks.
  std::vector<std::u16string> GetBookMarkAsString();

  // ---- properties ----
  bool GetOpenAfterSave() const { return openAfterSave_; }
  void SetOpenAfterSave(bool Value) { openAfterSave_ = Value; }
  TvnMergeOptions GetMergeOptions() const { return mergeOptions_; }
  void SetMergeOptions(TvnMergeOptions Value) { mergeOptions_ = Value; }
  TvnMeasurementUnit GetMeasurementUnit() const { return measurementUnit_; }
  void SetMeasurementUnit(TvnMeasurementUnit Value) { measurementUnit_ = Value; }
  bool IsLoaded() const { return isLoaded_; }
  bool IsEncrypted() const { return isEncrypted_; }
  // A document is loaded and was opened with its owner password.
  bool IsOwner() const;
  const std::string& GetFileName() const { return fileName_; }
  // Empty clears the name; any other name is loaded (LoadFromFile).
  void SetFileName(const std::string& Value);
  int64_t GetFileSize() const { return fileSize_; }
  const std::string& GetWorkFileName() const { return workFileName_; }
  void SetWorkFileName(const std::string& Value) { workFileName_ = Value; }
  TvnPDFEncryptionSettings& GetEncryption() { return *encryption_; }
  bool GetEMailAfterSave() const { return eMailAfterSave_; }
  void SetEMailAfterSave(bool Value) { eMailAfterSave_ = Value; }
  TvnEMailInfo& GetEMailInfo() { return *eMailInfo_; }
  // Copies the values into the component's own mail data.
  void SetEMailInfo(const TvnEMailInfo& Value);
  bool GetShowSetupDialog() const { return showSetupDialog_; }
  void SetShowSetupDialog(bool Value) { showSetupDialog_ = Value; }

  // The object-level document; null before the first load or blank page.
  TvnPDDocument* GetDocument() const { return document_.get(); }
  // The permissions record the next save encrypts with.
  const TvnPDPermissions& GetPermissions() const { return permissions_; }
  // Asks OnPassword when AskPassword is set, counts the request and fills the permissions record
  // from Encryption (flags already set stay set until Reset).
  void ApplyEncryptionSettings(bool AskPassword);

  // ---- events ----
  TvnOperationProgressEvent OnOperationProgress;
  TvnProgressEvent OnIOProgress;
  TvnStatusMessageEvent OnStatusMessage;
  TvnWarningEvent OnWarning;
  TvnPasswordEvent OnPassword;
  TvnOnCalcVariablesEvent OnCalcVariables;
  TvnOnRenameFieldEvent OnRenameField;
  TvnNotifyEvent OnBeginRead;
  TvnNotifyEvent OnEndRead;
  TvnOnSavingEvent OnSaving;
  TvnOnBookmarkMergeEvent OnBookmarkMerge;
  // Raises OnBookmarkMerge, when it is set, with this component as Sender. No operation of the
  // component merges bookmarks; a merge that does calls this for each one.
  void DoBookmarkMerge(TvnPDFAction& Action, TvnBookmarkAttribute& Attribute);

 protected:
  // The document when one is loaded and has its page tree; null otherwise (never loaded, failed,
  // or saved since: a saved document is read again before it is changed).
  TvnPDDocument* LoadedDocument() const;
  // A document with no base document yet: made by the component or by Reset.
  bool HasEmptyDocument() const;
  void MakeDocument();
  // The loaded document (null without one), the unit, OnCalcVariables and the information that
  // watermark drawing takes.
  TvnWatermarkTarget WatermarkTarget();

 private:
  void ForgetStreams();
  void DropWrappers();
  void Status(const std::string& Message);

  std::unique_ptr<TvnPDFInfo> info_;
  std::unique_ptr<TvnPDFViewerPreferences> viewerPreferences_;
  std::unique_ptr<TvnPDFOutline> outlineRoot_;
  TvnPDPermissions permissions_;
  std::string password_;
  int32_t tries_ = 0;
  bool continue_ = true;
  // The stream read from: the component's own file stream or its copy of a caller's stream.
  std::unique_ptr<platform::TStream> source_;
  bool sourceIsOwnFile_ = false;
  std::string saveFileName_;
  uintptr_t gdiplusToken_ = 0;
  std::unique_ptr<TvnPDDocument> document_;

  bool openAfterSave_ = false;
  TvnMergeOptions mergeOptions_ = 0;
  TvnMeasurementUnit measurementUnit_ = muPixels;
  bool isLoaded_ = false;
  bool isEncrypted_ = false;
  std::string fileName_;
  int64_t fileSize_ = 0;
  std::string workFileName_;
  std::unique_ptr<TvnPDFEncryptionSettings> encryption_;
  bool eMailAfterSave_ = false;
  std::unique_ptr<TvnEMailInfo> eMailInfo_;
  bool showSetupDialog_ = false;
};

class TvnExPDFDocument : public TvnCustomPDFDocument {
 public:
  TvnExPDFDocument();
  ~TvnExPDFDocument() override;

  // Adds the object-level field of Field to page PageNumber (1-based) of the loaded document, its
  // lengths converted as points; nothing without a loaded document or outside its pages.
  void AddFormField(TvnPDFFormField& Field, int32_t PageNumber);
  // A page of Width x Height (in MeasurementUnit) inserted before page Index (1..count+1) of the
  // loaded document. A component without a document (new, or after Reset) first loads the
  // built-in one-page template and deletes its page.
  void InsertBlankPage(int32_t Index, double Width, double Height);

  // Text with tags (TaggedText.h) drawn on the pages of a page-range text (empty: all pages) from
  // X, Y in MeasurementUnit. Needs a loaded document; range errors pass to the caller.
  virtual void InsertTaggedText(const std::u16string& Text, const std::string& PageRange, double X, double Y);
  // The same on pages 1 to the page count.
  virtual void InsertTaggedTextAllPages(const std::u16string& Text, double X, double Y);

  // The built-in one-page template: 330 bytes, CR LF lines, exact cross-reference offsets.
  static const std::string& BlankTemplate();

  TvnChangeAttachmentNameEvent OnAttachmentNameChange;

 private:
  std::unique_ptr<platform::TMemoryStream> template_;
};

class TvnExProPDFDocument : public TvnExPDFDocument {};

class TvnPDFDocument : public TvnExProPDFDocument {};

}  // namespace objlib
