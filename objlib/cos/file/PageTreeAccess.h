// The object layer's objects as pdfbase's page-tree rules read them (PageTreeRule.h), so that the
// model finds the catalog's page tree, its pages and their count as the engine's readers do.
#pragma once

#include <cstdint>

#include "objlib/cos/objects/Containers.h"
#include "pdfbase/document/PageTreeRule.h"

namespace objlib {

struct TvnPageTreeAccess {
  using TNode = TvnPDDictionary*;
  using TKids = TvnPDArray*;
  pdfbase::TPageTreeEntries Entries(TvnPDDictionary* Dict) const;
  int64_t DeclaredCount(TvnPDDictionary* Node) const;
  TvnPDArray* Kids(TvnPDDictionary* Node) const;
  int32_t KidCount(TvnPDArray* Kids) const { return Kids != nullptr ? Kids->GetCount() : -1; }
  pdfbase::TPageTreeKid<TvnPDDictionary*> Kid(TvnPDArray* Kids, int32_t Index) const;
};

}  // namespace objlib
