// Where a cross-reference section begins near an offset that a startxref or a Prev gives. Both
// libraries' readers look at the bytes around it the same way, so that an offset a few bytes off
// (a file edited by hand, a tool that counted one line end short) names its section on every road,
// and a file is rebuilt from a scan, or not, on every road alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pdfbase {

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
