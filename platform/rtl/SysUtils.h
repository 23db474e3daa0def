// The exception root of every library here, and the exception classes the platform itself raises.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The root holds its text in std::runtime_error, so a catch of std::exception reads the same
// message through what(). The derived classes add no state and inherit the constructor; they exist
// so that a handler can choose by type.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EConvertError : public Exception {
  using Exception::Exception;
};
class EOutOfMemory : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
class EListError : public Exception {
  using Exception::Exception;
};
class EOSError : public Exception {
  using Exception::Exception;
};
// A handler for this class also takes the four classes below, so it must stand after handlers for
// those.
class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};

}  // namespace platform
