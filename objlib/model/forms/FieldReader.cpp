/*
 * Flattens a document's AcroForm tree into a list of named field objects. ReadFormFields lets the
 * page tree settle first, then passes each root field to a single walker, which carries the dotted
 * name downwards and creates an object at the nodes that stand for a field. The set of visited
 * nodes, the node budget and the annotation-to-page map live in that walker, so duplicates and
 * limits count across the whole form and not per root.
 */
#include "objlib/model/forms/FieldReader.h"

#include <unordered_map>
#include <unordered_set>

#include "objlib/model/document/Document.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/pages/Page.h"

namespace objlib {

namespace {

class TFieldWalk {
 public:
  explicit TFieldWalk(TvnPDDocument* ADoc) : doc_(ADoc) {}

  void Walk(TvnPDDictionary* Node, const std::string& Prefix, int Depth, std::vector<TvnReadField>& Out) {
    if (Node == nullptr || Depth > kMaxFieldTreeDepth || nodes_ >= kMaxFieldTreeNodes) return;
    // Marking the node before its kids are visited ends a loop back to an ancestor, and a node
    // listed twice yields its field once.
    if (!seen_.insert(Node).second) return;
    ++nodes_;
    std::string Name = Prefix;
    // A node without a string T passes the prefix on unchanged; prefix "a" with T "b" gives "a.b".
    if (TvnPDBaseObject* T = Node->Lookup("T"); T != nullptr && T->IsString()) {
      const std::string Part = FieldTextOf(T);
      Name = Prefix.empty() ? Part : Prefix + "." + Part;
    }
    bool HasWidgetKids = false, HasFieldKids = false;
    TvnPDArray* Kids = AsArray(Node->Lookup("Kids"));
    if (Kids != nullptr)
      for (int32_t I = 0; I < Kids->GetCount(); ++I) {
        TvnPDDictionary* K = AsDict(Kids->Get(I));
        if (K == nullptr || K == Node) continue;
        if (K->LookupRaw("T") != nullptr)
          HasFieldKids = true;
        else
          HasWidgetKids = true;
      }
    // A node whose kids all have T is only a container and yields nothing. One with both sorts of
    // kids is emitted for its widgets, and the walk still goes on into the named ones.
    if (!HasFieldKids || HasWidgetKids) Emit(Node, Name, Out);
    if (!HasFieldKids) return;
    // Kids is not null here, because HasFieldKids is set only while looping over it.
    for (int32_t I = 0; I < Kids->GetCount() && nodes_ < kMaxFieldTreeNodes; ++I) {
      TvnPDDictionary* K = AsDict(Kids->Get(I));
      if (K != nullptr && K->LookupRaw("T") != nullptr) Walk(K, Name, Depth + 1, Out);
    }
  }

 private:
  void Emit(TvnPDDictionary* Node, const std::string& Name, std::vector<TvnReadField>& Out) {
    TvnPDPage* Page = PageOfField(Node);
    std::unique_ptr<TvnPDFormField> F = CreateFormField(doc_, Node, Page);
    if (!F) return;
    Out.push_back({Name, std::move(F)});
  }

  // The page of the field's widget: its own P, else the first kid's, else the page whose Annots
  // list the widget.
  TvnPDPage* PageOfField(TvnPDDictionary* Node) {
    TvnPDDictionary* Widget = Node;
    if (TvnPDArray* Kids = AsArray(Node->Lookup("Kids")))
      for (int32_t I = 0; I < Kids->GetCount(); ++I)
        if (TvnPDDictionary* K = AsDict(Kids->Get(I)); K != nullptr && K->LookupRaw("T") == nullptr) {
          Widget = K;
          break;
        }
    if (TvnPDBaseObject* P = Widget->LookupRaw("P"))
      if (TvnPDPage* Page = doc_->GetPageByRef(P)) return Page;
    // ReadAnnots files annotations by object number, so a direct widget cannot be looked up.
    if (!Widget->IsIndirect()) return nullptr;
    // Scanning every page is costly, so it happens at most once per walker, and only when some
    // widget has no usable P.
    if (!annotsRead_) ReadAnnots();
    auto It = pageOfAnnot_.find(Widget->GetObjNum());
    return It != pageOfAnnot_.end() ? It->second : nullptr;
  }

  void ReadAnnots() {
    annotsRead_ = true;
    const int32_t Count = doc_->GetPageCount();
    for (int32_t N = 1; N <= Count; ++N) {
      TvnPDPage* P = doc_->GetPage(N);
      TvnPDDictionary* D = P != nullptr ? P->GetDict() : nullptr;
      TvnPDArray* Annots = D != nullptr ? AsArray(D->Lookup("Annots")) : nullptr;
      if (Annots == nullptr) continue;
      // emplace keeps the first entry, so an annotation listed on two pages belongs to the earlier
      // one.
      for (int32_t I = 0; I < Annots->GetCount(); ++I)
        if (TvnPDBaseObject* R = Annots->GetRaw(I); R != nullptr && R->IsRef()) pageOfAnnot_.emplace(R->GetObjNum(), P);
    }
  }

  TvnPDDocument* doc_;
  std::unordered_set<const TvnPDDictionary*> seen_;
  int32_t nodes_ = 0;
  bool annotsRead_ = false;
  std::unordered_map<int32_t, TvnPDPage*> pageOfAnnot_;
};

}  // namespace

std::vector<TvnReadField> ReadFormFields(TvnPDDocument* Doc) {
  std::vector<TvnReadField> Out;
  if (Doc == nullptr || Doc->GetCatalog() == nullptr) return Out;
  // The page tree walk turns direct page dictionaries into objects of their own, freeing the direct
  // ones; a field tree that shares one must not hold it across that walk.
  Doc->GetPageCount();
  TvnPDDictionary* AcroForm = Doc->GetCatalog()->GetAcroForm();
  TvnPDArray* Fields = AcroForm != nullptr ? AsArray(AcroForm->Lookup("Fields")) : nullptr;
  if (Fields == nullptr) return Out;
  TFieldWalk W(Doc);
  for (int32_t I = 0; I < Fields->GetCount(); ++I) W.Walk(AsDict(Fields->Get(I)), std::string(), 0, Out);
  return Out;
}

TvnReadField* FindReadField(std::vector<TvnReadField>& Fields, const std::string& FullName) {
  for (TvnReadField& F : Fields)
    if (F.FullName == FullName) return &F;
  return nullptr;
}

}  // namespace objlib
