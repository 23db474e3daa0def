/*
 * Cuts a tagged UTF-16 text into runs of one font each and draws them side by side as text
 * watermarks. The walk goes once from left to right, gathers plain characters, and keeps a stack
 * of fonts whose top is the font in force. Style tags change the top, a font tag pushes a new one
 * and its end tag pops it. Drawing hands the walk a callback that places each run by the width of
 * the run before it, so the runs must arrive in text order.
 */
#include "objlib/model/component/TaggedText.h"

#include <algorithm>
#include <utility>

#include "objlib/model/component/ComponentUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace objlib {

namespace {

// A size from the text is kept within what a page can show; 0 or a negative number would be read
// as a pixel height by the platform font.
constexpr int32_t kMinSize = 1, kMaxSize = 1000;

// None stands for a name that is no tag; the walk keeps such a "<" as text.
enum class TTag {
  None,
  Bold,
  Italic,
  Underline,
  StrikeOut,
  EndBold,
  EndItalic,
  EndUnderline,
  EndStrikeOut,
  Font,
  EndFont
};

// Raises a to z only, without regard to locale. The name tables here are in capitals, so a text
// must pass through this before it is compared with them.
std::u16string TagUpper(std::u16string Text) {
  for (char16_t& C : Text)
    if (C >= u'a' && C <= u'z') C = char16_t(C - 32);
  return Text;
}

// Name is what stands between "<" and the first blank or ">", compared as a whole: "/b" gives
// EndBold, while "BR" or an empty name gives None.
TTag TagOf(const std::u16string& Name) {
  static const std::pair<const char16_t*, TTag> Tags[] = {
      {u"B", TTag::Bold},     {u"I", TTag::Italic},     {u"U", TTag::Underline},     {u"S", TTag::StrikeOut},
      {u"/B", TTag::EndBold}, {u"/I", TTag::EndItalic}, {u"/U", TTag::EndUnderline}, {u"/S", TTag::EndStrikeOut},
      {u"FONT", TTag::Font},  {u"/FONT", TTag::EndFont}};
  const std::u16string Upper = TagUpper(Name);
  for (const auto& [Text, Tag] : Tags)
    if (Upper == Text) return Tag;
  return TTag::None;
}

// A start tag and its end tag give the same style bit, so the walk can set it with one and clear
// it with the other.
uint8_t StyleOf(TTag Tag) {
  switch (Tag) {
    case TTag::Bold:
    case TTag::EndBold:
      return platform::TFont::fsBold;
    case TTag::Italic:
    case TTag::EndItalic:
      return platform::TFont::fsItalic;
    case TTag::Underline:
    case TTag::EndUnderline:
      return platform::TFont::fsUnderline;
    case TTag::StrikeOut:
    case TTag::EndStrikeOut:
      return platform::TFont::fsStrikeOut;
    default:
      return 0;
  }
}

// Gives -1 for a character that is no digit, which callers tell from a value by its sign.
int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

// One of the sixteen names, else one leading character and six hexadecimal digits (red, green,
// blue); black when it is neither.
platform::TColor ColorOf(const std::u16string& Value) {
  static const std::pair<const char16_t*, platform::TColor> Names[] = {
      {u"AQUA", platform::RGB(0, 255, 255)},     {u"BLACK", platform::RGB(0, 0, 0)},
      {u"BLUE", platform::RGB(0, 0, 255)},       {u"FUCHSIA", platform::RGB(255, 0, 255)},
      {u"GREEN", platform::RGB(0, 128, 0)},      {u"GRAY", platform::RGB(128, 128, 128)},
      {u"LIME", platform::RGB(0, 255, 0)},       {u"MAROON", platform::RGB(128, 0, 0)},
      {u"NAVY", platform::RGB(0, 0, 128)},       {u"OLIVE", platform::RGB(128, 128, 0)},
      {u"PURPLE", platform::RGB(128, 0, 128)},   {u"RED", platform::RGB(255, 0, 0)},
      {u"SILVER", platform::RGB(192, 192, 192)}, {u"TEAL", platform::RGB(0, 128, 128)},
      {u"WHITE", platform::RGB(255, 255, 255)},  {u"YELLOW", platform::RGB(255, 255, 0)}};
  const std::u16string Upper = TagUpper(Value);
  for (const auto& [Name, Color] : Names)
    if (Upper == Name) return Color;
  if (Value.size() != 7) return platform::clBlack;
  uint8_t Bytes[3];
  for (int I = 0; I < 3; ++I) {
    // The digit pairs stand at 1-2, 3-4 and 5-6, so "#FF8000" gives 255, 128 and 0. The character
    // at 0 is not looked at.
    const int High = HexDigit(Value[1 + 2 * I]), Low = HexDigit(Value[2 + 2 * I]);
    if (High < 0 || Low < 0) return platform::clBlack;
    Bytes[I] = uint8_t(High * 16 + Low);
  }
  return platform::RGB(Bytes[0], Bytes[1], Bytes[2]);
}

// The charset number of a name; false for a name that is none.
bool CharsetOf(const std::u16string& Value, uint8_t& Charset) {
  static const std::pair<const char16_t*, uint8_t> Names[] = {
      {u"ANSI_CHARSET", 0},      {u"DEFAULT_CHARSET", 1},    {u"SYMBOL_CHARSET", 2},
      {u"MAC_CHARSET", 77},      {u"SHIFTJIS_CHARSET", 128}, {u"HANGEUL_CHARSET", 129},
      {u"JOHAB_CHARSET", 130},   {u"GB2312_CHARSET", 134},   {u"CHINESEBIG5_CHARSET", 136},
      {u"GREEK_CHARSET", 161},   {u"TURKISH_CHARSET", 162},  {u"VIETNAMESE_CHARSET", 163},
      {u"HEBREW_CHARSET", 177},  {u"ARABIC_CHARSET", 178},   {u"BALTIC_CHARSET", 186},
      {u"RUSSIAN_CHARSET", 204}, {u"THAI_CHARSET", 222},     {u"EASTEUROPE_CHARSET", 238},
      {u"OEM_CHARSET", 255}};
  const std::u16string Upper = TagUpper(Value);
  for (const auto& [Name, Number] : Names)
    if (Upper == Name) {
      Charset = Number;
      return true;
    }
  // Charset is left as it was, so an unknown name keeps the font's present charset.
  return false;
}

// Reads the attributes of a <FONT tag from At up to its ">" (or the text's end) into Font; At ends
// on the ">" or at the end.
void ReadFontAttributes(const std::u16string& Text, size_t& At, platform::TFont& Font) {
  const size_t N = Text.size();
  auto SkipBlanks = [&] {
    while (At < N && Text[At] == u' ') ++At;
  };
  // One attribute is read per pass. A stray "=" gives an empty name whose value is read and
  // dropped, so At moves forward in every pass and the loop ends.
  while (At < N) {
    while (At < N && (Text[At] == u' ' || Text[At] == u'"')) ++At;
    if (At >= N || Text[At] == u'>') break;
    const size_t NameStart = At;
    while (At < N && Text[At] != u'=' && Text[At] != u' ' && Text[At] != u'>' && Text[At] != u'"') ++At;
    const std::u16string Name = TagUpper(Text.substr(NameStart, At - NameStart));
    SkipBlanks();
    if (At >= N || Text[At] != u'=') continue;  // a name without a value
    ++At;
    SkipBlanks();
    const bool Quoted = At < N && Text[At] == u'"';
    if (Quoted) ++At;
    // Names and charsets may hold blanks when quoted; sizes and colours end at a blank or a quote.
    const bool ToQuote = Quoted && Name != u"SIZE" && Name != u"COLOR";
    const size_t ValueStart = At;
    // Up to the closing quote a ">" or a blank belongs to the value. Otherwise the value stops
    // before a quote, which the skip at the top of the next pass takes.
    if (ToQuote) {
      while (At < N && Text[At] != u'"') ++At;
    } else {
      while (At < N && Text[At] != u' ' && Text[At] != u'"' && Text[At] != u'>') ++At;
    }
    const std::u16string Value = Text.substr(ValueStart, At - ValueStart);
    if (ToQuote && At < N) ++At;  // the closing quote
    if (Name == u"SIZE") {
      int32_t Size;
      const std::string Digits = platform::Utf16ToUtf8(Value);
      if (!platform::TryStrToInt(Digits, Size))
        throw platform::EConvertError("'" + Digits + "' is not a valid integer value");
      // SIZE=5000 becomes 1000 and SIZE=0 becomes 1.
      Font.SetSize(std::clamp(Size, kMinSize, kMaxSize));
    } else if (Name == u"COLOR") {
      Font.Color = ColorOf(Value);
    } else if (Name == u"FACE") {
      if (!Value.empty()) Font.Name = platform::Utf16ToUtf8(Value);
    } else if (Name == u"CHARSET") {
      CharsetOf(Value, Font.Charset);
    }
  }
}

}  // namespace

