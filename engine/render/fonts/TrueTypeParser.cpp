/*
 * Reads sfnt font data into a table directory, metrics, character maps, glyph names and outlines.
 * The loading methods end in Load, which resets the caches, parses the tables in order of
 * dependence and then settles who owns the bytes. Outlines and post names are read later, on first
 * request, from the same bytes. All reading goes through one cursor, so a table reader seeks
 * first, and because const accessors move that cursor and fill caches, calls from two threads at
 * once would disturb each other. Bytes past the end read as zeros, while budgets bound the memory
 * that points and character codes may take.
 */
#include "engine/render/fonts/TrueTypeParser.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace engine {

// ============================================================================== readers

uint8_t TPDFTrueTypeParser::ReadByte() const {
  if (pos_ < 0 || pos_ >= static_cast<int64_t>(bytes_.size())) {
    // The cursor moves on even outside the data, so a later comparison of pos_ with a glyph's end
    // still shows that the read ran over.
    ++pos_;
    return 0;
  }
  return static_cast<uint8_t>(bytes_[size_t(pos_++)]);
}

uint16_t TPDFTrueTypeParser::ReadUShort() const {
  // The high byte is read in its own statement because C++ does not fix the order in which the
  // operands of | are evaluated.
  const uint16_t hi = ReadByte();
  return static_cast<uint16_t>(hi << 8 | ReadByte());
}

uint32_t TPDFTrueTypeParser::ReadULong() const {
  const uint32_t hi = ReadUShort();
  return hi << 16 | ReadUShort();
}

// The cast makes the 16.16 value signed: 0xFFFF8000 gives -0.5.
double TPDFTrueTypeParser::ReadFixed() const { return static_cast<int32_t>(ReadULong()) / 65536.0; }

double TPDFTrueTypeParser::ReadF2Dot14() const {
  const uint16_t v = ReadUShort();
  const int whole = static_cast<int16_t>(v) >> 14;  // the top two bits, signed
  // The fraction is added to the signed whole part even for negatives: 0xE000 has whole part -1
  // and fraction 0.5, giving -0.5, and 0x6000 gives 1.5.
  return whole + (v & 0x3FFF) / 16384.0;
}

std::string TPDFTrueTypeParser::TagToString(uint32_t Tag) {
  std::string s(4, ' ');
  // The highest byte comes first, so 0x68656164 becomes "head".
  for (int i = 0; i < 4; ++i) s[size_t(i)] = static_cast<char>((Tag >> (24 - 8 * i)) & 0xFF);
  return s;
}

// ============================================================================== loading

void TPDFTrueTypeParser::LoadFromStream(platform::TStream& AStream) {
  Stream = &AStream;
  const int64_t size = AStream.Size();
  if (size <= 0) return;
  // The stream is read from its start wherever it stood, and the caller's position is put back
  // afterwards.
  const int64_t was = AStream.Position();
  AStream.SetPosition(0);
  std::string data = AStream.ReadRemaining();
  AStream.SetPosition(was);
  Load(data, &data);
}

void TPDFTrueTypeParser::LoadFromString(const std::string& Data) {
  // Empty data return before Load, so what was parsed earlier stays in place.
  if (Data.empty()) return;
  Load(Data, nullptr);
}

void TPDFTrueTypeParser::LoadFromString(std::string&& Data) {
  if (Data.empty()) return;
  Load(Data, &Data);
}

void TPDFTrueTypeParser::LoadShared(std::string_view Data, std::shared_ptr<const void> Keep) {
  // The bytes are used without a copy, so an owner that keeps them alive is required; with a null
  // Keep, Load would take its copying branch.
  if (Data.empty() || Keep == nullptr) return;
  Load(Data, nullptr, std::move(Keep));
}

