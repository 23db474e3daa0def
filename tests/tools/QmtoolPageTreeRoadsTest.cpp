// Page trees damaged as files are damaged, and every road that reads pages asked which pages they
// hold: the document load (info, pages, render, save, and one run of facade calls that selects the
// pages in a shuffled order and draws on each), the copies by direct access (extract, split,
// merge), the object layer (model, cossave, modelsave) and the program's page loader with the row it
// saves (pagesource, saverow). Page k of a generated file is 600 + k points wide and says "PAGE k",
// so each answer shows which page a road took: every road must give one count and the same page N,
// and every file written must pass qpdf --check and hold exactly the pages the tree holds, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolRoads.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qmtest::Qm;

// How deep both libraries enter a page tree: the pages of nodes below are no pages on any road.
constexpr int kTreeDepthBound = 512;

// One element of a generated node's Kids.
struct TKid {
  enum TKind {
    Page,            // page Mark, by reference
    Lost,            // a reference to an object the file does not hold (page Mark, lost)
    Number,          // an integer where a reference belongs
    Text,            // a string where a reference belongs
    Null,            // null
    Again,           // page Mark listed a second time
    PagesLeaf,       // page Mark's dictionary with Type Pages, no Kids
    KidsDictionary,  // a node whose Kids is a dictionary (page Mark's) instead of an array
    Root,            // the root again: a loop
    Self,            // the node holding it: a loop
    Direct,          // page Mark written directly into Kids
    Twice,           // page Mark by reference, its object defined a second time later as a stream
    Node,            // a node holding Below
  };
  TKind Kind = Page;
  int Mark = 0;
  std::vector<TKid> Below;
  std::optional<int64_t> Count;  // a node's Count as written when it lies; else what was put below
};

