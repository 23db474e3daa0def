#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/core/document/Document.h"
#include "platform/files/InPlaceWrite.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/support/SharedFolder.h"

namespace {

using engine::TBriskPDF;
using engine::TVarnettePDFLibrary;
namespace fs = std::filesystem;

constexpr uint32_t kBase = 0x58000000;

TEST(FacadeDocuments, FreshFacadeHasOneSelectedPageAndTheProductText) {
  TVarnettePDFLibrary F;
  EXPECT_EQ(F.GetSelectedDocument(), kBase);
  EXPECT_EQ(F.GetSelectedPage(), 1);
  EXPECT_EQ(F.GetPageCount(), 1);
  EXPECT_EQ(F.GetSelectedFont(), 0u);
  EXPECT_STREQ(TVarnettePDFLibrary::Version, "10.15");
  const std::string Pdf = F.SaveToString();
  EXPECT_EQ(engine::BriskPDFProductText().rfind("Varnette Brisk PDF Library 10.15 (Quillmark ", 0), 0u);
  EXPECT_NE(Pdf.find("Varnette Brisk PDF Library 10.15 (Quillmark"), std::string::npos);
  EXPECT_EQ(engine::BriskPDFProductText().find_first_of("/:"), std::string::npos);  // no web address
  EXPECT_TRUE(F.ComInitialized);
}

TEST(FacadeDocuments, HandlesResolveThroughTheTableOnly) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "a.pdf", qmtest::FacadePdf(2));
  TBriskPDF F;
  const uint32_t First = F.GetSelectedDocument();
  ASSERT_EQ(F.LoadFromFile(qmtest::U16((Dir / "a.pdf").string()), ""), 1);
  const uint32_t Second = F.GetSelectedDocument();
  EXPECT_GT(Second, First);
  EXPECT_EQ(F.ObjectToHandle(&F.SelectedDocument()), Second);  // the same object, the same handle
  struct Case {
    uint32_t Handle;
    int32_t Selects;
  } Cases[] = {{0, 0}, {First & ~0x40000000u, 0}, {kBase + 99, 0}, {First, 1}, {Second, 1}, {0xFFFFFFFF, 0}};
  for (const Case& C : Cases) EXPECT_EQ(F.SelectDocument(C.Handle), C.Selects) << std::hex << C.Handle;
  ASSERT_EQ(F.RemoveDocument(Second), 1);
  EXPECT_EQ(F.SelectDocument(Second), 0);
  EXPECT_EQ(F.RemoveDocument(Second), 0);
  EXPECT_EQ(F.HandleToDocument(Second), nullptr);
  EXPECT_EQ(F.HandleToFont(First), nullptr);  // a document's handle names no font
}

TEST(FacadeDocuments, RemoveDocumentMovesTheSelectionToANeighbour) {
  TBriskPDF F;
  const uint32_t Only = F.GetSelectedDocument();
  ASSERT_EQ(F.RemoveDocument(Only), 1);
  EXPECT_NE(F.GetSelectedDocument(), Only);
  EXPECT_EQ(F.GetPageCount(), 1);
  const uint32_t A = F.GetSelectedDocument(), B = F.NewDocument(), C = F.NewDocument();
  ASSERT_EQ(F.SelectDocument(A), 1);
  ASSERT_EQ(F.RemoveDocument(A), 1);
  EXPECT_EQ(F.GetSelectedDocument(), B);
  const uint32_t D = F.NewDocument();
  ASSERT_EQ(F.SelectDocument(D), 1);
  ASSERT_EQ(F.RemoveDocument(D), 1);
  EXPECT_EQ(F.GetSelectedDocument(), C);
}

