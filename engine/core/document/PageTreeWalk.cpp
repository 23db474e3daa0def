/*
 * Applies pdfbase's page-tree rules to parsed dictionaries, and climbs Parent links to find
 * inherited entries. TPDFPageTreeAccess turns dictionaries and Kids elements into the plain values
 * those rules ask for. CountPageTree passes it on directly or, when given a node reader, wraps it
 * in TCountAccess so that a node may also be text already read. A reference in Kids is told, then
 * read, then resolved, in that order, so that it is resolved only when the first two give no
 * answer. What a count found wrong reaches the diagnostics through RecordPageTreeFindings.
 */
#include "engine/core/document/PageTreeWalk.h"

#include <algorithm>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"

namespace engine {

// ============================================================================ inheritance

TInheritanceWalk::TInheritanceWalk(TPDFDictionary* Start, const TPDFRefResolver& Resolve)
    : node_(Start), resolve_(Resolve), mark_(Start) {}

// Marks fall on Start and then on the 1st, 3rd, 7th and 15th Parent, the gap doubling each time,
// so a loop of any length is in the end shorter than the gap and meets its mark. With A and B as
// each other's Parent, the walk from A visits A, B and A again, then stops because the next B is
// the mark. A node may thus be visited twice, and callers must bear that.
void TInheritanceWalk::Next() {
  if (node_ == nullptr) return;
  if (steps_++ >= EngineLimits().MaxReferenceChain) {
    node_ = nullptr;
    return;
  }
  TPDFObject* Parent = Dereference(node_->GetValue("Parent"), resolve_);
  TPDFDictionary* Next = Parent != nullptr && Parent->IsDictionary() ? Parent->AsDictionary() : nullptr;
  // The mark is never null while node_ is set, so a match here means a real node met again, not
  // the end of the chain.
  if (Next == mark_) {
    node_ = nullptr;
    return;
  }
  if (++sinceMark_ == power_) {
    mark_ = Next;
    // Doubling stops at 2^30, since the next doubling would overflow int32_t.
    power_ = power_ < (1 << 30) ? power_ * 2 : power_;
    sinceMark_ = 0;
  }
  node_ = Next;
}

TPDFDictionary* FindInheritedHolder(TPDFDictionary* Start, const std::string& Key, const TPDFRefResolver& Resolve) {
  // The nearest holder wins. Only the key's presence is tested, so its value may be of any type
  // and is left to the caller to check.
  for (TInheritanceWalk Walk(Start, Resolve); Walk.Node() != nullptr; Walk.Next())
    if (Walk.Node()->IndexOfKey(Key) >= 0) return Walk.Node();
  return nullptr;
}

// ============================================================================== page counts

const TPDFRefResolver& TPDFPageTreeAccess::Resolver() const {
  // A reference is returned, so the empty resolver that stands for the arena's own resolution must
  // outlive the call; hence the static.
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
  // A reference is accepted without being followed, so HasKids may be true where Kids() later
  // finds no array. KidsPresent without HasKids means an entry of some other type, such as a
  // number.
  E.HasKids = Kids != nullptr && (Kids->IsArray() || Kids->IsIndRef());
  E.HasContents = Dict->GetValue("Contents") != nullptr;
  return E;
}

int64_t TPDFPageTreeAccess::DeclaredCount(TPDFDictionary* Node) const { return DeclaredPageCount(Node); }

TPDFArray* TPDFPageTreeAccess::Kids(TPDFDictionary* Node) const {
  TPDFObject* Kids = Node != nullptr ? Dereference(Node->GetValue("Kids"), Resolver()) : nullptr;
  return Kids != nullptr && Kids->IsArray() ? Kids->AsArray() : nullptr;
}

// -1 means there is no array, which keeps it apart from the 0 of an empty one.
int32_t TPDFPageTreeAccess::KidCount(TPDFArray* Kids) const { return Kids != nullptr ? Kids->GetCount() : -1; }

pdfbase::TPageTreeKid<TPDFDictionary*> TPDFPageTreeAccess::Kid(TPDFArray* Kids, int32_t Index) const {
  return KidOf(Kids != nullptr ? Kids->GetItem(Index) : nullptr, nullptr, nullptr);
}

pdfbase::TPageTreeKid<TPDFDictionary*> TPDFPageTreeAccess::KidOf(
    TPDFObject* Element, const TPDFPageNodeReader* ReadNode,
    std::shared_ptr<const pdfbase::TPlainPageTreeNode>* Node) const {
  pdfbase::TPageTreeKid<TPDFDictionary*> K;
  if (Element == nullptr) return K;
  K.Present = true;
  K.IsRef = Element->IsIndRef();
  if (!K.IsRef) {
    if (Element->IsDictionary()) K.Dict = Element->AsDictionary();
    return K;
  }
  K.Number = Element->AsIndRef()->RefNumber;
  K.Generation = Element->AsIndRef()->RefGeneration;
  // A told element leaves with Kind set and Dict null, so whoever receives it must look at Told
  // before Dict.
  if (Tell != nullptr && *Tell && (*Tell)(Element->AsIndRef(), K.Kind)) {
    K.Told = true;
    return K;
  }
  if (ReadNode != nullptr && *ReadNode && Node != nullptr) {
    // The read goes into a fresh object, and Node is set only on success, so a refused read leaves
    // nothing half filled and falls through to resolving.
    auto Read = std::make_shared<pdfbase::TPlainPageTreeNode>();
    if ((*ReadNode)(Element->AsIndRef(), *Read)) {
      *Node = std::move(Read);
      return K;
    }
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
  // The wrapper turns an empty LastPagesNode into a null answer; calling an empty std::function
  // would throw.
  return pdfbase::PageTreeRootOf(TPDFPageTreeAccess{}, Pages, [&LastPagesNode]() -> TPDFDictionary* {
    return LastPagesNode ? LastPagesNode() : nullptr;
  });
}

TPDFDictionary* CatalogPageTreeRoot(TPDFDictionary* Catalog, const TPDFRefResolver& Resolve,
                                    const std::function<TPDFDictionary*()>& LastPagesNode) {
  TPDFObject* Pages = Catalog != nullptr ? Dereference(Catalog->GetValue("Pages"), Resolve) : nullptr;
  // A Pages entry that is missing or no dictionary is passed on as null, so the decision stays
  // with PageTreeRootOf.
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

namespace {

// The page-tree rules over nodes that are either parsed or read from their text: a count of a
// plainly written tree then builds no object but its root, and holds each node read only while
// the walk is inside it.
struct TCountAccess {
  using TRead = std::shared_ptr<const pdfbase::TPlainPageTreeNode>;
  // A node is either parsed (Dict) or read (Read), and one with neither is no node. Equality
  // compares pointers, so two reads of the same object are unequal; the Number and Generation in
  // its TPageTreeKid are what identify it.
  struct TNode {
    TPDFDictionary* Dict = nullptr;
    TRead Read;
    bool operator==(const TNode& O) const { return Dict == O.Dict && Read == O.Read; }
  };
  // Read points into the node's own Kids vector, so a TKids must not outlive the TNode it came
  // from.
  struct TKids {
    TPDFArray* Array = nullptr;
    const std::vector<pdfbase::TPlainPageTreeNode::TReference>* Read = nullptr;
    bool operator==(const TKids& O) const { return Array == O.Array && Read == O.Read; }
  };
  TPDFPageTreeAccess Parsed;
  const TPDFPageNodeReader* ReadNode = nullptr;
  TPDFStructure* Arena = nullptr;  // whose resolution a read node's references take

  pdfbase::TPageTreeEntries Entries(const TNode& N) const { return N.Read ? N.Read->Entries : Parsed.Entries(N.Dict); }
  int64_t DeclaredCount(const TNode& N) const { return N.Read ? N.Read->Count : Parsed.DeclaredCount(N.Dict); }
  TKids Kids(const TNode& N) const {
    return N.Read ? TKids{nullptr, &N.Read->Kids} : TKids{Parsed.Kids(N.Dict), nullptr};
  }
  int32_t KidCount(const TKids& K) const {
    return K.Read != nullptr ? static_cast<int32_t>(K.Read->size()) : Parsed.KidCount(K.Array);
  }
  // Ref lives on the stack and Element may point to it, so neither the teller, the reader nor the
  // resolver may keep that pointer after this call.
  pdfbase::TPageTreeKid<TNode> Kid(const TKids& K, int32_t Index) const {
    // A read node's element stands as the reference its parse would hold.
    TPDFIndRef Ref(Arena);
    TPDFObject* Element = nullptr;
    if (K.Read != nullptr) {
      // An index outside the list gives a kid with Present false, as a null element does in KidOf.
      if (Index < 0 || static_cast<size_t>(Index) >= K.Read->size()) return {};
      Ref.RefNumber = (*K.Read)[static_cast<size_t>(Index)].Number;
      Ref.RefGeneration = (*K.Read)[static_cast<size_t>(Index)].Generation;
      Element = &Ref;
    } else {
      Element = K.Array != nullptr ? K.Array->GetItem(Index) : nullptr;
    }
    TRead Read;
    const pdfbase::TPageTreeKid<TPDFDictionary*> P = Parsed.KidOf(Element, ReadNode, &Read);
    pdfbase::TPageTreeKid<TNode> Out;
    Out.Present = P.Present;
    Out.IsRef = P.IsRef;
    Out.Number = P.Number;
    Out.Generation = P.Generation;
    // At most one of the two is set: KidOf returns before resolving when it has filled Read.
    Out.Dict = TNode{P.Dict, std::move(Read)};
    Out.Told = P.Told;
    Out.Kind = P.Kind;
    return Out;
  }
};

}  // namespace

TPageTreeCount CountPageTree(TPDFDictionary* Root, int32_t RootNumber, const TPDFRefResolver& Resolve,
                             const TPDFPageKindTeller* Tell, const TPDFPageNodeReader* ReadNode) {
  // Without a usable reader or a root there is nothing to read from text, and Root->Owner below
  // needs a root.
  if (ReadNode == nullptr || !*ReadNode || Root == nullptr)
    return pdfbase::CountPageTree(TPDFPageTreeAccess{&Resolve, Tell}, Root, RootNumber);
  const TCountAccess A{TPDFPageTreeAccess{&Resolve, Tell}, ReadNode, Root->Owner};
  // The root enters as a parsed node; only what its Kids name can be read from text.
  return pdfbase::CountPageTree(A, TCountAccess::TNode{Root, nullptr}, RootNumber);
}

void RecordPageTreeFindings(TPDFDiagnostics* Sink, const TPageTreeCount& Walk, const std::string& Reader) {
  if (Sink == nullptr) return;
  const auto Say = [Sink](pdfbase::TPageTreeFinding Kind, int32_t Object, int32_t Generation, const std::string& Text) {
    // Kinds other than LoopCut and NoPage, including one added later, are recorded as
    // PageCountWrong.
    const TPDFDiagnosticKind As = Kind == pdfbase::TPageTreeFinding::LoopCut  ? TPDFDiagnosticKind::LoopCut
                                  : Kind == pdfbase::TPageTreeFinding::NoPage ? TPDFDiagnosticKind::BrokenObjectSkipped
                                                                              : TPDFDiagnosticKind::PageCountWrong;
    Sink->Add(As, Object, Generation, -1, Text);
  };
  pdfbase::SayPageTreeFindings(Walk, Reader, Say);
}

}  // namespace engine
