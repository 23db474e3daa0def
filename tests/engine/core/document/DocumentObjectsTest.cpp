// Indirect objects: header tolerance, stream lengths, object streams, loops and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "engine/core/direct/SmartAccess.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTreeWalk.h"
#include "tests/engine/core/direct/OpenedReader.h"
#include "tests/engine/core/document/DocumentTestFiles.h"

namespace {

using doctest::LoadBytes;
using doctest::OnePageFile;
using engine::TPDFDocument;
using engine::TPDFObject;

// The value of object N of a loaded one-page file with the extra objects, as PDF text.
std::string ValueText(const std::vector<doctest::TExtra>& Extra, int32_t N) {
  TPDFDocument Doc;
  if (LoadBytes(Doc, OnePageFile(Extra)) != 0) return "<load failed>";
  engine::TPDFIndObj* O = Doc.FindIndObj(N);
  if (O == nullptr) return "<missing>";
  TPDFObject* V = O->GetObject();
  return V == nullptr ? "<nil>" : V->WriteToString();
}

// A file whose object 5's table row points Shift bytes away from its header.
std::string ShiftedRow(int Shift) {
  xreftest::TPdfBuilder B = doctest::OnePageBuilder({{5, "(five)"}});
  B.Offsets[5] += Shift;
  return doctest::Finish(B);
}

TEST(DocumentObjects, HeaderFoundAroundAWrongOffset) {
  struct {
    int Shift;
    const char* Expected;
  } Cases[] = {
      {0, "(five)"},    {-3, "(five)"},  // non-digit bytes ("obj\n" of the object before) are skipped
      {-6, "(five)"},   {2, "(five)"},   // inside "5 0 obj": the search window finds the header
      {3, "(five)"},    {8, "(five)"},   // past "obj": the window misses it, a scan of the file finds it
      {-400, "(five)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Shift);
    TPDFDocument Doc;
    ASSERT_EQ(LoadBytes(Doc, ShiftedRow(C.Shift)), 0);
    EXPECT_EQ(Doc.FindIndObj(5)->GetObject()->WriteToString(), C.Expected);
  }
}

TEST(DocumentObjects, RowsWithoutAnyHeaderGiveNull) {
  // Object 7's row points into object 5, and no "7 0 obj" exists anywhere.
  xreftest::TPdfBuilder B = doctest::OnePageBuilder({{5, "(five)"}});
  B.Offsets[7] = B.Offsets[5] + 3;
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, doctest::Finish(B)), 0);
  EXPECT_EQ(Doc.FindIndObj(7)->GetObject()->WriteToString(), "null");
  EXPECT_EQ(Doc.FindIndObj(5)->GetObject()->WriteToString(), "(five)");
}

TEST(DocumentObjects, EachNumberFindsItsObjectWhateverTheGapsBeforeIt) {
  // Numbers from 1 without a gap, then with gaps (free rows, or no rows at all), far past the rest,
  // and numbers no object has, below, between and above.
  const std::vector<int32_t> Numbers = {5, 6, 7, 9, 12, 13, 40, 41, 5000};
  for (const bool Sparse : {false, true}) {
    SCOPED_TRACE(Sparse);
    std::vector<doctest::TExtra> Extra;
    for (const int32_t N : Numbers) Extra.push_back({N, "(n" + std::to_string(N) + ")"});
    xreftest::TPdfBuilder B = doctest::OnePageBuilder(Extra);
    TPDFDocument Doc;
    ASSERT_EQ(LoadBytes(Doc, doctest::Finish(B, "", Sparse)), 0);
    for (int32_t N = -1; N <= 5001; ++N) {
      const bool Listed = std::find(Numbers.begin(), Numbers.end(), N) != Numbers.end();
      engine::TPDFIndObj* Obj = Doc.FindIndObj(N);
      if (N >= 1 && N <= 4) {  // the page's own objects
        ASSERT_NE(Obj, nullptr) << N;
        EXPECT_EQ(Obj->ObjectNumber, N);
      } else if (Listed) {
        ASSERT_NE(Obj, nullptr) << N;
        EXPECT_EQ(Obj->ObjectNumber, N);
        EXPECT_EQ(Obj->GetObject()->WriteToString(), "(n" + std::to_string(N) + ")");
      } else if (Obj != nullptr) {
        EXPECT_EQ(Obj->ObjectNumber, N);  // a free row's object: never another number's
      }
    }
    EXPECT_EQ(Doc.FindIndObj(std::numeric_limits<int32_t>::max()), nullptr);
    EXPECT_EQ(Doc.FindIndObj(std::numeric_limits<int32_t>::min()), nullptr);
  }
}

