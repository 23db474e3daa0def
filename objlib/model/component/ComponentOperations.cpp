// Load, save, reset and whole-document page work of the document component.
#include <filesystem>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/component/PageRange.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/document/Rect.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/Classes.h"
#include "platform/win32/files/Shell.h"

namespace objlib {

// ================================================================================ loading

bool TvnCustomPDFDocument::LoadFromFile(const std::string& AFileName, bool ReadFlag) {
  std::error_code Ec;
  // The error_code form keeps the file system from throwing its own exception, so a missing file
  // and a directory both end in EFileNotFound. The test precedes Reset, so a wrong name leaves the
  // open document as it was.
  if (AFileName.empty() || !std::filesystem::is_regular_file(AFileName, Ec)) throw EFileNotFound("File Not Found");
  if (!HasEmptyDocument()) Reset();
  auto File = std::make_unique<platform::TFileStream>(AFileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  // Taken before the move below empties File; LoadFromStream compares this pointer with source_.
  platform::TStream* Stream = File.get();
  ForgetStreams();
  source_ = std::move(File);
  // Together with the matching pointer this tells LoadFromStream to read the file in place,
  // without the Reset and the memory copy that a caller's stream gets.
  sourceIsOwnFile_ = true;
  const bool Loaded = LoadFromStream(Stream, ReadFlag);
  // Reached also when the load returns false for want of a password, so the names are set then
  // too; an exception skips them.
  workFileName_ = AFileName;
  fileName_ = AFileName;
  fileSize_ = Stream->Size();
  return Loaded;
}

// Naming a file loads it.
void TvnCustomPDFDocument::SetFileName(const std::string& Value) {
  // An empty name clears the stored name and leaves the document open.
  if (Value.empty()) {
    fileName_.clear();
    return;
  }
  fileName_ = Value;
  LoadFromFile(Value, true);
}

bool TvnCustomPDFDocument::LoadFromStream(platform::TStream* Stream, bool ReadFlag) {
  if (Stream == nullptr) return false;
  const bool OwnFile = sourceIsOwnFile_ && Stream == source_.get();
  // What was read before (also a saved or failed document) goes, wrappers included; the
  // component's own file stream was opened for this load.
  if (document_ == nullptr)
    MakeDocument();
  else if (!OwnFile && !HasEmptyDocument())
    Reset();
  // The document reads from source_, so a caller's stream is copied and need not outlive this
  // call.
  if (!OwnFile) {
    auto Copy = std::make_unique<platform::TMemoryStream>();
    Copy->CopyFrom(*Stream, 0);
    source_ = std::move(Copy);
    sourceIsOwnFile_ = false;
  }
  if (OnBeginRead) OnBeginRead(this);
  // Each round opens the source again from its start. A missing password leads to another round
  // with the newly set password, while other exceptions leave the method.
  for (;;) {
    source_->SetPosition(0);
    try {
      document_->Open(source_.get(), ReadFlag);
      break;
    } catch (const ExPasswordRequired&) {
      // An encrypted file without its password has no catalog: it is never reported as loaded.
      isLoaded_ = false;
      isEncrypted_ = true;
      // With no handler to ask there is no new password to try, and another round would fail the
      // same way.
      if (!OnPassword) return false;
      ApplyEncryptionSettings(true);
      document_->SetSecurity(permissions_, password_);
      if (!continue_) {
        // Giving up lasts for this load alone: the flag is set again so that the next one can ask.
        continue_ = true;
        return false;
      }
    }
  }
  // Replaces the value set during password rounds with what the opened document reports.
  isEncrypted_ = document_->IsEncrypted();
  isLoaded_ = true;
  continue_ = true;
  fileSize_ = source_->Size();
  if (OnEndRead) OnEndRead(this);
  return isLoaded_;
}

// ================================================================================= saving

void TvnCustomPDFDocument::SaveToFile(const std::string& AFileName, bool Incremental, bool Reopen) {
  std::unique_ptr<platform::TPDFReplacingFile> Target;
  try {
    Target = std::make_unique<platform::TPDFReplacingFile>(AFileName);
  } catch (const platform::Exception&) {
    throw EFileOpenError("Could not create file");
  }
  // Set before SaveToStream, which shows the name in its status text.
  saveFileName_ = AFileName;
  // The file the document reads, asked once more just before the new version takes its place.
  Target->MadeFrom(platform::FileReaderOf(source_.get()));
  TvnPDSaveOptions Options;
  Options.Incremental = Incremental;
  Options.NewFile = !Incremental;
  Options.Flags[5] = true;
  // An unwritten or failed save drops the temporary file with Target; the old file stays.
  if (!SaveToStream(&Target->Stream(), Options)) return;
  std::string Error;
  if (!Target->Commit(Error)) throw EFileOpenError("Could not write file: " + Error);
  // Lets go of the replacing file before the shell or the reload below opens the same name.
  Target.reset();
  if (openAfterSave_)
    platform::win32::ShellExecuteA(0, "Open", AFileName.c_str(), nullptr, nullptr, platform::win32::SW_SHOWNORMAL);
  // SaveToStream has cleared isLoaded_, so changes need the document read again; this does it at
  // once from the new file.
  if (Reopen) {
    Reset();
    LoadFromFile(AFileName, true);
  }
}

bool TvnCustomPDFDocument::SaveToStream(platform::TStream* Stream, const TvnPDSaveOptions& Options) {
  // A document whose read failed (no page tree) would be written as a file without pages.
  if (document_ == nullptr || Stream == nullptr || document_->GetCatalog() == nullptr ||
      document_->GetCatalog()->GetPageTree() == nullptr)
    return false;
  // Cancelling returns before a byte is written, and SaveToFile then keeps the old file.
  if (showSetupDialog_ && ShowSettingsDialog() == mrCancel) return false;
  Status("Saving File " + saveFileName_);
  // The settings, possibly just changed in the dialog, must reach the document through SetSecurity
  // before it writes itself.
  ApplyEncryptionSettings(false);
  document_->SetSecurity(permissions_, password_);
  document_->SaveToStream(Stream, Options);
  isLoaded_ = false;
  Status("Save Complete");
  return true;
}

// ================================================================================== pages

int32_t TvnCustomPDFDocument::GetPageCount() {
  TvnPDDocument* Doc = LoadedDocument();
  return Doc != nullptr ? Doc->GetPageCount() : 0;
}

uint8_t TvnCustomPDFDocument::GetPageLayout() { return document_ != nullptr ? document_->GetPageLayout() : 0; }

void TvnCustomPDFDocument::SetPageLayout(uint8_t Layout) {
  if (document_ != nullptr) document_->SetPageLayout(Layout);
}

void TvnCustomPDFDocument::DeletePages(const std::string& Range) {
  TvnPDDocument* Doc = LoadedDocument();
  if (Doc == nullptr) return;
  std::vector<int32_t> Pages;
  // An invalid range throws here, before a page is deleted; an empty one names the whole document.
  ExpandPageRange(Range, Doc->GetPageCount(), Pages);
  // Going from the back keeps the numbers of an ascending list valid, since a deletion renumbers
  // the pages after it. "2-4" deletes 4, 3, 2; from the front it would remove the pages first
  // numbered 2, 4 and 6.
  for (auto It = Pages.rbegin(); It != Pages.rend(); ++It) Doc->DeletePage(*It);
  Status(std::to_string(Pages.size()) + " pages deleted");
}

// ============================================================================ blank pages

const std::string& TvnExPDFDocument::BlankTemplate() {
  // The cross-reference offsets are byte positions in this very text, so a changed character,
  // blank or line end means new offsets. The 10-byte header puts object 1 at 10, the next objects
  // start at 59 and 138, and the table itself at 185, the startxref value. The run of blanks
  // before /Count is part of that sum.
  static const std::string Template =
      "%PDF-1.4\r\n"
      "1 0 obj\r\n"
      "<</Type /Catalog/Pages 2 0 R>>\r\n"
      "endobj\r\n"
      "2 0 obj\r\n"
      "<</Type /Pages/Kids [3 0 R]                       /Count 1>>\r\n"
      "endobj\r\n"
      "3 0 obj\r\n"
      "<</Type /Page/Parent 2 0 R>>\r\n"
      "endobj\r\n"
      "xref\r\n"
      "0 4\r\n"
      "0000000000 65535 f\r\n"
      "0000000010 00000 n\r\n"
      "0000000059 00000 n\r\n"
      "0000000138 00000 n\r\n"
      "trailer\r\n"
      "<</Size 4/Root 1 0 R>>\r\n"
      "startxref\r\n"
      "185\r\n"
      "%%EOF";
  return Template;
}

void TvnExPDFDocument::InsertBlankPage(int32_t Index, double Width, double Height) {
  if (HasEmptyDocument()) {
    template_ = std::make_unique<platform::TMemoryStream>();
    template_->WriteString(BlankTemplate());
    if (!LoadFromStream(template_.get(), true)) return;
    // The template brings a page of its own; removing it leaves the page inserted below as the
    // sole one.
    GetDocument()->DeletePage(1);
  }
  TvnPDDocument* Doc = LoadedDocument();
  if (Doc == nullptr) return;
  // In millimetres, 210 by 297 gives a box of about 595.27 by 841.89 points with its lower left
  // corner at the origin.
  const TvnPDRect Box(0, 0, UnitToPoints(GetMeasurementUnit(), Width), UnitToPoints(GetMeasurementUnit(), Height));
  Doc->InsertPage(Index, Box);
}

}  // namespace objlib
