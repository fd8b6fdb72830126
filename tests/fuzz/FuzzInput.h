// Helpers shared by the fuzz targets: the input as a FILE* or as a file in a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qx::fuzz {

// The input as a read-only stream (fmemopen); an empty input gives an empty stream. Close with std::fclose.
std::FILE* OpenInput(const uint8_t* data, size_t size);

// One temporary folder per process, created on first use and removed at exit; the platform root of the layers
// points at it (QX_PLATFORM_ROOT), so a target that reads or writes files never touches the user's.
const std::string& ScratchFolder();

// Writes the input to <ScratchFolder()>/<name> and returns the full path.
std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size);

} // namespace qx::fuzz
