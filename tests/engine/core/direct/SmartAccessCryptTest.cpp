// Encryption information and per-object decryption of the direct-access reader: the parameters read
// from Encrypt dictionaries, cipher kinds and security items, password tests, what is never
// decrypted, and files that qpdf encrypts (RC4 40 and 128 bits, AES-128, AES-256 revisions 5 and 6,
// with and without object streams) read object by object to the bytes qpdf decrypts them to; the
// decrypted objects copied into a file without encryption pass qpdf --check.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/direct/SmartAccess.h"
#include "engine/core/security/DocumentSecurity.h"
#include "pdfbase/crypto/Encrypt.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/direct/OpenedReader.h"
#include "tests/engine/core/document/QpdfJsonObjects.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/TestSupport.h"

using namespace engine;
using xreftest::TPdfBuilder;

namespace {

using xreftest::TOpened;

std::string Hex(const std::string& B) { return qpdfjson::Hex(B); }

// A file whose trailer names the Encrypt dictionary given (object 9) and the ID given; objects 1 to
// 8 are the bodies given (padded with nulls).
std::string EncryptedFile(const std::string& EncryptDict, const std::vector<std::string>& Bodies,
                          const std::string& ID = "<00112233445566778899aabbccddeeff>") {
  // Bodies fill objects 1 upwards and whatever is left up to 8 is written as null, so object 9
  // keeps its number however few bodies a test gives. Entries beyond the eighth are not written.
  TPdfBuilder B;
  for (int32_t n = 1; n <= 8; ++n) B.Obj(n, n <= static_cast<int32_t>(Bodies.size()) ? Bodies[n - 1] : "null");
  B.Obj(9, EncryptDict);
  // Size is one more than the highest object number, 9. The first ID string goes into the RC4 key
  // derivation, so a dictionary whose U has to match must be made from these same bytes; kID0
  // holds those of the default ID.
  B.StartXRef(B.Table(B.AllRows(9), "<< /Size 10 /Root 1 0 R /Encrypt 9 0 R /ID [ " + ID + " " + ID + " ] >>"));
  return B.Data;
}

// An RC4 Encrypt dictionary whose U matches the user password for the parameters given.
std::string RC4EncryptDict(int32_t V, int32_t R, int32_t LengthBits, bool WriteLength, const std::string& UserPw,
                           const std::string& ID0, std::string* FileKey = nullptr) {
  // The key comes from the password, O, P and the ID, and U then comes from the key. Each value
  // set here must therefore equal what the reader finds in the file, or the right password is
  // refused.
  pdfbase::TPDFSecurityParams P;
  P.R = R;
  P.KeyLength = V == 1 && R == 2 ? 40 : (WriteLength ? LengthBits : 0);  // as the reader takes it
  P.KeyBytes = LengthBits / 8;
  // O needs no owner password behind it: the user key derivation only mixes in its 32 bytes. The
  // fixed value is also easy to recognise when a test reads the dictionary back.
  P.O = std::string(32, 'O');
  // This has to stay equal to the /P -4 written in the text below, since the permissions are part
  // of the key.
  P.P = -4;
  P.ID0 = ID0;
  // Forty bits at revision 2 go without the extra rounds. Revision 3, or any other key length,
  // takes them.
  P.ExtraRounds = R >= 3 || LengthBits != 40;
  const std::string Key = pdfbase::ComputeRC4FileKey(P, UserPw);
  if (FileKey) *FileKey = Key;
  const std::string U = pdfbase::ComputeUserEntry(P, Key);
  return "<< /Filter /Standard /V " + std::to_string(V) + " /R " + std::to_string(R) +
         (WriteLength ? " /Length " + std::to_string(LengthBits) : std::string()) + " /O <" + Hex(P.O) + "> /U <" +
         Hex(U) + "> /P -4 >>";
}

// The length is given because the first byte is zero: built from the bare literal, the string
// would end there and be empty.
const std::string kID0 = std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);

}  // namespace

// =============================================================================== parameters

