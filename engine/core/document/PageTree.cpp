#include "engine/core/document/PageTree.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/content/ContentLexer.h"

namespace engine {

namespace {

TPDFObject* Resolved(TPDFObject* Obj) { return Dereference(Obj); }

TPDFArray* ArrayValue(TPDFDictionary* Dict, const char* Key) {
  TPDFObject* V = Dict != nullptr ? Dict->GetValue(Key, true) : nullptr;
  return V != nullptr ? V->AsArray() : nullptr;
}

// A Count entry as the look-up counts it: a number (references resolved), rounded; negative counts
// and anything else count 0.
int64_t CountValue(TPDFDictionary* Dict) {
  TPDFObject* V = Dict->GetValue("Count", true);
  if (V == nullptr || !V->IsNumeric()) return 0;
  const double D = V->AsNumeric()->Value;
  if (!(D > 0)) return 0;
  return D >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(std::nearbyint(D));
}

uint64_t RefKey(int32_t Number, int32_t Generation) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(Number)) << 32) | static_cast<uint32_t>(Generation);
}

// Box numbers may be indirect objects of their own; those are read through their references.
TPDFNumeric* NumberItem(TPDFArray* A, int32_t I) {
  TPDFObject* V = Resolved(A->GetItem(I));
  return V != nullptr ? V->AsNumeric() : nullptr;
}

double BoxNumberAt(TPDFArray* A, int32_t I) {
  TPDFNumeric* V = NumberItem(A, I);
  return V != nullptr ? V->Value : 0;
}

// Calls Visit on Dict and then on its ancestors (TInheritanceWalk, references resolved by the
// arena) until Visit returns true.
template <class TVisit>
void WalkParents(const TPDFDictionary* Dict, TVisit&& Visit) {
  const TPDFRefResolver ByArena;
  for (TInheritanceWalk Walk(const_cast<TPDFDictionary*>(Dict), ByArena); Walk.Node() != nullptr; Walk.Next())
    if (Visit(Walk.Node())) return;
}

// A box that four finite numbers (references resolved) give, spanning an area.
bool ReadRect(TPDFObject* Value, TPDFPageRect& Rect) {
  if (Value == nullptr || !Value->IsArray() || Value->AsArray()->GetCount() != 4) return false;
  double V[4];
  for (int32_t i = 0; i < 4; ++i) {
    TPDFNumeric* N = NumberItem(Value->AsArray(), i);
    if (N == nullptr || !std::isfinite(N->Value)) return false;
    V[i] = N->Value;
  }
  Rect = {std::min(V[0], V[2]), std::min(V[1], V[3]), std::max(V[0], V[2]), std::max(V[1], V[3])};
  return Rect.Width() > 0 && Rect.Height() > 0;
}

// The nearest usable box named Key on Page or up its Parent chain.
bool FindInheritedRect(const TPDFDictionary* Page, const std::string& Key, TPDFPageRect& Rect) {
  bool Found = false;
  WalkParents(Page, [&](const TPDFDictionary* Node) { return Found = ReadRect(Node->GetValue(Key, true), Rect); });
  return Found;
}

// Rect cut to Bounds; false when nothing of it is left.
bool ClipRect(TPDFPageRect& Rect, const TPDFPageRect& Bounds) {
  Rect = {std::max(Rect.Left, Bounds.Left), std::max(Rect.Bottom, Bounds.Bottom), std::min(Rect.Right, Bounds.Right),
          std::min(Rect.Top, Bounds.Top)};
  return Rect.Width() > 0 && Rect.Height() > 0;
}

struct TIcon {
  const char* Name;
  double Width, Height;
};
constexpr TIcon kIcons[] = {{"Note", 20, 24}, {"Comment", 22, 24},      {"Help", 22, 24},     {"Insert", 14, 14},
                            {"Key", 26, 16},  {"NewParagraph", 22, 24}, {"Paragraph", 22, 24}};

// The icon a note's number stands for: 100 added means the same icon without a date; a number
// outside 0..6 is the Note icon.
const TIcon& IconOf(int32_t Icon) {
  if (Icon >= 100) Icon -= 100;
  return kIcons[Icon < 0 || Icon > 6 ? 0 : Icon];
}

}  // namespace

TPDFObject* FindInheritedValue(TPDFDictionary* Dict, const std::string& Key, TPDFDictionary** Holder) {
  TPDFDictionary* Found = FindInheritedHolder(Dict, Key);
  if (Holder != nullptr) *Holder = Found;
  return Found != nullptr ? Found->GetValue(Key, true) : nullptr;
}

// ================================================================================= life cycle

TPDFPageTree::TPDFPageTree(TPDFDictionary* ARoot, std::function<int32_t()> ACountObjects, TPDFDiagnostics* ADiagnostics,
                           TPDFPageKindTeller ATell, TPDFPageNodeReader AReadNode)
    : Root(ARoot),
      OnCountObjects(std::move(ACountObjects)),
      Diagnostics(ADiagnostics),
      tell_(std::move(ATell)),
      readNode_(std::move(AReadNode)) {
  Painter = std::make_unique<TPDFPainter>(this);
  Painter->OnChange = [this](TPDFPainter*) { PainterChanged(); };
  Annots.PageNumberOf = [this](TPDFIndRef* Ref) { return GetPageNumberOfRef(Ref); };
  if (Root != nullptr) {
    Arena = Root->Owner;
    Painter->Decimals = Arena->Decimals;
    OwnPagesListedAgain();
    SelectPage(1);
  } else {
    Painter->Decimals = 4;
  }
}

TPDFPageTree::~TPDFPageTree() {
  if (Painter) Painter->OnChange = nullptr;
}

