// qmtool info and qmtool save against the corpus and files that qpdf encrypts: the load agrees with
// qpdf on pages and encryption, saved files pass qpdf --check, keep their page count and render the
// same with pdftoppm; failed saves leave the target as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/text/Unicode.h"
#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"
// The info text comes from the tool's own code: the corpus is loaded and saved in this process (a
// sanitizer build costs a lot per process), and the tool itself runs on a sample.
#include "tools/qmtool/DocumentInfo.h"

namespace fs = std::filesystem;

namespace {

using qmtest::Qm;

// The fields of qmtool info's JSON object that the tests read.
struct TInfo {
  bool Parsed = false;
  int Result = -1, Pages = -1, KeyBits = -1;
  bool Encrypted = false, UserOK = false, OwnerOK = false;
  bool Recounted = false;  // the page counts lie and the pages were counted by walking the tree
  std::string Algorithm, Version;
};

// The text after "\"Key\": " up to the next comma or brace.
std::string JsonField(const std::string& Json, const std::string& Key) {
  const std::string Tag = "\"" + Key + "\": ";
  const size_t At = Json.find(Tag);
  if (At == std::string::npos) return std::string();
  const size_t From = At + Tag.size();
  std::string V = Json.substr(From, Json.find_first_of(",}", From) - From);
  if (V.size() >= 2 && V.front() == '"' && V.back() == '"') V = V.substr(1, V.size() - 2);
  return V;
}

TInfo ParseInfo(const std::string& Json) {
  TInfo I;
  const auto Int = [&](const char* Key) {
    const std::string V = JsonField(Json, Key);
    return V.empty() ? -1 : std::atoi(V.c_str());
  };
  I.Result = Int("result");
  I.Pages = Int("pages");
  I.Recounted = Json.find("\"kind\": \"page-count-wrong\"") != std::string::npos;
  I.KeyBits = Int("keybits");
  I.Encrypted = JsonField(Json, "encrypted") == "true";
  I.UserOK = JsonField(Json, "user_ok") == "true";
  I.OwnerOK = JsonField(Json, "owner_ok") == "true";
  I.Algorithm = JsonField(Json, "algorithm");
  I.Version = JsonField(Json, "version");
  I.Parsed = I.Result >= 0 && !I.Algorithm.empty();
  return I;
}

// Latin-1 bytes of a UTF-8 text whose characters all fit; the text itself otherwise.
std::string Latin1(const std::string& Utf8) {
  std::string R;
  for (size_t i = 0; i < Utf8.size(); ++i) {
    const unsigned char C = static_cast<unsigned char>(Utf8[i]);
    if (C < 0x80) {
      R += static_cast<char>(C);
    } else if ((C == 0xC2 || C == 0xC3) && i + 1 < Utf8.size()) {
      R += static_cast<char>(((C & 0x1F) << 6) | (static_cast<unsigned char>(Utf8[++i]) & 0x3F));
    } else {
      return Utf8;
    }
  }
  return R;
}

// The pages a round trip looks at of a document of PageCount pages, as ranges: the first five and,
// of a longer one, a page from its middle and its last page.
std::vector<std::pair<int, int>> PagesLookedAt(int PageCount) {
  std::vector<std::pair<int, int>> Ranges = {{1, std::min(5, std::max(PageCount, 1))}};
  if (PageCount > 6) Ranges.insert(Ranges.end(), {{PageCount / 2, PageCount / 2}, {PageCount, PageCount}});
  return Ranges;
}

// Renders the pages PagesLookedAt names at 50 dpi; the pages' bytes, or nothing when pdftoppm fails,
// and then what it said in Said when given.
std::vector<std::string> Render(const fs::path& File, const std::string& Password, const qmtest::TempDir& Dir,
                                const std::string& Tag, int PageCount, std::string* Said = nullptr) {
  const std::vector<std::pair<int, int>> Ranges = PagesLookedAt(PageCount);
  std::vector<std::string> Candidates = {Password};
  if (Latin1(Password) != Password) Candidates.push_back(Latin1(Password));
  for (const std::string& Pw : Candidates) {
    const fs::path Prefix = Dir / Tag;
    qmtest::RunResult R;
    for (const auto& [First, Last] : Ranges) {
      std::vector<std::string> Argv = {"pdftoppm", "-r", "50", "-f", std::to_string(First), "-l", std::to_string(Last)};
      if (!Pw.empty()) {
        Argv.push_back("-upw");
        Argv.push_back(Pw);
      }
      Argv.push_back(File.string());
      Argv.push_back(Prefix.string());
      // Kept by the file's contents: an input, or a saved file the same as an earlier run's, renders
      // as it did then.
      R = qmtest::RunCachedInto(Argv, Dir.path(), 60);
      if (R.exitCode != 0 || R.timedOut) break;
    }
    std::vector<fs::path> Pages;
    for (const auto& E : fs::directory_iterator(Dir.path()))
      if (E.path().filename().string().rfind(Tag + "-", 0) == 0) Pages.push_back(E.path());
    std::sort(Pages.begin(), Pages.end());
    std::vector<std::string> Out;
    for (const auto& P : Pages) {
      Out.push_back(qmtest::ReadFile(P));
      fs::remove(P);
    }
    if (R.exitCode == 0 && !R.timedOut && !Out.empty()) return Out;
    if (Said) *Said = "exit " + std::to_string(R.exitCode) + ": " + R.err.substr(0, 2000);
  }
  return {};
}

// qpdf's warnings without file names, locations and numbers, for comparing an output's with its
// input's.
std::set<std::string> WarningKinds(const std::string& Text) {
  std::set<std::string> Kinds;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("WARNING: ", 0) != 0) continue;
    std::string K;
    int Depth = 0;
    for (char C : Line.substr(Line.find(' ', 9) == std::string::npos ? 9 : Line.find(' ', 9))) {
      if (C == '(')
        ++Depth;
      else if (C == ')')
        Depth = std::max(0, Depth - 1);
      else if (Depth == 0)
        K += (C >= '0' && C <= '9') ? '#' : C;
    }
    const size_t Colon = K.rfind(": ");
    Kinds.insert(Colon == std::string::npos ? K : K.substr(Colon + 2));
  }
  return Kinds;
}