void TPDFTrueTypeParser::Load(std::string_view Data, std::string* Owned, std::shared_ptr<const void> Keep) {
  data_.clear();
  kept_.reset();
  outlines_.clear();
  outlineCount_ = 0;
  // Each load starts with a full point budget, which ReadOutline's work then draws down across all
  // glyphs of the font.
  pointsLeft_ = MaxTotalPoints;
  locaEntrySize_ = 0;
  locaEntries_ = 0;
  postAt_ = -1;
  nameCount_ = 0;
  namesRead_ = false;
  names_.clear();
  // The index holds views into the strings of names_, so the two must be emptied together.
  nameIndex_.clear();
  // Parsing runs over the caller's bytes; the view is pointed at lasting storage only afterwards.
  bytes_ = Data;
  Parse();
  if (DirectoryOnly) {
    // Only the directory was wanted and no bytes are retained, so the view is dropped before the
    // caller's data can go away.
    bytes_ = {};
    return;
  }
  if (Keep != nullptr) {
    kept_ = std::move(Keep);
    bytes_ = Data;
  } else {
    data_ = Owned != nullptr ? std::move(*Owned) : std::string(Data);
    // The view must be set again after the move or copy, since the characters may now live at
    // another address, as short strings do when moved.
    bytes_ = data_;
  }
  if (int32_t i = FindTable("glyf"); i >= 0) {
    // Without loca every glyph reads as empty.
    glyfAt_ = Directory[size_t(i)].Offset;
    outlineCount_ = Maxp.NumGlyphs;
  }
  // Every glyph has a name, empty where none is given, when post names them or cmap is there.
  if ((postAt_ >= 0 && Post.Version != 3.0) || FindTable("cmap") >= 0) nameCount_ = Maxp.NumGlyphs;
}

// End of a table, limited to the data. The sum is made in 64 bits so that a large offset and
// length cannot wrap. With 1000 bytes of data, offset 900 and length 300 give 1000. The result can
// lie before the table's own offset, so callers clamp the difference at 0.
int64_t TPDFTrueTypeParser::TableEnd(int32_t Index) const {
  const auto& e = Directory[size_t(Index)];
  return std::min<int64_t>(int64_t(e.Offset) + e.Length, static_cast<int64_t>(bytes_.size()));
}

void TPDFTrueTypeParser::Parse() {
  pos_ = 0;
  const uint32_t word = ReadULong();
  Version = word / 65536.0;
  const std::string tag = TagToString(word);
  // With any other signature the parse stops before the directory is read.
  if (!(word == 0x00010000 || tag == "true" || tag == "typ1" || tag == "OTTO")) return;
  NumTables = ReadUShort();
  SearchRange = ReadUShort();
  EntrySelector = ReadUShort();
  RangeShift = ReadUShort();
  // The header's table count is capped by RecordsLeft for entries of 16 bytes: tag, checksum,
  // offset and length.
  Directory.assign(std::min<size_t>(NumTables, RecordsLeft(16)), {});
  for (auto& e : Directory) {
    e.Tag = ReadULong();
    e.TagName = TagToString(e.Tag);
    e.CheckSum = ReadULong();
    // Remembers where the offset field stands, so that RebaseTableOffsets can overwrite it in
    // place.
    e.EntryPosition = pos_;
    e.Offset = ReadULong() - OffsetBase;
    e.Length = ReadULong();
  }
  if (DirectoryOnly) return;

  // The order matters: head supplies the loca format and the unit size by which hhea and hmtx
  // divide, and hhea supplies the number of metrics hmtx holds.
  if (int32_t i = FindTable("head"); i >= 0) ReadHead(Directory[size_t(i)].Offset);
  // A unit size of 0 would divide the metrics by zero, and sizes outside what fonts use are damage.
  if (Head.UnitsPerEm < 16 || Head.UnitsPerEm > 16384) Head.UnitsPerEm = 2048;
  if (int32_t i = FindTable("maxp"); i >= 0) ReadMaxp(Directory[size_t(i)].Offset);
  if (int32_t i = FindTable("loca"); i >= 0) ReadLoca(i);
  if (int32_t i = FindTable("post"); i >= 0) ReadPost(Directory[size_t(i)].Offset);
  if (int32_t i = FindTable("cmap"); i >= 0) ReadCmap(Directory[size_t(i)].Offset);
  if (int32_t i = FindTable("hhea"); i >= 0) ReadHhea(Directory[size_t(i)].Offset);
  if (int32_t i = FindTable("hmtx"); i >= 0) ReadHmtx(i);
}

