// The names of the keys that menus show beside their items ("Ctrl+X", "Del") in the language in
// force. Qt takes those names from its translators, as it does for its own texts: the program
// installs one that answers them from the language files.
#pragma once

namespace app {

// Installs the key names' translator into the application object, once; without an application
// object it does nothing.
void InstallKeyNames();

}  // namespace app
