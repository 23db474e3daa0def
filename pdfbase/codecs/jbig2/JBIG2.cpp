/*
 * Turns a JBIG2 stream into the packed bitmap of page 1. DecodeJBIG2Page runs a
 * TJBIG2StreamDecoder, which tells a whole file from embedded data, reads any globals first and
 * then lets ParseSegments take the segments in turn: a header, the object MakeSegment picks for
 * its type, and that object's ReadData over its own slice of the data. The decoder's tables of
 * segments, pages and intermediate bitmaps are shared state that fills up in reading order. Damage
 * ends a segment loop, yet what the page bitmap holds by then is still delivered with the first
 * cause noted.
 */
#include "pdfbase/codecs/jbig2/JBIG2.h"

#include <cstring>
#include <new>

#include "pdfbase/codecs/jbig2/JBIG2Segments.h"

namespace pdfbase {

namespace jbig2 {

// ---------------------------------------------------------------------------------------------
// Flags

void TFlags::DecodeFlags(uint32_t Value) {
  flagsValue = Value;
  // Without this a second decode would append behind the old fields, and Get, which stops at the
  // first match, would keep returning the old values.
  fields.clear();
  for (size_t i = 0; i < layoutCount; ++i) {
    const TField& f = layout[i];
    // Shifts the field down and masks it to its width: LOG_SB_STRIPES, at shift 2 and 2 bits wide,
    // gives 3 for a value of 0x000C.
    fields.emplace_back(f.name, (Value >> f.shift) & ((uint32_t(1) << f.bits) - 1));
  }
}

// A name missing from the layout gives 0, just like a field that is zero, so a misspelt name goes
// unnoticed. Values are unsigned: the five bits of SB_DS_OFFSET come back as 0 to 31, and a signed
// reading is left to the caller.
uint32_t TFlags::Get(const char* Name) const {
  for (const auto& f : fields) {
    if (std::strcmp(f.first, Name) == 0) return f.second;
  }
  return 0;
}

namespace {

// Each entry holds a name, the position of the field's lowest bit and its width in bits. Get
// compares the names as text, so renaming one means changing its callers too.
constexpr TFlags::TField kPageInformationFields[] = {{"DEFAULT_PIXEL_VALUE", 2, 1},
                                                     {"DEFAULT_COMBINATION_OPERATOR", 3, 2}};
constexpr TFlags::TField kRegionFields[] = {{"EXTERNAL_COMBINATION_OPERATOR", 0, 3}};
constexpr TFlags::TField kGenericRegionFields[] = {{"MMR", 0, 1}, {"GB_TEMPLATE", 1, 2}, {"TPGDON", 3, 1}};
constexpr TFlags::TField kRefinementRegionFields[] = {{"GR_TEMPLATE", 0, 1}, {"TPGDON", 1, 1}};
constexpr TFlags::TField kHalftoneRegionFields[] = {
    {"H_MMR", 0, 1}, {"H_TEMPLATE", 1, 2}, {"H_ENABLE_SKIP", 3, 1}, {"H_COMB_OP", 4, 3}, {"H_DEF_PIXEL", 7, 1}};
constexpr TFlags::TField kPatternDictionaryFields[] = {{"HD_MMR", 0, 1}, {"HD_TEMPLATE", 1, 2}};
constexpr TFlags::TField kSymbolDictionaryFields[] = {
    {"SD_HUFF", 0, 1},         {"SD_REF_AGG", 1, 1},       {"SD_HUFF_DH", 2, 2},     {"SD_HUFF_DW", 4, 2},
    {"SD_HUFF_BM_SIZE", 6, 1}, {"SD_HUFF_AGG_INST", 7, 1}, {"BITMAP_CC_USED", 8, 1}, {"BITMAP_CC_RETAINED", 9, 1},
    {"SD_TEMPLATE", 10, 2},    {"SD_R_TEMPLATE", 12, 1}};
constexpr TFlags::TField kTextRegionFields[] = {
    {"SB_HUFF", 0, 1},      {"SB_REFINE", 1, 1},     {"LOG_SB_STRIPES", 2, 2},
    {"REF_CORNER", 4, 2},   {"TRANSPOSED", 6, 1},    {"SB_COMB_OP", 7, 2},
    {"SB_DEF_PIXEL", 9, 1}, {"SB_DS_OFFSET", 10, 5}, {"SB_R_TEMPLATE", 15, 1}};
constexpr TFlags::TField kTextRegionHuffmanFields[] = {
    {"SB_HUFF_FS", 0, 2},  {"SB_HUFF_DS", 2, 2},   {"SB_HUFF_DT", 4, 2},   {"SB_HUFF_RDW", 6, 2},
    {"SB_HUFF_RDH", 8, 2}, {"SB_HUFF_RDX", 10, 2}, {"SB_HUFF_RDY", 12, 2}, {"SB_HUFF_RSIZE", 14, 1}};

}  // namespace

// Fields has to be the array itself: sizeof on a pointer would give a wrong entry count.
#define QM_JBIG2_FLAGS_CTOR(Name, Fields) \
  Name::Name() : TFlags(Fields, sizeof(Fields) / sizeof(Fields[0])) {}
QM_JBIG2_FLAGS_CTOR(TPageInformationFlags, kPageInformationFields)
QM_JBIG2_FLAGS_CTOR(TRegionFlags, kRegionFields)
QM_JBIG2_FLAGS_CTOR(TGenericRegionFlags, kGenericRegionFields)
QM_JBIG2_FLAGS_CTOR(TRefinementRegionFlags, kRefinementRegionFields)
QM_JBIG2_FLAGS_CTOR(THalftoneRegionFlags, kHalftoneRegionFields)
QM_JBIG2_FLAGS_CTOR(TPatternDictionaryFlags, kPatternDictionaryFields)
QM_JBIG2_FLAGS_CTOR(TSymbolDictionaryFlags, kSymbolDictionaryFields)
QM_JBIG2_FLAGS_CTOR(TTextRegionFlags, kTextRegionFields)
QM_JBIG2_FLAGS_CTOR(TTextRegionHuffmanFlags, kTextRegionHuffmanFields)
#undef QM_JBIG2_FLAGS_CTOR

// ---------------------------------------------------------------------------------------------
// Page information and end of stripe

void TPageInformationSegment::ReadData(TStreamReader& Reader) {
  // The reads take 19 bytes in stream order (four 4-byte words, a flag byte, a 2-byte striping
  // word), so none can be moved or dropped.
  pageWidth = Reader.ReadUInt32();
  pageHeight = Reader.ReadUInt32();
  xResolution = Reader.ReadUInt32();
  yResolution = Reader.ReadUInt32();
  flags.DecodeFlags(Reader.ReadByte());
  const uint32_t striping = Reader.ReadUInt16();
  // The top bit says whether the page is striped and the low 15 bits give the largest stripe:
  // 0x8100 is a striped page with stripes of up to 256 rows.
  striped = (striping & 0x8000) != 0;
  maxStripeSize = striping & 0x7FFF;
  defaultPixel = int(flags.Get("DEFAULT_PIXEL_VALUE"));
  // Only page 1 is delivered; a second page information segment for it changes nothing.
  if (header.pageAssociation != 1 || decoder.FindPage(1)) return;
  // A height of 0xFFFFFFFF means it is not known yet: the bitmap starts one maximum stripe high,
  // and Extend adds rows later.
  const int64_t height = pageHeight == 0xFFFFFFFFu ? int64_t(maxStripeSize) : int64_t(pageHeight);
  // Create throws TJBIG2Abort for a size over the limits. That happens before AddPage, so
  // FindPage(1) stays null and the decode reports no page.
  pageBitmap = decoder.coders.factory.Create(pageWidth, height);
  if (defaultPixel) pageBitmap->Fill(1);  // new bitmaps are white already
  decoder.AddPage(1, this);
}

// Makes a page of unknown height reach down to row Bottom, filling the new rows with the default
// pixel. A page of stated height never grows, and a Bottom already covered changes nothing, so
// repeated calls do no harm.
void TPageInformationSegment::Extend(int64_t Bottom) {
  if (pageHeight != 0xFFFFFFFFu || !pageBitmap || Bottom <= pageBitmap->height) return;
  // Grow takes a 32-bit height, so a larger value must stop here before the cast could change it.
  if (Bottom > INT32_MAX) throw TJBIG2Abort{};
  pageBitmap->Grow(int32_t(Bottom), defaultPixel);
}

void TEndOfStripeSegment::ReadData(TStreamReader& Reader) {
  // The row is kept but not used: the page ends at the lowest region, as other decoders have it.
  endRow = Reader.ReadUInt32();
}

// ---------------------------------------------------------------------------------------------
// Stream decoder

TPageInformationSegment* TJBIG2StreamDecoder::FindPage(uint32_t PageNumber) const {
  auto it = pages.find(PageNumber);
  return it == pages.end() ? nullptr : it->second;
}

// Keeps the first message only, so damage that follows from earlier damage does not hide the
// cause.
void TJBIG2StreamDecoder::NoteDamage(uint32_t Segment, const std::string& What) {
  if (damage.empty()) damage = "segment " + std::to_string(Segment) + ": " + What;
}

const TJBIG2Bitmap* TJBIG2StreamDecoder::IntermediateBitmap(uint32_t Number) const {
  auto it = intermediateBitmaps.find(Number);
  return it == intermediateBitmaps.end() ? nullptr : it->second;
}

void TJBIG2StreamDecoder::DecodeStream(const uint8_t* Data, size_t Size) {
  static constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  pageCount = -1;
  randomAccess = false;
  TStreamReader reader(Data, Size);
  if (Size >= 8 && std::memcmp(Data, kFileId, 8) == 0) {
    // A whole file: its own organisation; globals belong to embedded streams only.
    reader.Seek(8);
    const uint8_t fileFlags = reader.ReadByte();
    // A clear bit 0 means random access and a clear bit 1 means the page count follows: flags of
    // 0x01 give a sequential file with a known count.
    randomAccess = (fileFlags & 1) == 0;
    pageCountKnown = (fileFlags & 2) == 0;
    if (pageCountKnown) pageCount = reader.ReadUInt32();
  } else {
    pageCountKnown = true;
    pageCount = 1;
    if (!globals.empty()) {
      TStreamReader globalReader(globals.data(), globals.size());
      // Globals come first so that their segments are registered before page segments refer to
      // them. The result is ignored: damaged globals are noted, but the page data is still tried.
      ParseSegments(globalReader, false);
    }
  }
  ParseSegments(reader, randomAccess);
}

bool TJBIG2StreamDecoder::ParseSegmentHeader(TStreamReader& Reader, TSegmentHeader& Header) {
  Header.segmentNumber = Reader.ReadUInt32();
  const uint8_t segmentFlags = Reader.ReadByte();
  Header.type = segmentFlags & 0x3F;
  Header.pageAssociationIs4Bytes = (segmentFlags & 0x40) != 0;
  if (Reader.pastEnd) return false;
  const uint8_t countByte = Reader.ReadByte();
  uint32_t count = countByte >> 5;
  if (count <= 4) {
    Header.retentionFlags.assign(1, uint8_t(countByte & 0x1F));
  } else if (count == 7) {
    count = (uint32_t(countByte & 0x1F) << 24) | (uint32_t(Reader.ReadByte()) << 16) |
            (uint32_t(Reader.ReadByte()) << 8) | Reader.ReadByte();
    // One retention bit for each referred-to segment and one for this segment, rounded up to
    // bytes: a count of 9 needs 10 bits, so (9 + 8) / 8 = 2 bytes. The size is checked before the
    // resize, which keeps a huge count from allocating memory the data cannot back.
    const size_t retentionBytes = (size_t(count) + 8) / 8;
    if (retentionBytes > Reader.Remaining()) return false;
    Header.retentionFlags.resize(retentionBytes);
    for (auto& b : Header.retentionFlags) b = Reader.ReadByte();
  }
  // Each referred-to number takes at least one byte: a count beyond the data is damage.
  if (count > Reader.Remaining()) return false;
  Header.referredToCount = count;
  // The width of the references follows from this segment's own number: segment 256 stores them in
  // 1 byte, 257 in 2 and 65537 in 4.
  const int numberSize = Header.segmentNumber <= 256 ? 1 : Header.segmentNumber <= 65536 ? 2 : 4;
  Header.referredToNumbers.resize(count);
  for (auto& n : Header.referredToNumbers) {
    n = numberSize == 1 ? Reader.ReadByte() : numberSize == 2 ? Reader.ReadUInt16() : Reader.ReadUInt32();
  }
  Header.pageAssociation = Header.pageAssociationIs4Bytes ? Reader.ReadUInt32() : Reader.ReadByte();
  Header.dataLength = Reader.ReadUInt32();
  // An end-of-file header cut before its (zero) data length still ends the stream.
  return !Reader.pastEnd || Header.type == SegEndOfFile;
}

// The flag handed to region segments is true for the immediate kinds and false for the
// intermediate one. End of page, profiles, tables and end of file are handled by the callers
// before they get here, so null means an unknown type.
std::unique_ptr<TSegment> TJBIG2StreamDecoder::MakeSegment(const TSegmentHeader& Header) {
  std::unique_ptr<TSegment> s;
  switch (Header.type) {
    case SegSymbolDictionary:
      s = std::make_unique<TSymbolDictionarySegment>(*this);
      break;
    case SegIntermediateText:
    case SegImmediateText:
    case SegImmediateLosslessText:
      s = std::make_unique<TTextRegionSegment>(*this, Header.type != SegIntermediateText);
      break;
    case SegPatternDictionary:
      s = std::make_unique<TPatternDictionarySegment>(*this);
      break;
    case SegIntermediateHalftone:
    case SegImmediateHalftone:
    case SegImmediateLosslessHalftone:
      s = std::make_unique<THalftoneRegionSegment>(*this, Header.type != SegIntermediateHalftone);
      break;
    case SegIntermediateGeneric:
    case SegImmediateGeneric:
    case SegImmediateLosslessGeneric:
      s = std::make_unique<TGenericRegionSegment>(*this, Header.type != SegIntermediateGeneric);
      break;
    case SegIntermediateRefinement:
    case SegImmediateRefinement:
    case SegImmediateLosslessRefinement:
      s = std::make_unique<TRefinementRegionSegment>(*this, Header.type != SegIntermediateRefinement);
      break;
    case SegPageInformation:
      s = std::make_unique<TPageInformationSegment>(*this);
      break;
    case SegEndOfStripe:
      s = std::make_unique<TEndOfStripeSegment>(*this);
      break;
    case SegExtension:
      s = std::make_unique<TExtensionSegment>(*this);
      break;
    default:
      return nullptr;
  }
  // The header is set only after construction, so a segment can use it in ReadData but not in its
  // constructor.
  s->header = Header;
  return s;
}

// Handles one segment whose data starts at DataStart and sets DataEnd to where the next one
// begins. False means the stream cannot be followed further and the damage is noted; DataEnd is
// then not to be used.
bool TJBIG2StreamDecoder::ProcessSegment(TStreamReader& Reader, const TSegmentHeader& Header, size_t DataStart,
                                         size_t& DataEnd) {
  knownNumbers.insert(Header.segmentNumber);
  const bool unknownLength = Header.dataLength == 0xFFFFFFFFu;
  const int type = Header.type;
  // Only an immediate generic region can say where it ends by itself.
  const auto Damaged = [&](const std::string& What) {
    NoteDamage(Header.segmentNumber, What);
    return false;
  };
  // The data part ends inside the stream: what follows is the next segment.
  const auto Whole = [&] { return DataEnd <= Reader.size || Damaged("its data are cut short"); };
  if (unknownLength && type != SegImmediateGeneric && type != SegImmediateLosslessGeneric)
    return Damaged("its data length is unknown, which only an immediate generic region may leave");
  // Has to come before the subtraction below, which would wrap around to a huge unsigned size.
  if (DataStart > Reader.size) return Damaged("its data are cut short");
  const size_t available = Reader.size - DataStart;
  DataEnd = DataStart + Header.dataLength;
  switch (type) {
    case SegEndOfPage:
      if (Header.pageAssociation == 1) pageDone = true;
      return Whole();
    case SegProfiles:
    case SegTables:
      // Kept by no one: tables segments are not supported, regions that select them fail.
      return Whole();
    default:
      break;
  }
  // Segments of other pages cannot reach page 1: their data is skipped.
  const bool otherPage = Header.pageAssociation != 0 && Header.pageAssociation != 1;
  std::unique_ptr<TSegment> segment = MakeSegment(Header);
  // A type this decoder does not know ends the stream: where it ends cannot be trusted.
  if (!segment) return Damaged("its type " + std::to_string(type) + " is unknown");
  // A segment of another page with a stated length is stepped over undecoded. With an unknown
  // length it has to be decoded all the same, as only that finds its end.
  if (otherPage && !unknownLength) return Whole();
  // The slice stops at the end of the stream, so a segment cut short still draws what its data
  // allows before Whole reports it.
  TStreamReader data(Reader.data + DataStart,
                     unknownLength ? available : std::min<size_t>(Header.dataLength, available));
  TSegment* raw = segment.get();
  // The segments list takes ownership before anything is read, so the plain pointers kept in
  // byNumber and the page table stay valid. A repeated number adds to its entry instead of
  // replacing it.
  segments.push_back(std::move(segment));
  byNumber[Header.segmentNumber].push_back(raw);
  current = Header.segmentNumber;
  raw->ReadData(data);
  // ReadData may change header.dataLength, which is how a region of unknown length passes on its
  // end, so the end is worked out again from the segment's own header.
  DataEnd = DataStart + size_t(raw->header.dataLength);
  return Whole();
}

bool TJBIG2StreamDecoder::ParseSegments(TStreamReader& Reader, bool RandomAccess) {
  try {
    if (RandomAccess) {
      // All headers first, up to the end-of-file segment; the data parts follow in header order.
      std::vector<TSegmentHeader> headers;
      while (!Reader.AtEnd()) {
        TSegmentHeader h;
        if (!ParseSegmentHeader(Reader, h)) break;
        headers.push_back(std::move(h));
        if (headers.back().type == SegEndOfFile) break;
      }
      size_t position = Reader.bytePosition;
      for (const auto& h : headers) {
        if (h.type == SegEndOfFile || pageDone) break;
        if (h.dataLength == 0xFFFFFFFFu) {
          NoteDamage(h.segmentNumber, "its data length is unknown in a file of random access");
          return false;
        }
        size_t end = 0;
        if (!ProcessSegment(Reader, h, position, end)) return false;
        // The data parts lie back to back: with data from byte 60 and lengths of 19 and 100, the
        // segments start at 60 and 79, and the next at 179.
        position = end;
      }
      return true;
    }
    while (!Reader.AtEnd() && !pageDone) {
      TSegmentHeader h;
      if (!ParseSegmentHeader(Reader, h)) {
        NoteDamage(h.segmentNumber, "its header is cut short or damaged");
        return false;
      }
      if (h.type == SegEndOfFile) return true;
      size_t end = 0;
      if (!ProcessSegment(Reader, h, Reader.bytePosition, end)) return false;
      // ReadData works on a reader of its own, so this one is moved on explicitly, however much of
      // the data was used.
      Reader.Seek(end);
    }
    return true;
  } catch (const TJBIG2Abort&) {
    // current holds the last segment whose ReadData was started. Only TJBIG2Abort is caught:
    // running out of memory goes on up to DecodeJBIG2Page.
    NoteDamage(current, "its decoding had to stop (data cut short, or a bitmap over the limits)");
    return false;
  }
}

}  // namespace jbig2

// ---------------------------------------------------------------------------------------------
// Public decoder

bool DecodeJBIG2Page(const uint8_t* Data, size_t DataSize, const uint8_t* Globals, size_t GlobalsSize, TJBIG2Page& Page,
                     const TJBIG2Limits& Limits) {
  // Page is blanked first, so every false return leaves it empty, without a damage note.
  Page = TJBIG2Page();
  if (!Data || DataSize == 0) return false;
  try {
    jbig2::TJBIG2StreamDecoder decoder(Limits);
    if (Globals && GlobalsSize) decoder.SetGlobals(Globals, GlobalsSize);
    decoder.DecodeStream(Data, DataSize);
    if (decoder.pageCountKnown && decoder.pageCount < 1) return false;
    jbig2::TPageInformationSegment* page = decoder.FindPage(1);
    if (!page || !page->pageBitmap) return false;
    jbig2::TJBIG2Bitmap& bitmap = *page->pageBitmap;
    if (bitmap.width < 1 || bitmap.height < 1) return false;
    Page.width = bitmap.width;
    Page.height = bitmap.height;
    Page.rowStride = bitmap.bytesPerRow;
    // The pixels are moved, not copied. The bitmap's destructor counts from width and height, not
    // from data, so the factory's pixel count still comes out right.
    Page.bits = std::move(bitmap.data);
    bitmap.data.clear();
    Page.damage = std::move(decoder.damage);
    return true;
  } catch (...) {  // out of memory passes to the caller, leaving no half page
    Page = TJBIG2Page();
    throw;
  }
}

// After a failure the page is blank, so width and height become 0 and GetLine refuses every row.
bool TVPLJBIG2Decoder::DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals) {
  const bool ok = DecodeJBIG2Page(Data.data(), Data.size(), Globals.data(), Globals.size(), page, Limits);
  width = page.width;
  height = page.height;
  return ok;
}

bool TVPLJBIG2Decoder::GetLine(int32_t Row, TJBIG2ByteArray& Line) const {
  Line.assign(size_t(width > 0 ? width : 0), 0);
  if (Row < 0 || Row >= height) return false;
  const uint8_t* row = page.bits.data() + size_t(Row) * size_t(page.rowStride);
  // Pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
  for (int32_t x = 0; x < width; ++x) Line[size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  return true;
}

}  // namespace pdfbase
