// JPEG 2000 data read without the codec: where a JP2 file's codestream box lies, where the codestream
// ends, and whether every coding style its main header and tile-part headers hold is one the codec
// may be handed. The walk reads what the codec will read and nothing else: the first codestream box
// found by walking the file's top-level boxes, its markers by their lengths, its tile-parts by theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct TJpeg2000Layout {
  bool IsJP2 = false;
  // The header box holds a channel definition box.
  bool HasChannelDefinition = false;
  // The codestream: the contents of a JP2 file's first codestream box, or the whole of a bare one.
  size_t CodestreamBegin = 0;
  // Where the data end: after the codestream box, or after a bare codestream's end marker; the whole
  // data when the boxes do not read, or a bare codestream has no end marker or does not read.
  size_t End = 0;
  // What the size marker gives, when it reads: the picture's size, its components and the tiles it
  // is cut into (each of which the codec sets up, whatever the tiles hold).
  int64_t Width = 0, Height = 0;
  uint32_t Components = 0;
  uint64_t Tiles = 0;
  // The packets the codec steps through decoding the picture (layers times the precincts of every
  // resolution, component and tile), reckoned from above, when the whole walk reads.
  uint64_t Packets = 0;
};

// Whether Data begin as a JP2 file or a bare codestream, and which.
bool Jpeg2000Signature(std::string_view Data, bool& IsJP2);

// Walks Data (either signature) and answers why they may not be handed to the codec: the boxes or
// markers do not read as the codec would read them, or a coding style asks for the high-throughput
// block coder (a later part of the standard than PDF's JPXDecode takes; the codec's reader of it
// writes past its buffers on data that mix it with the original coder). Empty when the data are
// safe to decode; the problem names the byte offset in Data. Layout holds what was read.
std::string CheckJpeg2000Data(std::string_view Data, TJpeg2000Layout& Layout);

}  // namespace engine
