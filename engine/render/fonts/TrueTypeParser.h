// The sfnt font file reader: table directory, head, maxp, hhea, post, the glyph descriptions with their
// points and components, the cmap subtables expanded into code and glyph arrays, post glyph names and
// advance widths. It interprets nothing; the rasterizers and the font collection do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdfbase/fonts/FontData.h"
#include "platform/rtl/Classes.h"

namespace engine {

struct TPDFTTDirectoryEntry {
  uint32_t Tag = 0;
  std::string TagName;
  uint32_t CheckSum = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
  int64_t EntryPosition = 0;
};

struct TPDFTTmaxpTable {
  double Version = 0;
  int32_t NumGlyphs = 0;
};

struct TPDFTTheadTable {
  double Version = 0;
  double FontRevision = 0;
  uint16_t Flags = 0;
  uint16_t UnitsPerEm = 0;
  uint32_t Created = 0;
  uint32_t Modified = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t MacStyle = 0;
  int32_t IndexToLocFormat = 0;
  int32_t GlyphDataFormat = 0;
};

struct TPDFTTPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

struct TPDFTTComponent {
  uint32_t Flags = 0;
  uint32_t GlyphIndex = 0;
  int32_t Arg1 = 0, Arg2 = 0;
  double XScale = 1, YScale = 1, Scale01 = 0, Scale10 = 0;
};

struct TPDFTTglyfTable {
  int32_t NumberOfContours = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::vector<uint16_t> EndPtsOfContours;
  std::vector<TPDFTTPoint> Points;
  std::vector<uint8_t> Flags;
  std::vector<TPDFTTComponent> Components;
};

struct TPDFTTpostTable {
  double Version = 0;
  double ItalicAngle = 0;
  int32_t UnderlinePosition = 0;
  int32_t UnderlineThickness = 0;
  uint32_t IsFixedPitch = 0;
};

struct TPDFTTEncodingRecord {
  uint16_t PlatformID = 0;
  uint16_t EncodingID = 0;
  uint32_t Offset = 0;
  uint16_t Language = 0;
  uint16_t Format = 0;
  std::vector<uint16_t> Codes;
  std::vector<uint16_t> Glyphs;
};

struct TPDFTTcmapTable {
  uint16_t Version = 0;
  uint16_t NumTables = 0;
  std::vector<TPDFTTEncodingRecord> EncodingRecords;
};

struct TPDFTThheaTable {
  int32_t Ascender = 0, Descender = 0, LineGap = 0, AdvanceWidthMax = 0;
  int32_t MinLeftSideBearing = 0, MinRightSideBearing = 0, XMaxExtent = 0;
  int32_t CaretSlopeRise = 0, CaretSlopeRun = 0, CaretOffset = 0;
  int32_t NumberOfHMetrics = 0;
};

struct TPDFTThmtxTable {
  std::vector<uint16_t> AdvanceWidths;
};

using pdfbase::fontdata::StandardMacGlyphNames;

class TPDFTrueTypeParser {
 public:
  // What a hostile file can make the parser hold: points of all glyphs read together, and cmap entries
  // of one subtable and of all of them. Past these, glyphs read without outline and subtables are cut.
  static constexpr int64_t MaxTotalPoints = int64_t(1) << 23;
  static constexpr int64_t MaxSubtableEntries = int64_t(1) << 20;
  static constexpr int64_t MaxTotalCmapEntries = int64_t(1) << 22;

  platform::TStream* Stream = nullptr;
  double Version = 0;
  uint16_t NumTables = 0, SearchRange = 0, EntrySelector = 0, RangeShift = 0;
  std::vector<TPDFTTDirectoryEntry> Directory;
  TPDFTTmaxpTable Maxp;
  TPDFTTheadTable Head;
  TPDFTTpostTable Post;
  TPDFTTcmapTable Cmap;
  TPDFTThheaTable Hhea;
  TPDFTThmtxTable Hmtx;
  bool DirectoryOnly = false;
  uint32_t OffsetBase = 0;

  TPDFTrueTypeParser() { Head.UnitsPerEm = 2048; }
  // The readers look into the parser's own bytes: a copy would look into the original's.
  TPDFTrueTypeParser(const TPDFTrueTypeParser&) = delete;
  TPDFTrueTypeParser& operator=(const TPDFTrueTypeParser&) = delete;

  // Reads the tables of the font's bytes. The parser keeps the bytes: glyph descriptions and post
  // glyph names are read from them when first asked for (a page shows a few of a font's thousands
  // of glyphs), and kept. A parser is used by one thread at a time, as the rasterizer that owns it is.
  void LoadFromStream(platform::TStream& AStream);
  void LoadFromString(const std::string& Data);
  void LoadFromString(std::string&& Data);
  // The same over bytes that stay another's: Keep holds them for as long as the parser reads them.
  void LoadShared(std::string_view Data, std::shared_ptr<const void> Keep);
  void RebaseTableOffsets(std::string& Data, uint32_t Delta);

