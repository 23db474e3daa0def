/*
 * Looks for two header keywords near the file's start, cuts out the digits and dots after each,
 * and writes the caller's string only when that text passes as a version.
 */
#include "pdfbase/syntax/FileHeader.h"

#include <algorithm>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

bool IsVersionText(std::string_view S) {
  int Dots = 0, Digits = 0;
  for (char C : S) {
    if (C == '.')
      ++Dots;
    else if (IsPDFDigit(static_cast<uint8_t>(C)))
      ++Digits;
    else
      return false;
  }
  // "1.7" and "17" pass; "1.4.2", a lone "." and empty text do not.
  return Digits > 0 && Dots <= 1;
}

// The run of digits and "." right after Pos, at most 10 bytes looked at.
std::string_view VersionAfter(std::string_view Data, size_t Pos) {
  size_t End = Pos;
  while (End < Data.size() && End < Pos + 10 && (IsPDFDigit(static_cast<uint8_t>(Data[End])) || Data[End] == '.'))
    ++End;
  return Pos < Data.size() ? Data.substr(Pos, End - Pos) : std::string_view();
}

}  // namespace

bool FindPDFHeader(std::string_view Start, std::string& Version) {
  const std::string_view Head = Start.substr(0, 1024);
  const size_t PdfPos = Head.find("%PDF-");
  const size_t PsPos = Head.find("%!PS-Adobe-");
  bool Found = false;
  if (PdfPos != std::string_view::npos) {
    // Read from Start, not Head, so a version after a keyword that ends at byte 1024 is not cut
    // off.
    const std::string_view V = VersionAfter(Start, PdfPos + 5);
    if (IsVersionText(V)) {
      Version = std::string(V);
      Found = true;
    }
  }
  if (PsPos != std::string_view::npos) {
    const size_t From = PsPos + 11;
    const std::string_view Window = Start.substr(From, std::min<size_t>(20, Start.size() - From));
    const size_t Pdf = Window.find("PDF-");
    if (Pdf != std::string_view::npos) {
      // In "%!PS-Adobe-3.0 PDF-1.4", From is 11 and Pdf is 4, so the version is read at 19.
      const std::string_view V = VersionAfter(Start, From + Pdf + 4);
      if (IsVersionText(V)) {
        Version = std::string(V);
        Found = true;
      }
    }
  }
  return Found;
}

}  // namespace pdfbase
