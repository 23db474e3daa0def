// The writer: golden bytes of a full write, of incremental updates with and without changes, the
// Encrypt dictionary of a new 128-bit encryption, updates of an encrypted file, and signing through
// a recording double with the faults a signature can meet.
#include <gtest/gtest.h>

#include <regex>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/file/Writer.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/security/EncryptionSettings.h"
#include "tests/objlib/cos/CosFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace objlib::test {
namespace {

// Builds small PDF files in memory, loads each into a document, changes it through its objects or
// settings, saves it and compares the bytes. Save(false) writes a whole new file, while Save(true)
// keeps the source bytes and appends to them. Encryption settings, the signing hook and the
// signature's fields are set between loading and Save, which acts on them. Expected offsets follow
// from the exact length of the built source, so a change to a builder function moves the numbers
// in the tests that use it. Results are also loaded again or handed to qpdf, so that a reader
// confirms what the byte comparison says.
std::string ThreeObjects() {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "<< /Producer (p) >>");
  B.StartXRef(B.Table("<< /Size 4 /Root 1 0 R /Info 3 0 R >>"));
  return B.Bytes;
}

// Objects 1 to 10 (the catalog, pages, information and seven more): the table's Size is 10.
std::string TenObjects() {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "<< /Producer (p) >>");
  for (int N = 4; N <= 10; ++N) B.Obj(N, std::to_string(N));
  // Size is one more than the highest object number, because the free object 0 counts too. With
  // objects 1 to 10 it is 11, which is also the first number an update can give to a new object.
  B.StartXRef(B.Table("<< /Size 11 /Root 1 0 R /Info 3 0 R >>"));
  return B.Bytes;
}

// Warning: the one warning the file is written to give (exit 3), when not empty.
void CheckWithQpdf(const std::string& Bytes, const std::string& Password = std::string(),
                   const std::string& Warning = std::string()) {
  qmtest::TempDir Dir;
  const auto Path = Dir.path() / "out.pdf";
  qmtest::WriteFile(Path, Bytes);
  const auto R = qmtest::QpdfCheck(Path, Password);
  // Without a result there is nothing to judge and the helper passes silently, so a test must not
  // rest on this check alone.
  if (!R) return;
  // Exit code 3 is accepted only together with the expected text. Any other code, or a 3 when no
  // warning was named, falls through to the demand for 0; a file that draws no complaint passes
  // even where a warning was expected.
  if (!Warning.empty() && R->exitCode == 3) {
    EXPECT_NE((R->out + R->err).find(Warning), std::string::npos) << R->out << R->err;
    return;
  }
  EXPECT_EQ(R->exitCode, 0) << R->out << R->err;
}

TEST(Writer, FullWriteOfThreeObjectsGolden) {
  TLoadedDoc L(ThreeObjects());
  const std::string Out = L.Save(false);
  // Objects an object refers to are written before it; numbers follow the order they are reached.
  const std::string Golden =
      "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n"
      "2 0 obj\r\n<</Count 0 /Kids [ ] /Type /Pages >>\r\nendobj\r\n"
      "1 0 obj\r\n<</Pages 2 0 R /Type /Catalog >>\r\nendobj\r\n"
      "3 0 obj\r\n<</Producer (p) >>\r\nendobj\r\n"
      "xref\r\n0 4\r\n0000000000 65535 f\r\n0000000072 00000 n\r\n0000000017 00000 n\r\n0000000123 00000 n\r\n"
      "trailer\r\n<</Size 4 /Root 1 0 R /Info 3 0 R >>\r\nstartxref\r\n160\r\n%%EOF";
  // The offsets can be traced by hand: the header takes 17 bytes, object 2 takes 55, object 1
  // takes 51 and object 3 takes 37, giving 17, 72, 123 and the table at 160. Dictionary keys come
  // out in alphabetical order except in the trailer, so a new key or a changed space shifts every
  // later offset.
  EXPECT_EQ(Out, Golden);
  CheckWithQpdf(Out);
}