TEST(FacadeDocuments, UnitsAndOriginsConvertCoordinatesAndBoxes) {
  TBriskPDF F;  // 612 x 792 points
  struct Unit {
    int32_t Units;
    double Value, Points;
  } Units[] = {{0, 10, 10}, {7, 10, 10}, {-1, 10, 10}, {1, 25.4, 72}, {2, 1, 72}};
  for (const Unit& U : Units) {
    EXPECT_EQ(F.SetMeasurementUnits(U.Units), 1);
    EXPECT_NEAR(F.HorizontalToPoints(U.Value), U.Points, 1e-9) << U.Units;
    EXPECT_NEAR(F.LengthToPoints(U.Value), U.Points, 1e-9) << U.Units;
  }
  F.SetMeasurementUnits(0);
  struct Origin {
    int32_t Origin;
    double X, Y, Left, Top;
  } Origins[] = {{0, 100, 100, 0, 792}, {1, 100, 692, 0, 0}, {2, 512, 692, 612, 0}, {3, 512, 100, 612, 792}};
  for (const Origin& O : Origins) {
    F.SelectedDocument().Origin = O.Origin;
    EXPECT_DOUBLE_EQ(F.HorizontalToPoints(100), O.X) << O.Origin;
    EXPECT_DOUBLE_EQ(F.VerticalToPoints(100), O.Y) << O.Origin;
    EXPECT_DOUBLE_EQ(F.GetPageBoxValue(1, 0), O.Left) << O.Origin;
    EXPECT_DOUBLE_EQ(F.GetPageBoxValue(1, 1), O.Top) << O.Origin;
    EXPECT_DOUBLE_EQ(F.GetPageBoxValue(1, 2), 612) << O.Origin;  // sizes are never mirrored
  }
  F.SelectedDocument().Origin = 0;
  F.SetMeasurementUnits(1);
  EXPECT_NEAR(F.GetPageWidth(), 215.9, 1e-9);
  for (auto [Box, Item] : {std::pair{6, 0}, {0, 0}, {1, 6}, {1, -1}}) EXPECT_EQ(F.GetPageBoxValue(Box, Item), 0);
}

TEST(FacadeDocuments, TempFolderIsCheckedByAFileOfItsOwn) {
  qmtest::TempDir Dir;
  TBriskPDF F;
  const std::u16string Before = F.GetTempFolder();
  EXPECT_EQ(Before.back(), u'/');
  EXPECT_EQ(F.SetTempFolder(qmtest::U16((Dir / "missing").string())), 0);
  EXPECT_EQ(F.GetTempFolder(), Before);
  ASSERT_EQ(F.SetTempFolder(qmtest::U16(Dir.path().string())), 1);
  EXPECT_EQ(F.GetTempFolder(), qmtest::U16(Dir.path().string() + "/"));
  EXPECT_TRUE(fs::is_empty(Dir.path()));
  if (::geteuid() != 0) {
    fs::permissions(Dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(F.CheckTempFolder(), 0);
    fs::permissions(Dir.path(), fs::perms::owner_all);
  }
  EXPECT_TRUE(fs::is_empty(Dir.path()));
}

TEST(FacadeDocuments, ProgressSkipsRepeatsAndScales) {
  TBriskPDF F;
  F.DoProgress(10);  // no callback: nothing happens
  std::vector<int32_t> Seen;
  F.Progress = [&](int32_t P) { Seen.push_back(P); };
  F.ProgressScale = 0.5;
  F.ProgressOffset = 50;
  F.DoProgress(10);
  F.DoProgress(10);
  F.DoProgress(11);  // 55.5 rounds to the even 56
  F.DoProgressDone();
  EXPECT_EQ(Seen, (std::vector<int32_t>{55, 56, 100}));
}

TEST(FacadeDocuments, LoadRefusesWhatIsNoReadablePdfWithoutBlocking) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "text.pdf", "just text\n");
  std::string Damaged = qmtest::FacadePdf(3);
  Damaged.resize(Damaged.size() / 3);
  Damaged.replace(20, 30, std::string(30, '\x01'));
  qmtest::WriteFile(Dir / "damaged.pdf", Damaged);
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(Dir / "folder");
  const std::string Cases[] = {"missing.pdf", "text.pdf", "folder", "fifo", "damaged.pdf"};
  TBriskPDF F;
  const uint32_t Selected = F.GetSelectedDocument();
  for (const std::string& Name : Cases) {
    EXPECT_EQ(F.LoadFromFile(qmtest::U16((Dir / Name).string()), ""), 0) << Name;
    EXPECT_EQ(F.LastError, 401) << Name;
    EXPECT_EQ(F.GetSelectedDocument(), Selected) << Name;
  }
  EXPECT_EQ(F.LoadFromFile(u"/dev/zero", ""), 0);
  EXPECT_EQ(F.LastError, 401);
}

