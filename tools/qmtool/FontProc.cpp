// qmtool fontproc FAMILY [--bold] [--italic] [--size S] [TEXT]: the installed font of that family
// (style and size, 10 points by default) through the object-level font processor, as one JSON
// object: error, PostScript name, face index, descriptor flags and metrics, the widths of codes 32
// to 255 in 1/1000 em, glyph 0's width, and TEXT's (UTF-8) width and height in points.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objlib/model/fonts/FontProcessor.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"

namespace font_proc_cmd {

int RunFontProc(const qmtool::Args& A) {
  platform::TFont Font;
  std::string Family, Text;
  bool HaveFamily = false, HaveText = false;
  int32_t Size = 10;
  for (size_t I = 0; I < A.size(); ++I) {
    if (A[I] == "--bold") {
      Font.Style |= platform::TFont::fsBold;
    } else if (A[I] == "--italic") {
      Font.Style |= platform::TFont::fsItalic;
    } else if (A[I] == "--size" && I + 1 < A.size()) {
      char* End = nullptr;
      const long V = std::strtol(A[++I].c_str(), &End, 10);
      if (End == A[I].c_str() || *End != '\0' || V < 1 || V > 1638) return qmtool::Fail(2, "bad size " + A[I]);
      Size = int32_t(V);
    } else if (!HaveFamily) {
      Family = A[I];
      HaveFamily = true;
    } else if (!HaveText) {
      Text = A[I];
      HaveText = true;
    } else {
      return qmtool::Fail(2, "usage: fontproc FAMILY [--bold] [--italic] [--size S] [TEXT]");
    }
  }
  if (!HaveFamily) return qmtool::Fail(2, "usage: fontproc FAMILY [--bold] [--italic] [--size S] [TEXT]");
  Font.Name = Family;
  Font.SetSize(Size);
  uint8_t Error = 0;
  objlib::TvnFontProcessor P(Font, Error);
  using qmtool::JsonNumber;
  std::string Out = "{\"error\":" + std::to_string(Error) + ",\"postscript\":" + qmtool::JsonBytes(P.PostScriptName) +
                    ",\"face\":" + std::to_string(P.GetFaceIndex()) + ",\"faces\":" + std::to_string(P.FaceCount) +
                    ",\"family\":" + qmtool::JsonBytes(P.FamilyName) + ",\"flags\":" + std::to_string(P.Flags) +
                    ",\"ascent\":" + JsonNumber(P.Ascent) + ",\"descent\":" + JsonNumber(P.Descent) + ",\"bbox\":[" +
                    JsonNumber(P.FontBBox[0]) + "," + JsonNumber(P.FontBBox[1]) + "," + JsonNumber(P.FontBBox[2]) +
                    "," + JsonNumber(P.FontBBox[3]) + "],\"capHeight\":" + JsonNumber(P.CapHeight) +
                    ",\"stemV\":" + JsonNumber(P.StemV) + ",\"missingWidth\":" + std::to_string(P.MissingWidth()) +
                    ",\"firstChar\":" + std::to_string(P.FirstChar) + ",\"widths\":[";
  for (int32_t C = P.FirstChar; C <= P.LastChar; ++C) {
    if (C > P.FirstChar) Out += ",";
    Out += JsonNumber(size_t(C) < P.Widths.size() ? P.Widths[size_t(C)] : 0.0);
  }
  const std::u16string Wide = platform::Utf8ToUtf16(Text);
  Out += "],\"textWidth\":" + JsonNumber(P.GetTextWidthW(Wide)) + ",\"textHeight\":" + JsonNumber(P.GetTextHeight()) +
         "}\n";
  std::fputs(Out.c_str(), stdout);
  return 0;
}

}  // namespace font_proc_cmd

QMTOOL_COMMAND(fontproc, "fontproc", "FAMILY [--bold] [--italic] [--size S] [TEXT]", font_proc_cmd::RunFontProc);
