// What a merge leaves behind for the next merge of a chain, and the pieces of the merge the chain
// shares with it (one arena policy, one test for lost page objects, one wording of open failures).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/direct/MergeNumbering.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccessDocument.h"

namespace engine {

// The output of a merge as the next one in a chain needs it.
struct TMergeLayout {
  // An object as the output holds it: "N G obj ... endobj" at Offset, Length bytes.
  struct TPlaced {
    int32_t Number = 0;
    int64_t Offset = 0;
    int64_t Length = 0;
    int32_t Generation = 0;
  };
  std::vector<TPlaced> Changed;  // objects the first input lacks or holds otherwise
  // Those of them held in object streams (each stream is among Changed).
  std::vector<TSmartPDFWriter::TPacked> Packed;
  TWrittenObjects Written;  // every object written, by its text
  int32_t Highest = 0;      // the highest number in use
  int32_t RootNumber = 0;   // the page tree root; 0 when its Kids are not an array of its own
  std::string RootText;
  // The object that holds the form (the form, or the catalog that holds it) and its text; 0 when
  // the form's Fields or CO are not arrays of their own.
  int32_t AcroFormNumber = 0;
  bool AcroFormInCatalog = false;
  std::string AcroFormText;
  std::string TrailerText;
  int64_t StartXRef = 0;
};

// Merges First and Second into Output (a work file replacing it) as MergeFiles does; on success
// Layout, when given, describes Output.
int32_t MergeFilesWithLayout(const std::string& FirstFileName, const std::string& SecondFileName,
                             const std::string& OutputFileName, const TPageExtractionProgress& OnProgress,
                             std::string* Why, TMergeLayout* Layout);
// The same with the second input read from Second (SecondName names it in messages; empty: "the
// input").
int32_t MergeFileAndStreamWithLayout(const std::string& FirstFileName, platform::TStream& Second,
                                     const std::string& SecondName, const std::string& OutputFileName,
                                     const TPageExtractionProgress& OnProgress, std::string* Why, TMergeLayout* Layout);

// The arena copies are parsed into while they are written: one for many objects, replaced when it
// holds more than a hundred or once a large stream was written from it, so that neither an arena
// per object nor one for the whole file is made, and stream data is not held long.
class TCopyArena {
 public:
  TPDFStructure* Next();
  // Obj was copied into the arena Next gave and is written.
  void Written(TPDFObject* Obj);

 private:
  std::unique_ptr<TPDFStructure> arena_;
  int64_t held_ = 0;  // stream data held by the arena's objects
};

// Numbers for a merge's object streams: the next ones after everything Numbering planned, so the
// second file's later numbers stay clear of them.
std::function<int32_t()> StreamNumbers(TMergeNumbering& Numbering);
// Writes the objects of a merge's second file that Numbering planned: the shareable ones first
// (each takes the number of an equal object in Written where there is one), then its own. Streams
// are written plain, the rest packed into object streams numbered by NewStreamNumber, which are
// flushed at the end; Progress is called once per object.
void WriteSecondFile(TSmartPDFDocument& Doc, TMergeNumbering& Numbering, TWrittenObjects& Written,
                     TSmartPDFWriter& Writer, const std::function<int32_t()>& NewStreamNumber,
                     const std::function<void()>& Progress);

// The first object the page tree of Doc reaches (Parent entries aside) that the file's index holds
// in use and that cannot be read; 0 when every one reads.
int32_t LostPageObject(TSmartPDFDocument& Doc, TSmartPDFReader& R);
// Why the reader could not open File.
std::string OpenFailure(const TSmartPDFReader& R, const std::string& File);
// Why a copy that would lose object Number of File is refused.
std::string LostObject(int32_t Number, const std::string& File, const TSmartPDFReader& R);
// 'File', or "the input" without a name.
std::string QuotedFile(const std::string& File);
// An object's text is a stream's (ends with "endstream"): it cannot go into an object stream.
bool IsStreamText(std::string_view Text);
// The header version of a merge of files with these headers: object streams need 1.5, and a
// later version of either input stays.
std::string MergedVersion(const std::string& First, const std::string& Second);

}  // namespace engine