  int32_t FindTable(const std::string& TagName) const;
  int32_t GetCFFOffset() const;
  void GetGlyph(int32_t Index, TPDFTTglyfTable& Glyph) const;
  // How many glyphs the glyf table describes: the glyph count, 0 without a glyf table.
  int32_t GetOutlineCount() const { return outlineCount_; }
  // A glyph's description, nil outside the glyf table; kept for the parser's life, so it stays valid
  // while other glyphs are read (components).
  const TPDFTTglyfTable* GetOutline(int32_t Index) const;
  // Whether the tables glyph outlines are read from lie whole in the bytes: head and maxp as far as
  // they are read (their lengths are not read), a loca of a form head names with the locations of one
  // glyph at least within its length, and the glyph data those locations reach. A program cut short,
  // or a directory naming places past its end, fails it.
  bool GlyphTablesWhole() const;
  // Whether codes find glyphs through cmap as the directory says: true without a cmap, false for one
  // that gives no subtable in the bytes (its header, or every subtable it names, lies outside them).
  bool CmapReadable() const { return FindTable("cmap") < 0 || !Cmap.EncodingRecords.empty(); }
  // Whether post names the glyphs (its formats 1, 2 and 2.5; 3 names none).
  bool HasPostNames() const { return postAt_ >= 0 && Post.Version != 3.0; }
  // Whether loca gives the glyph bytes of its own in the glyf table (a glyph without is empty by
  // design, as a space is).
  bool HasOutlineData(int32_t Index) const {
    return Index >= 0 && Index < outlineCount_ && LocaOffset(Index + 1) != LocaOffset(Index);
  }
  void GetHead(TPDFTTheadTable& AHead) const { AHead = Head; }
  int32_t GetGlyphCount() const;
  int32_t FindEncodingRecord(uint16_t PlatformID, uint16_t EncodingID) const;
  void GetEncodingRecord(int32_t Index, TPDFTTEncodingRecord& Rec) const;
  int32_t GetGlyphNameCount() const { return nameCount_; }
  // The post table's name of each glyph (empty where it names none); as many as GetGlyphNameCount.
  const std::vector<std::string>& GetGlyphNames() const;
  // The last glyph of that name, -1 when none.
  int32_t FindGlyphName(const std::string& Name) const;
  // The bytes loaded, empty after a load of the directory only.
  std::string_view GetFontBytes() const { return bytes_; }
  int32_t GetAdvanceWidth(int32_t Glyph) const;

 private:
  // What the readers read: the caller's bytes while a directory is read, else data_ or the shared
  // bytes kept_ holds. Reads at or past the end give zeros: a glyph's data or a name may run past its
  // table, as far as the file goes.
  std::string_view bytes_;
  std::string data_;
  std::shared_ptr<const void> kept_;
  mutable int64_t pos_ = 0;
  int64_t glyfAt_ = 0;
  // What is read of head (up to glyphDataFormat), of maxp (up to numGlyphs) and of a cmap subtable
  // (format, length, language).
  static constexpr int64_t kHeadBytes = 54, kMaxpBytes = 6, kSubtableHeaderBytes = 6;
  // The loca table: where its entries start, their size (0: every glyph is empty) and how many the
  // table holds.
  int64_t locaAt_ = 0;
  int32_t locaEntrySize_ = 0;
  int64_t locaEntries_ = 0;
  int32_t outlineCount_ = 0;
  mutable std::unordered_map<int32_t, TPDFTTglyfTable> outlines_;
  mutable int64_t pointsLeft_ = MaxTotalPoints;
  int64_t postAt_ = -1;  // the post table's names, -1 without a post table
  int32_t nameCount_ = 0;
  mutable bool namesRead_ = false;
  mutable std::vector<std::string> names_;
  mutable std::unordered_map<std::string_view, int32_t> nameIndex_;

  // Owned, when given, holds Data and is the parser's to keep; Keep, when given, holds Data for it.
  void Load(std::string_view Data, std::string* Owned, std::shared_ptr<const void> Keep = nullptr);
  void Parse();
  void Seek(int64_t Position) const { pos_ = Position; }
  // How many records of Size bytes the data still hold from the read position: a count read from
  // the font never makes more of them than that.
  size_t RecordsLeft(int64_t Size) const {
    return pos_ < 0 || pos_ >= static_cast<int64_t>(bytes_.size()) ? 0 : size_t((int64_t(bytes_.size()) - pos_) / Size);
  }
  uint8_t ReadByte() const;
  int8_t ReadChar() const { return static_cast<int8_t>(ReadByte()); }
  uint16_t ReadUShort() const;
  int16_t ReadShort() const { return static_cast<int16_t>(ReadUShort()); }
  uint32_t ReadULong() const;
  double ReadFixed() const;
  double ReadF2Dot14() const;
  static std::string TagToString(uint32_t Tag);
  int64_t TableEnd(int32_t Index) const;

  void ReadHead(int64_t At);
  void ReadMaxp(int64_t At);
  void ReadLoca(int32_t Index);
  uint32_t LocaOffset(int32_t Index) const;
  void ReadOutline(int32_t Index, TPDFTTglyfTable& G) const;
  bool ReadSimpleGlyph(TPDFTTglyfTable& G, int64_t End) const;
  void ReadCompositeGlyph(TPDFTTglyfTable& G, int64_t End) const;
  void ReadPost(int64_t At);
  void ReadPostNames() const;
  void ReadCmap(int64_t At);
  void ExpandSubtable(TPDFTTEncodingRecord& Rec, int64_t At, int64_t& EntriesLeft);
  void ReadHhea(int64_t At);
  void ReadHmtx(int32_t Index);
};

}  // namespace engine
