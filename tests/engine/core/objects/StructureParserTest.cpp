// The object syntax parser, the string-syntax decoders, stream decoding, and the round trip of every
// object of the corpus through serialisation and parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/RunLength.h"
#include "pdfbase/text/NumberText.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// Obj is made by the TPDFStructure handed to Parse and nothing here frees it, so keep that
// structure alive for as long as Obj is used.
struct TParsed {
  TPDFObject* Obj;
  int32_t Consumed;
  std::string Text;
};

// Start counts from 1, so the default begins at the first byte. The result is written out without
// a null check, which relies on ParseObjectAt giving an object even for text it cannot parse; such
// input shows up as the text "null".
TParsed Parse(TPDFStructure& A, const std::string& In, int32_t Start = 1) {
  TParsed R{};
  R.Obj = A.ParseObjectAt(In, R.Consumed, Start);
  R.Text = R.Obj->WriteToString();
  return R;
}

// Depth of containers inside each other (keys included).
int Depth(TPDFObject* Obj) {
  // Null pointers and plain values count 0 and each container adds 1 to its deepest content, so
  // [[1]] is 2. The recursion goes as deep as the object does, which the parser's nesting limit
  // keeps within bounds.
  if (!Obj) return 0;
  int Deepest = 0;
  if (TPDFArray* A = Obj->AsArray()) {
    for (TPDFObject* Item : A->Items) Deepest = std::max(Deepest, Depth(Item));
    return Deepest + 1;
  }
  if (TPDFDictionary* D = Obj->AsDictionary()) {
    for (const TPDFDictEntry& E : D->Entries) Deepest = std::max({Deepest, Depth(E.Key), Depth(E.Value)});
    return Deepest + 1;
  }
  return 0;
}

// Walks keys, values and items down to the leaves, since one flag set deep inside must fail the
// check even when the outer container is unmarked. Parsing alone must leave Modified false
// everywhere.
bool AllUnmodified(TPDFObject* Obj) {
  if (!Obj) return true;
  if (Obj->Modified) return false;
  if (TPDFArray* A = Obj->AsArray()) return std::all_of(A->Items.begin(), A->Items.end(), AllUnmodified);
  if (TPDFDictionary* D = Obj->AsDictionary())
    return std::all_of(D->Entries.begin(), D->Entries.end(),
                       [](const TPDFDictEntry& E) { return AllUnmodified(E.Key) && AllUnmodified(E.Value); });
  return true;
}

// ------------------------------------------------------------------------------- parsing

TEST(PDFParser, ValuesTextsAndConsumedCounts) {
  // Out is the text the result writes back, in the writer's own form: the spacing of the input is
  // gone and -.5 returns as -0.5. Broken input has two outcomes. An open array or dictionary keeps
  // what was read before the break, so "[ 1 2" still gives both items, while an open literal
  // string gives nothing and takes 0 bytes.
  struct {
    std::string In, Out;
    // Counted from the start position, with leading white space and comments included: "%
    // comment", a line feed, a space and "42" make 9 + 1 + 1 + 2 = 13. A number that turns out not
    // to begin a reference gives back what was looked at after it, so "12 0 obj" takes only 2.
    int32_t Consumed;
  } Cases[] = {
      // dictionaries
      {"<< /Type /Page /Count 3 >>", "<<\n/Type /Page\n/Count 3\n>>\n", 26},
      {"<</A 1/B>>", "<<\n/A 1\n>>\n", 10},
      {"<</A 1 /A 2>>", "<<\n/A 2\n>>\n", 13},
      {"<< 1 2 >>", "<<\n>>\n", 6},    // a key that is no name ends the dictionary
      {"<< /A (open", "<<\n>>\n", 6},  // an entry whose value does not parse is dropped
      {"<</A<</B 1>>>>", "<<\n/A <<\n/B 1\n>>\n>>\n", 14},
      {"<<>>", "<<\n>>\n", 4},
      {"<</K[1 2]/L(x)>>", "<<\n/K [ 1 2 ]\n/L (x)\n>>\n", 16},
      // arrays
      {"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]", 13},
      {"[1 2 R]", "[ 1 2 R ]", 7},
      {"[ 1 2", "[ 1 2 ]", 5},
      {"[/a/b]", "[ /a /b ]", 6},
      {"[true]", "[ true ]", 6},
      {"[]", "[ ]", 2},
      {"[1 %c\n 2]", "[ 1 2 ]", 9},
      // numbers and references
      {"12 0 obj", "12", 2},
      {"-.5", "-0.5", 3},
      {".5", "0.5", 2},
      {"3.", "3", 2},
      {"1.5E3", "1500", 5},
      {"1.5e3", "1.5", 3},
      {"123456789", "123456789", 9},
      {"12345678", "12345678", 8},
      {"-", "0", 1},
      {"--5", "0", 1},
      {"1.2.3", "1.2", 3},
      {"1E-2", "0.01", 4},
      {"1E2.5", "1", 5},
      {"5E", "5", 2},
      {"1 0 R", "1 0 R", 5},
      {"1 0R", "1 0 R", 4},
      {"1 0 Rx", "1 0 R", 5},
      {"1.0 0 R", "1", 3},
      {"1 0.5 R", "1 0 R", 7},
      {"1 % c\n 0 R", "1 0 R", 10},
      {"-1 0 R", "-1 0 R", 6},
      {"99999999999 0 R", "2147483647 0 R", 15},
      {"-99999999999 0 R", "-2147483648 0 R", 16},
      {"1 3000000000.0 R", "1 2147483647 R", 16},
      {"1 2", "1", 1},
      // keywords
      {"true", "true", 4},
      {"false]", "false", 5},
      {"null", "null", 4},
      {"truex", "null", 0},
      {"+5", "null", 0},
      // literal strings
      {"(a\\053b)", "(a+b)", 8},
      {"(a\\9b)", "(a9b)", 6},  // an unknown escape loses its backslash
      {"(a(b)c)", "(a\\(b\\)c)", 7},
      {"(a\r\nb)", "(a\\nb)", 6},
      {"(a\rb)", "(a\\nb)", 5},
      {"(a\\\nb)", "(ab)", 6},
      {"(a\\\r\nb)", "(ab)", 7},
      {"(\\101\\1012)", "(AA2)", 11},
      {"(\\777\\08)",
       std::string("(\xFF\0"
                   "8)",
                   5),
       9},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "(\\n\\r\\t\\b\\f\\(\\)\\\\)", 18},
      {"(a\\)", "(a)", 4},  // a backslash just before the last byte escapes nothing and goes
      {"(a\\)b)", "(a\\)b)", 6},
      {"(open", "null", 0},
      {"(", "null", 0},
      // hex strings
      {"<48 65 6c6C 6f>", "<48656C6C6F>", 15},
      {"<F>", "<F0>", 3},
      {"<abc", "<AB>", 4},  // no ">": the last byte is left out
      {"<>", "<>", 2},
      {"<4x8>", "<48>", 5},
      // names
      {"/A#20B", "/A#20B", 6},
      {"/A#2", "/A#232", 4},
      {"/a#4A#4a", "/aJJ", 8},
      {"/ ", "/", 1},
      {"/", "null", 0},
      {"/Name(", "/Name", 5},
      // nothing
      {"{", "null", 0},
      {")", "null", 0},
      {"", "null", 0},
      {"   ", "null", 2},
      {"% only a comment", "null", 15},
      {"% comment\n 42", "42", 13},
      {std::string("\0\t\f 7", 5), "7", 5},
  };
  for (const auto& C : Cases) {
    // A fresh structure for each row, so that no object or state of an earlier input can affect
    // the next.
    TPDFStructure A;
    TParsed R = Parse(A, C.In);
    EXPECT_EQ(R.Text, C.Out) << "input: " << C.In;
    EXPECT_EQ(R.Consumed, C.Consumed) << "input: " << C.In;
    EXPECT_TRUE(AllUnmodified(R.Obj)) << "input: " << C.In;
  }
}