TEST(FacadeDocuments, PagesSelectClampAndSaveToStreamAppends) {
  const std::string Pdf = qmtest::FacadePdf(3);
  platform::TMemoryStream In;
  In.WriteString(Pdf);
  TBriskPDF F;
  ASSERT_EQ(F.LoadFromStream(In, ""), 1);
  EXPECT_EQ(F.GetPageCount(), 3);
  EXPECT_EQ(F.SelectPage(2), 1);
  EXPECT_DOUBLE_EQ(F.GetPageWidth(), 842);
  for (int32_t Page : {0, 4, -1}) {
    EXPECT_EQ(F.SelectPage(Page), 0);
    EXPECT_EQ(F.GetSelectedPage(), 2);
  }
  EXPECT_EQ(F.SetPageRotation(45), 0);
  EXPECT_EQ(F.SetPageRotation(90), 1);
  EXPECT_EQ(F.GetPageRotation(), 90);
  platform::TMemoryStream Out;
  Out.WriteString("prefix");
  ASSERT_EQ(F.SaveToStream(Out), 1);
  const std::string Saved = Out.AsString();
  EXPECT_EQ(Saved.rfind("prefix%PDF-", 0), 0u);
}

// Bytes read where they lie load as the same bytes handed over in a stream: with junk before the
// header too (offsets then count from the header), and a file that does not parse fails alike.
// A file that cannot be written is an output failure: 403, as merges and extractions say it.
TEST(FacadeDocuments, ASaveThatCannotWriteSetsLastError) {
  qmtest::TempDir Dir;
  ASSERT_EQ(::mkfifo((Dir / "fifo.pdf").c_str(), 0600), 0);
  std::vector<std::string> Targets = {(Dir / "missing" / "out.pdf").string(), (Dir / "fifo.pdf").string()};
  if (std::filesystem::is_character_file("/dev/full")) Targets.push_back("/dev/full");
  TBriskPDF F;
  for (const std::string& Target : Targets) {
    F.LastError = 0;
    EXPECT_EQ(F.SaveToFile(qmtest::U16(Target)), 0) << Target;
    EXPECT_EQ(F.LastError, 403) << Target;
  }
  EXPECT_EQ(F.SaveToFile(qmtest::U16(Dir / "out.pdf")), 1);
  EXPECT_EQ(F.LastError, 0);
}

// A name is bytes: the facade's wide names carry a name's bytes that are not UTF-8 as U+DC80..U+DCFF
// (platform::FileNameToWide) and every call reads and writes the file of those bytes, never its twin
// with U+FFFD in their place. Wide text that stands for no bytes is refused before anything is
// written, with the reason.
TEST(FacadeDocuments, NamesThatAreNotUtf8NameTheirOwnFilesAndTextNoNameGivesIsRefused) {
  qmtest::TempDir Dir;
  const std::string Fffd = "\xEF\xBF\xBD";
  const fs::path In = Dir / "in\xFF.pdf", Out = Dir / "out\xFE.pdf", Merged = Dir / "m\xE9.pdf",
                 Pages = Dir / "p\xE9.pdf";
  qmtest::WriteFile(In, qmtest::FacadePdf(2));
  for (const char* Twin : {"in", "out", "m", "p"}) qmtest::WriteFile(Dir / (Twin + Fffd + ".pdf"), "twin");
  const auto W = [](const fs::path& P) { return platform::FileNameToWide(P.string()); };
  TBriskPDF F;
  ASSERT_EQ(F.LoadFromFile(W(In), ""), 1);
  EXPECT_EQ(F.GetPageCount(), 2);
  EXPECT_EQ(F.SaveToFile(W(Out)), 1) << F.SaveMessage;
  EXPECT_EQ(F.MergeFiles(W(In), W(Out), W(Merged)), 1) << F.MergeMessage;
  EXPECT_EQ(F.ExtractFilePages(W(Merged), "", u"1-3", W(Pages)), 1) << F.ExtractMessage;
  for (const fs::path& P : {Out, Merged, Pages}) EXPECT_EQ(qmtest::QpdfFileComplaint(P), "") << P;
  for (const char* Twin : {"in", "out", "m", "p"}) EXPECT_EQ(qmtest::ReadFile(Dir / (Twin + Fffd + ".pdf")), "twin");
  const std::u16string Stray = qmtest::U16(Dir.path().string()) +
                               u"/x\xD800"
                               u".pdf";
  EXPECT_EQ(F.SaveToFile(Stray), 0);
  EXPECT_EQ(F.LastError, 403);
  EXPECT_NE(F.SaveMessage.find("unpaired surrogate U+D800"), std::string::npos) << F.SaveMessage;
  EXPECT_EQ(F.MergeFiles(W(In), W(In), Stray), 0);
  EXPECT_EQ(F.LastError, 403);
  EXPECT_NE(F.MergeMessage.find("unpaired surrogate U+D800"), std::string::npos) << F.MergeMessage;
  EXPECT_EQ(F.ExtractFilePages(W(In), "", u"1", Stray), 0);
  EXPECT_EQ(F.LastError, 403);
  EXPECT_NE(F.ExtractMessage.find("unpaired surrogate U+D800"), std::string::npos) << F.ExtractMessage;
  EXPECT_EQ(F.LoadFromFile(std::u16string(u"a\0b", 3), ""), 0);
  EXPECT_EQ(F.LastError, 401);
  EXPECT_EQ(F.AddImageFromFile(Stray, 0), 0);
  EXPECT_EQ(F.LastError, 401);
  EXPECT_EQ(F.SetTempFolder(qmtest::U16(Dir.path().string()) + u"\xDC41"), 0);
  EXPECT_EQ(qmtest::ReadFile(Out).substr(0, 5), "%PDF-");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.path()), fs::directory_iterator()), 8);
}

