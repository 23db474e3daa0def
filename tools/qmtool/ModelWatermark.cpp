// The watermark calls of qmtool modelcall, each drawn on a page list PAGES ("all" or numbers with
// commas, e.g. "1,3"); lengths in points, y from the top edge:
//   watermark text "..." PAGES X Y [--size N] [--color RRGGBB] [--hpos H] [--vpos V] [--underlay]
//     [--opacity O] [--angle A] [--var NAME=VALUE]...   (placeholders as the library expands them;
//     with --var, other names are kept)
//   watermark image FILE PAGES X Y W H [--underlay] [--opacity O] [--hpos H] [--vpos V]
//     (FILE a BMP, or a TIFF whose first page is drawn; W and H 0: the picture's own size)
//   watermark polygon CX CY SIDES SIZE PAGES [--fill RRGGBB|none] [--line RRGGBB|none]
//   watermark circle CX CY R PAGES [--fill RRGGBB|none] [--line RRGGBB|none]
//   taggedtext "..." PAGES X Y
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "objlib/images/TIFFImage.h"
#include "objlib/model/component/TaggedText.h"
#include "objlib/model/component/Watermarks.h"
#include "objlib/model/document/Document.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"

namespace model_call_cmd {

using namespace objlib;

namespace {

double Number(const std::string& S) {
  size_t Used = 0;
  const double V = std::stod(S, &Used);
  if (Used != S.size()) throw std::invalid_argument("not a number: " + S);
  return V;
}

int32_t Whole(const std::string& S) {
  const double V = Number(S);
  if (V < -2147483648.0 || V > 2147483647.0) throw std::invalid_argument("out of range: " + S);
  return int32_t(V);
}

std::vector<int32_t> PageList(TvnPDDocument& Doc, const std::string& Text) {
  std::vector<int32_t> Out;
  if (Text == "all") {
    for (int32_t I = 1; I <= Doc.GetPageCount(); ++I) Out.push_back(I);
    return Out;
  }
  size_t Start = 0;
  while (Start <= Text.size()) {
    const size_t Comma = std::min(Text.find(',', Start), Text.size());
    Out.push_back(Whole(Text.substr(Start, Comma - Start)));
    Start = Comma + 1;
  }
  return Out;
}

platform::TColor Colour(const std::string& S) {
  if (S == "none") return platform::clNone;
  const uint32_t Rgb = uint32_t(std::stoul(S, nullptr, 16));
  return platform::RGB(uint8_t(Rgb >> 16), uint8_t(Rgb >> 8), uint8_t(Rgb));
}

void NeedWords(const std::vector<std::string>& W, size_t Count) {
  if (W.size() < Count) throw std::invalid_argument("too few arguments for " + W[0] + " " + W[1]);
}

}  // namespace

// True when W was a watermark call (drawn, or raised).
bool WatermarkCall(TvnPDDocument& Doc, const std::vector<std::string>& W) {
  TvnWatermarkTarget Target;
  Target.Document = &Doc;
  if (W[0] == "taggedtext") {
    if (W.size() < 5) throw std::invalid_argument("too few arguments for taggedtext");
    InsertTaggedText(Target, platform::Utf8ToUtf16(W[1]), PageList(Doc, W[2]), Number(W[3]), Number(W[4]));
    return true;
  }
  if (W[0] != "watermark") return false;
  if (W.size() < 2) throw std::invalid_argument("watermark text|image|polygon|circle");
  const std::string& Kind = W[1];
  std::map<std::string, std::string> Options;
  std::map<std::u16string, std::u16string> Vars;
  auto ReadOptions = [&](size_t From) {
    for (size_t I = From; I < W.size(); ++I) {
      if (W[I] == "--underlay") {
        Options[W[I]] = "1";
      } else if (W[I].rfind("--", 0) == 0 && I + 1 < W.size()) {
        if (W[I] == "--var") {
          const std::string& V = W[++I];
          const size_t Eq = V.find('=');
          if (Eq == std::string::npos) throw std::invalid_argument("--var NAME=VALUE");
          Vars[platform::Utf8ToUtf16(V.substr(0, Eq))] = platform::Utf8ToUtf16(V.substr(Eq + 1));
        } else {
          Options[W[I]] = W[I + 1];
          ++I;
        }
      } else {
        throw std::invalid_argument("unknown option " + W[I]);
      }
    }
  };
  auto Option = [&](const char* Name, const std::string& Default) {
    const auto It = Options.find(Name);
    return It == Options.end() ? Default : It->second;
  };
  if (Kind == "text") {
    NeedWords(W, 6);
    ReadOptions(6);
    TvnTextWatermarkTemplate T;
    T.Text = platform::Utf8ToUtf16(W[2]);
    T.X = Number(W[4]);
    T.Y = Number(W[5]);
    T.Font.SetSize(Whole(Option("--size", "12")));
    T.Font.Color = Colour(Option("--color", "000000"));
    T.HorzPos = uint8_t(Whole(Option("--hpos", "3")));
    T.VertPos = uint8_t(Whole(Option("--vpos", "3")));
    T.Overlay = Option("--underlay", "0") != "1";
    T.Opacity = Whole(Option("--opacity", "100"));
    T.Angle = Whole(Option("--angle", "0"));
    if (!Vars.empty())
      Target.OnCalcVariables = [&](const std::u16string& Name, std::u16string& Value, int32_t) {
        // A name not given stays as it is written (the value is not searched again).
        const auto It = Vars.find(Name);
        Value = It != Vars.end() ? It->second : u"<%" + Name + u"%>";
      };
    InsertWatermark(Target, T, PageList(Doc, W[3]));
  } else if (Kind == "image") {
    NeedWords(W, 8);
    ReadOptions(8);
    TvnImageWatermarkTemplate T;
    platform::TBitmap Bitmap;
    TTIFFImage Tiff;
    const std::string& File = W[2];
    if (File.size() >= 4 && (File.ends_with(".tif") || File.ends_with(".tiff") || File.ends_with(".TIF"))) {
      Tiff.LoadFromFile(File);
      T.SetImage(&Tiff);
    } else {
      Bitmap.LoadFromFile(File);
      T.SetImage(&Bitmap);
    }
    T.X = Number(W[4]);
    T.Y = Number(W[5]);
    T.Width = Number(W[6]);
    T.Height = Number(W[7]);
    T.Overlay = Option("--underlay", "0") != "1";
    T.Opacity = Whole(Option("--opacity", "100"));
    T.HorzPos = uint8_t(Whole(Option("--hpos", "3")));
    T.VertPos = uint8_t(Whole(Option("--vpos", "3")));
    InsertWatermark(Target, T, PageList(Doc, W[3]));
  } else if (Kind == "polygon" || Kind == "circle") {
    const bool Polygon = Kind == "polygon";
    const size_t Fixed = Polygon ? 7 : 6;
    NeedWords(W, Fixed);
    ReadOptions(Fixed);
    TvnPolygonWatermark P;
    TvnCircleWaterMarkTemplate C;
    TvnClosedShapeWatermark& S = Polygon ? static_cast<TvnClosedShapeWatermark&>(P) : C;
    auto Centre = std::make_unique<TvnWatermarkPoint>(TvnWatermarkPoint{Number(W[2]), Number(W[3])});
    if (Polygon) {
      P.Center = std::move(Centre);
      P.Sides = Whole(W[4]);
      P.Size = Number(W[5]);
    } else {
      C.Center = std::move(Centre);
      C.Radius = Number(W[4]);
    }
    S.FillColor = Colour(Option("--fill", "none"));
    S.LineColor = Colour(Option("--line", "000000"));
    S.LineWidth = 1;
    S.Opacity = 100;
    S.FillOpacity = 100;
    InsertWatermark(Target, S, PageList(Doc, W[Fixed - 1]));
  } else {
    throw std::invalid_argument("watermark text|image|polygon|circle");
  }
  return true;
}

}  // namespace model_call_cmd
