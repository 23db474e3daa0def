// qmtool cutrow [--password P] FILE DIR: a document opened as the workspace opens one, through one
// facade: LoadFromFile, GetSecurityInfo(0), GetPageCount, RemoveDocument, then one ExtractFilePages per
// page into DIR/page-00001.pdf, ... Prints {"pages":n,"result":1,"last_error":0,"readers":r} with r the
// times FILE was opened for extraction; exit 1 naming the page that failed, why and its error code.
//
// qmtool saverow [--temp DIR] OUT P1.pdf ... Pn.pdf: one-page files saved as one document as the
// workspace saves a row: A in DIR (the facade's temp folder by default), C beside OUT, A and C swapped
// for an odd n, page 1 into A, then for each further page: the page read into memory,
// MergeFileAndBytes(A, the page, C), the output becoming the next A and the old A the next C; A
// finally renamed over OUT and the work files deleted. A and C are work files of the save's own
// (.~Coll_Temp~quillmark~RANDOM.pdf in DIR, .STEM~quillmark~RANDOM.pdf beside OUT, STEM OUT's name
// without its extension), the user's alone and held locked while it runs; what killed saves left
// in either folder goes first; an OUT the user may not write is refused before anything is written. Prints
// {"pages":n,"merges":m,"extended":e, "full":f,"bytes_written":b,"size":s,"result":1}, b counting page 1's copy and
// what the merges wrote; exit 1 naming the merge that failed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/api/FacadeText.h"
#include "platform/files/FilePermissions.h"
#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/MergeRepairs.h"

namespace {

namespace fs = std::filesystem;

int RunCutRow(const qmtool::Args& a) {
  std::string Password;
  std::vector<std::string> Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size())
      Password = a[++i];
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() != 2) return qmtool::Fail(2, "usage: cutrow [--password P] FILE DIR");
  const std::string& File = Rest[0];
  std::error_code Ec;
  if (!fs::is_regular_file(File, Ec)) return qmtool::Fail(2, "'" + File + "': no such file");
  fs::create_directories(Rest[1], Ec);
  engine::TVarnettePDFLibrary F;
  if (F.LoadFromFile(platform::FileNameToWide(File), Password) != 1)
    return qmtool::Fail(1, "'" + File + "' does not load (error " + std::to_string(F.LastError) + ")");
  F.GetSecurityInfo(0);
  const int32_t Pages = F.GetPageCount();
  F.RemoveDocument(F.GetSelectedDocument());
  for (int32_t Page = 1; Page <= Pages; ++Page) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "page-%05d.pdf", static_cast<int>(Page));
    const std::string Out = (fs::path(Rest[1]) / Name).string();
    if (F.ExtractFilePages(platform::FileNameToWide(File), Password, engine::FacadeWide(std::to_string(Page)),
                           platform::FileNameToWide(Out)) != 1)
      return qmtool::Fail(1, "'" + File + "' page " + std::to_string(Page) + " cannot be extracted" +
                                 (F.ExtractMessage.empty() ? std::string() : ": " + F.ExtractMessage) + " (error " +
                                 std::to_string(F.LastError) + ")");
  }
  std::printf("{\"pages\":%d,\"result\":1,\"last_error\":%d,\"readers\":%d}\n", Pages, F.LastError,
              F.ExtractionInputOpenings());
  return 0;
}

// The whole of File into Bytes; 0 or the system's error number.
int ReadPage(const std::string& File, std::string& Bytes) {
  std::FILE* F = std::fopen(File.c_str(), "rbe");
  if (F == nullptr) return errno;
  Bytes.clear();
  char Block[65536];
  size_t Got = 0;
  while ((Got = std::fread(Block, 1, sizeof Block, F)) > 0) Bytes.append(Block, Got);
  const int Error = std::ferror(F) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(F);
  return Error;
}

