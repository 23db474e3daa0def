// Symbol dictionary and text region segments.
#include <algorithm>

#include "pdfbase/codecs/jbig2/JBIG2Segments.h"

namespace pdfbase::jbig2 {

namespace {

// Smallest n with 2^n >= Count.
int CodeLength(uint64_t Count) {
  // 0 and 1 give 0, 5 gives 3 and 8 gives 3.
  int n = 0;
  while ((uint64_t(1) << n) < Count) ++n;
  return n;
}

// Items (symbols, instances) a segment may declare for its data: Huffman codes take at least one bit
// each; arithmetic coding can go below that, but not by much for any real image.
uint64_t MaxItems(bool Huffman, size_t DataBytes) {
  // 100 bytes allow 800 items with Huffman coding and 6464 with arithmetic coding. The added 64
  // leaves room for small counts in very short data.
  return Huffman ? uint64_t(DataBytes) * 8 : uint64_t(DataBytes) * 64 + 64;
}

// The symbols that referred-to dictionaries export, in order. False when one is missing or failed.
bool CollectSymbols(const TJBIG2StreamDecoder& Decoder, const TSegmentHeader& Header, TJBIG2BitmapArray& Symbols,
                    const TSymbolDictionarySegment** Last) {
  // Symbols gets bare pointers; the bitmaps stay with the dictionaries that made them. Their order
  // matters, since a symbol's index is the ID used in the coded data. Last, when given, ends up at
  // the last dictionary in the list and stays unchanged if there is none.
  const uint64_t limit = uint64_t(Decoder.limits.MaxSymbols);
  for (uint32_t number : Header.referredToNumbers) {
    const auto* dict = Decoder.Find<TSymbolDictionarySegment>(number);
    if (!dict) {
      // A number no header carried means that symbols are missing. Going on would shift the IDs of
      // all later symbols.
      if (!Decoder.Known(number)) return false;
      continue;  // a segment of another kind (tables) contributes no symbols
    }
    if (dict->failed) return false;
    // Checked before the insert, so the list does not outgrow the limit even for a moment.
    if (Symbols.size() + dict->exportedSymbols.size() > limit) return false;
    Symbols.insert(Symbols.end(), dict->exportedSymbols.begin(), dict->exportedSymbols.end());
    if (Last) *Last = dict;
  }
  return true;
}

// A standard table chosen by a selection field; null for user-supplied or reserved selections.
const THuffmanTable* Select(uint32_t Selection, std::initializer_list<int> Tables) {
  // From {4, 5}, selection 1 gives table 5, while 2 and 3 give null. Callers must test for null
  // before they decode with the result.
  if (Selection >= Tables.size()) return nullptr;
  const int number = *(Tables.begin() + Selection);
  return number ? &StandardHuffmanTable(number) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Symbol dictionary

void TSymbolDictionarySegment::ReadData(TStreamReader& Reader) {
  // The fields have to be read in this order, and the flags decide which adaptive pixels are
  // present. Decode then does the real work and reports failure through its result.
  flags.DecodeFlags(Reader.ReadUInt16());
  const bool huffman = flags.Get("SD_HUFF") != 0;
  const bool refAgg = flags.Get("SD_REF_AGG") != 0;
  if (!huffman) ReadAtPairs(Reader);
  if (refAgg && flags.Get("SD_R_TEMPLATE") == 0) {
    for (int i = 0; i < 2; ++i) {
      refinementAtX[i] = Reader.ReadInt8();
      refinementAtY[i] = Reader.ReadInt8();
    }
  }
  numExportedSymbols = Reader.ReadUInt32();
  numNewSymbols = Reader.ReadUInt32();
  failed = !Decode(Reader);
  // Drops what was decoded so far, so a failed dictionary offers no partial symbols.
  // CollectSymbols tests failed and turns down every segment that refers to this one.
  if (failed) {
    newSymbols.clear();
    exportedSymbols.clear();
  }
}

void TSymbolDictionarySegment::ReadAtPairs(TStreamReader& Reader) {
  // Template 0 has four pairs, the others one; unread entries keep their 0.
  const int count = flags.Get("SD_TEMPLATE") == 0 ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    atX[i] = Reader.ReadInt8();
    atY[i] = Reader.ReadInt8();
  }
}

// One dictionary's decoding: its coding, tables and templates, and the symbols so far (those of the
// dictionaries it refers to first).
struct TSymbolDictionarySegment::TDecoding {
  TDecoding(TStreamReader& AReader, TJBIG2Coders& Coders) : Reader(AReader), coders(Coders) {}
  TStreamReader& Reader;
  TJBIG2Coders& coders;
  bool huffman = false, refAgg = false;
  int refinementTemplate = 0;
  int symbolCodeLength = 0;
  // Bare pointers indexed by symbol ID: input symbols first, then each new symbol as soon as it is
  // finished. The bitmaps belong to the input dictionaries and to newSymbols.
  TJBIG2BitmapArray symbols;
  const THuffmanTable *tableDH = nullptr, *tableDW = nullptr, *tableBMSize = nullptr, *tableAggInst = nullptr;
  TGenericParams generic;
  TRefinementParams refinement;