TEST(SmartInfo, UnencryptedFile) {
  // Kids is empty while Count says 7, so the page count expected below shows that the number is
  // taken from Count and not found by walking the tree.
  TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 3 0 R 4 0 R ] >> >>");
  B.Obj(2, "<< /Type /Pages /Kids [ ] /Count 7 >>");
  B.Obj(3, "<< /T (a) >>");
  B.Obj(4, "<< /T (b) >>");
  B.StartXRef(B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R >>"));
  TOpened Plain(B.Data);
  TSmartPDFInfo Info(*Plain.Reader, true, u"");
  EXPECT_EQ(Info.State, 0);
  EXPECT_EQ(Info.GetSecurityText(0), "0");
  EXPECT_EQ(Info.PageCount, 7);
  EXPECT_EQ(Info.FieldCount, 2);
  EXPECT_NE(Info.Catalog, nullptr);
  EXPECT_NE(Info.PagesRef, nullptr);
  EXPECT_TRUE(Info.CanCopyInClear());
  EXPECT_FALSE(Info.IsDecrypting());
  EXPECT_TRUE(Info.CheckPassword(u""));
  EXPECT_FALSE(Info.CheckPassword(u"x"));
  // The expected values are indexed by item number: item 0 gives 0, items 1 and 2 give 2, item 3
  // gives 4, items 4 to 9 give 6 and items 10 to 14 give 11. The loop bound below must follow the
  // length of this list.
  const int32_t Items[] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 11, 11, 11, 11};
  for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(Info.Crypt->GetSecurityItem(i), Items[i]) << i;
}

// Each dictionary becomes object 9 of a small file, which is opened with the empty password, and
// the parameters read from it are compared. The expected KeyLength is in bits up to V 4, where a
// crypt filter's Length 16 gives 128 and 5 gives 40. For V 5 it is 32, whether the file says 256
// or 32. V 1 with R 2 gives 40 even with Length 128, while R 3 takes the 128. A handler or method
// that is not taken up leaves the revision at 0.
TEST(SmartInfo, ParametersByHandler) {
  struct TCase {
    const char* Name;
    std::string Dict;
    uint8_t State;
    int32_t KeyLength;
    bool UseAES;
    int32_t Revision;
    bool EncryptMetadata;
  } Cases[] = {
      {"V0", "<< /Filter /Standard /V 0 /R 2 >>", 2, 0, false, 0, true},
      {"V missing", "<< /Filter /Standard /R 2 >>", 2, 0, false, 0, true},
      {"other handler", "<< /Filter /Other /V 2 /R 3 /Length 128 >>", 1, 0, false, 0, true},
      {"V1 R2", "<< /Filter /Standard /V 1 /R 2 /Length 128 /O <00> /U <00> /P -4 >>", 1, 40, false, 2, true},
      {"V1 R3 takes Length", "<< /Filter /Standard /V 1 /R 3 /Length 128 /O <00> /U <00> /P -4 >>", 1, 128, false, 3,
       true},
      {"V2 without Length", "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>", 1, 0, false, 3, true},
      {"V4 AESV2", "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>", 1,
       128, true, 4, true},
      {"V4 AESV2 Length 16 bytes",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> >>", 1,
       128, true, 4, true},
      {"V4 V2 Length 5 bytes",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 5 >> >> >>", 1, 40,
       false, 4, true},
      {"V4 V2 no Length",
       "<< /Filter /Standard /V 4 /R 4 /EncryptMetadata false /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 >> "
       ">> "
       ">>",
       1, 40, false, 4, false},
      {"V4 Identity", "<< /Filter /Standard /V 4 /R 4 /StrF /Identity /StmF /Identity >>", 1, 0, false, 0, true},
      {"V4 other method",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /None >> >> >>", 1, 0, false, 0,
       true},
      {"V5 AESV3 Length 256",
       "<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 /Length 256 >> >> >>", 1,
       32, true, 6, true},
      {"V5 AESV3 metadata in clear",
       "<< /Filter /Standard /V 5 /R 5 /EncryptMetadata false /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 "
       "/Length 32 >> >> >>",
       1, 32, true, 5, false},
  };
  for (const TCase& C : Cases) {
    // A body for object 1 is enough, as Root points there; objects 2 to 8 are written as null.
    TOpened F(EncryptedFile(C.Dict, {"<< /Type /Catalog >>"}));
    ASSERT_EQ(F.Reader->Failure, 0) << C.Name;
    TSmartPDFInfo Info(*F.Reader, false, u"");
    EXPECT_EQ(Info.State, C.State) << C.Name;
    EXPECT_EQ(Info.Security.KeyLength, C.KeyLength) << C.Name;
    EXPECT_EQ(Info.Security.UseAES, C.UseAES) << C.Name;
    EXPECT_EQ(Info.Security.Revision, C.Revision) << C.Name;
    EXPECT_EQ(Info.Security.EncryptMetadata, C.EncryptMetadata) << C.Name;
    EXPECT_EQ(Info.EncryptNumber, 9) << C.Name;
    EXPECT_EQ(Info.GetSecurityText(0), C.State == 2 ? "9" : "1") << C.Name;
    EXPECT_FALSE(Info.CanCopyInClear()) << C.Name;  // no password opens any of them
  }
}