TEST(Writer, IncrementalOverSizeTenAppendsElevenAndTwelve) {
  const std::string Source = TenObjects();
  TLoadedDoc L(Source);
  // Changing a value in the catalog and one in the information dictionary marks just these two
  // objects for the update. They are appended under the new numbers 11 and 12, not as new versions
  // of 1 and 3, so the new trailer has to point Root and Info at them.
  L.Doc.GetRootDict()->SetValue("Lang", std::make_unique<TvnPDString>("en", false));
  L.Doc.GetInfoDict()->SetValue("Title", std::make_unique<TvnPDString>("t", false));
  const std::string Out = L.Save(true);
  // An update may only append: the old table's offsets stay valid because no byte of the source
  // moves.
  ASSERT_EQ(Out.compare(0, Source.size(), Source), 0);
  const std::string Added = Out.substr(Source.size());
  // The text after "xref" keeps the search off the closing startxref line, which also ends in
  // "xref" but is followed by the table's offset.
  const int64_t Old = static_cast<int64_t>(Source.rfind("xref\n0 11"));
  // The update opens with a line break of two bytes, so its first object starts 2 past the end of
  // the source.
  const int64_t At11 = static_cast<int64_t>(Source.size()) + 2;
  const std::string Obj11 = "11 0 obj\r\n<</Lang (en) /Pages 2 0 R /Type /Catalog >>\r\nendobj\r\n";
  const std::string Obj12 = "12 0 obj\r\n<</Producer (p) /Title (t) >>\r\nendobj\r\n";
  char Rows[128];
  // Each row is 20 bytes with its line break: ten digits, a space, five digits, a space, the
  // letter and CR LF. Object 12 starts where the text of object 11 ends.
  std::snprintf(Rows, sizeof Rows, "%010lld 00000 n\r\n%010lld 00000 n\r\n", static_cast<long long>(At11),
                static_cast<long long>(At11 + Obj11.size()));
  const int64_t XRefAt = At11 + static_cast<int64_t>(Obj11.size() + Obj12.size());
  EXPECT_EQ(Added, "\r\n" + Obj11 + Obj12 + "xref\r\n11 2\r\n" + Rows + "trailer\r\n<</Size 13 /Prev " +
                       std::to_string(Old) + " /Root 11 0 R /Info 12 0 R >>\r\nstartxref\r\n" + std::to_string(XRefAt) +
                       "\r\n%%EOF");
  CheckWithQpdf(Out);
}

// Bytes before the header (printer control data): offsets count from "%PDF-", read and written.
TEST(Writer, JunkBeforeTheHeaderCountsOffsetsFromTheHeader) {
  const std::string Junk = "@PJL ENTER LANGUAGE = PDF\n";
  // The junk is put before a finished file whose own offsets were not adjusted, so they are right
  // only when counted from the header, 26 bytes into the source.
  const std::string Source = Junk + TenObjects();
  TLoadedDoc L(Source);
  EXPECT_EQ(L.Doc.GetReader()->GetXRef()->GetHeaderOffset(), static_cast<int64_t>(Junk.size()));
  ASSERT_NE(L.Doc.GetRootDict(), nullptr);
  EXPECT_TRUE(L.Doc.GetRootDict()->IsOfType("Catalog"));
  L.Doc.GetInfoDict()->SetValue("Title", std::make_unique<TvnPDString>("t", false));
  const std::string Out = L.Save(true);
  ASSERT_EQ(Out.compare(0, Source.size(), Source), 0);  // the junk and the old revision stay as they were
  // The length of the file without the junk is used on purpose. Counting from the start of the
  // source would give a row 26 too high.
  const int64_t At11 = static_cast<int64_t>(TenObjects().size()) + 2;
  char Row[32];
  std::snprintf(Row, sizeof Row, "%010lld 00000 n", static_cast<long long>(At11));
  EXPECT_NE(Out.find(Row), std::string::npos) << Out.substr(Source.size());
  CheckWithQpdf(Out);
  TLoadedDoc Again(Out);
  auto* Info = Again.Doc.GetInfoDict();
  ASSERT_NE(Info, nullptr);
  EXPECT_NE(Info->Lookup("Title"), nullptr);
}

