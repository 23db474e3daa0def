// Reads everything the model offers of a document, as a caller that shows it would: every page's
// boxes, size, rotation and resources, the outline with its actions and destinations, and the
// information. Shared by the corpus tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/annotations/Outline.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"

namespace objlib::test {

struct TOutlineItem {
  int32_t Level = 0;
  std::string Title;
  int32_t Action = 0;
  int32_t Fit = 0;
  int32_t Page = 0;
};

// The outline in reading order, without recursion.
inline std::vector<TOutlineItem> ReadOutline(TvnPDDocument& Doc) {
  std::vector<TOutlineItem> Items;
  TvnPDBookmark* Root = Doc.GetCatalog()->FindOutlines();
  TvnPDBookmark* B = Root != nullptr ? Root->GetFirstChild() : nullptr;
  while (B != nullptr) {
    TOutlineItem Item;
    Item.Level = B->GetLevel();
    Item.Title = B->GetTitle();
    TvnPDAction* A = B->GetAction();
    TvnPDDestination* Dest = B->GetDestination();
    Item.Action = A != nullptr ? A->GetActionType() : 0;
    if (Dest == nullptr && A != nullptr && Item.Action == atGoTo) Dest = A->GetDestination();
    if (Dest != nullptr) {
      Item.Fit = Dest->GetFitType();
      Item.Page = Dest->GetPageNumber();
      Dest->GetRect();
    }
    Items.push_back(Item);
    TvnPDBookmark* Next = B->GetFirstChild();
    while (Next == nullptr && B != nullptr) {
      Next = B->GetNext();
      if (Next == nullptr) B = B->GetParentBookmark();
    }
    B = Next;
  }
  return Items;
}

// Every page read; the number of pages.
inline int32_t WalkPages(TvnPDDocument& Doc) {
  const int32_t Count = Doc.GetPageCount();
  for (int32_t N = 1; N <= Count; ++N) {
    TvnPDPage* P = Doc.GetPage(N);
    double W, H;
    P->GetSize(W, H);
    P->GetRotate();
    P->TransformY(10);
    if (TvnPDResource* R = P->FindResources()) {
      R->GetExtGState("GS0");
      R->GetXObject("Im0");
      R->GetColorSpace("CS0");
    }
  }
  return Count;
}

inline void ReadInformation(TvnPDDocument& Doc) {
  TvnPDDocInfo& I = *Doc.GetDocInfo();
  I.GetTitle();
  I.GetAuthor();
  I.GetSubject();
  I.GetKeywords();
  I.GetCreator();
  I.GetProducer();
  I.GetCreationDate();
  I.GetModDate();
  Doc.GetPageLayout();
}

}  // namespace objlib::test