TEST(PDFParser, StartPositionsAndKeys) {
  TPDFStructure A;
  int32_t Consumed = -1;
  // Position 8, counted from 1, is the space just after "obj". The 11 bytes taken are that space
  // and the ten bytes of "<< /K 5 >>"; "endobj" is left alone.
  TPDFObject* Obj = A.ParseObjectAt("1 0 obj << /K 5 >> endobj", Consumed, 8);
  ASSERT_TRUE(Obj->IsDictionary());
  EXPECT_EQ(Consumed, 11);
  TPDFDictionary* D = Obj->AsDictionary();
  EXPECT_FALSE(D->GetEntry(0).Key->IsKeyName);
  EXPECT_EQ(D->GetIntegerValue("K", 0), 5);
  // Position 9 lies past the three bytes and position 0 lies before the first one. Both give a
  // null object and set Consumed to 0, so the 11 of the earlier call does not linger.
  EXPECT_TRUE(A.ParseObjectAt("abc", Consumed, 9)->IsNull());
  EXPECT_EQ(Consumed, 0);
  EXPECT_TRUE(A.ParseObjectAt("abc", Consumed, 0)->IsNull());
  EXPECT_EQ(Consumed, 0);
  EXPECT_TRUE(A.ParseObject("/Name")->IsName());
  EXPECT_EQ(A.DecodeHexString("<41>"), "A");
}

TEST(PDFParser, ArraysOfReferencesReserveTheirSlotsOnce) {
  TPDFStructure A;
  TPDFArray* Arr = A.ParseObject("[1 0 R 2 0 R]")->AsArray();
  ASSERT_NE(Arr, nullptr);
  EXPECT_EQ(Arr->Items.size(), 2u);
  // No slot may stay set aside once the array is closed. Together with the size check this shows
  // that the room reserved while reading was filled exactly, in the short array and in the one of
  // 5000 references.
  EXPECT_EQ(Arr->ReservedSlots, 0);
  std::string Kids = "[";
  for (int I = 1; I <= 5000; ++I) Kids += std::to_string(I) + " 0 R ";
  Kids += "]";
  Arr = A.ParseObject(Kids)->AsArray();
  EXPECT_EQ(Arr->GetCount(), 5000);
  EXPECT_EQ(Arr->Items.size(), 5000u);
  EXPECT_EQ(Arr->ReservedSlots, 0);
}

// Arrays and dictionaries inside each other keep their own items, in order, whatever their
// neighbours hold; a key given twice keeps its first place and its last value; each is sized to
// what it holds.
TEST(PDFParser, NestedArraysAndDictionariesKeepTheirOwnItems) {
  TPDFStructure A;
  // In the last row the array is never closed. It ends at the ">>", which it cannot hold, so /B
  // and 3 become its items and not an entry of the dictionary around it.
  const std::pair<const char*, const char*> cases[] = {
      {"[1 [2 [3 4] 5] << /A [6] /B << /C 7 >> >> 8]", "[ 1 [ 2 [ 3 4 ] 5 ] <<\n/A [ 6 ]\n/B <<\n/C 7\n>>\n>>\n8 ]"},
      {"<< /K 1 /L [2 3] /K 4 >>", "<<\n/K 4\n/L [ 2 3 ]\n>>\n"},
      {"[[] <<>> [[]] 9]", "[ [ ] <<\n>>\n[ [ ] ] 9 ]"},
      {"<< /A [1 2 /B 3 >>", "<<\n/A [ 1 2 /B 3 ]\n>>\n"},
  };
  for (const auto& [in, out] : cases) {
    TPDFObject* obj = A.ParseObject(in);
    ASSERT_NE(obj, nullptr) << in;
    EXPECT_EQ(obj->WriteToString(), out) << in;
  }
  TPDFArray* arr = A.ParseObject("[1 2 3 4 5]")->AsArray();
  ASSERT_NE(arr, nullptr);
  // Capacity and not size is the point here: a vector that doubles as items are pushed would end
  // with room for 8, so 5 shows that the array was sized from a known count.
  EXPECT_EQ(arr->Items.vector().capacity(), 5u);
}

TEST(PDFParser, ReservationsAreBoundedByTheTextLength) {
  // Many nested arrays that start with a reference, before a long run of "R" bytes: each would
  // reserve a slot per "R" up to the same "]".
  std::string In = "[1 0 R ";
  // Together with the opening one this makes 401 arrays, none of them closed, each holding a
  // reference and, except the innermost, one child array.
  for (int I = 0; I < 400; ++I) In += "[1 0 R ";
  In += std::string(100000, 'R');
  TPDFStructure A;
  TPDFObject* Obj = A.ParseObject(In);
  size_t Slots = 0;
  for (int32_t I = 0; I < A.GetObjectCount(); ++I)
    if (TPDFArray* Arr = A.GetObject(I)->AsArray()) Slots += Arr->Items.size();
  // The text has 401 * 7 + 100000 = 102807 bytes, so the bound is 25701 + 16 + 802 = 26519 slots
  // for all arrays together; the 802 allows two real items for each array. If every array reserved
  // a slot per "R" ahead of it, the sum would pass 40 million.
  EXPECT_LE(Slots, In.size() / 4 + 16 + 2 * 401);
  EXPECT_EQ(Depth(Obj), 401);
}

TEST(PDFParser, NestingStopsAtTheLimit) {
  TPDFStructure A;
  // Read from the running settings instead of being written as a number, so the checks below
  // follow a change of the default.
  const int32_t Limit = EngineLimits().MaxNestingDepth;
  TParsed R = Parse(A, std::string(100000, '['));
  EXPECT_EQ(Depth(R.Obj), Limit);
  // One byte per level: the bracket that would open a level too many is not taken, and with it the
  // rest of the text stays unread.
  EXPECT_EQ(R.Consumed, Limit);
  // Dictionaries as keys are dropped (a key must be a name), so only the outer one remains.
  R = Parse(A, std::string(200000, '<'));
  EXPECT_EQ(R.Text, "<<\n>>\n");
  // Each level takes the two bytes of its "<<", and they count as consumed although the inner
  // dictionaries are not kept.
  EXPECT_EQ(R.Consumed, 2 * Limit);
  std::string Mixed;
  for (int I = 0; I < 50000; ++I) Mixed += "<</K[";
  R = Parse(A, Mixed);
  EXPECT_EQ(Depth(R.Obj), Limit);
  // "<</K[" is five bytes and opens two levels, a dictionary and an array, so ten levels would
  // take 25 bytes.
  EXPECT_EQ(R.Consumed, 5 * Limit / 2);
  // A string that never ends, inside the deepest container, is given up once, not once per level.
  R = Parse(A, std::string(Limit, '[') + "(" + std::string(1 << 20, 'x'));
  EXPECT_EQ(Depth(R.Obj), Limit);
  // The string adds nothing to the count, which ends after the last bracket. Were each enclosing
  // array to try the string again, the megabyte would be scanned once for every level.
  EXPECT_EQ(R.Consumed, Limit);
  // Nested up to the limit still parses whole.
  std::string Exact = std::string(Limit, '[') + std::string(Limit, ']');
  R = Parse(A, Exact);
  EXPECT_EQ(Depth(R.Obj), Limit);
  EXPECT_EQ(R.Consumed, 2 * Limit);

  // EngineLimits() hands out a shared setting that the other tests read too, so the lowered value
  // must not outlive this scope. Declare the guard before changing the limit.
  TScopedEngineLimits Scoped;
  EngineLimits().MaxNestingDepth = 3;
  R = Parse(A, "[[[[1]]]]");
  EXPECT_EQ(R.Text, "[ [ [ ] ] ]");
  // The fourth "[" is refused, and the closing brackets after it are not taken either: the three
  // arrays are ended by the failure, not by their own "]".
  EXPECT_EQ(R.Consumed, 3);
  R = Parse(A, "[[[1]]]");
  EXPECT_EQ(R.Text, "[ [ [ 1 ] ] ]");
  R = Parse(A, "<</A<</B<</C<</D 1>>>>>>>>");
  // The value of /C would be the fourth level. It does not parse, so the whole entry goes and the
  // third dictionary stays behind empty, while /A and /B keep their places.
  EXPECT_EQ(R.Text, "<<\n/A <<\n/B <<\n>>\n>>\n>>\n");
}

