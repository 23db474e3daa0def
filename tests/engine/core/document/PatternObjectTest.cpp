// Tiling-pattern objects of metafile brushes: the content and dictionary written for one colour, a
// registered page brush that qpdf and mutool accept, and no object without a handler to number it.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/objects/Structure.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// An 8 x 8 brush: black on its left half, white on its right.
platform::TBitmap Brush() {
  platform::TBitmap b;
  b.Recreate(8, 8, platform::TPixelFormat::pf24bit, 0xFF);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 4; ++x) b.SetPixel(x, y, 0);
  return b;
}

TEST(PatternObjectTest, NothingIsWrittenWithoutAnAddObjectHandler) {
  TPDFStructure arena;
  TPDFPattern p(&arena, "Brush");
  const platform::TBitmap b = Brush();
  EXPECT_FALSE(p.WritePatternObject(b, 0x0000FF));
  EXPECT_EQ(p.Reference, nullptr);
}

TEST(PatternObjectTest, RedBrushPatternIsWrittenAndAccepted) {
  TPDFStructure arena;
  TPDFObject* made = nullptr;
  arena.OnAddObject = [&made](void*, int32_t& Number, int32_t& Generation, TPDFObject* Obj) {
    Number = 5, Generation = 0, made = Obj;
  };
  TPDFPattern p(&arena, "Brush");
  const platform::TBitmap b = Brush();
  ASSERT_TRUE(p.WritePatternObject(b, 0x0000FF));
  ASSERT_NE(p.Reference, nullptr);
  EXPECT_EQ(p.Reference->RefNumber, 5);
  ASSERT_TRUE(made != nullptr && made->IsStream());
  TPDFStream* s = made->AsStream();
  std::string dict;
  s->Dict->AppendText(dict);
  for (const char* key : {"/PatternType 1", "/PaintType 1", "/TilingType 1", "/XStep 8", "/YStep 8"})
    EXPECT_NE(dict.find(key), std::string::npos) << key << " in " << dict;
  const std::string& content = s->Data;
  const size_t id = content.find("ID\r"), ei = content.rfind("\r\nEI");
  ASSERT_NE(id, std::string::npos);
  ASSERT_NE(ei, std::string::npos);
  EXPECT_NE(content.find("/W 8\r\n"), std::string::npos);
  EXPECT_NE(content.find("/H 8\r\n"), std::string::npos);
  std::string pixels;
  pdfbase::FlateInflate(content.data() + id + 3, ei - id - 3, pixels);
  ASSERT_EQ(pixels.size(), 8u * 8 * 3);
  EXPECT_EQ(pixels.substr(0, 3), std::string("\xff\x00\x00", 3));      // black became red
  EXPECT_EQ(pixels.substr(7 * 3, 3), std::string("\xff\xff\xff", 3));  // white stayed
}

// The brush as the document uses it: written into the document's own arena, listed in the page's
// resources by the page tree, painted through the page's painter and saved as a whole file.
TEST(PatternObjectTest, RegisteredBrushPaintsASavedPage) {
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, doctest::OnePageFile()), TPDFDocument::LoadOK);
  TPDFPageTree& tree = *doc.PageTree;
  tree.SelectPage(1);
  TPDFPattern p(doc.Arena.get(), "Brush");
  const platform::TBitmap b = Brush();
  ASSERT_TRUE(p.WritePatternObject(b, 0x0000FF));
  ASSERT_NE(p.Reference, nullptr);
  const std::string name = p.Name + "_0";
  tree.AddPatternResource(name, p.Reference);
  tree.Painter->SetFillPattern(name);
  // Four units a side: the cells are tiny, and mutool draws every one of them.
  tree.Painter->DrawRectangle(true, false, 20, 180, 4, 4);

  qmtest::TempDir dir;
  const std::string pdf = (dir / "brush.pdf").string();
  ASSERT_TRUE(doc.SaveToFile(std::u16string(pdf.begin(), pdf.end())));
  EXPECT_EQ(qmtest::QpdfFileComplaint(pdf), "");
  if (qmtest::HaveTool("mutool")) {
    const std::string ppm = (dir / "brush.ppm").string();
    const qmtest::RunResult draw = qmtest::Run({"mutool", "draw", "-q", "-r", "288", "-o", ppm, pdf});
    EXPECT_EQ(draw.exitCode, 0);
    // This mutool says once that it was built without colour management, for every file.
    std::string complaints = draw.err;
    const std::string build = "warning: ICC support is not available\n";
    if (complaints.starts_with(build)) complaints.erase(0, build.size());
    EXPECT_EQ(complaints, "");
    // The pattern shows in the painted square: its cells are far below a pixel (the matrix scales a
    // brush pixel to 0.00072 units), so what shows is red blended with the brush's white.
    const std::string image = qmtest::ReadFile(ppm);
    const size_t header = image.size() - size_t(800) * 800 * 3;
    ASSERT_GT(image.size(), size_t(800) * 800 * 3);
    int32_t red = 0;
    for (size_t i = header; i + 2 < image.size(); i += 3)
      if (uint8_t(image[i]) > 200 && uint8_t(image[i + 1]) + 40 < uint8_t(image[i])) ++red;
    EXPECT_GT(red, 16 * 16 / 2);
  }
}

}  // namespace
}  // namespace engine
