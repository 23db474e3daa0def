// Every road that reads a PDF's pages, run on one file through qmtool: the document load (info,
// pages, render), the copies by direct access (extract, split, merge), the object layer (model,
// cossave) and the program's page loader (pagesource). Each gives a page count or a refusal, and
// the roads must give one answer for one file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace qmtest {

struct TRoadAnswer {
  std::string Road;
  int Pages = -1;     // -1: refused (or, for render and extract, not done: they take page 1 only)
  bool Done = false;  // the road went through
  std::string Said;   // standard error, first line
};

struct TRoadAnswers {
  std::string File;
  bool Encrypted = false;  // the document load read it as encrypted
  std::vector<TRoadAnswer> Roads;
};

namespace roads {

inline std::string FirstLine(const std::string& Text) { return Text.substr(0, Text.find('\n')); }

inline int JsonPages(const RunResult& R, const char* Key, bool Array) {
  JsonValue V;
  if (R.exitCode != 0 || !ParseJson(R.out, V)) return -1;
  return Array ? static_cast<int>(V[Key].items.size()) : static_cast<int>(V[Key].number);
}

inline int PagesOfWritten(const std::filesystem::path& File) {
  return JsonPages(Qm({"pages", File.string()}), "pages", true);
}

}  // namespace roads

// The sound one-page file RunRoads' merge appends, written into Dir.
inline std::filesystem::path WriteRoadsGoodFile(const std::filesystem::path& Dir) {
  const std::filesystem::path Good = Dir / "good.pdf";
  WriteFile(Good, PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}));
  return Good;
}

// The roads' answers for File; Good is a sound one-page file the merge appends (WriteRoadsGoodFile).
// Work goes to Dir.
inline TRoadAnswers RunRoads(const std::filesystem::path& File, const std::filesystem::path& Good,
                             const std::filesystem::path& Dir) {
  namespace fs = std::filesystem;
  using roads::FirstLine;
  fs::create_directories(Dir);
  const std::string F = File.string();
  TRoadAnswers A;
  A.File = F;
  const auto Add = [&A](const char* Road, const RunResult& R, int Pages) {
    A.Roads.push_back({Road, R.exitCode == 0 ? Pages : -1, R.exitCode == 0, FirstLine(R.err)});
  };
  const RunResult Info = Qm({"info", F});
  JsonValue I;
  if (ParseJson(Info.out, I)) {
    A.Encrypted = I["encrypted"].boolean;
    A.Roads.push_back({"info", I["result"].number == 0 ? static_cast<int>(I["pages"].number) : -1,
                       I["result"].number == 0, FirstLine(Info.err)});
  } else {
    Add("info", Info, -1);
  }
  const RunResult Pages = Qm({"pages", F});
  Add("pages", Pages, roads::JsonPages(Pages, "pages", true));
  const RunResult Render = Qm({"render", F, "1", "10", (Dir / "page.png").string()});
  Add("render", Render, 1);
  const RunResult Extract = Qm({"extract", F, "1", (Dir / "extracted.pdf").string()});
  Add("extract", Extract, Extract.exitCode == 0 ? roads::PagesOfWritten(Dir / "extracted.pdf") : -1);
  const fs::path Parts = Dir / "split";
  fs::remove_all(Parts);
  fs::create_directories(Parts);
  const RunResult Split = Qm({"split", F, Parts.string()});
  Add("split", Split, static_cast<int>(std::distance(fs::directory_iterator(Parts), fs::directory_iterator())));
  const RunResult Merge = Qm({"merge", F, Good.string(), (Dir / "merged.pdf").string()});
  Add("merge", Merge, Merge.exitCode == 0 ? roads::PagesOfWritten(Dir / "merged.pdf") - 1 : -1);
  const RunResult Model = Qm({"model", F});
  Add("model", Model, roads::JsonPages(Model, "pages", true));
  const RunResult CosSave = Qm({"cossave", F, (Dir / "cossaved.pdf").string()});
  Add("cossave", CosSave, CosSave.exitCode == 0 ? roads::PagesOfWritten(Dir / "cossaved.pdf") : -1);
  const RunResult Loader = Qm({"pagesource", F});
  Add("pagesource", Loader, roads::JsonPages(Loader, "pages", false));
  return A;
}

// How the roads disagree, in one line per road that does; empty when they give one answer: the
// page count the document load gives (pages), or its refusal. Render and extract take page 1 and
// go through exactly when there is one; split refuses a file of no pages; merge appends one page.
// Roads that take no encrypted file by design (merge, the program's loader, and the object layer
// for a security handler it does not read) agree with anything when they refuse one, saying so.
// With ObjectLayerAside, the object layer's roads are left out (see the corpus test's list of files
// whose damage its parser reads otherwise).
inline std::string Disagreements(const TRoadAnswers& A, bool ObjectLayerAside = false) {
  std::string Out;
  int Count = -1;
  for (const TRoadAnswer& R : A.Roads)
    if (R.Road == "pages") Count = R.Pages;
  for (const TRoadAnswer& R : A.Roads) {
    if (R.Road == "pages") continue;
    const bool EncryptedRefusal =
        A.Encrypted && !R.Done && R.Said.find("ncrypt") != std::string::npos &&
        (R.Road == "merge" || R.Road == "pagesource" || R.Road == "model" || R.Road == "cossave");
    if (EncryptedRefusal) continue;
    if (ObjectLayerAside && (R.Road == "model" || R.Road == "cossave")) continue;
    bool Agrees = false;
    if (R.Road == "render") {
      Agrees = R.Done == (Count > 0);
    } else if (R.Road == "extract") {
      Agrees = R.Done ? (Count > 0 && R.Pages == 1) : Count <= 0;
    } else if (R.Road == "split") {
      Agrees = R.Done ? R.Pages == Count : Count <= 0;
    } else {
      Agrees = R.Pages == Count;
    }
    if (!Agrees)
      Out += "  " + R.Road + ": " + (R.Done ? std::to_string(R.Pages) + " pages" : "refused (" + R.Said + ")") +
             " where pages gives " + (Count < 0 ? std::string("a refusal") : std::to_string(Count) + " pages") + "\n";
  }
  return Out;
}

}  // namespace qmtest
