/*
 * Pins down how a stream object shares, copies and writes its dictionary and data, and how the
 * global limits return to their defaults. Streams are built over a memory stream with a dictionary
 * held by shared_ptr, or fetched by number from a small document given as text. Where WriteTo is
 * tested, a TOutput supplies the target and the cross-reference table, and its text is compared
 * byte for byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "tests/objlib/cos/CosTestDocument.h"

namespace objlib {
namespace {

using test::TCosTestDocument;
using test::TOutput;

// Without the Reset a read would start behind the bytes just written. Adopt takes over the one
// reference the new object starts with, which the count of 2 in the clone test relies on.
TvnStreamRef MemoryData(const std::string& Bytes) {
  auto* M = new TvnMemoryStream;
  M->WriteString(Bytes);
  M->Reset();
  return TvnStreamRef::Adopt(M);
}

TEST(StreamObject, ClonesShareDictionaryAndData) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("Length", std::make_unique<TvnPDInteger>(3));
  auto S = TvnPDStream::Create(MemoryData("abc"), D, 4, 0, true);
  D.reset();
  TvnPDObjectPtr C = S->Clone();
  auto& Copy = static_cast<TvnPDStream&>(*C);
  EXPECT_EQ(Copy.GetDict(), S->GetDict());
  EXPECT_EQ(Copy.GetStream(), S->GetStream());
  // One reference for the original and one for the clone; a copy of the bytes would leave 1.
  EXPECT_EQ(S->GetStream()->RefCount(), 2);
  EXPECT_FALSE(Copy.GetIsEncoded());
  S.reset();  // the clone keeps both alive
  EXPECT_EQ(Copy.ReadRawBytes(), "abc");
  EXPECT_EQ(static_cast<TvnPDInteger*>(Copy.GetDict()->Lookup("Length"))->GetValue(), 3);
}

TEST(StreamObject, AssignCopiesTheDictionaryAndSharesTheRawData) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("Length", std::make_unique<TvnPDInteger>(3));
  auto S = TvnPDStream::Create(MemoryData("abc"), D, 4, 0, false);
  auto T = TvnPDStream::CreateEmpty(nullptr);
  T->Assign(*S);
  EXPECT_NE(T->GetDict(), S->GetDict());
  EXPECT_EQ(T->GetRawStream(), S->GetRawStream());
  // With the source and the test's own dictionary gone, the reads below rest on what T holds by
  // itself.
  S.reset();
  D.reset();
  EXPECT_EQ(T->ReadRawBytes(), "abc");
  EXPECT_EQ(T->GetDict()->GetCount(), 1);
}

TEST(StreamObject, FilteredStreamReadFromAFileIsCopiedRaw) {
  TCosTestDocument Doc("3 0 obj << /Filter /FlateDecode /Length 4 >> stream\n\x01\x02\x03\x04\nendstream endobj");
  Doc.Locate(3);
  TvnPDBaseObject* S = Doc.FetchObject(3);
  ASSERT_NE(S, nullptr);
  static_cast<TvnPDStream*>(S)->GetDict()->Modified = false;
  TOutput O;
  S->WriteTo(&O.Stream, false, &O.XRef);
  // Object 3 comes out as 1. The four bytes are no zlib data (the low half of the first is 1, not
  // 8), so a decode on the way would lose them.
  EXPECT_EQ(O.Text(),
            "1 0 obj\r\n<</Filter /FlateDecode /Length 4 >>\r\nstream\r\n\x01\x02\x03\x04\r\nendstream\r\nendobj\r\n");
  EXPECT_FALSE(S->Modified);
}

TEST(StreamObject, WithoutAnIntegerLengthTheBytesGiveIt) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("Length", std::make_unique<TvnPDName>("Unknown"));
  auto S = TvnPDStream::Create(MemoryData("abcdef"), D, 9, 0, false);
  TOutput O;
  S->WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "1 0 obj\r\n<</Length 6 >>\r\nstream\r\nabcdef\r\nendstream\r\nendobj\r\n");
}

TEST(StreamObject, UnchangedStreamWritesNothingWhenOnlyModified) {
  TCosTestDocument Doc("3 0 obj << /Length 1 >> stream\nx\nendstream endobj");
  Doc.Locate(3);
  TvnPDBaseObject* S = Doc.FetchObject(3);
  static_cast<TvnPDStream*>(S)->GetDict()->Modified = false;
  TOutput O;
  // A size set beforehand shows whether the skipped object still took an entry.
  O.XRef.SetSize(7);
  EXPECT_EQ(S->WriteTo(&O.Stream, true, &O.XRef), 0);
  EXPECT_EQ(O.XRef.GetSize(), 7);
  EXPECT_EQ(O.Text(), "");
}

TEST(StreamObject, WithoutADictionaryOneIsWrittenWithItsLength) {
  auto S = TvnPDStream::CreateEmpty(nullptr);
  TOutput O;
  S->WriteTo(&O.Stream, false, &O.XRef);
  EXPECT_EQ(O.Text(), "<</Length 0 >>\r\nstream\r\n\r\nendstream");
  // The write itself leaves the new dictionary on the stream.
  ASSERT_NE(S->GetDict(), nullptr);
  EXPECT_EQ(S->GetDict()->GetCount(), 1);
}

TEST(Limits, ScopedSetterPutsTheDefaultsBack) {
  {
    TScopedObjlibLimits Scope;
    ObjlibLimits().MaxNestingDepth = 4;
    ObjlibLimits().MaxDecodedStreamSize = 100;
    // The general limit caps the one for object streams: 100 here, 64 MiB again once the default
    // of 1 GiB is back.
    EXPECT_EQ(ObjlibLimits().ObjectStreamLimit(), 100);
  }
  EXPECT_EQ(ObjlibLimits().MaxNestingDepth, 512);
  EXPECT_EQ(ObjlibLimits().MaxReferenceChain, 1000);
  EXPECT_EQ(ObjlibLimits().MaxDecodedStreamSize, int64_t(1) << 30);
  EXPECT_EQ(ObjlibLimits().ObjectStreamLimit(), int64_t(64) << 20);
  EXPECT_EQ(ObjlibLimits().MaxObjectNumber, 2147483647);
}

}  // namespace
}  // namespace objlib
