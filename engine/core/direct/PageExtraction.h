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
#include <string>

#include "platform/rtl/Classes.h"

namespace engine {

constexpr int32_t pxInputNotOpened = 401;
constexpr int32_t pxOutputNotReplaced = 402;
constexpr int32_t pxOutputNotWritten = 403;
constexpr int32_t pxInputNotRead = 409;
constexpr int32_t pxInputEncrypted = 410;
constexpr int32_t pxNoPageSelected = 412;

using TPageExtractionProgress = std::function<void(int32_t Percent)>;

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
// Appends every page of Second to those of First.
int32_t MergeStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
                     const TPageExtractionProgress& OnProgress = nullptr);
int32_t MergeFiles(const std::string& FirstFileName, const std::string& SecondFileName,
                   const std::string& OutputFileName, const TPageExtractionProgress& OnProgress = nullptr,
                   std::string* Why = nullptr);

}  // namespace engine