TEST(FacadeDocuments, BorrowedBytesLoadAsAStreamOfThem) {
  const std::string Pdf = qmtest::FacadePdf(3);
  // What a save writes of the document, its dates (the Info's and the metadata packet's) and
  // identifier aside: two saves may fall on either side of a second.
  auto Saved = [](TBriskPDF& F) {
    platform::TMemoryStream Out;
    EXPECT_EQ(F.SaveToStream(Out), 1);
    return std::regex_replace(Out.AsString(), std::regex(R"(\(D:[^)]*\)|/ID ?\[[^\]]*\]|Date>[^<]*<)"), "");
  };
  for (const std::string& Bytes : {Pdf, "junk\n" + Pdf, std::string("%PDF-1.4 not a file")}) {
    SCOPED_TRACE(Bytes.substr(0, 8));
    platform::TMemoryStream In;
    In.WriteString(Bytes);
    TBriskPDF Streamed, Borrowed;
    const int32_t Loaded = Streamed.LoadFromStream(In, "");
    ASSERT_EQ(Borrowed.LoadFromBorrowedBytes(Bytes, ""), Loaded);
    EXPECT_EQ(Borrowed.LastError, Streamed.LastError);
    if (Loaded != 1) continue;
    EXPECT_EQ(Borrowed.GetPageCount(), 3);
    EXPECT_EQ(Saved(Borrowed), Saved(Streamed));
    EXPECT_EQ(Borrowed.RemoveDocument(Borrowed.GetSelectedDocument()), 1);
  }
}

