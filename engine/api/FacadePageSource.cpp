/*
 * Forwards each call to one extraction session owned by the source, and hands its result codes
 * back untranslated. The session type is only declared in the header, so code using the source
 * does not depend on the extraction engine's definitions. Opening comes first, then extraction,
 * with any shares handed over before the open.
 */
#include "engine/api/FacadePageSource.h"

#include "engine/core/direct/PageExtraction.h"

namespace engine {

// Since codes pass through unchanged, renumbering one of these three in the engine stops the build
// here instead of giving callers a wrong code.
static_assert(pxInputNotOpened == 401 && pxInputNotRead == 409 && pxNoPageSelected == 412,
              "the source answers the facade's codes");

// The session exists from construction, still unopened, which is why the methods below use
// session_ without a null check.
TBriskPDFPageSource::TBriskPDFPageSource() : session_(std::make_unique<TPageExtractionSession>()) {}

// Defaulted here, where TPageExtractionSession is complete; unique_ptr could not delete it from
// the header's forward declaration.
TBriskPDFPageSource::~TBriskPDFPageSource() = default;

int32_t TBriskPDFPageSource::Open(const std::string& FileName, const std::string& Password, std::string* Why) {
  return session_->Open(FileName, Password, Why);
}

int32_t TBriskPDFPageSource::Open(platform::TStream& Input, const std::string& Password, const std::string& Name,
                                  std::string* Why) {
  return session_->Open(Input, Password, Name, Why);
}

bool TBriskPDFPageSource::IsOpen() const { return session_->IsOpen(); }

bool TBriskPDFPageSource::IsEncrypted() const { return session_->IsEncrypted(); }

bool TBriskPDFPageSource::HasNamedDestinations() { return session_->HasNamedDestinations(); }

int32_t TBriskPDFPageSource::GetPageCount() { return session_->GetPageCount(); }

int32_t TBriskPDFPageSource::PagesLeftOut(std::vector<int32_t>* Objects) { return session_->PagesLeftOut(Objects); }

std::shared_ptr<TSmartPDFSharedDestinations> TBriskPDFPageSource::NewSharedDestinations() {
  return TPageExtractionSession::NewShared();
}

std::shared_ptr<TSmartPDFSharedObjectStreams> TBriskPDFPageSource::NewSharedObjectStreams() {
  return TPageExtractionSession::NewSharedObjectStreams();
}

void TBriskPDFPageSource::ShareDestinations(std::shared_ptr<TSmartPDFSharedDestinations> Shared) {
  session_->Share(std::move(Shared));
}

void TBriskPDFPageSource::ShareObjectStreams(std::shared_ptr<TSmartPDFSharedObjectStreams> Shared) {
  session_->ShareObjectStreams(std::move(Shared));
}

void TBriskPDFPageSource::DecodeObjectStreams(int32_t Part, int32_t Parts) {
  session_->DecodeObjectStreams(Part, Parts);
}

int32_t TBriskPDFPageSource::ExtractPages(const std::string& PageRanges, int32_t Options, platform::TStream& Output,
                                          std::string* Why) {
  // The null stands where ExtractFilePagesEx passes its progress callback, so extraction through a
  // source reports no progress.
  return session_->ExtractPages(PageRanges, Options, Output, nullptr, Why);
}

int32_t TBriskPDFPageSource::ExtractPagesToDraw(const std::string& PageRanges, platform::TStream& Output,
                                                std::string* Why) {
  return session_->ExtractPagesToDraw(PageRanges, Output, Why);
}

int32_t TBriskPDFPageSource::SourceNumber(int32_t Number) const { return session_->SourceNumber(Number); }

}  // namespace engine
