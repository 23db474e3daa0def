// qmtool imagepdf [--options N] IMAGE OUT: the image alone on one page of its size (its resolution,
// else 72 dpi), through the document's image list, the page's resources and the painter; prints
// what was written as one JSON object.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "engine/api/images/Image.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

using engine::TPDFDictionary;
using engine::TPDFObject;

// Turns the type DetectImageType found into the word printed as "format". A type outside the list
// still gives a valid string, "unknown", so the JSON stays well formed.
const char* FormatName(int32_t Type) {
  switch (Type) {
    case engine::itJPEG:
      return "jpeg";
    case engine::itBMP:
      return "bmp";
    case engine::itTIFF:
      return "tiff";
    case engine::itPNG:
      return "png";
    case engine::itWMF:
      return "wmf";
    case engine::itEMF:
      return "emf";
    case engine::itGIF:
      return "gif";
    default:
      return "unknown";
  }
}

// Pixels as points at the image's resolution; 72 dpi when it gives none.
double Points(int32_t Pixels, int32_t Resolution, int32_t Unit) {
  // Unit 2 counts pixels per inch, unit 3 per centimetre, hence the factor 2.54. 600 pixels at 300
  // per inch give 600 * 72 / 300 = 144 points; 100 pixels at 100 per centimetre give 7200 / 254,
  // about 28.3. With another unit the resolution is ignored and a pixel is a point.
  if (Resolution > 0 && Unit == 2) return Pixels * 72.0 / Resolution;
  if (Resolution > 0 && Unit == 3) return Pixels * 72.0 / (Resolution * 2.54);
  return Pixels;
}

// The family name of a colour space value ("DeviceRGB", "Indexed", "ICCBased", ...).
std::string SpaceName(TPDFObject* Space) {
  // Any name value passes through here unchanged, which is why RunImagePdf can also use it for
  // Subtype. Null, an empty array or an array that does not begin with a name gives an empty
  // string.
  if (Space != nullptr && Space->IsName()) return Space->AsName()->Text;
  if (Space != nullptr && Space->IsArray() && Space->AsArray()->GetCount() > 0) {
    TPDFObject* First = Space->AsArray()->GetItem(0);
    if (First != nullptr && First->IsName()) return First->AsName()->Text;
  }
  return "";
}

// Filter may be a single name, an array of names or absent. All three become a JSON array, so a
// reader of the output needs one case only; absent gives []. Array items that are not names are
// left out.
std::string FilterList(TPDFObject* Filter) {
  std::string List;
  auto Add = [&List](TPDFObject* Name) {
    if (Name == nullptr || !Name->IsName()) return;
    if (!List.empty()) List += ",";
    List += qmtool::JsonBytes(Name->AsName()->Text);
  };
  if (Filter != nullptr && Filter->IsArray())
    for (int32_t i = 0; i < Filter->AsArray()->GetCount(); ++i) Add(Filter->AsArray()->GetItem(i));
  else
    Add(Filter);
  return "[" + List + "]";
}

// The pieces of a Form written as inline images.
int32_t InlineCount(engine::TPDFStream* Form) {
  std::string Content;
  Form->DecodeWith(Content);
  int32_t Count = 0;
  // BI counts only when alone on its line, with a newline on both sides. The search resumes 4
  // bytes on, just past the match.
  for (size_t At = Content.find("\nBI\n"); At != std::string::npos; At = Content.find("\nBI\n", At + 4)) ++Count;
  return Count;
}