// The permissions are 32 signed bits that a file may write either way: 4294967292 is 2^32 - 4 and
// must give -4, the same as a plain -4. A number too long even for 64 bits gives 0.
TEST(SmartInfo, PermissionsKeepTheirBits) {
  struct TCase {
    const char* P;
    int32_t Value;
  } Cases[] = {{"-4", -4}, {"4294967292", -4}, {"-3904", -3904}, {"0", 0}, {"99999999999999999999", 0}};
  for (const TCase& C : Cases) {
    // With no bodies given, even the catalog is null; the Encrypt dictionary must be read all the
    // same.
    TOpened F(EncryptedFile(std::string("<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P ") + C.P + " >>", {}));
    TSmartPDFInfo Info(*F.Reader, false, u"");
    EXPECT_EQ(Info.Security.Permissions, C.Value) << C.P;
  }
}

// ============================================================================ cipher kinds

TEST(SmartCrypt, KindsKeysAndItemsOfRC4Files) {
  // The expected kind follows the size of the key: 5 bytes give 0, 8 bytes give 4 and 16 bytes
  // give 1. Item 13 is 64 for the 64-bit key and 0 for the others. In the last row the file states
  // no Length, yet the key must come out at 16 bytes.
  struct TCase {
    const char* Name;
    int32_t V, R, Bits;
    bool WriteLength;
    uint8_t Kind;
    size_t KeySize;
    int32_t Item10, Item13;
  } Cases[] = {
      {"40-bit", 1, 2, 40, false, 0, 5, 7, 0},
      {"64-bit", 2, 3, 64, true, 4, 8, 14, 64},
      {"128-bit", 2, 3, 128, true, 1, 16, 8, 0},
      {"V2 without Length", 2, 3, 128, false, 1, 16, 8, 0},
  };
  for (const TCase& C : Cases) {
    std::string Key;
    // Key receives the file key from which the strings and streams of this case are encrypted, and
    // which the reader must later arrive at by itself from the password.
    const std::string Dict = RC4EncryptDict(C.V, C.R, C.Bits, C.WriteLength, "pw", kID0, &Key);
    // An object encrypted with the key of its own number: Info's strings and a stream.
    const std::string ObjKey = pdfbase::ComputeObjectKey(Key, 2, 0, false);
    // RC4 is its own inverse, so the same call encrypts here and would decrypt again. The result
    // can hold any byte, which is why the title goes into the file as a hex string.
    const std::string Title = pdfbase::RC4Crypt(ObjKey, "Secret title");
    const std::string StreamKey = pdfbase::ComputeObjectKey(Key, 3, 0, false);
    const std::string Data = pdfbase::RC4Crypt(StreamKey, "0 0 m 1 1 l S");
    TOpened F(
        EncryptedFile(Dict, {"<< /Type /Catalog >>", "<< /Title <" + Hex(Title) + "> >>",
                             "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream"}));
    ASSERT_EQ(F.Reader->Failure, 0) << C.Name;
    TSmartPDFInfo Info(*F.Reader, false, u"");
    // The refused empty password must leave the reader without decryption; the stored title is
    // then fetched once before the right password is set, so that an encrypted copy has had its
    // chance to be cached.
    EXPECT_FALSE(Info.CheckPassword(u"")) << C.Name;
    EXPECT_FALSE(Info.IsDecrypting()) << C.Name;
    // Without the password objects are as stored.
    EXPECT_EQ(F.Reader->GetObject(2)->AsDictionary()->GetValue("Title")->AsString()->Value, Title) << C.Name;
    ASSERT_TRUE(Info.CheckPassword(u"pw")) << C.Name;
    Info.SetPassword(u"pw");
    EXPECT_TRUE(Info.IsDecrypting()) << C.Name;
    EXPECT_EQ(Info.Crypt->CipherKind, C.Kind) << C.Name;
    EXPECT_EQ(Info.Crypt->CurrentKey, Key) << C.Name;
    EXPECT_EQ(Info.Crypt->CurrentKey.size(), C.KeySize) << C.Name;
    // An accepted password is kept with a leading exclamation mark. After a refused one the stored
    // password is empty, as checked at the end of the loop.
    EXPECT_EQ(Info.Crypt->StoredPassword, u"!pw") << C.Name;
    EXPECT_EQ(Info.Crypt->GetSecurityItem(10), C.Item10) << C.Name;
    EXPECT_EQ(Info.Crypt->GetSecurityItem(13), C.Item13) << C.Name;
    // Objects fetched now come decrypted; the cache fetched before does not hand out the old ones.
    EXPECT_EQ(F.Reader->GetObject(2)->AsDictionary()->GetValue("Title")->AsString()->Value, "Secret title") << C.Name;
    // This object goes into a structure of the test's own, so decryption is checked on that path
    // as well as on objects fetched without one.
    TPDFStructure Mine;
    TPDFObject* S = F.Reader->GetObject(3, &Mine);
    ASSERT_NE(S, nullptr);
    ASSERT_TRUE(S->IsStream()) << C.Name;
    EXPECT_EQ(S->AsStream()->Data, "0 0 m 1 1 l S") << C.Name;
    // The encryption dictionary itself is never decrypted.
    EXPECT_EQ(F.Reader->GetObject(9)->AsDictionary()->GetValue("O")->AsString()->Value, std::string(32, 'O'));
    // A wrong password later keeps the accepted key.
    Info.SetPassword(u"wrong");
    EXPECT_TRUE(Info.Crypt->StoredPassword.empty());
    EXPECT_EQ(Info.Crypt->CurrentKey, Key);
  }
}