void TPDFTrueTypeParser::ReadHead(int64_t At) {
  Seek(At);
  Head.Version = ReadFixed();
  Head.FontRevision = ReadFixed();
  ReadULong();  // checkSumAdjustment
  ReadULong();  // magicNumber
  Head.Flags = ReadUShort();
  Head.UnitsPerEm = ReadUShort();
  // The dates are 64-bit values; the upper half is skipped and the lower 32 bits are kept.
  ReadULong();
  Head.Created = ReadULong();
  ReadULong();
  Head.Modified = ReadULong();
  Head.XMin = ReadShort();
  Head.YMin = ReadShort();
  Head.XMax = ReadShort();
  Head.YMax = ReadShort();
  Head.MacStyle = ReadUShort();
  ReadUShort();  // lowestRecPPEM
  ReadShort();   // fontDirectionHint
  Head.IndexToLocFormat = ReadShort();
  Head.GlyphDataFormat = ReadShort();
}

void TPDFTrueTypeParser::ReadMaxp(int64_t At) {
  Seek(At);
  Maxp.Version = ReadFixed();
  Maxp.NumGlyphs = ReadUShort();
}

void TPDFTrueTypeParser::ReadLoca(int32_t Index) {
  const int32_t format = Head.IndexToLocFormat;
  // 256 is 1 with its two bytes swapped and is read as the long format. Any other value leaves the
  // entry size at 0, for which LocaOffset answers 0 and every glyph comes out empty.
  if (format != 0 && format != 1 && format != 256) return;
  locaEntrySize_ = format == 0 ? 2 : 4;
  locaAt_ = Directory[size_t(Index)].Offset;
  // There is one more entry than glyphs: a short table of 10 bytes has 5 entries and delimits 4
  // glyphs.
  locaEntries_ = std::max<int64_t>(TableEnd(Index) - locaAt_, 0) / locaEntrySize_;
}

uint32_t TPDFTrueTypeParser::LocaOffset(int32_t Index) const {
  // A loca shorter than the glyph count repeats its last offset: the missing glyphs are empty.
  const int64_t i = std::min<int64_t>(Index, locaEntries_ - 1);
  if (locaEntrySize_ == 0 || i < 0) return 0;
  Seek(locaAt_ + i * locaEntrySize_);
  // The short format stores half the offset, so an entry of 50 means byte 100.
  const uint32_t v = locaEntrySize_ == 2 ? uint32_t(ReadUShort()) * 2 : ReadULong();
  return locaEntrySize_ == 4 && v > 0xFFFFFF ? 0 : v;
}

void TPDFTrueTypeParser::ReadOutline(int32_t Index, TPDFTTglyfTable& G) const {
  const int64_t size = static_cast<int64_t>(bytes_.size());
  const int64_t offset = LocaOffset(Index);
  // A glyph's length is the distance to the next glyph's offset: 100 and 160 give 60 bytes. Equal
  // offsets mean a glyph without data, which leaves G as it was passed in.
  const int64_t length = std::llabs(int64_t(LocaOffset(Index + 1)) - offset);
  const int64_t start = glyfAt_ + offset;
  if (length == 0 || start >= size) return;
  Seek(start);
  const int16_t contours = ReadShort();
  G.XMin = ReadShort();
  G.YMin = ReadShort();
  G.XMax = ReadShort();
  G.YMax = ReadShort();
  const int64_t end = std::min(start + length, size);
  // The ten header bytes already used up the glyph's data, so there is no outline to read.
  if (pos_ >= start + length) return;
  if (contours > 0) {
    G.NumberOfContours = contours;
    if (!ReadSimpleGlyph(G, end)) {
      // A glyph that fails part way is turned back into an empty one, so that users of the outline
      // never meet flags or end points without matching coordinates. The bounding box stays.
      G.NumberOfContours = 0;
      G.EndPtsOfContours.clear();
      G.Points.clear();
      G.Flags.clear();
    }
  } else if (contours < 0) {
    ReadCompositeGlyph(G, end);
  }
}

