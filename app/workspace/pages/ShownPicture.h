// A page's picture as the window draws it: the whole 24-bit BMP of a thumbnail, at most 4096 x 4096
// pixels, in the window's own pixel format, so that drawing copies it as it stands where three bytes
// a pixel would be converted span by span on every paint (on Qt's pool threads).
#pragma once

#include <QImage>

#include "app/workspace/pages/PageStreams.h"

namespace app {

// Null when Stream holds no such BMP. Read in place, so that decoding moves no position of a stream
// other threads (a rotation's worker) may be reading. Decodes into a spare picture of the same size
// when one was given back.
QImage DecodeShownPicture(TBMPMemoryStream& Stream);

// Takes a picture the window no longer keeps, for a later decoding to write into, up to a few
// megabytes of them. The loader's workers make the pictures and the window lets them go: freed on
// the window's thread, each waited for the lock of the worker's allocator whenever that worker was
// preempted holding it. A picture shared with another holder is let go as it stands.
void GiveBackShownPicture(QImage&& Picture);
// Enough for the pictures the window lets go of while the workers decode the next ones; a row's
// pictures are 160 x 160, 100 KiB each.
constexpr qsizetype kSparePictureBytes = qsizetype(8) << 20;

}  // namespace app
