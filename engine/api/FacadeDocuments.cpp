/*
 * Keeps the facade's documents alive and turns them, their fonts and their images into handles
 * that callers can hold. documents_ owns the documents, while selectedDocument_, selectedFont_ and
 * selectedImage_ point into it, and most calls work on the selected document without testing for
 * null. Loads and new documents both end in AddAndSelect, which lists the document, gives it a
 * handle and selects it; SelectPage then chooses its page. Removing a document first moves the
 * selection, then drops its handles, then frees it. Lengths and positions pass between points and
 * the caller's unit through the selected document's UnitSize and Origin, so both settings change
 * with the selection.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <random>

#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "engine/core/content/Painter.h"
#include "engine/core/direct/MergeChain.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Extra.h"
#include "platform/files/FilePermissions.h"
#include "platform/files/WorkFiles.h"
#include "platform/win32/process/ComApi.h"
#include "quillmark/Version.h"

namespace engine {

namespace {

// Round to nearest, ties to even.
int32_t RoundEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

}  // namespace

std::string BriskPDFProductText() {
  return std::string("Varnette Brisk PDF Library 10.15 (") + quillmark::kProductTitle + ")";
}

TBriskPDFFileIdentity FileIdentityOf(const std::string& Path) {
  TBriskPDFFileIdentity Id;
  Id.Path = Path;
  struct stat St;
  // stat follows links, so the identity is that of the file a link leads to. A path that fails
  // here keeps Size -1, which no regular file has.
  if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return Id;
  Id.Device = St.st_dev;
  Id.Inode = St.st_ino;
  Id.Size = St.st_size;
  Id.ModifiedNanoseconds = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  return Id;
}

// ======================================================================== life

TBriskPDF::TBriskPDF() {
  InitGDIPlusSettings(RenderSettings);
  TempFolder = engine::GetTempFolder();
  const platform::win32::HRESULT Com = platform::win32::CoInitialize(nullptr);
  // Both answers count as an initialisation that CoUninitialize has to balance, so the destructor
  // uninitialises after either one and after no other.
  ComInitialized = Com == platform::win32::S_OK || Com == 1;  // S_FALSE: already initialised
  // From here on selectedDocument_ is never null, which the methods that dereference it rely on;
  // RemoveDocument keeps this true.
  NewDocument();
}

TBriskPDF::~TBriskPDF() {
  // The documents own the fonts and images, so the pointers to those are cleared before the
  // documents go. COM is released last, after everything that might still use it.
  session_.reset();
  selectedFont_ = nullptr;
  selectedImage_ = nullptr;
  documents_.clear();
  if (ComInitialized) platform::win32::CoUninitialize();
}

// ======================================================================== handles

TBriskPDFHandle TBriskPDF::HandleOf(const void* Object, TSlotKind Kind) {
  if (Object == nullptr) return 0;
  // An object keeps one handle for as long as it is known, however often it is asked for.
  if (const auto It = handleIndex_.find(Object); It != handleIndex_.end()) return HandleBase + It->second;
  // Indexes are never reused; past the 27 bits a handle holds, no new handle is given.
  if (handleTable_.size() >= 0x07FFFFFF) return 0;
  const uint32_t Index = static_cast<uint32_t>(handleTable_.size());
  handleTable_.push_back({Kind, Object});
  handleIndex_.emplace(Object, Index);
  // The base and the 27 index bits share no bit, so the sum can be taken apart by masking: index 5
  // gives 0x58000005, and Resolve gets 5 back from it.
  return HandleBase + Index;
}

void* TBriskPDF::Resolve(TBriskPDFHandle Handle, TSlotKind Kind) const {
  const uint32_t Index = Handle & 0x07FFFFFF;
  if ((Handle & HandleBase) != HandleBase || Index >= handleTable_.size()) return nullptr;
  const TSlot& Slot = handleTable_[Index];
  // The kind has to match too, so a font's handle given where a document is wanted yields null
  // instead of a wrongly cast pointer. An emptied slot has kind Gone, which no caller asks for.
  return Slot.Kind == Kind ? const_cast<void*>(Slot.Object) : nullptr;
}

void TBriskPDF::ForgetObject(const void* Object) {
  const auto It = handleIndex_.find(Object);
  if (It == handleIndex_.end()) return;
  // The slot is emptied but stays in the table, so later indexes still hold and the old handle
  // resolves to nothing. The map entry must go, because a new object allocated at the same address
  // would otherwise be given the old handle.
  handleTable_[It->second] = TSlot{};
  handleIndex_.erase(It);
}

void TBriskPDF::ForgetDocument(const TPDFDocument* Document) {
  // The document must still be alive here, since its own font and image lists say which handles to
  // drop.
  for (const auto& Font : Document->Fonts) ForgetObject(Font.get());
  for (const auto& Image : Document->Images) ForgetObject(Image.get());
  ForgetObject(Document);
  if (shownFrame_ == Document) shownFrame_ = nullptr;
}

TBriskPDFHandle TBriskPDF::ObjectToHandle(const TPDFDocument* Document) {
  return HandleOf(Document, TSlotKind::Document);
}
TBriskPDFHandle TBriskPDF::ObjectToHandle(const TPDFFont* Font) { return HandleOf(Font, TSlotKind::Font); }
TBriskPDFHandle TBriskPDF::ObjectToHandle(const TPDFImage* Image) { return HandleOf(Image, TSlotKind::Image); }

TPDFDocument* TBriskPDF::HandleToDocument(TBriskPDFHandle Handle) const {
  return static_cast<TPDFDocument*>(Resolve(Handle, TSlotKind::Document));
}
TPDFFont* TBriskPDF::HandleToFont(TBriskPDFHandle Handle) const {
  return static_cast<TPDFFont*>(Resolve(Handle, TSlotKind::Font));
}
TPDFImage* TBriskPDF::HandleToImage(TBriskPDFHandle Handle) const {
  return static_cast<TPDFImage*>(Resolve(Handle, TSlotKind::Image));
}

int32_t TBriskPDF::SelectDocument(TBriskPDFHandle DocumentHandle) {
  TPDFDocument* Doc = HandleToDocument(DocumentHandle);
  // An unknown handle changes nothing: the selection and a pending failedLoad_ both stay.
  if (Doc == nullptr) return 0;
  selectedDocument_ = Doc;
  failedLoad_ = 0;
  // Image and font selections belong to a document, so they move to the first of each in the new
  // one, or to none.
  selectedImage_ = Doc->Images.empty() ? nullptr : Doc->Images.front().get();
  selectedFont_ = Doc->Fonts.empty() ? nullptr : Doc->Fonts.front().get();
  return 1;
}

TBriskPDFHandle TBriskPDF::GetSelectedDocument() { return ObjectToHandle(selectedDocument_); }
TBriskPDFHandle TBriskPDF::GetSelectedFont() { return ObjectToHandle(selectedFont_); }
int32_t TBriskPDF::GetSelectedPage() { return selectedDocument_->PageTree->SelectedPage; }

// ======================================================================== units, temp folder, progress

int32_t TBriskPDF::SetMeasurementUnits(int32_t Units) {
  // UnitSize is the number of units in one point. Units 1 gives millimetres: 25.4 divided by
  // 25.4/72 is 72 points. Units 2 gives inches, and any other number gives points.
  double Size = 1.0;
  if (Units == 1) Size = 25.4 / 72;
  if (Units == 2) Size = 1.0 / 72;
  selectedDocument_->UnitSize = Size;
  return 1;
}

double TBriskPDF::LengthToPoints(double Value) const { return Value / selectedDocument_->UnitSize; }

double TBriskPDF::HorizontalToPoints(double X) const {
  const double V = X / selectedDocument_->UnitSize;
  const int32_t Origin = selectedDocument_->Origin;
  // Origins 2 and 3 lie on the right edge and 1 and 2 on the top edge, so 0 is the lower-left
  // corner. On a page 595 points wide with origin 2, an X of 100 points becomes 495 from the left.
  return Origin == 2 || Origin == 3 ? selectedDocument_->PageTree->GetPageWidth() - V : V;
}

double TBriskPDF::VerticalToPoints(double Y) const {
  const double V = Y / selectedDocument_->UnitSize;
  const int32_t Origin = selectedDocument_->Origin;
  return Origin == 1 || Origin == 2 ? selectedDocument_->PageTree->GetPageHeight() - V : V;
}

int32_t TBriskPDF::SetTempFolder(const std::u16string& Folder) {
  const std::u16string Kept = TempFolder;
  // The new folder is put in place before it is tested because CheckTempFolder probes the member
  // itself; the kept value returns if the test fails.
  TempFolder = Folder;
  if (TempFolder.empty() || TempFolder.back() != u'/') TempFolder += u'/';
  if (WideDirectoryExists(TempFolder) && CheckTempFolder() == 1) return 1;
  TempFolder = Kept;
  return 0;
}

int32_t TBriskPDF::CheckTempFolder() {
  std::string Folder, Why;
  if (!WideDirectoryExists(TempFolder) || !FacadeFileName(TempFolder, Folder, Why)) return 0;
  std::random_device Seed;
  std::mt19937 Random(Seed());
  const uint16_t Value = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 65534)(Random));
  // A file of our own, made new under the writers' one namer: nothing of another name is deleted or
  // followed, and the file goes with the object.
  try {
    platform::TWorkFile Test(Folder, NewRandomName(), ".tmp");
    const uint8_t Out[2] = {static_cast<uint8_t>(Value & 0xFF), static_cast<uint8_t>(Value >> 8)};
    Test.Write(Out, 2);
    uint8_t In[2] = {0, 0};
    // The file is opened a second time by its name, so the test covers finding and reading it in
    // the folder as well as writing it. O_NOFOLLOW refuses a link standing in its place.
    const int Rd = ::open(Test.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool Ok = Rd >= 0 && ::read(Rd, In, 2) == 2;
    if (Rd >= 0) ::close(Rd);
    // The bytes were written low one first and are joined the same way: 0x1234 goes out as 34 12
    // and comes back as 0x34 | 0x12 << 8.
    return Ok && (In[0] | In[1] << 8) == Value ? 1 : 0;
  } catch (const platform::Exception&) {
    return 0;
  }
}

void TBriskPDF::DoProgress(int32_t Percent) {
  if (!Progress) return;
  // Scale and offset place Percent within the current step, and the next line places that step
  // within the whole. With scale 1 and offset 0, 50 percent of step 2 of 4 gives 50 / 4 + 100 / 4
  // = 12 + 25 = 37. ProgressStepCount must not be 0.
  int32_t V = RoundEven(Percent * ProgressScale + ProgressOffset);
  V = V / ProgressStepCount + (ProgressStep - 1) * 100 / ProgressStepCount;
  // A value equal to the last one is not reported again; LastProgress starts at 0, so a first 0 is
  // not reported either.
  if (V == LastProgress) return;
  LastProgress = V;
  Progress(V);
}

void TBriskPDF::DoProgressDone() {
  // Integer division can leave the last step short of the end (step 3 of 3 at 100 gives 33 + 66 =
  // 99), so completion is reported as a plain 100.
  if (Progress) Progress(100);
}

// ======================================================================== documents

std::unique_ptr<TPDFDocument> TBriskPDF::MakeNewDocument() const {
  auto Doc = std::make_unique<TPDFDocument>();
  Doc->NewDocument();
  const std::u16string Product = FacadeWide(BriskPDFProductText());
  // Read once, so that CreationDate and ModDate are the same moment.
  const std::u16string Now = FacadeWide(PDFDateNow());
  Doc->SetInfo("Producer", Product);
  Doc->SetInfo("Creator", Product);
  Doc->SetInfo("CreationDate", Now);
  Doc->SetInfo("ModDate", Now);
  return Doc;
}

TPDFDocument* TBriskPDF::AddAndSelect(std::unique_ptr<TPDFDocument> Document) {
  // The pointer stays good after the move and when documents_ grows, since the vector moves only
  // the owning pointers and not the documents.
  TPDFDocument* Doc = Document.get();
  documents_.push_back(std::move(Document));
  SelectDocument(ObjectToHandle(Doc));
  return Doc;
}

TBriskPDFHandle TBriskPDF::NewDocument() {
  LastError = 0;
  TPDFDocument* Doc = AddAndSelect(MakeNewDocument());
  SelectPage(1);
  return ObjectToHandle(Doc);
}

int32_t TBriskPDF::LoadFromFile(const std::u16string& FileName, const std::string& Password) {
  std::string Name, Why;
  if (!FacadeFileName(FileName, Name, Why)) {
    // A name that cannot be used counts as a failed load too, so that later drawing is refused and
    // does not land in the document still selected.
    LastError = failedLoad_ = bpInputNotReadable;
    return 0;
  }
  // The document keeps the file open and reads it where it needs to.
  return LoadDocumentAs(Name, [&](TPDFDocument& Doc) { return Doc.LoadFromFile(Name, FacadeWide(Password)); });
}

int32_t TBriskPDF::LoadFromStream(platform::TStream& Stream, const std::string& Password) {
  return LoadDocumentAs(std::string(),
                        [&](TPDFDocument& Doc) { return Doc.LoadFromStream(Stream, FacadeWide(Password)); });
}

int32_t TBriskPDF::LoadFromBorrowedBytes(std::string_view Bytes, const std::string& Password) {
  return LoadDocumentAs(std::string(),
                        [&](TPDFDocument& Doc) { return Doc.LoadFromBorrowedBytes(Bytes, FacadeWide(Password)); });
}

int32_t TBriskPDF::LoadDocumentAs(const std::string& Name, const std::function<int32_t(TPDFDocument&)>& Load) {
  LastError = 0;
  // The document stays outside documents_ until it has loaded, so a failure frees it here and
  // leaves the list and the selection as they were.
  auto Doc = std::make_unique<TPDFDocument>();
  Doc->Diagnostics.FileName = Name;
  int32_t Result = TPDFDocument::LoadUnreadable;
  try {
    Result = Load(*Doc);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the input, so it is passed on and not reported as
    // an unreadable file.
    throw;
  } catch (const std::exception&) {
    Result = TPDFDocument::LoadUnreadable;  // damaged input, whatever the parser raised
  }
  if (Result != TPDFDocument::LoadOK) {
    LastError = Result == TPDFDocument::LoadWrongPassword ? bpWrongPassword : bpInputNotReadable;
    // The document selected before stays selected, but what the caller draws next was meant for this one.
    failedLoad_ = LastError;
    return 0;
  }
  AddAndSelect(std::move(Doc));
  // The answer is not looked at: a document without a page still counts as loaded.
  // TBriskPDFPageScope selects page 1 again to learn which case it has.
  SelectPage(1);
  return 1;
}

int32_t TBriskPDF::RemoveDocument(TBriskPDFHandle DocumentHandle) {
  TPDFDocument* Doc = HandleToDocument(DocumentHandle);
  if (Doc == nullptr) return 0;
  // The list must never become empty. This has to come before the search below, because adding to
  // documents_ can invalidate iterators into it.
  if (documents_.size() == 1) NewDocument();
  const auto It = std::find_if(documents_.begin(), documents_.end(), [Doc](const auto& D) { return D.get() == Doc; });
  if (Doc == selectedDocument_) {
    // At least two documents are listed here, so a neighbour exists. Of A, B and C, removing B
    // selects A, and removing A selects B.
    const auto Neighbour = It == documents_.begin() ? It + 1 : It - 1;
    SelectDocument(ObjectToHandle(Neighbour->get()));
  }
  // Must precede the erase, which frees the document whose lists are read here.
  ForgetDocument(Doc);
  documents_.erase(It);
  return 1;
}

int32_t TBriskPDF::SaveToFile(const std::u16string& FileName) {
  LastError = 0;
  SaveMessage.clear();
  // A save ends the font selection whether or not it succeeds: GetSelectedFont answers 0 until a
  // font is selected again.
  selectedFont_ = nullptr;
  selectedDocument_->SetInfo("ModDate", FacadeWide(PDFDateNow()));
  // A file that cannot be made or written (a missing folder, a full disk, a FIFO nobody reads) is
  // the output failure merges and extractions report.
  try {
    // Failure comes either as false, with the reason in the document's own LastError, or as an
    // exception; apart from the read-only refusal, both end at the code chosen after the handlers.
    if (selectedDocument_->SaveToFile(FileName)) return 1;
    SaveMessage = selectedDocument_->LastError;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const platform::EReadOnlyTarget& E) {
    // Refused before anything was written, as a merge onto such an output is.
    SaveMessage = E.what();
    LastError = pxOutputNotReplaced;
    return 0;
  } catch (const std::exception& E) {
    SaveMessage = E.what();
  }
  // A document whose file another program changed cannot read what it would write.
  LastError = selectedDocument_->FileChanged() ? bpInputNotRead : pxOutputNotWritten;
  return 0;
}

std::string TBriskPDF::SaveToString() {
  LastError = 0;
  selectedFont_ = nullptr;
  selectedDocument_->SetInfo("ModDate", FacadeWide(PDFDateNow()));
  try {
    return selectedDocument_->SaveToString();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // An empty string is the sign of failure that SaveToStream tests for.
    return std::string();
  }
}

int32_t TBriskPDF::SaveToStream(platform::TStream& Stream) {
  // The whole file is built in memory first, so a document that cannot be saved puts nothing into
  // Stream; a failing write may still leave part of it there.
  const std::string Bytes = SaveToString();
  if (Bytes.empty()) return 0;
  try {
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

// ======================================================================== pages

bool TBriskPDF::SelectedFileChanged(bool Ask, std::string& Why) {
  if (Ask ? selectedDocument_->FileChangedReason().empty() : !selectedDocument_->FileChanged()) return false;
  LastError = bpInputNotRead;
  // The reader is touched only once a change has been found; when there is none, Why and LastError
  // are left as they were.
  Why = selectedDocument_->FileData.Reader()->ChangedReason();
  return true;
}

int32_t TBriskPDF::SelectPage(int32_t PageNumber) {
  TPDFPageTree& Tree = *selectedDocument_->PageTree;
  Tree.SelectPage(PageNumber);
  // The page was not read from the file the document was loaded from.
  std::string Changed;
  // Asked after the selection, so that a change is caught even when it happened just before the
  // page was read.
  if (SelectedFileChanged(true, Changed)) return 0;
  // The answer is read back from the tree, so it is 1 only when the tree really ended on the page
  // asked for.
  const int32_t Result = Tree.SelectedPage == PageNumber ? 1 : 0;
  // The painter starts afresh on every selection: the selected font is set again at its size.
  const double Size = GetTextSize();
  if (selectedFont_ != nullptr && SelectFont(ObjectToHandle(selectedFont_)) == 1 && Size > 0) SetTextSize(Size);
  return Result;
}

int32_t TBriskPDF::GetPageCount() { return selectedDocument_->PageTree->GetPageCount(); }

// Multiplying turns points into units, the reverse of LengthToPoints: 612 points in inches are 612
// / 72 = 8.5.
double TBriskPDF::GetPageWidth() { return selectedDocument_->PageTree->GetPageWidth() * selectedDocument_->UnitSize; }

double TBriskPDF::GetPageHeight() { return selectedDocument_->PageTree->GetPageHeight() * selectedDocument_->UnitSize; }

double TBriskPDF::GetPageBoxValue(int32_t BoxType, int32_t Item) {
  static const char* const kBoxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  if (BoxType < 1 || BoxType > 5 || Item < 0 || Item > 5) return 0;
  const double V = selectedDocument_->PageTree->GetPageBox(kBoxes[BoxType - 1], Item) * selectedDocument_->UnitSize;
  const int32_t Origin = selectedDocument_->Origin;
  // Items 0 and 4 are horizontal positions and 1 and 5 vertical ones, measured from the caller's
  // corner; 2 and 3 are only scaled. With origin 1 on a page 792 points high, an item 5 of 700
  // points becomes 92.
  if ((Item == 0 || Item == 4) && (Origin == 2 || Origin == 3)) return GetPageWidth() - V;
  if ((Item == 1 || Item == 5) && (Origin == 1 || Origin == 2)) return GetPageHeight() - V;
  return V;
}

int32_t TBriskPDF::GetPageRotation() { return selectedDocument_->GetPageRotation(); }

int32_t TBriskPDF::SetPageRotation(int32_t Angle) { return selectedDocument_->SetPageRotation(Angle) ? 1 : 0; }

int32_t TBriskPDF::GetAnnotationCount() { return selectedDocument_->PageTree->Annots.GetCount(); }

double TBriskPDF::GetAnnotationNumberProperty(int32_t Index, int32_t Tag) {
  TPDFAnnots& Annots = selectedDocument_->PageTree->Annots;
  // Callers count annotations from 1, the page's list from 0. The property calls that follow read
  // whichever annotation was loaded last.
  Annots.LoadAnnotation(Index - 1);
  double V = Annots.GetNumberProperty(Tag);
  // Only these tags hold lengths and are scaled to the unit; 105 and 106 are also positions,
  // mirrored for origins on the right or the top. Other tags pass through unchanged.
  const bool Length = Tag == 105 || Tag == 106 || Tag == 107 || Tag == 108 || Tag == 132;
  if (!Length) return V;
  V *= selectedDocument_->UnitSize;
  const int32_t Origin = selectedDocument_->Origin;
  if (Tag == 105 && (Origin == 2 || Origin == 3)) return GetPageWidth() - V;
  if (Tag == 106 && (Origin == 1 || Origin == 2)) return GetPageHeight() - V;
  return V;
}

int32_t TBriskPDF::GetAnnotationIntegerProperty(int32_t Index, int32_t Tag) {
  TPDFAnnots& Annots = selectedDocument_->PageTree->Annots;
  Annots.LoadAnnotation(Index - 1);
  return Annots.GetIntegerProperty(Tag);
}

int32_t TBriskPDF::GetSecurityInfo(int32_t Item) {
  LastError = 0;
  TPDFDocument& Doc = *selectedDocument_;
  const int32_t State = Doc.GetEncryptionState();
  // Without encryption nothing is restricted, so items 3 to 9 give the same 4 and 6 that granted
  // permission bits give below.
  if (State == 0) {
    if (Item == 0 || Item == 13) return 0;
    if (Item == 1 || Item == 2 || Item == 11 || Item == 12) return 2;
    if (Item == 3) return 4;
    if (Item >= 4 && Item <= 9) return 6;
    return 11;
  }
  // Tested before the range of Item, so this state answers 9 for whatever item is asked.
  if (State == 2) return 9;
  if (State != 1 || Item < 0 || Item > 13) return 11;
  const uint32_t P = static_cast<uint32_t>(Doc.GetPermissions());
  const int32_t Bits = Doc.GetKeyLength();
  const auto Has = [P](uint32_t Bit) { return (P & Bit) != 0; };
  switch (Item) {
    case 0:
      return 1;
    case 1:
      return Doc.NeedsOpenPassword() ? 3 : 2;
    case 2:
      return Doc.NeedsOwnerPassword() ? 3 : 2;
    case 3:
      if (!Has(4)) return 5;
      // A 40-bit key has no separate bit for full-quality printing, so bit 4 alone is enough
      // there. With 128 bits, permissions of 4 give 10 and permissions of 2052 (4 + 2048) give 4.
      return Bits == 40 ? 4 : !Has(2048) ? 10 : 4;
    case 4:
      return Has(8) ? 6 : 5;
    case 5:
      return Has(16) ? 6 : 5;
    case 6:
      return Has(32) ? 6 : 5;
    case 7:
      return Bits == 128 && Has(256) ? 6 : 5;
    case 8:
      return Bits == 128 && Has(512) ? 6 : 5;
    case 9:
      return Bits == 128 && Has(1024) ? 6 : 5;
    case 10:
      if (Bits == 40) return 7;
      if (Bits == 128) return Doc.GetEncryptionAlgorithm() == 2 ? 12 : 8;
      if (Bits == 256) return Doc.IsAES256() ? 15 : 13;
      if (Bits > 40 && Bits < 128) return 14;
      return 11;
    case 11:
      return Doc.UserPasswordMatched() ? 3 : 2;
    case 12:
      return Doc.OwnerPasswordMatched() ? 3 : 2;
    default:
      // Only item 13 gets here, as the range was checked above. It tells the length behind answer
      // 14 of item 10: a 56-bit key gives 56, while 40, 128 and 256 give 0.
      return Bits > 40 && Bits < 128 ? Bits : 0;
  }
}

TBriskPDFPageScope::TBriskPDFPageScope(TBriskPDF& Facade, platform::TStream& Stream) : facade_(Facade) {
  Stream.SetPosition(0);
  const int32_t Answer = Facade.LoadFromStream(Stream, "");
  // Rewound before the answer is looked at, so the stream is at its start after a refused load
  // too.
  Stream.SetPosition(0);
  Loading(Answer);
}

TBriskPDFPageScope::TBriskPDFPageScope(TBriskPDF& Facade, std::string_view Bytes) : facade_(Facade) {
  Loading(Facade.LoadFromBorrowedBytes(Bytes, ""));
}

void TBriskPDFPageScope::Loading(int32_t Answer) {
  // After a failed load the selected document is still the caller's earlier one. Taking its handle
  // here would make the destructor remove that document.
  if (Answer != 1) return;
  handle_ = facade_.GetSelectedDocument();
  pageSelected_ = facade_.SelectPage(1);
}

TBriskPDFPageScope::~TBriskPDFPageScope() {
  // If the document was already removed inside the scope, its handle resolves to nothing and this
  // does nothing, since indexes are not reused. Otherwise, if it is still selected, the selection
  // passes to its neighbour in the list, which need not be the document selected before the scope.
  if (handle_ != 0) facade_.RemoveDocument(handle_);
}

}  // namespace engine
