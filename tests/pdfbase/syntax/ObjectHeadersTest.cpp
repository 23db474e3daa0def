#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfbase/syntax/ObjectHeaders.h"
#include "platform/rtl/Classes.h"

namespace {

using pdfbase::TScannedHeader;

struct TScanned {
  std::vector<TScannedHeader> Headers;
  std::vector<pdfbase::TFoundEncryptionDictionary> EncryptionDictionaries;
  std::string TrailerText;
};

TScanned Scan(const std::string& Bytes) {
  platform::TMemoryStream Stream;
  Stream.WriteString(Bytes);
  TScanned Out;
  pdfbase::TObjectHeaderScan S;
  S.OnHeader = [&](const TScannedHeader& H) { Out.Headers.push_back(H); };
  S.Scan(Stream);
  Out.EncryptionDictionaries = S.EncryptionDictionaries;
  Out.TrailerText = S.TrailerText;
  return Out;
}

std::vector<int32_t> Numbers(const TScanned& S) {
  std::vector<int32_t> Out;
  for (const TScannedHeader& H : S.Headers) Out.push_back(H.Number);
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
    const char* Handler;
  } Cases[] = {
      {"whole", kDictionary, true, "Standard"},
      {"a comment before it", "% note\n" + kDictionary, true, "Standard"},
      {"cut after its Filter", "<< /V 4 /Filter /Standard /Length 128", true, "Standard"},
      {"cut inside O", "<< /Filter /Standard /O <00", true, "Standard"},
      {"whole without U", "<< /Filter /Standard /O <00> >>", true, "Standard"},
      {"certificates", "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 4 /Length 128 >>", true, "Adobe.PubSec"},
      {"the name escaped", "<< /Filter /St#61ndard /V 4 >>", true, "Standard"},
      {"the name in an array", "<< /Filter [/Standard] >>", true, "Standard"},
      {"no Filter, crypt filters", "<< /CF << /StdCF << /CFM /AESV2 >> >> /V 4 >>", true, ""},
      {"no Filter, V with O and U", "<< /V 2 /R 3 /O (owner) /U <00ff> >>", true, ""},
      {"its Filter behind 70 KB of recipients",
       "<< /Recipients [<" + std::string(70 * 1024, 'f') + ">] /Filter /Adobe.PubSec /V 1 /Length 128 >>", true,
       "Adobe.PubSec"},
      {"cut 70 KB after its Filter", "<< /Filter /Adobe.PubSec /Recipients [<" + std::string(70 * 1024, 'f'), true,
       "Adobe.PubSec"},
      {"a made-up handler", "<< /Filter /MyHandler /V 2 /Length 128 /P -4 >>", true, "MyHandler"},
      {"no Filter, O by reference", "<< /V 2 /R 3 /Length 128 /P -4 /O 9 0 R /U <00> >>", true, ""},
      {"its header damaged", "<< >>\nendobj\n7 0 xbj\n" + kDictionary, true, "Standard"},
      {"a form field", "<< /FT /Tx /T (name) /V (value) /O (abc) /U (def) >>", false, ""},
      {"an optional content group", "<< /Type /OCG /Name (Layer) /V 1 /O (abc) /U (def) >>", false, ""},
      {"a private dictionary", "<< /Type /Mine /CF << /Mode 1 >> /StmF /Mine /StrF /Mine >>", false, ""},
      {"a long private dictionary", "<< /CF 1 /Data <" + std::string(70 * 1024, 'f') + "> /StmF /Mine >>", false, ""},
      {"another key's name", "<< /Filter /FlateDecode /Kind /Standard /O 1 /U 2 >>", false, ""},
      {"a signature", "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached >>", false, ""},
      {"actions under O and U", "<< /V 3 0 R /O << /S /JavaScript >> /U 5 0 R >>", false, ""},
      {"inside a nested dictionary", "<< /Inner << /Filter /Standard /O <00> /U <00> >> >>", false, ""},
      {"in a string", "<< /Title (/Filter /Standard /O /U) >>", false, ""},
      {"an array", "[ /Filter /Standard /O /U ]", false, ""},
      {"inside an array", "[ << /Filter /Standard >> ]", false, ""},
      {"a stream's dictionary", "<< /Filter /Standard /Length 4 >>\nstream\nabcd\nendstream", false, ""},
      {"cut inside its crypt filters", "<< /CF << /StdCF << /AuthEven", true, ""},
      {"a private filter, its stream keyword garbled",
       "<< /Filter /Mine /Length 128 >>\nstrXam\n" + std::string(128, 'x') + "\nendstream", false, ""},
      {"the handler's own, its stream keyword garbled", "<< /Filter /Mine /V 2 >>\nstrXam\nx\nendstream", false, ""},
      {"seed values", "<< /Type /SV /Filter /Adobe.PPKLite /V 1 /Ff 1 /SubFilter [/adbe.pkcs7.detached] >>", false, ""},
      {"a made-up handler, then a stream whose header is garbled",
       "<< /Filter /MyHandler /V 2 >>\nendobj\n9 0 xbj\n<< /Length 1 >>\nstream\nx\nendstream", true, "MyHandler"},
      {"a standard handler, then endstream", kDictionary + "\nendstream", true, "Standard"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Bytes = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n7 0 obj\n" + C.Object +
                              "\nendobj\n8 0 obj\n<< /Other (x) >>\nendobj\n";
    const TScanned S = Scan(Bytes);
    ASSERT_EQ(S.EncryptionDictionaries.size(), C.Found ? 1u : 0u);
    if (!C.Found) continue;
    const pdfbase::TFoundEncryptionDictionary& D = S.EncryptionDictionaries[0];
    EXPECT_EQ(D.Handler, C.Handler);
    const bool Damaged = std::string(C.Name) == "its header damaged";
    EXPECT_EQ(D.At, static_cast<int64_t>(Bytes.find("<<", Bytes.find(Damaged ? "xbj" : "7 0 obj"))));
    if (Damaged) {
      EXPECT_EQ(D.Object.Number, -1) << "it is no object's value";
      continue;
    }
    EXPECT_EQ(D.Object.Number, 7);
    EXPECT_EQ(D.Object.Offset, static_cast<int64_t>(Bytes.find("7 0 obj")));
  }
}

// An AES file cut by the end of the file inside its encryption dictionary: cut anywhere after the
// key of the dictionary's first entry, as writers put CF first (its crypt filters given in place
// or by reference), it is found.
TEST(ObjectHeaders, AnAESDictionaryCutAnywhereAfterItsFirstKeyIsFound) {
  const std::string Key(16, 'e');
  for (const std::string& Dictionary :
       {"<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard /Length 128 /O <" +
            Key + "> /P -4 /R 4 /StmF /StdCF /StrF /StdCF /U <" + Key + "> /V 4 >>",
        "<</CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV3/Length 32>>>>/Filter/Standard/Length 256/O<" + Key +
            ">/P -1028/R 6/StmF/StdCF/StrF/StdCF/U<" + Key + ">/V 5>>",
        "<< /CF 9 0 R /Filter /Standard /Length 256 /O <" + Key + "> /P -4 /R 6 /StmF /StdCF /StrF /StdCF /U <" + Key +
            "> /V 5 >>"}) {
    for (size_t Cut = Dictionary.find("/CF") + 3; Cut <= Dictionary.size(); ++Cut) {
      SCOPED_TRACE(Dictionary.substr(0, Cut));
      const TScanned S = Scan("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n7 0 obj\n" + Dictionary.substr(0, Cut));
      ASSERT_EQ(S.EncryptionDictionaries.size(), 1u);
      EXPECT_EQ(S.EncryptionDictionaries[0].Object.Number, 7);
    }
  }
}

// A Filter given by reference names a handler through the object the file's index takes for that
// number: the last header of it outside stream data.
TEST(ObjectHeaders, FollowsAFilterGivenByReference) {
  const std::string Dictionary = "7 0 obj\n<< /Filter 9 0 R /SubFilter /adbe.pkcs7.s4 >>\nendobj\n";
  const struct {
    const char* Name;
    std::string Objects;
    bool Found;
  } Cases[] = {
      {"a handler", "9 0 obj\n/Adobe.PubSec\nendobj\n", true},
      {"an array of one", "9 0 obj [ /Standard ] endobj\n", true},
      {"a stream filter", "9 0 obj\n/FlateDecode\nendobj\n", false},
      {"the later of two", "9 0 obj\n/FlateDecode\nendobj\n9 0 obj\n/Standard\nendobj\n", true},
      {"missing", "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TScanned S = Scan("%PDF-1.4\n" + Dictionary + C.Objects);
    ASSERT_EQ(S.EncryptionDictionaries.size(), C.Found ? 1u : 0u);
    if (C.Found) EXPECT_EQ(S.EncryptionDictionaries[0].Object.Number, 7);
  }
}

// What a stream holds is no part of the file: an attached PDF, a quoted object, pixels that spell
// one. The data run for the stream's Length when "endstream" stands there; a Length that is wrong
// hides no object.
TEST(ObjectHeaders, TakesNothingFromInsideAStreamsData) {
  const std::string Inner = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n7 0 obj\n" + kDictionary +
                            "\nendobj\ntrailer\n<< /Root 1 0 R /Encrypt 7 0 R >>\n";
  const auto File = [&](const std::string& Length, const std::string& Data, const std::string& After) {
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Type /EmbeddedFile /Length " + Length +
           " >>\nstream\n" + Data + "\nendstream\nendobj\n" + After + "4 0 obj\n(after)\nendobj\n";
  };
  const std::string Size = std::to_string(Inner.size());
  const struct {
    const char* Name;
    std::string Bytes;
    std::vector<int32_t> Numbers;
    bool Hidden;  // the dictionary and the trailer inside are not taken
  } Cases[] = {
      {"Length direct", File(Size, Inner, ""), {1, 2, 4}, true},
      {"Length one too long", File(std::to_string(Inner.size() + 1), Inner, ""), {1, 2, 4}, true},
      {"Length by reference, after", File("3 0 R", Inner, "3 0 obj\n" + Size + "\nendobj\n"), {1, 2, 3, 4}, true},
      {"Length by reference, before",
       "%PDF-1.4\n3 0 obj " + Size + " endobj\n" + File("3 0 R", Inner, "").substr(9),
       {3, 1, 2, 4},
       true},
      {"Length wrong", File("10", Inner, ""), {1, 2, 1, 7, 4}, false},
      {"Length missing", File("null", Inner, ""), {1, 2, 1, 7, 4}, false},
      {"no header inside, Length wrong",
       File("10", "quoted: << /Filter /Standard >> trailer << /Encrypt 5 0 R >>", ""),
       {1, 2, 4},
       true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TScanned S = Scan(C.Bytes);
    EXPECT_EQ(Numbers(S), C.Numbers);
    EXPECT_EQ(S.EncryptionDictionaries.empty(), C.Hidden);
    EXPECT_EQ(S.TrailerText.empty(), C.Hidden) << S.TrailerText;
  }
}

// The scan reads in blocks: a header or a name across a block's edge is found all the same, and a
// dictionary that is the file's last object (cut by its end) counts.
TEST(ObjectHeaders, FindsWhatStandsAcrossTheEdgesOfItsBlocks) {
  for (const size_t kBlock : {size_t(64) << 10, size_t(256) << 10}) {
    for (size_t Shift = 0; Shift < 24; ++Shift) {
      SCOPED_TRACE(std::to_string(kBlock) + " " + std::to_string(Shift));
      std::string Bytes = "%PDF-1.4\n1 0 obj\n(";
      Bytes += std::string(kBlock - 12 - Bytes.size() + Shift, 'a') + ")\nendobj\n";
      const size_t At = Bytes.size();
      Bytes += "5 0 obj\n<< /Filter /Standard /O <00> /U <00>";
      const TScanned S = Scan(Bytes);
      ASSERT_EQ(S.Headers.size(), 2u);
      EXPECT_EQ(S.Headers[1].Offset, static_cast<int64_t>(At));
      ASSERT_EQ(S.EncryptionDictionaries.size(), 1u);
      EXPECT_EQ(S.EncryptionDictionaries[0].Object.Number, 5);
    }
  }
}

// The trailer is the dictionary after the last "trailer" outside every stream's data, wherever it
// stands: across the edge of a block the file is read in, or before hundreds of others inside data.
TEST(ObjectHeaders, FindsTheLastTrailerOutsideStreamData) {
  for (size_t Shift = 0; Shift < 10; ++Shift) {
    SCOPED_TRACE(Shift);
    std::string Bytes = "%PDF-1.4\n1 0 obj\n(";
    Bytes += std::string((256u << 10) - 4 - Bytes.size() - 9 + Shift, 'a') + ")\nendobj\n";
    Bytes += "trailer\n<< /Root 1 0 R >>\n";
    EXPECT_EQ(Scan(Bytes).TrailerText, "<< /Root 1 0 R >>");
  }
  std::string Quoted;
  for (int I = 0; I < 300; ++I) Quoted += "trailer << /Root 9 0 R >>\n";
  const auto File = [&](const std::string& Before) {
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + Before + "2 0 obj\n<< /Length " +
           std::to_string(Quoted.size()) + " >>\nstream\n" + Quoted + "\nendstream\nendobj\n";
  };
  EXPECT_EQ(Scan(File("trailer\n<< /Root 1 0 R >>\n")).TrailerText, "<< /Root 1 0 R >>");
  EXPECT_EQ(Scan(File("")).TrailerText, "");
}

// The word "trailer" inside a string (a document title) or a comment is no trailer: the trailer is
// the dictionary after the last keyword the walk over the objects meets in the open, as it meets a
// stream's keyword or an encryption dictionary. A string left open up to the object's end (a "(" in
// damaged data) hides nothing.
TEST(ObjectHeaders, FindsTheLastTrailerOutsideStringsAndComments) {
  const std::string Real = "trailer\n<< /Root 1 0 R >>\n";
  const struct {
    const char* Name;
    std::string After;  // after the real trailer
    const char* Trailer;
  } Cases[] = {
      {"a title", "4 0 obj\n<< /Title (>> trailer << /Root 20 0 R >>) >>\nendobj\n", "<< /Root 1 0 R >>"},
      {"a title with nested and escaped parentheses",
       "4 0 obj\n<< /Title (a (b) \\) trailer << /Root 20 0 R >>) >>\nendobj\n", "<< /Root 1 0 R >>"},
      {"a string at the top level", "4 0 obj\n(trailer << /Root 20 0 R >>)\nendobj\n", "<< /Root 1 0 R >>"},
      {"a hexadecimal string", "4 0 obj\n<< /Title <trailer> /Root 20 0 R >>\nendobj\n", "<< /Root 1 0 R >>"},
      {"a comment between objects", "% trailer << /Root 20 0 R >>\n", "<< /Root 1 0 R >>"},
      {"a comment inside a dictionary", "4 0 obj\n<< % trailer << /Root 20 0 R >>\n/A 1 >>\nendobj\n",
       "<< /Root 1 0 R >>"},
      {"a string left open up to the next object",
       "4 0 obj\n<< /Title (trailer << /Root 20 0 R >>\n5 0 obj\n1\nendobj\ntrailer\n<< /Root 21 0 R >>\n",
       "<< /Root 21 0 R >>"},
      {"a string left open to the end of the file", "4 0 obj\n<< /Title (x trailer << /Root 24 0 R >>\n",
       "<< /Root 24 0 R >>"},
      {"a keyword after a comment line", "% the update\ntrailer\n<< /Root 22 0 R >>\n", "<< /Root 22 0 R >>"},
      {"a keyword after a string", "4 0 obj\n(a) endobj trailer << /Root 23 0 R >>\n", "<< /Root 23 0 R >>"},
  };
  for (const auto& C : Cases) {
    const std::string Bytes = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + Real + C.After;
    EXPECT_EQ(Scan(Bytes).TrailerText, C.Trailer) << C.Name;
  }
  // Keywords in titles far more than a block holds, and across the edges of the blocks it is read in.
  std::string Titles = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + Real;
  for (int N = 2; Titles.size() < (600u << 10); ++N)
    Titles += std::to_string(N) + " 0 obj\n<< /Title (" + std::string(static_cast<size_t>(N % 97), 'a') +
              " trailer << /Root 20 0 R >>) >>\nendobj\n";
  EXPECT_EQ(Scan(Titles).TrailerText, "<< /Root 1 0 R >>");
}

// Streams whose end cannot be found are each looked for once: many "stream" keywords before one
// header, none of them ended, cost one search, not one per keyword to that header.
TEST(ObjectHeaders, ManyStreamsWithoutAnEndCostOneSearch) {
  std::string Bytes = "%PDF-1.4\n";
  while (Bytes.size() < (1u << 20)) Bytes += "<< /Length 9 0 R >> stream\n";
  Bytes += "\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
  const TScanned S = Scan(Bytes);
  EXPECT_EQ(Numbers(S), std::vector<int32_t>{1});
  EXPECT_EQ(S.TrailerText, "<< /Root 1 0 R >>");
}

// A stream that counts the reads the scan makes of it.
class TCountingStream : public platform::TStream {
 public:
  explicit TCountingStream(const std::string& Bytes) { bytes_.WriteString(Bytes); }
  int32_t Read(void* Buffer, int32_t Count) override {
    ++Reads;
    return bytes_.Read(Buffer, Count);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override { return bytes_.Seek(Offset, Origin); }
  int64_t Size() override { return bytes_.Size(); }
  int64_t Reads = 0;

 private:
  platform::TMemoryStream bytes_;
};

// A file of about 2 MB damaged as files are: no cross-reference index, streams whose Length is
// given directly or by an object after or before them, form fields, a stream whose Length is
// wrong, and a stretch of "stream" keywords the damage left without an end. Its scan reads it in
// a few large blocks, not once or more per object or keyword.
TEST(ObjectHeaders, AScanReadsTheFileInAFewLargeBlocks) {
  std::string Bytes = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::string Data(600, 'x');
  const auto Object = [&](int32_t N, const std::string& Value) {
    Bytes += std::to_string(N) + " 0 obj\n" + Value + "\nendobj\n";
  };
  const auto Stream = [&](int32_t N, const std::string& Length, size_t Size) {
    Object(N, "<< /Filter /FlateDecode /Length " + Length + " >>\nstream\n" + Data.substr(0, Size) + "\nendstream");
  };
  std::vector<int32_t> Expected = {1};
  int32_t N = 3;
  for (int32_t I = 0; Bytes.size() < (3u << 19); ++I, N += 2) {
    const std::string Size = std::to_string(Data.size());
    switch (I % 4) {
      case 0:
        Stream(N, std::to_string(N + 1) + " 0 R", Data.size());
        Object(N + 1, Size);
        Expected.insert(Expected.end(), {N, N + 1});
        break;
      case 1:
        Object(N + 1, Size);
        Stream(N, std::to_string(N + 1) + " 0 R", Data.size());
        Expected.insert(Expected.end(), {N + 1, N});
        break;
      case 2:
        Stream(N, I % 40 == 2 ? "99" : Size, Data.size());
        Object(N + 1, "<< /FT /Tx /T (name) /V (value) /O (abc) /U (def) >>");
        Expected.insert(Expected.end(), {N, N + 1});
        break;
      default:
        Stream(N, Size, Data.size());
        Object(N + 1, "[ /PDF /Text ]");
        Expected.insert(Expected.end(), {N, N + 1});
        break;
    }
  }
  Bytes += std::to_string(N) + " 0 obj\n";
  Expected.push_back(N);
  while (Bytes.size() < (2u << 20)) Bytes += "<< /Length 9 0 R >> stream\n";
  Bytes += "endobj\ntrailer\n<< /Root 1 0 R >>\n";

  TCountingStream File(Bytes);
  std::vector<int32_t> Numbers;
  pdfbase::TObjectHeaderScan S;
  S.OnHeader = [&](const TScannedHeader& H) { Numbers.push_back(H.Number); };
  S.Scan(File);
  EXPECT_EQ(Numbers, Expected);
  EXPECT_TRUE(S.EncryptionDictionaries.empty());
  EXPECT_EQ(S.TrailerText, "<< /Root 1 0 R >>");
  EXPECT_LT(File.Reads, 64);
}

TEST(ObjectHeaders, TheRefusalNamesTheObjectAndItsOffset) {
  const std::string Message = pdfbase::OrphanEncryptionDictionaryMessage({{9, 0, 212852}, 212860, "Adobe.PubSec"});
  EXPECT_NE(Message.find("object 9 0 at offset 212852 is an encryption dictionary (Filter /Adobe.PubSec)"),
            std::string::npos)
      << Message;
  EXPECT_NE(Message.find("encrypted"), std::string::npos) << Message;
  const std::string Outside = pdfbase::OrphanEncryptionDictionaryMessage({{-1, -1, -1}, 4100, ""});
  EXPECT_NE(Outside.find("the dictionary at offset 4100"), std::string::npos) << Outside;
}

}  // namespace
