// qmtool model and modelsave: the JSON of a small file, the failure of an unreadable one, page
// insertions and deletions on a real manual checked with qpdf and pdfinfo, and real manuals saved
// by the model drawn as their sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::Qm;
using namespace std::string_literals;

// What a value of qpdf's JSON stands for: references followed to their objects, a stream standing
// as its dictionary.
const qmtest::JsonValue* Resolved(const qmtest::JsonValue& Objects, const qmtest::JsonValue* V) {
  for (int Hops = 0; V != nullptr && V->kind == qmtest::JsonValue::String && V->text.size() > 2 &&
                     V->text.compare(V->text.size() - 2, 2, " R") == 0;
       ++Hops) {
    const qmtest::JsonValue* O = Hops < 100 ? Objects.Find("obj:" + V->text) : nullptr;
    if (O == nullptr) return nullptr;
    V = O->Has("value") ? O->Find("value") : &(*O)["stream"]["dict"];
  }
  return V;
}

// "family components alternate" of a colour-space value as the model reads it; empty for a family
// it does not know.
std::string QpdfColourSpace(const qmtest::JsonValue& Objects, const qmtest::JsonValue* V) {
  V = Resolved(Objects, V);
  if (V == nullptr) return "";
  const std::map<std::string, std::string> Short = {
      {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};
  const std::map<std::string, int> Components = {{"DeviceGray", 1}, {"CalGray", 1},    {"DeviceRGB", 3},
                                                 {"CalRGB", 3},     {"Lab", 3},        {"DeviceCMYK", 4},
                                                 {"Indexed", 1},    {"Separation", 1}, {"Pattern", 0}};
  const qmtest::JsonValue* F = V->kind == qmtest::JsonValue::Array ? Resolved(Objects, &(*V)[0]) : V;
  if (F == nullptr || F->kind != qmtest::JsonValue::String || F->text.empty()) return "";
  std::string Family = F->text.substr(1);
  if (Short.count(Family) != 0) Family = Short.at(Family);
  const bool Bare = V->kind != qmtest::JsonValue::Array;
  if (Bare && Family != "DeviceGray" && Family != "DeviceRGB" && Family != "DeviceCMYK" && Family != "Pattern")
    return "";
  auto Nested = [&](size_t At) {
    const std::string S = QpdfColourSpace(Objects, &(*V)[At]);
    return S.empty() ? std::string("-") : S.substr(0, S.find(' '));
  };
  if (Family == "ICCBased") {
    const qmtest::JsonValue* D = Resolved(Objects, &(*V)[1]);
    const qmtest::JsonValue* N = D != nullptr ? Resolved(Objects, D->Find("/N")) : nullptr;
    const qmtest::JsonValue* A = D != nullptr ? Resolved(Objects, D->Find("/Alternate")) : nullptr;
    const int Count = N != nullptr ? int(N->number) : 0;
    const char* const ByCount[] = {"-", "DeviceGray", "-", "DeviceRGB", "DeviceCMYK"};
    const std::string Alternate = A != nullptr && A->kind == qmtest::JsonValue::String
                                      ? A->text.substr(1)
                                      : ByCount[Count >= 0 && Count <= 4 ? Count : 0];
    return "ICCBased " + std::to_string(Count) + " " + Alternate;
  }
  if (Family == "DeviceN") {
    const qmtest::JsonValue* Names = Resolved(Objects, &(*V)[1]);
    if (Names == nullptr) {
      ADD_FAILURE() << "a DeviceN colour space whose list of names leads nowhere in qpdf's JSON";
      return "";
    }
    return "DeviceN " + std::to_string(Names->items.size()) + " " + Nested(2);
  }
  if (Family == "Separation") return "Separation 1 " + Nested(2);
  if (Family == "Indexed") return "Indexed 1 " + Nested(1);
  if (Components.count(Family) == 0) return "";
  return Family + " " + std::to_string(Components.at(Family)) + " -";
}

// "page name" -> "family components alternate" for every colour space of every page's resources
// (own, else the nearest ancestor's) in qpdf's JSON of a file.
std::map<std::string, std::string> QpdfColourSpaces(const qmtest::JsonValue& Qpdf) {
  const qmtest::JsonValue& Objects = Qpdf["qpdf"][1];
  std::map<std::string, std::string> Out;
  for (const qmtest::JsonValue& P : Qpdf["pages"].items) {
    const qmtest::JsonValue* Node = Resolved(Objects, &P["object"]);
    const qmtest::JsonValue* Resources = nullptr;
    for (int Up = 0; Node != nullptr && Resources == nullptr && Up < 64; ++Up) {
      Resources = Resolved(Objects, Node->Find("/Resources"));
      Node = Resolved(Objects, Node->Find("/Parent"));
    }
    const qmtest::JsonValue* Spaces =
        Resources != nullptr ? Resolved(Objects, Resources->Find("/ColorSpace")) : nullptr;
    if (Spaces == nullptr) continue;
    for (const auto& [Key, Value] : Spaces->members)
      if (std::string S = QpdfColourSpace(Objects, &Value); !S.empty())
        Out[std::to_string(int(P["pageposfrom1"].number)) + " " + Key.substr(1)] = S;
  }
  return Out;
}

TEST(QmtoolModel, PrintsTheModelAsJson) {
  qmtest::TempDir Dir;
  const std::string File = (Dir / "in.pdf").string();
  qmtest::WriteFile(File, qmtest::PdfFromNumberedObjects(
                              {{1, "<< /Type /Catalog /Pages 2 0 R /PageLayout /OneColumn /Outlines 4 0 R >>"},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"},
                               {4, "<< /First 5 0 R >>"},
                               {5, "<< /Title (Start) /Dest [3 0 R /Fit] >>"}}));
  const auto R = Qm({"model", File});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_NE(R.out.find("{\"version\":\"1.4\",\"layout\":2,\"pages\":[{\"page\":1,\"media\":[0,0,612,792],\"crop\":null,"
                       "\"rotate\":90,\"inherited\":[\"MediaBox\"]}]"),
            std::string::npos)
      << R.out;
  EXPECT_NE(R.out.find("\"outline\":[{\"level\":1,\"title\":\"Start\",\"action\":0,\"fit\":2,\"page\":1}]"),
            std::string::npos)
      << R.out;
  qmtest::WriteFile(Dir / "bad.pdf", "%PDF-1.4\nnothing here\n");
  const auto Bad = Qm({"model", (Dir / "bad.pdf").string()});
  EXPECT_EQ(Bad.exitCode, 1);
  EXPECT_NE(Bad.err.find("bad.pdf"), std::string::npos);
}

// "colorspaces" lists the spaces of each page's resources (own or inherited) in dictionary order:
// family, component count, the space each converts through, and the tint transform of Separation
// and DeviceN spaces at all inputs 0 and all inputs 1. An entry of no known family is left out.
TEST(QmtoolModel, ListsTheColourSpacesOfEachPage) {
  qmtest::TempDir Dir;
  const std::string File = (Dir / "cs.pdf").string();
  // The DeviceN tint: a 2 x 2 grid of CMYK samples, 0 at the first corner and (1, 1, 0, 0) at the last.
  const std::string Grid = std::string(12, '\0') + "\xFF\xFF\x00\x00"s;
  qmtest::WriteFile(File,
                    qmtest::PdfFromNumberedObjects(
                        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                         {2,
                          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 99 99] "
                          "/Resources << /ColorSpace << /Inh /DeviceGray >> >> >>"},
                         {3,
                          "<< /Type /Page /Parent 2 0 R /Resources << /ColorSpace << /Sep 10 0 R /Dn 11 0 R "
                          "/Icc [/ICCBased 12 0 R] /Pal [/Indexed /DeviceRGB 1 <FF00000000FF>] "
                          "/Cal [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /Odd [/Foo] /Pat /Pattern >> >> >>"},
                         {4, "<< /Type /Page /Parent 2 0 R >>"},
                         {10,
                          "[/Separation /Gold /DeviceCMYK "
                          "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.25 1 0] /N 1 >>]"},
                         {11, "[/DeviceN [/Cyan /Spot] /DeviceCMYK 13 0 R]"},
                         {12, "<< /N 4 /Length 0 >>\nstream\n\nendstream"},
                         {13,
                          "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 "
                          "/Length 16 >>\nstream\n" +
                              Grid + "\nendstream"}}));
  const auto R = Qm({"model", File});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  const std::string None = ",\"tint0\":null,\"tint1\":null}";
  EXPECT_NE(
      R.out.find("],\"colorspaces\":["
                 "{\"page\":1,\"name\":\"Sep\",\"family\":\"Separation\",\"components\":1,\"alternate\":\"DeviceCMYK\","
                 "\"tint0\":[0,0,0,0],\"tint1\":[0,0.25,1,0]},"
                 "{\"page\":1,\"name\":\"Dn\",\"family\":\"DeviceN\",\"components\":2,\"alternate\":\"DeviceCMYK\","
                 "\"tint0\":[0,0,0,0],\"tint1\":[1,1,0,0]},"
                 "{\"page\":1,\"name\":\"Icc\",\"family\":\"ICCBased\",\"components\":4,\"alternate\":\"DeviceCMYK\"" +
                 None +
                 ",{\"page\":1,\"name\":\"Pal\",\"family\":\"Indexed\",\"components\":1,\"alternate\":\"DeviceRGB\"" +
                 None + ",{\"page\":1,\"name\":\"Cal\",\"family\":\"CalRGB\",\"components\":3,\"alternate\":null" +
                 None + ",{\"page\":1,\"name\":\"Pat\",\"family\":\"Pattern\",\"components\":0,\"alternate\":null" +
                 None + ",{\"page\":2,\"name\":\"Inh\",\"family\":\"DeviceGray\",\"components\":1,\"alternate\":null" +
                 None + "],\"info\":"),
      std::string::npos)
      << R.out;
}

