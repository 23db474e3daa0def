// AES-256 password checks against Encrypt dictionaries of files made by qpdf (user password "u1",
// owner password "o1"); the expected file keys are those qpdf reports.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/security/DocumentSecurity.h"

namespace {

std::string Hex(const std::string& h) {
  std::string r;
  for (size_t i = 0; i + 1 < h.size(); i += 2) r.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return r;
}

std::string ToHex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r.push_back(d[c >> 4]);
    r.push_back(d[c & 15]);
  }
  return r;
}

struct AES256Case {
  const char* name;
  int R;
  const char* O;
  const char* U;
  const char* OE;
  const char* UE;
  const char* key;
};

const AES256Case kAES256Cases[] = {
    {"aes256-r6", 6, "4ec07d08aea9975b8af850eb6a6eb7811b2737eebe4e57c21b5404f2a894dbe9b0876a9d8711c24219291ba8b2a75f3b",
     "fd386036a9d503b58c3e0ad679be52954caec2716a12db8af643ab25c201e30ec52926c410a3177bc76b095fedeb5180",
     "07fa89e5cb151dae5fa0e7cb112e845de7910881a13448e073c7c778565a95f0",
     "541f57fc98ba1e2ca2c9fabbe4e886580a63168bbb1698d69a79ee7ff8dab608",
     "3a6b99c137fd17d8630f887cd7e0ea44f930fdc6741e8ee4af0d0dbb2754fb70"},
    {"aes256-r5", 5, "1c295d0a6ddbd913a75a04f73a324812a424ff90d0707555d788a05a870e154a18bc36fee718f4ec3ef0e69d488c36da",
     "85f2b488896068379162628582881067b6c83c435ec28056bde5f84851690274f1d53ebc14486326c4253be42a12302d",
     "c23b3b5cd778a4b7b10e8a582c46a18d285706df1c1ab2cfcf575807731b0968",
     "b3d7f11bbf3752ce864ea5459a16943022b1025d2c5445f13df8e365a34d4fbd",
     "c2a08d6157c43d459d771b0494406567368d04f73afed7e7a99645d015563f93"},
};

TEST(DocumentSecurity, AES256PasswordsGiveTheFileKey) {
  for (const AES256Case& c : kAES256Cases) {
    SCOPED_TRACE(c.name);
    pdfbase::TPDFSecurityParams p;
    p.R = c.R;
    p.O = Hex(c.O);
    p.U = Hex(c.U);
    p.OE = Hex(c.OE);
    p.UE = Hex(c.UE);
    std::string key;
    EXPECT_TRUE(engine::CheckAES256UserPassword(p, "u1", key));
    EXPECT_EQ(ToHex(key), c.key);
    EXPECT_TRUE(engine::CheckAES256OwnerPassword(p, "o1", key));
    EXPECT_EQ(ToHex(key), c.key);
    EXPECT_FALSE(engine::CheckAES256UserPassword(p, "o1", key));
    EXPECT_FALSE(engine::CheckAES256OwnerPassword(p, "u1", key));
    EXPECT_FALSE(engine::CheckAES256UserPassword(p, "", key));
  }
}

TEST(DocumentSecurity, ShortEntriesFailWithoutReadingPastThem) {
  pdfbase::TPDFSecurityParams p;
  p.R = 6;
  p.U = "short";
  p.O = "";
  std::string key;
  EXPECT_FALSE(engine::CheckAES256UserPassword(p, "", key));
  EXPECT_FALSE(engine::CheckAES256OwnerPassword(p, "", key));
}

