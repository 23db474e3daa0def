// The input form of the targets that fuzz one object: its text, then "stream" and the stream's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

struct TObjectInput {
  std::string Text;
  std::string StreamData;
  bool HasStream = false;  // "stream" was there, even with no data after it
};

// Splits at the first "stream": a later one belongs to the data, so programs may mention the word.
inline TObjectInput SplitObjectInput(const uint8_t* Data, size_t Size) {
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t split = input.find("stream");
  if (split == std::string::npos) return {input, std::string()};
  return {input.substr(0, split), input.substr(split + 6), true};
}

}  // namespace fuzzsupport
