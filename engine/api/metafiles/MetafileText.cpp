// The metafile player's text records.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/api/fonts/Font.h"
#include "engine/api/metafiles/Metafile.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/win32/locale/CodePages.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

namespace {

// Hebrew runs of a wide text are put into visual order, numbers inside them kept as they read.
void ReorderHebrew(std::u16string& Text, std::vector<double>& Advances) {
  // The range is U+0591 to U+05F4; text without such a character is left exactly as it came.
  if (std::none_of(Text.begin(), Text.end(), [](char16_t c) { return c >= 1425 && c <= 1524; })) return;
  // Character and advance travel in one item, so a swap keeps each width with its character.
  struct TCharData {
    char16_t Char;
    char Kind;
    double Advance;
  };
  std::vector<TCharData> d;
  bool seenRight = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    char kind;
    if (c >= 1425 && c <= 1524) {
      kind = 'R';
      seenRight = true;
    } else if (c == 32) {
      kind = ' ';
    } else if (seenRight) {
      // Once a Hebrew character has been seen, digits and letters are 'N', which keeps their
      // reading order, and punctuation counts as a space.
      kind = (c >= 48 && c <= 57) ? 'N' : (c >= 33 && c <= 64) ? ' ' : 'N';
    } else {
      kind = 'L';
    }
    d.push_back({c, kind, i < Advances.size() ? Advances[i] : 0});
  }
  // A comma, slash or full stop before an 'N' joins it, so in 12.5 all four characters are
  // reversed as one unit and come out intact.
  for (size_t i = 0; i + 1 < d.size(); ++i)
    if ((d[i].Char == ',' || d[i].Char == '/' || d[i].Char == '.') && d[i + 1].Kind == 'N') d[i].Kind = 'N';
  const auto reverseRuns = [&d](char Kind, bool Mirror) {
    for (size_t i = 0; i < d.size();) {
      if (d[i].Kind != Kind) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < d.size() && d[j].Kind == Kind) ++j;
      for (size_t a = i, b = j - 1; a < b; ++a, --b) {
        std::swap(d[a], d[b]);
        // Reversing a run turns the sides round, so brackets are exchanged to keep facing their
        // contents.
        if (Mirror)
          for (TCharData* e : {&d[a], &d[b]}) e->Char = e->Char == '(' ? ')' : e->Char == ')' ? '(' : e->Char;
      }
      i = j;
    }
  };
  // Number runs are reversed on their own first, and the reversal of the whole right-to-left run
  // below turns them back. With Hebrew letters A and B, "AB 12" becomes "AB 21" and then "12 BA".
  reverseRuns('N', false);
  // From the first Hebrew character on, everything joins the right-to-left run. 'L' is given just
  // to characters before it, so the run reaches the end of the text.
  bool rtl = false;
  for (TCharData& e : d) {
    if (e.Kind == 'R') rtl = true;
    if (e.Kind == 'L') rtl = false;
    if (rtl) e.Kind = 'R';
  }
  reverseRuns('R', true);
  for (size_t i = 0; i < d.size(); ++i) {
    Text[i] = d[i].Char;
    if (i < Advances.size()) Advances[i] = d[i].Advance;
  }
}

}  // namespace