TEST(DocumentSecurity, PasswordTexts) {
  // AES-256 passwords: SASLprep, then UTF-8 cut to 127 bytes; refused ones open nothing.
  struct {
    std::u16string In;
    bool Accepted;
    std::string Out;
  } Cases[] = {
      {u"\u00e6\u00f8\u00e5", true, "\xc3\xa6\xc3\xb8\xc3\xa5"},
      {u"pass\u00adword", true, "password"},             // soft hyphen: mapped to nothing
      {u"a\u00a0b\u2003c", true, "a b c"},               // non-ASCII spaces: a space
      {u"\ufb01le", true, "file"},                       // ligature: NFKC
      {u"\u2168", true, "IX"},                           // roman numeral nine: NFKC
      {u"I\u00adX", true, "IX"},                         // RFC 4013's own example
      {u"a\u0007b", false, ""},                          // control character: prohibited
      {u"\u0627\u0031", false, ""},                      // RandALCat first but not last: bidi rule
      {std::u16string(1, char16_t(0xD800)), false, ""},  // a lone surrogate
      {u"", true, ""},
  };
  for (const auto& C : Cases) {
    std::string Out = "x";
    EXPECT_EQ(engine::WideToSecurityUTF8(C.In, Out), C.Accepted) << C.Out;
    EXPECT_EQ(Out, C.Out);
  }
  std::string Long;
  ASSERT_TRUE(engine::WideToSecurityUTF8(std::u16string(200, u'a'), Long));
  EXPECT_EQ(Long.size(), 127u);
}

}  // namespace

// ============================================================ documents opened and saved

#include "engine/core/document/Document.h"
#include "pdfbase/crypto/Encrypt.h"
#include "tests/engine/core/document/DocumentTestFiles.h"

