/*
 * Copies pages from one PDF file to another and merges two streams, reporting results through the
 * facade's error, message and progress fields. Extraction goes through a single cached session,
 * reused while the input's identity and password stay the same, so repeated extractions from one
 * file open it once. Merging works straight on the caller's streams and leaves that cache alone.
 */
#include <new>

#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "engine/core/direct/PageExtraction.h"

namespace engine {

void TBriskPDF::ForgetSession() {
  session_.reset();
  sessionFile_ = TBriskPDFFileIdentity{};
  sessionPassword_.clear();
}

// The returned session stays owned by session_ and lasts only until the next ForgetSession; null
// comes with a nonzero Code.
TPageExtractionSession* TBriskPDF::SessionFor(const std::string& File, const std::string& Password, int32_t& Code) {
  Code = 0;
  const TBriskPDFFileIdentity Id = FileIdentityOf(File);
  if (session_ != nullptr && Id.Size >= 0 && Id == sessionFile_ && Password == sessionPassword_) return session_.get();
  // The old session goes before the new input is tried, so a failed open leaves nothing cached.
  ForgetSession();
  if (Id.Size < 0) {
    Code = bpInputNotReadable;  // missing, a folder, a pipe or a device
    return nullptr;
  }
  auto Session = std::make_unique<TPageExtractionSession>();
  ++extractionOpenings_;
  Code = Session->Open(File, Password);
  if (Code != 0) return nullptr;
  session_ = std::move(Session);
  // Id was taken before the open, so a file replaced in between fails the next comparison and is
  // opened again.
  sessionFile_ = Id;
  sessionPassword_ = Password;
  return session_.get();
}

int32_t TBriskPDF::ExtractFilePages(const std::u16string& InputFileName, const std::string& Password,
                                    const std::u16string& PageRanges, const std::u16string& OutputFileName) {
  return ExtractFilePagesEx(InputFileName, Password, 0, PageRanges, OutputFileName);
}

int32_t TBriskPDF::ExtractFilePagesEx(const std::u16string& InputFileName, const std::string& Password, int32_t Options,
                                      const std::u16string& PageRanges, const std::u16string& OutputFileName) {
  LastError = 0;
  LastProgress = -1;
  ProgressScale = 1.0;
  ProgressOffset = 0;
  ExtractMessage.clear();
  std::string Input, Output;
  LastError = FacadeInputOutputNames(InputFileName, "The input", OutputFileName, Input, Output, ExtractMessage);
  if (LastError != 0) return 0;
  int32_t Code = 0;
  TPageExtractionSession* Session = SessionFor(Input, Password, Code);
  if (Session != nullptr) {
    Code = Session->ExtractPagesToFile(
        FacadeUtf8(PageRanges), Options, Output, [this](int32_t Percent) { DoProgress(Percent); }, &ExtractMessage);
  }
  if (Code == 0) ExtractMessage.clear();
  LastError = Code;
  if (Code != 0) return 0;
  DoProgressDone();
  return 1;
}

int32_t TBriskPDF::MergeStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output) {
  LastError = 0;
  LastProgress = -1;
  ProgressScale = 1.0;
  ProgressOffset = 0;
  // The qualifier is needed: inside this method the plain name finds the member, not the free
  // function.
  const int32_t Code = engine::MergeStreams(First, Second, Output, [this](int32_t Percent) { DoProgress(Percent); });
  LastError = Code;
  return Code == 0 ? 1 : 0;
}

}  // namespace engine
