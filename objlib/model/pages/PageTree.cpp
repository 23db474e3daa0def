#include "objlib/model/pages/PageTree.h"

#include <algorithm>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/PageTreeAccess.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/PageAttributes.h"
#include "pdfbase/document/PageTreeRule.h"

namespace objlib {

// The catalog and the document reach the page tree through these; they live here, with the tree,
// so that the document's room never names a room above it.

TvnPDPageTree* TvnPDCatalog::GetPageTree() {
  if (!pageTree_)
    if (TvnPDDictionary* P = GetPagesDict()) pageTree_ = std::make_unique<TvnPDPageTree>(Document, P, this);
  return static_cast<TvnPDPageTree*>(pageTree_.get());
}

TvnPDPage* TvnPDDocument::GetPage(int32_t Number) {
  TvnPDPageTree* T = catalog_ ? catalog_->GetPageTree() : nullptr;
  return T != nullptr ? T->GetPage(Number) : nullptr;
}

TvnPDPage* TvnPDDocument::GetPageByRef(const TvnPDBaseObject* Ref) {
  TvnPDPageTree* T = catalog_ ? catalog_->GetPageTree() : nullptr;
  return T != nullptr ? T->GetPageByRef(Ref) : nullptr;
}

int32_t TvnPDDocument::GetPageCount() {
  TvnPDPageTree* T = catalog_ ? catalog_->GetPageTree() : nullptr;
  return T != nullptr ? T->GetCount() : 0;
}

TvnPDPage* TvnPDDocument::InsertPage(int32_t Index, const TvnPDRect& Rect) {
  TvnPDPageTree* T = catalog_ ? catalog_->GetPageTree() : nullptr;
  return T != nullptr ? T->InsertPage(Index, Rect) : nullptr;
}

void TvnPDDocument::DeletePage(int32_t Number) {
  if (TvnPDPageTree* T = catalog_ ? catalog_->GetPageTree() : nullptr) T->DeletePage(Number);
}

TvnPDPageTree::TvnPDPageTree(TvnPDDocument* ADoc, TvnPDDictionary* APagesDict, TvnPDCatalog* ACatalog)
    : TvnPDElement(ADoc, APagesDict, ACatalog) {}

TvnPDCatalog* TvnPDPageTree::GetCatalog() const { return static_cast<TvnPDCatalog*>(Parent); }

TvnPDPageTree::~TvnPDPageTree() {
  // Pages go first: their inherited attributes share resources the tree no longer needs.
  pages_.clear();
  removed_.clear();
}

TvnPDDictionary* TvnPDPageTree::MakeIndirect(TvnPDArray* Kids, int32_t Index, TvnPDDictionary* Direct,
                                             TvnPDDictionary* Holder) {
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  TvnPDObjectPtr Copy = Direct->Clone();
  Copy->ObjNum = Num;
  Copy->GenNum = 0;
  Copy->Modified = true;
  auto* D = static_cast<TvnPDDictionary*>(Copy.get());
  if (Holder != nullptr && Holder->IsIndirect())
    D->SetValue("Parent", std::make_unique<TvnPDIndirectRef>(Holder->ObjNum, std::max(Holder->GenNum, 0)));
  Base->AddNewObject(std::move(Copy));
  Kids->Delete(Index);
  Kids->Insert(std::make_unique<TvnPDIndirectRef>(Num, 0), Index);
  return D;
}

void TvnPDPageTree::Walk() {
  walked_ = true;
  if (Dict == nullptr) return;
  // The pages are those the engine's readers find (pdfbase's walk); each takes the attributes of
  // the nodes above it as it is met.
  struct TVisits : pdfbase::TPageTreeVisits<TvnPDDictionary*> {
    TvnPDPageTree& Tree;
    std::vector<std::unique_ptr<TvnPDInheritedProperty>> Nodes;
    explicit TVisits(TvnPDPageTree& ATree) : Tree(ATree) {}
    void Enter(TvnPDDictionary* Node) {
      Nodes.push_back(
          std::make_unique<TvnPDInheritedProperty>(Tree.Document, Node, Nodes.empty() ? nullptr : Nodes.back().get()));
    }
    void Leave() { Nodes.pop_back(); }
    void Page(TvnPDDictionary* Holder, int32_t Index, const pdfbase::TPageTreeKid<TvnPDDictionary*>& Kid) {
      TvnPDDictionary* D = Kid.Dict;
      // A page listed twice is two pages, as the engine's readers count and copy it: the second
      // place gets a copy of its own (sharing the content streams and resources), so that drawing
      // on, turning or deleting one of them leaves the other as it was.
      if (!Kid.IsRef) {
        D = Tree.MakeIndirect(TvnPageTreeAccess{}.Kids(Holder), Index, D);
      } else if (Kid.Again) {
        D = Tree.MakeIndirect(TvnPageTreeAccess{}.Kids(Holder), Index, D, Holder);
      }
      auto P = std::make_unique<TvnPDPage>(Tree.Document, D, &Tree);
      P->SetInherited(std::make_unique<TvnPDInheritedProperty>(Tree.Document, D, Nodes.back().get()));
      P->PageNumber = static_cast<int32_t>(Tree.pages_.size()) + 1;
      Tree.byNumber_.emplace(D->ObjNum, P.get());
      Tree.pages_.push_back(std::move(P));
    }
  } Visits(*this);
  pdfbase::WalkPageTree(TvnPageTreeAccess{}, Dict, Dict->IsIndirect() ? Dict->ObjNum : -1, Visits);
}

int32_t TvnPDPageTree::GetCount() {
  if (!walked_) Walk();
  return static_cast<int32_t>(pages_.size());
}

TvnPDPage* TvnPDPageTree::GetPage(int32_t Number) {
  if (Number < 1 || Number > GetCount()) return nullptr;
  return pages_[static_cast<size_t>(Number - 1)].get();
}

TvnPDPage* TvnPDPageTree::GetPageByNumber(int32_t ObjNum) {
  if (!walked_) Walk();
  auto It = byNumber_.find(ObjNum);
  return It != byNumber_.end() ? It->second : nullptr;
}

TvnPDPage* TvnPDPageTree::GetPageByRef(const TvnPDBaseObject* Ref) {
  if (Ref == nullptr || !Ref->IsRef()) return nullptr;
  return GetPageByNumber(Ref->ObjNum);
}

void TvnPDPageTree::Renumber(size_t From) {
  for (size_t I = From; I < pages_.size(); ++I) pages_[I]->PageNumber = static_cast<int32_t>(I) + 1;
}

TvnPDPage* TvnPDPageTree::InsertPage(int32_t Index, const TvnPDRect& Rect) {
  if (Index < 1 || Index > GetCount() + 1 || Dict == nullptr) return nullptr;
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  auto D = std::make_unique<TvnPDDictionary>(Base, Num, 0);
  D->Modified = true;
  D->Add("Type", std::make_unique<TvnPDName>("Page"));
  if (Dict->IsIndirect()) D->Add("Parent", std::make_unique<TvnPDIndirectRef>(Dict->ObjNum, Dict->GenNum));
  TvnPDDictionary* PageDict = D.get();
  Base->AddNewObject(std::move(D));
  auto Page = std::make_unique<TvnPDPage>(Document, PageDict, this);
  Page->SetMediaBox(Rect.Left, Rect.Bottom, Rect.Right, Rect.Top);
  TvnPDPage* Result = Page.get();
  byNumber_.emplace(Num, Result);
  pages_.insert(pages_.begin() + (Index - 1), std::move(Page));
  Renumber(static_cast<size_t>(Index - 1));
  modified_ = true;
  return Result;
}

void TvnPDPageTree::DeletePage(int32_t Number) {
  if (Number < 1 || Number > GetCount()) return;
  const size_t At = static_cast<size_t>(Number - 1);
  const int32_t ObjNum = pages_[At]->GetDict()->ObjNum;
  // Each page is an object of its own (a page listed again got a copy when the tree was read).
  if (auto It = byNumber_.find(ObjNum); It != byNumber_.end() && It->second == pages_[At].get()) byNumber_.erase(It);
  // Kept until the tree goes: destinations read before may still point at it (they then answer 0).
  pages_[At]->PageNumber = 0;
  removed_.push_back(std::move(pages_[At]));
  pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(At));
  Renumber(At);
  modified_ = true;
}

void TvnPDPageTree::UpdateDict() {
  if (!walked_ || Dict == nullptr) return;
  for (auto& P : pages_) P->UpdateDict();
  modified_ = true;
  if (!Dict->IsOfType("Pages")) return;
  auto Kids = std::make_unique<TvnPDArray>(Dict->GetDoc());
  for (auto& P : pages_) {
    TvnPDDictionary* D = P->GetDict();
    D->Modified = true;
    Kids->Add(std::make_unique<TvnPDIndirectRef>(D->ObjNum, D->GenNum));
  }
  Dict->Remove("Kids");
  Dict->Add("Kids", std::move(Kids));
  Dict->Remove("Count");
  Dict->Add("Count", std::make_unique<TvnPDInteger>(static_cast<int32_t>(pages_.size())));
  // Every page read now carries what it inherited, and a page inserted since was made whole and
  // inherits nothing. Left on the root, these entries would turn or crop the inserted pages when
  // read back, and reach pages that inherited other values from the nodes this flat tree drops.
  for (const char* Key : {"MediaBox", "CropBox", "Rotate", "Resources"}) Dict->Remove(Key);
  Dict->Modified = true;
}

}  // namespace objlib
