// The device's data folder and features file path.
#include "board/DevicePaths.h"

#include "foundation/DataDirectories.h"

namespace qx {

namespace {
constexpr std::size_t kPathBuffer = 256;
// "features.xml" has 12 characters: 243 + 12 = 255, which leaves one byte of a 256-byte buffer for
// the terminator.
constexpr std::size_t kLongestFolderForFile = 243;
} // namespace

std::string GetFeaturesFileName() { return "features.xml"; }

std::string MakeDataDirectoryPath(const std::string& customDirectory) {
  std::string path = customDirectory;
  if (path.empty()) {
    char buffer[kPathBuffer] = {};
    // A result of 0 or less leaves the path empty, which callers take as no known folder.
    if (GetCommonDataDirectory(buffer, sizeof buffer) > 0) path = buffer;
  }
  if (path.empty()) return path;
  const char last = path.back();
  if (last != '/' && last != '\\') path += '/';
  return path;
}

std::string MakeFeaturesFilePath(const std::string& customDirectory) {
  std::string path = MakeDataDirectoryPath(customDirectory);
  // The length includes the separator appended above.
  if (!path.empty() && path.size() <= kLongestFolderForFile) path += GetFeaturesFileName();
  return path;
}

} // namespace qx
