// Saving and exporting a row from the window: the row's page streams are handed to a worker that
// writes them (RowSave), while the processing panel shows the pages and Cancel stops the work. The
// row takes a new name and loses its modified mark only once its file is written.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class TKQSupport;
class TKQLiner;

// False when the user cancelled; raises on failure (the target is then as it was).
bool SaveDocument(TKQSupport& Support, TKQLiner* Row, const std::string& FileName, bool UpdateRow);
// Kind 0 saves as PDF (the row takes the name); 1 to 5 export pictures and leave the row as it is.
bool SaveDocumentAs(TKQSupport& Support, TKQLiner* Row, const std::string& FileName, uint8_t Kind);

}  // namespace app
