// qmtool pages against pdfinfo: page sizes, boxes and rotation of every page of every corpus PDF. The
// tool's own code measures every file in this process (a sanitizer build costs a lot per process);
// the program itself runs on a sample and must print what the code gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/core/text/Unicode.h"
#include "platform/rtl/Classes.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tools/qmtool/Pages.h"

namespace {

namespace fs = std::filesystem;

// Files that pdfinfo reads and the document load refuses, with the reason; their pages are not compared.
const std::map<std::string, std::string> kExceptions = {
    {"damaged/opf-T01_006_header-invalid-syntax-no-pdf.pdf", "no \"%PDF-\" header with a valid version"},
    {"damaged/pdfjs-PDFBOX-4352-0.pdf", "fuzzed cross-reference rows; the rebuilt index leads to no page tree"},
    {"damaged/qpdf-bad35.pdf", "the object stream named by the index is of the wrong type; no catalog is found"},
    {"encrypted/qpdf-enc-XI-R6_V5_U_attachment_encrypted-attachments.pdf",
     "crypt filters other than StdCF (the security handler supports StdCF only)"},
    {"encrypted/qpdf-nontrivial-crypt-filter.pdf", "crypt filters other than StdCF"},
    {"encrypted/qpdf-unfilterable-with-crypt.pdf", "crypt filters other than StdCF"},
    {"metadata/pypdf-unreadablemetadata.pdf", "a damaged update section; the index leads to no page tree"},
};

// One page as pdfinfo reported it. Each flag tells a value that was read from one that was not, so
// an absent line is skipped instead of being compared as zero; hasBoxes decides whether
// ComparePages looks at the page at all.
struct ReferencePage {
  bool hasSize = false, hasRot = false, hasBoxes = false;
  double width = 0, height = 0;
  int rot = 0;
  std::map<std::string, std::vector<double>> boxes;
};

// Per-page lines of "pdfinfo -box -f 1 -l N" ("Page    3 MediaBox:  0.00 ..." or, for a one-page
// file, "Page size: ..."); pages whose boxes pdfinfo could not print have none.
std::map<int, ReferencePage> ParsePdfinfo(const std::string& out, const std::string& err) {
  // Values gather per page number, since pdfinfo spreads one page over several lines. In "Page
  // 3 MediaBox: 0.00 0.00 612.00 792.00" the second word is a number, so n is 3 and the third word
  // is the key; in "Page size: 612 x 792 pts" the second word is already the key and n stays 1.
  std::map<int, ReferencePage> pages;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    std::string word, key;
    if (!(words >> word) || word != "Page" || !(words >> key)) continue;
    int n = 1;
    if (std::isdigit(static_cast<unsigned char>(key[0]))) {
      n = std::stoi(key);
      if (!(words >> key)) continue;
    }
    // Keys end in a colon; other lines that happen to start with "Page" are dropped before
    // pages[n] can create an entry for them.
    if (key.empty() || key.back() != ':') continue;
    key.pop_back();
    ReferencePage& p = pages[n];
    if (key == "size") {
      std::string x;
      // x swallows the letter between the two numbers. A line that does not parse leaves hasSize
      // false.
      p.hasSize = static_cast<bool>(words >> p.width >> x >> p.height);
    } else if (key == "rot") {
      p.hasRot = static_cast<bool>(words >> p.rot);
    } else if (key == "MediaBox" || key == "CropBox" || key == "BleedBox" || key == "TrimBox" || key == "ArtBox") {
      std::vector<double> box(4);
      if (words >> box[0] >> box[1] >> box[2] >> box[3]) {
        p.boxes[key] = box;
        p.hasBoxes = true;
      }
    }
  }
  const std::string failed = "Failed to print boxes for page ";
  // This runs after the whole of stdout is read, so a reported failure overrides boxes already
  // seen for that page. atoi stops at the first character that is no digit, which ends the number.
  for (size_t at = err.find(failed); at != std::string::npos; at = err.find(failed, at + 1))
    pages[std::atoi(err.c_str() + at + failed.size())].hasBoxes = false;
  return pages;
}

