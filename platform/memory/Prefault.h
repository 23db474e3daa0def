// Memory about to be written from end to end, made present in one call: the system fills in the
// pages of the range at once rather than taking a fault on the first write to each, which in a
// virtual machine costs about twice as much as the page itself.
#pragma once

#include <cstddef>

namespace platform {

// The pages wholly inside [Data, Data + Size) made present and writable, where the system can
// (a small range, or a system without the call, is left to fault as usual). Contents are kept.
void PrefaultForWrite(void* Data, size_t Size);

}  // namespace platform