void TPDFPageTree::OwnPagesListedAgain() {
  // A tree taken at its counts is not walked when loaded: that is what its counts spare.
  if (Arena == nullptr || !Arena->OnAddObject || ArrayValue(Root, "Kids") == nullptr) return;
  // The count first, nodes read from their text: where it finds no page listed again by reference,
  // the walk below would copy nothing and find what it found, and the first count takes it.
  {
    TPageTreeCount Count = CountPageTree(Root, Root->ObjectNumber, nullptr, &tell_, &readNode_);
    bool Again = false;
    for (const auto& [Node, Kids] : Count.NodeKids)
      for (const TPageTreeCount::TKept& K : Kids.Kept) Again = Again || (K.Again && !K.Node);
    if (!Again) {
      loadWalk_ = std::make_unique<TPageTreeCount>(std::move(Count));
      loadWalkKey_ = WalkKey();
      return;
    }
  }
  struct TVisits : pdfbase::TPageTreeVisits<TPDFDictionary*> {
    TPDFPageTree& Tree;
    bool Copied = false;
    explicit TVisits(TPDFPageTree& ATree) : Tree(ATree) {}
    void Page(TPDFDictionary* Holder, int32_t Index, const pdfbase::TPageTreeKid<TPDFDictionary*>& Kid) {
      TPDFArray* Kids = Kid.Again ? ArrayValue(Holder, "Kids") : nullptr;
      if (Kids == nullptr) return;
      // A page the walk told from its text is read now.
      TPDFObject* Value = Kid.Dict != nullptr ? Kid.Dict : Resolved(Kids->GetItem(Index));
      if (Value == nullptr || !Value->IsDictionary()) return;
      // Written out and read back, so that no array or number inside it is shared with the first
      // place: the page's own Contents array or Rotate changed on one would change the other.
      // A copy that cannot be made (no object number left) leaves the page listed twice, as the
      // file has it; the save still writes its second place as a page of its own.
      try {
        std::string Text;
        Value->AppendText(Text);
        TPDFObject* Copy = Tree.Arena->ParseObject(Text);
        if (Copy == nullptr || !Copy->IsDictionary()) return;
        if (Holder->ObjectNumber > 0)
          Copy->AsDictionary()->SetValue("Parent", Tree.Arena->NewIndRef(Holder->ObjectNumber, Holder->Generation));
        if (TPDFIndRef* Ref = Tree.MakeIndirect(Copy)) {
          Kids->SetItem(Index, Ref);
          Copied = true;
        }
      } catch (const platform::Exception&) {
      }
    }
  } Visits(*this);
  TPageTreeCount Walk = pdfbase::WalkPageTree(TPDFPageTreeAccess{nullptr, &tell_}, Root, Root->ObjectNumber, Visits);
  // A walk that changed nothing is the walk the first count makes: it is kept for it.
  if (!Visits.Copied) {
    loadWalk_ = std::make_unique<TPageTreeCount>(std::move(Walk));
    loadWalkKey_ = WalkKey();
  }
}

// =================================================================================== counting

std::tuple<int64_t, int32_t, uint64_t> TPDFPageTree::WalkKey() const {
  TPDFArray* Kids = ArrayValue(Root, "Kids");
  return std::make_tuple(DeclaredPageCount(Root), Kids != nullptr ? Kids->GetCount() : -1, treeEpoch_);
}

const TPageTreeCount& TPDFPageTree::CheckedCounts() const {
  const auto Key = WalkKey();
  if (walked_ && Key == walkKey_) return walk_;
  if (loadWalk_ && Key == loadWalkKey_) {
    walk_ = std::move(*loadWalk_);
  } else {
    walk_ = CountPageTree(Root, Root != nullptr ? Root->ObjectNumber : 0, nullptr, &tell_, &readNode_);
  }
  loadWalk_.reset();
  walked_ = true;
  kidsIndex_.clear();  // weighed by the walk before: a new walk weighs them anew
  walkKey_ = Key;
  RecordPageTreeFindings(Diagnostics, walk_, "the document");
  return walk_;
}

int64_t TPDFPageTree::NodeWeight(TPDFIndRef* Ref, TPDFDictionary* Node) const {
  const TPageTreeCount& Walk = CheckedCounts();
  if (Walk.CountsTrue) return CountValue(Node);
  const auto It = Walk.NodePages.find(Ref->RefNumber);
  return It != Walk.NodePages.end() ? It->second : 0;
}

int32_t TPDFPageTree::CountPages() const {
  if (Root != nullptr && ArrayValue(Root, "Kids") != nullptr) {
    // Counts that lie are not followed: the pages the tree holds are counted instead.
    const TPageTreeCount& Walk = CheckedCounts();
    if (!Walk.CountsTrue) return static_cast<int32_t>(std::clamp<int64_t>(Walk.Pages, 0, 2147483647));
  }
  int64_t Count = Root != nullptr ? CountValue(Root) : 0;
  if (Count > 0) {
    int64_t Bound = OnCountObjects ? OnCountObjects() : (Arena != nullptr ? Arena->GetObjectCount() : 0);
    if (TPDFArray* Kids = ArrayValue(Root, "Kids")) Bound += Kids->GetCount();
    Count = std::min(Count, Bound);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(Count, 0, 2147483647));
}

int32_t TPDFPageTree::GetPageCount() {
  const int32_t Result = CountPages();
  if (pageCacheEpoch_ != treeEpoch_) {
    // Pages found under another numbering (or before a repair) are found again.
    PageCache.assign(PageCache.size(), nullptr);
    pageCacheEpoch_ = treeEpoch_;
  }
  if (PageCache.size() != static_cast<size_t>(Result)) PageCache.resize(static_cast<size_t>(Result), nullptr);
  return Result;
}

// ==================================================================================== look-up

void TPDFPageTree::SetCurrent(TPDFArray* Kids, int32_t Index) {
  CurrentKids = Kids;
  TPDFObject* Item = Kids->GetItem(Index);
  CurrentRef = Item != nullptr ? Item->AsIndRef() : nullptr;
  CurrentNumber = CurrentRef != nullptr ? CurrentRef->RefNumber : 0;
  CurrentGeneration = CurrentRef != nullptr ? CurrentRef->RefGeneration : 0;
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t N) {
  const int32_t Count = GetPageCount();
  CurrentRef = nullptr;
  CurrentNumber = 0;
  CurrentGeneration = 0;
  if (N < 1 || N > Count) return nullptr;
  CurrentNode = Root;
  TLookupTrail Trail;
  const uint64_t Epoch = treeEpoch_;
  TPDFDictionary* Result = LookUpPage(N, Count, Trail);
  if (Trail.Kids != nullptr) SetCurrent(Trail.Kids, Trail.Index);
  if (Trail.Node != nullptr) CurrentNode = Trail.Node;
  if (Epoch != treeEpoch_) GetPageCount();  // the numbering changed under the look-up
  if (static_cast<size_t>(N) <= PageCache.size()) PageCache[static_cast<size_t>(N) - 1] = Result;
  return Result;
}

