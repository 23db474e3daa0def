#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/FilterStream.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/filters/CCITTStream.h"
#include "objlib/filters/FlateStream.h"
#include "objlib/filters/LZWStream.h"
#include "objlib/filters/TextCodecStreams.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/RunLength.h"
#include "tests/support/HexBytes.h"

namespace objlib {
namespace {

using qmtest::Bytes;

TvnStreamRef Memory(const std::string& Data) {
  auto* M = new TvnMemoryStream;
  M->WriteString(Data);
  M->Reset();
  return TvnStreamRef::Adopt(M);
}

std::string ReadAll(TvnStream& S) {
  std::string Out;
  for (int C = S.GetChar(); C >= 0; C = S.GetChar()) Out.push_back(static_cast<char>(C));
  return Out;
}

std::unique_ptr<TvnPDName> Name(const char* N) { return std::make_unique<TvnPDName>(N); }

// A stream dictionary with Filter set to the name or names given and DecodeParms to Parms.
std::shared_ptr<TvnPDDictionary> Dict(const std::vector<const char*>& Filters, TvnPDObjectPtr Parms = nullptr) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  if (Filters.size() == 1) {
    D->Add("Filter", Name(*Filters.begin()));
  } else if (Filters.size() > 1) {
    auto A = std::make_unique<TvnPDArray>(nullptr);
    for (const char* F : Filters) A->Add(Name(F));
    D->Add("Filter", std::move(A));
  }
  if (Parms) D->Add("DecodeParms", std::move(Parms));
  return D;
}

std::unique_ptr<TvnPDDictionary> Parms(std::initializer_list<std::pair<const char*, int>> Ints) {
  auto D = std::make_unique<TvnPDDictionary>(nullptr);
  for (const auto& [K, V] : Ints) D->Add(K, std::make_unique<TvnPDInteger>(V));
  return D;
}

std::string Decoded(std::shared_ptr<TvnPDDictionary> D, const std::string& Raw) {
  auto S = TvnPDFilterManager::Decode(std::move(D), Memory(Raw));
  if (!S) return "<none>";
  return ReadAll(*S->GetStream());
}

std::string Zlib(const std::string& Plain) { return pdfbase::FlateCompress(Plain); }

TEST(Filters, TextCodecsFollowTheObjectLayersRules) {
  struct TCase {
    const char* Filter;
    std::string Raw, Want;
  } Cases[] = {
      {"A85", "9jqo^~>", "Man "},
      {"A85", "9jqo~>", "Man"},
      {"A85", "z~>", std::string(4, '\0')},
      {"A85", "9jqo^", "Man "},  // no "~>": decodes to its end
      {"A85", "9jq", "Ma"},      // the partial group padded with "u" (the engine: empty)
      {"AHx", "48 65 6C6c6F>", "Hello"},
      {"AHx", "486>", "\x48\x60"},
      {"AHx", "48", std::string("\x48\0", 2)},  // no ">": one 0 byte more
      {"AHx", "4!>", "\x40"},                   // a stray character counts 0
      {"RL", Bytes({2, 'a', 'b', 'c', 254, 'x', 128}), "abcxxx"},
      {"RL", Bytes({128, 1, 'a'}), ""},
      {"RL", Bytes({3, 'a'}), "a\xff\xff\xff"},  // a cut run is completed with 255
      {"ASCIIHexDecode", "41>", "A"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Decoded(Dict({C.Filter}), C.Raw), C.Want) << C.Filter << " " << C.Raw;
  // Names compare with their case; a name not in the table reads as empty data.
  for (const char* Unknown : {"flatedecode", "JBIG2"}) {
    auto S = TvnPDFilterManager::Decode(Dict({Unknown}), Memory("x"));
    EXPECT_EQ(S->GetStream()->LookChar(), -1) << Unknown;
  }
}

TEST(Filters, FlateAndPredictorsKeepTheObjectLayersRules) {
  const std::string Rows = Bytes({2, 1, 2, 3, 2, 1, 1, 1});  // two PNG Up rows of three bytes
  struct TCase {
    std::string Raw;
    int Predictor, Columns, Colors;
    std::string Want;
  } Cases[] = {
      {Zlib("hello"), 1, 1, 1, "hello"},
      {"\x78\x9c", 1, 1, 1, ""},
      {"\x78\x9d" + Zlib("x").substr(2), 1, 1, 1, ""},  // check bits wrong
      {"\x78\xbb" + Zlib("x").substr(2), 1, 1, 1, ""},  // preset dictionary
      {Zlib(Rows), 12, 3, 1, Bytes({1, 2, 3, 2, 3, 4})},
      {Zlib(Rows + Bytes({2, 9})), 12, 3, 1, Bytes({1, 2, 3, 2, 3, 4})},  // a partial last row is dropped
      {Zlib("abcdef"), 12, 0, 1, "abcdef"},                               // unusable: unchanged (engine: empty)
      {Zlib(Bytes({1, 2, 3, 1, 1, 1})), 2, 2, 3, Bytes({1, 2, 3, 2, 3, 4})},
      {Zlib(Bytes({5, 1, 1})), 2, 1, 1, Bytes({5, 1, 1})},  // one-byte rows end with the data
  };
  for (const auto& C : Cases) {
    auto P = Parms({{"Predictor", C.Predictor}, {"Columns", C.Columns}, {"Colors", C.Colors}});
    EXPECT_EQ(qmtest::ToHex(Decoded(Dict({"Fl"}, std::move(P)), C.Raw)), qmtest::ToHex(C.Want)) << C.Predictor;
  }
}

TEST(Filters, ALongStoredBlockAndALongMatchDecode) {
  const std::string Big(100000, 'q');
  EXPECT_EQ(Decoded(Dict({"FlateDecode"}), pdfbase::CompressString(Big, pdfbase::TCompressionLevel::clNone)), Big);
  EXPECT_EQ(Decoded(Dict({"FlateDecode"}), Zlib(std::string(258, 'z'))), std::string(258, 'z'));
}

TEST(Filters, ResetReadsTheSameBytesAgain) {
  auto S = TvnPDFilterManager::Decode(Dict({"Fl"}, Parms({{"Predictor", 12}, {"Columns", 3}})),
                                      Memory(Zlib(Bytes({2, 1, 2, 3, 2, 1, 1, 1}))));
  const std::string First = ReadAll(*S->GetStream());
  S->GetStream()->Reset();
  EXPECT_EQ(ReadAll(*S->GetStream()), First);
  EXPECT_EQ(First.size(), 6u);
}

TEST(Filters, ChainsTakeTheirParametersByPosition) {
  auto Ps = std::make_unique<TvnPDArray>(nullptr);
  Ps->Add(std::make_unique<TvnPDNull>());
  Ps->Add(Parms({{"Predictor", 2}, {"Colors", 1}, {"Columns", 2}}));
  const std::string Hex = qmtest::ToHex(Zlib(Bytes({1, 1, 5, 5}))) + ">";
  EXPECT_EQ(Decoded(Dict({"AHx", "Fl"}, std::move(Ps)), Hex), Bytes({1, 2, 5, 10}));
}

TEST(Filters, ANonNameInAFilterArrayGivesEmptyDataAndKeepsTheDictionary) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  auto A = std::make_unique<TvnPDArray>(nullptr);
  A->Add(std::make_unique<TvnPDInteger>(3));
  D->Add("Filter", std::move(A));
  auto S = TvnPDFilterManager::Decode(D, Memory("abc"));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetDict(), D.get());
  EXPECT_EQ(S->GetStream()->LookChar(), -1);
}