platform::TFont TaggedTextBaseFont() {
  platform::TFont F;
  F.Name = "Arial";
  F.SetSize(12);
  F.Color = platform::clBlack;
  F.Charset = 0;
  F.Style = 0;
  return F;
}

void WalkTaggedText(const std::u16string& Text,
                    const std::function<void(const std::u16string&, const platform::TFont&)>& Run) {
  // The base font stays at the bottom and is never popped, so Fonts.back() is valid throughout.
  std::vector<platform::TFont> Fonts{TaggedTextBaseFont()};
  std::u16string Current;
  // Must run before the top font changes, since the gathered text belongs to the font in force
  // while it was read. Empty text is not handed on, so adjacent tags make no empty runs.
  auto Flush = [&] {
    if (Current.empty()) return;
    Run(Current, Fonts.back());
    Current.clear();
  };
  const size_t N = Text.size();
  size_t At = 0;
  // After a tag the walk goes on behind its ">", or stops at the text's end.
  auto PastClose = [&](size_t From) {
    const size_t Close = Text.find(u'>', From);
    return Close == std::u16string::npos ? N : Close + 1;
  };
  while (At < N) {
    if (Text[At] != u'<') {
      // Without a further "<" the search gives npos, which min turns into the text's end.
      const size_t Next = std::min(Text.find(u'<', At), N);
      Current.append(Text, At, Next - At);
      At = Next;
      continue;
    }
    size_t NameEnd = At + 1;
    while (NameEnd < N && Text[NameEnd] != u' ' && Text[NameEnd] != u'>') ++NameEnd;
    const TTag Tag = TagOf(Text.substr(At + 1, NameEnd - At - 1));
    if (Tag == TTag::None) {
      // The search starts behind this "<", so the walk gets on by at least one character. In "a <
      // b<B>c" the first "<" is text, which gives the run "a < b" and then a bold "c".
      const size_t Next = std::min(Text.find(u'<', At + 1), N);
      Current.append(Text, At, Next - At);
      At = Next;
      continue;
    }
    Flush();
    switch (Tag) {
      case TTag::Bold:
      case TTag::Italic:
      case TTag::Underline:
      case TTag::StrikeOut:
        // Styles are bits, not counted: after <B><B> a single </B> ends the bold. A change made
        // inside a font tag goes away with that font when it is popped.
        Fonts.back().Style |= StyleOf(Tag);
        At = PastClose(NameEnd);
        break;
      case TTag::EndBold:
      case TTag::EndItalic:
      case TTag::EndUnderline:
      case TTag::EndStrikeOut:
        Fonts.back().Style &= uint8_t(~StyleOf(Tag));
        At = PastClose(NameEnd);
        break;
      case TTag::EndFont:
        // An end tag without an open font is dropped and leaves the base font in place.
        if (Fonts.size() > 1) Fonts.pop_back();
        At = PastClose(NameEnd);
        break;
      case TTag::Font: {
        platform::TFont F = TaggedTextBaseFont();
        // Only the style comes from the enclosing font. A COLOR tag inside a SIZE=20 tag is
        // therefore back at size 12.
        F.Style = Fonts.back().Style;
        size_t P = NameEnd;
        ReadFontAttributes(Text, P, F);
        Fonts.push_back(F);
        At = P < N ? P + 1 : N;
        break;
      }
      case TTag::None:
        break;
    }
  }
  Flush();
}

