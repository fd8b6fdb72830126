// Helpers shared by the fuzz targets.
#include "tests/fuzz/FuzzInput.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qx::fuzz {

std::FILE* OpenInput(const uint8_t* data, size_t size) {
  // fmemopen may refuse a length of 0, so an empty temporary file stands in.
  if (size == 0) return std::tmpfile();
  // The stream reads the caller's bytes directly, so they must outlive it.
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxfuzz-XXXXXX").string();
    // mkdtemp writes the final name into the pattern itself.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    setenv("QX_PLATFORM_ROOT", path.c_str(), 1);
  }
  ~Scratch() {
    // With an error code, remove_all reports a failed removal without throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

} // namespace

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  // The stream closes on return, so the file is written out before the caller opens it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

} // namespace qx::fuzz