TEST(Filters, DictionariesWithoutFilterButWithParmsGiveNoStream) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("DP", Parms({{"Predictor", 2}}));
  EXPECT_EQ(TvnPDFilterManager::Decode(D, Memory("abc")), nullptr);
  auto E = std::make_shared<TvnPDDictionary>(nullptr);
  E->Add("Filter", std::make_unique<TvnPDNull>());
  E->Add("F", Name("AHx"));
  EXPECT_EQ(Decoded(E, "41>"), "A");
  // An empty array of parameters, or one whose first dictionary is empty, counts as none.
  auto Empty = std::make_unique<TvnPDArray>(nullptr);
  EXPECT_EQ(Decoded(Dict({}, std::move(Empty)), "raw"), "raw");
  EXPECT_THROW(TvnPDFilterManager::Decode(nullptr, Memory("x")), ExInvalidObject);
  EXPECT_THROW(TvnPDFilterManager::Decode(Dict({"AHx"}), TvnStreamRef()), ExInvalidStream);
}

TEST(Filters, LZWDecodesWithEitherEarlyChangeAndTheEncoderRoundTrips) {
  std::string Text;
  for (int I = 0; I < 3000; ++I) Text += static_cast<char>('a' + (I * 7 + I / 13) % 26);
  for (int Early : {0, 1}) {
    const std::string Codes = pdfbase::EncodeLZW(Text, Early == 1);
    EXPECT_EQ(Decoded(Dict({"LZW"}, Parms({{"EarlyChange", Early}})), Codes), Text) << Early;
  }
  // Decoding with the other EarlyChange goes wrong once codes are 10 bits wide.
  EXPECT_NE(Decoded(Dict({"LZW"}, Parms({{"EarlyChange", 0}})), pdfbase::EncodeLZW(Text, true)), Text);
}