TEST(DocumentObjects, RowGenerationDifferentFromTheHeaders) {
  // The row says generation 3, the object's header says 0: the header's number wins.
  xreftest::TPdfBuilder B = doctest::OnePageBuilder({{5, "(five)"}});
  auto Rows = B.AllRows(5);
  std::get<1>(Rows[0].Rows[5]) = 3;
  const int64_t X = B.Table(Rows, "<< /Size 6 /Root 1 0 R >>");
  B.StartXRef(X);
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, B.Data), 0);
  EXPECT_EQ(Doc.FindIndObj(5)->GetObject()->WriteToString(), "(five)");
  EXPECT_EQ(Doc.FindIndObj(5)->Generation, 0);
}

TEST(DocumentObjects, StreamLengths) {
  const std::string Data = "0123456789abcdefghij";
  const auto Stream = [&](const std::string& Length) {
    return "<< /Length " + Length + " >>\nstream\n" + Data + "\nendstream";
  };
  struct {
    const char* Name;
    std::string Body;
    std::string Expected;
  } Cases[] = {
      {"right", Stream("20"), Data},
      // Too short: the data run up to "endstream", the end of line in front of it included.
      {"ten short", Stream("10"), Data + "\n"},
      // Too long: they end at the last "endstream" before the declared end.
      {"five long", Stream("25"), Data + "\n"},
      {"far too long", Stream("100000"), Data + "\n"},
      // No usable Length: up to "endstream", without its end of line.
      {"missing", "<< >>\nstream\n" + Data + "\nendstream", Data},
      {"negative", Stream("-30"), Data},
      {"not a number", Stream("/Twenty"), Data},
      {"indirect", Stream("6 0 R"), Data},
      {"CR LF after stream", "<< /Length 20 >>\nstream\r\n" + Data + "\r\nendstream", Data},
      {"CR alone after stream", "<< /Length 20 >>\nstream\r" + Data + "\nendstream", Data},
      // No end of line at all: the data start after the keyword and its spaces.
      {"no end of line", "<< /Length 20 >>\nstream " + Data + "\nendstream", Data},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFDocument Doc;
    ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, C.Body}, {6, "20"}})), 0);
    TPDFObject* V = Doc.FindIndObj(5)->GetObject();
    ASSERT_TRUE(V->IsStream());
    EXPECT_EQ(V->AsStream()->Data, C.Expected);
    // The Length written back is the data's.
    EXPECT_EQ(V->AsStream()->Dict->GetValue("Length")->WriteToString(), std::to_string(C.Expected.size()));
  }
}

TEST(DocumentObjects, DictionaryWithoutStreamStaysADictionary) {
  EXPECT_EQ(ValueText({{5, "<< /A 1 >>"}}, 5), "<<\n/A 1\n>>\n");
}

TEST(DocumentObjects, LengthReferencesThatLoop) {
  // The Length of 5 names 5 itself, and 6 and 7 name each other's: no recursion without end.
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "<< /Length 5 0 R >>\nstream\nabc\nendstream"},
                                        {6, "<< /Length 7 0 R >>\nstream\nxyz\nendstream"},
                                        {7, "<< /Length 6 0 R >>\nstream\nuvw\nendstream"}})),
            0);
  EXPECT_EQ(Doc.FindIndObj(5)->GetObject()->AsStream()->Data, "abc");
  EXPECT_EQ(Doc.FindIndObj(6)->GetObject()->AsStream()->Data, "xyz");
}

TEST(DocumentObjects, ObjectStreamObjects) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "[1 2 3]", 1}, {12, "<< /K 12 >>", 2}})),
            0);
  EXPECT_EQ(Doc.FindIndObj(10)->GetObject()->WriteToString(), "(ten)");
  EXPECT_EQ(Doc.FindIndObj(11)->GetObject()->WriteToString(), "[ 1 2 3 ]");
  EXPECT_TRUE(Doc.FindIndObj(11)->Decrypted);
  // Object 11's text: the bytes between its offset and object 12's.
  EXPECT_EQ(Doc.GetObjectText(Doc.FindIndObj(11)), "11 0 obj\r[1 2 3]\n");
  EXPECT_EQ(Doc.GetObjectStreamCount(), 1u);  // decoded once
}

