/*
 * Keeps the state that content runs share and decides how much they may do. BeginRender has to run
 * before a render, as it zeroes the counters; operators then ask AffordWork before working, nested
 * content enters through a TNestedRun, and composed surfaces reserve their bytes with a
 * TPDFCompositionHold. A refusal over a limit goes through RecordFailure into LimitOmission and
 * Diagnostics. Colour spaces are reached by integer handles that index Handles, so ClearCaches
 * must blank those entries when it frees the spaces.
 */
#include "engine/render/content/state/RenderView.h"

#include <algorithm>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/images/ImageDecoder.h"
#include "platform/graphics/Graphics.h"

namespace engine {

namespace {

// A handle is this base plus a position in Handles, which leaves 0 free to mean no object.
constexpr int32_t kHandleBase = 0x58000000;

}  // namespace

TPDFRenderView::TPDFRenderView() : ColorManager(pdfbase::TPDFSimpleColorManager::Create()) {
  InitGDIPlusSettings(Settings);
}

TPDFRenderView::~TPDFRenderView() { ClearCaches(); }

void TPDFRenderView::ClearCaches() {
  decoded_.clear();
  // Handles of the freed spaces give no object from here on.
  auto forget = [this](const auto& Spaces) {
    // Entries are blanked, not erased: a handle is a position, so erasing one would make every
    // later handle name the wrong object.
    for (const auto& space : Spaces)
      std::replace(Handles.begin(), Handles.end(), static_cast<void*>(space.get()), static_cast<void*>(nullptr));
  };
  // This must precede the clears below, because it searches for the addresses of spaces that still
  // exist.
  forget(SeparationSpaces);
  forget(LabSpaces);
  forget(DeviceNSpaces);
  forget(IndexedSpaces);
  SeparationSpaces.clear();
  LabSpaces.clear();
  DeviceNSpaces.clear();
  IndexedSpaces.clear();
  // The keys name spaces by handle, and those handles now lead to blanked entries.
  ColorSpaceKeys.clear();
  Patterns.clear();
  PatternBytes = 0;
  ImageCache.clear();
  ImageCacheSize = 0;
}

// Colour spaces, patterns, cached images and ErrorText survive this call. The decoded texts do
// not, so references obtained from DecodedContent end here.
void TPDFRenderView::BeginRender() {
  nestedRuns_ = 0;
  epsImages_ = 0;
  pageWork_ = workAtLastStart_ = 0;
  workSpent_ = false;
  LimitOmission.clear();
  decoded_.clear();
}

// Refused units are not counted, and the first refusal is final: with a budget of 1000 and 990
// spent, 10 more units pass, but a request for 11 sets workSpent_, after which even 1 is refused
// without a second report.
bool TPDFRenderView::AffordWork(int64_t Units, const TPDFObject* Content) {
  if (workSpent_) return false;
  const int64_t budget = EngineLimits().MaxPageWork;
  // Subtracting from the budget avoids overflow with huge Units. SpendWork can push pageWork_ past
  // the budget unchecked; the difference is then negative and the next request fails.
  if (Units <= budget - pageWork_) {
    SpendWork(Units);
    workAtLastStart_ = pageWork_;
    return true;
  }
  workSpent_ = true;
  const std::string what =
      "the page's work passes its budget of " + std::to_string(budget) +
      " units (operators, content text, path segments, pixels painted, glyphs, samples); the rest of the "
      "page is not drawn";
  ReportError("The page's work passes its budget of " + std::to_string(budget) +
              " units; the rest of the page is not drawn");
  RecordFailure(TPDFFailureKind::LimitReached, Content, what);
  return false;
}

TPDFCompositionHold::TPDFCompositionHold(TPDFRenderView& R, int64_t Bytes, const TPDFObject* Content)
    : r_(R), bytes_(std::max<int64_t>(Bytes, 0)) {
  const int64_t limit = EngineLimits().MaxCompositionBytes;
  // Holds that overlap add up: with a limit of 100 and 70 held, 30 more fit and 31 do not. A
  // refused hold adds nothing, and as Held stays false its destructor gives nothing back.
  if (bytes_ <= limit - r_.CompositionBytes) {
    r_.CompositionBytes += bytes_;
    r_.PeakCompositionBytes = std::max(r_.PeakCompositionBytes, r_.CompositionBytes);
    Held = true;
    return;
  }
  r_.RecordFailure(TPDFFailureKind::LimitReached, Content,
                   "a transparency group or soft mask composed inside " + std::to_string(r_.CompositionBytes >> 20) +
                       " MB of others needs " + std::to_string(platform::MegabytesNeeded(bytes_)) +
                       " MB more, above the limit of " + std::to_string(limit >> 20) +
                       " MB for surfaces held at once; it is not drawn");
}

TPDFObject* TPDFRenderView::ResolveObject(TPDFObject* Object) {
  // The hook sees indirect references only; direct objects and nil go to Dereference even when it
  // is assigned.
  if (OnResolveObject && Object != nullptr && Object->IsIndRef()) return OnResolveObject(Object);
  return Dereference(Object);
}

TPDFObject* TPDFRenderView::GetInheritedValue(TPDFDictionary* Dictionary, const std::string& Key) {
  // The shared walk stops at loops and after the reference-chain limit.
  return Dictionary == nullptr ? nullptr : FindInheritedValue(Dictionary, Key);
}

// Registering the same object again returns its first handle. Nil is turned away early, so the
// search cannot match an entry that ClearCaches blanked, and such positions are not reused.
int32_t TPDFRenderView::RegisterObject(void* Object) {
  if (Object == nullptr) return 0;
  auto it = std::find(Handles.begin(), Handles.end(), Object);
  if (it != Handles.end()) return kHandleBase + static_cast<int32_t>(it - Handles.begin());
  Handles.push_back(Object);
  return kHandleBase + static_cast<int32_t>(Handles.size() - 1);
}

void* TPDFRenderView::HandleToObject(int32_t Handle) const {
  // The third object registered has handle 0x58000002: the base bits match and the mask leaves
  // index 2. Nil comes back for a number without those bits, an index past the end or a blanked
  // entry.
  if ((Handle & kHandleBase) != kHandleBase) return nullptr;
  const size_t index = static_cast<size_t>(Handle & 0x7FFFFFF);
  return index < Handles.size() ? Handles[index] : nullptr;
}

void TPDFRenderView::ReportError(const std::string& Text) {
  // The first report is the one that explains the page; later ones follow from it.
  if (ErrorText.empty()) ErrorText = Text;
}

// The returned reference stays valid while nested content adds texts of its own, since an
// unordered_map does not move its elements when it grows. The hooks run only on the first decode
// of a stream, and only when it was reached through a reference.
const std::string& TPDFRenderView::DecodedContent(TPDFStream* Stream, TPDFObject* Reference) {
  auto found = decoded_.find(Stream);
  if (found != decoded_.end()) return found->second;
  std::string data;
  if (Reference != nullptr && OnBeforeDecode) OnBeforeDecode(Stream, Reference);
  Stream->DecodeWith(
      data, [this](TPDFIndRef* Ref) { return ResolveObject(Ref); }, EngineLimits().ContentStreamLimit());
  if (Reference != nullptr && OnAfterDecode) OnAfterDecode(Stream, Reference);
  return decoded_.emplace(Stream, std::move(data)).first->second;
}

void TPDFRenderView::RecordFailure(TPDFFailureKind Kind, const TPDFObject* Object, const std::string& What,
                                   bool Drawn) {
  // The first omission is kept even when Diagnostics is nil, so it must be set before Record,
  // which returns early in that case.
  if (Kind == TPDFFailureKind::LimitReached && !Drawn && LimitOmission.empty()) LimitOmission = What;
  Record(DiagnosticKindOf(Kind), Object, What);
}

void TPDFRenderView::Record(TPDFDiagnosticKind Kind, const TPDFObject* Object, const std::string& What) {
  if (Diagnostics == nullptr) return;
  int32_t number = 0, generation = 0;
  // A reference is named by the numbers it points to, ahead of any number of its own; a direct
  // object without an ID is recorded as 0 0.
  if (Object != nullptr && Object->IsIndRef()) {
    number = static_cast<const TPDFIndRef*>(Object)->RefNumber;
    generation = static_cast<const TPDFIndRef*>(Object)->RefGeneration;
  } else if (Object != nullptr && Object->HasObjectID) {
    number = Object->ObjectNumber;
    generation = Object->Generation;
  }
  Diagnostics->Add(Kind, number, generation, -1, What);
}

// The tests run before anything is changed, so a refused run leaves no trace in the counters or in
// inProgress_. A loop is recorded as LoopCut, not as a limit, and so does not set LimitOmission.
TPDFRenderView::TNestedRun::TNestedRun(TPDFRenderView& R, const void* Key, const TPDFObject* Content) : r_(R) {
  if (Key != nullptr && R.IsContentInProgress(Key)) {
    R.ReportError("Content that invokes itself is not drawn again");
    R.Record(TPDFDiagnosticKind::LoopCut, Content, "content invokes itself; it is not drawn again inside itself");
    return;
  }
  // The interpretation this run starts counts one more level than those running now.
  if (R.nesting_ + 1 > EngineLimits().MaxContentNesting) {
    R.ReportError("Content nested more than " + std::to_string(EngineLimits().MaxContentNesting) +
                  " levels deep is not drawn");
    R.RecordFailure(
        TPDFFailureKind::LimitReached, Content,
        "content nested more than " + std::to_string(EngineLimits().MaxContentNesting) + " levels deep is not drawn");
    return;
  }
  // This is a total for the render, not a depth: leaving a run does not lower nestedRuns_, which
  // stops content that fans out widely without nesting deeply.
  if (R.nestedRuns_ >= EngineLimits().MaxNestedRuns) {
    R.ReportError("More than " + std::to_string(EngineLimits().MaxNestedRuns) +
                  " content runs from content on one page; the rest is not drawn");
    R.RecordFailure(TPDFFailureKind::LimitReached, Content,
                    "more than " + std::to_string(EngineLimits().MaxNestedRuns) +
                        " content runs from content on one page; the rest is not drawn");
    return;
  }
  ++R.nestedRuns_;
  // A nil key is pushed too, so that the destructor can pop one entry for each run entered.
  R.inProgress_.push_back(Key);
  entered_ = true;
}

TPDFRenderView::TNestedRun::~TNestedRun() {
  // Popping the last entry relies on runs ending in the reverse order of their entry, as nested
  // scopes do.
  if (entered_) r_.inProgress_.pop_back();
}

bool TPDFRenderView::IsContentInProgress(const void* Key) const {
  return std::find(inProgress_.begin(), inProgress_.end(), Key) != inProgress_.end();
}

}  // namespace engine
