// The standard security handler's walk over a value tree: which stream data were never encrypted,
// and the application of a cipher to every string and stream data inside a value. Shared by the
// document and the direct-access reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/objects/Structure.h"

namespace engine {

// True when a stream dictionary's own crypt filter (first in its filter chain) is Identity, so
// that its data are in clear whatever the document's stream filter.
bool StreamHasIdentityCryptFilter(TPDFDictionary* StreamDict);

// True when the handler leaves the stream's data in clear: cross-reference streams, metadata when
// EncryptMetadata is false, and streams whose own crypt filter (first in the chain) is Identity.
bool IsStreamDataInClear(TPDFStream* Stream, bool EncryptMetadata);

// Replaces every string inside Value and the data of every stream that is not in clear by
// Crypt(bytes), depth first, no deeper than EngineLimits().MaxNestingDepth. Cross-reference streams
// are left whole, their dictionaries included, and so is a signature's Contents string (in a
// dictionary with ByteRange). Stream data set this way update their Length.
void CryptObjectTree(TPDFObject* Value, const std::function<std::string(const std::string&)>& Crypt,
                     bool EncryptMetadata);

// The P entry's bit pattern: a non-negative number keeps its low 32 bits (a P written as an unsigned
// 32-bit number), a negative one is taken as a signed integer; 0 for nil or an unusable number.
int32_t PermissionsFromNumber(const TPDFNumeric* Number);

}  // namespace engine
