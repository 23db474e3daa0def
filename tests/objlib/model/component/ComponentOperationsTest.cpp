/*
 * Drives TvnPDFDocument through page deletion, blank pages, saving, encryption and the start of a
 * viewer, then judges the results from outside. A test loads a PDF from memory or from a temporary
 * folder, or lets InsertBlankPage start a document. It changes the document, saves it, and checks
 * the written file with qpdf, pdftotext, pdftoppm, byte comparisons or a listing of the folder. A
 * save without Reopen ends the life of what was read, so later steps need a new component, a Reset
 * or a new load. Two tests change process-wide state, the settings dialog hook and PATH, and put
 * it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ComponentTestFiles.h"

namespace objlib::test {
namespace {

// Names are sorted because directory_iterator gives no fixed order, so a test can compare the list
// with a literal one. Every entry counts, which is how a temporary file left behind by a save
// shows up as an extra name.
std::vector<std::string> FolderNames(const std::filesystem::path& Dir) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Dir)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The order matters because each deletion renumbers the pages behind it. With six pages, "5,1"
// removes page 1 first, so position 5 then holds the old page 6, and 2, 3, 4, 5 are left. "1,5"
// removes page 5 first and then page 1, which leaves 2, 3, 4, 6. Sorting the items or walking them
// forwards would break one of the two cases.
TEST(ModelComponentOperations, DeletePagesGoesFromTheLastItemToTheFirst) {
  struct {
    const char* Range;
    std::vector<int> Left;
  } Cases[] = {{"5,1", {2, 3, 4, 5}}, {"1,5", {2, 3, 4, 6}}, {"2-4", {1, 5, 6}}, {"6", {1, 2, 3, 4, 5}}};
  qmtest::TempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Range);
    TvnPDFDocument Doc;
    platform::TMemoryStream In;
    In.WriteString(BarPages(6));
    ASSERT_TRUE(Doc.LoadFromStream(&In));
    // The handler collects messages from both the deletion and the save, so the first one belongs
    // to DeletePages and the last one to SaveToFile.
    std::vector<std::string> Messages;
    Doc.OnStatusMessage = [&](TvnCustomPDFDocument*, const std::string& M) { Messages.push_back(M); };
    Doc.DeletePages(C.Range);
    EXPECT_EQ(Doc.GetPageCount(), int32_t(C.Left.size()));
    const auto Path = Dir / "deleted.pdf";
    Doc.SaveToFile(Path.string());
    // The wording has no singular: the range "6" leaves five pages and reports "1 pages deleted".
    EXPECT_EQ(Messages.front(), std::to_string(6 - C.Left.size()) + " pages deleted");
    EXPECT_EQ(Messages.back(), "Save Complete");
    EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Path)), "");
    // The page count cannot tell which pages went. The rendered pages are matched against the
    // original page numbers in Left, so a wrong choice of the right size fails here.
    const auto Rendered = RenderedBarPages(Path, int(C.Left.size()));
    if (qmtest::HaveTool("pdftoppm")) {
      EXPECT_EQ(Rendered, C.Left);
    }
  }
}

// Each range starts with the valid item 1 and ends with a bad one, a page beyond the six or a
// letter. The count must still be 6 after both exceptions, so a range is refused as a whole and
// its good items are not carried out.
TEST(ModelComponentOperations, BadRangesDeleteNothing) {
  TvnPDFDocument Doc;
  platform::TMemoryStream In;
  In.WriteString(BarPages(6));
  ASSERT_TRUE(Doc.LoadFromStream(&In));
  EXPECT_THROW(Doc.DeletePages("1,7"), EInvalidPageError);
  EXPECT_THROW(Doc.DeletePages("1,a"), EInvalidPageError);
  EXPECT_EQ(Doc.GetPageCount(), 6);
}

// The cross-reference table holds absolute byte offsets, so a changed character in an object moves
// the ones behind it and breaks the table. Object 2 starts at 59; its header line takes 9 bytes,
// its dictionary with the 23 blanks 62 and endobj 8, line ends included, which puts object 3 at
// 138. Object 3 takes 47 bytes more, so xref starts at 185, the number under startxref.
TEST(ModelComponentOperations, TheBlankTemplateIsByteForByte) {
  const std::vector<std::string> Lines = {"%PDF-1.4",
                                          "1 0 obj",
                                          "<</Type /Catalog/Pages 2 0 R>>",
                                          "endobj",
                                          "2 0 obj",
                                          "<</Type /Pages/Kids [3 0 R]" + std::string(23, ' ') + "/Count 1>>",
                                          "endobj",
                                          "3 0 obj",
                                          "<</Type /Page/Parent 2 0 R>>",
                                          "endobj",
                                          "xref",
                                          "0 4",
                                          "0000000000 65535 f",
                                          "0000000010 00000 n",
                                          "0000000059 00000 n",
                                          "0000000138 00000 n",
                                          "trailer",
                                          "<</Size 4/Root 1 0 R>>",
                                          "startxref",
                                          "185",
                                          "%%EOF"};
  std::string Expected;
  // CR LF stands between the lines but not after %%EOF. The two-byte line end also brings each
  // table entry to the 20 bytes the PDF format asks for: 18 characters plus CR LF.
  for (const auto& L : Lines) Expected += (Expected.empty() ? "" : "\r\n") + L;
  const std::string& T = TvnExPDFDocument::BlankTemplate();
  EXPECT_EQ(T, Expected);
  ASSERT_EQ(T.size(), 330u);
  EXPECT_EQ(T.find("1 0 obj"), 10u);
  EXPECT_EQ(T.find("2 0 obj"), 59u);
  EXPECT_EQ(T.find("3 0 obj"), 138u);
  // The search finds the table itself, since the other match, inside startxref, comes later in the
  // text.
  EXPECT_EQ(T.find("xref"), 185u);
}

// Sizes are given in the current measurement unit and stored in points. The first insertion into
// an empty component ends with one page, not with the template's page plus a new one. The accepted
// positions run from 1 to the count + 1, and others are ignored without an exception.
TEST(ModelComponentOperations, BlankPagesGetTheirMediaBox) {
  TvnPDFDocument Doc;
  // The unit has to be set before the insertion: a new component measures in pixels, where 595
  // would become 446.25 points.
  Doc.SetMeasurementUnit(muPoints);
  Doc.InsertBlankPage(1, 595, 842);
  EXPECT_TRUE(Doc.IsLoaded());
  EXPECT_EQ(Doc.GetPageCount(), 1);
  Doc.InsertBlankPage(3, 100, 100);  // above the count + 1: nothing
  Doc.InsertBlankPage(0, 100, 100);
  EXPECT_EQ(Doc.GetPageCount(), 1);
  Doc.SetMeasurementUnit(muInches);
  // At 72 points to the inch, 8.5 by 11 becomes the 612 by 792 looked for in the saved file.
  // Position 2 is the count + 1, so the page is appended.
  Doc.InsertBlankPage(2, 8.5, 11);
  EXPECT_EQ(Doc.GetPageCount(), 2);
  qmtest::TempDir Dir;
  const auto Path = Dir / "blank.pdf";
  Doc.SaveToFile(Path.string());
  EXPECT_EQ(Doc.GetPageCount(), 0);  // a save clears IsLoaded
  EXPECT_FALSE(Doc.IsLoaded());
  Doc.InsertBlankPage(1, 10, 10);  // a saved document is read again before it changes
  const std::string Saved = qmtest::ReadFile(Path);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  if (qmtest::HaveTool("qpdf")) {
    auto R = qmtest::Run({"qpdf", "--json", Path.string()}, 60);
    std::string Json;
    // White space is removed so that the MediaBox can be searched as one fixed string, however
    // qpdf lays out its JSON.
    for (char C : R.out)
      if (!std::isspace(static_cast<unsigned char>(C))) Json += C;
    EXPECT_NE(Json.find("\"/MediaBox\":[0,0,595,842]"), std::string::npos);
    EXPECT_NE(Json.find("\"/MediaBox\":[0,0,612,792]"), std::string::npos);
    R = qmtest::Run({"qpdf", "--show-npages", Path.string()}, 60);
    EXPECT_EQ(R.out, "2\n");
  }
  // After Reset the template is loaded again.
  Doc.Reset();
  Doc.SetMeasurementUnit(muPixels);
  Doc.InsertBlankPage(1, 96, 192);
  EXPECT_EQ(Doc.GetPageCount(), 1);
  double W = 0, H = 0;
  Doc.GetDocument()->GetPage(1)->GetSize(W, H);
  // 96 pixels are one inch, so 96 by 192 pixels give 72 by 144 points.
  EXPECT_DOUBLE_EQ(W, 72);
  EXPECT_DOUBLE_EQ(H, 144);
}

// After a save without Reopen the component acts as if it were empty: the count is 0, there is no
// document information, and page changes return quietly instead of throwing.
TEST(ModelComponentOperations, ASavedDocumentIsNotChangedFurther) {
  qmtest::TempDir Dir;
  TvnPDFDocument Doc;
  platform::TMemoryStream In;
  In.WriteString(BarPages(3));
  ASSERT_TRUE(Doc.LoadFromStream(&In));
  const auto Path = Dir / "saved.pdf";
  Doc.SaveToFile(Path.string());
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Path)), "");
  EXPECT_EQ(Doc.GetPageCount(), 0);
  Doc.DeletePages("1");
  Doc.DeletePages("not a range");  // not even parsed
  Doc.InsertBlankPage(1, 10, 10);
  EXPECT_EQ(Doc.GetDocInfo(), nullptr);
  // With Reopen the file is read again and can change once more.
  TvnPDFDocument Again;
  ASSERT_TRUE(Again.LoadFromFile(Path.string()));
  EXPECT_EQ(Again.GetPageCount(), 3);
  Again.DeletePages("2");
  // The third argument is Reopen. The component stays loaded and at once shows the two pages of
  // the file it has just written, over the very file it was reading.
  Again.SaveToFile(Path.string(), false, true);
  EXPECT_TRUE(Again.IsLoaded());
  EXPECT_EQ(Again.GetPageCount(), 2);
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Path)), "");
}

// Covers three ways for a save to fail: a document that was already saved, a folder that does not
// exist, and a folder that takes no new files. In each case the exception must reach the caller,
// and where a target existed it keeps its old bytes with no stray file next to it.
TEST(ModelComponentOperations, AFailedSaveLeavesTheTargetAsItWas) {
  qmtest::TempDir Dir;
  const auto Target = Dir / "target.pdf";
  qmtest::WriteFile(Target, "old bytes");
  TvnPDFDocument Doc;
  platform::TMemoryStream In;
  In.WriteString(BarPages(2));
  ASSERT_TRUE(Doc.LoadFromStream(&In));
  Doc.SaveToFile((Dir / "first.pdf").string());
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Dir / "first.pdf")), "");
  // The object layer refuses a second save of the same read: the target keeps its bytes and no
  // temporary file remains.
  EXPECT_THROW(Doc.SaveToFile(Target.string()), ExDocumentSaved);
  EXPECT_EQ(qmtest::ReadFile(Target), "old bytes");
  EXPECT_EQ(FolderNames(Dir.path()), (std::vector<std::string>{"first.pdf", "target.pdf"}));
  // A target that cannot be made.
  TvnPDFDocument Other;
  Other.InsertBlankPage(1, 100, 100);
  try {
    Other.SaveToFile((Dir / "no" / "such" / "folder.pdf").string());
    ADD_FAILURE() << "no error";
  } catch (const EFileOpenError& E) {
    EXPECT_EQ(E.Message(), "Could not create file");
  }
  // A save that fails before anything is written leaves the document loaded, so the same component
  // can try the locked folder next.
  EXPECT_TRUE(Other.IsLoaded());
  // Root ignores permission bits, so for root the locked folder would accept the new file and the
  // expected exception would not come.
  if (geteuid() != 0) {
    const auto Locked = Dir / "locked";
    std::filesystem::create_directory(Locked);
    qmtest::WriteFile(Locked / "file.pdf", "kept");
    // The mode takes away the right to create names in the folder, not the right to write
    // file.pdf. The save must give up at that point and not fall back to writing over the existing
    // file.
    chmod(Locked.c_str(), 0555);
    EXPECT_THROW(Other.SaveToFile((Locked / "file.pdf").string()), EFileOpenError);
    // The right to write is restored so that the folder's content can be deleted again afterwards.
    chmod(Locked.c_str(), 0755);
    EXPECT_EQ(qmtest::ReadFile(Locked / "file.pdf"), "kept");
    EXPECT_EQ(FolderNames(Locked), std::vector<std::string>{"file.pdf"});
  }
}

TEST(ModelComponentOperations, ASaveOverTheFileReadKeepsItReadable) {
  // The file read stays open while its new version is written beside it and renamed over it.
  qmtest::TempDir Dir;
  const auto Path = Dir / "same.pdf";
  qmtest::WriteFile(Path, BarPages(4));
  // The second pass reads what the first one wrote, so the expected counts depend on this order:
  // four pages become three with the full save, then three become two with the incremental one.
  for (const bool Incremental : {false, true}) {
    SCOPED_TRACE(Incremental);
    TvnPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(Path.string()));
    Doc.DeletePages("1");
    Doc.SaveToFile(Path.string(), Incremental);
    EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Path)), "");
    TvnPDFDocument Check;
    ASSERT_TRUE(Check.LoadFromFile(Path.string()));
    EXPECT_EQ(Check.GetPageCount(), Incremental ? 2 : 3);
  }
  EXPECT_EQ(FolderNames(Dir.path()), std::vector<std::string>{"same.pdf"});
}

// The text pdftotext reads from each page of File.
std::vector<std::string> TextOfEachPage(const std::filesystem::path& File) {
  const qmtest::RunResult R = qmtest::Run({"pdftotext", "-enc", "UTF-8", File.string(), "-"}, 300);
  std::vector<std::string> Pages;
  if (R.exitCode != 0) return Pages;
  size_t From = 0;
  // From is set to the character behind the feed inside the call, which both starts the next
  // search and marks where the next page's text begins.
  for (size_t Feed = R.out.find('\f'); Feed != std::string::npos; Feed = R.out.find('\f', From = Feed + 1))
    Pages.push_back(R.out.substr(From, Feed - From));
  return Pages;
}

// Two documents read one file that has a second name: when one saves over it (in place, so that
// both names keep it), the other goes on reading the bytes it opened, and its own save over the
// file then writes every page whole.
TEST(ModelComponentOperations, ASaveIntoTheFileAnotherDocumentReadsLeavesThatDocumentWhole) {
  const std::filesystem::path Manual = qmtest::CorpusDir() / "pdf/real/debian-reference-en.pdf";
  if (!std::filesystem::exists(Manual)) QM_SKIP_CORPUS("debian-reference-en.pdf is not in the corpus");
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::vector<std::string> Before = TextOfEachPage(Manual);
  // Page 100 is edited below, so it has to exist. The check also stops the test when pdftotext
  // failed and returned no pages, since two empty lists would compare as equal.
  ASSERT_GT(Before.size(), 100u);
  qmtest::TempDir Dir;
  const auto Path = Dir / "manual.pdf";
  qmtest::CopyFixture(Manual, Path);
  // The second name is what makes the save write in place: renaming a new file over one name would
  // leave the other name with the old content.
  std::filesystem::create_hard_link(Path, Dir / "manual-too.pdf");
  TvnPDFDocument First, Second;
  ASSERT_TRUE(First.LoadFromFile(Path.string()));
  ASSERT_TRUE(Second.LoadFromFile(Path.string()));
  Second.InsertTaggedText(u"SECONDTOKEN", "1", 100, 100);
  Second.SaveToFile(Path.string());
  // First still holds the file as it was before SECONDTOKEN went in. Its save therefore brings
  // page 1 back to its old text, and the loop below expects exactly that: index 99, page 100, is
  // the one page that differs from Before.
  First.InsertTaggedText(u"FIRSTTOKEN", "100", 100, 100);
  First.SaveToFile(Path.string());
  EXPECT_EQ(qmtest::QpdfFileComplaint(Path), "");
  const std::vector<std::string> After = TextOfEachPage(Path);
  ASSERT_EQ(After.size(), Before.size());
  for (size_t Page = 0; Page < After.size(); ++Page) {
    if (Page == 99)
      EXPECT_NE(After[Page].find("FIRSTTOKEN"), std::string::npos);
    else
      EXPECT_TRUE(After[Page] == Before[Page]) << "page " << Page + 1 << " changed";
  }
  // Equal bytes under both names show that the saves went into the shared file and did not split
  // the link.
  EXPECT_EQ(qmtest::ReadFile(Dir / "manual-too.pdf"), qmtest::ReadFile(Path));
}

// A document open here reads a file that has a second name, and someone else saves into that file
// in place. This process's other document: the first reads on from the copy that save gave it, and
// its own save into the file writes every page whole. Another program (simulated by giving the same
// file that save's bytes from outside the documents): the first reads no page more, and its save
// writes nothing, with the reason; the file stays the other program's save, whole.
TEST(ModelComponentOperations, ADocumentWritesNothingFromAFileAnotherProgramSavedIntoInPlace) {
  for (const bool AnotherProgram : {false, true}) {
    SCOPED_TRACE(AnotherProgram ? "another program" : "this process");
    qmtest::TempDir Dir;
    const auto Path = Dir / "doc.pdf";
    qmtest::WriteFile(Path, qmtest::TextPagesPdf(150, 8000));
    std::filesystem::create_hard_link(Path, Dir / "doc-too.pdf");
    const std::vector<std::string> Before = TextOfEachPage(Path);
    TvnPDFDocument First;
    ASSERT_TRUE(First.LoadFromFile(Path.string()));
    {
      // Second lives in an inner block, so it is gone before First goes on. Whatever First still
      // reads from must outlive the component that did the saving.
      TvnPDFDocument Second;
      if (AnotherProgram) {
        // Loading from a stream keeps this document unconnected with Path, so the overwrite below
        // reaches First as a change from outside.
        platform::TMemoryStream In;
        In.WriteString(qmtest::ReadFile(Path));
        ASSERT_TRUE(Second.LoadFromStream(&In));
        Second.SaveToFile((Dir / "theirs.pdf").string());
        qmtest::OverwriteInPlace(Path, qmtest::ReadFile(Dir / "theirs.pdf"));
        // The helper file is removed because the folder listing at the end allows the two linked
        // names and nothing else.
        std::filesystem::remove(Dir / "theirs.pdf");
      } else {
        ASSERT_TRUE(Second.LoadFromFile(Path.string()));
        Second.SaveToFile(Path.string());
      }
    }
    const std::string Theirs = qmtest::ReadFile(Path);
    const std::string Changed = "\"" + Path.string() + "\" was changed by another program since it was opened";
    std::string Said;
    // The edit and the save share one try, so Said holds the message of whichever throws first, or
    // stays empty when both succeed.
    try {
      First.InsertTaggedText(u"FIRST", "100", 100, 100);
      First.SaveToFile(Path.string());
    } catch (const std::exception& E) {
      Said = E.what();
    }
    if (AnotherProgram) {
      EXPECT_EQ(Said, Changed);
      // A further attempt must be refused as well. The save adds "; nothing was written" to the
      // message, which the first exception did not carry.
      try {
        First.SaveToFile(Path.string());
        ADD_FAILURE() << "saved";
      } catch (const ExFileChanged& E) {
        EXPECT_EQ(std::string(E.what()), Changed + "; nothing was written");
      }
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files.
      EXPECT_TRUE(qmtest::ReadFile(Path) == Theirs) << "the file was written";
    } else {
      EXPECT_EQ(Said, "");
    }
    EXPECT_EQ(qmtest::QpdfFileComplaint(Path), "");
    const std::vector<std::string> After = TextOfEachPage(Path);
    if (qmtest::HaveTool("pdftotext")) EXPECT_EQ(After.size(), 150u);
    // The smaller of the two sizes keeps the index valid for both lists when the page counts
    // differ.
    for (size_t Page = 0; Page < std::min(After.size(), Before.size()); ++Page) {
      if (Page == 99 && !AnotherProgram)
        EXPECT_NE(After[Page].find("FIRST"), std::string::npos);
      else
        EXPECT_TRUE(After[Page] == Before[Page]) << "page " << Page + 1 << " changed";
    }
    EXPECT_EQ(FolderNames(Dir.path()), (std::vector<std::string>{"doc-too.pdf", "doc.pdf"}));
    EXPECT_TRUE(qmtest::ReadFile(Dir / "doc-too.pdf") == qmtest::ReadFile(Path));
  }
}

// The hook's result decides about the save: mrCancel ends it without an exception, without a file
// and with the document still loaded, so the same component can be saved later.
TEST(ModelComponentOperations, TheSettingsDialogHookCanStopASave) {
  qmtest::TempDir Dir;
  const auto Target = Dir / "target.pdf";
  qmtest::WriteFile(Target, "old bytes");
  TvnPDFDocument Doc;
  Doc.InsertBlankPage(1, 100, 100);
  Doc.SetShowSetupDialog(true);
  int32_t Calls = 0;
  // The hook is shared by the whole process and refers to local variables of this test, so it has
  // to be cleared before they go out of scope.
  SetSettingsDialogHook([&](TvnCustomPDFDocument& D) {
    EXPECT_EQ(&D, &Doc);
    ++Calls;
    return mrCancel;
  });
  Doc.SaveToFile(Target.string());
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(qmtest::ReadFile(Target), "old bytes");
  EXPECT_TRUE(Doc.IsLoaded());
  EXPECT_EQ(FolderNames(Dir.path()), std::vector<std::string>{"target.pdf"});
  SetSettingsDialogHook(nullptr);  // without a hook: OK, nothing changes
  EXPECT_EQ(Doc.ShowSettingsDialog(), mrOk);
  // The setup dialog is still switched on here. With no hook the answer is mrOk, and the save goes
  // through.
  Doc.SaveToFile(Target.string());
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Target)), "");
}

// The settings can be filled in step by step, since they take effect when the file is written.
// After the save, GetPermissions of the same component reports what was applied: printing allowed,
// copying not, because only AllowPrint was set.
TEST(ModelComponentOperations, EncryptionSettingsApplyAtSave) {
  qmtest::TempDir Dir;
  const auto Path = Dir / "locked.pdf";
  TvnPDFDocument Doc;
  Doc.InsertBlankPage(1, 100, 100);
  Doc.GetEncryption().SetEnabled(true);
  Doc.GetEncryption().SetLevel(TvnPDFEncryptionLevel::el128Bit);
  Doc.GetEncryption().SetUserPassword("u");
  Doc.GetEncryption().SetOwnerPassword("o");
  TvnUserPermissions P;
  P.Set(TvnUserPermissionsType::AllowPrint, true);
  Doc.GetEncryption().SetUserPermissions(P);
  Doc.SaveToFile(Path.string());
  EXPECT_TRUE(Doc.GetPermissions().Print);
  EXPECT_FALSE(Doc.GetPermissions().Copy);
  EXPECT_EQ(Doc.GetPermissions().Level, 1);
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Path), "u"), "");
  TvnPDFDocument Back;
  // The owner password opens the file with full rights, so IsOwner is true, although the same file
  // also opens with the user password given to qpdf above.
  Back.OnPassword = [](TvnCustomPDFDocument*, std::string& Password, bool&, int32_t) { Password = "o"; };
  ASSERT_TRUE(Back.LoadFromFile(Path.string()));
  EXPECT_TRUE(Back.IsEncrypted());
  EXPECT_TRUE(Back.IsOwner());
  Back.Reset();
  EXPECT_FALSE(Back.GetPermissions().Print);
}

// The file name has a leading dash, blanks, a semicolon and $(x). It must arrive as one unchanged
// argument, which would fail if the command line went through a shell unquoted.
TEST(ModelComponentOperations, OpenAfterSaveStartsTheDesktopHandler) {
  // A stand-in xdg-open on PATH writes the argument it got.
  qmtest::TempDir Dir;
  const auto Bin = Dir / "bin";
  std::filesystem::create_directory(Bin);
  const auto Seen = Dir / "seen.txt";
  // The script writes to a .part file and then renames it, so once seen.txt exists its content is
  // complete and the waiting loop cannot read half of it.
  qmtest::WriteFile(Bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + Seen.string() + ".part'\nmv '" +
                                          Seen.string() + ".part' '" + Seen.string() + "'\n");
  chmod((Bin / "xdg-open").c_str(), 0755);
  const char* OldPath = getenv("PATH");
  // The value is copied because the pointer from getenv may no longer be valid after setenv.
  const std::string Saved = OldPath ? OldPath : "";
  setenv("PATH", (Bin.string() + ":" + Saved).c_str(), 1);
  TvnPDFDocument Doc;
  Doc.InsertBlankPage(1, 100, 100);
  Doc.SetOpenAfterSave(true);
  const auto Target = Dir / "-name with blanks;$(x).pdf";
  Doc.SaveToFile(Target.string());
  setenv("PATH", Saved.c_str(), 1);
  // The handler runs on its own after SaveToFile returns, so its result is polled every 25
  // milliseconds. Dividing by 25 keeps the whole wait near the time that Patience returns.
  for (int I = 0, Tries = qmtest::Patience(5000) / 25; I < Tries && !std::filesystem::exists(Seen); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(qmtest::ReadFile(Seen), Target.string());
  EXPECT_EQ(QpdfComplaint(qmtest::ReadFile(Target)), "");
}

}  // namespace
}  // namespace objlib::test