TPDFDictionary* TPDFPageTree::FindPageReadOnly(int32_t N, TPDFIndRef** Ref) const {
  if (Ref != nullptr) *Ref = nullptr;
  const int32_t Count = CountPages();
  if (N < 1 || N > Count) return nullptr;
  TLookupTrail Trail;
  TPDFDictionary* Result = LookUpPage(N, Count, Trail);
  if (Result != nullptr && Ref != nullptr && Trail.Kids != nullptr) {
    TPDFObject* Item = Trail.Kids->GetItem(Trail.Index);
    *Ref = Item != nullptr ? Item->AsIndRef() : nullptr;
  }
  return Result;
}

TPDFDictionary* TPDFPageTree::LookUpPage(int32_t N, int32_t Count, TLookupTrail& Trail) const {
  // Even where the root's Kids are as many as the pages, element N - 1 need not be page N: elements
  // that are no page and nodes of several pages may even out. The look-up goes by what each holds.
  return N >= 1 && N <= Count ? WalkTree(N, Trail) : nullptr;
}

TPDFPageTree::TKidsIndex& TPDFPageTree::IndexKids(TPDFArray* Kids, const TPDFDictionary* Node) const {
  const TPageTreeCount& Walk = CheckedCounts();  // a new walk empties the cache: first, so that Index stays good
  TKidsIndex& Index = kidsIndex_[Kids];
  if (Index.Count == Kids->GetCount()) return Index;
  const int32_t Count = Kids->GetCount();
  Index.Count = Count;
  Index.Kinds.assign(static_cast<size_t>(Count), kidOther);
  Index.After.assign(static_cast<size_t>(Count), 0);
  // The elements that hold pages are those the rule's walk kept of this node's Kids, as it counted
  // them: an element leading back to a node met before (a loop) or below the depth bound, a
  // reference to no dictionary and a dictionary that is no page hold none, so that the look-up
  // passes them by and finds the pages after them, as every other road does. Nothing is read
  // here but the Counts of the nodes below, so a look-up reads no page it does not land on.
  if (const auto It = Walk.NodeKids.find(Node->ObjectNumber); It != Walk.NodeKids.end())
    for (const TPageTreeCount::TKept& K : It->second.Kept) {
      if (K.Index < 0 || K.Index >= Count) continue;
      const size_t I = static_cast<size_t>(K.Index);
      if (!K.Node) {
        Index.Kinds[I] = kidPage;
        Index.After[I] = 1;
        continue;
      }
      TPDFObject* Item = Kids->GetItem(K.Index);
      TPDFObject* Value = Item != nullptr && Item->IsIndRef() ? Resolved(Item) : nullptr;
      if (Value == nullptr || !Value->IsDictionary()) continue;
      Index.Kinds[I] = kidPages;
      Index.After[I] = NodeWeight(Item->AsIndRef(), Value->AsDictionary());
    }
  int64_t Running = 0;
  for (int32_t i = 0; i < Count; ++i) {
    Running += Index.After[static_cast<size_t>(i)];
    Index.After[static_cast<size_t>(i)] = Running;
  }
  return Index;
}

TPDFDictionary* TPDFPageTree::WalkTree(int32_t N, TLookupTrail& Trail) const {
  TPDFArray* Kids = ArrayValue(Root, "Kids");
  if (Kids == nullptr) return nullptr;
  std::unordered_set<const TPDFDictionary*> Visited{Root};
  TPDFDictionary* Node = Root;
  int64_t Counted = 0;  // pages before the current node's first element
  // The levels the walk that counted the pages entered, the root the first.
  for (int32_t Depth = 0; Depth < pdfbase::kMaxPageTreeDepth; ++Depth) {
    TKidsIndex& Index = IndexKids(Kids, Node);
    const std::vector<int64_t>* After = &Index.After;
    // The first element whose pages reach N: counts never fall and the target is at least 1, so a
    // binary search lands on an element that counts (elements counting nothing are passed over).
    const auto It = std::lower_bound(After->begin(), After->end(), static_cast<int64_t>(N) - Counted);
    if (It == After->end()) {
      if (Kids->GetCount() > 0) {
        Trail.Kids = Kids;
        Trail.Index = Kids->GetCount() - 1;
      }
      return nullptr;
    }
    const int32_t Hit = static_cast<int32_t>(It - After->begin());
    Trail.Kids = Kids;
    Trail.Index = Hit;
    const uint8_t Kind = Index.Kinds[static_cast<size_t>(Hit)];
    TPDFObject* Value = Resolved(Kids->GetItem(Hit));
    TPDFDictionary* Dict = Value != nullptr ? Value->AsDictionary() : nullptr;
    if (Dict == nullptr) return nullptr;
    if (Kind == kidPage) return Dict;
    // A Pages node: descend, unless it is one of the nodes above (a loop).
    if (!Visited.insert(Dict).second) {
      RecordDiagnostic(Diagnostics, TPDFDiagnosticKind::LoopCut, Dict->ObjectNumber, Dict->Generation, -1,
                       "page-tree Kids of object " +
                           std::to_string(CurrentNode != nullptr ? CurrentNode->ObjectNumber : 0) +
                           " lead back to this node; the page look-up stops there");
      return nullptr;
    }
    Counted += Hit == 0 ? 0 : (*After)[static_cast<size_t>(Hit) - 1];
    Kids = ArrayValue(Dict, "Kids");
    if (Kids == nullptr) return nullptr;
    Node = Dict;
    Trail.Node = Dict;
  }
  return nullptr;
}