std::string QpdfAlgorithm(const std::string& ShowEncryption) {
  const std::string Tag = "stream encryption method: ";
  const size_t At = ShowEncryption.find(Tag);
  if (At == std::string::npos) return "rc4";  // revisions 2 and 3 name no method
  const size_t From = At + Tag.size();
  const std::string S = ShowEncryption.substr(From, ShowEncryption.find('\n', From) - From);
  if (S == "RC4") return "rc4";
  if (S == "AESv2") return "aes128";
  if (S == "AESv3") return "aes256";
  return "unsupported:" + S;
}

// Corpus files whose round trip differs from qpdf's or poppler's for a known reason, by the
// problem's leading words.
const std::map<std::string, std::pair<std::string, const char*>>& KnownDifferences() {
  static const std::map<std::string, std::pair<std::string, const char*>> List = {
      {"transparency/pdfjs-issue19634.pdf",
       {"page ", "a Type 3 FontMatrix of 1/2048 keeps only nine decimals through the object parser"}},
      {"damaged/opf-T02-02_007_page-tree-wrong-count.pdf",
       {"rendered ",
        "Count 9 over one page: poppler refuses the saved file (more pages than objects); it renders the "
        "input only through its own repair"}},
      {"damaged/qpdf-stream-line-enders.pdf",
       {"page ",
        "poppler draws nothing from the input's streams without an end of line after \"stream\"; the saved "
        "file draws what qpdf's own repair of the input draws"}},
      {"structure/qpdf-direct-pages.pdf",
       {"page ",
        "poppler draws nothing of pages written in Kids directly (\"Kid object is not an indirect "
        "reference\"); the saved file gives each an object of its own, as qpdf's repair does"}},
      {"damaged/qpdf-bad35.pdf",
       {"not loaded", "its object stream has /Type /Potato; streams of another type are not object streams"}},
  };
  return List;
}

// Engine work of the corpus run goes one file at a time; oracles run in parallel.
std::mutex& EngineLock() {
  static std::mutex M;
  return M;
}

// What qpdf --check --show-npages says about a file.
struct TQpdfView {
  bool Reference = false;  // qpdf read the file (exit 0 or 3, in time)
  int Exit = -1;
  bool Damaged = false;
  bool Encrypted = false;
  std::string Algorithm;  // as QpdfAlgorithm gives it
  std::string Pages;      // the page count line, empty when absent
  std::string Text;
};

