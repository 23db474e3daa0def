// Metafile images: an EMF or placeable WMF played into a Form XObject.
#include <cmath>
#include <new>

#include "engine/api/Font.h"
#include "engine/api/Image.h"
#include "engine/api/Metafile.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/objects/Structure.h"
#include "platform/gdi/MetafileImage.h"
#include "platform/rtl/Classes.h"

namespace engine {

// Builds the Form's dictionary, has a player fill its stream from the records, and registers the
// Form last.
bool TPDFImage::LoadFromMetafile(platform::TStream& Stream, int32_t Options) {
  try {
    platform::TMetafile metafile;
    if (!metafile.LoadFromStream(Stream)) return false;
    std::vector<TPDFFont*> noFonts;
    // Without a list from the owner the player gets a local empty one, which outlives Play.
    std::vector<TPDFFont*>* fontList = FontList != nullptr ? FontList : &noFonts;
    TPDFDictionary* dict = Structure->NewDictionary();
    dict->SetValue("Type", Structure->NewName("XObject"));
    dict->SetValue("Subtype", Structure->NewName("Form"));
    dict->SetValue("FormType", Structure->NewNumeric(1));
    const double mmW = metafile.MMWidth(), mmH = metafile.MMHeight();
    // The metafile's size is in hundredths of a millimetre, 2540 to the inch, and becomes whole
    // points: 21000 by 29700 gives 595 by 842.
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
    // The player's options have to be set before Play, which is where the records are drawn.
    player.Enhanced = metafile.Enhanced;
    player.EmbedFonts = Options == 1;
    player.CompressFontFiles = CompressFontFiles;
    player.NoEmbedFontTags = NoEmbedFontTags;
    player.Diagnostics = Diagnostics;
    if (!player.Play(metafile, form)) return false;
    // Reached only after a complete play, so a metafile that failed midway is not registered as an
    // image.
    Register(form);
    Kind = 6;
    return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on to the caller; every other exception counts as an
    // unreadable metafile.
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace engine