  bool DecodeInt(TIntegerProc Proc, const THuffmanTable* Table, int64_t& Value) {
    // Callers pass both the arithmetic procedure and the Huffman table, and only the one in use
    // counts. Table may therefore be null for arithmetic coding, but not for Huffman. False can
    // also mean an out-of-band value, which ends a height class.
    return huffman ? coders.huffman.DecodeInt(*Table, Value) : coders.arithmetic.DecodeInt(Proc, Value);
  }
  // Tested inside the loops so that they stop once the data have run out, instead of decoding up
  // to the declared counts.
  bool Exhausted() const { return huffman ? Reader.pastEnd : coders.arithmetic.Exhausted(); }
};

// Checks the counts, sets up tables or statistics, decodes the new symbols by height class, and
// last reads which symbols are exported. False means that the whole dictionary is unusable;
// ReadData does the clearing.
bool TSymbolDictionarySegment::Decode(TStreamReader& Reader) {
  if (Reader.pastEnd) return false;
  TDecoding D(Reader, decoder.coders);
  D.huffman = flags.Get("SD_HUFF") != 0;
  D.refAgg = flags.Get("SD_REF_AGG") != 0;
  const bool huffman = D.huffman, refAgg = D.refAgg;
  const int tmpl = int(flags.Get("SD_TEMPLATE"));
  D.refinementTemplate = int(flags.Get("SD_R_TEMPLATE"));
  TJBIG2Coders& coders = decoder.coders;
  TArithmeticDecoder& ad = coders.arithmetic;
  // The Huffman decoder works on the same Reader as the bitmap decoding, so both move one common
  // position. It has to be set before the first DecodeInt.
  coders.huffman.reader = &Reader;

  const TSymbolDictionarySegment* input = nullptr;
  if (!CollectSymbols(decoder, header, D.symbols, &input)) return false;
  const uint64_t numInputs = D.symbols.size();
  const uint64_t total = numInputs + numNewSymbols;
  // Rejects impossible counts before anything is allocated for them. total is a 64-bit sum, so it
  // cannot wrap.
  if (total > uint64_t(decoder.limits.MaxSymbols) || numExportedSymbols > total ||
      numNewSymbols > MaxItems(huffman, Reader.Remaining())) {
    return false;
  }
  // Counts the new symbols too, although they are not decoded yet: 3 inputs and 6 new symbols give
  // 4-bit IDs from the start. An ID can thus name a symbol that does not exist yet, which
  // DecodeRefinedSymbol checks for.
  D.symbolCodeLength = CodeLength(total);

  if (huffman) {
    D.tableDH = Select(flags.Get("SD_HUFF_DH"), {4, 5});
    D.tableDW = Select(flags.Get("SD_HUFF_DW"), {2, 3});
    D.tableBMSize = Select(flags.Get("SD_HUFF_BM_SIZE"), {1});
    D.tableAggInst = Select(flags.Get("SD_HUFF_AGG_INST"), {1});
    // Only tables this dictionary will use must be present: the bitmap size table without
    // refinement, the instance count table with it. Passing this test is what lets DecodeInt
    // dereference its table.
    if (!D.tableDH || !D.tableDW || (!refAgg && !D.tableBMSize) || (refAgg && !D.tableAggInst)) return false;
  } else {
    // Statistics are taken over from the last dictionary referred to. If that one retained none,
    // the pointer is null, just as without reuse.
    const bool reuse = flags.Get("BITMAP_CC_USED") != 0 && input;
    ad.ResetGenericStats(tmpl, reuse ? input->retainedGenericStats.get() : nullptr);
    ad.ResetIntStats(D.symbolCodeLength);
    ad.Start(Reader.data + Reader.bytePosition, Reader.Remaining());
  }
  // Stands outside the branch above because refinements are arithmetic-coded in Huffman
  // dictionaries as well. There, DecodeRefinedSymbol starts the decoder anew for each symbol,
  // while the statistics set here carry on.
  if (refAgg) {
    const bool reuse = flags.Get("BITMAP_CC_USED") != 0 && input;
    ad.ResetRefinementStats(D.refinementTemplate, reuse ? input->retainedRefinementStats.get() : nullptr);
  }

  D.generic.tmpl = tmpl;
  std::copy(atX, atX + 4, D.generic.atX);
  std::copy(atY, atY + 4, D.generic.atY);
  D.refinement.tmpl = D.refinementTemplate;
  std::copy(refinementAtX, refinementAtX + 2, D.refinement.atX);
  std::copy(refinementAtY, refinementAtY + 2, D.refinement.atY);

  // Capped, so a large declared count does not reserve memory before any symbol has been decoded.
  newSymbols.reserve(size_t(std::min<uint64_t>(numNewSymbols, 4096)));
  int64_t classHeight = 0;
  std::vector<int64_t> widths;  // Huffman without refinement: the widths of the class's symbols
  // Each round is one height class. Heights and widths are coded as differences: dh 10, then dw 5
  // and 2, give symbols of 5 by 10 and 7 by 10, and a following dh 3 starts a class of height 13.
  // The width starts from 0 again in each class.
  while (newSymbols.size() < numNewSymbols) {
    if (D.Exhausted()) return false;
    int64_t dh = 0;
    if (!D.DecodeInt(IADH, D.tableDH, dh)) return false;
    classHeight += dh;
    if (classHeight < 0 || classHeight > INT32_MAX) return false;
    int64_t symbolWidth = 0, totalWidth = 0;
    widths.clear();
    for (;;) {
      if (D.Exhausted()) return false;
      int64_t dw = 0;
      if (!D.DecodeInt(IADW, D.tableDW, dw)) break;  // out-of-band ends the height class
      // Tested after the read, because the last class also ends with an out-of-band value that has
      // to be consumed.
      if (newSymbols.size() + widths.size() >= numNewSymbols) return false;
      symbolWidth += dw;
      totalWidth += symbolWidth;
      // The width differences may be negative, so the sum is checked as well as the total. The
      // bounds also make the int32_t casts in DecodeCollective valid.
      if (symbolWidth < 0 || symbolWidth > INT32_MAX || totalWidth > INT32_MAX) return false;
      // Here the pixels follow only after all widths of the class, in one collective bitmap, so
      // just the width is noted.
      if (huffman && !refAgg) {
        widths.push_back(symbolWidth);
        continue;
      }
      std::unique_ptr<TJBIG2Bitmap> symbol = coders.factory.Create(symbolWidth, classHeight);
      if (!refAgg) {
        DecodeGeneric(*symbol, coders, Reader, D.generic);
      } else if (!DecodeRefinedSymbol(D, *symbol)) {
        return false;
      }
      // The pointer is taken before the move and stays valid, as moving a unique_ptr leaves the
      // bitmap in place. From now on later symbols can refer to this one.
      D.symbols.push_back(symbol.get());
      newSymbols.push_back(std::move(symbol));
    }
    if (huffman && !refAgg && !DecodeCollective(D, totalWidth, classHeight, widths)) return false;
  }

  if (!DecodeExports(D, total)) return false;
  if (!huffman && flags.Get("BITMAP_CC_RETAINED") != 0) {
    // Copied because the shared decoder's statistics are reset by the segments that follow.
    retainedGenericStats = ad.genericStats.Copy();
    if (refAgg) retainedRefinementStats = ad.refinementStats.Copy();
  }
  return true;
}

// Reads an instance count first: exactly 1 means one earlier symbol refined, and any other count
// goes through the text region decoder. Symbol is not yet in D.symbols, so it cannot refer to
// itself.
bool TSymbolDictionarySegment::DecodeRefinedSymbol(TDecoding& D, TJBIG2Bitmap& Symbol) {
  TStreamReader& Reader = D.Reader;
  TJBIG2Coders& coders = D.coders;
  TArithmeticDecoder& ad = coders.arithmetic;
  THuffmanDecoder& hd = coders.huffman;
  const bool huffman = D.huffman;
  int64_t instances = 0;
  if (!D.DecodeInt(IAAI, D.tableAggInst, instances) || instances < 0) return false;
  if (instances != 1) {
    // An aggregate of earlier symbols, each placed and possibly refined like a text region.
    if (uint64_t(instances) > MaxItems(huffman, Reader.Remaining())) return false;
    TTextParams text;
    text.huffman = huffman;
    text.refine = true;
    text.numInstances = uint32_t(instances);
    text.symbolCodeLength = D.symbolCodeLength;
    text.symbols = &D.symbols;
    // An aggregate has no text region flags of its own, so operator, corner and tables are fixed
    // here.
    text.combinationOperator = OpOr;
    text.referenceCorner = 1;
    text.fs = &StandardHuffmanTable(6);
    text.ds = &StandardHuffmanTable(8);
    text.dt = &StandardHuffmanTable(11);
    text.rdw = text.rdh = text.rdx = text.rdy = &StandardHuffmanTable(15);
    text.rsize = &StandardHuffmanTable(1);
    text.refinementTemplate = D.refinementTemplate;
    std::copy(refinementAtX, refinementAtX + 2, text.refinementAtX);
    std::copy(refinementAtY, refinementAtY + 2, text.refinementAtY);
    return DecodeText(Symbol, coders, Reader, text);
  }
  uint64_t id;
  int64_t rdx = 0, rdy = 0;
  if (huffman) {
    id = hd.ReadBits(D.symbolCodeLength);
    if (!hd.DecodeInt(StandardHuffmanTable(15), rdx) || !hd.DecodeInt(StandardHuffmanTable(15), rdy)) {
      return false;
    }
  } else {
    id = ad.DecodeIAID(D.symbolCodeLength);
    if (!ad.DecodeInt(IARDX, rdx) || !ad.DecodeInt(IARDY, rdy)) return false;
  }
  // The code length was chosen for all symbols, including those still to come, so the ID may lie
  // past the ones decoded so far.
  if (id >= D.symbols.size()) return false;
  int64_t size = 0;
  size_t dataStart = 0;
  if (huffman) {
    // In Huffman mode the refinement data are a separate, byte-aligned block whose size comes
    // first. The arithmetic decoder is started on that block alone, with the size cut to the bytes
    // that are left.
    if (!hd.DecodeInt(StandardHuffmanTable(1), size) || size < 0) return false;
    Reader.Align();
    dataStart = Reader.bytePosition;
    size = std::min<int64_t>(size, int64_t(Reader.Remaining()));
    ad.Start(Reader.data + dataStart, size_t(size));
  }
  // D.refinement is shared by all symbols; template and adaptive pixels were set in Decode, and
  // these three change each time.
  D.refinement.dx = rdx;
  D.refinement.dy = rdy;
  D.refinement.reference = D.symbols[id];
  DecodeRefinement(Symbol, coders, D.refinement);
  // Continues behind the block however many bytes the arithmetic decoder took: a block of 12 bytes
  // at 40 leads to 52.
  if (huffman) Reader.Seek(dataStart + size_t(size));
  return true;
}

// Called at the end of each height class of a Huffman dictionary without refinement. Widths must
// add up to TotalWidth, as Decode ensures, so that the slices stay inside the collective bitmap.
bool TSymbolDictionarySegment::DecodeCollective(TDecoding& D, int64_t TotalWidth, int64_t ClassHeight,
                                                const std::vector<int64_t>& Widths) {
  // The class's symbols side by side in one collective bitmap, stored or MMR-coded.
  TStreamReader& Reader = D.Reader;
  int64_t size = 0;
  if (!D.coders.huffman.DecodeInt(*D.tableBMSize, size) || size < 0) return false;
  Reader.Align();
  auto collective = D.coders.factory.Create(TotalWidth, ClassHeight);
  // Size 0 marks rows stored uncompressed, so their length has to be worked out from the bitmap
  // and checked against the data.
  if (size == 0) {
    const size_t rowBytes = size_t(collective->bytesPerRow);
    if (rowBytes * size_t(ClassHeight) > Reader.Remaining()) return false;
    for (int32_t row = 0; row < collective->height; ++row) {
      std::copy_n(Reader.data + Reader.bytePosition, rowBytes, collective->Row(row));
      Reader.Seek(Reader.bytePosition + rowBytes);
    }
    if (TotalWidth & 7) {
      // Clears the padding bits behind the last pixel, which the stored data may have set. For a
      // width of 20, four bits of the last byte count and keep is 0xF0.
      const uint8_t keep = uint8_t(0xFF << (8 - (TotalWidth & 7)));
      for (int32_t row = 0; row < collective->height; ++row) collective->Row(row)[rowBytes - 1] &= keep;
    }
  } else {
    TGenericParams mmr;
    mmr.mmr = true;
    mmr.mmrDataLength = size;
    DecodeGeneric(*collective, D.coders, Reader, mmr);
  }
  int64_t x = 0;
  for (int64_t w : Widths) {
    // Widths 5 and 7 give slices at x = 0 and x = 5. Their order sets the symbol IDs.
    std::unique_ptr<TJBIG2Bitmap> symbol = collective->Slice(int32_t(x), 0, int32_t(w), int32_t(ClassHeight));
    x += w;
    D.symbols.push_back(symbol.get());
    newSymbols.push_back(std::move(symbol));
  }
  return true;
}

bool TSymbolDictionarySegment::DecodeExports(TDecoding& D, uint64_t Total) {
  // Export flags: run lengths alternately not exported and exported, input symbols first.
  exportedSymbols.clear();
  // The runs must cover all Total symbols. With 5 symbols, the runs 2 and 3 skip symbols 0 and 1
  // and export 2 to 4.
  exportedSymbols.reserve(numExportedSymbols);
  uint64_t index = 0;
  bool exportRun = false;
  for (uint64_t round = 0; index < Total; ++round) {
    // Runs of length 0 are valid but make no progress, so the number of rounds is limited as well.
    if (D.Exhausted() || round > 2 * Total + 2) return false;
    int64_t run = 0;
    if (!D.DecodeInt(IAEX, &StandardHuffmanTable(1), run) || run < 0) return false;
    // A run that goes past the last symbol is cut off there, which keeps the index into D.symbols
    // in range.
    const uint64_t end = std::min<uint64_t>(index + uint64_t(run), Total);
    if (exportRun) {
      for (uint64_t i = index; i < end && exportedSymbols.size() < numExportedSymbols; ++i) {
        exportedSymbols.push_back(D.symbols[size_t(i)]);
      }
    }
    index = end;
    exportRun = !exportRun;
  }
  // Fewer exported than declared: the missing ones place nothing.
  exportedSymbols.resize(numExportedSymbols, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Text region

void TTextRegionSegment::ReadData(TStreamReader& Reader) {
  // Gathers the symbols of the referred-to dictionaries, turns the flags into TTextParams and lets
  // DecodeText place the instances. Most early returns note damage first and leave only this
  // region out.
  TRegionSegment::ReadData(Reader);
  flags.DecodeFlags(Reader.ReadUInt16());
  const bool huffman = flags.Get("SB_HUFF") != 0;
  const bool refine = flags.Get("SB_REFINE") != 0;
  // This second flags word is present only with Huffman coding, so reading it otherwise would
  // shift all fields after it.
  if (huffman) huffmanFlags.DecodeFlags(Reader.ReadUInt16());
  if (refine && flags.Get("SB_R_TEMPLATE") == 0) {
    for (int i = 0; i < 2; ++i) {
      refinementAtX[i] = Reader.ReadInt8();
      refinementAtY[i] = Reader.ReadInt8();
    }
  }
  numInstances = Reader.ReadUInt32();
  // Returns nothing, so that "return Damaged(...)" can note the damage and leave ReadData in one
  // step.
  const auto Damaged = [this](const char* What) { decoder.NoteDamage(header.segmentNumber, What); };
  if (Reader.pastEnd) return Damaged("the text region's parameters are cut short");

  TJBIG2BitmapArray symbols;
  if (!CollectSymbols(decoder, header, symbols, nullptr))
    return Damaged("the text region's symbols are missing: a dictionary it refers to did not decode");
  if (numInstances > MaxItems(huffman, Reader.Remaining()))
    return Damaged("the text region counts more symbol instances than its data can hold");
  TPageInformationSegment* page = Page();
  if (immediate && !page) return;
  TJBIG2Coders& coders = decoder.coders;

  TTextParams text;
  text.huffman = huffman;
  text.refine = refine;
  text.numInstances = numInstances;
  text.logStrips = int(flags.Get("LOG_SB_STRIPES"));
  // Sized by the symbols collected here: 5 symbols give 3 bits.
  text.symbolCodeLength = CodeLength(symbols.size());
  text.symbols = &symbols;
  text.defaultPixel = int(flags.Get("SB_DEF_PIXEL"));
  text.combinationOperator = int(flags.Get("SB_COMB_OP"));
  text.transposed = flags.Get("TRANSPOSED") != 0;
  text.referenceCorner = int(flags.Get("REF_CORNER"));
  const int offset = int(flags.Get("SB_DS_OFFSET"));
  // The field is a signed five-bit number: 15 stays 15, 16 becomes -16 and 31 becomes -1.
  text.sOffset = offset >= 16 ? offset - 32 : offset;
  text.refinementTemplate = int(flags.Get("SB_R_TEMPLATE"));
  std::copy(refinementAtX, refinementAtX + 2, text.refinementAtX);
  std::copy(refinementAtY, refinementAtY + 2, text.refinementAtY);

  // Declared outside the branch because text.symbolCodeTable points to it until DecodeText has
  // finished.
  THuffmanTable symbolCodes;
  if (huffman) {
    text.fs = Select(huffmanFlags.Get("SB_HUFF_FS"), {6, 7});
    text.ds = Select(huffmanFlags.Get("SB_HUFF_DS"), {8, 9, 10});
    text.dt = Select(huffmanFlags.Get("SB_HUFF_DT"), {11, 12, 13});
    text.rdw = Select(huffmanFlags.Get("SB_HUFF_RDW"), {14, 15});
    text.rdh = Select(huffmanFlags.Get("SB_HUFF_RDH"), {14, 15});
    text.rdx = Select(huffmanFlags.Get("SB_HUFF_RDX"), {14, 15});
    text.rdy = Select(huffmanFlags.Get("SB_HUFF_RDY"), {14, 15});
    text.rsize = Select(huffmanFlags.Get("SB_HUFF_RSIZE"), {1});
    // User-supplied tables are not available: a region that needs one is left out.
    if (!text.fs || !text.ds || !text.dt) return;
    // The refinement tables matter only when instances are refined, so missing ones are no
    // obstacle otherwise.
    if (refine && (!text.rdw || !text.rdh || !text.rdx || !text.rdy || !text.rsize)) return;
    // Symbol ID codes: code lengths, run-length coded with a table of 35 run codes.
    THuffmanDecoder& hd = coders.huffman;
    hd.reader = &Reader;
    std::vector<uint8_t> runLengths(35);
    for (auto& l : runLengths) l = uint8_t(hd.ReadBits(4));
    const THuffmanTable runCodes = BuildCodeTable(runLengths);
    std::vector<uint8_t> lengths;
    lengths.reserve(symbols.size());
    while (lengths.size() < symbols.size()) {
      int64_t code = 0;
      if (Reader.pastEnd || !hd.DecodeInt(runCodes, code))
        return Damaged("the text region's symbol codes are cut short or damaged");
      size_t repeat = 1;
      uint8_t length = 0;
      // Codes 0 to 31 are a code length for one symbol; the higher ones stand for runs.
      if (code < 32) {
        length = uint8_t(code);
      } else if (code == 32) {
        // Repeats the previous length 3 to 6 times. At the very start there is none, and 0 is
        // used.
        length = lengths.empty() ? 0 : lengths.back();
        repeat = hd.ReadBits(2) + 3;
      } else if (code == 33) {
        // A run of 3 to 10 symbols with length 0; the last branch covers 11 to 138.
        repeat = hd.ReadBits(3) + 3;
      } else {
        repeat = hd.ReadBits(7) + 11;
      }
      // Cuts a run that goes past the last symbol: with 8 of 10 lengths known, a run of 6 adds 2.
      // lengths thus ends with exactly one entry per symbol.
      repeat = std::min(repeat, symbols.size() - lengths.size());
      lengths.insert(lengths.end(), repeat, length);
    }
    // The symbol instances start on a byte boundary after the code lengths.
    Reader.Align();
    symbolCodes = BuildCodeTable(lengths);
    text.symbolCodeTable = &symbolCodes;
  } else {
    coders.arithmetic.ResetIntStats(text.symbolCodeLength);
    coders.arithmetic.Start(Reader.data + Reader.bytePosition, Reader.Remaining());
  }
  // Done for Huffman regions too, since their refinements are arithmetic-coded.
  if (refine) coders.arithmetic.ResetRefinementStats(text.refinementTemplate, nullptr);
  auto bitmap = coders.factory.Create(regionWidth, regionHeight);
  // The symbols placed before the damage are drawn.
  if (!DecodeText(*bitmap, coders, Reader, text))
    Damaged("the text region's symbol instances end early or do not decode");
  // Reached after damage in the instances as well, so a partly decoded region is still combined or
  // stored.
  Deliver(std::move(bitmap), page);
}

}  // namespace pdfbase::jbig2
