// The VCL application object over QApplication. No exception may leave a Qt event handler, so
// notify() catches every exception and hands it to OnException (or drops it when none is set).
// Creating it installs Qt's queue as the window-message back end: a posted message becomes a queued
// event of type QEvent::User + message.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* Receiver, QEvent* Event) override;

  // Called with the exception that a handler let escape.
  std::function<void(const std::exception_ptr&)> OnException;

  std::string Title() const;
  void SetTitle(const std::string& Title);

  // Handles every pending event; the second form leaves keyboard and mouse input queued.
  static void ProcessMessages();
  static void ProcessMessagesWithoutInput();

  // Qt's own dialogs remember folders and column widths in the user's settings; a test calls this
  // before the application exists, so that a test run changes nothing the user's dialogs remember.
  static void KeepQtSettingsApart();
};

// Qt's own windows (the file dialog's columns, places and questions, the standard buttons Yes and
// No) speak the language Code, two letters as the program names it ("FR"), from the translations
// installed with Qt, as a platform's own dialogs follow the user's language. A language Qt has no
// file for leaves Qt's English; a later call replaces the earlier language. Needs the application.
void UseQtLanguage(const std::string& Code);

// The text of an exception caught by OnException ("unknown exception" for a foreign type).
std::string ExceptionText(const std::exception_ptr& Error);

}  // namespace platform::ui