TEST(PDFParser, HugeExponentsAndNumbersStayFinite) {
  // An exponent that fits 64 bits is applied, and a result too large for a double becomes 0
  // instead of infinity. One with too many digits for 64 bits is left out altogether, which is why
  // 1E99999999999999999999 reads as plain 1 and not as 0.
  struct {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"1E400", "0"},
      {"-1E400", "0"},
      {"1E-400", "0"},
      {"1E9223372036854775807", "0"},
      {"1E99999999999999999999", "1"},
      {"0E400", "0"},
      {"1E5", "100000"},
      {"99999999999999999999999", "0"},  // beyond 64 bits: not a number
  };
  for (const auto& C : Cases) {
    TPDFStructure A;
    EXPECT_EQ(Parse(A, C.In).Text, C.Out) << C.In;
  }
  TPDFStructure A;
  TPDFNumeric* Big = A.ParseObject("1E300")->AsNumeric();
  ASSERT_NE(Big, nullptr);
  EXPECT_DOUBLE_EQ(Big->Value, 1e300);
  // Only the written text is held at 9e18, a little below the largest signed 64-bit integer; the
  // value in memory keeps its full size, as the line before checks.
  EXPECT_EQ(Big->WriteToString(), "9000000000000000000");
  // An object number beyond 32 bits is held at the largest signed value, 2147483647. Item 1 is the
  // whole reference, because 1E300 is not followed by a generation and an "R" and so stands as an
  // item of its own.
  EXPECT_EQ(A.ParseObject("[1E300 1E30 0 R]")->AsArray()->GetItem(1)->WriteToString(), "2147483647 0 R");
}

// The value a number text has by the general conversion: texts of nine characters and more, and
// those with a point, as decimals; shorter ones as Integers.
double GeneralNumber(std::string Token) {
  // Taken by value because the text is edited here. Both fixes can apply to one text: "." becomes
  // "0." and then "0.0". The text must not be empty, since front() and back() need a character.
  if (Token.front() == '.') Token.insert(Token.begin(), '0');
  if (Token.back() == '.') Token += '0';
  // The length includes the sign: -1234567 has eight characters and goes through the integer
  // route, -12345678 has nine and is read as a decimal.
  if (Token.find('.') != std::string::npos || Token.size() >= 9) return StrToDecimal(Token);
  // A text that is no integer, such as a lone "-", falls back to 0.
  return TextToIntDef(Token, 0);
}

TEST(PDFParser, NumbersReadBitForBitAsTheGeneralConversion) {
  // The fixed texts sit where one way of reading could give over to another: eight and nine
  // characters, 18 and 19 digits, either side of 9223372036854775807, negative zeros, and a sign
  // or point with no digits.
  std::vector<std::string> Tokens = {"0",
                                     "-0",
                                     "7",
                                     "-7",
                                     "12345678",
                                     "-1234567",
                                     "123456789",
                                     "-12345678",
                                     "000000000012",
                                     "-000000000",
                                     "999999999999999999",
                                     "-999999999999999999",
                                     "1000000000000000000",
                                     "9223372036854775807",
                                     "9223372036854775808",
                                     "-9223372036854775808",
                                     "0.0",
                                     "-0.0",
                                     "5.",
                                     "-5.",
                                     ".5",
                                     "-.5",
                                     ".",
                                     "-",
                                     "-.",
                                     "612.0",
                                     "0.1",
                                     "0.3",
                                     "-0.7071068",
                                     "3.14159265358979",
                                     "0.1234567891234",
                                     "1.999999999",
                                     "123456789012345678.5",
                                     "1234567890123456789.5",
                                     "-1234567890123456789.5",
                                     "0.000000001",
                                     "0.0000000001",
                                     "00012.500",
                                     "1.0000000005"};
  // Seeded variety: the same texts as writers produce (few decimals) and long ones.
  uint32_t Seed = 12345;
  // A fixed seed gives the same 3000 texts on every run. The product wraps at 32 bits, which is
  // well defined for unsigned numbers, and the callers shift by 16 because the low bits of such a
  // generator repeat after few steps.
  auto Next = [&Seed] { return Seed = Seed * 1103515245 + 12345; };
  for (int I = 0; I < 3000; ++I) {
    std::string T = (Next() >> 16) % 3 == 0 ? "-" : "";
    // From 0 to 20 digits before the point, so some of the texts go beyond what 64 bits can hold.
    const int Whole = static_cast<int>((Next() >> 16) % 21);
    for (int K = 0; K < Whole; ++K) T += static_cast<char>('0' + (Next() >> 16) % 10);
    if ((Next() >> 16) % 2 == 0) {
      T += '.';
      const int Fraction = static_cast<int>((Next() >> 16) % 14);
      for (int K = 0; K < Fraction; ++K) T += static_cast<char>('0' + (Next() >> 16) % 10);
    }
    // With no whole digits and no point the text would be empty or a bare sign. The added digit
    // makes it a number and keeps GeneralNumber from calling front() on an empty string.
    if (T.empty() || T == "-") T += '1';
    Tokens.push_back(T);
  }
  for (const std::string& T : Tokens) {
    TPDFStructure A;
    TPDFObject* O = A.ParseObject(T + " ");
    double Expected = GeneralNumber(T);
    // The parser turns values that are not finite into 0, so the expected value has to follow the
    // same rule before the two are compared.
    if (!std::isfinite(Expected)) Expected = 0;
    // Reported and skipped, because the next step would go through the null pointer; the remaining
    // texts are still checked.
    if (O->AsNumeric() == nullptr) {
      ADD_FAILURE() << T << " is not a number";
      continue;
    }
    const double Got = O->AsNumeric()->Value;
    // Compares the bytes because == takes -0.0 and 0.0 as equal, and the sign of zero would then
    // go unchecked for texts such as "-0.0".
    EXPECT_EQ(std::memcmp(&Got, &Expected, sizeof Got), 0) << T << ": " << Got << " vs " << Expected;
  }
  // References read their generation the same way.
  TPDFStructure A;
  // Nine characters with leading zeros take the decimal route and must still come out as
  // generation 3.
  TPDFIndRef* R = A.ParseObject("12 000000003 R")->AsIndRef();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->RefNumber, 12);
  EXPECT_EQ(R->RefGeneration, 3);
  // Ten plain digits too large for 32 bits make the generation 0. With a decimal point the outcome
  // differs: 3000000000.0 in the first table is held at 2147483647.
  EXPECT_EQ(A.ParseObject("[4 9999999999 R]")->WriteToString(), "[ 4 0 R ]");
}

// --------------------------------------------------------------------------- string syntax

TEST(PDFStringSyntax, HexStringDecode) {
  // Wrong characters are treated in two ways. A hyphen is skipped, so <-4-1-> is the single byte
  // 41; a letter past F takes its place in a pair and makes the whole byte zero, so <4g41> gives 0
  // and then "A". A last digit without a partner gets a 0 after it: <4> is hex 40, "@". Unlike the
  // parser, this decoder gives nothing when the ">" is absent.
  struct {
    std::string In, Out;
  } Cases[] = {
      {"<48656C6C6F>", "Hello"},
      {"<48 65\n6c>", "Hel"},
      {"<4>", "@"},
      {"<>", ""},
      {"48>", ""},
      {"<48", ""},
      {"<", ""},
      {"", ""},
      {"<ab>", "\xAB"},
      {"<GZ>", std::string(1, '\0')},
      {"<4g41>", std::string("\0A", 2)},
      {"<-4-1->", "A"},
  };
  for (const auto& C : Cases) EXPECT_EQ(HexStringDecode(C.In), C.Out) << C.In;
}

