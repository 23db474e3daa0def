#include "engine/core/document/PageTreeWalk.h"

#include <algorithm>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"

namespace engine {

// ============================================================================ inheritance

TInheritanceWalk::TInheritanceWalk(TPDFDictionary* Start, const TPDFRefResolver& Resolve)
    : node_(Start), resolve_(Resolve), mark_(Start) {}

void TInheritanceWalk::Next() {
  if (node_ == nullptr) return;
  if (steps_++ >= EngineLimits().MaxReferenceChain) {
    node_ = nullptr;
    return;
  }
  TPDFObject* Parent = Dereference(node_->GetValue("Parent"), resolve_);
  TPDFDictionary* Next = Parent != nullptr && Parent->IsDictionary() ? Parent->AsDictionary() : nullptr;
  if (Next == mark_) {
    node_ = nullptr;
    return;
  }
  if (++sinceMark_ == power_) {
    mark_ = Next;
    power_ = power_ < (1 << 30) ? power_ * 2 : power_;
    sinceMark_ = 0;
  }
  node_ = Next;
}

TPDFDictionary* FindInheritedHolder(TPDFDictionary* Start, const std::string& Key, const TPDFRefResolver& Resolve) {
  for (TInheritanceWalk Walk(Start, Resolve); Walk.Node() != nullptr; Walk.Next())
    if (Walk.Node()->IndexOfKey(Key) >= 0) return Walk.Node();
  return nullptr;
}

// ============================================================================== page counts

const TPDFRefResolver& TPDFPageTreeAccess::Resolver() const {
  static const TPDFRefResolver kArenas;
  return Resolve != nullptr ? *Resolve : kArenas;
}

pdfbase::TPageTreeEntries TPDFPageTreeAccess::Entries(TPDFDictionary* Dict) const {
  pdfbase::TPageTreeEntries E;
  if (Dict == nullptr) return E;
  TPDFObject* Type = Dict->GetValue("Type");
  E.TypeIsName = Type != nullptr && Type->IsName();
  if (E.TypeIsName) E.Type = Type->AsName()->Text;
  TPDFObject* Kids = Dict->GetValue("Kids");
  E.KidsPresent = Kids != nullptr;
  E.HasKids = Kids != nullptr && (Kids->IsArray() || Kids->IsIndRef());
  E.HasContents = Dict->GetValue("Contents") != nullptr;
  return E;
}

int64_t TPDFPageTreeAccess::DeclaredCount(TPDFDictionary* Node) const { return DeclaredPageCount(Node); }

TPDFArray* TPDFPageTreeAccess::Kids(TPDFDictionary* Node) const {
  TPDFObject* Kids = Node != nullptr ? Dereference(Node->GetValue("Kids"), Resolver()) : nullptr;
  return Kids != nullptr && Kids->IsArray() ? Kids->AsArray() : nullptr;
}

int32_t TPDFPageTreeAccess::KidCount(TPDFArray* Kids) const { return Kids != nullptr ? Kids->GetCount() : -1; }

pdfbase::TPageTreeKid<TPDFDictionary*> TPDFPageTreeAccess::Kid(TPDFArray* Kids, int32_t Index) const {
  pdfbase::TPageTreeKid<TPDFDictionary*> K;
  TPDFObject* Element = Kids != nullptr ? Kids->GetItem(Index) : nullptr;
  if (Element == nullptr) return K;
  K.Present = true;
  K.IsRef = Element->IsIndRef();
  if (!K.IsRef) {
    if (Element->IsDictionary()) K.Dict = Element->AsDictionary();
    return K;
  }
  K.Number = Element->AsIndRef()->RefNumber;
  K.Generation = Element->AsIndRef()->RefGeneration;
  if (Tell != nullptr && *Tell && (*Tell)(Element->AsIndRef(), K.Kind)) {
    K.Told = true;
    return K;
  }
  TPDFObject* Value = Dereference(Element, Resolver());
  if (Value != nullptr && Value->IsDictionary()) K.Dict = Value->AsDictionary();
  return K;
}

TPageTreeKind PageTreeKind(TPDFDictionary* Dict) {
  if (Dict == nullptr) return TPageTreeKind::Other;
  return pdfbase::PageTreeKindOf(TPDFPageTreeAccess{}.Entries(Dict));
}

TPDFDictionary* PageTreeRootOf(TPDFDictionary* Pages, const std::function<TPDFDictionary*()>& LastPagesNode) {
  return pdfbase::PageTreeRootOf(TPDFPageTreeAccess{}, Pages, [&LastPagesNode]() -> TPDFDictionary* {
    return LastPagesNode ? LastPagesNode() : nullptr;
  });
}

TPDFDictionary* CatalogPageTreeRoot(TPDFDictionary* Catalog, const TPDFRefResolver& Resolve,
                                    const std::function<TPDFDictionary*()>& LastPagesNode) {
  TPDFObject* Pages = Catalog != nullptr ? Dereference(Catalog->GetValue("Pages"), Resolve) : nullptr;
  return PageTreeRootOf(Pages != nullptr && Pages->IsDictionary() ? Pages->AsDictionary() : nullptr, LastPagesNode);
}

bool IsLonePageRoot(TPDFDictionary* Root) {
  return Root != nullptr && pdfbase::IsLonePage(TPDFPageTreeAccess{}.Entries(Root));
}

int64_t DeclaredPageCount(TPDFDictionary* Node) {
  TPDFObject* V = Node != nullptr ? Node->GetValue("Count", true) : nullptr;
  if (V == nullptr || !V->IsNumeric()) return -1;
  return pdfbase::RoundedPageCount(V->AsNumeric()->GetValue());
}

TPageTreeCount CountPageTree(TPDFDictionary* Root, int32_t RootNumber, const TPDFRefResolver& Resolve,
                             const TPDFPageKindTeller* Tell) {
  return pdfbase::CountPageTree(TPDFPageTreeAccess{&Resolve, Tell}, Root, RootNumber);
}

void RecordPageTreeFindings(TPDFDiagnostics* Sink, const TPageTreeCount& Walk, const std::string& Reader) {
  if (Sink == nullptr) return;
  const auto Say = [Sink](pdfbase::TPageTreeFinding Kind, int32_t Object, int32_t Generation, const std::string& Text) {
    const TPDFDiagnosticKind As = Kind == pdfbase::TPageTreeFinding::LoopCut  ? TPDFDiagnosticKind::LoopCut
                                  : Kind == pdfbase::TPageTreeFinding::NoPage ? TPDFDiagnosticKind::BrokenObjectSkipped
                                                                              : TPDFDiagnosticKind::PageCountWrong;
    Sink->Add(As, Object, Generation, -1, Text);
  };
  pdfbase::SayPageTreeFindings(Walk, Reader, Say);
}

}  // namespace engine