// The text between the double quotes after Label in Text; False when there is none.
bool Quoted(const std::string& text, const std::string& label, std::string& value) {
  // With label "user " and text containing user "abc", the search is for the label plus the
  // opening quote, and value becomes abc. An empty pair of quotes counts as found; value is left
  // untouched when the result is false.
  const size_t at = text.find(label + "\"");
  if (at == std::string::npos) return false;
  const size_t start = at + label.size() + 1, end = text.find('"', start);
  if (end == std::string::npos) return false;
  value = text.substr(start, end - start);
  return true;
}

// The password the corpus manifest gives for a file: (password, true when it is the owner's).
std::pair<std::string, bool> ManifestPassword(const std::string& relative) {
  // Built once, on the first call; C++ makes that initialization safe when several workers arrive
  // together, and afterwards the map is only read, so it needs no lock. Without a manifest it is
  // empty and no file has a password.
  static const std::map<std::string, std::string> column = [] {
    std::map<std::string, std::string> m;
    std::ifstream in(qmtest::CorpusDir() / "MANIFEST.tsv");
    std::string row;
    while (std::getline(in, row)) {
      std::vector<std::string> cells;
      std::stringstream ss(row);
      std::string cell;
      while (std::getline(ss, cell, '\t')) cells.push_back(cell);
      // The notes with the password are the eighth column, keyed by the path in the first. Shorter
      // rows are skipped.
      if (cells.size() > 7) m[cells[0]] = cells[7];
    }
    return m;
  }();
  // Manifest paths start at the corpus folder, while relative starts at its pdf folder.
  auto it = column.find("pdf/" + relative);
  if (it == column.end()) return {"", false};
  std::string password;
  // The order matters when the notes name both passwords: the user's is taken first. A password
  // with no owner named is passed as the user's.
  if (Quoted(it->second, "user ", password)) return {password, false};
  if (Quoted(it->second, "owner ", password)) return {password, true};
  if (Quoted(it->second, "password: ", password)) return {password, false};
  return {"", false};
}