TEST(Writer, AStreamWithoutUsableLengthIsWrittenWithItsData) {
  // A page's content written without a usable Length (none, a name, a reference to an object the
  // file lacks): the data up to "endstream" are written under their Length, so that the page keeps
  // what it draws.
  for (const char* Length : {"", "/Length /None", "/Length 9 0 R"}) {
    SCOPED_TRACE(Length);
    const std::string Content = "0 0 1 rg 10 10 50 50 re f";
    TCosFileBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    // Object 9 is not in the file, whose highest number is 4, so the reference in the last case
    // resolves to nothing. The line break before "endstream" belongs to the syntax and must not
    // turn up in the data compared below.
    B.Obj(4, "<< " + std::string(Length) + " >>\nstream\n" + Content + "\nendstream");
    B.StartXRef(B.Table("<< /Size 5 /Root 1 0 R >>"));
    TLoadedDoc L(B.Bytes);
    ASSERT_NE(L.Doc.FetchObject(2), nullptr);
    const std::string Out = L.Save(false);
    TLoadedDoc Back(Out);
    // The number 3 holds after the full write too, because objects are numbered as they are
    // reached from the catalog: catalog 1, pages 2, page 3, content 4.
    TvnPDBaseObject* Page = Back.Doc.FetchObject(3);
    ASSERT_TRUE(Page != nullptr && Page->IsDict());
    TvnPDBaseObject* Contents = static_cast<TvnPDDictionary*>(Page)->Lookup("Contents");
    ASSERT_TRUE(Contents != nullptr && Contents->IsStream());
    std::string Data;
    EXPECT_EQ(DecodeStreamData(*static_cast<TvnPDStream*>(Contents), 1000, Data), TvnDecodeStatus::Decoded);
    EXPECT_EQ(Data, Content);
    CheckWithQpdf(Out);
  }
}

TEST(Writer, IncrementalWithoutChangesRepeatsTheOldStartXRef) {
  const std::string Source = TenObjects();
  TLoadedDoc L(Source);
  const std::string Out = L.Save(true);
  const std::string Old = std::to_string(Source.rfind("xref\n0 11"));
  // With nothing changed there are no objects and no new table, only a trailer. Its Prev and the
  // startxref both give the old table's offset, and Size stays 11 since no number was handed out.
  EXPECT_EQ(Out.substr(Source.size()), "\r\ntrailer\r\n<</Size 11 /Prev " + Old +
                                           " /Root 1 0 R /Info 3 0 R >>\r\n"
                                           "startxref\r\n" +
                                           Old + "\r\n%%EOF");
  CheckWithQpdf(Out);
}

TEST(Writer, NewEncryptionAt128BitsMakesTheDictionaryAndID) {
  TLoadedDoc L(ThreeObjects());
  TvnEncryptionSettings P;
  P.UserPermissions = TvnUserPermissions::All();
  P.UserPassword = "u";
  P.Level = TvnPDFEncryptionLevel::el128Bit;
  P.Enabled = true;
  L.Doc.SetEncryptionSettings(P);
  const std::string Out = L.Save(false);
  std::smatch M;
  // The three objects of the source take numbers 1 to 3, so the encryption dictionary is written
  // as object 4.
  ASSERT_TRUE(std::regex_search(Out, M, std::regex("4 0 obj\r\n<<(/[^\r]*)>>\r\nendobj")));
  // O is 32 bytes, or 64 hex digits. U holds 16 computed bytes and 16 zero bytes of filling. P is
  // -4 because all permissions are granted: every bit is set but the lowest two, which are
  // reserved and must be 0.
  EXPECT_TRUE(std::regex_match(M[1].str(), std::regex("/Filter /Standard /Length 128 /O <[0-9A-F]{64}> "
                                                      "/P -4 /R 3 /U <[0-9A-F]{32}0{32}> /V 2 ")))
      << M[1];
  ASSERT_TRUE(std::regex_search(Out, M, std::regex("/ID \\[ <([0-9A-F]{32})> <([0-9A-F]{32})> \\]")));
  // Both halves of the ID are equal in a newly made file; a later update may change the second,
  // but the first has to stay.
  EXPECT_EQ(M[1], M[2]);
  EXPECT_NE(Out.find("/Encrypt 4 0 R"), std::string::npos);
  EXPECT_EQ(Out.find("(p)"), std::string::npos);  // the Producer string is encrypted
  CheckWithQpdf(Out, "u");
}

