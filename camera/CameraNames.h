// Names of camera descriptions and their files: joining, splitting and the one rule for valid and storable names.
#pragma once

#include <string>

// Free functions, thread-safe, no locks, nothing thrown. A description's full
// name is its class name and its description name joined by "_"
// ("CameraLink_Generic"); its file is the full name with ".xml" appended, in
// the container's description folder. Copy, export, import and the start-up
// scan all decide with the functions below, so whatever is exported is found
// again by the scan and by the import.
namespace qx {

std::string CameraNameSeparator();      // "_"
std::string CameraDescriptionSuffix();  // "CameraDescription"
std::string CameraFileExtension();      // ".xml"
std::string GenericCameraName();        // "Generic"

// a + "_" + b.
std::string MakeCameraDescriptionName(const std::string& a, const std::string& b);
// Splits at the first "_": true with the text before and after it. False, with
// both outputs untouched, for an empty name, a name without "_" or one whose
// first "_" is its last character. A leading "_" gives an empty class.
bool SplitCameraDescriptionName(const std::string& fullName, std::string& className, std::string& name);

// True when `name` is "Generic" without regard to case.
bool IsGenericCameraName(const std::string& name);

// Result codes of the name rule.
enum TCameraNameCheck : int {
  cncValid = 0,
  cncInvalidName = -2108, // empty, a path separator, "..", or a character no file name may hold
  cncGenericName = -2128, // "Generic" (any case): the generic description has no file
};
// 0 when `name` may name a stored description; else the code above.
int CheckCameraDescriptionName(const std::string& name);

// "<class>_<name>.xml".
std::string CameraDescriptionFileName(const std::string& className, const std::string& name);
// The scan's reading of a file name of the folder listing: true, with the full
// name ("<class>_<name>"), when the file is "<className>_<name>.xml" exactly
// (class and extension compared with case) and <name> passes
// CheckCameraDescriptionName.
bool ParseCameraDescriptionFileName(const std::string& fileName, const std::string& className, std::string& fullName);

// The folder of a device's camera description files: with a non-empty
// "CustomDataDirectory" that text, a "/" unless it ends in "/" or "\\", and
// "camerafiles"; else qx::GetCameraFilesDirectory(). No trailing separator.
std::string CameraFilesFolder(const std::string& customDataDirectory);

} // namespace qx
