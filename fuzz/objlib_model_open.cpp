// Opens arbitrary bytes as an object-level document model, walks every page (boxes, rotation and
// the resources it inherits, with their colour spaces), the outline with its actions and
// destinations and the information, and saves into memory: whatever the file holds, the walk ends
// and nothing is touched after free.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/annotations/Outline.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  objlib::ObjlibLimits().MaxObjectStreamSize = int64_t(1) << 20;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(4) << 20;
  objlib::ObjlibLimits().MaxFunctionSamples = int64_t(1) << 16;
  platform::TMemoryStream File;
  File.Write(Data, static_cast<int32_t>(Size));
  File.Seek(0, platform::TSeekOrigin::soBeginning);
  objlib::TvnPDDocument Doc;
  try {
    Doc.Open(&File);
    const int32_t Count = Doc.GetPageCount();
    for (int32_t N = 1; N <= Count && N <= 256; ++N) {
      objlib::TvnPDPage* P = Doc.GetPage(N);
      try {
        P->GetWidth();
        P->TransformY(1);
      } catch (const objlib::ExBadPage&) {
      }
      P->GetRotate();
      if (objlib::TvnPDResource* R = P->FindResources()) {
        R->GetExtGState("GS0");
        R->GetXObject("Im0");
        // Every colour space of the page converts its default colour through its bases and tints.
        for (const auto& S : R->GetColorSpaces()) {
          objlib::TvnColor C{};
          S->GetDefaultColor(C);
          std::array<int32_t, 3> RGB{};
          S->GetRGB(C, RGB);
        }
      }
    }
    if (Doc.GetPage(Count + 1) != nullptr) std::abort();
    objlib::TvnPDDocInfo& I = *Doc.GetDocInfo();
    I.GetTitle();
    I.GetCreationDate();
    Doc.GetPageLayout();
    Doc.GetViewerPreferences()->GetHideToolbar();
    int Items = 0;
    objlib::TvnPDBookmark* Root = Doc.GetCatalog()->FindOutlines();
    objlib::TvnPDBookmark* B = Root != nullptr ? Root->GetFirstChild() : nullptr;
    while (B != nullptr) {
      if (++Items > 100000) {
        std::fprintf(stderr, "objlib_model_open: the outline walk does not end\n");
        std::abort();
      }
      B->GetTitle();
      if (objlib::TvnPDDestination* D = B->GetDestination()) D->GetPageNumber(), D->GetRect();
      if (objlib::TvnPDAction* A = B->GetAction()) {
        A->GetActionType();
        if (objlib::TvnPDDestination* D = A->GetDestination()) D->GetPageNumber();
      }
      objlib::TvnPDBookmark* Next = B->GetFirstChild();
      while (Next == nullptr && B != nullptr) {
        Next = B->GetNext();
        if (Next == nullptr) B = B->GetParentBookmark();
      }
      B = Next;
    }
    if (Count >= 1) Doc.InsertPage(1, objlib::TvnPDRect(0, 0, 100, 100));
    if (Count >= 2) Doc.DeletePage(Count);
    platform::TMemoryStream Out;
    Doc.SaveToStream(&Out);
    if (Out.Size() > int64_t(64) << 20) std::abort();
    Doc.GetPageCount();
  } catch (const objlib::EFolioplex&) {
  }
  return 0;
}
