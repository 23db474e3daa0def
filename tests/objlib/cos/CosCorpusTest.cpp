// The object layer against qpdf on the corpus, through qmtool: for files qpdf checks clean (and
// that are not encrypted, or RC4 at revisions 2 and 3), cosdump's objects equal qpdf's JSON objects
// in one comparable text (tests/support/CosCanonical.h), stream data digests included for files
// under 2 MB; cossave's full, incremental and encrypted outputs pass qpdf --check, keep the page
// count, and their objects reachable from Root and Info equal the source's, walked from both
// trailers together. Sampled in `make test` (QM_FULL_CORPUS=1 takes every file).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "tests/support/CosCanonical.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qmtest::JsonValue;

struct TCorpusFile {
  fs::path Path;
  std::string Password;
};

// Objects whose text is known to differ, and why.
const std::set<std::pair<std::string, std::string>> kKnownDifferences = {
    // A name with "#" before non-digits ("/#Sq...") loses the three bytes, as the name rules say.
    {"pdfjs-red_stamp.pdf", "14 0"},
    // The table's offset of these objects is wrong; qpdf finds them by scanning, objlib rebuilds nothing.
    {"qpdf-hybrid-xref.pdf", "109 0"},
    {"pdfjs-prefilled_f1040.pdf", "2004 0"},
};

// Encrypted files whose trailer ID the file identifier rule refuses (the first string must give 16
// bytes): the object layer does not open them, as CosDump.RefusesTrailerIDsTheRuleRefuses checks.
const std::set<std::string> kRefusedFileIDs = {
    "pdfjs-bug900822.pdf",  // RC4 40 bits, an ID of 36 bytes (a GUID's text)
};

// Clean files the object layer reads: not encrypted, or RC4 revisions 2 and 3.
std::vector<TCorpusFile> CleanFiles() {
  std::vector<TCorpusFile> Out;
  std::ifstream M(qmtest::CorpusDir() / "MANIFEST.tsv");
  std::string Line;
  const std::regex Password("password: user \"([^\"]*)\"");
  while (std::getline(M, Line)) {
    std::vector<std::string> F;
    size_t At = 0;
    for (size_t Tab; (Tab = Line.find('\t', At)) != std::string::npos; At = Tab + 1)
      F.push_back(Line.substr(At, Tab - At));
    F.push_back(Line.substr(At));
    if (F.size() < 8 || F[0].rfind("pdf/", 0) != 0 || F[6] != "ok") continue;
    if (kRefusedFileIDs.count(fs::path(F[0]).filename().string()) != 0) continue;
    TCorpusFile C{qmtest::CorpusDir() / F[0], ""};
    if (F[7] != "none") {
      if (F[7].find("R2 V1") == std::string::npos && F[7].find("R3 V2") == std::string::npos) continue;
      std::smatch P;
      if (std::regex_search(F[7], P, Password)) C.Password = P[1];
    }
    Out.push_back(C);
  }
  return Out;
}

// The files the dump is compared with qpdf on; the other sweeps take theirs among them, so that
// their dumps of the sources are those already made.
constexpr size_t kDumpSample = 40;

std::vector<TCorpusFile> Sample(const std::vector<TCorpusFile>& All, size_t Count) {
  std::vector<fs::path> Paths;
  for (const auto& C : All) Paths.push_back(C.Path);
  std::vector<TCorpusFile> Out;
  for (const fs::path& P : qmtest::SampleFiles(Paths, Count))
    for (const auto& C : All)
      if (C.Path == P) Out.push_back(C);
  return Out;
}

bool Json(const std::string& Text, JsonValue& Out) { return qmtest::JsonParser(Text).Parse(Out); }

