// qmtool edit [--password P] FILE OUT [--title T] [--author A] [--subject S] [--keywords K]
//             [--creator C] [--producer P] [--rotate PAGE DEGREES] [--note PAGE X Y TEXT]
// Sets Info entries (mirrored into the XMP metadata, together with the entries the file already
// has), rotates pages, adds note annotations with their pop-ups, sets ModDate to now as the engine
// facade does before every save, and saves as OUT. --rotate and --note may be given several times;
// they are applied in the order given. A note is a "Note" icon whose top-left corner is at (X, Y)
// in points from the page's bottom-left corner, titled "qmtool", yellow, with a closed 200 x 100
// pop-up to its right.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/document/PageTree.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "engine/core/text/Unicode.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

constexpr const char* kEditUsage =
    "[--password P] FILE OUT [--title T] [--author A] [--subject S] [--keywords K] [--creator C] "
    "[--producer P] [--rotate PAGE DEGREES] [--note PAGE X Y TEXT]";

struct Rotation {
  int32_t page;
  int32_t degrees;
};
struct Note {
  int32_t page;
  double x, y;
  std::u16string text;
};

std::u16string Wide(const std::string& s) {
  std::u16string w;
  engine::UTF8ToWide(s, w);
  return w;
}

bool ParseNumber(const std::string& s, double& v) {
  if (!engine::IsDecimalText(s)) return false;
  v = engine::StrToDecimal(s);
  return true;
}

bool ParseInt(const std::string& s, int32_t& v) {
  if (s.empty()) return false;
  const int64_t x = engine::TextToInt64Def(s, INT64_MIN);
  if (x == INT64_MIN || x < INT32_MIN || x > INT32_MAX) return false;
  v = static_cast<int32_t>(x);
  return true;
}

int RunEdit(const qmtool::Args& a) {
  static const std::pair<const char*, const char*> kInfoOptions[] = {
      {"--title", "Title"},       {"--author", "Author"},   {"--subject", "Subject"},
      {"--keywords", "Keywords"}, {"--creator", "Creator"}, {"--producer", "Producer"}};
  const std::string usage = std::string("usage: edit ") + kEditUsage;
  std::vector<std::pair<std::string, std::u16string>> info;
  std::vector<Rotation> rotations;
  std::vector<Note> notes;
  qmtool::Args rest;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& arg = a[i];
    const auto need = [&](size_t n) { return i + n < a.size(); };
    bool matched = false;
    for (const auto& [option, key] : kInfoOptions) {
      if (arg != option) continue;
      if (!need(1)) return qmtool::Fail(2, usage);
      info.emplace_back(key, Wide(a[++i]));
      matched = true;
    }
    if (matched) continue;
    if (arg == "--rotate") {
      Rotation r{};
      if (!need(2) || !ParseInt(a[i + 1], r.page) || !ParseInt(a[i + 2], r.degrees)) return qmtool::Fail(2, usage);
      rotations.push_back(r);
      i += 2;
    } else if (arg == "--note") {
      Note n{};
      if (!need(4) || !ParseInt(a[i + 1], n.page) || !ParseNumber(a[i + 2], n.x) || !ParseNumber(a[i + 3], n.y))
        return qmtool::Fail(2, usage);
      n.text = Wide(a[i + 4]);
      notes.push_back(std::move(n));
      i += 4;
    } else if (arg == "--password") {
      if (!need(1)) return qmtool::Fail(2, usage);
      rest.push_back(arg);
      rest.push_back(a[++i]);
    } else {
      rest.push_back(arg);
    }
  }
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(rest, 2, usage, doc, args, result); code >= 0) return code;
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;

  engine::TPDFPageTree& tree = *doc.PageTree;
  const auto select = [&](int32_t page) {
    tree.SelectPage(page);
    return tree.PageDict != nullptr && tree.SelectedPage == page;
  };
  // The XMP packet follows Info: entries the file already has are mirrored too, not only the new ones.
  static const char* const kMirrored[] = {"Title",   "Author",   "Subject",      "Keywords",
                                          "Creator", "Producer", "CreationDate", "ModDate"};
  engine::TPDFDictionary* infoDict = doc.GetInfo();
  for (const char* key : kMirrored) {
    engine::TPDFObject* value = infoDict->GetValue(key, true);
    if (value == nullptr || !value->IsString()) continue;
    if (std::any_of(info.begin(), info.end(), [key](const auto& entry) { return entry.first == key; })) continue;
    std::u16string text;
    engine::PDFTextToWide(value->AsString()->Value, text);
    doc.SetInfo(key, text);
  }
  for (const auto& [key, value] : info) doc.SetInfo(key, value);
  for (const Rotation& r : rotations) {
    if (!select(r.page)) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + std::to_string(r.page));
    if (!doc.SetPageRotation(r.degrees))
      return qmtool::Fail(1, "rotation " + std::to_string(r.degrees) + " is not a multiple of 90");
  }
  for (const Note& n : notes) {
    if (!select(n.page)) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + std::to_string(n.page));
    tree.AddNoteAnnotation(0, u"qmtool", n.x, n.y, n.x + 24, n.y, 200, 100, n.text, 1, 1, 0, false);
  }
  doc.SetInfo("ModDate", Wide(engine::PDFDateNow()));
  return qmtool::SaveDocumentFile(doc, args.files[1]);
}

}  // namespace

QMTOOL_COMMAND(edit, "edit", kEditUsage, RunEdit);