// The colour spaces of real files (Separation, Indexed and ICCBased ones, CalRGB, Lab, Pattern) as
// qpdf reads their page resources: each page's names, families, component counts and the spaces
// they convert through. The Separation space's tint at 0 and at 1 is its first and last sample.
TEST(QmtoolModel, ColourSpacesOfRealFilesAreTheOnesQpdfReads) {
  using qmtest::JsonValue;
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const char* const Files[] = {"pdf/images/pdfjs-issue925.pdf",
                               "pdf/images/pdfjs-issue12213.pdf",
                               "pdf/images/qpdf-inline-image-colorspace-lookup.pdf",
                               "pdf/images/pikepdf-1biticc.pdf",
                               "pdf/images/pdfjs-calrgb.pdf",
                               "pdf/fonts/verapdf-PDFA-1b-6-3-3-2-t01-pass-a.pdf",
                               "pdf/shading/pdfjs-coons-allflags-withfunction.pdf",
                               "pdf/large/govdocs1-316267.pdf"};
  for (const char* Rel : Files) {
    SCOPED_TRACE(Rel);
    const std::string In = qmtest::Corpus(Rel);
    if (qmtest::CorpusDir().empty() || !std::filesystem::exists(In)) QM_SKIP_CORPUS(Rel);
    const auto Q = qmtest::RunCached({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", In}, 120);
    JsonValue Qpdf, Ours;
    // Files chosen for what they hold, which qpdf reads.
    if (!qmtest::OracleAnswered("qpdf", Q)) continue;
    if (!qmtest::JsonParser(Q.out).Parse(Qpdf)) {
      qmtest::OracleGaveNoAnswer("qpdf", "its JSON does not parse");
      continue;
    }
    const auto R = Qm({"model", In});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    ASSERT_TRUE(qmtest::JsonParser(R.out).Parse(Ours)) << R.out;
    const std::map<std::string, std::string> Want = QpdfColourSpaces(Qpdf);
    std::map<std::string, std::string> Got;
    for (const JsonValue& C : Ours["colorspaces"].items)
      Got[std::to_string(int(C["page"].number)) + " " + C["name"].text] =
          C["family"].text + " " + std::to_string(int(C["components"].number)) + " " +
          (C["alternate"].kind == JsonValue::String ? C["alternate"].text : "-");
    EXPECT_FALSE(Want.empty());
    EXPECT_EQ(Got, Want);
  }
  // The Separation space of issue925 tints through a sampled function of 255 RGB samples (object 19).
  const std::string Spot = qmtest::Corpus(Files[0]);
  const auto Samples = qmtest::RunCached({"qpdf", "--show-object=19", "--filtered-stream-data", Spot}, 60);
  const auto R = Qm({"model", Spot});
  JsonValue Ours;
  ASSERT_TRUE(qmtest::JsonParser(R.out).Parse(Ours)) << R.out;
  ASSERT_EQ(Samples.out.size(), 765u);
  const JsonValue& Sep = Ours["colorspaces"][0];
  for (size_t I = 0; I < 3; ++I) {
    EXPECT_DOUBLE_EQ(Sep["tint0"][I].number, uint8_t(Samples.out[I]) / 255.0) << I;
    EXPECT_DOUBLE_EQ(Sep["tint1"][I].number, uint8_t(Samples.out[762 + I]) / 255.0) << I;
  }
}

// For an encrypted file the JSON says what the password check granted; a trailer ID the file
// identifier rule refuses ends the open with its message.
TEST(QmtoolModel, PrintsWhatThePasswordCheckGranted) {
  const std::string In = qmtest::Corpus("pdf/basic/pdfium-hello_world.pdf");
  if (qmtest::CorpusDir().empty() || !std::filesystem::exists(In)) QM_SKIP_CORPUS("pdf/basic/pdfium-hello_world.pdf");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  const std::string File = (Dir / "e.pdf").string();
  const auto Made = qmtest::Run({"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n",
                                 "--print=low", "--modify=none", "--extract=n", "--", In, File});
  ASSERT_TRUE(Made.exitCode == 0 || Made.exitCode == 3) << Made.err;
  const struct {
    std::vector<std::string> Args;
    const char* Want;  // the end of the JSON; null: no "encryption" key
  } Cases[] = {
      {{"model", "--password", "u", File},
       ",\"encryption\":{\"full_access\":false,\"permissions\":[\"AllowPrint\",\"AllowAccessibility\"]}}"},
      {{"model", "--password", "o", File},
       ",\"encryption\":{\"full_access\":true,\"permissions\":[\"AllowCopy\",\"AllowModify\",\"AllowPrint\","
       "\"AllowAnnotation\",\"AllowFormFill\",\"AllowAccessibility\",\"AllowDocAssembly\",\"AllowHighResPrint\"]}}"},
      {{"model", In}, nullptr},
  };
  for (const auto& C : Cases) {
    const auto R = Qm(C.Args);
    ASSERT_EQ(R.exitCode, 0) << R.err;
    if (C.Want != nullptr) {
      EXPECT_NE(R.out.find(std::string("\"outline\":[]") + C.Want), std::string::npos) << R.out;
    } else {
      EXPECT_EQ(R.out.find("\"encryption\""), std::string::npos) << R.out;
    }
  }
  // 20 bytes in the first string of the ID: the trailer follows the table, so nothing else moves.
  std::string Bytes = qmtest::ReadFile(File);
  const size_t At = Bytes.find("/ID [<", Bytes.rfind("trailer"));
  ASSERT_NE(At, std::string::npos);
  Bytes.replace(At + 5, 34, "(twenty bytes of ID!!)");
  qmtest::WriteFile(Dir / "id20.pdf", Bytes);
  const auto Bad = Qm({"model", "--password", "u", (Dir / "id20.pdf").string()});
  EXPECT_EQ(Bad.exitCode, 1);
  EXPECT_NE(Bad.err.find("id20.pdf: Invalid File ID in Trailer"), std::string::npos) << Bad.err;
}

TEST(QmtoolModel, InsertsAndDeletesPagesOfARealManual) {
  const std::string Source = qmtest::Corpus("pdf/real/debian-gnu-standards.pdf");
  if (qmtest::CorpusDir().empty() || !std::filesystem::exists(Source))
    QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
  qmtest::TempDir Dir;
  const std::string Out = (Dir / "out.pdf").string();
  // 90 pages: 100 x 200 at 1, 300 x 400 in the middle (46), 500 x 600 last (93); then the first and
  // the last page go, leaving 91.
  const auto R =
      Qm({"modelsave", Source, Out,   "--insert", "1",        "100", "200",      "--insert", "46",       "300", "400",
          "--insert",  "93",   "500", "600",      "--delete", "1",   "--delete", "92",       "--layout", "3"});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_NE(R.out.find("\"pages\": 91"), std::string::npos) << R.out;
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out, "", 300), "");
  const auto Info = qmtest::Run({"pdfinfo", "-f", "1", "-l", "91", Out}, 120);
  EXPECT_NE(Info.out.find("Pages:           91"), std::string::npos) << Info.out;
  EXPECT_NE(Info.out.find("Page    1 size:  612 x 792 pts"), std::string::npos);
  EXPECT_NE(Info.out.find("Page   45 size:  300 x 400 pts"), std::string::npos);
  EXPECT_NE(Info.out.find("Page   91 size:  612 x 792 pts"), std::string::npos);
  const auto Bad = Qm({"modelsave", Source, Out, "--insert", "92", "10", "10"});
  EXPECT_EQ(Bad.exitCode, 1);
}