TKid P(int Mark) { return {TKid::Page, Mark, {}, {}}; }
TKid Of(TKid::TKind Kind, int Mark = 0) { return {Kind, Mark, {}, {}}; }
TKid NodeOf(std::vector<TKid> Below, std::optional<int64_t> Count = {}) {
  return {TKid::Node, 0, std::move(Below), Count};
}
std::vector<TKid> Pages(int From, int To) {
  std::vector<TKid> Kids;
  for (int K = From; K <= To; ++K) Kids.push_back(P(K));
  return Kids;
}
std::vector<TKid> Join(std::vector<TKid> A, const std::vector<TKid>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// What a tree's author meant it to count: every page put below, lost ones too ("Counts as written").
int64_t WrittenCount(const std::vector<TKid>& Kids) {
  int64_t Count = 0;
  for (const TKid& K : Kids) {
    if (K.Kind == TKid::Node)
      Count += K.Count ? *K.Count : WrittenCount(K.Below);
    else if (K.Mark != 0)
      Count += 1;
  }
  return Count;
}

// The pages the tree holds, by their marks, in order: a page by reference, written directly or
// listed again; a node's pages when it lies within the depth bound. Nothing else is a page.
void KeptPages(const std::vector<TKid>& Kids, int Depth, std::vector<int>& Out) {
  for (const TKid& K : Kids) {
    if (K.Kind == TKid::Page || K.Kind == TKid::Again || K.Kind == TKid::Direct) Out.push_back(K.Mark);
    if (K.Kind == TKid::Node && Depth < kTreeDepthBound) KeptPages(K.Below, Depth + 1, Out);
  }
}

enum class TIndex { Whole, Broken, NoTrailer };

// The bytes of a file whose root node (object 2) holds Kids.
class TTreeFile {
 public:
  std::string Pdf(const std::vector<TKid>& Kids, std::optional<int64_t> RootCount, TIndex Index) {
    Objects_ = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
    WriteNode(2, 0, Kids, RootCount);
    Objects_.insert(Objects_.end(), Later_.begin(), Later_.end());
    std::string Pdf = qmtest::PdfFromNumberedObjects(Objects_);
    const size_t Xref = Pdf.rfind("startxref\n");
    if (Index == TIndex::Broken) {
      Pdf.replace(Xref + 10, Pdf.find('\n', Xref + 10) - Xref - 10,
                  std::to_string(std::stoll(Pdf.substr(Xref + 10)) + 7));
    } else if (Index == TIndex::NoTrailer) {
      Pdf.resize(Pdf.rfind("xref\n", Xref));
      Pdf += "%%EOF\n";
    }
    return Pdf;
  }

 private:
  int New() { return Next_++; }
  std::string Ref(int Number) { return std::to_string(Number) + " 0 R"; }
  std::string PageDictionary(int Mark, int Parent) {
    const std::string Text = "BT /F1 12 Tf 10 10 Td (PAGE " + std::to_string(Mark) + ") Tj ET";
    const int Contents = New();
    Objects_.push_back(
        {Contents, "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream"});
    return "<< /Type /Page /Parent " + Ref(Parent) + " /MediaBox [0 0 " + std::to_string(600 + Mark) +
           " 40] /Contents " + Ref(Contents) + " /Resources << /Font << /F1 3 0 R >> >> >>";
  }
  void WriteNode(int Number, int Parent, const std::vector<TKid>& Kids, std::optional<int64_t> Count) {
    std::string List;
    for (const TKid& K : Kids) {
      if (!List.empty()) List += ' ';
      const int Object = K.Kind == TKid::Number || K.Kind == TKid::Text || K.Kind == TKid::Null ||
                                 K.Kind == TKid::Again || K.Kind == TKid::Root || K.Kind == TKid::Self ||
                                 K.Kind == TKid::Direct
                             ? 0
                             : New();
      switch (K.Kind) {
        case TKid::Page:
        case TKid::Twice:
          PageObject_[K.Mark] = Object;
          Objects_.push_back({Object, PageDictionary(K.Mark, Number)});
          if (K.Kind == TKid::Twice) Later_.push_back({Object, "<< /Length 3 >>\nstream\nq Q\nendstream"});
          List += Ref(Object);
          break;
        case TKid::Lost:
          List += Ref(Object);
          break;
        case TKid::Number:
          List += "7";
          break;
        case TKid::Text:
          List += "(page)";
          break;
        case TKid::Null:
          List += "null";
          break;
        case TKid::Again:
          List += Ref(PageObject_.at(K.Mark));
          break;
        case TKid::PagesLeaf: {
          std::string Leaf = PageDictionary(K.Mark, Number);
          Leaf.replace(Leaf.find("/Type /Page "), 12, "/Type /Pages ");
          Objects_.push_back({Object, Leaf});
          List += Ref(Object);
          break;
        }
        case TKid::KidsDictionary:
          Objects_.push_back({Object, "<< /Type /Pages /Parent " + Ref(Number) + " /Kids " +
                                          PageDictionary(K.Mark, Object) + " /Count 1 >>"});
          List += Ref(Object);
          break;
        case TKid::Root:
          List += Ref(2);
          break;
        case TKid::Self:
          List += Ref(Number);
          break;
        case TKid::Direct:
          List += PageDictionary(K.Mark, Number);
          break;
        case TKid::Node:
          WriteNode(Object, Number, K.Below, K.Count);
          List += Ref(Object);
          break;
      }
    }
    Objects_.push_back({Number, "<< /Type /Pages" + (Parent != 0 ? " /Parent " + Ref(Parent) : std::string()) +
                                    " /Kids [" + List + "] /Count " +
                                    std::to_string(Count ? *Count : WrittenCount(Kids)) + " >>"});
  }

  int Next_ = 10;
  std::map<int, int> PageObject_;
  std::vector<std::pair<int, std::string>> Objects_, Later_;
};

// A chain of Depth nodes, node i holding page i and node i + 1.
std::vector<TKid> Chain(int Depth) {
  std::vector<TKid> Kids = {P(Depth)};
  for (int Level = Depth - 1; Level >= 1; --Level) Kids = {P(Level), NodeOf(std::move(Kids))};
  return Kids;
}

// Pages 1..Total in nodes of PerNode below the root, the pages of Lost lost.
std::vector<TKid> Long(int Total, int PerNode, const std::set<int>& Lost) {
  std::vector<TKid> Nodes;
  for (int First = 1; First <= Total; First += PerNode) {
    std::vector<TKid> Kids;
    for (int K = First; K <= std::min(Total, First + PerNode - 1); ++K)
      Kids.push_back(Lost.count(K) != 0 ? Of(TKid::Lost, K) : P(K));
    Nodes.push_back(NodeOf(std::move(Kids)));
  }
  return Nodes;
}

std::set<int> Every(int Step, int From, int To) {
  std::set<int> Marks;
  for (int K = From; K <= To; K += Step) Marks.insert(K);
  return Marks;
}

// The line of qpdf's complaint that says what is wrong.
std::string Complaint(const fs::path& File) {
  const std::string All = qmtest::QpdfFileComplaint(File);
  for (const char* Word : {"WARNING", "ERROR", "rror"})
    if (const size_t At = All.find(Word); At != std::string::npos) {
      const size_t From = All.rfind('\n', At) == std::string::npos ? 0 : All.rfind('\n', At) + 1;
      return "qpdf --check: " + All.substr(From, All.find('\n', At) - From);
    }
  return All.empty() ? All : "qpdf --check: " + qmtest::roads::FirstLine(All);
}

// "4 pages: 1 2 4 5", long lists cut in the middle.
std::string Describe(const std::vector<int>& Marks) {
  std::string Out = std::to_string(Marks.size()) + " page" + (Marks.size() == 1 ? "" : "s") + ":";
  for (size_t I = 0; I < Marks.size(); ++I) {
    if (Marks.size() > 12 && I == 5) {
      Out += " ...";
      I = Marks.size() - 5;
    }
    Out += " " + (Marks[I] < 0 ? std::string("?") : std::to_string(Marks[I]));
  }
  return Out;
}

// Empty when Got is Want; else what differs, with the first page that does.
std::string Differs(const std::vector<int>& Want, const std::vector<int>& Got) {
  if (Got == Want) return std::string();
  std::string Out = Describe(Got) + " where " + Describe(Want) + " expected";
  const auto Diff = std::mismatch(Want.begin(), Want.end(), Got.begin(), Got.end());
  if (Diff.first != Want.end() && Diff.second != Got.end())
    Out += " (page " + std::to_string(Diff.first - Want.begin() + 1) + " is " + std::to_string(*Diff.second) +
           ", not " + std::to_string(*Diff.first) + ")";
  return Out;
}

// The marks of a written file's pages as pdftotext reads them (0 for a page that says no "PAGE k",
// -1 for one that says several), and the tokens ("TOKn") each page holds.
struct TWrittenPages {
  bool Read = false;
  std::vector<int> Marks;
  std::vector<std::vector<int>> Tokens;
};

std::vector<int> NumbersAfter(const std::string& Text, const std::string& Word) {
  std::vector<int> Numbers;
  for (size_t At = 0; (At = Text.find(Word, At)) != std::string::npos;) {
    At += Word.size();
    size_t End = At;
    while (End < Text.size() && Text[End] >= '0' && Text[End] <= '9') ++End;
    if (End > At) Numbers.push_back(std::stoi(Text.substr(At, End - At)));
  }
  return Numbers;
}

TWrittenPages ReadWritten(const fs::path& File) {
  TWrittenPages W;
  const auto Text = qmtest::Run({"pdftotext", "-layout", File.string(), "-"}, 120);
  if (Text.exitCode != 0) return W;
  W.Read = true;
  for (size_t From = 0, To; (To = Text.out.find('\f', From)) != std::string::npos; From = To + 1) {
    const std::string Page = Text.out.substr(From, To - From);
    const std::vector<int> Marks = NumbersAfter(Page, "PAGE ");
    W.Marks.push_back(Marks.empty() ? 0 : Marks.size() == 1 ? Marks[0] : -1);
    std::vector<int> Tokens = NumbersAfter(Page, "TOK");
    std::sort(Tokens.begin(), Tokens.end());
    W.Tokens.push_back(Tokens);
  }
  return W;
}

// The pages a road listed by their widths (page k is 600 + k wide; "width", or a "media" box as the
// object layer lists it): -1 for one it did not find.
std::vector<int> MarksOfWidths(const qmtest::JsonValue& List) {
  std::vector<int> Marks;
  for (const qmtest::JsonValue& Page : List.items) {
    const double Width = Page.Has("media") ? Page["media"][2].number - Page["media"][0].number : Page["width"].number;
    Marks.push_back(Page["found"].kind == qmtest::JsonValue::Bool && !Page["found"].boolean
                        ? -1
                        : static_cast<int>(Width + 0.5) - 600);
  }
  return Marks;
}

// The pages worth looking at one by one: the first and last, those around each page left out, one in
// the middle.
std::vector<int> Sampled(const std::vector<int>& Want) {
  const int N = static_cast<int>(Want.size());
  std::set<int> Pages;
  if (N == 0) return {};
  Pages.insert({1, N, (N + 1) / 2});
  for (int I = 1; I < N && Pages.size() < 9; ++I)
    if (Want[I] != Want[I - 1] + 1) Pages.insert({I, I + 1});
  return {Pages.begin(), Pages.end()};
}

class TRoads {
 public:
  TRoads(fs::path File, std::vector<int> Want, fs::path Good, fs::path Dir)
      : File_(std::move(File)), Want_(std::move(Want)), Good_(std::move(Good)), Dir_(std::move(Dir)) {
    fs::create_directories(Dir_);
  }

  // Each road's disagreement with the pages the tree holds, one a line; All: also the roads that
  // write a file per page (split, the loader's copies and the row saved from them).
  std::string Run(bool All) {
    Info();
    Listed("pages", Qm({"pages", F()}), "pages");
    Listed("model", Qm({"model", F()}), "pages");
    Render();
    Written("extract", Qm({"extract", F(), "1-" + std::to_string(std::max<size_t>(1, Want_.size())), Out("extract")}),
            Out("extract"));
    Written("merge", Qm({"merge", F(), Good_.string(), Out("merge")}), Out("merge"), true);
    for (const char* Writer : {"save", "cossave", "modelsave"})
      Written(Writer, Qm({Writer, F(), Out(Writer)}), Out(Writer));
    if (All) {
      Split();
      Loader();
    } else {
      const auto Loaded = Qm({"pagesource", F()}, 600);
      Count("pagesource", Loaded, "pages");
    }
    Calls();
    return Said_;
  }

 private:
  std::string F() const { return File_.string(); }
  std::string Out(const std::string& Road) const { return (Dir_ / (Road + ".pdf")).string(); }
  int Want() const { return static_cast<int>(Want_.size()); }
  void Say(const std::string& Road, const std::string& What) { Said_ += "  " + Road + ": " + What + "\n"; }
  bool Refused(const std::string& Road, const qmtest::RunResult& R) {
    if (R.exitCode == 0) return false;
    if (Want() > 0)
      Say(Road, "refused (" + qmtest::roads::FirstLine(R.err) + ") where " + Describe(Want_) + " expected");
    return true;
  }
  void Count(const std::string& Road, const qmtest::RunResult& R, const char* Key) {
    qmtest::JsonValue V;
    if (Refused(Road, R)) return;
    if (!qmtest::ParseJson(R.out, V)) return Say(Road, "no answer");
    if (static_cast<int>(V[Key].number) != Want())
      Say(Road,
          std::to_string(static_cast<int>(V[Key].number)) + " pages where " + std::to_string(Want()) + " expected");
  }
  void Info() {
    const auto R = Qm({"info", F()});
    qmtest::JsonValue V;
    if (!qmtest::ParseJson(R.out, V)) return Say("info", "no answer (" + qmtest::roads::FirstLine(R.err) + ")");
    const int Pages = V["result"].number == 0 ? static_cast<int>(V["pages"].number) : 0;
    if (Pages != Want()) Say("info", std::to_string(Pages) + " pages where " + std::to_string(Want()) + " expected");
  }
  void Listed(const std::string& Road, const qmtest::RunResult& R, const char* Key) {
    qmtest::JsonValue V;
    if (Refused(Road, R)) return;
    if (!qmtest::ParseJson(R.out, V)) return Say(Road, "no answer");
    if (const std::string D = Differs(Want_, MarksOfWidths(V[Key])); !D.empty()) Say(Road, D);
  }
  void Render() {
    std::vector<int> Pages = Sampled(Want_);
    Pages.push_back(Want() + 1);
    for (int N : Pages) {
      const auto R = Qm({"render", F(), std::to_string(N), "72", (Dir_ / "page.png").string()});
      const std::string Road = "render " + std::to_string(N);
      qmtest::JsonValue V;
      if (N > Want()) {
        if (R.exitCode == 0) Say(Road, "drew a page past the last");
      } else if (!Refused(Road, R) && qmtest::ParseJson(R.out, V) &&
                 static_cast<int>(V["width"].number) - 600 != Want_[N - 1]) {
        Say(Road, "drew page " + std::to_string(static_cast<int>(V["width"].number) - 600) + " where page " +
                      std::to_string(Want_[N - 1]) + " expected");
      }
    }
  }
  // A file a road wrote: it passes qpdf --check and holds the tree's pages (and Good's after them
  // when Appended).
  void Written(const std::string& Road, const qmtest::RunResult& R, const fs::path& Output, bool Appended = false) {
    if (Want() == 0 && !Appended) {
      if (R.exitCode == 0 && Road != "save" && Road != "cossave" && Road != "modelsave")
        Say(Road, "wrote a file of no page");
      if (R.exitCode != 0) return;
    }
    if (Refused(Road, R)) return;
    if (const std::string Said = Complaint(Output); !Said.empty()) Say(Road, Said);
    const TWrittenPages W = ReadWritten(Output);
    if (!W.Read) return Say(Road, "pdftotext does not read what it wrote");
    std::vector<int> Want = Want_;
    if (Appended) Want.push_back(0);
    if (const std::string D = Differs(Want, W.Marks); !D.empty()) Say(Road, "wrote " + D);
  }
  void Split() {
    const fs::path Parts = Dir_ / "split";
    fs::create_directories(Parts);
    const auto R = Qm({"split", F(), Parts.string()}, 600);
    if (Want() == 0 || Refused("split", R)) return;
    std::vector<fs::path> Files;
    for (const auto& E : fs::directory_iterator(Parts)) Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    if (static_cast<int>(Files.size()) != Want())
      return Say("split",
                 "wrote " + std::to_string(Files.size()) + " files where " + std::to_string(Want()) + " expected");
    for (int N : Sampled(Want_)) {
      const fs::path& Part = Files[static_cast<size_t>(N - 1)];
      if (const std::string Said = Complaint(Part); !Said.empty())
        Say("split", "file " + std::to_string(N) + ": " + Said);
      if (const std::string D = Differs({Want_[static_cast<size_t>(N - 1)]}, ReadWritten(Part).Marks); !D.empty())
        Say("split", "file " + std::to_string(N) + " holds " + D);
    }
  }
  // The program's page loader copies each page out; the row of those copies saved is the document.
  void Loader() {
    const fs::path Copies = Dir_ / "loaded";
    const auto R = Qm({"pagesource", "--out", Copies.string(), F()}, 600);
    Count("pagesource", R, "pages");
    if (R.exitCode != 0 || Want() == 0) return;
    std::vector<std::string> Row = {"saverow", "--temp", Dir_.string(), Out("saverow")};
    std::vector<std::string> Pages;
    for (const auto& E : fs::directory_iterator(Copies)) Pages.push_back(E.path().string());
    std::sort(Pages.begin(), Pages.end());
    Row.insert(Row.end(), Pages.begin(), Pages.end());
    Written("saverow", Qm(Row, 600), Out("saverow"));
  }
  // One run of facade calls: the pages selected in a shuffled order, a token drawn on each, the page
  // past the last asked for, the count asked before and after; then the document saved.
  void Calls() {
    std::vector<int> Order;
    if (Want() <= 40) {
      for (int N = 1; N <= Want(); ++N) Order.push_back(N);
    } else {
      Order = Sampled(Want_);
      for (int N = 7; N <= Want(); N += std::max(1, Want() / 12)) Order.push_back(N);
      std::sort(Order.begin(), Order.end());
      Order.erase(std::unique(Order.begin(), Order.end()), Order.end());
    }
    std::shuffle(Order.begin(), Order.end(), std::mt19937(static_cast<unsigned>(Want())));
    std::string Script = "GetPageCount\n";
    for (int N : Order)
      Script += "SelectPage " + std::to_string(N) + "\nDrawText 300 20 \"TOK" + std::to_string(N) + "\"\n";
    Script += "SelectPage " + std::to_string(Want() + 1) + "\nGetPageCount\n";
    qmtest::WriteFile(Dir_ / "calls.txt", Script);
    const auto R = qmtest::Run({"/bin/sh", "-c",
                                qmtest::QmTool() + " call --out '" + Out("call") + "' '" + F() + "' < '" +
                                    (Dir_ / "calls.txt").string() + "'"},
                               600);
    qmtest::JsonValue V;
    if (R.exitCode != 0 || !qmtest::ParseJson(R.out, V))
      return Say("call", "no answer (" + qmtest::roads::FirstLine(R.err) + ")");
    const auto& Calls = V["calls"].items;
    if (Calls.size() != 2 * Order.size() + 3) return Say("call", "answered " + std::to_string(Calls.size()) + " calls");
    for (size_t At : {size_t{0}, Calls.size() - 1})
      if (static_cast<int>(Calls[At]["result"].number) != Want())
        Say("call", "GetPageCount " + std::string(At == 0 ? "first" : "last") + " says " +
                        std::to_string(static_cast<int>(Calls[At]["result"].number)) + " where " +
                        std::to_string(Want()) + " expected");
    for (size_t I = 0; I < Order.size(); ++I)
      for (size_t At : {1 + 2 * I, 2 + 2 * I})
        if (Calls[At]["result"].number != 1)
          Say("call", Calls[At]["call"].text + " for page " + std::to_string(Order[I]) + " answers " +
                          std::to_string(static_cast<int>(Calls[At]["result"].number)));
    if (Want() > 0 && Calls[Calls.size() - 2]["result"].number == 1) Say("call", "selects a page past the last");
    if (Want() == 0) return;
    if (V["saved"].number != 1) return Say("call", "did not save (" + V["save_message"].text + ")");
    if (const std::string Said = Complaint(Out("call")); !Said.empty()) Say("call", Said);
    const TWrittenPages W = ReadWritten(Out("call"));
    if (const std::string D = Differs(Want_, W.Marks); !D.empty()) return Say("call", "saved " + D);
    std::set<int> Drawn(Order.begin(), Order.end());
    for (int N = 1; N <= Want(); ++N) {
      const std::vector<int> Expected = Drawn.count(N) != 0 ? std::vector<int>{N} : std::vector<int>{};
      if (W.Tokens[static_cast<size_t>(N - 1)] != Expected)
        Say("call", "page " + std::to_string(N) + " (PAGE " + std::to_string(Want_[static_cast<size_t>(N - 1)]) +
                        ") holds the tokens of " + Describe(W.Tokens[static_cast<size_t>(N - 1)]));
    }
  }

  fs::path File_;
  std::vector<int> Want_;
  fs::path Good_, Dir_;
  std::string Said_;
};

struct TShape {
  std::string Name;
  std::vector<TKid> Kids;
  std::optional<int64_t> RootCount;
  TIndex Index = TIndex::Whole;
  bool AllRoads = true;  // false: the roads that write a file per page are left out (a long tree)
};

std::vector<TShape> Shapes() {
  std::vector<TShape> S;
  const auto Add = [&S](std::string Name, std::vector<TKid> Kids, std::optional<int64_t> Count = {},
                        TIndex Index = TIndex::Whole) {
    S.push_back({std::move(Name), std::move(Kids), Count, Index});
  };
  Add("a lost page first", Join({Of(TKid::Lost, 1)}, Pages(2, 5)));
  Add("a lost page in the middle", Join(Join(Pages(1, 2), {Of(TKid::Lost, 3)}), Pages(4, 5)));
  Add("a lost page last", Join(Pages(1, 4), {Of(TKid::Lost, 5)}));
  Add("a lost page in a node below", {P(1), NodeOf({P(2), Of(TKid::Lost, 3), P(4)}), P(5)});
  Add("a lost page, the index broken", Join(Join(Pages(1, 2), {Of(TKid::Lost, 3)}), Pages(4, 5)), {}, TIndex::Broken);
  Add("a lost page, no trailer", Join(Join(Pages(1, 2), {Of(TKid::Lost, 3)}), Pages(4, 5)), {}, TIndex::NoTrailer);
  Add("an integer in Kids", Join(Join(Pages(1, 2), {Of(TKid::Number)}), Pages(3, 4)));
  Add("a string in Kids", Join(Join(Pages(1, 2), {Of(TKid::Text)}), Pages(3, 4)));
  Add("null in Kids", Join(Join(Pages(1, 2), {Of(TKid::Null)}), Pages(3, 4)));
  Add("a page listed twice", Join(Join(Pages(1, 2), {Of(TKid::Again, 2)}), Pages(3, 4)));
  Add("a loop to the root", {NodeOf(Join(Join(Pages(1, 2), {Of(TKid::Root)}), Pages(3, 4)))});
  Add("a loop to the node itself", {NodeOf(Join(Join(Pages(1, 2), {Of(TKid::Self)}), Pages(3, 4)))});
  Add("a page written directly in Kids", {P(1), Of(TKid::Direct, 2), P(3)});
  for (int64_t Count : {100, 0, -5}) Add("the root's Count " + std::to_string(Count), Pages(1, 4), Count);
  Add("a node's Count 100", {P(1), NodeOf(Pages(2, 3), 100), P(4)});
  Add("a Type Pages leaf", Join(Join(Pages(1, 2), {Of(TKid::PagesLeaf, 3)}), Pages(4, 5)));
  Add("Kids a dictionary", Join(Join(Pages(1, 2), {Of(TKid::KidsDictionary, 3)}), Pages(4, 5)));
  Add("a page's object defined twice, the index rebuilt", {P(1), Of(TKid::Twice, 2), P(3)}, {}, TIndex::Broken);
  for (int Depth : {30, 100, 1000}) Add("depth " + std::to_string(Depth), Chain(Depth));
  Add("300 pages, one lost", Long(300, 40, {150}));
  Add("300 pages, many lost", Long(300, 40, {1, 41, 77, 150, 151, 299, 300}));
  Add("1,200 pages, one lost", Long(1200, 40, {600}));
  Add("1,200 pages, many lost", Long(1200, 40, Every(97, 7, 1200)));
  Add("10,000 pages, one lost", Long(10000, 100, {5000}));
  Add("10,000 pages, many lost", Long(10000, 100, Every(331, 3, 10000)));
  for (TShape& Shape : S) Shape.AllRoads = WrittenCount(Shape.Kids) <= 1200;
  return S;
}

TEST(QmtoolPageTreeRoads, EveryRoadTakesTheSamePageNOfADamagedTree) {
  const std::vector<TShape> All = Shapes();
  std::vector<const TShape*> Chosen;
  // QM_PAGE_TREE_SHAPES=word,word runs the shapes whose names hold one of the words.
  const char* Only = std::getenv("QM_PAGE_TREE_SHAPES");
  for (const TShape& Shape : All) {
    bool Take = Only == nullptr || *Only == '\0';
    for (std::string Words = Only ? Only : ""; !Take && !Words.empty();) {
      const std::string Word = Words.substr(0, Words.find(','));
      Take = Shape.Name.find(Word) != std::string::npos;
      Words = Words.size() > Word.size() ? Words.substr(Word.size() + 1) : std::string();
    }
    if (Take) Chosen.push_back(&Shape);
  }
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  std::vector<std::string> Found(Chosen.size());
  qmtest::ForEachInParallel(Chosen.size(), [&](size_t I) {
    const TShape& Shape = *Chosen[I];
    const fs::path File = Dir / ("tree-" + std::to_string(I) + ".pdf");
    qmtest::WriteFile(File, TTreeFile().Pdf(Shape.Kids, Shape.RootCount, Shape.Index));
    std::vector<int> Want;
    KeptPages(Shape.Kids, 1, Want);
    const fs::path Work = Dir / ("run-" + std::to_string(I));
    Found[I] = TRoads(File, Want, Good, Work).Run(Shape.AllRoads);
    fs::remove_all(Work);
  });
  for (size_t I = 0; I < Chosen.size(); ++I) EXPECT_EQ(Found[I], "") << Chosen[I]->Name << ":\n" << Found[I];
}

// ---- object numbers near the highest there is

// A file of objects numbered as given (any numbers, the highest 2147483647 too): its table has a
// subsection per run of numbers.
std::string SparsePdf(std::vector<std::pair<int32_t, std::string>> Objects, const std::string& TrailerExtra) {
  std::sort(Objects.begin(), Objects.end());
  std::string Pdf = "%PDF-1.7\n";
  std::vector<std::pair<int32_t, size_t>> At;
  for (const auto& [Number, Body] : Objects) {
    At.push_back({Number, Pdf.size()});
    Pdf += std::to_string(Number) + " 0 obj\n" + Body + "\nendobj\n";
  }
  const size_t Xref = Pdf.size();
  Pdf += "xref\n0 1\n0000000000 65535 f \n";
  for (size_t I = 0; I < At.size();) {
    size_t J = I;
    while (J + 1 < At.size() && At[J + 1].first == At[J].first + 1) ++J;
    Pdf += std::to_string(At[I].first) + " " + std::to_string(J - I + 1) + "\n";
    for (; I <= J; ++I) {
      char Row[24];
      std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", At[I].second);
      Pdf += Row;
    }
  }
  // One past the highest number, where that is a number a file may hold.
  const int64_t Size = std::min<int64_t>(int64_t(At.back().first) + 1, 2147483647);
  return Pdf + "trailer\n<< /Size " + std::to_string(Size) + " /Root 1 0 R" + TrailerExtra + " >>\nstartxref\n" +
         std::to_string(Xref) + "\n%%EOF\n";
}

// Pages 1, 2, 2 again and 3 (page k is 600 + k wide and says "PAGE k") in objects 1 to 15, and
// objects at the numbers Far (the first of them the file's Info) and at 4 .. Below.
std::string NearTheTop(const std::vector<int32_t>& Far, int32_t Below, bool NoTrailer) {
  std::vector<std::pair<int32_t, std::string>> Objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [10 0 R 12 0 R 12 0 R 14 0 R] /Count 4 >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  for (int32_t Mark = 1; Mark <= 3; ++Mark) {
    const int32_t Page = 8 + 2 * Mark;
    const std::string Text = "BT /F1 12 Tf 10 10 Td (PAGE " + std::to_string(Mark) + ") Tj ET";
    Objects.push_back({Page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(600 + Mark) +
                                 " 40] /Contents " + std::to_string(Page + 1) +
                                 " 0 R /Resources << /Font << /F1 3 0 R >> >> >>"});
    Objects.push_back({Page + 1, "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream"});
  }
  for (int32_t Number = 4; Number <= Below; ++Number)
    if (Number < 10 || Number > 15) Objects.push_back({Number, "(filler)"});
  for (size_t I = 0; I < Far.size(); ++I) Objects.push_back({Far[I], I == 0 ? "<< /Title (near the top) >>" : "(far)"});
  std::string Pdf = SparsePdf(Objects, " /Info " + std::to_string(Far.front()) + " 0 R");
  if (NoTrailer) Pdf = Pdf.substr(0, Pdf.rfind("xref\n")) + "%%EOF\n";
  return Pdf;
}

// The pages of a written file as pdftotext reads them (ReadWritten); where poppler takes no file
// that holds such numbers, as it reads qpdf's copy of the file, numbered from 1.
TWrittenPages ReadRenumbered(const fs::path& File) {
  TWrittenPages W = ReadWritten(File);
  if (W.Read) return W;
  const fs::path Copy = File.parent_path() / (File.stem().string() + "-renumbered.pdf");
  const auto R = qmtest::Run({"qpdf", File.string(), Copy.string()}, 120);
  return R.exitCode == 0 || R.exitCode == 3 ? ReadWritten(Copy) : W;
}

// What qpdf --check finds wrong with a written file. A file that holds object 2147483647 has no
// Size a reader takes (one past it is no integer a file may hold): where the input held that object
// and a writer keeps its numbers, qpdf's two warnings about that are all it may say.
std::string CheckedWritten(const fs::path& File, bool InputHeldTop) {
  const std::optional<qmtest::RunResult> R = qmtest::QpdfCheck(File, "", 120);
  if (!R || R->exitCode == 0) return std::string();
  const std::string All = R->out + R->err;
  if (R->exitCode == 3 && InputHeldTop) {
    bool Other = false;
    std::istringstream Lines(All);
    for (std::string Line; std::getline(Lines, Line);)
      if (Line.rfind("WARNING: ", 0) == 0 && Line.find("requested value of integer is too big") == std::string::npos &&
          Line.find("reported number of objects (2147483647) is not one plus the highest object number "
                    "(2147483647)") == std::string::npos)
        Other = true;
    if (!Other) return std::string();
  }
  return "qpdf --check exit " + std::to_string(R->exitCode) + ": " + All;
}

TEST(QmtoolPageTreeRoads, APageListedTwiceGetsANumberWhereTheFileUsesTheHighest) {
  for (const char* Tool : {"qpdf", "pdftotext"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  constexpr int32_t kTop = 2147483647;
  struct TCase {
    const char* Name;
    std::vector<int32_t> Far;
    int32_t Below;
    bool NoTrailer;
  } Cases[] = {
      {"2147483647 used, numbers free from 4", {kTop}, 3, false},
      {"2147483646 used, 2147483647 free", {kTop - 1}, 3, false},
      {"2147483646 and 2147483647 used", {kTop - 1, kTop}, 3, false},
      {"2147483647 used, a free number only past 1 .. 20", {kTop}, 20, false},
      {"2147483647 used, no index", {kTop}, 3, true},
      {"2147483644 used: a merge needs the highest", {kTop - 3}, 3, false},
  };
  const std::vector<int> Want = {1, 2, 2, 3};
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  std::vector<std::string> Found(std::size(Cases));
  qmtest::ForEachInParallel(std::size(Cases), [&](size_t I) {
    const TCase& C = Cases[I];
    const fs::path Work = Dir / ("top-" + std::to_string(I));
    fs::create_directories(Work / "split");
    const fs::path File = Work / "in.pdf";
    qmtest::WriteFile(File, NearTheTop(C.Far, C.Below, C.NoTrailer));
    std::string& Said = Found[I];
    const auto Out = [&](const std::string& Road) { return (Work / (Road + ".pdf")).string(); };
    // A refusal says why; a sanitizer's report is no refusal.
    const auto Refused = [](const qmtest::RunResult& R, const std::string& Why) {
      return R.exitCode == 1 && R.err.find("Sanitizer") == std::string::npos && R.err.find(Why) != std::string::npos;
    };
    const auto Ran = [&](const std::string& Road, const qmtest::RunResult& R) {
      if (R.exitCode == 0) return true;
      Said += "  " + Road + ": exit " + std::to_string(R.exitCode) + " (" + qmtest::roads::FirstLine(R.err) + ")\n";
      return false;
    };
    const auto Holds = [&](const std::string& Road, const fs::path& Written, const std::vector<int>& Marks) {
      const bool HeldTop = std::find(C.Far.begin(), C.Far.end(), kTop) != C.Far.end();
      if (const std::string Q = CheckedWritten(Written, HeldTop); !Q.empty()) Said += "  " + Road + ": " + Q + "\n";
      const TWrittenPages W = ReadRenumbered(Written);
      if (!W.Read) Said += "  " + Road + ": neither poppler nor qpdf reads what it wrote\n";
      if (const std::string D = Differs(Marks, W.Marks); W.Read && !D.empty())
        Said += "  " + Road + ": wrote " + D + "\n";
    };
    if (Ran("extract", Qm({"extract", File.string(), "1-4", Out("extract")}))) Holds("extract", Out("extract"), Want);
    for (const char* Writer : {"save", "cossave", "modelsave"})
      if (Ran(Writer, Qm({Writer, File.string(), Out(Writer)}))) Holds(Writer, Out(Writer), Want);
    // An update numbers its objects after the file's, or says there is no number left.
    const auto Update = Qm({"cossave", "--incremental", File.string(), Out("update")});
    if (Update.exitCode == 0)
      Holds("cossave --incremental", Out("update"), Want);
    else if (!Refused(Update, "object number"))
      Ran("cossave --incremental", Update);
    if (Ran("split", Qm({"split", File.string(), (Work / "split").string()})))
      for (size_t N = 1; N <= Want.size(); ++N) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "page-%05zu.pdf", N);
        Holds("split " + std::to_string(N), Work / "split" / Name, {Want[N - 1]});
      }
    if (Ran("pagesource", Qm({"pagesource", "--out", (Work / "loaded").string(), File.string()}))) {
      std::vector<std::string> Row = {"saverow", "--temp", Work.string(), Out("saverow")};
      for (size_t N = 1; N <= Want.size(); ++N) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "page-%05zu.pdf", N);
        Row.push_back((Work / "loaded" / Name).string());
      }
      if (Ran("saverow", Qm(Row))) Holds("saverow", Out("saverow"), Want);
    }
    const auto Model = Qm({"model", File.string()});
    qmtest::JsonValue V;
    if (Ran("model", Model) && qmtest::ParseJson(Model.out, V))
      if (const std::string D = Differs(Want, MarksOfWidths(V["pages"])); !D.empty()) Said += "  model: " + D + "\n";
    // The two files' numbers together would reach the highest: refused with the reason, either way.
    for (const bool First : {true, false}) {
      const auto Merged =
          Qm({"merge", First ? File.string() : Good.string(), First ? Good.string() : File.string(), Out("merge")});
      if (!Refused(Merged, "together pass the highest number a file may use"))
        Said += std::string("  merge ") + (First ? "before" : "after") + " a good file: exit " +
                std::to_string(Merged.exitCode) + " (" + qmtest::roads::FirstLine(Merged.err) + ")\n";
    }
    // The pages drawn on one by one: each token lands on its own page.
    qmtest::WriteFile(Work / "calls.txt",
                      "SelectPage 2\nDrawText 300 20 \"TOK2\"\nSelectPage 3\nDrawText 300 20 \"TOK3\"\n");
    const auto Calls = qmtest::Run({"/bin/sh", "-c",
                                    qmtest::QmTool() + " call --out '" + Out("call") + "' '" + File.string() + "' < '" +
                                        (Work / "calls.txt").string() + "'"});
    if (Ran("call", Calls)) {
      Holds("call", Out("call"), Want);
      if (const TWrittenPages W = ReadRenumbered(Out("call"));
          W.Read && W.Tokens != std::vector<std::vector<int>>{{}, {2}, {3}, {}})
        Said += "  call: the tokens drawn on pages 2 and 3 landed elsewhere\n";
    }
  });
  for (size_t I = 0; I < std::size(Cases); ++I) EXPECT_EQ(Found[I], "") << Cases[I].Name << ":\n" << Found[I];
}

}  // namespace