bool TPDFTrueTypeParser::ReadSimpleGlyph(TPDFTTglyfTable& G, int64_t End) const {
  G.EndPtsOfContours.resize(size_t(G.NumberOfContours));
  for (auto& e : G.EndPtsOfContours) e = ReadUShort();
  const uint16_t instructions = ReadUShort();
  // Hinting instructions are skipped, not run; the check that follows catches a length reaching
  // past the glyph.
  pos_ += instructions;
  if (pos_ > End) return false;
  // End points are point indexes, so the last one plus one is the point count: contours ending at
  // 3 and 7 have 8 points.
  const size_t n = size_t(G.EndPtsOfContours.back()) + 1;
  // Each point costs memory whatever the file holds: past the font's budget a glyph has no outline.
  if (static_cast<int64_t>(n) > pointsLeft_) return false;
  // The points are charged before they are read and are not given back if the glyph fails later.
  pointsLeft_ -= static_cast<int64_t>(n);
  G.Flags.assign(n, 0);
  size_t k = 0;
  while (k < n) {
    const uint8_t flag = ReadByte();
    G.Flags[k++] = flag;
    // Bit 8 says that a repeat count follows: a count of 3 fills four entries with this flag. The
    // bound on k keeps a repeat from writing past the last point.
    if (flag & 8) {
      const uint8_t repeat = ReadByte();
      for (int r = 0; r < repeat && k < n; ++r) G.Flags[k++] = flag;
    }
    if (pos_ > End) return false;
  }
  G.Points.assign(n, {});
  int32_t x = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t f = G.Flags[i];
    // With bit 2 the step is one byte and bit 16 is its sign: flag 2 and byte 5 move x by -5, flag
    // 18 by +5. Without bit 2, bit 16 means x is unchanged, and otherwise a signed 16-bit step
    // follows.
    if (f & 2) {
      const int32_t d = ReadByte();
      x += (f & 16) ? d : -d;
    } else if (!(f & 16)) {
      x += ReadShort();
    }
    G.Points[i].X = x;
  }
  // All x steps are stored before the first y step, hence the second pass. Bits 4 and 32 play the
  // parts that 2 and 16 play for x.
  int32_t y = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t f = G.Flags[i];
    if (f & 4) {
      const int32_t d = ReadByte();
      y += (f & 32) ? d : -d;
    } else if (!(f & 32)) {
      y += ReadShort();
    }
    G.Points[i].Y = y;
  }
  // Coordinates that ran past the glyph's data read as zeros: the outline is not the font's.
  return pos_ <= End;
}

void TPDFTrueTypeParser::ReadCompositeGlyph(TPDFTTglyfTable& G, int64_t End) const {
  // Components are only recorded, not resolved into points. The contour count stays 0, so a
  // composite is recognised by its non-empty Components.
  G.NumberOfContours = 0;
  uint16_t flags = 0;
  do {
    // Every component takes at least four bytes, so the glyph's data bounds their number.
    if (pos_ + 4 > End) break;
    TPDFTTComponent c;
    flags = ReadUShort();
    c.Flags = flags;
    c.GlyphIndex = ReadUShort();
    // Bit 1 selects 16-bit arguments; otherwise each takes one byte.
    if (flags & 1) {
      c.Arg1 = ReadShort();
      c.Arg2 = ReadShort();
    } else {
      c.Arg1 = ReadChar();
      c.Arg2 = ReadChar();
    }
    // One scale for both axes, two scales, or a full 2 by 2 matrix. The tests are exclusive, so at
    // most one form is read; with none of the bits the component keeps its default scale.
    if (flags & 8) {
      c.XScale = c.YScale = ReadF2Dot14();
    } else if (flags & 64) {
      c.XScale = ReadF2Dot14();
      c.YScale = ReadF2Dot14();
    } else if (flags & 128) {
      c.XScale = ReadF2Dot14();
      c.Scale01 = ReadF2Dot14();
      c.Scale10 = ReadF2Dot14();
      c.YScale = ReadF2Dot14();
    }
    G.Components.push_back(c);
  } while (flags & 32);
}

void TPDFTrueTypeParser::ReadPost(int64_t At) {
  Seek(At);
  // Version 2.5 is written 0x00025000, which is not 2.5 in 16.16.
  const uint32_t version = ReadULong();
  Post.Version = version == 0x00025000 ? 2.5 : static_cast<int32_t>(version) / 65536.0;
  Post.ItalicAngle = ReadFixed();
  Post.UnderlinePosition = ReadShort();
  Post.UnderlineThickness = ReadShort();
  Post.IsFixedPitch = ReadULong();
  // The post header takes 32 bytes, of which only the first 16 are read here. The names behind it
  // wait until GetGlyphNames is called.
  postAt_ = At + 32;
}