TEST(SmartCrypt, WhatIsNeverDecrypted) {
  // The crypt object is built by hand, without a file. EncryptMetadata is false because the
  // metadata row depends on it, and the 128 bits match the 16-byte key below.
  TSmartPDFSecurity Sec;
  Sec.KeyLength = 128;
  Sec.Revision = 3;
  Sec.EncryptMetadata = false;
  TSmartPDFCrypt Crypt(Sec, "", 1);
  const std::string Key = "0123456789abcdef";
  // Enc is made with Key itself, with no object number mixed in, and DecryptObject must apply the
  // key it is handed in the same way. RC4 keeps the length, so the 5 bytes agree with each Length
  // in the table.
  const std::string Enc = pdfbase::RC4Crypt(Key, "data!");
  struct TCase {
    const char* Name;
    std::string Text;
    bool DataKept;
  } Cases[] = {
      {"cross-reference stream", "<< /Type /XRef /Length 5 >>", true},
      {"metadata with EncryptMetadata false", "<< /Type /Metadata /Subtype /XML /Length 5 >>", true},
      {"identity crypt filter", "<< /Filter /Crypt /DecodeParms << /Name /Identity >> /Length 5 >>", true},
      {"identity crypt filter in a chain",
       "<< /Filter [ /Crypt /FlateDecode ] /DecodeParms [ << /Name /Identity >> null ] /Length 5 >>", true},
      {"crypt filter without name", "<< /Filter /Crypt /Length 5 >>", true},
      {"named crypt filter", "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> /Length 5 >>", false},
      {"plain stream", "<< /Length 5 >>", false},
  };
  // DecryptObject changes the stream in place, so each case starts from a new stream holding Enc.
  // A Crypt filter with no name counts as Identity and keeps its data; one that names StdCF does
  // not.
  for (const TCase& C : Cases) {
    TPDFStructure A;
    TPDFStream* S = A.NewStreamWith(Enc, A.ParseObject(C.Text)->AsDictionary());
    Crypt.DecryptObject(Key, S);
    EXPECT_EQ(S->Data, C.DataKept ? Enc : std::string("data!")) << C.Name;
  }
  // A signature's value stays; the strings beside it are decrypted.
  TPDFStructure A;
  // Contents and Name hold the same encrypted bytes, so a difference after decryption can only
  // come from the key they stand under.
  TPDFDictionary* Sig =
      A.ParseObject("<< /Type /Sig /ByteRange [ 0 1 2 3 ] /Contents <" + Hex(Enc) + "> /Name <" + Hex(Enc) + "> >>")
          ->AsDictionary();
  Crypt.DecryptObject(Key, Sig);
  EXPECT_EQ(Sig->GetValue("Contents")->AsString()->Value, Enc);
  EXPECT_EQ(Sig->GetValue("Name")->AsString()->Value, "data!");
}