TEST(DocumentObjects, ObjectStreamFaults) {
  struct {
    const char* Name;
    std::string File;
    std::string Expected11;
  } Cases[] = {
      // An index row beyond N: the header says where 11 is.
      {"index beyond N", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 7}}), "(eleven)"},
      // An index row that names another object's place: the header says where 11 is.
      {"index of another object", doctest::ObjectStreamFile({{10, "(ten)", 1}, {11, "(eleven)", 0}}), "(eleven)"},
      // A header of fewer pairs than N: null.
      {"N too large", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 1}}, "", 5), "null"},
      // Not an object stream at all.
      {"wrong type", doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 1}}, "/Type /Other"), "null"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFDocument Doc;
    ASSERT_EQ(LoadBytes(Doc, C.File), 0);
    EXPECT_EQ(Doc.FindIndObj(11)->GetObject()->WriteToString(), C.Expected11);
  }
}

TEST(DocumentObjects, ObjectStreamOffsetsOutsideTheData) {
  // Header offsets that point before First's data or far past it give no bytes, never a read
  // outside the data.
  std::string F = doctest::ObjectStreamFile({{10, "(ten)", 0}, {11, "(eleven)", 1}});
  const size_t At = F.find("11 6 ");
  ASSERT_NE(At, std::string::npos);
  F.replace(At, 5, "11 9 ");  // beyond the end of the decoded data once First is added
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  EXPECT_EQ(Doc.FindIndObj(11)->GetObject()->WriteToString(), "null");
  EXPECT_EQ(Doc.FindIndObj(10)->GetObject()->WriteToString(), "(ten)");
}

TEST(DocumentObjects, ObjectStreamsInsideEachOther) {
  // Object stream 9's own index row says it lies in object stream 9: it cannot be decoded from
  // itself, and nothing loops.
  std::string F = doctest::ObjectStreamFile({{10, "(ten)", 0}});
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, F), 0);
  engine::TPDFIndObj* Holder = Doc.FindIndObj(9);
  Holder->Compressed = true;
  Holder->StreamObjectNumber = 9;
  Holder->Loaded = false;
  EXPECT_EQ(Holder->GetObject()->WriteToString(), "null");
}

TEST(DocumentObjects, DeepChainsOfReferencesStopAtTheLoadDepth) {
  // Each stream's Length names the next stream: a chain far deeper than any real file.
  std::vector<doctest::TExtra> Extra;
  for (int n = 5; n < 400; ++n)
    Extra.push_back({n, "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nab\nendstream"});
  Extra.push_back({400, "2"});
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile(Extra)), 0);
  TPDFObject* V = Doc.FindIndObj(5)->GetObject();
  ASSERT_NE(V, nullptr);
  EXPECT_TRUE(V->IsStream());
  EXPECT_EQ(V->AsStream()->Data, "ab");
}

TEST(DocumentObjects, ValuesCutByAWrongNextOffsetAreReadWhole) {
  // Object 6's row points into the middle of object 5's array: 5 is still read to its end.
  std::string Long = "[";
  for (int i = 0; i < 30000; ++i) Long += " " + std::to_string(i);
  Long += " ]";
  xreftest::TPdfBuilder B = doctest::OnePageBuilder({{5, Long}, {6, "(six)"}});
  B.Offsets[6] = B.Offsets[5] + 100;
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, doctest::Finish(B)), 0);
  TPDFObject* V = Doc.FindIndObj(5)->GetObject();
  ASSERT_TRUE(V->IsArray());
  EXPECT_EQ(V->AsArray()->GetCount(), 30000);
}

TEST(DocumentObjects, GetTextFormat) {
  TPDFDocument Doc;
  ASSERT_EQ(LoadBytes(Doc, OnePageFile({{5, "(five)"}})), 0);
  EXPECT_EQ(Doc.FindIndObj(5)->GetText(), "5 0 obj\n(five)\nendobj\n");
  EXPECT_EQ(Doc.FindIndObj(4)->GetText(),
            "4 0 obj\n<<\n/Length 25\n>>\nstream\n" + doctest::kPageContent + "\nendstream\nendobj\n");
}

// Bases, and 1,500 texts made of them by one to three changes of Pieces each (inserted, erased,
// replaced), always the same ones.
std::vector<std::string> DamagedTexts(const std::vector<std::string>& Bases, const std::vector<std::string>& Pieces) {
  std::mt19937 Random(1998);
  std::vector<std::string> Texts(Bases);
  for (int I = 0; I < 1500; ++I) {
    std::string T = Bases[Random() % Bases.size()];
    for (int Changes = 1 + static_cast<int>(Random() % 3); Changes > 0; --Changes) {
      const size_t At = Random() % (T.size() + 1);
      const std::string& Piece = Pieces[Random() % Pieces.size()];
      switch (Random() % 3) {
        case 0:
          T.insert(At, Piece);
          break;
        case 1:
          T.erase(At, 1 + Random() % 3);
          break;
        default:
          T.replace(At, 1, Piece);
          break;
      }
    }
    Texts.push_back(T);
  }
  return Texts;
}

