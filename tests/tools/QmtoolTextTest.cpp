// qmtool text: the blocks' words against pdftotext -bbox-layout on corpus pages. A word of
// pdftotext's is found when one of ours has the same text, starts within 1 pt of it and has its
// middle line inside its box (words split at blanks, no-break spaces included); our share of found words must be at
// least that of mutool's structured text (its characters split into words at spaces) on the same pages in the same run.
// The long manuals are sampled (a few pages each; QM_FULL_CORPUS takes more).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::JsonParser;
using qmtest::JsonValue;

// Reduces the output of three tools to words with positions and counts how many reference words
// each of two contenders has. PopplerWords gives the reference as TBox, MutoolWords and OurWords
// give TWord, and Found pairs the two kinds by text and place. Each side's text goes through
// Spelt, because Found looks words up by equal strings. One test checks options and exit codes on
// a small page it writes itself; the other sums the counts over corpus pages and compares the two
// shares.
struct TWord {
  std::string Text;  // UTF-8, ligatures spelt out
  // X is the word's left edge. Y grows downwards and is the baseline for mutool's words but the
  // middle height for ours; either only has to fall between a box's YMin and YMax.
  double X = 0, Y = 0;
};
// A reference word. Its right edge is not kept, since matching looks at the start and the height
// only.
struct TBox {
  std::string Text;
  double XMin = 0, YMin = 0, YMax = 0;
};

// The Latin ligatures as their letters, so that a tool that spells them out and one that keeps them agree.
std::string Spelt(const std::string& Utf8) {
  // Each of these ligatures is three bytes in UTF-8, which is the length the loop below replaces.
  static const std::pair<const char*, const char*> kLigatures[] = {{"\xEF\xAC\x80", "ff"},
                                                                   {"\xEF\xAC\x81", "fi"},
                                                                   {"\xEF\xAC\x82", "fl"},
                                                                   {"\xEF\xAC\x83", "ffi"},
                                                                   {"\xEF\xAC\x84", "ffl"}};
  std::string r = Utf8;
  // The search can restart at the beginning each time because the plain letters put in never
  // contain a ligature, so each round leaves one fewer.
  for (const auto& [from, to] : kLigatures)
    for (size_t at; (at = r.find(from)) != std::string::npos;) r.replace(at, 3, to);
  return r;
}

// The blank before Name keeps a short name such as x from matching the tail of a longer one. A
// missing attribute gives an empty string, which atof turns into 0.
std::string Attribute(const std::string& Tag, const std::string& Name) {
  const size_t at = Tag.find(" " + Name + "=\"");
  if (at == std::string::npos) return {};
  // The 3 covers the blank, the equals sign and the opening quote: for xMin found at 5, the value
  // starts at 5 + 4 + 3 = 12.
  const size_t start = at + Name.size() + 3;
  return Tag.substr(start, Tag.find('"', start) - start);
}

