/*
 * Splits content stream text into tokens and counts how its q and Q operators balance, checking
 * both against tables of small texts. The lexer is loaded with a whole text and asked for tokens
 * until it gives an empty one. The balance is instead fed in pieces, with EndStream after each
 * stream and End after the last, before its levels are read. Those levels then decide how many
 * saves and restores must go around the content, or whether it has to go into a form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfbase/content/ContentLexer.h"

namespace pdfbase {
namespace {

// An empty token is the end mark, so the loop needs no other test. The views are copied into
// strings, which lets the list outlive the lexer.
std::vector<std::string> Tokens(const std::string& text) {
  TPDFContentLexer lexer;
  lexer.Load(text);
  std::vector<std::string> out;
  for (std::string_view t = lexer.NextToken(); !t.empty(); t = lexer.NextToken()) out.emplace_back(t);
  return out;
}

TEST(ContentLexerTest, TokenTable) {
  // A dictionary comes out as one token with everything nested in it, while the brackets of an
  // array are tokens of their own. A string or dictionary left open runs to the end of the text.
  // An opening bracket as the very last byte gives no token, so "f(" yields just "f".
  const struct {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {"q", {"q"}},
      {"  \n", {}},
      {"0 0 m 10 0 l\nS", {"0", "0", "m", "10", "0", "l", "S"}},
      {"(abc)'", {"(abc)", "'"}},
      {"(a(b)c\\)d)Tj", {"(a(b)c\\)d)", "Tj"}},
      {"(unterminated", {"(unterminated"}},
      {"<414243>Tj", {"<414243>", "Tj"}},
      {"/F1 12 Tf", {"/F1", "12", "Tf"}},
      {"/Name/Other", {"/Name", "/Other"}},
      {"[(a)-5(b)]TJ", {"[", "(a)", "-5", "(b)", "]", "TJ"}},
      {"/P <</MCID 0>>BDC", {"/P", "<</MCID 0>>", "BDC"}},
      {"/P <</A <</B 1>> /C (>>) /D <4142>>>BDC", {"/P", "<</A <</B 1>> /C (>>) /D <4142>>>", "BDC"}},
      {"/P <</A 1", {"/P", "<</A 1"}},
      {"% only a comment", {}},
      {"1 % a comment with f\n2 %another\r3", {"1", "2", "3"}},
      {"1%comment\n2", {"1", "2"}},
      {"(a % not a comment) Tj", {"(a % not a comment)", "Tj"}},
      {"f(", {"f"}},
      {"f[", {"f"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(ContentLexerTest, InlineImageData) {
  const std::string text = "/W 1 ID \x01\x02EI\x03 EI Q";
  TPDFContentLexer lexer;
  lexer.Load(text);
  // ID has to be consumed first, because the skip starts from the lexer's place right after it.
  while (lexer.NextToken() != "ID") {
  }
  lexer.SkipInlineImageData();
  EXPECT_EQ(lexer.NextToken(), "Q");
  // Loading again restarts the same lexer. With no EI to find, the skip uses up the rest of the
  // text and the next token is empty.
  lexer.Load("ID no end");
  lexer.NextToken();
  lexer.SkipInlineImageData();
  EXPECT_EQ(lexer.NextToken(), "");
}

// A page's streams counted whole, and in pieces split at every place (bytes, or a token cut in
// two), as a stream is counted while it is decoded: the same levels and the same end either way.
TEST(ContentLexerTest, GraphicsStateBalanceOfStreamsInAnyPieces) {
  // Levels count from 0 at the start of the content. For "Q q q q" they run -1, 0, 1, 2: the
  // deficit is 1 (how far they fall below the start), the highest is 2, and 3 saves are open at
  // the end, counted from the lowest level. closed is false when a string, array, dictionary or
  // inline image is still unfinished.
  struct TCase {
    std::vector<std::string> streams;
    int64_t deficit, open, highest;
    bool closed;
  } cases[] = {
      {{"q q Q"}, 0, 1, 2, true},
      {{"Q Q 1 0 0 1 5 5 cm"}, 2, 0, 0, true},
      {{"q 1 0 0 1 5 5 cm", "Q 2 0 0 2 0 0 cm"}, 0, 0, 1, true},
      {{"Q q q q"}, 1, 3, 2, true},
      {{"BT (q Q) Tj (a\\) Q) Tj ET"}, 0, 0, 0, true},
      {{"[(a) Q Q] TJ Q"}, 1, 0, 0, true},
      {{"/P <</A (Q) /B <</C [Q]>> /D <51>>> BDC Q EMC"}, 1, 0, 0, true},
      {{"BI /W 1 /H 1 Q ID Q\nEIQ EI Q"}, 1, 0, 0, true},
      {{"ID Q EI"}, 1, 0, 0, true},
      {{"% q\nQ %Q"}, 1, 0, 0, true},
      {{"'Q xQ Q'"}, 1, 0, 0, true},
      {{"q(", "Q)", "Q"}, 0, 0, 1, true},
      {{"q [", "Q", "] Q"}, 0, 0, 1, true},
      {{"0 0 m (a"}, 0, 0, 0, false},
      {{"(a\\"}, 0, 0, 0, false},
      {{"/P << /A 1"}, 0, 0, 0, false},
      {{"<41"}, 0, 0, 0, false},
      {{"[1 2"}, 0, 0, 0, false},
      {{"BI /W 1"}, 0, 0, 0, false},
      {{"BI /W 1 ID xyz"}, 0, 0, 0, false},
      {{"BI /W 1 ID xyz EI"}, 0, 0, 0, true},
      {{"Q % the end"}, 1, 0, 0, true},
  };
  const auto Expect = [](const TCase& c, TGraphicsStateBalance& b, const std::string& how) {
    EXPECT_EQ(b.End(), c.closed) << how;
    EXPECT_EQ(b.Deficit(), c.deficit) << how;
    EXPECT_EQ(b.Open(), c.open) << how;
    EXPECT_EQ(b.Highest(), c.highest) << how;
  };
  for (const auto& c : cases) {
    std::string all;
    for (const std::string& s : c.streams) all += s + "|";
    TGraphicsStateBalance whole;
    for (const std::string& s : c.streams) {
      whole.Add(s);
      whole.EndStream();
    }
    Expect(c, whole, all + " whole");
    TGraphicsStateBalance bytes;
    for (const std::string& s : c.streams) {
      // The view points at the loop's own variable, so Add has to keep a copy of any byte it needs
      // later.
      for (char ch : s) bytes.Add(std::string_view(&ch, 1));
      bytes.EndStream();
    }
    Expect(c, bytes, all + " byte by byte");
    for (size_t cut = 1; cut < c.streams[0].size(); ++cut) {
      TGraphicsStateBalance two;
      two.Add(std::string_view(c.streams[0]).substr(0, cut));
      two.Add(std::string_view(c.streams[0]).substr(cut));
      two.EndStream();
      for (size_t i = 1; i < c.streams.size(); ++i) {
        two.Add(c.streams[i]);
        two.EndStream();
      }
      Expect(c, two, all + " cut at " + std::to_string(cut));
    }
  }
}

// A token that runs on over many pieces (a long string) is read whole once it ends.
TEST(ContentLexerTest, GraphicsStateBalanceOfALongTokenInSmallPieces) {
  // The string grows to a million bytes. Scanning it again from its start at each of the 10000
  // pieces would touch about five billion bytes.
  TGraphicsStateBalance b;
  b.Add("q (");
  const std::string piece(100, 'Q');
  for (int i = 0; i < 10000; ++i) b.Add(piece);
  b.Add(") Q Q 1 0 0 1 5 5 cm");
  b.EndStream();
  EXPECT_TRUE(b.End());
  EXPECT_EQ(b.Deficit(), 1);
  EXPECT_EQ(b.Highest(), 1);
}

// The wrap of counted content: saves and restores while the wrapped content nests no deeper than a
// reader keeps saves and leaves nothing open, else a form; never more than that many of either.
TEST(ContentLexerTest, WrapWithinTheSavesAReaderKeeps) {
  // Saves is the deficit plus 1 and Restores the open count plus 1, so "Q q q q" needs 2 and 4.
  // Its deepest point is 2 saves plus a highest level of 2, which fits a limit of 4 but not 3. A
  // form carries zero for both. Content that changes no level keeps its single pair even at a
  // limit of 0.
  const struct {
    std::string content;
    int64_t most;
    TContentWrap wrap;
  } cases[] = {
      {"", 4096, {false, 1, 1}},
      {"0 0 m 1 1 l S", 4096, {false, 1, 1}},
      {"Q Q 1 0 0 1 5 5 cm", 4096, {false, 3, 1}},
      {"q q", 4096, {false, 1, 3}},
      {"Q q q q", 4, {false, 2, 4}},
      {"Q q q q", 3, {true, 0, 0}},
      {"q q q", 3, {true, 0, 0}},
      {"q q", 3, {false, 1, 3}},
      {"Q Q Q", 3, {true, 0, 0}},
      {"Q Q", 3, {false, 3, 1}},
      {"(open", 4096, {true, 0, 0}},
      {"BI /W 1 ID data", 4096, {true, 0, 0}},
      {"Q", 0, {true, 0, 0}},
      {"", 0, {false, 1, 1}},
  };
  for (const auto& c : cases) {
    TGraphicsStateBalance b;
    b.Add(c.content);
    b.EndStream();
    b.End();
    const TContentWrap w = b.WrapWithin(c.most);
    EXPECT_EQ(w.InForm, c.wrap.InForm) << c.content << " within " << c.most;
    EXPECT_EQ(w.Saves, c.wrap.Saves) << c.content << " within " << c.most;
    EXPECT_EQ(w.Restores, c.wrap.Restores) << c.content << " within " << c.most;
  }
}

// However many restores the content holds, the wrap stays within the saves a reader keeps.
TEST(ContentLexerTest, WrapOfManySurplusRestoresIsAForm) {
  // The wrap needs 100000 + 1 saves, so 100001 is the smallest limit that still avoids a form.
  std::string content;
  for (int i = 0; i < 100000; ++i) content += "Q ";
  content += "1 0 0 1 150 150 cm";
  TGraphicsStateBalance b;
  b.Add(content);
  b.EndStream();
  ASSERT_TRUE(b.End());
  EXPECT_EQ(b.Deficit(), 100000);
  EXPECT_TRUE(b.WrapWithin(4096).InForm);
  EXPECT_FALSE(b.WrapWithin(100001).InForm);
  EXPECT_EQ(b.WrapWithin(100001).Saves, 100001);
}

}  // namespace
}  // namespace pdfbase
