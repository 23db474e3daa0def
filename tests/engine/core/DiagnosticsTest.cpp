/*
 * Checks how repairs and failures met while reading a file are recorded, worded, merged and
 * counted. A finding goes in through Add or AddFailure with an object number, generation and
 * offset; these become the start of its message and, together with the kind, decide whether it
 * repeats an earlier one. The OffsetOf callback and OffsetBase have to be set before a finding is
 * added, since they act on its offset at that moment, while FileName is applied when Text is asked
 * for. The last test covers the step before recording, where a caught exception is turned into a
 * failure kind and a message.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/Diagnostics.h"
#include "platform/rtl/Classes.h"

using engine::TPDFDiagnosticKind;
using engine::TPDFDiagnostics;
using engine::TPDFFailureKind;

TEST(Diagnostics, MessagesNameTheObjectAndTheOffset) {
  struct TCase {
    int32_t Number, Generation;
    int64_t Offset;
    const char* Where;
  };
  // Number 0 stands for "no object" and offset -1 for "no offset"; each part is left out when it
  // is missing, and "file" remains when both are.
  const TCase Cases[] = {
      {12, 0, 3456, "object 12 0 at offset 3456"},
      {7, 2, -1, "object 7 2"},
      {0, 0, 452, "offset 452"},
      {0, 0, -1, "file"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Where);
    EXPECT_EQ(TPDFDiagnostics::Where(C.Number, C.Generation, C.Offset), C.Where);
    TPDFDiagnostics D;
    D.Add(TPDFDiagnosticKind::LoopCut, C.Number, C.Generation, C.Offset, "what happened");
    ASSERT_EQ(D.Count(), 1u);
    EXPECT_EQ(D.Entries()[0].Message, std::string(C.Where) + ": what happened");
    EXPECT_EQ(D.Text(D.Entries()[0]), D.Entries()[0].Message);
    // The name is set after the entry was added, yet Text shows it: the prefix is put on when the
    // text is made, not when the finding is stored.
    D.FileName = "in.pdf";
    EXPECT_EQ(D.Text(D.Entries()[0]), "in.pdf: " + D.Entries()[0].Message);
  }
}

TEST(Diagnostics, OffsetsComeFromTheReaderAndCountFromTheFile) {
  TPDFDiagnostics D;
  // Asked when a finding names an object but passes offset -1. Object 5 then gets 500; for object
  // 6 the callback has no answer either, so the offset stays -1.
  D.OffsetOf = [](int32_t Number) -> int64_t { return Number == 5 ? 500 : -1; };
  D.Add(TPDFDiagnosticKind::LoopCut, 5, 0, -1, "a");
  D.Add(TPDFDiagnosticKind::LoopCut, 6, 0, -1, "b");
  // The base is added to an offset passed in, 100 + 14 = 114, and the message shows the sum. The
  // entry stored earlier keeps its 500.
  D.OffsetBase = 14;
  D.Add(TPDFDiagnosticKind::RecoveredStreamLength, 5, 0, 100, "c");
  ASSERT_EQ(D.Count(), 3u);
  EXPECT_EQ(D.Entries()[0].Offset, 500);
  EXPECT_EQ(D.Entries()[1].Offset, -1);
  EXPECT_EQ(D.Entries()[2].Offset, 114);
  EXPECT_EQ(D.Entries()[2].Message, "object 5 0 at offset 114: c");
  D.Clear();
  // Clear also forgets the base, so it must be set again before more findings are added.
  EXPECT_EQ(D.OffsetBase, 0);
}

TEST(Diagnostics, RepeatsAreKeptOnceAndTheListIsBounded) {
  // Room for three entries; what comes after that is only counted.
  TPDFDiagnostics D(3);
  for (int i = 0; i < 4; ++i) D.Add(TPDFDiagnosticKind::BrokenObjectSkipped, 4, 0, 40, "again");
  EXPECT_EQ(D.Count(), 1u);
  // Repeats are not losses, so they do not count as dropped.
  EXPECT_EQ(D.Dropped(), 0);
  // Another kind at the same place is another repair.
  D.Add(TPDFDiagnosticKind::RecoveredStreamLength, 4, 0, 40, "length");
  // Two entries are in the list by now, so the first of these 1000 findings takes the last place
  // and the other 999 are dropped.
  for (int32_t n = 10; n < 1010; ++n) D.Add(TPDFDiagnosticKind::BrokenObjectSkipped, n, 0, n * 10, "hostile");
  EXPECT_EQ(D.Count(), 3u);
  EXPECT_EQ(D.Dropped(), 999);
  EXPECT_TRUE(D.Has(TPDFDiagnosticKind::RecoveredStreamLength));
  EXPECT_FALSE(D.Has(TPDFDiagnosticKind::LoopCut));
  D.Clear();
  EXPECT_EQ(D.Count(), 0u);
  EXPECT_EQ(D.Dropped(), 0);
  // The same kind and place as the very first finding: it is stored again because Clear forgets
  // the places already seen as well as the entries.
  D.Add(TPDFDiagnosticKind::BrokenObjectSkipped, 4, 0, 40, "after clear");
  EXPECT_EQ(D.Count(), 1u);
}

TEST(Diagnostics, FindingsWithoutAPlaceAreToldApartByWhatTheySay) {
  TPDFDiagnostics D;
  // Nine calls leave three entries: the two inline image messages, which differ only in their
  // text, and one for object 8. The first report of a repeat is the one kept, hence "pass 0"
  // below.
  for (int i = 0; i < 3; ++i) {
    D.AddFailure(TPDFFailureKind::DamagedInput, 0, 0, -1, "inline image: data end early");
    D.AddFailure(TPDFFailureKind::DamagedInput, 0, 0, -1, "inline image: no width");
    // With a place, the place alone tells repeats apart.
    D.AddFailure(TPDFFailureKind::LimitReached, 8, 0, -1, "pass " + std::to_string(i));
  }
  ASSERT_EQ(D.Count(), 3u);
  EXPECT_EQ(D.Entries()[0].Kind, TPDFDiagnosticKind::DamagedSkipped);
  EXPECT_EQ(D.Entries()[2].Kind, TPDFDiagnosticKind::LimitSkipped);
  EXPECT_EQ(D.Entries()[2].Message, "object 8 0: pass 0");
}

TEST(Diagnostics, KindNamesAreDistinct) {
  // A new kind has to be added here by hand; nothing in this test notices a kind that the list
  // lacks.
  const TPDFDiagnosticKind Kinds[] = {
      TPDFDiagnosticKind::RebuiltIndex,
      TPDFDiagnosticKind::RepairedIndex,
      TPDFDiagnosticKind::RecoveredStreamLength,
      TPDFDiagnosticKind::ObjectFoundByScan,
      TPDFDiagnosticKind::BrokenObjectSkipped,
      TPDFDiagnosticKind::DecodeCutShort,
      TPDFDiagnosticKind::LoopCut,
      TPDFDiagnosticKind::PageCountWrong,
      TPDFDiagnosticKind::DamagedSkipped,
      TPDFDiagnosticKind::LimitSkipped,
      TPDFDiagnosticKind::UnsupportedSkipped,
      TPDFDiagnosticKind::OutputFailed,
      TPDFDiagnosticKind::KeptVersionBeside,
  };
  std::set<std::string> Names;
  for (TPDFDiagnosticKind K : Kinds) Names.insert(engine::DiagnosticKindName(K));
  // Two kinds sharing a name would make the set smaller than the list.
  EXPECT_EQ(Names.size(), std::size(Kinds));
  EXPECT_EQ(Names.count("unknown"), 0u);
}

TEST(Diagnostics, FailureKindsFollowTheExceptionClass) {
  // Both Current... functions take no argument and look at the exception being handled, so they
  // have to be called inside the catch block.
  const auto KindOf = [](auto Raise) {
    try {
      Raise();
    } catch (...) {
      return std::make_pair(engine::CurrentFailureKind(), engine::CurrentFailureMessage());
    }
    // Reached only when Raise throws nothing; None then fails the comparison.
    return std::make_pair(TPDFFailureKind::None, std::string());
  };
  EXPECT_EQ(KindOf([] { throw engine::EPDFDamagedInput("bad xref"); }),
            std::make_pair(TPDFFailureKind::DamagedInput, std::string("bad xref")));
  EXPECT_EQ(KindOf([] { throw engine::EPDFLimitReached("too big"); }),
            std::make_pair(TPDFFailureKind::LimitReached, std::string("too big")));
  EXPECT_EQ(KindOf([] { throw platform::EWriteError("disk full"); }),
            std::make_pair(TPDFFailureKind::Output, std::string("disk full")));
  // Exceptions of other classes count as damaged input. A thrown value that is no std::exception
  // has no message to take, so a fixed text stands in for it.
  EXPECT_EQ(KindOf([] { throw std::runtime_error("other"); }).first, TPDFFailureKind::DamagedInput);
  EXPECT_EQ(KindOf([] { throw 42; }), std::make_pair(TPDFFailureKind::DamagedInput, std::string("unknown error")));
}