// ===================================================================== files qpdf encrypts

namespace {

// A small document with strings, a content stream, an annotation and a metadata stream, written
// by qpdf so that its numbering survives qpdf's later rewrites.
std::string BaseDocument() {
  // The tests below depend on these texts: the title is compared directly, and the copy test
  // searches for the title, the note, the page text and the start of the metadata. The seven
  // objects are also the least number that must be compared.
  TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents 4 0 R /Annots [ 7 0 R ] >>");
  const std::string Content = "BT /F1 12 Tf 10 10 Td (Hello secret) Tj ET";
  const std::string Xmp = "<x:xmpmeta>hi</x:xmpmeta>";
  B.Obj(4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
  B.Obj(5, "<< /Title (A title) /Author <FEFF00C4006E006E0061> >>");
  B.Obj(6, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(Xmp.size()) + " >>\nstream\n" + Xmp +
               "\nendstream");
  B.Obj(7, "<< /Type /Annot /Subtype /Text /Rect [ 0 0 10 10 ] /Contents (note text) >>");
  B.StartXRef(B.Table(B.AllRows(7), "<< /Size 8 /Root 1 0 R /Info 5 0 R >>"));
  return B.Data;
}

// The tests take Args[0] as the user password. They use the literal o as the owner password, so
// the second argument has to stay o in each entry.
struct TEncryption {
  const char* Name;
  std::vector<std::string> Args;   // between --encrypt and --
  std::vector<std::string> After;  // after --
  // The expected security item 10, compared as text. It tells AES-256 revision 5 (13) from
  // revision 6 (15), but RC4 128 gives 8 with or without a crypt filter.
  int32_t Item10;
  bool ClearMetadata;
};

const TEncryption kEncryptions[] = {
    {"RC4 40", {"u", "o", "40"}, {}, 7, false},
    {"RC4 128", {"u", "o", "128", "--use-aes=n"}, {}, 8, false},
    {"RC4 128 crypt filter", {"u", "o", "128", "--use-aes=n", "--force-V4"}, {}, 8, false},
    {"AES-128", {"u", "o", "128", "--use-aes=y"}, {}, 12, false},
    {"AES-128 object streams", {"u", "o", "128", "--use-aes=y"}, {"--object-streams=generate"}, 12, false},
    {"AES-128 metadata in clear", {"u", "o", "128", "--use-aes=y", "--cleartext-metadata"}, {}, 12, true},
    {"AES-256 r5", {"u", "o", "256", "--force-R5"}, {}, 13, false},
    {"AES-256 r6", {"u", "o", "256"}, {}, 15, false},
    {"AES-256 object streams", {"u", "o", "256"}, {"--object-streams=generate"}, 15, false},
    {"empty user password", {"", "o", "128", "--use-aes=y"}, {}, 12, false},
};

// enc.pdf in Dir: the base document written by qpdf, then encrypted by qpdf as E says.
::testing::AssertionResult MakeEncrypted(const qmtest::TempDir& Dir, const TEncryption& E) {
  // The first run lets qpdf settle the numbering in base.pdf, and only the second encrypts. A
  // failure of either run is returned with qpdf's own message, so the caller can assert on it.
  qmtest::WriteFile(Dir / "raw.pdf", BaseDocument());
  const auto Base = qmtest::Run({"qpdf", (Dir / "raw.pdf").string(), (Dir / "base.pdf").string()}, 60);
  if (Base.exitCode != 0) return ::testing::AssertionFailure() << Base.err;
  // qpdf can refuse to write RC4 without --allow-weak-crypto. Options that concern the encryption
  // must stand before the closing --, and those for the output as a whole, such as object streams,
  // after it.
  std::vector<std::string> Enc{"qpdf", "--allow-weak-crypto", "--encrypt"};
  Enc.insert(Enc.end(), E.Args.begin(), E.Args.end());
  Enc.push_back("--");
  Enc.insert(Enc.end(), E.After.begin(), E.After.end());
  Enc.push_back((Dir / "base.pdf").string());
  Enc.push_back((Dir / "enc.pdf").string());
  const auto R = qmtest::Run(Enc, 60);
  if (R.exitCode != 0) return ::testing::AssertionFailure() << R.err;
  return ::testing::AssertionSuccess();
}

}  // namespace

class SmartCryptQpdf : public ::testing::TestWithParam<TEncryption> {};

TEST_P(SmartCryptQpdf, DecryptsToWhatQpdfDecrypts) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const TEncryption& E = GetParam();
  qmtest::TempDir Dir;
  ASSERT_TRUE(MakeEncrypted(Dir, E));
  const std::string UserPw = E.Args[0];

