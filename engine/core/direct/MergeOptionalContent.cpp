#include "engine/core/direct/MergeOptionalContent.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/direct/MergeNumbering.h"

namespace engine {

namespace {

TPDFObject* Resolved(TSmartPDFDocument& Doc, TPDFObject* Obj) {
  return Obj != nullptr && Obj->IsIndRef() ? Doc.GetObject(Obj->AsIndRef()->RefNumber) : Obj;
}

TPDFDictionary* PropertiesOf(TSmartPDFDocument& Doc) {
  TPDFObject* P = Doc.Catalog != nullptr ? Resolved(Doc, Doc.Catalog->GetValue("OCProperties")) : nullptr;
  return P != nullptr && P->IsDictionary() ? P->AsDictionary() : nullptr;
}

// A dictionary of Doc (a reference resolved) copied into Arena with its references as they stand,
// its lists held apart as objects of their own taken in; an empty one when there is none.
TPDFDictionary* CopiedDictionary(TSmartPDFDocument& Doc, TPDFStructure& Arena, TPDFObject* Obj) {
  Obj = Resolved(Doc, Obj);
  TPDFObject* Copy = Obj != nullptr && Obj->IsDictionary() ? Arena.ParseObject(Obj->WriteToString()) : nullptr;
  if (Copy == nullptr || !Copy->IsDictionary()) return Arena.NewDictionary();
  TPDFDictionary* Dict = Copy->AsDictionary();
  for (const char* Key : {"OCGs", "ON", "OFF", "Order", "RBGroups", "Locked"}) {
    TPDFObject* V = Dict->GetValue(Key);
    if (V == nullptr || !V->IsIndRef()) continue;
    TPDFObject* List = Resolved(Doc, V);
    if (List != nullptr && List->IsArray()) Dict->SetValue(Key, Arena.ParseObject(List->WriteToString()));
  }
  return Dict;
}

TPDFArray* ArrayIn(TPDFDictionary* Dict, const char* Key) {
  TPDFObject* V = Dict->GetValue(Key);
  return V != nullptr && V->IsArray() ? V->AsArray() : nullptr;
}

// The array Key of Dict, made when missing or of another kind.
TPDFArray* OwnArray(TPDFDictionary* Dict, const char* Key) {
  if (TPDFArray* A = ArrayIn(Dict, Key)) return A;
  TPDFArray* A = Dict->Owner->NewArray();
  Dict->SetValue(Key, A);
  return A;
}

std::vector<int32_t> Groups(TPDFArray* List) {
  std::vector<int32_t> Out;
  for (int32_t I = 0; List != nullptr && I < List->GetCount(); ++I)
    if (TPDFObject* E = List->GetItem(I); E != nullptr && E->IsIndRef()) Out.push_back(E->AsIndRef()->RefNumber);
  return Out;
}

// Looked up by number: a file may hold many thousands of groups, and a merge asks about each.
std::unordered_set<int32_t> SetOf(const std::vector<int32_t>& List) { return {List.begin(), List.end()}; }

bool BaseStateOff(TPDFDictionary* D) {
  TPDFObject* V = D->GetValue("BaseState");
  return V != nullptr && V->IsName() && V->AsName()->Text == "OFF";
}

}  // namespace

std::vector<int32_t> OptionalContentReferences(TSmartPDFDocument& Doc) {
  std::vector<int32_t> Out;
  if (TPDFObject* P = Doc.Catalog != nullptr ? Doc.Catalog->GetValue("OCProperties") : nullptr;
      P != nullptr && P->IsIndRef())
    Out.push_back(P->AsIndRef()->RefNumber);
  if (TPDFDictionary* Props = PropertiesOf(Doc))
    RenumberEachReference(Props, [&Out](TPDFIndRef* Ref) {
      Out.push_back(Ref->RefNumber);
      return true;
    });
  return Out;
}

void MergeOptionalContent(TSmartPDFDocument& First, TSmartPDFDocument& Second,
                          const TSmartPDFDocument::TMergedNumber& NewNumber) {
  TPDFDictionary* Other = PropertiesOf(Second);
  if (First.Catalog == nullptr || Other == nullptr) return;
  TPDFStructure& Arena = *First.Reader->Arena;
  // The second's configuration in the first's arena, under the merged numbers.
  TPDFDictionary* Theirs = CopiedDictionary(Second, Arena, Other);
  TPDFDictionary* TheirD = CopiedDictionary(Second, Arena, Other->GetValue("D"));
  for (TPDFDictionary* D : {Theirs, TheirD})
    RenumberEachReference(D, [&NewNumber](TPDFIndRef* Ref) {
      const int32_t N = NewNumber(Ref->RefNumber);
      Ref->RefNumber = N;
      Ref->RefGeneration = 0;
      return N != 0;
    });
  // The first's, copied direct into its catalog: an indirect one may be shared with what it is not.
  TPDFDictionary* Own = PropertiesOf(First);
  TPDFDictionary* Merged = CopiedDictionary(First, Arena, Own);
  TPDFDictionary* OwnD = CopiedDictionary(First, Arena, Own != nullptr ? Own->GetValue("D") : nullptr);

  TPDFArray* OwnGroupList = OwnArray(Merged, "OCGs");
  const std::vector<int32_t> OwnGroups = Groups(OwnGroupList);
  std::unordered_set<int32_t> Known = SetOf(OwnGroups);
  const std::unordered_set<int32_t> Listed = Known;  // the first's own groups
  std::vector<int32_t> Added;
  for (int32_t N : Groups(ArrayIn(Theirs, "OCGs")))
    if (Known.insert(N).second) Added.push_back(N);
  for (int32_t N : Added) OwnGroupList->Add(Arena.NewIndRef(N, 0));

  // Their groups hidden by default, then each added group in the state it had.
  const std::unordered_set<int32_t> TheirOn = SetOf(Groups(ArrayIn(TheirD, "ON"))),
                                    TheirOff = SetOf(Groups(ArrayIn(TheirD, "OFF")));
  const bool TheyStartOff = BaseStateOff(TheirD), WeStartOff = BaseStateOff(OwnD);
  for (int32_t N : Added) {
    const bool Hidden = TheyStartOff ? !TheirOn.contains(N) : TheirOff.contains(N);
    if (Hidden != WeStartOff) OwnArray(OwnD, Hidden ? "OFF" : "ON")->Add(Arena.NewIndRef(N, 0));
  }

  // The layer panel: the first's order, then the second's (or their groups when either has none).
  TPDFArray* TheirOrder = ArrayIn(TheirD, "Order");
  if (ArrayIn(OwnD, "Order") != nullptr || TheirOrder != nullptr) {
    TPDFArray* Order = ArrayIn(OwnD, "Order");
    if (Order == nullptr) {
      Order = OwnArray(OwnD, "Order");
      for (int32_t N : OwnGroups) Order->Add(Arena.NewIndRef(N, 0));
    }
    if (TheirOrder != nullptr) {
      for (int32_t I = 0; I < TheirOrder->GetCount(); ++I) {
        TPDFObject* E = TheirOrder->GetItem(I);
        // A group the first lists already stays where the first has it.
        if (E == nullptr || E->IsNull() || (E->IsIndRef() && Listed.contains(E->AsIndRef()->RefNumber))) continue;
        Order->Add(Arena.ParseObject(E->WriteToString()));
      }
    } else {
      for (int32_t N : Added) Order->Add(Arena.NewIndRef(N, 0));
    }
  }
  for (const char* Key : {"RBGroups", "Locked"}) {
    TPDFArray* Theirs = ArrayIn(TheirD, Key);
    for (int32_t I = 0; Theirs != nullptr && I < Theirs->GetCount(); ++I)
      if (TPDFObject* E = Theirs->GetItem(I); E != nullptr && !E->IsNull())
        OwnArray(OwnD, Key)->Add(Arena.ParseObject(E->WriteToString()));
  }
  Merged->SetValue("D", OwnD);
  First.Catalog->SetValue("OCProperties", Merged);
  if (First.RootRef != nullptr) First.SetOverride(First.RootRef->RefNumber, First.Catalog);
}

}  // namespace engine
