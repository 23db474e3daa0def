// The page tree: one walk turns the Pages tree into a list of pages in document order, each with the
// attributes it inherits; pages are then found by number or reference, inserted and deleted in the
// list, and written back at save as direct kids of the root node.
//
// The walk is pdfbase's, which the engine's readers take too, so that the model finds the pages they
// find: it enters every node once (Kids that lead back up end there) down to the nesting bound,
// and tells pages from nodes by the same rule. A page listed twice is two pages of the list, as the
// engine counts and copies it; the page count is what the walk found, not what a node's Count
// claims.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"

namespace objlib {

class TvnPDPage;
class TvnPDCatalog;

class TvnPDPageTree : public TvnPDElement {
 public:
  TvnPDPageTree(TvnPDDocument* ADoc, TvnPDDictionary* APagesDict, TvnPDCatalog* ACatalog);
  ~TvnPDPageTree() override;

  int32_t GetCount();
  // 1-based; null outside 1..GetCount().
  TvnPDPage* GetPage(int32_t Number);
  // The page whose dictionary has that object number; null when none.
  TvnPDPage* GetPageByRef(const TvnPDBaseObject* Ref);
  TvnPDPage* GetPageByNumber(int32_t ObjNum);
  // Index 1..GetCount()+1; a new page with that MediaBox before the page at Index. Null otherwise.
  TvnPDPage* InsertPage(int32_t Index, const TvnPDRect& Rect);
  // Numbers outside 1..GetCount() are ignored. The page leaves the list; its object lives on with the
  // tree (number 0), so what pointed at it never points into freed memory.
  void DeletePage(int32_t Number);

  void UpdateDict() override;
  bool IsModified() const { return modified_; }
  TvnPDCatalog* GetCatalog() const;

 private:
  void Walk();
  void Renumber(size_t From);
  // A kid that is a direct dictionary becomes an indirect copy, so no model object points into an
  // array the write-back replaces; so does a page listed again, so that it is a page of its own
  // (under Holder, its Parent when Holder is an object).
  TvnPDDictionary* MakeIndirect(TvnPDArray* Kids, int32_t Index, TvnPDDictionary* Direct,
                                TvnPDDictionary* Holder = nullptr);

  bool walked_ = false;
  bool modified_ = false;
  std::vector<std::unique_ptr<TvnPDPage>> pages_;
  std::vector<std::unique_ptr<TvnPDPage>> removed_;
  std::unordered_map<int32_t, TvnPDPage*> byNumber_;
};

}  // namespace objlib