int RunSaveRow(const qmtool::Args& a) {
  std::string Temp;
  std::vector<std::string> Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--temp" && i + 1 < a.size())
      Temp = a[++i];
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() < 2) return qmtool::Fail(2, "usage: saverow [--temp DIR] OUT P1.pdf ... Pn.pdf");
  const std::string Out = Rest[0];
  const std::vector<std::string> Pages(Rest.begin() + 1, Rest.end());
  std::error_code Ec;
  for (const std::string& Page : Pages)
    if (!fs::is_regular_file(Page, Ec)) return qmtool::Fail(2, "'" + Page + "': no such file");
  engine::TVarnettePDFLibrary F;
  if (!Temp.empty() && F.SetTempFolder(platform::FileNameToWide(Temp)) != 1)
    return qmtool::Fail(2, "'" + Temp + "': not a folder files can be written to");
  std::string Folder, Why;
  if (!platform::WideToFileName(F.GetTempFolder(), Folder, &Why)) return qmtool::Fail(2, "the temp folder: " + Why);
  const std::string OutFolder = fs::path(Out).parent_path().string();
  // A target the user may not write is refused before anything is written.
  if (const std::string Refusal = platform::ReadOnlyTargetReason(Out); !Refusal.empty())
    return qmtool::Fail(1, "cannot write '" + Out + "': " + Refusal);
  platform::RemoveAbandonedWorkFiles(OutFolder);
  if (!fs::equivalent(Folder, OutFolder.empty() ? "." : OutFolder, Ec)) platform::RemoveAbandonedWorkFiles(Folder);
  std::unique_ptr<platform::TWorkFile> A, C;
  try {
    A = std::make_unique<platform::TWorkFile>(Folder, "~Coll_Temp", ".pdf");
    C = platform::WorkFileBeside(Out, ".pdf");
  } catch (const platform::Exception& E) {
    return qmtool::Fail(1, "cannot write '" + Out + "': " + E.what());
  }
  const size_t N = Pages.size();
  if (N % 2 == 1) std::swap(A, C);
  std::string Bytes;
  if (const int ReadError = ReadPage(Pages[0], Bytes); ReadError != 0)
    return qmtool::Fail(1, "cannot read '" + Pages[0] + "': " + std::strerror(ReadError));
  try {
    A->Write(Bytes.data(), Bytes.size());
  } catch (const platform::Exception& E) {
    return qmtool::Fail(1, "cannot write '" + Out + "': " + E.what());
  }
  const auto Copied = static_cast<int64_t>(Bytes.size());
  std::string().swap(Bytes);
  int32_t Merges = 0;
  std::vector<std::string> Repairs;
  std::string Page;
  for (size_t I = 1; I < N; ++I) {
    // The workspace holds its pages in memory.
    if (const int ReadError = ReadPage(Pages[I], Page); ReadError != 0)
      return qmtool::Fail(1, "cannot read '" + Pages[I] + "': " + std::strerror(ReadError));
    ++Merges;
    if (F.MergeFileAndBytes(platform::FileNameToWide(A->Name()), Page, platform::FileNameToWide(Pages[I]),
                            platform::FileNameToWide(C->Name())) != 1) {
      return qmtool::Fail(1, "merge " + std::to_string(Merges) + " (page " + std::to_string(I + 1) + ") failed" +
                                 (F.MergeMessage.empty() ? std::string() : ": " + F.MergeMessage) + " (error " +
                                 std::to_string(F.LastError) + ")");
    }
    // A page read from a damaged file is said, naming the page and its file.
    if (!F.MergeMessage.empty())
      Repairs.push_back(
          qmtool::MergeRepair(F.MergeMessage, {"page 1", Pages[0]}, {"page " + std::to_string(I + 1), Pages[I]}));
    std::swap(A, C);
  }
  // The output takes OUT's place as every writer's does: a FIFO or a device gets it in place.
  std::string Error;
  const auto Size = static_cast<long long>(fs::file_size(A->Name(), Ec));
  if (!platform::ReplaceWithFile(A->Name(), Out, true, Error)) return qmtool::Fail(1, Error);
  std::printf(
      "{\"pages\":%zu,\"merges\":%d,\"extended\":%d,\"full\":%d,\"bytes_written\":%lld,\"size\":%lld,"
      "\"result\":1%s}\n",
      N, Merges, F.MergesExtended(), F.MergesFull(), static_cast<long long>(F.MergeBytesWritten() + Copied), Size,
      qmtool::RepairsMember(Repairs).c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(cutrow, "cutrow", "[--password P] FILE DIR", RunCutRow);
QMTOOL_COMMAND(saverow, "saverow", "[--temp DIR] OUT P1.pdf ... Pn.pdf", RunSaveRow);