std::string Unescaped(std::string S) {
  static const std::pair<const char*, const char*> kEntities[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                                  {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  // The ampersand entity comes last and the search moves on past each replacement, so nothing is
  // unescaped twice: "&amp;lt;" ends as "&lt;", not as "<".
  for (const auto& [from, to] : kEntities)
    for (size_t at = 0; (at = S.find(from, at)) != std::string::npos; at += std::string(to).size())
      S.replace(at, std::string(from).size(), to);
  return S;
}

// The words of pdftotext -bbox-layout.
std::vector<TBox> PopplerWords(const std::string& Html) {
  std::vector<TBox> r;
  for (size_t at = 0; (at = Html.find("<word ", at)) != std::string::npos;) {
    const size_t close = Html.find('>', at), end = Html.find("</word>", at);
    // Output cut off inside a word ends the scan; the words read so far are kept.
    if (close == std::string::npos || end == std::string::npos) break;
    const std::string tag = Html.substr(at, close - at);
    r.push_back({Spelt(Unescaped(Html.substr(close + 1, end - close - 1))), std::atof(Attribute(tag, "xMin").c_str()),
                 std::atof(Attribute(tag, "yMin").c_str()), std::atof(Attribute(tag, "yMax").c_str())});
    at = end;
  }
  return r;
}

// mutool's characters, line by line, split into words at spaces; y is the baseline.
std::vector<TWord> MutoolWords(const std::string& Xml) {
  std::vector<TWord> r;
  TWord w;
  bool open = false;
  // Closes the current word, if there is one, and clears it for the next. Calling it twice in a
  // row adds nothing, so line tags and blanks can both call it freely.
  auto finish = [&] {
    if (open && !w.Text.empty()) r.push_back({Spelt(w.Text), w.X, w.Y});
    open = false;
    w = {};
  };
  for (size_t at = 0; (at = Xml.find('<', at)) != std::string::npos; ++at) {
    // Both the start and the end of a line close the word, so no word runs over from one line to
    // the next.
    if (Xml.compare(at, 6, "<line ") == 0 || Xml.compare(at, 7, "</line>") == 0) {
      finish();
      continue;
    }
    if (Xml.compare(at, 6, "<char ") != 0) continue;
    const std::string tag = Xml.substr(at, Xml.find('>', at) - at);
    const std::string c = Unescaped(Attribute(tag, "c"));
    if (c == " " || c == "\u00A0" || c.empty()) {
      finish();
      continue;
    }
    // The first character fixes the word's place; later ones only add their text.
    if (!open) {
      open = true;
      w.X = std::atof(Attribute(tag, "x").c_str());
      w.Y = std::atof(Attribute(tag, "y").c_str());
    }
    w.Text += c;
  }
  // Keeps a last word that no closing line tag followed.
  finish();
  return r;
}

bool IsBlank(char16_t C) { return C == u' ' || C == u'\u00A0'; }

// Our blocks split into words at spaces, in pdftotext's frame: from the top-left of the crop box.
// Pieces that touch on one line (a word whose letters change font or colour spans blocks) are
// joined, as a reader of the page sees one word.
std::vector<TWord> OurWords(const JsonValue& Blocks, double X1, double Y2) {
  struct TPiece {
    std::u16string Text;
    double X, XEnd, YLow, YHigh, Em;
    bool Joined = false;
  };
  std::vector<TPiece> pieces;
  for (const JsonValue& b : Blocks.items) {
    const std::u16string text = platform::Utf8ToUtf16(b["text"].text);
    const JsonValue& pos = b["positions"];
    const double ya = b["start"][1].number, yb = b["topleft"][1].number;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && IsBlank(text[i])) ++i;
      // Positions are indexed by UTF-16 unit, as the text is. "Hello  World" gives the pieces 0 to
      // 5 and 7 to 12: the first ends where the blank at 5 starts, the second, having nothing
      // after it, at the block's own end.
      const size_t first = i;
      while (i < text.size() && !IsBlank(text[i])) ++i;
      // Only blanks were left, so there is no further piece.
      if (i == first) break;
      pieces.push_back({text.substr(first, i - first), pos[first].number,
                        i < text.size() ? pos[i].number : b["end"][0].number, std::min(ya, yb), std::max(ya, yb),
                        b["em"].number});
    }
  }
  // Joining extends a piece only at its right end, so the leftmost piece of a word has to come
  // first.
  std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) { return a.X < b.X; });
  std::vector<TWord> r;
  for (TPiece& p : pieces) {
    if (p.Joined) continue;
    // Each join moves XEnd, which may bring another piece within reach, so the scan starts again
    // until one pass joins nothing. It ends because each further pass has taken one more piece.
    for (bool more = true; more;) {
      more = false;
      for (TPiece& q : pieces) {
        if (&q == &p || q.Joined) continue;
        // Negative when the pieces lie on separate lines, which rules out a join.
        const double overlap = std::min(p.YHigh, q.YHigh) - std::max(p.YLow, q.YLow);
        // The smaller size sets both limits. With ems of 10 and 12 the gap must be under 1.5; with
        // heights of 10 and 6 the overlap must be above 3.
        if (std::abs(q.X - p.XEnd) < 0.15 * std::min(p.Em, q.Em) &&
            overlap > 0.5 * std::min(p.YHigh - p.YLow, q.YHigh - q.YLow)) {
          p.Text += q.Text;
          p.XEnd = q.XEnd;
          q.Joined = more = true;
          break;
        }
      }
    }
    // PDF heights grow upwards, so the middle is taken from the crop box's top: with Y2 at 792 and
    // a piece from 700 to 710, Y is 87. A joined word keeps the height of its first piece.
    r.push_back({Spelt(platform::Utf16ToUtf8(p.Text)), p.X - X1, Y2 - (p.YLow + p.YHigh) / 2});
  }
  return r;
}