TEST(Filters, DecodedSizesStopAtTheLimitWithAProblemNoted) {
  TScopedObjlibLimits Scope;
  ObjlibLimits().MaxDecodedStreamSize = 1000;
  const std::string Bomb = Zlib(std::string(1 << 20, '\0'));
  for (const char* F : {"Fl", "LZW", "RL"}) {
    std::string Raw = F[0] == 'F' ? Bomb : pdfbase::EncodeLZW(std::string(1 << 16, 'a'));
    if (F[0] == 'R') {
      Raw.clear();
      for (int I = 0; I < 100; ++I) Raw += Bytes({129, 'a'});
    }
    auto S = TvnPDFilterManager::Decode(Dict({F}), Memory(Raw));
    EXPECT_EQ(ReadAll(*S->GetStream()).size(), 1000u) << F;
    EXPECT_NE(DecodeProblem(S->GetStream()).find("limit"), std::string::npos) << F;
  }
}

// A stream over another that counts the bytes read through it.
class TCountedStream final : public TvnFilterStream {
 public:
  using TvnFilterStream::TvnFilterStream;
  int64_t Taken = 0;

  int64_t ReadBlock(void* Buffer, int64_t Count) override {
    const int64_t Got = Source()->ReadBlock(Buffer, Count);
    Taken += std::max<int64_t>(Got, 0);
    return Got;
  }
  int GetChar() override {
    const int C = Source()->GetChar();
    Taken += C >= 0;
    return C;
  }
  int LookChar() override { return Source()->LookChar(); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t GetSize() override { return Source()->GetSize(); }
  void Reset() override { Source()->Reset(); }
  void SetPos(int64_t Offset, int Origin) override { Source()->SetPos(Offset, Origin); }
  int32_t GetKind() override { return skBase; }
};

// LZW, ASCII85, ASCIIHex and RunLength data, alone and in chains, are read as they are decoded: the
// first piece of a few megabytes costs a few blocks of the stored bytes, not all of them, and the
// whole reads as a whole decode gives it.
TEST(Filters, GeneralFiltersReadTheirInputAsTheyDecode) {
  std::string Data((size_t(3) << 20) + 777, '\0');
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>((I * 7 + I / 999) % 251);
  const std::string Runs = pdfbase::EncodeRunLength(Data), Codes = pdfbase::EncodeLZW(Data);
  const struct {
    std::vector<const char*> Filters;
    std::string Stored;
  } Cases[] = {
      {{"RL"}, Runs},
      {{"LZW"}, Codes},
      {{"AHx"}, qmtest::ToHex(Data) + ">"},
      {{"A85"}, pdfbase::EncodeASCII85(Data)},
      {{"AHx", "RL"}, qmtest::ToHex(Runs) + ">"},
      {{"A85", "LZW"}, pdfbase::EncodeASCII85(Codes)},
      {{"Fl", "RL"}, Zlib(Runs)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Filters.front()) + (C.Filters.size() > 1 ? std::string(" ") + C.Filters.back() : ""));
    TvnStreamRef Stored = Memory(C.Stored);
    TvnStreamRef Counted = TvnStreamRef::Adopt(new TCountedStream(Stored.get()));
    auto S = TvnPDFilterManager::Decode(Dict(C.Filters), Counted);
    ASSERT_NE(S, nullptr);
    TvnStream& Chain = *S->GetStream();
    Chain.Reset();
    std::string Out(size_t(64) << 10, '\0');
    ASSERT_EQ(Chain.ReadBlock(Out.data(), int64_t(Out.size())), int64_t(Out.size()));
    EXPECT_EQ(Out, Data.substr(0, Out.size()));
    EXPECT_LE(static_cast<TCountedStream*>(Counted.get())->Taken, int64_t(512) << 10);
    std::string Rest(Data.size(), '\0');
    const int64_t Got = Chain.ReadBlock(Rest.data(), int64_t(Rest.size()));
    EXPECT_EQ(Out + Rest.substr(0, size_t(std::max<int64_t>(Got, 0))), Data);
  }
}

