// A page's picture as the window draws it: the whole 24-bit BMP of a thumbnail, at most 4096 x 4096
// pixels, in the window's own pixel format, so that drawing copies it as it stands where three bytes
// a pixel would be converted span by span on every paint (on Qt's pool threads).
#pragma once

#include <QImage>

#include "app/workspace/pages/PageStreams.h"

namespace app {

// Null when Stream holds no such BMP. Read in place, so that decoding moves no position of a stream
// other threads (a rotation's worker) may be reading.
QImage DecodeShownPicture(TBMPMemoryStream& Stream);

}  // namespace app