namespace {

using engine::TPDFDocument;

const std::string kTitle = "Secret Title";
const std::string kXMP =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";

// Catalog 1 with Metadata 5, Pages 2, Page 3, content 4, Info 6 with a Title.
std::string SourceFile() {
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  B.Obj(4, doctest::StreamBody(doctest::kPageContent));
  B.Obj(5, doctest::StreamBody(kXMP, "/Type /Metadata /Subtype /XML"));
  B.Obj(6, "<< /Title (" + kTitle + ") >>");
  return doctest::Finish(B, "/Info 6 0 R");
}

// qpdf renumbers what it writes: objects are found by their role.
int32_t ContentNumber(TPDFDocument& Doc) {
  engine::TPDFObject* Kids = Doc.GetPagesRoot()->GetValue("Kids", true);
  if (Kids == nullptr || !Kids->IsArray()) return 0;
  engine::TPDFObject* Page = Kids->AsArray()->GetItem(0);
  if (Page == nullptr || !Page->IsIndRef()) return 0;
  engine::TPDFObject* Dict = Page->AsIndRef()->Resolve();
  if (Dict == nullptr || !Dict->IsDictionary()) return 0;
  engine::TPDFObject* C = Dict->AsDictionary()->GetValue("Contents");
  return C != nullptr && C->IsIndRef() ? C->AsIndRef()->RefNumber : 0;
}

std::string ContentOf(TPDFDocument& Doc) { return doctest::StreamData(Doc, ContentNumber(Doc)); }

std::string MetadataOf(TPDFDocument& Doc) {
  engine::TPDFObject* M = Doc.GetRoot()->GetValue("Metadata");
  return M != nullptr && M->IsIndRef() ? doctest::StreamData(Doc, M->AsIndRef()->RefNumber) : std::string();
}

std::string TitleOf(TPDFDocument& Doc) {
  engine::TPDFObject* Info = Doc.Trailer->GetValue("Info", true);
  if (Info == nullptr || !Info->IsDictionary()) return "<no info>";
  engine::TPDFObject* T = Info->AsDictionary()->GetValue("Title", true);
  return T != nullptr && T->IsString() ? T->AsString()->Value : "<no title>";
}

struct TQpdfCase {
  const char* name;
  std::vector<std::string> args;  // between --encrypt U O and "--"
  const char* user;
  int algorithm;
  int keybits;
  bool clearMetadata;
};

const std::vector<TQpdfCase>& QpdfCases() {
  static const std::vector<TQpdfCase> Cases = {
      {"rc4-40", {"40"}, "us", 1, 40, false},
      {"rc4-128", {"128", "--use-aes=n"}, "us", 1, 128, false},
      {"aes-128", {"128", "--use-aes=y"}, "us", 2, 128, false},
      {"aes-256-r6", {"256"}, "us", 3, 256, false},
      {"aes-256-r5", {"256", "--force-R5"}, "us", 3, 256, false},
      {"empty-user-password", {"128", "--use-aes=y"}, "", 2, 128, false},
      {"aes-128-clear-metadata", {"128", "--use-aes=y", "--cleartext-metadata"}, "us", 2, 128, true},
      {"rc4-128-clear-metadata", {"128", "--use-aes=n", "--cleartext-metadata"}, "us", 1, 128, true},
      {"aes-256-clear-metadata-object-streams",
       {"256", "--cleartext-metadata", "--", "--object-streams=generate"},
       "us",
       3,
       256,
       true},
      {"rc4-40-object-streams", {"40", "--", "--object-streams=generate"}, "us", 1, 40, false},
  };
  return Cases;
}

// Encrypts the source file with qpdf; empty when qpdf fails.
std::string Encrypt(const qmtest::TempDir& Dir, const TQpdfCase& C, const std::string& Source = SourceFile()) {
  const auto In = Dir / "source.pdf";
  const auto Out = Dir / (std::string(C.name) + ".pdf");
  qmtest::WriteFile(In, Source);
  std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt", C.user, "ow"};
  bool Closed = false;
  for (const std::string& A : C.args) {
    Argv.push_back(A);
    Closed = Closed || A == "--";
  }
  if (!Closed) Argv.push_back("--");
  Argv.push_back(In.string());
  Argv.push_back(Out.string());
  const auto R = qmtest::Run(Argv, 60);
  if (R.exitCode != 0) return std::string();
  return qmtest::ReadFile(Out);
}

std::u16string U16(const std::string& S) { return std::u16string(S.begin(), S.end()); }

TEST(DocumentSecurityFiles, QpdfEncryptedFilesOpenAndSaveEncrypted) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  for (const TQpdfCase& C : QpdfCases()) {
    SCOPED_TRACE(C.name);
    const std::string File = Encrypt(Dir, C);
    ASSERT_FALSE(File.empty());

    TPDFDocument ByUser;
    ASSERT_EQ(doctest::LoadBytes(ByUser, File, U16(C.user)), 0);
    EXPECT_TRUE(ByUser.UserPasswordMatched());
    EXPECT_EQ(ByUser.GetEncryptionAlgorithm(), C.algorithm);
    EXPECT_EQ(ByUser.GetKeyLength(), C.keybits);
    EXPECT_EQ(ByUser.NeedsOpenPassword(), std::string(C.user) != "");
    EXPECT_EQ(ContentOf(ByUser), doctest::kPageContent);
    EXPECT_EQ(TitleOf(ByUser), kTitle);
    EXPECT_EQ(ByUser.GetPermissions(), -4);
    // Metadata: readable in every case; left in clear when the file says so.
    EXPECT_EQ(MetadataOf(ByUser), kXMP);
    // Cross-reference streams are never encrypted: theirs decode to whole rows.
    for (const auto& Obj : ByUser.IndObjs) {
      engine::TPDFObject* V = Obj->GetObject();
      if (V == nullptr || !V->IsStream() || V->AsStream()->Dict->GetTypeName() != "XRef") continue;
      std::string Rows;
      V->AsStream()->GetDecodedData(Rows);
      EXPECT_FALSE(Rows.empty());
    }

    TPDFDocument ByOwner;
    ASSERT_EQ(doctest::LoadBytes(ByOwner, File, u"ow"), 0);
    EXPECT_TRUE(ByOwner.OwnerPasswordMatched());
    EXPECT_EQ(ContentOf(ByOwner), doctest::kPageContent);

    TPDFDocument Wrong;
    EXPECT_EQ(doctest::LoadBytes(Wrong, File, u"nope"), 1);
    EXPECT_TRUE(Wrong.IndObjs.empty());

    // Saved again with the same keys: qpdf opens it with the same password and finds the same
    // content, and so do we.
    const std::string Saved = ByUser.SaveToString();
    ASSERT_FALSE(Saved.empty());
    EXPECT_EQ(Saved.find(doctest::kPageContent), std::string::npos);
    EXPECT_EQ(Saved.find(kTitle), std::string::npos);
    EXPECT_EQ(Saved.find("<?xpacket") != std::string::npos, C.clearMetadata);
    const auto SavedPath = Dir / (std::string(C.name) + "-saved.pdf");
    qmtest::WriteFile(SavedPath, Saved);
    const std::string Pw = std::string("--password=") + C.user;
    EXPECT_EQ(qmtest::QpdfFileComplaint(SavedPath, C.user), "");
    const std::string Object = "--show-object=" + std::to_string(ContentNumber(ByUser));
    const auto Content = qmtest::Run({"qpdf", Pw, Object, "--filtered-stream-data", SavedPath.string()}, 60);
    EXPECT_EQ(Content.out, doctest::kPageContent);
    TPDFDocument Again;
    ASSERT_EQ(doctest::LoadBytes(Again, Saved, U16(C.user)), 0);
    EXPECT_EQ(ContentOf(Again), doctest::kPageContent);
    EXPECT_EQ(TitleOf(Again), kTitle);
    // The document in memory stays in clear after the save.
    EXPECT_EQ(ContentOf(ByUser), doctest::kPageContent);
    EXPECT_EQ(TitleOf(ByUser), kTitle);
    if (C.algorithm >= 2) {
      EXPECT_NE(ByUser.SaveToString(), Saved);  // a fresh IV every time
    }
  }
}