TPDFIndRef* TPDFPageTree::MakeIndirect(TPDFObject* Value) {
  if (Arena == nullptr || !Arena->OnAddObject) return nullptr;
  int32_t Number = 0, Generation = 0;
  Arena->OnAddObject(this, Number, Generation, Value);
  return Arena->NewIndRef(Number, Generation);
}

TPDFIndRef* TPDFPageTree::GetPageReference(int32_t N) {
  TPDFIndRef* Ref = FindPage(N) != nullptr ? CurrentRef : nullptr;
  FindPage(SelectedPage);
  return Ref;
}

int32_t TPDFPageTree::GetPageNumberOfRef(TPDFIndRef* Ref) {
  if (Ref == nullptr) return 0;
  const int32_t Count = GetPageCount();
  TPDFArray* Kids = ArrayValue(Root, "Kids");
  if (Kids != nullptr && Kids->GetCount() == Count) {
    if (flatEpoch_ != treeEpoch_ || flatNumbers_.size() > static_cast<size_t>(Count)) {
      flatNumbers_.clear();
      for (int32_t i = 0; i < Count; ++i) {
        TPDFObject* Item = Kids->GetItem(i);
        if (Item != nullptr && Item->IsIndRef())
          flatNumbers_.emplace(RefKey(Item->AsIndRef()->RefNumber, Item->AsIndRef()->RefGeneration), i + 1);
      }
      flatEpoch_ = treeEpoch_;
    }
    // Its number is the pages up to it, which is its position only where every element before it
    // is one page.
    const auto It = flatNumbers_.find(RefKey(Ref->RefNumber, Ref->RefGeneration));
    const TKidsIndex& Index = IndexKids(Kids, Root);
    const size_t At = It != flatNumbers_.end() ? static_cast<size_t>(It->second) - 1 : Index.Kinds.size();
    if (At < Index.Kinds.size() && Index.Kinds[At] == kidPage) return static_cast<int32_t>(Index.After[At]);
  }
  return OnFindPageNumber ? OnFindPageNumber(Ref) : 0;
}

int32_t TPDFPageTree::FindPageNumberByLookup(TPDFIndRef* Ref) {
  if (Ref == nullptr) return 0;
  if (lookupEpoch_ != treeEpoch_) {
    lookupNumbers_.clear();
    const int32_t Count = GetPageCount();
    for (int32_t n = 1; n <= Count; ++n)
      if (FindPage(n) != nullptr && CurrentRef != nullptr)
        lookupNumbers_.emplace(RefKey(CurrentRef->RefNumber, CurrentRef->RefGeneration), n);
    FindPage(SelectedPage);
    lookupEpoch_ = treeEpoch_;
  }
  const auto It = lookupNumbers_.find(RefKey(Ref->RefNumber, Ref->RefGeneration));
  return It != lookupNumbers_.end() ? It->second : 0;
}

// ================================================================================== selection

void TPDFPageTree::SelectPage(int32_t N) {
  WidthCached = false;
  HeightCached = false;
  const int32_t Count = GetPageCount();
  if (N < 1 || N > Count) N = SelectedPage;
  PainterReady = false;
  TPDFDictionary* Page = nullptr;
  if (N >= 1 && N <= Count) {
    Page = PageCache[static_cast<size_t>(N) - 1];
    if (Page == nullptr) Page = FindPage(N);
  }
  PageDict = Page;
  if (Page != nullptr) {
    SelectedPage = N;
    DrawingRefused.clear();
    ContentStreams.clear();
    ContentIndex = 0;
    TPDFArray* PageAnnots = ArrayValue(Page, "Annots");
    if (PageAnnots != nullptr) {
      Annots.SetAnnots(PageAnnots);
    } else {
      Annots.Reset();
    }
    PrepareContents();
  }
  if (OnSelectPage) OnSelectPage(PageDict);
}

TPDFStream* TPDFPageTree::NewMarkedStream() {
  TPDFStream* Stream = Arena->NewStream(std::string(), false);
  Stream->Dict->SetValue(MarkKey, Arena->NewName(MarkName));
  return Stream;
}

// Contents of the selected page as the painter needs it. Kind: 0 missing, 1 an array of the page's
// own (direct), 2 a reference to something else (a single stream), 3 anything else, 4 an array
// through a reference, which other pages (or anything) may name too.
TPDFArray* TPDFPageTree::ContentsList(int32_t& Kind) {
  TPDFObject* Contents = PageDict->GetValue("Contents", false);
  Kind = 3;
  // A null entry is the same as none.
  if (Contents == nullptr || Contents->IsNull()) {
    Kind = 0;
  } else if (Contents->IsIndRef()) {
    TPDFObject* Target = Contents->AsIndRef()->Resolve();
    Kind = Target != nullptr && Target->IsArray() ? 4 : 2;
    if (Kind == 4) return Target->AsArray();
  } else if (Contents->IsArray()) {
    Kind = 1;
    return Contents->AsArray();
  }
  return nullptr;
}

bool TPDFPageTree::IsMarked(TPDFObject* Item) {
  Item = Resolved(Item);
  if (Item == nullptr || !Item->IsStream()) return false;
  TPDFObject* Mark = Item->AsStream()->Dict->GetValue(MarkKey, true);
  return Mark != nullptr && Mark->IsName() && Mark->AsName()->Text == MarkName;
}

bool TPDFPageTree::EndsInReusableMark(TPDFArray* List) {
  const int32_t Last = List->GetCount() - 1;
  if (Last < 0 || !IsMarked(List->GetItem(Last))) return false;
  TPDFStream* S = Resolved(List->GetItem(Last))->AsStream();
  // The painter's content replaces the stream as plain text; a filtered one could decode to any size.
  if (S->Data.size() > MaxMarkedStreamSize || S->Dict->IndexOfKey("Filter") >= 0) return false;
  // Named twice, the stream would show what is drawn twice.
  for (int32_t i = 0; i < Last; ++i)
    if (Resolved(List->GetItem(i)) == S) return false;
  return true;
}