size_t Found(const std::vector<TBox>& Reference, const std::vector<TWord>& Words) {
  // Holds pointers into Words, which must stay unchanged while the map is in use.
  std::multimap<std::string, const TWord*> byText;
  for (const TWord& w : Words) byText.emplace(w.Text, &w);
  size_t found = 0;
  // Counts a box once at most, however many words fit it. Words without a box cost nothing: this
  // measures what was found, not what was added.
  for (const TBox& box : Reference) {
    auto [first, last] = byText.equal_range(box.Text);
    for (auto it = first; it != last; ++it)
      if (std::abs(it->second->X - box.XMin) <= 1 && it->second->Y >= box.YMin && it->second->Y <= box.YMax) {
        ++found;
        break;
      }
  }
  return found;
}

TEST(QmtoolText, OptionsAndExitCodes) {
  qmtest::TempDir dir;
  const std::string file = (dir / "page.pdf").string();
  qmtest::WriteFile(file, rendertest::PageFile("BT /F1 10 Tf 20 100 Td 1 0 0 rg (Hello  World) Tj ET",
                                               "/Resources << /Font << /F1 5 0 R >> >>",
                                               {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}));
  const qmtest::RunResult plain = qmtest::Qm({"text", file, "1"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  JsonValue json;
  ASSERT_TRUE(JsonParser(plain.out).Parse(json)) << plain.out;
  ASSERT_EQ(json["blocks"].items.size(), 1u);
  const JsonValue& b = json["blocks"][0];
  EXPECT_EQ(b["text"].text, "Hello  World");
  EXPECT_EQ(b["color"].text, "#FF0000");
  EXPECT_EQ(b["font"].text, "Arial");  // the installed face that stands in
  EXPECT_EQ(b["start"][0].number, 20);
  // One position for each character, both blanks included: 5 + 2 + 5.
  EXPECT_EQ(b["positions"].items.size(), 12u);
  EXPECT_EQ(b["em"].number, 10);
  const qmtest::RunResult split = qmtest::Qm({"text", "--split-double-space", file, "1"});
  JsonValue splitJson;
  ASSERT_TRUE(JsonParser(split.out).Parse(splitJson)) << split.out;
  EXPECT_EQ(splitJson["blocks"].items.size(), 2u);
  // A page past the last gives 1; a missing page argument or a missing file gives 2.
  EXPECT_EQ(qmtest::Qm({"text", file, "2"}).exitCode, 1);
  EXPECT_EQ(qmtest::Qm({"text", file}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"text", (dir / "none.pdf").string(), "1"}).exitCode, 2);
}

TEST(QmtoolText, WordsMatchPdftotextAtLeastAsOftenAsMutool) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("the corpus is absent");
  for (const char* tool : {"pdftotext", "pdfinfo", "mutool"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  struct TPage {
    std::string File;
    int Page;
  };
  std::vector<TPage> pages;
  const int perManual = qmtest::FullCorpusRun() ? 12 : 3;
  for (const auto& f : qmtest::CorpusFiles("pdf/real", ".pdf")) {
    const qmtest::RunResult info = qmtest::RunCached({"pdfinfo", f.string()}, 60);
    const size_t at = info.out.find("Pages:");
    // Without a page count in pdfinfo's answer the manual counts as having 0 pages.
    const int count = at == std::string::npos ? 0 : std::atoi(info.out.c_str() + at + 6);
    for (int p : qmtest::SamplePages(count, perManual)) pages.push_back({f.string(), p});
  }
  for (const char* f : {"fonts/opf-text_only_fontsNotEmbedded.pdf", "fonts/opf-text_only_fontsEmbeddedSubset.pdf",
                        "fonts/pdfjs-Type3WordSpacing.pdf", "fonts/pdfjs-cid_cff.pdf", "fonts/pdfjs-franz.pdf",
                        "fonts/pdfjs-simpletype3font.pdf", "fonts/pdfjs-issue5564_reduced.pdf"})
    if (std::filesystem::exists(qmtest::Corpus(std::string("pdf/") + f)))
      pages.push_back({qmtest::Corpus(std::string("pdf/") + f), 1});
  ASSERT_FALSE(pages.empty());

  size_t total = 0, ours = 0, mutool = 0, compared = 0;
  std::string report;
  for (const TPage& p : pages) {
    const std::string n = std::to_string(p.Page);
    const qmtest::RunResult box = qmtest::RunCached({"pdfinfo", "-f", n, "-l", n, "-box", p.File}, 60);
    const qmtest::RunResult ref = qmtest::RunCached({"pdftotext", "-f", n, "-l", n, "-bbox-layout", p.File, "-"}, 60);
    const qmtest::RunResult peer = qmtest::RunCached({"mutool", "draw", "-q", "-F", "stext", "-o", "-", p.File, n}, 60);
    // A page that one of the other tools fails on is left out for both contenders. Our own failure
    // is not excused: it fails the test below.
    if (box.exitCode != 0 || ref.exitCode != 0 || peer.exitCode != 0) continue;  // no reference
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int rot = 0;
    const size_t crop = box.out.find("CropBox:"), rotAt = box.out.find("rot:");
    if (crop == std::string::npos ||
        std::sscanf(box.out.c_str() + crop + 8, "%lf %lf %lf %lf", &x1, &y1, &x2, &y2) != 4)
      continue;
    if (rotAt != std::string::npos) rot = std::atoi(box.out.c_str() + rotAt + 4);
    if (rot % 360 != 0) continue;  // the frames differ by the turn
    const qmtest::RunResult our = qmtest::Qm({"text", p.File, n});
    ASSERT_EQ(our.exitCode, 0) << p.File << " page " << n << ": " << our.err;
    JsonValue json;
    ASSERT_TRUE(JsonParser(our.out).Parse(json)) << p.File << " page " << n;
    const std::vector<TBox> reference = PopplerWords(ref.out);
    // Only the left and top edges of the crop box are needed to move our words into the reference
    // frame.
    const size_t o = Found(reference, OurWords(json["blocks"], x1, y2));
    const size_t m = Found(reference, MutoolWords(peer.out));
    total += reference.size();
    ours += o;
    mutool += m;
    ++compared;
    if (o < m)
      report += "\n  " + p.File + " page " + n + ": " + std::to_string(o) + " vs mutool " + std::to_string(m) + " of " +
                std::to_string(reference.size());
  }
  // Also keeps the divisions below from a zero total, and the test from passing on next to
  // nothing.
  ASSERT_GT(total, 1000u) << "too few words compared";
  // Both shares are of the same pooled total, so a page where mutool finds more can be offset by
  // others; the report lists such pages only to explain a failure.
  const double ourShare = double(ours) / double(total), mutoolShare = double(mutool) / double(total);
  std::printf("text words found on %zu pages: ours %s, mutool %s of %zu (ratio %.3f)\n", compared,
              qmtest::Percent(ourShare).c_str(), qmtest::Percent(mutoolShare).c_str(), total,
              mutoolShare > 0 ? ourShare / mutoolShare : 0.0);
  EXPECT_GE(ourShare, mutoolShare) << "pages where mutool found more:" << report;
}

}  // namespace