void TPDFTrueTypeParser::ReadPostNames() const {
  const size_t glyphs = size_t(nameCount_);
  // One slot per glyph from the start, so a glyph that post does not name simply keeps an empty
  // name.
  names_.assign(glyphs, std::string());
  if (postAt_ < 0 || glyphs == 0) return;
  Seek(postAt_);
  if (Post.Version == 1.0) {
    for (size_t i = 0; i < std::min<size_t>(glyphs, 258); ++i) names_[i] = StandardMacGlyphNames[i];
  } else if (Post.Version == 2.0) {
    const uint16_t count = ReadUShort();
    std::vector<int32_t> custom(glyphs, -1);
    int32_t customCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t k = ReadUShort();
      // Entries beyond the glyph count are still read, because the cursor must reach the strings
      // that follow the index list.
      if (i >= glyphs) continue;
      if (k <= 257) {
        names_[i] = StandardMacGlyphNames[k];
      } else {
        // Numbers from 258 on count the font's own strings: 260 is string 2 and requires at least
        // 3 strings to be read.
        custom[i] = k - 258;
        customCount = std::max<int32_t>(customCount, k - 257);
      }
    }
    std::vector<std::string> names(static_cast<size_t>(customCount));
    // Each string is a length byte followed by its characters. They have no index, so they must be
    // read in sequence up to the highest one used.
    for (auto& name : names) {
      const uint8_t len = ReadByte();
      name.resize(len);
      for (auto& ch : name) ch = static_cast<char>(ReadByte());
    }
    for (size_t i = 0; i < glyphs; ++i)
      if (custom[i] >= 0) names_[i] = names[size_t(custom[i])];
  } else if (Post.Version == 2.5) {
    const size_t count = std::min<size_t>(ReadUShort(), glyphs);
    for (size_t i = 0; i < count; ++i) {
      // Version 2.5 stores the distance from the glyph's own index to its standard name: glyph 40
      // with a distance of 2 takes name 42.
      const int64_t k = int64_t(i) + ReadChar();
      if (k >= 1 && k <= 257) names_[i] = StandardMacGlyphNames[k];
    }
  }
}

const std::vector<std::string>& TPDFTrueTypeParser::GetGlyphNames() const {
  if (!namesRead_) {
    // A separate flag marks the work as done, since an empty list is also a valid result and would
    // otherwise be read again on each call.
    namesRead_ = true;
    ReadPostNames();
  }
  return names_;
}

void TPDFTrueTypeParser::ReadCmap(int64_t At) {
  Seek(At);
  Cmap.Version = ReadUShort();
  Cmap.NumTables = ReadUShort();
  Cmap.EncodingRecords.assign(std::min<size_t>(Cmap.NumTables, RecordsLeft(8)), {});
  for (auto& r : Cmap.EncodingRecords) {
    r.PlatformID = ReadUShort();
    r.EncodingID = ReadUShort();
    r.Offset = ReadULong();
  }
  // A subtable whose header lies past the bytes is no subtable (read as zeros it would be a format 0
  // table sending every code to glyph 0): its record goes, so that the look-ups that follow a
  // missing subtable are made.
  const int64_t size = static_cast<int64_t>(bytes_.size());
  std::erase_if(Cmap.EncodingRecords,
                [&](const TPDFTTEncodingRecord& r) { return At + int64_t(r.Offset) + kSubtableHeaderBytes > size; });
  // Records that share a subtable share its expansion: each offset is read once.
  std::map<uint32_t, size_t> expanded;
  // One budget covers all subtables, copies included, because many records may each claim a large
  // table.
  int64_t entriesLeft = MaxTotalCmapEntries;
  for (size_t i = 0; i < Cmap.EncodingRecords.size(); ++i) {
    auto& r = Cmap.EncodingRecords[i];
    // The map holds record indexes, which stay valid because records are erased only before this
    // loop.
    auto [it, fresh] = expanded.emplace(r.Offset, i);
    if (!fresh) {
      const auto& first = Cmap.EncodingRecords[it->second];
      r.Format = first.Format;
      r.Language = first.Language;
      // A copy that exceeds the remaining budget is left out, and the record then has a format but
      // no codes.
      if (static_cast<int64_t>(first.Codes.size()) <= entriesLeft) {
        r.Codes = first.Codes;
        r.Glyphs = first.Glyphs;
        entriesLeft -= static_cast<int64_t>(first.Codes.size());
      }
      continue;
    }
    ExpandSubtable(r, At + r.Offset, entriesLeft);
  }
}

