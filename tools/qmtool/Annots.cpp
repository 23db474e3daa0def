// qmtool annots [--password P] FILE PAGE: the annotation properties of page PAGE (1-based) as the
// annotation list reads them, as one JSON object
//   {"page": N, "annots": [{"Subtype": "Text", "Left": 100, "Top": 700, ...}, ...]}
// One object per element of the page's Annots array, in array order, holding the properties that
// were stored for it, keyed by property name in tag order:
//   101 Subtype, 102 Contents, 103 NM, 104 M, 105 Left, 106 Top, 107 Width, 108 Height, 109 Flags,
//   110 Title, 111 URI, 112 ActionType, 113 LaunchWinFile, 114 LaunchFile, 115 GoToRFile,
//   116 GoToRPage, 118 ColorSpace, 119 Gray, 120 Red, 121 Green, 122 Blue, 123 Cyan, 124 Magenta,
//   125 Yellow, 126 Black, 127 Subj, 128 IRT, 129 LaunchUnicodeFile, 130 GoToRUnicodeFile,
//   131 GoToPage, 132 BorderWidth, 133 NewWindow, 134 JavaScript.
// Texts are JSON strings, numbers and integers JSON numbers. An element that is not an annotation
// dictionary gives {}.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/document/PageTree.h"
#include "engine/core/text/Extra.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

const char* TagName(int32_t tag) {
  switch (tag) {
    case engine::annSubtype:
      return "Subtype";
    case engine::annContents:
      return "Contents";
    case engine::annName:
      return "NM";
    case engine::annModified:
      return "M";
    case engine::annLeft:
      return "Left";
    case engine::annTop:
      return "Top";
    case engine::annWidth:
      return "Width";
    case engine::annHeight:
      return "Height";
    case engine::annFlags:
      return "Flags";
    case engine::annTitle:
      return "Title";
    case engine::annURI:
      return "URI";
    case engine::annActionType:
      return "ActionType";
    case engine::annLaunchWinFile:
      return "LaunchWinFile";
    case engine::annLaunchFile:
      return "LaunchFile";
    case engine::annGoToRFile:
      return "GoToRFile";
    case engine::annGoToRPage:
      return "GoToRPage";
    case engine::annColorSpace:
      return "ColorSpace";
    case engine::annGray:
      return "Gray";
    case engine::annRed:
      return "Red";
    case engine::annGreen:
      return "Green";
    case engine::annBlue:
      return "Blue";
    case engine::annCyan:
      return "Cyan";
    case engine::annMagenta:
      return "Magenta";
    case engine::annYellow:
      return "Yellow";
    case engine::annBlack:
      return "Black";
    case engine::annSubject:
      return "Subj";
    case engine::annInReplyTo:
      return "IRT";
    case engine::annLaunchUnicodeFile:
      return "LaunchUnicodeFile";
    case engine::annGoToRUnicodeFile:
      return "GoToRUnicodeFile";
    case engine::annGoToPage:
      return "GoToPage";
    case engine::annBorderWidth:
      return "BorderWidth";
    case engine::annNewWindow:
      return "NewWindow";
    case engine::annJavaScript:
      return "JavaScript";
    default:
      return nullptr;
  }
}

// The stored properties of the loaded annotation, in tag order; the first value of a tag wins, as
// the getters answer.
std::string Properties(const engine::TPDFAnnots& annots) {
  std::vector<std::pair<int32_t, std::string>> items;
  const auto add = [&](int32_t tag, std::string value) {
    for (const auto& item : items)
      if (item.first == tag) return;
    items.emplace_back(tag, std::move(value));
  };
  for (const auto& p : annots.TextProperties) add(p.Tag, qmtool::JsonWide(p.Value));
  for (const auto& p : annots.NumberProperties) add(p.Tag, qmtool::JsonNumber(p.Value));
  for (const auto& p : annots.IntegerProperties) add(p.Tag, std::to_string(p.Value));
  std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string out = "{";
  for (const auto& [tag, value] : items) {
    if (out.size() > 1) out += ", ";
    const char* name = TagName(tag);
    out += '"';
    out += name != nullptr ? std::string(name) : std::to_string(tag);
    out += "\": ";
    out += value;
  }
  return out + "}";
}

int RunAnnots(const qmtool::Args& a) {
  const std::string usage = "usage: annots [--password P] FILE PAGE";
  qmtool::DocumentArgs args;
  if (!qmtool::ParseDocumentArgs(a, args) || args.files.size() != 2) return qmtool::Fail(2, usage);
  const int32_t page = engine::TextToIntDef(args.files[1], 0);
  if (page < 1) return qmtool::Fail(2, usage);
  engine::TPDFDocument doc;
  int32_t result = 2;
  std::string message;
  if (!qmtool::LoadDocumentFile(args.files[0], args.password, doc, result, message)) return qmtool::Fail(2, message);
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  engine::TPDFPageTree& tree = *doc.PageTree;
  if (page > tree.GetPageCount()) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + args.files[1]);
  tree.SelectPage(page);
  if (tree.PageDict == nullptr || tree.SelectedPage != page)
    return qmtool::Fail(1, "'" + args.files[0] + "': page " + args.files[1] + " cannot be found");
  std::string out = "{\"page\": " + std::to_string(page) + ", \"annots\": [";
  for (int32_t i = 0; i < tree.Annots.GetCount(); ++i) {
    tree.Annots.LoadAnnotation(i);
    if (i > 0) out += ", ";
    out += Properties(tree.Annots);
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(annots, "annots", "[--password P] FILE PAGE", RunAnnots);