// What the page-tree rules read of an object, told from its text where a page is plainly written:
// the kind its parse gives, and nothing the parse would repair (it records nothing), in the
// document load and in the direct-access reader, whether the object stands in the file or in an
// object stream. Page texts, and a few thousand damaged by changes the two readers might read
// differently; only told answers are checked, the rest being left to the parse.
TEST(DocumentObjects, APageToldFromItsTextIsWhatItsParseReads) {
  const std::string Bases[] = {
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
      "<</Type/Page/Parent 2 0 R/Annots[<</Subtype/Link/Rect[1 2 3 4]/A<</S/URI/URI(http://x\\(y\\))>>>>]>>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Contents 4 0 R /Rotate 90 /T <FEFF0041> >>",
      "<< /Type /Annot /Kids 8 0 R /V true /W false /X null >>",
      "<< /Type /Page /Contents [5 0 R 6 0 R] /Annots [1 2 3 R -4 0 R .5 [7 0 R]] /Rotate -90 >>",
  };
  const std::string Pieces[] = {"/",         "#",     "%",      "(",         ")",      "<",     ">",     "[",
                                "]",         "{",     "\\",     " ",         "\n",     "0",     "-",     ".",
                                " R",        "<<",    ">>",     " stream\n", "endobj", " null", "/Type", "/Kids",
                                "/Contents", "/Page", "/Pages", " 1 0 R",    "true",   "\r",    "e",     "+"};
  const std::vector<std::string> Texts = DamagedTexts(std::vector<std::string>(std::begin(Bases), std::end(Bases)),
                                                      std::vector<std::string>(std::begin(Pieces), std::end(Pieces)));
  int32_t Told = 0;
  for (const std::string& T : Texts) {
    SCOPED_TRACE(T);
    for (const bool Compressed : {false, true}) {
      const std::string File = Compressed ? doctest::ObjectStreamFile({{5, T, 0}}) : OnePageFile({{5, T}});
      TPDFDocument Doc;
      if (LoadBytes(Doc, File) == 0 && Doc.FindIndObj(5) != nullptr) {
        engine::TPDFIndObj* O = Doc.FindIndObj(5);
        pdfbase::TPageTreeKind Kind = pdfbase::TPageTreeKind::Pages;
        const size_t Said = Doc.Diagnostics.Count();
        if (O->TellPageKind(Kind)) {
          ++Told;
          EXPECT_NE(Kind, pdfbase::TPageTreeKind::Pages) << "a node is left to the parse";
          TPDFObject* V = O->GetObject();
          ASSERT_TRUE(V != nullptr && V->IsDictionary()) << Compressed;
          EXPECT_EQ(engine::PageTreeKind(V->AsDictionary()), Kind) << Compressed;
          EXPECT_EQ(Doc.Diagnostics.Count(), Said) << Compressed << " " << Doc.Diagnostics.Entries().back().Message;
          EXPECT_FALSE(O->TellPageKind(Kind)) << "a loaded object answers for itself";
        }
      }
      xreftest::TOpened R(File);
      if (R->Failure != engine::TSmartPDFReader::FailureNone) continue;
      pdfbase::TPageTreeKind Kind = pdfbase::TPageTreeKind::Pages;
      const size_t Said = R->Diagnostics.Count();
      if (!R->TellPageKind(5, Kind)) continue;
      ++Told;
      EXPECT_NE(Kind, pdfbase::TPageTreeKind::Pages);
      TPDFObject* V = R->GetObject(5);
      ASSERT_TRUE(V != nullptr && V->IsDictionary()) << Compressed;
      EXPECT_EQ(engine::PageTreeKind(V->AsDictionary()), Kind) << Compressed;
      // Decoding the object stream is no repair of the object's own.
      if (!Compressed) EXPECT_EQ(R->Diagnostics.Count(), Said);
      EXPECT_FALSE(R->TellPageKind(5, Kind)) << "a cached object answers for itself";
    }
  }
  EXPECT_GT(Told, 500) << "the damaged texts leave few plain ones";
}