// Fills Codes and Glyphs as parallel lists for formats 0, 4 and 6, and leaves both empty for other
// formats. What was stored is taken off EntriesLeft.
void TPDFTrueTypeParser::ExpandSubtable(TPDFTTEncodingRecord& Rec, int64_t At, int64_t& EntriesLeft) {
  Seek(At);
  Rec.Format = ReadUShort();
  const uint16_t length = ReadUShort();
  Rec.Language = ReadUShort();
  const int64_t budget = std::min(EntriesLeft, MaxSubtableEntries);
  if (Rec.Format == 0) {
    // A format 0 table is taken whole or not at all.
    if (budget < 256) return;
    Rec.Codes.resize(256);
    Rec.Glyphs.resize(256);
    for (int c = 0; c < 256; ++c) {
      Rec.Codes[size_t(c)] = static_cast<uint16_t>(c);
      Rec.Glyphs[size_t(c)] = ReadByte();
    }
  } else if (Rec.Format == 4) {
    // The file holds twice the segment count. The three words after it only serve binary searching
    // and are skipped.
    const size_t segCount = ReadUShort() / 2;
    ReadUShort();
    ReadUShort();
    ReadUShort();
    std::vector<uint16_t> endCode(segCount), startCode(segCount), idRangeOffset(segCount);
    std::vector<int16_t> idDelta(segCount);
    for (auto& v : endCode) v = ReadUShort();
    // A padding word separates the end codes from the start codes.
    ReadUShort();
    for (auto& v : startCode) v = ReadUShort();
    for (auto& v : idDelta) v = ReadShort();
    for (auto& v : idRangeOffset) v = ReadUShort();
    // The fixed fields take 16 bytes and each segment 8; the rest is the glyph array, plus one
    // word. A length of 40 with 2 segments gives 8 / 2 + 1 = 5 words.
    const int64_t arrayWords = std::max<int64_t>((int64_t(length) - 16 - 8 * int64_t(segCount)) / 2 + 1, 0);
    std::vector<uint16_t> glyphIdArray(static_cast<size_t>(arrayWords));
    for (auto& v : glyphIdArray) v = ReadUShort();
    // Counted in 64 bits: overlapping segments can claim far more codes than 16 bits hold.
    int64_t total = 0;
    for (size_t s = 0; s < segCount; ++s)
      if (endCode[s] != 0xFFFF && startCode[s] <= endCode[s]) total += int64_t(endCode[s]) - startCode[s] + 1;
    total = std::min(total, budget);
    Rec.Codes.reserve(size_t(total));
    Rec.Glyphs.reserve(size_t(total));
    for (size_t s = 0; s < segCount; ++s) {
      // This is the same test as in the count above, so the reserved size matches. It also drops
      // the closing segment that ends at 0xFFFF.
      if (endCode[s] == 0xFFFF || startCode[s] > endCode[s]) continue;
      for (uint32_t c = startCode[s]; c <= endCode[s]; ++c) {
        // This leaves only the inner loop; later segments then stop at their first code.
        if (static_cast<int64_t>(Rec.Codes.size()) >= total) break;
        uint16_t glyph = 0;
        if (idRangeOffset[s] == 0) {
          // The sum wraps at 16 bits, which is how a negative delta works: code 65 with delta -36
          // gives glyph 29.
          glyph = static_cast<uint16_t>(c + uint16_t(idDelta[s]));
        } else {
          // The range offset counts bytes from its own slot in the offset array, so the slots from
          // s to the end are subtracted to get an index into the glyph array. With 4 segments, s =
          // 1, offset 8 and the third code of the segment, 4 + 2 + 1 - 4 = 3.
          const int64_t index = idRangeOffset[s] / 2 + int64_t(c - startCode[s]) + int64_t(s) - int64_t(segCount);
          // An index outside the array names no glyph.
          const uint16_t entry = index >= 0 && index < arrayWords ? glyphIdArray[size_t(index)] : 0;
          // An entry of 0 means no glyph and must stay 0, so the delta is not added to it.
          if (entry != 0) glyph = static_cast<uint16_t>(entry + uint16_t(idDelta[s]));
        }
        Rec.Codes.push_back(static_cast<uint16_t>(c));
        Rec.Glyphs.push_back(glyph);
      }
    }
  } else if (Rec.Format == 6) {
    const uint16_t first = ReadUShort();
    // Format 6 is one unbroken run of codes: first code 32 and count 3 cover 32, 33 and 34. A run
    // longer than the budget is cut short.
    const int64_t count = std::min<int64_t>(ReadUShort(), budget);
    Rec.Codes.resize(size_t(count));
    Rec.Glyphs.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
      Rec.Codes[size_t(i)] = static_cast<uint16_t>(first + i);
      Rec.Glyphs[size_t(i)] = ReadUShort();
    }
  }
  EntriesLeft -= static_cast<int64_t>(Rec.Codes.size());
}