void TPDFPageTree::PrepareContents() {
  contentsPending_ = false;
  if (Arena == nullptr || !Arena->OnAddObject) return;
  int32_t Kind = 0;
  TPDFArray* List = ContentsList(Kind);
  if (Kind == 3) return;  // a direct stream or something else: the page cannot be drawn on
  // The page is changed only once something is drawn: until then its streams are listed as they are.
  // The marked stream is continued only in an array of the page's own: a shared one's would be
  // drawn on every page that shares it.
  bool Ready = Kind == 1 && EndsInReusableMark(List);
  if (List != nullptr) {
    for (int32_t i = 0; i < List->GetCount(); ++i) {
      TPDFObject* Item = Resolved(List->GetItem(i));
      if (Item != nullptr && Item->IsStream()) {
        ContentStreams.push_back(Item->AsStream());
      } else {
        Ready = false;  // a broken entry is replaced when drawing starts
      }
    }
  } else if (Kind == 2) {
    TPDFObject* Item = Resolved(PageDict->GetValue("Contents", false));
    if (Item != nullptr && Item->IsStream()) ContentStreams.push_back(Item->AsStream());
  }
  Painter->Decimals = Arena->Decimals;
  Painter->OnChange = nullptr;
  Painter->Reset();
  Painter->OnChange = [this](TPDFPainter*) { PainterChanged(); };
  std::string Data;
  if (Ready) ContentStreams.back()->GetDecodedData(Data);
  Painter->SetContent(Data);
  ContentIndex = Ready ? static_cast<int32_t>(ContentStreams.size()) : 0;
  contentsPending_ = !Ready;
  PainterReady = true;
}

void TPDFPageTree::MakeContentsDrawable() {
  contentsPending_ = false;
  ContentStreams.clear();
  ContentIndex = 0;
  int32_t Kind = 0;
  TPDFArray* Found = ContentsList(Kind);
  if (Kind == 3) return;
  // The page gets an array of its own before anything is added: the array or the stream its
  // Contents names may be other pages' Contents too, or a form's, and would carry the drawing there.
  TPDFArray* List = Kind == 1 ? Found : Arena->NewArray();
  if (Kind == 2) {
    const TPDFIndRef* Single = PageDict->GetValue("Contents", false)->AsIndRef();
    List->Add(Arena->NewIndRef(Single->RefNumber, Single->RefGeneration));
  } else if (Kind == 4) {
    for (int32_t i = 0; i < Found->GetCount(); ++i) {
      TPDFObject* Item = Found->GetItem(i);
      const TPDFIndRef* Ref = Item != nullptr ? Item->AsIndRef() : nullptr;
      // Any other entry names no stream, and is replaced below as a broken one.
      List->Add(Ref != nullptr ? static_cast<TPDFObject*>(Arena->NewIndRef(Ref->RefNumber, Ref->RefGeneration))
                               : Arena->NewNull());
    }
  }
  if (Kind != 1 || !EndsInReusableMark(List)) {
    if (List->GetCount() > 0 && !IsWrapped(List) && !WrapPageContent(List)) return;
    if (TPDFIndRef* Ref = MakeIndirect(NewMarkedStream())) List->Add(Ref);
  }
  if (List != Found) PageDict->SetValue("Contents", List);
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    TPDFObject* Item = Resolved(List->GetItem(i));
    if (Item != nullptr && Item->IsStream()) {
      ContentStreams.push_back(Item->AsStream());
      continue;
    }
    TPDFStream* Empty = Arena->NewStream(std::string(), false);
    if (TPDFIndRef* Ref = MakeIndirect(Empty)) {
      List->SetItem(i, Ref);
      ContentStreams.push_back(Empty);
    }
  }
  ContentIndex = static_cast<int32_t>(ContentStreams.size());
}

namespace {

// Stops the decoding of a page's content that goes past what the renderer reads of it.
struct TContentPastLimit {};

// Hands Take the text of a page's content as the renderer reads it (the streams of List decoded in
// turn, a blank after each) in pieces as they are decoded, and answers its length; -1 when it runs
// past what the renderer reads of a page's content, EngineLimits().ContentStreamLimit() bytes, Take
// having had part of it. A stream named twice is decoded twice: the raw data decoded, each time
// counted, stays within that bound too, so that a long list of one stream costs no more.
int64_t ReadContentText(TPDFArray* List, const std::function<void(std::string_view)>& Take) {
  const int64_t Limit = EngineLimits().ContentStreamLimit();
  int64_t Text = 0, Raw = 0;
  try {
    for (int32_t i = 0; i < List->GetCount(); ++i) {
      TPDFObject* Item = Resolved(List->GetItem(i));
      if (Item == nullptr || !Item->IsStream()) continue;
      TPDFStream* Stream = Item->AsStream();
      Raw += int64_t(Stream->Data.size());
      if (Raw > Limit) return -1;
      Stream->DecodeWith(nullptr, Limit, [&](const char* Bytes, size_t Count) {
        Text += int64_t(Count);
        if (Text >= Limit) throw TContentPastLimit();  // the blank after the stream must fit too
        Take(std::string_view(Bytes, Count));
      });
      Text += 1;
      Take(" ");
    }
  } catch (const TContentPastLimit&) {
    return -1;
  }
  return Text;
}

// The most bytes the engine's saves before a page's content, or its restores after it, take: a line
// for each of at most MaxGraphicsStateDepth, the restores after a newline of their own.
int64_t MostWrapBytes() { return int64_t(std::max(EngineLimits().MaxGraphicsStateDepth, 1)) * 2 + 1; }

// Whether a stream holds nothing but the operator Op, at least once, within what the engine's own
// saves or restores take: a larger one is another writer's, and is not decoded to tell.
bool HoldsOnly(TPDFObject* Item, std::string_view Op) {
  const int64_t Most = MostWrapBytes();
  if (Item == nullptr || !Item->IsStream() || int64_t(Item->AsStream()->Data.size()) > Most) return false;
  std::string Text;
  Item->AsStream()->DecodeWith(Text, nullptr, Most + 1);
  if (int64_t(Text.size()) > Most) return false;
  pdfbase::TPDFContentLexer Lexer;
  Lexer.Load(Text);
  bool Any = false;
  for (std::string_view Token = Lexer.NextToken(); !Token.empty(); Token = Lexer.NextToken()) {
    if (Token != Op) return false;
    Any = true;
  }
  return Any;
}

// What a value is, in the words of a reason given to the user.
std::string ShapeOf(const TPDFObject* Value) {
  if (Value == nullptr) return "missing";
  if (Value->IsStream()) return "a stream held in the page itself";
  if (Value->IsDictionary()) return "a dictionary";
  if (Value->IsNumeric()) return "a number";
  if (Value->IsName()) return "a name";
  if (Value->IsString()) return "a string";
  if (Value->IsBoolean()) return "a boolean";
  return "of no kind that holds content";
}

std::string Repeated(std::string_view Line, int64_t Count) {
  std::string Text;
  for (int64_t i = 0; i < Count; ++i) Text.append(Line);
  return Text;
}

}  // namespace

