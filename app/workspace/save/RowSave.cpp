#include "app/workspace/save/RowSave.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "engine/api/Facade.h"
#include "platform/files/FilePermissions.h"
#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/imaging/TIFFWriter.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr double kExportDPI = 300;
constexpr int32_t kJPEGQuality = 90;

using TWork = std::unique_ptr<platform::TWorkFile>;

// Work takes Target's place as the replacing writer's output would (synced, a link followed, a FIFO
// or a device written in place).
void Replace(const platform::TWorkFile& Work, const std::string& Target) {
  std::string Error;
  if (!platform::ReplaceWithFile(Work.Name(), Target, true, Error))
    throw platform::Exception(FileNotWrittenText(Error));
}

void WriteStream(platform::TWorkFile& Work, TKQMemoryStream& Stream) {
  Work.Write(Stream.Memory(), size_t(Stream.Size()));
  Stream.SetPosition(0);
}

// The TIFF writer's reason (which names the file or the page) inside a sentence of the language in force.
std::string TiffFailure(const std::string& Why) {
  return LanguageFormat(3110, "The TIFF picture was not made: %1", {Why});
}

}  // namespace

TRowSaveResult SaveRowPDF(const std::vector<TPDFMemoryStream*>& Pages, const std::string& Target,
                          const std::string& WorkFolder, const TRowProgress& Progress) {
  TRowSaveResult Result;
  const size_t N = Pages.size();
  if (N == 0) return Result;
  for (size_t i = 0; i < N; ++i)
    if (!Pages[i] || Pages[i]->Size() == 0)
      throw platform::Exception(LanguageFormat(3102, "Page %1 has no PDF to save", {std::to_string(i + 1)}));
  // A target the user may not write is refused before anything is written.
  platform::RefuseReadOnlyTarget(Target);
  // C beside the target, this save's own; what killed saves left in that folder goes first.
  platform::RemoveAbandonedWorkFiles(fs::path(Target).parent_path().string());
  TWork C = platform::WorkFileBeside(Target, ".pdf");
  if (N == 1) {
    if (Progress && !Progress(1)) return Result;
    WriteStream(*C, *Pages[0]);
    Result.BytesWritten = int64_t(Pages[0]->Size());
    Replace(*C, Target);
    Result.Written = true;
    return Result;
  }
  TWork A = std::make_unique<platform::TWorkFile>(WorkFolder, "~Coll_Temp", ".pdf");
  // The merged file ends beside the target, so the last step is a rename within its folder.
  if (N % 2 == 1) std::swap(A, C);
  if (Progress && !Progress(1)) return Result;
  WriteStream(*A, *Pages[0]);
  // Each page is read through once: where it lies in the spool, the system may drop it again
  // rather than hold the whole row in memory by the end of the save.
  Pages[0]->LetGo();
  engine::TVarnettePDFLibrary Facade;
  Facade.SetTempFolder(platform::FileNameToWide(WorkFolder));
  for (size_t i = 1; i < N; ++i) {
    if (Progress && !Progress(int32_t(i + 1))) return Result;
    // The page is merged from where it lies: a work file of every page would write the row's shared
    // resources once a page.
    const std::string_view Page(reinterpret_cast<const char*>(Pages[i]->Memory()), size_t(Pages[i]->Size()));
    // The merge's reason (a full disk is said in the system's words) where it gives one.
    if (Facade.MergeFileAndBytes(platform::FileNameToWide(A->Name()), Page, u"", platform::FileNameToWide(C->Name())) !=
        1)
      throw platform::Exception(
          Facade.MergeMessage.empty()
              ? LanguageFormat(3103, "Page %1 could not be joined to the document (error %2); \"%3\" is unchanged",
                               {std::to_string(i + 1), std::to_string(Facade.LastError), Target})
              : LanguageFormat(3160, "Page %1 could not be joined to the document: %2; \"%3\" is unchanged",
                               {std::to_string(i + 1), Facade.MergeMessage, Target}));
    // A page read from a damaged file would be joined as far as it could be read (a cut file's
    // page may come out blank): the old target stays and the message says which page and why. The
    // first file named is page 1 as written to A (later outputs are the merges' own); else the
    // page merged from memory is.
    if (!Facade.MergeMessage.empty())
      throw platform::Exception(
          LanguageFormat(3104, "Page %1 is damaged and was not joined to the document: %2; \"%3\" is unchanged",
                         {std::to_string(Facade.MergeMessage.find(A->Name()) != std::string::npos ? 1 : i + 1),
                          Facade.MergeMessage, Target}));
    Pages[i]->LetGo();
    ++Result.Merges;
    std::swap(A, C);
  }
  Result.BytesWritten = int64_t(Pages[0]->Size()) + Facade.MergeBytesWritten();
  Result.Extended = Facade.MergesExtended();
  Replace(*A, Target);
  Result.Written = true;
  return Result;
}

