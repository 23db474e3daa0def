#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfbase/syntax/ObjectHeaders.h"
#include "platform/rtl/Classes.h"

namespace {

using pdfbase::TScannedHeader;

struct TScanned {
  std::vector<TScannedHeader> Headers;
  std::vector<TScannedHeader> EncryptionDictionaries;
};

TScanned Scan(const std::string& Bytes) {
  platform::TMemoryStream Stream;
  Stream.WriteString(Bytes);
  TScanned Out;
  pdfbase::TObjectHeaderScan S;
  S.OnHeader = [&](const TScannedHeader& H) { Out.Headers.push_back(H); };
  S.Scan(Stream);
  Out.EncryptionDictionaries = S.EncryptionDictionaries;
  return Out;
}

const std::string kDictionary = "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <0011> /U <2233> >>";

TEST(ObjectHeaders, HeadersComeInFileOrderWithTheirOffsets) {
  const std::string Bytes = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n 12  3 obj 7 endobj\nx1 0 obj\n99999999999 0 obj\n";
  const TScanned S = Scan(Bytes);
  ASSERT_EQ(S.Headers.size(), 3u);
  EXPECT_EQ(S.Headers[0].Number, 1);
  EXPECT_EQ(S.Headers[0].Offset, 9);
  EXPECT_EQ(S.Headers[1].Number, 12);
  EXPECT_EQ(S.Headers[1].Generation, 3);
  EXPECT_EQ(S.Headers[1].Offset, static_cast<int64_t>(Bytes.find("12")));
  EXPECT_EQ(S.Headers[2].Number, -1) << "digits beyond 32 bits";
  EXPECT_TRUE(S.EncryptionDictionaries.empty());
}

// Where an encryption dictionary stands, and the objects that only look like one.
TEST(ObjectHeaders, FindsTheEncryptionDictionariesAmongTheObjects) {
  const struct {
    const char* Name;
    std::string Object;
    bool Found;
  } Cases[] = {
      {"whole", kDictionary, true},
      {"a comment before it", "% note\n" + kDictionary, true},
      {"cut after its Filter", "<< /V 4 /Filter /Standard /Length 128", true},
      {"cut inside O", "<< /Filter /Standard /O <00", true},
      {"whole without U", "<< /Filter /Standard /O <00> >>", false},
      {"another handler", "<< /Filter /Adobe.PubSec /O <00> /U <00> >>", false},
      {"Standard as another key's value", "<< /Filter /FlateDecode /Kind /Standard /O 1 /U 2 >>", false},
      {"inside a nested dictionary", "<< /Inner << /Filter /Standard /O <00> /U <00> >> >>", false},
      {"in a string", "<< /Title (/Filter /Standard /O /U) >>", false},
      {"an array", "[ /Filter /Standard /O /U ]", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Bytes = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n7 0 obj\n" + C.Object +
                              "\nendobj\n8 0 obj\n<< /Other (x) >>\nendobj\n";
    const TScanned S = Scan(Bytes);
    ASSERT_EQ(S.EncryptionDictionaries.size(), C.Found ? 1u : 0u);
    if (!C.Found) continue;
    EXPECT_EQ(S.EncryptionDictionaries[0].Number, 7);
    EXPECT_EQ(S.EncryptionDictionaries[0].Offset, static_cast<int64_t>(Bytes.find("7 0 obj")));
  }
  // Escaped names are the names they stand for.
  EXPECT_TRUE(pdfbase::IsStandardEncryptionDictionary("7 0 obj << /Fil#74er /Standard /#4f (o) /U (u) >>"));
}

// The scan reads in blocks: a header or a name across a block's edge is found all the same, and a
// dictionary that is the file's last object (cut by its end) counts.
TEST(ObjectHeaders, FindsWhatStandsAcrossTheEdgesOfItsBlocks) {
  constexpr size_t kBlock = 64 * 1024;
  for (size_t Shift = 0; Shift < 24; ++Shift) {
    SCOPED_TRACE(Shift);
    std::string Bytes = "%PDF-1.4\n1 0 obj\n(";
    Bytes += std::string(kBlock - 12 - Bytes.size() + Shift, 'a') + ")\nendobj\n";
    const size_t At = Bytes.size();
    Bytes += "5 0 obj\n<< /Filter /Standard /O <00> /U <00>";
    const TScanned S = Scan(Bytes);
    ASSERT_EQ(S.Headers.size(), 2u);
    EXPECT_EQ(S.Headers[1].Offset, static_cast<int64_t>(At));
    ASSERT_EQ(S.EncryptionDictionaries.size(), 1u);
    EXPECT_EQ(S.EncryptionDictionaries[0].Number, 5);
  }
}

TEST(ObjectHeaders, TheRefusalNamesTheObjectAndItsOffset) {
  const std::string Message = pdfbase::OrphanEncryptionDictionaryMessage({9, 0, 212852});
  EXPECT_NE(Message.find("object 9 0 at offset 212852"), std::string::npos) << Message;
  EXPECT_NE(Message.find("encrypted"), std::string::npos) << Message;
}

}  // namespace
