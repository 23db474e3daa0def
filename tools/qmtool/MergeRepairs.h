// What a merge that went through said of a damaged input it read as repaired, as the commands that
// merge (saverow, call MergeFiles) list it in their answers.
#pragma once

#include <string>
#include <vector>

namespace qmtool {

// An input of a merge: how the command's answer calls it ("page 3", "second file") and its file.
struct TMergeInput {
  std::string Name;
  std::string File;
};

// "NAME ('FILE'): MESSAGE" for the input whose file the merge's message (the facade's MergeMessage)
// names, the first when it names neither (a work file stands for it); empty for an empty message.
std::string MergeRepair(const std::string& Message, const TMergeInput& First, const TMergeInput& Second);

// The answer's member listing the repairs, `,"repairs":[...]`; empty when there are none.
std::string RepairsMember(const std::vector<std::string>& Repairs);

}  // namespace qmtool