TEST(PDFStringSyntax, UnescapeLiteralString) {
  // An octal escape takes three digits at most: \777 is 511, which comes out as the single byte
  // 255, and the fourth 7 stands as text. Input without the opening parenthesis decodes to
  // nothing. A backslash just before the closing parenthesis is dropped and does not escape it.
  struct {
    std::string In, Out;
  } Cases[] = {
      {"(a\\nb)", "a\nb"},
      {"(a\\qb)", "aqb"},
      {"(a\\)", "a"},
      {"(a\rb)", "a\nb"},
      {"(\\101)", "A"},
      {"(\\1012)", "A2"},
      {"(\\\r\nx)", "x"},
      {"(\\\rx)", "x"},
      {"(\\\nx)", "x"},
      {"(\\(\\)\\\\)", "()\\"},
      {"(\\t\\b\\f\\r)", "\t\b\f\r"},
      {"(\\7777)",
       "\xFF"
       "7"},
      {"x", ""},
      {"", ""},
      {"()", ""},
      {"ab", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(UnescapeLiteralString(C.In), C.Out) << C.In;
}

TEST(PDFStringSyntax, DecodeRunLength) {
  // A length byte up to 127 copies that many bytes plus one; one from 129 repeats the next byte
  // 257 minus its value times, so FE (254) gives three "D" and 81 (129) gives 128 "A"; 80 ends the
  // data. When the input ends early, the bytes that are there are kept. Explicit lengths are given
  // where a zero byte would otherwise end the C string.
  struct {
    std::string In, Out;
  } Cases[] = {
      {"", ""},
      {std::string("\x02"
                   "ABC\xFE"
                   "D\x80",
                   7),
       "ABCDDD"},
      {std::string("\x00", 1), ""},
      {"\x7F"
       "abc",
       "abc"},
      {"\xFF", ""},
      {"\x80"
       "\x00"
       "A",
       ""},
      {"\x81"
       "A",
       std::string(128, 'A')},
      {std::string("\x00"
                   "A\x00"
                   "B",
                   4),
       "AB"},
  };
  for (const auto& C : Cases) EXPECT_EQ(DecodeRunLength(C.In), C.Out);
  TScopedEngineLimits Scoped;
  EngineLimits().MaxDecodedStreamSize = 1000;
  std::string Bomb;
  for (int I = 0; I < 100; ++I)
    Bomb +=
        "\x81"
        "A";
  // Each pair stands for 128 bytes. Seven make 896 and eight make 1024, so the limit falls inside
  // the eighth run and that run has to be cut partway.
  EXPECT_EQ(DecodeRunLength(Bomb).size(), 1000u);
}

// -------------------------------------------------------------------------- stream decoding

// Packs 9-bit LZW codes most significant bit first.
std::string PackCodes(const std::vector<int>& Codes) {
  std::string Out;
  uint32_t Acc = 0;
  int Bits = 0;
  for (int C : Codes) {
    // At most 7 bits are left from the code before, so 16 bits are enough for the step and the
    // older bits may fall off the top. Code 256, nine bits starting with a 1, writes byte 80 hex
    // and leaves one zero bit. Codes must be below 512, as the width stays at 9 bits.
    Acc = (Acc << 9) | static_cast<uint32_t>(C);
    Bits += 9;
    while (Bits >= 8) {
      Out += static_cast<char>((Acc >> (Bits - 8)) & 255);
      Bits -= 8;
    }
  }
  // Fills the last byte with zeros on the right: five codes are 45 bits, so the sixth byte ends in
  // three zeros.
  if (Bits > 0) Out += static_cast<char>((Acc << (8 - Bits)) & 255);
  return Out;
}

// The stream's data decoded whole; decoded for a reader that takes them as they come, they must be
// the same bytes, in pieces of at most 64 KiB. A chain the limit cuts partway is the exception
// (Same false): whole, its data is what the filter cut at the limit gave; in pieces, what the
// filters after it made of that before the cut.
std::string Decode(TPDFStructure& A, const std::string& DictText, const std::string& Data,
                   const TPDFRefResolver& Resolver = nullptr, bool Same = true) {
  TPDFDictionary* D = A.ParseObject(DictText)->AsDictionary();
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns a string.
  EXPECT_NE(D, nullptr) << DictText;
  TPDFStream* S = A.NewStreamWith(Data, D);
  std::string Out, Pieces;
  S->DecodeWith(Out, Resolver);
  size_t Largest = 0;
  // The same stream is decoded a second time, so a resolver passed in is asked again for each
  // reference it serves; tests that count its calls must allow for that.
  S->DecodeWith(Resolver, -1, [&](const char* Bytes, size_t Count) {
    Pieces.append(Bytes, Count);
    Largest = std::max(Largest, Count);
  });
  if (Same) EXPECT_EQ(Pieces, Out) << DictText;
  // A negative limit is taken as 0 before the cast, as it would otherwise turn into a huge
  // unsigned number and the check would pass for anything.
  EXPECT_LE(Pieces.size(), size_t(std::max<int64_t>(EngineLimits().MaxDecodedStreamSize, 0))) << DictText;
  EXPECT_LE(Largest, size_t(64) << 10) << DictText;
  return Out;
}

TEST(PDFStreamDecoding, FilterChains) {
  TPDFStructure A;
  const std::string Text = "The quick brown fox jumps over the lazy dog.";
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode>>", pdfbase::FlateCompress(Text)), Text);
  EXPECT_EQ(Decode(A, "<</Filter/Fl>>", pdfbase::FlateCompress(Text)), Text);
  EXPECT_EQ(Decode(A, "<</Filter[/FlateDecode/ASCII85Decode]>>", pdfbase::FlateCompress(pdfbase::EncodeASCII85(Text))),
            Text);
  // Filters are listed in the order of decoding, so the data is encoded in the reverse order:
  // compressed first and written as ASCII85 last.
  EXPECT_EQ(Decode(A, "<</Filter[/A85/Fl]>>", pdfbase::EncodeASCII85(pdfbase::FlateCompress(Text))), Text);
  EXPECT_EQ(Decode(A, "<</Filter/RunLengthDecode>>",
                   std::string("\x02"
                               "ABC\xFE"
                               "D\x80",
                               7)),
            "ABCDDD");
  EXPECT_EQ(Decode(A, "<</Filter/RL>>",
                   std::string("\x02"
                               "ABC\x80",
                               5)),
            "ABC");
  EXPECT_EQ(Decode(A, "<</Filter/ASCIIHexDecode>>", "48 65 6C 6C 6F>"), "Hello");
  EXPECT_EQ(Decode(A, "<</Filter/AHx>>", "48656C6C6F>"), "48656C6C6F>");  // not a recognised abbreviation
  // Code 256 clears the table, 65 and 66 are "A" and "B", 258 is the first entry learned, "AB",
  // and 257 ends the data.
  EXPECT_EQ(Decode(A, "<</Filter/LZWDecode>>", PackCodes({256, 65, 66, 258, 257})), "ABAB");
  // DecodeWith passes data under the short names LZW and AHx through unchanged, although it knows
  // Fl, A85 and RL. Decode, tested further down, accepts both of them.
  EXPECT_EQ(Decode(A, "<</Filter/LZW>>", "raw"), "raw");
  EXPECT_EQ(Decode(A, "<</Filter/DCTDecode>>", "\xFF\xD8"), "\xFF\xD8");
  EXPECT_EQ(Decode(A, "<</Filter/flatedecode>>", "raw"), "raw");
  EXPECT_EQ(Decode(A, "<</Length 3>>", "raw"), "raw");
  EXPECT_EQ(Decode(A, "<</Filter 5>>", "raw"), "raw");
  // Array elements that are not names are no filters, so the stored bytes come back as they are.
  EXPECT_EQ(Decode(A, "<</Filter[5 (x)]>>", "raw"), "raw");
}

TEST(PDFStreamDecoding, PredictorParameters) {
  TPDFStructure A;
  // Two PNG rows of four bytes: Sub, then Up.
  const std::string Rows = std::string("\x01\x01\x01\x01\x01\x02\x01\x01\x01\x01", 10);
  // The first row adds each byte to its left neighbour, giving 1, 2, 3, 4; the second adds 1 to
  // each byte of the row above, giving 2, 3, 4, 5. The leading byte of each row is its filter type
  // and leaves the output.
  const std::string Expected = "\x01\x02\x03\x04\x02\x03\x04\x05";
  const std::string Data = pdfbase::FlateCompress(Rows);
  EXPECT_EQ(Decode(A, "<</Filter/Fl/DP<</Predictor 12/Columns 4>>>>", Data), Expected);
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 4>>>>", Data), Expected);
  EXPECT_EQ(Decode(A, "<</Filter[/FlateDecode]/DecodeParms[<</Predictor 12/Columns 4>>]>>", Data), Expected);
  // Predictor 1 means no prediction, so all ten bytes return, the two row type bytes included. A
  // name in place of the number, as in the next check, has the same effect.
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode/DecodeParms<</Predictor 1/Columns 4>>>>", Data), Rows);
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode/DecodeParms<</Predictor/X/Columns 4>>>>", Data), Rows);
  // DecodeParms wins over DP; parameters of the second filter sit at index 1.
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode/DecodeParms<<>>/DP<</Predictor 12/Columns 4>>>>", Data), Rows);
  EXPECT_EQ(
      Decode(A, "<</Filter[/A85/Fl]/DecodeParms[null<</Predictor 12/Columns 4>>]>>", pdfbase::EncodeASCII85(Data)),
      Expected);
  // Hostile parameters give an empty or bounded result, never a crash.
  for (const char* Parms :
       {"<</Predictor 12/Columns 2147483647/Colors 2147483647/BitsPerComponent 32>>", "<</Predictor 12/Columns -5>>",
        "<</Predictor 2/BitsPerComponent 0>>", "<</Predictor 15/Columns 1E300>>"}) {
    std::string Dict = std::string("<</Filter/FlateDecode/DecodeParms") + Parms + ">>";
    // Only ten bytes are inflated, so 64 is ample. In the first row Columns * Colors *
    // BitsPerComponent is about 2 to the power 67, more than 64 bits hold; the result must not
    // grow with such a product.
    EXPECT_LE(Decode(A, Dict, Data).size(), 64u) << Parms;
  }
  // LZW with EarlyChange 0 reads the same short data the same way.
  EXPECT_EQ(Decode(A, "<</Filter/LZWDecode/DecodeParms<</EarlyChange 0>>>>", PackCodes({256, 65, 66, 258, 257})),
            "ABAB");
}

TEST(PDFStreamDecoding, ReferencesInsideTheFilterEntries) {
  TPDFStructure A;
  TPDFName* Flate = A.NewName("FlateDecode");
  TPDFArray* Chain = A.NewArrayOf({A.NewName("ASCIIHexDecode")});
  TPDFDictionary* Parms = A.ParseObject("<</Predictor 12/Columns 4>>")->AsDictionary();
  A.OnResolve = [&](TPDFIndRef* Ref) -> TPDFObject* {
    // The casts give the branches one common type; the conditional operator finds none between
    // pointers to two sibling classes.
    return Ref->RefNumber == 1   ? static_cast<TPDFObject*>(Flate)
           : Ref->RefNumber == 2 ? static_cast<TPDFObject*>(Chain)
           : Ref->RefNumber == 3 ? static_cast<TPDFObject*>(Parms)
                                 : nullptr;
  };
  const std::string Text = "referenced";
  EXPECT_EQ(Decode(A, "<</Filter 1 0 R>>", pdfbase::FlateCompress(Text)), Text);
  EXPECT_EQ(Decode(A, "<</Filter[1 0 R]>>", pdfbase::FlateCompress(Text)), Text);
  EXPECT_EQ(Decode(A, "<</Filter 2 0 R>>", "41>"), "A");
  // The arena's resolver gives null for number 9, and a filter that resolves to nothing counts as
  // no filter.
  EXPECT_EQ(Decode(A, "<</Filter 9 0 R>>", "raw"), "raw");
  const std::string Rows = std::string("\x01\x01\x01\x01\x01", 5);
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode/DecodeParms 3 0 R>>", pdfbase::FlateCompress(Rows)), "\x01\x02\x03\x04");
  // Elements of a DecodeParms array are not resolved.
  EXPECT_EQ(Decode(A, "<</Filter/FlateDecode/DecodeParms[3 0 R]>>", pdfbase::FlateCompress(Rows)), Rows);
  // A resolver given to the call serves /Filter, but /DecodeParms goes through the arena.
  TPDFName* Hex = A.NewName("ASCIIHexDecode");
  int Calls = 0;
  TPDFRefResolver Resolver = [&](TPDFIndRef* Ref) -> TPDFObject* {
    ++Calls;
    return Ref->RefNumber == 1 ? Hex : nullptr;
  };
  EXPECT_EQ(Decode(A, "<</Filter 1 0 R>>", "41>", Resolver), "A");
  EXPECT_EQ(Decode(A, "<</Filter[1 0 R]/DecodeParms 3 0 R>>", "41>", Resolver), "A");
  // Two streams, two passes each, one /Filter reference per pass. If /DecodeParms 3 0 R had
  // reached this resolver as well, the second stream would have brought the count to 6.
  EXPECT_EQ(Calls, 4);  // each stream decoded whole and in pieces
}

TEST(PDFStreamDecoding, DecodedSizeIsBounded) {
  TPDFStructure A;
  TScopedEngineLimits Scoped;
  EngineLimits().MaxDecodedStreamSize = 1000;
  const std::string Zeros = pdfbase::FlateCompress(std::string(1 << 20, '\0'));
  EXPECT_LE(Decode(A, "<</Filter/FlateDecode>>", Zeros).size(), 1000u);
  EXPECT_LE(Decode(A, "<</Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 100>>>>", Zeros).size(), 1000u);
  std::string RL;
  for (int I = 0; I < 20; ++I)
    RL +=
        "\x81"
        "A";
  std::string Chain = "<</Filter[";
  for (int I = 0; I < 100; ++I) Chain += "/RL";
  Chain += "]>>";
  EXPECT_LE(Decode(A, Chain, RL, nullptr, false).size(), 1000u);
  // The twenty runs stand for 2560 bytes. An exact size shows that what was decoded before the
  // limit is kept and not thrown away.
  EXPECT_EQ(Decode(A, "<</Filter/RL>>", RL).size(), 1000u);
}

// A reader that wants the start of a stream gets it without the rest being decoded: a gigabyte of
// zeros behind a few bytes costs the bytes asked for (the general limit is lowered below the whole
// to show that it is never met), whatever filters come before the last.
TEST(PDFStreamDecoding, DecodeUpToStopsAtTheBytesAskedFor) {
  TPDFStructure A;
  TScopedEngineLimits Scoped;
  EngineLimits().MaxDecodedStreamSize = 1 << 20;
  const std::string Whole = "head" + std::string(4 << 20, '\0');
  const std::string Deflated = pdfbase::FlateCompress(Whole);
  std::string Hex;
  for (unsigned char C : Deflated) Hex += "0123456789ABCDEF"[C >> 4], Hex += "0123456789ABCDEF"[C & 15];
  struct TCase {
    const char* Why;
    std::string Dict, Data;
    int64_t Count;
    std::string Out;
    // True when reading stopped because enough bytes had been delivered while more were to come.
    // Asking for 0 bytes of a longer stream counts as cut; asking for 100 bytes of a three-byte
    // text does not.
    bool Cut;
  };
  const TCase Cases[] = {
      {"Flate past the general limit", "<</Filter/FlateDecode>>", Deflated, 6, std::string("head\0\0", 6), true},
      {"hexadecimal then Flate", "<</Filter[/AHx/Fl]>>", Hex + ">", 4, "head", true},
      {"no filter", "<<>>", "abcdef", 3, "abc", true},
      {"shorter than asked", "<</Filter/FlateDecode>>", pdfbase::FlateCompress("abc"), 100, "abc", false},
      {"nothing asked", "<</Filter/FlateDecode>>", Deflated, 0, "", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TPDFDictionary* D = A.ParseObject(C.Dict)->AsDictionary();
    const TPDFDecodeResult R = A.NewStreamWith(C.Data, D)->DecodeUpTo(nullptr, C.Count);
    EXPECT_EQ(R.Data, C.Out);
    EXPECT_EQ(R.Cut, C.Cut);
    // Stopping at the requested count is no failure, so the status stays complete even where Cut
    // is true.
    EXPECT_EQ(R.Status, TPDFDecodeStatus::dsComplete);
  }
}

// Text that deflates to a few kilobytes, so that half of its zlib stream still inflates to something.
std::string Prose() {
  std::string Text;
  for (int I = 0; Text.size() < 20000; ++I) Text += "line " + std::to_string(I * 7919 % 10007) + " of the prose\n";
  return Text;
}

std::string HexOf(const std::string& Bytes) {
  static const char* Digits = "0123456789ABCDEF";
  std::string Out;
  // Unsigned, because a byte above 127 in a signed char would make the shift negative and index
  // before the digits.
  for (unsigned char C : Bytes) {
    Out += Digits[C >> 4];
    Out += Digits[C & 15];
  }
  return Out + ">";
}

// Whatever general filters a stream has and however they are chained, a reader that takes its data
// as it comes gets the bytes of the whole decode in pieces of at most 64 KiB: every filter decodes a
// piece at a time (an ASCII85 filter after another finds its end in that one's output first).
TEST(PDFStreamDecoding, EveryGeneralFilterHandsItsDataOnInPieces) {
  TPDFStructure A;
  // Three megabytes and an odd 777 bytes: many full pieces and a last one that is not full.
  std::string Data((size_t(3) << 20) + 777, '\0');
  // The pattern repeats every 251 bytes and shifts by one every 999, so pieces lost, doubled or
  // out of order would show.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>((I * 7 + I / 999) % 251);
  const std::string Runs = pdfbase::EncodeRunLength(Data), Codes = pdfbase::EncodeLZW(Data);
  const std::pair<const char*, std::string> Cases[] = {
      {"<</Filter/RunLengthDecode>>", Runs},
      {"<</Filter/LZWDecode>>", Codes},
      {"<</Filter/ASCIIHexDecode>>", HexOf(Data)},
      {"<</Filter/ASCII85Decode>>", pdfbase::EncodeASCII85(Data)},
      {"<</Filter[/ASCIIHexDecode/RunLengthDecode]>>", HexOf(Runs)},
      {"<</Filter[/ASCII85Decode/LZWDecode]>>", pdfbase::EncodeASCII85(Codes)},
      {"<</Filter[/FlateDecode/ASCII85Decode]>>", pdfbase::FlateCompress(pdfbase::EncodeASCII85(Data))},
      {"<</Filter[/FlateDecode/RunLengthDecode]>>", pdfbase::FlateCompress(Runs)},
  };
  // Compares to a bool so that a failure does not print two strings of three megabytes.
  for (const auto& [Dict, Stored] : Cases) EXPECT_EQ(Decode(A, Dict, Stored) == Data, true) << Dict;
}

struct TDecodeCase {
  const char* Why;
  std::string Dict;
  std::string Data;
  TPDFDecodeStatus Status;
  // Position in the chain counted from 0, or -1 when nothing stopped the decoding.
  int32_t FilterIndex;
  // The full name even where the dictionary has the short one: A85 is reported as ASCII85Decode.
  // Empty for an entry that is no name.
  std::string FilterName;
  std::string Out;        // the decoded data; for damaged Flate the whole text it is a part of
  std::string Image;      // the image filter decoding stopped at
  std::string ParmKey;    // a key the image filter's parameters hold (empty: no parameters)
  std::string ParmValue;  // that key's value as written
  // Counted in encoded bytes and not in decoded ones: in "41 4G 42>" the bad letter is at 4, and a
  // Flate stream cut in half is damaged at its own end. For a run cut short it is the position of
  // the length byte.
  size_t DamageOffset = 0;
  int64_t Limit = 0;  // a lower decoded-size limit for the case
};

TEST(PDFStreamDecoding, DecodeTellsWhereAndWhyItStopped) {
  using S = TPDFDecodeStatus;
  const std::string Text = Prose();
  const std::string Flate = pdfbase::FlateCompress(Text);
  const std::string Cut = Flate.substr(0, Flate.size() / 2);
  const std::string Rows = std::string("\x01\x01\x01\x01\x01", 5);
  std::string LongChain = "<</Filter[";
  // A Crypt filter without parameters leaves the data alone, so only the length of the chain
  // matters here: 32 filters are followed and the one at index 32 is refused, with the data kept.
  for (int I = 0; I < 40; ++I) LongChain += "/Crypt";
  LongChain += "]>>";
  // PNG-predicted rows whose inflated output spans many pieces, records split between them.
  std::string Records;
  for (int Y = 0; Y < 300; ++Y) {
    // The type byte runs through all five PNG row filters, 0 to 4. With 999 samples after it a
    // record is 1000 bytes, and 300 of them make 300000, far more than one piece.
    Records += static_cast<char>(Y % 5);
    for (int X = 0; X < 999; ++X) Records += static_cast<char>((X * 7 + Y * 13) % 251);
  }
  pdfbase::TPDFFlateParms Png;
  Png.Predictor = 12;
  Png.Columns = 999;
  // The expected output of this data comes from FlateDecodePredictor, the decoder that works in
  // one call, so the row checks that decoding in pieces agrees with it, the short record included.
  const std::string Predicted = pdfbase::FlateCompress(Records + "\x02\x05");  // a short last record
  // An image filter is not run: the data is handed over as it stood before that filter, with its
  // name and parameters. Damage earlier in the chain decides the status but the image filter is
  // still reached, so that row has both. At the size limit decoding ends before the image filter,
  // and Image stays empty. A wrong hex letter becomes a zero byte and decoding goes on past it.
  const std::vector<TDecodeCase> Cases = {
      {"no filter", "<<>>", "raw", S::dsComplete, -1, "", "raw", "", "", ""},
      {"no Flate data", "<</Filter/FlateDecode>>", "", S::dsComplete, -1, "", "", "", "", ""},
      {"chain", "<</Filter[/A85/Fl]>>", pdfbase::EncodeASCII85(Flate), S::dsComplete, -1, "", Text, "", "", ""},
      {"abbreviations", "<</Filter[/AHx/LZW]>>", HexOf(PackCodes({256, 65, 66, 258, 257})), S::dsComplete, -1, "",
       "ABAB", "", "", ""},
      {"identity crypt", "<</Filter[/Crypt/AHx]>>", "41>", S::dsComplete, -1, "", "A", "", "", ""},
      {"damaged Flate", "<</Filter/FlateDecode>>", Cut, S::dsDamaged, 0, "FlateDecode", Text, "", "", "", Cut.size()},
      {"ASCII85 without its end", "<</Filter/A85>>", "87cURD]i", S::dsDamaged, 0, "ASCII85Decode", "", "", "", "", 8},
      {"run cut short", "<</Filter/RL>>",
       "\x05"
       "AB",
       S::dsDamaged, 0, "RunLengthDecode", "AB", "", "", "", 0},
      {"hex letter", "<</Filter/AHx>>", "41 4G 42>", S::dsDamaged, 0, "ASCIIHexDecode", std::string("A\0B", 3), "", "",
       "", 4},
      {"damaged, then an image filter", "<</Filter[/Fl/DCT]>>", Cut, S::dsDamaged, 0, "FlateDecode", Text, "DCTDecode",
       "", "", Cut.size()},
      {"limit", "<</Filter[/Fl/DCT]>>", pdfbase::FlateCompress(std::string(1 << 16, 'z')), S::dsLimit, 0, "FlateDecode",
       std::string(1000, 'z'), "", "", "", 0, 1000},
      {"run length at the limit", "<</Filter/RL>>",
       "\x81"
       "A"
       "\x81"
       "A",
       S::dsLimit, 0, "RunLengthDecode", std::string(200, 'A'), "", "", "", 0, 200},
      {"chain too long", LongChain, "raw", S::dsLimit, 32, "", "raw", "", "", ""},
      {"unknown filter", "<</Filter[/Fl/Foo]>>", Flate, S::dsUnknownFilter, 1, "Foo", Text, "", "", ""},
      {"names are case-sensitive", "<</Filter/flatedecode>>", "raw", S::dsUnknownFilter, 0, "flatedecode", "raw", "",
       "", ""},
      {"entry that is no name", "<</Filter[/AHx 5]>>", "41>", S::dsUnknownFilter, 1, "", "A", "", "", ""},
      {"encrypting crypt filter", "<</Filter/Crypt/DecodeParms<</Name/StdCF>>>>", "raw", S::dsUnknownFilter, 0, "Crypt",
       "raw", "", "", ""},
      {"DCT", "<</Filter[/AHx/DCT]/DecodeParms[null<</ColorTransform 1>>]>>", "FFD8>", S::dsImageFilter, 1, "DCTDecode",
       "\xFF\xD8", "DCTDecode", "ColorTransform", "1"},
      {"JPX", "<</Filter/JPXDecode>>", "jp2", S::dsImageFilter, 0, "JPXDecode", "jp2", "JPXDecode", "", ""},
      {"CCITT", "<</Filter[/Fl/CCF]/DP[null<</K -1/Columns 16>>]>>", pdfbase::FlateCompress("fax"), S::dsImageFilter, 1,
       "CCITTFaxDecode", "fax", "CCITTFaxDecode", "K", "-1"},
      {"JBIG2", "<</Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 7 0 R>>>>", "jb2", S::dsImageFilter, 0, "JBIG2Decode",
       "jb2", "JBIG2Decode", "JBIG2Globals", "7 0 R"},
      {"image parameters given by reference in the array", "<</Filter[/A85/CCITTFaxDecode]/DecodeParms[null 5 0 R]>>",
       pdfbase::EncodeASCII85("fax"), S::dsImageFilter, 1, "CCITTFaxDecode", "fax", "CCITTFaxDecode", "Columns", "16"},
      {"parameters given by reference", "<</Filter/CCF/DecodeParms 5 0 R>>", "fax", S::dsImageFilter, 0,
       "CCITTFaxDecode", "fax", "CCITTFaxDecode", "K", "-1"},
      {"predictor given by reference in the array", "<</Filter[/Fl]/DecodeParms[3 0 R]>>", pdfbase::FlateCompress(Rows),
       S::dsComplete, -1, "", "\x01\x02\x03\x04", "", "", ""},
      {"predicted rows in many pieces", "<</Filter[/AHx/Fl]/DecodeParms[null<</Predictor 12/Columns 999>>]>>",
       HexOf(Predicted), S::dsComplete, -1, "", pdfbase::FlateDecodePredictor(Predicted, Png), "", "", ""},
      {"rows of no usable size", "<</Filter/Fl/DecodeParms<</Predictor 2/Colors 0>>>>", Flate, S::dsComplete, -1, "",
       "", "", "", ""},
      {"samples over many pieces", "<</Filter/Fl>>", pdfbase::FlateCompress(Records), S::dsComplete, -1, "", Records,
       "", "", ""},
  };
  TPDFStructure A;
  A.LineBreaks = false;
  // References go through the resolver given to the call, not through the arena.
  TPDFDictionary* Fax = A.ParseObject("<</K -1/Columns 16>>")->AsDictionary();
  TPDFDictionary* Predictor = A.ParseObject("<</Predictor 12/Columns 4>>")->AsDictionary();
  TPDFRefResolver Resolver = [&](TPDFIndRef* Ref) -> TPDFObject* {
    return Ref->RefNumber == 5 ? static_cast<TPDFObject*>(Fax) : Ref->RefNumber == 3 ? Predictor : nullptr;
  };
  for (const TDecodeCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Declared inside the loop, so that a limit set for one case ends with it and the next starts
    // from the usual one.
    TScopedEngineLimits Scoped;
    if (C.Limit > 0) EngineLimits().MaxDecodedStreamSize = C.Limit;
    TPDFDictionary* D = A.ParseObject(C.Dict)->AsDictionary();
    ASSERT_NE(D, nullptr);
    const TPDFDecodeResult R = A.NewStreamWith(C.Data, D)->Decode(Resolver);
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.FilterIndex, C.FilterIndex);
    EXPECT_EQ(R.FilterName, C.FilterName);
    EXPECT_EQ(R.ImageFilter, C.Image);
    // Follows the image filter and not the status: it is also true in the row where the Flate data
    // before the image filter is damaged.
    EXPECT_EQ(R.StoppedAtImage(), !C.Image.empty());
    if (C.ParmKey.empty()) {
      EXPECT_EQ(R.ImageParms, nullptr);
    } else {
      ASSERT_NE(R.ImageParms, nullptr);
      TPDFObject* V = R.ImageParms->GetValue(C.ParmKey);
      // The JBIG2 row expects the text 7 0 R: a reference held inside the parameters is passed on
      // as it is and not resolved.
      EXPECT_EQ(V ? V->WriteToString() : "(none)", C.ParmValue);
    }
    if (C.Status == S::dsDamaged) {
      EXPECT_EQ(R.Recovered, R.Data.size());
      EXPECT_EQ(R.DamageOffset, C.DamageOffset);
    }
    // How much of a half stream can be inflated depends on the compressor, so no exact size is
    // expected, only a true beginning of the text.
    if (C.Status == S::dsDamaged && C.FilterName == "FlateDecode") {
      // A part of the text from its start, neither nothing nor all of it.
      EXPECT_GT(R.Data.size(), 0u);
      EXPECT_LT(R.Data.size(), C.Out.size());
      EXPECT_EQ(R.Data, C.Out.substr(0, R.Data.size()));
    } else {
      EXPECT_EQ(R.Data, C.Out);
    }
    // The streaming form ends the same way; the decoded bytes are handed over instead of held.
    std::string Taken;
    const TPDFDecodeResult T = A.NewStreamWith(C.Data, D)->Decode(
        Resolver, -1, [&Taken](const char* Bytes, size_t Count) { Taken.append(Bytes, Count); });
    EXPECT_EQ(T.Status, R.Status);
    EXPECT_EQ(T.FilterIndex, R.FilterIndex);
    EXPECT_EQ(T.FilterName, R.FilterName);
    EXPECT_EQ(T.ImageFilter, R.ImageFilter);
    EXPECT_EQ(T.Recovered, R.Recovered);
    EXPECT_EQ(T.DamageOffset, R.DamageOffset);
    // When a filter is left undone, the caller needs its input in one place, so it stays in Data
    // and the callback gets nothing. In the other outcomes, damage and limits included, the
    // callback takes the bytes and Data is empty.
    if (R.StoppedAtImage() || R.Status == S::dsUnknownFilter) {
      EXPECT_EQ(T.Data, R.Data);
      EXPECT_EQ(Taken, "");
    } else {
      EXPECT_EQ(T.Data, "");
      EXPECT_EQ(Taken, R.Data);
    }
  }
}

// ---------------------------------------------------------------------------- corpus round trip

// Structural equality; numbers compare by their written text (writing rounds them).
bool SameObject(TPDFObject* X, TPDFObject* Y, std::string& Why) {
  if (!X || !Y) {
    if (X != Y) Why = "nil against object";
    return X == Y;
  }
  if (X->Kind != Y->Kind) {
    Why = std::string("kind ") + X->Kind + " against " + Y->Kind;
    return false;
  }
  switch (X->Kind) {
    case 'B':
      return X->AsBoolean()->Value == Y->AsBoolean()->Value || (Why = "boolean", false);
    case 'n':
      // Four decimals on both sides, because X may hold more digits than its written text kept
      // while Y was read from that text.
      return pdfbase::FormatPDFNumber(X->AsNumeric()->Value, 4) == pdfbase::FormatPDFNumber(Y->AsNumeric()->Value, 4) ||
             (Why = "number " + pdfbase::FormatPDFNumber(X->AsNumeric()->Value, 4), false);
    case 's':
      // The Hex flag counts too: a string read in hexadecimal form must be written in that form
      // again.
      return (X->AsString()->Value == Y->AsString()->Value && X->AsString()->Hex == Y->AsString()->Hex) ||
             (Why = "string", false);
    case 'N':
      return X->AsName()->Text == Y->AsName()->Text || (Why = "name /" + X->AsName()->Text, false);
    case 'I':
      return (X->AsIndRef()->RefNumber == Y->AsIndRef()->RefNumber &&
              X->AsIndRef()->RefGeneration == Y->AsIndRef()->RefGeneration) ||
             (Why = "reference", false);
    case 'A': {
      TPDFArray* P = X->AsArray();
      TPDFArray* Q = Y->AsArray();
      if (P->GetCount() != Q->GetCount()) return Why = "array length", false;
      for (int32_t I = 0; I < P->GetCount(); ++I)
        if (!SameObject(P->GetItem(I), Q->GetItem(I), Why)) return false;
      return true;
    }
    case 'D': {
      TPDFDictionary* P = X->AsDictionary();
      TPDFDictionary* Q = Y->AsDictionary();
      if (P->GetCount() != Q->GetCount()) return Why = "dictionary size", false;
      // Entries are compared by position, so a change of key order is a difference even if every
      // key keeps its value.
      for (int32_t I = 0; I < P->GetCount(); ++I) {
        if (!SameObject(P->GetEntry(I).Key, Q->GetEntry(I).Key, Why)) return false;
        if (!SameObject(P->GetEntry(I).Value, Q->GetEntry(I).Value, Why)) return false;
      }
      return true;
    }
    // Kinds without a case here, null among them, are equal once their kind letters agree.
    default:
      return true;
  }
}

// The offsets of the objects in use, from the classic cross-reference table that qpdf writes.
std::vector<int64_t> ObjectOffsets(const std::string& File) {
  std::vector<int64_t> Offsets;
  const size_t Start = File.rfind("startxref");
  if (Start == std::string::npos) return Offsets;
  // Skips the nine letters of "startxref". A negative number becomes a huge size_t, which the
  // range check on the next line catches along with offsets past the end.
  const size_t Table = static_cast<size_t>(std::strtoll(File.c_str() + Start + 9, nullptr, 10));
  if (Table >= File.size() || File.compare(Table, 4, "xref") != 0) return Offsets;
  const char* P = File.c_str() + Table + 4;
  const char* End = File.c_str() + File.size();
  for (;;) {
    char* Next = nullptr;
    while (P < End && std::isspace(static_cast<unsigned char>(*P))) ++P;
    // The word "trailer" after the last subsection is no digit and ends the loop.
    if (P >= End || !std::isdigit(static_cast<unsigned char>(*P))) break;
    std::strtol(P, &Next, 10);  // first object number of the subsection
    // Next is both where reading starts and where its end is stored, so each call goes on from
    // where the one before stopped.
    const long Count = std::strtol(Next, &Next, 10);
    P = Next;
    for (long I = 0; I < Count && P < End; ++I) {
      const long long Offset = std::strtoll(P, &Next, 10);
      std::strtol(Next, &Next, 10);
      while (Next < End && *Next == ' ') ++Next;
      // An entry is an offset, a generation and a letter, as in "0000000015 00000 n". Free
      // entries, marked "f", hold no position of an object and are passed over.
      if (Next < End && *Next == 'n') Offsets.push_back(Offset);
      P = Next + 1;
    }
  }
  return Offsets;
}

struct TRoundTrip {
  int Objects = 0;
  int Unwritable = 0;
  std::vector<std::string> Failures;
};

void RoundTripFile(const std::string& File, TRoundTrip& R) {
  // 1-based positions just after each "obj" keyword, and after "trailer".
  std::vector<size_t> Starts;
  for (int64_t Offset : ObjectOffsets(File)) {
    if (Offset < 0 || static_cast<size_t>(Offset) >= File.size()) continue;
    const size_t Obj = File.find("obj", static_cast<size_t>(Offset));
    // The keyword has to come within 40 bytes of the offset, or a wrong offset would pick up some
    // later object. Of the amount added, 3 skips "obj" and 1 turns the index into a position
    // counted from 1: "1 0 obj" at the start of a file gives 4 + 4 = 8.
    if (Obj != std::string::npos && Obj < static_cast<size_t>(Offset) + 40) Starts.push_back(Obj + 3 + 1);
  }
  // The real manuals hold up to 90,000 objects: an even sample of them says as much as all.
  constexpr size_t MaxObjects = 3000;
  if (Starts.size() > MaxObjects) {
    std::vector<size_t> Sample;
    // Spreads the picks over the whole list: of 9000 objects it takes every third. K stays below
    // MaxObjects, so the index stays below the size.
    for (size_t K = 0; K < MaxObjects; ++K) Sample.push_back(Starts[K * Starts.size() / MaxObjects]);
    Starts.swap(Sample);
  }
  const size_t Trailer = File.rfind("trailer");
  if (Trailer != std::string::npos) Starts.push_back(Trailer + 7 + 1);
  for (size_t Start : Starts) {
    // Two structures, so that the second parse cannot share objects or state with the first.
    TPDFStructure First, Second;
    int32_t Consumed = 0;
    TPDFObject* X = First.ParseObjectAt(File, Consumed, static_cast<int32_t>(Start));
    ++R.Objects;
    std::string T1;
    try {
      T1 = X->WriteToString();
    } catch (const platform::Exception&) {
      // Text that cannot be written, whether by an exception or by the mark checked below, is
      // counted and not reported as a failure; the test at the end of the file bounds that count.
      ++R.Unwritable;
      continue;
    }
    if (T1.find("% bug") != std::string::npos) {
      ++R.Unwritable;
      continue;
    }
    TPDFObject* Y = Second.ParseObject(T1);
    std::string Why;
    if (!SameObject(X, Y, Why)) {
      R.Failures.push_back("at " + std::to_string(Start) + ": " + Why);
      continue;
    }
    // Writing the second object must give the same text again. This catches differences in the
    // written form that SameObject does not look at.
    if (Y->WriteToString() != T1) R.Failures.push_back("at " + std::to_string(Start) + ": second text differs");
  }
}

TEST(PDFParserCorpus, EveryObjectSurvivesWritingAndParsingAgain) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::vector<std::filesystem::path> Files = qmtest::CorpusFiles("pdf", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no corpus files");
  // Each worker takes the next index in one atomic step, so no file is handled twice and none is
  // left out, however the threads run.
  std::atomic<size_t> NextFile{0};
  std::mutex Lock;
  int Files_ok = 0, Objects = 0, Unwritable = 0;
  std::vector<std::string> Failures;
  auto Worker = [&] {
    for (size_t I = NextFile++; I < Files.size(); I = NextFile++) {
      // qpdf rewrites each file with every object at the top level and a classic table.
      qmtest::RunResult Run =
          qmtest::RunCached({"qpdf", "--object-streams=disable", "--stream-data=preserve", Files[I].string(), "-"}, 30);
      // qpdf exits with 3 when it wrote its output but had warnings, so that result is used as
      // well.
      if (Run.timedOut || (Run.exitCode != 0 && Run.exitCode != 3) || Run.out.empty()) continue;
      TRoundTrip R;
      RoundTripFile(Run.out, R);
      // Locked only once the slow work is done. The counters and Failures are shared by the
      // workers and must not be touched without this lock while they run.
      std::lock_guard<std::mutex> Guard(Lock);
      ++Files_ok;
      Objects += R.Objects;
      Unwritable += R.Unwritable;
      // At most three failures from one file, so a single bad file does not bury the others.
      for (size_t K = 0; K < R.Failures.size() && K < 3; ++K)
        Failures.push_back(Files[I].filename().string() + " " + R.Failures[K]);
    }
  };
  std::vector<std::thread> Threads;
  // hardware_concurrency may return 0 when the number is unknown; the clamp still gives one
  // worker.
  const unsigned N = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned T = 0; T < N; ++T) Threads.emplace_back(Worker);
  // The workers hold references to the locals above, so they must be joined before those are read
  // without the lock or go out of scope.
  for (std::thread& T : Threads) T.join();
  for (const std::string& F : Failures) ADD_FAILURE() << F;
  // The lower bounds keep the test from passing when qpdf fails on nearly every file and hardly
  // anything is compared.
  EXPECT_GT(Files_ok, 100);
  EXPECT_GT(Objects, 10000);
  // For 20000 objects fewer than 20 + 10 = 30 may be unwritable.
  EXPECT_LT(Unwritable, Objects / 1000 + 10);
  std::printf("round trip: %d files, %d objects, %d with numbers too large to write\n", Files_ok, Objects, Unwritable);
}

}  // namespace
}  // namespace engine