  // No TSmartPDFInfo is made for this reader, so nothing supplies a key.
  if (!E.After.empty() && !UserPw.empty()) {
    // Without the decryption the object streams cannot be read: their objects are missing.
    TOpened F(qmtest::ReadFile(Dir / "enc.pdf"));
    int32_t Compressed = 0;
    for (const TSmartPDFEntry& X : F.Reader->Entries) {
      if (X.Kind != 'c') continue;
      ++Compressed;
      EXPECT_EQ(F.Reader->GetObject(X.ObjectNumber), nullptr) << E.Name << " object " << X.ObjectNumber;
    }
    // Guards against a loop that checked nothing because the file had no compressed objects.
    EXPECT_GT(Compressed, 0) << E.Name;
  }
  // The owner and the user password must both lead to the same objects. Each gets a new reader,
  // since a key accepted for the first would otherwise still be in place for the second.
  for (const std::u16string& Password : {std::u16string(u"o"), std::u16string(UserPw.begin(), UserPw.end())}) {
    TOpened F(qmtest::ReadFile(Dir / "enc.pdf"));
    ASSERT_EQ(F.Reader->Failure, 0);
    TSmartPDFInfo Info(*F.Reader, true, u"");
    EXPECT_EQ(Info.State, 1);
    EXPECT_EQ(Info.Catalog != nullptr, UserPw.empty());  // only an empty user password opens it
    EXPECT_EQ(Info.CanCopyInClear(), UserPw.empty());
    ASSERT_TRUE(Info.CheckPassword(Password));
    Info.SetPassword(Password);
    // When the empty password did not open the file, Info was built without a catalog. The page
    // count and the Info dictionary are therefore read again once the key is known.
    Info.Reload();
    ASSERT_TRUE(Info.IsDecrypting());
    EXPECT_EQ(Info.GetSecurityText(10), std::to_string(E.Item10));
    EXPECT_EQ(Info.PageCount, 1);
    ASSERT_NE(Info.InfoDict, nullptr);
    EXPECT_EQ(Info.InfoDict->GetValue("Title")->AsString()->Value, "A title");

    // Every object against qpdf's own decryption of the same file (same numbers).
    std::vector<std::string> J{"qpdf",
                               "--json=2",
                               "--json-key=qpdf",
                               "--json-stream-data=inline",
                               "--decode-level=none",
                               "--password=o",
                               (Dir / "enc.pdf").string()};
    const auto JR = qmtest::Run(J, 60);
    ASSERT_EQ(JR.exitCode, 0) << JR.err;
    TPDFStructure Theirs;
    std::map<int64_t, std::pair<int64_t, TPDFObject*>> Listed;
    qpdfjson::TLive Live;
    // The generation is answered as 0 for any number, which is what qpdf gives the objects of a
    // file it writes. Live goes through this call before Canon uses it, so both sides are rendered
    // against the same set.
    ASSERT_TRUE(qpdfjson::ReadObjects(
        JR.out, Theirs, [](int64_t) { return 0; }, Listed, Live));
    int Compared = 0;
    for (const auto& [N, GV] : Listed) {
      TPDFObject* Ref = GV.second;
      if (Ref->IsStream() && Ref->AsStream()->Dict->GetTypeName() == "XRef") continue;
      // O and U are random bytes read as stored; qpdf lists them as text when they happen to open
      // like UTF-16 or UTF-8, and that text does not give the bytes back.
      if (N == Info.EncryptNumber) continue;
      TPDFStructure Mine;
      TPDFObject* Ours = F.Reader->GetObject(static_cast<int32_t>(N), &Mine);
      ASSERT_NE(Ours, nullptr) << E.Name << " object " << N;
      EXPECT_EQ(qpdfjson::Canon(Ours, Live), qpdfjson::Canon(Ref, Live)) << E.Name << " object " << N;
      if (Ref->IsStream() && Ours->IsStream()) {
        // With --decode-level=none qpdf gives the stream decrypted but with its filters still
        // applied, which is the form the reader hands out too.
        EXPECT_EQ(Ours->AsStream()->Data, Ref->AsStream()->Data) << E.Name << " object " << N;
        // Length must describe the decrypted data. AES stores a 16-byte initial vector and pads to
        // whole blocks, so 25 bytes of text take 16 + 32 = 48 in the file, and Length has to come
        // down from 48 to 25.
        EXPECT_EQ(Ours->AsStream()->Dict->GetIntegerValue("Length", -1),
                  static_cast<int32_t>(Ours->AsStream()->Data.size()));
      }
      ++Compared;
    }
    // The base document has seven objects, and neither the encryption dictionary nor a
    // cross-reference stream is counted, so fewer means that some were not listed.
    EXPECT_GE(Compared, 7) << E.Name;
  }
}