// The re-encode path (here an encrypted save): data no filter decodes, and the image filters that
// keep their bytes, go out as stored under their own Filter and DecodeParms; unfiltered data is
// compressed; metadata goes out plain, without Filter, its Length the bytes written.
TEST(Writer, ReEncodePathKeepsWhatItCannotDecodeAndWritesMetadataPlain) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Streams [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "<< /Producer (p) >>");
  B.Obj(4, "<< /Length 5 /Filter /NoSuchFilter /DecodeParms << /K 1 >> >>\nstream\nABCDE\nendstream");
  B.Obj(5, "<< /Length 5 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 9 0 R >> >>\nstream\nJB2xx\nendstream");
  // The hex digits decode to "<x/>", with the closing ">" as end marker counted in the Length of
  // 9. The written stream must hold the 4 decoded bytes.
  B.Obj(6, "<< /Type /Metadata /Subtype /XML /Length 9 /Filter /ASCIIHexDecode >>\nstream\n3C782F3E>\nendstream");
  // Predictor parameters without a filter have no effect in the source. They must go once the data
  // is compressed, or a reader would undo a prediction that was never applied.
  B.Obj(7, "<< /Length 4 /DecodeParms << /Predictor 12 >> >>\nstream\nabcd\nendstream");
  // The number in the Filter array is not a valid filter, so the bytes stay as they are. It also
  // causes the warning that the qpdf check below is told to accept.
  B.Obj(8, "<< /Length 5 /Filter [/FlateDecode 5] >>\nstream\nZZZZZ\nendstream");
  B.Obj(9, "<< /Length 3 >>\nstream\nGGG\nendstream");
  B.StartXRef(B.Table("<< /Size 10 /Root 1 0 R /Info 3 0 R >>"));
  TLoadedDoc L(B.Bytes);
  TvnEncryptionSettings P;
  P.UserPermissions.Set(TvnUserPermissionsType::AllowPrint, true);
  P.UserPassword = "u";
  P.Level = TvnPDFEncryptionLevel::el128Bit;
  P.Enabled = true;
  L.Doc.SetEncryptionSettings(P);
  const std::string Out = L.Save(false);
  CheckWithQpdf(Out, "u", "stream filter type is not name or array");  // the source's own
  TLoadedDoc Back(Out, "u");
  auto* Streams = static_cast<TvnPDArray*>(Back.Doc.GetRootDict()->Lookup("Streams"));
  ASSERT_NE(Streams, nullptr);
  ASSERT_EQ(Streams->GetCount(), 5);
  // The rows stand in the order of the catalog's Streams array, so row 0 describes source object 4
  // and row 4 describes object 8. Keep both in step when adding a case.
  const struct {
    const char* Filter;  // the Filter entry's text; empty when it has none
    bool HasParms;
    const char* Stored;   // the stored bytes (decrypted); null: check Decoded instead
    const char* Decoded;  // the data decoded by the general filters
  } Want[] = {{"/NoSuchFilter", true, "ABCDE", nullptr},
              {"/JBIG2Decode", true, "JB2xx", nullptr},
              {"", false, "<x/>", nullptr},
              {"/FlateDecode", false, nullptr, "abcd"},
              {"[/FlateDecode 5]", false, "ZZZZZ", nullptr}};
  for (int32_t I = 0; I < 5; ++I) {
    SCOPED_TRACE(I);
    TvnPDBaseObject* O = Streams->Get(I);
    ASSERT_TRUE(O != nullptr && O->IsStream());
    auto& S = static_cast<TvnPDStream&>(*O);
    TvnPDDictionary* D = S.GetDict();
    std::string FilterText;
    if (TvnPDBaseObject* F = D->LookupRaw("Filter"); F != nullptr && F->IsName()) {
      FilterText = "/" + static_cast<TvnPDName*>(F)->GetValue();
    } else if (F != nullptr && F->IsArray()) {
      // Only the broken array of the last row comes this way, so the casts rely on exactly a name
      // followed by an integer.
      auto* A = static_cast<TvnPDArray*>(F);
      FilterText = "[/" + static_cast<TvnPDName*>(A->Get(0))->GetValue() + " " +
                   std::to_string(static_cast<TvnPDInteger*>(A->Get(1))->GetValue()) + "]";
    }
    EXPECT_EQ(FilterText, Want[I].Filter);
    EXPECT_EQ(D->LookupRaw("DecodeParms") != nullptr, Want[I].HasParms);
    // These bytes are decrypted but still filtered, which shows whether the stored form survived.
    // Compressed output is compared after decoding instead, so the test does not depend on how the
    // compressor packs it.
    const std::string Stored = S.ReadRawBytes();
    if (Want[I].Stored != nullptr) {
      EXPECT_EQ(Stored, Want[I].Stored);
    } else {
      std::string Data;
      EXPECT_EQ(DecodeStreamData(S, 1000, Data), TvnDecodeStatus::Decoded);
      EXPECT_EQ(Data, Want[I].Decoded);
    }
    // Version 2 encryption is RC4, which keeps the length of its input, so Length equals the
    // decrypted byte count as well.
    EXPECT_EQ(static_cast<TvnPDInteger*>(D->Lookup("Length"))->GetValue(), static_cast<int32_t>(Stored.size()));
  }
}