TEST(Filters, EncodersWriteWhatTheirDecodersRead) {
  std::string Data;
  for (int I = 0; I < 300; ++I) Data += static_cast<char>(I % 7 == 0 ? 'x' : I);
  struct TCase {
    const char* Name;
    TvnStream* (*Make)(TvnStream*);
  } Cases[] = {
      {"AHx", [](TvnStream* S) -> TvnStream* { return new TvnASCIIHexStream(S); }},
      {"A85", [](TvnStream* S) -> TvnStream* { return new TvnASCII85Stream(S); }},
      {"RL", [](TvnStream* S) -> TvnStream* { return new TvnRunLengthStream(S); }},
      {"Fl", [](TvnStream* S) -> TvnStream* { return new TvnFlateStream(S); }},
  };
  for (const auto& C : Cases) {
    TvnStreamRef Plain = Memory(Data);
    TvnStreamRef Encoder = TvnStreamRef::Adopt(C.Make(Plain.get()));
    TvnStreamRef Out = TvnStreamRef::Adopt(new TvnMemoryStream);
    Encoder->EncodeTo(*Out.get(), 0);
    Out->Reset();
    std::string Encoded = ReadAll(*Out.get());
    EXPECT_EQ(Decoded(Dict({C.Name}), Encoded), Data) << C.Name;
  }
  // The ASCIIHex encoder breaks lines before the 65th byte; RunLength ends with 128.
  TvnStreamRef Out = TvnStreamRef::Adopt(new TvnMemoryStream);
  TvnASCIIHexStream Hex(Memory(std::string(65, 'A')).get());
  Hex.EncodeTo(*Out.get(), 0);
  Out->Reset();
  std::string Want;
  for (int I = 0; I < 64; ++I) Want += "41";
  EXPECT_EQ(ReadAll(*Out.get()), Want + "\r41>");
  EXPECT_EQ(pdfbase::EncodeRunLength("aaaab"), Bytes({253, 'a', 0, 'b', 128}));
  EXPECT_EQ(pdfbase::EncodeRunLength("abcc"), Bytes({1, 'a', 'b', 255, 'c', 128}));
  // The LZW, CCITT and DCT encoders write nothing.
  TvnLZWStream Lzw(Memory("abc").get());
  EXPECT_EQ(Lzw.EncodeTo(*Out.get(), 0), 0);
}

