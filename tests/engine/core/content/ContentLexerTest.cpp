/*
 * Checks how TPDFContentLexer cuts content text into tokens, how it passes over inline image data
 * and how ContentNumber reads an operand. Tokens loads a text and collects its tokens until an
 * empty one marks the end. Inline image data needs two steps in order: read up to ID, then skip
 * the data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/content/ContentLexer.h"

namespace engine {
namespace {

std::vector<std::string> Tokens(const std::string& text) {
  TPDFContentLexer lexer;
  lexer.Load(text);
  std::vector<std::string> out;
  for (std::string_view t = lexer.NextToken(); !t.empty(); t = lexer.NextToken()) out.emplace_back(t);
  return out;
}

TEST(ContentLexerTest, TokenTable) {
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
  // Leaves the lexer directly after ID, the place from which the data is skipped.
  while (lexer.NextToken() != "ID") {
  }
  lexer.SkipInlineImageData();
  EXPECT_EQ(lexer.NextToken(), "Q");
  // Loading again starts the same lexer afresh. Without an end marker the skip runs to the end of
  // the text, so the next token is empty.
  lexer.Load("ID no end");
  lexer.NextToken();
  lexer.SkipInlineImageData();
  EXPECT_EQ(lexer.NextToken(), "");
}

TEST(ContentLexerTest, Numbers) {
  // Only a minus sign, digits and one point make a number; other forms, such as "1e5", read as 0.
  // So does a number of 401 digits, which no double can hold.
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"-3.5", -3.5},
      {".25", 0.25},
      {"-.5", -0.5},
      {"5.", 5},
      {"0.1234567891", 0.123456789},
      {"1234567890123456789", 1234567890123456789.0},
      {"1" + std::string(400, '0'), 0},
      {"1e5", 0},
      {"+5", 0},
      {"1-2", 0},
      {"1.2.3", 0},
      {"/Name", 0},
      {"(5)", 0},
      {"-", 0},
      {".", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ContentNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace engine
