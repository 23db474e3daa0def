// Passwords of AES-256 files are prepared with the SASLprep profile of stringprep (non-ASCII spaces
// become spaces, characters commonly mapped to nothing are dropped, NFKC, then the prohibited
// output and bidirectional checks) before they are hashed, so that a password that was typed in
// another form of the same text (a ligature, a soft hyphen, a no-break space) opens the file as it
// does in other readers. The profile's tables are libidn's.
#pragma once

#include <string>

namespace engine {

// The SASLprep form of Text as UTF-8, unassigned code points allowed (a password given to open a
// file is a query). False, and Out empty, when Text holds a prohibited character, breaks the
// bidirectional rule or is not valid UTF-16. Out of memory raises std::bad_alloc.
bool SASLprepPassword(const std::u16string& Text, std::string& Out);

}  // namespace engine
