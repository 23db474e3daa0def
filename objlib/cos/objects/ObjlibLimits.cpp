/*
 * Holds the one set of limits the program shares, built with its defaults on first use.
 */
#include "objlib/cos/objects/ObjlibLimits.h"

namespace objlib {

TObjlibLimits& ObjlibLimits() {
  static TObjlibLimits limits;
  return limits;
}

}  // namespace objlib
