/*
 * Walks a chain of object-level bookmarks on demand and turns it into plain nodes or a list of
 * titles. GetFirstChild starts a parent's list and GetNext extends it at the end, so the list
 * mirrors the part of the chain walked so far. Both walks at the end drive these two calls from an
 * explicit stack. The wrappers hold raw bookmark pointers, so the object-level bookmarks have to
 * outlive them.
 */
#include "objlib/model/component/ComponentBookmarks.h"

#include <utility>

#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/annotations/Outline.h"
#include "objlib/model/component/ComponentInformation.h"
#include "objlib/model/document/Document.h"

namespace objlib {

// ============================================================================ destination

TvnPDFDestination::TvnPDFDestination(int32_t APageNumber, uint8_t Kind)
    : owned_(TvnPDDestination::CreateEmpty()), destination_(owned_.get()), pageNumber_(APageNumber) {
  // The stored fit type is one above Kind, so Kind 1 is stored as 2 and Kind 7 as 8.
  owned_->SetFitType(Kind <= 7 ? static_cast<uint8_t>(Kind + 1) : static_cast<uint8_t>(ftXYZ));
  owned_->SetPageNumber(APageNumber);
}

// Defaulted here because the header only forward declares TvnPDDestination, and unique_ptr needs
// the complete type to delete it.
TvnPDFDestination::~TvnPDFDestination() = default;

void TvnPDFDestination::SetDestination(TvnPDDestination* Destination) {
  // Handing back the owned object must change nothing, since the reset below would free it and
  // leave destination_ dangling.
  if (Destination == owned_.get()) return;
  owned_.reset();
  destination_ = Destination;
}

// ================================================================================ outline

TvnPDFOutline::TvnPDFOutline(TvnCustomPDFDocument* AComponent, TvnPDFOutline* AParent, TvnPDBookmark* ABookmark)
    : bookmark_(ABookmark), parent_(AParent), component_(AComponent) {}

TvnPDFOutline::~TvnPDFOutline() = default;

std::u16string TvnPDFOutline::GetTitle() const {
  TvnPDDictionary* D = bookmark_ != nullptr ? bookmark_->GetDict() : nullptr;
  const TvnPDBaseObject* T = D != nullptr ? D->Lookup("Title") : nullptr;
  if (T == nullptr || !T->IsString()) return std::u16string();
  return TvnPDFInfo::TextStringToWide(TvnPDFInfo::StringBytes(*static_cast<const TvnPDString*>(T)));
}

int32_t TvnPDFOutline::GetIndex() const { return bookmark_ != nullptr ? bookmark_->GetIndex() : 0; }

TvnPDFOutline* TvnPDFOutline::GetFirstChild() {
  if (children_ && !children_->empty()) return children_->front().get();
  if (!children_) children_ = std::make_unique<TvnOutlineList>();
  TvnPDBookmark* First = bookmark_ != nullptr ? bookmark_->GetFirstChild() : nullptr;
  if (First == nullptr) return nullptr;
  children_->push_back(std::make_unique<TvnPDFOutline>(component_, this, First));
  return children_->back().get();
}

TvnPDFOutline* TvnPDFOutline::GetNext() {
  if (parent_ == nullptr || !parent_->children_) return nullptr;
  TvnOutlineList& Siblings = *parent_->children_;
  if (position_ + 1 < Siblings.size()) return Siblings[position_ + 1].get();
  TvnPDBookmark* Next = bookmark_ != nullptr ? bookmark_->GetNext() : nullptr;
  if (Next == nullptr) return nullptr;
  auto Outline = std::make_unique<TvnPDFOutline>(component_, parent_, Next);
  // Taken before the push, so it equals the new wrapper's index: with two siblings cached, the
  // third gets 2. Growing the vector moves only the unique_ptrs, so wrapper pointers already
  // handed out stay valid.
  Outline->position_ = Siblings.size();
  Siblings.push_back(std::move(Outline));
  return Siblings.back().get();
}

TvnPDFDestination* TvnPDFOutline::GetDestination() {
  if (destinationRead_ || bookmark_ == nullptr) return destination_.get();
  // Set before the lookup, so that a bookmark without a destination is remembered too and is not
  // searched again.
  destinationRead_ = true;
  if (TvnPDDestination* D = bookmark_->GetDestination()) {
    destination_ = std::make_unique<TvnPDFDestination>(D->GetPageNumber(), 0);
    destination_->SetDestination(D);
  } else if (TvnPDAction* A = bookmark_->GetAction(); A != nullptr && A->GetActionType() == atGoTo) {
    // Only the page number is taken from a GoTo action; the wrapper keeps its own new XYZ
    // destination.
    if (TvnPDDestination* G = A->GetDestination())
      destination_ = std::make_unique<TvnPDFDestination>(G->GetPageNumber(), 0);
  }
  return destination_.get();
}

// ================================================================================== walks

void FillBookmarkTree(TvnPDFOutline* Outline, std::vector<TvnBookmarkNode>& Nodes) {
  // Depth first with the child on top of its next sibling: a node's descendants are all made
  // before the list that holds it grows again, so the lists pending on the stack stay in place.
  std::vector<std::pair<TvnPDFOutline*, std::vector<TvnBookmarkNode>*>> Pending;
  if (Outline != nullptr) Pending.emplace_back(Outline, &Nodes);
  while (!Pending.empty()) {
    auto [O, Into] = Pending.back();
    Pending.pop_back();
    TvnBookmarkNode& Node = Into->emplace_back();
    Node.Text = O->GetTitle();
    if (TvnPDFDestination* D = O->GetDestination()) {
      Node.HasDestination = true;
      Node.PageNumber = D->GetPageNumber();
    }
    // For A with child B and next sibling C, C is pushed first and B popped first, giving A, B, C.
    if (TvnPDFOutline* Next = O->GetNext()) Pending.emplace_back(Next, Into);
    if (TvnPDFOutline* Child = O->GetFirstChild()) Pending.emplace_back(Child, &Node.Children);
  }
}

void AddBookmarkTitles(TvnPDFOutline* Outline, std::vector<std::u16string>& Titles) {
  std::vector<TvnPDFOutline*> Pending;
  if (Outline != nullptr) Pending.push_back(Outline);
  while (!Pending.empty()) {
    TvnPDFOutline* O = Pending.back();
    Pending.pop_back();
    Titles.push_back(O->GetTitle());
    // Pushed before the child for the same order as in FillBookmarkTree.
    if (TvnPDFOutline* Next = O->GetNext()) Pending.push_back(Next);
    if (TvnPDFOutline* Child = O->GetFirstChild()) Pending.push_back(Child);
  }
}

}  // namespace objlib
