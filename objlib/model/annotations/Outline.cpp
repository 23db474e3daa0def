/*
 * Builds the bookmark tree one item at a time while a caller walks it with GetFirstChild and
 * GetNext. Both go through Adopt, which claims the dictionary in a set held by the root and then
 * stores the item in its parent's list, the owner of the item. Siblings come into being in order,
 * each from the GetNext of the one before. Title, action and destination are read from the item's
 * own dictionary on request.
 */
#include "objlib/model/annotations/Outline.h"

#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/document/Document.h"

namespace objlib {

// The catalog keeps the outline root; it is made here, with the outline, so that the document's room
// never names a room above it.

TvnPDBookmark* TvnPDCatalog::FindOutlines() {
  // Only looks: a catalog without Outlines gives null and stays unchanged, whereas GetOutlines
  // adds an empty outline.
  if (!outlines_)
    if (TvnPDDictionary* O = AsDict(Dict->Lookup("Outlines")))
      outlines_ = std::make_unique<TvnPDBookmark>(Document, O, this);
  return static_cast<TvnPDBookmark*>(outlines_.get());
}

TvnPDBookmark* TvnPDCatalog::GetOutlines() {
  if (TvnPDBookmark* B = FindOutlines()) return B;
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  auto D = std::make_unique<TvnPDDictionary>(Base, Num, 0);
  // The bookmark takes the plain pointer before the next line hands the dictionary to the base
  // document, which owns it from then on. The catalog gets only a reference.
  outlines_ = std::make_unique<TvnPDBookmark>(Document, D.get(), this);
  Base->AddNewObject(std::move(D));
  Dict->SetValue("Outlines", std::make_unique<TvnPDIndirectRef>(Num, 0));
  Dict->Modified = true;
  return static_cast<TvnPDBookmark*>(outlines_.get());
}

TvnPDBookmark* TvnPDDocument::GetOutlines() { return catalog_ ? catalog_->GetOutlines() : nullptr; }

TvnPDBookmark::TvnPDBookmark(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDElement(ADoc, ADict, AParent), parentBookmark_(dynamic_cast<TvnPDBookmark*>(AParent)) {
  // The root's parent is the catalog, so the cast gives null and the item becomes its own root at
  // level 0. Its dictionary enters the set at once, so that a First or Next leading back to the
  // root is refused.
  if (parentBookmark_ != nullptr) {
    level_ = parentBookmark_->level_ + 1;
    root_ = parentBookmark_->root_;
  } else {
    root_ = this;
    inTree_ = std::make_unique<std::unordered_set<const TvnPDDictionary*>>();
    if (ADict != nullptr) inTree_->insert(ADict);
  }
}

TvnPDBookmark::~TvnPDBookmark() = default;

bool TvnPDBookmark::Claim(TvnPDDictionary* D) { return root_->inTree_->insert(D).second; }

TvnPDBookmark* TvnPDBookmark::Adopt(TvnPDDictionary* D, TvnPDBookmark* Parent, int32_t Index, int32_t Level) {
  // Claiming comes before anything is built; a refused dictionary leaves the list untouched and
  // the null ends the chain. The parent's list must already exist, which both callers see to.
  if (D == nullptr || !Claim(D)) return nullptr;
  auto B = std::make_unique<TvnPDBookmark>(Document, D, Parent);
  B->index_ = Index;
  B->level_ = Level;
  TvnPDBookmark* Result = B.get();
  Parent->children_->push_back(std::move(B));
  return Result;
}

TvnPDBookmark* TvnPDBookmark::GetFirstChild() {
  if (children_ && !children_->empty()) return children_->front().get();
  // Made before Adopt, which appends to it.
  children_ = std::make_unique<TvnBookmarkList>();
  // Children nest no deeper than objects may: the list frees recursively.
  if (Dict == nullptr || level_ >= ObjlibLimits().MaxNestingDepth) return nullptr;
  return Adopt(AsDict(Dict->Lookup("First")), this, 0, level_ + 1);
}

TvnPDBookmark* TvnPDBookmark::GetNext() {
  TvnPDBookmark* P = parentBookmark_;
  if (P == nullptr || !P->children_) return nullptr;
  // With three siblings read, the item at index 1 gets the stored one at 2, while the item at
  // index 2 finds nothing at 3 and follows its Next entry. Only the last item may append, which
  // keeps index_ equal to the position in the list.
  const size_t Next = static_cast<size_t>(index_) + 1;
  if (Next < P->children_->size()) return (*P->children_)[Next].get();
  if (Dict == nullptr || Next != P->children_->size()) return nullptr;
  return Adopt(AsDict(Dict->Lookup("Next")), P, index_ + 1, level_);
}

std::string TvnPDBookmark::GetTitle() {
  if (title_.empty() && Dict != nullptr) {
    if (const TvnPDBaseObject* T = Dict->Lookup("Title"); T != nullptr && T->IsString()) {
      for (char C : static_cast<const TvnPDString*>(T)->GetValue()) {
        // The cast matters where char is signed: byte 254 would otherwise compare as -2. The bytes
        // 254 255 0 65, "A" in UTF-16 with its byte order mark, leave just "A".
        const auto B = static_cast<uint8_t>(C);
        if (B != 0 && B != 254 && B != 255) title_ += C;
      }
    }
  }
  return title_;
}

TvnPDAction* TvnPDBookmark::GetAction() {
  if (!actionRead_ && Dict != nullptr) {
    // Set first so that a missing action is remembered as well.
    actionRead_ = true;
    action_ = TvnPDAction::CreateAction(Document, this, AsDict(Dict->Lookup("A")));
  }
  return action_.get();
}

TvnPDDestination* TvnPDBookmark::GetDestination() {
  if (destinationRead_ || Dict == nullptr) return destination_.get();
  destinationRead_ = true;
  TvnPDBaseObject* D = Dict->Lookup("Dest");
  if (D == nullptr) return nullptr;
  TvnPDArray* A = AsArray(D);
  if (A == nullptr && (D->IsName() || D->IsString())) {
    TvnPDCatalog* Catalog = Document != nullptr ? Document->GetCatalog() : nullptr;
    A = Catalog != nullptr ? Catalog->GetNamedDestinations().Find(D) : nullptr;
    if (A == nullptr) {
      destination_ = TvnPDDestination::CreateEmpty();
      // A name that is itself a fit kind, such as FitH, passes that kind on; a string leaves
      // ftNone.
      if (D->IsName()) destination_->SetFitType(FitTypeOfName(NameOf(D)));
      destination_->GetRect()->SetRect(0, 0, 0, 0);
      return destination_.get();
    }
  }
  // A Dest that is neither array, name nor string reaches this point without an array and gives
  // null.
  if (A != nullptr) destination_ = std::make_unique<TvnPDDestination>(Document, A, this);
  return destination_.get();
}

}  // namespace objlib