// The limit itself still counts as near. A NaN on either side gives false and so shows up as a
// difference.
bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Differences between qmtool's pages and pdfinfo's for one file; empty when they agree.
std::vector<std::string> ComparePages(const fs::path& file, const std::string& relative, bool sampled, bool& compared,
                                      int& pagesCompared) {
  std::vector<std::string> problems;
  // Stays false until pdfinfo has given a reference, so the caller can tell "nothing to compare
  // with" from "agrees"; both return an empty list. pagesCompared is only added to, so the caller
  // sets it to zero first.
  compared = false;
  const auto [password, owner] = ManifestPassword(relative);
  // A big file (the real manuals run to 1,321 pages) is compared on its first pages.
  const bool big = fs::file_size(file) > (1u << 20);
  // The larger page limit is the greatest 32-bit int, which means all pages.
  std::vector<std::string> reference = {"pdfinfo", "-box", "-f", "1", "-l", big ? "40" : "2147483647"};
  if (!password.empty()) {
    reference.push_back(owner ? "-opw" : "-upw");
    reference.push_back(password);
  }
  reference.push_back(file.string());
  const qmtest::RunResult info = qmtest::RunCached(reference, 120);
  if (info.timedOut || info.exitCode != 0) return problems;  // no reference
  const std::map<int, ReferencePage> expected = ParsePdfinfo(info.out, info.err);

  // The load as qmtool's, one file at a time: oracles run in parallel, the engine's work is serial.
  static std::mutex engineLock;
  std::string inProcess;
  bool loaded = false;
  {
    // Held for the load and for building the JSON. doc is declared after the guard and so is
    // destroyed before the lock is released, which keeps its destructor serial too.
    std::lock_guard<std::mutex> guard(engineLock);
    std::u16string utf16;
    engine::UTF8ToWide(password, utf16);
    engine::TPDFDocument doc;
    // An exception from the load leaves loaded false, and the file is then reported as a failed
    // run, not as a crash of the whole test.
    try {
      platform::TFileStream in(file.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
      loaded = doc.LoadFromStream(in, utf16) == engine::TPDFDocument::LoadOK;
    } catch (const std::exception&) {
    }
    if (loaded) inProcess = qmtool::PageListJson(doc);
  }
  compared = true;
  qmtest::RunResult ours;
  if (sampled) {
    std::vector<std::string> command = {qmtest::QmTool(), "pages"};
    if (!password.empty()) command.insert(command.end(), {"--password", password});
    command.push_back(file.string());
    ours = qmtest::Run(command, 120);
    // The texts must match byte for byte. A non-zero exit code is left to the common check below,
    // so it is not reported twice.
    if (ours.exitCode == 0 && ours.out != inProcess)
      problems.push_back("qmtool pages printed other pages than its code gives in process");
  } else {
    // Shapes the in-process result like a program run, with the same exit codes, so that
    // everything below serves both paths.
    ours.exitCode = loaded ? 0 : 1;
    ours.out = inProcess;
  }
  if (ours.exitCode != 0) {
    problems.push_back("qmtool pages failed (" + std::to_string(ours.exitCode) + "): " + ours.err);
    return problems;
  }
  qmtest::JsonValue json;
  if (!qmtest::ParseJson(ours.out, json) || json["pages"].kind != qmtest::JsonValue::Array) {
    problems.push_back("qmtool pages printed no JSON object with a page list");
    return problems;
  }
  const auto& pages = json["pages"].items;
  static const std::pair<const char*, const char*> kBoxes[] = {{"MediaBox", "mediabox"},
                                                               {"CropBox", "cropbox"},
                                                               {"BleedBox", "bleedbox"},
                                                               {"TrimBox", "trimbox"},
                                                               {"ArtBox", "artbox"}};
  // The pages pdfinfo listed drive the loop, so pages of a big file beyond its first 40 are not
  // taken for differences.
  for (const auto& [n, p] : expected) {
    if (!p.hasBoxes) continue;  // pdfinfo could not read the page either
    const std::string where = "page " + std::to_string(n) + ": ";
    // Page numbers start at 1 and the list at 0. The size test comes first because it guards the
    // index; an entry that has a "found" key stands for a page the tool could not find.
    if (static_cast<size_t>(n) > pages.size() || pages[static_cast<size_t>(n) - 1].Has("found")) {
      problems.push_back(where + "not found");
      continue;
    }
    ++pagesCompared;
    const qmtest::JsonValue& page = pages[static_cast<size_t>(n) - 1];
    // pdfinfo turns the stored rotation into 0, 90, 180 or 270.
    const int stored = static_cast<int>(page["rotate"].number);
    // The remainder keeps the sign in C++, hence the added 360: -90 becomes 270 and 450 becomes
    // 90. A value that is no multiple of 90, such as 45, counts as 0.
    const int rot = stored % 90 != 0 ? 0 : ((stored % 360) + 360) % 360;
    if (p.hasRot && rot != p.rot)
      problems.push_back(where + "rotate " + std::to_string(stored) + ", pdfinfo " + std::to_string(p.rot));
    for (const auto& [name, key] : kBoxes) {
      auto it = p.boxes.find(name);
      if (it == p.boxes.end()) continue;
      // One differing coordinate is enough, so a box adds at most one problem.
      for (size_t i = 0; i < 4; ++i)
        if (!Near(page[key][i].number, it->second[i], 0.01)) {
          problems.push_back(where + name + " differs");
          break;
        }
    }
    // pdfinfo's size is the CropBox's, written with six significant digits.
    const qmtest::JsonValue& crop = page["cropbox"];
    const double w = crop[2].number - crop[0].number, h = crop[3].number - crop[1].number;
    // Six digits put the rounding error at up to 5e-6 of the value: 14400.37 is printed as
    // 14400.4, off by 0.03, and the tolerance there is 0.072. Below 2000 the fixed 0.01 is the
    // larger of the two and applies.
    if (p.hasSize && (!Near(w, p.width, std::max(0.01, 5e-6 * w)) || !Near(h, p.height, std::max(0.01, 5e-6 * h))))
      problems.push_back(where + "size differs");
    const qmtest::JsonValue& media = page["mediabox"];
    // This checks the tool's output against itself, without pdfinfo. Width and height are those of
    // the unrotated box, so they do not swap on a page turned by 90.
    if (!Near(page["width"].number, media[2].number - media[0].number, 0.01) ||
        !Near(page["height"].number, media[3].number - media[1].number, 0.01))
      problems.push_back(where + "width and height are not the MediaBox size");
  }
  return problems;
}

TEST(QmtoolPages, AgreesWithPdfinfoOnEveryCorpusPage) {
  if (!qmtest::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo not installed";
  const std::vector<fs::path> files = qmtest::CorpusFiles("pdf", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no corpus files");
  const fs::path base = qmtest::CorpusDir() / "pdf";
  std::mutex lock;
  std::atomic<size_t> next{0};
  int filesCompared = 0, pagesCompared = 0;
  std::vector<std::string> failures, excused;
  const auto worker = [&] {
    // The atomic counter hands each index to one worker, and a worker ends when its index is past
    // the last file. Slow files therefore do not hold up the others.
    for (size_t i; (i = next++) < files.size();) {
      const std::string relative = fs::relative(files[i], base).string();
      bool compared = false;
      int pages = 0;
      // Every eighth file, and every file with a password, through the program too.
      const bool sampled = i % 8 == 0 || !ManifestPassword(relative).first.empty();
      const std::vector<std::string> problems = ComparePages(files[i], relative, sampled, compared, pages);
      // Taken only after the comparison, so the pdfinfo runs overlap; it protects the two counts
      // and the two lists.
      std::lock_guard<std::mutex> guard(lock);
      filesCompared += compared ? 1 : 0;
      pagesCompared += pages;
      if (problems.empty()) continue;
      // One line per file: with three problems it shows the first and "(and 2 more)". Files in
      // kExceptions go to the excused list, which is printed but fails nothing.
      std::string text = relative + ": " + problems.front();
      if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more)";
      (kExceptions.count(relative) != 0 ? excused : failures).push_back(text);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  // The joins must come before the lists and counts are read below, where no lock is taken.
  for (auto& t : threads) t.join();
  // Workers finish in varying order; sorting keeps the failure output the same from run to run.
  std::sort(failures.begin(), failures.end());
  for (const std::string& f : failures) ADD_FAILURE() << f;
  std::cout << "pages: " << filesCompared << " files, " << pagesCompared << " pages compared with pdfinfo; "
            << excused.size() << " known differences\n";
  for (const std::string& e : excused) std::cout << "  known: " << e << "\n";
  // Files without a reference add no failure, so a run that compared next to nothing would pass
  // without this floor.
  EXPECT_GT(pagesCompared, 1000);
}

// Exit code 2 stands for a missing argument or a file that is not there, 1 for a file that exists
// but does not load; in that last case nothing may reach stdout.
TEST(QmtoolPages, UsageAndUnreadableFiles) {
  qmtest::TempDir dir;
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "pages"}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "pages", (dir / "missing.pdf").string()}).exitCode, 2);
  qmtest::WriteFile(dir / "junk.pdf", "not a PDF at all");
  const qmtest::RunResult junk = qmtest::Run({qmtest::QmTool(), "pages", (dir / "junk.pdf").string()});
  EXPECT_EQ(junk.exitCode, 1);
  EXPECT_TRUE(junk.out.empty());
}

}  // namespace
