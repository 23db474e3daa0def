// fidelity_report: the rendering fidelity metric over a set of pages, for measuring rather than
// for passing or failing a test. Each page is rendered by qmtool render (this build's), pdftoppm
// and mutool draw, and our share and mutool's against pdftoppm are printed one page per line, then
// the totals. Oracle answers come from the tests' cache, so a second run costs only our renderings.
//
//   fidelity_report [options] PATH...        PATH: a PDF file or a folder searched for *.pdf
//   fidelity_report [options] --list FILE    FILE: lines "PDF PAGE" (a page of 0: the sampled pages)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

struct Options {
  int dpi = kFidelityDpi;
  int pagesPerFile = 4;  // sampled evenly, first and last included; 0 for every page
  unsigned jobs = 4;
  int timeout = 120;
  bool noAnnots = false;
  bool skipMutool = false;
  std::vector<std::string> qmtoolOptions;
  std::string listFile;
  std::vector<std::string> paths;
};

struct PageJob {
  fs::path pdf;
  int page = 0;
};

struct PageOutcome {
  std::string ours = "-";  // a share, or what went wrong
  std::string mutool = "-";
  bool compared = false;  // pdftoppm rendered the page
  bool oursPasses = false;
  bool mutoolPasses = false;
};

void Usage() {
  std::cerr << "usage: fidelity_report [--dpi N] [--pages N] [--jobs N] [--timeout S] [--no-annots]\n"
               "                       [--no-mutool] [--qmtool-option OPT]... (PATH... | --list FILE)\n"
               "  --pages N  pages sampled per file, evenly with the first and last (default 4; 0 all)\n"
               "  --no-annots  qmtool --no-annots and pdftoppm -hide-annotations (mutool still draws them)\n"
               "  --qmtool-option OPT  passed to qmtool render before the file (repeat: --kind, 11)\n"
               "Prints FILE PAGE OURS MUTOOL per page (share of unmatched pixels against pdftoppm, or\n"
               "why there is none), then the totals over the pages pdftoppm rendered.\n";
}

int PageCount(const fs::path& pdf) {
  const RunResult run = RunCached({"qpdf", "--show-npages", pdf.string()}, 60);
  // qpdf exits 3 on warnings and still prints the count.
  if (run.exitCode != 0 && run.exitCode != 3) return 0;
  return std::atoi(run.out.c_str());
}

std::vector<int> SampledPages(int count, int wanted) {
  std::vector<int> pages;
  if (count <= 0) return pages;
  if (wanted <= 0 || wanted >= count) {
    for (int p = 1; p <= count; ++p) pages.push_back(p);
    return pages;
  }
  for (int i = 0; i < wanted; ++i) {
    const int p = wanted == 1 ? 1 : 1 + static_cast<int>(int64_t{i} * (count - 1) / (wanted - 1));
    if (pages.empty() || pages.back() != p) pages.push_back(p);
  }
  return pages;
}

void AddFile(const fs::path& pdf, int page, const Options& o, std::vector<PageJob>& jobs) {
  if (page > 0) {
    jobs.push_back({pdf, page});
    return;
  }
  for (int p : SampledPages(PageCount(pdf), o.pagesPerFile)) jobs.push_back({pdf, p});
}

std::string ShareText(const FidelityResult& r) {
  if (!r.why.empty()) return "incomparable";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", r.share);
  return buffer;
}

// Errors become one word-free token so the table stays four columns.
std::string ErrorText(const std::string& error) {
  std::string text = error.empty() ? "no-image" : error;
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; }, '_');
  return text.substr(0, 60);
}

