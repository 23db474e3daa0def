// Type0 fonts: Identity-H over a CIDFontType2 subset of an installed TrueType font, built first for a
// few characters and rebuilt in place for every character marked while drawing.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "engine/api/fonts/Font.h"
#include "engine/api/fonts/InstalledFont.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/gdi/fonts/FontPackage.h"

namespace engine {

namespace gdi = platform::gdi;

namespace {

// Builds a two-byte font in which each UTF-16 code unit is its own CID, so widths, glyph map and
// ToUnicode text are all keyed by character. BuildUnicodeFont selects the installed face, sorts
// the characters and subsets the program before it touches the font's members; then glyphs are
// read, the PDF objects are created or found again, and their data is written. While drawing,
// characters are marked in a bit set, and FinishUsedCharacters sends the marked ones back through
// BuildUnicodeFont as a rebuild. The memory callbacks are malloc, realloc and free, so a package
// the subsetter allocates must be released with FontPackageFree.
void* FontPackageAlloc(size_t Size) { return std::malloc(Size); }
void* FontPackageRealloc(void* Memory, size_t Size) { return std::realloc(Memory, Size); }
void FontPackageFree(void* Memory) { std::free(Memory); }

// Writes the low 16 bits from the last digit backwards, so short values keep their leading zeros:
// 0x41 gives 0041 and 0x20AC gives 20AC. Higher bits are dropped.
std::string Hex4(uint32_t Value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Text(4, '0');
  for (int i = 3; i >= 0; --i, Value >>= 4) Text[size_t(i)] = kDigits[Value & 15];
  return Text;
}

// Six capital letters, the form PDF expects before the plus sign of a subset font's name.
// BuildUnicodeFont relies on this length when it looks for the plus at index 6. The generator is
// per thread, so concurrent builds need no lock.
std::string RandomTag() {
  static thread_local std::mt19937 Random{std::random_device{}()};
  std::string Tag(6, 'A');
  for (char& C : Tag) C = char('A' + Random() % 26);
  return Tag;
}

// Leaves two dictionaries and the CMap open; the trailer added in WriteType0Data closes them with
// endcmap and two end operators. The bfrange blocks must come between the two.
const char* const kToUnicodeHeader =
    "%!PS-Adobe-3.0 Resource-CMap\r/CIDInit /ProcSet findresource begin\n12 dict begin\n\nbegincmap\n"
    "/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n/Ordering (Identity) def\n/Supplement 0 def\n"
    "end def\n\n/CMapName /Identity-H def\n/CMapType 2 def\n\nWMode 0 def\n\n1 begincodespacerange\n"
    "<0000> <FFFF>\nendcodespacerange\n";

// Follows one reference and returns a direct object unchanged. Null goes in and comes out as null,
// so callers test the result once.
TPDFObject* Resolved(TPDFObject* Value) {
  if (Value != nullptr && Value->Kind == 'I') return static_cast<TPDFIndRef*>(Value)->Resolve();
  return Value;
}

// Takes a " [Bold]", " [Italic]" or " [BoldItalic]" suffix off Face into Bold and Italic.
void SplitStyleSuffix(std::string& Face, bool& Bold, bool& Italic) {
  // The opening bracket is part of each suffix, so at most one of them can match and their order
  // is free. For "Arial [Bold]" the last 7 of 12 characters go, leaving "Arial". Without a match,
  // Face and both flags keep their values.
  for (const auto& [Suffix, B, I] : {std::tuple{" [Bold]", true, false}, std::tuple{" [Italic]", false, true},
                                     std::tuple{" [BoldItalic]", true, true}})
    if (Face.size() >= std::char_traits<char>::length(Suffix) &&
        Face.compare(Face.size() - std::char_traits<char>::length(Suffix), std::string::npos, Suffix) == 0) {
      Face.resize(Face.size() - std::char_traits<char>::length(Suffix));
      Bold = B;
      Italic = I;
      return;
    }
}

// The subset of the font program Bytes that keeps the characters Used; false when the subsetter fails.
bool SubsetFontProgram(const std::string& Bytes, std::vector<uint16_t>& Used, int32_t Charset, std::string& Subset) {
  // The subsetter allocates Package through the callbacks, and this function owns it afterwards.
  // PackageSize is the size of that buffer and Written the part filled, so Written sets the length
  // of Subset.
  unsigned char* Package = nullptr;
  unsigned long PackageSize = 0, Written = 0;
  // The character count is passed as an unsigned short. A full set of 65536 would wrap to 0, hence
  // the cap at 65535.
  const unsigned long Result = gdi::CreateFontPackage(
      reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<unsigned long>(Bytes.size()), &Package,
      &PackageSize, &Written, gdi::TTFCFP_FLAGS_SUBSET, 0, gdi::TTFCFP_SUBSET, 0, gdi::TTFCFP_MS_PLATFORMID,
      Charset == 2 ? gdi::TTFCFP_SYMBOL_CHAR_SET : gdi::TTFCFP_UNICODE_CHAR_SET, Used.data(),
      static_cast<unsigned short>(std::min<size_t>(Used.size(), 65535)), FontPackageAlloc, FontPackageRealloc,
      FontPackageFree, nullptr);
  // A failed call may still have allocated a buffer, so it is freed here too; freeing null does
  // nothing.
  if (Result != gdi::NO_ERROR || Package == nullptr) {
    FontPackageFree(Package);
    return false;
  }
  Subset.assign(reinterpret_cast<const char*>(Package), Written);
  FontPackageFree(Package);
  return true;
}

// CIDs are characters: the subset's own Unicode cmap maps them to glyphs, else the installed font's
// indexes do, a missing character showing glyph 0.
std::string CidToGidMap(const std::string& Subset, int32_t Charset, const std::vector<uint16_t>& Used,
                        const std::vector<uint16_t>& GlyphIndexes) {
  // The map holds two bytes per CID, high byte first, at offset 2 * CID: glyph 0x0123 for
  // character 0x41 puts 01 at byte 130 and 23 at byte 131. Bytes not written stay zero and so
  // select glyph 0.
  std::string GidMap;
  TPDFTrueTypeParser Parser;
  Parser.LoadFromString(Subset);
  const int32_t Record = Parser.FindEncodingRecord(3, Charset == 2 ? 0 : 1);
  TPDFTTEncodingRecord Rec;
  if (Record >= 0) Parser.GetEncodingRecord(Record, Rec);
  if (Record >= 0 && !Rec.Codes.empty()) {
    // The highest code sets the length, so every write in the loop below lands inside the string
    // whatever the order of the codes.
    const uint16_t High = *std::max_element(Rec.Codes.begin(), Rec.Codes.end());
    GidMap.assign(2 * (size_t(High) + 1), '\0');
    for (size_t i = 0; i < Rec.Codes.size() && i < Rec.Glyphs.size(); ++i) {
      GidMap[2 * size_t(Rec.Codes[i])] = char(Rec.Glyphs[i] >> 8);
      GidMap[2 * size_t(Rec.Codes[i]) + 1] = char(Rec.Glyphs[i]);
    }
  } else {
    // Used is ascending and not empty here, which makes its last element the highest CID.
    // GlyphIndexes must already be filled by ReadType0Glyphs.
    GidMap.assign(2 * (size_t(Used.back()) + 1), '\0');
    for (uint16_t C : Used) {
      const uint16_t G = GlyphIndexes[C] == 0xFFFF ? 0 : GlyphIndexes[C];
      GidMap[2 * size_t(C)] = char(G >> 8);
      GidMap[2 * size_t(C) + 1] = char(G);
    }
  }
  return GidMap;
}

}  // namespace

// Joins consecutive characters into ranges whose destination equals their first code. The input
// must be ascending: 0x41, 0x42, 0x43, 0x61 gives 0041 to 0043 mapped to 0041, then 0061 alone.
std::string Type0ToUnicodeRanges(const std::vector<uint16_t>& Chars) {
  struct TRange {
    uint32_t First, Last, Dest;
  };
  std::vector<TRange> Ranges;
  for (uint16_t C : Chars) {
    if (!Ranges.empty()) {
      TRange& R = Ranges.back();
      // A range must not cross a change of the high byte, because a bfrange varies just the last
      // byte of its codes. 0x00FF and 0x0100 are neighbours but start separate ranges.
      if (C == R.Last + 1 && C == R.Dest + (R.Last - R.First) + 1 && (R.Last >> 8) == (uint32_t(C) >> 8)) {
        R.Last = C;
        continue;
      }
    }
    Ranges.push_back({C, C, C});
  }
  std::string Text;
  size_t i = 0;
  while (i < Ranges.size()) {
    // A CMap block may hold at most 100 entries, so 250 ranges become blocks of 100, 100 and 50.
    const size_t Block = std::min<size_t>(100, Ranges.size() - i);
    Text += std::to_string(Block) + " beginbfrange\n";
    for (size_t k = 0; k < Block; ++k, ++i)
      Text += "<" + Hex4(Ranges[i].First) + "> <" + Hex4(Ranges[i].Last) + "> <" + Hex4(Ranges[i].Dest) + ">\n";
    Text += "endbfrange\n";
  }
  return Text;
}

// Writes the W array in its two forms: a start with a list of widths, or first, last and one
// shared width. Characters 65 to 68 with widths 500, 600, 700, 700 give "[ 65 [500 600] 67 68 700
// ]". C must be ascending and W parallel to it; no characters give an empty array.
std::string Type0WidthsText(const std::vector<uint16_t>& C, const std::vector<int32_t>& W) {
  const size_t n = C.size();
  std::string Text = "[ ";
  if (n == 0) return Text + "]";
  // ListOpen says the codes still follow each other without a gap, RangeOpen that all widths of
  // the group so far are equal. HasRange turns true once two characters share a width, and then
  // the group is written as a range.
  bool ListOpen = true, RangeOpen = true, HasRange = false;
  uint32_t Start = C[0], RangeLast = 0;
  int32_t RangeWidth = 0;
  std::vector<int32_t> ListWidths{W[0]};
  int32_t Previous = W[0];
  const auto EmitList = [&] {
    Text += std::to_string(Start) + " [";
    for (size_t k = 0; k < ListWidths.size(); ++k) Text += (k ? " " : "") + std::to_string(ListWidths[k]);
    Text += "] ";
  };
  const auto EmitRange = [&] {
    Text += std::to_string(Start) + " " + std::to_string(RangeLast) + " " + std::to_string(RangeWidth) + " ";
  };
  const auto StartGroup = [&](size_t i) {
    Start = C[i];
    ListWidths.assign(1, W[i]);
    HasRange = false;
    ListOpen = true;
    // Looks one character ahead: unless the next width is equal, the new group can only become a
    // list.
    RangeOpen = i + 1 < n && W[i] == W[i + 1];
  };
  for (size_t i = 1; i < n; ++i) {
    // Ends a list just before a run of equal widths, so that the run starts its own group. In the
    // example above this happens at 67, where 700 repeats and the previous width was 600.
    if (i + 1 < n && !RangeOpen && W[i] == W[i + 1] && Previous != W[i]) ListOpen = false;
    if (C[i] == C[i - 1] + 1 && ListOpen)
      ListWidths.push_back(W[i]);
    else
      ListOpen = false;
    if (Previous == W[i] && ListOpen && RangeOpen) {
      HasRange = true;
      RangeLast = C[i];
      RangeWidth = W[i];
    } else {
      RangeOpen = false;
    }
    // Character i did not fit the group, so the group is written without it and i starts the next
    // one.
    if (HasRange && !RangeOpen) {
      EmitRange();
      StartGroup(i);
    } else if (!ListOpen && !RangeOpen) {
      EmitList();
      StartGroup(i);
    }
    Previous = W[i];
  }
  // The loop writes a group only when a later character ends it, so the last group is still
  // pending here.
  if (HasRange)
    EmitRange();
  else
    EmitList();
  return Text + "]";
}

// One bit per UTF-16 code unit, 8192 bytes for all 65536: 0x41 sets bit 1 of byte 8. The two
// halves of a surrogate pair are marked separately. Nothing happens unless tracking was turned on
// by BuildUnicodeFont.
void TPDFFont::MarkUsedCharacters(const std::u16string& Text) {
  if (!TrackUsed || UsedSet.size() != 8192) return;
  for (char16_t C : Text) UsedSet[C >> 3] |= uint8_t(1u << (C & 7));
}

// Rebuilds the font for all characters marked so far. False means that tracking is off, that
// nothing was marked or that the rebuild failed.
bool TPDFFont::FinishUsedCharacters() {
  if (!TrackUsed || UsedSet.size() != 8192) return false;
  std::u16string Marked;
  // The counter is wider than 16 bits, since a 16-bit one would wrap before reaching 65536 and
  // never end the loop.
  for (uint32_t C = 0; C < 65536; ++C)
    if (UsedSet[C >> 3] & (1u << (C & 7))) Marked += char16_t(C);
  if (Marked.empty()) return false;
  // BaseFontName carries the subset tag, which the rebuild strips to find the family again.
  return BuildUnicodeFont(BaseFontName, Marked, Embed, Charset, true, Mode);
}

// What one build of a Type0 font measures and the objects it writes into.
struct TPDFFont::TType0Build {
  gdi::OUTLINETEXTMETRICA Metrics;
  std::string Subset;
  std::vector<uint16_t> Used;   // ascending, without repeats
  std::vector<int32_t> Widths;  // of Used
  // These pointers stay null when a rebuild does not find the object, and WriteType0Data skips
  // what is null.
  TPDFStream* ToUnicode = nullptr;
  TPDFStream* GidStream = nullptr;
  TPDFDictionary* CIDFont = nullptr;
  // Also null when the font is not embedded.
  TPDFStream* FontFile = nullptr;
};

// Fills the font's lookup tables for measuring and encoding text, and the widths for the W array.
// The face is selected at an em of 1000 pixels, so the widths are already in PDF's thousandths of
// an em.
void TPDFFont::ReadType0Glyphs(const TInstalledWritingFont& Installed, TType0Build& Build) {
  // 0xFFFF is also the mark for a missing glyph, so entries the call does not fill count as
  // missing.
  GlyphIndexes.assign(65536, 0xFFFF);
  std::u16string All(65536, u'\0');
  for (uint32_t C = 0; C < 65536; ++C) All[C] = char16_t(C);
  gdi::GetGlyphIndicesW(Installed.Dc(), All.data(), 65536, GlyphIndexes.data(), gdi::GGI_MARK_NONEXISTING_GLYPHS);
  GlyphToCharTable.fill(0xFFFF);
  // Reverse table for glyphs below 256. Where several characters share a glyph, the highest one is
  // kept, because later writes replace earlier ones.
  for (uint32_t C = 0; C < 65536; ++C)
    if (GlyphIndexes[C] < 256) GlyphToCharTable[GlyphIndexes[C]] = uint16_t(C);
  const std::vector<uint16_t>& Used = Build.Used;
  UsedChars = Used;

  // A fresh map replaces the one of an earlier build. Each character maps to its own two bytes,
  // high byte first, as Identity-H expects: 0x20AC becomes 20 AC.
  CharMap = std::make_unique<TVarnettePDFLibraryCMap>();
  CharMap->AddCodeSpaceRange(0, 0xFFFF, 2);
  for (uint16_t C : Used) CharMap->AddMapping(kCharMapUnicodeKind, C, {uint8_t(C >> 8), uint8_t(C)});
  Build.Widths.assign(Used.size(), 0);
  for (size_t i = 0; i < Used.size(); ++i) {
    gdi::GetCharWidth32W(Installed.Dc(), Used[i], Used[i], &Build.Widths[i]);
    Build.Widths[i] &= 0xFFFF;
    WidthLookup.Add(Used[i], Build.Widths[i]);
  }
}

// Creates the objects from the inside out, because Register yields the reference that the
// enclosing dictionary stores. The streams and the W array start empty and are filled by
// WriteType0Data.
void TPDFFont::NewType0Objects(bool AEmbed, TType0Build& Build) {
  const gdi::OUTLINETEXTMETRICA& M = Build.Metrics;
  Build.ToUnicode = Structure->NewStreamWith("", Structure->NewDictionary());
  TPDFDictionary* ToUnicodeDict = Build.ToUnicode->Dict.get();
  ToUnicodeDict->SetValue("Type", Structure->NewName("CMap"));
  ToUnicodeDict->SetValue("CMapName", Structure->NewName("Adobe-Identity-0"));
  ToUnicodeDict->SetValue("CIDSystemInfo",
                          Structure->ParseObject("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
  ToUnicodeDict->SetValue("WMode", Structure->NewNumeric(0));
  TPDFIndRef* ToUnicodeRef = Register(Build.ToUnicode);
  Build.GidStream = Structure->NewStreamWith("", Structure->NewDictionary());
  TPDFIndRef* GidRef = Register(Build.GidStream);
  TPDFDictionary* Descriptor = NewFontDescriptor(M, BaseFontName, M.otmAscent);
  TPDFIndRef* DescriptorRef = Register(Descriptor);
  if (AEmbed) {
    Build.FontFile = Structure->NewStreamWith("", Structure->NewDictionary());
    Descriptor->SetValue("FontFile2", Register(Build.FontFile));
  }
  TPDFDictionary* CIDFont = Build.CIDFont = Structure->NewDictionary();
  CIDFont->SetValue("CIDToGIDMap", GidRef);
  CIDFont->SetValue("FontDescriptor", DescriptorRef);
  CIDFont->SetValue("W", Structure->NewArray());
  CIDFont->SetValue("Type", Structure->NewName("Font"));
  CIDFont->SetValue("Subtype", Structure->NewName("CIDFontType2"));
  CIDFont->SetValue("BaseFont", Structure->NewName(BaseFontName));
  CIDFont->SetValue("CIDSystemInfo",
                    Structure->ParseObject("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
  // Default width for CIDs that the W array does not list.
  CIDFont->SetValue("DW", Structure->NewNumeric(1000));
  TPDFIndRef* CIDFontRef = Register(CIDFont);
  FontDictionary = Structure->NewDictionary();
  FontDictionary->SetValue("ToUnicode", ToUnicodeRef);
  TPDFArray* Descendants = Structure->NewArray();
  Descendants->Add(CIDFontRef);
  FontDictionary->SetValue("DescendantFonts", Descendants);
  FontDictionary->SetValue("Type", Structure->NewName("Font"));
  FontDictionary->SetValue("Subtype", Structure->NewName("Type0"));
  FontDictionary->SetValue("Encoding", Structure->NewName("Identity-H"));
  FontDictionary->SetValue("BaseFont", Structure->NewName(BaseFontName));
  FontRef = Register(FontDictionary);
  TakeTextMetrics(M);
}

// Finds the objects of an earlier build through the font dictionary, so that a rebuild refills
// them and existing references keep working. A link that is absent or of another type leaves its
// pointer null.
void TPDFFont::FindType0Objects(bool AEmbed, TType0Build& Build) {
  TPDFObject* Found = Resolved(FontDictionary->GetValue("ToUnicode", false));
  Build.ToUnicode = Found != nullptr ? Found->AsStream() : nullptr;
  TPDFObject* Descendants = Resolved(FontDictionary->GetValue("DescendantFonts", false));
  TPDFArray* List = Descendants != nullptr ? Descendants->AsArray() : nullptr;
  TPDFObject* Element = List != nullptr && List->GetCount() == 1 ? Resolved(List->GetItem(0)) : nullptr;
  Build.CIDFont = Element != nullptr ? Element->AsDictionary() : nullptr;
  // ToUnicode is already set at this point and is still rewritten; the other objects hang off the
  // CIDFont.
  if (Build.CIDFont == nullptr) return;
  TPDFObject* Map = Resolved(Build.CIDFont->GetValue("CIDToGIDMap", false));
  Build.GidStream = Map != nullptr ? Map->AsStream() : nullptr;
  TPDFObject* Descriptor = Resolved(Build.CIDFont->GetValue("FontDescriptor", false));
  if (Descriptor != nullptr && Descriptor->AsDictionary() != nullptr && AEmbed) {
    TPDFObject* File = Resolved(Descriptor->AsDictionary()->GetValue("FontFile2", false));
    Build.FontFile = File != nullptr ? File->AsStream() : nullptr;
  }
}

// Needs Used, Widths and GlyphIndexes from ReadType0Glyphs. The data replaces whatever the objects
// held, which lets a first build and a rebuild share this step.
void TPDFFont::WriteType0Data(const TType0Build& Build, int32_t ACharset) {
  const std::string GidMap = CidToGidMap(Build.Subset, ACharset, Build.Used, GlyphIndexes);
  const std::string ToUnicodeText = std::string(kToUnicodeHeader) + Type0ToUnicodeRanges(Build.Used) +
                                    "\nendcmap\nCMapName currentdict /CMap\ndefineresource pop\nend\nend";
  const std::string WText = Type0WidthsText(Build.Used, Build.Widths);
  if (Build.ToUnicode != nullptr) Build.ToUnicode->SetData(ToUnicodeText);
  if (Build.GidStream != nullptr) {
    Build.GidStream->SetData(pdfbase::FlateCompress(GidMap));
    Build.GidStream->Dict->SetValue("Filter", Structure->NewName("FlateDecode"));
  }
  if (Build.CIDFont != nullptr) Build.CIDFont->SetValue("W", Structure->ParseObject(WText));
  if (Build.FontFile != nullptr) {
    Build.FontFile->SetData(pdfbase::FlateCompress(Build.Subset));
    Build.FontFile->Dict->SetValue("Filter", Structure->NewName("FlateDecode"));
    // Length1 is the size of the font program before compression.
    Build.FontFile->Dict->SetValue("Length1", Structure->NewNumeric(double(Build.Subset.size())));
  }
}

// A first build tags Name and creates objects; a rebuild keeps the tagged name and recovers the
// family from it. "ABCDEF+Arial [Bold]" gives the family "Arial [Bold]", from which the face
// "Arial" and the bold flag are taken.
bool TPDFFont::BuildUnicodeFont(const std::string& Name, const std::u16string& Text, bool AEmbed, int32_t ACharset,
                                bool Rebuild, int32_t AMode) {
  // Everything is measured and subset first: a build that fails leaves the font as it was.
  std::string Family = Name, Tagged = BaseFontName;
  if (!Rebuild) {
    Tagged = RandomTag() + "+" + Name;
  } else if (Name.size() > 7 && Name[6] == '+') {
    Family = Name.substr(7);
  } else if (!FamilyName.empty()) {
    Family = FamilyName;
  }
  std::string Face = Family;
  bool Bold = false, Italic = false;
  SplitStyleSuffix(Face, Bold, Italic);
  // A substituted face is reported by the first build alone, so rebuilding does not repeat the
  // message.
  TInstalledWritingFont Installed(Face, Bold, Italic, uint8_t(ACharset), Rebuild ? nullptr : Diagnostics);
  if (!Installed.Found()) return false;
  TType0Build Build;
  if (!Installed.ReadMetrics(Build.Metrics)) return false;
  // A licence that forbids embedding refuses an embedded subset as well.
  if (AEmbed && (Build.Metrics.otmfsType & gdi::LICENSE_NOEMBEDDING) != 0) return false;
  // Only TrueType outlines go into FontFile2; the subsetter refuses CFF outlines too.
  if (!Installed.HasTrueTypeOutlines()) return false;
  const std::string Bytes = Installed.FontBytes();
  if (Bytes.empty()) return false;
  Build.Used.assign(Text.begin(), Text.end());
  // Sorting comes first because unique drops just adjacent repeats. The range, width and glyph map
  // writers all depend on this order.
  std::sort(Build.Used.begin(), Build.Used.end());
  Build.Used.erase(std::unique(Build.Used.begin(), Build.Used.end()), Build.Used.end());
  if (Build.Used.empty()) return false;
  if (!SubsetFontProgram(Bytes, Build.Used, ACharset, Build.Subset)) return false;

  // The font is built from here on.
  Embed = AEmbed;
  if (AMode == 2) {
    // The bit set is cleared only when tracking begins; a rebuild keeps the marks gathered so far.
    if (!TrackUsed) UsedSet.assign(8192, 0);
    TrackUsed = true;
    Mode = AMode;
    Charset = ACharset;
    // The initial characters are marked too, or a later rebuild would drop those never drawn.
    // TrackUsed must be set before this call.
    MarkUsedCharacters(Text);
  }
  if (!Rebuild) {
    FamilyName = Name;
    BaseFontName = Tagged;
    Kind = fontType0;
  } else {
    FamilyName = Family;
  }
  FaceName = Installed.Face();
  ReadType0Glyphs(Installed, Build);
  if (!Rebuild)
    NewType0Objects(AEmbed, Build);
  else if (FontDictionary != nullptr)
    FindType0Objects(AEmbed, Build);
  WriteType0Data(Build, ACharset);
  return true;
}

}  // namespace engine