void InsertTaggedText(const TvnWatermarkTarget& Target, const std::u16string& Text, const std::vector<int32_t>& Pages,
                      double X, double Y) {
  if (Target.Document == nullptr) return;
  // The runs are placed in screen pixels, the unit their widths are measured in.
  TvnWatermarkTarget Pixels = Target;
  Pixels.UnitToPoints = [](double V) { return PixelsToPoints(V); };
  // X and Y go from the caller's unit to points and then to pixels, to match the converter set in
  // Pixels.
  const double Left = PointsToPixels(Target.ToPoints(X)), Top = PointsToPixels(Target.ToPoints(Y));
  // One template serves all runs: between calls it keeps the last run's text, font and X, from
  // which the next place is worked out.
  TvnTextWatermarkTemplate Template;
  Template.X = Left;
  Template.Y = Top;
  Template.SetFont(TaggedTextBaseFont());
  WalkTaggedText(Text, [&](const std::u16string& Run, const platform::TFont& Font) {
    Template.Overlay = true;
    Template.RenderMode = 0;
    Template.HorzPos = wpExplicit;
    Template.VertPos = wpExplicit;
    int32_t Width = 0, Height = 0;
    // Measures the previous run, so it must come before SetFont and the new Text. With Left at 100
    // and runs 30 and 20 pixels wide, three runs start at 100, 130 and 150.
    if (!Template.Text.empty()) GetTextSize(Template.Text, Template.Font, Width, Height);
    Template.X += Width;
    Template.Y = Top;
    Template.SetFont(Font);
    Template.Text = Run;
    // Each run is on all the pages before the walk reads on, so a SIZE that raises leaves the
    // earlier runs drawn.
    InsertWatermark(Pixels, Template, Pages);
  });
}

}  // namespace objlib
