// The plain values a font's dictionaries are built of.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "objlib/cos/objects/Objects.h"

namespace objlib {

// A number a PDF reader can read: a value that is no finite number is written as 0.
inline TvnPDObjectPtr RealValue(double V) { return std::make_unique<TvnPDReal>(std::isfinite(V) ? V : 0.0); }
inline TvnPDObjectPtr IntegerValue(int32_t V) { return std::make_unique<TvnPDInteger>(V); }
inline TvnPDObjectPtr NameValue(const std::string& V) { return std::make_unique<TvnPDName>(V); }

}  // namespace objlib
