// Fuzz target: a list file as the property library checks, imports and loads it, and the file it saves from the
// imported list imported and saved again.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/proplib/qxPropHandling.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/MemoryScratch.h"

namespace {

int ListIdOf(QxHandle list) {
  QxValRecord out{};
  if (PropLibGetComponentParam(list, QXP_SEL_LIST_ID, nullptr, 0, &out, 1) != 0) __builtin_trap();
  return out.v.i;
}

// The list every input is imported below, made once.
int RootListId() {
  static const int id = [] {
    int list = -1;
    int word = QXP_POS_APPEND;
    if (PropLibCreateList(&list, "FuzzRoot", 0, 3, 1) != 0 ||
        PropLibInsertList(ListIdOf(QXP_ROOT_HANDLE), list, &word, 1) != 0)
      __builtin_trap();
    return list;
  }();
  return id;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Imports `path` below the root; answers the library's code and the new list's handle in `list`.
int Import(const std::string& path, QxHandle& list) {
  int word = QXP_POS_APPEND;
  const int result = PropLibImportListFromFile(RootListId(), &word, path.c_str(), 0, 0, 1);
  list = word;
  return result;
}

// Saves `list` to `path`, deletes it and answers the saved text.
std::string SaveAndDelete(QxHandle list, const std::string& path) {
  const int id = ListIdOf(list);
  if (PropLibSaveListToFile(id, path.c_str(), 0, 1, 1) != 0) __builtin_trap();
  if (PropLibDeleteList(id, 1) != 0) __builtin_trap();
  return ReadFile(path);
}

// The values the file's properties claim, as far as a plain scan of its "count" attributes tells. Files that claim
// up to the library's bound (2^20 values) load, but take seconds each; the bounds tests cover them, so the target
// leaves them out to stay fast.
bool ClaimsManyValues(std::string_view text) {
  constexpr unsigned long long kMostClaimed = 4096;
  unsigned long long claimed = 0;
  for (size_t at = text.find("count="); at != std::string_view::npos; at = text.find("count=", at + 1)) {
    size_t k = at + 7;
    unsigned long long value = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9' && value <= kMostClaimed)
      value = value * 10 + static_cast<unsigned>(text[k++] - '0');
    claimed += value;
    if (claimed > kMostClaimed) return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ClaimsManyValues(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  const std::string path = qx::fuzz::WriteInputFile("input.xml", data, size);
  const std::string saved = qx::fuzz::ScratchFolder() + "/saved.xml";
  const std::string again = qx::fuzz::ScratchFolder() + "/again.xml";

  // The check answers what the import answers: a file is loadable whole or refused whole.
  const int checked = PropLibCheckStoredSetting(path.c_str(), 0, 1, 1);
  QxHandle list = -1;
  const int imported = Import(path, list);
  if ((checked == 0) != (imported == 0)) __builtin_trap();
  if (imported != 0) {
    // A refused file changes nothing: loading it into the root is refused too.
    if (PropLibLoadListFromFile(RootListId(), path.c_str(), 0, 1, 1) == 0) __builtin_trap();
    return 0;
  }
  // Loading the file into the list made from it is accepted.
  if (PropLibLoadListFromFile(ListIdOf(list), path.c_str(), 0, 1, 1) != 0) __builtin_trap();
  // What the library saves, it imports again, and saves the same.
  const std::string first = SaveAndDelete(list, saved);
  if (Import(saved, list) != 0) __builtin_trap();
  if (SaveAndDelete(list, again) != first) __builtin_trap();
  return 0;
}
