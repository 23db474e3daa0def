#include <gtest/gtest.h>

#include <string>

#include "pdfbase/syntax/EncryptionDictionary.h"

namespace {

using pdfbase::IsEncryptionDictionary;

// Every way a writer or the damage writes an encryption dictionary, and dictionaries that only
// share some of its keys.
TEST(EncryptionDictionary, IsToldByItsHandlerItsCryptFiltersOrItsKeys) {
  const struct {
    const char* Name;
    const char* Dictionary;
    bool Expected;
  } Cases[] = {
      {"the standard handler", "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>", true},
      {"certificates", "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /Recipients [<3082>] >>", true},
      {"a rights server", "<< /Filter /Adobe.APS /V 4 >>", true},
      {"an escaped handler", "<< /Filter /St#61ndard >>", true},
      {"an escaped key", "<< /Fil#74er /Standard >>", true},
      {"an array", "<< /Filter [ /Standard ] >>", true},
      {"an array naming it second", "<< /Filter [/Other /Adobe.PubSec] >>", true},
      {"no O or U", "<< /Filter /Standard /V 1 /R 2 >>", true},
      {"CF alone", "<< /CF << /StdCF << /CFM /AESV2 >> >> >>", true},
      {"StmF alone", "<< /StmF /StdCF >>", true},
      {"StrF alone", "<< /StrF /Identity >>", true},
      {"V with O and U", "<< /V 1 /O (abc) /U <0a0b> >>", true},
      {"cut inside U", "<< /V 2 /O (abc) /U <0a0b", true},
      {"cut after Filter's name", "<< /Filter /Adobe.PubS", false},
      {"cut after the handler", "<< /Filter /Adobe.PubSec", true},
      {"a stream filter", "<< /Filter /FlateDecode /Length 10 >>", false},
      {"a signature handler", "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>", false},
      {"V without U", "<< /V 1 /O (abc) >>", false},
      {"O and U that are no strings", "<< /V 1 /O 4 0 R /U << /S /URI >> >>", false},
      {"nested", "<< /Encrypt << /Filter /Standard /CF << >> >> >>", false},
      {"in a string", "<< /T (/Filter /Standard /CF) >>", false},
      {"in a comment", "<< % /Filter /Standard\n/Type /Page >>", false},
      {"no dictionary", "[ /Filter /Standard ]", false},
      {"empty", "", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsEncryptionDictionary(C.Dictionary), C.Expected) << C.Name;
}

TEST(EncryptionDictionary, AFilterGivenByReferenceIsLookedUp) {
  int32_t Asked = -1;
  const auto Value = [&](const char* Text) {
    return [&Asked, Text](int32_t Number, int32_t Generation) {
      Asked = Number * 10 + Generation;
      return std::string(Text);
    };
  };
  EXPECT_TRUE(IsEncryptionDictionary("<< /Filter 12 3 R /SubFilter /adbe.pkcs7.s5 >>", Value(" /Adobe.PubSec")));
  EXPECT_EQ(Asked, 123);
  EXPECT_TRUE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("% the handler\n[/Standard]")));
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("/DCTDecode")));
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("")));
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>")) << "nothing to look it up with";
  const pdfbase::TEncryptionMarks Marks = pdfbase::ReadEncryptionMarks("<< /Filter 9 0 R /Length 5 >>");
  EXPECT_EQ(Marks.FilterNumber, 9);
  EXPECT_FALSE(Marks.Encryption);
}

TEST(EncryptionDictionary, AnEncryptEntryThatIsNoDictionarySaysWhatItIs) {
  EXPECT_EQ(pdfbase::UnusableEncryptEntryMessage(999),
            "the Encrypt entry refers to object 999, which is no dictionary");
  EXPECT_EQ(pdfbase::UnusableEncryptEntryMessage(-1), "the Encrypt entry is no dictionary");
}

}  // namespace