// Gives 2 for usage errors and an unreadable input, 1 when the image is refused or building the
// page throws, and otherwise the result of the save.
int RunImagePdf(const qmtool::Args& a) {
  const std::string usage = "imagepdf [--options N] IMAGE OUT";
  int32_t options = 0;
  std::vector<std::string> files;
  for (size_t i = 0; i < a.size(); ++i) {
    // As the last argument, --options has no value and falls to the next branch, which rejects it
    // as an unknown option.
    if (a[i] == "--options" && i + 1 < a.size()) {
      char* end = nullptr;
      const long v = std::strtol(a[i + 1].c_str(), &end, 10);
      // strtol stops at once on an empty string, where *end is already the terminator, so without
      // the first test "" would pass as 0.
      if (a[i + 1].empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return qmtool::Fail(2, "usage: " + usage + " (N is an integer)");
      options = int32_t(v);
      ++i;
    } else if (a[i].rfind("--", 0) == 0) {
      return qmtool::Fail(2, "usage: " + usage);
    } else {
      files.push_back(a[i]);
    }
  }
  if (files.size() != 2) return qmtool::Fail(2, "usage: " + usage);
  engine::TPDFDocument doc;
  // A file is read as the image's readers need it: a TIFF's strips go into the page's streams
  // without the whole file held beside them. What cannot be read twice (a pipe) is read at once.
  std::unique_ptr<platform::TStream> source;
  try {
    std::error_code error;
    // With an error code this call does not throw: a missing path gives false and goes to the
    // memory branch.
    if (std::filesystem::is_regular_file(files[0], error)) {
      source = std::make_unique<platform::TFileStream>(files[0], platform::fmOpenRead);
    } else {
      auto memory = std::make_unique<platform::TMemoryStream>();
      memory->LoadFromFile(files[0]);
      source = std::move(memory);
    }
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it must be caught first, or running out of memory
    // would be reported as an unreadable file.
    throw;
  } catch (const std::exception&) {
    return qmtool::Fail(2, "'" + files[0] + "': cannot be read");
  }
  std::string json;
  try {
    doc.NewDocument();
    const int32_t format = engine::DetectImageType(*source);
    engine::TPDFImage* image = doc.AddImage(*source, options);
    if (image == nullptr) return qmtool::Fail(1, "'" + files[0] + "': the image was refused");
    // Versions compare as text: "1.4" is raised, while "1.7" and "2.0" stay.
    if (image->NeedsPDF15 && doc.Version < "1.5") doc.SetVersion("1.5");
    const bool form = image->Kind == 6 || SpaceName(image->Dictionary->GetValue("Subtype", true)) == "Form";
    // Kind 6 already has its size in page units; the others are converted from pixels, each axis
    // with its own resolution.
    const double w = image->Kind == 6 ? image->Width : Points(image->Width, image->XResolution, image->ResolutionUnit);
    const double h =
        image->Kind == 6 ? image->Height : Points(image->Height, image->YResolution, image->ResolutionUnit);
    engine::TPDFPageTree& tree = *doc.PageTree;
    tree.SelectPage(1);
    TPDFDictionary* page = tree.PageDict;
    page->SetValue("MediaBox", doc.Arena->NewNumberArray({0, 0, w, h}));
    page->SetValue("CropBox", doc.Arena->NewNumberArray({0, 0, w, h}));
    tree.SelectPage(1);
    tree.AddImageResource(image);
    tree.Painter->DrawImage(image, 0, h, w, h);

    TPDFDictionary* d = image->Dictionary;
    TPDFObject* space = d->GetValue("ColorSpace", true);
    int32_t inlined = 0;
    if (form) {
      // A Form of pieces: the colour space of its first image piece.
      TPDFObject* res = d->GetValue("Resources", true);
      TPDFObject* xo = res != nullptr && res->IsDictionary() ? res->AsDictionary()->GetValue("XObject", true) : nullptr;
      // Without such a piece, space keeps what the Form's own dictionary gave.
      if (xo != nullptr && xo->IsDictionary() && xo->AsDictionary()->GetCount() > 0) {
        TPDFObject* first = xo->AsDictionary()->GetValue(xo->AsDictionary()->GetEntry(0).Key->Text, true);
        if (first != nullptr && first->IsStream()) space = first->AsStream()->Dict->GetValue("ColorSpace", true);
      }
      TPDFObject* stream = image->Reference->Resolve();
      if (stream != nullptr && stream->IsStream()) inlined = InlineCount(stream->AsStream());
    }
    json = std::string("{\"format\":\"") + FormatName(format) + "\",\"kind\":" + std::to_string(image->Kind) +
           ",\"width\":" + std::to_string(image->Width) + ",\"height\":" + std::to_string(image->Height) +
           ",\"filter\":" + FilterList(d->GetValue("Filter", true)) +
           ",\"colorspace\":" + qmtool::JsonBytes(SpaceName(space)) +
           ",\"smask\":" + (d->GetValue("SMask") != nullptr ? "true" : "false") +
           ",\"needs_pdf15\":" + (image->NeedsPDF15 ? "true" : "false") + ",\"form\":" + (form ? "true" : "false") +
           ",\"inline\":" + std::to_string(inlined) + "}";
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "'" + files[0] + "': " + e.what());
  }
  // The report is printed only after the save succeeds, so a failed save leaves no JSON on stdout.
  if (int code = qmtool::SaveDocumentFile(doc, files[1]); code != 0) return code;
  std::printf("%s\n", json.c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(imagepdf, "imagepdf", "[--options N] IMAGE OUT", RunImagePdf);
