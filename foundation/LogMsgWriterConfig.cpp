// The log writer's configuration: the debug-flags file, output file names and the log list "files.qxloglist".
#include "foundation/CDebugFileParser.h"
#include "foundation/CLogFileListParser.h"
#include "foundation/CSyncObj.h"
#include "foundation/DataDirectories.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/LogMsgWriterImpl.h"
#include "foundation/StringHelpers.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Turns the debug-flags file into a writer's masks, format and output file, and maintains the list
// of qxlog files. processDebugData parses the flags, lets the first logger process rebuild the
// list, stores the masks and then opens the output through setOutputToFile. For a qxlog file whose
// mutex is new, that call comes back to updateLogFileList, which adds the file to the list. Both
// ways end in writeLogFileList, which rewrites the whole list under GlobalLock.
constexpr const char* kLogListName = "files.qxloglist";
constexpr std::size_t kXMLChunk = 1024;

// unique_ptr calls this only for a non-null pointer, so a failed fopen needs no special care.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

std::string LogDirectory() {
  char buffer[1024] = {};
  qx::GetLogDirectory(buffer, sizeof(buffer));
  return buffer;
}

// Accepts both separators: "a/b\c.qxlog" gives "c.qxlog", and a path without any is returned
// whole.
std::string LastPathComponent(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first, since the subtraction would wrap for a text shorter than `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && qx::CompareNoCase(text.substr(text.size() - end.size()), end) == 0;
}

} // namespace

const char* LogMsgWriter::getFileExtension(int32_t fileFormat) {
  switch (fileFormat) {
  case ffText: return ".txt";
  case ffQxLog: return ".qxlog";
  default: return ".xml";
  }
}

std::string LogMsgWriter::buildOutputFileName(const std::string& logDirectory, const std::string& name,
                                              int32_t fileFormat) {
  std::string path = name;
  const std::size_t at = path.find("STDLOGDIR");
  // The 9 is the length of "STDLOGDIR". With the folder "/logs", "STDLOGDIR/run" becomes
  // "/logs/run.txt" in text format.
  if (at != std::string::npos) path.replace(at, 9, logDirectory);
  const std::string extension = getFileExtension(fileFormat);
  // The comparison heeds case, so "run.TXT" becomes "run.TXT.txt". A name that already has the
  // extension passes unchanged, which lets updateLogFileList send a finished path through again.
  if (!EndsWith(path, extension)) path += extension;
  return path;
}

void LogMsgWriter::processDebugData(const char* writerName, const char* debugFileName) {
  const std::string logDirectory = LogDirectory();
  std::string path = logDirectory + "/" + debugFileName;
  if (path.size() > 1023) path.resize(1023);
  UniqueFile file(std::fopen(path.c_str(), "r"));
  if (!file) {
    writeWarning("%s: WARNING!!! Debug file %s not found.\n", "LogMsgWriter::processDebugData", path.c_str());
    return;
  }
  CDebugFileParser parser(writerName);
  parser.ParseFile(file.get(), kXMLChunk, this, "LogMsgWriter::processDebugData");
  file.reset();

  // The list is built anew from the configured names, and entries whose file cannot be opened are
  // dropped.
  if (m_impl->firstLoggerProcess) {
    std::vector<std::string> entries;
    for (const std::string& entry : parser.qxlogFiles) entries.push_back(buildOutputFileName(logDirectory, entry, ffQxLog));
    writeLogFileList(logDirectory, std::move(entries), true);
  }

  // Bit 31 is forced on so that level 31 messages pass whatever the file says: flags 0x6 become
  // 0x80000006.
  m_levelMask = parser.flags | 0x80000000u;
  m_outputMask = parser.outputMask;
  m_fileFormat = parser.fileFormat;
  // The members are stored first because setOutputToFile changes m_outputMask and
  // updateLogFileList reads m_fileFormat.
  if (m_outputMask & omFile) {
    // The default name gets no folder, so it is relative to the working directory.
    const std::string output = parser.outputFile.empty()
                                   ? std::string("defaultLog") + getFileExtension(m_fileFormat)
                                   : buildOutputFileName(logDirectory, parser.outputFile, m_fileFormat);
    setOutputToFile(output.c_str(), parser.styleSheet, m_fileFormat, parser.clearFile);
  }
}

void LogMsgWriter::updateLogFileList() {
  // The folder is read before the lock: reading it may itself log a warning.
  const std::string logDirectory = LogDirectory();
  GlobalLock lock(*this);
  const std::string listPath = logDirectory + "/" + kLogListName;
  std::vector<std::string> entries;
  if (UniqueFile list{std::fopen(listPath.c_str(), "r")}) {
    CLogFileListParser parser;
    parser.ParseFile(list.get(), kXMLChunk, this, "LogMsgWriter::setOutputToFile");
    entries = std::move(parser.names);
  } else {
    writeWarning("%s: WARNING!!! log file list(%s) not found.\n", "LogMsgWriter::setOutputToFile", listPath.c_str());
  }
  const std::string entry = buildOutputFileName(logDirectory, m_impl->fileName, m_fileFormat);
  const std::string bare = LastPathComponent(entry);
  const bool listed = std::find(entries.begin(), entries.end(), bare) != entries.end();
  if (!listed && EndsWithNoCase(entry, ".qxlog")) entries.push_back(entry);
  // Existence is not checked, because setOutputToFile opens the new file only after this call.
  writeLogFileList(logDirectory, std::move(entries), false);
}

void LogMsgWriter::writeLogFileList(const std::string& logDirectory, std::vector<std::string> entries,
                                    bool checkExistence) {
  const std::string listPath = logDirectory + "/" + kLogListName;
  GlobalLock lock(*this);
  // Mode "w" empties the list at once, so a caller that wants to keep old entries must have read
  // them before.
  UniqueFile list(std::fopen(listPath.c_str(), "w"));
  if (!list) return;
  // std::unique removes only neighbouring duplicates, so the entries have to be sorted first.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::vector<std::string> kept;
  for (const std::string& entry : entries) {
    if (checkExistence) {
      UniqueFile probe(std::fopen(entry.c_str(), "r"));
      if (!probe) continue;
    }
    kept.push_back(entry);
  }
  const std::string text = CLogFileListParser::Format(kept);
  std::fwrite(text.data(), 1, text.size(), list.get());
}
