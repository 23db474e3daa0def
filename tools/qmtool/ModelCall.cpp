// qmtool modelcall [--password P] FILE OUT: object-level page calls read from standard input, one a
// line, then the document saved to OUT. Positions are the library's (y from the top edge); texts
// stand in double quotes with \" and \\ escaped. Calls: page N, insert N W H, delete N,
// begin overlay|underlay, moveto X Y, lineto X Y, curveto X1 Y1 X2 Y2 X3 Y3, rect X1 Y1 X2 Y2, fill,
// stroke, fillstroke, evenodd 0|1, fillcolor R G B, strokecolor R G B, linewidth W, rendermode N,
// transparency S F, text "..." FONT SIZE RRGGBB X Y [--mode M] [--angle A] [--style BIUS]
// [--fontfile F], image FILE KIND X Y W H [--inline] [--angle A], setvalue "FIELD" "VALUE" (the
// field's full name; the value in UTF-8, written in Windows-1252); the watermark and taggedtext calls
// of ModelWatermark.cpp; the form-field calls stamp, field and signature of ModelCallFields.h.
// Prints {"calls":[{"call":"...","result":"ok"}],"saved":1,"bytes":b}; a call that raises prints its
// message and exits 1.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/forms/FieldReader.h"
#include "objlib/model/pages/Page.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/Json.h"
#include "tools/qmtool/ModelCallFields.h"