// cosdump of a file (--engine: the engine's reading); empty objects when it does not load. The dump
// of a corpus file is kept like an oracle's answer (for this qmtool and these bytes): the tests
// below dump the same files, and a long manual's dump under the sanitizers costs a minute.
bool Dump(const fs::path& File, const std::string& Password, JsonValue& Out, std::string& Error, bool Engine = false) {
  std::vector<std::string> Argv{qmtest::QmTool(), "cosdump"};
  if (Engine) Argv.push_back("--engine");
  if (!Password.empty()) Argv.insert(Argv.end(), {"--password", Password});
  Argv.push_back(File.string());
  const bool FromCorpus = File.string().rfind(qmtest::CorpusDir().string() + "/", 0) == 0;
  const qmtest::RunResult R = FromCorpus ? qmtest::RunCached(Argv, 600) : qmtest::Run(Argv, 600);
  Error = R.err;
  if (R.exitCode == 0 && Json(R.out, Out)) return true;
  // A stopped or killed run ends its standard error with the line that says so.
  if (R.exitCode == 0) Error = "its output is no JSON object: " + R.out.substr(0, 200);
  if (R.exitCode > 0) Error = "exit " + std::to_string(R.exitCode) + ": " + R.err;
  return false;
}

bool Qpdf(const TCorpusFile& C, const std::vector<std::string>& Extra, JsonValue& Objects) {
  std::vector<std::string> Argv{"qpdf", "--json=2", "--json-key=qpdf"};
  Argv.insert(Argv.end(), Extra.begin(), Extra.end());
  if (!C.Password.empty()) Argv.push_back("--password=" + C.Password);
  Argv.push_back(C.Path.string());
  const qmtest::RunResult R = qmtest::RunCached(Argv, 300);
  JsonValue J;
  // The files are those qpdf checks as sound: it answers on each, warnings (exit 3) or not.
  if (R.exitCode != 3 && !qmtest::OracleAnswered("qpdf", R)) return false;
  if (!Json(R.out, J)) {
    qmtest::OracleGaveNoAnswer("qpdf", "its JSON does not parse: " + R.out.substr(0, 200));
    return false;
  }
  Objects = J["qpdf"][1];
  return Objects.kind == JsonValue::Object;
}

TEST(CosCorpus, DumpEqualsQpdfObjects) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus for the object layer's dump");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::vector<TCorpusFile> All = CleanFiles();
  std::vector<TCorpusFile> Files = Sample(All, kDumpSample);
  // Always: integers past 32 bits, and bytes before the header (offsets count from the header).
  for (const char* Named : {"pdfjs-issue3928.pdf", "qpdf-leading-junk.pdf", "pdfassoc-PDF_2.0_with_offset_start.pdf"})
    for (const TCorpusFile& C : All)
      if (C.Path.filename() == Named &&
          std::none_of(Files.begin(), Files.end(), [&](const TCorpusFile& F) { return F.Path == C.Path; }))
        Files.push_back(C);
  ASSERT_FALSE(Files.empty());
  std::mutex Lock;
  std::vector<std::string> Failures;
  size_t Compared = 0;
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const TCorpusFile& C = Files[I];
    const std::string Name = C.Path.filename().string();
    JsonValue Ours, Plain, Decoded;
    std::string Error;
    if (!Dump(C.Path, C.Password, Ours, Error)) {
      std::lock_guard<std::mutex> G(Lock);
      Failures.push_back(Name + ": cosdump failed: " + Error);
      return;
    }
    if (!Qpdf(C, {"--json-stream-data=none"}, Plain)) return;  // no reference
    const bool WithData = fs::file_size(C.Path) < (2u << 20) &&
                          Qpdf(C, {"--json-stream-data=inline", "--decode-level=specialized"}, Decoded);
    std::vector<std::string> Bad;
    size_t Count = 0;
    for (const auto& [Key, Value] : Plain.members) {
      if (Key.rfind("obj:", 0) != 0) continue;
      const std::string Num = Key.substr(4, Key.size() - 6);
      const JsonValue* Got = Ours["objects"].Find(Num);
      if (Got == nullptr || kKnownDifferences.count({Name, Num}) != 0) continue;
      std::string Want;
      if (Value.Has("value")) {
        Want = qmtest::cos::QpdfValueText(Value["value"]);
      } else {
        Want = qmtest::cos::QpdfValueText(Value["stream"]["dict"], "/Length");
      }
      std::string Text = qmtest::cos::NormaliseDumpText(Got->text);
      if (Value.Has("stream")) {
        if (WithData) {
          const JsonValue& S = Decoded[Key]["stream"];
          const std::string Data = qmtest::cos::Base64Decode(S["data"].text);
          Want += (S["dict"].Has("/Filter") ? " raw sha256:" : " stream sha256:") + qmtest::cos::Sha256Hex(Data);
        } else {
          Text = Text.substr(
              0, Text.rfind(Text.find(" stream sha256:") != std::string::npos ? " stream sha256:" : " raw sha256:"));
        }
      }
      ++Count;
      if (Text != Want && Bad.size() < 3)
        Bad.push_back(Num + ": " + Text.substr(0, 300) + "\n   qpdf: " + Want.substr(0, 300));
    }
    std::lock_guard<std::mutex> G(Lock);
    Compared += Count;
    for (const std::string& B : Bad) Failures.push_back(Name + " " + B);
  });
  for (const std::string& F : Failures) ADD_FAILURE() << F;
  EXPECT_GT(Compared, 1000u);
}

