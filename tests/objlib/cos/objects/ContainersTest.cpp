/*
 * Checks strings, dictionaries, arrays and streams as PDF objects: how they hold values, look up
 * through references, copy themselves and get written. Most writing tests parse a small document
 * text, make its objects known with Locate, fetch a root and call WriteTo, which follows
 * references and fills a new cross-reference table. The output text is compared byte for byte, so
 * numbering, object order and spacing are all fixed by these tests. The last tests turn on the
 * test document's XOR encryption.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/StreamObject.h"
#include "tests/objlib/cos/CosTestDocument.h"

namespace objlib {
namespace {

using test::TCosTestDocument;
using test::TOutput;

TEST(Containers, LiteralStringsEscapeAndStayUnchanged) {
  TOutput O;
  TvnPDString S("a(b)c\\\r", false);
  // Written twice so that escaping which altered the held string would show up as doubled
  // backslashes in the second copy.
  S.WriteTo(&O.Stream, false, &O.XRef);
  S.WriteTo(&O.Stream, false, &O.XRef);
  TvnPDString("", false).WriteTo(&O.Stream, false, &O.XRef);
  TvnPDString("", true).WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "(a\\(b\\)c\\\\\\r)(a\\(b\\)c\\\\\\r)()<>");
  EXPECT_EQ(S.GetRawValue(), "a(b)c\\\r");
}

struct THexCase {
  const char* Digits;
  std::string Bytes;
};

class HexStringValues : public ::testing::TestWithParam<THexCase> {};

TEST_P(HexStringValues, Decoded) { EXPECT_EQ(TvnPDString(GetParam().Digits, true).GetValue(), GetParam().Bytes); }

// An odd digit count is padded with a zero, so 486 gives 0x48 0x60. After the mark FEFF the digits
// are UTF-16 units turned into single bytes: 20AC, the euro sign, becomes 0x80. 4G gives one zero
// byte, which needs the explicit length because a plain literal would compare as empty.
INSTANTIATE_TEST_SUITE_P(All, HexStringValues,
                         ::testing::Values(THexCase{"48656C6C6F", "Hello"}, THexCase{"486", "\x48\x60"},
                                           THexCase{"FEFF00480069", "Hi"}, THexCase{"feff20AC", "\x80"},
                                           THexCase{"4G", std::string(1, '\0')}, THexCase{"", ""}));

TEST(Containers, UnicodeStrings) {
  auto S = TvnPDString::CreateUnicode("Ab");
  // Held as hex digits: the byte order mark FEFF, then 0041 for A and 0062 for b.
  EXPECT_EQ(S->GetRawValue(), "FEFF00410062");
  EXPECT_TRUE(S->IsHex());
}

TEST(Containers, DuplicateKeysBeforeAndAfterTheFirstLookup) {
  TvnPDDictionary D(nullptr);
  D.Add("Type", std::make_unique<TvnPDInteger>(1));
  // Before the first lookup a repeated key is simply appended, so the count is 2. Once a lookup
  // has been made, Add turns down a key already present, whatever its case.
  D.Add("Type", std::make_unique<TvnPDInteger>(2));
  EXPECT_EQ(D.GetCount(), 2);
  EXPECT_NE(D.Lookup("Type"), nullptr);
  EXPECT_FALSE(D.Add("type", std::make_unique<TvnPDInteger>(3)));  // refused and freed
  EXPECT_EQ(D.GetCount(), 2);
  // Setting a value replaces both entries of the repeated key, which brings the count from 2 down
  // to 1.
  D.SetValue("TYPE", std::make_unique<TvnPDInteger>(4));
  EXPECT_EQ(static_cast<TvnPDInteger*>(D.Lookup("Type"))->GetValue(), 4);
  EXPECT_EQ(D.GetCount(), 1);
  EXPECT_EQ(D.GetKey(-1), "");
  EXPECT_EQ(D.GetRawAt(5), nullptr);
}

TEST(Containers, LookupsResolveThroughTheDocument) {
  TCosTestDocument Doc("5 0 obj 42 endobj");
  // Object 5 is made known to the document while 6 is not, so reference B leads nowhere: Lookup
  // gives nullptr, but LookupCopy gives a null object the caller can use without a check.
  Doc.Locate(5);
  TvnPDDictionary D(&Doc);
  D.Add("A", std::make_unique<TvnPDIndirectRef>(5, 0));
  D.Add("B", std::make_unique<TvnPDIndirectRef>(6, 0));
  ASSERT_NE(D.Lookup("A"), nullptr);
  EXPECT_EQ(static_cast<TvnPDInteger*>(D.Lookup("A"))->GetValue(), 42);
  EXPECT_TRUE(D.LookupRaw("A")->IsRef());
  EXPECT_EQ(D.Lookup("B"), nullptr);
  EXPECT_TRUE(D.LookupCopy("B")->IsNull());
}

TEST(Containers, ArrayBoundsAndSharedClones) {
  TvnPDArray A(nullptr);
  A.Add(std::make_unique<TvnPDInteger>(1));
  EXPECT_EQ(A.Get(-1), nullptr);
  EXPECT_EQ(A.Get(1), nullptr);
  // Cleared first because Add may have set it; the flag seen below then comes from Delete alone.
  // Index 1 is out of range, so nothing is removed, yet the array still counts as modified.
  A.Modified = false;
  A.Delete(1);
  EXPECT_TRUE(A.Modified);
  EXPECT_EQ(A.GetCount(), 1);
  // An array clone shares the element list: the item added afterwards shows up in it too, giving
  // 2.
  TvnPDObjectPtr Clone = A.Clone();
  A.Add(std::make_unique<TvnPDInteger>(2));
  EXPECT_EQ(static_cast<TvnPDArray&>(*Clone).GetCount(), 2);

  TvnPDDictionary D(nullptr);
  D.Add("K", std::make_unique<TvnPDInteger>(1));
  // A dictionary clone has a list of its own, so the key added afterwards stays out of it.
  TvnPDObjectPtr DC = D.Clone();
  D.Add("L", std::make_unique<TvnPDInteger>(2));
  EXPECT_EQ(static_cast<TvnPDDictionary&>(*DC).GetCount(), 1);
}

TEST(Containers, AssignCopiesParserKindsAsNulls) {
  TvnPDArray Source(nullptr);
  Source.Add(std::make_unique<TvnPDCommand>("obj"));
  Source.Add(std::make_unique<TvnPDError>());
  Source.Add(std::make_unique<TvnPDEOF>());
  Source.Add(std::make_unique<TvnPDName>("N"));
  Source.Add(std::make_unique<TvnPDIndirectRef>(3, 1));
  TvnPDArray Copy(nullptr);
  Copy.Assign(Source);
  ASSERT_EQ(Copy.GetCount(), 5);
  // Commands, errors and end marks keep their place as nulls, so the later items don't shift to
  // other indexes.
  for (int I = 0; I < 3; ++I) EXPECT_TRUE(Copy.GetRaw(I)->IsNull()) << I;
  EXPECT_TRUE(Copy.GetRaw(3)->IsNameOf("N"));
  EXPECT_EQ(Copy.GetRaw(4)->ObjNum, 3);
  // The copy holds a new object, not a second pointer to the one the source owns.
  EXPECT_NE(Copy.GetRaw(3), Source.GetRaw(3));
}

// Each kind a container holds is copied as a new object of its own kind, made for the copying
// container's document.
TEST(Containers, AssignCopiesEachKindAsItsOwnKind) {
  TCosTestDocument Doc("");
  TvnPDArray Source(nullptr);
  Source.Add(std::make_unique<TvnPDBoolean>(true));
  Source.Add(std::make_unique<TvnPDInteger>(-7));
  Source.Add(std::make_unique<TvnPDReal>(0.5));
  Source.Add(std::make_unique<TvnPDString>("4142", true));
  Source.Add(std::make_unique<TvnPDNull>());
  auto Inner = std::make_unique<TvnPDArray>(nullptr);
  Inner->Add(std::make_unique<TvnPDInteger>(1));
  Source.Add(std::move(Inner));
  auto Dict = std::make_unique<TvnPDDictionary>(nullptr);
  Dict->Add("K", std::make_unique<TvnPDName>("V"));
  Source.Add(std::move(Dict));
  auto StreamDict = std::make_shared<TvnPDDictionary>(nullptr);
  StreamDict->Add("Length", std::make_unique<TvnPDInteger>(2));
  auto* Data = new TvnMemoryStream;
  Data->WriteString("xy");
  // Rewinds the data after writing so that it is read from its first byte.
  Data->Reset();
  // Adopt takes over the count the new stream was created with, so Data must not be released here
  // as well.
  Source.Add(TvnPDStream::CreateDirect(TvnStreamRef::Adopt(Data), StreamDict));
  TvnPDArray Copy(&Doc);
  Copy.Assign(Source);
  // Stops the test on a mismatch, because the loop and the casts below index into Copy by
  // position.
  ASSERT_EQ(Copy.GetCount(), Source.GetCount());
  for (int32_t I = 0; I < Source.GetCount(); ++I) {
    EXPECT_EQ(Copy.GetRaw(I)->GetObjectKind(), Source.GetRaw(I)->GetObjectKind()) << I;
    EXPECT_NE(Copy.GetRaw(I), Source.GetRaw(I)) << I;
  }
  EXPECT_TRUE(static_cast<TvnPDBoolean*>(Copy.GetRaw(0))->GetValue());
  EXPECT_EQ(static_cast<TvnPDInteger*>(Copy.GetRaw(1))->GetValue(), -7);
  EXPECT_EQ(static_cast<TvnPDReal*>(Copy.GetRaw(2))->GetValue(), 0.5);
  EXPECT_EQ(static_cast<TvnPDString*>(Copy.GetRaw(3))->GetValue(), "AB");
  EXPECT_EQ(static_cast<TvnPDArray*>(Copy.GetRaw(5))->GetDoc(), &Doc);
  auto* D = static_cast<TvnPDDictionary*>(Copy.GetRaw(6));
  EXPECT_EQ(D->GetDoc(), &Doc);
  EXPECT_TRUE(D->LookupRaw("K")->IsNameOf("V"));
  auto* S = static_cast<TvnPDStream*>(Copy.GetRaw(7));
  // The stream's dictionary is held by a shared pointer, so copying the pointer alone would leave
  // both streams changing one dictionary.
  EXPECT_NE(S->GetDict(), StreamDict.get());
  EXPECT_EQ(S->GetDict()->GetDoc(), &Doc);
  EXPECT_EQ(S->ReadRawBytes(), "xy");
}

TEST(Containers, DirectContainersWriteWithSpaces) {
  TOutput O;
  TvnPDDictionary D(nullptr);
  D.Add("Type", std::make_unique<TvnPDName>("Page"));
  D.Add("Parent", std::make_unique<TvnPDIndirectRef>(3, 0));
  auto Box = std::make_unique<TvnPDArray>(nullptr);
  for (int V : {0, 0, 612, 792}) Box->Add(std::make_unique<TvnPDInteger>(V));
  D.Add("MediaBox", std::move(Box));
  // An array writes a space after its opening bracket and after each item; a dictionary writes one
  // after each entry but none after the opening marks. Other tests here compare against the same
  // spacing.
  D.WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "<</Type /Page /Parent 3 0 R /MediaBox [ 0 0 612 792 ] >>");
}

TEST(Containers, ReferencedObjectsAreWrittenFirstWithTheirNewNumbers) {
  // Catalog 1 -> Pages 2 -> Page 3 (Parent 2, Contents 4).
  TCosTestDocument Doc(
      "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
      "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
      "3 0 obj <</Type /Page /Parent 2 0 R /Contents 4 0 R>> endobj\n"
      "4 0 obj <</Length 2>> stream\nq\n\nendstream endobj\n");
  for (int N = 1; N <= 4; ++N) Doc.Locate(N);
  TOutput O;
  // An object takes its number when the walk reaches it but is written after what it refers to:
  // numbers run 1 to 4 going down, output runs 4 to 1 coming back. Page 3 refers back to 2, which
  // already has its number, so the cycle ends there.
  Doc.FetchObject(1)->WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.XRef.GetSize(), 4);
  EXPECT_EQ(O.Text(),
            "4 0 obj\r\n<</Length 2 >>\r\nstream\r\nq\n\r\nendstream\r\nendobj\r\n"
            "3 0 obj\r\n<</Type /Page /Parent 2 0 R /Contents 4 0 R >>\r\nendobj\r\n"
            "2 0 obj\r\n<</Type /Pages /Kids [ 3 0 R ] /Count 1 >>\r\nendobj\r\n"
            "1 0 obj\r\n<</Type /Catalog /Pages 2 0 R >>\r\nendobj\r\n");
  const TvnPDXRef::TRow* Row = O.XRef.GetEntry(1);
  ASSERT_NE(Row, nullptr);
  // The row's offset must land exactly on the object's header, since a reader jumps to it.
  EXPECT_EQ(O.Text().substr(static_cast<size_t>(Row->Offset), 7), "1 0 obj");
}

TEST(Containers, UnchangedObjectsGiveTheirNumbersBack) {
  TCosTestDocument Doc("1 0 obj <</A 2 0 R>> endobj 2 0 obj [1 2] endobj");
  Doc.Locate(1);
  Doc.Locate(2);
  TOutput O;
  // New numbers would start at 11. The walk needs numbers before it knows whether anything
  // changed, so afterwards the table must be back at 10 and the root at 1.
  O.XRef.SetSize(10);
  TvnPDBaseObject* Root = Doc.FetchObject(1);
  EXPECT_EQ(Root->WriteTo(&O.Stream, true, &O.XRef), 0);
  EXPECT_EQ(O.XRef.GetSize(), 10);
  EXPECT_EQ(O.Text(), "");
  EXPECT_EQ(Root->ObjNum, 1);
}

TEST(Containers, ChangedReferencedObjectMarksTheReferrer) {
  TCosTestDocument Doc("1 0 obj <</A 2 0 R>> endobj 2 0 obj [1 2] endobj");
  Doc.Locate(1);
  Doc.Locate(2);
  TOutput O;
  O.XRef.SetSize(10);
  // Adding the item marks the array as modified. The dictionary itself is untouched, but it must
  // be rewritten because its reference now has to name the array's new number: the dictionary
  // takes 11, the array 12.
  static_cast<TvnPDArray*>(Doc.FetchObject(2))->Add(std::make_unique<TvnPDInteger>(3));
  Doc.FetchObject(1)->WriteTo(&O.Stream, true, &O.XRef);
  EXPECT_EQ(O.XRef.GetSize(), 12);
  EXPECT_EQ(O.Text(), "12 0 obj\r\n[ 1 2 3 ]\r\nendobj\r\n11 0 obj\r\n<</A 12 0 R >>\r\nendobj\r\n");
}

// Runs Work on a thread of its own whose stack holds StackBytes, and waits for it.
void OnSmallStack(size_t StackBytes, const std::function<void()>& Work) {
  pthread_attr_t Attr;
  // A failed assertion returns from this helper alone; the calling test goes on, and its own
  // checks then fail because Work never ran.
  ASSERT_EQ(pthread_attr_init(&Attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&Attr, StackBytes), 0);
  pthread_t Thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes. Work
  // travels as the void pointer argument and gets its const back inside.
  auto Call = [](void* Arg) -> void* {
    (*static_cast<const std::function<void()>*>(Arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&Thread, &Attr, Call, const_cast<std::function<void()>*>(&Work)), 0);
  // Work is borrowed from the caller, so the thread has to finish before this function returns.
  pthread_join(Thread, nullptr);
  pthread_attr_destroy(&Attr);
}

TEST(Containers, LongChainsOfLinkedDictionariesSaveWithoutRecursion) {
  // Outline entries linked by Next, each the next one's referrer: a walk 100,000 deep, written on a
  // stack of 1 MiB, which a writer that recursed once per object (10 bytes a level) would overflow.
  constexpr int32_t N = 100000;
  TCosTestDocument Doc;
  for (int32_t I = 1; I <= N; ++I) {
    auto D = std::make_unique<TvnPDDictionary>(&Doc);
    // The last dictionary gets no Next, which ends the chain and makes it the empty one expected
    // below.
    if (I < N) D->Add("Next", std::make_unique<TvnPDIndirectRef>(I + 1, 0));
    Doc.Put(I, std::move(D));
  }
  TOutput O;
  OnSmallStack(size_t(1) << 20, [&] { Doc.FetchObject(1)->WriteTo(&O.Stream, false, &O.XRef); });
  EXPECT_EQ(O.XRef.GetSize(), N);
  const std::string Text = O.Text();
  // The deepest object is written first, so the text opens with number 100000; 24 characters reach
  // just into its endobj.
  EXPECT_EQ(Text.substr(0, 24), "100000 0 obj\r\n<<>>\r\nendo");
  EXPECT_NE(Text.find("1 0 obj\r\n<</Next 2 0 R >>\r\nendobj\r\n"), std::string::npos);
  EXPECT_NE(Text.find("99999 0 obj\r\n<</Next 100000 0 R >>\r\nendobj\r\n"), std::string::npos);
}

}  // namespace
}  // namespace objlib

namespace objlib {
namespace {

TEST(ContainersEncrypted, StringsAreWrittenEncryptedExceptOAndUAndTheID) {
  test::TCosTestDocument Doc(
      "1 0 obj << /O (own) /U (usr) /T (ab) /ID [(id)] /A [(cd) 2 0 R] >> endobj\n"
      "2 0 obj (ef) endobj\n");
  Doc.Locate(1);
  Doc.Locate(2);
  Doc.Encrypted = true;
  test::TOutput O;
  // Strings left alone keep their literal form, while encrypted ones come out as hex. In the
  // array, (cd) with key 1 becomes 0x63 ^ 1 = 0x62 and 0x64 ^ 1 = 0x65.
  Doc.FetchObject(1)->WriteTo(&O.Stream, false, &O.XRef);
  // The dictionary takes number 1 and keys its strings with it ('a' ^ 1 = 0x60); the string only the
  // array refers to is written first as object 2, keyed by its own number ('e' ^ 2 = 0x67).
  EXPECT_EQ(O.Text(),
            "2 0 obj\r\n<6764>\r\nendobj\r\n"
            "1 0 obj\r\n<</O (own) /U (usr) /T <6063> /ID [ (id) ] /A [ <6265> 2 0 R ] >>\r\nendobj\r\n");
}

TEST(ContainersEncrypted, StringsAreDecryptedOnlyWhenAsked) {
  // XOR with 7 turns plain into wkfni, which has no parenthesis or backslash that would upset the
  // literal string around it. Applying the same XOR again restores the text.
  test::TCosTestDocument Doc(std::string("(") + test::TCosTestDocument::Xor("plain", 7) + ") <" + "7" + ">");
  Doc.Encrypted = true;
  TvnPDParser Parser(&Doc, true, std::make_unique<TvnPDLexer>(Doc.Root().MakeSubStream(0, 0, false), true));
  // Called without a key, the parser hands back the stored bytes even though the document is
  // marked as encrypted.
  TvnPDObjectPtr Raw = Parser.GetObject();
  EXPECT_EQ(static_cast<TvnPDString&>(*Raw).GetValue(), test::TCosTestDocument::Xor("plain", 7));
  // The first parser has already consumed the string, so a new one starts again at the beginning.
  TvnPDParser Again(&Doc, true, std::make_unique<TvnPDLexer>(Doc.Root().MakeSubStream(0, 0, false), true));
  // The object number 7 serves as the key here, so it must match the one used to build the text.
  TvnPDObjectPtr Plain = Again.GetObject("Crpt", 7, 0);
  EXPECT_EQ(static_cast<TvnPDString&>(*Plain).GetValue(), "plain");
  EXPECT_FALSE(static_cast<TvnPDString&>(*Plain).IsHex());
  TvnPDObjectPtr Hex = Again.GetObject("Crpt", 7, 0);  // <7> is the byte 70
  EXPECT_EQ(static_cast<TvnPDString&>(*Hex).GetValue(), std::string(1, static_cast<char>(0x70 ^ 7)));
}

}  // namespace
}  // namespace objlib
