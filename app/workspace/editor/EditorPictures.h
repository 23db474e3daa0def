// The pictures of marks and signatures as the page editor takes them from the user's files: kept in
// colour, or the dark content of a scan cut out on a transparent ground.
#pragma once

#include <string>

namespace app {

// Source saved to Target as an RGB PNG. Raises when Source cannot be read or Target written.
void ImportPicture(const std::string& Source, const std::string& Target);
// The content of Source darker than Threshold, cropped with a margin, its ground (the colour of the
// corner, within Percent) made transparent, saved to Target as PNG. False when nothing is darker
// than Threshold; raises when Source cannot be read or Target written.
bool ExtractMarkPicture(const std::string& Source, const std::string& Target, int Threshold, int Percent);

}  // namespace app
