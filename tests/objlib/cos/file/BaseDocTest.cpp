// The base document: loading, the fetch and its caches, the information dictionary made when the
// file has none, encryption on load, and what a save leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/security/EncryptionSettings.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/cos/CosFileBuilder.h"
#include "tests/support/KeptCopies.h"

namespace objlib::test {
namespace {

std::string SmallFile(bool WithInfo) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "<< /Filter /FlateDecode /Length 5 >>\nstream\nnot z\nendstream");
  if (WithInfo) B.Obj(4, "<< /Producer (x) /CreationDate <443A32303230> >>");
  B.StartXRef(B.Table(WithInfo ? "<< /Size 5 /Root 1 0 R /Info 4 0 R >>" : "<< /Size 4 /Root 1 0 R >>"));
  return B.Bytes;
}

TEST(BaseDoc, FetchCachesAndTheCatalogIsTheFetchedObject) {
  TLoadedDoc L(SmallFile(true));
  TvnPDDictionary* Root = L.Doc.GetRootDict();
  EXPECT_EQ(L.Doc.GetRootNum(), 1);
  EXPECT_EQ(L.Doc.FetchObject(1), Root);
  TvnPDBaseObject* Pages = L.Doc.FetchObject(2);
  EXPECT_EQ(L.Doc.FetchObject(2), Pages);
  EXPECT_EQ(L.Doc.FetchObject(99), nullptr);
  EXPECT_EQ(L.Doc.FetchObject(-5), nullptr);
}

TEST(BaseDoc, InformationDictionaryIsMadeOnceWhenTheFileHasNone) {
  TLoadedDoc L(SmallFile(false));
  TvnPDDictionary* Info = L.Doc.GetInfoDict();
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->ObjNum, 4);
  auto* Producer = static_cast<TvnPDString*>(Info->Lookup("Producer"));
  ASSERT_NE(Producer, nullptr);
  EXPECT_EQ(Producer->GetValue(), "Corvelle Folioplex v 4.0");
  EXPECT_EQ(L.Doc.GetTrailer()->LookupRaw("Info")->ObjNum, 4);
  EXPECT_EQ(L.Doc.GetInfoDict(), Info);
}

// A file that uses the highest number there is takes new objects under the numbers it left free.
TEST(BaseDoc, NewObjectsTakeFreeNumbersWhereTheFileUsesTheHighest) {
  for (const int32_t Highest : {2147483646, 2147483647}) {
    TCosFileBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    B.Obj(4, "(four)");
    const int64_t Top = B.Obj(Highest, "(top)");
    const auto Table = static_cast<int64_t>(B.Bytes.size());
    char Rows[160];
    std::snprintf(Rows, sizeof Rows,
                  "%010lld 00000 n \n%010lld 00000 n \n4 1\n%010lld 00000 n \n%d 1\n%010lld 00000 n \n",
                  static_cast<long long>(B.Offsets[1]), static_cast<long long>(B.Offsets[2]),
                  static_cast<long long>(B.Offsets[4]), Highest, static_cast<long long>(Top));
    TLoadedDoc L(B.Bytes + "xref\n0 3\n0000000000 65535 f \n" + Rows + "trailer\n<< /Size " +
                 std::to_string(std::min(Highest + int64_t(1), int64_t(2147483647))) + " /Root 1 0 R >>\nstartxref\n" +
                 std::to_string(Table) + "\n%%EOF\n");
    // Numbers taken before their objects are added are not given again.
    EXPECT_EQ(L.Doc.NewObjectNumber(), 3) << Highest;
    EXPECT_EQ(L.Doc.NewObjectNumber(), 5) << Highest;
    EXPECT_EQ(L.Doc.NewObjectNumber(), 6) << Highest;
  }
}

TEST(BaseDoc, HexCreationDateBecomesALiteralString) {
  TLoadedDoc L(SmallFile(true));
  auto* Date = static_cast<TvnPDString*>(L.Doc.GetInfoDict()->LookupRaw("CreationDate"));
  EXPECT_FALSE(Date->IsHex());
  EXPECT_EQ(Date->GetRawValue(), "D:2020");
}

