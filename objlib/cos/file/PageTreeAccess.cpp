/*
 * Gives the page-tree rules a view of the object layer that tolerates null nodes and values of the
 * wrong type, answering with an empty result, null or -1. Raw lookups show how an entry is
 * written, resolved ones what it leads to. Kids gives the array that KidCount and Kid then read.
 */
#include "objlib/cos/file/PageTreeAccess.h"

namespace objlib {

pdfbase::TPageTreeEntries TvnPageTreeAccess::Entries(TvnPDDictionary* Dict) const {
  pdfbase::TPageTreeEntries E;
  if (Dict == nullptr) return E;
  TvnPDBaseObject* Type = Dict->LookupRaw("Type");
  E.TypeIsName = Type != nullptr && Type->IsName();
  if (E.TypeIsName) E.Type = static_cast<TvnPDName*>(Type)->GetValue();
  TvnPDBaseObject* Kids = Dict->LookupRaw("Kids");
  E.KidsPresent = Kids != nullptr;
  // A reference counts as kids before it is resolved; Kids may still give null for it when it
  // leads to no array.
  E.HasKids = Kids != nullptr && (Kids->IsArray() || Kids->IsRef());
  E.HasContents = Dict->LookupRaw("Contents") != nullptr;
  return E;
}

int64_t TvnPageTreeAccess::DeclaredCount(TvnPDDictionary* Node) const {
  TvnPDBaseObject* V = Node != nullptr ? Node->Lookup("Count") : nullptr;
  if (V == nullptr || !V->IsNumber()) return -1;
  return pdfbase::RoundedPageCount(V->IsInteger() ? static_cast<TvnPDInteger*>(V)->GetValue64()
                                                  : static_cast<TvnPDReal*>(V)->GetValue());
}

TvnPDArray* TvnPageTreeAccess::Kids(TvnPDDictionary* Node) const {
  TvnPDBaseObject* Kids = Node != nullptr ? Node->Lookup("Kids") : nullptr;
  return Kids != nullptr && Kids->IsArray() ? static_cast<TvnPDArray*>(Kids) : nullptr;
}

pdfbase::TPageTreeKid<TvnPDDictionary*> TvnPageTreeAccess::Kid(TvnPDArray* Kids, int32_t Index) const {
  pdfbase::TPageTreeKid<TvnPDDictionary*> K;
  TvnPDBaseObject* Raw = Kids != nullptr ? Kids->GetRaw(Index) : nullptr;
  if (Raw == nullptr) return K;
  K.Present = true;
  K.IsRef = Raw->IsRef();
  if (K.IsRef) {
    K.Number = Raw->ObjNum;
    K.Generation = Raw->GenNum;
  }
  // Present stays true with a null Dict when the kid resolves to no dictionary, which keeps a
  // broken kid apart from an index that holds nothing.
  TvnPDBaseObject* Value = Kids->Get(Index);
  if (Value != nullptr && Value->IsDict()) K.Dict = static_cast<TvnPDDictionary*>(Value);
  return K;
}

}  // namespace objlib
