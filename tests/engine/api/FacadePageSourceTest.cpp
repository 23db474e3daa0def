#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/Facade.h"
#include "engine/api/FacadePageSource.h"
#include "tests/engine/api/FacadeFixtures.h"

namespace {

// Pages copied out of a stream one at a time load as one-page PDFs of their own; an input that is
// no PDF, or a range past the last page, answers the facade's codes with a reason.
TEST(FacadePageSource, CopiesPagesOutOneAtATime) {
  const std::string Pdf = qmtest::FacadePdf(3);
  platform::TMemoryStream In;
  In.WriteString(Pdf);
  engine::TBriskPDFPageSource Source;
  Source.ShareDestinations(engine::TBriskPDFPageSource::NewSharedDestinations());
  Source.ShareObjectStreams(engine::TBriskPDFPageSource::NewSharedObjectStreams());
  std::string Why;
  ASSERT_EQ(Source.Open(In, "", "three.pdf", &Why), 0) << Why;
  EXPECT_TRUE(Source.IsOpen());
  EXPECT_FALSE(Source.IsEncrypted());
  ASSERT_EQ(Source.GetPageCount(), 3);
  for (int32_t Page = 1; Page <= 3; ++Page) {
    platform::TMemoryStream Out;
    ASSERT_EQ(Source.ExtractPages(std::to_string(Page), 0, Out, &Why), 0) << Why;
    engine::TBriskPDF F;
    const engine::TBriskPDFPageScope Scope(F, Out);
    ASSERT_TRUE(Scope.Loaded());
    EXPECT_EQ(F.GetPageCount(), 1);
    // The second page is the landscape one.
    EXPECT_EQ(F.GetPageWidth() > F.GetPageHeight(), Page == 2);
  }
  platform::TMemoryStream Out;
  EXPECT_EQ(Source.ExtractPages("7", 0, Out, &Why), engine::bpNoPageSelected);

  platform::TMemoryStream Junk;
  Junk.WriteString("not a PDF at all");
  engine::TBriskPDFPageSource Closed;
  Why.clear();
  const int32_t Code = Closed.Open(Junk, "", "junk.pdf", &Why);
  EXPECT_TRUE(Code == engine::bpInputNotReadable || Code == engine::bpInputNotRead) << Code;
  EXPECT_FALSE(Closed.IsOpen());
  EXPECT_NE(Why.find("junk.pdf"), std::string::npos) << Why;
}

// The page loader's file, changed by another program after the loader opened it (simulated by
// giving the same file another version from outside), gives no page more: the copy of one fails
// with the facade's code for an input it cannot read and the reason, which names the file.
TEST(FacadePageSource, AFileAnotherProgramChangedGivesNoPageMore) {
  qmtest::TempDir Dir;
  const std::filesystem::path File = Dir / "doc.pdf";
  qmtest::WriteFile(File, qmtest::TextPagesPdf(300, 8000));
  engine::TBriskPDFPageSource Source;
  std::string Why;
  ASSERT_EQ(Source.Open(File.string(), "", &Why), 0) << Why;
  qmtest::OverwriteInPlace(File, qmtest::TextPagesPdf(290, 9000));
  platform::TMemoryStream Out;
  EXPECT_EQ(Source.ExtractPagesToDraw("100", Out, &Why), engine::bpInputNotRead);
  EXPECT_EQ(
      Why, "\"" + File.string() + "\" was changed by another program since it was opened; the copy would not be whole");
}

}  // namespace
