// The setting hierarchy in the settings file: the "HierarchyTable" block, its insertion and its reading with expat.
#include "driver/SettingHierarchyProcessor.h"

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "driver/SettingHierarchyProcessorImpl.h"
#include "driver/SettingHierarchyXMLParser.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/XmlText.h"

namespace qx {

namespace {

// Stores and reads the tree of settings, with bit 0 of the flags choosing the registry
// implementation over the settings file. In the file form, storing adds a block to a file that
// must already exist, so the settings themselves have to be written first; querying parses that
// file with expat. The two directions fail differently: a query throws ECantAccessData when the
// file cannot be opened, while a store logs the failure and returns.
constexpr std::size_t kChunkSize = 32768;
constexpr const char* kStoreWhere = "qx::SettingHierarchyProcessor::store";
const std::string kPropList = "<PropList";

struct FileCloser {
  // unique_ptr runs its deleter only for a non-null pointer, so fclose is not called after a
  // failed open.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the whole file; false (after a log line) when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text, LogMsgWriter* pWriter) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (pWriter) pWriter->writeError("%s(%d): Cannot open file %s for reading.\n", kStoreWhere, 167, path.c_str());
    return false;
  }
  // Stays -1 when the seek fails, and ftell also answers -1 on failure, so one test below covers
  // both.
  long length = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    length = std::ftell(file.get());
  }
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    if (pWriter) pWriter->writeError("%s(%d): Failed to read from file %s.\n", kStoreWhere, 160, path.c_str());
    return false;
  }
  text.assign(static_cast<std::size_t>(length), '\0');
  // The file is read as one item of `length` bytes, so a short read counts as 0 items and fails.
  // An empty file skips the read, which would also answer 0.
  if (length > 0 && std::fread(text.data(), static_cast<std::size_t>(length), 1, file.get()) != 1) {
    if (pWriter) pWriter->writeError("%s(%d): Failed to read from file %s.\n", kStoreWhere, 160, path.c_str());
    return false;
  }
  return true;
}

// Replaces the file through a temporary file renamed into place, so that a
// failed write keeps the settings the library has just stored.
void ReplaceFile(const std::string& path, const std::string& text, LogMsgWriter* pWriter) {
  // Lies beside the target, so the rename stays within one directory; the process ID keeps
  // different processes from sharing the name.
  const std::string temporary = path + ".hierarchy" + std::to_string(::getpid());
  FilePtr file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    if (pWriter) pWriter->writeError("%s(%d): Cannot open file %s for writeing.\n", kStoreWhere, 188, path.c_str());
    return;
  }
  const bool written = std::fwrite(text.data(), text.size(), 1, file.get()) == 1;
  // Closing flushes buffered data and can fail, so its result counts as part of the write.
  // release() gives up ownership first, otherwise the file would be closed twice.
  const bool closed = std::fclose(file.release()) == 0;
  // The conditions are evaluated left to right, so the rename happens only after a complete write
  // and a successful close. Until then the old file is untouched.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (pWriter) pWriter->writeError("%s(%d): Failed to write block 1 to file %s.\n", kStoreWhere, 183, path.c_str());
    std::remove(temporary.c_str());
  }
}

} // namespace

bool SettingHierarchyProcessor::query(const std::string& name, SettingHierarchyMap& map, int flags, int scope) {
  map.clear();
  if (flags & 1) {
    SettingHierarchyProcessorImpl::query(name, map, flags, scope, m_pWriter);
    return true;
  }
  return QueryFile(name, map);
}

void SettingHierarchyProcessor::store(const std::string& name, const SettingHierarchyMap& map, int flags, int scope) {
  // An empty map writes nothing, so a hierarchy stored earlier stays in place.
  if (map.empty()) {
    return;
  }
  if (flags & 1) {
    SettingHierarchyProcessorImpl::store(name, map, flags, scope, m_pWriter);
  } else {
    StoreFile(name, map);
  }
}

bool SettingHierarchyProcessor::QueryFile(const std::string& name, SettingHierarchyMap& map) {
  FilePtr file(std::fopen(SettingsFilePath(name).c_str(), "r"));
  if (!file) {
    throw ECantAccessData(name);
  }
  SettingHierarchyXMLParser parser(m_pWriter);
  if (!parser.Create()) {
    throw ECantAccessData(name);
  }
  const bool complete = parser.ParseFile(file.get(), kChunkSize, nullptr, nullptr);
  if (!complete && m_pWriter) {
    const XML_Error code = XML_GetErrorCode(parser.GetParser());
    m_pWriter->writeError("%s(%d): ERROR!!! XML error: %d(%s).\n", "qx::SettingHierarchyProcessor::query", 94,
                          static_cast<int>(code), XML_ErrorString(code));
  }
  // Taken over even after a parse error: the caller then gets what the parser had collected,
  // together with the answer false.
  map = parser.GetMap();
  return complete;
}

std::string SettingHierarchyProcessor::BuildBlock(const SettingHierarchyMap& map) {
  const std::string& entry = SettingHierarchyNames::Entry();
  std::string block = "<" + SettingHierarchyNames::Table() + ">\n";
  // With A based on Base and B on A, the entries nest as Base, A, B and close in reverse order.
  // Settings that cannot be reached from Base are left out of the block.
  WalkSettingHierarchy(
      map, SettingHierarchyNames::Root(),
      [&](const std::string& name, const std::string&) {
        block += "<" + entry + " " + SettingHierarchyNames::NameAttribute() + "=\"";
        // Escaping keeps a name holding a quote or an ampersand from breaking the attribute.
        AppendXMLAttributeEscaped(block, name);
        block += "\">\n";
        return true;
      },
      [&](const std::string&) { block += "</" + entry + ">\n"; });
  block += "</" + SettingHierarchyNames::Table() + ">\n";
  return block;
}

void SettingHierarchyProcessor::StoreFile(const std::string& name, const SettingHierarchyMap& map) {
  const std::string block = BuildBlock(map);
  const std::string path = SettingsFilePath(name);
  std::string text;
  if (!ReadWholeFile(path, text, m_pWriter)) {
    return;
  }
  const std::size_t first = text.find(kPropList);
  // The search resumes behind the first match, since starting at the match itself would find it
  // again. A first match at 100 continues at 109.
  const std::size_t second = first == std::string::npos ? first : text.find(kPropList, first + kPropList.size());
  // With fewer than two matches there is no place for the block, and the file stays unchanged
  // without a log line.
  if (second == std::string::npos) {
    return;
  }
  // The block goes directly in front of the second property list, and the rest of the text moves
  // back unchanged.
  text.insert(second, block);
  ReplaceFile(path, text, m_pWriter);
}

} // namespace qx
