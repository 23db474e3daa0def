/*
 * Checks the reader that walks a document's form tree and returns a flat list of fields with their
 * full names. One test covers names and page lookup in an ordinary tree, one feeds it loops, huge
 * arrays and entries of the wrong type, and one sends a very long value through save and reopen.
 * The fields stay tied to the open document, so the model is kept alive while they are used.
 */
#include <gtest/gtest.h>

#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FieldReader.h"
#include "objlib/model/pages/Page.h"
#include "tests/objlib/model/FieldTestFiles.h"

namespace objlib::test {
namespace {

std::vector<std::string> Names(const std::vector<TvnReadField>& Fields) {
  std::vector<std::string> Out;
  for (const TvnReadField& F : Fields) Out.push_back(F.FullName);
  return Out;
}

TEST(ModelFieldReader, TreeWithKidsGivesFullNamesAndPages) {
  auto M = OpenModel(FieldFile("6 0 R 10 0 R",
                               {{6, "<< /T (form) /Kids [7 0 R 8 0 R] >>"},
                                {7, "<< /T (name) /Parent 6 0 R /FT /Tx /V (Ann) /Rect [1 2 3 4] >>"},
                                {8, "<< /T (pick) /Parent 6 0 R /FT /Btn /Ff 32768 /Kids [9 0 R] >>"},
                                {9, "<< /Parent 8 0 R /Rect [5 6 7 8] /P 4 0 R >>"},
                                {10, "<< /T (loose) /FT /Tx /Rect [0 0 1 1] >>"}},
                               "7 0 R"));
  std::vector<TvnReadField> F = ReadFormFields(&M->Doc);
  // Names are joined with dots down the tree. The group form yields no field itself, and object 9
  // has no T, so it counts as a widget of form.pick and not as another field.
  EXPECT_EQ(Names(F), (std::vector<std::string>{"form.name", "form.pick", "loose"}));
  ASSERT_EQ(F.size(), 3u);
  EXPECT_EQ(F[0].Field->GetValue(), "Ann");
  EXPECT_EQ(F[0].Field->GetPage(), M->Doc.GetPage(1));  // found through the page's Annots
  EXPECT_EQ(F[1].Field->GetPage(), M->Doc.GetPage(2));  // the widget's P
  // The rectangle is measured from the top of the page: 792 is the page height and 6 the lower
  // edge in the file.
  EXPECT_EQ(F[1].Field->GetRect()->Bottom, 792 - 6);
  // This field has no P and no page lists it in Annots, so there is no page to find.
  EXPECT_EQ(F[2].Field->GetPage(), nullptr);
  // The result points into the vector, so it holds only while F is alive and does not reallocate.
  EXPECT_EQ(FindReadField(F, "loose"), &F[2]);
  EXPECT_EQ(FindReadField(F, "none"), nullptr);
}

std::string Repeated(const std::string& Unit, int Count) {
  std::string Out;
  for (int I = 0; I < Count; ++I) Out += Unit;
  return Out;
}

// Hostile trees and entries are read quickly and in bounds; setting values still works.
TEST(ModelFieldReader, HostileTreesAndEntries) {
  std::string Widgets;
  // Objects 6 and 7 contain each other, 7 also lists itself, and 15 is its own kid and parent, so
  // the walk must remember where it has been.
  std::vector<std::pair<int, std::string>> Objects = {
      {6, "<< /T (loop) /Kids [7 0 R] >>"},
      {7, "<< /T (back) /Parent 6 0 R /Kids [6 0 R 7 0 R] >>"},
      {8, "<< /T (apnum) /FT /Btn /AP << /N 5 >> /Rect [0 0 10 10] >>"},
      {9, "<< /T (mk) /FT /Tx /Rect [0 0 10 10] /MK << /BG [" + Repeated("0.5 ", 100000) + "] /BC [" +
              Repeated("(x) ", 100000) + "] /R [90] >> >>"},
      {10, "<< /T (long) /FT /Tx /Ff 4096 /Rect [0 0 100 20] /V (" + Repeated("ab(c)\\\\\n", 12500) + ") >>"},
      {11, "<< /T (opt) /FT /Ch /Opt [1 /n [] [1] null << >> [(e) (d)]] /Rect [0 0 10 10] >>"},
      {12, "<< /T (many) /FT /Btn /Ff 32768 /Kids [" + Repeated("13 0 R ", 10000) + "] >>"},
      {13, "<< /Parent 12 0 R /Rect [0 0 5 5] /AP << /N << /on 14 0 R /Off 14 0 R >> >> >>"},
      {14, "<< /Length 0 >>\nstream\n\nendstream"},
      {15, "<< /T (self) /FT /Tx /Kids [15 0 R] /Parent 15 0 R >>"}};
  auto M = OpenModel(FieldFile("6 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 15 0 R 6 0 R", Objects));
  std::vector<TvnReadField> F = ReadFormFields(&M->Doc);
  // The loop of 6 and 7 holds no real field and vanishes, even though 6 is listed twice. Object 15
  // appears once, under its plain name and not as self.self.
  EXPECT_EQ(Names(F), (std::vector<std::string>{"apnum", "mk", "long", "opt", "many", "self"}));
  for (TvnReadField& R : F) {
    R.Field->GetRect();
    R.Field->GetBackgroundColor();
    R.Field->GetRotation();
    R.Field->SetValue("v(1)");
  }
  auto* Box = dynamic_cast<TvnPDFormCheckBox*>(F[0].Field.get());
  ASSERT_NE(Box, nullptr);
  // N is the number 5 and not a dictionary, so there are no states to collect.
  EXPECT_EQ(Box->GetStateCount(), 0);
  EXPECT_EQ(F[1].Field->GetBackgroundColor().C[0], 0.5);
  // R is an array here and not a number, so the rotation falls back to 0.
  EXPECT_EQ(F[1].Field->GetRotation(), 0);
  EXPECT_EQ(dynamic_cast<TvnPDFormChoiceBox*>(F[3].Field.get())->GetItems(), (std::vector<std::string>{"d"}));
  // All 10000 kids are the same object 13; repeats are kept, one item for each reference.
  EXPECT_EQ(dynamic_cast<TvnPDFormRadioButton*>(F[4].Field.get())->GetItems().size(), 10000u);
  // The MK arrays keep their length.
  EXPECT_EQ(AsArray(AsDict(ObjectDict(M->Doc, 9)->Lookup("MK"))->Lookup("BG"))->GetCount(), 100000);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(ModelFieldReader, LongValueRebuildsItsAppearance) {
  // Every x is followed by an opening parenthesis that is never closed, 50000 in all. Unless the
  // writer escapes them, the string would not end where it should in the file.
  const std::string Long = Repeated("x(", 50000);
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /T (t) /FT /Tx /Rect [0 0 100 20] >>"}}, "6 0 R"));
  std::vector<TvnReadField> F = ReadFormFields(&M->Doc);
  ASSERT_EQ(F.size(), 1u);
  F[0].Field->SetValue(Long);
  EXPECT_EQ(F[0].Field->GetValue(), Long);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  auto Again = OpenModel(Saved);
  std::vector<TvnReadField> G = ReadFormFields(&Again->Doc);
  ASSERT_EQ(G.size(), 1u);
  // Comparing after a reopen shows that the value survives both the escaping and the parsing.
  EXPECT_EQ(G[0].Field->GetValue(), Long);
}

}  // namespace
}  // namespace objlib::test
