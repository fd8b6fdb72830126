// Names of camera descriptions and their files: joining, splitting and the one rule for valid and storable names.
#include "camera/CameraNames.h"

#include "foundation/DataDirectories.h"
#include "foundation/StringHelpers.h"

namespace qx {

// Joins, splits and checks the names of camera descriptions and of their files. The fixed parts
// come from four small functions, which the joining, splitting and parsing code calls instead of
// repeating the literals. Reading a file name undoes the building of one and then applies the
// general name check, so a change to one direction has to be matched in the other.
std::string CameraNameSeparator() { return "_"; }
std::string CameraDescriptionSuffix() { return "CameraDescription"; }
std::string CameraFileExtension() { return ".xml"; }
std::string GenericCameraName() { return "Generic"; }

std::string MakeCameraDescriptionName(const std::string& a, const std::string& b) {
  return a + CameraNameSeparator() + b;
}

bool SplitCameraDescriptionName(const std::string& fullName, std::string& className, std::string& name) {
  // The first separator decides, so "A_B_C" gives class "A" and name "B_C"; a class name holding
  // "_" would not survive the round trip.
  const std::size_t at = fullName.find(CameraNameSeparator());
  if (fullName.empty() || at == std::string::npos || at + 1 == fullName.size()) return false;
  className = fullName.substr(0, at);
  name = fullName.substr(at + 1);
  return true;
}

bool IsGenericCameraName(const std::string& name) { return CompareNoCase(name, GenericCameraName()) == 0; }

int CheckCameraDescriptionName(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return cncInvalidName;
  for (const char c : name) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative and
    // be refused as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return cncInvalidName;
    switch (c) {
    case '/': case '\\': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return cncInvalidName;
    default:
      break;
    }
  }
  return IsGenericCameraName(name) ? cncGenericName : cncValid;
}

std::string CameraDescriptionFileName(const std::string& className, const std::string& name) {
  return MakeCameraDescriptionName(className, name) + CameraFileExtension();
}

bool ParseCameraDescriptionFileName(const std::string& fileName, const std::string& className, std::string& fullName) {
  const std::string prefix = className + CameraNameSeparator();
  const std::string extension = CameraFileExtension();
  // Demands at least one character of name and keeps the size subtractions below from wrapping.
  // For class "CameraLink" the fixed parts take 11 + 4 = 15 characters, so 16 is the shortest
  // accepted length.
  if (fileName.size() <= prefix.size() + extension.size()) return false;
  if (fileName.compare(0, prefix.size(), prefix) != 0) return false;
  if (fileName.compare(fileName.size() - extension.size(), extension.size(), extension) != 0) return false;
  const std::string base = fileName.substr(0, fileName.size() - extension.size());
  if (CheckCameraDescriptionName(base.substr(prefix.size())) != cncValid) return false;
  // Written only after every check has passed, so a false result leaves the caller's text
  // untouched.
  fullName = base;
  return true;
}

std::string CameraFilesFolder(const std::string& customDataDirectory) {
  if (customDataDirectory.empty()) return GetCameraFilesDirectory();
  const char last = customDataDirectory.back();
  return customDataDirectory + (last == '/' || last == '\\' ? "" : "/") + "camerafiles";
}

} // namespace qx
