/*
 * Resolves where a link or bookmark leads. A name goes through the catalog's table, which is
 * filled from both of its sources at the first request and then answers with an array; an explicit
 * array needs no look-up. TvnPDDestination wraps such an array and works out page, fit kind and
 * rectangle separately, each when first asked for. Table and wrapper hold plain pointers to
 * objects they do not own, so those objects must outlive them.
 */
#include "objlib/model/annotations/Destinations.h"

#include <unordered_set>
#include <vector>

#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"

namespace objlib {

namespace {

// Indexed by TvnFitType; slot 0 stands for ftNone, which is why the search below starts at 1.
constexpr const char* kFitNames[] = {"", "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};

// A destination value: the array itself, or a dictionary's D.
TvnPDBaseObject* DestinationValue(TvnPDBaseObject* V) {
  if (TvnPDDictionary* D = AsDict(V)) return D->Lookup("D");
  return V;
}

}  // namespace

// The catalog keeps the table; it is made here so that the document's room never names a room above
// it.
TvnNamedDestinations& TvnPDCatalog::GetNamedDestinations() {
  // The cast in the return relies on dests_ holding nothing but the table made here.
  if (!dests_) dests_ = std::make_unique<TvnNamedDestinations>(Dict);
  return static_cast<TvnNamedDestinations&>(*dests_);
}

uint8_t FitTypeOfName(const std::string& Name) {
  for (uint8_t I = 1; I < std::size(kFitNames); ++I)
    if (Name == kFitNames[I]) return I;
  return ftNone;
}

void TvnNamedDestinations::Load() {
  // Set before the early returns, so a catalog without destinations is not searched again.
  loaded_ = true;
  if (catalog_ == nullptr) return;
  if (TvnPDDictionary* Dests = AsDict(catalog_->Lookup("Dests")))
    for (int32_t I = 0; I < Dests->GetCount(); ++I) byName_.emplace(Dests->GetKey(I), Dests->GetRawAt(I));
  TvnPDDictionary* Names = AsDict(catalog_->Lookup("Names"));
  TvnPDDictionary* Root = Names != nullptr ? AsDict(Names->Lookup("Dests")) : nullptr;
  if (Root == nullptr) return;
  // Iterative, every indirect node once, and no deeper than objects may nest.
  const auto MaxDepth = static_cast<size_t>(ObjlibLimits().MaxNestingDepth);
  // Object numbers stop a node that is reached twice. Direct nodes are not recorded here; for them
  // the depth limit ends the walk.
  std::unordered_set<int32_t> seen;
  std::vector<std::pair<TvnPDDictionary*, size_t>> pending{{Root, 0}};
  while (!pending.empty()) {
    auto [Node, Depth] = pending.back();
    pending.pop_back();
    if (Node->IsIndirect() && !seen.insert(Node->ObjNum).second) continue;
    // The array alternates key and value. With five elements the pairs (0, 1) and (2, 3) are taken
    // and the lone fifth is ignored. For a repeated key emplace keeps the first value.
    if (TvnPDArray* Pairs = AsArray(Node->Lookup("Names")))
      for (int32_t I = 0; I + 1 < Pairs->GetCount(); I += 2) {
        const TvnPDBaseObject* Key = Pairs->Get(I);
        if (Key != nullptr && Key->IsString())
          byString_.emplace(static_cast<const TvnPDString*>(Key)->GetValue(), Pairs->GetRaw(I + 1));
      }
    // A node at the limit still gives its own names; only its kids are left out.
    if (Depth >= MaxDepth) continue;
    // Kids are pushed from last to first because the stack pops the newest: the tree is read left
    // to right, and the leftmost of two equal keys wins.
    if (TvnPDArray* Kids = AsArray(Node->Lookup("Kids")))
      for (int32_t I = Kids->GetCount() - 1; I >= 0; --I)
        if (TvnPDDictionary* Kid = AsDict(Kids->Get(I))) pending.emplace_back(Kid, Depth + 1);
  }
}

size_t TvnNamedDestinations::GetCount() {
  if (!loaded_) Load();
  // A key present in both tables counts twice.
  return byName_.size() + byString_.size();
}

TvnPDArray* TvnNamedDestinations::Find(const TvnPDBaseObject* Name) {
  if (Name == nullptr || !(Name->IsName() || Name->IsString())) return nullptr;
  if (!loaded_) Load();
  const bool IsName = Name->IsName();
  const std::string Key =
      IsName ? static_cast<const TvnPDName*>(Name)->GetValue() : static_cast<const TvnPDString*>(Name)->GetValue();
  // The table of the key's own kind is asked first and the other one second, so a name still finds
  // an entry stored under a string, and the reverse.
  auto& First = IsName ? byName_ : byString_;
  auto& Second = IsName ? byString_ : byName_;
  TvnPDBaseObject* Raw = nullptr;
  if (auto It = First.find(Key); It != First.end())
    Raw = It->second;
  else if (auto It2 = Second.find(Key); It2 != Second.end())
    Raw = It2->second;
  if (Raw == nullptr) return nullptr;
  // Resolve through the owning container's document (a reference, or a dictionary with D).
  TvnPDBaseObject* V = Raw;
  if (V->IsRef()) {
    // The catalog cannot be null here: without one Load adds no entries and the search has already
    // ended.
    if (TvnPDObjectResolver* Doc = catalog_->GetDoc()) V = Doc->FetchObject(V->ObjNum);
  }
  return AsArray(DestinationValue(V));
}

TvnPDDestination::TvnPDDestination(TvnPDDocument* ADoc, TvnPDArray* AArray, TvnPDElement* AOwner)
    : TvnPDElement(ADoc, nullptr, AOwner), array_(AArray) {}

uint8_t TvnPDDestination::GetFitType() {
  // ftNone also means "not read", so an unknown fit name is looked up at each call, while a kind
  // set beforehand is kept.
  if (array_ != nullptr && fitType_ == ftNone) fitType_ = FitTypeOfName(NameOf(array_->Get(1)));
  return fitType_;
}

TvnPDPage* TvnPDDestination::GetPage() {
  if (array_ != nullptr && page_ == nullptr && !pageRead_ && Document != nullptr) {
    // A failed search is remembered and not repeated.
    pageRead_ = true;
    page_ = Document->GetPageByRef(array_->GetRaw(0));
  }
  return page_;
}

int32_t TvnPDDestination::GetPageNumber() {
  // A page that was found outranks the number given to SetPageNumber.
  if (TvnPDPage* P = GetPage()) return P->PageNumber;
  return pageNumber_;
}

void TvnPDDestination::ReadNumbers(TvnPDArray* Array, uint8_t Fit, TvnPDRect& Rect) {
  // Element 0 is the page and element 1 the fit name, so the numbers start at 2. For [page /XYZ 72
  // 700 1.5] the call is SetRect(72, 700, 1.5, 0): the third slot then carries the zoom and is no
  // edge.
  auto N = [&](int32_t I) { return NumberOr(Array->Get(I), 0); };
  switch (Fit) {
    case ftXYZ:
      Rect.SetRect(N(2), N(3), N(4), 0);
      break;
    case ftFit:
    case ftFitB:
      Rect.SetRect(0, 0, 0, 0);
      break;
    case ftFitH:
    case ftFitBH:
      Rect.SetRect(0, N(2), 0, 0);
      break;
    case ftFitV:
    case ftFitBV:
      Rect.SetRect(N(2), 0, 0, 0);
      break;
    case ftFitR:
      Rect.SetRect(N(2), N(3), N(4), N(5));
      break;
    default:
      break;
  }
}

TvnPDRect* TvnPDDestination::GetRect() {
  if (array_ != nullptr && !rectRead_) {
    // The fit kind in force at this first call decides the layout; a later SetFitType does not
    // read the array again.
    rectRead_ = true;
    ReadNumbers(array_, GetFitType(), rect_);
  }
  return &rect_;
}

}  // namespace objlib