void TPDFTrueTypeParser::ReadHhea(int64_t At) {
  Seek(At);
  if (ReadULong() != 0x00010000) return;
  const int32_t upem = Head.UnitsPerEm;
  // Metrics become thousandths of an em, with the fraction dropped towards zero: at 2048 units,
  // 1854 gives 905 and -434 gives -211. Parse has already forced the unit size into 16 to 16384,
  // so the division is defined.
  Hhea.Ascender = ReadShort() * 1000 / upem;
  Hhea.Descender = ReadShort() * 1000 / upem;
  Hhea.LineGap = ReadShort() * 1000 / upem;
  Hhea.AdvanceWidthMax = ReadUShort() * 1000 / upem;
  Hhea.MinLeftSideBearing = ReadShort() * 1000 / upem;
  Hhea.MinRightSideBearing = ReadShort() * 1000 / upem;
  Hhea.XMaxExtent = ReadShort() * 1000 / upem;
  Hhea.CaretSlopeRise = ReadShort();
  Hhea.CaretSlopeRun = ReadShort();
  Hhea.CaretOffset = ReadShort();
  // Skips four reserved words and the metric data format to reach the metrics count.
  for (int i = 0; i < 5; ++i) ReadShort();
  Hhea.NumberOfHMetrics = ReadShort();
}

void TPDFTrueTypeParser::ReadHmtx(int32_t Index) {
  if (Hhea.NumberOfHMetrics < 1) return;
  const int64_t at = Directory[size_t(Index)].Offset;
  // A table shorter than hhea says holds the metrics it holds; the glyphs past them take the last
  // advance, as those past the metrics count do.
  const int64_t held = std::max<int64_t>(TableEnd(Index) - at, 0) / 4;
  Seek(at);
  Hmtx.AdvanceWidths.resize(size_t(std::min<int64_t>(Hhea.NumberOfHMetrics, held)));
  for (auto& w : Hmtx.AdvanceWidths) {
    w = static_cast<uint16_t>(uint32_t(ReadUShort()) * 1000u / uint32_t(Head.UnitsPerEm));
    // The bearing is not kept but must be read to reach the next advance.
    ReadShort();
  }
}

// ============================================================================== accessors

void TPDFTrueTypeParser::RebaseTableOffsets(std::string& Data, uint32_t Delta) {
  // The flag stays set, so this parser object reads nothing but directories from here on. Data is
  // passed as an lvalue and therefore not moved from, which leaves it intact for the patching
  // below.
  DirectoryOnly = true;
  LoadFromString(Data);
  for (const auto& e : Directory) {
    if (e.EntryPosition < 0 || e.EntryPosition + 4 > static_cast<int64_t>(Data.size())) continue;
    // Delta comes off in addition to OffsetBase, which Parse has already subtracted. The bytes are
    // written back highest first, as the file stores them.
    const uint32_t v = e.Offset - Delta;
    for (int k = 0; k < 4; ++k) Data[size_t(e.EntryPosition + k)] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
  }
}

bool TPDFTrueTypeParser::GlyphTablesWhole() const {
  const int64_t size = static_cast<int64_t>(bytes_.size());
  // Tests that a table is listed and that its first Bytes bytes lie within the data, whatever
  // length the directory gives.
  const auto holds = [&](const char* Tag, int64_t Bytes) {
    const int32_t i = FindTable(Tag);
    return i >= 0 && int64_t(Directory[size_t(i)].Offset) + Bytes <= size;
  };
  if (!holds("head", kHeadBytes) || !holds("maxp", kMaxpBytes) || FindTable("glyf") < 0) return false;
  // Even a single glyph needs two locations, its start and its end.
  if (locaEntrySize_ == 0 || locaEntries_ < 2) return false;
  // Locations rise through the table: the last one is where the glyph data end.
  return glyfAt_ + int64_t(LocaOffset(outlineCount_)) <= size;
}