// A signature's Contents is stored in clear inside an encrypted file (it signs the file's bytes):
// decrypting it with the rest would turn the signature into noise, in memory and in every copy.
TEST(DocumentSecurityFiles, SignatureContentsStayAsStored) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string Signature = "\x30\x82\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e";
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>");
  B.Obj(4, "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <" + ToHex(Signature) + "> /Name (" +
               kTitle + ") >>");
  B.Obj(5, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S1) /Rect [0 0 0 0] /V 4 0 R /P 3 0 R >>");
  const std::string Source = doctest::Finish(B, "");
  // The signature dictionary, found by its role since qpdf renumbers.
  const auto SignatureOf = [](TPDFDocument& Doc) -> engine::TPDFDictionary* {
    engine::TPDFObject* Form = Doc.GetRoot()->GetValue("AcroForm", true);
    if (Form == nullptr || !Form->IsDictionary()) return nullptr;
    engine::TPDFObject* Fields = Form->AsDictionary()->GetValue("Fields", true);
    if (Fields == nullptr || !Fields->IsArray() || Fields->AsArray()->GetCount() == 0) return nullptr;
    engine::TPDFObject* Field = Fields->AsArray()->GetItem(0);
    Field = Field != nullptr && Field->IsIndRef() ? Field->AsIndRef()->Resolve() : Field;
    if (Field == nullptr || !Field->IsDictionary()) return nullptr;
    engine::TPDFObject* V = Field->AsDictionary()->GetValue("V", true);
    return V != nullptr && V->IsDictionary() ? V->AsDictionary() : nullptr;
  };
  const auto StringOf = [](engine::TPDFDictionary* D, const char* Key) {
    engine::TPDFObject* S = D != nullptr ? D->GetValue(Key, true) : nullptr;
    return S != nullptr && S->IsString() ? S->AsString()->Value : std::string("<none>");
  };
  qmtest::TempDir Dir;
  for (const TQpdfCase& C : QpdfCases()) {
    if (std::string(C.name) != "rc4-128" && std::string(C.name) != "aes-128" && std::string(C.name) != "aes-256-r6")
      continue;
    SCOPED_TRACE(C.name);
    const std::string File = Encrypt(Dir, C, Source);
    ASSERT_FALSE(File.empty());
    TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, File, U16(C.user)), 0);
    EXPECT_EQ(StringOf(SignatureOf(Doc), "Contents"), Signature);
    EXPECT_EQ(StringOf(SignatureOf(Doc), "Name"), kTitle);  // other strings are decrypted as usual

    // Saved encrypted: still in clear, which qpdf (reading it with the password) agrees with.
    const auto SavedPath = Dir / (std::string(C.name) + "-signed.pdf");
    qmtest::WriteFile(SavedPath, Doc.SaveToString());
    const auto Json = qmtest::Run(
        {"qpdf", std::string("--password=") + C.user, "--qdf", "--object-streams=disable", SavedPath.string(), "-"},
        60);
    EXPECT_NE(Json.out.find("/Contents <" + ToHex(Signature) + ">"), std::string::npos);
    TPDFDocument Again;
    ASSERT_EQ(doctest::LoadBytes(Again, qmtest::ReadFile(SavedPath), U16(C.user)), 0);
    EXPECT_EQ(StringOf(SignatureOf(Again), "Contents"), Signature);

    // Saved without encryption: the same bytes.
    ASSERT_TRUE(Doc.RemoveEncryption());
    TPDFDocument Clear;
    ASSERT_EQ(doctest::LoadBytes(Clear, Doc.SaveToString()), 0);
    EXPECT_EQ(StringOf(SignatureOf(Clear), "Contents"), Signature);
    EXPECT_EQ(StringOf(SignatureOf(Clear), "Name"), kTitle);
  }
}

