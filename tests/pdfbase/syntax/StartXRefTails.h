// Ends of files and the offset the startxref rule reads in each (pdfbase::FindStartXRef): the one
// table the rule's own test and both libraries' readers are held to, so that a file's end names
// one section on every road.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

struct TStartXRefTail {
  const char* Name;
  std::string Tail;  // after a header and 2,000 bytes of objects on a line (StartXRefFile)
  int64_t Offset;    // 0: none is found
};

inline std::string StartXRefFile(const std::string& Tail) {
  return "%PDF-1.4\n" + std::string(2000, 'x') + "\n" + Tail;
}

inline std::vector<TStartXRefTail> StartXRefTails() {
  const std::string Pad(3000, ' ');
  std::string Binary;
  for (int I = 0; I < 3000; ++I) Binary.push_back(static_cast<char>((I * 37 + 11) % 256));
  return {
      {"plain", "startxref\n1234\n%%EOF\n", 1234},
      {"no line end", "startxref\n77\n%%EOF", 77},
      {"cut marker", "startxref\n555\n%%EO", 555},
      {"cut marker short", "startxref\n556\n%%E", 556},
      {"no end marker", "startxref\n1234\n", 1234},
      {"no end marker, no line end", "startxref\n1235", 1235},
      {"blank lines and a comment after the number", "startxref\r\n\r\n\n  88 % here it is\n%%EOF\n", 88},
      {"a comment line before the number", "startxref\n% the offset\n87\n%%EOF\n", 87},
      {"a line of spaces", "startxref\n99\n   \n%%EOF\n", 99},
      {"the end marker on the number's line", "startxref\n76%%EOF\n", 76},
      {"a word after the number", "startxref\n75 junk\n%%EOF\n", 75},
      {"letters glued to the number", "startxref\n74abc\n%%EOF\n", 0},
      {"not a number", "startxref\nabc\n%%EOF\n", 0},
      {"negative", "startxref\n-5\n%%EOF\n", 0},
      {"zero", "startxref\n0\n%%EOF\n", 0},
      {"nineteen digits", "startxref\n1234567890123456789\n%%EOF\n", 0},
      {"eighteen digits", "startxref\n123456789012345678\n%%EOF\n", 123456789012345678},
      {"no startxref", "1234\n%%EOF\n", 0},
      {"the keyword last", "1234\nstartxref", 0},
      {"text after the end marker", "startxref\n4321\n%%EOF\n" + Pad + "junk\n", 4321},
      {"bytes after the end marker", "startxref\n4322\n%%EOF\n" + Binary, 4322},
      {"keyword far from the end marker", "startxref\n42\n" + Pad + "%%EOF\n", 42},
      {"two sections: the later", "startxref\n10\n%%EOF\nstartxref\n20\n%%EOF\n", 20},
      {"a second startxref without an end marker", "startxref\n10\n%%EOF\nstartxref\n21\n", 21},
      {"capitals", "STARTXREF\n31\n%%EOF\n", 31},
      {"capitals after a section's own keyword", "startxref\n10\n%%EOF\nStartXRef\n32\n%%EOF\n", 32},
      {"glued to a word before it", "xstartxref\n33\n%%EOF\n", 33},
  };
}

}  // namespace qmtest
