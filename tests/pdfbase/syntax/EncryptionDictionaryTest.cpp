/*
 * Checks how an encryption dictionary is told from stream, signature and form dictionaries by its
 * raw text alone, even when that text is cut off. A table of texts goes through the one-call check
 * and through a reader fed in pieces, and both have to agree. The later tests cover a Filter given
 * by reference, which a callback resolves to text, and the messages for an Encrypt entry that is
 * no dictionary.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdfbase/syntax/EncryptionDictionary.h"

namespace {

using pdfbase::IsEncryptionDictionary;

// Every way a writer or the damage writes an encryption dictionary, and dictionaries that only
// share some of its keys. Fed in one piece or byte by byte, a dictionary is judged alike.
TEST(EncryptionDictionary, IsToldByItsHandlerItsCryptFiltersOrItsKeys) {
  // About 70 KB of hex digits in one value. The case using it names the handler only after this
  // array, so the reader has to get past the long string, and past the escaped parenthesis in
  // "(x\))", without losing its place.
  const std::string Recipients = "/Recipients [<" + std::string(70 * 1024, 'a') + "> <3082> (x\\)) ]";
  const struct {
    const char* Name;
    // Some are cut off on purpose, and the end of the text then matters: a complete "/Length 5"
    // beside the filter Name is a user's own entry, while the same text without ">>" counts as
    // encryption.
    std::string Dictionary;
    // Standard or Adobe.PubSec as the handler is enough by itself, while MyHandler needs company
    // such as V, Recipients or a Length of 128. Marks of a signature or of seed values outweigh V.
    // Text cut at or inside CF is taken for encryption unless its Type is Sig or SV; a CF seen
    // whole and holding no crypt filter does not count. Keys below the top level, in strings, in
    // comments or after the end do not count either.
    bool Expected;
  } Cases[] = {
      {"the standard handler", "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>", true},
      {"certificates", "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /Recipients [<3082>] >>", true},
      {"certificates for many", "<< " + Recipients + " /Filter /Adobe.PubSec /V 1 >>", true},
      {"a rights server", "<< /Filter /Adobe.APS /V 4 >>", true},
      {"an escaped handler", "<< /Filter /St#61ndard >>", true},
      {"an escaped key", "<< /Fil#74er /Standard >>", true},
      {"an array", "<< /Filter [ /Standard ] >>", true},
      {"an array naming it second", "<< /Filter [/Other /Adobe.PubSec] >>", true},
      {"no O or U", "<< /Filter /Standard /V 1 /R 2 >>", true},
      {"a made-up handler with V", "<< /Filter /MyHandler /V 2 >>", true},
      {"a made-up handler with Length", "<< /Filter /MyHandler /Length 128 /Key <00> >>", true},
      {"a made-up handler with Recipients", "<< /Filter /MyHandler /Recipients [<3082>] >>", true},
      {"certificates of an older handler", "<< /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.s3 /V 1 >>", true},
      {"a made-up handler in an array", "<< /Filter [/MyHandler] /V 4 >>", true},
      {"a made-up handler alone", "<< /Filter /MyHandler /SubFilter /mine >>", false},
      {"a stream filter", "<< /Filter /FlateDecode /Length 10 >>", false},
      {"a stream filter with V", "<< /Filter [/A85 /Fl] /V 1 /Length 10 >>", false},
      {"a private stream filter", "<< /Filter /MyDecode /Length 10 >>", false},
      {"a stream filter's name garbled", "<< /Length 51 /Filter /FlateD\xa0\x9c\x90 >>", false},
      {"a stream's dictionary left open", "<< /Length 51 /Filter /Mine\nstream\nx\x9c", false},
      {"a signature handler", "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>", false},
      {"a signature with V", "<< /Type /Sig /Filter /Adobe.PPKLite /V 1 >>", false},
      {"a time stamp with V", "<< /Filter /Adobe.PPKLite /V 0 /ByteRange [0 1 2 3] /Type /DocTimeStamp >>", false},
      {"a signature without its type", "<< /Filter /Adobe.PPKMS /V 1 /Contents <00> >>", false},
      {"seed values", "<< /Type /SV /Filter /Adobe.PPKLite /V 1 /Ff 1 >>", false},
      {"seed values without their type", "<< /Filter /Adobe.PPKLite /V 2 /SubFilter [/adbe.pkcs7.detached] >>", false},
      {"seed values' reasons", "<< /Reasons [(I agree)] /V 1 /Filter /Entrust.PPKEF >>", false},
      {"seed values' digest", "<< /Filter /Adobe.PPKLite /V 1 /DigestMethod [/SHA256] >>", false},
      {"a signature's format", "<< /Filter /Adobe.PPKLite /V 1 /SubFilter /ETSI.CAdES.detached >>", false},
      {"a signature's time", "<< /Filter /Adobe.PPKLite /V 1 /M (D:20240101) >>", false},
      {"a signature's reference", "<< /Filter /Adobe.PPKLite /V 1 /Reference [<< /TransformMethod /DocMDP >>] >>",
       false},
      {"a user's Length", "<< /Filter /Name /Length 5 >>", false},
      {"a user's Length by reference", "<< /Filter /Name /Length 7 0 R >>", false},
      {"a stream with parameters", "<< /Filter /Mine /Length 64 /DecodeParms << /K 1 >> >>", false},
      {"CF holding a crypt filter", "<< /CF << /StdCF << /CFM /AESV2 >> >> >>", true},
      {"CF holding one by its type", "<< /CF << /DefaultCryptFilter << /Type /CryptFilter >> >> >>", true},
      {"CF holding one by its event", "<< /CF << /F << /Length 16 /AuthEvent /EFOpen >> >> >>", true},
      {"a private CF", "<< /Type /Mine /CF << /Mode 1 /Sub << /Kind /Plain >> >> >>", false},
      {"cut after CF", "<< /CF", true},
      {"cut inside CF", "<< /CF << /StdCF << /AuthEven", true},
      {"cut inside CF's crypt filter", "<< /CF << /StdCF << /Length 16 >>", true},
      {"cut after CF's name", "<< /Length 128 /CF /Std", true},
      {"cut after a whole private CF", "<< /Type /Mine /CF << /Mode 1 >>", false},
      {"cut after CF by reference", "<< /CF 7 0 R /Filter /Standar", true},
      {"a private CF by reference", "<< /Type /Mine /CF 7 0 R >>", false},
      {"cut after a CF naming a filter", "<< /CF /AESV2 /StmF /Std", true},
      {"a signature cut inside CF", "<< /Type /Sig /CF << /A", false},
      {"seed values cut inside CF", "<< /Type /SV /Ff 1 /CF << /A", false},
      {"a private CF naming a filter", "<< /CF /AESV2 /StmF /StdCF >>", false},
      {"StmF alone", "<< /StmF /StdCF >>", false},
      {"StrF alone", "<< /StrF /Identity >>", false},
      {"crypt filters named with R", "<< /R 6 /StmF /StdCF /StrF /StdCF /U <00> >>", true},
      {"a crypt filter named with P", "<< /P -4 /StrF /Identity >>", true},
      {"a private StmF with P by reference", "<< /StmF /Mine /P 3 0 R >>", false},
      {"V with O and U and R", "<< /V 1 /R 2 /O (abc) /U <0a0b> >>", true},
      {"V with O and U and P", "<< /V 1 /O (abc) /U <0a0b> /P -1028 >>", true},
      {"O and U by reference", "<< /V 2 /R 3 /O 12 0 R /U 13 0 R >>", true},
      {"V by reference", "<< /V 4 0 R /R 3 /O (abc) /U (def) >>", true},
      {"a form field's V, O and U", "<< /FT /Tx /T (name) /V (value) /O (abc) /U (def) >>", false},
      {"an optional content group's", "<< /Type /OCG /Name (Layer) /V 1 /O (abc) /U (def) >>", false},
      {"a widget's P", "<< /Subtype /Widget /P 3 0 R /V 1 /O (abc) /U (def) >>", false},
      {"cut inside U", "<< /V 2 /R 3 /O (abc) /U <0a0b", true},
      {"cut inside U, no R or P", "<< /V 2 /O (abc) /U <0a0b", false},
      {"cut after Filter's name", "<< /Filter /Adobe.PubS", false},
      {"cut after the handler", "<< /Filter /Adobe.PubSec", true},
      {"cut after a made-up handler's V", "<< /Filter /MyHandler /V 2", true},
      {"cut inside a handler's name after V", "<< /V 1 /Filter /Sta", true},
      {"a user's Length, cut", "<< /Filter /Name /Length 5", true},
      {"V without U", "<< /V 1 /R 2 /O (abc) >>", false},
      {"O and U that are no strings", "<< /V 1 /R 2 /O 4 0 /U << /S /URI >> >>", false},
      {"nested", "<< /Encrypt << /Filter /Standard /CF << >> >> >>", false},
      {"in a string", "<< /T (/Filter /Standard /CF) >>", false},
      {"in a comment", "<< % /Filter /Standard\n/Type /Page >>", false},
      {"after its end", "<< /Type /Page >> /Filter /Standard", false},
      {"no dictionary", "[ /Filter /Standard ]", false},
      {"empty", "", false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(IsEncryptionDictionary(C.Dictionary), C.Expected) << C.Name;
    pdfbase::TEncryptionMarksReader Reader;
    // Puts a piece boundary inside every name, number, string and "<<", so the reader has to carry
    // unfinished tokens from call to call. The pointer is to the loop's own copy of the byte and
    // is valid for that one call only.
    for (const char Byte : C.Dictionary) Reader.Feed(&Byte, 1);
    // No call announces the end of the data: asking for the marks has to settle an open last token
    // as well. For the empty case Feed is not called at all, and the answer still has to be false.
    EXPECT_EQ(Reader.Marks().Encryption, C.Expected) << C.Name << ", byte by byte";
  }
  EXPECT_EQ(pdfbase::ReadEncryptionMarks("<< /Filter /MyHandler /V 2 >>").Handler, "MyHandler");
  // From an array the recognised handler is reported, not simply the first name.
  EXPECT_EQ(pdfbase::ReadEncryptionMarks("<< /Filter [/Other /Adobe.PubSec] >>").Handler, "Adobe.PubSec");
}

TEST(EncryptionDictionary, AFilterGivenByReferenceIsLookedUp) {
  // Holds the last reference looked up as number times ten plus generation, so 12 3 R gives 123;
  // -1 means no lookup was made.
  int32_t Asked = -1;
  // Makes a lookup that answers any reference with the same text. The text is captured as a
  // pointer, which is fine for the literals used here, and Asked by reference.
  const auto Value = [&](const char* Text) {
    return [&Asked, Text](int32_t Number, int32_t Generation) {
      Asked = Number * 10 + Generation;
      return std::string(Text);
    };
  };
  EXPECT_TRUE(IsEncryptionDictionary("<< /Filter 12 3 R /SubFilter /adbe.pkcs7.s5 >>", Value(" /Adobe.PubSec")));
  EXPECT_EQ(Asked, 123);
  // The text looked up is read by the same syntax as a direct value: the comment is skipped and
  // the array opened.
  EXPECT_TRUE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("% the handler\n[/Standard]")));
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("/DCTDecode")));
  // A name found by reference is weighed like one written in place: MyHandler alone is not enough,
  // but with V in the next line it is.
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("/MyHandler")));
  EXPECT_TRUE(IsEncryptionDictionary("<< /Filter 9 0 R /V 2 /Length 40 >>", Value("/MyHandler")));
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R /Length 40 >>", Value("/FlateDecode")));
  // An empty text means the lookup found nothing, and the filter then counts for as little as
  // without a lookup.
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>", Value("")));
  EXPECT_FALSE(IsEncryptionDictionary("<< /Filter 9 0 R >>")) << "nothing to look it up with";
  const pdfbase::TEncryptionMarks Marks = pdfbase::ReadEncryptionMarks("<< /Filter 9 0 R /Length 5 >>");
  // The object number is kept in the marks even when nothing resolved it, so a caller can still
  // see which object the filter refers to.
  EXPECT_EQ(Marks.FilterNumber, 9);
  EXPECT_FALSE(Marks.Encryption);
}

TEST(EncryptionDictionary, AnEncryptEntryThatIsNoDictionarySaysWhatItIs) {
  EXPECT_EQ(pdfbase::UnusableEncryptEntryMessage(999),
            "the Encrypt entry refers to object 999, which is no dictionary");
  // -1 stands for an entry that is no reference, so the message names no object.
  EXPECT_EQ(pdfbase::UnusableEncryptEntryMessage(-1), "the Encrypt entry is no dictionary");
}

}  // namespace
