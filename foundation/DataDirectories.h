// The product's data folders: common documents, the data folder below it, its "Logs" and "CameraFiles" folders.
#pragma once

#include <cstddef>
#include <string>

// The common documents folder is the registry value "Common Documents" (HKEY_LOCAL_MACHINE, the shell folders key
// of QxRegistry.h) with environment variables expanded; when the value cannot be read, the platform's default
// documents folder is used and a warning goes to the foundation's log hook. Paths are joined with '/' by JoinPath.
// The buffer forms copy the text with its terminator and return as stated; on a result that does not fit they
// return 0 and leave an empty text (never a folder other than the one asked for). Thread-safe.
namespace qx {

// a + "/" + b, with exactly one '/' between them; b alone when a is empty, a alone when b is empty.
std::string JoinPath(const std::string& a, const std::string& b);

std::string GetCommonDocumentsDirectory();
// <common documents>/Velgrin/Quorix
std::string GetCommonDataDirectory();
// <data folder>/Logs
std::string GetLogDirectory();
// <data folder>/CameraFiles
std::string GetCameraFilesDirectory();

// Length + 1 on success.
int GetCommonDocumentsDirectory(char* buffer, size_t size);
// Length on success.
int GetCommonDataDirectory(char* buffer, size_t size);
// Length + 1 on success. The callers pass buffers of 1024 (logs) and 256 (camera files) bytes.
int GetLogDirectory(char* buffer, size_t size);
int GetCameraFilesDirectory(char* buffer, size_t size);

} // namespace qx
