#include "engine/core/direct/MergeNumbering.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "pdfbase/crypto/Digest.h"

namespace engine {

namespace {

std::string_view WithoutTrailingBlanks(std::string_view Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\n' || Text.back() == '\r' || Text.back() == '\t'))
    Text.remove_suffix(1);
  return Text;
}

// Objects whose identity counts: two equal ones are still two pages, nodes, annotations, fields,
// outline items or optional-content groups.
bool KeepsIdentity(TPDFObject* Obj) {
  TPDFDictionary* D = nullptr;
  if (Obj->IsDictionary()) D = Obj->AsDictionary();
  if (Obj->IsStream()) D = Obj->AsStream()->Dict.get();
  if (D == nullptr) return false;
  const std::string Type = D->GetTypeName();
  for (const char* Kind : {"Page", "Pages", "Annot", "OCG", "OCMD", "Outlines", "Catalog"})
    if (Type == Kind) return true;
  for (const char* Key : {"Parent", "Kids", "FT", "Title"})
    if (D->GetValue(Key) != nullptr) return true;
  return D->GetValue("Subtype") != nullptr && D->GetValue("Rect") != nullptr;
}

bool IsOldIndexStream(TPDFObject* Obj) {
  if (!Obj->IsStream() || Obj->AsStream()->Dict.get() == nullptr) return false;
  const std::string Type = Obj->AsStream()->Dict->GetTypeName();
  return Type == "XRef" || Type == "ObjStm";
}

// Strongly connected parts of a graph (Tarjan, without recursion), each emitted after every part
// it reaches. Part[v] numbers v's part; Single[p] tells a part of one node without a loop to itself.
struct TGraphParts {
  std::vector<int32_t> Emitted, Part;
  std::vector<char> Single;