PageOutcome Measure(const PageJob& job, const Options& o, const fs::path& scratch) {
  PageOutcome outcome;
  const std::vector<std::string> popplerOptions =
      o.noAnnots ? std::vector<std::string>{"-hide-annotations"} : std::vector<std::string>{};
  const Rendering reference = RenderWithPdftoppm(job.pdf, job.page, o.dpi, o.timeout, popplerOptions);
  if (!reference.image) {
    outcome.ours = outcome.mutool = "pdftoppm:" + ErrorText(reference.error);
    return outcome;
  }
  outcome.compared = true;
  std::vector<std::string> ourOptions = o.qmtoolOptions;
  if (o.noAnnots) ourOptions.push_back("--no-annots");
  const Rendering ours = RenderWithQmtool(job.pdf, job.page, scratch, o.dpi, o.timeout, ourOptions);
  if (ours.image) {
    const FidelityResult r = CompareRenderings(*ours.image, *reference.image);
    outcome.ours = ShareText(r);
    outcome.oursPasses = r.passes;
  } else {
    outcome.ours = ErrorText(ours.error);
  }
  if (!o.skipMutool) {
    const Rendering mutool = RenderWithMutool(job.pdf, job.page, o.dpi, o.timeout);
    if (mutool.image) {
      const FidelityResult r = CompareRenderings(*mutool.image, *reference.image);
      outcome.mutool = ShareText(r);
      outcome.mutoolPasses = r.passes;
    } else {
      outcome.mutool = ErrorText(mutool.error);
    }
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--dpi")
      o.dpi = std::atoi(value().c_str());
    else if (a == "--pages")
      o.pagesPerFile = std::atoi(value().c_str());
    else if (a == "--jobs")
      o.jobs = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
    else if (a == "--timeout")
      o.timeout = std::max(1, std::atoi(value().c_str()));
    else if (a == "--no-annots")
      o.noAnnots = true;
    else if (a == "--no-mutool")
      o.skipMutool = true;
    else if (a == "--qmtool-option")
      o.qmtoolOptions.push_back(value());
    else if (a == "--list")
      o.listFile = value();
    else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      Usage();
      return 2;
    } else {
      o.paths.push_back(a);
    }
  }
  if (o.dpi < 1 || o.dpi > 1200 || (o.paths.empty() && o.listFile.empty())) {
    Usage();
    return 2;
  }

  std::vector<PageJob> jobs;
  if (!o.listFile.empty()) {
    std::ifstream list(o.listFile);
    if (!list) {
      std::cerr << "fidelity_report: cannot read " << o.listFile << "\n";
      return 2;
    }
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream fields(line);
      std::string pdf;
      int page = 0;
      if (!(fields >> pdf) || pdf[0] == '#') continue;
      fields >> page;
      AddFile(pdf, page, o, jobs);
    }
  }
  for (const std::string& p : o.paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::recursive_directory_iterator(p, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") found.push_back(entry.path());
      std::sort(found.begin(), found.end());
      for (const fs::path& f : found) AddFile(f, 0, o, jobs);
    } else {
      AddFile(p, 0, o, jobs);
    }
  }

  TempDir scratch;
  std::vector<PageOutcome> outcomes(jobs.size());
  std::mutex printing;
  ForEachInParallel(
      jobs.size(),
      [&](size_t i) {
        outcomes[i] = Measure(jobs[i], o, scratch.path());
        std::lock_guard<std::mutex> lock(printing);
        std::cout << jobs[i].pdf.string() << '\t' << jobs[i].page << '\t' << outcomes[i].ours << '\t'
                  << outcomes[i].mutool << '\n'
                  << std::flush;
      },
      o.jobs);

  FidelityTally tally;
  int notRendered = 0;
  for (const PageOutcome& out : outcomes) {
    if (!out.compared) {
      ++notRendered;
      continue;
    }
    ++tally.pages;
    tally.oursPassing += out.oursPasses;
    tally.mutoolPassing += out.mutoolPasses;
  }
  std::printf("# pages %zu, compared %d (pdftoppm rendered), ours passing %d (%.1f %%), mutool passing %d (%.1f %%)\n",
              jobs.size(), tally.pages, tally.oursPassing, 100 * tally.OursShare(), tally.mutoolPassing,
              100 * tally.MutoolShare());
  if (notRendered) std::printf("# %d pages pdftoppm did not render are left out of the totals\n", notRendered);
  return 0;
}
