// Page extraction and file merging without loading documents: objects are copied one by one from
// the input files into a new file. Each operation returns 0 on success or an error code:
//   401 an input cannot be opened, 402 the output cannot be replaced, 403 the output cannot be
//   written, 409 an input cannot be read (also: encrypted and the password does not open it),
//   410 a merge input is encrypted, 412 the page ranges select no page.
// The file operations write a temporary file beside the output and rename it over the output only
// when everything succeeded, so a failure leaves an existing output as it was. Their Why, when
// given, receives on failure a message that names the cause, the file and, where the reader's
// diagnostics know them, the object and the offset ("'in.pdf' is truncated: ...", "cannot write
// 'out.pdf': No space left on device"); the code stays what it always was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace engine {

constexpr int32_t pxInputNotOpened = 401;
constexpr int32_t pxOutputNotReplaced = 402;
constexpr int32_t pxOutputNotWritten = 403;
constexpr int32_t pxInputNotRead = 409;
constexpr int32_t pxInputEncrypted = 410;
constexpr int32_t pxNoPageSelected = 412;

using TPageExtractionProgress = std::function<void(int32_t Percent)>;

struct TSmartPDFSharedDestinations;
struct TSmartPDFSharedObjectStreams;

// Passwords are UTF-8 text.
// Options: 0 classic cross-reference table and header 1.4; 1 cross-reference stream and header 1.7.
int32_t ExtractStreamPages(platform::TStream& Input, const std::string& Password, int32_t Options,
                           const std::string& PageRanges, platform::TStream& Output,
                           const TPageExtractionProgress& OnProgress = nullptr);
int32_t ExtractFilePagesEx(const std::string& InputFileName, const std::string& Password, int32_t Options,
                           const std::string& PageRanges, const std::string& OutputFileName,
                           const TPageExtractionProgress& OnProgress = nullptr, std::string* Why = nullptr);
// Every page of the input alone in a file of its own, named by OutputFileName (page numbers from
// 1); the input is read once for all pages. Returns 0 or the first page's error code; the files
// written before a failure stay.
int32_t SplitFilePages(const std::string& InputFileName, const std::string& Password, int32_t Options,
                       const std::function<std::string(int32_t Page)>& OutputFileName,
                       const TPageExtractionProgress& OnProgress = nullptr, std::string* Why = nullptr);
// One input opened for many extractions: the file is read and its index and page tree walked once,
// and each extraction copies only the objects its pages need, to any stream. The codes are those of
// ExtractFilePagesEx; a failed extraction leaves the session open.
class TPageExtractionSession {
 public:
  TPageExtractionSession();
  ~TPageExtractionSession();
  TPageExtractionSession(const TPageExtractionSession&) = delete;
  TPageExtractionSession& operator=(const TPageExtractionSession&) = delete;

  // 0, or 401 (cannot open) and 409 (cannot read); the session stays closed on failure.
  int32_t Open(const std::string& InputFileName, const std::string& Password, std::string* Why = nullptr);
  // Over a stream the caller keeps alive and unchanged for the session; Name is for messages.
  int32_t Open(platform::TStream& Input, const std::string& Password, const std::string& Name,
               std::string* Why = nullptr);
  void Close();
  bool IsOpen() const;
  // Sessions over the same file, one a thread, read its named destinations once between them: each
  // is given the same Shared (from NewShared) before it opens, and keeps it for every input it opens.
  static std::shared_ptr<TSmartPDFSharedDestinations> NewShared();
  void Share(std::shared_ptr<TSmartPDFSharedDestinations> Shared);
  // The same for the file's decoded object streams (see TSmartPDFSharedObjectStreams).
  static std::shared_ptr<TSmartPDFSharedObjectStreams> NewSharedObjectStreams();
  void ShareObjectStreams(std::shared_ptr<TSmartPDFSharedObjectStreams> Shared);
  // Sessions sharing object streams decode part Part of Parts of them each, once open, so that
  // counting the pages and reading the named destinations (which reach into nearly every object
  // stream of a file) find them decoded.
  void DecodeObjectStreams(int32_t Part, int32_t Parts);
  // The open input carries an Encrypt entry (its password opened it).
  bool IsEncrypted() const;
  // The open input holds named destinations, which the first ExtractPages reads whole (and
  // ExtractPagesToDraw does not).
  bool HasNamedDestinations();
  int32_t GetPageCount();
  // How many elements of the page tree's Kids name an object the file does not hold (or that is no
  // dictionary): pages the file lost, left out of every count and copy. Objects, when given,
  // receives the first of the numbers they name.
  int32_t PagesLeftOut(std::vector<int32_t>* Objects = nullptr);
  // The pages PageRanges lists (as ExtractFilePagesEx reads it) as a new file on Output; Options as
  // there (other values than 0 and 1: a cross-reference stream under version 1.5).
  int32_t ExtractPages(const std::string& PageRanges, int32_t Options, platform::TStream& Output,
                       const TPageExtractionProgress& OnProgress = nullptr, std::string* Why = nullptr);
  // The same pages for drawing only, under Options 0: the named destinations are left out (see
  // TSmartPDFDocument::SelectSlots), so the copy never waits for them to be read; it draws as the
  // one ExtractPages makes.
  int32_t ExtractPagesToDraw(const std::string& PageRanges, platform::TStream& Output, std::string* Why = nullptr);
  // The input's number of the object the last extraction wrote as Number, when it wrote it as the
  // input holds it (so the same input object reads alike in every file extracted from it); 0 for
  // objects it made or changed (the catalog, the page tree, the pages) and numbers it did not write.
  int32_t SourceNumber(int32_t Number) const;
  // The same into a work file that replaces OutputFileName only when complete.
  int32_t ExtractPagesToFile(const std::string& PageRanges, int32_t Options, const std::string& OutputFileName,
                             const TPageExtractionProgress& OnProgress = nullptr, std::string* Why = nullptr);

  // What an open session holds (its unit fills it in).
  struct TState {
    virtual ~TState() = default;
  };

 private:
  int32_t Extract(const std::string& PageRanges, int32_t Options, bool DropDestinations, platform::TStream& Output,
                  const TPageExtractionProgress& OnProgress, std::string* WhyText);
  int32_t Start(std::unique_ptr<TState> State, platform::TStream& Input, const std::string& Password,
                const std::string& Name, std::string* Why);
  std::unique_ptr<TState> state_;
  std::shared_ptr<TSmartPDFSharedDestinations> shared_;
  std::shared_ptr<TSmartPDFSharedObjectStreams> sharedStreams_;
};

// Appends every page of Second to those of First. On success MergeFiles's Why receives what the
// readers repaired in the inputs ("'c.pdf' is damaged and was read as repaired: ..." with the
// file, the object and the offset), empty when both read cleanly.
int32_t MergeStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
                     const TPageExtractionProgress& OnProgress = nullptr);
int32_t MergeFiles(const std::string& FirstFileName, const std::string& SecondFileName,
                   const std::string& OutputFileName, const TPageExtractionProgress& OnProgress = nullptr,
                   std::string* Why = nullptr);

}  // namespace engine