// A page scope loads from a stream or from borrowed bytes, selects page 1 and removes its document
// when it ends, by return or by exception; one that did not load removes nothing.
TEST(FacadeDocuments, PageScopeRemovesItsDocumentWhenItEnds) {
  const std::string Pdf = qmtest::FacadePdf(2);
  struct TCase {
    std::string Bytes;
    bool Borrowed;
    bool Loads;
  };
  const TCase Cases[] = {{Pdf, false, true}, {Pdf, true, true}, {"junk", false, false}, {"junk", true, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Bytes.substr(0, 8) + (C.Borrowed ? " borrowed" : " streamed"));
    TBriskPDF F;
    const uint32_t Before = F.GetSelectedDocument();
    platform::TMemoryStream In;
    In.WriteString(C.Bytes);
    uint32_t During = 0;
    try {
      const engine::TBriskPDFPageScope Scope =
          C.Borrowed ? engine::TBriskPDFPageScope(F, std::string_view(C.Bytes)) : engine::TBriskPDFPageScope(F, In);
      EXPECT_EQ(Scope.Loaded(), C.Loads);
      EXPECT_EQ(Scope.PageSelected(), C.Loads ? 1 : 0);
      if (!C.Borrowed) EXPECT_EQ(In.Position(), 0);  // read from its start, left there
      During = F.GetSelectedDocument();
      EXPECT_EQ(During != Before, C.Loads);
      if (C.Loads) EXPECT_EQ(F.GetPageCount(), 2);
      throw std::runtime_error("leaving the scope early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(F.GetSelectedDocument(), Before);
    if (C.Loads) EXPECT_EQ(F.HandleToDocument(During), nullptr);
  }
}

// Item answers for a file qpdf encrypted, checked against what qpdf shows of it.
TEST(FacadeDocuments, SecurityInfoMatchesQpdfsAccount) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "plain.pdf", qmtest::FacadePdf(1));
  struct Case {
    std::string Name;
    std::vector<std::string> Args;
    int32_t Method;
  } Cases[] = {
      {"rc4-40", {"u", "o", "40", "--"}, 7},
      {"rc4-128", {"u", "o", "128", "--use-aes=n", "--"}, 8},
      {"aes-128", {"u", "o", "128", "--use-aes=y", "--"}, 12},
      {"aes-256", {"u", "o", "256", "--"}, 15},
      {"restricted", {"u", "o", "128", "--use-aes=y", "--print=none", "--modify=none", "--extract=n", "--"}, 12},
  };
  TBriskPDF F;
  EXPECT_EQ(F.GetSecurityInfo(0), 0);
  EXPECT_EQ(F.GetSecurityInfo(3), 4);
  EXPECT_EQ(F.GetSecurityInfo(14), 11);
  for (const Case& C : Cases) {
    const std::string Out = (Dir / (C.Name + ".pdf")).string();
    std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt"};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    Argv.insert(Argv.end(), {(Dir / "plain.pdf").string(), Out});
    ASSERT_LE(qmtest::Run(Argv).exitCode, 3) << C.Name;
    const auto Shown = qmtest::Run({"qpdf", "--show-encryption", "--password=u", Out});
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Shown.out, M, std::regex("P = (-?[0-9]+)"))) << C.Name << Shown.out << Shown.err;
    const uint32_t P = static_cast<uint32_t>(std::stol(M[1]));
    const bool Is40 = C.Method == 7;
    for (const std::string& Password : {std::string("u"), std::string("o")}) {
      ASSERT_EQ(F.LoadFromFile(qmtest::U16(Out), Password), 1) << C.Name;
      const auto Allowed = [&](uint32_t Bit, bool Needs128) { return (P & Bit) != 0 && (!Needs128 || !Is40) ? 6 : 5; };
      const int32_t Print = (P & 4) == 0 ? 5 : Is40 ? 4 : (P & 2048) == 0 ? 10 : 4;
      const int32_t Expected[15] = {1,
                                    3,
                                    Password == "o" ? 2 : 3,
                                    Print,
                                    Allowed(8, false),
                                    Allowed(16, false),
                                    Allowed(32, false),
                                    C.Method == 15 ? 5 : Allowed(256, true),
                                    C.Method == 15 ? 5 : Allowed(512, true),
                                    C.Method == 15 ? 5 : Allowed(1024, true),
                                    C.Method,
                                    Password == "u" ? 3 : 2,
                                    Password == "o" ? 3 : 2,
                                    0,
                                    11};
      for (int32_t Item = 0; Item <= 14; ++Item)
        EXPECT_EQ(F.GetSecurityInfo(Item), Expected[Item]) << C.Name << " password " << Password << " item " << Item;
      F.RemoveDocument(F.GetSelectedDocument());
    }
    EXPECT_EQ(F.LoadFromFile(qmtest::U16(Out), "wrong"), 0);
    EXPECT_EQ(F.LastError, 404);
  }
}

}  // namespace

