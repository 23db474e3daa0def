// The cross-reference reader: chains of sections, rows held as the file gives them, object streams,
// and the hostile files that once looped, recursed or allocated without bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/XRef.h"
#include "tests/objlib/cos/CosFileBuilder.h"
#include "tests/pdfbase/syntax/StartXRefTails.h"
#include "tests/support/TestSupport.h"

namespace objlib::test {
namespace {

// Fetches through the table under the fetch guard, caching as a document does.
class TXRefDocument : public TvnPDObjectResolver {
 public:
  explicit TXRefDocument(const std::string& Bytes) {
    file_.WriteString(Bytes);
    root_ = std::make_unique<TvnFileStream>(&file_, false, 0, 0);
    xref_ = std::make_unique<TvnPDXRef>(this, root_.get());
  }
  TvnPDBaseObject* FetchObject(int32_t Num) override {
    auto It = objects_.find(Num);
    if (It != objects_.end()) return It->second.get();
    if (IsFetching(Num)) return nullptr;
    TFetchGuard Guard(*this, Num);
    TvnPDObjectPtr Obj = xref_->Fetch(Num);
    if (Obj->IsError()) return nullptr;
    return (objects_[Num] = std::move(Obj)).get();
  }
  TvnPDDiagnostics* Diagnostics() override { return &diag_; }
  TvnPDXRef& XRef() { return *xref_; }
  TvnPDDiagnostics& Diag() { return diag_; }

 private:
  platform::TMemoryStream file_;
  std::unique_ptr<TvnFileStream> root_;
  std::unique_ptr<TvnPDXRef> xref_;
  std::map<int32_t, TvnPDObjectPtr> objects_;
  TvnPDDiagnostics diag_;
};

int32_t IntOf(TvnPDBaseObject* O) {
  return O != nullptr && O->IsInteger() ? static_cast<TvnPDInteger*>(O)->GetValue() : -1;
}

TEST(XRefReader, ClassicTableFetchesEveryObjectAndKeepsTheTrailer) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "42");
  B.StartXRef(B.Table("<< /Size 4 /Root 1 0 R >>"));
  TXRefDocument D(B.Bytes);
  EXPECT_TRUE(D.XRef().Read(true));
  EXPECT_EQ(D.XRef().GetSize(), 3);
  EXPECT_EQ(D.XRef().GetRowCount(), 4u);
  ASSERT_NE(D.XRef().GetTrailer(), nullptr);
  EXPECT_EQ(D.XRef().GetTrailer()->LookupRaw("Root")->ObjNum, 1);
  EXPECT_TRUE(D.FetchObject(1)->IsDictOfType("Catalog"));
  EXPECT_EQ(IntOf(D.FetchObject(3)), 42);
  EXPECT_EQ(D.FetchObject(3)->ObjNum, 3);
  EXPECT_TRUE(D.XRef().Fetch(4)->IsError());
  EXPECT_TRUE(D.XRef().Fetch(0)->IsError());
}

TEST(XRefReader, NewerSectionsWinAndPrevChainsAreFollowed) {
  TCosFileBuilder B;
  B.Obj(1, "1");
  const int64_t Old = B.Table("<< /Size 2 >>");
  const int64_t New = B.Obj(1, "2");
  B.Bytes += "xref\n1 1\n" + std::string(10 - std::to_string(New).size(), '0') + std::to_string(New) +
             " 00000 n \ntrailer\n<< /Size 2 /Prev " + std::to_string(Old) + " >>\n";
  const int64_t Second = static_cast<int64_t>(B.Bytes.find("xref\n1 1"));
  B.StartXRef(Second);
  TXRefDocument D(B.Bytes);
  EXPECT_TRUE(D.XRef().Read(true));
  EXPECT_EQ(IntOf(D.FetchObject(1)), 2);
  EXPECT_EQ(D.Diag().Count(), 0u);
}

