/*
 * Wraps a document for an application: it holds the document with its source stream, the password
 * and permission state, and the event handlers. The views on information, outline and viewer
 * preferences are made at first request, and only while LoadedDocument finds a usable document.
 * They point into that document, so they must be dropped before it is replaced or destroyed, as
 * Reset and the destructor do. The hook for the settings dialog is shared by all components and
 * guarded by a lock.
 */
#include "objlib/model/component/Component.h"

#include <mutex>
#include <string_view>

#include "objlib/model/component/ComponentBookmarks.h"
#include "objlib/model/component/ComponentInformation.h"
#include "objlib/model/document/Document.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/rtl/Classes.h"

namespace objlib {

namespace {

// The Producer text names the library and its version: one constant for both.
constexpr std::string_view kProducer = TvnPDDocInfo::kProducer;
// Takes what follows the last space: "Name 1.2" would give "1.2". Without a space rfind returns
// npos, adding 1 wraps to 0, and the whole text is the version.
constexpr std::string_view kVersion = kProducer.substr(kProducer.rfind(' ') + 1);

// Lock and hook are local statics, so they exist from their first use, even when that comes during
// the start-up of another translation unit.
std::mutex& HookLock() {
  static std::mutex Lock;
  return Lock;
}

// Callers must hold HookLock while they use the reference.
TvnSettingsDialogHook& HookSlot() {
  static TvnSettingsDialogHook Hook;
  return Hook;
}

}  // namespace

void SetSettingsDialogHook(TvnSettingsDialogHook Hook) {
  std::lock_guard<std::mutex> Guard(HookLock());
  HookSlot() = std::move(Hook);
}

// ======================================================================== base component

TvnPDFBaseComponent::TvnPDFBaseComponent() : about_(kProducer), version_(kVersion) {}

TvnPDFBaseComponent::~TvnPDFBaseComponent() = default;

// ====================================================================== custom document

TvnCustomPDFDocument::TvnCustomPDFDocument()
    : encryption_(std::make_unique<TvnPDFEncryptionSettings>()), eMailInfo_(std::make_unique<TvnEMailInfo>()) {
  platform::gdiplus::GdiplusStartupInput Input;
  // A token of 0 marks a failed start, and the destructor then skips the shutdown.
  if (platform::gdiplus::GdiplusStartup(&gdiplusToken_, &Input, nullptr) != platform::gdiplus::Ok) gdiplusToken_ = 0;
}

TvnCustomPDFDocument::~TvnCustomPDFDocument() {
  // The wrappers point into the document, the document reads from the source stream.
  DropWrappers();
  document_.reset();
  source_.reset();
  // GDI+ is shut down only after the document is gone.
  if (gdiplusToken_ != 0) platform::gdiplus::GdiplusShutdown(gdiplusToken_);
}

void TvnCustomPDFDocument::MakeDocument() { document_ = std::make_unique<TvnPDDocument>(); }

bool TvnCustomPDFDocument::HasEmptyDocument() const {
  return document_ == nullptr || document_->GetBaseDoc() == nullptr;
}

// The one test for "loaded": the flag, a catalog and a page tree must all be there. The views
// build on it and answer null otherwise.
TvnPDDocument* TvnCustomPDFDocument::LoadedDocument() const {
  if (!isLoaded_ || document_ == nullptr || document_->GetCatalog() == nullptr) return nullptr;
  return document_->GetCatalog()->GetPageTree() != nullptr ? document_.get() : nullptr;
}

void TvnCustomPDFDocument::DropWrappers() {
  info_.reset();
  outlineRoot_.reset();
  viewerPreferences_.reset();
}

void TvnCustomPDFDocument::ForgetStreams() {
  source_.reset();
  // The flag describes source_ and is cleared along with it.
  sourceIsOwnFile_ = false;
}

void TvnCustomPDFDocument::Reset() {
  DropWrappers();
  // The old document is replaced before its stream goes, since it reads from it. A component that
  // had no document does not get one here.
  if (document_ != nullptr) MakeDocument();
  ForgetStreams();
  isLoaded_ = false;
  tries_ = 0;
  password_.clear();
  saveFileName_.clear();
  fileName_.clear();
  workFileName_.clear();
  // Needed because ApplyEncryptionSettings only adds rights; without fresh permissions those of
  // the previous document would carry over.
  permissions_ = TvnPDPermissions();
}

void TvnCustomPDFDocument::Status(const std::string& Message) {
  if (OnStatusMessage) OnStatusMessage(this, Message);
}

bool TvnCustomPDFDocument::IsOwner() const { return LoadedDocument() != nullptr && document_->IsOwner(); }

void TvnCustomPDFDocument::SetEMailInfo(const TvnEMailInfo& Value) {
  // Handing the component its own object back changes nothing.
  if (&Value != eMailInfo_.get()) *eMailInfo_ = Value;
}

int32_t TvnCustomPDFDocument::ShowSettingsDialog() {
  // The hook is copied under the lock and called after its release, so a hook that calls
  // SetSettingsDialogHook does not block on the same mutex.
  TvnSettingsDialogHook Hook;
  {
    std::lock_guard<std::mutex> Guard(HookLock());
    Hook = HookSlot();
  }
  // Without a hook the answer is as if the dialog had been confirmed.
  return Hook ? Hook(*this) : mrOk;
}

void TvnCustomPDFDocument::ApplyEncryptionSettings(bool AskPassword) {
  // With neither a password handler nor enabled encryption there is nothing to apply, and the
  // attempt is not counted.
  if (!OnPassword && !encryption_->GetEnabled()) return;
  if (AskPassword && OnPassword) OnPassword(this, password_, continue_, tries_);
  ++tries_;
  // When continue_ is false the permissions stay untouched, unless encryption is enabled, which
  // goes on regardless.
  if (!continue_ && !encryption_->GetEnabled()) return;
  TvnPDPermissions& P = permissions_;
  P.OwnerPassword = encryption_->GetOwnerPassword();
  P.UserPassword = encryption_->GetUserPassword();
  // Any level other than el128Bit is stored as 0.
  P.Level = encryption_->GetLevel() == TvnPDFEncryptionLevel::el128Bit ? 1 : 0;
  P.Enabled = encryption_->GetEnabled();
  const TvnUserPermissions Granted = encryption_->GetUserPermissions();
  using T = TvnUserPermissionsType;
  // From here on rights are only added: a flag that is already true stays true when the settings
  // do not grant it. The passwords, Level and Enabled above are overwritten instead.
  P.Print |= Granted.Has(T::AllowPrint);
  P.HighResPrint |= Granted.Has(T::AllowHighResPrint);
  P.Modify |= Granted.Has(T::AllowModify);
  P.Copy |= Granted.Has(T::AllowCopy);
  P.Annotations |= Granted.Has(T::AllowAnnotation);
  P.FormFill |= Granted.Has(T::AllowFormFill);
  P.DocAssembly |= Granted.Has(T::AllowDocAssembly);
  P.Accessibility |= Granted.Has(T::AllowAccessibility);
}

// ================================================================ the component's bookmarks

TvnPDFOutline* TvnCustomPDFDocument::GetOutlineRoot() {
  if (!outlineRoot_) {
    TvnPDDocument* Doc = LoadedDocument();
    // Asking has a side effect: a document without an outline gets an empty one in its catalog.
    TvnPDBookmark* Root = Doc != nullptr ? Doc->GetOutlines() : nullptr;
    // Failure is not cached, so a call made after loading tries again.
    if (Root == nullptr) return nullptr;
    outlineRoot_ = std::make_unique<TvnPDFOutline>(this, nullptr, Root);
  }
  return outlineRoot_.get();
}

void TvnCustomPDFDocument::GetBookMarks(TvnBookmarkTree& Tree) {
  TvnPDFOutline* Root = GetOutlineRoot();
  // The tree starts at the root's first child, as the root only holds the top-level items.
  if (TvnPDFOutline* First = Root != nullptr ? Root->GetFirstChild() : nullptr) {
    FillBookmarkTree(First, Tree.Nodes);
  } else {
    // With no bookmarks, or no loaded document, the tree gets one placeholder node whose text is a
    // space.
    Tree.Nodes.emplace_back().Text = u" ";
  }
}

std::vector<std::u16string> TvnCustomPDFDocument::GetBookMarkAsString() {
  std::vector<std::u16string> Titles;
  TvnPDFOutline* Root = GetOutlineRoot();
  // Same start as in GetBookMarks, but the titles go into a flat list, with the same single space
  // when there are none.
  if (TvnPDFOutline* First = Root != nullptr ? Root->GetFirstChild() : nullptr)
    AddBookmarkTitles(First, Titles);
  else
    Titles.emplace_back(u" ");
  return Titles;
}

void TvnCustomPDFDocument::DoBookmarkMerge(TvnPDFAction& Action, TvnBookmarkAttribute& Attribute) {
  // Without a handler the action and the attribute stay as the caller set them.
  if (OnBookmarkMerge) OnBookmarkMerge(this, Action, Attribute);
}

// ================================================================ the component's views

TvnPDFInfo* TvnCustomPDFDocument::GetDocInfo() {
  if (!info_) {
    TvnPDDocument* Doc = LoadedDocument();
    TvnPDDocInfo* Info = Doc != nullptr ? Doc->GetDocInfo() : nullptr;
    if (Info == nullptr) return nullptr;
    // The wrapper is kept until DropWrappers, so repeated calls give the same object.
    info_ = std::make_unique<TvnPDFInfo>(Info);
  }
  return info_.get();
}

TvnPDFViewerPreferences* TvnCustomPDFDocument::GetViewerPreferences() {
  if (!viewerPreferences_) {
    TvnPDDocument* Doc = LoadedDocument();
    TvnPDViewerPref* Preferences = Doc != nullptr ? Doc->GetViewerPreferences() : nullptr;
    // As with the other views, null is returned without being stored, and a later call looks
    // again.
    if (Preferences == nullptr) return nullptr;
    viewerPreferences_ = std::make_unique<TvnPDFViewerPreferences>(Preferences);
  }
  return viewerPreferences_.get();
}

}  // namespace objlib
