// The document's fonts: made, set up and kept in its list, which owns them.
#include "engine/api/fonts/Font.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Extra.h"

namespace engine {

namespace {

// Each Add method builds its font under a unique_ptr with a fresh random name, sets it up, and
// only then moves it into the Fonts list. A setup that reports failure returns null, and the
// unique_ptr frees the half-made font, so the list does not see it. The pointer handed back is
// borrowed: the deleter stored with the list entry frees the font.
const char* const kStandardFontNames[14] = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
    "Symbol",      "ZapfDingbats",
};

}  // namespace

TPDFFont* TPDFDocument::AddStandardFont(int32_t Index) {
  if (Index < 0 || Index > 13) return nullptr;
  auto Font = std::make_unique<TPDFFont>(Arena.get(), "BriskPDFF" + NewRandomName());
  Font->CompressFontFile = FontOption == 1;
  // The table counts from 0 and the setup's number from 1: Index 4 passes "Helvetica" with 5.
  Font->SetupStandardFont(kStandardFontNames[Index], Index + 1);
  TPDFFont* Added = Font.release();
  Fonts.emplace_back(Added, [](TPDFFont* F) { delete F; });
  return Added;
}

TPDFFont* TPDFDocument::AddTrueTypeFont(const std::string& FamilyName, bool Embed, bool UseKerning, bool Subset) {
  auto Font = std::make_unique<TPDFFont>(Arena.get(), "BriskPDFF" + NewRandomName());
  Font->CompressFontFile = FontOption == 1;
  // Set before the setup runs, so findings made during it have somewhere to go.
  Font->Diagnostics = &Diagnostics;
  if (!Font->SetupTrueTypeFont(FamilyName, Embed, Subset, UseKerning)) return nullptr;
  TPDFFont* Added = Font.release();
  Fonts.emplace_back(Added, [](TPDFFont* F) { delete F; });
  return Added;
}

TPDFFont* TPDFDocument::AddUnicodeFont(const std::string& Name, const std::u16string& Text, bool Embed) {
  auto Font = std::make_unique<TPDFFont>(Arena.get(), "BriskPDFF" + NewRandomName());
  Font->Diagnostics = &Diagnostics;
  if (!Font->BuildUnicodeFont(Name, Text, Embed, 1, false, 2)) return nullptr;
  TPDFFont* Added = Font.release();
  Fonts.emplace_back(Added, [](TPDFFont* F) { delete F; });
  return Added;
}

}  // namespace engine