TEST(Filters, CCITTRowsFollowEndOfBlock) {
  // Rows of 8 white pixels, one-dimensional: each the white run 8 (10011).
  const std::string Row = "10011";
  std::string Bits = Row + Row + Row;
  while (Bits.size() % 8) Bits += '0';
  std::string Data;
  for (size_t I = 0; I < Bits.size(); I += 8)
    Data.push_back(static_cast<char>(std::stoi(Bits.substr(I, 8), nullptr, 2)));
  auto Make = [&](int Columns, int Rows, bool EndOfBlock, bool BlackIs1) {
    TvnCCITTParms P;
    P.Columns = Columns;
    P.Rows = Rows;
    P.EndOfBlock = EndOfBlock;
    P.BlackIs1 = BlackIs1;
    TvnCCITTStream S(Memory(Data).get(), P);
    return qmtest::ToHex(ReadAll(S));
  };
  EXPECT_EQ(Make(8, 2, false, false), "ffff");   // Rows bounds the image without EndOfBlock
  EXPECT_EQ(Make(8, 2, true, false), "ffffff");  // with it, rows run to the data's end
  EXPECT_EQ(Make(8, 0, true, true), "000000");
  EXPECT_EQ(Make(40000, 0, true, false), "");  // rows wider than 32,767 pixels
}

// Image headers that ask for more than any page holds end with empty data, refused from the header: a JPEG frame of
// 65535 x 65535 x 4 (and one just inside libjpeg's own bound, which the pixel limit stops), and a
// JBIG2 page 2^31 pixels wide.
TEST(Filters, HostileImageHeadersEndCleanlyAndAtOnce) {
  auto Jpeg = [](int Side) {
    const auto Hi = static_cast<uint8_t>(Side >> 8), Lo = static_cast<uint8_t>(Side & 0xFF);
    std::string J = Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 20, 8, Hi, Lo, Hi, Lo, 4});
    for (uint8_t C = 1; C <= 4; ++C) J += Bytes({C, 0x11, 0});
    J += Bytes({0xFF, 0xDA, 0x00, 14, 4});
    for (uint8_t C = 1; C <= 4; ++C) J += Bytes({C, 0});
    J += Bytes({0, 63, 0});
    return J + std::string(64, '\0') + Bytes({0xFF, 0xD9});
  };
  auto Jbig2Page = [](uint32_t Width, uint32_t Height) {
    std::string J = Bytes({0, 0, 0, 0, 0x30, 0x00, 0x01, 0, 0, 0, 19});
    for (uint32_t V : {Width, Height, 0u, 0u})
      J += Bytes({uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)});
    return J + Bytes({0, 0, 0});
  };
  const struct {
    const char* What;
    const char* Filter;
    std::string Data;
    const char* Problem;
  } Cases[] = {
      {"JPEG 65535 x 65535 x 4", "DCTDecode", Jpeg(65535), ""},
      {"JPEG 65500 x 65500 x 4", "DCTDecode", Jpeg(65500), "65500 x 65500 pixels is over the limit"},
      {"JBIG2 page 2^31 wide", "JBIG2Decode", Jbig2Page(0x80000000u, 1), "no JBIG2 page"},
      {"JBIG2 page 2^31 wide, height unknown", "JBIG2Decode", Jbig2Page(0x80000000u, 0xFFFFFFFFu), "no JBIG2 page"}};
  for (const auto& C : Cases) {
    auto S = TvnPDFilterManager::Decode(Dict({C.Filter}), Memory(C.Data));
    ASSERT_NE(S, nullptr) << C.What;
    EXPECT_EQ(ReadAll(*S->GetStream()), "") << C.What;
    // Refused from the header, before any pixel memory: the frame's size or the page said so.
    EXPECT_NE(DecodeProblem(S->GetStream()).find(C.Problem), std::string::npos)
        << C.What << ": " << DecodeProblem(S->GetStream());
  }
}

}  // namespace
}  // namespace objlib