// The engine's reading of the same files: every object the two readers both read gives the same
// text, but the linearization parameters, which the engine empties on load (it writes no
// linearized files), and the objects whose table offsets are wrong (the engine finds them by
// scanning, objlib rebuilds nothing).
TEST(CosCorpus, DumpEqualsTheEnginesReading) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus for the object layer's dump");
  std::vector<TCorpusFile> Files = Sample(Sample(CleanFiles(), kDumpSample), 30);
  ASSERT_FALSE(Files.empty());
  std::mutex Lock;
  std::vector<std::string> Failures;
  size_t Compared = 0;
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const TCorpusFile& C = Files[I];
    const std::string Name = C.Path.filename().string();
    JsonValue Ours, Engine;
    std::string Error;
    if (!Dump(C.Path, C.Password, Ours, Error) || !Dump(C.Path, C.Password, Engine, Error, true)) {
      std::lock_guard<std::mutex> G(Lock);
      Failures.push_back(Name + ": a dump failed: " + Error);
      return;
    }
    std::vector<std::string> Bad;
    size_t Count = 0;
    for (const auto& [Num, Text] : Ours["objects"].members) {
      const JsonValue* Got = Engine["objects"].Find(Num);
      if (Got == nullptr || Text.text == "error" || kKnownDifferences.count({Name, Num}) != 0) continue;
      if (Got->text == "<<>>" && Text.text.find("/Linearized ") != std::string::npos) continue;
      ++Count;
      if (Got->text != Text.text && Bad.size() < 3)
        Bad.push_back(Num + ": " + Text.text.substr(0, 300) + "\n   engine: " + Got->text.substr(0, 300));
    }
    std::lock_guard<std::mutex> G(Lock);
    Compared += Count;
    for (const std::string& B : Bad) Failures.push_back(Name + " " + B);
  });
  for (const std::string& F : Failures) ADD_FAILURE() << F;
  EXPECT_GT(Compared, 500u);
}

TEST(CosDump, ExitCodesOfBothReaders) {
  qmtest::TempDir Dir;
  { std::ofstream(Dir / "empty.pdf"); }
  { std::ofstream(Dir / "text.pdf") << "no PDF here"; }
  const struct {
    std::vector<std::string> Args;
    int Code;
  } Cases[] = {{{"cosdump"}, 2},
               {{"cosdump", "--engine"}, 2},
               {{"cosdump", (Dir / "missing.pdf").string()}, 2},
               {{"cosdump", "--engine", (Dir / "missing.pdf").string()}, 2},
               {{"cosdump", (Dir / "empty.pdf").string()}, 1},
               {{"cosdump", "--engine", (Dir / "empty.pdf").string()}, 1},
               {{"cosdump", (Dir / "text.pdf").string()}, 1},
               {{"cosdump", "--engine", (Dir / "text.pdf").string()}, 1}};
  for (const auto& C : Cases) {
    std::vector<std::string> Argv{qmtest::QmTool()};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    const qmtest::RunResult R = qmtest::Run(Argv, 60);
    EXPECT_EQ(R.exitCode, C.Code) << C.Args.back() << ": " << R.err;
  }
}

