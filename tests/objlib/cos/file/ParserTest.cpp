#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "objlib/cos/file/Parser.h"
#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "tests/objlib/cos/CosTestDocument.h"

namespace objlib {
namespace {

using test::TCosTestDocument;

// Parses Text as one object after another; each written back as direct text (errors as "!").
class TParsed {
 public:
  explicit TParsed(const std::string& Text, bool AllowStreams = true) : Doc(Text) {
    Parser = std::make_unique<TvnPDParser>(&Doc, AllowStreams,
                                           std::make_unique<TvnPDLexer>(Doc.Root().MakeSubStream(0, 0, false), true));
  }
  TvnPDObjectPtr Next() { return Parser->GetObject(); }
  std::string NextText() {
    TvnPDObjectPtr Obj = Next();
    if (Obj->IsError()) return "!";
    if (Obj->IsCommand()) return "cmd " + static_cast<TvnPDCommand&>(*Obj).GetValue();
    if (Obj->IsEOF()) return "eof";
    platform::TMemoryStream M;
    TvnFileStream S(&M, false, 0, 0);
    TvnPDXRef XRef;
    if (!Obj->IsRef()) Obj->ObjNum = -1;
    Obj->WriteTo(&S, false, &XRef);
    return M.AsString();
  }
  TCosTestDocument Doc;
  std::unique_ptr<TvnPDParser> Parser;
};

TEST(Parser, ReferencesAndHeaders) {
  TParsed P("1 0 R 1 0 obj [1 2 R 3]");
  EXPECT_EQ(P.NextText(), "1 0 R");
  EXPECT_EQ(P.NextText(), "1");
  EXPECT_EQ(P.NextText(), "0");
  EXPECT_EQ(P.NextText(), "cmd obj");
  TvnPDObjectPtr Array = P.Next();
  ASSERT_TRUE(Array->IsArray());
  ASSERT_EQ(static_cast<TvnPDArray&>(*Array).GetCount(), 2);
  EXPECT_EQ(static_cast<TvnPDArray&>(*Array).GetRaw(0)->GenNum, 2);
  EXPECT_EQ(P.NextText(), "eof");
}

TEST(Parser, DictionariesWithMissingValuesAndOddKeys) {
  // B's value is the command ">>", which writes as null: B keeps a value of its own.
  EXPECT_EQ(TParsed("<< /A 1 /B >>").NextText(), "<</A 1 /B null >>");
  EXPECT_EQ(TParsed("<< 5 /A 1 >>").NextText(), "<</A 1 >>");
  EXPECT_EQ(TParsed("<< /A [1 2").NextText(), "<</A [ 1 2 ] >>");
  EXPECT_EQ(TParsed("<< /A } /B 2 >>").NextText(), "<<>>");
}

TEST(Parser, StreamsKeepAWindowOverTheFile) {
  TParsed P("<< /Length 5 >>\nstream\r\nHELLO\nendstream\nendobj");
  TvnPDObjectPtr Obj = P.Next();
  ASSERT_TRUE(Obj->IsStream());
  auto& S = static_cast<TvnPDStream&>(*Obj);
  EXPECT_EQ(S.GetRawStream()->GetKind(), skBase);
  EXPECT_EQ(S.GetRawStream()->GetBaseStream(), P.Doc.Root().GetBaseStream());  // nothing copied
  EXPECT_EQ(S.ReadRawBytes(), "HELLO");
  EXPECT_EQ(P.NextText(), "cmd endobj");
  EXPECT_TRUE(P.Doc.Diag().Entries().empty());
}

TEST(Parser, MissingEndstreamWidensTheWindow) {
  const std::string Data = "0123456789AB";
  TParsed P("<< /Length 10 >> stream\n" + Data + "\nendstream");
  TvnPDObjectPtr Obj = P.Next();
  ASSERT_TRUE(Obj->IsStream());
  // The window is 5010 bytes; the file ends after the data and the keyword.
  EXPECT_EQ(static_cast<TvnPDStream&>(*Obj).ReadRawBytes(), Data + "\nendstream");
  EXPECT_TRUE(P.Doc.Diag().Has(TvnPDDiagnosticKind::StreamLengthWidened));
}

TEST(Parser, IndirectLength) {
  TParsed P("<< /Length 7 0 R >> stream\nabc\nendstream 7 0 obj 3 endobj");
  P.Doc.Locate(7);
  TvnPDObjectPtr Obj = P.Next();
  ASSERT_TRUE(Obj->IsStream());
  EXPECT_EQ(static_cast<TvnPDStream&>(*Obj).ReadRawBytes(), "abc");
}

TEST(Parser, StreamsOffInsideObjectStreams) {
  TParsed P("<< >> stream\nabc", false);
  EXPECT_EQ(P.NextText(), "<<>>");
  EXPECT_EQ(P.NextText(), "cmd stream");
}

TEST(Parser, NoUsableLengthTakesTheDataUpToEndstream) {
  // As the engine's readers take them: up to the first "endstream" after the data, the one end of
  // line in front of it left out; with none after them the stream cannot be read.
  const struct {
    const char* Text;
    const char* Data;  // null: an error object
  } Cases[] = {
      {"<< >> stream\nabc\nendstream", "abc"},
      {"<< /Length /X >> stream\nabc\r\nendstream", "abc"},
      {"<< /Length -4 >> stream\nabc\rendstream", "abc"},
      {"<< /Length 9 0 R >> stream\nabc\n\nendstream", "abc\n"},
      {"<< >> stream\nabcendstream", "abc"},
      {"<< >> stream\n\nendstream", ""},
      {"<< >> stream\nabc\nendstrea", nullptr},
      {"<< >> stream\nabc", nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TParsed P(C.Text);
    TvnPDObjectPtr Obj = P.Next();
    if (C.Data == nullptr) {
      EXPECT_TRUE(Obj->IsError());
      EXPECT_FALSE(P.Doc.Diag().Has(TvnPDDiagnosticKind::StreamLengthFound));
      continue;
    }
    ASSERT_TRUE(Obj->IsStream());
    EXPECT_EQ(static_cast<TvnPDStream&>(*Obj).ReadRawBytes(), C.Data);
    EXPECT_TRUE(P.Doc.Diag().Has(TvnPDDiagnosticKind::StreamLengthFound));
    EXPECT_EQ(P.NextText(), "eof");
  }
}

TEST(Parser, StreamsWithoutLengthShareOneSearchOfTheFile) {
  // Each stream ends at its own "endstream", whichever is read first, one of them across the
  // search's block edge.
  // The first block of the search ends 4 bytes into the long stream's keyword.
  const std::string Long((size_t(1) << 20) - 18, 'x');
  const std::string Text = "<< >> stream\n" + Long + "\nendstream 1 << >> stream\nsecond\nendstream 2";
  for (const bool LongFirst : {true, false}) {
    SCOPED_TRACE(LongFirst);
    TCosTestDocument Doc(Text);
    const size_t Second = Text.find("<< >> stream\nsecond");
    const auto Read = [&Doc](size_t At) {
      TvnPDParser Parser(&Doc, true,
                         std::make_unique<TvnPDLexer>(Doc.Root().MakeSubStream(int64_t(At), 0, false), true));
      TvnPDObjectPtr Obj = Parser.GetObject();
      return Obj->IsStream() ? static_cast<TvnPDStream&>(*Obj).ReadRawBytes() : std::string("!");
    };
    if (LongFirst) EXPECT_EQ(Read(0), Long);
    EXPECT_EQ(Read(Second), "second");
    if (!LongFirst) EXPECT_EQ(Read(0), Long);
  }
}

TEST(Parser, NestingBeyondTheLimitIsSkipped) {
  TScopedObjlibLimits Limits;
  ObjlibLimits().MaxNestingDepth = 3;
  TParsed P("[[[1]]] [[[[2 <</A [3]>>]]]] 4");
  EXPECT_EQ(P.NextText(), "[ [ [ 1 ] ] ]");
  EXPECT_EQ(P.NextText(), "[ [ [ null ] ] ]");  // the fourth level became an error, which writes as null
  EXPECT_EQ(P.NextText(), "4");
  EXPECT_TRUE(P.Doc.Diag().Has(TvnPDDiagnosticKind::LimitReached));
}

// How many arrays and dictionaries are nested in Obj, following the first entry of each.
int32_t NestingDepth(TvnPDBaseObject* Obj) {
  int32_t Depth = 0;
  while (Obj != nullptr && (Obj->IsArray() || Obj->IsDict())) {
    ++Depth;
    if (Obj->IsArray()) {
      auto* A = static_cast<TvnPDArray*>(Obj);
      Obj = A->GetCount() > 0 ? A->Get(0) : nullptr;
    } else {
      auto* D = static_cast<TvnPDDictionary*>(Obj);
      Obj = D->GetCount() > 0 ? D->GetRawAt(0) : nullptr;
    }
  }
  return Depth;
}

// The levels down to the limit are read, the rest of the value is skipped in one pass.
TEST(ParserHostile, NestingAHundredThousandDeep) {
  for (const char* Open : {"[", "<</A "}) {
    std::string Text;
    for (int I = 0; I < 100000; ++I) Text += Open;
    Text += "1";
    TParsed P(Text + " endobj 5");
    TvnPDObjectPtr Obj = P.Next();
    EXPECT_TRUE(Obj->IsArray() || Obj->IsDict());
    EXPECT_EQ(NestingDepth(Obj.get()), ObjlibLimits().MaxNestingDepth);
    EXPECT_EQ(P.NextText(), "eof");  // the unclosed value runs to the end of the data
    EXPECT_TRUE(P.Doc.Diag().Has(TvnPDDiagnosticKind::LimitReached));
  }
}

// The raw data of a fetched stream; "!" for anything else.
std::string StreamDataOf(TvnPDBaseObject* Obj) {
  return Obj != nullptr && Obj->IsStream() ? static_cast<TvnPDStream*>(Obj)->ReadRawBytes() : std::string("!");
}

TEST(ParserHostile, LengthReferringToItsOwnStream) {
  TCosTestDocument Doc("1 0 obj << /Length 1 0 R >> stream\nabc\nendstream endobj");
  Doc.Locate(1);
  // The loop is cut and the data taken up to "endstream", as for any Length that leads nowhere.
  EXPECT_EQ(StreamDataOf(Doc.FetchObject(1)), "abc");
  EXPECT_TRUE(Doc.Diag().Has(TvnPDDiagnosticKind::LoopCut));
  EXPECT_LE(Doc.Fetches(), 2);
}

TEST(ParserHostile, LengthsReferringToEachOther) {
  TCosTestDocument Doc(
      "1 0 obj << /Length 2 0 R >> stream\nabc\nendstream endobj\n"
      "2 0 obj << /Length 1 0 R >> stream\nabc\nendstream endobj\n");
  Doc.Locate(1);
  Doc.Locate(2);
  EXPECT_EQ(StreamDataOf(Doc.FetchObject(1)), "abc");
  EXPECT_TRUE(Doc.Diag().Has(TvnPDDiagnosticKind::LoopCut));
  EXPECT_EQ(StreamDataOf(Doc.FetchObject(2)), "abc");  // read up to its endstream while 1 was in progress
}

TEST(ParserHostile, LongChainOfLengthsStopsAtTheLimit) {
  TScopedObjlibLimits Limits;
  ObjlibLimits().MaxReferenceChain = 50;
  std::string Text;
  for (int I = 1; I <= 200; ++I)
    Text += std::to_string(I) + " 0 obj << /Length " + std::to_string(I + 1) + " 0 R >> stream\nx\nendstream endobj\n";
  Text += "201 0 obj 1 endobj\n";
  TCosTestDocument Doc(Text);
  for (int I = 1; I <= 201; ++I) Doc.Locate(I);
  EXPECT_EQ(StreamDataOf(Doc.FetchObject(1)), "x");  // past the limit, up to its endstream
  EXPECT_TRUE(Doc.Diag().Has(TvnPDDiagnosticKind::LimitReached));
  ASSERT_NE(Doc.FetchObject(200), nullptr);  // a short chain still reads
}

}  // namespace
}  // namespace objlib

namespace objlib {
namespace {

// Each thread reads and writes a document of its own: nothing the object layer keeps is shared.
std::string ReadAndWrite(const std::string& Text, int32_t Count) {
  test::TCosTestDocument Doc(Text);
  for (int32_t I = 1; I <= Count; ++I) Doc.Locate(I);
  test::TOutput O;
  Doc.FetchObject(1)->WriteTo(&O.Stream, false, &O.XRef);
  return O.Text();
}

TEST(ParserThreads, TwoDocumentsOnTwoThreads) {
  std::string Text;
  constexpr int32_t N = 400;
  for (int32_t I = 1; I < N; ++I)
    Text += std::to_string(I) + " 0 obj << /Next " + std::to_string(I + 1) + " 0 R /Length " + std::to_string(N) +
            " 0 R /Name (n" + std::to_string(I) + ") /Real 0." + std::to_string(I) +
            " >> stream\nabc\nendstream endobj\n";
  Text += std::to_string(N) + " 0 obj 3 endobj\n";
  const std::string Expected = ReadAndWrite(Text, N);
  std::string A, B;
  std::thread First([&] { A = ReadAndWrite(Text, N); });
  std::thread Second([&] { B = ReadAndWrite(Text, N); });
  First.join();
  Second.join();
  EXPECT_EQ(A, Expected);
  EXPECT_EQ(B, Expected);
  EXPECT_NE(Expected.find("/Length 3 "), std::string::npos);
}

}  // namespace
}  // namespace objlib
