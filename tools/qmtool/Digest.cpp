// qmtool digest md5|sha256|sha384|sha512 FILE: the file's digest as lower-case hex and a newline.
#include "tools/qmtool/Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "pdfbase/crypto/Digest.h"
#include "platform/crypto/Hash.h"
#include "tools/qmtool/Command.h"

namespace {

// Two digits per byte, high half first: 0x3A gives "3a".
std::string Hex(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = kHex[p[i] >> 4];
    s[2 * i + 1] = kHex[p[i] & 15];
  }
  return s;
}

// Closes the descriptor however the command ends.
struct FileHandle {
  // -1 means nothing was opened, so the destructor closes nothing; 0 is a valid descriptor and is
  // closed.
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

namespace qmtool {

int FileDigest(const std::string& algorithm, const std::string& path, std::string& hex, std::string& error) {
  // Hides qmtool::Fail inside this function: the text goes to `error` and nothing is printed, so
  // the caller decides how to report it.
  const auto Fail = [&error](int code, const std::string& message) {
    error = message;
    return code;
  };
  // Stays empty for md5, which later selects the MD5 path; an unknown name ends here, before the
  // file is opened.
  std::optional<platform::crypto::THashAlgorithm> sha;
  if (algorithm == "sha256")
    sha = platform::crypto::THashAlgorithm::SHA256;
  else if (algorithm == "sha384")
    sha = platform::crypto::THashAlgorithm::SHA384;
  else if (algorithm == "sha512")
    sha = platform::crypto::THashAlgorithm::SHA512;
  else if (algorithm != "md5")
    return Fail(2, "unknown digest '" + algorithm + "' (md5, sha256, sha384, sha512)");

  FileHandle file;
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return Fail(2, "cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  // Opening a folder with O_RDONLY succeeds and only the read would fail, with code 1; testing
  // here gives code 2 instead.
  if (fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode)) return Fail(2, path + " is a folder");
  posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // Large files are digested slice by slice; memory stays at one slice.
  pdfbase::TMD5Context md5;
  pdfbase::MD5Init(md5);
  std::unique_ptr<platform::crypto::TDCP_hash> hash;
  if (sha) hash = std::make_unique<platform::crypto::TDCP_hash>(*sha);
  std::vector<uint8_t> slice(1 << 16);  // small enough to stay in cache between read and digest
  for (;;) {
    ssize_t got = read(file.fd, slice.data(), slice.size());
    if (got < 0) {
      // A signal interrupted the read before any byte arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      return Fail(1, "cannot read " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    if (hash)
      hash->Update(slice.data(), size_t(got));
    else
      pdfbase::MD5Update(md5, slice.data(), uint32_t(got));
  }

  if (hash) {
    // 64 bytes hold the longest digest, SHA-512. HashSize() counts bits, so SHA-256 gives 256 / 8
    // = 32 bytes, or 64 hex digits.
    uint8_t digest[64];
    hash->Final(digest);
    hex = Hex(digest, size_t(hash->HashSize() / 8));
  } else {
    pdfbase::TMD5Digest digest;
    pdfbase::MD5Final(md5, digest);
    hex = pdfbase::MD5DigestToHex(digest);
  }
  return 0;
}

}  // namespace qmtool

namespace {

int RunDigest(const qmtool::Args& a) {
  if (a.size() != 2) return qmtool::Fail(2, "usage: digest md5|sha256|sha384|sha512 FILE");
  std::string hex, error;
  const int code = qmtool::FileDigest(a[0], a[1], hex, error);
  if (code != 0) return qmtool::Fail(code, error);
  std::fwrite(hex.data(), 1, hex.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is buffered, so a failed write, such as to a full disk, may show only at the
  // flush; the exit code is then 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

QMTOOL_COMMAND(digest, "digest", "md5|sha256|sha384|sha512 FILE", RunDigest);
