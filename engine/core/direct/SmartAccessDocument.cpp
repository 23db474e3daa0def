#include "engine/core/direct/SmartAccessDocument.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/PageTreeWalk.h"

namespace engine {

namespace {

// The page attributes a page inherits from the nodes above it.
const char* const kInheritable[4] = {"Resources", "MediaBox", "CropBox", "Rotate"};

}  // namespace

void CollectReferences(TPDFObject* Obj, std::vector<int32_t>& Found, std::vector<TPDFObject*>& Walk,
                       const char* SkipKey) {
  Walk.assign(1, Obj);
  while (!Walk.empty()) {
    TPDFObject* O = Walk.back();
    Walk.pop_back();
    if (O == nullptr) continue;
    if (O->IsIndRef()) {
      Found.push_back(O->AsIndRef()->RefNumber);
    } else if (O->IsArray()) {
      TPDFArray* Arr = O->AsArray();
      for (int32_t I = Arr->GetCount() - 1; I >= 0; --I) Walk.push_back(Arr->GetItem(I));
    } else if (O->IsDictionary()) {
      TPDFDictionary* D = O->AsDictionary();
      for (int32_t I = D->GetCount() - 1; I >= 0; --I)
        if (SkipKey == nullptr || D->GetEntry(I).Key->Text != SkipKey) Walk.push_back(D->GetEntry(I).Value);
    } else if (O->IsStream()) {
      Walk.push_back(O->AsStream()->Dict.get());
    }
  }
}

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& AReader) : Reader(&AReader) {
  // Objects are copied by writing them again: keep the decimals that files commonly carry.
  Reader->Arena->Decimals = kCopyDecimals;
  if (Reader->Trailer == nullptr) return;
  RootRef = Reader->GetTrailerReference("Root");
  Catalog = Reader->GetTrailerDictionary("Root");
  InfoRef = Reader->GetTrailerReference("Info");
  InfoDict = Reader->GetTrailerDictionary("Info");
  if (RootRef == nullptr || Catalog == nullptr) {
    Catalog = nullptr;
    return;
  }
  // The catalog is changed by every operation; one instance is kept from the start.
  SetOverride(RootRef->RefNumber, Catalog);
  TPDFObject* Pages = Catalog->GetValue("Pages");
  if (Pages != nullptr && Pages->IsDictionary()) {
    // A root written in the catalog gets a number of its own, so that it can be changed and copied
    // as every root is; the loader reads such a tree as well.
    PagesRef = MakeIndirect(Pages->AsDictionary());
    Catalog->SetValue("Pages", A()->NewIndRef(PagesRef->RefNumber, 0));
    Pages = Catalog->GetValue("Pages");
  }
  if (Pages != nullptr && Pages->IsIndRef()) {
    PagesRef = Pages->AsIndRef();
    TPDFObject* P = GetObject(PagesRef->RefNumber);
    // The loader's rule: a stray dictionary is no page tree, and a node of the wrong Type gives way
    // to the file's last Pages node.
    TPDFIndRef* LastRef = nullptr;
    PagesDict =
        PageTreeRootOf(P != nullptr && P->IsDictionary() ? P->AsDictionary() : nullptr, [&]() -> TPDFDictionary* {
          LastRef = LastPagesNode();
          TPDFObject* Last = LastRef != nullptr ? GetObject(LastRef->RefNumber) : nullptr;
          return Last != nullptr && Last->IsDictionary() ? Last->AsDictionary() : nullptr;
        });
    if (PagesDict == nullptr) {
      PagesRef = nullptr;
    } else {
      if (PagesDict != P) {
        PagesRef = LastRef;
        Catalog->SetValue("Pages", A()->NewIndRef(PagesRef->RefNumber, PagesRef->RefGeneration));
      }
      SetOverride(PagesRef->RefNumber, PagesDict);
    }
  }
  if (TPDFObject* Entry = Catalog->GetValue("AcroForm")) {
    if (Entry->IsDictionary()) {
      // A form held in the catalog gets a number of its own, so that a merge can change it alone.
      AcroFormDict = Entry->AsDictionary();
      AcroFormRef = MakeIndirect(AcroFormDict);
      Catalog->SetValue("AcroForm", A()->NewIndRef(AcroFormRef->RefNumber, 0));
    } else if (Entry->IsIndRef()) {
      AcroFormRef = Entry->AsIndRef();
      AcroFormDict = ResolveDict(AcroFormRef);
      if (AcroFormDict) SetOverride(AcroFormRef->RefNumber, AcroFormDict);
    }
  }
  LoadForm();
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

TPDFIndRef* TSmartPDFDocument::LastPagesNode() {
  const TSmartPDFEntry* Found = Reader->LastEntryOfType("Pages");
  return Found != nullptr ? A()->NewIndRef(Found->ObjectNumber, Found->Generation) : nullptr;
}

void TSmartPDFDocument::SetOverride(int32_t Number, TPDFObject* Object) {
  auto It = overrideIndex_.find(Number);
  if (It != overrideIndex_.end()) {
    OverrideObjects[It->second] = Object;
    return;
  }
  overrideIndex_[Number] = OverrideObjects.size();
  OverrideObjects.push_back(Object);
  OverrideNumbers.Add(Number);
}

bool TSmartPDFDocument::NumberTaken(int32_t Number) const {
  if (overrideIndex_.count(Number) != 0 || selOverrides_.count(Number) != 0) return true;
  const TSmartPDFEntry* E = Reader->FindEntry(Number);
  return E != nullptr && (E->Kind == 'n' || E->Kind == 'c');
}

pdfbase::TNewObjectNumbers TSmartPDFDocument::NewNumbers(int32_t Highest) const {
  return pdfbase::TNewObjectNumbers(Highest, EngineLimits().MaxObjectNumber,
                                    [this](int32_t Number) { return NumberTaken(Number); });
}

int32_t TSmartPDFDocument::TakeNewNumber(pdfbase::TNewObjectNumbers& Numbers) {
  const int32_t Number = Numbers.Take();
  if (Number == 0)
    throw EPDFLimitReached("no object number left for a new object: the file uses every number up to " +
                           std::to_string(EngineLimits().MaxObjectNumber));
  return Number;
}

TPDFIndRef* TSmartPDFDocument::MakeIndirect(TPDFObject* Object) {
  pdfbase::TNewObjectNumbers Numbers = NewNumbers(GetHighestObjectNumber());
  const int32_t Number = TakeNewNumber(Numbers);
  SetOverride(Number, Object);
  return A()->NewIndRef(Number, 0);
}

TPDFObject* TSmartPDFDocument::GetObject(int32_t Number, TPDFStructure* AArena) {
  // The copies of the current selection stand before the objects the document changed for good,
  // but only in copies: an object handed out without an arena must outlive the next selection.
  TPDFObject* Obj = nullptr;
  bool Held = true;
  if (auto Sel = selOverrides_.find(Number); AArena != nullptr && Sel != selOverrides_.end()) {
    Obj = Sel->second;
  } else if (auto It = overrideIndex_.find(Number); It != overrideIndex_.end()) {
    Obj = OverrideObjects[It->second];
  } else {
    Held = false;
  }
  if (Held) {
    if (AArena == nullptr || Obj == nullptr || Obj->IsStream()) return Obj;
    return AArena->ParseObject(Obj->WriteToString());
  }
  return Reader->GetObject(Number, AArena);
}

int32_t TSmartPDFDocument::GetGeneration(int32_t Number) const {
  if (overrideIndex_.count(Number) && Reader->FindEntry(Number) == nullptr) return 0;
  return Reader->GetGeneration(Number);
}

int32_t TSmartPDFDocument::GetHighestObjectNumber() const {
  int32_t Highest = std::max(Reader->GetHighestObjectNumber(), selHighest_);
  for (const auto& [Number, Index] : overrideIndex_) Highest = std::max(Highest, Number);
  return Highest;
}

TPDFObject* TSmartPDFDocument::FormObject(int32_t Number) {
  auto It = overrideIndex_.find(Number);
  if (It != overrideIndex_.end()) return OverrideObjects[It->second];
  // Each number read once: a deep field tree asks for the same ancestors again and again, and every
  // fresh read of an object the reader's cache forgot would parse it anew into the reader's arena.
  auto [Slot, Inserted] = formObjects_.try_emplace(Number, nullptr);
  if (Inserted) Slot->second = Reader->GetObject(Number);
  return Slot->second;
}

void TSmartPDFDocument::LoadForm() {
  if (AcroFormDict == nullptr) return;
  Form = std::make_unique<TPDFForm>();
  Form->Resolver = [this](TPDFIndRef* Ref) { return Ref ? FormObject(Ref->RefNumber) : nullptr; };
  Form->Load(AcroFormDict);
}

TPDFObject* TSmartPDFDocument::Resolve(TPDFObject* Obj) {
  if (Obj != nullptr && Obj->IsIndRef()) return GetObject(Obj->AsIndRef()->RefNumber);
  return Obj;
}

TPDFObject* TSmartPDFDocument::CopyToArena(TPDFObject* Obj) { return CopyInto(A(), Obj); }

const TPageTreeCount& TSmartPDFDocument::CheckedCounts() {
  if (countsChecked_) return counts_;
  // The walk that counts the pages by the rule also lists them, each with what it inherits, so that
  // every look-up and copy takes the very pages the count counted, in the order every road reads.
  // The pages are told from their text where it is plain, not parsed.
  struct TVisits : pdfbase::TPageTreeVisits<TPDFDictionary*> {
    std::vector<TPageSlot>* Slots = nullptr;
    std::vector<TInherited>* Nodes = nullptr;
    std::vector<int32_t> Above;  // the nodes entered, as indexes into Nodes
    void Enter(TPDFDictionary* Node) {
      TInherited Here = Above.empty() ? TInherited{} : (*Nodes)[static_cast<size_t>(Above.back())];
      for (int K = 0; K < 4; ++K)
        if (TPDFObject* V = Node->GetValue(kInheritable[K])) Here[static_cast<size_t>(K)] = V;
      Above.push_back(static_cast<int32_t>(Nodes->size()));
      Nodes->push_back(Here);
    }
    void Leave() { Above.pop_back(); }
    void Page(TPDFDictionary* /*Holder*/, int32_t /*Index*/, const pdfbase::TPageTreeKid<TPDFDictionary*>& Kid) {
      TPageSlot S;
      // A page written in place in Kids has no number of its own: a copy gives it one.
      S.Number = Kid.IsRef ? Kid.Number : 0;
      S.Generation = Kid.IsRef ? Kid.Generation : 0;
      S.Node = Above.back();
      S.InPlace = Kid.IsRef ? nullptr : Kid.Dict;
      Slots->push_back(S);
    }
  } Visits;
  slots_.clear();
  nodeInherited_.clear();
  Visits.Slots = &slots_;
  Visits.Nodes = &nodeInherited_;
  if (PagesDict != nullptr && PagesRef != nullptr) {
    const TPDFRefResolver Resolver = [this](TPDFIndRef* Ref) { return Resolve(Ref); };
    // An object the document holds in memory answers for itself; the file's are told by the reader.
    const TPDFPageKindTeller Tell = [this](TPDFIndRef* Ref, TPageTreeKind& Kind) {
      return overrideIndex_.count(Ref->RefNumber) == 0 && Reader->TellPageKind(Ref->RefNumber, Kind);
    };
    counts_ = pdfbase::WalkPageTree(TPDFPageTreeAccess{&Resolver, &Tell}, PagesDict, PagesRef->RefNumber, Visits);
  } else {
    counts_ = TPageTreeCount();
  }
  countsChecked_ = true;
  if (pagesLeftOut_ < 0) {
    pagesLeftOut_ = static_cast<int32_t>(std::min<size_t>(counts_.Lost.size(), 1000000000));
    for (size_t I = 0; I < counts_.Lost.size() && I < TPageTreeCount::kLostSaid; ++I)
      leftOutObjects_.push_back(counts_.Lost[I].Number);
  }
  RecordPageTreeFindings(&Reader->Diagnostics, counts_, "the direct-access reader");
  return counts_;
}

void TSmartPDFDocument::RepairPageTree() {
  const TPageTreeCount Walk = CheckedCounts();
  auto NodeDict = [this](int32_t Number) -> TPDFDictionary* {
    if (Number == PagesRef->RefNumber) return PagesDict;
    TPDFObject* O = GetObject(Number);
    return O != nullptr && O->IsDictionary() ? O->AsDictionary() : nullptr;
  };
  // What a copy writes of the tree is what the rule keeps (pdfbase::PageTreeRewrites): elements
  // that are no page go, a page listed again becomes a copy of its own, and every node says how
  // many pages it holds.
  const auto Rewrites = pdfbase::PageTreeRewrites(Walk, [&NodeDict](int32_t Number) {
    TPDFDictionary* Node = NodeDict(Number);
    return Node != nullptr ? DeclaredPageCount(Node) : -1;
  });
  for (const pdfbase::TPageTreeRewrite& R : Rewrites) {
    TPDFDictionary* Node = NodeDict(R.Node);
    if (Node == nullptr) continue;
    SetOverride(R.Node, Node);
    if (R.KidsChanged) {
      TPDFObject* Old = Resolve(Node->GetValue("Kids"));
      TPDFArray* Kids = A()->NewArray();
      for (const TPageTreeCount::TKept& K : *R.Kept) {
        TPDFObject* Item = Old != nullptr && Old->IsArray() && K.Index < Old->AsArray()->GetCount()
                               ? Old->AsArray()->GetItem(K.Index)
                               : nullptr;
        if (Item == nullptr) continue;
        TPDFObject* Page = K.Again ? Resolve(Item) : nullptr;
        if (Page == nullptr || !Page->IsDictionary()) {
          Kids->Add(CopyToArena(Item));
          continue;
        }
        TPDFDictionary* Copy = CopyToArena(Page)->AsDictionary();
        Copy->SetValue("Parent", A()->NewIndRef(R.Node, GetGeneration(R.Node)));
        Kids->Add(MakeIndirect(Copy));
      }
      Node->SetValue("Kids", Kids);
    }
    Node->SetValue("Count", A()->NewNumeric(static_cast<double>(R.Pages)));
  }
  if (!Rewrites.empty()) countsChecked_ = false;
}

int32_t TSmartPDFDocument::PagesLeftOut() {
  CheckedCounts();
  return std::max(pagesLeftOut_, 0);
}

std::vector<int32_t> TSmartPDFDocument::PagesLeftOutObjects() {
  CheckedCounts();
  return leftOutObjects_;
}

int32_t TSmartPDFDocument::GetPageCount() {
  if (PagesDict == nullptr) return 1;
  if (const TPageTreeCount& Walk = CheckedCounts(); !Walk.CountsTrue)
    return static_cast<int32_t>(std::min<int64_t>(Walk.Pages, 1000000000));
  TPDFObject* Count = Resolve(PagesDict->GetValue("Count"));
  // Without a Count a root holds the pages its Kids hold (none without Kids), or is itself the one.
  if (Count == nullptr || !Count->IsNumeric())
    return IsLonePageRoot(PagesDict) ? 1 : static_cast<int32_t>(std::min<int64_t>(CheckedCounts().Pages, 1000000000));
  const double V = Count->AsNumeric()->GetValue();
  if (!(V > 0)) return 0;
  return V > 1e9 ? 1000000000 : static_cast<int32_t>(V + 0.5);
}

void TSmartPDFDocument::RegisterCatalog() {
  if (Catalog && RootRef) SetOverride(RootRef->RefNumber, Catalog);
}

void TSmartPDFDocument::EnsureRootHasKids() {
  if (PagesDict == nullptr || PagesRef == nullptr || !IsLonePageRoot(PagesDict)) return;
  Reader->Diagnostics.Add(TPDFDiagnosticKind::PageCountWrong, PagesRef->RefNumber, PagesRef->RefGeneration, -1,
                          kLonePageRootRepair);
  TPDFDictionary* Root = A()->NewDictionary();
  Root->SetValue("Type", A()->NewName("Pages"));
  Root->SetValue("Kids", A()->NewArrayOf({A()->NewIndRef(PagesRef->RefNumber, PagesRef->RefGeneration)}));
  Root->SetValue("Count", A()->NewNumeric(1));
  TPDFIndRef* OldRef = PagesRef;
  TPDFDictionary* OldPage = PagesDict;
  PagesDict = Root;
  PagesRef = MakeIndirect(Root);
  OldPage->SetValue("Parent", A()->NewIndRef(PagesRef->RefNumber, 0));
  SetOverride(OldRef->RefNumber, OldPage);
  Catalog->SetValue("Pages", A()->NewIndRef(PagesRef->RefNumber, 0));
  RegisterCatalog();
  countsChecked_ = false;
}

TPDFIndRef* TSmartPDFDocument::FindPage(int32_t N) {
  for (auto& V : lastInherited_) V = nullptr;
  if (PagesDict == nullptr || PagesRef == nullptr || N < 1) return nullptr;
  const std::vector<TPageSlot>& Slots = EnumeratePages();
  if (static_cast<size_t>(N) > Slots.size()) return nullptr;
  const TPageSlot& S = Slots[static_cast<size_t>(N) - 1];
  for (int K = 0; K < 4; ++K) lastInherited_[K] = SlotInherited(S)[static_cast<size_t>(K)];
  return S.Number > 0 ? A()->NewIndRef(S.Number, S.Generation) : nullptr;
}

const std::vector<TSmartPDFDocument::TPageSlot>& TSmartPDFDocument::EnumeratePages() {
  // A root that is itself a page gets its node first: the walk then finds it as the one page.
  EnsureRootHasKids();
  CheckedCounts();
  return slots_;
}

TPDFDictionary* TSmartPDFDocument::SlotPage(const TPageSlot& Slot) {
  if (Slot.InPlace != nullptr || Slot.Number <= 0) return Slot.InPlace;
  TPDFObject* Page = GetObject(Slot.Number);
  return Page != nullptr ? Page->AsDictionary() : nullptr;
}

const TSmartPDFDocument::TInherited& TSmartPDFDocument::SlotInherited(const TPageSlot& Slot) const {
  static const TInherited kNone{};
  return Slot.Node >= 0 && static_cast<size_t>(Slot.Node) < nodeInherited_.size()
             ? nodeInherited_[static_cast<size_t>(Slot.Node)]
             : kNone;
}

void TSmartPDFDocument::PushDown(TPDFDictionary* Page, TPDFObject* const* Inherited) {
  for (int K = 0; K < 4; ++K)
    if (Inherited[K] != nullptr && Page->GetValue(kInheritable[K]) == nullptr)
      Page->SetValue(kInheritable[K], CopyInto(Page->Owner, Inherited[K]));
}

TPDFObject* TSmartPDFDocument::CopyInto(TPDFStructure* To, TPDFObject* Obj) {
  if (Obj == nullptr) return nullptr;
  if (Obj->IsStream()) return To->NewNull();  // a stream has no place inside another object
  return To->ParseObject(Obj->WriteToString());
}

void TSmartPDFDocument::SelectPages(const std::vector<int32_t>& Pages, bool DropOutlines) {
  if (Catalog == nullptr) return;
  const int32_t Total = static_cast<int32_t>(Pages.size());
  std::vector<TPageSlot> Found;
  if (PagesDict != nullptr && PagesRef != nullptr) {
    // The pages are those the walk that counts them lists: a look-up of its own could find others.
    const std::vector<TPageSlot>& All = EnumeratePages();
    Found.resize(Pages.size());
    for (int32_t I = 0; I < Total; ++I) {
      if (OnProgress) OnProgress(static_cast<int32_t>(I * int64_t{33} / Total));
      if (Pages[I] >= 1 && Pages[I] <= static_cast<int32_t>(All.size())) Found[I] = All[Pages[I] - 1];
    }
  }
  if (OnProgress) OnProgress(33);
  SelectSlots(Found, DropOutlines);
}

void TSmartPDFDocument::ClearSelection() {
  selPinned_.clear();
  pinnedData_ = 0;
  selArena_ = std::make_unique<TPDFStructure>();
  selArena_->Decimals = kCopyDecimals;
  selOverrides_.clear();
  selHighest_ = -1;
  selHighest_ = GetHighestObjectNumber();
  chosen_.clear();
  namesLeftOut_ = false;
  collectedSet_.Reset(selHighest_);
  neededBefore_.Cover(selHighest_);
  lostObject_ = 0;
  Collected = TBriskPDFIntegerList2();
  selectedKids_ = 0;
  ForgetCollectedObjects();
  BoundSharedParses();
}

TPDFObject* TSmartPDFDocument::ReadOnlyObject(int32_t Number, TPDFStructure* Temp, bool Keep) {
  // Copies the selection made stand in for the file's objects and change with each selection; they
  // live as long as the selection, so they are read where they are.
  if (const auto Sel = selOverrides_.find(Number); Sel != selOverrides_.end() && Sel->second != nullptr &&
                                                   !Sel->second->IsStream() && Sel->second->Owner == selArena_.get())
    return Sel->second;
  if (selOverrides_.count(Number) != 0 || overrideIndex_.count(Number) != 0) return GetObject(Number, Temp);
  if (const auto It = sharedParses_.find(Number); It != sharedParses_.end()) return It->second;
  if (!Keep || tooLarge_.count(Number) != 0 || SharedParseCost() > SharedParseBytes) return GetObject(Number, Temp);
  if (!sharedArena_) {
    sharedArena_ = std::make_unique<TPDFStructure>();
    sharedArena_->Decimals = kCopyDecimals;
  }
  TPDFObject* Obj = Reader->GetObject(Number, sharedArena_.get());
  if (Obj == nullptr) return nullptr;
  if (Obj->IsStream()) {
    const int64_t Size = static_cast<int64_t>(Obj->AsStream()->Data.size());
    if (Size > SharedParseBytes / 8) {
      tooLarge_.insert(Number);
      sharedArena_->DisposeTree(Obj);
      return GetObject(Number, Temp);
    }
    sharedData_ += Size;
  }
  sharedParses_.emplace(Number, Obj);
  return Obj;
}

int64_t TSmartPDFDocument::SharedParseCost() const {
  return sharedArena_ ? sharedData_ + int64_t(sharedArena_->GetObjectCount()) * 100 : 0;
}

void TSmartPDFDocument::BoundSharedParses() {
  if (SharedParseCost() <= SharedParseBytes) return;
  sharedParses_.clear();
  sharedTexts_.clear();
  sharedArena_.reset();
  sharedData_ = 0;
}

int32_t TSmartPDFDocument::UnchangedNumber(int32_t I) const {
  if (I < 1 || I > Collected.Count) return 0;
  const int32_t Number = Collected.GetItem(I - 1);
  return selOverrides_.count(Number) != 0 || overrideIndex_.count(Number) != 0 ? 0 : Number;
}

bool TSmartPDFDocument::AppendKeptText(int32_t Number, TPDFObject* Obj, const TPDFReferenceMap& Map,
                                       std::string& Text) {
  if (Obj == nullptr || !sharedArena_ || Obj->Owner != sharedArena_.get()) return false;
  if (const auto It = sharedParses_.find(Number); It == sharedParses_.end() || It->second != Obj) return false;
  auto [It, Made] = sharedTexts_.try_emplace(Number);
  if (Made && It->second.Make(*Obj)) sharedData_ += static_cast<int64_t>(It->second.Size());
  if (!It->second.Made()) return false;
  It->second.Append(Text, Map);
  return true;
}

void TSmartPDFDocument::ForgetCollectedObjects() {
  collectedObjects_.clear();
  collectedArenas_.clear();
}

TPDFObject* TSmartPDFDocument::TakeCollectedObject(int32_t I) {
  if (I < 1 || size_t(I) > collectedObjects_.size()) return nullptr;
  return std::exchange(collectedObjects_[size_t(I) - 1], nullptr);
}

void TSmartPDFDocument::SelectSlots(const std::vector<TPageSlot>& Slots, bool DropOutlines, bool DropDestinations) {
  // Nothing the reader holds is changed: the new catalog, root and pages are copies that stand in
  // for the file's objects during this selection only, so that one document and one reader serve
  // the selections of a whole split.
  ClearSelection();
  namesLeftOut_ = DropDestinations;
  if (Catalog == nullptr || RootRef == nullptr) return;
  TPDFStructure* S = selArena_.get();
  TPDFObject* CatalogCopy = CopyInto(S, Catalog);
  if (CatalogCopy == nullptr || !CatalogCopy->IsDictionary()) return;
  TPDFDictionary* Cat = CatalogCopy->AsDictionary();
  selOverrides_[RootRef->RefNumber] = Cat;
  if (DropOutlines) Cat->RemoveKey("Outlines");
  SelectPageTree(Slots);
  if (OnProgress) OnProgress(66);
  PruneDestinationTrees(Cat);
  // Collection with a work list: long reference chains cannot exhaust the stack.
  const int32_t EncryptNumber = (Info && !Info->IsDecrypting() && Info->State == 1) ? Info->EncryptNumber : 0;
  int64_t KeptData = 0;
  if (EncryptNumber > 0) {
    collectedSet_.Insert(EncryptNumber);
    Collected.Add(EncryptNumber);
    collectedObjects_.push_back(nullptr);
  }
  CollectSelected(RootRef->RefNumber, EncryptNumber, KeptData);
  if (OnProgress) OnProgress(88);
  if (InfoRef) CollectSelected(InfoRef->RefNumber, EncryptNumber, KeptData);
  if (OnProgress) OnProgress(100);
}

void TSmartPDFDocument::SelectPageTree(const std::vector<TPageSlot>& Slots) {
  TPDFStructure* S = selArena_.get();
  const int32_t Total = static_cast<int32_t>(Slots.size());
  TPDFObject* KidsObj = PagesDict != nullptr && PagesRef != nullptr ? Resolve(PagesDict->GetValue("Kids")) : nullptr;
  if (KidsObj != nullptr && KidsObj->IsArray()) {
    // The root keeps its own entries but for the tree ones; what it passed on to its pages now
    // stands on each page.
    TPDFDictionary* Root = S->NewDictionary();
    for (int32_t I = 0; I < PagesDict->GetCount(); ++I) {
      const TPDFDictEntry E = PagesDict->GetEntry(I);
      const std::string& Key = E.Key->Text;
      if (Key == "Kids" || Key == "Count" || Key == "Parent" ||
          std::find_if(std::begin(kInheritable), std::end(kInheritable), [&Key](const char* K) { return Key == K; }) !=
              std::end(kInheritable))
        continue;
      Root->SetValue(Key, CopyInto(S, E.Value));
    }
    TPDFArray* NewKids = S->NewArray();
    pdfbase::TNewObjectNumbers Numbers = NewNumbers(selHighest_);
    for (int32_t I = 0; I < Total; ++I) {
      if (OnProgress) OnProgress(33 + static_cast<int32_t>(I * int64_t{33} / std::max(Total, 1)));
      const TPageSlot& Slot = Slots[I];
      TPDFDictionary* Source = SlotPage(Slot);
      if (Source == nullptr) continue;
      TPDFObject* Copy = CopyInto(S, Source);
      if (Copy == nullptr || !Copy->IsDictionary()) continue;
      TPDFDictionary* Page = Copy->AsDictionary();
      // The intermediate nodes are not copied: what the page inherited from them moves onto it.
      PushDown(Page, SlotInherited(Slot).data());
      Page->SetValue("Parent", S->NewIndRef(PagesRef->RefNumber, PagesRef->RefGeneration));
      int32_t Number = Slot.Number, Generation = Slot.Generation;
      // A page listed again is a copy of its own: one page object cannot stand twice in a tree. A
      // page written in place in Kids becomes an object of its own.
      if (Number <= 0 || chosen_.count(Number)) {
        Number = TakeNewNumber(Numbers);
        selHighest_ = std::max(selHighest_, Number);
        Generation = 0;
      }
      selOverrides_[Number] = Page;
      NewKids->Add(S->NewIndRef(Number, Generation));
      chosen_.insert(Number);
    }
    Root->SetValue("Type", S->NewName("Pages"));
    Root->SetValue("Kids", NewKids);
    Root->SetValue("Count", S->NewNumeric(NewKids->GetCount()));
    selOverrides_[PagesRef->RefNumber] = Root;
    selectedKids_ = NewKids->GetCount();
  }
}

void TSmartPDFDocument::CollectSelected(int32_t Start, int32_t EncryptNumber, int64_t& KeptData) {
  TPDFStructure* S = selArena_.get();
  std::vector<int32_t> Work{Start};
  std::vector<TPDFObject*> Walk;
  std::vector<int32_t> Found;
  // Copies are parsed into arenas of a hundred objects or a megabyte of stream data (an arena per
  // object costs more than the parse); the arenas are kept for the writing up to a bound, past
  // which each is let go when the next one starts and the writing parses its objects again.
  std::unique_ptr<TPDFStructure> Temp;
  int64_t TempData = 0;
  size_t TempFirst = 0;     // the first entry of collectedObjects_ parsed into Temp
  bool TempPinned = false;  // Temp holds a copy the selection changed: it lives as long as the selection
  auto KeepArena = [&] {
    if (!Temp) return;
    if (TempPinned) {
      pinnedData_ += TempData;
      selPinned_.push_back(std::move(Temp));
      TempPinned = false;
    } else if (KeptData + TempData <= KeptCollectedData && collectedArenas_.size() < KeptCollectedArenas) {
      KeptData += TempData;
      collectedArenas_.push_back(std::move(Temp));
    } else {
      for (size_t I = TempFirst; I < collectedObjects_.size(); ++I) collectedObjects_[I] = nullptr;
    }
  };
  auto NextArena = [&] {
    KeepArena();
    Temp = std::make_unique<TPDFStructure>();
    Temp->Decimals = kCopyDecimals;
    TempData = 0;
    TempFirst = collectedObjects_.size();
  };
  while (!Work.empty()) {
    const int32_t K = Work.back();
    Work.pop_back();
    if (K <= 0 || !collectedSet_.Insert(K)) continue;
    Collected.Add(K);
    if (K != EncryptNumber && (!Temp || Temp->GetObjectCount() > 100 || TempData > (int64_t(1) << 20))) NextArena();
    collectedObjects_.push_back(nullptr);
    if (K == EncryptNumber) continue;
    // What an earlier selection needed too is likely needed by later ones.
    TPDFObject* Obj = ReadOnlyObject(K, Temp.get(), !neededBefore_.Insert(K));
    if (Obj == nullptr) {
      // A number the index holds in use that reads as nothing would be lost by the copy; one the
      // file holds nowhere reads as null in every reader and is no loss.
      const TSmartPDFEntry* E = Reader->FindEntry(K);
      if (lostObject_ == 0 && E != nullptr && (E->Kind == 'n' || E->Kind == 'c') && !Reader->IsAbsent(K))
        lostObject_ = K;
      continue;
    }
    if (Obj->IsStream() && Obj->Owner == Temp.get()) TempData += static_cast<int64_t>(Obj->AsStream()->Data.size());
    // A parse into the arena is what the writing's own parse would give; objects held elsewhere
    // (a stream the document holds, a pruned copy below) are left to it.
    if (Obj->Owner == Temp.get() || Obj->Owner == S || (sharedArena_ && Obj->Owner == sharedArena_.get()))
      collectedObjects_.back() = Obj;
    // A page that was not chosen is written as it stands when something still refers to it,
    // without what it refers to.
    if (Obj->IsDictionary() && Obj->AsDictionary()->GetTypeName() == "Page" && !chosen_.count(K)) continue;
    // A link or outline item that leads to a page left behind loses its destination.
    if (!Obj->IsStream() && PruneDestinations(Obj, Temp.get(), false)) {
      auto It = selOverrides_.find(K);
      TPDFObject* Own = nullptr;
      if (It != selOverrides_.end()) {
        Own = It->second;
      } else if (Obj->Owner == Temp.get() && pinnedData_ + TempData < KeptCollectedData / 4) {
        // The parse is this selection's own: it is changed where it is, its arena kept with the
        // selection's copies, up to a bound past which the object is read again into them.
        Own = Obj;
        TempPinned = true;
      } else {
        Own = GetObject(K, S);
      }
      if (Own != nullptr && !Own->IsStream()) {
        PruneDestinations(Own, Temp.get(), true);
        selOverrides_[K] = Own;
        Obj = Own;
        collectedObjects_.back() = Own->Owner == S || Own->Owner == Temp.get() ? Own : nullptr;
      }
    }
    Found.clear();
    CollectReferences(Obj, Found, Walk);
    // Pushed in reverse so that references are taken in the order they appear.
    for (auto It = Found.rbegin(); It != Found.rend(); ++It)
      if (!collectedSet_.Contains(*It)) Work.push_back(*It);
  }
  KeepArena();
}

// ------------------------------------------------------------------------------- destinations

int32_t TSmartPDFDocument::DestinationPage(TPDFObject* Dest, TPDFStructure* Temp) {
  for (int32_t Steps = 0; Steps < 8; ++Steps) {
    if (Dest == nullptr || Dest->IsNull()) return -1;
    if (Dest->IsIndRef()) {
      const int32_t Number = Dest->AsIndRef()->RefNumber;
      int32_t Target = 0;
      if (selOverrides_.count(Number) == 0 && overrideIndex_.count(Number) == 0 &&
          Reader->PlainDestinationTarget(Number, Target))
        return Target;
      Dest = GetObject(Number, Temp);
    } else if (Dest->IsDictionary()) {
      Dest = Dest->AsDictionary()->GetValue("D");
      if (Dest == nullptr) return 0;
    } else if (Dest->IsArray()) {
      TPDFObject* Target = Dest->AsArray()->GetItem(0);
      return Target != nullptr && Target->IsIndRef() ? Target->AsIndRef()->RefNumber : 0;
    } else if (Dest->IsName() || Dest->IsString()) {
      if (dests_ == nullptr || namesLeftOut_) return 0;
      const auto& Map = Dest->IsName() ? dests_->PageByName : dests_->PageByString;
      const auto It = Map.find(Dest->IsName() ? Dest->AsName()->Text : Dest->AsString()->Value);
      return It != Map.end() ? It->second : 0;
    } else {
      return 0;
    }
  }
  return 0;
}

bool TSmartPDFDocument::DestinationKept(TPDFObject* Dest, TPDFStructure* Temp) {
  const int32_t Page = DestinationPage(Dest, Temp);
  return Page < 0 || chosen_.count(Page) != 0;
}

bool TSmartPDFDocument::ActionKept(TPDFObject* Action, TPDFStructure* Temp) {
  if (Action != nullptr && Action->IsIndRef()) Action = GetObject(Action->AsIndRef()->RefNumber, Temp);
  if (Action == nullptr || !Action->IsDictionary()) return true;
  TPDFObject* Kind = Action->AsDictionary()->GetValue("S");
  if (Kind == nullptr || !Kind->IsName() || Kind->AsName()->Text != "GoTo") return true;
  return DestinationKept(Action->AsDictionary()->GetValue("D"), Temp);
}

bool TSmartPDFDocument::PruneDestinations(TPDFObject* Obj, TPDFStructure* Temp, bool Apply) {
  bool Found = false;
  std::vector<std::pair<TPDFObject*, int32_t>> Walk{{Obj, 0}};
  const int32_t MaxDepth = EngineLimits().MaxNestingDepth;
  while (!Walk.empty()) {
    auto [O, Depth] = Walk.back();
    Walk.pop_back();
    if (O == nullptr || Depth > MaxDepth) continue;
    if (O->IsArray()) {
      TPDFArray* Arr = O->AsArray();
      for (int32_t I = 0; I < Arr->GetCount(); ++I)
        if (TPDFObject* Item = Arr->GetItem(I); Item && (Item->IsArray() || Item->IsDictionary()))
          Walk.push_back({Item, Depth + 1});
    } else if (O->IsDictionary()) {
      TPDFDictionary* D = O->AsDictionary();
      if (TPDFObject* Dest = D->GetValue("Dest"); Dest != nullptr && !DestinationKept(Dest, Temp)) {
        Found = true;
        if (!Apply) return true;
        D->RemoveKey("Dest");
      }
      if (TPDFObject* Action = D->GetValue("A"); Action != nullptr && !ActionKept(Action, Temp)) {
        Found = true;
        if (!Apply) return true;
        D->RemoveKey("A");
      }
      for (int32_t I = 0; I < D->GetCount(); ++I)
        if (TPDFObject* V = D->GetEntry(I).Value; V && (V->IsArray() || V->IsDictionary()))
          Walk.push_back({V, Depth + 1});
    }
  }
  return Found;
}

void TSmartPDFDocument::IndexDestinations() {
  if (destIndex_) return;
  try {
    if (sharedDests_) {
      TSmartPDFSharedDestinations& Shared = *sharedDests_;
      std::call_once(Shared.Once, [&] { Shared.Index = ReadDestinations(); });
      destIndex_ = Shared.Index;
    } else {
      destIndex_ = ReadDestinations();
    }
  } catch (...) {
    // The index that was being read is gone: nothing is looked up in it.
    dests_ = nullptr;
    throw;
  }
  dests_ = destIndex_.get();
}

std::shared_ptr<const TSmartPDFDestinations> TSmartPDFDocument::ReadDestinations() {
  auto Index = std::make_shared<TSmartPDFDestinations>();
  // A name may lead to a name read before it: look-ups go to the index being read.
  dests_ = Index.get();
  // Nodes stay in one arena for the walk; the values looked through go into arenas replaced now
  // and then, so that a tree of many thousand destinations is not held at once.
  TPDFStructure Nodes;
  std::unique_ptr<TPDFStructure> Values;
  auto ValueArena = [&Values]() {
    if (!Values || Values->GetObjectCount() > 1000) Values = std::make_unique<TPDFStructure>();
    return Values.get();
  };
  auto AddEntry = [&](std::vector<TDestEntry>& List, std::unordered_map<std::string, int32_t>& Map,
                      std::unordered_map<int32_t, std::vector<int32_t>>& ByPage, const std::string& Key,
                      TPDFObject* Value) {
    if (Value == nullptr) return;
    TDestEntry E;
    E.Key = Key;
    if (Value->IsIndRef()) {
      E.RefNumber = Value->AsIndRef()->RefNumber;
      E.RefGeneration = Value->AsIndRef()->RefGeneration;
    } else {
      E.Text = Value->WriteToString();
    }
    E.Page = DestinationPage(Value, ValueArena());
    Map.try_emplace(Key, E.Page);
    ByPage[E.Page].push_back(static_cast<int32_t>(List.size()));
    List.push_back(std::move(E));
  };
  auto Fetch = [&](TPDFObject* O, std::unordered_set<int32_t>& Seen) -> TPDFObject* {
    if (O == nullptr || !O->IsIndRef()) return O;
    if (!Seen.insert(O->AsIndRef()->RefNumber).second) return nullptr;  // a node met before: a cycle
    return GetObject(O->AsIndRef()->RefNumber, &Nodes);
  };
  const int64_t MaxEntries = EngineLimits().MaxObjectNumber;
  std::unordered_set<int32_t> Seen;
  TPDFObject* Names = Fetch(Catalog->GetValue("Names"), Seen);
  TPDFObject* Tree =
      Names != nullptr && Names->IsDictionary() ? Fetch(Names->AsDictionary()->GetValue("Dests"), Seen) : nullptr;
  std::vector<std::pair<TPDFObject*, int32_t>> Stack;
  if (Tree != nullptr) Stack.push_back({Tree, 0});
  while (!Stack.empty() && static_cast<int64_t>(Index->Tree.size()) < MaxEntries) {
    auto [Node, Depth] = Stack.back();
    Stack.pop_back();
    if (Node == nullptr || !Node->IsDictionary() || Depth > EngineLimits().MaxNestingDepth) continue;
    TPDFDictionary* D = Node->AsDictionary();
    if (TPDFObject* Pairs = Fetch(D->GetValue("Names"), Seen); Pairs && Pairs->IsArray()) {
      TPDFArray* Arr = Pairs->AsArray();
      for (int32_t I = 0; I + 1 < Arr->GetCount(); I += 2) {
        TPDFObject* Key = Arr->GetItem(I);
        if (Key != nullptr && Key->IsString())
          AddEntry(Index->Tree, Index->PageByString, Index->TreeByPage, Key->AsString()->Value, Arr->GetItem(I + 1));
      }
    }
    if (TPDFObject* Kids = Fetch(D->GetValue("Kids"), Seen); Kids && Kids->IsArray()) {
      TPDFArray* Arr = Kids->AsArray();
      // Pushed in reverse so that the entries come in the tree's order.
      for (int32_t I = Arr->GetCount() - 1; I >= 0; --I) Stack.push_back({Fetch(Arr->GetItem(I), Seen), Depth + 1});
    }
  }
  TPDFObject* Old = Fetch(Catalog->GetValue("Dests"), Seen);
  if (Old != nullptr && Old->IsDictionary()) {
    TPDFDictionary* D = Old->AsDictionary();
    for (int32_t I = 0; I < D->GetCount(); ++I)
      AddEntry(Index->Catalog, Index->PageByName, Index->CatalogByPage, D->GetEntry(I).Key->Text, D->GetEntry(I).Value);
  }
  return Index;
}

TPDFObject* TSmartPDFDocument::KeptDestinationValue(const TDestEntry& E) {
  if (E.RefNumber > 0) return selArena_->NewIndRef(E.RefNumber, E.RefGeneration);
  return selArena_->ParseObject(E.Text);
}

std::vector<int32_t> TSmartPDFDocument::KeptDestinations(
    const std::unordered_map<int32_t, std::vector<int32_t>>& ByPage) const {
  std::vector<int32_t> Kept;
  for (int32_t Page : chosen_)
    if (auto It = ByPage.find(Page); It != ByPage.end()) Kept.insert(Kept.end(), It->second.begin(), It->second.end());
  std::sort(Kept.begin(), Kept.end());
  return Kept;
}

bool TSmartPDFDocument::HasDestinationTrees() {
  if (Catalog == nullptr) return false;
  if (Catalog->GetValue("Dests") != nullptr) return true;
  TPDFObject* Names = Resolve(Catalog->GetValue("Names"));
  return Names != nullptr && Names->IsDictionary() && Names->AsDictionary()->GetValue("Dests") != nullptr;
}

void TSmartPDFDocument::PruneDestinationTrees(TPDFDictionary* Cat) {
  TPDFObject* NamesEntry = Cat->GetValue("Names");
  TPDFDictionary* Names = nullptr;
  int32_t NamesNumber = 0;
  if (NamesEntry != nullptr && NamesEntry->IsIndRef()) {
    NamesNumber = NamesEntry->AsIndRef()->RefNumber;
    TPDFObject* O = GetObject(NamesNumber, selArena_.get());
    if (O != nullptr && O->IsDictionary()) Names = O->AsDictionary();
  } else if (NamesEntry != nullptr && NamesEntry->IsDictionary()) {
    Names = NamesEntry->AsDictionary();
  }
  const bool HasTree = Names != nullptr && Names->GetValue("Dests") != nullptr;
  const bool HasOld = Cat->GetValue("Dests") != nullptr;
  if (!HasTree && !HasOld) return;
  if (namesLeftOut_) {
    if (HasTree) {
      Names->RemoveKey("Dests");
      if (NamesNumber > 0) selOverrides_[NamesNumber] = Names;
    }
    if (HasOld) Cat->RemoveKey("Dests");
    return;
  }
  // The tree is written again with the destinations into the chosen pages only, as one node: the
  // destinations into pages left behind would bring those pages along.
  IndexDestinations();
  TPDFStructure* S = selArena_.get();
  if (HasTree) {
    const std::vector<int32_t> Kept = KeptDestinations(dests_->TreeByPage);
    if (Kept.empty()) {
      Names->RemoveKey("Dests");
    } else {
      TPDFArray* Pairs = S->NewArray();
      for (int32_t I : Kept) {
        Pairs->Add(S->NewString(dests_->Tree[I].Key, false));
        Pairs->Add(KeptDestinationValue(dests_->Tree[I]));
      }
      TPDFDictionary* Node = S->NewDictionary();
      Node->SetValue("Names", Pairs);
      Names->SetValue("Dests", Node);
    }
    if (NamesNumber > 0) selOverrides_[NamesNumber] = Names;
  }
  if (HasOld) {
    const std::vector<int32_t> Kept = KeptDestinations(dests_->CatalogByPage);
    if (Kept.empty()) {
      Cat->RemoveKey("Dests");
    } else {
      TPDFDictionary* D = S->NewDictionary();
      for (int32_t I : Kept) D->SetValue(dests_->Catalog[I].Key, KeptDestinationValue(dests_->Catalog[I]));
      Cat->SetValue("Dests", D);
    }
  }
}

std::vector<int32_t> TSmartPDFDocument::NumbersInUse() const {
  std::vector<int32_t> Numbers;
  Numbers.reserve(Reader->Entries.size() + OverrideObjects.size());
  for (const TSmartPDFEntry& E : Reader->Entries)
    if (E.ObjectNumber > 0 && (E.Kind == 'n' || E.Kind == 'c')) Numbers.push_back(E.ObjectNumber);
  for (const auto& [Number, Index] : overrideIndex_)
    if (Number > 0) Numbers.push_back(Number);
  std::sort(Numbers.begin(), Numbers.end());
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  return Numbers;
}

// ------------------------------------------------------------------------------------ merging

void TSmartPDFDocument::EnsureForm() {
  if (AcroFormDict != nullptr || Catalog == nullptr) return;
  TPDFDictionary* Dict = A()->NewDictionary();
  TPDFArray* Fields = A()->NewArray();
  TPDFArray* CO = A()->NewArray();
  Dict->SetValue("Fields", Fields);
  Dict->SetValue("CO", CO);
  Dict->SetValue("NeedAppearances", A()->NewBoolean(false));
  AcroFormDict = Dict;
  AcroFormRef = MakeIndirect(Dict);
  Catalog->SetValue("AcroForm", A()->NewIndRef(AcroFormRef->RefNumber, 0));
  RegisterCatalog();
  // An empty form has no fields to read; loading it would only add resources it does not need.
  Form = std::make_unique<TPDFForm>();
  Form->Resolver = [this](TPDFIndRef* Ref) { return Ref ? FormObject(Ref->RefNumber) : nullptr; };
  Form->Structure = A();
  Form->AcroForm = Dict;
  Form->FieldsArray = Fields;
  Form->COArray = CO;
}

TPDFArray* TSmartPDFDocument::GetFormFields() { return Form ? Form->FieldsArray : nullptr; }
TPDFArray* TSmartPDFDocument::GetFormCO() { return Form ? Form->COArray : nullptr; }

bool TSmartPDFDocument::GetNeedAppearances() {
  if (AcroFormDict == nullptr) return false;
  TPDFObject* V = Resolve(AcroFormDict->GetValue("NeedAppearances"));
  return V != nullptr && V->IsBoolean() && V->AsBoolean()->GetValue();
}

void TSmartPDFDocument::RegisterFormEntry(const char* Key, TPDFObject* Value) {
  // An entry held as an object of its own is written from memory under its number.
  TPDFObject* Entry = AcroFormDict->GetValue(Key);
  if (Entry != nullptr && Entry->IsIndRef()) SetOverride(Entry->AsIndRef()->RefNumber, Value);
}

void TSmartPDFDocument::MergeForm(TPDFArray* Fields, TPDFArray* CO, bool NeedAppearances,
                                  const TMergedNumber& NewNumber) {
  TPDFArray* Own = GetFormFields();
  if (Own == nullptr || Fields == nullptr) return;
  auto Append = [&](TPDFArray* To, TPDFArray* From) {
    for (int32_t I = 0; I < From->GetCount(); ++I)
      if (TPDFObject* E = From->GetItem(I); E && E->IsIndRef())
        if (const int32_t New = NewNumber(E->AsIndRef()->RefNumber); New != 0) To->Add(A()->NewIndRef(New, 0));
  };
  Append(Own, Fields);
  RegisterFormEntry("Fields", Own);
  if (CO != nullptr)
    if (TPDFArray* OwnCO = GetFormCO()) {
      Append(OwnCO, CO);
      RegisterFormEntry("CO", OwnCO);
    }
  if (NeedAppearances) AcroFormDict->SetValue("NeedAppearances", A()->NewBoolean(true));
  if (AcroFormRef) SetOverride(AcroFormRef->RefNumber, AcroFormDict);
}

TPDFObject* TSmartPDFDocument::GetInheritedValue(TPDFDictionary* Page, const std::string& Key) {
  const TPDFRefResolver ByDocument = [this](TPDFIndRef* Ref) { return Resolve(Ref); };
  TPDFDictionary* Holder = FindInheritedHolder(Page, Key, ByDocument);
  return Holder != nullptr ? Holder->GetValue(Key) : nullptr;
}

void TSmartPDFDocument::PushDownPageAttributes() {
  for (const TPageSlot& S : EnumeratePages()) {
    try {
      TPDFDictionary* Page = SlotPage(S);
      if (Page == nullptr) continue;
      const TInherited& Inherited = SlotInherited(S);
      bool Changed = false;
      TPDFObject* Media = Page->GetValue("MediaBox");
      TPDFObject* MediaValue = nullptr;
      if (Media != nullptr) {
        MediaValue = Resolve(Media);
      } else {
        MediaValue = Resolve(GetInheritedValue(Page, "MediaBox"));
        if (MediaValue == nullptr) MediaValue = Inherited[1] ? Resolve(Inherited[1]) : nullptr;
      }
      if (MediaValue == nullptr || !MediaValue->IsArray()) MediaValue = A()->ParseObject("[ 0 0 612 792 ]");
      if (Media == nullptr) {
        Page->SetValue("MediaBox", CopyToArena(MediaValue));
        Changed = true;
      }
      if (Page->GetValue("CropBox") == nullptr) {
        TPDFObject* Crop = Resolve(GetInheritedValue(Page, "CropBox"));
        if (Crop == nullptr && Inherited[2]) Crop = Resolve(Inherited[2]);
        Page->SetValue("CropBox", CopyToArena(Crop && Crop->IsArray() ? Crop : MediaValue));
        Changed = true;
      }
      if (Page->GetValue("Rotate") == nullptr) {
        TPDFObject* Rotate = Resolve(GetInheritedValue(Page, "Rotate"));
        if (Rotate == nullptr && Inherited[3]) Rotate = Resolve(Inherited[3]);
        Page->SetValue("Rotate", A()->NewNumeric(Rotate && Rotate->IsNumeric() ? Rotate->AsNumeric()->GetValue() : 0));
        Changed = true;
      }
      if (Page->GetValue("Resources") == nullptr && Inherited[0]) {
        Page->SetValue("Resources", CopyToArena(Inherited[0]));
        Changed = true;
      }
      if (Changed && S.Number > 0) SetOverride(S.Number, Page);  // one in place changes with its node
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A page that cannot be treated keeps its entries.
    }
  }
}

void TSmartPDFDocument::SetRootParent(int32_t Number, int32_t Generation) {
  if (PagesDict == nullptr || PagesRef == nullptr) return;
  SetOverride(PagesRef->RefNumber, PagesDict);
  PagesDict->SetValue("Parent", A()->NewIndRef(Number, Generation));
  if (PagesDict->GetTypeName() != "Pages") PagesDict->SetValue("Type", A()->NewName("Pages"));
}

void TSmartPDFDocument::AppendPages(int32_t Number, int32_t Generation, int32_t Count) {
  if (PagesDict == nullptr || PagesRef == nullptr) return;
  EnsureRootHasKids();
  const int32_t Before = GetPageCount();
  TPDFObject* Kids = PagesDict->GetValue("Kids");
  TPDFArray* Arr = nullptr;
  if (Kids && Kids->IsIndRef()) {
    const int32_t KidsNumber = Kids->AsIndRef()->RefNumber;
    TPDFObject* K = GetObject(KidsNumber);
    if (K && K->IsArray()) {
      Arr = K->AsArray();
      SetOverride(KidsNumber, Arr);
    }
  } else if (Kids && Kids->IsArray()) {
    Arr = Kids->AsArray();
  }
  if (Arr == nullptr) return;
  Arr->Add(A()->NewIndRef(Number, Generation));
  PagesDict->SetValue("Count", A()->NewNumeric(static_cast<double>(Before) + Count));
  SetOverride(PagesRef->RefNumber, PagesDict);
  countsChecked_ = false;
}

bool TSmartPDFDocument::HasOutlines() {
  if (Catalog == nullptr) return false;
  TPDFObject* O = Catalog->GetValue("Outlines");
  if (O == nullptr || !O->IsIndRef()) return false;
  TPDFDictionary* D = ResolveDict(O);
  return D != nullptr && D->GetValue("First") != nullptr && D->GetValue("First")->IsIndRef();
}

TPDFIndRef* TSmartPDFDocument::GetOutlinesRef() {
  if (Catalog == nullptr) return nullptr;
  TPDFObject* O = Catalog->GetValue("Outlines");
  return O && O->IsIndRef() ? O->AsIndRef() : nullptr;
}

void TSmartPDFDocument::SetOutlinesRef(TPDFIndRef* Ref, const TMergedNumber& NewNumber) {
  if (Catalog == nullptr || Ref == nullptr || NewNumber(Ref->RefNumber) == 0) return;
  Catalog->SetValue("Outlines", A()->NewIndRef(NewNumber(Ref->RefNumber), 0));
  RegisterCatalog();
}

void TSmartPDFDocument::OutlineItems(TPDFDictionary* Outlines, std::vector<TPDFIndRef*>& Items) {
  Items.clear();
  std::unordered_set<int32_t> Seen;
  TPDFObject* Item = Outlines->GetValue("First");
  // A Next chain that loops ends where it comes back.
  while (Item && Item->IsIndRef() && Seen.insert(Item->AsIndRef()->RefNumber).second &&
         static_cast<int64_t>(Items.size()) < EngineLimits().MaxObjectNumber) {
    Items.push_back(Item->AsIndRef());
    TPDFDictionary* D = ResolveDict(Item);
    if (D == nullptr) break;
    Item = D->GetValue("Next");
  }
}

void TSmartPDFDocument::MergeOutlines(TSmartPDFDocument& Second, const TMergedNumber& NewNumber) {
  TPDFIndRef* OwnRef = GetOutlinesRef();
  TPDFIndRef* OtherRef = Second.GetOutlinesRef();
  if (OwnRef == nullptr || OtherRef == nullptr) return;
  TPDFDictionary* Own = ResolveDict(OwnRef);
  TPDFDictionary* Other = Second.ResolveDict(OtherRef);
  if (Own == nullptr || Other == nullptr) return;
  std::vector<TPDFIndRef*> OwnItems, OtherItems;
  OutlineItems(Own, OwnItems);
  Second.OutlineItems(Other, OtherItems);
  for (TPDFIndRef* R : OtherItems) {
    TPDFDictionary* D = Second.ResolveDict(R);
    if (D == nullptr) continue;
    if (TPDFObject* P = D->GetValue("Parent"); P && P->IsIndRef()) {
      P->AsIndRef()->RefNumber = -OwnRef->RefNumber;
      P->AsIndRef()->RefGeneration = OwnRef->RefGeneration;
    }
    Second.SetOverride(R->RefNumber, D);
  }
  if (!OwnItems.empty() && !OtherItems.empty()) {
    TPDFIndRef* LastOwn = OwnItems.back();
    TPDFIndRef* FirstOther = OtherItems.front();
    if (TPDFDictionary* D = Second.ResolveDict(FirstOther)) {
      D->SetValue("Prev", Second.A()->NewIndRef(-LastOwn->RefNumber, LastOwn->RefGeneration));
      Second.SetOverride(FirstOther->RefNumber, D);
    }
    if (TPDFDictionary* D = ResolveDict(LastOwn)) {
      D->SetValue("Next", A()->NewIndRef(NewNumber(FirstOther->RefNumber), 0));
      SetOverride(LastOwn->RefNumber, D);
    }
  } else if (OwnItems.empty() && !OtherItems.empty()) {
    Own->SetValue("First", A()->NewIndRef(NewNumber(OtherItems.front()->RefNumber), 0));
  }
  auto CountOf = [](TSmartPDFDocument& Doc, TPDFDictionary* D, bool& IsNumber) {
    TPDFObject* C = Doc.Resolve(D->GetValue("Count"));
    IsNumber = C && C->IsNumeric();
    return IsNumber ? C->AsNumeric()->GetValue() : 0.0;
  };
  bool OwnIsNumber = false, OtherIsNumber = false;
  const double OwnCount = CountOf(*this, Own, OwnIsNumber);
  const double OtherCount = CountOf(Second, Other, OtherIsNumber);
  Own->SetValue("Count", A()->NewNumeric(OwnIsNumber ? OwnCount + OtherCount : OtherCount));
  TPDFObject* OwnLast = Own->GetValue("Last");
  TPDFObject* OtherLast = Other->GetValue("Last");
  if (OtherLast && OtherLast->IsIndRef()) {
    Own->SetValue("Last", A()->NewIndRef(NewNumber(OtherLast->AsIndRef()->RefNumber), 0));
  } else if (OwnLast == nullptr && !OtherItems.empty()) {
    Own->SetValue("Last", A()->NewIndRef(NewNumber(OtherItems.back()->RefNumber), 0));
  }
  SetOverride(OwnRef->RefNumber, Own);
}

}  // namespace engine