bool TPDFPageTree::IsWrapped(TPDFArray* List) {
  // [saves, the page's own content, restores, the engine's streams]: a page drawn on before whose
  // marked stream filled up. Only the engine marks streams, so the restores are its own.
  int32_t Last = List->GetCount() - 1;
  while (Last > 0 && IsMarked(List->GetItem(Last))) --Last;
  return Last > 0 && Last < List->GetCount() - 1 && HoldsOnly(Resolved(List->GetItem(Last)), "Q") &&
         HoldsOnly(Resolved(List->GetItem(0)), "q");
}

bool TPDFPageTree::WrapPageContent(TPDFArray* List) {
  // What the engine draws follows the page's own content in one graphics state, and content often
  // leaves a cm, a clip or a save open at its end (pdfTeX's index pages end in a bare translation):
  // unwrapped, everything drawn would land shifted or clipped away. Enough saves go in front that
  // no restore of the content reaches below them, and enough restores after it to undo them all.
  pdfbase::TGraphicsStateBalance Balance;
  const int64_t TextLength = ReadContentText(List, [&Balance](std::string_view Piece) { Balance.Add(Piece); });
  if (TextLength < 0) {
    RefuseDrawing("its content is longer than the " + std::to_string(EngineLimits().ContentStreamLimit()) +
                  " bytes the engine reads of a page's content");
    return false;
  }
  Balance.End();
  // The renderer keeps only so many saves: content that would nest deeper wrapped goes into a form.
  const pdfbase::TContentWrap Wrap = Balance.WrapWithin(EngineLimits().MaxGraphicsStateDepth);
  if (Wrap.InForm) return ShieldPageContent(List, TextLength);
  TPDFIndRef* Before = MakeIndirect(Arena->NewStream(Repeated("q\n", Wrap.Saves), false));
  TPDFIndRef* After = MakeIndirect(Arena->NewStream("\n" + Repeated("Q\n", Wrap.Restores), false));
  if (Before == nullptr || After == nullptr) return false;
  List->Insert(0, Before);
  List->Add(After);
  return true;
}

bool TPDFPageTree::ShieldPageContent(TPDFArray* List, int64_t TextLength) {
  // A form's content is read on its own: no restore of it reaches below the form, no string or
  // inline image of it runs on past its end, and whatever it leaves open ends with it.
  pdfbase::TFlateWriter Writer(static_cast<size_t>(TextLength), pdfbase::TCompressionLevel::clDefault);
  ReadContentText(List, [&Writer](std::string_view Piece) { Writer.Write(Piece); });
  std::string Data = Writer.Finish();
  if (Data.empty()) {
    RefuseDrawing("its content could not be compressed into a form");
    return false;
  }
  TPDFStream* Form = Arena->NewStream(std::string(), false);
  Form->Dict->SetValue("Type", Arena->NewName("XObject"));
  Form->Dict->SetValue("Subtype", Arena->NewName("Form"));
  const TPDFPageRect Box = PageBoxRect(PageDict, "MediaBox", Root);
  Form->Dict->SetValue("BBox", Arena->NewNumberArray({Box.Left, Box.Bottom, Box.Right, Box.Top}));
  // The resources the content was drawn with, the same object.
  if (TPDFDictionary* Resources = GetInheritedResources(PageDict))
    Form->Dict->SetValue("Resources", Resources->HasObjectID ? static_cast<TPDFObject*>(Arena->NewIndRef(
                                                                   Resources->ObjectNumber, Resources->Generation))
                                                             : Resources);
  Form->Dict->SetValue("Filter", Arena->NewName("FlateDecode"));
  Form->SetData(std::move(Data));
  const std::string Name = "BriskPDFPg" + NewRandomName();
  TPDFIndRef* FormRef = MakeIndirect(Form);
  TPDFIndRef* Draw = MakeIndirect(Arena->NewStream("/" + Name + " Do\n", false));
  if (FormRef == nullptr || Draw == nullptr) return false;
  AddResource("XObject", Name, FormRef);
  while (List->GetCount() > 0) List->Delete(List->GetCount() - 1);
  List->Add(Draw);
  return true;
}

bool TPDFPageTree::TakesDrawing() {
  if (PageDict != nullptr && !PainterReady && DrawingRefused.empty()) {
    int32_t Kind = 0;
    ContentsList(Kind);
    RefuseDrawing(Kind == 3 ? "its Contents is " + ShapeOf(PageDict->GetValue("Contents", false)) +
                                  ", not a content stream's reference or an array of them"
                            : "its document takes no new objects");
  }
  return DrawingRefused.empty();
}

void TPDFPageTree::RefuseDrawing(const std::string& Why) {
  DrawingRefused = "page " + std::to_string(SelectedPage) + ": " + Why + "; nothing is drawn on it";
  RecordDiagnostic(Diagnostics, TPDFDiagnosticKind::LimitSkipped, PageDict->ObjectNumber, PageDict->Generation, -1,
                   DrawingRefused);
}

void TPDFPageTree::PainterChanged() {
  if (contentsPending_ && PageDict != nullptr) MakeContentsDrawable();
  if (ContentIndex < 1 || ContentIndex > static_cast<int32_t>(ContentStreams.size())) return;
  ContentStreams[static_cast<size_t>(ContentIndex) - 1]->SetContent(Painter->GetContent(), false);
}

// ================================================================================== measuring