// An RC4 file made here: user password empty, the given trailer ID (none when empty) and P text,
// the content stream and the Info title encrypted with their object keys.
std::string CraftedRC4File(const std::string& ID0, const std::string& PText, const std::string& EncryptExtra = "",
                           const std::string& Filter = "Standard",
                           const std::string& VRLength = "/V 2 /R 3 /Length 128") {
  pdfbase::TPDFSecurityParams P;
  P.R = 3;
  P.KeyLength = 128;
  P.KeyBytes = 16;
  P.ExtraRounds = true;
  P.O = std::string(32, 'O');
  P.P = -4;
  P.ID0 = ID0;
  const std::string Key = pdfbase::ComputeRC4FileKey(P, "");
  const std::string U = pdfbase::ComputeUserEntry(P, Key);
  const auto Hex = [](const std::string& S) {
    static const char* D = "0123456789ABCDEF";
    std::string R = "<";
    for (unsigned char c : S) {
      R += D[c >> 4];
      R += D[c & 15];
    }
    return R + ">";
  };
  const std::string Content = pdfbase::RC4Crypt(pdfbase::ComputeObjectKey(Key, 4, 0, false), doctest::kPageContent);
  const std::string Title = pdfbase::RC4Crypt(pdfbase::ComputeObjectKey(Key, 6, 0, false), kTitle);
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  B.Obj(4, doctest::StreamBody(Content));
  B.Obj(6, "<< /Title " + Hex(Title) + " >>");
  B.Obj(7, "<< /Filter /" + Filter + " " + VRLength + " /P " + PText + " /O " + Hex(P.O) + " /U " + Hex(U) + " " +
               EncryptExtra + " >>");
  return doctest::Finish(
      B, "/Info 6 0 R /Encrypt 7 0 R" + (ID0.empty() ? std::string() : " /ID [" + Hex(ID0) + " " + Hex(ID0) + "]"));
}

TEST(DocumentSecurityFiles, PermissionsAboveTwoToThe31AreNegative) {
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, CraftedRC4File("0123456789abcdef", "4294967292")), 0);
  EXPECT_EQ(Doc.GetPermissions(), -4);
  EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
  EXPECT_EQ(TitleOf(Doc), kTitle);
  EXPECT_FALSE(Doc.NeedsOpenPassword());
  EXPECT_TRUE(Doc.NeedsOwnerPassword());
}

TEST(DocumentSecurityFiles, WithoutIDTheEncryptionIsRemoved) {
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, CraftedRC4File("", "-4")), 0);
  EXPECT_EQ(Doc.GetEncryptionState(), 0);
  EXPECT_EQ(Doc.Trailer->GetValue("Encrypt"), nullptr);
  engine::TPDFObject* ID = Doc.Trailer->GetValue("ID");
  ASSERT_TRUE(ID != nullptr && ID->IsArray());
  EXPECT_EQ(Doc.FindIndObj(7), nullptr);
  EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
  // A saved copy is in clear.
  const std::string Saved = Doc.SaveToString();
  EXPECT_NE(Saved.find(doctest::kPageContent), std::string::npos);
  EXPECT_EQ(Saved.find("/Encrypt"), std::string::npos);
  TPDFDocument Again;
  ASSERT_EQ(doctest::LoadBytes(Again, Saved), 0);
  EXPECT_EQ(Again.GetEncryptionState(), 0);
  EXPECT_EQ(TitleOf(Again), kTitle);
}

