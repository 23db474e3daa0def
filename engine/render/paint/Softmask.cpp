/*
 * Turns a soft-mask dictionary into a mask kind, backdrop numbers and an optional transfer
 * function. Load follows references in BC and TR through OnResolve, so that is set first;
 * GetBackdrop and ApplyTransfer then read what Load kept.
 */
#include "engine/render/paint/Softmask.h"

namespace engine {

TVPLSoftmask::~TVPLSoftmask() = default;

TPDFObject* TVPLSoftmask::ResolveReference(TPDFObject* Obj) const { return Dereference(Obj, OnResolve); }

void TVPLSoftmask::Load(TPDFDictionary* Dict) {
  Dictionary = Dict;
  // Cleared before the null test, so a null dictionary leaves kind 0 with no backdrop or transfer
  // from an earlier Load.
  Kind = 0;
  Backdrop.clear();
  Transfer.reset();
  if (Dict == nullptr) return;
  // S is taken as written: a reference to a name is no mask kind.
  if (TPDFObject* s = Dict->GetValue("S"); s != nullptr && s->IsName() && s->AsName()->Text == "Luminosity") Kind = 1;
  if (Kind == 1) {
    if (TPDFObject* bc = ResolveReference(Dict->GetValue("BC")); bc != nullptr && bc->IsArray()) {
      TPDFArray* arr = bc->AsArray();
      // Zeros first, so a non-numeric item keeps its place: [0.5 /X 1] gives 0.5, 0, 1.
      Backdrop.assign(size_t(arr->GetCount()), 0.0);
      for (int32_t i = 0; i < arr->GetCount(); ++i)
        if (TPDFObject* v = ResolveReference(arr->GetItem(i)); v != nullptr && v->IsNumeric())
          Backdrop[size_t(i)] = v->AsNumeric()->Value;
    }
  }
  TPDFObject* tr = ResolveReference(Dict->GetValue("TR"));
  // A name such as /Identity fails this test, leaving Transfer null.
  if (tr != nullptr && (tr->IsDictionary() || tr->IsStream())) {
    std::unique_ptr<pdfbase::TPDFFunction> f = CreatePDFFunction(tr, OnResolve);
    if (f && f->InputCount == 1 && f->OutputCount == 1) Transfer = std::move(f);
  }
}

double TVPLSoftmask::GetBackdrop(int32_t Index) const {
  return Index >= 0 && size_t(Index) < Backdrop.size() ? Backdrop[size_t(Index)] : 0.0;
}

double TVPLSoftmask::ApplyTransfer(const pdfbase::TPDFDoubleArray& Input) {
  if (!Transfer) return Input.empty() ? 0.0 : Input[0];
  Transfer->Evaluate(Input, outputs_);
  return outputs_.empty() ? 0.0 : outputs_[0];
}

}  // namespace engine
