/*
 * Follows a TvnPDFDocument component from its empty state through loading, password questions,
 * replacement and Reset, and checks the unit conversions beside it. Loading tells its outcomes
 * apart: a missing file throws, while an encrypted file that no password opens makes the load
 * return false. Accessors and page changes stay callable in those states and give neutral values
 * or do nothing. Handlers are set before the load that calls them, and no component is shared
 * between tests or threads.
 */
#include <gtest/gtest.h>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentBookmarks.h"
#include "objlib/model/component/ComponentInformation.h"
#include "objlib/model/document/Document.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ComponentTestFiles.h"

namespace objlib::test {
namespace {

// Both properties have setters, but the setters leave the texts as they are.
TEST(ModelComponent, AboutAndVersionKeepTheirTexts) {
  TvnPDFDocument Doc;
  EXPECT_EQ(Doc.GetVersion(), "4.0.1.398");
  EXPECT_EQ(Doc.GetAbout(), "Corvelle PageForge 4.0.1.398");
  Doc.SetVersion("9");
  Doc.SetAbout("x");
  EXPECT_EQ(Doc.GetVersion(), "4.0.1.398");
  EXPECT_EQ(Doc.GetAbout(), "Corvelle PageForge 4.0.1.398");
}

// The getters must work without a document behind them. Where there is nothing to return they give
// 0, false or a null pointer, except for the bookmark text, which is a list with a single blank
// string.
TEST(ModelComponent, ANewComponentHoldsNothing) {
  TvnPDFDocument Doc;
  EXPECT_EQ(Doc.GetDocument(), nullptr);
  EXPECT_FALSE(Doc.IsLoaded());
  EXPECT_FALSE(Doc.IsEncrypted());
  EXPECT_FALSE(Doc.IsOwner());
  EXPECT_EQ(Doc.GetPageCount(), 0);
  EXPECT_EQ(Doc.GetPageLayout(), 0);
  EXPECT_EQ(Doc.GetMeasurementUnit(), muPixels);
  EXPECT_FALSE(Doc.GetEncryption().GetEnabled());
  EXPECT_EQ(Doc.GetEncryption().GetLevel(), TvnPDFEncryptionLevel::el40Bit);
  EXPECT_EQ(Doc.GetEMailInfo().Port, 25);
  EXPECT_EQ(Doc.GetDocInfo(), nullptr);
  EXPECT_EQ(Doc.GetOutlineRoot(), nullptr);
  EXPECT_EQ(Doc.GetBookMarkAsString(), std::vector<std::u16string>{u" "});
  Doc.DeletePages("1");  // no document: nothing
  Doc.SetPageLayout(2);
  // Reset on a component that has never loaded anything creates no document. After a load it
  // leaves a new, empty one instead, as the stream test checks.
  Doc.Reset();
  EXPECT_EQ(Doc.GetDocument(), nullptr);
}

// OnBookmarkMerge hands its handler the component and the bookmark's own action and attributes; a
// component without a handler raises nothing.
TEST(ModelComponent, BookmarkMergeCarriesTheActionAndTheAttributes) {
  TvnPDFDocument Doc;
  TvnPDFAction Action;
  TvnBookmarkAttribute Attribute;
  // The first call has no handler and must simply return; the counter below starts after it and so
  // covers the second call alone.
  Doc.DoBookmarkMerge(Action, Attribute);
  int Calls = 0;
  Doc.OnBookmarkMerge = [&](TvnCustomPDFDocument* Sender, TvnPDFAction& A, TvnBookmarkAttribute& B) {
    EXPECT_EQ(Sender, &Doc);
    // Addresses are compared, not values: the handler gets the caller's own objects, so changes it
    // makes to them reach the caller.
    EXPECT_EQ(&A, &Action);
    EXPECT_EQ(&B, &Attribute);
    ++Calls;
  };
  Doc.DoBookmarkMerge(Action, Attribute);
  EXPECT_EQ(Calls, 1);
}

TEST(ModelComponent, UnitsConvertFromAndToPoints) {
  struct {
    uint8_t Unit;
    double Points, InUnit;
  } Cases[] = {{muTwips, 1, 20},     {muMM, 28.3464, 10}, {muInches, 144, 2}, {muPixels, 72, 96},
               {muPoints, 7.5, 7.5}, {7, 123.25, 123.25}, {255, -4, -4},      {muMM, 2.83464, 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Unit));
    EXPECT_NEAR(PointsToUnit(C.Unit, C.Points), C.InUnit, 1e-9);
    EXPECT_NEAR(UnitToPoints(C.Unit, C.InUnit), C.Points, 1e-9);
  }
}

// The stream is not rewound between writing and loading, yet the whole of it is read: the file
// size equals the length of the text.
TEST(ModelComponent, LoadsAStreamAsACopyAndFiresItsEvents) {
  platform::TMemoryStream In;
  In.WriteString(BarPages(3));
  TvnPDFDocument Doc;
  std::vector<std::string> Events;
  Doc.OnBeginRead = [&](TvnCustomPDFDocument* S) {
    EXPECT_EQ(S, &Doc);
    Events.push_back("begin");
  };
  Doc.OnEndRead = [&](TvnCustomPDFDocument*) { Events.push_back("end"); };
  ASSERT_TRUE(Doc.LoadFromStream(&In));
  // Clearing the stream before the checks makes them fail if the component still read from the
  // caller's stream.
  In.Clear();  // the component read a copy
  EXPECT_EQ(Events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Doc.IsLoaded());
  EXPECT_FALSE(Doc.IsEncrypted());
  EXPECT_EQ(Doc.GetPageCount(), 3);
  EXPECT_EQ(Doc.GetFileSize(), int64_t(BarPages(3).size()));
  Doc.SetPageLayout(2);
  EXPECT_EQ(Doc.GetPageLayout(), 2);
  Doc.Reset();
  EXPECT_FALSE(Doc.IsLoaded());
  EXPECT_EQ(Doc.GetPageCount(), 0);
  // The document object exists again after Reset but has no base document, so a null check on
  // GetDocument does not tell whether something is loaded; IsLoaded does.
  ASSERT_NE(Doc.GetDocument(), nullptr);  // a fresh empty document
  EXPECT_EQ(Doc.GetDocument()->GetBaseDoc(), nullptr);
}

// A folder is refused with the same exception as a missing file, and the component stays unloaded
// after a refusal, ready for the next name.
TEST(ModelComponent, FilesAreLoadedByNameAndMissingOnesRefused) {
  qmtest::TempDir Dir;
  const auto Path = Dir / "three.pdf";
  qmtest::WriteFile(Path, BarPages(3));
  TvnPDFDocument Doc;
  try {
    Doc.LoadFromFile((Dir / "none.pdf").string());
    ADD_FAILURE() << "no error";
  } catch (const EFileNotFound& E) {
    EXPECT_EQ(E.Message(), "File Not Found");
  }
  EXPECT_FALSE(Doc.IsLoaded());
  EXPECT_THROW(Doc.LoadFromFile(Dir.path().string()), EFileNotFound);  // a folder
  // Setting the name loads the file at once. Setting an empty name clears only the name and leaves
  // the loaded document in place.
  Doc.SetFileName(Path.string());
  EXPECT_TRUE(Doc.IsLoaded());
  EXPECT_EQ(Doc.GetFileName(), Path.string());
  EXPECT_EQ(Doc.GetWorkFileName(), Path.string());
  EXPECT_EQ(Doc.GetPageCount(), 3);
  EXPECT_FALSE(Doc.IsOwner());  // no owner password to open with
  Doc.SetFileName("");
  EXPECT_EQ(Doc.GetFileName(), "");
  EXPECT_TRUE(Doc.IsLoaded());
  // Loading again replaces what was read.
  qmtest::WriteFile(Dir / "five.pdf", BarPages(5));
  // Nothing needs to be reset before a second load: the count goes from 3 to 5, so the new pages
  // replace the old ones and are not added to them.
  EXPECT_TRUE(Doc.LoadFromFile((Dir / "five.pdf").string()));
  EXPECT_EQ(Doc.GetPageCount(), 5);
}

// An encrypted file with user password "user" and owner password "owner".
std::filesystem::path Encrypted() { return CorpusFile("pdf/encrypted/qpdf-20-pages.pdf"); }

// Without OnPassword nobody can answer, so the load returns false and does not throw. IsEncrypted
// is already true although IsLoaded is false, which lets a caller see why the load failed.
TEST(ModelComponent, WithoutAPasswordHandlerAnEncryptedFileIsNotLoaded) {
  const auto Path = Encrypted();
  if (Path.empty() || !std::filesystem::exists(Path)) QM_SKIP_CORPUS("qpdf-20-pages.pdf");
  TvnPDFDocument Doc;
  EXPECT_FALSE(Doc.LoadFromFile(Path.string()));
  EXPECT_FALSE(Doc.IsLoaded());
  EXPECT_TRUE(Doc.IsEncrypted());
  EXPECT_EQ(Doc.GetPageCount(), 0);
  EXPECT_FALSE(Doc.IsOwner());
  Doc.DeletePages("1");
  EXPECT_EQ(Doc.GetDocInfo(), nullptr);
  EXPECT_EQ(Doc.GetBookMarkAsString(), std::vector<std::u16string>{u" "});
  // Nothing is written for a document that was never read.
  qmtest::TempDir Dir;
  // The save returns quietly here, so a caller cannot take the absence of an exception as proof
  // that a file was written.
  Doc.SaveToFile((Dir / "out.pdf").string());
  EXPECT_FALSE(std::filesystem::exists(Dir / "out.pdf"));
  EXPECT_TRUE(std::filesystem::is_empty(Dir.path()));
}

// The handler is called with a try number that starts at 0 and grows by one for each wrong answer.
// For "wrong", then "user", it sees 0 and 1, and the file opens without owner rights. Clearing
// Continue ends the questions, and the load returns false.
TEST(ModelComponent, PasswordsAreAskedUntilOneFitsOrTheHandlerGivesUp) {
  const auto Path = Encrypted();
  if (Path.empty() || !std::filesystem::exists(Path)) QM_SKIP_CORPUS("qpdf-20-pages.pdf");
  struct {
    std::vector<std::string> Answers;  // "" with Continue cleared ends the list
    bool Loaded;
    bool Owner;
    std::vector<int32_t> Tries;
  } Cases[] = {
      {{"owner"}, true, true, {0}},
      {{"wrong", "user"}, true, false, {0, 1}},
      {{"wrong", "bad", "owner"}, true, true, {0, 1, 2}},
      {{"wrong", ""}, false, false, {0, 1}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Answers.back());
    TvnPDFDocument Doc;
    std::vector<int32_t> Tries;
    Doc.OnPassword = [&](TvnCustomPDFDocument*, std::string& Password, bool& Continue, int32_t Try) {
      Tries.push_back(Try);
      EXPECT_TRUE(Continue);
      // The access is checked with at, so a question beyond the listed answers throws instead of
      // reading past the end of the list.
      const std::string& Answer = C.Answers.at(Tries.size() - 1);
      if (Answer.empty())
        Continue = false;
      else
        Password = Answer;
    };
    EXPECT_EQ(Doc.LoadFromFile(Path.string()), C.Loaded);
    EXPECT_EQ(Doc.IsLoaded(), C.Loaded);
    EXPECT_TRUE(Doc.IsEncrypted());
    EXPECT_EQ(Doc.IsOwner(), C.Owner);
    EXPECT_EQ(Tries, C.Tries);
    EXPECT_EQ(Doc.GetPageCount(), C.Loaded ? 20 : 0);
    if (!C.Loaded) {
      // Continue is set again: a new load asks afresh.
      Tries.clear();
      Doc.OnPassword = [&](TvnCustomPDFDocument*, std::string& Password, bool& Continue, int32_t Try) {
        Tries.push_back(Try);
        EXPECT_TRUE(Continue);
        Password = "user";
      };
      EXPECT_TRUE(Doc.LoadFromFile(Path.string()));
      EXPECT_EQ(Tries, std::vector<int32_t>{0});  // a new load counts afresh
    }
  }
}

// Bytes is shared between the jobs but only read; document and streams belong to each job. This
// covers state hidden behind separate components.
TEST(ModelComponent, TwoComponentsOnTwoThreads) {
  const std::string Bytes = BarPages(4);
  qmtest::ForEachInParallel(8, [&](size_t I) {
    TvnPDFDocument Doc;
    platform::TMemoryStream In;
    In.WriteString(Bytes);
    ASSERT_TRUE(Doc.LoadFromStream(&In));
    // The eight jobs delete pages 1 to 4, each page twice: job 0 takes page 1, job 3 page 4, and
    // job 4 page 1 again.
    Doc.DeletePages(std::to_string(I % 4 + 1));
    EXPECT_EQ(Doc.GetPageCount(), 3);
    platform::TMemoryStream Out;
    TvnPDSaveOptions Options;
    Options.NewFile = true;
    EXPECT_TRUE(Doc.SaveToStream(&Out, Options));
    EXPECT_EQ(QpdfComplaint(Out.AsString()), "");
  });
}

}  // namespace
}  // namespace objlib::test