// The decrypted objects copied under their numbers into a file without encryption: the file is
// sound and qpdf --decrypt gives the same strings and stream data.
TEST_P(SmartCryptQpdf, CopiesInClear) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const TEncryption& E = GetParam();
  qmtest::TempDir Dir;
  ASSERT_TRUE(MakeEncrypted(Dir, E));

  TOpened F(qmtest::ReadFile(Dir / "enc.pdf"));
  ASSERT_EQ(F.Reader->Failure, 0);
  // Here the password is given at construction, so no separate SetPassword is needed before
  // objects are fetched.
  TSmartPDFInfo Info(*F.Reader, false, u"o");
  ASSERT_TRUE(Info.CanCopyInClear());
  F.Reader->PrepareTrailer();
  TPDFDictionary* Trailer = F.Reader->Trailer;
  // If Encrypt stayed, a reader of the copy would try to decrypt objects that are already in
  // clear.
  Trailer->RemoveKey("Encrypt");
  platform::TMemoryStream Out;
  TSmartPDFWriter W(Out);
  W.WriteHeader("1.7");
  for (int32_t N = 1; N <= F.Reader->GetHighestObjectNumber(); ++N) {
    // Nothing refers to the encryption dictionary once the trailer key is gone.
    if (N == Info.EncryptNumber) continue;
    TPDFStructure Arena;
    TPDFObject* O = F.Reader->GetObject(N, &Arena);
    if (O == nullptr) continue;
    // Objects held in object streams are written out one by one under their own numbers, and the
    // table written at the end replaces the cross-reference stream. Copying these containers would
    // leave stale duplicates.
    if (O->IsStream() &&
        (O->AsStream()->Dict->GetTypeName() == "ObjStm" || O->AsStream()->Dict->GetTypeName() == "XRef"))
      continue;
    W.WriteObject(N, F.Reader->GetGeneration(N), O->WriteToString());
  }
  // The table comes last because it records where the objects written above begin.
  W.WriteXRefTable(Trailer, 0, true, 0);
  qmtest::WriteFile(Dir / "copy.pdf", Out.AsString());
  const auto Check = qmtest::QpdfCheck(Dir / "copy.pdf");
  ASSERT_TRUE(Check) << "qpdf is not installed";
  EXPECT_EQ(Check->exitCode, 0) << E.Name << "\n" << Check->out << Check->err;
  EXPECT_NE(Check->out.find("File is not encrypted"), std::string::npos) << E.Name;
  // The texts and the page content, as in qpdf's own decryption of the file.
  ASSERT_EQ(
      qmtest::Run({"qpdf", "--password=o", "--decrypt", (Dir / "enc.pdf").string(), (Dir / "dec.pdf").string()}, 60)
          .exitCode,
      0);
  for (const char* File : {"copy.pdf", "dec.pdf"}) {
    // This time the general filters are undone, since qpdf may have compressed the page content
    // and the text could not be found in it otherwise.
    const auto J = qmtest::Run({"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                                "--decode-level=generalized", (Dir / File).string()},
                               60);
    ASSERT_EQ(J.exitCode, 0) << J.err;
    TPDFStructure Theirs;
    std::map<int64_t, std::pair<int64_t, TPDFObject*>> Listed;
    qpdfjson::TLive Live;
    ASSERT_TRUE(qpdfjson::ReadObjects(
        J.out, Theirs, [](int64_t) { return 0; }, Listed, Live));
    std::string All;
    for (const auto& [N, GV] : Listed) {
      All += GV.second->IsStream() ? GV.second->AsStream()->Data : std::string();
      All += qpdfjson::Canon(GV.second, Live);
    }
    // Stream data is searched as plain text, but strings are searched in hex because Canon renders
    // them so. Both files must contain each of the four, which compares the copy with qpdf's
    // decryption without relying on equal numbering.
    for (const std::string& Needle : {std::string("Hello secret"), qpdfjson::Hex("A title"), qpdfjson::Hex("note text"),
                                      std::string("<x:xmpmeta>")})
      EXPECT_NE(All.find(Needle), std::string::npos) << E.Name << " " << File << ": " << Needle;
  }
}

