// A row's pages written to disk, without Qt: as one PDF file joined by merges two at a time, or as
// pictures (BMP, PNG, JPEG, TIFF per page, one multi-page TIFF) rendered at 300 dpi. Every file goes
// first to a work file in its target's folder, is synced and then takes the target's place as the
// replacing writer's output would (a FIFO or a device gets it in place), so a
// failure or a cancel leaves the old target as it was and no work file behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/workspace/pages/PageStreams.h"

namespace app {

// Called before each page (from 1); false stops the work (nothing replaces the target).
using TRowProgress = std::function<bool(int32_t Position)>;

struct TRowSaveResult {
  bool Written = false;  // false: cancelled
  int32_t Merges = 0;
  int32_t Extended = 0;      // merges that extended their output in place
  int64_t BytesWritten = 0;  // bytes the save wrote into its work files
};

// Pages as one PDF file named Target. Merges run through one facade whose temp folder is
// WorkFolder. Raises platform::Exception naming the page or the file that failed.
TRowSaveResult SaveRowPDF(const std::vector<TPDFMemoryStream*>& Pages, const std::string& Target,
                          const std::string& WorkFolder, const TRowProgress& Progress);

// The picture files Kind (1 BMP, 2 PNG, 3 JPEG, 4 TIFF per page, 5 one TIFF) writes for n pages:
// FileName itself for one page or kind 5, else FileName's stem + "_%05d" + its extension.
std::vector<std::string> ExportFileNames(const std::string& FileName, uint8_t Kind, int32_t Pages);

// Renders every page at 300 dpi (less where the renderer's bound lowers it; the files say what was
// rendered) and writes the pictures. False when cancelled; raises on failure.
bool ExportRowPictures(const std::vector<TPDFMemoryStream*>& Pages, const std::string& FileName, uint8_t Kind,
                       const TRowProgress& Progress);

}  // namespace app