// Real manuals saved by the model: each page drawn by pdftoppm as the source's page under the
// fidelity metric (at a low resolution: the save moves objects, it draws nothing itself). A sample
// of the documents and their pages here; every page of every one with QM_FULL_CORPUS=1
// (bench/model_fidelity.sh).
TEST(QmtoolModel, SavedRealManualsDrawAsTheirSources) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> Files = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no pdf/real documents in the corpus");
  if (!qmtest::HaveTool("pdftoppm") || !qmtest::HaveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  constexpr int kDpi = 36;
  for (const fs::path& Source : qmtest::SampleFiles(Files, 3)) {
    SCOPED_TRACE(Source.filename().string());
    qmtest::TempDir Dir;
    const fs::path Saved = Dir / "saved.pdf";
    const auto R = Qm({"modelsave", Source.string(), Saved.string()});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Saved, "", 300), "");
    // {"pages": N, "bytes": B}
    const size_t At = R.out.find("\"pages\": ");
    ASSERT_NE(At, std::string::npos) << R.out;
    const int Count = std::atoi(R.out.c_str() + At + 9);
    const std::vector<int> Pages = qmtest::SamplePages(Count, 4);
    std::vector<qmtest::FidelityResult> Results(Pages.size());
    std::vector<bool> Compared(Pages.size(), false);
    qmtest::ForEachInParallel(Pages.size(), [&](size_t I) {
      const qmtest::Rendering Ours = qmtest::RenderWithPdftoppm(Saved, Pages[I], kDpi);
      const qmtest::Rendering Theirs = qmtest::RenderWithPdftoppm(Source, Pages[I], kDpi);
      if (!Theirs.image) return;  // no reference
      Compared[I] = true;
      if (Ours.image)
        Results[I] = qmtest::CompareRenderings(*Ours.image, *Theirs.image);
      else
        Results[I].why = "the saved page does not render: " + Ours.error;
    });
    size_t Passing = 0, Done = 0;
    for (size_t I = 0; I < Pages.size(); ++I) {
      if (!Compared[I]) continue;
      ++Done;
      Passing += Results[I].passes;
      EXPECT_TRUE(Results[I].passes) << "page " << Pages[I] << ": " << Results[I].share << " " << Results[I].why;
    }
    std::printf("model fidelity %s: %zu of %zu pages drawn as the source's (%zu of %d sampled)\n",
                Source.filename().c_str(), Passing, Done, Pages.size(), Count);
    // A page pdftoppm cannot draw in time is no reference; a manual none of whose pages it draws
    // checked nothing.
    if (Done == 0) qmtest::OracleGaveNoAnswer("pdftoppm", "it drew no sampled page of " + Source.string());
  }
}

}  // namespace