TEST(DocumentSecurityFiles, UnsupportedEncryptionIsRefused) {
  // Encryption this handler cannot run would leave everything encrypted while the document looks
  // open: such files do not load (result 2), with any password.
  const std::vector<std::pair<const char*, std::string>> Cases = {
      {"other filter", CraftedRC4File("0123456789abcdef", "-4", "", "Other")},
      {"crypt filter None",
       [] {
         std::string F =
             CraftedRC4File("0123456789abcdef", "-4", "/CF << /StdCF << /CFM /None >> >> /StmF /StdCF /StrF /StdCF");
         const size_t V = F.find("/V 2 /R 3");
         F.replace(V, 9, "/V 4 /R 4");
         return F;
       }()},
  };
  for (const auto& [Name, File] : Cases) {
    SCOPED_TRACE(Name);
    TPDFDocument Doc;
    EXPECT_EQ(doctest::LoadBytes(Doc, File), 2);
    EXPECT_TRUE(Doc.LoadEncrypted);
    EXPECT_EQ(doctest::LoadBytes(Doc, File, u"x"), 2);
  }
}

TEST(DocumentSecurityFiles, CryptFilterWithoutItsOwnLengthUsesTheDictionarys) {
  // V 4 with an RC4 crypt filter that gives no Length: the dictionary's 128 bits hold.
  std::string F = CraftedRC4File("0123456789abcdef", "-4", "/CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF /StdCF");
  F.replace(F.find("/V 2 /R 3"), 9, "/V 4 /R 4");
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, F), 0);
  EXPECT_EQ(Doc.GetKeyLength(), 128);
  EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
}

}  // namespace

// ====================================================== Encrypt entries both readers refuse

#include <functional>

#include "engine/core/crypto/AES.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccess.h"

namespace {

std::string HexText(const std::string& S) { return "<" + ToHex(S) + ">"; }

// The entries of an AES-256 revision 6 dictionary whose user password is "u" and owner password
// "o", for the file key given.
struct TAES256Entries {
  std::string O, U, OE, UE;
};

TAES256Entries AES256EntriesFor(const std::string& FileKey) {
  const std::string Zero(16, '\0');
  const std::string UVS = "uvsaltuv", UKS = "ukeysalt", OVS = "ovsaltov", OKS = "okeysalt";
  TAES256Entries E;
  E.U = engine::ComputeAES256Hash(6, "u", UVS, "") + UVS + UKS;
  E.UE = engine::AESEncryptCBC(engine::ComputeAES256Hash(6, "u", UKS, ""), Zero, FileKey);
  E.O = engine::ComputeAES256Hash(6, "o", OVS, E.U) + OVS + OKS;
  E.OE = engine::AESEncryptCBC(engine::ComputeAES256Hash(6, "o", OKS, E.U), Zero, FileKey);
  return E;
}

// A one-page AES-256 file whose content is encrypted with the file key; Edit may spoil the
// entries of its Encrypt dictionary (object 7) before it is written.
std::string CraftedAES256File(const std::function<void(TAES256Entries&, std::string& CFLength)>& Edit = nullptr) {
  const std::string FileKey = "0123456789abcdefghijklmnopqrstuv";
  TAES256Entries E = AES256EntriesFor(FileKey);
  std::string CFLength = "32";
  if (Edit) Edit(E, CFLength);
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  B.Obj(4, doctest::StreamBody(engine::AESEncryptPadded(FileKey, doctest::kPageContent)));
  const auto Entry = [](const char* Key, const std::string& V) {
    return V.empty() ? std::string() : std::string(" /") + Key + " " + HexText(V);
  };
  B.Obj(7, "<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 /AuthEvent /DocOpen /Length " +
               CFLength + " >> >> /StmF /StdCF /StrF /StdCF /P -4" + Entry("O", E.O) + Entry("U", E.U) +
               Entry("OE", E.OE) + Entry("UE", E.UE) + " >>");
  return doctest::Finish(B,
                         "/Encrypt 7 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

// An RC4 file (V 4, crypt filter V2) whose crypt filter's Length is the text given.
std::string CraftedRC4CryptFilterFile(const std::string& CFLength, const std::string& DictLength = "128") {
  return CraftedRC4File("0123456789abcdef", "-4",
                        "/CF << /StdCF << /CFM /V2 /Length " + CFLength + " >> >> /StmF /StdCF /StrF /StdCF",
                        "Standard", "/V 4 /R 4 /Length " + DictLength);
}

struct TExtracted {
  int32_t Code = -1;
  std::string Output;
};

TExtracted ExtractFirstPage(const std::string& File, const std::string& Password) {
  platform::TMemoryStream In, Out;
  In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  In.SetPosition(0);
  TExtracted R;
  R.Code = engine::ExtractStreamPages(In, Password, 0, "1", Out);
  R.Output.assign(reinterpret_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size()));
  return R;
}

}  // namespace

TEST(DocumentSecurityFiles, AES256FileMadeHereOpensInBothReaders) {
  const std::string File = CraftedAES256File();
  for (const std::u16string& Pw : {std::u16string(u"u"), std::u16string(u"o")}) {
    TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, File, Pw), 0);
    EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
  }
  const TExtracted X = ExtractFirstPage(File, "u");
  ASSERT_EQ(X.Code, 0);
  EXPECT_NE(X.Output.find(doctest::kPageContent), std::string::npos);
  if (qmtest::HaveTool("qpdf")) {
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "out.pdf", X.Output);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
  }
}

