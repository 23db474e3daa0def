// A written file's bytes with the objects its object streams hold appended as plain objects, so
// that tests can look for an object's text wherever the writer put it.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pdfbase/codecs/Flate.h"

namespace xreftest {

// The search runs over Pdf, not Out, so appended text is never scanned again. Only object streams
// whose dictionary has exactly this key order are unpacked; the others stay packed in the result
// without an error.
inline std::string Unpacked(const std::string& Pdf) {
  std::string Out = Pdf;
  const std::string Head = "<< /Type /ObjStm /N ";
  for (size_t At = Pdf.find(Head); At != std::string::npos; At = Pdf.find(Head, At + 1)) {
    int N = 0, First = 0;
    long long Length = 0;
    int Used = 0;
    // sscanf doesn't count %n in its return value, so three numbers can be read although the text
    // after them failed to match; Used still being 0 reveals that.
    if (std::sscanf(Pdf.c_str() + At + Head.size(), "%d /First %d /Filter /FlateDecode /Length %lld >>\nstream\n%n", &N,
                    &First, &Length, &Used) != 3 ||
        Used == 0)
      continue;
    const size_t DataAt = At + Head.size() + static_cast<size_t>(Used);
    if (Length < 0 || DataAt + static_cast<size_t>(Length) > Pdf.size()) continue;
    const std::string Data = pdfbase::FlateDecompress(Pdf.substr(DataAt, static_cast<size_t>(Length)));
    if (First < 0 || static_cast<size_t>(First) > Data.size()) continue;
    std::istringstream Pairs(Data.substr(0, static_cast<size_t>(First)));
    std::vector<std::pair<long long, size_t>> Objects;
    long long Number = 0;
    size_t Offset = 0;
    while (static_cast<int>(Objects.size()) < N && Pairs >> Number >> Offset) Objects.emplace_back(Number, Offset);
    for (size_t I = 0; I < Objects.size(); ++I) {
      const size_t From = static_cast<size_t>(First) + Objects[I].second;
      // An object ends where the next begins, the last at the end of the data: with First 10 and
      // offsets 0 and 6, the first takes bytes 10 to 15.
      const size_t To = I + 1 < Objects.size() ? static_cast<size_t>(First) + Objects[I + 1].second : Data.size();
      if (From > To || To > Data.size()) break;
      std::string Text = Data.substr(From, To - From);
      if (!Text.empty() && Text.back() == '\n') Text.pop_back();  // the separator after each object
      // A text that still ends in a newline, as a dictionary's may, gets no second one before
      // endobj.
      Out += std::to_string(Objects[I].first) + " 0 obj\n" + Text +
             (!Text.empty() && Text.back() == '\n' ? "endobj\n" : "\nendobj\n");
    }
  }
  return Out;
}

}  // namespace xreftest