double TPDFPageTree::GetPageWidth() {
  if (!WidthCached && PageDict != nullptr) {
    GetPageHeight();  // measures both
  }
  return Width;
}

double TPDFPageTree::GetPageHeight() {
  if ((WidthCached && HeightCached) || PageDict == nullptr) return Height;
  // The nearest MediaBox up the Parent chain that is an array.
  TPDFArray* Box = nullptr;
  WalkParents(PageDict, [&](TPDFDictionary* Node) { return (Box = ArrayValue(Node, "MediaBox")) != nullptr; });
  if (Box != nullptr) {
    Width = std::fabs(BoxNumberAt(Box, 2) - BoxNumberAt(Box, 0));
    Height = std::fabs(BoxNumberAt(Box, 3) - BoxNumberAt(Box, 1));
  } else {
    DefaultWidth = 612;
    DefaultHeight = 792;
    TPDFObject* RootBox = Root != nullptr ? Root->GetValue("MediaBox", false) : nullptr;
    if (RootBox != nullptr && RootBox->IsArray()) {
      DefaultWidth = std::fabs(BoxNumberAt(RootBox->AsArray(), 2) - BoxNumberAt(RootBox->AsArray(), 0));
      DefaultHeight = std::fabs(BoxNumberAt(RootBox->AsArray(), 3) - BoxNumberAt(RootBox->AsArray(), 1));
    }
    if (Arena != nullptr) PageDict->SetValue("MediaBox", Arena->NewNumberArray({0, 0, DefaultWidth, DefaultHeight}));
    Width = DefaultWidth;
    Height = DefaultHeight;
  }
  WidthCached = true;
  HeightCached = true;
  return Height;
}

double TPDFPageTree::GetPageBox(const std::string& BoxName, int32_t Item) {
  if (PageDict == nullptr) return 0;
  TPDFDictionary* Holder = nullptr;
  TPDFObject* Box = FindInheritedValue(PageDict, BoxName, &Holder);
  if (Holder == nullptr && BoxName != "MediaBox") {
    if (BoxName != "CropBox") Box = FindInheritedValue(PageDict, "CropBox", &Holder);
    if (Holder == nullptr) Box = FindInheritedValue(PageDict, "MediaBox", &Holder);
  }
  if (Box == nullptr || !Box->IsArray() || Box->AsArray()->GetCount() != 4) return 0;
  double V[4];
  for (int32_t i = 0; i < 4; ++i) {
    TPDFNumeric* N = NumberItem(Box->AsArray(), i);
    if (N == nullptr) return 0;
    V[i] = N->Value;
  }
  const double Left = std::min(V[0], V[2]), Right = std::max(V[0], V[2]);
  const double Bottom = std::min(V[1], V[3]), Top = std::max(V[1], V[3]);
  switch (Item & 0x7F) {
    case 0:
      return Left;
    case 1:
      return Top;
    case 2:
      return Right - Left;
    case 3:
      return Top - Bottom;
    case 4:
      return Right;
    case 5:
      return Bottom;
    default:
      return 0;
  }
}

// ========================================================================= read-only access

TPDFPageRect TPDFPageTree::GetPageBoxRect(const TPDFDictionary* Page, const std::string& BoxName) const {
  return PageBoxRect(Page, BoxName, Root);
}

TPDFPageRect TPDFPageTree::PageBoxRect(const TPDFDictionary* Page, const std::string& BoxName,
                                       const TPDFDictionary* Root) {
  if (Page == nullptr) return {};
  TPDFPageRect Media;
  if (!FindInheritedRect(Page, "MediaBox", Media)) {
    Media = {0, 0, 612, 792};
    TPDFPageRect RootBox;
    if (Root != nullptr && ReadRect(Root->GetValue("MediaBox", true), RootBox)) Media = RootBox;
  }
  if (BoxName == "MediaBox") return Media;
  TPDFPageRect Crop;
  if (!FindInheritedRect(Page, "CropBox", Crop) || !ClipRect(Crop, Media)) Crop = Media;
  if (BoxName == "CropBox") return Crop;
  TPDFPageRect Box;
  if (!FindInheritedRect(Page, BoxName, Box) || !ClipRect(Box, Media)) Box = Crop;
  return Box;
}

bool TPDFPageTree::HasUsableBox(const TPDFDictionary* Page, const std::string& BoxName) {
  TPDFPageRect Rect;
  return Page != nullptr && FindInheritedRect(Page, BoxName, Rect);
}

int32_t TPDFPageTree::GetNormalisedRotation(const TPDFDictionary* Page) {
  TPDFNumeric* Rotate = nullptr;
  WalkParents(Page, [&](const TPDFDictionary* Node) {
    TPDFObject* Value = Node->GetValue("Rotate", true);
    Rotate = Value != nullptr ? Value->AsNumeric() : nullptr;
    return Rotate != nullptr;
  });
  if (Rotate == nullptr) return 0;
  const double Angle = Rotate->Value;
  if (!std::isfinite(Angle) || Angle != std::trunc(Angle)) return 0;
  double Turn = std::fmod(Angle, 360.0);
  if (Turn < 0) Turn += 360;
  return std::fmod(Turn, 90.0) == 0 ? static_cast<int32_t>(Turn) : 0;
}

TPDFDictionary* TPDFPageTree::GetInheritedResources(const TPDFDictionary* Page) {
  TPDFDictionary* Resources = nullptr;
  WalkParents(Page, [&](const TPDFDictionary* Node) {
    TPDFObject* Value = Node->GetValue("Resources", true);
    Resources = Value != nullptr ? Value->AsDictionary() : nullptr;
    return Resources != nullptr;
  });
  return Resources;
}

std::vector<TPDFStream*> TPDFPageTree::GetContentStreams(const TPDFDictionary* Page) {
  std::vector<TPDFStream*> Streams;
  TPDFObject* Contents = Page != nullptr ? Page->GetValue("Contents", true) : nullptr;
  if (Contents == nullptr) return Streams;
  if (Contents->IsStream()) {
    Streams.push_back(Contents->AsStream());
  } else if (TPDFArray* List = Contents->AsArray()) {
    for (int32_t i = 0; i < List->GetCount(); ++i) {
      TPDFObject* Item = Resolved(List->GetItem(i));
      if (Item != nullptr && Item->IsStream()) Streams.push_back(Item->AsStream());
    }
  }
  return Streams;
}

