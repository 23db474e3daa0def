// The document component's bookmarks: wrappers over the object-level outline made as they are
// walked and cached in their parents' lists, destinations as page numbers, and the whole tree as
// plain nodes (no widget) or as a list of titles. Every walk is iterative and rests on the outline's
// own rule that an item already in the tree ends its chain, so outlines that loop end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace objlib {

class TvnCustomPDFDocument;
class TvnPDBookmark;
class TvnPDDestination;
class TvnPDFOutline;

using TvnOutlineList = std::vector<std::unique_ptr<TvnPDFOutline>>;

// What the component's OnBookmarkMerge event hands its handler about a bookmark being merged: its
// action and its attributes. Plain classes with no operations of their own.
class TvnPDFAction {};
class TvnBookmarkAttribute {};

class TvnPDFDestination {
 public:
  // Owns a new object-level destination of Kind's fit (0 XYZ, 1 Fit, 2 FitH, 3 FitV, 4 FitR, 5 FitB,
  // 6 FitBH, 7 FitBV; any other kind XYZ).
  TvnPDFDestination(int32_t APageNumber, uint8_t Kind);
  ~TvnPDFDestination();
  TvnPDFDestination(const TvnPDFDestination&) = delete;
  TvnPDFDestination& operator=(const TvnPDFDestination&) = delete;

  int32_t GetPageNumber() const { return pageNumber_; }
  // Uses Destination without owning it (the owned one is freed).
  void SetDestination(TvnPDDestination* Destination);
  TvnPDDestination* GetDestination() const { return destination_; }

 private:
  std::unique_ptr<TvnPDDestination> owned_;
  TvnPDDestination* destination_ = nullptr;
  int32_t pageNumber_;
};

class TvnPDFOutline {
 public:
  TvnPDFOutline(TvnCustomPDFDocument* AComponent, TvnPDFOutline* AParent, TvnPDBookmark* ABookmark);
  ~TvnPDFOutline();
  TvnPDFOutline(const TvnPDFOutline&) = delete;
  TvnPDFOutline& operator=(const TvnPDFOutline&) = delete;

  // The title as a PDF text string (UTF-16 after FE FF, else Windows-1252).
  std::u16string GetTitle() const;
  // The position among its siblings; 0 without a bookmark.
  int32_t GetIndex() const;
  // Null when there is none.
  TvnPDFOutline* GetFirstChild();
  TvnPDFOutline* GetNext();
  // The page the bookmark's destination (or its GoTo action's) shows; null without either. A
  // destination to no page of the document has page number 0.
  TvnPDFDestination* GetDestination();
  TvnPDFOutline* GetParent() const { return parent_; }
  TvnPDBookmark* GetBookmark() const { return bookmark_; }

 private:
  TvnPDBookmark* bookmark_;
  std::unique_ptr<TvnOutlineList> children_;
  TvnPDFOutline* parent_;
  TvnCustomPDFDocument* component_;
  std::unique_ptr<TvnPDFDestination> destination_;
  bool destinationRead_ = false;
  size_t position_ = 0;  // in the parent's list
};

// A bookmark as a tree node: its title and the page number of its destination (0 for none).
struct TvnBookmarkNode {
  std::u16string Text;
  int32_t PageNumber = 0;
  bool HasDestination = false;
  std::vector<TvnBookmarkNode> Children;
};

struct TvnBookmarkTree {
  std::vector<TvnBookmarkNode> Nodes;
};

// Outline and its following siblings as nodes appended to Nodes, each with its children below it.
void FillBookmarkTree(TvnPDFOutline* Outline, std::vector<TvnBookmarkNode>& Nodes);
// The titles of Outline and its following siblings, each parent before its children.
void AddBookmarkTitles(TvnPDFOutline* Outline, std::vector<std::u16string>& Titles);

}  // namespace objlib