namespace {

// The text pdftotext reads from every page of File, pages apart; empty when it reads none.
std::string TextOfEveryPage(const fs::path& File) {
  const qmtest::RunResult R = qmtest::Run({"pdftotext", "-enc", "UTF-8", File.string(), "-"}, 300);
  return R.exitCode == 0 ? R.out : std::string();
}

// Save, draw, save onto the file the document reads, through the facade: the document reads its
// objects from its file as it needs them, and a save that must write into that file in place
// (another name holds it, or it is another member's) never writes over bytes it still reads.
std::string SaveDrawSave(const fs::path& Target) {
  TBriskPDF F;
  if (F.LoadFromFile(qmtest::U16(Target), "") == 0) return "not loaded";
  const std::u16string Name = qmtest::U16(Target);
  if (F.SaveToFile(Name) != 1) return "first save: " + F.SaveMessage;
  if (F.SelectPage(100) != 1 || F.DrawBox(100, 100, 200, 200, 0) != 1) return "not drawn";
  if (F.SaveToFile(Name) != 1) return "second save: " + F.SaveMessage;
  return std::string();
}

}  // namespace

TEST(FacadeDocuments, SavingTwiceOverTheFileTheDocumentReadsKeepsEveryPage) {
  const fs::path Manual = qmtest::CorpusDir() / "pdf/real/debian-reference-en.pdf";
  if (!fs::exists(Manual)) QM_SKIP_CORPUS("debian-reference-en.pdf is not in the corpus");
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string Text = TextOfEveryPage(Manual);
  ASSERT_FALSE(Text.empty());
  const qmtest::TReachableFolder Dir;
  // By the user, of a file with a second name; by a member of its group, of another member's file.
  for (const bool Theirs : {false, true}) {
    if (Theirs && !qmtest::CanActAsOtherUsers()) {
      // Only root can give the file to another member: that half is left out, and counted.
      qmtest::NoteNeedsRoot("another member's file saved over in place: left out");
      continue;
    }
    const fs::path Target = Dir / (Theirs ? "theirs.pdf" : "linked.pdf");
    qmtest::CopyFixture(Manual, Target);
    std::string Said;
    if (Theirs) {
      ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
      ASSERT_EQ(::chown(Target.c_str(), qmtest::PlanterUid(), qmtest::kSharedGid), 0);
      ASSERT_EQ(::chmod(Target.c_str(), 0660), 0);
      Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] { return SaveDrawSave(Target); }).Answer;
    } else {
      fs::create_hard_link(Target, Dir / "linked-too.pdf");
      Said = SaveDrawSave(Target);
      EXPECT_EQ(qmtest::ReadFile(Dir / "linked-too.pdf"), qmtest::ReadFile(Target));
    }
    EXPECT_EQ(Said, "") << Target;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "") << Target;
    EXPECT_TRUE(TextOfEveryPage(Target) == Text) << Target << ": the pages' text changed";
  }
}

namespace {

// Another program's save of File: the same pages, each object somewhere else in the file.
std::string SavedByAnotherProgram(const fs::path& File) {
  TBriskPDF Other;
  platform::TMemoryStream In;
  In.WriteString(qmtest::ReadFile(File));
  if (Other.LoadFromStream(In, "") != 1) return std::string();
  return Other.SaveToString();
}

// A document open here, its file (which has a second name) saved in place by another program,
// whose save is simulated by giving the same file that save's bytes from outside the document: the
// document finds the change before it reads more or writes from it; the calls that would read the
// file fail with its reason (409), and its saves write nothing, wherever to. The file stays the
// other program's save, whole.
TEST(FacadeDocuments, ADocumentWhoseFileAnotherProgramSavedInPlaceWritesNothingFromIt) {
  qmtest::TempDir Dir;
  const fs::path File = Dir / "doc.pdf", Elsewhere = Dir / "elsewhere.pdf";
  qmtest::WriteFile(File, qmtest::TextPagesPdf(200, 8000));
  fs::create_hard_link(File, Dir / "doc-too.pdf");
  const std::string Text = qmtest::TextOfEveryPage(File);
  TBriskPDF F;
  ASSERT_EQ(F.LoadFromFile(qmtest::U16(File), ""), 1);
  const std::string Theirs = SavedByAnotherProgram(File);
  ASSERT_FALSE(Theirs.empty());
  qmtest::OverwriteInPlace(File, Theirs);

  const std::string Changed = "\"" + File.string() + "\" was changed by another program since it was opened";
  EXPECT_EQ(F.SelectPage(100), 0);
  EXPECT_EQ(F.LastError, 409);
  EXPECT_EQ(F.DrawBox(10, 10, 100, 100, 1), 0);
  EXPECT_EQ(F.LastError, 409);
  EXPECT_EQ(F.DrawMessage, Changed + "; nothing is drawn");
  EXPECT_EQ(F.SelectPage(150), 0);
  EXPECT_EQ(F.DrawText(50, 50, u"text"), 0);
  for (const fs::path& Target : {File, Elsewhere}) {
    SCOPED_TRACE(Target);
    EXPECT_EQ(F.SaveToFile(qmtest::U16(Target)), 0);
    EXPECT_EQ(F.LastError, 409);
    EXPECT_EQ(F.SaveMessage, Changed + "; nothing was written");
  }
  EXPECT_EQ(F.SaveToString(), "");
  EXPECT_TRUE(qmtest::ReadFile(File) == Theirs) << "the file was written";
  EXPECT_TRUE(qmtest::ReadFile(Dir / "doc-too.pdf") == Theirs);
  EXPECT_EQ(qmtest::QpdfFileComplaint(File), "");
  EXPECT_TRUE(qmtest::TextOfEveryPage(File) == Text) << "the pages' text changed";
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Dir.path())) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"doc-too.pdf", "doc.pdf"}));
}

