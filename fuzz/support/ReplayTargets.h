// The fuzz targets linked into the replay program, by name; the table ends with a null entry.
#pragma once

#include <cstddef>
#include <cstdint>

struct TReplayTarget {
  const char* Name;
  int (*Run)(const uint8_t* Data, size_t Size);
};

extern const TReplayTarget kReplayTargets[];
