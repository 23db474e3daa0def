/*
 * Checks how a form is built from its dictionary and how changed XFA packets are written back, on
 * objects parsed from short PDF texts instead of a loaded file. A map from object number to object
 * stands in for the document: one callback of the structure resolves references through it, the
 * other numbers new indirect objects and enters them there. Each test defines its objects, calls
 * Load on object 1 and then compares the form's fields with the map's dictionaries by pointer, or
 * fills the XFA holder by hand, flushes it and decodes the streams. References are followed by
 * number, so the objects may be defined in any order, but before Load.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/core/document/Form.h"
#include "engine/core/objects/Structure.h"

using namespace engine;

namespace {

// Objects parsed from text and found by number; new indirect objects take the next free number.
class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    arena.OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* {
      auto it = objects.find(Ref->RefNumber);
      return it == objects.end() ? nullptr : it->second;
    };
    arena.OnAddObject = [this](void*, int32_t& number, int32_t& generation, TPDFObject* obj) {
      // One past the highest number in use, 1 when there is none yet: with objects 1 to 3 defined,
      // the stream a flush adds becomes 4. The map is ordered, so its last key is the highest.
      number = objects.empty() ? 1 : objects.rbegin()->first + 1;
      generation = 0;
      objects[number] = obj;
    };
  }
  TPDFObject* Define(int32_t number, const std::string& text) { return objects[number] = arena.ParseObject(text); }
  TPDFDictionary* Dict(int32_t number) { return objects[number]->AsDictionary(); }
  TPDFField* FieldOf(int32_t number) {
    for (auto& f : form.Fields)
      if (f->FieldRef && f->FieldRef->RefNumber == number) return f.get();
    // Null tells a test that the object did not become a field of its own, as with the widget of a
    // button.
    return nullptr;
  }

  // Declared before the map and the form, so it is destroyed after them; both hold bare pointers
  // to its objects.
  TPDFStructure arena;
  std::map<int32_t, TPDFObject*> objects;
  TPDFForm form;
};

}  // namespace

TEST_F(FormFixture, LoadingCompletesTheAcroFormDictionary) {
  Define(1, "<< /NeedAppearances true >>");
  form.Load(Dict(1));
  ASSERT_NE(Dict(1)->GetValue("Fields"), nullptr);
  // Comparing pointers shows that the form works on the very array that now stands in the
  // dictionary, not on a copy of it.
  EXPECT_EQ(Dict(1)->GetValue("Fields")->AsArray(), form.FieldsArray);
  EXPECT_EQ(Dict(1)->GetValue("CO")->AsArray(), form.COArray);
  EXPECT_EQ(Dict(1)->GetValue("DR")->AsDictionary(), form.DRDict);
  ASSERT_NE(form.FieldsArray, nullptr);
  ASSERT_NE(form.COArray, nullptr);
  ASSERT_NE(form.DRDict, nullptr);
  EXPECT_TRUE(form.Fields.empty());
}

// The kind follows from FT, the flags and the kids together, so each object here differs in one of
// these. Object 2 has a kid that is no widget and becomes a node, while the kid takes over its Tx.
TEST_F(FormFixture, FieldKindsWidgetsAndRectangles) {
  Define(1, "<< /Fields [2 0 R 3 0 R 5 0 R 7 0 R 9 0 R 10 0 R 11 0 R] >>");
  Define(2, "<< /FT /Tx /T (name) /Parent 1 0 R /Kids [4 0 R] >>");  // text with a non-widget kid
  Define(4, "<< /T (child) /Parent 2 0 R /Rect [50 80 10 20] >>");   // inherits FT Tx
  Define(3, "<< /FT /Ch /Kids [12 0 R] >>");                         // choice with kids stays choice
  Define(12, "<< /T (c) >>");
  Define(5, "<< /FT /Btn /Kids [6 0 R] >>");  // check box, only kid is a radio
  Define(6, "<< /Subtype /Widget /Ff 32768 >>");
  Define(7, "<< /FT /Btn /Ff 65536 /Kids [8 0 R] >>");  // push button with its widget kid
  Define(8, "<< /Subtype /Widget /Rect [0 0 1 1] >>");
  Define(9, "<< /FT /Sig /Kids [13 0 R 14 0 R] >>");  // two kids: itself is the widget
  Define(13, "<< /Subtype /Widget >>");
  Define(14, "<< /Subtype /Widget >>");
  Define(10, "<< /FT /Bogus >>");
  Define(11, "<< /FT /Btn >>");
  form.Load(Dict(1));

  ASSERT_NE(FieldOf(2), nullptr);
  EXPECT_EQ(FieldOf(2)->GetKind(), fkNode);
  EXPECT_EQ(FieldOf(2)->PartialName, u"name");
  EXPECT_EQ(Dict(2)->IndexOfKey("Parent"), -1) << "a top-level field loses its Parent entry";
  ASSERT_NE(FieldOf(4), nullptr);
  EXPECT_EQ(FieldOf(4)->Parent, FieldOf(2));
  EXPECT_EQ(FieldOf(4)->GetKind(), fkText);
  // The Rect [50 80 10 20] has its corners swapped: left is the smaller x, 10, top the larger y,
  // 80, and the size is 50 - 10 = 40 by 80 - 20 = 60.
  EXPECT_DOUBLE_EQ(FieldOf(4)->Left, 10);
  EXPECT_DOUBLE_EQ(FieldOf(4)->Width, 40);
  EXPECT_DOUBLE_EQ(FieldOf(4)->Height, 60);
  EXPECT_DOUBLE_EQ(FieldOf(4)->Top, 80);
  EXPECT_EQ(FieldOf(3)->GetKind(), fkChoice);
  EXPECT_EQ(FieldOf(5)->GetKind(), fkRadioButton);
  EXPECT_EQ(FieldOf(6), nullptr) << "widgets of buttons are not fields";
  EXPECT_EQ(FieldOf(7)->GetKind(), fkPushButton);
  EXPECT_FALSE(FieldOf(7)->Merged);
  EXPECT_EQ(FieldOf(7)->WidgetDict, Dict(8));
  // With two widget kids no single one can stand for the field, so its own dictionary serves as
  // the widget; field 7 with one kid uses that kid's.
  EXPECT_TRUE(FieldOf(9)->Merged);
  EXPECT_EQ(FieldOf(9)->WidgetDict, Dict(9));
  EXPECT_EQ(FieldOf(9)->GetKind(), fkSignature);
  EXPECT_EQ(FieldOf(10)->GetKind(), fkNone);
  EXPECT_EQ(FieldOf(11)->GetKind(), fkCheckBox);
  // Discovery order is depth first.
  ASSERT_GE(form.Fields.size(), 3u);
  EXPECT_EQ(form.Fields[0]->Dict, Dict(2));
  EXPECT_EQ(form.Fields[1]->Dict, Dict(4));
  EXPECT_EQ(form.Fields[2]->Dict, Dict(3));
}

TEST_F(FormFixture, LoopsInKidsAndParentChainsEnd) {
  Define(1, "<< /Fields [2 0 R] >>");
  Define(2, "<< /T (a) /Kids [3 0 R] >>");
  Define(3, "<< /T (b) /Parent 4 0 R /Kids [2 0 R 3 0 R] >>");  // kids loop back
  Define(4, "<< /Parent 5 0 R >>");
  Define(5, "<< /Parent 4 0 R >>");  // parent chain loops, no FT anywhere
  form.Load(Dict(1));
  // Only 2 and 3 are fields: the kids of 3 name 2 and 3 again, and neither is entered a second
  // time.
  EXPECT_EQ(form.Fields.size(), 2u);
  EXPECT_EQ(FieldOf(3)->GetKind(), fkNode);
}

TEST_F(FormFixture, FlushWritesNamedPacketsAndAppendsMissingOnes) {
  Define(1, "<< /Fields [] /XFA [(preamble) 2 0 R (datasets) 3 0 R] >>");
  Define(2, "<< /Length 0 >>");
  objects[3] = arena.NewStream("old", false);
  form.Load(Dict(1));
  form.XFAHolder = std::make_unique<TPDFXFAHolder>();
  form.XFAHolder->DatasetsText = "<xfa:datasets/>";
  form.XFAHolder->TemplateText = "<template/>";
  form.FlushXFA();

  std::string decoded;
  objects[3]->AsStream()->GetDecodedData(decoded);
  EXPECT_EQ(decoded, "<xfa:datasets/>");
  TPDFArray* xfa = Dict(1)->GetValue("XFA")->AsArray();
  // The array held two pairs of name and packet. Datasets is found by its name and its stream
  // rewritten in place; template has no pair, so its name goes to index 4 and a reference to a new
  // stream to index 5.
  ASSERT_EQ(xfa->GetCount(), 6);
  EXPECT_EQ(xfa->GetItem(4)->AsString()->Value, "template");
  TPDFObject* added = xfa->GetItem(5)->AsIndRef()->Resolve();
  ASSERT_TRUE(added && added->IsStream());
  added->AsStream()->GetDecodedData(decoded);
  EXPECT_EQ(decoded, "<template/>");
}

TEST_F(FormFixture, FlushReplacesAWholePacketStreamWithChangedDatasets) {
  Define(1, "<< /XFA 2 0 R >>");
  objects[2] = arena.NewStream("<xdp:xdp/>", false);
  form.Load(Dict(1));
  auto holder = std::make_unique<TPDFXFAHolder>();
  holder->WholeText = "<xdp:xdp/>";
  holder->DatasetsDoc = std::make_unique<platform::xml::TDOMDocument>();
  ASSERT_TRUE(holder->DatasetsDoc->loadXML("<datasets><a>1</a></datasets>"));
  // The node belongs to the document beside it in the holder, so the two move into the form
  // together.
  holder->DatasetsNode = holder->DatasetsDoc->documentElement();
  holder->DatasetsChanged = true;
  form.XFAHolder = std::move(holder);
  form.FlushXFA();
  std::string decoded;
  objects[2]->AsStream()->GetDecodedData(decoded);
  EXPECT_EQ(decoded, "<datasets><a>1</a></datasets>");
  EXPECT_TRUE(form.XFAHolder->WholeChanged);
}
