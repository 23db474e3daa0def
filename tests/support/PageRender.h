// Pages rendered by pdftoppm, compared pixel by pixel: a written file's pages are checked against
// its input's by what they show, not only by exit codes. Rendering writes files, so renderings are
// not kept across runs as oracle answers are; within a test program each is kept by the bytes it
// came from, so an input compared with many copies is rendered once. At 30 dpi a page is cheap.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/Fidelity.h"

namespace qmtest {

// Page Page (from 1) of File rendered at Dpi into Out; the reason when pdftoppm gives no page.
std::string RenderPage(const std::filesystem::path& File, int Page, int Dpi, RgbImage& Out);

// "" when A and B have the same size and no channel of any pixel differs by more than Tolerance;
// otherwise what differs: the sizes, or how many pixels, the first of them and the largest difference.
std::string CompareRenders(const RgbImage& A, const RgbImage& B, int Tolerance = 0);

// Page PageA of the PDF bytes A against page PageB of B, both rendered at Dpi (30 unless given):
// "" when they look the same within Tolerance, else why not (a page that does not render included).
// Callers check HaveTool("pdftoppm") first.
std::string ComparePages(const std::string& A, int PageA, const std::string& B, int PageB, int Dpi = 30,
                         int Tolerance = 0);

// Expects page PageB of B to look exactly like page PageA of A at 30 dpi; checks nothing where
// pdftoppm is missing. What names the copy in the failure message.
void ExpectSamePage(const std::string& A, int PageA, const std::string& B, int PageB, const std::string& What);

}  // namespace qmtest
