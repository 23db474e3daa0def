// Shared by the subcommands that load a document: "[--password P] FILE ..." and the load itself.
#pragma once

#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "tools/qmtool/Command.h"

namespace qmtool {

struct DocumentArgs {
  std::u16string password;         // from UTF-8
  std::vector<std::string> files;  // the remaining arguments
};

// A whole argument as a number (strtod's syntax); false when it is empty or has anything after it.
bool ParseNumberArg(const std::string& text, double& out);

// False on a malformed argument list.
bool ParseDocumentArgs(const Args& a, DocumentArgs& out);

// Loads FILE into Doc; Result is the load result. False (and Message set) when the file cannot be
// opened at all.
bool LoadDocumentFile(const std::string& file, const std::u16string& password, engine::TPDFDocument& doc,
                      int32_t& result, std::string& message);

// The common start of a document command: parses "[--password P]" and exactly fileCount files,
// loads the first into Doc. Returns -1 to go on (Result holds the load result), else the exit code
// to end with (usage error or unreadable file, already reported).
int StartDocumentCommand(const Args& a, size_t fileCount, const std::string& usage, engine::TPDFDocument& doc,
                         DocumentArgs& args, int32_t& result);

// For commands that need the document open: -1 when Result is a successful load, else the exit
// code after reporting why FILE did not open (the wrong password, or what made it unreadable).
int RequireLoaded(const std::string& file, const engine::TPDFDocument& doc, int32_t result);

// Saves Doc as Target: 0, or 1 after reporting why the save failed (the file, the object and the
// offset where known; the target is unchanged then).
int SaveDocumentFile(engine::TPDFDocument& doc, const std::string& target);

}  // namespace qmtool