// A node read from its text is what its parse reads (its kind, Count and Kids), with nothing
// recorded, in the file and in an object stream; node texts and damaged ones. Kids given by
// reference (here in an object stream), comments, escaped names and a node without Type are left
// to the parse.
TEST(DocumentObjects, ANodeReadFromItsTextIsWhatItsParseReads) {
  const std::vector<std::string> Bases = {
      "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R 7 1 R] /Count 3 >>",
      "<</Type/Pages/Count 12/Kids[3 0 R 8 0 R]/MediaBox[0 0 612 792]/Resources<</Font<</F1 7 0 R>>>>>>",
      "<< /Type /Pages /Kids [] /Count -2 /Rotate 90 >>",
      "<< /Type /Pages /Kids [3 0 R] /Count (one) >>",
  };
  const std::vector<std::string> Pieces = {"/",     "#",     "%",      "(",    ")",  "<",  "[",      "]",
                                           "0",     "-",     ".",      " R",   "<<", ">>", " 1 0 R", "/Count",
                                           "/Kids", "/Type", "/Pages", "null", "\n", "9",  "e",      " stream\n"};
  int32_t Read = 0;
  for (const std::string& T : DamagedTexts(Bases, Pieces)) {
    SCOPED_TRACE(T);
    for (const bool Compressed : {false, true}) {
      const std::string File = Compressed ? doctest::ObjectStreamFile({{5, T, 0}}) : OnePageFile({{5, T}});
      TPDFDocument Doc;
      if (LoadBytes(Doc, File) != 0 || Doc.FindIndObj(5) == nullptr) continue;
      engine::TPDFIndObj* O = Doc.FindIndObj(5);
      pdfbase::TPlainPageTreeNode Node;
      const size_t Said = Doc.Diagnostics.Count();
      if (!O->ReadPlainNode(Node)) continue;
      ++Read;
      TPDFObject* V = O->GetObject();
      ASSERT_TRUE(V != nullptr && V->IsDictionary()) << Compressed;
      engine::TPDFDictionary* D = V->AsDictionary();
      EXPECT_EQ(engine::PageTreeKind(D), pdfbase::TPageTreeKind::Pages) << Compressed;
      EXPECT_EQ(engine::DeclaredPageCount(D), Node.Count) << Compressed;
      TPDFObject* Kids = D->GetValue("Kids");
      ASSERT_TRUE(Kids != nullptr && Kids->IsArray()) << Compressed;
      ASSERT_EQ(static_cast<size_t>(Kids->AsArray()->GetCount()), Node.Kids.size()) << Compressed;
      for (size_t I = 0; I < Node.Kids.size(); ++I) {
        TPDFObject* E = Kids->AsArray()->GetItem(static_cast<int32_t>(I));
        ASSERT_TRUE(E != nullptr && E->IsIndRef()) << Compressed << " " << I;
        EXPECT_EQ(E->AsIndRef()->RefNumber, Node.Kids[I].Number) << Compressed;
        EXPECT_EQ(E->AsIndRef()->RefGeneration, Node.Kids[I].Generation) << Compressed;
      }
      EXPECT_EQ(Doc.Diagnostics.Count(), Said) << Compressed;
      EXPECT_FALSE(O->ReadPlainNode(Node)) << "a loaded object answers for itself";
    }
  }
  EXPECT_GT(Read, 200) << "the damaged texts leave few plain ones";

  const struct {
    const char* Name;
    std::string File;
  } Left[] = {
      {"Kids by reference", OnePageFile({{5, "<< /Type /Pages /Kids 6 0 R /Count 1 >>"}, {6, "[3 0 R]"}})},
      {"Kids in an object stream",
       doctest::ObjectStreamFile({{5, "<< /Type /Pages /Kids 6 0 R /Count 1 >>", 0}, {6, "[3 0 R]", 1}})},
      {"a comment", OnePageFile({{5, "<< /Type /Pages /Kids [3 0 R] %c\n/Count 1 >>"}})},
      {"an escaped name", doctest::ObjectStreamFile({{5, "<< /Type /Pages /Kids [3 0 R] /Co#75nt 1 >>", 0}})},
      {"no Type", OnePageFile({{5, "<< /Kids [3 0 R] /Count 1 >>"}})},
  };
  for (const auto& C : Left) {
    SCOPED_TRACE(C.Name);
    TPDFDocument Doc;
    ASSERT_EQ(LoadBytes(Doc, C.File), 0);
    pdfbase::TPlainPageTreeNode Node;
    EXPECT_FALSE(Doc.FindIndObj(5)->ReadPlainNode(Node));
  }
}

}  // namespace
