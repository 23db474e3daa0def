// qmtool thumbnail [--password P] [--reference] FILE PAGE OUT.bmp: the 160 x 160 24-bit picture the
// program makes for PAGE (the page copied out as a one-page PDF and rendered at twice the shown
// size, area-averaged); --reference renders at 300 dpi instead. Prints {"result":true,
// "width":160,"height":160,"x0":..,"y0":..,"dpi":..}, with "left_out":"..." last when the drawing
// left out part of the page because a limit stopped it (the first thing so, as the renderer said
// it); exit 1 when the page does not render, 2 for usage or a missing file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/workspace/pages/PagePicture.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"

namespace {

int RunThumbnail(const qmtool::Args& a) {
  std::string Password;
  bool Reference = false;
  qmtool::Args Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size())
      Password = a[++i];
    else if (a[i] == "--reference")
      Reference = true;
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() != 3) return qmtool::Fail(2, "usage: thumbnail [--password P] [--reference] FILE PAGE OUT.bmp");
  std::error_code Ec;
  if (!std::filesystem::is_regular_file(Rest[0], Ec)) return qmtool::Fail(2, "'" + Rest[0] + "': no such file");
  char* End = nullptr;
  const long Page = std::strtol(Rest[1].c_str(), &End, 10);
  if (End == Rest[1].c_str() || *End != '\0' || Page < 1 || Page > 0x7FFFFFFF)
    return qmtool::Fail(2, "'" + Rest[1] + "' is no page number");
  platform::TMemoryStream Picture;
  app::TThumbnailInfo Info;
  std::string Why;
  bool Made = false;
  try {
    platform::TFileStream Input(Rest[0], platform::fmOpenRead);
    Made = app::ThumbnailOfDocument(Input, Password, int32_t(Page), Reference, Picture, Info, Why);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    Why = E.what();
  }
  if (!Made) return qmtool::Fail(1, "'" + Rest[0] + "' page " + Rest[1] + " does not render: " + Why);
  try {
    Picture.SaveToFile(Rest[2]);
  } catch (const std::exception& E) {
    return qmtool::Fail(1, std::string("cannot write '") + Rest[2] + "': " + E.what());
  }
  const std::string LeftOut =
      Info.LimitOmission.empty() ? std::string() : ",\"left_out\":" + qmtool::JsonBytes(Info.LimitOmission);
  std::printf("{\"result\":true,\"width\":160,\"height\":160,\"x0\":%d,\"y0\":%d,\"dpi\":%.4g%s}\n", Info.Geometry.X0,
              Info.Geometry.Y0, Info.DPI, LeftOut.c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(thumbnail, "thumbnail", "[--password P] [--reference] FILE PAGE OUT.bmp", RunThumbnail);
