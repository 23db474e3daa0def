// The document component's settings hook: the settings window shown for a component before its
// save, installed once when the program starts.
#pragma once

#include <cstdint>

class QWidget;

namespace objlib {
class TvnCustomPDFDocument;
}

namespace app {

// Fills the window from Document (information, page count, viewer preferences, owner, mail flag),
// shows it modally on the GUI thread and, on OK, writes opening after save and the mail data back.
// Returns the modal result (2: the save stops).
int32_t ShowComponentSettings(objlib::TvnCustomPDFDocument& Document, QWidget* Owner = nullptr);

// Makes ShowComponentSettings every component's settings hook.
void InstallComponentSettingsHook();

}  // namespace app
