// Image files to pages at the end of a strip: every frame of a TIFF file (a ".tif..." extension), one
// page of any other BMP, JPEG, PNG or TIFF file. Each page is made and rendered on worker threads;
// the pages join the strip on this thread in file and frame order while the window keeps serving.
#pragma once

#include <string>
#include <vector>

namespace app {

class TKQCollection;

// False when a page got not even the stand-in picture; true otherwise, also after a cancel from the
// strip's progress handler (which sets the strip's Cancelled). Images that do not become pages are
// passed over: once the others have joined the strip, one message names each with its reason.
bool ImportTIFF(TKQCollection& Strip, const std::vector<std::string>& Files);

}  // namespace app