  explicit TGraphParts(const std::vector<std::vector<int32_t>>& Edges) {
    const size_t N = Edges.size();
    std::vector<int32_t> Order(N, -1), Low(N, 0);
    std::vector<char> OnStack(N, 0);
    std::vector<int32_t> Stack;
    Part.assign(N, -1);
    int32_t Counter = 0;
    struct TFrame {
      int32_t V;
      size_t Next;
    };
    std::vector<TFrame> Calls;
    auto Enter = [&](int32_t V) {
      Order[V] = Low[V] = Counter++;
      Stack.push_back(V);
      OnStack[V] = 1;
      Calls.push_back({V, 0});
    };
    for (size_t S = 0; S < N; ++S) {
      if (Order[S] != -1) continue;
      Enter(static_cast<int32_t>(S));
      while (!Calls.empty()) {
        const int32_t V = Calls.back().V;
        if (Calls.back().Next < Edges[V].size()) {
          const int32_t W = Edges[V][Calls.back().Next++];
          if (Order[W] == -1) {
            Enter(W);
          } else if (OnStack[W]) {
            Low[V] = std::min(Low[V], Order[W]);
          }
          continue;
        }
        Calls.pop_back();
        if (!Calls.empty()) Low[Calls.back().V] = std::min(Low[Calls.back().V], Low[V]);
        if (Low[V] != Order[V]) continue;
        const int32_t P = static_cast<int32_t>(Single.size());
        size_t Size = 0;
        int32_t W = -1;
        do {
          W = Stack.back();
          Stack.pop_back();
          OnStack[W] = 0;
          Part[W] = P;
          Emitted.push_back(W);
          ++Size;
        } while (W != V);
        Single.push_back(Size == 1 && std::find(Edges[V].begin(), Edges[V].end(), V) == Edges[V].end());
      }
    }
  }
};

}  // namespace

std::string TWrittenObjects::KeyOf(std::string_view Text) {
  Text = WithoutTrailingBlanks(Text);
  pdfbase::TSHA256Digest Digest;
  pdfbase::SHA256Digest(Text.data(), Text.size(), Digest);
  std::string Key = std::to_string(Text.size()) + ":";
  Key.append(reinterpret_cast<const char*>(Digest.data()), Digest.size());
  return Key;
}

int32_t TWrittenObjects::FindKey(const std::string& Key) const {
  const auto It = byKey_.find(Key);
  return It == byKey_.end() ? 0 : It->second;
}

void TWrittenObjects::AddKey(std::string Key, int32_t Number) { byKey_.emplace(std::move(Key), Number); }

const std::vector<int32_t>* TWrittenObjects::FindCycle(const std::string& Key) const {
  const auto It = cycles_.find(Key);
  return It == cycles_.end() ? nullptr : &It->second;
}

void TWrittenObjects::AddCycle(const std::string& Key, std::vector<int32_t> Numbers) {
  cycles_.emplace(Key, std::move(Numbers));
}

void TMergeNumbering::Plan(TSmartPDFDocument& Doc, const std::vector<int32_t>& Roots, int32_t FirstNew) {
  next_ = FirstNew;
  firstHighest_ = FirstNew - 1;
  std::unordered_set<int32_t> Pages;
  for (const TSmartPDFDocument::TPageSlot& S : Doc.EnumeratePages()) Pages.insert(S.Number);
  const std::unordered_set<int32_t> Rooted(Roots.begin(), Roots.end());

  // The walk: every object the roots reach (Parent entries lead back into what is reached anyway,
  // or out of it), with all its references and, for pages, what their resources and contents name.
  std::unordered_map<int32_t, int32_t> Index;
  std::vector<int32_t> Numbers;
  std::vector<std::vector<int32_t>> Refs, Follow;
  std::vector<char> Identity;
  std::vector<int32_t> Seeds, Found;
  std::vector<TPDFObject*> Walk;
  std::vector<int32_t> Work(Roots.rbegin(), Roots.rend());
  std::unique_ptr<TPDFStructure> Arena;
  while (!Work.empty()) {
    const int32_t K = Work.back();
    Work.pop_back();
    if (K <= 0 || Index.count(K) != 0) continue;
    if (!Arena || Arena->GetObjectCount() > 100) {
      Arena = std::make_unique<TPDFStructure>();
      Arena->Decimals = kCopyDecimals;
    }
    TPDFObject* Obj = Doc.ReadOnlyObject(K, Arena.get(), true);
    if (Obj == nullptr || IsOldIndexStream(Obj)) continue;
    Index[K] = static_cast<int32_t>(Numbers.size());
    Numbers.push_back(K);
    Found.clear();
    CollectReferences(Obj, Found, Walk);
    Refs.push_back(Found);
    Found.clear();
    CollectReferences(Obj, Found, Walk, "Parent");
    Follow.push_back(Found);
    Identity.push_back(KeepsIdentity(Obj));
    if (Pages.count(K) != 0 && Obj->IsDictionary())
      for (const char* Key : {"Resources", "Contents"})
        if (TPDFObject* V = Obj->AsDictionary()->GetValue(Key)) CollectReferences(V, Seeds, Walk);
    for (auto It = Found.rbegin(); It != Found.rend(); ++It) Work.push_back(*It);
  }
  const size_t N = Numbers.size();
  std::vector<std::vector<int32_t>> Edges(N);
  for (size_t I = 0; I < N; ++I)
    for (int32_t R : Refs[I])
      if (const auto It = Index.find(R); It != Index.end()) Edges[I].push_back(It->second);

  // What a page's resources and contents reach, objects that keep their identity left out.
  std::vector<char> Resource(N, 0);
  while (!Seeds.empty()) {
    const auto It = Index.find(Seeds.back());
    Seeds.pop_back();
    if (It == Index.end() || Resource[It->second] || Identity[It->second]) continue;
    Resource[It->second] = 1;
    Seeds.insert(Seeds.end(), Follow[It->second].begin(), Follow[It->second].end());
  }

  // An object inside a cycle cannot wait for the numbers of what it refers to.
  const TGraphParts Parts(Edges);
  std::vector<char> Shared(N, 0);
  // Emitted lists each part's objects together, every part after those it reaches.
  for (size_t I = 0; I < Parts.Emitted.size();) {
    const int32_t P = Parts.Part[Parts.Emitted[I]];
    size_t End = I;
    bool Whole = true;
    for (; End < Parts.Emitted.size() && Parts.Part[Parts.Emitted[End]] == P; ++End) {
      const int32_t V = Parts.Emitted[End];
      if (!Resource[V] || Rooted.count(Numbers[V]) != 0) Whole = false;
    }
    // A single object that refers to itself has no order to be shared in.
    if (Whole && (Parts.Single[P] || End - I > 1)) {
      std::vector<int32_t> Unit;
      for (size_t J = I; J < End; ++J) {
        Shared[Parts.Emitted[J]] = 1;
        Unit.push_back(Numbers[Parts.Emitted[J]]);
      }
      std::sort(Unit.begin(), Unit.end());
      shareableCount_ += Unit.size();
      shareable_.push_back(std::move(Unit));
    }
    I = End;
  }
  for (size_t I = 0; I < N; ++I)
    if (!Shared[I]) own_.push_back(Numbers[I]);
  std::sort(own_.begin(), own_.end());
  for (int32_t Old : own_) Assign(Old);
}

void RenumberEachReference(TPDFObject* Obj, const std::function<bool(TPDFIndRef*)>& Apply) {
  std::vector<TPDFObject*> Walk{Obj};
  while (!Walk.empty()) {
    TPDFObject* O = Walk.back();
    Walk.pop_back();
    if (O == nullptr) continue;
    if (O->IsArray()) {
      TPDFArray* Arr = O->AsArray();
      for (int32_t I = 0; I < Arr->GetCount(); ++I) {
        TPDFObject* Item = Arr->GetItem(I);
        if (Item && Item->IsIndRef()) {
          if (!Apply(Item->AsIndRef())) Arr->SetItem(I, Arr->Owner->NewNull());
        } else {
          Walk.push_back(Item);
        }
      }
    } else if (O->IsDictionary()) {
      TPDFDictionary* D = O->AsDictionary();
      for (int32_t I = 0; I < D->GetCount(); ++I) {
        TPDFDictEntry E = D->GetEntry(I);
        if (E.Value && E.Value->IsIndRef()) {
          if (!Apply(E.Value->AsIndRef())) D->SetValue(E.Key->Text, D->Owner->NewNull());
        } else {
          Walk.push_back(E.Value);
        }
      }
    } else if (O->IsStream()) {
      Walk.push_back(O->AsStream()->Dict.get());
    }
  }
}

int32_t TMergeNumbering::NewNumber(int32_t Old) const {
  const auto It = new_.find(Old);
  return It == new_.end() ? 0 : It->second;
}

bool TMergeNumbering::Map(const TPDFIndRef& Ref, int32_t& Number, int32_t& Generation) const {
  if (Ref.RefNumber < 0) {
    if (Ref.RefNumber < -firstHighest_) return false;
    Number = -Ref.RefNumber;
    Generation = Ref.RefGeneration;
    return true;
  }
  const int32_t New = NewNumber(Ref.RefNumber);
  if (New == 0) return false;
  Number = New;
  Generation = 0;
  return true;
}

std::string TMergeNumbering::Text(TPDFObject* Obj) const {
  if (Obj == nullptr) return "null";
  std::string Text;
  if (Obj->IsStream()) Text.reserve(Obj->AsStream()->Data.size() + 4096);
  Obj->AppendMappedText(Text, *this);
  return Text;
}

namespace {

std::string Digest(std::string_view Text) {
  pdfbase::TSHA256Digest D;
  pdfbase::SHA256Digest(Text.data(), Text.size(), D);
  return std::string(reinterpret_cast<const char*>(D.data()), D.size());
}

// Cycles larger than this whose members refinement cannot tell apart are written again.
constexpr size_t kMaxTiedCycle = 4096;

// Refines the colours of a cycle's members by the colours of the members each refers to until the
// number of distinct colours stops growing; answers that number.
size_t Refine(std::vector<std::string>& Colour, const std::vector<std::vector<size_t>>& Targets) {
  const size_t K = Colour.size();
  size_t Distinct = 0;
  for (size_t Round = 0; Round <= K; ++Round) {
    std::vector<std::string> Next(K);
    for (size_t I = 0; I < K; ++I) {
      std::string Text = Colour[I];
      for (size_t T : Targets[I]) Text += Colour[T];
      Next[I] = Digest(Text);
    }
    std::vector<std::string> Sorted = Next;
    std::sort(Sorted.begin(), Sorted.end());
    const size_t Now = static_cast<size_t>(std::unique(Sorted.begin(), Sorted.end()) - Sorted.begin());
    Colour = std::move(Next);
    if (Now == Distinct || Now == K) return Now;
    Distinct = Now;
  }
  return Distinct;
}

// A fresh arena for copies that are only written.
std::unique_ptr<TPDFStructure> CopyArena() {
  auto A = std::make_unique<TPDFStructure>();
  A->Decimals = kCopyDecimals;
  return A;
}

}  // namespace

void WriteSharedObjects(TSmartPDFDocument& Doc, TMergeNumbering& Numbering, TWrittenObjects& Written,
                        const std::function<void(int32_t Number, const std::string& Text)>& Write,
                        const std::function<void()>& Progress) {
  std::unique_ptr<TPDFStructure> Arena;
  for (const std::vector<int32_t>& Unit : Numbering.Shareable()) {
    if (!Arena || Arena->GetObjectCount() > 100) Arena = CopyArena();
    if (Unit.size() == 1) {
      Progress();
      TPDFObject* Obj = Doc.ReadOnlyObject(Unit[0], Arena.get(), true);
      const std::string Text = Numbering.Text(Obj);
      std::string Key = TWrittenObjects::KeyOf(Text);
      if (const int32_t Same = Written.FindKey(Key); Same != 0) {
        Numbering.Share(Unit[0], Same);
      } else {
        const int32_t New = Numbering.Assign(Unit[0]);
        Write(New, Text);
        Written.AddKey(std::move(Key), New);
      }
      if (Obj != nullptr && Obj->IsStream()) Arena.reset();  // stream data is not held long
      continue;
    }
    // A cycle: each member's text with the references inside the cycle left blank, then colours
    // refined by the members each refers to until they tell every member apart. Sorted by colour,
    // the members and their references give a key that equal cycles share, whatever their numbers.
    const size_t K = Unit.size();
    std::unordered_map<int32_t, size_t> Member;
    for (size_t I = 0; I < K; ++I) Member[Unit[I]] = I;
    std::vector<std::string> Local(K);
    std::vector<std::vector<size_t>> Targets(K);
    std::vector<TPDFObject*> Walk;
    std::vector<int32_t> Found;
    auto Part = CopyArena();
    // No number written is this high: a reference inside the cycle reads the same wherever it is.
    const int32_t Blank = std::numeric_limits<int32_t>::max();
    for (size_t I = 0; I < K; ++I) {
      Progress();
      TPDFObject* Obj = Doc.ReadOnlyObject(Unit[I], Part.get(), true);
      Found.clear();
      if (Obj != nullptr) CollectReferences(Obj, Found, Walk);
      for (int32_t R : Found)
        if (const auto It = Member.find(R); It != Member.end()) Targets[I].push_back(It->second);
      for (int32_t Old : Unit) Numbering.Provisional(Old, Blank);
      Local[I] = Digest(Numbering.Text(Obj));
    }
    // Members alike in every way are told apart one at a time (the lowest number first): a choice
    // among members nothing distinguishes gives the same key; where refinement alone fails to see a
    // difference, the key may differ and the cycle is written again, never shared wrongly.
    std::vector<std::string> Colour = Local;
    size_t Distinct = Refine(Colour, Targets);
    for (size_t Step = 0; Distinct < K && K <= kMaxTiedCycle && Step < K; ++Step) {
      std::vector<size_t> ByColour(K);
      for (size_t I = 0; I < K; ++I) ByColour[I] = I;
      std::stable_sort(ByColour.begin(), ByColour.end(), [&](size_t A, size_t B) { return Colour[A] < Colour[B]; });
      for (size_t P = 0; P + 1 < K; ++P)
        if (Colour[ByColour[P]] == Colour[ByColour[P + 1]]) {
          // ByColour keeps the unit's order (ascending old numbers) among equal colours.
          Colour[ByColour[P]] = Digest(Colour[ByColour[P]] + "*");
          break;
        }
      Distinct = Refine(Colour, Targets);
    }
    std::vector<size_t> Order(K);
    for (size_t I = 0; I < K; ++I) Order[I] = I;
    std::sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return Colour[A] < Colour[B]; });
    std::vector<size_t> Place(K);
    for (size_t P = 0; P < K; ++P) Place[Order[P]] = P;
    std::string Key;
    if (Distinct == K) {
      Key = std::to_string(K) + ":";
      for (size_t P = 0; P < K; ++P) {
        Key += Local[Order[P]];
        for (size_t T : Targets[Order[P]]) Key += std::to_string(Place[T]) + ",";
        Key += ";";
      }
      Key = Digest(Key);
      if (const std::vector<int32_t>* Same = Written.FindCycle(Key); Same != nullptr && Same->size() == K) {
        for (size_t I = 0; I < K; ++I) Numbering.Share(Unit[I], (*Same)[Place[I]]);
        continue;
      }
    }
    // Written anew: numbers in canonical order, then each member's text with them.
    std::vector<int32_t> Numbers(K);
    const int32_t First = Numbering.NextNumber();
    for (size_t P = 0; P < K; ++P) {
      Numbers[P] = First + static_cast<int32_t>(P);
      Numbering.Provisional(Unit[Order[P]], Numbers[P]);
    }
    Numbering.Advance(static_cast<int32_t>(K));
    for (size_t P = 0; P < K; ++P) {
      auto One = CopyArena();
      const std::string Text = Numbering.Text(Doc.ReadOnlyObject(Unit[Order[P]], One.get(), true));
      Write(Numbers[P], Text);
    }
    if (!Key.empty()) Written.AddCycle(Key, std::move(Numbers));
  }
}

}  // namespace engine