// The same document while its file is as it was opened: drawn on and saved into its file twice in a
// row, in place (the file has a second name: this process's own save gives the document a copy of
// what it reads first, and its kept copy and reserved room touch only the file's change time) or by
// a rename over the name; and after a save in place this process refused (its room given back).
// Nothing this process did to the file is taken for another program's change: every save after
// goes through, and every page keeps its text.
TEST(FacadeDocuments, ADocumentWhoseFileIsAsItWasSavesIntoItTwice) {
  enum class TRoad { InPlace, Renamed, InPlaceAfterARefusal };
  for (const TRoad Road : {TRoad::InPlace, TRoad::Renamed, TRoad::InPlaceAfterARefusal}) {
    SCOPED_TRACE(Road == TRoad::InPlace ? "in place" : Road == TRoad::Renamed ? "renamed over" : "refused first");
    qmtest::TempDir Dir;
    const fs::path File = Dir / "doc.pdf";
    qmtest::WriteFile(File, qmtest::TextPagesPdf(200, 8000));
    if (Road != TRoad::Renamed) fs::create_hard_link(File, Dir / "doc-too.pdf");
    const std::string Text = qmtest::TextOfEveryPage(File);
    TBriskPDF F;
    ASSERT_EQ(F.LoadFromFile(qmtest::U16(File), ""), 1);
    if (Road == TRoad::InPlaceAfterARefusal) {
      const std::string Before = qmtest::ReadFile(File);
      ASSERT_EQ(F.SelectPage(50), 1);
      platform::SetInPlaceWriteProgress([](int64_t) { return ENOSPC; });
      EXPECT_EQ(F.SaveToFile(qmtest::U16(File)), 0);
      platform::SetInPlaceWriteProgress(nullptr);
      EXPECT_NE(F.SaveMessage.find("the file is unchanged"), std::string::npos) << F.SaveMessage;
      EXPECT_TRUE(qmtest::ReadFile(File) == Before) << "the refused save wrote";
    }
    for (const int32_t Page : {100, 150}) {
      ASSERT_EQ(F.SelectPage(Page), 1);
      EXPECT_EQ(F.DrawBox(10, 10, 100, 100, 1), 1) << F.DrawMessage;
      ASSERT_EQ(F.SaveToFile(qmtest::U16(File)), 1) << F.SaveMessage;
      EXPECT_EQ(F.LastError, 0);
    }
    EXPECT_EQ(qmtest::QpdfFileComplaint(File), "");
    EXPECT_TRUE(qmtest::TextOfEveryPage(File) == Text) << "the pages' text changed";
    if (Road != TRoad::Renamed) EXPECT_TRUE(qmtest::ReadFile(Dir / "doc-too.pdf") == qmtest::ReadFile(File));
  }
}

}  // namespace
