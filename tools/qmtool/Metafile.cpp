// qmtool emfrecords FILE: the records of an EMF (or of a WMF as it translates) as one JSON object:
//   {"enhanced":B,"converted":B,"width":W,"height":H,"mm":[MW,MH],
//    "records":[{"type":T,"name":"EMR_…","offset":O,"size":S}],"skipped":[{"offset":O,"reason":"…"}]}
// Exit 1 when FILE holds no metafile, 2 for usage or a missing file.
//
// qmtool emfplay [--embed] [--content] FILE OUT.pdf: a page of the picture's size holding the picture
// as a Form (placed as an image); prints
//   {"bbox":[…],"records":N,"skipped":K,"fonts":[…],"images":I,"gstates":G,"patterns":P}
// and, with --content, "content": the Form's content; then the document's "warnings" (why records
// were skipped) and "warnings_dropped", as info prints them.
#include "engine/api/metafiles/Metafile.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/objects/Structure.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/DocumentInfo.h"
#include "tools/qmtool/Json.h"

namespace {

namespace gdi = platform::gdi;

int RunEmfRecords(const qmtool::Args& a) {
  if (a.size() != 1) return qmtool::Fail(2, "usage: emfrecords FILE");
  std::string bytes;
  if (!qmtool::ReadWholeFile(a[0], bytes)) return qmtool::Fail(2, "'" + a[0] + "' cannot be read");
  platform::TMetafile mf;
  if (!mf.LoadFromBytes(bytes)) return qmtool::Fail(1, "'" + a[0] + "' holds no metafile");
  // Both members come from the one Enhanced flag, so exactly one of them is true.
  std::string out = "{\"enhanced\":" + std::string(mf.Enhanced ? "true" : "false") +
                    ",\"converted\":" + std::string(mf.Enhanced ? "false" : "true") +
                    ",\"width\":" + std::to_string(mf.Width()) + ",\"height\":" + std::to_string(mf.Height()) +
                    ",\"mm\":[" + std::to_string(mf.MMWidth()) + "," + std::to_string(mf.MMHeight()) +
                    "],\"records\":[";
  // A copy, since the enumeration below gets a pointer to the list; it starts with what loading
  // left in mf.Skipped, so those entries are printed too.
  std::vector<gdi::TMetafileSkip> skipped = mf.Skipped;
  bool first = true;
  gdi::EnumEnhMetaFile(
      mf.Handle(),
      [&](const gdi::TEmfRecord& R) {
        // The comma goes before a record, not after it, so the list needs no trimming at the end.
        // The first flag is needed because out already holds the header members and its emptiness
        // says nothing.
        out += std::string(first ? "" : ",") + "{\"type\":" + std::to_string(R.Type) +
               ",\"name\":" + qmtool::JsonBytes(gdi::EmfRecordName(R.Type)) +
               ",\"offset\":" + std::to_string(R.Offset) + ",\"size\":" + std::to_string(R.Size) + "}";
        first = false;
        return true;
      },
      &skipped);
  out += "],\"skipped\":[";
  for (size_t i = 0; i < skipped.size(); ++i)
    out += std::string(i ? "," : "") + "{\"offset\":" + std::to_string(skipped[i].Offset) +
           ",\"reason\":" + qmtool::JsonBytes(skipped[i].Reason) + "}";
  // The text goes through %s, so a percent sign in a record name or a skip reason is printed as it
  // stands and not read as a format.
  std::printf("%s]}\n", out.c_str());
  return 0;
}

int RunEmfPlay(const qmtool::Args& a) {
  const std::string usage = "usage: emfplay [--embed] [--content] FILE OUT.pdf";
  bool embed = false, content = false;
  std::vector<std::string> files;
  // Options may stand before, between or after the files. A lone "-" counts as a file name,
  // because the test for an unknown option asks for more than one character.
  for (const std::string& s : a) {
    if (s == "--embed")
      embed = true;
    else if (s == "--content")
      content = true;
    else if (s.size() > 1 && s[0] == '-')
      return qmtool::Fail(2, usage);
    else
      files.push_back(s);
  }
  if (files.size() != 2) return qmtool::Fail(2, usage);
  std::string bytes;
  if (!qmtool::ReadWholeFile(files[0], bytes)) return qmtool::Fail(2, "'" + files[0] + "' cannot be read");
  platform::TMetafile mf;
  if (!mf.LoadFromBytes(bytes)) return qmtool::Fail(1, "'" + files[0] + "' holds no metafile");
  try {
    // The content alone comes from a player of its own, on a scratch document.
    std::string formContent;
    if (content) {
      // The lists handed to the player are locals of this block. The player is declared last and
      // so destroyed first, then the lists, then the scratch document whose arena it was given;
      // keep that order of declarations.
      engine::TPDFDocument scratch;
      scratch.NewDocument();
      std::vector<engine::TPDFFont*> fontList;
      std::vector<std::unique_ptr<engine::TPDFFont>> fonts;
      std::vector<std::unique_ptr<engine::TPDFImage>> images;
      std::vector<engine::TEMFGraphicState> states;
      std::vector<std::unique_ptr<engine::TPDFPattern>> patterns;
      engine::TPDFMetafile player(scratch.Arena.get(), &fontList, &fonts, &images, &states, &patterns);
      player.Enhanced = mf.Enhanced;
      player.EmbedFonts = embed;
      // The string is declared outside the block because it is printed long after the scratch
      // document is gone.
      formContent = player.PlayToContent(mf);
    }

    engine::TPDFDocument doc;
    doc.NewDocument();
    // MMWidth and MMHeight count hundredths of a millimetre, 2540 to the inch, and a page has 72
    // points to the inch: 21000 by 29700 gives 595.28 by 841.89, rounded to 595 by 842. A size of
    // 10 would round to 0, so 1 is the least, which keeps the page from having no extent.
    const double w = std::max(1.0, std::round(mf.MMWidth() * 72.0 / 2540)),
                 h = std::max(1.0, std::round(mf.MMHeight() * 72.0 / 2540));
    engine::TPDFPageTree& tree = *doc.PageTree;
    // The same w and h size this box and the drawing below, so the picture and the page agree even
    // after rounding.
    tree.FindPage(1)->SetValue("MediaBox", doc.Arena->NewNumberArray({0, 0, w, h}));
    tree.SelectPage(1);
    platform::TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end of the stream; without the rewind a read from the
    // current position would find no bytes.
    m.SetPosition(0);
    engine::TPDFImage* image = doc.AddImage(m, embed ? 1 : 0);
    if (image == nullptr) return qmtool::Fail(1, "'" + files[0] + "' cannot be placed");
    tree.AddImageResource(image);
    tree.Painter->DrawImage(image, 0, h, w, h);
    const double mmW = mf.MMWidth(), mmH = mf.MMHeight();
    // The shorter side is scaled to 1 and the longer one follows the proportions: 200 by 100
    // prints [0,0,2,1], 100 by 200 prints [0,0,1,2]. The figures are worked out here from the
    // metafile's size, not read back from the Form.
    std::string out = "{\"bbox\":[0,0," + qmtool::JsonNumber(mmH > mmW ? 1 : mmW / mmH) + "," +
                      qmtool::JsonNumber(mmH > mmW ? mmH / mmW : 1) + "]";
    // These counts and lists belong to the image placed in doc; the scratch player adds nothing to
    // them.
    out += ",\"records\":" + std::to_string(image->MetafileRecords) +
           ",\"skipped\":" + std::to_string(image->MetafileSkipped) + ",\"fonts\":[";
    for (size_t i = 0; i < image->Fonts.size(); ++i)
      out += std::string(i ? "," : "") + qmtool::JsonBytes(image->Fonts[i]->BaseFontName);
    out += "],\"images\":" + std::to_string(image->Images.size()) +
           ",\"gstates\":" + std::to_string(image->GraphicStates.size()) +
           ",\"patterns\":" + std::to_string(image->Patterns.size());
    if (content) out += ",\"content\":" + qmtool::JsonBytes(formContent);
    // Why records were skipped (a bitmap past the image budget, a damaged record), as info says it.
    out += ", " + qmtool::WarningsJson(doc.Diagnostics);
    // Saving comes before printing, so a failed save returns its code with no JSON on standard
    // output.
    if (int code = qmtool::SaveDocumentFile(doc, files[1]); code != 0) return code;
    std::printf("%s}\n", out.c_str());
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception: without this earlier handler, running out of memory
    // would be reported as a fault of the input file with exit code 1.
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "'" + files[0] + "': " + e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(emfrecords, "emfrecords", "FILE", RunEmfRecords);
QMTOOL_COMMAND(emfplay, "emfplay", "[--embed] [--content] FILE OUT.pdf", RunEmfPlay);
