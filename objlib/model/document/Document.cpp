/*
 * Loads a PDF through a base document, exposes its catalog and information dictionary as model
 * objects, and writes the result out. Open loads the base document, wraps its root dictionary in a
 * catalog, resolves the page tree root, and only then makes the information object and reads the
 * header version. The model objects keep plain pointers into the base document's dictionaries, so
 * they have to be released before it. Catalog entries are looked up on first use and cached. On
 * save, the catalog's opened parts update their dictionaries before the base document writes.
 */
#include "objlib/model/document/Document.h"

#include <algorithm>
#include <cstring>

#include "objlib/cos/file/PageTreeAccess.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "pdfbase/document/PageTreeRule.h"
#include "platform/rtl/Classes.h"

namespace objlib {

namespace {

// Indexed by TvnPageLayout, so the order must match that enum. Entry 0 stands for plNotSet and is
// left out when a name is searched for.
constexpr const char* kLayoutNames[] = {
    "", "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};

// A dictionary the catalog holds directly becomes an indirect object, so page dictionaries can
// point at it (Parent) and the model's pointers survive the catalog being rewritten.
TvnPDDictionary* IndirectEntry(TvnPDBaseDoc* Base, TvnPDDictionary* Owner, const char* Key) {
  // The raw entry shows whether the owner holds a reference, while Lookup yields the dictionary
  // itself. An entry that is already a reference needs no change.
  TvnPDBaseObject* Raw = Owner->LookupRaw(Key);
  TvnPDDictionary* D = AsDict(Owner->Lookup(Key));
  if (D == nullptr || Raw == nullptr || Raw->IsRef()) return D;
  const int32_t Num = Base->NewObjectNumber();
  TvnPDObjectPtr Copy = D->Clone();
  Copy->ObjNum = Num;
  Copy->GenNum = 0;
  Copy->Modified = true;
  // Taken before the move empties Copy. The clone takes the place of D in the document, so this is
  // the pointer to go on with.
  auto* Result = static_cast<TvnPDDictionary*>(Copy.get());
  Base->AddNewObject(std::move(Copy));
  Owner->SetValue(Key, std::make_unique<TvnPDIndirectRef>(Num, 0));
  Owner->Modified = true;
  return Result;
}

}  // namespace

// ============================================================================ information

TvnPDDocInfo::TvnPDDocInfo(TvnPDDocument* ADoc, TvnPDCatalog*) : doc_(ADoc), info_(ADoc->GetBaseDoc()->GetInfoDict()) {
  // Making this object already changes the Info dictionary, and Open makes it, so GetProducer
  // answers with kProducer from then on.
  SetProducer(kProducer);
}

// Each key has its own slot in texts_. A missing key leaves the slot unset and is looked up again
// next time, while a value that is not a string is cached as empty text.
std::string TvnPDDocInfo::Text(const char* Key, int Slot) {
  if (!texts_[Slot]) {
    const TvnPDBaseObject* V = info_ != nullptr ? info_->Lookup(Key) : nullptr;
    if (V == nullptr) return std::string();
    texts_[Slot] = V->IsString() ? static_cast<const TvnPDString*>(V)->GetValue() : std::string();
  }
  return *texts_[Slot];
}

std::string TvnPDDocInfo::Date(const char* Key, int Slot) {
  if (!texts_[Slot]) {
    const TvnPDBaseObject* V = info_ != nullptr ? info_->Lookup(Key) : nullptr;
    if (V == nullptr) return std::string();
    TvnPDFDate D;
    if (!V->IsString() || !DecodePDFDate(static_cast<const TvnPDString*>(V)->GetValue(), D)) {
      texts_[Slot] = std::string();
    } else {
      // Day 5, month 3, year 2024 at 09:07:02 gives "5/3/2024/ 9:7:2".
      texts_[Slot] = std::to_string(D.Day) + "/" + std::to_string(D.Month) + "/" + std::to_string(D.Year) + "/ " +
                     std::to_string(D.Hour) + ":" + std::to_string(D.Minute) + ":" + std::to_string(D.Second);
    }
  }
  return *texts_[Slot];
}

// The true passed to TvnPDString marks Hex as hexadecimal digits; SetProducer passes false for
// plain text. Without an Info dictionary both do nothing.
void TvnPDDocInfo::SetHex(const char* Key, const std::string& Hex) {
  if (info_ == nullptr) return;
  info_->SetValue(Key, std::make_unique<TvnPDString>(Hex, true));
  info_->Modified = true;
}

void TvnPDDocInfo::SetProducer(const std::string& Text) {
  if (info_ == nullptr) return;
  info_->SetValue("Producer", std::make_unique<TvnPDString>(Text, false));
  info_->Modified = true;
}

// ================================================================================= catalog

TvnPDCatalog::TvnPDCatalog(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDElement(ADoc, ADict, AParent) {}

// Members are destroyed in reverse order of declaration, which would free pageTree_ last, after
// fieldObjects_. The explicit resets make the outline and the page tree go while the field objects
// still exist.
TvnPDCatalog::~TvnPDCatalog() {
  outlines_.reset();
  pageTree_.reset();
}

// The flag is separate from the pointer because null is a valid answer: a catalog without an
// AcroForm is searched only once.
TvnPDDictionary* TvnPDCatalog::GetAcroForm() {
  if (!acroFormRead_) {
    acroFormRead_ = true;
    acroForm_ = AsDict(Dict->Lookup("AcroForm"));
  }
  return acroForm_;
}

TvnPDDictionary* TvnPDCatalog::GetOrMakeAcroForm() {
  if (TvnPDDictionary* A = GetAcroForm()) return A;
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  auto A = std::make_unique<TvnPDDictionary>(Base, Num, 0);
  // GetAcroForm has already set acroFormRead_, so storing the pointer here is enough for later
  // calls to find the new form.
  acroForm_ = A.get();
  Base->AddNewObject(std::move(A));
  Dict->SetValue("AcroForm", std::make_unique<TvnPDIndirectRef>(Num, 0));
  Dict->Modified = true;
  return acroForm_;
}

void TvnPDCatalog::RemoveXFA() {
  if (TvnPDDictionary* A = GetAcroForm()) A->Remove("XFA");
}

// A missing entry, one that is not a name, or an unknown name leaves plNotSet, and that answer is
// cached too. "TwoColumnLeft" matches index 3, which is plTwoColumnLeft.
uint8_t TvnPDCatalog::GetPageLayout() {
  if (!layout_) {
    layout_ = plNotSet;
    if (const TvnPDBaseObject* V = Dict->Lookup("PageLayout"); V != nullptr && V->IsName()) {
      const std::string N = NameOf(V);
      for (uint8_t I = 1; I < std::size(kLayoutNames); ++I)
        if (N == kLayoutNames[I]) layout_ = I;
    }
  }
  return *layout_;
}

// Layouts of 7 and above are ignored, as the table ends at 6. The cached value is replaced along
// with the entry, so GetPageLayout agrees at once.
void TvnPDCatalog::SetPageLayout(uint8_t Layout) {
  if (Dict == nullptr || Layout >= std::size(kLayoutNames)) return;
  layout_ = Layout;
  Dict->SetValue("PageLayout", std::make_unique<TvnPDName>(kLayoutNames[Layout]));
  Dict->Modified = true;
}

TvnPDDictionary* TvnPDCatalog::GetPagesDict() {
  if (!pagesDictRead_) {
    pagesDictRead_ = true;
    TvnPDBaseDoc* Base = Document->GetBaseDoc();
    // A direct one becomes indirect first; the catalog already names the root the rule takes
    // (TvnPDBaseDoc::GetRootDict).
    IndirectEntry(Base, Dict, "Pages");
    // Looked up only after the entry was made indirect, so that the root found is the object the
    // catalog now refers to and not the direct dictionary it replaced.
    TvnPDDictionary* Root = Base->PageTreeRootOf(Dict);
    if (Root != nullptr && pdfbase::IsLonePage(TvnPageTreeAccess{}.Entries(Root))) Root = PutNodeAbovePage(Root);
    pagesDict_ = Root;
  }
  return pagesDict_;
}

// Links the new node in both directions. For page object 12 and new number 40, the node gets Kids
// [12 0 R] and Count 1, the page's Parent becomes 40 0 R, and so does the catalog's Pages. Page
// must be an indirect object, since Kids refers to it by number; a negative generation is written
// as 0.
TvnPDDictionary* TvnPDCatalog::PutNodeAbovePage(TvnPDDictionary* Page) {
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  Base->Diagnostics()->Add(TvnPDDiagnosticKind::PageCountWrong, Page->ObjNum, std::max(Page->GenNum, 0), -1,
                           pdfbase::kLonePageRootRepair);
  const int32_t Num = Base->NewObjectNumber();
  auto Node = std::make_unique<TvnPDDictionary>(Base, Num, 0);
  Node->Add("Type", std::make_unique<TvnPDName>("Pages"));
  auto Kids = std::make_unique<TvnPDArray>(Base);
  Kids->Add(std::make_unique<TvnPDIndirectRef>(Page->ObjNum, std::max(Page->GenNum, 0)));
  Node->Add("Kids", std::move(Kids));
  Node->Add("Count", std::make_unique<TvnPDInteger>(1));
  TvnPDDictionary* Result = Node.get();
  Base->AddNewObject(std::move(Node));
  Page->SetValue("Parent", std::make_unique<TvnPDIndirectRef>(Num, 0));
  Page->Modified = true;
  Dict->SetValue("Pages", std::make_unique<TvnPDIndirectRef>(Num, 0));
  Dict->Modified = true;
  return Result;
}

// Asking for the preferences adds an empty dictionary to the catalog when it has none, so even a
// read can mark the catalog as modified.
TvnPDViewerPref* TvnPDCatalog::GetViewerPreferences() {
  if (!viewerPref_) {
    TvnPDDictionary* V = AsDict(Dict->Lookup("ViewerPreferences"));
    if (V == nullptr) {
      Dict->SetValue("ViewerPreferences", std::make_unique<TvnPDDictionary>(Dict->GetDoc()));
      Dict->Modified = true;
      V = AsDict(Dict->LookupRaw("ViewerPreferences"));
    }
    viewerPref_ = std::make_unique<TvnPDViewerPref>(Document, V, this);
  }
  return viewerPref_.get();
}

// Parts that were never opened have nothing to write back, so they are skipped instead of being
// created.
void TvnPDCatalog::UpdateDict() {
  if (pageTree_) pageTree_->UpdateDict();
  if (viewerPref_) viewerPref_->UpdateDict();
}

// ================================================================================ document

TvnPDDocument::TvnPDDocument() = default;

TvnPDDocument::~TvnPDDocument() {
  // The model points into the base document's objects: it goes first.
  docInfo_.reset();
  catalog_.reset();
  baseDoc_.reset();
}

void TvnPDDocument::Open(platform::TStream* Stream, bool LatestRevision) {
  // The old information object and catalog go before baseDoc_ is replaced, because they point into
  // the document it holds.
  docInfo_.reset();
  catalog_.reset();
  baseDoc_ = std::make_unique<TvnPDBaseDoc>();
  try {
    baseDoc_->LoadFromStream(Stream, password_, LatestRevision);
  } catch (const ExInvalidPassword&) {
    throw ExPasswordRequired("Encrypted PDF: Password required for loading");
  }
  isEncrypted_ = baseDoc_->IsEncrypted();
  catalog_ = std::make_unique<TvnPDCatalog>(this, baseDoc_->GetRootDict(), nullptr);
  // Without a page tree there is no document to walk, and a save would write a file without pages.
  if (catalog_->GetPagesDict() == nullptr) throw ExNoPageTreeObj("No Page Entry in Catalog");
  GetDocInfo();
  ReadVersion();
}

// Finds the first well-formed header and puts the stream back where it was. When none is found, or
// there is no stream, the version already held stays.
uint8_t TvnPDDocument::ReadVersion() {
  platform::TStream* S =
      baseDoc_ != nullptr && baseDoc_->GetReader() != nullptr ? baseDoc_->GetReader()->GetStream() : nullptr;
  if (S == nullptr) return version_;
  char Head[1024];
  const int64_t Was = S->Position();
  S->Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t Got = std::max(S->Read(Head, sizeof Head), 0);
  S->Seek(Was, platform::TSeekOrigin::soBeginning);
  const std::string_view Text(Head, static_cast<size_t>(Got));
  for (size_t At = Text.find("%PDF-"); At != std::string_view::npos; At = Text.find("%PDF-", At + 1)) {
    // The three characters after the marker are read at offsets 5 to 7, so a marker at 0 needs at
    // least 8 bytes. Later markers would lie even nearer the end, hence break.
    if (At + 7 >= Text.size()) break;
    const char M = Text[At + 5], Dot = Text[At + 6], N = Text[At + 7];
    // "%PDF-1.7" gives major 1 and minor 7. A marker followed by anything else is passed over and
    // the search goes on.
    if (M >= '1' && M <= '9' && Dot == '.' && N >= '0' && N <= '9') {
      major_ = static_cast<uint8_t>(M - '0');
      version_ = static_cast<uint8_t>(N - '0');
      break;
    }
  }
  return version_;
}

std::string TvnPDDocument::MakeHeader(uint8_t Major, uint8_t Minor) {
  return "%PDF-" + std::to_string(Major) + "." + std::to_string(Minor) + "\r\n";
}

TvnPDSaveOptions TvnPDDocument::DefaultSaveOptions() {
  TvnPDSaveOptions O;
  O.NewFile = true;
  return O;
}

void TvnPDDocument::SaveToStream(platform::TStream* Stream, TvnPDSaveOptions Options) {
  if (baseDoc_ == nullptr) return;
  uint8_t Major = major_, Minor = version_;
  // A file read as 1.3 is written as 1.4, while 1.7 and 2.0 keep their version.
  if (Major < 1 || (Major == 1 && Minor < 4)) {
    Major = 1;
    Minor = 4;
  }
  std::string Header = MakeHeader(Major, Minor);
  Options.Header = Header.substr(0, Header.size() - 2);  // the writer ends the line
  baseDoc_->SetSaveOptions(Options);
  // Has to come before the base document writes, or changes still held by the page tree and the
  // viewer preferences would not reach the output.
  if (catalog_) catalog_->UpdateDict();
  if (encryptionSettings_) baseDoc_->SetEncryptionSettings(*encryptionSettings_);
  baseDoc_->SaveToStream(Stream);
}

// A record that is not enabled changes just the password; encryption settings made by an earlier
// call stay in force.
void TvnPDDocument::SetSecurity(const TvnPDPermissions& Permissions, const std::string& APassword) {
  password_ = APassword;
  if (!Permissions.Enabled) return;
  TvnEncryptionSettings S;
  S.Enabled = true;
  S.OwnerPassword = Permissions.OwnerPassword;
  S.UserPassword = Permissions.UserPassword;
  S.Level = Permissions.Level == 0 ? TvnPDFEncryptionLevel::el40Bit : TvnPDFEncryptionLevel::el128Bit;
  S.UserPermissions = RecordToPermissions(Permissions);
  encryptionSettings_ = std::move(S);
}

TvnUserPermissions TvnPDDocument::RecordToPermissions(const TvnPDPermissions& P) {
  using T = TvnUserPermissionsType;
  TvnUserPermissions S;
  S.Set(T::AllowPrint, P.Print);
  S.Set(T::AllowHighResPrint, P.HighResPrint);
  S.Set(T::AllowModify, P.Modify);
  S.Set(T::AllowCopy, P.Copy);
  S.Set(T::AllowAnnotation, P.Annotations);
  S.Set(T::AllowFormFill, P.FormFill);
  S.Set(T::AllowDocAssembly, P.DocAssembly);
  S.Set(T::AllowAccessibility, P.Accessibility);
  return S;
}

// Made on first request once a base document exists. Open calls it for this effect, so the
// Producer is set even if nobody asks for the information.
TvnPDDocInfo* TvnPDDocument::GetDocInfo() {
  if (!docInfo_ && baseDoc_ != nullptr) docInfo_ = std::make_unique<TvnPDDocInfo>(this, catalog_.get());
  return docInfo_.get();
}

TvnPDViewerPref* TvnPDDocument::GetViewerPreferences() { return catalog_ ? catalog_->GetViewerPreferences() : nullptr; }

int32_t TvnPDDocument::GetXRefSize() const {
  TvnPDXRef* X = baseDoc_ && baseDoc_->GetReader() ? baseDoc_->GetReader()->GetXRef() : nullptr;
  return X != nullptr ? X->GetSize() : 0;
}

void TvnPDDocument::SetXRefSize(int32_t Value) {
  TvnPDXRef* X = baseDoc_ && baseDoc_->GetReader() ? baseDoc_->GetReader()->GetXRef() : nullptr;
  if (X != nullptr) X->SetSize(Value);
}

uint8_t TvnPDDocument::GetPageLayout() { return catalog_ ? catalog_->GetPageLayout() : 0; }
void TvnPDDocument::SetPageLayout(uint8_t Layout) {
  if (catalog_) catalog_->SetPageLayout(Layout);
}

// A replacement source takes precedence and its numbers are returned unchecked against the range.
// Otherwise the state lies in resourceNumbers_, so building the distribution anew for each call
// does not restart the sequence.
int32_t TvnPDDocument::NextResourceNumber() {
  if (resourceNumberSource_) return resourceNumberSource_();
  return std::uniform_int_distribution<int32_t>(0, 2147483646)(resourceNumbers_);
}

}  // namespace objlib
