/*
 * Runs the lexer over short in-memory texts and compares what it returns with expected results.
 * Most checks go through one helper that drains the lexer and turns each token into a tagged
 * string, so a case is just an input beside a list of strings. The remaining tests drive a lexer
 * directly, because they look at 64-bit integer values or at the read position, which the tagged
 * strings do not show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objlib/cos/file/Lexer.h"
#include "objlib/cos/objects/Containers.h"

namespace objlib {
namespace {

// Every token up to the end, each as kind letter and text: i5, r0.5, s(bytes), h(digits), n/Name,
// b1, z (null), c(text), e (error).
std::vector<std::string> Tokens(const std::string& Text) {
  // Declared before the lexer, which reads through a pointer to it, so it is destroyed after the
  // lexer.
  platform::TMemoryStream M;
  M.WriteString(Text);
  TvnPDLexer Lexer(new TvnFileStream(&M, false, 0, 0), true);
  std::vector<std::string> Out;
  // Bounds the loop, so a lexer that never reports the end gives a wrong list instead of a hang. A
  // case may therefore expect fewer than 100 tokens.
  for (int Guard = 0; Guard < 100; ++Guard) {
    TvnPDObjectPtr T = Lexer.GetToken();
    switch (T->GetObjectKind()) {
      case TvnPDObjectKind::EndOfFile:
        return Out;
      case TvnPDObjectKind::Integer:
        Out.push_back("i" + std::to_string(static_cast<TvnPDInteger&>(*T).GetValue()));
        break;
      case TvnPDObjectKind::Real: {
        char Buf[32];
        // %g keeps six significant digits, so reals are compared only that closely, and the text
        // always fits the buffer.
        std::snprintf(Buf, sizeof Buf, "r%g", static_cast<TvnPDReal&>(*T).GetValue());
        Out.push_back(Buf);
        break;
      }
      case TvnPDObjectKind::String: {
        auto& S = static_cast<TvnPDString&>(*T);
        // The raw value of a hex string is its digits, not the decoded bytes: <48 65 6C> gives
        // h48656C.
        Out.push_back((S.IsHex() ? "h" : "s") + S.GetRawValue());
        break;
      }
      case TvnPDObjectKind::Name:
        Out.push_back("n/" + static_cast<TvnPDName&>(*T).GetValue());
        break;
      case TvnPDObjectKind::Boolean:
        Out.push_back(static_cast<TvnPDBoolean&>(*T).GetValue() ? "b1" : "b0");
        break;
      case TvnPDObjectKind::Null:
        Out.push_back("z");
        break;
      case TvnPDObjectKind::Command:
        Out.push_back("c" + static_cast<TvnPDCommand&>(*T).GetValue());
        break;
      case TvnPDObjectKind::Error:
        Out.push_back("e");
        break;
      // No case expects "?", so a token of an unlisted kind fails its case.
      default:
        Out.push_back("?");
    }
  }
  return Out;
}

struct TLexCase {
  const char* Text;
  std::vector<std::string> Expected;
};

class LexerCases : public ::testing::TestWithParam<TLexCase> {};

TEST_P(LexerCases, Tokens) { EXPECT_EQ(Tokens(GetParam().Text), GetParam().Expected) << GetParam().Text; }

// A minus ends an integer but is passed over inside a real: 5-3 gives 5 and -3, while 1.2-3 gives
// 1.23. An octal escape takes at most three digits, so \0053 is byte 5 followed by "3"; the
// expected text is joined from two literals because "\x053" would be a single escape.
INSTANTIATE_TEST_SUITE_P(
    All, LexerCases,
    ::testing::Values(
        TLexCase{"/Type/Page", {"n/Type", "n/Page"}}, TLexCase{"/ x", {"n/", "cx"}}, TLexCase{"-5", {"i-5"}},
        TLexCase{"-", {"i0"}}, TLexCase{"5-3", {"i5", "i-3"}}, TLexCase{"+5", {"c+5"}}, TLexCase{"3.25", {"r3.25"}},
        TLexCase{".5", {"r0.5"}}, TLexCase{"-.5", {"r-0.5"}}, TLexCase{"1.2-3", {"r1.23"}},
        TLexCase{"1e5", {"i1", "ce5"}}, TLexCase{"4294967295", {"i0"}}, TLexCase{"4294967296", {"i0"}},
        TLexCase{"2147483648", {"i-2147483648"}}, TLexCase{"(a(b)c)", {"sa(b)c"}}, TLexCase{"(a\\)b)", {"sa)b"}},
        TLexCase{"(\\101)", {"sA"}}, TLexCase{"(\\0053)", {std::string("s\x05") + "3"}},
        TLexCase{"(a\\\r\nb)", {"sab"}}, TLexCase{"(\\q)", {"sq"}}, TLexCase{"<48 65 6C>", {"h48656C"}},
        TLexCase{"<<", {"c<<"}}, TLexCase{"<4865", {"h4865"}}, TLexCase{"{", {"e"}}, TLexCase{">a", {"e", "ca"}},
        TLexCase{"% note\ntrue", {"b1"}}, TLexCase{"True", {"cTrue"}}, TLexCase{"% to the end", {}},
        TLexCase{"[1 null]>>", {"c[", "i1", "z", "c]", "c>>"}}, TLexCase{"(unterminated", {"sunterminated"}}));

// Integers past 32 bits keep their whole value beside the 32-bit reading, and write back whole.
TEST(Lexer, IntegersPastThirtyTwoBitsKeepTheirWholeValue) {
  // Narrow is usually the low 32 bits read as signed: -5000000000 gives -705032704. The exception
  // is 4294967295, which reads as 0 rather than -1.
  const struct {
    const char* Text;
    int32_t Narrow;
    int64_t Wide;
  } Cases[] = {{"163312838540", static_cast<int32_t>(163312838540LL & 0xFFFFFFFF), 163312838540LL},
               {"-5000000000", static_cast<int32_t>(static_cast<uint32_t>(-5000000000LL)), -5000000000LL},
               {"4294967295", 0, 4294967295LL},
               {"42", 42, 42}};
  for (const auto& C : Cases) {
    platform::TMemoryStream M;
    M.WriteString(C.Text);
    TvnPDLexer Lexer(new TvnFileStream(&M, false, 0, 0), true);
    TvnPDObjectPtr T = Lexer.GetToken();
    ASSERT_TRUE(T->IsInteger()) << C.Text;
    auto& I = static_cast<TvnPDInteger&>(*T);
    EXPECT_EQ(I.GetValue(), C.Narrow) << C.Text;
    EXPECT_EQ(I.GetValue64(), C.Wide) << C.Text;
    std::string Written;
    // Written from a clone, so copying must carry the 64-bit value too.
    static_cast<TvnPDInteger&>(*I.Clone()).AppendValue(Written);
    EXPECT_EQ(Written, C.Text);
  }
}

TEST(Lexer, LongWordsAreCut) {
  // 130 bytes split into 127 kept, 1 dropped and 2 left over.
  const std::string Long(130, 'a');
  // 127 bytes kept, the 128th dropped, the rest begins the next token.
  EXPECT_EQ(Tokens("/" + Long), (std::vector<std::string>{"n/" + std::string(127, 'a'), "caa"}));
}

TEST(Lexer, SkipToNextLineTakesCrLfAsOne) {
  platform::TMemoryStream M;
  M.WriteString("stream\r\nX");
  TvnPDLexer Lexer(new TvnFileStream(&M, false, 0, 0), true);
  Lexer.GetToken();
  Lexer.SkipToNextLine();
  // Six bytes of "stream" plus CR and LF; stopping after the CR alone would give 7.
  EXPECT_EQ(Lexer.GetPos(), 8);
  EXPECT_EQ(Lexer.LookChar(), 'X');
}

}  // namespace
}  // namespace objlib