TEST(Writer, IncrementalUpdateOfAnEncryptedFileKeepsItsDictionaryIDAndKey) {
  TLoadedDoc Plain(ThreeObjects());
  TvnEncryptionSettings P;
  P.UserPassword = "u";
  P.Level = TvnPDFEncryptionLevel::el128Bit;
  P.Enabled = true;
  Plain.Doc.SetEncryptionSettings(P);
  const std::string Encrypted = Plain.Save(false);
  TLoadedDoc L(Encrypted, "u");
  std::string ID1, ID2;
  L.Doc.GetFileID(ID1, ID2);
  L.Doc.GetInfoDict()->SetValue("Title", std::make_unique<TvnPDString>("new", false));
  const std::string Out = L.Save(true);
  CheckWithQpdf(Out, "u");
  TLoadedDoc Back(Out, "u");
  std::string B1, B2;
  Back.Doc.GetFileID(B1, B2);
  // The encryption key is derived from the first half of the ID. If an update replaced it, the
  // strings and streams of the old revision could no longer be decrypted. The second half is not
  // compared.
  EXPECT_EQ(B1, ID1);
  EXPECT_EQ(Back.Doc.GetTrailer()->LookupRaw("Encrypt")->ObjNum, L.Doc.GetEncryptNum());
  auto* Info = Back.Doc.GetInfoDict();
  EXPECT_EQ(static_cast<TvnPDString*>(Info->Lookup("Title"))->GetValue(), "new");
  // Producer was not touched, but it shares a dictionary with the new Title, so it has to be
  // encrypted again correctly when that dictionary is rewritten.
  EXPECT_EQ(static_cast<TvnPDString*>(Info->Lookup("Producer"))->GetValue(), "p");
  EXPECT_TRUE(Back.Doc.GetRootDict()->IsDictOfType("Catalog"));
}

// Unescaped parentheses could end the string early, and a reader turns a raw CR or CR LF inside a
// literal string into a single LF, so both are written as letters after a backslash.
TEST(Writer, LiteralTextsAreEscaped) { EXPECT_EQ(EscapeLiteralString("a(b)\\c\r\n"), "a\\(b\\)\\\\c\\r\\n"); }

// A file with a signature field whose value holds the placeholder key: a name of Spaces spaces, as
// the signature model puts it there.
struct TSignable : TLoadedDoc {
  // File is static because it runs before the object exists, to feed the base class. The
  // placeholder goes in after loading, replacing the short name the file holds; its length decides
  // whether a signature has room, as 3200 is enough and 40 raises.
  explicit TSignable(int Spaces) : TLoadedDoc(File()) {
    auto* V = static_cast<TvnPDDictionary*>(Doc.FetchObject(4));
    V->SetValue("Corvelle", std::make_unique<TvnPDName>(std::string(static_cast<size_t>(Spaces), ' ')));
  }
  static std::string File() {
    TCosFileBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>");
    B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    B.Obj(3, "<< /FT /Sig /T (s) /V 4 0 R >>");
    B.Obj(4, "<< /Corvelle /x >>");
    B.Obj(5, "<< /Producer (p) >>");
    B.StartXRef(B.Table("<< /Size 6 /Root 1 0 R /Info 5 0 R >>"));
    return B.Bytes;
  }
};

struct TRecordingSigner {
  std::string Signed;
  bool Detached = false;
  std::string Der = std::string("\x30\x82\x01\x02", 4);
  int Calls = 0;
  bool Fail = false;
  TvnSignHook Hook() {
    // The hook keeps a pointer to this signer, so the signer must stay alive and in place until
    // Save has returned. A failing signer throws before recording anything.
    return [this](const std::string& Bytes, bool D, const std::string&, const std::string&) {
      ++Calls;
      if (Fail) throw platform::Exception("certificate password is wrong");
      Signed = Bytes;
      Detached = D;
      return Der;
    };
  }
};