std::vector<std::string> ExportFileNames(const std::string& FileName, uint8_t Kind, int32_t Pages) {
  std::vector<std::string> Names;
  if (Pages == 1 || Kind == 5) {
    Names.push_back(FileName);
    return Names;
  }
  fs::path P(FileName);
  const std::string Extension = P.extension().string();
  P.replace_extension();
  for (int32_t i = 0; i < Pages; ++i) {
    char Number[16];
    std::snprintf(Number, sizeof Number, "_%.5d", int(i));
    Names.push_back(P.string() + Number + Extension);
  }
  return Names;
}

namespace {

// The resolution the page was drawn at: 300 dpi unless the renderer's bound lowered it for a page
// too big to draw, read back from the bitmap's width and the page's shown width.
double RenderedDPI(engine::TBriskPDF& Facade, const platform::TBitmap& Bitmap) {
  Facade.SetMeasurementUnits(2);
  double W = Facade.GetPageBoxValue(2, 2), H = Facade.GetPageBoxValue(2, 3);
  if (!(W > 0) || !(H > 0)) W = Facade.GetPageBoxValue(1, 2), H = Facade.GetPageBoxValue(1, 3);
  if (Facade.GetPageRotation() % 180 == 90) std::swap(W, H);
  if (!(W > 0) || Bitmap.Width() <= 0) return kExportDPI;
  const double Dpi = Bitmap.Width() / W;
  // The pixel rounding of a full-resolution page stays within a pixel or two.
  return Dpi > kExportDPI * 0.99 ? kExportDPI : std::round(Dpi * 100) / 100;
}

// The ending of the work file of a picture of Kind.
const char* PictureEnding(uint8_t Kind) {
  static const char* const Endings[] = {".bmp", ".png", ".jpg", ".tif", ".tif"};
  return Endings[Kind - 1];
}

void WritePicture(const platform::TBitmap& Bitmap, double Dpi, const std::string& Bmp, uint8_t Kind,
                  platform::TWorkFile& Work) {
  switch (Kind) {
    case 1:
      Work.Write(Bmp.data(), Bmp.size());
      return;
    case 2: {
      std::string Png;
      if (platform::WritePNG(Bitmap, float(Dpi), float(Dpi), Png) != platform::TPNGResult::Ok)
        throw platform::Exception(LanguageText(3105, "The PNG picture was not made"));
      Work.Write(Png.data(), Png.size());
      return;
    }
    case 3: {
      platform::TBitmap Rgb(Bitmap);
      Rgb.SetPixelFormat(platform::TPixelFormat::pf24bit);
      platform::TJPEGCompressor Jpeg;
      bool Ok =
          Jpeg.SetDefaults(uint32_t(Rgb.Width()), uint32_t(Rgb.Height()), 3, JCS_RGB) && Jpeg.SetQuality(kJPEGQuality);
      if (Ok) {
        Jpeg.Info().density_unit = 1;
        Jpeg.Info().X_density = uint16_t(std::lround(Dpi));
        Jpeg.Info().Y_density = uint16_t(std::lround(Dpi));
        Ok = Jpeg.Start();
      }
      std::vector<uint8_t> Row(size_t(Rgb.Width()) * 3);
      for (int32_t y = 0; Ok && y < Rgb.Height(); ++y) {
        const uint8_t* S = Rgb.ScanLine(y);
        for (int32_t x = 0; x < Rgb.Width(); ++x) {
          Row[size_t(x) * 3] = S[x * 3 + 2];
          Row[size_t(x) * 3 + 1] = S[x * 3 + 1];
          Row[size_t(x) * 3 + 2] = S[x * 3];
        }
        Ok = Jpeg.WriteRow(Row.data());
      }
      if (!Ok || !Jpeg.Finish())
        throw platform::Exception(LanguageFormat(3106, "The JPEG picture was not made: %1", {Jpeg.Error()}));
      Work.Write(Jpeg.Data(), Jpeg.Size());
      return;
    }
    default:
      break;
  }
}

}  // namespace