TEST(DocumentSecurityFiles, BothReadersRefuseTheSameUnusableEncryptEntries) {
  const std::string Plain = doctest::OnePageFile();
  struct TCase {
    const char* Name;
    std::string File;
    std::string Password;
    const char* Says;  // in the load's error
  };
  const std::vector<TCase> Cases = {
      // Key lengths no handler has: read as they stand they overflowed into negative bit counts.
      {"crypt filter Length 2^31-1", CraftedRC4CryptFilterFile("2147483647"), "", "key length 2147483647"},
      {"crypt filter Length negative", CraftedRC4CryptFilterFile("-16"), "", "key length -16"},
      {"crypt filter Length 2^32+16", CraftedRC4CryptFilterFile("4294967312"), "", "key length 4294967312"},
      {"crypt filter Length 200 bits for RC4", CraftedRC4CryptFilterFile("200"), "", "key length 200"},
      {"dictionary Length 2^31-1",
       CraftedRC4File("0123456789abcdef", "-4", "", "Standard", "/V 2 /R 3 /Length 2147483647"), "",
       "key length 2147483647"},
      {"AES-256 crypt filter Length 2^31-1",
       CraftedAES256File([](TAES256Entries&, std::string& L) { L = "2147483647"; }), "u", "key length 2147483647"},
      // AES-256 entries cut or missing: the user password still matched U and UE's garbage
      // became the key.
      {"UE missing", CraftedAES256File([](TAES256Entries& E, std::string&) { E.UE.clear(); }), "u", "UE is 0 bytes"},
      {"UE cut", CraftedAES256File([](TAES256Entries& E, std::string&) { E.UE.resize(16); }), "u", "UE is 16 bytes"},
      {"OE missing", CraftedAES256File([](TAES256Entries& E, std::string&) { E.OE.clear(); }), "o", "OE is 0 bytes"},
      {"U cut to 40 bytes", CraftedAES256File([](TAES256Entries& E, std::string&) { E.U.resize(40); }), "u",
       "U is 40 bytes"},
      {"O cut to 32 bytes", CraftedAES256File([](TAES256Entries& E, std::string&) { E.O.resize(32); }), "o",
       "O is 32 bytes"},
      {"RC4 U cut to 8 bytes",
       [] {
         std::string F = CraftedRC4File("0123456789abcdef", "-4");
         const size_t U = F.find("/U <");
         F.replace(U + 4 + 16, 48, std::string(48, ' '));
         return F;
       }(),
       "", "U is 8 bytes"},
      // No dictionary behind the entry: nothing says how the data were encrypted.
      {"Encrypt refers to a missing object",
       [&] {
         std::string F = Plain;
         F.replace(F.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 9 0 R");
         return F;
       }(),
       "", "refers to object 9"},
      {"Encrypt is a string",
       [&] {
         std::string F = Plain;
         F.replace(F.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt (x)");
         return F;
       }(),
       "", "no dictionary"},
      {"handler version 3", CraftedRC4File("0123456789abcdef", "-4", "", "Standard", "/V 3 /R 3 /Length 128"), "",
       "does not support"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFDocument Doc;
    EXPECT_EQ(doctest::LoadBytes(Doc, C.File, U16(C.Password)), 2);
    EXPECT_NE(Doc.LastError.find(C.Says), std::string::npos) << Doc.LastError;
    EXPECT_GE(Doc.LoadKeyLength, 0);
    EXPECT_EQ(ExtractFirstPage(C.File, C.Password).Code, engine::pxInputNotRead);

    platform::TMemoryStream In;
    In.WriteBuffer(C.File.data(), static_cast<int64_t>(C.File.size()));
    In.SetPosition(0);
    engine::TSmartPDFReader Reader(In);
    engine::TSmartPDFInfo Info(Reader, false, U16(C.Password));
    EXPECT_FALSE(Info.Problem.empty());
    EXPECT_NE(Doc.LastError.find(Info.Problem), std::string::npos) << Info.Problem;
    EXPECT_FALSE(Info.CanCopyInClear());
    EXPECT_FALSE(Info.IsDecrypting());
  }
  // A null entry is no entry at all: both readers take the file as it stands.
  std::string Null = Plain;
  Null.replace(Null.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt null");
  TPDFDocument Doc;
  EXPECT_EQ(doctest::LoadBytes(Doc, Null), 0);
  EXPECT_EQ(ExtractFirstPage(Null, "").Code, 0);
}

#include "engine/core/EngineLimits.h"
#include "tests/support/TestSupport.h"

namespace {

// An encrypted file whose trailer is too long for the cross-reference reader (its file identifier
// is thousands of bytes) is read through a rebuilt index. While the scan can keep the trailer the
// file opens with its keys; when the identifier does not fit the scan's bound, the Encrypt entry
// after it is kept and both readers refuse the identifier: the file is never taken as plain, its
// encrypted bytes never copied as if they were clear.
TEST(DocumentSecurityFiles, AnIdentifierTooLongToKeepIsRefusedNotReadAsPlain) {
  const std::string ID0(3000, 'i');
  const std::string File = CraftedRC4File(ID0, "-4");
  {
    TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, File), 0) << Doc.LastError;
    EXPECT_TRUE(Doc.Rebuilt);
    EXPECT_EQ(Doc.GetEncryptionState(), 1);
    EXPECT_EQ(doctest::StreamData(Doc, 4), doctest::kPageContent);
    const TExtracted Copy = ExtractFirstPage(File, "");
    ASSERT_EQ(Copy.Code, 0);
    EXPECT_NE(Copy.Output.find(doctest::kPageContent), std::string::npos);
    EXPECT_EQ(qmtest::QpdfComplaint(Copy.Output), "");
  }
  engine::TScopedEngineLimits Keep;
  engine::EngineLimits().MaxTrailerSize = 4096;
  TPDFDocument Doc;
  EXPECT_EQ(doctest::LoadBytes(Doc, File), TPDFDocument::LoadUnreadable);
  EXPECT_TRUE(Doc.LoadEncrypted);
  EXPECT_NE(Doc.LastError.find("Invalid File ID in Trailer"), std::string::npos) << Doc.LastError;
  EXPECT_EQ(ExtractFirstPage(File, "").Code, engine::pxInputNotRead);
  // The program's page loaders open the file through a session, which says why it refuses.
  platform::TMemoryStream In;
  In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  In.SetPosition(0);
  engine::TPageExtractionSession Session;
  std::string Why;
  EXPECT_EQ(Session.Open(In, "", "long-id.pdf", &Why), engine::pxInputNotRead);
  EXPECT_NE(Why.find("'long-id.pdf': Invalid File ID in Trailer"), std::string::npos) << Why;
}

}  // namespace