TEST(BaseDoc, StreamsKeepAWindowAndDecodeOnlyWhenAsked) {
  TLoadedDoc L(SmallFile(true));
  auto* S = static_cast<TvnPDStream*>(L.Doc.FetchObject(3));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->ReadRawBytes(), "not z");
  std::string Out;
  EXPECT_EQ(DecodeStreamData(*S, 1000, Out), TvnDecodeStatus::Damaged);
  EXPECT_EQ(L.Doc.GetDiagnostics().Count(), 0u);
}

TEST(BaseDoc, SaveLeavesObjectsAliveAndRefusesFetchesAndASecondSave) {
  TLoadedDoc L(SmallFile(true));
  TvnPDBaseObject* Pages = L.Doc.FetchObject(2);
  L.Doc.SetSaveOptions({"%PDF-1.4", false, true, {}});
  platform::TMemoryStream Out;
  L.Doc.SaveToStream(&Out);
  EXPECT_TRUE(L.Doc.IsSaved());
  EXPECT_TRUE(Pages->IsDictOfType("Pages"));  // still alive (ASan checks the read)
  EXPECT_THROW(L.Doc.FetchObject(2), ExDocumentSaved);
  platform::TMemoryStream Again;
  try {
    L.Doc.SaveToStream(&Again);
    FAIL();
  } catch (const ExDocumentSaved& E) {
    EXPECT_NE(std::string(E.what()).find("load it again"), std::string::npos);
  }
  // Loading again makes the document usable.
  TLoadedDoc Back(Out.AsString());
  EXPECT_TRUE(Back.Doc.FetchObject(1)->IsDictOfType("Catalog"));
}

TEST(BaseDoc, CatalogProblemsAndPasswordsRaiseTheirExceptions) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog >>");
  B.StartXRef(B.Table("<< /Size 2 /Root 1 0 R >>"));
  TLoadedDoc NoPages(B.Bytes);
  EXPECT_THROW(NoPages.Doc.GetRootDict(), ExNoPageTreeObj);
  TCosFileBuilder C;
  C.Obj(1, "<< /Filter /Standard /V 4 /R 4 /O <00> /U <00> /P -4 >>");
  C.StartXRef(C.Table("<< /Size 2 /Encrypt 1 0 R /ID [<00><00>] >>"));
  platform::TMemoryStream F, G;  // outlive the document that reads them
  F.WriteString(C.Bytes);
  TvnPDBaseDoc D;
  EXPECT_THROW(D.LoadFromStream(&F, ""), ExUnsupportedEncryption);
  TCosFileBuilder E;
  E.Obj(1,
        "<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, '1') + "> /U <" + std::string(64, '2') + "> /P -4 >>");
  E.StartXRef(E.Table("<< /Size 2 /Encrypt 1 0 R /ID [<" + std::string(32, '0') + "><00>] >>"));
  G.WriteString(E.Bytes);
  EXPECT_THROW(D.LoadFromStream(&G, "wrong"), ExInvalidPassword);
}

// A table that reads but whose rows lead to no page tree (the catalog's row marked free, its number
// shifted): the engine's readers rebuild such an index by a scan of the file, and so does the base
// document, so that it finds the catalog and the tree they find; with nothing better to find, it
// refuses the file in their words.
TEST(BaseDoc, AnIndexThatLeadsToNoPageTreeIsRebuiltByAScan) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  B.Offsets.erase(1);
  B.StartXRef(B.Table("<< /Size 4 /Root 1 0 R >>"));
  TLoadedDoc Rows(B.Bytes);
  EXPECT_TRUE(Rows.Doc.IsRebuilt());
  EXPECT_TRUE(Rows.Doc.GetDiagnostics().Has(TvnPDDiagnosticKind::RebuiltIndex));
  TvnPDDictionary* Catalog = Rows.Doc.GetRootDict();
  ASSERT_NE(Catalog, nullptr);
  EXPECT_EQ(Rows.Doc.PageTreeRootOf(Catalog), Rows.Doc.FetchObject(2));

  TCosFileBuilder C;
  C.Obj(1, "<< /Type /Catalog /Pages 9 0 R >>");
  C.StartXRef(C.Table("<< /Size 2 /Root 1 0 R >>"));
  TLoadedDoc None(C.Bytes);
  try {
    None.Doc.GetRootDict();
    ADD_FAILURE() << "read";
  } catch (const ExNoPageTreeObj& E) {
    EXPECT_EQ(E.Message(), "no catalog with a page tree, even after a rebuild");
  }
}