// The common last step of the text records: it picks colours and render mode, works out the
// baseline start from the alignment flags, draws the run and moves the current position if asked.
// Advances must be empty or match Text one to one; the callers clear them otherwise.
void TPDFMetafile::OutputText(int32_t X, int32_t Y, std::u16string Text, std::vector<double> Advances,
                              bool UseDeviceMapping) {
  // The path case below may replace the text colour with the brush colour, so the old setting is
  // put back at the end.
  const std::string savedText = Painter->TextColorText;
  if (!Text.empty()) {
    int32_t mode = 0;
    // These are PDF text render modes: 0 fills, 1 strokes, and 2 fills and then strokes. In mode 2
    // the inside takes the brush colour, as a filled path would.
    if (PathMode && StrokeEnabled && FillEnabled) {
      mode = 2;
      Painter->SetTextColor((BrushColor & 0xFF) / 255.0, ((BrushColor >> 8) & 0xFF) / 255.0,
                            ((BrushColor >> 16) & 0xFF) / 255.0);
    } else if (PathMode && StrokeEnabled) {
      mode = 1;
    }
    // TextRenderMode mirrors what the content last set, so the operator is written just when it
    // changes.
    if (mode != TextRenderMode) {
      TextRenderMode = mode;
      Painter->SetTextRenderMode(mode);
    }
    if (Painter->Font != nullptr) {
      if (BackgroundMode == 2) {
        Painter->Highlight = 1;
        Painter->SetHighlightColor((BackgroundColor & 0xFF) / 255.0, ((BackgroundColor >> 8) & 0xFF) / 255.0,
                                   ((BackgroundColor >> 16) & 0xFF) / 255.0);
      } else {
        SetPainterFill(BrushColor);
        Painter->Highlight = 0;
      }
    }
    Painter->Decoration = Underline ? 1 : 0;
    int32_t a = TextAlign;
    // Bit 1 asks for drawing at the current position, and the record's own coordinates are then
    // ignored.
    if (a & 1) {
      X = CurrentLogicalX;
      Y = CurrentLogicalY;
    }
    // Centre is 6 and contains the bit of right alignment, 2, so it has to be tested first.
    if ((a & 6) == 6) {
      Painter->Alignment = 1;
      a &= ~6;
    } else if ((a & 2) == 2) {
      Painter->Alignment = 2;
      a &= ~2;
    } else {
      Painter->Alignment = 0;
    }
    double px = UseDeviceMapping ? DeviceX(X, Y) : MapX(X, Y), py = UseDeviceMapping ? DeviceY(X, Y) : MapY(X, Y);
    const double t = Escapement / 10.0 * std::numbers::pi / 180.0;
    // Unless the flags say baseline (24), the point marks the text's top or bottom and is moved to
    // the baseline, across the writing direction. With Escapement 0, py drops by b; with 900,
    // which is 90 degrees, px moves right by b. This replaces the device mapping chosen above,
    // which therefore matters for baseline text alone.
    if ((a & 24) != 24) {
      const double b = (a & 8) ? Painter->GetFontBoxValue(4) : Painter->GetTextAscent();
      px = MapX(X, Y) + b * std::sin(t);
      py = MapY(X, Y) - b * std::cos(t);
    }
    Painter->SetHorizontalScaling(WidthScale);
    Painter->DrawTextRun(Text, px, py, Escapement, Advances);
    // The marks are used when PlayToContent finishes the fonts.
    if (Painter->Font != nullptr && Painter->Font->TrackUsed) Painter->Font->MarkUsedCharacters(Text);
    if (TextAlign & 1) {
      // The clamp keeps the width within range of the integer cast, and the 64-bit sum is clamped
      // again to 32 bits. X = 100 and a width of 42.4 give 142.
      const double w = std::nearbyint(std::clamp(Painter->GetTextWidth(Text), -1e9, 1e9));
      CurrentLogicalX = int32_t(std::clamp<int64_t>(int64_t(X) + int64_t(w), INT32_MIN, INT32_MAX));
      CurrentLogicalY = Y;
      CurrentX = MapX(X, Y);
      CurrentY = MapY(X, Y);
    }
  }
  Painter->RestoreTextColorText(savedText);
}

std::u16string TPDFMetafile::WidenText(const std::string& Bytes) const {
  // Charsets 0 and 1, ANSI and default, are read as code page 1252.
  const uint32_t codePage = Charset <= 1 ? 1252 : gdi::CharsetCodePage(uint8_t(Charset));
  std::u16string out(Bytes.size() + 1, u'\0');
  if (Bytes.empty()) return std::u16string();
  const int32_t n = platform::win32::MultiByteToWideChar(codePage, 0, Bytes.data(), int32_t(Bytes.size()), out.data(),
                                                         int32_t(out.size()));
  // When the conversion fails, each byte becomes the character of the same number, so the text is
  // still drawn.
  if (n <= 0) {
    out.clear();
    for (unsigned char c : Bytes) out.push_back(char16_t(c));
    return out;
  }
  out.resize(size_t(n));
  return out;
}

// Glyphs without a character are dropped, and without a font that is all of them. The result can
// be shorter than the input, which is why callers compare lengths before using advances.
std::u16string TPDFMetafile::GlyphsToText(const std::u16string& Glyphs) const {
  std::u16string out;
  for (char16_t g : Glyphs) {
    const uint16_t c = CurrentFont != nullptr ? CurrentFont->GlyphToChar(g) : 0xFFFF;
    if (c != 0xFFFF) out.push_back(char16_t(c));
  }
  return out;
}

// With a stride of 8, the record holds x and y steps in pairs, and just the x step is read.
std::vector<double> TPDFMetafile::ReadAdvances(const TEmfRecord& R, size_t Offset, uint32_t Count,
                                               size_t Stride) const {
  std::vector<double> a;
  NeedItems(R, Offset, Count, Stride);
  a.reserve(Count);
  for (uint32_t k = 0; k < Count; ++k) a.push_back(ScaleWidth(I32(R, Offset + Stride * k)));
  return a;
}

