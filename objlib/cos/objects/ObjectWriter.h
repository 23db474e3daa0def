// Writing an array, dictionary or stream object with everything it refers to that is not written
// yet. The referenced objects are written before the one that refers to them, and numbered in the
// order they are reached; an explicit work list does the walk, so a chain of a million objects
// (outline entries linked by Next) costs memory in proportion, never stack. The walk is defined with
// the containers (Containers.cpp), whose WriteTo it is; the stream object reaches it from above.
#pragma once

#include <cstdint>

namespace objlib {

class TvnPDBaseObject;
class TvnPDXRef;
class TvnStream;

// Root is an array, a dictionary or a stream object; the bytes of Root's own text.
int64_t WriteObjectTree(TvnPDBaseObject& Root, TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef);

}  // namespace objlib
