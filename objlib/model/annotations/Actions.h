// Actions: the base and factory that read S, one class per kind, and the destination of go-to
// actions, explicit or named (looked up in the document's named destinations).
#pragma once

#include <memory>
#include <string>

#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/annotations/FileSpec.h"
#include "objlib/model/document/Element.h"

namespace objlib {

enum TvnActionType : uint8_t {
  atNone = 0,
  atGoTo,
  atGoToR,
  atGoToE,
  atLaunch,
  atThread,
  atURI,
  atSound,
  atMovie,
  atHide,
  atNamed,
  atSubmitForm,
  atResetForm,
  atImportData,
  atJavaScript,
  atSetOCGState,
  atRendition,
  atTrans,
  atGoTo3DView
};

class TvnPDAction : public TvnPDElement {
 public:
  TvnPDAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
      : TvnPDElement(ADoc, ADict, AParent) {}
  ~TvnPDAction() override;
  // The kind of S; null for ImportData, SetOCGState, any other S, and S that is no name.
  static std::unique_ptr<TvnPDAction> CreateAction(TvnPDDocument* Doc, TvnPDElement* Parent, TvnPDDictionary* Dict);

  // From S on first use; S that is no name raises ExBadAction "Bad Action object".
  uint8_t GetActionType();
  void SetActionType(uint8_t Kind) { ActionType = Kind; }
  // D as a destination: an explicit array, or a name or string found among the named destinations
  // (a name found nowhere gives an empty destination, page 0). Null without D.
  TvnPDDestination* GetDestination();

 protected:
  TvnPDFileSpec* FileSpecFromF();

  uint8_t ActionType = atNone;
  std::unique_ptr<TvnPDFileSpec> FileSpec;
  std::unique_ptr<TvnPDDestination> Destination;
};

class TvnPDGoToAction : public TvnPDAction {
 public:
  TvnPDGoToAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
};

class TvnPDGoToRemoteAction : public TvnPDAction {
 public:
  TvnPDGoToRemoteAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::string GetFileName();
  bool GetNewWindow();
  // D's first element when it is an integer (a page index of the other file), else 0.
  int32_t GetPageNumber();

 private:
  bool newWindow_ = false;
};

class TvnPDGoToEmbeddedAction : public TvnPDAction {
 public:
  TvnPDGoToEmbeddedAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
};

class TvnPDLaunchAction : public TvnPDAction {
 public:
  TvnPDLaunchAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::string GetFileName();
  bool GetNewWindow();
  // Win O: "open" 0, "print" 1; anything else keeps the value (0 at first).
  uint8_t GetOperation();

 private:
  bool newWindow_ = false;
  uint8_t operation_ = 0;
};

class TvnPDURIAction : public TvnPDAction {
 public:
  TvnPDURIAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::string GetURI();
  bool GetIsMap();

 private:
  std::string uri_;
  bool isMap_ = false;
};

class TvnPDSubmitFormAction : public TvnPDAction {
 public:
  TvnPDSubmitFormAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  // The file name of F (a URL as a rule).
  std::string GetURL();
  uint8_t GetFlags() const { return flags_; }
  // 0 HTML, 1 FDF, 2 XFDF: from the Flags bits ExportFormat (3) and XFDF (6); 0 by default.
  uint8_t GetFormat();

 private:
  std::string url_;
  uint8_t flags_ = 0;
};

class TvnPDResetFormAction : public TvnPDAction {
 public:
  TvnPDResetFormAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
};

class TvnPDJavaScriptAction : public TvnPDAction {
 public:
  TvnPDJavaScriptAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  // JS when it is a string; a stream gives an empty script.
  std::string GetScript();

 private:
  std::string script_;
};

// Kinds that carry no data: they keep nothing of what they are made from (type 0).
class TvnPDDatalessAction : public TvnPDAction {
 public:
  TvnPDDatalessAction() : TvnPDAction(nullptr, nullptr, nullptr) {}
};
class TvnPDThreadAction : public TvnPDDatalessAction {};
class TvnPDSoundAction : public TvnPDDatalessAction {};
class TvnPDMovieAction : public TvnPDDatalessAction {};
class TvnPDHideAction : public TvnPDDatalessAction {};
class TvnPDNamedAction : public TvnPDDatalessAction {};
class TvnPDRenditionAction : public TvnPDDatalessAction {};
class TvnPDTransitionAction : public TvnPDDatalessAction {};
class TvnPDGoTo3DViewAction : public TvnPDDatalessAction {};

}  // namespace objlib