// A long update chain (the files of tools that save every edit as an update) is read to its
// first section, however many there are: the chain ends only where it comes back to an offset
// already read. Each update redefines one object; the catalog stands only in the original section,
// which every trailer names.
TEST(XRefReader, AHundredThousandUpdatesAreReadToTheFirstSection) {
  constexpr int32_t kUpdates = 100000;
  const struct {
    const char* Name;
    int32_t Number;           // the object each update redefines
    const char* Subsections;  // the section's own subsections before the row of Number
    std::string (*Body)(int32_t Update);
    const char* Newest;  // what the newest update's object writes as
  } Cases[] = {
      {"the page, with the free head", 3, "0 1\n0000000000 65535 f \n",
       [](int32_t U) { return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 " + std::to_string(U) + "] >>"; },
       "/MediaBox [ 0 0 100 100000 ]"},
      {"an object no page needs, alone", 6, "", [](int32_t U) { return "(v" + std::to_string(U) + ")"; }, "(v100000)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCosFileBuilder B;
    // The catalog names the object, so that a save writes it.
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Extra " + std::to_string(C.Number) + " 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    for (int32_t N = 4; N <= C.Number; ++N) B.Obj(N, "(" + std::to_string(N) + ")");
    const std::string Size = "/Size " + std::to_string(C.Number + 1) + " /Root 1 0 R";
    int64_t Prev = B.Table("<< " + Size + " >>");
    B.StartXRef(Prev);
    B.Bytes.reserve(B.Bytes.size() + size_t(kUpdates) * 200);
    char Row[32];
    for (int32_t U = 1; U <= kUpdates; ++U) {
      const int64_t At = B.Obj(C.Number, C.Body(U));
      const auto Section = static_cast<int64_t>(B.Bytes.size());
      std::snprintf(Row, sizeof Row, "%010lld 00000 n \n", static_cast<long long>(At));
      B.Bytes += "xref\n" + std::string(C.Subsections) + std::to_string(C.Number) + " 1\n" + Row + "trailer\n<< " +
                 Size + " /Prev " + std::to_string(Prev) + " >>\n";
      B.StartXRef(Section);
      Prev = Section;
    }
    TLoadedDoc L(B.Bytes);
    TvnPDDictionary* Root = L.Doc.GetRootDict();
    ASSERT_NE(Root, nullptr) << "the catalog of the first section is found";
    EXPECT_TRUE(Root->IsDictOfType("Catalog"));
    EXPECT_EQ(L.Doc.Diagnostics()->Count(), 0u);
    TvnPDBaseObject* Page = L.Doc.FetchObject(3);
    ASSERT_NE(Page, nullptr);
    ASSERT_TRUE(Page->IsDict());
    const std::string Saved = L.Save(false);
    EXPECT_NE(Saved.find(C.Newest), std::string::npos) << "the newest update wins";
    EXPECT_EQ(qmtest::QpdfComplaint(Saved), "");
  }
}

TEST(XRefReader, FirstSubsectionFromOneWithTheFreeHeadListsObjectsFromZero) {
  TCosFileBuilder B;
  B.Obj(1, "7");
  B.Table("<< /Size 2 >>");
  const size_t Head = B.Bytes.find("xref\n0 2");
  B.Bytes.replace(Head, 8, "xref\n1 2");
  B.StartXRef(static_cast<int64_t>(Head));
  TXRefDocument D(B.Bytes);
  EXPECT_TRUE(D.XRef().Read(true));
  EXPECT_EQ(IntOf(D.FetchObject(1)), 7);
}

TEST(XRefReader, CrossReferenceStreamWithObjectStream) {
  TCosFileBuilder B;
  const std::string Header = "3 0 4 11 ";
  const std::string Objects = "<< /A 1 >> 99";
  B.Obj(1, "<< /Type /Catalog /Pages 3 0 R >>");
  B.Obj(2, "<< /Type /ObjStm /N 2 /First " + std::to_string(Header.size()) + " /Length " +
               std::to_string(Header.size() + Objects.size()) + " >>\nstream\n" + Header + Objects + "\nendstream");
  const int64_t XAt = static_cast<int64_t>(B.Bytes.size());
  std::string Rows = TCosFileBuilder::Row(0, 0, 65535) + TCosFileBuilder::Row(1, uint32_t(B.Offsets[1]), 0) +
                     TCosFileBuilder::Row(1, uint32_t(B.Offsets[2]), 0) + TCosFileBuilder::Row(2, 2, 0) +
                     TCosFileBuilder::Row(2, 2, 1) + TCosFileBuilder::Row(1, uint32_t(XAt), 0);
  B.XRefStream(5, Rows, "/Size 6 /Root 1 0 R");
  B.StartXRef(XAt);
  TXRefDocument D(B.Bytes);
  EXPECT_TRUE(D.XRef().Read(true));
  TvnPDBaseObject* Three = D.FetchObject(3);
  ASSERT_NE(Three, nullptr);
  EXPECT_EQ(IntOf(static_cast<TvnPDDictionary*>(Three)->Lookup("A")), 1);
  EXPECT_EQ(Three->GenNum, 0);
  EXPECT_EQ(IntOf(D.FetchObject(4)), 99);
  EXPECT_EQ(D.XRef().GetTrailer()->LookupRaw("Root")->ObjNum, 1);
  // Objects handed over once are read again when the table is asked again.
  for (int Round = 0; Round < 2; ++Round) {
    EXPECT_EQ(IntOf(D.XRef().Fetch(4).get()), 99);
    EXPECT_TRUE(D.XRef().Fetch(3)->IsDict());
  }
}

// Hostile files: each ends quickly with what the file really holds.
struct THostile {
  const char* Name;
  std::string (*Make)();
  bool Throws;
  TvnPDDiagnosticKind Kind;
};

std::string PrevLoop() {
  TCosFileBuilder B;
  B.Obj(1, "1");
  const int64_t At = static_cast<int64_t>(B.Bytes.size());
  B.Table("<< /Size 2 /Prev " + std::to_string(At) + " >>");
  B.StartXRef(At);
  return B.Bytes;
}

std::string XRefStmLoop() {
  TCosFileBuilder B;
  B.Obj(1, "1");
  const int64_t At = static_cast<int64_t>(B.Bytes.size());
  B.Table("<< /Size 2 /XRefStm " + std::to_string(At) + " >>");
  B.StartXRef(At);
  return B.Bytes;
}

std::string StreamPrevLoop() {
  TCosFileBuilder B;
  B.Obj(1, "1");
  const int64_t XAt = static_cast<int64_t>(B.Bytes.size());
  B.XRefStream(2, TCosFileBuilder::Row(1, uint32_t(B.Offsets[1]), 0),
               "/Size 2 /Index [1 1] /Prev " + std::to_string(XAt));
  B.StartXRef(XAt);
  return B.Bytes;
}

std::string HugeHeaders() {
  TCosFileBuilder B;
  B.Obj(1, "1");
  const int64_t At = static_cast<int64_t>(B.Bytes.size());
  B.Bytes += "xref\n0 2147483647\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2147483647 >>\n";
  B.StartXRef(At);
  return B.Bytes;
}

std::string HugeStreamIndex() {
  TCosFileBuilder B;
  B.Obj(1, "1");
  const int64_t XAt = static_cast<int64_t>(B.Bytes.size());
  B.XRefStream(2, TCosFileBuilder::Row(1, uint32_t(B.Offsets[1]), 0), "/Size 2147483647 /Index [1 2147483646]");
  B.StartXRef(XAt);
  return B.Bytes;
}

std::string StartXRefPastEnd() {
  TCosFileBuilder B;
  B.Obj(1, "1");
  B.Table("<< /Size 2 >>");
  B.StartXRef(1000000);
  return B.Bytes;
}

std::string Empty() { return std::string(); }
std::string NoStartXRef() { return "%PDF-1.4\n1 0 obj 1 endobj\n"; }

const THostile kHostile[] = {
    {"PrevLoop", PrevLoop, false, TvnPDDiagnosticKind::LoopCut},
    {"XRefStmLoop", XRefStmLoop, false, TvnPDDiagnosticKind::LoopCut},
    {"StreamPrevLoop", StreamPrevLoop, false, TvnPDDiagnosticKind::LoopCut},
    {"HugeHeaders", HugeHeaders, false, TvnPDDiagnosticKind::FailedSection},
    {"HugeStreamIndex", HugeStreamIndex, false, TvnPDDiagnosticKind::FailedSection},
    {"StartXRefPastEnd", StartXRefPastEnd, false, TvnPDDiagnosticKind::RebuiltIndex},
    {"Empty", Empty, true, TvnPDDiagnosticKind::FailedSection},
    // Rebuilt by a scan, as the engine's readers rebuild it.
    {"NoStartXRef", NoStartXRef, false, TvnPDDiagnosticKind::RebuiltIndex},
};

TEST(XRefReader, HostileFilesEndCleanly) {
  for (const THostile& H : kHostile) {
    SCOPED_TRACE(H.Name);
    const std::string Bytes = H.Make();
    ASSERT_LT(Bytes.size(), 1024u);
    TXRefDocument D(Bytes);
    if (H.Throws) {
      EXPECT_THROW(D.XRef().Read(true), EFolioplex);
      continue;
    }
    D.XRef().Read(true);
    EXPECT_TRUE(D.Diag().Has(H.Kind));
    EXPECT_LE(D.XRef().GetRowCount(), 4u);
    EXPECT_EQ(IntOf(D.FetchObject(1)), 1);
  }
}

// The newest section is read from the file's end by the one rule both libraries share
// (pdfbase::FindStartXRef); where it finds none, the reader says so and the index is rebuilt.
TEST(XRefReader, FindsTheStartXRefTheEnginesReadersFind) {
  for (const qmtest::TStartXRefTail& T : qmtest::StartXRefTails()) {
    TXRefDocument D(qmtest::StartXRefFile(T.Tail));
    int64_t Found = 0;
    try {
      Found = D.XRef().FindStartXRef(true);
    } catch (const ExStartXrefNotFound&) {
      Found = 0;
    }
    EXPECT_EQ(Found, T.Offset) << T.Name;
  }
}

TEST(XRefReader, ThrownMessagesNameTheProblem) {
  TXRefDocument Empty("");
  try {
    Empty.XRef().Read(true);
    FAIL();
  } catch (const ExInvalidPDFFile& E) {
    EXPECT_STREQ(E.what(), "Invalid PDF Document");
  }
  TXRefDocument NoHeader("1 0 obj 1 endobj\ntrailer << /Size 2 >>\nstartxref\n0\n%%EOF\n");
  try {
    NoHeader.XRef().Read(true);
    FAIL();
  } catch (const ExInvalidPDFFile& E) {
    EXPECT_STREQ(E.what(), "no PDF header in the first 1024 bytes");
  }
}

// No startxref, or one that leads nowhere, in a file where no trailer is left for a scan to find:
// the engine's readers rebuild the index by a scan and take an empty trailer, and so does this one.
TEST(XRefReader, AFileWithNoTrailerLeftIsRebuiltWithAnEmptyOne) {
  std::string NoTrailer = StartXRefPastEnd();
  NoTrailer.replace(NoTrailer.find("trailer"), 7, "trai1er");
  for (const std::string& Bytes : {NoStartXRef(), NoTrailer}) {
    TXRefDocument D(Bytes);
    D.XRef().Read(true);
    ASSERT_NE(D.XRef().GetTrailer(), nullptr);
    EXPECT_EQ(D.XRef().GetTrailer()->GetCount(), 0);
    EXPECT_TRUE(D.XRef().IsRebuilt());
    EXPECT_TRUE(D.Diag().Has(TvnPDDiagnosticKind::RebuiltIndex));
    EXPECT_EQ(IntOf(D.FetchObject(1)), 1);
  }
}

namespace {

// A document of three objects and its own table, then one update that redefines object 4 and whose
// trailer's Prev (and XRefStm) the caller gives: the catalog stands only in the first section.
std::string UpdatedFile(const std::function<std::string(const TCosFileBuilder&, int64_t OldTable)>& Links,
                        const std::string& Extra = "", const std::string& UpdateTrailer = "/Root 1 0 R") {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  B.Obj(4, "(old)");
  if (!Extra.empty()) B.Obj(5, Extra);
  const int64_t Old = B.Table("<< /Size 6 /Root 1 0 R >>");
  B.StartXRef(Old);
  const int64_t New = B.Obj(4, "(new)");
  const auto Section = static_cast<int64_t>(B.Bytes.size());
  char Row[32];
  std::snprintf(Row, sizeof Row, "%010lld 00000 n \n", static_cast<long long>(New));
  B.Bytes += "xref\n0 1\n0000000000 65535 f \n4 1\n" + std::string(Row) + "trailer\n<< /Size 6 " + UpdateTrailer + " " +
             Links(B, Old) + " >>\n";
  B.StartXRef(Section);
  return B.Bytes;
}

std::string PrevAt(int64_t At) { return "/Prev " + std::to_string(At); }

}  // namespace

// A chain whose Prev (or XRefStm) leads to no section it can read on from lost the objects of the
// sections before it: they are taken from a scan of the file, the rows the chain gave stay (the
// update's object 4 is the new one), and the diagnostics say the index was rebuilt.
TEST(XRefReader, AChainThatLeadsToNoSectionTakesTheLostObjectsFromAScan) {
  using TLinks = std::function<std::string(const TCosFileBuilder&, int64_t)>;
  const struct {
    const char* Name;
    TLinks Links;
  } Cases[] = {
      {"Prev a few bytes into startxref",
       [](const TCosFileBuilder& B, int64_t) { return PrevAt(int64_t(B.Bytes.rfind("startxref")) + 3); }},
      {"Prev past the end", [](const TCosFileBuilder&, int64_t) { return PrevAt(1000000); }},
      {"Prev at an object", [](const TCosFileBuilder& B, int64_t) { return PrevAt(B.Offsets.at(3)); }},
      {"Prev at the update itself", [](const TCosFileBuilder& B, int64_t) { return PrevAt(int64_t(B.Bytes.size())); }},
      {"XRefStm that leads nowhere, then a good Prev",
       [](const TCosFileBuilder& B, int64_t Old) {
         return "/XRefStm " + std::to_string(B.Offsets.at(1) + 2) + " " + PrevAt(Old);
       }},
      {"Prev negative", [](const TCosFileBuilder&, int64_t Old) { return PrevAt(-Old); }},
      {"Prev a real number", [](const TCosFileBuilder&, int64_t Old) { return PrevAt(Old) + ".0"; }},
      {"Prev a reference", [](const TCosFileBuilder&, int64_t) { return std::string("/Prev 4 0 R"); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TXRefDocument D(UpdatedFile(C.Links));
    D.XRef().Read(true);
    EXPECT_TRUE(D.Diag().Has(TvnPDDiagnosticKind::RebuiltIndex));
    ASSERT_NE(D.FetchObject(1), nullptr);
    EXPECT_TRUE(D.FetchObject(1)->IsDictOfType("Catalog"));
    EXPECT_TRUE(D.FetchObject(3)->IsDictOfType("Page"));
    ASSERT_NE(D.FetchObject(4), nullptr);
    EXPECT_EQ(static_cast<TvnPDString*>(D.FetchObject(4))->GetValue(), "new");
  }
  // A chain that holds says nothing of a rebuild.
  TXRefDocument Sound(UpdatedFile([](const TCosFileBuilder&, int64_t Old) { return PrevAt(Old); }));
  EXPECT_TRUE(Sound.XRef().Read(true));
  EXPECT_FALSE(Sound.Diag().Has(TvnPDDiagnosticKind::RebuiltIndex));
}

// A startxref that leads to no section (at another object, a stream that is no cross-reference
// stream) and a cross-reference stream whose Prev is no offset: the objects, and the trailer where
// no section gave one, come from a scan of the file, as for a chain that breaks later.
TEST(XRefReader, AStartXRefAtAnotherObjectTakesTheIndexAndTheTrailerFromAScan) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  B.Obj(4, "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream");
  const std::string Objects = B.Bytes;
  B.Table("<< /Size 5 /Root 1 0 R >>");
  const std::string Tabled = B.Bytes;
  TCosFileBuilder S = B;
  S.Bytes = Objects;
  const int64_t Stream = S.XRefStream(5, TCosFileBuilder::Row(1, static_cast<uint32_t>(B.Offsets.at(4)), 0),
                                      "/Size 6 /Index [4 1] /Root 1 0 R /Prev -" + std::to_string(B.Offsets.at(1)));
  S.StartXRef(Stream);
  const struct {
    const char* Name;
    std::string Bytes;
  } Cases[] = {
      {"startxref at a stream object", Tabled + "startxref\n" + std::to_string(B.Offsets.at(4)) + "\n%%EOF\n"},
      {"startxref at a dictionary object", Tabled + "startxref\n" + std::to_string(B.Offsets.at(3)) + "\n%%EOF\n"},
      {"a cross-reference stream whose Prev is negative", S.Bytes},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TXRefDocument D(C.Bytes);
    D.XRef().Read(true);
    EXPECT_TRUE(D.Diag().Has(TvnPDDiagnosticKind::RebuiltIndex));
    ASSERT_NE(D.XRef().GetTrailer(), nullptr);
    ASSERT_NE(D.XRef().GetTrailer()->LookupRaw("Root"), nullptr);
    EXPECT_EQ(D.XRef().GetTrailer()->LookupRaw("Root")->ObjNum, 1);
    ASSERT_NE(D.FetchObject(1), nullptr);
    EXPECT_TRUE(D.FetchObject(1)->IsDictOfType("Catalog"));
    ASSERT_NE(D.FetchObject(3), nullptr);
    EXPECT_TRUE(D.FetchObject(3)->IsDictOfType("Page"));
  }
}

// The update's trailer that names no catalog takes the file's last one; one that does not name the
// encryption dictionary the scan finds is refused, not read as plain.
TEST(XRefReader, ARebuiltChainFindsTheCatalogAndRefusesAnUnnamedEncryptionDictionary) {
  const auto Broken = [](const TCosFileBuilder&, int64_t) { return PrevAt(1000000); };
  TXRefDocument NoRoot(UpdatedFile(Broken, "", ""));
  NoRoot.XRef().Read(true);
  ASSERT_NE(NoRoot.XRef().GetTrailer()->LookupRaw("Root"), nullptr);
  EXPECT_EQ(NoRoot.XRef().GetTrailer()->LookupRaw("Root")->ObjNum, 1);

  // The standard handler, a made-up one, certificates for many recipients, no Filter and O by
  // reference.
  for (const std::string& Dictionary :
       {std::string("<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"),
        std::string("<< /Filter /MyHandler /V 2 /Length 128 >>"),
        "<< /Recipients [<" + std::string(70 * 1024, 'c') + ">] /Filter /Adobe.PubSec /V 1 >>",
        std::string("<< /V 1 /R 2 /O 4 0 R /U <00> /P -4 >>")}) {
    SCOPED_TRACE(Dictionary.substr(0, 20));
    const std::string Encrypted = UpdatedFile(Broken, Dictionary);
    // Cut before its first section, so that no startxref is left, it is refused for its encryption too.
    for (const std::string& Damaged : {Encrypted, Encrypted.substr(0, Encrypted.find("xref"))}) {
      TXRefDocument Plain(Damaged);
      try {
        Plain.XRef().Read(true);
        FAIL() << "read as plain";
      } catch (const ExInvalidPDFFile& E) {
        EXPECT_NE(std::string(E.what()).find("object 5 0 at offset " + std::to_string(Encrypted.find("5 0 obj"))),
                  std::string::npos)
            << E.what();
      }
    }
  }
  // A form field's V, O and U, a private CF, a signature's seed values, a user's Filter and Length
  // and a private filter's stream whose keyword is garbled are no encryption.
  for (const std::string& Dictionary :
       {std::string("<< /FT /Tx /V (value) /O (abc) /U (def) >>"), std::string("<< /CF << /A 1 >> /StmF /A >>"),
        std::string("<< /Type /SV /Filter /Adobe.PPKLite /V 1 /Ff 1 /SubFilter [/adbe.pkcs7.detached] >>"),
        std::string("<< /Filter /Adobe.PPKLite /V 1 /Ff 3 /DigestMethod [/SHA256] >>"),
        std::string("<< /Filter /Adobe.PPKLite /V 1 /SubFilter /adbe.pkcs7.detached /M (D:20240101) >>"),
        std::string("<< /Filter /Name /Length 5 >>"),
        "<< /Filter /Mine /Length 128 >>\nstrXam\n" + std::string(128, 'x') + "\nendstream"}) {
    SCOPED_TRACE(Dictionary);
    TXRefDocument Plain(UpdatedFile(Broken, Dictionary));
    EXPECT_NO_THROW(Plain.XRef().Read(true));
  }
  const std::string Encrypted = UpdatedFile(Broken, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
  // Cut where nothing but its CF's first bytes tell it, it is refused all the same.
  TXRefDocument CutInCF(Encrypted.substr(0, Encrypted.find("/Filter", Encrypted.find("5 0 obj"))) +
                        "/CF << /StdCF << /AuthEven");
  EXPECT_THROW(CutInCF.XRef().Read(true), ExInvalidPDFFile);
  // Without an encryption dictionary, a file without startxref is rebuilt, its catalog found.
  TXRefDocument Cut(Encrypted.substr(0, Encrypted.find("5 0 obj")));
  Cut.XRef().Read(true);
  ASSERT_NE(Cut.XRef().GetTrailer()->LookupRaw("Root"), nullptr);
  EXPECT_EQ(Cut.XRef().GetTrailer()->LookupRaw("Root")->ObjNum, 1);
  TXRefDocument Named(
      UpdatedFile(Broken, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>", "/Root 1 0 R /Encrypt 5 0 R"));
  EXPECT_NO_THROW(Named.XRef().Read(true));
}

// Object streams that name themselves, each other, or more objects than their header holds.
TEST(XRefReader, BadObjectStreamsGiveErrorObjects) {
  struct TCase {
    const char* Name;
    std::string Dict;  // of object 2, the object stream
    std::string Data;
    uint8_t Type2;    // row type of object 2
    uint32_t Field2;  // its second field
    // What object 3 reads as where the stream can be read (as the engine's readers read it); null:
    // it is an error object.
    const char* Object3 = nullptr;
  };
  const TCase Cases[] = {
      {"InItself", "/Type /ObjStm /N 1 /First 4", "3 0 7", 2, 2},
      {"HugeN", "/Type /ObjStm /N 1000000000 /First 4", "3 0 7", 1, 0},
      // The Length's loop is cut and the data run up to "endstream".
      {"LengthInside", "/Type /ObjStm /N 1 /First 4 /Length 3 0 R", "3 0 7", 1, 0, "7"},
      {"FirstPastData", "/Type /ObjStm /N 1 /First 4000", "3 0 7", 1, 0},
      {"BadPair", "/Type /ObjStm /N 1 /First 4", "x y 7", 1, 0},
      // A stream of another Type holds no objects for the engine's readers either.
      {"NotObjStm", "/Type /Potato /N 1 /First 4", "3 0 7", 1, 0},
      {"NoType", "/N 1 /First 4", "3 0 7", 1, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCosFileBuilder B;
    B.Obj(1, "<< >>");
    const bool IndirectLength = C.Dict.find("/Length") != std::string::npos;
    B.Obj(2, "<< " + C.Dict + (IndirectLength ? "" : " /Length " + std::to_string(C.Data.size())) + " >>\nstream\n" +
                 C.Data + "\nendstream");
    const int64_t XAt = static_cast<int64_t>(B.Bytes.size());
    const uint32_t Field2 = C.Type2 == 1 ? uint32_t(B.Offsets[2]) : C.Field2;
    std::string Rows = TCosFileBuilder::Row(0, 0, 65535) + TCosFileBuilder::Row(1, uint32_t(B.Offsets[1]), 0) +
                       TCosFileBuilder::Row(C.Type2, Field2, 0) + TCosFileBuilder::Row(2, 2, 0) +
                       TCosFileBuilder::Row(1, uint32_t(XAt), 0);
    B.XRefStream(4, Rows, "/Size 5");
    B.StartXRef(XAt);
    TXRefDocument D(B.Bytes);
    D.XRef().Read(true);
    TvnPDBaseObject* Object3 = D.FetchObject(3);
    if (C.Object3 == nullptr) {
      EXPECT_EQ(Object3, nullptr);
    } else {
      ASSERT_TRUE(Object3 != nullptr && Object3->IsInteger());
      EXPECT_EQ(std::to_string(static_cast<TvnPDInteger*>(Object3)->GetValue64()), C.Object3);
    }
    EXPECT_GT(D.Diag().Count(), 0u);
  }
}

// The engine's readers find an object whose row is a few bytes off, or points elsewhere, at its
// header nearby or where a scan of the file found it; the object layer reads it from the same
// place, so that both see the same objects.
TEST(XRefReader, AnObjectIsReadWhereTheEnginesReadersFindItsHeader) {
  const struct {
    const char* Name;
    std::function<int64_t(const std::string& Bytes, int64_t Header)> Row;  // the row given for object 3
    bool Found;
    bool ByScan;
  } Cases[] = {
      {"at its header", [](const std::string&, int64_t H) { return H; }, true, false},
      {"two bytes early", [](const std::string&, int64_t H) { return H - 2; }, true, false},
      {"three bytes late", [](const std::string&, int64_t H) { return H + 3; }, true, false},
      {"at another object", [](const std::string& B, int64_t) { return int64_t(B.find("2 0 obj")); }, true, true},
      {"past the end of the file", [](const std::string&, int64_t) { return int64_t(1) << 40; }, true, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCosFileBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    B.Obj(3, "(three)");
    B.Offsets[3] = C.Row(B.Bytes, B.Offsets[3]);
    B.StartXRef(B.Table("<< /Size 4 /Root 1 0 R >>"));
    TXRefDocument D(B.Bytes);
    D.XRef().Read(true);
    TvnPDBaseObject* Three = D.FetchObject(3);
    ASSERT_EQ(Three != nullptr, C.Found);
    if (Three != nullptr) {
      ASSERT_TRUE(Three->IsString());
      EXPECT_EQ(static_cast<TvnPDString*>(Three)->GetValue(), "three");
    }
    EXPECT_EQ(D.Diag().Has(TvnPDDiagnosticKind::ObjectFoundByScan), C.ByScan);
  }
}

TEST(XRefReader, WritingTableWritesTwentyByteRows) {
  TvnPDXRef X;
  X.SetSize(2);
  X.AddEntry(1, TvnPDXRefEntry(15, 0, 1));
  X.AddEntry(2, TvnPDXRefEntry(1234567890123LL / 1000, 0, 1));
  platform::TMemoryStream Out;
  TvnFileStream S(&Out, false, 0, 0);
  S.WriteString("abc");
  X.WriteXRef(S);
  EXPECT_EQ(X.GetStartXRef(), 3);
  EXPECT_EQ(Out.AsString().substr(3),
            "xref\r\n0 3\r\n0000000000 65535 f\r\n0000000015 00000 n\r\n1234567890 00000 n\r\n");
}

// A subsection may end on the highest number there is; the index is read as the file gives it, and
// a scan of a file that lost its index takes that object too.
TEST(XRefReader, ASubsectionEndingOnTheHighestNumberIsReadAsItStands) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const int64_t Top = B.Obj(2147483647, "(top)");
  const auto Table = static_cast<int64_t>(B.Bytes.size());
  char Rows[128];
  std::snprintf(Rows, sizeof Rows, "%010lld 00000 n \n%010lld 00000 n \n2147483647 1\n%010lld 00000 n \n",
                static_cast<long long>(B.Offsets[1]), static_cast<long long>(B.Offsets[2]),
                static_cast<long long>(Top));
  const std::string Whole = B.Bytes + "xref\n0 3\n0000000000 65535 f \n" + Rows +
                            "trailer\n<< /Size 2147483647 /Root 1 0 R >>\nstartxref\n" + std::to_string(Table) +
                            "\n%%EOF\n";
  for (const std::string& Bytes : {Whole, B.Bytes + "%%EOF\n"}) {
    TXRefDocument D(Bytes);
    D.XRef().Read(true);
    EXPECT_EQ(D.XRef().IsRebuilt(), Bytes != Whole);
    EXPECT_EQ(D.XRef().GetSize(), 2147483647);
    ASSERT_NE(D.FetchObject(2147483647), nullptr);
    EXPECT_EQ(D.FetchObject(2147483647)->ObjNum, 2147483647);
  }
}

TEST(XRefReader, SparseNumbersAllocateOnlyTheirRows) {
  TvnPDXRef X;
  X.AddEntry(2000000000, TvnPDXRefEntry(5, 0, 1));
  X.AddEntry(3, TvnPDXRefEntry(6, 0, 1));
  EXPECT_EQ(X.GetRowCount(), 2u);
  EXPECT_EQ(X.GetEntryCount(), 2000000001);
  ASSERT_NE(X.GetEntry(2000000000), nullptr);
  EXPECT_EQ(X.GetEntry(2000000000)->Offset, 5);
  EXPECT_EQ(X.GetEntry(1999999999), nullptr);
}

}  // namespace
}  // namespace objlib::test