namespace model_call_cmd {

using namespace objlib;

constexpr const char* kUsage = "usage: modelcall [--password P] FILE OUT (calls on standard input)";

// Words of a line; a word in double quotes keeps its spaces, with \" and \\ inside it.
bool SplitWords(const std::string& Line, std::vector<std::string>& Words) {
  Words.clear();
  size_t I = 0;
  while (I < Line.size()) {
    if (Line[I] == ' ' || Line[I] == '\t' || Line[I] == '\r') {
      ++I;
      continue;
    }
    std::string W;
    if (Line[I] == '"') {
      ++I;
      bool Closed = false;
      while (I < Line.size()) {
        const char C = Line[I++];
        if (C == '\\' && I < Line.size() && (Line[I] == '"' || Line[I] == '\\')) {
          W += Line[I++];
        } else if (C == '"') {
          Closed = true;
          break;
        } else {
          W += C;
        }
      }
      if (!Closed) return false;
    } else {
      while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t' && Line[I] != '\r') W += Line[I++];
    }
    Words.push_back(W);
  }
  return true;
}

double Num(const std::string& S) {
  size_t Used = 0;
  const double V = std::stod(S, &Used);
  if (Used != S.size()) throw std::invalid_argument("not a number: " + S);
  return V;
}

int32_t Int(const std::string& S) {
  const double V = Num(S);
  if (V < -2147483648.0 || V > 2147483647.0) throw std::invalid_argument("out of range: " + S);
  return int32_t(V);
}

uint8_t Byte(const std::string& S) {
  const int32_t V = Int(S);
  if (V < 0 || V > 255) throw std::invalid_argument("not a byte: " + S);
  return uint8_t(V);
}

bool WatermarkCall(TvnPDDocument& Doc, const std::vector<std::string>& W);

void Need(const std::vector<std::string>& W, size_t Count) {
  if (W.size() < Count) throw std::invalid_argument("too few arguments for " + W[0]);
}

void Call(TvnPDDocument& Doc, TvnPDPage*& Page, const std::vector<std::string>& W) {
  const std::string& C = W[0];
  if (C == "page") {
    Need(W, 2);
    const int32_t N = Int(W[1]);
    Page = N >= 1 && N <= Doc.GetPageCount() ? Doc.GetPage(N) : nullptr;
    if (Page == nullptr) throw std::invalid_argument("no page " + W[1]);
    return;
  }
  if (C == "insert") {
    Need(W, 4);
    Page = Doc.InsertPage(Int(W[1]), TvnPDRect(0, 0, Num(W[2]), Num(W[3])));
    if (Page == nullptr) throw std::invalid_argument("no page can be inserted at " + W[1]);
    return;
  }
  if (C == "delete") {
    Need(W, 2);
    const int32_t N = Int(W[1]);
    if (N < 1 || N > Doc.GetPageCount()) throw std::invalid_argument("no page " + W[1]);
    if (Page != nullptr && Page == Doc.GetPage(N)) Page = nullptr;
    Doc.DeletePage(N);
    return;
  }
  if (C == "setvalue") {
    Need(W, 3);
    std::vector<TvnReadField> Fields = ReadFormFields(&Doc);
    TvnReadField* F = FindReadField(Fields, W[1]);
    if (F == nullptr) throw std::invalid_argument("no field " + W[1]);
    F->Field->SetValue(pdfbase::WideToWindows1252(platform::Utf8ToUtf16(W[2])));
    return;
  }
  if (WatermarkCall(Doc, W)) return;
  if (Page == nullptr) {
    if (Doc.GetPageCount() < 1) throw std::invalid_argument("no page to draw on");
    Page = Doc.GetPage(1);
  }
  TvnPDPage& P = *Page;
  if (C == "begin") {
    Need(W, 2);
    if (W[1] != "overlay" && W[1] != "underlay") throw std::invalid_argument("begin overlay|underlay");
    P.BeginContent(W[1] == "overlay");
  } else if (C == "moveto") {
    Need(W, 3);
    P.MoveTo(Num(W[1]), Num(W[2]));
  } else if (C == "lineto") {
    Need(W, 3);
    P.LineTo(Num(W[1]), Num(W[2]));
  } else if (C == "curveto") {
    Need(W, 7);
    P.CurveTo(Num(W[1]), Num(W[2]), Num(W[3]), Num(W[4]), Num(W[5]), Num(W[6]));
  } else if (C == "rect") {
    Need(W, 5);
    P.Rectangle(Num(W[1]), Num(W[2]), Num(W[3]), Num(W[4]));
  } else if (C == "fill") {
    P.Fill();
  } else if (C == "stroke") {
    P.Stroke();
  } else if (C == "fillstroke") {
    P.FillAndStroke();
  } else if (C == "evenodd") {
    Need(W, 2);
    P.SetEvenOddFill(Int(W[1]) != 0);
  } else if (C == "fillcolor" || C == "strokecolor") {
    Need(W, 4);
    if (C == "fillcolor")
      P.SetFillColor(Byte(W[1]), Byte(W[2]), Byte(W[3]));
    else
      P.SetStrokeColor(Byte(W[1]), Byte(W[2]), Byte(W[3]));
  } else if (C == "linewidth") {
    Need(W, 2);
    P.SetLineWidth(Num(W[1]));
  } else if (C == "rendermode") {
    Need(W, 2);
    P.SetTextRenderMode(Byte(W[1]));
  } else if (C == "transparency") {
    Need(W, 3);
    P.SetTransparency(Int(W[1]), Int(W[2]));
  } else if (C == "text") {
    Need(W, 7);
    TvnFont F;
    F.SetName(W[2]);
    F.SetSize(Int(W[3]));
    const uint32_t Rgb = uint32_t(std::stoul(W[4], nullptr, 16));
    F.SetColor(((Rgb >> 16) & 0xFF) | (Rgb & 0xFF00) | ((Rgb & 0xFF) << 16));
    uint8_t Mode = 0, Style = 0;
    int32_t Angle = 0;
    for (size_t I = 7; I < W.size(); ++I) {
      if (W[I] == "--mode" && I + 1 < W.size()) {
        Mode = Byte(W[++I]);
      } else if (W[I] == "--angle" && I + 1 < W.size()) {
        Angle = Int(W[++I]);
      } else if (W[I] == "--style" && I + 1 < W.size()) {
        for (char S : W[++I]) Style |= S == 'B' ? 1 : S == 'I' ? 2 : S == 'U' ? 4 : S == 'S' ? 8 : 0;
      } else if (W[I] == "--fontfile" && I + 1 < W.size()) {
        F.SetFontFileName(W[++I]);
      } else {
        throw std::invalid_argument("unknown option " + W[I]);
      }
    }
    F.SetStyle(Style);
    P.DrawText(platform::Utf8ToUtf16(W[1]), F, Num(W[5]), Num(W[6]), Mode, Angle);
  } else if (C == "image") {
    Need(W, 7);
    bool Inline = false;
    int32_t Angle = 0;
    for (size_t I = 7; I < W.size(); ++I) {
      if (W[I] == "--inline") {
        Inline = true;
      } else if (W[I] == "--angle" && I + 1 < W.size()) {
        Angle = Int(W[++I]);
      } else {
        throw std::invalid_argument("unknown option " + W[I]);
      }
    }
    platform::TFileStream In(W[1], platform::fmOpenRead | platform::fmShareDenyWrite);
    P.DrawImage(In, Byte(W[2]), Num(W[3]), Num(W[4]), Inline, Num(W[5]), Num(W[6]), Angle);
  } else {
    throw std::invalid_argument("unknown call " + C);
  }
}

int Run(const qmtool::Args& A) {
  qmtool::CosArgs Args;
  if (!qmtool::ParseCosArgs(A, Args, true) || Args.engine || Args.files.size() != 2) return qmtool::Fail(2, kUsage);
  std::unique_ptr<platform::TFileStream> In;
  try {
    In = std::make_unique<platform::TFileStream>(Args.files[0], platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(2, Args.files[0] + ": " + E.what());
  }
  std::string Calls = "[";
  try {
    TvnPDDocument Doc;
    Doc.SetPassword(qmtool::SecurityPassword(Args.password));
    Doc.Open(In.get());
    model_call_fields::THeld Held;
    TvnPDPage* Page = nullptr;
    std::string Line;
    std::vector<std::string> Words;
    while (std::getline(std::cin, Line)) {
      if (!SplitWords(Line, Words)) return qmtool::Fail(2, "unclosed text: " + Line);
      if (Words.empty() || Words[0][0] == '#') continue;
      try {
        if (!model_call_fields::Call(Doc, Words, Held)) Call(Doc, Page, Words);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& E) {
        return qmtool::Fail(1, Words[0] + ": " + E.what());
      }
      if (Calls.size() > 1) Calls += ",";
      Calls += "{\"call\":" + qmtool::JsonBytes(Words[0]) + ",\"result\":\"ok\"}";
    }
    platform::TPDFReplacingFile Out(Args.files[1]);
    Out.MadeFrom(In->Reader());
    if (Doc.GetBaseDoc()->SignOnSave) {
      // The writer reads what it wrote back to sign it: the save goes to memory first.
      platform::TMemoryStream Signed;
      Doc.SaveToStream(&Signed);
      Out.Stream().WriteString(Signed.AsString());
    } else {
      Doc.SaveToStream(&Out.Stream());
    }
    const int64_t Bytes = Out.Stream().Size();
    std::string Error;
    if (!Out.Commit(Error)) return qmtool::Fail(1, Error);
    std::printf("{\"calls\":%s],\"saved\":1,\"bytes\":%lld}\n", Calls.c_str(), static_cast<long long>(Bytes));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(1, Args.files[0] + ": " + E.what());
  }
  return 0;
}

}  // namespace model_call_cmd

QMTOOL_COMMAND(modelcall, "modelcall", "[--password P] FILE OUT (calls on standard input)", model_call_cmd::Run);
