// The document's images: made, loaded and kept in its list, which owns them.
#include <algorithm>

#include "engine/api/images/Image.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Extra.h"

namespace engine {

TPDFImage* TPDFDocument::AddImage(platform::TStream& Stream, int32_t Options, int32_t Tag) {
  auto Image = std::make_unique<TPDFImage>(Arena.get(), &MetafileFonts, "BriskPDFIm" + NewRandomName());
  Image->Tag = Tag;
  Image->CompressFontFiles = FontOption == 1;
  Image->UseJPEG = Options == 2;
  Image->Compression = 1;  // the document writes compressed streams
  Image->Diagnostics = &Diagnostics;
  if (ImageFontOption == 1)
    for (TPDFFont* Font : LastImageFonts)
      if (std::find(MetafileFonts.begin(), MetafileFonts.end(), Font) == MetafileFonts.end())
        MetafileFonts.push_back(Font);
  for (const std::string& Name : NoEmbedFonts)
    Image->NoEmbedFontTags += "<VPLNoEmbedFont>" + Name + "</VPLNoEmbedFont>";
  if (Options == -1 && RenderSettings != nullptr) Image->SetRenderSettings(*RenderSettings);
  if (!Image->LoadFromStream(Stream, Options)) return nullptr;
  // The fonts a metafile image makes stay with the image; the document remembers them for the next.
  LastImageFonts = MetafileFonts;
  TPDFImage* Added = Image.release();
  Images.emplace_back(Added, [](TPDFImage* I) { delete I; });
  return Added;
}

bool TPDFDocument::RemoveImage(TPDFImage* Image) {
  const auto It =
      std::find_if(Images.begin(), Images.end(), [Image](const TPDFOwned<TPDFImage>& I) { return I.get() == Image; });
  if (Image == nullptr || It == Images.end()) return false;
  // The fonts a metafile image made go with it: no list may keep pointing at them.
  for (const auto& Font : Image->Fonts)
    for (std::vector<TPDFFont*>* List : {&MetafileFonts, &LastImageFonts})
      List->erase(std::remove(List->begin(), List->end(), Font.get()), List->end());
  Images.erase(It);
  return true;
}

}  // namespace engine
