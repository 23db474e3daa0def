/*
 * Checks CheckJpeg2000Data against data built byte by byte: JP2 files walked box by box, then
 * codestreams walked marker by marker. Small builders make markers, segments and tile-parts, and
 * Cases() combines them with streams from Make into a table that the first test runs through.
 * Later tests look at the tile grid and the packet count in the TJpeg2000Layout the check fills
 * in, and the last one damages a valid file and asks only that the reported positions stay inside
 * it. An empty string returned means the data may be decoded; other text names the problem, often
 * with its byte position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codecs/Jpeg2000Codestream.h"
#include "tests/engine/codecs/Jpeg2000Streams.h"

using engine::CheckJpeg2000Data;
using engine::TJpeg2000Layout;
using testj2k::Box;
using testj2k::Make;
using testj2k::Put16;
using testj2k::Put32;

namespace {

// The one-character literal is given its length and M is appended as a char, so a marker is two
// bytes even when M is zero.
std::string Marker(uint8_t M) { return std::string("\xFF", 1) + char(M); }

// A marker segment: the marker, its length and Body.
std::string Segment(uint8_t M, const std::string& Body) {
  // The length written counts its own two bytes but not the two of the marker: a body of 10 bytes
  // gives a length of 12 and a segment of 14 bytes in all.
  std::string S = Marker(M);
  Put16(S, uint32_t(Body.size() + 2));
  return S + Body;
}

// A tile-part of tile 0: its header, then one empty packet; Length replaces the true length when set.
std::string TilePart(const std::string& Header, uint8_t Part, uint8_t Parts, int64_t Length = -1) {
  // Rest is what follows the 12-byte start segment: the header's segments, the data marker FF93
  // and one zero byte for the packet. With an empty header that is 3 bytes, so the true tile-part
  // length, counted from the first byte of FF90, is 15. A Length of 0 is written as it stands;
  // only a negative one asks for the true length.
  const std::string Rest = Header + Marker(0x93) + std::string(1, '\0');
  std::string S = Marker(0x90);
  Put16(S, 10);
  Put16(S, 0);
  Put32(S, Length >= 0 ? uint32_t(Length) : uint32_t(12 + Rest.size()));
  return S + char(Part) + char(Parts) + Rest;
}

// What a plain codestream holds before its first tile-part.
std::string MainHeader(const testj2k::TCodestream& C = {64, 64, 3, 0}) {
  // Cuts the stream at the first FF90, so the bytes before it must not hold that pair by chance.
  // Cases append their own segments and tile-parts here, and the size of this string is the byte
  // position of the first thing appended.
  const std::string S = Make(C);
  return S.substr(0, S.find(Marker(0x90)));
}

// A coding style of every component: code-block style Style.
std::string Cod(uint8_t Style) { return Segment(0x52, std::string("\0\0\0\1\0\0\4\4", 8) + char(Style) + '\1'); }
// A component's coding style for component 2 of 3.
std::string Coc(uint8_t Style) { return Segment(0x53, std::string("\2\0\0\4\4", 5) + char(Style) + '\1'); }

// Ends a codestream. Cases without it end where their data end.
const std::string kEOC = Marker(0xD9);

// One row of the table. Begin, End and ChannelDefinition are compared only when Problem is empty;
// for refused data the test checks the text and that the end reported lies within the data.
struct TCase {
  std::string Name;
  std::string Data;
  std::string Problem;  // a part of the problem found; empty: the data may be decoded
  size_t Begin = 0;     // where the codestream begins, when it may be decoded
  size_t End = 0;       // where the data end
  bool ChannelDefinition = false;
};

// Builds the table in two halves, boxes first and bare codestreams after them. Expected positions
// are worked out from the sizes of the strings built, not written as numbers, so they follow when
// the builders change.
std::vector<TCase> Cases() {
  std::vector<TCase> T;
  const std::string Plain = Make({64, 64, 3, 0});
  const std::string Mixed = Make({512, 512, 3, 5, 1, -1, true});
  const std::string Head = testj2k::JP2("", 64, 64, 3);
  // The codestream box's header is the last 8 bytes of Head, so Body - 8 is where its length field
  // lies and Body - 4 its type. The cases below patch or cut the file at these places.
  const size_t Body = Head.size();  // where a codestream box placed last begins its contents
  const auto JP2 = [](const std::string& Codestream, const std::string& Before = "") {
    return testj2k::JP2(Codestream, 64, 64, 3, Before);
  };
  // Where the real codestream's coding style lies in a file that ends with it.
  const auto CodAt = [&Mixed](const std::string& File) {
    // Counts back from the end of the file, since Mixed is its last part. Searching the file from
    // the front would find the coding style of a decoy placed before it.
    return " at byte " + std::to_string(File.size() - Mixed.size() + Mixed.find(Marker(0x52)));
  };

  // The boxes of a JP2 file, walked by their lengths to the first codestream box.
  T.push_back({"a plain JP2 file", JP2(Plain), "", Body, Body + Plain.size()});
  T.push_back({"data after the codestream box", JP2(Plain) + "MORE", "", Body, Body + Plain.size()});
  {
    // Only the length field is overwritten. The four bytes of MORE then belong to the box, so the
    // end expected is F.size() + 4, while the same bytes after a box of true length are left out.
    std::string F = JP2(Plain);
    F.replace(Body - 8, 4, std::string(4, '\0'));
    T.push_back({"a codestream box of length 0 runs to the end of the data", F + "MORE", "", Body, F.size() + 4});
  }
  {
    // Drops the ordinary 8-byte box header and writes the long form: length 1, the type, then the
    // length in 8 bytes, high half first. That header takes 16 bytes, and the length counts them
    // along with the contents.
    std::string Long = Head.substr(0, Head.size() - 8);
    Put32(Long, 1);
    Long += "jp2c";
    Put32(Long, 0);
    Put32(Long, uint32_t(16 + Plain.size()));
    T.push_back({"a codestream box of an extended length", Long + Plain, "", Long.size(), Long.size() + Plain.size()});
  }
  {
    std::string F = JP2(Plain);
    // The length becomes 0x1000, or 4096 bytes. A codestream box that overruns the data is cut to
    // what is there, whereas a box before the codestream that does so is refused further down.
    F.replace(Body - 8, 4, std::string("\0\0\x10\0", 4));
    T.push_back({"a codestream box longer than the data: the codestream as far as it goes", F, "", Body, F.size()});
  }
  // The decoy is a plain codestream and the real one asks for the high-throughput coder. A check
  // that searched for the first start marker would pass the file, so the problem expected names a
  // byte in the real one.
  for (const char* Type : {"xml ", "uuid", "jp2i"}) {
    const std::string F = JP2(Mixed, Box(Type, Plain));
    T.push_back({std::string("a decoy codestream in a '") + Type + "' box before the real one", F,
                 "the coding style" + CodAt(F) + " asks for the high-throughput block coder"});
  }
  {
    // The inner box has the right type but lies one level down. Only boxes at the top level count,
    // so the check must step over the whole outer box and judge the last one.
    const std::string F = JP2(Mixed, Box("asoc", Box("jp2c", Plain)));
    T.push_back({"a codestream box inside a super box is not the codec's", F, "coding style" + CodAt(F)});
  }
  {
    const std::string F = JP2(Plain) + Box("jp2c", Mixed);
    T.push_back({"a second codestream box is never read", F, "", Body, Body + Plain.size()});
  }
  {
    // At is the start of the box, four bytes before its type. The box stands in the same place in
    // each variant below, so At also serves for the extended form, where a length of 8 falls short
    // of the 16 bytes of its header.
    std::string F = JP2(Plain, Box("xml ", "<a/>"));
    const size_t At = F.find("xml ") - 4;
    F.replace(At, 4, std::string("\0\0\0\4", 4));
    T.push_back({"a box shorter than its own header", F, "the box 'xml ' at byte " + std::to_string(At) + " claims 4"});
    std::string Extended;
    Put32(Extended, 1);
    Extended += "xml ";
    Put32(Extended, 0);
    Put32(Extended, 8);
    T.push_back({"an extended length shorter than its header", JP2(Plain, Extended + "<a/>"),
                 "the box 'xml ' at byte " + std::to_string(At) + " claims 8"});
    F.replace(At, 4, std::string("\0\0\1\0", 4));
    T.push_back({"a box before the codestream longer than the data", F, "more than the data hold"});
    F.replace(At, 4, std::string("\0\0\0\0", 4));
    T.push_back({"a box of length 0 before the codestream swallows it", F, "holds no codestream box"});
  }
  // Three bytes are left where a box header needs eight.
  T.push_back({"a header cut short after the boxes", Head.substr(0, Body - 8) + std::string(3, '\0'), "is cut short"});
  T.push_back({"a codestream box that holds no codestream", JP2("not a codestream"),
               "the codestream at byte " + std::to_string(Body) + " does not begin with its start and size markers"});
  {
    // Puts the extra box inside the header box, whose length Box computes anew. The codestream
    // moves down by the whole added box, here 8 bytes of header and 8 of contents, which is why
    // Begin is Body + Cdef.size().
    const std::string Cdef = Box("cdef", std::string("\0\1\0\0\0\0\0\0", 8));
    std::string F = testj2k::JP2(Plain, 64, 64, 3);
    const size_t Header = F.find("jp2h") - 4;
    std::string Sub = F.substr(Header + 8, Body - 8 - Header - 8);
    const auto Rebuilt = [&](const std::string& Inner) {
      return F.substr(0, Header) + Box("jp2h", Inner) + Box("jp2c", Plain);
    };
    // The flag must come from a box found by walking the header box, since the next case holds the
    // same four letters as mere contents and expects false.
    std::string G = Rebuilt(Sub + Cdef);
    T.push_back({"a channel definition box in the header", G, "", Body + Cdef.size(), G.size(), true});
    // The text "cdef" inside a profile is no box.
    G = Rebuilt(Sub + Box("colr", "\2\1\1 ... cdef ...  "));
    T.push_back({"the letters of a channel definition inside another box", G, "", G.size() - Plain.size(), G.size()});
  }

  // The markers of a codestream, read by their lengths.
  T.push_back({"a plain codestream", Plain, "", 0, Plain.size()});
  T.push_back({"data after the end marker", Plain + "TRAILER", "", 0, Plain.size()});
  {
    // C is changed step by step, and each Make takes it as it stands at that moment, so the order
    // of these lines matters. The assignment from a new list also resets the fields it does not
    // name.
    testj2k::TCodestream C{512, 512, 3, 5, 1, -1, true};
    T.push_back({"the high-throughput coder in the main coding style", Make(C),
                 "the coding style at byte " + std::to_string(Make(C).find(Marker(0x52)))});
    C = {512, 512, 3, 5, 1};
    C.CompHighThroughput = true;
    T.push_back({"the high-throughput coder in a component style", Make(C),
                 "the component's coding style at byte " + std::to_string(Make(C).find(Marker(0x53)))});
    C.TopOffset = 257;
    T.push_back({"a component style with the tiles 257 rows down", Make(C), "asks for the high-throughput"});
    C.TopOffset = 0;
    C.CompStyleFor = 0;
    C.Components = 300;
    T.push_back({"a component style of 300 components", Make(C), "asks for the high-throughput"});
    C.CompHighThroughput = false;
    T.push_back({"a plain component style of 300 components", Make(C), "", 0, Make(C).size()});
    // The main coding style now asks for the high-throughput coder and the tile-part's component
    // style does not. The later, plainer style does not excuse the main one, which is the one
    // named.
    C.Components = 3;
    C.CompStyleInTile = true;
    C.HighThroughput = true;
    T.push_back({"the original coder in a tile-part's component style", Make(C), "the coding style at byte"});
    C.HighThroughput = false;
    C.CompHighThroughput = true;
    const std::string InTile = Make(C);
    T.push_back({"the high-throughput coder in a tile-part's component style", InTile,
                 "the component's coding style at byte " + std::to_string(InTile.find(Marker(0x53)))});
  }
  {
    // The main header has a coding style of its own, so the position expected is found with rfind,
    // which gives the one in the second tile-part.
    const std::string S = MainHeader() + TilePart("", 0, 2) + TilePart(Cod(0x40), 1, 2) + kEOC;
    T.push_back({"the high-throughput coder in the second tile-part", S,
                 "the coding style at byte " + std::to_string(S.rfind(Marker(0x52)))});
    T.push_back({"the mixed form of the high-throughput coder", MainHeader() + TilePart(Coc(0x80), 0, 1) + kEOC,
                 "asks for the high-throughput"});
    // Style 0x3F sets each bit below 0x40 and passes, while 0x40 and 0x80 are refused above: those
    // two bits alone decide.
    const std::string Two = MainHeader() + TilePart(Coc(0x3F), 0, 2) + TilePart("", 1, 2) + kEOC;
    T.push_back({"two plain tile-parts", Two, "", 0, Two.size()});
  }
  {
    const std::string Main = MainHeader();
    // The unknown segment wraps a whole coding style with the 0x40 bit. The check stops at the
    // unknown marker itself and neither skips it by its length nor looks inside.
    const std::string Strange = Segment(0x70, Cod(0x40));
    T.push_back({"an unknown marker in the main header", Main + Strange + TilePart("", 0, 1) + kEOC,
                 "marker FF70 at byte " + std::to_string(Main.size()) + " is not read in a main header"});
    T.push_back({"an unknown marker in a tile-part header", Main + TilePart(Strange, 0, 1) + kEOC,
                 "marker FF70 at byte " + std::to_string(Main.size() + 12) + " is not read in a tile-part header"});
    T.push_back({"a second size marker", Main + Segment(0x51, "") + TilePart("", 0, 1) + kEOC, "marker FF51 at byte"});
    T.push_back({"a tile-part header's marker in the main header", Main + Segment(0x58, "\0") + TilePart("", 0, 1),
                 "marker FF58"});
    T.push_back({"a byte that is no marker", Main + "\x12\x34" + TilePart("", 0, 1), "marker 1234"});
    T.push_back(
        {"a capabilities marker", Main + Segment(0x50, std::string("\0\2\0\0\0\0", 6)) + TilePart("", 0, 1), "", 0, 0});
    // The end can only be filled in once the row holds its data. There is no end marker, so it is
    // the full size.
    T.back().End = T.back().Data.size();
    // The body ends in FF 52, the bytes of a coding style marker. Read by its length the segment
    // is whole, but a reader looking for the next marker would stop inside it, so it is refused.
    T.push_back({"a capabilities marker holding a marker",
                 Main + Segment(0x50, std::string("\0\2\0\0\xFF\x52", 6)) + TilePart("", 0, 1),
                 "does not end where every reader finds its end"});
    T.push_back({"a capabilities marker of an odd length", Main + Segment(0x50, std::string("\0\2\0\0\0", 5)),
                 "does not end where every reader finds its end"});
    // A length counts its own two bytes, so 2 is the least it can be; stepping on by 1 would land
    // inside the length field.
    T.push_back({"a marker length below 2", Main + Marker(0x64) + std::string("\0\1", 2) + TilePart("", 0, 1),
                 "marker FF64 at byte " + std::to_string(Main.size()) + " claims 1 bytes"});
    T.push_back({"a marker longer than the data", Main + Marker(0x64) + std::string("\x40\0", 2), "claims 16384"});
    T.push_back({"a main header without tile-parts", Main, "the main header at byte 0 is cut short"});
    T.push_back({"a coding style too short to say", Main + Segment(0x52, std::string(5, '\0')) + TilePart("", 0, 1),
                 "the coding style at byte " + std::to_string(Main.size()) + " is too short"});
    // Changes the low byte of the component count, which lies 38 bytes into the size marker,
    // itself after the 2-byte start marker. The count goes from 3 to 4 while the segment's length
    // still fits 3.
    std::string Siz = Main;
    Siz[2 + 38 + 1] = 4;
    T.push_back({"a size marker whose component count disagrees with its length", Siz + TilePart("", 0, 1),
                 "the size marker at byte 2 gives 4 components"});
  }
  {
    const std::string Main = MainHeader();
    // Twelve bytes cover the start segment alone and leave no room for the data marker. The case
    // of 14 bytes below has just that room and passes.
    T.push_back({"a tile-part length of 12", Main + TilePart("", 0, 1, 12) + kEOC, "claims a length of 12 bytes"});
    const std::string Last = Main + TilePart(Cod(0), 0, 1, 0) + "DATA";
    T.push_back({"a last tile-part of length 0 runs to the end", Last, "", 0, Last.size()});
    const std::string Cut = Main + TilePart(Cod(0), 0, 1, 5000);
    T.push_back({"a tile-part longer than the data", Cut, "", 0, Cut.size()});
    // A length of 16 leaves 4 bytes after the start segment, enough for the coding style's marker
    // and length but not for the 12 bytes it claims. The overrun is reported before the style byte
    // is looked at.
    T.push_back({"a tile-part header past its tile-part", Main + TilePart(Cod(0x40), 0, 1, 16) + kEOC + kEOC,
                 "marker FF52 at byte " + std::to_string(Main.size() + 12) + " claims 12 bytes"});
    const std::string Short = Main + TilePart("", 0, 1, 14).substr(0, 14) + kEOC;
    T.push_back({"a tile-part of a start and a data marker", Short, "", 0, Short.size()});
    // Here the data run out, not the tile-part: length 0 runs to the end, and 20 bytes hold the
    // start segment and 8 of the 14 bytes of the coding style. That is accepted, unlike a header
    // that overruns its own tile-part.
    T.push_back({"a tile-part header cut by the end of the data", Main + TilePart(Cod(0), 0, 1, 0).substr(0, 20), "", 0,
                 Main.size() + 20});
    T.push_back({"a start segment of the wrong length",
                 Main + Marker(0x90) + std::string("\0\x0C", 2) + std::string(10, '\0') + kEOC,
                 "has a start segment of the wrong length"});
    T.push_back({"neither a tile-part nor the end after a tile-part", Main + TilePart("", 0, 1) + "JUNK",
                 "neither a tile-part nor the end of the codestream at byte " +
                     std::to_string(Main.size() + TilePart("", 0, 1).size())});
    // Two bytes after a complete tile-part are taken for the end whatever they are, and they count
    // in the end reported. The four bytes of JUNK before this are refused.
    const std::string Word = Main + TilePart("", 0, 1) + "\x80\x80";
    T.push_back({"a last word in place of the end marker", Word, "", 0, Word.size()});
  }
  return T;
}

// Problems are compared by a part of their text, so a row need give only what matters to it. The
// rest of the layout is not looked at for refused data.
TEST(Jpeg2000Codestream, WalksWhatTheCodecReads) {
  for (const TCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    TJpeg2000Layout L;
    const std::string Problem = CheckJpeg2000Data(C.Data, L);
    if (!C.Problem.empty()) {
      EXPECT_NE(Problem.find(C.Problem), std::string::npos) << Problem;
      EXPECT_LE(L.End, C.Data.size());
      continue;
    }
    EXPECT_EQ(Problem, "");
    EXPECT_EQ(L.CodestreamBegin, C.Begin);
    EXPECT_EQ(L.End, C.End);
    EXPECT_EQ(L.HasChannelDefinition, C.ChannelDefinition);
  }
}

// The size marker gives the picture's size, its components and the tiles the codec sets up.
TEST(Jpeg2000Codestream, ReadsTheTileGrid) {
  struct TGrid {
    testj2k::TCodestream Stream;
    int64_t Width, Height;
    uint64_t Tiles;
  };
  // The 100 columns need 7 tiles of 16 and the 50 rows need 4. The tile grid starts at row 7 like
  // the picture; a grid starting at row 0 would reach row 57 only with its fourth row as well, but
  // cut at other rows.
  testj2k::TCodestream Offset{100, 50, 3, 0};
  Offset.TopOffset = 7;
  Offset.TileWidth = Offset.TileHeight = 16;
  testj2k::TCodestream Fine{256, 255, 1, 0};
  Fine.TileWidth = Fine.TileHeight = 1;
  const TGrid Grids[] = {
      {{64, 64, 3, 0}, 64, 64, 1},
      {Offset, 100, 50, 7 * 4},  // rows 7 to 57 of 16-row tiles from row 7
      {Fine, 256, 255, 65280},
  };
  for (const TGrid& G : Grids) {
    TJpeg2000Layout L;
    EXPECT_EQ(CheckJpeg2000Data(Make(G.Stream), L), "");
    EXPECT_EQ(L.Width, G.Width);
    EXPECT_EQ(L.Height, G.Height);
    EXPECT_EQ(L.Components, G.Stream.Components);
    EXPECT_EQ(L.Tiles, G.Tiles);
  }
  // Tiles of no width give no grid: refused before the codec sees them.
  std::string S = Make({64, 64, 1, 0});
  // The tile width lies 22 bytes into the size marker, after the 2-byte start marker. Zero there
  // would otherwise be a divisor when the tiles are counted.
  S.replace(2 + 22, 4, std::string(4, '\0'));
  TJpeg2000Layout L;
  EXPECT_EQ(CheckJpeg2000Data(S, L), "the size marker at byte 2 gives no picture or no tiles");
  // One row more than the grid accepted above: 256 x 256 tiles of one pixel are 65536, and a start
  // segment holds the tile's number in two bytes.
  Fine.Height = 256;
  EXPECT_EQ(CheckJpeg2000Data(Make(Fine), L),
            "the size marker at byte 2 cuts the picture into 65536 tiles, more than tile-parts can name");
}

// The packets the codec steps through are reckoned from above: never fewer than the picture has
// (layers times precincts of every resolution, component and tile), and not many times more.
TEST(Jpeg2000Codestream, ReckonsThePacketsFromAbove) {
  struct TPackets {
    const char* Name;
    testj2k::TCodestream Stream;
    uint64_t Exact;
  };
  testj2k::TCodestream Layered{64, 64, 3, 5};
  Layered.Layers = 20;
  testj2k::TCodestream Tiled{256, 256, 1, 0};
  Tiled.TileWidth = Tiled.TileHeight = 64;
  testj2k::TCodestream Hostile{2, 2, 3, 20};
  Hostile.Layers = 65535;
  // The exact counts assume one precinct for each resolution. Five levels make six resolutions, so
  // three components give 18 packets and twenty layers 360.
  const TPackets Cases[] = {
      {"one resolution of three components", {64, 64, 3, 0}, 3},
      {"six resolutions", {64, 64, 3, 5}, 18},
      {"twenty layers", Layered, 360},
      {"sixteen tiles", Tiled, 16},
      {"65,535 layers of 21 resolutions on four pixels", Hostile, uint64_t(65535) * 21 * 3},
  };
  // The lower bound is the one that matters for the limit, since too low a count would let costly
  // data through. The factor of 16 keeps the estimate from refusing ordinary pictures.
  for (const TPackets& C : Cases) {
    SCOPED_TRACE(C.Name);
    TJpeg2000Layout L;
    ASSERT_EQ(CheckJpeg2000Data(Make(C.Stream), L), "");
    EXPECT_GE(L.Packets, C.Exact);
    EXPECT_LE(L.Packets, 16 * C.Exact);
  }
  // Precincts of two pixels across and down at every resolution.
  std::string Fine = MainHeader({64, 64, 1, 0});
  // Replaces the 14-byte coding style by one of 15 bytes. Its first byte, 1, says that precinct
  // sizes follow, and the last, 0x11, gives both exponents as 1: 2 x 2 pixels. With no levels
  // there is one resolution and so one such byte, and 64 pixels a side make 32 x 32 precincts.
  const size_t At = Fine.find(Marker(0x52));
  Fine.replace(At, 14, Segment(0x52, std::string("\x01\x00\x00\x01\x00\x00\x04\x04\x00\x01\x11", 11)));
  Fine += TilePart("", 0, 1) + kEOC;
  TJpeg2000Layout L;
  ASSERT_EQ(CheckJpeg2000Data(Fine, L), "");
  EXPECT_GE(L.Packets, uint64_t(32 * 32));
  EXPECT_LE(L.Packets, uint64_t(16 * 32 * 32));
}

// The codec walks the packets once more for every progression order change a main or tile-part
// header lists: records of 7 bytes, or of 9 where component numbers take two bytes.
TEST(Jpeg2000Codestream, CountsEveryProgressionChange) {
  // Resolutions 0 to 33, components 0 to the last, every layer, in order Order.
  const auto Records = [](int Count, bool WideComponents) {
    // Each record holds the first resolution and component, the layer, resolution and component
    // where it ends, and the order. The ends go far past what the pictures have, so a count must
    // cut them to the picture before it multiplies.
    std::string R;
    for (int I = 0; I < Count; ++I) {
      R += WideComponents ? std::string("\0\0\0", 3) : std::string("\0\0", 2);
      Put16(R, 0xFFFF);
      R += '\x21';
      R += WideComponents ? std::string("\xFF\xFF", 2) : std::string("\xFF", 1);
      R += char(I % 5);
    }
    return R;
  };
  const struct {
    const char* Name;
    int Main, Tile;
    uint32_t Components;
  } Cases[] = {
      {"none", 0, 0, 3},
      {"four in the main header", 4, 0, 3},
      {"two in a tile-part header", 0, 2, 3},
      {"four and two", 4, 2, 3},
      {"three of 9 bytes for 300 components", 3, 0, 300},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Must agree with how the check reads the records: 300 components need two-byte numbers, and a
    // wrong width would shift each field after the first.
    const bool Wide = C.Components >= 257;
    std::string Data = MainHeader({64, 64, uint16_t(C.Components), 0});
    if (C.Main) Data += Segment(0x5F, Records(C.Main, Wide));
    Data += TilePart(C.Tile ? Segment(0x5F, Records(C.Tile, Wide)) : "", 0, 1) + kEOC;
    TJpeg2000Layout L;
    ASSERT_EQ(CheckJpeg2000Data(Data, L), "");
    // The pictures have one layer, one resolution and one precinct, so a walk takes one packet per
    // component. The 1 added is the walk made without any change: four and two changes on 3
    // components give 3 * 7 = 21.
    const uint64_t Exact = uint64_t(C.Components) * (C.Main + C.Tile + 1);
    EXPECT_GE(L.Packets, Exact);
    EXPECT_LE(L.Packets, 16 * Exact);
  }
  // Ninety thousand records of full range over 65,535 layers: each counted.
  testj2k::TCodestream Hostile{2, 2, 3, 20};
  Hostile.Layers = 65535;
  std::string Many = MainHeader(Hostile);
  // 9000 records of 7 bytes make a length of 63002, which still fits the two-byte field, so the
  // records are spread over ten segments.
  for (int I = 0; I < 10; ++I) Many += Segment(0x5F, Records(9000, false));
  Many += TilePart("", 0, 1) + kEOC;
  TJpeg2000Layout L;
  ASSERT_EQ(CheckJpeg2000Data(Many, L), "");
  // The product is about 3.7 * 10^11, past 32 bits, so the count has to be kept in 64. The 90001
  // is the 90000 records and the one walk without them.
  EXPECT_GE(L.Packets, uint64_t(65535) * 21 * 3 * 90001);
}

// Every prefix and every single-byte change of a JP2 file ends in an answer, inside the data.
TEST(Jpeg2000Codestream, DamagedDataAnswerWithinTheirBytes) {
  // Both kinds of coding style stand in tile-part headers, and a box comes before the codestream,
  // so the damage below reaches each of these paths.
  const std::string Two = MainHeader() + TilePart(Cod(0), 0, 2) + TilePart(Coc(0), 1, 2) + kEOC;
  const std::string F = testj2k::JP2(Two, 64, 64, 3, Box("xml ", "<a/>"));
  // Starts at the empty string and ends with the whole file. The answer itself is ignored, as some
  // prefixes may be decoded and others not.
  for (size_t N = 0; N <= F.size(); ++N) {
    TJpeg2000Layout L;
    CheckJpeg2000Data(std::string_view(F).substr(0, N), L);
    EXPECT_LE(L.End, N);
  }
  for (size_t I = 0; I < F.size(); ++I)
    for (const char B : {'\0', '\x01', '\x40', '\xFF'}) {
      // Each change starts from a fresh copy, so only one byte differs at a time. In the low byte
      // of a box length, 0 and 1 can turn it into the open-ended or the extended form; 0x40 is a
      // refused style bit and FF begins a marker.
      std::string G = F;
      G[I] = B;
      TJpeg2000Layout L;
      CheckJpeg2000Data(G, L);
      EXPECT_LE(L.End, G.size());
      // Holds for refused data too, so the difference of the two can be taken as a size without
      // wrapping below zero.
      EXPECT_LE(L.CodestreamBegin, L.End);
    }
}

}  // namespace
