// Value objects, the arena and PDF serialisation (the parser has its own test file).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Flate.h"

namespace engine {
namespace {

// Checks PDF value objects, the arena that owns them and the exact text they write. Tests build
// objects through a TPDFStructure, change or link them, then compare fields, object counts or
// output. Text is the shortcut for that output and lets the writer's exceptions through, so it
// also serves inside EXPECT_THROW. LineBreaks and Decimals belong to the arena and are read at
// writing time, so the same object can give different text after a setting changes. Expected
// strings are exact to the byte, and any change of spacing or line feeds in the writer has to be
// matched here.
std::string Text(TPDFObject* Obj) { return Obj->WriteToString(); }

// ------------------------------------------------------------------------------- kinds

TEST(PDFValueObjects, FactoriesMakeEachKindWithItsLetter) {
  TPDFStructure A;
  EXPECT_EQ(A.NewBoolean(true)->Kind, 'B');
  EXPECT_EQ(A.NewNumeric(1)->Kind, 'n');
  EXPECT_EQ(A.NewString("x", false)->Kind, 's');
  EXPECT_EQ(A.NewName("x")->Kind, 'N');
  EXPECT_EQ(A.NewArray()->Kind, 'A');
  EXPECT_EQ(A.NewDictionary()->Kind, 'D');
  EXPECT_EQ(A.NewStream("", false)->Kind, 'S');
  EXPECT_EQ(A.NewIndRef(1, 0)->Kind, 'I');
  EXPECT_EQ(A.NewNull()->Kind, '0');
}

TEST(PDFValueObjects, ModifiedFlagAfterFactoriesAndSetters) {
  TPDFStructure A;
  TPDFBoolean* B = A.NewBoolean(true);
  // Booleans differ from the other kinds tested here: neither the factory nor SetValue raises
  // their flag, while numbers, names and strings start out modified.
  EXPECT_FALSE(B->Modified);
  B->SetValue(false);
  EXPECT_FALSE(B->Modified);
  EXPECT_TRUE(A.NewNumeric(1)->Modified);
  EXPECT_TRUE(A.NewName("a")->Modified);
  EXPECT_TRUE(A.NewString("a", true)->Modified);

  TPDFDictionary* D = A.NewDictionary();
  TPDFNumeric* N = A.NewNumeric(1);
  D->SetValue("K", N);
  D->SetModified(false);
  // The number's own flag has to be cleared as well, because it starts out raised and IsModified
  // looks through the dictionary to its values.
  N->SetModified(false);
  EXPECT_FALSE(D->IsModified());
  N->SetValue(2);
  EXPECT_TRUE(D->IsModified());  // a value's change shows through its dictionary
  EXPECT_FALSE(D->Modified);

  TPDFIndRef* R = A.NewIndRef(3, 0);
  R->SetModified(false);
  // Renumber adds an offset and does not assign a number: 3 + 5 gives 8. It leaves the reference's
  // own Modified flag down.
  R->Renumber(5);
  EXPECT_EQ(R->RefNumber, 8);
  EXPECT_FALSE(R->Modified);
}

TEST(PDFValueObjects, GetIntegerRoundsTiesToEvenAndKeepsLow32Bits) {
  TPDFStructure A;
  // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. 4294967297 is 2^32 + 1, whose
  // low 32 bits are 1. As a double, 1e30 is a multiple of 2^47, so its low 32 bits are all zero.
  // NaN and infinity have no integer value and are expected to give 0.
  struct {
    double In;
    int32_t Out;
  } Cases[] = {{2.5, 2},
               {3.5, 4},
               {-2.5, -2},
               {-3.5, -4},
               {2.4999, 2},
               {1e30, 0},
               {4294967297.0, 1},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& C : Cases) EXPECT_EQ(A.NewNumeric(C.In)->GetInteger(), C.Out) << C.In;
}

// ------------------------------------------------------------------------ serialisation

TEST(PDFSerialisation, NamesEscapeDelimitersControlAndHighBytes) {
  TPDFStructure A;
  // Escaped bytes become # and two uppercase hex digits. The characters ! and ~ are the ends of
  // the printable range and stay plain, while the space just below and 0x7F just above are
  // escaped. The # must be escaped too, or a reader would take it for the start of an escape. The
  // name with a zero byte is built with an explicit length, since a plain literal would end at
  // that byte.
  struct {
    std::string Text, Out;
  } Cases[] = {
      {"Type", "/Type"},
      {"A B", "/A#20B"},
      {"#", "/#23"},
      {std::string(1, '\xC8'), "/#C8"},
      {"", "/"},
      {"/()#%[{}]<>", "/#2F#28#29#23#25#5B#7B#7D#5D#3C#3E"},
      {std::string("a\0b", 3), "/a#00b"},
      {"!~", "/!~"},
      {"\x7F\x20", "/#7F#20"},
      {"a.b-c_d*e", "/a.b-c_d*e"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Text(A.NewName(C.Text)), C.Out);
}

TEST(PDFSerialisation, LiteralAndHexStrings) {
  TPDFStructure A;
  // Literal strings put a backslash before parentheses and backslashes whether or not the
  // parentheses balance, and use letter escapes for the five control characters that have one.
  // Other bytes, zero and 0xFF among them, go out raw. The hex form writes two uppercase digits
  // for each byte, so a zero byte gives 00 and an empty value gives <>.
  struct {
    std::string Value;
    bool Hex;
    std::string Out;
  } Cases[] = {
      {"abc", false, "(abc)"},
      {"", false, "()"},
      {"\b\t\n\f\r", false, "(\\b\\t\\n\\f\\r)"},
      {"a(b)c\\", false, "(a\\(b\\)c\\\\)"},
      {"(", false, "(\\()"},
      {std::string("\0\xFF\x01\x0B\x7F", 5), false, std::string("(\0\xFF\x01\x0B\x7F)", 7)},
      {"Hello", true, "<48656C6C6F>"},
      {"", true, "<>"},
      {std::string("\0\xAB", 2), true, "<00AB>"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Text(A.NewString(C.Value, C.Hex)), C.Out);
}

TEST(PDFSerialisation, NumbersUseTheArenaDecimals) {
  TPDFStructure A;
  // One number object is written three times to show that rounding happens on output and the
  // stored value keeps its precision. With no decimals the point disappears too.
  TPDFNumeric* N = A.NewNumeric(1.23456);
  EXPECT_EQ(Text(N), "1.2346");
  A.Decimals = 2;
  EXPECT_EQ(Text(N), "1.23");
  A.Decimals = 0;
  EXPECT_EQ(Text(N), "1");
  // Large values are clamped to 9 * 10^18, which still fits a signed 64-bit integer.
  EXPECT_EQ(Text(A.NewNumeric(1e20)), "9000000000000000000");
}

TEST(PDFSerialisation, SimpleKinds) {
  TPDFStructure A;
  EXPECT_EQ(Text(A.NewNull()), "null");
  EXPECT_EQ(Text(A.NewBoolean(true)), "true");
  EXPECT_EQ(Text(A.NewBoolean(false)), "false");
  EXPECT_EQ(Text(A.NewIndRef(12, 0)), "12 0 R");
  // Reference numbers are written as they stand, with no range check on a negative one.
  EXPECT_EQ(Text(A.NewIndRef(-3, 65535)), "-3 65535 R");
  std::string Out = "old";
  // This overload replaces what the string held, unlike AppendMappedText, which adds to it.
  A.NewNull()->WriteToString(Out);
  EXPECT_EQ(Out, "null");
}

TEST(PDFSerialisation, Arrays) {
  TPDFStructure A;
  EXPECT_EQ(Text(A.NewIntegerArray({0, 0, 612, 792})), "[ 0 0 612 792 ]");
  EXPECT_EQ(Text(A.NewArray()), "[ ]");
  TPDFArray* WithNil = A.NewArray();
  // A null item writes nothing, but the space that follows an item is still written, hence two
  // spaces between the brackets.
  WithNil->Add(nullptr);
  EXPECT_EQ(Text(WithNil), "[  ]");
  // A dictionary inside ends with a line feed, so no space follows it.
  A.LineBreaks = false;
  TPDFDictionary* D = A.NewDictionary();
  D->SetValue("K", A.NewNumeric(1));
  EXPECT_EQ(Text(A.NewArrayOf({D, A.NewNumeric(2)})), "[ << /K 1 >>\n2 ]");
  EXPECT_EQ(Text(A.NewArrayOf({A.NewArray(), A.NewNull()})), "[ [ ] null ]");
}

TEST(PDFSerialisation, ArrayBreaksLinesAfterEightyCharacters) {
  TPDFStructure A;
  // The twenty values split 9 + 9 + 2. The second line starts without the bracket, yet its nine
  // elements of nine characters make 81, which again passes 80. The space after the ninth element
  // is written before the line feed, so each full line ends in a space.
  std::vector<double> Values(20, 12345678);
  std::string Nine;
  for (int I = 0; I < 9; ++I) Nine += "12345678 ";
  // "[ " plus nine elements of nine characters is 83 > 80; then the count restarts after the LF.
  EXPECT_EQ(Text(A.NewNumberArray(Values)), "[ " + Nine + "\n" + Nine + "\n12345678 12345678 ]");
}

TEST(PDFSerialisation, DictionaryLayouts) {
  TPDFStructure A;
  // Entries are added in the order given, and the writer keeps that order, so the expected texts
  // depend on it. Calls can be nested because the result is an ordinary object pointer.
  auto Dict = [&](std::initializer_list<std::pair<const char*, TPDFObject*>> Entries) {
    TPDFDictionary* D = A.NewDictionary();
    for (const auto& E : Entries) D->SetValue(E.first, E.second);
    return D;
  };
  // Without line breaks only a dictionary of no entries or of one simple entry stays on a single
  // line; two entries are already spread out. The closing line feed is there in both layouts.
  A.LineBreaks = false;
  EXPECT_EQ(Text(Dict({})), "<< >>\n");
  EXPECT_EQ(Text(Dict({{"K", A.NewNumeric(1)}})), "<< /K 1 >>\n");
  EXPECT_EQ(Text(Dict({{"Type", A.NewName("Page")}})), "<< /Type /Page >>\n");
  EXPECT_EQ(Text(Dict({{"Type", A.NewName("Page")}, {"Parent", A.NewIndRef(3, 0)}})),
            "<<\n/Type /Page\n/Parent 3 0 R\n>>\n");
  A.LineBreaks = true;
  EXPECT_EQ(Text(Dict({})), "<<\n>>\n");
  EXPECT_EQ(Text(Dict({{"K", A.NewNumeric(1)}})), "<<\n/K 1\n>>\n");
  // The inner dictionary brings its own final line feed, so the outer one adds none before its
  // closing brackets. A second one would leave an empty line.
  EXPECT_EQ(Text(Dict({{"A", Dict({{"B", A.NewNumeric(1)}})}})), "<<\n/A <<\n/B 1\n>>\n>>\n");
  // Numbers past the bound saturate; an entry that cannot be written (a tree holding itself) is
  // replaced, the others stay.
  EXPECT_EQ(Text(Dict({{"A", A.NewNumeric(1)}, {"B", A.NewNumeric(1e20)}, {"C", A.NewNumeric(2)}})),
            "<<\n/A 1\n/B 9000000000000000000\n/C 2\n>>\n");
  TPDFArray* Loop = A.NewArray();
  // Written alone this array throws. Inside a dictionary the failure is contained: the whole
  // entry, key included, gives way to a line starting with %, which PDF readers skip as a comment.
  Loop->Add(Loop);
  EXPECT_EQ(Text(Dict({{"A", A.NewIntegerArray({1, 2})}, {"B", Loop}})), "<<\n/A [ 1 2 ]\n% bug \n>>\n");
  // A null value keeps its key and the space after it.
  EXPECT_EQ(Text(Dict({{"V", nullptr}})), "<<\n/V \n>>\n");
}

TEST(PDFSerialisation, Streams) {
  TPDFStructure A;
  TPDFStream* S = A.NewStream("abc", false);
  // Length counts the three data bytes only, not the line feeds around them. The text ends right
  // after endstream, without the line feed that a dictionary would end with.
  EXPECT_EQ(Text(S), "<<\n/Length 3\n>>\nstream\nabc\nendstream");
  A.LineBreaks = false;
  EXPECT_EQ(Text(S), "<< /Length 3 >>\nstream\nabc\nendstream");
}

// Odd numbers take Factor times their number, even ones are written as null.
class TOddTimes : public TPDFReferenceMap {
 public:
  explicit TOddTimes(int32_t Factor) : factor_(Factor) {}
  bool Map(const TPDFIndRef& Ref, int32_t& Number, int32_t& Generation) const override {
    // Returning false leaves Number and Generation unset, so a caller may use them only after
    // true.
    if (Ref.RefNumber % 2 == 0) return false;
    Number = Ref.RefNumber * factor_;
    // The old generation is dropped, which is why 7 3 R comes out as 70 0 R in the cases below.
    Generation = 0;
    return true;
  }

 private:
  int32_t factor_;
};

TEST(PDFSerialisation, MappedTextRenumbersWithoutChangingTheObject) {
  // What the copy of each text gives with its references changed in place is what the mapped
  // writing gives, and the object still writes as it was parsed.
  const TOddTimes Map(10);
  // In the long array each mapped reference takes seven characters with its space. Eleven of them
  // after the opening bracket reach 2 + 77 = 79, and the twelfth makes 86, so the line breaks
  // there. Unmapped, at six characters each, thirteen would reach exactly 80 and the break would
  // come after the fourteenth. Breaks therefore cannot be copied from the plain text.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"<< /Font << /F1 5 0 R /F2 6 0 R >> /Parent 7 3 R >>",
       "<<\n/Font <<\n/F1 50 0 R\n/F2 null\n>>\n/Parent 70 0 R\n>>\n"},
      {"[ 1 0 R 2 0 R [ 3 0 R ] << /K 9 0 R >> ]", "[ 10 0 R null [ 30 0 R ] <<\n/K 90 0 R\n>>\n]"},
      // The line breaks of a long array follow the lengths of the references as they are written.
      {"[ 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 2 0 R 2 0 R ]",
       "[ 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R 10 0 R \n10 0 R 10 0 R "
       "null null ]"},
      {"(no reference)", "(no reference)"}};
  for (const auto& [Source, Expected] : Cases) {
    TPDFStructure A;
    TPDFObject* Obj = A.ParseObject(Source);
    ASSERT_NE(Obj, nullptr) << Source;
    const std::string Before = Text(Obj);
    std::string Mapped;
    Obj->AppendMappedText(Mapped, Map);
    EXPECT_EQ(Mapped, Expected) << Source;
    EXPECT_EQ(Text(Obj), Before) << Source;
  }
  // A stream's dictionary, a reference alone, and a tree that holds itself, which the plain
  // writing refuses as well.
  TPDFStructure A;
  // NewStreamWith takes the dictionary as it is: Length stays a reference, and the data is written
  // raw although a filter is named.
  TPDFStream* S = A.NewStreamWith("xyz", A.ParseObject("<< /Length 11 0 R /Filter /FlateDecode >>")->AsDictionary());
  std::string Stream;
  S->AppendMappedText(Stream, Map);
  EXPECT_EQ(Stream, "<<\n/Length 110 0 R\n/Filter /FlateDecode\n>>\nstream\nxyz\nendstream");
  EXPECT_EQ(Text(S), "<<\n/Length 11 0 R\n/Filter /FlateDecode\n>>\nstream\nxyz\nendstream");
  std::string One;
  A.NewIndRef(3, 1)->AppendMappedText(One, Map);
  // The second call writes straight after the first with no separator, which shows that the text
  // is appended and that spacing is left to the caller.
  A.NewIndRef(4, 0)->AppendMappedText(One, Map);
  EXPECT_EQ(One, "30 0 Rnull");
  TPDFArray* Loop = A.NewArray();
  Loop->Add(Loop);
  std::string Refused;
  EXPECT_THROW(Loop->AppendMappedText(Refused, Map), platform::Exception);
}

TEST(PDFSerialisation, TextTemplateWritesWhatTheMappedTextWrites) {
  // A template gives the mapped text under every map; one whose line breaks would follow the
  // references' lengths is not made.
  const TOddTimes Short(10), Long(100000);
  const struct {
    std::string Source;
    bool Made;
  } Cases[] = {{"<< /Font << /F1 5 0 R /F2 6 0 R >> /Parent 7 3 R /W [ 1 2 3 ] >>", true},
               {"[ 1 0 R 2 0 R ]", true},
               // Short, but its longest references would pass the line's length.
               {"[ 1 0 R 2 0 R [ 3 0 R ] << /K 9 0 R >> ]", false},
               {"[ 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 2 0 R ]", false},
               {"<< /Differences [ 1 /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p /q /r /s /t /u /v /w ] >>", true},
               {"7 0 R", true},
               {"(no reference)", true}};
  for (const auto& C : Cases) {
    TPDFStructure A;
    TPDFObject* Obj = A.ParseObject(C.Source);
    ASSERT_NE(Obj, nullptr) << C.Source;
    TPDFTextTemplate T;
    // The assertion stops the test on a mismatch, so Append is reached only for a template that
    // was made.
    ASSERT_EQ(T.Make(*Obj), C.Made) << C.Source;
    if (!C.Made) continue;
    // The template is made once and appended under both maps, so it must not keep numbers from an
    // earlier map.
    for (const TPDFReferenceMap* Map :
         {static_cast<const TPDFReferenceMap*>(&Short), static_cast<const TPDFReferenceMap*>(&Long)}) {
      // Both strings start with the same character, so a writer that cleared its output instead of
      // appending would be noticed.
      std::string Expected = "x", Made = "x";
      Obj->AppendMappedText(Expected, *Map);
      T.Append(Made, *Map);
      EXPECT_EQ(Made, Expected) << C.Source;
    }
  }
  // A stream: its dictionary's references mapped, its data as it is.
  TPDFStructure A;
  TPDFStream* S = A.NewStreamWith("xyz", A.ParseObject("<< /Length 11 0 R /Filter /FlateDecode >>")->AsDictionary());
  TPDFTextTemplate T;
  ASSERT_TRUE(T.Make(*S));
  std::string Made;
  T.Append(Made, Short);
  EXPECT_EQ(Made, "<<\n/Length 110 0 R\n/Filter /FlateDecode\n>>\nstream\nxyz\nendstream");
  // A tree that holds itself has no text to make one of.
  TPDFArray* Loop = A.NewArray();
  Loop->Add(Loop);
  // T still holds the stream's template at this point. A failed Make has to drop it, or a later
  // Append would write the text of a different object.
  EXPECT_FALSE(T.Make(*Loop));
  EXPECT_FALSE(T.Made());
}

// -------------------------------------------------------------------------------- arena

TEST(PDFArena, KeyNamesAreSharedOnlyForCommonKeys) {
  TPDFStructure A;
  TPDFName* T1 = A.GetKeyName("Type");
  EXPECT_EQ(A.GetKeyName("Type"), T1);
  EXPECT_TRUE(T1->IsKeyName);
  // Rotate is not among the common keys, so each request makes a new name object. Only the key
  // flag is the same.
  TPDFName* R1 = A.GetKeyName("Rotate");
  TPDFName* R2 = A.GetKeyName("Rotate");
  EXPECT_NE(R1, R2);
  EXPECT_TRUE(R1->IsKeyName && R2->IsKeyName);
  // A value name registered first becomes the shared key.
  TPDFName* Page = A.NewName("Page");
  // GetKeyName looks for a name already registered before making one. The value name is adopted
  // and marked as a key, which also protects it from disposal from then on.
  EXPECT_EQ(A.GetKeyName("Page"), Page);
  EXPECT_TRUE(Page->IsKeyName);
  EXPECT_EQ(A.GetKeyName("page")->Text, "page");
  // Key names are compared with their case, so page is neither the common key nor the object
  // shared for it.
  EXPECT_NE(A.GetKeyName("page"), Page);
  // Common means occurring in brackets in the key list, so this odd key is common too.
  TPDFName* Odd = A.NewName("Type][Subtype");
  // With brackets put round it the key reads [Type][Subtype], which matches two neighbouring
  // entries of the list at once.
  EXPECT_EQ(A.GetKeyName("Type][Subtype"), Odd);

  int Common = 0;
  const std::string All = CommonKeyNames;
  // Each key is the text between an opening bracket and the next closing one. The search resumes
  // one character after the last opening bracket, and the counter goes up once per key.
  for (size_t At = All.find('['); At != std::string::npos; At = All.find('[', At + 1), ++Common) {
    const std::string Key = All.substr(At + 1, All.find(']', At) - At - 1);
    EXPECT_EQ(A.GetKeyName(Key), A.GetKeyName(Key)) << Key;
  }
  // The total is fixed on purpose here: adding or removing a common key means changing this number
  // too.
  EXPECT_EQ(Common, 31);

  TPDFDictionary* D1 = A.NewDictionary();
  TPDFDictionary* D2 = A.NewDictionary();
  D1->SetValue("Length", A.NewNumeric(1));
  D2->SetValue("Length", A.NewNumeric(2));
  EXPECT_EQ(D1->GetEntry(0).Key, D2->GetEntry(0).Key);
}

TEST(PDFArena, FindNameFollowsRegistrationOrderAndRenames) {
  TPDFStructure A;
  EXPECT_EQ(A.FindName("X"), nullptr);
  TPDFName* First = A.NewName("X");
  A.NewName("X");
  // Two names may carry the same text; the one registered first wins.
  EXPECT_EQ(A.FindName("X"), First);
  TPDFName* Early = A.NewName("Early");
  TPDFName* Late = A.NewName("Type");
  EXPECT_EQ(A.FindName("Type"), Late);
  // Early was registered before Late, so once renamed it takes over the text Type. The order of
  // registration decides, not the time at which the text was set, so a lookup index has to follow
  // every SetText.
  Early->SetText("Type");
  EXPECT_EQ(A.FindName("Type"), Early);
  Early->SetText("Other");
  EXPECT_EQ(A.FindName("Type"), Late);
  A.DisposeObject(Late);
  // Early is called Other by now, so after Late goes nothing carries this text.
  EXPECT_EQ(A.FindName("Type"), nullptr);
}

TEST(PDFArena, DisposalRefusesHeldObjectsAndKeyNames) {
  TPDFStructure A;
  TPDFNumeric* Held = A.NewNumeric(1);
  TPDFArray* Arr = A.NewArrayOf({Held});
  const int32_t Count = A.GetObjectCount();
  // Disposal of a held object is refused without an error. Callers can tell only from the object
  // count, which is 2 here for the number and its array.
  A.DisposeObject(Held);
  EXPECT_EQ(A.GetObjectCount(), Count);
  EXPECT_EQ(Arr->GetItem(0), Held);

  TPDFName* Key = A.GetKeyName("Rotate");
  // A key name is refused even though no dictionary holds this one, so the count stays one above
  // the start.
  A.DisposeObject(Key);
  EXPECT_EQ(A.GetObjectCount(), Count + 1);

  TPDFNumeric* Free = A.NewNumeric(2);
  A.DisposeObject(Free);
  EXPECT_EQ(A.GetObjectCount(), Count + 1);

  // An object that contains itself holds itself.
  TPDFArray* Self = A.NewArray();
  Self->Add(Self);
  A.DisposeObject(Self);
  EXPECT_EQ(A.GetObjectCount(), Count + 2);

  // Objects of another arena and unregistered ones are left alone.
  TPDFStructure Other;
  TPDFNumeric* Foreign = Other.NewNumeric(3);
  A.DisposeObject(Foreign);
  EXPECT_EQ(Other.GetObjectCount(), 1);
  // This number lives on the stack and was never registered. Freeing it would delete memory that
  // did not come from the heap, so the arena must check membership first.
  TPDFNumeric Loose(&A);
  A.DisposeObject(&Loose);
  A.DisposeObject(nullptr);
  TPDFStructure Empty;
  Empty.DisposeObject(Foreign);
}

TEST(PDFArena, ReleasedContainersKeepTheirChildrenRegistered) {
  TPDFStructure A;
  TPDFNumeric* N = A.NewNumeric(1);
  TPDFDictionary* D = A.NewDictionary();
  D->SetValue("K", N);
  const int32_t Count = A.GetObjectCount();  // number, dictionary, key
  // Only the dictionary goes. The number and the key name remain registered, so the count drops
  // from 3 to 2. The pointer D must not be used after this.
  D->Release();
  EXPECT_EQ(A.GetObjectCount(), Count - 1);
  // Nothing holds the number any more, so now it can go.
  EXPECT_EQ(N->Value, 1);
  // The release has to end the dictionary's hold on the number, otherwise this disposal would be
  // refused as in the test above.
  A.DisposeObject(N);
  EXPECT_EQ(A.GetObjectCount(), Count - 2);
}

TEST(PDFArena, StreamReleaseAndSetDict) {
  TPDFStructure A;
  TPDFStream* S = A.NewStream("abc", false);
  TPDFArray* Holder = A.NewArrayOf({S});
  TPDFDictionary* Dict = S->Dict;
  const int32_t Count = A.GetObjectCount();
  S->Release();  // held by the array: neither the stream nor its dictionary goes
  EXPECT_EQ(A.GetObjectCount(), Count);
  EXPECT_EQ(S->Dict.get(), Dict);
  EXPECT_EQ(Text(S), "<<\n/Length 3\n>>\nstream\nabc\nendstream");
  A.DisposeObject(Dict);  // a stream's own dictionary is in use
  EXPECT_EQ(A.GetObjectCount(), Count);

  // Removing the stream from the array ends the hold that blocked the first Release. After the
  // next line S and Dict point to freed objects and are not used again.
  Holder->Delete(0);
  S->Release();  // stream and dictionary go; the Length number stays registered
  EXPECT_EQ(A.GetObjectCount(), Count - 2);

  TPDFStream* S2 = A.NewStream("x", false);
  TPDFDictionary* New = A.NewDictionary();
  const int32_t Before = A.GetObjectCount();
  S2->SetDict(New);  // the old dictionary is not held by anything else
  EXPECT_EQ(A.GetObjectCount(), Before - 1);
  // Passing the current dictionary must be recognised. Freeing the old one without that check
  // would destroy the one the stream is about to keep.
  S2->SetDict(New);  // same dictionary: nothing is freed
  EXPECT_EQ(A.GetObjectCount(), Before - 1);
  EXPECT_EQ(S2->Dict.get(), New);
  TPDFDictionary* Shared = A.NewDictionary();
  TPDFArray* Keeper = A.NewArrayOf({Shared});
  S2->SetDict(Shared);             // New is freed here: nothing else holds it
  S2->SetDict(A.NewDictionary());  // Shared is still held by Keeper
  // Reading the object through both the array and the pointer shows that it outlived its
  // replacement in the stream.
  EXPECT_EQ(Keeper->GetItem(0), Shared);
  EXPECT_EQ(Shared->Kind, 'D');
}

TEST(PDFArena, DisposalsAndLookupsStayCheapOnLargeArenas) {
  TPDFStructure A;
  // No time is measured; a slow arena shows up as a test that hardly ends. Searching the whole
  // list for each of the 100000 disposals below could take in the order of 10^10 steps.
  const int N = 200000;
  std::vector<TPDFNumeric*> Numbers;
  Numbers.reserve(N);
  for (int I = 0; I < N; ++I) Numbers.push_back(A.NewNumeric(I));
  TPDFName* Key = A.GetKeyName("Type");
  for (int I = 0; I < N; I += 2) A.DisposeObject(Numbers[I]);
  for (int I = 0; I < N; ++I) EXPECT_EQ(A.GetKeyName("Type"), Key);
  // Half the numbers and the one key name remain: 100001 objects.
  EXPECT_EQ(A.GetObjectCount(), N / 2 + 1);
  // Registration order is kept for the survivors.
  EXPECT_EQ(A.GetObject(0), Numbers[1]);
  // The odd numbers fill indexes 0 to 99999, so the last of them sits at N / 2 - 1 and the key,
  // registered after all the numbers, directly behind it. Indexes outside the list give null.
  EXPECT_EQ(A.GetObject(N / 2 - 1), Numbers[N - 1]);
  EXPECT_EQ(A.GetObject(N / 2), Key);
  EXPECT_EQ(A.GetObject(N / 2 + 1), nullptr);
  EXPECT_EQ(A.GetObject(-1), nullptr);
  for (int I = 1; I < N; I += 2) A.DisposeObject(Numbers[I]);
  EXPECT_EQ(A.GetObjectCount(), 1);

  // A dictionary with many keys is built and searched in linear time.
  TPDFDictionary* D = A.NewDictionary();
  for (int I = 0; I < 100000; ++I) D->PutEntry(A.NewName("K" + std::to_string(I)), A.NewNumeric(I));
  EXPECT_EQ(D->GetCount(), 100000);
  EXPECT_EQ(D->GetIntegerValue("K99999", -1), 99999);
  EXPECT_EQ(D->IndexOfKey("K5"), 5);
  // Removal closes the gap: K6 moves from position 6 to 5, and so do all later entries by one. An
  // index of positions has to be corrected to match.
  D->RemoveKey("K5");
  EXPECT_EQ(D->IndexOfKey("K5"), -1);
  EXPECT_EQ(D->IndexOfKey("K6"), 5);
  // The key object is new but its text is already present, so the value is replaced in place and
  // the count stays at 99999.
  D->PutEntry(A.NewName("K6"), A.NewNumeric(-6));
  EXPECT_EQ(D->GetCount(), 99999);
  EXPECT_EQ(D->GetIntegerValue("K6", 0), -6);
  // Renaming a key through its name object bypasses the dictionary, yet the lookup must find the
  // new text at the same position. The next line checks that its neighbour is still found at 8.
  TPDFName* Renamed = D->GetEntry(7).Key;
  Renamed->SetText("Renamed");
  EXPECT_EQ(D->IndexOfKey("Renamed"), 7);
  EXPECT_EQ(D->IndexOfKey(D->GetEntry(8).Key->Text), 8);
}

TEST(PDFArena, ClearFreesEverythingAndRestoresDefaults) {
  TPDFStructure A;
  A.LineBreaks = false;
  A.Decimals = 2;
  A.NewArrayOf({A.NewNumeric(1), A.NewName("x")});
  TPDFName* T = A.GetKeyName("Type");
  // Every object made so far is gone after this, so T is a dangling pointer from here on.
  A.Clear();
  EXPECT_EQ(A.GetObjectCount(), 0);
  EXPECT_TRUE(A.LineBreaks);
  EXPECT_EQ(A.Decimals, 4);
  // The arena must also forget its shared key names, or this would return a freed object. A count
  // of 1 shows that a new one was registered.
  TPDFName* T2 = A.GetKeyName("Type");
  EXPECT_EQ(A.GetObjectCount(), 1);
  (void)T;
  (void)T2;
}

// ------------------------------------------------------------------------------- arrays

TEST(PDFArrays, DeleteLeavesAReservedSlotThatAddReuses) {
  TPDFStructure A;
  TPDFArray* Arr = A.NewArrayOf({A.NewNumeric(1)});
  // Items keeps its length and the freed place is counted in ReservedSlots. The number of real
  // items is the length of Items less the reserved slots, so code reading Items directly must
  // leave out the tail.
  Arr->Delete(0);
  EXPECT_EQ(Arr->GetCount(), 0);
  EXPECT_EQ(Arr->ReservedSlots, 1);
  EXPECT_EQ(Arr->Items.size(), 1u);
  Arr->Add(A.NewNumeric(2));
  EXPECT_EQ(Arr->Items.size(), 1u);
  EXPECT_EQ(Arr->GetCount(), 1);
  EXPECT_EQ(Text(Arr), "[ 2 ]");

  // Positions out of range are ignored by Delete and SetItem. SetItem does not extend the array
  // either: index 1 is just past the single item.
  Arr->Delete(5);
  Arr->Delete(-1);
  Arr->SetItem(1, A.NewNull());
  EXPECT_EQ(Text(Arr), "[ 2 ]");
  Arr->SetItem(0, A.NewNull());
  EXPECT_EQ(Text(Arr), "[ null ]");
  EXPECT_EQ(Arr->GetItem(1), nullptr);

  // The argument is the number of free slots wanted, not a total length: one item and three slots
  // make four. The smaller request that follows does not shrink anything.
  Arr->Reserve(3);
  EXPECT_EQ(Arr->ReservedSlots, 3);
  EXPECT_EQ(Arr->Items.size(), 4u);
  Arr->Reserve(2);
  EXPECT_EQ(Arr->Items.size(), 4u);
  EXPECT_EQ(Arr->GetCount(), 1);
}

TEST(PDFArrays, QueriesAndRenumber) {
  TPDFStructure A;
  // An empty array counts as all numeric, so callers that need values must check the count too.
  EXPECT_TRUE(A.NewArray()->IsAllNumeric());
  EXPECT_TRUE(A.NewIntegerArray({1, 2})->IsAllNumeric());
  EXPECT_FALSE(A.NewArrayOf({A.NewNumeric(1), A.NewNull()})->IsAllNumeric());

  TPDFArray* Refs = A.NewArrayOf({A.NewIndRef(1, 0), A.NewIndRef(2, 0)});
  EXPECT_TRUE(Refs->ContainsText("2 0 R"));
  EXPECT_FALSE(Refs->ContainsText("3 0 R"));
  // Equality goes by content: the reference passed in is a new object, yet it matches the second
  // item.
  EXPECT_EQ(Refs->IndexOfEqual(A.NewIndRef(2, 0)), 1);
  EXPECT_EQ(Refs->IndexOfEqual(A.NewNull()), -1);
  Refs->Renumber(10);
  EXPECT_EQ(Text(Refs), "[ 11 0 R 12 0 R ]");
  EXPECT_TRUE(Refs->Modified);
}

// ---------------------------------------------------------------------------- dictionaries

TEST(PDFDictionaries, EntriesLookupsAndRemoval) {
  TPDFStructure A;
  A.LineBreaks = false;
  TPDFDictionary* D = A.NewDictionary();
  D->SetValue("Type", A.NewName("Page"));
  D->SetValue("Count", A.NewNumeric(3.6));
  D->SetValue("Title", A.NewString("abc", false));
  D->SetValue("Box", A.NewIntegerArray({0, 0, 1, 2}));
  EXPECT_EQ(D->GetTypeName(), "Page");
  // The value 3.6 is rounded, not cut off. A missing key or a value that is not a number gives the
  // default passed in.
  EXPECT_EQ(D->GetIntegerValue("Count", -1), 4);
  EXPECT_EQ(D->GetIntegerValue("Type", -1), -1);
  EXPECT_EQ(D->GetIntegerValue("Missing", 7), 7);
  EXPECT_EQ(D->GetTextValue("Type"), "Page");
  EXPECT_EQ(D->GetTextValue("Title"), "abc");
  EXPECT_EQ(D->GetTextValue("Box"), "[ 0 0 1 2 ]");
  // Names and strings give their text and an array its written form, but a number gives an empty
  // string, so numbers have to be read with GetIntegerValue.
  EXPECT_EQ(D->GetTextValue("Count"), "");
  EXPECT_EQ(D->GetValue("type"), nullptr);
  // An index out of range gives an entry with null key and null value, so callers must test the
  // fields before using them.
  EXPECT_EQ(D->GetEntry(9).Key, nullptr);
  EXPECT_EQ(D->GetEntry(-1).Value, nullptr);

  D->SetValue("Count", A.NewNumeric(5));  // replaces in place
  EXPECT_EQ(D->GetCount(), 4);
  EXPECT_EQ(D->IndexOfKey("Count"), 1);
  // Only a direct self-reference is shown refused here; a cycle through a second dictionary can
  // still be built, as a later test does.
  D->SetValue("Self", D);  // refused
  EXPECT_EQ(D->GetCount(), 4);
  EXPECT_EQ(D->IndexOfKey("Self"), -1);

  TPDFObject* Title = D->GetValue("Title");
  D->RemoveKey("Title");
  EXPECT_EQ(D->GetCount(), 3);
  EXPECT_EQ(Title->Kind, 's');  // still registered and usable
  D->DeleteKey("Box");
  D->DeleteKey("Absent");
  EXPECT_EQ(D->GetCount(), 2);
  EXPECT_EQ(Text(D), "<<\n/Type /Page\n/Count 5\n>>\n");
  D->ClearEntries();
  EXPECT_EQ(D->GetCount(), 0);
  EXPECT_EQ(Text(D), "<< >>\n");
}

TEST(PDFDictionaries, ReferencesResolveThroughTheArenaEvent) {
  TPDFStructure A;
  TPDFDictionary* Target = A.NewDictionary();
  Target->SetValue("Type", A.NewName("Font"));
  TPDFNumeric* Seven = A.NewNumeric(7);
  // Target and Seven are captured by reference and live as long as this test's arena. Every number
  // other than 1 and 2 is left unresolved.
  A.OnResolve = [&](TPDFIndRef* Ref) -> TPDFObject* {
    return Ref->RefNumber == 1 ? static_cast<TPDFObject*>(Target) : Ref->RefNumber == 2 ? Seven : nullptr;
  };
  TPDFDictionary* D = A.NewDictionary();
  D->SetValue("F", A.NewIndRef(1, 0));
  D->SetValue("N", A.NewIndRef(2, 0));
  D->SetValue("X", A.NewIndRef(3, 0));
  // GetValue hands back the reference itself unless the second argument asks for resolution, while
  // GetIntegerValue follows it on its own.
  EXPECT_EQ(D->GetValue("F")->Kind, 'I');
  EXPECT_EQ(D->GetValue("F", true), Target);
  EXPECT_EQ(D->GetValue("X", true), nullptr);
  EXPECT_EQ(D->GetIntegerValue("N", 0), 7);
  EXPECT_EQ(D->GetTextValue("X"), "");
  TPDFStructure Lone;
  // An arena with no handler set resolves nothing and gives null instead of failing.
  EXPECT_EQ(Lone.NewIndRef(1, 0)->Resolve(), nullptr);
}

TEST(PDFDictionaries, AssignFromTheSameAndAnotherArena) {
  TPDFStructure A, B;
  TPDFDictionary* Src = A.NewDictionary();
  Src->SetValue("K", A.NewNumeric(1));
  TPDFDictionary* Same = A.NewDictionary();
  Same->Assign(Src);
  // Within one arena the values are shared, not copied, so a change to such a value shows in both
  // dictionaries.
  EXPECT_EQ(Same->GetValue("K"), Src->GetValue("K"));
  EXPECT_TRUE(Same->Modified);
  TPDFDictionary* Other = B.NewDictionary();
  Other->SetValue("Old", B.NewNull());
  Other->Assign(Src);
  EXPECT_EQ(Other->GetCount(), 1);
  // Across arenas the value is copied and belongs to the target's arena. Sharing it would leave a
  // dangling pointer once the source arena was cleared. Entries held before the call are dropped.
  EXPECT_EQ(Other->GetValue("K")->Owner, &B);
  EXPECT_EQ(Text(Other), "<<\n/K 1\n>>\n");
}

TEST(PDFDictionaries, RenumberAndContains) {
  TPDFStructure A;
  TPDFDictionary* D = A.NewDictionary();
  TPDFIndRef* R = A.NewIndRef(4, 0);
  D->SetValue("P", R);
  D->SetValue("Kids", A.NewArrayOf({A.NewIndRef(5, 0)}));
  // The offset reaches references nested in arrays as well: 4 becomes 104 and 5 becomes 105.
  D->Renumber(100);
  EXPECT_EQ(Text(D), "<<\n/P 104 0 R\n/Kids [ 105 0 R ]\n>>\n");
  EXPECT_TRUE(D->Contains(R));
  EXPECT_TRUE(D->Contains(D->GetEntry(0).Key));
  EXPECT_FALSE(D->Contains(A.NewNull()));
  TPDFStream* S = A.NewStreamWith("", D);
  EXPECT_TRUE(S->Contains(R));
  // A stream searches the content of its dictionary but does not report the dictionary itself as
  // contained.
  EXPECT_FALSE(S->Contains(D));
}

TEST(PDFDictionaries, SelfContainingTreesDoNotRecurseForever) {
  TPDFStructure A;
  TPDFDictionary* D1 = A.NewDictionary();
  TPDFDictionary* D2 = A.NewDictionary();
  D1->SetValue("A", D2);
  D2->SetValue("B", D1);
  // Writing D1 enters D2, which meets D1 again while it is still being written. That entry is
  // replaced inside D2, so D1 itself completes without an exception.
  EXPECT_EQ(Text(D1), "<<\n/A <<\n% bug \n>>\n>>\n");
  // Both flags are cleared so that IsModified cannot stop early on a raised one and has to follow
  // the cycle round.
  D1->SetModified(false);
  D2->SetModified(false);
  EXPECT_FALSE(D1->IsModified());
  D1->Renumber(1);
  TPDFArray* Arr = A.NewArray();
  Arr->Add(Arr);
  // An array has no replacement for an item that cannot be written, so here the exception reaches
  // the caller.
  EXPECT_THROW(Text(Arr), platform::Exception);
  Arr->SetModified(false);
  EXPECT_FALSE(Arr->IsModified());
  Arr->Renumber(3);

  // Very deep trees built by code are refused by the writer instead of exhausting the stack.
  TPDFArray* Deep = A.NewArray();
  TPDFArray* Inner = Deep;
  for (int I = 0; I < 20000; ++I) {
    TPDFArray* Next = A.NewArray();
    Inner->Add(Next);
    Inner = Next;
  }
  EXPECT_THROW(Text(Deep), platform::Exception);
  Deep->SetModified(false);
  // The result does not matter: for this call and the next, returning at all from 20000 levels is
  // the check.
  Deep->IsModified();
  Deep->Renumber(1);
}

// --------------------------------------------------------------------------------- streams

TEST(PDFStreams, ContentLengthAndCompression) {
  TPDFStructure A;
  TPDFStream* S = A.NewStream("hello hello hello", true);
  EXPECT_EQ(S->Dict->GetTextValue("Filter"), "FlateDecode");
  EXPECT_EQ(S->Dict->GetIntegerValue("Length", -1), static_cast<int32_t>(S->Data.size()));
  // Decompressing with the codec directly checks the stored bytes; GetDecodedData below checks the
  // stream's own path by way of the Filter entry.
  EXPECT_EQ(pdfbase::FlateDecompress(S->Data), "hello hello hello");
  std::string Decoded;
  S->GetDecodedData(Decoded);
  EXPECT_EQ(Decoded, "hello hello hello");
  S->SetContent("plain", false);
  // Storing plain content must remove the old filter, or readers would try to decompress it.
  EXPECT_EQ(S->Dict->GetValue("Filter"), nullptr);
  EXPECT_EQ(S->Dict->GetIntegerValue("Length", -1), 5);
  // A Length held as a reference is replaced by a direct number when the data changes; keeping it
  // would leave the length of the new data unrecorded.
  S->Dict->SetValue("Length", A.NewIndRef(9, 0));
  S->SetData("four");
  EXPECT_EQ(S->Dict->GetIntegerValue("Length", -1), 4);
  TPDFStream* Empty = A.NewStream("", true);
  // Empty content stays empty even when compression is asked for, although a compressed empty
  // input would normally take a few bytes.
  EXPECT_EQ(Empty->Dict->GetIntegerValue("Length", -1), 0);
  TPDFDictionary* D = A.NewDictionary();
  TPDFStream* With = A.NewStreamWith("raw", D);
  EXPECT_EQ(With->Dict.get(), D);
  // The dictionary passed in gets no Length entry, so the caller supplies it where it is needed.
  EXPECT_EQ(D->GetCount(), 0);
  EXPECT_EQ(With->Attachment, nullptr);
}

TEST(PDFStrings, WideTexts) {
  TPDFStructure A;
  TPDFString* S = A.NewStringW(u"R\u00e9sum\u00e9");
  // Characters that fit are stored one byte each, so the accented letter becomes the single byte
  // E9.
  EXPECT_EQ(S->Value, "R\xE9sum\xE9");
  EXPECT_EQ(S->Hex, 0);
  EXPECT_EQ(S->GetWideValue(), u"R\u00e9sum\u00e9");
  // Hex is raised first so that its reset by SetWideValue can be seen.
  S->Hex = 1;
  S->SetWideValue(u"\u03a9");
  // Omega does not fit the one-byte form, so the text switches to big-endian UTF-16 with the mark
  // FE FF in front: U+03A9 gives 03 A9.
  EXPECT_EQ(S->Value, "\xFE\xFF\x03\xA9");
  EXPECT_EQ(S->Hex, 0);
  EXPECT_EQ(S->GetWideValue(), u"\u03a9");
}

// -------------------------------------------------------------------------------- rectangle

TEST(PDFRectangleView, OrdersCornersAndRejectsOtherShapes) {
  TPDFStructure A;
  // The corners are given in reverse. The view sorts each axis, so width and height come out
  // positive.
  TPDFRectangle R(A.NewIntegerArray({612, 792, 0, 0}));
  ASSERT_TRUE(R.IsValid());
  EXPECT_EQ(R.GetLeft(), 0);
  EXPECT_EQ(R.GetBottom(), 0);
  EXPECT_EQ(R.GetRight(), 612);
  EXPECT_EQ(R.GetTop(), 792);
  EXPECT_EQ(R.GetWidth(), 612);
  EXPECT_EQ(R.GetHeight(), 792);
  const double Expected[] = {0, 792, 612, 792, 612, 0, 0};
  for (int I = 0; I < 7; ++I) EXPECT_EQ(R.GetValue(I), Expected[I]) << I;
  // Index 130 gives the same 612 as index 2.
  EXPECT_EQ(R.GetValue(128 + 2), 612);
  TPDFArray* Live = A.NewIntegerArray({0, 0, 10, 10});
  TPDFRectangle L(Live);
  // The view keeps the array and not a copy of its numbers, so the width follows the change from
  // 10 to 20.
  static_cast<TPDFNumeric*>(Live->GetItem(2))->SetValue(20);
  EXPECT_EQ(L.GetWidth(), 20);

  TPDFRectangle Three(A.NewIntegerArray({1, 2, 3}));
  EXPECT_FALSE(Three.IsValid());
  EXPECT_EQ(Three.GetWidth(), 0);
  // With a wrong number of items the source is dropped, and the measures read 0.
  EXPECT_EQ(Three.Source, nullptr);
  // Four items are not enough: each must be a number, and a null object in last place is rejected.
  TPDFRectangle Mixed(A.NewArrayOf({A.NewNumeric(1), A.NewNumeric(1), A.NewNumeric(1), A.NewNull()}));
  EXPECT_FALSE(Mixed.IsValid());
  TPDFRectangle None(nullptr);
  EXPECT_FALSE(None.IsValid());
  EXPECT_EQ(None.GetValue(0), 0);
}

}  // namespace
}  // namespace engine
