// Metafile images: an EMF or placeable WMF played into a Form XObject.
#include <cmath>
#include <new>

#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

// Options of -1 gives a bitmap; any other value plays the records into a Form, with EmbedFonts set
// only for 1. The form is registered only once Play succeeds, but Width and Height have changed by
// then.
bool TPDFImage::LoadFromMetafile(platform::TStream& Stream, int32_t Options) {
  try {
    platform::TMetafile metafile;
    if (!metafile.LoadFromStream(Stream)) return false;
    if (Options == -1) return RasteriseMetafile(Stream, metafile);
    std::vector<TPDFFont*> noFonts;
    // Without a shared font list the player gets an empty local one, declared before the player so
    // that it outlives it.
    std::vector<TPDFFont*>* fontList = FontList != nullptr ? FontList : &noFonts;
    TPDFDictionary* dict = Structure->NewDictionary();
    dict->SetValue("Type", Structure->NewName("XObject"));
    dict->SetValue("Subtype", Structure->NewName("Form"));
    dict->SetValue("FormType", Structure->NewNumeric(1));
    const double mmW = metafile.MMWidth(), mmH = metafile.MMHeight();
    // Metafile sizes are in hundredths of a millimetre, 2540 to the inch. A picture of 5080 by
    // 2540 becomes 144 by 72 points, with a BBox of 2 by 1.
    Width = int32_t(std::lround(mmW * 72 / 2540));
    Height = int32_t(std::lround(mmH * 72 / 2540));
    // The shorter side is 1: the painter scales the Form uniformly by the smaller placement side.
    if (mmH > mmW)
      dict->SetValue("BBox", Structure->NewNumberArray({0, 0, 1, mmH / mmW}));
    else
      dict->SetValue("BBox", Structure->NewNumberArray({0, 0, mmW / mmH, 1}));
    dict->SetValue("Matrix", Structure->NewNumberArray({1, 0, 0, 1, 0, 0}));
    TPDFStream* form = Structure->NewStreamWith("", dict);
    TPDFMetafile player(Structure, fontList, &Fonts, &Images, &GraphicStates, &Patterns);
    player.Enhanced = metafile.Enhanced;
    player.EmbedFonts = Options == 1;
    player.CompressFontFiles = CompressFontFiles;
    player.NoEmbedFontTags = NoEmbedFontTags;
    player.Diagnostics = Diagnostics;
    if (!player.Play(metafile, form)) return false;
    MetafileRecords = player.RecordCount;
    MetafileSkipped = player.SkippedCount;
    Register(form);
    Kind = 6;
    return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on to the caller, while any other exception counts as a
    // picture that could not be loaded.
    throw;
  } catch (...) {
    return false;
  }
}

bool TPDFImage::RasteriseMetafile(platform::TStream& Stream, const platform::TMetafile& Metafile) {
  // The picture is played into a Form on a scratch page of its pixel size, which the renderer
  // draws at 72 dpi: one pixel a point.
  const int64_t w = std::max(Metafile.Width(), 1), h = std::max(Metafile.Height(), 1);
  // Both factors are 64-bit, so 100000 by 100000 is compared as 10000000000 instead of overflowing
  // 32 bits.
  if (w * h > EngineLimits().MaxImagePixels) return false;
  TPDFDocument scratch;
  scratch.NewDocument();
  scratch.PageTree->FindPage(1)->SetValue("MediaBox", scratch.Arena->NewNumberArray({0, 0, double(w), double(h)}));
  scratch.PageTree->SelectPage(1);
  // LoadFromMetafile has already read the stream, so it is rewound to be loaded again. The 0
  // passed next differs from -1, the value that selects rasterising there.
  Stream.SetPosition(0);
  TPDFImage* form = scratch.AddImage(Stream, 0);
  if (form == nullptr) return false;
  scratch.PageTree->AddImageResource(form);
  scratch.PageTree->Painter->DrawImage(form, 0, double(h), double(w), double(h));
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  // RenderSettings, when set, replaces the defaults as a whole.
  if (RenderSettings) settings = *RenderSettings;
  const std::vector<TPDFOCGState> states;
  std::unique_ptr<TPDFRenderer> renderer = scratch.PageTree->RenderPage(1, 0, states, 1, settings, 72);
  if (!renderer || renderer->WorkBitmap->Empty()) return false;
  if (!WriteBitmapCompressed(*renderer->WorkBitmap, false)) return false;
  // Resolution is pixels divided by inches: 300 pixels over 2540 units give 300. The test keeps a
  // picture without a physical size from dividing by zero.
  if (Metafile.MMWidth() > 0 && Metafile.MMHeight() > 0) {
    XResolution = int32_t(std::lround(renderer->WorkBitmap->Width() / (Metafile.MMWidth() / 2540.0)));
    YResolution = int32_t(std::lround(renderer->WorkBitmap->Height() / (Metafile.MMHeight() / 2540.0)));
  }
  // The same kind that LoadFromBitmap gives a bitmap without a TIFF page.
  Kind = 2;
  return true;
}

}  // namespace engine
