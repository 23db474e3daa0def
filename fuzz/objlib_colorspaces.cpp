// Reads arbitrary bytes as a document and makes a colour space and a function of each of its first
// objects, then converts colours through every space: nesting, cycles, sample tables and lookup
// tables the file describes must stay bounded, and no conversion may reach a null.
#include <cstdint>
#include <cstdlib>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/graphics/Functions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(4) << 20;
  objlib::ObjlibLimits().MaxFunctionSamples = int64_t(1) << 16;
  platform::TMemoryStream File;
  File.Write(Data, static_cast<int32_t>(Size));
  objlib::TvnPDBaseDoc Doc;
  try {
    Doc.LoadFromStream(&File, "");
    for (int32_t N = 1; N <= 32; ++N) {
      objlib::TvnPDBaseObject* Obj = Doc.FetchObject(N);
      if (Obj == nullptr) continue;
      if (auto F = objlib::TvnPDFunction::Parse(Obj)) {
        double In[objlib::kMaxFunctionValues] = {0.25, 0.5, 0.75}, Out[objlib::kMaxFunctionValues] = {};
        F->Transform(In, Out);
        F->Copy();
      }
      auto S = objlib::TvnPDColorSpace::CreateFromObject(Obj, "CS");
      if (!S) continue;
      const int32_t Comps = S->GetNComps();
      if (Comps < 0 || Comps > objlib::kMaxColorComps) std::abort();
      objlib::TvnColor C{};
      S->GetDefaultColor(C);
      double Low[objlib::kMaxColorComps], Range[objlib::kMaxColorComps];
      S->GetDefaultRanges(Low, Range, 255);
      for (int32_t V : {0, 32768, 65536, 1 << 24, -65536}) {
        for (int32_t I = 0; I < Comps; ++I) C[static_cast<size_t>(I)] = V;
        int32_t Gray;
        std::array<int32_t, 3> RGB;
        std::array<int32_t, 4> CMYK;
        S->GetGray(C, Gray);
        S->GetRGB(C, RGB);
        S->GetCMYK(C, CMYK);
      }
      S->Copy();
    }
  } catch (const objlib::EFolioplex&) {
  }
  return 0;
}