INSTANTIATE_TEST_SUITE_P(Handlers, SmartCryptQpdf, ::testing::ValuesIn(kEncryptions),
                         [](const ::testing::TestParamInfo<TEncryption>& I) {
                           // Test names may hold only letters, digits and underscores, so AES-256
                           // r6 becomes AES_256_r6. Names in the table must still differ after
                           // this replacement.
                           std::string N;
                           for (const char* P = I.param.Name; *P; ++P)
                             N.push_back(std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_');
                           return N;
                         });

// AES-256: the object key is the accepted file key, also after a later failed password test.
TEST(SmartCrypt, AES256KeyIsTheAcceptedOne) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "raw.pdf", BaseDocument());
  // The raw file is encrypted directly, without the first pass through qpdf, because no object
  // numbers are compared here.
  ASSERT_EQ(
      qmtest::Run({"qpdf", "--encrypt", "u", "o", "256", "--", (Dir / "raw.pdf").string(), (Dir / "enc.pdf").string()},
                  60)
          .exitCode,
      0);
  TOpened F(qmtest::ReadFile(Dir / "enc.pdf"));
  TSmartPDFInfo Info(*F.Reader, false, u"u");
  ASSERT_TRUE(Info.IsDecrypting());
  // The accepted key is copied before the failed owner test below, so that the object key can be
  // compared with it afterwards.
  const std::string Key = Info.Crypt->CurrentKey;
  EXPECT_EQ(Key.size(), 32u);
  EXPECT_FALSE(Info.Crypt->CheckOwnerPassword(u"nope"));
  // For AES-256 no object number or generation is mixed into the key, so object 5 gets the 32
  // bytes of the file key unchanged.
  EXPECT_EQ(Info.Crypt->GetObjectKey(5, 0), Key);
  EXPECT_EQ(Info.Crypt->GetSecurityItem(1), 3);   // the empty password is not the user password
  EXPECT_EQ(Info.Crypt->GetSecurityItem(11), 3);  // the stored password passes the user test
  // The dictionary is fetched only after the failed test, which shows that reading still decrypts
  // with the accepted key.
  TPDFObject* InfoDict = F.Reader->GetTrailerDictionary("Info");
  ASSERT_NE(InfoDict, nullptr);
  EXPECT_EQ(InfoDict->AsDictionary()->GetValue("Title")->AsString()->Value, "A title");
}
