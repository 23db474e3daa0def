/*
 * Checks the pull-style inflater against the one-call FlateInflate: compressed input trickles in
 * through a callback, output is drawn in fixed pieces, and the joined bytes and final status are
 * compared for complete, limited and damaged streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/FlateInflater.h"

namespace pdfbase {
namespace {

// Everything the inflater yields from Data, asked for in pieces of Piece bytes, the input handed
// over a few bytes at a time.
std::string PullAll(const std::string& Data, size_t Piece, int64_t Limit, TFlateStatus& Status) {
  size_t at = 0;
  TFlateInflater In(
      [&](uint8_t* Buffer, size_t Count) {
        // At most 7 bytes go out per call, so a 20-byte input arrives as 7, 7, 6 and then 0, which
        // marks its end.
        const size_t n = std::min({Count, Data.size() - at, size_t(7)});
        std::copy_n(Data.data() + at, n, Buffer);
        at += n;
        return n;
      },
      Limit);
  std::string Out, Buf(Piece, '\0');
  // A read may fill less than Piece, so just the n bytes delivered are kept; the status is taken
  // after the read that gives 0.
  for (size_t n; (n = In.Read(reinterpret_cast<uint8_t*>(Buf.data()), Piece)) > 0;) Out.append(Buf, 0, n);
  Status = In.Status();
  return Out;
}

TEST(FlateInflater, PullsWhatTheWholeInflaterGives) {
  std::string Plain;
  for (int i = 0; i < 200000; ++i) Plain += static_cast<char>('a' + (i % 1000) * (i % 1000) % 17);
  const std::string Z = FlateCompress(Plain);
  struct TCase {
    std::string Data;
    int64_t Limit;
    TFlateStatus Status;
    // Zero means no fixed length is expected: the output is then checked only against
    // FlateInflate's.
    size_t Size;
  } Cases[] = {
      {Z, -1, TFlateStatus::fsComplete, Plain.size()},
      {Z, int64_t(Plain.size()), TFlateStatus::fsComplete, Plain.size()},  // ends exactly at the limit
      {Z, 1000, TFlateStatus::fsLimit, 1000},
      {Z.substr(0, Z.size() / 2), -1, TFlateStatus::fsDamaged, 0},
      {"\x78\x9c", -1, TFlateStatus::fsDamaged, 0},
  };
  for (const auto& C : Cases) {
    TFlateStatus Status;
    const std::string Out = PullAll(C.Data, 1000, C.Limit, Status);
    EXPECT_EQ(Status, C.Status) << C.Limit;
    if (C.Size > 0) {
      EXPECT_EQ(Out, Plain.substr(0, C.Size));
    }
    std::string Whole;
    FlateInflate(C.Data.data(), C.Data.size(), Whole, nullptr, C.Limit);
    EXPECT_EQ(Out, Whole);
  }
}

}  // namespace
}  // namespace pdfbase
