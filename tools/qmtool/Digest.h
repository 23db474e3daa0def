// The digest a file has, as qmtool digest prints it.
#pragma once

#include <string>

namespace qmtool {

// The digest of the file at `path` with "md5", "sha256", "sha384" or "sha512", as lower-case hex.
// Returns the process exit code qmtool digest uses (0 done, 1 read error, 2 bad algorithm or file)
// and sets `hex` or, on failure, `error`.
int FileDigest(const std::string& algorithm, const std::string& path, std::string& hex, std::string& error);

}  // namespace qmtool
