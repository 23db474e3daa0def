// Stream data through the general filters: decoded whole within a limit, or handed on a piece at a
// time as they are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/objlib/cos/CosFileBuilder.h"

namespace objlib::test {
namespace {

// Three megabytes and a bit of a pattern that does not repeat within a piece.
std::string Pattern() {
  std::string S((size_t(3) << 20) + 12345, '\0');
  for (size_t I = 0; I < S.size(); ++I) S[I] = char((I * 7 + I / 1000) % 253);
  return S;
}

// A file whose object 3 is a stream of Data under the dictionary entries Filter.
std::string StreamFile(const std::string& Filter, const std::string& Data) {
  TCosFileBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  B.Obj(3, "<< " + Filter + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream");
  B.StartXRef(B.Table("<< /Size 4 /Root 1 0 R >>"));
  return B.Bytes;
}

}  // namespace

// The pieces are the data DecodeStreamBytes holds whole, in order, none larger than 256 KiB; a limit
// one byte short of the data stops both (the pieces before it given, the whole data dropped), damage
// ends both where it is met, data without filters come as they are stored in one piece, and an image
// filter is no concern of theirs.
TEST(StreamDecode, PiecesAreTheWholeDataAPieceAtATime) {
  const std::string Data = Pattern();
  const std::string Deflated = pdfbase::FlateCompress(Data);
  const int64_t Size = int64_t(Data.size());
  const struct {
    const char* Name;
    std::string Filter, Stored;
    int64_t Limit;
    TvnDecodeStatus Status;
    std::string Whole;  // what DecodeStreamBytes holds
    size_t Pieces;      // how many pieces at least
  } cases[] = {
      {"Flate", "/Filter /FlateDecode", Deflated, ObjlibLimits().MaxDecodedStreamSize, TvnDecodeStatus::Decoded, Data,
       13},
      {"Flate at the limit", "/Filter [/FlateDecode]", Deflated, Size, TvnDecodeStatus::Decoded, Data, 13},
      {"Flate past the limit", "/Filter /Fl", Deflated, Size - 1, TvnDecodeStatus::Limit, "", 12},
      {"Flate cut short", "/Filter /FlateDecode", Deflated.substr(0, Deflated.size() / 2), Size,
       TvnDecodeStatus::Damaged, "", 1},
      {"stored", "", Data, Size, TvnDecodeStatus::Decoded, Data, 1},
      {"stored past the limit", "", Data, Size - 1, TvnDecodeStatus::Limit, "", 0},
      {"image filter", "/Filter /DCTDecode", Deflated, Size, TvnDecodeStatus::Unsupported, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoadedDoc L(StreamFile(c.Filter, c.Stored));
    auto* S = static_cast<TvnPDStream*>(L.Doc.FetchObject(3));
    ASSERT_NE(S, nullptr);
    std::string Joined;
    size_t Count = 0, Largest = 0;
    const TvnDecodeStatus Status = DecodeStreamPieces(*S, S->ReadRawBytes(), c.Limit, [&](const char* D, size_t N) {
      Joined.append(D, N);
      ++Count;
      Largest = std::max(Largest, N);
    });
    EXPECT_EQ(Status, c.Status);
    EXPECT_GE(Count, c.Pieces);
    std::string Whole;
    EXPECT_EQ(DecodeStreamBytes(*S, S->ReadRawBytes(), c.Limit, Whole), c.Status);
    if (c.Status == TvnDecodeStatus::Damaged) {
      // What decoded before the damage: a start of the data, the same either way.
      EXPECT_GT(Joined.size(), 0u);
      EXPECT_EQ(Data.compare(0, Joined.size(), Joined), 0);
      EXPECT_TRUE(Whole == Joined);
      continue;
    }
    EXPECT_TRUE(Whole == c.Whole);
    if (c.Filter.empty()) continue;
    EXPECT_LE(Largest, size_t(256) << 10);
    // Past the limit the pieces stop at it: never a byte beyond.
    EXPECT_TRUE(c.Status == TvnDecodeStatus::Limit
                    ? Data.compare(0, Joined.size(), Joined) == 0 && int64_t(Joined.size()) <= c.Limit
                    : Joined == c.Whole);
  }
}

}  // namespace objlib::test
