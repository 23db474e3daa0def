// The outline, walked on demand: each item's first child (First) and next sibling (Next), its
// title, action and destination. Items read stay in their parent's children list, so a second walk
// answers the same objects. An item whose dictionary is already in the tree (a First or Next that
// leads back) ends the chain, and items nest no deeper than objects may, so every walk ends.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "objlib/model/document/Element.h"

namespace objlib {

class TvnPDAction;
class TvnPDDestination;
class TvnPDBookmark;
using TvnBookmarkList = std::vector<std::unique_ptr<TvnPDBookmark>>;

class TvnPDBookmark : public TvnPDElement {
 public:
  TvnPDBookmark(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  ~TvnPDBookmark() override;

  TvnPDBookmark* GetFirstChild();
  TvnPDBookmark* GetNext();
  TvnPDBookmark* GetParentBookmark() const { return parentBookmark_; }
  // Title's text with every byte 0, 254 and 255 removed.
  std::string GetTitle();
  // The action of A; null when none.
  TvnPDAction* GetAction();
  // Dest: an explicit array, or a name or string found among the named destinations; a name found
  // nowhere gives an empty destination with the fit of the name (page 0). Null without Dest.
  TvnPDDestination* GetDestination();
  int32_t GetLevel() const { return level_; }
  int32_t GetIndex() const { return index_; }
  const TvnBookmarkList* GetChildren() const { return children_.get(); }

 private:
  // False when the dictionary is already in the tree; marks it otherwise.
  bool Claim(TvnPDDictionary* D);
  TvnPDBookmark* Adopt(TvnPDDictionary* D, TvnPDBookmark* Parent, int32_t Index, int32_t Level);

  TvnPDBookmark* parentBookmark_;
  TvnPDBookmark* root_;
  std::unique_ptr<TvnPDAction> action_;
  bool actionRead_ = false;
  std::string title_;
  std::unique_ptr<TvnPDDestination> destination_;
  bool destinationRead_ = false;
  int32_t level_ = 0;
  int32_t index_ = 0;
  std::unique_ptr<TvnBookmarkList> children_;
  std::unique_ptr<std::unordered_set<const TvnPDDictionary*>> inTree_;  // the root's
};

}  // namespace objlib