// Answers are kept by the file's contents (qmtest::RunCached): a saved file the same as an earlier
// run's was checked then.
TQpdfView QpdfLook(const fs::path& File, const std::string& Password) {
  TQpdfView V;
  const std::optional<qmtest::RunResult> Run = qmtest::QpdfCheck(File, Password, 120, {"--show-npages"});
  if (!Run) return V;
  const qmtest::RunResult& R = *Run;
  V.Exit = R.timedOut ? -1 : R.exitCode;
  V.Reference = !R.timedOut && (R.exitCode == 0 || R.exitCode == 3);
  V.Text = R.out + R.err;
  V.Damaged = V.Text.find("file is damaged") != std::string::npos;
  V.Encrypted = R.out.find("\nR = ") != std::string::npos;
  if (V.Encrypted) V.Algorithm = QpdfAlgorithm(R.out);
  if (V.Reference) {
    std::string Out = R.out;
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
    const size_t Nl = Out.rfind('\n');
    const std::string Last = Out.substr(Nl == std::string::npos ? 0 : Nl + 1);
    if (!Last.empty() && Last.find_first_not_of("0123456789") == std::string::npos) V.Pages = Last;
  }
  return V;
}

// One input's whole round trip; the problems found (empty when none). Oracle answers are kept
// between runs by the contents of the files asked about.
// How many files of a sweep each oracle answered on, and what it last said where it did not: a file
// it refuses (damaged, or past what it reads) is no reference, a sweep it answered on nowhere is no check.
struct TAnswers {
  std::atomic<int> Qpdf{0}, Pdftoppm{0};
  std::mutex Lock;
  std::string QpdfSaid, PdftoppmSaid;
};

