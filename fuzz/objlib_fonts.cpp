// Reads arbitrary bytes as a document and makes a font of each of its first objects that is a
// dictionary, through the model's font factory; then decodes and measures strings in it: every string
// object of the document and a few fixed ones. Encodings, Differences, widths, descriptors, CMaps and
// programs the file describes must stay bounded.
#include <cstdint>
#include <string>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/Font.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(4) << 20;
  platform::TMemoryStream File;
  File.Write(Data, static_cast<int32_t>(Size));
  File.Seek(0, platform::TSeekOrigin::soBeginning);
  objlib::TvnPDDocument Doc;
  try {
    Doc.Open(&File);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  try {
    std::vector<std::string> Texts = {"Hello", std::string("\0\x01\x80\xFF", 4), "\x81\x40\xA4\xA2"};
    for (int32_t N = 1; N <= 32; ++N)
      if (objlib::TvnPDBaseObject* Obj = Doc.GetBaseDoc()->FetchObject(N); Obj != nullptr && Obj->IsString())
        Texts.push_back(static_cast<objlib::TvnPDString*>(Obj)->GetValue());
    for (int32_t N = 1; N <= 32; ++N) {
      objlib::TvnPDDictionary* Dict = objlib::AsDict(Doc.GetBaseDoc()->FetchObject(N));
      auto Font = objlib::TvnPDFont::CreateFont(&Doc, nullptr, Dict, "F1");
      if (!Font) continue;
      for (const std::string& T : Texts)
        for (size_t I = 0; I < T.size();) {
          objlib::TvnCharInfo Info;
          Font->DecodeChar(T, I, Info);
          Font->GetWidth(Info.Code);
          I += static_cast<size_t>(Info.BytesUsed > 0 ? Info.BytesUsed : 1);
        }
      Font->GetWidth(0xFFFFFFFF);
      Font->GetFontFileStream();
      Font->GetToUnicodeData();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
  return 0;
}
