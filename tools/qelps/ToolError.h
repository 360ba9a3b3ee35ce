#pragma once
// The tool's failure: one line naming the file and the cause, and the process exit code.

#include <stdexcept>
#include <string>

namespace qelps::tool {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

class ToolError : public std::runtime_error {
 public:
  ToolError(const std::string& message, int exitCode = kExitFailure)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCodeValue() const { return exitCode_; }

 private:
  int exitCode_;
};

// "FILE: cause" as a failure (exit code 1).
[[noreturn]] inline void Fail(const std::string& file, const std::string& cause) {
  throw ToolError(file + ": " + cause);
}

// Wrong arguments that the option parser cannot see (exit code 2).
[[noreturn]] inline void UsageError(const std::string& message) { throw ToolError(message, kExitUsage); }

}  // namespace qelps::tool
