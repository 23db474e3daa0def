// MergeFiles and MergeFileAndBytes: a row saved two pages at a time extends the last output but one
// in place (see TMergeChain) instead of rewriting the growing file on every call.
#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "engine/core/direct/MergeChain.h"
#include "engine/core/objects/FileBytes.h"

namespace engine {

int32_t TBriskPDF::MergeFiles(const std::u16string& FirstFileName, const std::u16string& SecondFileName,
                              const std::u16string& OutputFileName) {
  std::string Second, Why;
  // The second name is converted before ChainMerge runs, so a bad one returns with the progress
  // fields still as the previous call left them.
  if (!FacadeFileName(SecondFileName, Second, Why)) {
    MergeMessage = "The second file cannot be opened: " + Why;
    return LastError = bpInputNotReadable, 0;
  }
  return ChainMerge(
      FirstFileName, OutputFileName,
      [&](TMergeChain& Chain, const std::string& First, const std::string& Output, const TPageExtractionProgress& P,
          bool& Extended, std::string* Why) { return Chain.Merge(First, Second, Output, P, Extended, Why); });
}

int32_t TBriskPDF::MergeFileAndBytes(const std::u16string& FirstFileName, std::string_view SecondBytes,
                                     const std::u16string& SecondName, const std::u16string& OutputFileName) {
  // Bytes and Second are locals that the step below captures by reference. That holds because
  // ChainMerge runs the step before it returns; SecondBytes must stay valid just as long.
  TPDFFileBytes Bytes;
  Bytes.AssignBorrowed(SecondBytes);
  TPDFFileBytesStream Second(Bytes);
  const std::string Name = FacadeUtf8(SecondName);
  return ChainMerge(
      FirstFileName, OutputFileName,
      [&](TMergeChain& Chain, const std::string& First, const std::string& Output, const TPageExtractionProgress& P,
          bool& Extended, std::string* Why) { return Chain.Merge(First, Second, Name, Output, P, Extended, Why); });
}

// The common frame of both merges: it resets the call's state, checks the names, runs Step and
// books the result. Step differs only in where the second document comes from.
int32_t TBriskPDF::ChainMerge(const std::u16string& FirstFileName, const std::u16string& OutputFileName,
                              const TChainStep& Step) {
  LastError = 0;
  LastProgress = -1;
  ProgressScale = 1.0;
  ProgressOffset = 0;
  MergeMessage.clear();
  std::string First, Output;
  LastError = FacadeInputOutputNames(FirstFileName, "The first file", OutputFileName, First, Output, MergeMessage);
  if (LastError != 0) return 0;
  // The last extraction's input may be the file replaced here.
  if (sessionFile_.Path == Output) ForgetSession();
  // The chain is made at the first merge and kept between calls, since what it knows of earlier
  // outputs is what lets a later call extend one.
  if (chain_ == nullptr) chain_ = std::make_unique<TMergeChain>();
  bool Extended = false;
  const int32_t Code = Step(
      *chain_, First, Output, [this](int32_t Percent) { DoProgress(Percent); }, Extended, &MergeMessage);
  // Zero is success. On any other code the counters below stay untouched and the done signal is
  // not sent.
  LastError = Code;
  if (Code != 0) return 0;
  (Extended ? mergesExtended_ : mergesFull_)++;
  mergeBytes_ += chain_->LastBytesWritten();
  DoProgressDone();
  return 1;
}

}  // namespace engine
