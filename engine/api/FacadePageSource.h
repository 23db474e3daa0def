// The facade's door to copying pages out of a file without loading it: one input opened once, its
// pages copied out one extraction at a time as one-page PDFs, for the program's page loaders. The
// codes are the facade's (bpInputNotReadable when the input cannot be opened, bpInputNotRead when it
// cannot be read or the password does not open it, bpNoPageSelected when the ranges select no page).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace engine {

class TPageExtractionSession;
struct TSmartPDFSharedDestinations;
struct TSmartPDFSharedObjectStreams;

class TBriskPDFPageSource {
 public:
  TBriskPDFPageSource();
  ~TBriskPDFPageSource();
  TBriskPDFPageSource(const TBriskPDFPageSource&) = delete;
  TBriskPDFPageSource& operator=(const TBriskPDFPageSource&) = delete;

  // 0 or the code; Why receives the reason, naming the file. The source stays closed on failure.
  int32_t Open(const std::string& FileName, const std::string& Password, std::string* Why = nullptr);
  // Over a stream the caller keeps alive and unchanged while the source is open; Name is for messages.
  int32_t Open(platform::TStream& Input, const std::string& Password, const std::string& Name,
               std::string* Why = nullptr);
  bool IsOpen() const;
  // The open input carries an Encrypt entry (its password opened it).
  bool IsEncrypted() const;
  // The open input holds named destinations, which the first ExtractPages reads whole (and
  // ExtractPagesToDraw does not).
  bool HasNamedDestinations();
  int32_t GetPageCount();
  // How many of the page tree's Kids elements name a page object the file does not hold, left out
  // of the count and of every page copied; Objects, when given, receives the first numbers named.
  int32_t PagesLeftOut(std::vector<int32_t>* Objects = nullptr);
  // Sources over the same file, one a thread, read its named destinations and decode its object
  // streams once between them: each is given the same shares before it opens.
  static std::shared_ptr<TSmartPDFSharedDestinations> NewSharedDestinations();
  static std::shared_ptr<TSmartPDFSharedObjectStreams> NewSharedObjectStreams();
  void ShareDestinations(std::shared_ptr<TSmartPDFSharedDestinations> Shared);
  void ShareObjectStreams(std::shared_ptr<TSmartPDFSharedObjectStreams> Shared);
  // Part Part of Parts of the shared object streams decoded by this source, once open.
  void DecodeObjectStreams(int32_t Part, int32_t Parts);
  // The pages PageRanges lists ("3", "1-4,7") as a new file on Output: 0 or the code, with Why.
  // Options 0 writes a classic cross-reference table under header 1.4, 1 a cross-reference stream.
  int32_t ExtractPages(const std::string& PageRanges, int32_t Options, platform::TStream& Output,
                       std::string* Why = nullptr);
  // The same pages for drawing only, as Options 0 writes them but without the named destinations:
  // it never waits for them to be read, and the copy draws as ExtractPages' does.
  int32_t ExtractPagesToDraw(const std::string& PageRanges, platform::TStream& Output, std::string* Why = nullptr);
  // The input's number of the object the last extraction wrote as Number, when it wrote it as the
  // input holds it; 0 otherwise (see TBriskPDF::ShareRenderCaches).
  int32_t SourceNumber(int32_t Number) const;

 private:
  std::unique_ptr<TPageExtractionSession> session_;
};

}  // namespace engine