// ================================================================================== resources

TPDFDictionary* TPDFPageTree::GetResources() {
  if (PageDict == nullptr || Arena == nullptr) return nullptr;
  TPDFObject* Value = PageDict->GetValue("Resources", false);
  if (Value == nullptr) {
    // Resources of an ancestor are shared by its pages: what is registered there serves them all,
    // and a new dictionary on the page would hide what its content already uses.
    if (TPDFDictionary* Inherited = GetInheritedResources(PageDict)) return Inherited;
    // A page whose Parent entry does not lead to the node holding it: that node's.
    FindPage(SelectedPage);
    if (CurrentNode != nullptr && CurrentNode != PageDict) Value = CurrentNode->GetValue("Resources", false);
    if (Value == nullptr) {
      TPDFDictionary* Fresh = Arena->NewDictionary();
      PageDict->SetValue("Resources", Fresh);
      return Fresh;
    }
  }
  Value = Resolved(Value);
  if (Value != nullptr && Value->IsDictionary()) return Value->AsDictionary();
  TPDFDictionary* Fresh = Arena->NewDictionary();
  PageDict->SetValue("Resources", Fresh);
  return Fresh;
}

TPDFDictionary* TPDFPageTree::CategoryDictionary(TPDFDictionary* Resources, const std::string& Category) {
  TPDFObject* Value = Resolved(Resources->GetValue(Category, false));
  if (Value != nullptr && Value->IsDictionary()) return Value->AsDictionary();
  TPDFDictionary* Fresh = Arena->NewDictionary();
  Resources->SetValue(Category, Fresh);
  return Fresh;
}

void TPDFPageTree::AddResource(const std::string& Category, const std::string& Name, TPDFIndRef* Ref,
                               TPDFDictionary* Resources) {
  if (Ref == nullptr || Arena == nullptr) return;
  // The content writer needs a place to register what it draws with: the one page read that may
  // write (a Resources dictionary where the page has none to use). Readers use
  // GetInheritedResources, which changes nothing.
  if (Resources == nullptr) Resources = GetResources();
  if (Resources == nullptr) return;
  TPDFDictionary* Dict = CategoryDictionary(Resources, Category);
  TPDFObject* Old = Dict->GetValue(Name, false);
  if (Old != nullptr) {
    if (!Old->IsIndRef()) return;  // a direct resource of the file's own stays
    const TPDFIndRef* OldRef = Old->AsIndRef();
    if (OldRef->RefNumber == Ref->RefNumber && OldRef->RefGeneration == Ref->RefGeneration) return;
  }
  Dict->SetValue(Name, Arena->NewIndRef(Ref->RefNumber, Ref->RefGeneration));
}

void TPDFPageTree::AddExtGStateResource(const std::string& Name, TPDFIndRef* Ref, TPDFDictionary* Resources) {
  AddResource("ExtGState", Name, Ref, Resources);
}

void TPDFPageTree::AddPatternResource(const std::string& Name, TPDFIndRef* Ref) { AddResource("Pattern", Name, Ref); }

// ================================================================================ annotations

void TPDFPageTree::NoteIconSize(int32_t Icon, double& Width, double& Height) {
  Width = IconOf(Icon).Width;
  Height = IconOf(Icon).Height;
}

void TPDFPageTree::AddNoteAnnotation(int32_t Icon, const std::u16string& Title, double X, double Y, double PopupX,
                                     double PopupY, double PopupWidth, double PopupHeight,
                                     const std::u16string& Contents, double R, double G, double B, bool Open) {
  if (PageDict == nullptr || Arena == nullptr || !Arena->OnAddObject) return;
  TPDFArray* List = ArrayValue(PageDict, "Annots");
  if (List == nullptr) {
    List = Arena->NewArray();
    PageDict->SetValue("Annots", List);
    Annots.SetAnnots(List);
  }
  const bool WithDate = Icon < 100;
  const TIcon& Shape = IconOf(Icon);

  std::string TitleText, ContentsText;
  WideToPDFText(Title, TitleText);
  WideToPDFText(Contents, ContentsText);
  TPDFDictionary* Note = Arena->NewDictionary();
  Note->SetValue("Type", Arena->NewName("Annot"));
  Note->SetValue("Subtype", Arena->NewName("Text"));
  if (WithDate) Note->SetValue("M", Arena->NewString(PDFDateNow(), false));
  Note->SetValue("Name", Arena->NewName(Shape.Name));
  Note->SetValue("Rect", Arena->NewNumberArray({X, Y - Shape.Height, X + Shape.Width, Y}));
  Note->SetValue("C", Arena->NewNumberArray({R, G, B}));
  Note->SetValue("T", Arena->NewString(TitleText, false));
  Note->SetValue("Contents", Arena->NewString(ContentsText, false));
  Note->SetValue("F", Arena->NewNumeric(28));
  TPDFIndRef* NoteRef = MakeIndirect(Note);

  TPDFDictionary* Popup = Arena->NewDictionary();
  Popup->SetValue("Type", Arena->NewName("Annot"));
  Popup->SetValue("Subtype", Arena->NewName("Popup"));
  Popup->SetValue("Parent", Arena->NewIndRef(NoteRef->RefNumber, NoteRef->RefGeneration));
  Popup->SetValue("Rect", Arena->NewNumberArray({PopupX, PopupY - PopupHeight, PopupX + PopupWidth, PopupY}));
  Popup->SetValue("F", Arena->NewNumeric(25));
  Popup->SetValue("Open", Arena->NewBoolean(Open));
  TPDFIndRef* PopupRef = MakeIndirect(Popup);
  Note->SetValue("Popup", Arena->NewIndRef(PopupRef->RefNumber, PopupRef->RefGeneration));

  List->Add(NoteRef);
  List->Add(PopupRef);
  Annots.SetAnnots(List);
}

}  // namespace engine
