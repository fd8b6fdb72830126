// Running the qxgrab program (QXGRAB_PATH, given by the test's build) in a process of its own.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qxtest {

// Runs qxgrab with the arguments in the folder `directory` (the current one when empty): its standard output (and
// its standard error when `withErrors`), and its exit status in *status.
inline std::string RunQxgrab(const std::string& arguments, int* status, const std::string& directory = {},
                             bool withErrors = false) {
  std::string command = std::string(QXGRAB_PATH) + " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
  if (!directory.empty()) command = "cd '" + directory + "' && " + command;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  *status = WEXITSTATUS(pclose(pipe));
  return output;
}

} // namespace qxtest
