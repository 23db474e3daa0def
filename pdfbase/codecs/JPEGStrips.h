// JPEG strips of one TIFF page joined into one JPEG without decoding them: each strip is a whole
// sequential JPEG of the same tables and frame (but its height) whose rows end on a whole row of
// MCUs, so the strips' scans follow one another as the restart intervals of one scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdfbase {

// Strips (each a whole JPEG, tables included) of a page Width x Height pixels, RowsPerStrip rows
// each but the last, into Out. False, Out untouched, where they cannot be joined so: a progressive
// or arithmetic-coded strip, restart markers of their own, more than one scan, strips that differ
// in anything but their height, a height other than their rows, or strips that end inside a row of
// MCUs.
bool JoinJPEGStrips(const std::vector<std::string>& Strips, uint32_t Width, uint32_t Height, int32_t RowsPerStrip,
                    std::string& Out);

}  // namespace pdfbase
