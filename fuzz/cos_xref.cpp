// Reads arbitrary bytes as a file's cross-reference sections (tables, streams, object streams,
// Prev and XRefStm chains) and fetches every row they give. Limits are lowered so that the object
// stream and nesting limits are reached cheaply; a fetch must never read past the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  objlib::ObjlibLimits().MaxObjectStreamSize = int64_t(1) << 20;
  platform::TMemoryStream File;
  File.Write(Data, static_cast<int32_t>(Size));
  objlib::TvnPDBaseDoc Doc;
  try {
    Doc.LoadFromStream(&File, "");
  } catch (const objlib::EFolioplex&) {
    return 0;
  }
  objlib::TvnPDXRef* X = Doc.GetReader()->GetXRef();
  if (X->GetRowCount() > Size + 16) {
    std::fprintf(stderr, "cos_xref: %zu rows from %zu bytes\n", X->GetRowCount(), Size);
    std::abort();
  }
  int Fetched = 0;
  for (int32_t N : X->GetRowNumbers()) {
    if (Fetched >= 4096) break;
    Doc.FetchObject(N);
    ++Fetched;
  }
  return 0;
}
