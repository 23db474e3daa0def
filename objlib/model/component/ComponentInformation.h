// The document component's views of the open document's information and viewer preferences, and
// the mail data the settings dialog edits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"

namespace objlib {

class TvnPDDocInfo;
class TvnPDString;
class TvnPDViewerPref;

// The document information as wide text. Texts are read as PDF text strings (UTF-16 after FE FF,
// Windows-1252 otherwise; a text of hexadecimal digits starting "FEFF" is such a text written out in
// digits); written as "FEFF" and four hexadecimal digits per UTF-16 unit, in a hexadecimal string.
class TvnPDFInfo {
 public:
  explicit TvnPDFInfo(TvnPDDocInfo* AInfo) : info_(AInfo) {}

  std::u16string GetTitle() const { return Text("Title"); }
  std::u16string GetAuthor() const { return Text("Author"); }
  std::u16string GetSubject() const { return Text("Subject"); }
  std::u16string GetKeywords() const { return Text("Keywords"); }
  std::u16string GetCreator() const { return Text("Creator"); }
  std::u16string GetProducer() const { return Text("Producer"); }
  // A PDF date as "day/month/year/ hour:minute:second" (no leading zeros); any other text as it is.
  std::u16string GetCreationDate() const { return Date("CreationDate"); }
  std::u16string GetModDate() const { return Date("ModDate"); }

  void SetTitle(const std::u16string& Value) { SetText("Title", Value); }
  void SetAuthor(const std::u16string& Value) { SetText("Author", Value); }
  void SetSubject(const std::u16string& Value) { SetText("Subject", Value); }
  void SetKeywords(const std::u16string& Value) { SetText("Keywords", Value); }
  void SetCreator(const std::u16string& Value) { SetText("Creator", Value); }
  // Stored as the text given, not turned into a PDF date.
  void SetCreationDate(const std::u16string& Value) { SetText("CreationDate", Value); }
  void SetModDate(const std::u16string& Value) { SetText("ModDate", Value); }

  // "FEFF" and four upper-case hexadecimal digits per UTF-16 unit.
  static std::string WideToUTF16Hex(const std::u16string& Text);
  // The text of a PDF text string's bytes (see the class comment).
  static std::u16string TextStringToWide(const std::string& Bytes);
  // The bytes of a string object: a hexadecimal string's digits decoded without any code page
  // (an odd last digit counts as followed by 0).
  static std::string StringBytes(const TvnPDString& String);

 private:
  std::string Bytes(const char* Key) const;
  std::u16string Text(const char* Key) const { return TextStringToWide(Bytes(Key)); }
  std::u16string Date(const char* Key) const;
  void SetText(const char* Key, const std::u16string& Value);

  TvnPDDocInfo* info_;
};

// The six viewer flags of the open document's catalog.
class TvnPDFViewerPreferences {
 public:
  explicit TvnPDFViewerPreferences(TvnPDViewerPref* APreferences) : preferences_(APreferences) {}
  bool GetCenterWindow() const;
  bool GetDisplayDocTitle() const;
  bool GetFitWindow() const;
  bool GetHideMenubar() const;
  bool GetHideToolbar() const;
  bool GetHideWindowUI() const;

 private:
  TvnPDViewerPref* preferences_;
};

// Mail data of the settings dialog; nothing here sends mail. The password lives in memory only:
// nothing writes it out, and its bytes are wiped when the object goes.
class TvnEMailInfo {
 public:
  TvnEMailInfo() = default;
  TvnEMailInfo(const TvnEMailInfo&) = default;
  TvnEMailInfo& operator=(const TvnEMailInfo&) = default;
  ~TvnEMailInfo();
  std::string Host, UserID, Password;
  std::vector<std::string> Attachments, Body;
  platform::TDateTime Date = 0;
  std::string FromAddress, FromName, ReplyTo, Subject;
  std::vector<std::string> RecipientList, CCList, BCCList;
  bool AuthenticationRequired = false;
  int32_t Port = 25;
};

}  // namespace objlib
