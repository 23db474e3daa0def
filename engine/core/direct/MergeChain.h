// Merges that save a row of pages two at a time: MergeFiles(A, B, C) called again and again, the
// output becoming the next A and the old A the next C. Rewriting the growing file each time costs
// time square in the pages; the chain remembers its last two outputs and, when A is the last and
// C the one before, both unchanged on disk, extends C in place instead: the objects A holds beyond
// C are copied byte for byte, B's objects follow, then the page-tree nodes and the form that
// changed and one cross-reference section whose Prev is C's. Anything else runs the full merge
// and starts the record again.
//
// The tree the extensions grow keeps at most 32 kids in every node it writes; a failed extension
// cuts C back to its former length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/direct/PageExtraction.h"

namespace engine {

class TMergeChain {
 public:
  static constexpr int32_t MaxKids = 32;

  TMergeChain();
  ~TMergeChain();
  TMergeChain(const TMergeChain&) = delete;
  TMergeChain& operator=(const TMergeChain&) = delete;

  // MergeFiles(First, Second, Output) with its codes; Extended tells whether Output was extended.
  int32_t Merge(const std::string& First, const std::string& Second, const std::string& Output,
                const TPageExtractionProgress& OnProgress, bool& Extended, std::string* Why = nullptr);
  // The same with the second input read from Second, which the call does not change and which is
  // none of the chain's files (SecondName names it in messages; empty: "the input"). A row held in
  // memory is saved so without writing each page to a work file first.
  int32_t Merge(const std::string& First, platform::TStream& Second, const std::string& SecondName,
                const std::string& Output, const TPageExtractionProgress& OnProgress, bool& Extended,
                std::string* Why = nullptr);
  // The next merge is a full one.
  void Forget();
  // Bytes the last merge wrote (the whole output, or what an extension appended).
  int64_t LastBytesWritten() const { return lastBytes_; }

 private:
  struct TState;
  // Second names the second input, which SecondStream holds when it is not null.
  int32_t Run(const std::string& First, platform::TStream* SecondStream, const std::string& Second,
              const std::string& Output, const TPageExtractionProgress& OnProgress, bool& Extended, std::string* Why);
  int32_t Extend(const std::string& First, platform::TStream* SecondStream, const std::string& Second,
                 const std::string& Output, const TPageExtractionProgress& OnProgress, std::string* Why, bool& Refused);
  std::unique_ptr<TState> state_;
  int64_t lastBytes_ = 0;
};

}  // namespace engine
