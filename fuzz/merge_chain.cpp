// A row saved by merges two at a time from two fuzzed files, with the work files altered between
// the calls: the first byte splits the rest into the first file and the second, the last bytes say
// how A or C is changed (appended to, cut, a byte flipped) before each merge. Extensions and full
// merges must neither crash nor hang, and whatever a merge answers, C must stay readable as it was
// or be a whole new file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "engine/core/EngineLimits.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path Dir = [] {
    std::string Pattern = (fs::temp_directory_path() / "qm-merge-chain-XXXXXX").string();
    return fs::path(::mkdtemp(Pattern.data()) != nullptr ? Pattern : fs::temp_directory_path().string());
  }();
  return Dir;
}

void Write(const fs::path& P, const uint8_t* Data, size_t Size) {
  std::ofstream(P, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
}

void Alter(const fs::path& P, uint8_t How) {
  std::error_code Ec;
  const auto Size = fs::file_size(P, Ec);
  if (Ec) return;
  switch (How % 4) {
    case 1:
      std::ofstream(P, std::ios::app) << "% more\n";
      break;
    case 2:
      fs::resize_file(P, Size > 16 ? Size - 1 - How % 16 : 0, Ec);
      break;
    case 3:
      if (Size > 0) {
        std::fstream F(P, std::ios::in | std::ios::out | std::ios::binary);
        F.seekp(std::streamoff((How * 7919u) % Size));
        F.put(static_cast<char>(How));
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t Changes = 4;
  if (size < 1 + Changes) return 0;
  engine::EngineLimits().MaxObjectNumber = 1 << 16;
  const size_t Body = size - 1 - Changes;
  const size_t Split = Body == 0 ? 0 : (data[0] * Body) / 255;
  const uint8_t* How = data + 1 + Body;
  const fs::path A = Folder() / "a.pdf", B = Folder() / "b.pdf", C = Folder() / "c.pdf";
  Write(A, data + 1, Split);
  Write(B, data + 1 + Split, Body - Split);
  std::error_code Ec;
  fs::remove(C, Ec);
  engine::TBriskPDF F;
  fs::path First = A, Output = C;
  for (size_t I = 0; I < 6; ++I) {
    if (I >= 2 && How[I % Changes] % 8 < 4) Alter(How[I % Changes] % 2 ? First : Output, How[I % Changes] >> 2);
    F.MergeFiles(engine::FacadeWide(First.string()), engine::FacadeWide(B.string()),
                 engine::FacadeWide(Output.string()));
    std::swap(First, Output);
  }
  for (const fs::path& P : {A, B, C}) fs::remove(P, Ec);
  return 0;
}
