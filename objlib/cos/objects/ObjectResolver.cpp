#include "objlib/cos/objects/ObjectResolver.h"

#include <algorithm>
#include <string_view>

namespace objlib {

namespace {

constexpr std::string_view kEndStream = "endstream";
constexpr int32_t kSearchBlock = 1 << 20;

}  // namespace

int64_t TvnPDObjectResolver::EndStreamAfter(platform::TStream& File, int64_t From) {
  const int64_t Size = File.Size();
  if (endStreamsOf_ != &File || endStreamsSize_ != Size) {
    // One pass over the file answers every stream of it: a search of its own for each stream with
    // no Length would read the file again for each of them.
    endStreams_.clear();
    const int64_t Was = File.Position();
    std::string Block;
    int64_t At = 0;  // file position of Block[0]
    std::string Chunk(static_cast<size_t>(kSearchBlock), '\0');
    File.Seek(0, platform::TSeekOrigin::soBeginning);
    for (;;) {
      const int32_t Got = std::max(0, File.Read(Chunk.data(), kSearchBlock));
      if (Got == 0) break;
      Block.append(Chunk.data(), static_cast<size_t>(Got));
      for (size_t P = Block.find(kEndStream); P != std::string::npos; P = Block.find(kEndStream, P + 1))
        endStreams_.push_back(At + static_cast<int64_t>(P));
      // The bytes that may begin a keyword the next block ends.
      const size_t Keep = std::min(Block.size(), kEndStream.size() - 1);
      At += static_cast<int64_t>(Block.size() - Keep);
      Block.erase(0, Block.size() - Keep);
    }
    File.Seek(Was, platform::TSeekOrigin::soBeginning);
    endStreamsOf_ = &File;
    endStreamsSize_ = Size;
  }
  const auto It = std::lower_bound(endStreams_.begin(), endStreams_.end(), From);
  return It == endStreams_.end() ? -1 : *It;
}

}  // namespace objlib