TEST(CosDump, RefusesTrailerIDsTheRuleRefuses) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("pdf/encrypted");
  for (const std::string& Name : kRefusedFileIDs) {
    const fs::path File = qmtest::CorpusDir() / "pdf/encrypted" / Name;
    if (!fs::exists(File)) QM_SKIP_CORPUS("pdf/encrypted/" + Name);
    const qmtest::RunResult R = qmtest::Run({qmtest::QmTool(), "cosdump", File.string()}, 60);
    EXPECT_EQ(R.exitCode, 1) << Name;
    EXPECT_NE(R.err.find("Invalid File ID in Trailer"), std::string::npos) << R.err;
  }
}

// A stream's text without its Filter and DecodeParms when its data digest is of decoded data: a save
// may compress data that was stored plain, or write metadata plain.
std::string WithoutEncoding(const std::string& T) {
  if (T.find(" stream sha256:") == std::string::npos || T.rfind("<<", 0) != 0) return T;
  std::string Out = "<<";
  int Depth = 0;
  size_t I = 2;
  while (I < T.size()) {
    if (Depth == 0 && T.compare(I, 2, ">>") == 0) break;
    const bool Drop = Depth == 0 && (T.compare(I, 8, "/Filter ") == 0 || T.compare(I, 13, "/DecodeParms ") == 0);
    size_t J = T.find(' ', I) + 1;  // past the key
    if (J == 0) break;
    // The value: a bracketed one to its balanced end, else one word (or "N G R").
    size_t K = J;
    if (T.compare(K, 2, "<<") == 0 || T[K] == '[') {
      int D = 0;
      do {
        if (T.compare(K, 2, "<<") == 0) {
          ++D;
          K += 2;
        } else if (T.compare(K, 2, ">>") == 0) {
          --D;
          K += 2;
        } else {
          D += T[K] == '[' ? 1 : T[K] == ']' ? -1 : 0;
          ++K;
        }
      } while (D > 0 && K < T.size());
    } else {
      static const std::regex Ref("^\\d+ \\d+ R");
      std::smatch M;
      const std::string Rest = T.substr(K, 40);
      if (std::regex_search(Rest, M, Ref)) {
        K += static_cast<size_t>(M.length());
      } else {
        while (K < T.size() && T[K] != ' ' && T.compare(K, 2, ">>") != 0) ++K;
      }
    }
    if (!Drop) Out += (Out.size() > 2 ? " " : "") + T.substr(I, K - I);
    I = K;
    while (I < T.size() && T[I] == ' ') ++I;
  }
  return Out + T.substr(I);
}

// The objects reachable from Root and Info of two dumps, walked together: texts equal once each
// reference is matched with the one at the same place in the other file.
bool SameFromTrailer(const JsonValue& A, const JsonValue& B, std::string& Why) {
  static const std::regex Ref("(\\d+) (\\d+) R");
  auto Refs = [](const std::string& T, std::string& Shape) {
    std::vector<std::string> Out;
    Shape.clear();
    size_t Last = 0;
    for (auto It = std::sregex_iterator(T.begin(), T.end(), Ref); It != std::sregex_iterator(); ++It) {
      Shape += T.substr(Last, static_cast<size_t>(It->position()) - Last) + "@";
      Out.push_back((*It)[1].str() + " " + (*It)[2].str());
      Last = static_cast<size_t>(It->position() + It->length());
    }
    Shape += T.substr(Last);
    return Out;
  };
  std::vector<std::pair<std::string, std::string>> Pending;
  std::set<std::string> Seen;
  for (const char* Key : {"Root", "Info"}) {
    std::smatch MA, MB;
    const std::regex K(std::string("/") + Key + " (\\d+ \\d+) R");
    const std::string& TA = A["trailer"].text;
    const std::string& TB = B["trailer"].text;
    if (!std::regex_search(TA, MA, K)) continue;
    if (!std::regex_search(TB, MB, K)) {
      Why = std::string("no /") + Key + " in the output's trailer";
      return false;
    }
    Pending.emplace_back(MA[1], MB[1]);
  }
  while (!Pending.empty()) {
    auto [NA, NB] = Pending.back();
    Pending.pop_back();
    if (!Seen.insert(NA).second) continue;
    const JsonValue* OA = A["objects"].Find(NA);
    const JsonValue* OB = B["objects"].Find(NB);
    if (OA == nullptr) continue;
    if (OB == nullptr) {
      Why = "object " + NA + " is missing from the output (as " + NB + ")";
      return false;
    }
    std::string SA, SB;
    const auto RA = Refs(WithoutEncoding(OA->text), SA);
    const auto RB = Refs(WithoutEncoding(OB->text), SB);
    if (SA != SB || RA.size() != RB.size()) {
      Why =
          "object " + NA + " differs: " + OA->text.substr(0, 200) + "\n  output " + NB + ": " + OB->text.substr(0, 200);
      return false;
    }
    for (size_t I = 0; I < RA.size(); ++I) Pending.emplace_back(RA[I], RB[I]);
  }
  return true;
}

