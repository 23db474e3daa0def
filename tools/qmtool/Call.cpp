// qmtool call [--password P] [--out OUT] FILE|-: facade calls read from standard input, one a line: a
// call's name and its arguments separated by blanks, texts in double quotes (\" and \\ inside). FILE is
// loaded first (LoadFromFile; "-" starts from NewDocument); after the last line the selected document
// is saved to OUT when given. Prints {"load":1,"calls":[{"call":"DrawBox","result":1,"last_error":0},
// ...],"saved":1}; a MergeFiles that read a damaged input as repaired adds to its call
// "repairs":["second file ('B.pdf'): what was repaired"] (or "first file"), as saverow lists them; a
// merge, an extraction, a drawing call (SetShownPageFrame too) or a SaveToFile that failed adds "message":"why",
// and a save to OUT that failed "save_message":"why" after "saved":0. Exit 2 for usage, a missing file or a line that
// names no call (or gives it the wrong arguments); 0 otherwise, whatever the calls answered.
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"
#include "tools/qmtool/MergeRepairs.h"

namespace {

using engine::TVarnettePDFLibrary;

// The words of a line; false when a quoted text is not closed.
bool SplitLine(const std::string& Line, std::vector<std::string>& Words) {
  Words.clear();
  size_t I = 0;
  while (I < Line.size()) {
    if (Line[I] == ' ' || Line[I] == '\t' || Line[I] == '\r') {
      ++I;
      continue;
    }
    std::string Word;
    if (Line[I] == '"') {
      bool Closed = false;
      for (++I; I < Line.size(); ++I) {
        if (Line[I] == '\\' && I + 1 < Line.size() && (Line[I + 1] == '"' || Line[I + 1] == '\\')) {
          Word += Line[++I];
        } else if (Line[I] == '"') {
          Closed = true;
          ++I;
          break;
        } else {
          Word += Line[I];
        }
      }
      if (!Closed) return false;
    } else {
      while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t' && Line[I] != '\r') Word += Line[I++];
    }
    Words.push_back(Word);
  }
  return true;
}

struct TArgs {
  const std::vector<std::string>& W;
  bool Bad = false;
  double D(size_t I) {
    if (I + 1 >= W.size()) return Bad = true, 0;
    try {
      size_t Used = 0;
      const double V = std::stod(W[I + 1], &Used);
      if (Used != W[I + 1].size()) Bad = true;
      return V;
    } catch (const std::exception&) {
      Bad = true;
      return 0;
    }
  }
  // A whole-number parameter: a value outside its type's range (or not a number) is refused as an
  // unparsable one is, not cast.
  int32_t N(size_t I) {
    const double V = D(I);
    if (!(V > -2147483649.0 && V < 2147483648.0)) return Bad = true, 0;
    return static_cast<int32_t>(V);
  }
  uint32_t U(size_t I) {
    const double V = D(I);
    if (!(V > -1.0 && V < 4294967296.0)) return Bad = true, 0;
    return static_cast<uint32_t>(V);
  }
  std::u16string T(size_t I) {
    if (I + 1 >= W.size()) return Bad = true, std::u16string();
    return engine::FacadeWide(W[I + 1]);
  }
  // A file name: its bytes, UTF-8 or not, for the facade.
  std::u16string Name(size_t I) {
    if (I + 1 >= W.size()) return Bad = true, std::u16string();
    return platform::FileNameToWide(W[I + 1]);
  }
  std::string B(size_t I) {
    if (I + 1 >= W.size()) return Bad = true, std::string();
    return W[I + 1];
  }
};

using TCall = std::function<double(TVarnettePDFLibrary&, TArgs&)>;

const std::map<std::string, std::pair<size_t, TCall>>& Calls() {
  static const std::map<std::string, std::pair<size_t, TCall>> Table = {
      {"NewDocument", {0, [](auto& F, auto&) { return F.NewDocument(); }}},
      {"RemoveDocument", {1, [](auto& F, auto& A) { return F.RemoveDocument(A.U(0)); }}},
      {"SelectDocument", {1, [](auto& F, auto& A) { return F.SelectDocument(A.U(0)); }}},
      {"GetSelectedDocument", {0, [](auto& F, auto&) { return F.GetSelectedDocument(); }}},
      {"GetSelectedPage", {0, [](auto& F, auto&) { return F.GetSelectedPage(); }}},
      {"SelectPage", {1, [](auto& F, auto& A) { return F.SelectPage(A.N(0)); }}},
      {"GetPageCount", {0, [](auto& F, auto&) { return F.GetPageCount(); }}},
      {"GetPageWidth", {0, [](auto& F, auto&) { return F.GetPageWidth(); }}},
      {"GetPageHeight", {0, [](auto& F, auto&) { return F.GetPageHeight(); }}},
      {"GetPageBoxValue", {2, [](auto& F, auto& A) { return F.GetPageBoxValue(A.N(0), A.N(1)); }}},
      {"GetPageRotation", {0, [](auto& F, auto&) { return F.GetPageRotation(); }}},
      {"SetPageRotation", {1, [](auto& F, auto& A) { return F.SetPageRotation(A.N(0)); }}},
      {"GetAnnotationCount", {0, [](auto& F, auto&) { return F.GetAnnotationCount(); }}},
      {"GetAnnotationNumberProperty",
       {2, [](auto& F, auto& A) { return F.GetAnnotationNumberProperty(A.N(0), A.N(1)); }}},
      {"GetAnnotationIntegerProperty",
       {2, [](auto& F, auto& A) { return F.GetAnnotationIntegerProperty(A.N(0), A.N(1)); }}},
      {"GetSecurityInfo", {1, [](auto& F, auto& A) { return F.GetSecurityInfo(A.N(0)); }}},
      {"SetMeasurementUnits", {1, [](auto& F, auto& A) { return F.SetMeasurementUnits(A.N(0)); }}},
      {"SetTempFolder", {1, [](auto& F, auto& A) { return F.SetTempFolder(A.Name(0)); }}},
      {"CheckTempFolder", {0, [](auto& F, auto&) { return F.CheckTempFolder(); }}},
      {"SelectRenderer", {1, [](auto& F, auto& A) { return F.SelectRenderer(A.N(0)); }}},
      {"SetRenderOption", {2, [](auto& F, auto& A) { return F.SetRenderOption(A.N(0), A.N(1)); }}},
      {"RenderPageToStream",
       {3,
        [](auto& F, auto& A) {
          platform::TMemoryStream S;
          return F.RenderPageToStream(A.N(0), A.N(1), S, A.D(2));
        }}},
      {"AddStandardFont", {1, [](auto& F, auto& A) { return F.AddStandardFont(A.N(0)); }}},
      {"AddTrueTypeFont", {2, [](auto& F, auto& A) { return F.AddTrueTypeFont(A.T(0), A.N(1)); }}},
      {"SelectFont", {1, [](auto& F, auto& A) { return F.SelectFont(A.U(0)); }}},
      {"GetSelectedFont", {0, [](auto& F, auto&) { return F.GetSelectedFont(); }}},
      {"SetTextSize", {1, [](auto& F, auto& A) { return F.SetTextSize(A.D(0)); }}},
      {"GetTextSize", {0, [](auto& F, auto&) { return F.GetTextSize(); }}},
      {"SetTextColor", {3, [](auto& F, auto& A) { return F.SetTextColor(A.D(0), A.D(1), A.D(2)); }}},
      {"DrawText", {3, [](auto& F, auto& A) { return F.DrawText(A.D(0), A.D(1), A.T(2)); }}},
      {"AddImageFromFile", {2, [](auto& F, auto& A) { return F.AddImageFromFile(A.Name(0), A.N(1)); }}},
      {"GetSelectedImage", {0, [](auto& F, auto&) { return F.GetSelectedImage(); }}},
      {"DrawImage", {4, [](auto& F, auto& A) { return F.DrawImage(A.D(0), A.D(1), A.D(2), A.D(3)); }}},
      {"ReleaseImage", {1, [](auto& F, auto& A) { return F.ReleaseImage(A.U(0)); }}},
      {"SetTextAlignment", {1, [](auto& F, auto& A) { return F.SetTextAlignment(A.N(0)); }}},
      {"SetFillColor", {3, [](auto& F, auto& A) { return F.SetFillColor(A.D(0), A.D(1), A.D(2)); }}},
      {"SetLineColor", {3, [](auto& F, auto& A) { return F.SetLineColor(A.D(0), A.D(1), A.D(2)); }}},
      {"SetLineWidth", {1, [](auto& F, auto& A) { return F.SetLineWidth(A.D(0)); }}},
      {"SetTransparency", {1, [](auto& F, auto& A) { return F.SetTransparency(A.N(0)); }}},
      {"DrawBox", {5, [](auto& F, auto& A) { return F.DrawBox(A.D(0), A.D(1), A.D(2), A.D(3), A.N(4)); }}},
      {"SetShownPageFrame", {1, [](auto& F, auto& A) { return F.SetShownPageFrame(A.N(0)); }}},
      {"AddNoteAnnotation",
       {13,
        [](auto& F, auto& A) {
          return F.AddNoteAnnotation(A.N(0), A.T(1), A.D(2), A.D(3), A.D(4), A.D(5), A.D(6), A.D(7), A.T(8), A.D(9),
                                     A.D(10), A.D(11), A.N(12));
        }}},
      {"ExtractFilePages",
       {4, [](auto& F, auto& A) { return F.ExtractFilePages(A.Name(0), A.B(1), A.T(2), A.Name(3)); }}},
      {"ExtractFilePagesEx",
       {5, [](auto& F, auto& A) { return F.ExtractFilePagesEx(A.Name(0), A.B(1), A.N(2), A.T(3), A.Name(4)); }}},
      {"MergeFiles", {3, [](auto& F, auto& A) { return F.MergeFiles(A.Name(0), A.Name(1), A.Name(2)); }}},
      {"SaveToFile", {1, [](auto& F, auto& A) { return F.SaveToFile(A.Name(0)); }}},
  };
  return Table;
}

int RunCall(const qmtool::Args& a) {
  const std::string Usage = "usage: call [--password P] [--out OUT] FILE|-";
  std::string Password, Out;
  std::vector<std::string> Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size())
      Password = a[++i];
    else if (a[i] == "--out" && i + 1 < a.size())
      Out = a[++i];
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() != 1) return qmtool::Fail(2, Usage);
  TVarnettePDFLibrary F;
  int32_t Load = 1;
  if (Rest[0] == "-") {
    F.NewDocument();
  } else {
    std::error_code Ec;
    if (!std::filesystem::is_regular_file(Rest[0], Ec)) return qmtool::Fail(2, "'" + Rest[0] + "': no such file");
    Load = F.LoadFromFile(platform::FileNameToWide(Rest[0]), Password);
  }
  std::string Json = "{\"load\":" + std::to_string(Load) + ",\"calls\":[";
  std::string Line;
  std::vector<std::string> Words;
  bool First = true;
  for (int LineNumber = 1; std::getline(std::cin, Line); ++LineNumber) {
    if (!SplitLine(Line, Words)) return qmtool::Fail(2, "line " + std::to_string(LineNumber) + ": unclosed text");
    if (Words.empty() || Words[0].rfind("#", 0) == 0) continue;
    const auto It = Calls().find(Words[0]);
    if (It == Calls().end() || Words.size() != It->second.first + 1)
      return qmtool::Fail(2, "line " + std::to_string(LineNumber) + ": no call \"" + Words[0] + "\" with " +
                                 std::to_string(Words.size() - 1) + " arguments");
    TArgs Args{Words};
    const double Result = It->second.second(F, Args);
    if (Args.Bad) return qmtool::Fail(2, "line " + std::to_string(LineNumber) + ": arguments of " + Words[0]);
    // A merge that read a damaged input as repaired says so, as saverow does.
    const std::string Repairs = Words[0] == "MergeFiles" && Result == 1 && !F.MergeMessage.empty()
                                    ? qmtool::RepairsMember({qmtool::MergeRepair(
                                          F.MergeMessage, {"first file", Words[1]}, {"second file", Words[2]})})
                                    : std::string();
    // A merge, an extraction or a drawing call that failed says why, where it can.
    const std::string& Why = Words[0].rfind("Merge", 0) == 0                                     ? F.MergeMessage
                             : Words[0].rfind("Extract", 0) == 0                                 ? F.ExtractMessage
                             : Words[0].rfind("Draw", 0) == 0 || Words[0] == "SetShownPageFrame" ? F.DrawMessage
                             : Words[0] == "SaveToFile"                                          ? F.SaveMessage
                                                                                                 : std::string();
    const std::string Message = Result == 0 && !Why.empty() ? ",\"message\":" + qmtool::JsonBytes(Why) : std::string();
    Json += std::string(First ? "" : ",") + "{\"call\":" + qmtool::JsonBytes(Words[0]) +
            ",\"result\":" + qmtool::JsonNumber(Result) + ",\"last_error\":" + std::to_string(F.LastError) + Repairs +
            Message + "}";
    First = false;
  }
  Json += "]";
  if (!Out.empty()) {
    const int32_t Saved = F.SaveToFile(platform::FileNameToWide(Out));
    Json += ",\"saved\":" + std::to_string(Saved);
    if (Saved == 0 && !F.SaveMessage.empty()) Json += ",\"save_message\":" + qmtool::JsonBytes(F.SaveMessage);
  }
  std::cout << Json << "}\n";
  return 0;
}

}  // namespace

QMTOOL_COMMAND(call, "call", "[--password P] [--out OUT] FILE|-", RunCall);
