/*
 * Builds small documents in memory and checks how font dictionaries become font objects. A test
 * lists numbered objects, the fixture opens them as a model, and the factory turns one dictionary
 * into a font whose type, embedding state and metrics are compared with what the dictionary, its
 * descriptor and its program stream say. The last test goes through a resource dictionary instead,
 * where fonts are found by resource name and kept after the first lookup.
 */
#include <gtest/gtest.h>

#include <string>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/fonts/Font.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/pages/Resources.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib {
namespace {

// A document whose objects 3 and up are the font dictionaries and streams given.
struct TFontFile {
  explicit TFontFile(std::vector<std::pair<int, std::string>> Objects)
      : Model(test::OpenModel(test::TreeFile(std::move(Objects)))) {}
  // The object comes from the open document itself, so a change made through this pointer is seen
  // by a font created afterwards.
  TvnPDDictionary* Dict(int32_t Num) { return AsDict(Model->Doc.GetBaseDoc()->FetchObject(Num)); }
  // Each call runs the factory again and the caller owns the result; nothing is reused between two
  // calls with the same number.
  std::unique_ptr<TvnPDFont> Font(int32_t Num, const std::string& Name = "F1") {
    return TvnPDFont::CreateFont(&Model->Doc, nullptr, Dict(Num), Name);
  }
  // Fonts are given a plain pointer to this model's document, so the fixture has to be declared
  // before them and outlive them.
  std::unique_ptr<test::TOpenedModel> Model;
};

// A page tree without pages is enough, since the tests fetch fonts by object number and not from a
// page.
const char* const kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

TEST(FontFactory, SubtypeChoosesTheClass) {
  TFontFile F(
      {{2, kPages},
       {3, "<< /Type /Font /Subtype /MMType1 /BaseFont /Minion >>"},
       {4, "<< /Type /Font /Subtype /Foo /BaseFont /Minion >>"},
       {5, "<< /Type /Font /Subtype /Type1C >>"},
       {6, "<< /Type /Font /Subtype /Type3 >>"},
       {7, "<< /Type /Font /Subtype /TrueType >>"},
       {8, "<< /Type /Font /BaseFont /Helvetica >>"},
       {9, "<< /Type /Font /Subtype (Type1) >>"},
       {10, "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
       {11,
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Ryumin /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> >>"}});
  // MMType1 shares the type of Type1, and a Subtype the factory does not know still gives a font,
  // marked ftUnknown, where a missing Subtype gives null.
  struct TCase {
    int32_t Num;
    uint8_t Type;
  } Cases[] = {{3, ftType1}, {4, ftUnknown}, {5, ftType1C}, {6, ftType3}, {7, ftTrueType}};
  for (const auto& C : Cases) {
    const auto Font = F.Font(C.Num);
    ASSERT_NE(Font, nullptr) << C.Num;
    EXPECT_EQ(Font->FontType, C.Type) << C.Num;
    EXPECT_FALSE(Font->IsMultiByte());
    EXPECT_EQ(Font->ResourceName, "F1");
    // The 8-bit class covers all five, Type3 and the unknown Subtype included.
    EXPECT_NE(dynamic_cast<TvnPD8bitFont*>(Font.get()), nullptr);
  }
  const auto Type0 = F.Font(10);
  ASSERT_NE(Type0, nullptr);
  EXPECT_TRUE(Type0->IsMultiByte());
  EXPECT_EQ(dynamic_cast<TvnPD8bitFont*>(Type0.get()), nullptr);
  EXPECT_EQ(F.Font(8), nullptr);  // no Subtype
  EXPECT_EQ(F.Font(9), nullptr);  // a Subtype that is no name
  EXPECT_EQ(TvnPDFont::CreateFont(&F.Model->Doc, nullptr, nullptr, "F1"), nullptr);
  // The way back from type to Subtype gives an empty string, not null, for a type without a name
  // of its own and for a number such as 200.
  EXPECT_STREQ(FontTypeSubtype(ftCIDTrueType), "CIDFontType2");
  EXPECT_STREQ(FontTypeSubtype(ftCIDType0COT), "");
  EXPECT_STREQ(FontTypeSubtype(200), "");
}

TEST(FontFactory, DescriptorGivesEmbeddingMetricsAndFlags) {
  // Fonts 3 and 4 share descriptor 10 and differ only in BaseFont, so the six-letter tag before
  // the plus sign alone makes the first a subset. Flags 262176 is 262144 (ForceBold) + 32
  // (Nonsymbolic); 34 is 32 + 2 (Serif), which leaves the FixedPitch bit, 1, clear.
  TFontFile F({{2, kPages},
               {3, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Minion /FontDescriptor 10 0 R >>"},
               {4, "<< /Type /Font /Subtype /TrueType /BaseFont /Minion /FontDescriptor 10 0 R >>"},
               {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Minion /FontDescriptor 11 0 R >>"},
               {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Minion /FontDescriptor 12 0 R >>"},
               {7, "<< /Type /Font /Subtype /TrueType /BaseFont /Minion /FontDescriptor 13 0 R >>"},
               {10,
                "<< /Type /FontDescriptor /FontName /Minion /Flags 262176 /Ascent 905 /Descent 212 "
                "/MissingWidth 250.5 /FontBBox [-10 -20 900 950] /FontFile2 20 0 R >>"},
               {11, "<< /Type /FontDescriptor /FontName /Minion /Flags 34 /Ascent 0 /Descent -300 >>"},
               {12, "<< /Type /FontDescriptor /Flags 4 /FontFile3 21 0 R >>"},
               {13, "<< /Type /FontDescriptor /Flags 4 /FontFile3 22 0 R >>"},
               {20, "<< /Length 4 >>\nstream\nabcd\nendstream"},
               {21, "<< /Length 4 /Subtype /Type1C >>\nstream\nabcd\nendstream"},
               {22, "<< /Length 4 /Subtype /OpenType >>\nstream\nabcd\nendstream"}});
  const auto Subset = F.Font(3);
  EXPECT_EQ(Subset->EmbedState, esSubset);
  const auto Whole = F.Font(4);
  EXPECT_EQ(Whole->EmbedState, esEmbedded);
  EXPECT_EQ(Whole->FontFileNum, 20);
  // Descriptor metrics are in thousandths of the em: 905 / 1000 = 0.905.
  EXPECT_DOUBLE_EQ(Whole->Ascent, 0.905);
  EXPECT_DOUBLE_EQ(Whole->Descent, -0.212);  // a positive descent is turned downwards
  EXPECT_EQ(Whole->MissingWidth, 250);       // halves to even
  EXPECT_EQ(Whole->FontBBox->Right, 900);
  EXPECT_TRUE(Whole->IsBold());  // ForceBold with Nonsymbolic
  ASSERT_NE(Whole->GetFontFileStream(), nullptr);
  EXPECT_EQ(*Whole->GetFontFileStream(), "abcd");
  const auto None = F.Font(5);
  EXPECT_EQ(None->EmbedState, esNotEmbedded);
  EXPECT_EQ(None->GetFontFileStream(), nullptr);
  EXPECT_TRUE(None->IsSerif());
  EXPECT_FALSE(None->IsFixedPitch());
  EXPECT_EQ(None->Ascent, 0.95);  // a zero Ascent leaves the default
  // A descent that is already negative keeps its sign.
  EXPECT_DOUBLE_EQ(None->Descent, -0.3);
  // The Subtype of the FontFile3 stream refines the one in the font dictionary: Type1 with a
  // Type1C program becomes ftType1C, and TrueType with an OpenType program becomes ftTrueTypeOT.
  EXPECT_EQ(F.Font(6)->FontType, ftType1C);
  EXPECT_EQ(F.Font(7)->FontType, ftTrueTypeOT);
}

// A program entry that is no indirect reference: a stream held directly is the program, anything
// else is no program, and neither fails.
TEST(FontFactory, ProgramEntriesThatAreNoReferences) {
  // The three program keys hold a name, a number and an array in turn.
  TFontFile F({{2, kPages},
               {3, "<< /Type /Font /Subtype /TrueType /BaseFont /Minion /FontDescriptor 10 0 R >>"},
               {10, "<< /Type /FontDescriptor /Flags 32 /FontFile /Foo /FontFile2 7 /FontFile3 [1 2] >>"}});
  const auto Font = F.Font(3);
  ASSERT_NE(Font, nullptr);
  EXPECT_EQ(Font->EmbedState, esNotEmbedded);
  EXPECT_FALSE(Font->HasFontFile());
  EXPECT_EQ(Font->GetFontFileStream(), nullptr);

  TvnPDDictionary* Descriptor = F.Dict(10);
  auto Data = new TvnMemoryStream;
  Data->WriteString("program");
  auto StreamDict = std::make_shared<TvnPDDictionary>(F.Model->Doc.GetBaseDoc());
  // This replaces the number 7 in the descriptor that font 3 refers to, so the next font created
  // from object 3 finds a stream there.
  Descriptor->SetValue("FontFile2", TvnPDStream::CreateDirect(TvnStreamRef::Adopt(Data), StreamDict));
  const auto Direct = F.Font(3);
  EXPECT_EQ(Direct->EmbedState, esEmbedded);
  ASSERT_NE(Direct->GetFontFileStream(), nullptr);
  EXPECT_EQ(*Direct->GetFontFileStream(), "program");
}

// A program whose Length says a gigabyte in a small file reads no more than the file holds.
TEST(FontFactory, ProgramWithAGigabyteLength) {
  TFontFile F({{2, kPages},
               {3, "<< /Type /Font /Subtype /TrueType /BaseFont /Minion /FontDescriptor 10 0 R >>"},
               {10, "<< /Type /FontDescriptor /Flags 32 /FontFile2 20 0 R >>"},
               {20, "<< /Length 1073741824 >>\nstream\nabcd\nendstream"}});
  const auto Font = F.Font(3);
  // The state follows from the program entry being there, whatever its Length claims.
  EXPECT_EQ(Font->EmbedState, esEmbedded);
  const std::string* Program = Font->GetFontFileStream();
  // Both outcomes are accepted, no program at all or a short one; only a size near the claimed
  // 1073741824 bytes would fail.
  if (Program != nullptr) {
    EXPECT_LT(Program->size(), 1024u);
  }
}

TEST(FontResources, FontsByNameAndCount) {
  // F3 lacks a Subtype and F4 is a number, so neither becomes a font and the count below is 2 of 4
  // entries.
  TFontFile F({{2, kPages},
               {3, "<< /Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R /F4 7 >> >>"},
               {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
               {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>"},
               {6, "<< /Type /Font >>"}});
  TvnPDResource R(&F.Model->Doc, F.Dict(3), nullptr);
  TvnPDFont* F2 = R.GetFont("F2");
  ASSERT_NE(F2, nullptr);
  EXPECT_EQ(F2->ResourceName, "F2");
  EXPECT_EQ(R.GetFont("F2"), F2);  // the same object, not read again
  EXPECT_EQ(R.GetFont("F3"), nullptr);
  EXPECT_EQ(R.GetFontCount(), 2);
  R.UpdateDict();
  // Fonts can still be looked up after the dictionary has been updated.
  EXPECT_NE(R.GetFont("F1"), nullptr);
  // A font dictionary stands in for resources here: it has no Font entry, which counts as zero
  // fonts.
  TvnPDResource Empty(&F.Model->Doc, F.Dict(4), nullptr);
  EXPECT_EQ(Empty.GetFontCount(), 0);
}

}  // namespace
}  // namespace objlib