void TPDFMetafile::SelectDefaultFont() {
  if (CurrentFont == nullptr) SelectNamedFont("MS Sans Serif", false, 8, false);
}

void TPDFMetafile::PlayTextColor(const TEmfRecord& R) {
  const uint32_t c = ColorOf(U32(R, 8));
  Painter->SetTextColor((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
  TextColor = c;
  // A selected pattern needs one version for each text colour it is used with; WriteResources
  // writes them later. A colour already in the list is not added again, so earlier ones keep their
  // index.
  if (!SelectedPatternName.empty())
    for (const auto& P : *PatternList)
      if (P && P->Name == SelectedPatternName &&
          std::find(P->Colors.begin(), P->Colors.end(), int32_t(c)) == P->Colors.end())
        P->Colors.push_back(int32_t(c));
}

// The option bits are GDI's: 2 fills the rectangle, 4 clips to it, 16 says the string holds glyph
// numbers, and 0x2000 says the advances are x and y pairs.
void TPDFMetafile::PlayExtTextOut(const TEmfRecord& R) {
  const bool wide = R.Type == gdi::EMR_EXTTEXTOUTW;
  const int32_t x = I32(R, gdi::emrtext::Reference), y = I32(R, gdi::emrtext::Reference + 4);
  const uint32_t count = U32(R, gdi::emrtext::Count), offString = U32(R, gdi::emrtext::StringOffset);
  uint32_t options = U32(R, gdi::emrtext::Options);
  const int32_t l = I32(R, gdi::emrtext::Rectangle), t = I32(R, gdi::emrtext::Rectangle + 4),
                r = I32(R, gdi::emrtext::Rectangle + 8), b = I32(R, gdi::emrtext::Rectangle + 12);
  const uint32_t offDx = U32(R, gdi::emrtext::AdvanceOffset);
  // The single-byte branch below reads R.Bytes.Data directly and depends on this check.
  if (count > 0) NeedItems(R, offString, count, wide ? 2 : 1);
  // GDI font heights may be negative, where the sign tells character height from cell height, so
  // the size uses the absolute value.
  if (CurrentFont != nullptr) Painter->SetFont(CurrentFont, std::fabs(ScaleWidth(std::nearbyint(FontHeight))));
  // A rectangle that begins exactly at the reference point selects the device mapping in
  // OutputText; a wide record also needs both coordinates to be other than 0.
  const bool device = l == x && t == y && (!wide || (x != 0 && y != 0));
  if (options & 2) {
    SetPainterFill(BackgroundColor);
    Painter->DrawRectangle(true, false, MapX(l, t), MapY(l, t), ScaleWidth(double(r) - l), ScaleHeight(double(b) - t));
    // Shapes use the same painter fill, so the brush colour is put back.
    SetPainterFill(BrushColor);
  }
  // Clears the other bits after the background has been painted: 0x1014 becomes 0x1000, so neither
  // the clipping nor the glyph lookup below takes place.
  if (wide && (options & 0x1000)) options = 0x1000;
  if (options & 4) {
    Painter->SaveGraphicsState();
    // The clip reaches one unit past the right and bottom edges.
    const double r1 = double(r) + 1, b1 = double(b) + 1;
    Painter->MoveTo(MapX(l, t), MapY(l, t));
    Painter->LineTo(MapX(r1, t), MapY(r1, t));
    Painter->LineTo(MapX(r1, b1), MapY(r1, b1));
    Painter->LineTo(MapX(l, b1), MapY(l, b1));
    Painter->ClosePath();
    Painter->Clip();
  }
  if (count > 0) {
    SelectDefaultFont();
    // Repeated because the line above may just have selected a font.
    if (CurrentFont != nullptr) Painter->SetFont(CurrentFont, std::fabs(ScaleWidth(std::nearbyint(FontHeight))));
    std::vector<double> adv;
    if (offDx != 0 && (wide || Enhanced)) adv = ReadAdvances(R, offDx, count, (options & 0x2000) ? 8 : 4);
    std::u16string text;
    if (wide) {
      for (uint32_t k = 0; k < count; ++k) text.push_back(char16_t(U16(R, offString + 2 * size_t(k))));
      // This runs while text and adv still match one to one, before the glyph lookup can drop
      // characters.
      ReorderHebrew(text, adv);
      if (options & 16) text = GlyphsToText(text);
    } else {
      std::string bytes(reinterpret_cast<const char*>(R.Bytes.Data + offString), count);
      if (options & 16) {
        std::string mapped;
        for (unsigned char g : bytes) {
          const uint16_t c = CurrentFont != nullptr ? CurrentFont->GlyphToChar(g) : 0xFFFF;
          if (c < 0xFFFF) mapped.push_back(char(c & 0xFF));
        }
        bytes = mapped;
      }
      text = WidenText(bytes);
    }
    // Glyph lookup and multi-byte code pages can change the length. Five advances for four
    // characters no longer belong together, so none are used.
    if (adv.size() != text.size()) adv.clear();
    OutputText(x, y, text, adv, device);
  }
  if (options & 4) Painter->RestoreGraphicsState();
}

void TPDFMetafile::PlayPolyTextOut(const TEmfRecord& R) {
  const bool wide = R.Type == gdi::EMR_POLYTEXTOUTW;
  const uint32_t strings = U32(R, 36);
  NeedItems(R, 40, strings, 40);
  SelectDefaultFont();
  for (uint32_t s = 0; s < strings; ++s) {
    // Entries are 40 bytes long and begin at offset 40, so the third is at 120. Their string and
    // advance offsets count from the start of the record.
    const size_t e = 40 + 40 * size_t(s);
    const int32_t x = I32(R, e), y = I32(R, e + 4);
    const uint32_t count = U32(R, e + 8), offString = U32(R, e + 12), options = U32(R, e + 16), offDx = U32(R, e + 36);
    // An empty string is passed over before its offset is checked, so that offset may hold
    // anything.
    if (count == 0) continue;
    const bool wideChars = wide && Charset == 1;
    NeedItems(R, offString, count, wideChars ? 2 : 1);
    std::vector<double> adv;
    if (offDx != 0 && Enhanced) adv = ReadAdvances(R, offDx, count, wide && (options & 0x2000) ? 8 : 4);
    std::u16string text;
    if (wideChars) {
      for (uint32_t k = 0; k < count; ++k) text.push_back(char16_t(U16(R, offString + 2 * size_t(k))));
    } else {
      const std::string bytes(reinterpret_cast<const char*>(R.Bytes.Data + offString), count);
      if (wide && (options & 16)) {
        // Glyph numbers are widened unchanged; a code page conversion would turn them into other
        // numbers before GlyphsToText looks them up.
        for (unsigned char c : bytes) text.push_back(char16_t(c));
      } else {
        text = WidenText(bytes);
      }
    }
    if (wide && (options & 16)) text = GlyphsToText(text);
    if (adv.size() != text.size()) adv.clear();
    OutputText(x, y, text, adv, false);
  }
}

void TPDFMetafile::PlaySmallTextOut(const TEmfRecord& R) {
  const int32_t x = I32(R, 8), y = I32(R, 12);
  const uint32_t count = U32(R, 16), options = U32(R, 20);
  if (CurrentFont != nullptr) Painter->SetFont(CurrentFont, std::fabs(ScaleWidth(std::nearbyint(FontHeight))));
  // Flag 0x100 means that the record has no rectangle. Otherwise 16 bytes of it come before the
  // string: 36 + 16 = 52.
  const size_t at = (options & 0x100) ? 36 : 52;
  if (count == 0) return;
  std::u16string text;
  // Flag 0x200 means one byte for each character instead of two.
  if (options & 0x200) {
    NeedItems(R, at, count, 1);
    const std::string bytes(reinterpret_cast<const char*>(R.Bytes.Data + at), count);
    if (options & 16) {
      for (unsigned char g : bytes) {
        const uint16_t c = CurrentFont != nullptr ? CurrentFont->GlyphToChar(g) : 0xFFFF;
        // A glyph without a character becomes a zero character here, so the length stays equal to
        // count; the two-byte branch below keeps the glyph number instead.
        text.push_back(c != 0xFFFF ? char16_t(c) : u'\0');
      }
    } else {
      text = WidenText(bytes);
    }
  } else {
    NeedItems(R, at, count, 2);
    for (uint32_t k = 0; k < count; ++k) {
      char16_t c = char16_t(U16(R, at + 2 * size_t(k)));
      if ((options & 16) && CurrentFont != nullptr) {
        const uint16_t m = CurrentFont->GlyphToChar(c);
        if (m != 0xFFFF) c = char16_t(m);
      }
      text.push_back(c);
    }
  }
  // This record type carries no advances, so the list is empty.
  OutputText(x, y, text, {}, false);
}

void TPDFMetafile::PlayText(const TEmfRecord& R) {
  using namespace platform::gdi;
  switch (R.Type) {
    case EMR_SETTEXTCOLOR:
      PlayTextColor(R);
      break;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
      PlayExtTextOut(R);
      break;
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW:
      PlayPolyTextOut(R);
      break;
    case EMR_SMALLTEXTOUT:
      PlaySmallTextOut(R);
      break;
    default:
      break;
  }
}

}  // namespace engine
