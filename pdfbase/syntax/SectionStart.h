// Where the newest cross-reference section is, as the file's startxref gives it, and where a section
// begins near an offset that a startxref or a Prev gives. Both libraries' readers find both the same
// way, so that a damaged end of file (junk after it, a lost end marker, a second startxref) and an
// offset a few bytes off (a file edited by hand, a tool that counted one line end short) name one
// section on every road, and a file is rebuilt from a scan, or not, on every road alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pdfbase {

// Count bytes of the data from At on, fewer where the data end.
using TReadData = std::function<std::string(int64_t At, size_t Count)>;

// The offset the last "startxref" of Size bytes of data gives: the whole number after the keyword,
// past white space and comments, where white space, a delimiter or the data's end follows it. The
// keyword is the last in the data in any letter case, wherever it stands: junk after the end marker,
// a lost end marker and a keyword some tool wrote in capitals still name the newest section. 0 when
// there is none, or when what follows it is no such number (the index is then rebuilt by a scan).
int64_t FindStartXRef(int64_t Size, const TReadData& Read);

// The bytes looked at: from kSectionLookBefore before the offset (from 0 when it is nearer the
// start), kSectionLook of them.
constexpr int64_t kSectionLookBefore = 10;
constexpr size_t kSectionLook = 40;

struct TSectionStart {
  enum class TKind : uint8_t { None, Table, Stream };
  TKind Kind = TKind::None;
  size_t At = 0;  // in the bytes looked at: after "xref" (Table), after the stream's "obj" (Stream)
};

// The first "xref" that is no tail of "startxref" begins a table when it stands before any " obj";
// without one, the first " obj" is the header of a cross-reference stream.
inline TSectionStart FindSectionStart(std::string_view Head) {
  const size_t TXRef = Head.find("txref");
  size_t XRef = Head.find("xref");
  if (XRef != std::string_view::npos && TXRef != std::string_view::npos && XRef == TXRef + 1)
    XRef = std::string_view::npos;
  const size_t Obj = Head.find(" obj");
  if (XRef == std::string_view::npos && Obj != std::string_view::npos) return {TSectionStart::TKind::Stream, Obj + 4};
  if (XRef != std::string_view::npos && (Obj == std::string_view::npos || XRef < Obj))
    return {TSectionStart::TKind::Table, XRef + 4};
  return {};
}

}  // namespace pdfbase