bool ExportRowPictures(const std::vector<TPDFMemoryStream*>& Pages, const std::string& FileName, uint8_t Kind,
                       const TRowProgress& Progress) {
  if (Kind < 1 || Kind > 5) throw platform::Exception("Unknown export kind " + std::to_string(Kind));
  const int32_t N = int32_t(Pages.size());
  const std::vector<std::string> Names = ExportFileNames(FileName, Kind, N);
  // Pictures the user may not write are refused before any is written.
  for (const std::string& Name : Names) platform::RefuseReadOnlyTarget(Name);
  engine::TVarnettePDFLibrary Facade;
  platform::TTIFFWriter Tiff;
  // Every picture goes beside FileName: the folder is cleared of killed saves' work files once, not
  // once a page (a scan of a folder that grows by a picture a page).
  platform::RemoveAbandonedWorkFiles(fs::path(FileName).parent_path().string());
  TWork TiffWork;
  if (Kind == 5) {
    TiffWork = platform::WorkFileBeside(FileName, ".tif");
    if (!Tiff.Open(TiffWork->Stream())) throw platform::Exception(TiffFailure(Tiff.Error()));
  }
  for (int32_t i = 0; i < N; ++i) {
    if (Progress && !Progress(i + 1)) return false;
    TPDFMemoryStream& Page = *Pages[size_t(i)];
    const engine::TBriskPDFPageScope Scope(Facade, Page);
    if (!Scope.Loaded())
      throw platform::Exception(LanguageFormat(3107, "Invalid PDF Stream (SaveAs): page %1", {std::to_string(i + 1)}));
    platform::TMemoryStream Bmp;
    const int32_t Rendered = Facade.RenderPageToStream(1, 0, Bmp, kExportDPI);
    if (Rendered != 1 || Bmp.Size() == 0)
      throw platform::Exception(
          Facade.RenderMessage.empty()
              ? LanguageFormat(3108, "Page %1 was not rendered", {std::to_string(i + 1)})
              : LanguageFormat(3109, "Page %1 was not rendered: %2", {std::to_string(i + 1), Facade.RenderMessage}));
    Bmp.SetPosition(0);
    platform::TBitmap Bitmap;
    Bitmap.LoadFromStream(Bmp);
    const double Dpi = RenderedDPI(Facade, Bitmap);
    if (Kind == 5) {
      if (!Tiff.AddPage(Bitmap, Dpi, Dpi, i, N)) throw platform::Exception(TiffFailure(Tiff.Error()));
      continue;
    }
    const std::string& Target = Names[size_t(i)];
    const TWork Work = platform::WorkFileBeside(Target, PictureEnding(Kind));
    if (Kind == 4) {
      platform::TTIFFWriter One;
      if (!One.Open(Work->Stream()) || !One.AddPage(Bitmap, Dpi, Dpi, 0, 1) || !One.Close())
        throw platform::Exception(TiffFailure(One.Error()));
    } else {
      WritePicture(Bitmap, Dpi, Bmp.AsString(), Kind, *Work);
    }
    Replace(*Work, Target);
  }
  if (Kind == 5) {
    if (!Tiff.Close()) throw platform::Exception(TiffFailure(Tiff.Error()));
    Replace(*TiffWork, FileName);
  }
  return true;
}

}  // namespace app
