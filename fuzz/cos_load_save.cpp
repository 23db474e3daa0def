// Loads arbitrary bytes as a document, fetches every object, saves it into memory as a new file and
// loads that again: whatever a file holds, the writer's output must be a file the reader reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"

namespace {

[[noreturn]] void LoadSaveFail(const char* What) {
  std::fprintf(stderr, "cos_load_save: %s\n", What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  objlib::ObjlibLimits().MaxObjectStreamSize = int64_t(1) << 20;
  platform::TMemoryStream File;
  File.Write(Data, static_cast<int32_t>(Size));
  platform::TMemoryStream Out;
  {
    objlib::TvnPDBaseDoc Doc;
    try {
      Doc.LoadFromStream(&File, "");
      objlib::TvnPDXRef* X = Doc.GetReader()->GetXRef();
      int Fetched = 0;
      for (int32_t N : X->GetRowNumbers()) {
        if (Fetched >= 1024) break;
        Doc.FetchObject(N);
        ++Fetched;
      }
      objlib::TvnPDSaveOptions O;
      O.NewFile = true;
      Doc.SetSaveOptions(O);
      Doc.SaveToStream(&Out);
    } catch (const objlib::EFolioplex&) {
      return 0;
    }
    if (Out.Size() > int64_t(64) << 20) LoadSaveFail("the output grew without bound");
  }
  objlib::TvnPDBaseDoc Again;
  try {
    Again.LoadFromStream(&Out, "");
  } catch (const objlib::EFolioplex& E) {
    std::fprintf(stderr, "cos_load_save: the output does not load again: %s\n", E.what());
    std::abort();
  }
  try {
    // A catalog whose page tree could not be read is written with a null Pages: that may raise.
    Again.GetRootDict();
  } catch (const objlib::EFolioplex&) {
  }
  return 0;
}