std::vector<std::string> CheckFile(const fs::path& File, const std::string& Password, TAnswers* Answers = nullptr) {
  std::vector<std::string> Problems;
  const std::string Name = File.parent_path().filename().string() + "/" + File.filename().string();
  const auto Known = KnownDifferences().find(Name);
  const auto Problem = [&](const std::string& What) {
    if (Known != KnownDifferences().end() && What.rfind(Known->second.first, 0) == 0) return;
    Problems.push_back(Name + ": " + What);
  };
  qmtest::TempDir Dir;
  const fs::path Out = Dir / "saved.pdf";

  TInfo Info;
  bool Saved = false;
  std::string SaveError;
  {
    std::lock_guard<std::mutex> G(EngineLock());
    std::u16string Pw;
    engine::UTF8ToWide(Password, Pw);
    engine::TPDFDocument Doc;
    platform::TMemoryStream In;
    const std::string Bytes = qmtest::ReadFile(File);
    if (!Bytes.empty()) In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    const int32_t Result = Doc.LoadFromStream(In, Pw);
    Info = ParseInfo(qmtool::DocumentInfoJson(Doc, Result));
    if (Result == 0) {
      std::u16string Target;
      engine::UTF8ToWide(Out.string(), Target);
      try {
        Saved = Doc.SaveToFile(Target);
      } catch (const std::exception& E) {
        SaveError = E.what();
      }
    }
  }
  if (!Info.Parsed) {
    Problem("no info");
    return Problems;
  }

  const TQpdfView Q = QpdfLook(File, Password);
  if (Answers && Q.Reference) ++Answers->Qpdf;
  if (Answers && !Q.Reference) {
    std::lock_guard<std::mutex> G(Answers->Lock);
    Answers->QpdfSaid = "exit " + std::to_string(Q.Exit) + ": " + Q.Text.substr(0, 2000);
  }
  if (Q.Reference && Q.Algorithm.rfind("unsupported:", 0) == 0) {
    // Crypt filters other than one standard filter for strings and streams: refused, not opened
    // with everything still encrypted.
    if (Info.Result != 2) Problem("encryption " + Q.Algorithm + " should be refused with result 2");
    return Problems;
  }
  if (Info.Result != 0) {
    if (Info.Result == 1)
      Problem("the password from the manifest was refused");
    else if (Q.Reference && !Q.Damaged)
      Problem("not loaded although qpdf reads it undamaged");
    return Problems;
  }
  // qpdf takes a root Count that lies at its word; the pages counted by walking the tree differ then.
  if (!Q.Pages.empty() && !Info.Recounted && std::to_string(Info.Pages) != Q.Pages)
    Problem("pages " + std::to_string(Info.Pages) + ", qpdf says " + Q.Pages);
  if (Q.Reference) {
    if (Q.Encrypted != Info.Encrypted) Problem("encrypted flag differs from qpdf's");
    if (Q.Encrypted && Q.Algorithm != Info.Algorithm)
      Problem("algorithm " + Info.Algorithm + ", qpdf says " + Q.Algorithm);
  }
  if (!Saved) {
    Problem("the save failed " + SaveError);
    return Problems;
  }

  const TQpdfView S = QpdfLook(Out, Password);
  // An input qpdf fails on, crashes on or gives up on is no reference for the check.
  if (S.Exit == -1 && Q.Exit != -1) {
    Problem("qpdf --check crashed or timed out on the saved file");
  } else if (S.Exit == 3 && Q.Reference) {
    const auto InKinds = WarningKinds(Q.Text);
    for (const auto& K : WarningKinds(S.Text))
      if (Q.Exit == 0 || !InKinds.count(K)) Problem("saved file warns '" + K + "', its input does not");
  } else if (S.Exit != 0 && S.Exit != 3 && Q.Reference) {
    Problem("qpdf --check of the saved file exited " + std::to_string(S.Exit) + ": " + S.Text);
  }
  // Where the counts lie, the save writes the pages the tree holds, as every road counts them, and
  // no reader's own repair of the input is a reference for the saved file's pages.
  const std::string Kept = Info.Recounted ? std::to_string(Info.Pages) : Q.Pages;
  if (!Kept.empty() && S.Pages != Kept) Problem("saved file has " + S.Pages + " pages, the tree holds " + Kept);

  const int PageCount = Q.Pages.empty() ? 0 : std::atoi(Q.Pages.c_str());
  std::string Said;
  const auto Before = Render(File, Password, Dir, "in", PageCount, &Said);
  if (Answers && !Before.empty()) ++Answers->Pdftoppm;
  if (Answers && Before.empty()) {
    std::lock_guard<std::mutex> G(Answers->Lock);
    Answers->PdftoppmSaid = Said;
  }
  if (Info.Recounted && Info.Pages > 0) {
    // Where the counts lie, poppler's repair of the input may take other pages than the rule keeps:
    // each saved page is held instead to our own picture of the input page the rule keeps, by the
    // fidelity metric, drawn by pdftoppm from the saved file.
    std::vector<std::string> Options;
    if (!Password.empty()) Options = {"--password", Password};
    for (const auto& [First, Last] : PagesLookedAt(Info.Pages))
      for (int Page = First; Page <= Last; ++Page) {
        const qmtest::Rendering Ours =
            qmtest::RenderWithQmtool(File, Page, Dir.path(), qmtest::kFidelityDpi, 120, Options);
        const qmtest::Rendering Saved = qmtest::RenderWithPdftoppm(
            Out, Page, qmtest::kFidelityDpi, 60,
            Password.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-upw", Password});
        const std::string Which = "kept page " + std::to_string(Page);
        if (!Ours.image) {
          Problem(Which + ": our render of the input gives none (" + Ours.error + ")");
        } else if (!Saved.image) {
          Problem(Which + ": pdftoppm draws none of the saved file (" + Saved.error + ")");
        } else if (const qmtest::FidelityResult R = qmtest::CompareRenderings(*Ours.image, *Saved.image); !R.passes) {
          Problem(Which + ": the saved page drawn by pdftoppm differs from our picture of the input page (" +
                  std::to_string(R.share * 100) + " % unmatched" + (R.why.empty() ? "" : ", " + R.why) + ")");
        }
      }
  }
  if (!Before.empty()) {
    const auto After = Render(Out, Password, Dir, "out", PageCount);
    if (Info.Recounted && static_cast<int>(Before.size()) != Info.Pages) {
      // poppler took other pages of the lying tree than the rule keeps: its pictures compare nothing
      // (our own picture of each kept page checks them, above).
    } else if (After.size() != Before.size()) {
      Problem("rendered " + std::to_string(After.size()) + " pages of the saved file, " +
              std::to_string(Before.size()) + " of the input");
    } else {
      for (size_t i = 0; i < Before.size(); ++i)
        if (Before[i] != After[i]) Problem("page " + std::to_string(i + 1) + " renders differently");
    }
  }
  return Problems;
}

// The passwords of the corpus manifest, by path below the corpus folder.
std::map<std::string, std::string> ManifestPasswords() {
  std::map<std::string, std::string> Pw;
  std::istringstream In(qmtest::ReadFile(qmtest::CorpusDir() / "MANIFEST.tsv"));
  std::string Line;
  while (std::getline(In, Line)) {
    std::vector<std::string> Cols;
    size_t S = 0;
    for (size_t E; (E = Line.find('\t', S)) != std::string::npos; S = E + 1) Cols.push_back(Line.substr(S, E - S));
    Cols.push_back(Line.substr(S));
    if (Cols.size() < 8) continue;
    const std::string& Enc = Cols[7];
    // The first quoted text after "user ", "password: " or "owner "; a base text "repeated N times".
    const auto Quoted = [&](const std::string& Tag, std::string& Out) {
      const size_t At = Enc.find(Tag + "\"");
      if (At == std::string::npos) return false;
      const size_t From = At + Tag.size() + 1;
      Out = Enc.substr(From, Enc.find('"', From) - From);
      return true;
    };
    std::string P;
    if (Quoted("owner = ", P) && Enc.find(" repeated ") != std::string::npos) {
      const int Times = std::atoi(Enc.c_str() + Enc.find(" repeated ") + 10);
      std::string R;
      for (int i = 0; i < Times; ++i) R += P;
      Pw[Cols[0]] = R;
    } else if (Quoted("user ", P) || Quoted("password: ", P) || Quoted("owner ", P)) {
      Pw[Cols[0]] = P;
    }
  }
  return Pw;
}

// Runs Check over the items on a few threads and reports every problem.
template <class T, class F>
void RunAll(const std::vector<T>& Items, F Check) {
  std::atomic<size_t> Next{0};
  std::mutex Lock;
  std::vector<std::string> Problems;
  const unsigned Threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> Pool;
  for (unsigned t = 0; t < Threads; ++t)
    Pool.emplace_back([&] {
      for (size_t i; (i = Next++) < Items.size();) {
        auto P = Check(Items[i]);
        std::lock_guard<std::mutex> G(Lock);
        Problems.insert(Problems.end(), P.begin(), P.end());
      }
    });
  for (auto& Worker : Pool) Worker.join();
  for (const auto& P : Problems) ADD_FAILURE() << P;
}

class QmtoolInfoSaveCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(QmtoolInfoSaveCorpus, AgreesWithQpdfAndRoundTrips) {
  for (const char* Tool : {"qpdf", "pdftoppm"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  const auto Files = qmtest::CorpusFiles("pdf/" + GetParam(), ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no corpus files in pdf/" + GetParam());
  const auto Passwords = ManifestPasswords();
  TAnswers Answers;
  RunAll(Files, [&](const fs::path& File) {
    const std::string Rel = fs::relative(File, qmtest::CorpusDir()).string();
    auto It = Passwords.find(Rel);
    return CheckFile(File, It == Passwords.end() ? std::string() : It->second, &Answers);
  });
  if (Answers.Qpdf == 0)
    qmtest::OracleGaveNoAnswer("qpdf", "it read no file of pdf/" + GetParam() + "; last " + Answers.QpdfSaid);
  if (Answers.Pdftoppm == 0)
    qmtest::OracleGaveNoAnswer("pdftoppm", "it drew no file of pdf/" + GetParam() + "; last " + Answers.PdftoppmSaid);
}

INSTANTIATE_TEST_SUITE_P(Folders, QmtoolInfoSaveCorpus,
                         ::testing::Values("basic", "damaged", "encrypted", "fonts", "forms-annots", "images", "large",
                                           "metadata", "real", "shading", "structure", "transparency", "xref-stream"),
                         [](const auto& Info) {
                           std::string N = Info.param;
                           std::replace(N.begin(), N.end(), '-', '_');
                           return N;
                         });

TEST(QmtoolInfoSave, QpdfEncryptedFiles) {
  for (const char* Tool : {"qpdf", "pdftoppm"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  const fs::path Source = qmtest::CorpusDir() / "pdf/basic/pypdf-pdflatex-4-pages.pdf";
  if (!fs::exists(Source)) QM_SKIP_CORPUS("corpus file missing: " + Source.string());
  struct TCase {
    std::string Name;
    std::vector<std::string> Args;  // after --encrypt USER OWNER
    std::string User, Owner, Algorithm;
  };
  const std::vector<TCase> Cases = {
      {"rc4-40", {"40"}, "us", "ow", "rc4"},
      {"rc4-128", {"128", "--use-aes=n"}, "us", "ow", "rc4"},
      {"aes-128", {"128", "--use-aes=y"}, "us", "ow", "aes128"},
      {"aes-256-r6", {"256"}, "us", "ow", "aes256"},
      {"aes-256-r5", {"256", "--force-R5"}, "us", "ow", "aes256"},
      {"empty-user", {"256"}, "", "ow", "aes256"},
      {"clear-metadata", {"128", "--use-aes=y", "--cleartext-metadata"}, "us", "ow", "aes128"},
      {"object-streams", {"256", "--", "--object-streams=generate"}, "us", "ow", "aes256"},
      {"rc4-object-streams", {"128", "--use-aes=n", "--", "--object-streams=generate"}, "us", "ow", "rc4"},
  };
  qmtest::TempDir Dir;
  RunAll(Cases, [&](const TCase& C) {
    std::vector<std::string> Problems;
    const fs::path File = Dir / (C.Name + ".pdf");
    std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt", C.User, C.Owner};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    if (std::find(C.Args.begin(), C.Args.end(), "--") == C.Args.end()) Argv.push_back("--");
    Argv.push_back(Source.string());
    Argv.push_back(File.string());
    if (qmtest::Run(Argv, 60).exitCode != 0) return std::vector<std::string>{C.Name + ": qpdf could not encrypt"};
    const auto Info = [&](const std::string& Pw) {
      return ParseInfo(Qm({"info", "--password=" + Pw, File.string()}).out);
    };
    const TInfo ByUser = Info(C.User), ByOwner = Info(C.Owner), Wrong = Info("wrong");
    if (ByUser.Result != 0 || !ByUser.UserOK) Problems.push_back(C.Name + ": the user password does not open it");
    if (ByOwner.Result != 0 || !ByOwner.OwnerOK) Problems.push_back(C.Name + ": the owner password does not open it");
    if (Wrong.Result != 1) Problems.push_back(C.Name + ": a wrong password gives " + std::to_string(Wrong.Result));
    if (ByUser.Algorithm != C.Algorithm) Problems.push_back(C.Name + ": algorithm " + ByUser.Algorithm);
    for (const auto& P : CheckFile(File, C.User)) Problems.push_back(C.Name + ": " + P);
    return Problems;
  });
}

TEST(QmtoolInfoSave, ToolMatchesTheLibraryOnASample) {
  // The corpus run works in this process; the tool must print and write the same.
  const std::vector<std::pair<std::string, std::string>> Sample = {
      {"pdf/basic/pdfjs-tracemonkey.pdf", ""},
      {"pdf/xref-stream/qpdf-lin1.pdf", ""},
      {"pdf/damaged/qpdf-bad5.pdf", ""},
      {"pdf/encrypted/qpdf-20-pages.pdf", "user"},
      {"pdf/encrypted/pdfium-encrypted_hello_world_r6.pdf", "h\xc3\xb4tel"},
  };
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus");
  for (const auto& [Rel, Password] : Sample) {
    SCOPED_TRACE(Rel);
    const fs::path File = qmtest::CorpusDir() / Rel;
    ASSERT_TRUE(fs::exists(File)) << "corpus file missing";
    std::u16string Pw;
    engine::UTF8ToWide(Password, Pw);
    engine::TPDFDocument Doc;
    platform::TMemoryStream In;
    const std::string Bytes = qmtest::ReadFile(File);
    In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    const int32_t Result = Doc.LoadFromStream(In, Pw);
    const auto Tool = Qm({"info", "--password=" + Password, File.string()});
    EXPECT_EQ(Tool.exitCode, 0);
    EXPECT_EQ(Tool.out, qmtool::DocumentInfoJson(Doc, Result) + "\n");
    if (Result != 0 || Doc.GetEncryptionState() != 0) continue;  // AES draws fresh IVs per save
    qmtest::TempDir Dir;
    ASSERT_EQ(Qm({"save", File.string(), (Dir / "out.pdf").string()}).exitCode, 0);
    EXPECT_EQ(qmtest::ReadFile(Dir / "out.pdf"), Doc.SaveToString());
  }
}

TEST(QmtoolInfoSave, UsageAndMissingFiles) {
  EXPECT_EQ(Qm({"info"}).exitCode, 2);
  EXPECT_EQ(Qm({"info", "/no/such/file.pdf"}).exitCode, 2);
  EXPECT_EQ(Qm({"save", "/no/such/file.pdf", "/tmp/x.pdf"}).exitCode, 2);
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "junk.pdf", "not a pdf at all");
  const auto R = Qm({"info", (Dir / "junk.pdf").string()});
  EXPECT_EQ(R.exitCode, 0);
  EXPECT_EQ(ParseInfo(R.out).Result, 2);
  EXPECT_EQ(Qm({"save", (Dir / "junk.pdf").string(), (Dir / "out.pdf").string()}).exitCode, 1);
  EXPECT_FALSE(fs::exists(Dir / "out.pdf"));
}

TEST(QmtoolInfoSave, DamagedFilesListTheirRepairs) {
  // Each file's first repair of the kind when every object is read (--check): the object and offset
  // it names (offsets where the object or its stream data start, or where startxref points).
  struct TCase {
    const char* File;
    const char* Kind;
    int Object;
    int Offset;
  };
  const TCase Cases[] = {
      {"qpdf-bad38.pdf", "rebuilt-index", 0, 781},
      {"opf-T03_001_no-cross-reference-table.pdf", "rebuilt-index", 0, 452},
      {"qpdf-bad22.pdf", "recovered-stream-length", 4, 341},
      {"qpdf-bad24.pdf", "recovered-stream-length", 4, 341},
      {"qpdf-bad34.pdf", "object-found-by-scan", 3, 135},
      {"qpdf-dangling-bad-xref.pdf", "object-found-by-scan", 7, 10000},
      {"qpdf-bad25.pdf", "broken-object-skipped", 4, 307},
      {"pdfium-bug_544880.pdf", "loop-cut", 2, 68},
      {"pdfjs-Pages-tree-refs.pdf", "loop-cut", 3, 176},
  };
  size_t Ran = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    const fs::path File = qmtest::CorpusDir() / "pdf/damaged" / C.File;
    if (!fs::exists(File)) continue;
    ++Ran;
    const auto R = Qm({"info", "--check", File.string()});
    ASSERT_EQ(R.exitCode, 0) << R.err;
    qmtest::JsonValue Info;
    ASSERT_TRUE(qmtest::JsonParser(R.out).Parse(Info)) << R.out;
    EXPECT_EQ(Info["result"].number, 0);
    const qmtest::JsonValue* Found = nullptr;
    for (const qmtest::JsonValue& W : Info["warnings"].items)
      if (W["kind"].text == C.Kind && Found == nullptr) Found = &W;
    ASSERT_NE(Found, nullptr) << R.out;
    EXPECT_EQ((*Found)["object"].number, C.Object);
    EXPECT_EQ((*Found)["offset"].number, C.Offset);
    const std::string Where = (C.Object > 0 ? "object " + std::to_string(C.Object) + " 0 at " : std::string()) +
                              "offset " + std::to_string(C.Offset) + ": ";
    EXPECT_EQ((*Found)["message"].text.rfind(Where, 0), 0u) << (*Found)["message"].text;
  }
  if (Ran == 0) QM_SKIP_CORPUS("no damaged corpus PDFs");
  // Without --check only the objects of the page tree and the first page are read: an object the
  // first page's resources name but nothing reads is not.
  const fs::path Unread = qmtest::CorpusDir() / "pdf/damaged/qpdf-dangling-bad-xref.pdf";
  if (fs::exists(Unread)) {
    const auto R = Qm({"info", Unread.string()});
    EXPECT_EQ(R.exitCode, 0) << R.err;
    EXPECT_NE(R.out.find("\"pages\": 1,"), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("object-found-by-scan"), std::string::npos) << R.out;
  }
  // A sound file lists none.
  const fs::path Sound = qmtest::CorpusDir() / "pdf/basic/qpdf-minimal.pdf";
  if (fs::exists(Sound)) {
    const auto R = Qm({"info", Sound.string()});
    EXPECT_NE(R.out.find("\"warnings\": [], \"warnings_dropped\": 0}"), std::string::npos) << R.out;
  }
}

// Info on a document loaded from Bytes in this process, with the objects it read.
struct TInfoRun {
  std::string Json;
  std::set<int32_t> Read;
};

TInfoRun InfoOf(const std::string& Bytes, bool Check) {
  engine::TPDFDocument Doc;
  platform::TMemoryStream In;
  In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TInfoRun Run;
  Run.Json = qmtool::DocumentInfoJson(Doc, Doc.LoadFromStream(In, u""), Check);
  for (const auto& Obj : Doc.IndObjs)
    if (Obj->Loaded) Run.Read.insert(Obj->ObjectNumber);
  return Run;
}

TEST(QmtoolInfoSave, InfoCountsThePagesTheTreeHolds) {
  // Whatever the counts of a big tree claim, on or off the ways to its first and last page, info
  // prints the pages it holds, with --check or without, and says where a count lies. The walk looks
  // at every page (one that is none deep in the tree is left out) but reads none whole: only --check
  // reads every object.
  const auto Page = [](int Parent) { return "<< /Type /Page /Parent " + std::to_string(Parent) + " 0 R >>"; };
  const auto Tree = [&](const std::string& RootCount, const std::string& NodeCount,
                        const std::string& Object250 = std::string()) {
    std::vector<std::pair<int, std::string>> Objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [10 0 R 3 0 R 12 0 R] /Count " + RootCount + " >>"},
        {10, Page(2)},
        {12, Page(2)}};
    std::string Kids;
    for (int N = 100; N < 400; ++N) {
      Kids += std::to_string(N) + " 0 R ";
      Objects.push_back({N, N == 250 && !Object250.empty() ? Object250 : Page(3)});
    }
    Objects.push_back({3, "<< /Type /Pages /Parent 2 0 R /Kids [" + Kids + "] /Count " + NodeCount + " >>"});
    return qmtest::PdfFromNumberedObjects(Objects);
  };
  struct TCase {
    const char* Name;
    std::string Bytes;
    int32_t Pages;
    bool Recounted;
  };
  const TCase Cases[] = {
      {"true counts", Tree("302", "300"), 302, false},
      {"a lie off the ways to the first and the last page", Tree("303", "301"), 302, true},
      {"a root that lies", Tree("309", "300"), 302, true},
      {"a page in the middle that is none", Tree("302", "300", "<< /Type /Annot /Parent 3 0 R >>"), 301, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const bool Check : {false, true}) {
      const TInfoRun Run = InfoOf(C.Bytes, Check);
      const TInfo I = ParseInfo(Run.Json);
      EXPECT_EQ(I.Pages, C.Pages) << Run.Json;
      EXPECT_EQ(I.Recounted, C.Recounted) << Run.Json;
      const size_t Read = Run.Read.count(100) + Run.Read.count(250) + Run.Read.count(399);
      EXPECT_EQ(Read, Check ? 3u : 0u) << Check;
    }
  }
  // The real manuals: the count the whole walk finds, which the sound ones' Counts claim.
  size_t Ran = 0;
  for (const auto& File : qmtest::CorpusFiles("pdf/real", ".pdf")) {
    SCOPED_TRACE(File.filename().string());
    ++Ran;
    const std::string Bytes = qmtest::ReadFile(File);
    const TInfoRun Run = InfoOf(Bytes, false);
    const TInfo I = ParseInfo(Run.Json);
    engine::TPDFDocument Walked;
    platform::TMemoryStream In;
    In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    ASSERT_EQ(Walked.LoadFromStream(In, u""), engine::TPDFDocument::LoadOK);
    engine::TPDFDictionary* Root = Walked.PageTree->Root;
    EXPECT_EQ(I.Pages, engine::CountPageTree(Root, Root->ObjectNumber, nullptr).Pages);
    EXPECT_EQ(I.Pages, engine::DeclaredPageCount(Root));
  }
  if (Ran == 0) QM_SKIP_CORPUS("no real manuals");
}

TEST(QmtoolInfoSave, UnreadableFilesSayWhy) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "junk.pdf", "not a pdf at all");
  const auto R = Qm({"save", (Dir / "junk.pdf").string(), (Dir / "out.pdf").string()});
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("'" + (Dir / "junk.pdf").string() + "': not readable as PDF: no PDF header"), std::string::npos)
      << R.err;
}

