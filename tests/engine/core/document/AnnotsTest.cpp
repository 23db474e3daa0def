/*
 * Tests how annotation dictionaries become text, number and integer properties. Each test defines
 * numbered objects from PDF text, hands an array of references to SetAnnots, loads one entry by
 * its index and queries the properties of that entry. References are resolved through the
 * fixture's map, so an object can be redefined in the middle of a test. The cases also cover
 * mistyped entries, bad indices and the reuse of an entry already loaded.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/core/document/Annots.h"
#include "engine/core/objects/Structure.h"

using namespace engine;

namespace {

// An arena whose references resolve to objects parsed from text, keyed by object number.
class AnnotsFixture : public ::testing::Test {
 protected:
  // The map is searched each time a reference is resolved, so a later Define changes what an
  // existing reference yields. An undefined number resolves to nullptr.
  void SetUp() override {
    arena.OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* {
      auto it = objects.find(Ref->RefNumber);
      return it == objects.end() ? nullptr : it->second;
    };
  }
  void Define(int32_t number, const std::string& text) { objects[number] = arena.ParseObject(text); }
  TPDFArray* Array(const std::string& text) { return arena.ParseObject(text)->AsArray(); }

  // Declared before the other members, so it is destroyed after them.
  TPDFStructure arena;
  std::map<int32_t, TPDFObject*> objects;
  TPDFAnnots annots;
};

}  // namespace

TEST_F(AnnotsFixture, ReadsTheCommonPropertiesOfATextAnnotation) {
  Define(10,
         "<< /Type /Annot /Subtype /Text /Contents (Hello) /NM (n1) /Subj (s) /M (D:2023)"
         " /Rect [200 300 100 50] /F 4.4 /T (Ann) /C [1 0 0.5] /BS << /S /S >> >>");
  annots.SetAnnots(Array("[10 0 R]"));
  ASSERT_EQ(annots.GetCount(), 1);
  annots.LoadAnnotation(0);
  EXPECT_EQ(annots.GetTextProperty(annSubtype), u"Text");
  EXPECT_EQ(annots.GetTextProperty(annContents), u"Hello");
  EXPECT_EQ(annots.GetTextProperty(annName), u"n1");
  EXPECT_EQ(annots.GetTextProperty(annSubject), u"s");
  EXPECT_EQ(annots.GetTextProperty(annModified), u"D:2023");
  EXPECT_EQ(annots.GetTextProperty(annTitle), u"Ann");
  // The Rect gives its corners in reverse order, 200 300 then 100 50. Left is the smaller x, 100,
  // and top the larger y, 300; the width is 200 - 100 and the height 300 - 50.
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annLeft), 100);
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annTop), 300);
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annWidth), 100);
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annHeight), 250);
  // The fractional 4.4 is read as the whole number 4.
  EXPECT_EQ(annots.GetIntegerProperty(annFlags), 4);
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annBorderWidth), 1);  // BS without W
  EXPECT_EQ(annots.GetTextProperty(annColorSpace), u"RGB");
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annRed), 1);
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annBlue), 0.5);
  EXPECT_EQ(annots.GetIntegerProperty(annInReplyTo), 0);
}

TEST_F(AnnotsFixture, SubtypeDecidesWhetherTIsATitle) {
  struct Case {
    const char* dict;
    bool hasTitle;
  } cases[] = {
      {"<< /Subtype /Link /T (x) >>", false},
      {"<< /Subtype /Widget /T (x) >>", false},
      {"<< /Subtype /Text /T (x) >>", true},
      {"<< /Subtype /Pop /T (x) >>", false},  // a prefix of a listed subtype matches the list text
      {"<< /T (x) >>", false},
  };
  for (const auto& c : cases) {
    Define(1, c.dict);
    // Every case reuses index 0, so the array must be set again or the entry loaded for the
    // previous case would be kept.
    annots.SetAnnots(Array("[1 0 R]"));
    annots.LoadAnnotation(0);
    EXPECT_EQ(!annots.GetTextProperty(annTitle).empty(), c.hasTitle) << c.dict;
  }
}

TEST_F(AnnotsFixture, ActionsGiveTheirOwnProperties) {
  Define(1, "<< /Subtype /Link /A << /S /URI /URI (http://example.org/\xC3\xA9) >> >>");
  Define(2,
         "<< /Subtype /Link /A << /S /GoToR /F << /F (a.pdf) /UF <FEFF0062> >> /D [0 /Fit]"
         " /NewWindow false >> >>");
  Define(3, "<< /Subtype /Link /A << /S /Launch /Win << /F (run.exe) >> /F (doc.txt) /NewWindow true >> >>");
  Define(4, "<< /Subtype /Link /A << /S /GoTo /D [7 0 R /XYZ 0 0 0] >> >>");
  Define(5, "<< /Subtype /Link /A << /S /JavaScript /JS (app.alert\\(1\\)) >> >>");
  // Stands in for a page lookup: only a reference to object 7 has a page, number 3.
  annots.PageNumberOf = [](TPDFIndRef* ref) { return ref->RefNumber == 7 ? 3 : 0; };
  annots.SetAnnots(Array("[1 0 R 2 0 R 3 0 R 4 0 R 5 0 R]"));

  annots.LoadAnnotation(0);
  EXPECT_EQ(annots.GetTextProperty(annActionType), u"URI");
  // The two bytes C3 A9 in the string are read as UTF-8 and give one character.
  EXPECT_EQ(annots.GetTextProperty(annURI), u"http://example.org/\u00e9");
  annots.LoadAnnotation(1);
  EXPECT_EQ(annots.GetTextProperty(annGoToRFile), u"a.pdf");
  // The hex string starts with the byte order mark FEFF, so 0062 is the UTF-16 letter b.
  EXPECT_EQ(annots.GetTextProperty(annGoToRUnicodeFile), u"b");
  // The destination's page 0 counts from zero, while the property counts from one.
  EXPECT_EQ(annots.GetIntegerProperty(annGoToRPage), 1);
  // NewWindow false gives 2 and true gives 1, as the Launch action below shows.
  EXPECT_EQ(annots.GetIntegerProperty(annNewWindow), 2);
  annots.LoadAnnotation(2);
  // The Win dictionary's file and the action's own F are kept as separate properties.
  EXPECT_EQ(annots.GetTextProperty(annLaunchWinFile), u"run.exe");
  EXPECT_EQ(annots.GetTextProperty(annLaunchFile), u"doc.txt");
  EXPECT_EQ(annots.GetIntegerProperty(annNewWindow), 1);
  annots.LoadAnnotation(3);
  EXPECT_EQ(annots.GetIntegerProperty(annGoToPage), 3);
  annots.LoadAnnotation(4);
  EXPECT_EQ(annots.GetTextProperty(annJavaScript), u"app.alert(1)");
}

TEST_F(AnnotsFixture, ReplyPositionColoursAndMalformedEntries) {
  Define(1, "<< /Subtype /Text >>");
  Define(2, "<< /Subtype /Text /IRT 1 0 R /C [0.5] >>");
  Define(3, "<< /Subtype /Text /IRT 9 0 R /C [1 2] >>");
  Define(4, "<< /Type /Page /Subtype /Text /Contents (no) >>");
  Define(5, "<< /Subtype 5 /Contents /NotAString /Rect [1] /F (x) /C [0 0 0 1] >>");
  annots.SetAnnots(Array("[1 0 R 2 0 R 3 0 R 4 0 R 5 0 R 42 (junk) 99 0 R]"));

  annots.LoadAnnotation(1);
  // Object 1 is the first entry of the array, hence 1. The next annotation replies to object 9,
  // which the array doesn't hold, and gets 0.
  EXPECT_EQ(annots.GetIntegerProperty(annInReplyTo), 1);
  EXPECT_EQ(annots.GetTextProperty(annColorSpace), u"Gray");
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annGray), 0.5);
  annots.LoadAnnotation(2);
  EXPECT_EQ(annots.GetIntegerProperty(annInReplyTo), 0);
  // Two components fit no colour space, so neither a name nor any component is stored.
  EXPECT_TRUE(annots.GetTextProperty(annColorSpace).empty());
  EXPECT_TRUE(annots.NumberProperties.empty());
  annots.LoadAnnotation(3);  // foreign Type
  EXPECT_TRUE(annots.TextProperties.empty());
  annots.LoadAnnotation(4);  // mistyped entries add nothing; a short Rect counts missing numbers as 0
  EXPECT_TRUE(annots.GetTextProperty(annSubtype).empty());
  EXPECT_TRUE(annots.GetTextProperty(annContents).empty());
  // Rect [1] counts as 1 0 0 0: the smaller x is 0 and the width 1 - 0.
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annLeft), 0);
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annWidth), 1);
  // Four components are read as CMYK, the last being black.
  EXPECT_DOUBLE_EQ(annots.GetNumberProperty(annBlack), 1);
  for (int32_t i : {5, 6, 7, -1, 1000}) {  // not dictionaries, unresolvable, out of range
    annots.LoadAnnotation(i);
    // Index 4 has just filled both maps, so a failed load must also clear what the previous one
    // left.
    EXPECT_TRUE(annots.TextProperties.empty() && annots.NumberProperties.empty()) << i;
    EXPECT_EQ(annots.LoadedIndex, i);
  }
}

TEST_F(AnnotsFixture, SameIndexIsReadOnceUntilTheArrayIsSetAgain) {
  Define(1, "<< /Subtype /Text /Contents (one) >>");
  // The array holds a reference, not the dictionary, so the same array reaches the new text once
  // object 1 is redefined.
  TPDFArray* array = Array("[1 0 R]");
  annots.SetAnnots(array);
  annots.LoadAnnotation(0);
  Define(1, "<< /Subtype /Text /Contents (two) >>");
  // Index 0 is already loaded, so this call keeps the old properties.
  annots.LoadAnnotation(0);
  EXPECT_EQ(annots.GetTextProperty(annContents), u"one");
  // Passing the same array again is enough to drop the loaded entry.
  annots.SetAnnots(array);
  annots.LoadAnnotation(0);
  EXPECT_EQ(annots.GetTextProperty(annContents), u"two");
  annots.Reset();
  EXPECT_EQ(annots.GetCount(), 0);
}