int PageCount(const fs::path& File, const std::string& Password) {
  std::vector<std::string> Argv{"qpdf", "--show-npages"};
  if (!Password.empty()) Argv.push_back("--password=" + Password);
  Argv.push_back(File.string());
  const qmtest::RunResult R = qmtest::RunCached(Argv, 120);
  return R.exitCode == 0 || R.exitCode == 3 ? std::atoi(R.out.c_str()) : -1;
}

TEST(CosCorpus, SavedFilesPassQpdfAndKeepTheirObjects) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus for the object layer's writer");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::vector<TCorpusFile> Files = Sample(Sample(CleanFiles(), kDumpSample), 12);
  qmtest::TempDir Dir;
  std::mutex Lock;
  std::vector<std::string> Failures;
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const TCorpusFile& C = Files[I];
    const std::string Name = C.Path.filename().string();
    JsonValue Source;
    std::string Error;
    if (!Dump(C.Path, C.Password, Source, Error)) return;  // refused files are the dump test's concern
    const int Pages = PageCount(C.Path, C.Password);
    struct TMode {
      const char* Name;
      std::vector<std::string> Args;
      std::string Password;
    };
    const TMode Modes[] = {{"full", {}, C.Password},
                           {"incremental", {"--incremental"}, C.Password},
                           {"rc4-40", {"--encrypt", "40", "user", "owner"}, "user"},
                           {"rc4-128", {"--encrypt", "128", "user", "owner"}, "user"}};
    for (const TMode& M : Modes) {
      const fs::path Out = Dir / (std::to_string(I) + "-" + M.Name + ".pdf");
      std::vector<std::string> Argv{qmtest::QmTool(), "cossave"};
      if (!C.Password.empty()) Argv.insert(Argv.end(), {"--password", C.Password});
      Argv.insert(Argv.end(), M.Args.begin(), M.Args.end());
      Argv.insert(Argv.end(), {C.Path.string(), Out.string()});
      const qmtest::RunResult S = qmtest::Run(Argv, 600);
      std::string Why;
      if (S.exitCode != 0) {
        Why = "cossave failed: " + S.err;
      } else {
        const std::string Complaint = qmtest::QpdfFileComplaint(Out, M.Password, 300);
        JsonValue Saved;
        if (!Complaint.empty()) {
          Why = Complaint;
        } else if (PageCount(Out, M.Password) != Pages) {
          Why = "page count changed";
        } else if (!Dump(Out, M.Password, Saved, Error)) {
          Why = "the output does not load: " + Error;
        } else {
          SameFromTrailer(Source, Saved, Why);
        }
      }
      if (!Why.empty()) {
        std::lock_guard<std::mutex> G(Lock);
        Failures.push_back(Name + " (" + M.Name + "): " + Why);
      }
    }
  });
  for (const std::string& F : Failures) ADD_FAILURE() << F;
}

}  // namespace