TEST(Writer, SignedWriteFillsTheByteRangeAndContents) {
  TSignable L(3200);
  TRecordingSigner Signer;
  L.Doc.SignHook = Signer.Hook();
  L.Doc.SignOnSave = true;
  TvnSignature& Sig = L.Doc.GetSignature();
  Sig.Name = "A (B)";
  Sig.Reason = "why\\";
  Sig.SubFilter = "adbe.pkcs7.detached";
  const std::string Out = L.Save(false);
  std::smatch M;
  ASSERT_TRUE(std::regex_search(Out, M, std::regex("/ByteRange \\[0 (\\d+) (\\d+) (\\d+)\\]")));
  const size_t A = std::stoul(M[1]), B = std::stoul(M[2]), C = std::stoul(M[3]);
  // Contents takes 3000 hex digits and the two angle brackets, 3002 bytes in all. The ranges are 0
  // to A and B to the end of the file, leaving out just this gap, since a signature cannot cover
  // itself.
  EXPECT_EQ(B, A + 3002);
  EXPECT_EQ(B + C, Out.size());
  EXPECT_EQ(Out[A], '<');
  EXPECT_EQ(Out[B - 1], '>');
  // The four signature bytes become 8 hex digits and zeros fill the other 2992, so the size of the
  // signature never moves a byte outside the gap.
  EXPECT_EQ(Out.substr(A + 1, 3000), "30820102" + std::string(2992, '0'));
  EXPECT_TRUE(Signer.Detached);
  // What the signer received must equal the final file without the gap. Any byte changed after
  // signing, the ByteRange numbers included, would break this.
  EXPECT_EQ(Signer.Signed, Out.substr(0, A) + Out.substr(B));
  EXPECT_NE(Out.find("/Name (A \\(B\\)) /Reason (why\\\\)"), std::string::npos);
  EXPECT_NE(Out.find("/SubFilter /adbe.pkcs7.detached"), std::string::npos);
  CheckWithQpdf(Out);
}

TEST(Writer, Pkcs7Sha1SignsTheDigest) {
  TSignable L(3200);
  TRecordingSigner Signer;
  L.Doc.SignHook = Signer.Hook();
  L.Doc.SignOnSave = true;
  L.Doc.GetSignature().SubFilter = "adbe.pkcs7.sha1";
  L.Save(false);
  EXPECT_FALSE(Signer.Detached);
  // For this SubFilter the signer gets a SHA-1 digest, always 20 bytes, instead of the file's
  // bytes, and is not asked for a detached signature.
  EXPECT_EQ(Signer.Signed.size(), 20u);
}

TEST(Writer, SignatureFaultsRaise) {
  struct TCase {
    const char* Name;
    int Placeholder;
    const char* SubFilter;
    size_t DerBytes;
    bool SignerFails;
  };
  // Each row departs in one value from a set-up of 3200 spaces, the detached SubFilter, 4
  // signature bytes and a working signer, so a throw can be traced to that value. 1501 bytes is
  // the smallest size that fails: it needs 3002 hex digits where 3000 fit.
  const TCase Cases[] = {
      {"TooBig", 3200, "adbe.pkcs7.detached", 1501, false},  {"ShortPlaceholder", 40, "adbe.pkcs7.detached", 4, false},
      {"SignerFails", 3200, "adbe.pkcs7.detached", 4, true}, {"EmptySignature", 3200, "adbe.pkcs7.detached", 0, false},
      {"BareRsa", 3200, "adbe.x509.rsa_sha1", 4, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSignable L(C.Placeholder);
    TRecordingSigner Signer;
    Signer.Der = std::string(C.DerBytes, '\x01');
    Signer.Fail = C.SignerFails;
    L.Doc.SignHook = Signer.Hook();
    L.Doc.SignOnSave = true;
    L.Doc.GetSignature().SubFilter = C.SubFilter;
    // Any exception type passes, because the faults arise in different places, one of them in the
    // signer itself.
    EXPECT_ANY_THROW(L.Save(false));
  }
}

}  // namespace
}  // namespace objlib::test