// Index of the first directory entry with this tag, or -1.
int32_t TPDFTrueTypeParser::FindTable(const std::string& TagName) const {
  for (size_t i = 0; i < Directory.size(); ++i)
    if (Directory[i].TagName == TagName) return static_cast<int32_t>(i);
  return -1;
}

int32_t TPDFTrueTypeParser::GetCFFOffset() const {
  // Tags have four characters, so the trailing space belongs to the name. Without such a table the
  // answer is 0, which callers take as no CFF data.
  const int32_t i = FindTable("CFF ");
  return i < 0 ? 0 : static_cast<int32_t>(Directory[size_t(i)].Offset);
}

const TPDFTTglyfTable* TPDFTrueTypeParser::GetOutline(int32_t Index) const {
  if (Index < 0 || Index >= outlineCount_) return nullptr;
  // The entry is made before the glyph is read, so an empty or failed glyph is remembered as well
  // and does not draw on the point budget twice. The returned pointer refers to this cache, which
  // the next Load clears.
  const auto [at, fresh] = outlines_.try_emplace(Index);
  if (fresh) ReadOutline(Index, at->second);
  return &at->second;
}

void TPDFTrueTypeParser::GetGlyph(int32_t Index, TPDFTTglyfTable& Glyph) const {
  const TPDFTTglyfTable* found = GetOutline(Index);
  if (found == nullptr) {
    // Only the contour count is reset for an index out of range; the other fields keep what the
    // caller passed in.
    Glyph.NumberOfContours = 0;
    return;
  }
  Glyph = *found;
}

// Without a glyf table, as in fonts with CFF outlines, the count comes from maxp.
int32_t TPDFTrueTypeParser::GetGlyphCount() const { return outlineCount_ > 0 ? outlineCount_ : Maxp.NumGlyphs; }

int32_t TPDFTrueTypeParser::FindEncodingRecord(uint16_t PlatformID, uint16_t EncodingID) const {
  // Runs from the back, so the last of several records with the same pair of IDs is found.
  for (size_t i = Cmap.EncodingRecords.size(); i-- > 0;)
    if (Cmap.EncodingRecords[i].PlatformID == PlatformID && Cmap.EncodingRecords[i].EncodingID == EncodingID)
      return static_cast<int32_t>(i);
  return -1;
}

void TPDFTrueTypeParser::GetEncodingRecord(int32_t Index, TPDFTTEncodingRecord& Rec) const {
  if (Index < 0 || Index >= static_cast<int32_t>(Cmap.EncodingRecords.size())) {
    // An index out of range, such as the -1 of a failed search, clears the two IDs and leaves the
    // caller's codes and glyphs alone.
    Rec.PlatformID = 0;
    Rec.EncodingID = 0;
    return;
  }
  Rec = Cmap.EncodingRecords[size_t(Index)];
}

int32_t TPDFTrueTypeParser::FindGlyphName(const std::string& Name) const {
  const std::vector<std::string>& names = GetGlyphNames();
  if (nameIndex_.empty() && !names.empty()) {
    // Names are looked up by the hundred (the widths of a code page): an index, where a later glyph
    // of a name replaces an earlier one.
    nameIndex_.reserve(names.size());
    // Unnamed glyphs enter under the empty string too, so looking up an empty name finds the last
    // of them.
    for (size_t i = 0; i < names.size(); ++i) nameIndex_.insert_or_assign(std::string_view(names[i]), int32_t(i));
  }
  const auto found = nameIndex_.find(std::string_view(Name));
  return found == nameIndex_.end() ? -1 : found->second;
}

int32_t TPDFTrueTypeParser::GetAdvanceWidth(int32_t Glyph) const {
  // 750 thousandths of an em stands in when the font gave no metrics or the glyph index is
  // negative.
  if (Hmtx.AdvanceWidths.empty() || Glyph < 0) return 750;
  // Trailing glyphs share the last stored advance: with 3 metrics, glyph 10 takes the third.
  if (Glyph >= static_cast<int32_t>(Hmtx.AdvanceWidths.size())) return Hmtx.AdvanceWidths.back();
  return Hmtx.AdvanceWidths[size_t(Glyph)];
}

}  // namespace engine
