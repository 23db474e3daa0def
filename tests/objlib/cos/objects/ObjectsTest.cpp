/*
 * Checks the simple PDF objects: numbers, booleans, names, references and the kinds the parser
 * uses. Values are built directly and written through WriteTo into a memory stream with a
 * cross-reference table beside it, then the text and the table are compared. An object created
 * without a number is written as a bare value, while one with a number is wrapped as an indirect
 * object and gets a row.
 */
#include <gtest/gtest.h>

#include <string>

#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/Objects.h"
#include "tests/objlib/cos/CosTestDocument.h"

namespace objlib {
namespace {

using test::TOutput;
TEST(Objects, DirectIntegerWritesItsValue) {
  TOutput O;
  TvnPDInteger I(5);
  EXPECT_EQ(I.WriteTo(&O.Stream, false, &O.XRef), 1);
  EXPECT_EQ(O.Text(), "5");
}

TEST(Objects, IndirectIntegerTakesTheNextNumber) {
  TOutput O;
  // These 4 bytes come first so that the recorded offset is 4 and can't be confused with an unset
  // 0.
  O.Stream.WriteString("%x\r\n");
  O.XRef.SetSize(4);
  // Number 7 and generation 3 are replaced on writing: the table holds 4, so the object becomes 5
  // with generation 0.
  TvnPDInteger I(5, 7, 3);
  I.WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "%x\r\n5 0 obj\r\n5\r\nendobj\r\n");
  EXPECT_EQ(I.ObjNum, 5);
  EXPECT_EQ(I.GenNum, 0);
  ASSERT_NE(O.XRef.GetEntry(5), nullptr);
  EXPECT_EQ(O.XRef.GetEntry(5)->Offset, 4);
  EXPECT_EQ(O.XRef.GetEntry(5)->InUse, 1);
}

TEST(Objects, UnmodifiedIndirectIntegerWritesNothingWhenOnlyModified) {
  TOutput O;
  O.XRef.SetSize(4);
  TvnPDInteger I(5, 7, 3);
  EXPECT_EQ(I.WriteTo(&O.Stream, true, &O.XRef), 0);
  EXPECT_EQ(O.Text(), "");
  EXPECT_EQ(I.ObjNum, 7);
  EXPECT_EQ(O.XRef.GetSize(), 4);
}

TEST(Objects, ReferenceWritesItsNumberAndNoRow) {
  TOutput O;
  TvnPDIndirectRef R(9, 2);
  // The reference keeps number 9, but its generation is reset to 0 both in the text and in the
  // object.
  R.WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "9 0 R");
  EXPECT_EQ(R.GenNum, 0);
  EXPECT_EQ(O.XRef.GetEntryCount(), 0);
}

TEST(Objects, BooleansAndNullStream) {
  TOutput O;
  TvnPDBoolean(true).WriteTo(&O.Stream, false, &O.XRef);
  TvnPDBoolean(false).WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "truefalse");
  TvnPDBoolean B(true);
  // A missing stream is reported by an exception, not skipped silently.
  EXPECT_THROW(B.WriteTo(nullptr, false, &O.XRef), ExInvalidStream);
}

struct TNameCase {
  const char* Given;
  std::string Held;
};

class NameEscapes : public ::testing::TestWithParam<TNameCase> {};

TEST_P(NameEscapes, Decoded) { EXPECT_EQ(TvnPDName(GetParam().Given).GetValue(), GetParam().Held); }

// #20 becomes a space. With the invalid #zz all three characters go, while in AB#4 just the # is
// dropped. A#2341 shows that decoding runs once: #23 gives a #, and the 41 after it stays as text.
INSTANTIATE_TEST_SUITE_P(All, NameEscapes,
                         ::testing::Values(TNameCase{"A#20B", "A B"}, TNameCase{"A#zzB", "AB"},
                                           TNameCase{"AB#4", "AB4"}, TNameCase{"A#2341", "A#41"}, TNameCase{"#", ""},
                                           TNameCase{"Plain", "Plain"}));

TEST(Objects, NamesWriteTheirEscapes) {
  TOutput O;
  TvnPDName N("x");
  // SetValue takes the text as it is, and the escapes are made on writing: the space becomes #20
  // and the slash #2F. A name of nothing but spaces is the exception and is written unescaped.
  N.SetValue("A B/C");
  N.WriteTo(&O.Stream, false, &O.XRef);
  TvnPDName Spaces("x");
  Spaces.SetValue("   ");
  Spaces.WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "/A#20B#2FC/   ");
  TvnPDName Lower("type");
  EXPECT_FALSE(Lower.IsNameOf("Type"));
  // The argument is decoded as well, so an escaped spelling matches the plain one; letter case
  // still counts, as the check above shows.
  EXPECT_TRUE(TvnPDName("A B").IsNameOf("A#20B"));
}

TEST(Objects, RealsAndKinds) {
  TOutput O;
  TvnPDReal(0.25).WriteTo(&O.Stream, false, &O.XRef);
  O.Stream.WriteString(" ");
  TvnPDReal(-3).WriteTo(&O.Stream, false, &O.XRef);
  O.Stream.WriteString(" ");
  TvnPDReal(72).WriteTo(&O.Stream, false, &O.XRef);
  O.Stream.WriteString(" ");
  // Default stream or %g formatting would turn this value into 1e-06.
  TvnPDReal(0.000001).WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "0.25 -3 72 0.000001");  // PDF numbers have no exponent form
  // The kinds are compared as plain numbers, so reordering the enumeration makes this test fail.
  EXPECT_EQ(static_cast<int>(TvnPDCommand("obj").GetObjectKind()), 5);
  EXPECT_EQ(static_cast<int>(TvnPDNull().GetObjectKind()), 6);
  EXPECT_EQ(static_cast<int>(TvnPDIndirectRef(1, 0).GetObjectKind()), 11);
}

TEST(Objects, AssignCopiesNumbersExceptForBooleans) {
  TvnPDBoolean B(false, 4, 0);
  // A boolean takes over the value alone and stays object 4, whereas the integer below also takes
  // the source's number 9 and generation 1.
  B.Assign(TvnPDBoolean(true, 9, 1));
  EXPECT_TRUE(B.GetValue());
  EXPECT_EQ(B.ObjNum, 4);
  TvnPDInteger I(0, 4, 0);
  I.Assign(TvnPDInteger(7, 9, 1));
  EXPECT_EQ(I.GetValue(), 7);
  EXPECT_EQ(I.ObjNum, 9);
  EXPECT_EQ(I.GenNum, 1);
}

}  // namespace
}  // namespace objlib