TEST(QmtoolInfoSave, FailedSavesLeaveTheTargetAsItWas) {
  const fs::path Source = qmtest::CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!fs::exists(Source)) QM_SKIP_CORPUS("corpus file missing: " + Source.string());
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "target.pdf";
  const std::string Old = "%PDF-1.4 the user's old file\n";
  qmtest::WriteFile(Target, Old);
  // A disk that fills up after 64 KB: writes fail with EFBIG (the signal is ignored).
  const auto Full = qmtest::Run({"bash", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" save \"$1\" \"$2\"",
                                 qmtest::QmTool(), Source.string(), Target.string()},
                                180);
  EXPECT_EQ(Full.exitCode, 1) << Full.err;
  EXPECT_EQ(qmtest::ReadFile(Target), Old);
  // The reason names the file, where the output stood and what the system said.
  EXPECT_NE(Full.err.find("'" + Target.string() + "': "), std::string::npos) << Full.err;
  EXPECT_NE(Full.err.find("output offset "), std::string::npos) << Full.err;
  EXPECT_NE(Full.err.find("(File too large); the file is unchanged"), std::string::npos) << Full.err;
  // A folder that does not exist.
  const auto Missing = Qm({"save", Source.string(), (Dir / "no" / "such" / "out.pdf").string()});
  EXPECT_EQ(Missing.exitCode, 1);
  size_t Entries = 0;
  for ([[maybe_unused]] const auto& E : fs::directory_iterator(Dir.path())) ++Entries;
  EXPECT_EQ(Entries, 1u) << "a temp file was left behind";
  // And a save that succeeds replaces it.
  EXPECT_EQ(Qm({"save", Source.string(), Target.string()}).exitCode, 0);
  EXPECT_EQ(qmtest::ReadFile(Target).rfind("%PDF-1.4\n", 0), 0u);
}

}  // namespace