// An Encrypt entry that leads to no dictionary leaves the file's strings and streams encrypted with
// a key nothing can make: the load refuses it in the engine's words instead of reading it as plain.
TEST(BaseDoc, AnEncryptEntryThatIsNoDictionaryIsRefused) {
  const struct {
    const char* Entry;
    const char* Message;  // empty: the file loads, not encrypted
  } Cases[] = {
      {"/Encrypt 999 0 R", "the Encrypt entry refers to object 999, which is no dictionary"},
      {"/Encrypt 42", "the Encrypt entry is no dictionary"},
      {"/Encrypt 3 0 R", "the Encrypt entry refers to object 3, which is no dictionary"},
      {"/Encrypt null", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Entry);
    TCosFileBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    B.Obj(3, "(not a dictionary)");
    B.StartXRef(B.Table("<< /Size 4 /Root 1 0 R " + std::string(C.Entry) + " /ID [<00><00>] >>"));
    platform::TMemoryStream F;  // outlives the document that reads it
    F.WriteString(B.Bytes);
    TvnPDBaseDoc D;
    if (std::string(C.Message).empty()) {
      EXPECT_NO_THROW(D.LoadFromStream(&F, ""));
      EXPECT_FALSE(D.IsEncrypted());
      continue;
    }
    try {
      D.LoadFromStream(&F, "");
      ADD_FAILURE() << "read as plain";
    } catch (const ExInvalidPDFFile& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

TEST(BaseDoc, SavedAndLoadedEncryptedRoundTrip) {
  for (auto Level : {TvnPDFEncryptionLevel::el40Bit, TvnPDFEncryptionLevel::el128Bit}) {
    TLoadedDoc L(SmallFile(true));
    TvnEncryptionSettings P;
    P.UserPermissions.Set(TvnUserPermissionsType::AllowPrint, true);
    P.UserPassword = "user";
    P.OwnerPassword = "owner";
    P.Level = Level;
    P.Enabled = true;
    L.Doc.SetEncryptionSettings(P);
    L.Doc.SetSaveOptions({"%PDF-1.4", false, true, {}});
    platform::TMemoryStream Out;
    L.Doc.SaveToStream(&Out);
    for (const char* Password : {"user", "owner"}) {
      TLoadedDoc Reloaded(Out.AsString(), Password);
      TvnPDBaseDoc& Back = Reloaded.Doc;
      EXPECT_TRUE(Back.IsEncrypted());
      EXPECT_EQ(Back.IsOwner(), std::string(Password) == "owner");
      EXPECT_EQ(static_cast<TvnPDString*>(Back.GetInfoDict()->Lookup("Producer"))->GetValue(), "x");
    }
  }
}

// A file in memory that counts the bytes read from it: work a reader does over again shows there.
class TCountedFile : public platform::TMemoryStream {
 public:
  int64_t BytesRead = 0;
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t Got = TMemoryStream::Read(Buffer, Count);
    BytesRead += std::max(0, Got);
    return Got;
  }
};

// How many arrays are nested in Obj, following the first element of each.
int32_t ArrayDepth(TvnPDBaseObject* Obj) {
  int32_t Depth = 0;
  while (Obj != nullptr && Obj->IsArray()) {
    ++Depth;
    auto* A = static_cast<TvnPDArray*>(Obj);
    Obj = A->GetCount() > 0 ? A->Get(0) : nullptr;
  }
  return Depth;
}

// Hostile files end cleanly through load, a fetch of every row and a save, reading each byte of the
// file about once: a hundred thousand nested arrays stop at the nesting limit with the
// deeper levels skipped (and say so), references that loop are cut (and say so).
TEST(BaseDoc, HostileFixturesLoadFetchAndSave) {
  struct TCase {
    const char* Name;
    std::string Body3;  // object 3
    std::string Body4;  // object 4
    bool Noted;         // a diagnostic is expected
    TvnPDDiagnosticKind Kind;
  };
  const TCase Cases[] = {
      {"Nesting100000", std::string(100000, '[') + std::string(100000, ']'), "1", true,
       TvnPDDiagnosticKind::LimitReached},
      {"LengthItself", "<< /Length 3 0 R >>\nstream\nabc\nendstream", "1", true, TvnPDDiagnosticKind::LoopCut},
      {"LengthCycle", "<< /Length 4 0 R >>\nstream\nabc\nendstream", "<< /Length 3 0 R >>\nstream\nabc\nendstream",
       true, TvnPDDiagnosticKind::LoopCut},
      // A stream that only says it is an object stream is read as a stream: nothing to note.
      {"ObjStmHugeN", "<< /Type /ObjStm /N 1000000000 /First 4 /Length 5 >>\nstream\n5 0 7\nendstream", "1", false,
       TvnPDDiagnosticKind::LimitReached},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCosFileBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /A 3 0 R /B 4 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    B.Obj(3, C.Body3);
    B.Obj(4, C.Body4);
    B.StartXRef(B.Table("<< /Size 5 /Root 1 0 R >>"));
    TCountedFile File;
    File.WriteString(B.Bytes);
    TvnPDBaseDoc Doc;
    Doc.LoadFromStream(&File, "");
    for (int32_t N = 1; N <= 4; ++N) Doc.FetchObject(N);
    const int32_t Depth = ArrayDepth(Doc.FetchObject(3));
    Doc.SetSaveOptions({"%PDF-1.4", false, true, {}});
    platform::TMemoryStream Saved;
    Doc.SaveToStream(&Saved);
    const std::string Out = Saved.AsString();
    TLoadedDoc Back(Out);
    EXPECT_TRUE(Back.Doc.GetRootDict()->IsDictOfType("Catalog"));
    // The end of the file is looked for in blocks: a small file costs a few of them.
    EXPECT_LE(File.BytesRead, 2 * static_cast<int64_t>(B.Bytes.size()) + 16384);
    EXPECT_EQ(Doc.GetDiagnostics().Has(C.Kind), C.Noted);
    if (!C.Noted) EXPECT_EQ(Doc.GetDiagnostics().Count(), 0u);
    if (std::string(C.Name) == "Nesting100000") {
      // Levels down to the limit are kept, the rest of the value is skipped; the copy saved holds
      // the same levels.
      const int32_t Limit = ObjlibLimits().MaxNestingDepth;
      EXPECT_EQ(Depth, Limit);
      EXPECT_EQ(ArrayDepth(Back.Doc.GetRootDict()->Lookup("A")), Limit);
      bool Named = false;
      for (const TvnPDDiagnostic& D : Doc.GetDiagnostics().Entries())
        Named |= D.Kind == TvnPDDiagnosticKind::LimitReached && D.ObjectNumber == 3 &&
                 D.Message.find("deeper than " + std::to_string(Limit)) != std::string::npos;
      EXPECT_TRUE(Named);
    }
  }
}

TEST(BaseDocThreads, TwoDocumentsLoadAndSaveOnTwoThreads) {
  const std::string Bytes = SmallFile(true);
  auto Work = [&Bytes](std::string* Result) {
    for (int I = 0; I < 20; ++I) {
      TLoadedDoc L(Bytes);
      L.Doc.SetSaveOptions({"%PDF-1.4", false, true, {}});
      platform::TMemoryStream Out;
      L.Doc.SaveToStream(&Out);
      *Result = Out.AsString();
    }
  };
  std::string A, B;
  std::thread T1(Work, &A), T2(Work, &B);
  T1.join();
  T2.join();
  EXPECT_EQ(A, B);
  EXPECT_FALSE(A.empty());
}

}  // namespace
// The diagnostics a load of the file by Name gives of the copies saves that did not end kept.
std::string KeptNoticeOf(const std::filesystem::path& Name) {
  platform::TFileStream In(Name.string(), platform::fmOpenRead);
  TvnPDBaseDoc Doc;
  Doc.LoadFromStream(&In, "");
  std::string Said;
  for (const TvnPDDiagnostic& D : Doc.GetDiagnostics().Entries())
    if (D.Kind == TvnPDDiagnosticKind::KeptVersionBeside) Said += D.Message;
  return Said;
}

// A save through a symbolic link into a file with a second hard link elsewhere, stopped inside its
// write in place: a load by each name names the copy and says the file may be part written; once a
// later save of the file ended, it names the copy as an older version instead.
TEST(BaseDoc, EveryNameOfTheFileNamesTheCopyOfASaveThatDidNotEndAsWhatItIs) {
  qmtest::ExpectTheCopyNamedByEveryName([](const std::string& Tag) { return SmallFile(true) + "% " + Tag + "\n"; },
                                        KeptNoticeOf);
}

}  // namespace objlib::test
