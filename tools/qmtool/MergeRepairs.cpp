/*
 * Names the damaged input in a successful merge's message and gathers such messages into a JSON
 * member.
 */
#include "tools/qmtool/MergeRepairs.h"

#include "tools/qmtool/Json.h"

namespace qmtool {

std::string MergeRepair(const std::string& Message, const TMergeInput& First, const TMergeInput& Second) {
  if (Message.empty()) return {};
  // The quotes around the name keep 'a.pdf' from matching inside 'data.pdf'.
  const TMergeInput& Damaged = Message.find("'" + Second.File + "'") != std::string::npos ? Second : First;
  return Damaged.Name + " ('" + Damaged.File + "'): " + Message;
}

std::string RepairsMember(const std::vector<std::string>& Repairs) {
  if (Repairs.empty()) return {};
  std::string List;
  for (const std::string& R : Repairs) List += (List.empty() ? "" : ",") + JsonBytes(R);
  return ",\"repairs\":[" + List + "]";
}

}  // namespace qmtool
