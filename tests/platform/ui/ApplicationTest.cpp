// The application object: the GUI thread and the Qt pool threads its repaints wait for take the same
// short scheduler turns; Qt's own texts follow the language asked for.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

namespace {

// The calling thread's turn length as the kernel keeps it (sched_getattr's runtime), or -1.
long long TurnLength() {
  uint32_t Attr[14] = {};
  return syscall(SYS_sched_getattr, 0, Attr, sizeof Attr, 0) == 0 ? (long long)(uint64_t(Attr[7]) << 32 | Attr[6]) : -1;
}

// Qt draws a long run of spans (a scroll bar's lines) on its global pool while the GUI thread waits:
// every thread the pool may use takes the GUI thread's short turns, and none is let go to be started
// again later with the ordinary ones.
TEST(Application, QtPoolThreadsTakeTheGuiThreadsShortTurns) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "another application object is alive";
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  platform::ui::TApplication App(Argc, Argv);
  const long long Gui = TurnLength();
  if (Gui != 500000) {
    qmtest::NoteSkippedCheck("system-skipped.txt", "the kernel keeps no turn length of a thread's own");
    GTEST_SKIP() << "the kernel keeps no turn length of a thread's own";
  }
  QThreadPool* Pool = QThreadPool::globalInstance();
  EXPECT_EQ(Pool->expiryTimeout(), -1);
  // As many tasks as the pool has threads, each held until all have started: one on every thread.
  const int Threads = Pool->maxThreadCount();
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::vector<long long> Seen;
  for (int i = 0; i < Threads; ++i)
    Pool->start([&] {
      const long long Mine = TurnLength();
      std::unique_lock Lock(Mutex);
      Seen.push_back(Mine);
      Arrived.notify_all();
      Arrived.wait_for(Lock, std::chrono::seconds(30), [&] { return int(Seen.size()) >= Threads; });
    });
  Pool->waitForDone();
  ASSERT_EQ(int(Seen.size()), Threads);
  for (long long Turn : Seen) EXPECT_EQ(Turn, Gui);
}

// Qt's own texts (here the Yes of its standard buttons) come from Qt's installed translation of the
// language asked for, in either case of its letters; a language Qt has no file for, or a code that is
// no language, gives Qt's English, whatever was asked before.
TEST(Application, QtsOwnTextsFollowTheLanguageAskedFor) {
  if (!qmtest::HavePackageFile(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_fr.qm",
                               "qt6-translations-l10n"))
    return;
  std::unique_ptr<QCoreApplication> Own;
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  if (!QCoreApplication::instance()) Own = std::make_unique<QCoreApplication>(Argc, Argv);
  const struct {
    const char* Code;
    const char* Yes;
  } Cases[] = {{"EN", "&Yes"}, {"FR", "&Oui"}, {"XX", "&Yes"},    {"fr", "&Oui"}, {"FR", "&Oui"},
               {"", "&Yes"},   {"FR", "&Oui"}, {"../fr", "&Yes"}, {"FR", "&Oui"}, {"EN", "&Yes"}};
  for (const auto& C : Cases) {
    platform::ui::UseQtLanguage(C.Code);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), C.Yes) << C.Code;
  }
}

}  // namespace
