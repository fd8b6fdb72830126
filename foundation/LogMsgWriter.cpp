// The log writer: levels, the three destinations, the line formats and the log file it writes to.
#include "foundation/LogMsgWriter.h"

#include "foundation/CSyncObj.h"
#include "foundation/FoundationLog.h"
#include "foundation/LogFilePtr.h"
#include "foundation/LogMsgWriterImpl.h"
#include "foundation/StringHelpers.h"
#include "foundation/XmlText.h"
#include "platform/os/QxDebugOutput.h"
#include "platform/os/QxTime.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// Formats printf-style messages and sends each one to the debugger, the log file and standard
// output, as the output mask selects. The constructor creates the machine-wide mutex, lets the
// configuration set the masks and open the file through setOutputToFile, then logs the result. A
// level method tests its bit and hands over to writeMessage, which works under GlobalLock and
// takes the file's mutex second. The destructor detaches the foundation hook, logs a last line and
// closes the file while both mutexes still exist.
constexpr const char* kGlobalMutexName = "qxStdOutWriteLock";

// Tick of the previous message of any writer of the library in this process;
// used under the global mutex.
uint32_t g_previousTick = 0;

// Removes every occurrence of `what` from `text`.
void RemoveAll(std::string& text, const std::string& what) {
  // An empty pattern matches at every position and erases nothing, so the loop below would never
  // end.
  if (what.empty()) return;
  // The search resumes at the erase position because the following text has moved there: in "abab"
  // without "ab", the second match is again at 0.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Appends to `text` without clearing it. False means only that the open failed; a read error ends
// the loop just as the end of the file does.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char line[1024];
  std::size_t got;
  while ((got = std::fread(line, 1, sizeof(line), f)) > 0) text.append(line, got);
  std::fclose(f);
  return true;
}

// The writer that receives the foundation helpers' warnings; guarded by its lock,
// which is held while a warning is written so the writer cannot go meanwhile.
std::mutex g_foundationLogLock;
// Not owned. Set by redirectFoundationLog and cleared by the destructor of the writer it points
// to.
LogMsgWriter* g_foundationLogWriter = nullptr;

// The view need not end in a null character, so its length goes along as the "%.*s" precision.
void ForwardFoundationWarning(std::string_view line) {
  std::lock_guard<std::mutex> lock(g_foundationLogLock);
  if (g_foundationLogWriter != nullptr)
    g_foundationLogWriter->writeWarning("%.*s", static_cast<int>(line.size()), line.data());
}

} // namespace

// A later call from another writer simply replaces the pointer; the hook function stays the same.
void LogMsgWriter::redirectFoundationLog() {
  std::lock_guard<std::mutex> lock(g_foundationLogLock);
  g_foundationLogWriter = this;
  qx::SetFoundationLogHook(&ForwardFoundationWarning);
}

// Until processDebugData stores its results, only level 31 messages pass, and only to the
// debugger. These values also stay in force when the debug file cannot be opened.
LogMsgWriter::LogMsgWriter(const char* writerName, const char* debugFileName)
    : m_levelMask(0x80000000u), m_outputMask(omDebugger), m_fileFormat(ffXML), m_previousFileTick(0),
      m_impl(new Impl) {
  m_impl->processId = qxos::GetCurrentProcessId();
  // Must exist before the first message, since GlobalLock dereferences it.
  m_impl->globalMutex = std::make_unique<qx::CMutex>(kGlobalMutexName);
  // Told by the creation itself, so that of two processes starting at once
  // only one is the first.
  m_impl->firstLoggerProcess = m_impl->globalMutex->GetCreateStatus() == qxos::kErrorSuccess;
  m_impl->writerName = writerName != nullptr ? writerName : "";
  // Runs before logCurrentConfiguration, so that the report shows the loaded masks and can already
  // reach the log file.
  processDebugData(m_impl->writerName.c_str(), debugFileName != nullptr ? debugFileName : "qxDebugFlags.qxd");
  logCurrentConfiguration();
}

LogMsgWriter::~LogMsgWriter() {
  {
    // Waits for a warning that is just being forwarded through this writer.
    std::lock_guard<std::mutex> lock(g_foundationLogLock);
    // If another writer has taken over, its pointer and the hook must stay.
    if (g_foundationLogWriter == this) {
      g_foundationLogWriter = nullptr;
      qx::SetFoundationLogHook(nullptr);
    }
  }
  // Written before the file is closed, so that the disconnect line can still land in it.
  writeProcessInformation("%s: Process %d disconnected from logger %s.\n", "LogMsgWriter::~LogMsgWriter",
                          static_cast<int>(m_impl->processId), m_impl->writerName.c_str());
  if (m_impl->file) {
    // The last user writes the tail; under the file's mutex, so that no other
    // writer takes the file over in between.
    if (m_impl->fileMutex) m_impl->fileMutex->Lock();
    m_impl->file.reset();
    if (m_impl->fileMutex) m_impl->fileMutex->Unlock();
  }
  // No message may be written from here on, because GlobalLock needs this mutex.
  m_impl->globalMutex.reset();
  m_impl->fileMutex.reset();
  delete m_impl;
}

std::string LogMsgWriter::getLogFileName() const { return m_impl->fileName; }
const std::string& LogMsgWriter::getWriterName() const { return m_impl->writerName; }

// The bit is tested before anything else, so a disabled level costs neither formatting nor a lock.
#define QX_LOG_LEVEL_WRITER(function, level, bit)                                                                     \
  void LogMsgWriter::function(const char* format, ...) {                                                              \
    if ((m_levelMask & (bit)) == 0) return;                                                                           \
    va_list args;                                                                                                     \
    va_start(args, format);                                                                                           \
    writeMessage(level, format, args);                                                                                \
    va_end(args);                                                                                                     \
  }
// Each bit is 1 shifted left by the level: level 5 gives 0x20, level 31 gives 0x80000000.
QX_LOG_LEVEL_WRITER(writeProcessInformation, 1, 0x2u)
QX_LOG_LEVEL_WRITER(writeWarning, 2, 0x4u)
QX_LOG_LEVEL_WRITER(writeError, 3, 0x8u)
QX_LOG_LEVEL_WRITER(writeInformation, 5, 0x20u)
QX_LOG_LEVEL_WRITER(writeImportantInformation, 31, 0x80000000u)
#undef QX_LOG_LEVEL_WRITER

void LogMsgWriter::writeMessage(int level, const char* format, va_list args) {
  if (m_outputMask == 0) return;
  // Covers the shared format buffer and both previous ticks, and keeps the output of one message
  // together.
  GlobalLock lock(*this);

  std::vector<char>& buffer = m_impl->formatBuffer;
  for (;;) {
    // vsnprintf uses up its argument list, so each attempt needs a fresh copy.
    va_list attempt;
    va_copy(attempt, args);
    const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, attempt);
    va_end(attempt);
    // On a formatting error the message goes out with an empty text but with its ticks and process
    // id.
    if (needed < 0) {
      buffer[0] = '\0';
      break;
    }
    // `needed` leaves out the terminator, hence the strict comparison: 255 characters fit into 256
    // bytes, 256 do not. A text of 600 characters grows the buffer to 512, then 1024; it keeps
    // that size for later messages.
    if (static_cast<std::size_t>(needed) < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  buffer.back() = '\0';
  const char* text = buffer.data();

  const uint32_t t = qxos::GetTickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32. A previous tick of 0 counts as no previous message.
  const uint32_t dt = g_previousTick != 0 ? t - g_previousTick : 0;
  const int pid = static_cast<int>(m_impl->processId);

  if (m_outputMask & omDebugger) {
    std::string line;
    qx::StringPrintf(line, "{%10u, %10u, %10d}: %s", t, dt, pid, text);
    qxos::OutputDebugString(line);
  }

  if (m_outputMask & omFile) {
    // The file's difference counts from this writer's own last file message, while `dt` counts
    // from any writer in the process.
    const uint32_t p = m_previousFileTick;
    m_previousFileTick = t;
    qx::CMutex* fileMutex = m_impl->fileMutex.get();
    if (fileMutex != nullptr) fileMutex->Lock();
    if (m_impl->file && m_impl->file->isOpen()) {
      const uint32_t td = p != 0 ? t - p : 0;
      std::string line;
      if (m_fileFormat == ffText) {
        // No line end is added here, so the format string has to bring its own; the XML form below
        // adds one.
        qx::StringPrintf(line, "ts=\"%10u\" td=\"%10u\" procId=\"%10d\" df=\"%2d\":", t, td, pid, level);
        line += text;
      } else {
        // ffQxLog files get this form too, as only ffText is told apart.
        qx::StringPrintf(line, "<logmsg ts=\"%u\" td=\"%u\" procId=\"%d\" df=\"%d\" msg=\"", t, td, pid, level);
        qx::AppendXMLEscaped(line, text);
        line += "\" />\n";
      }
      std::FILE* f = m_impl->file->get();
      // Another process may have lengthened the file since this stream last wrote.
      std::fseek(f, 0, SEEK_END);
      std::fwrite(line.data(), 1, line.size(), f);
      // Flushed while the mutex is held, so that the next process seeking to the end finds this
      // line complete.
      std::fflush(f);
    }
    if (fileMutex != nullptr) fileMutex->Unlock();
  }

  if (m_outputMask & omStdOut) {
    std::printf("{%10u, %10u, %10d}: %s", t, dt, pid, text);
    std::fflush(stdout);
  }

  g_previousTick = t;
}

void LogMsgWriter::setOutputToFile(const char* path, const std::string& styleSheet, int32_t fileFormat,
                                   bool clearFile) {
  if (path == nullptr) {
    writeImportantInformation("%s: ERROR!!! Invalid filename(null).\n", "LogMsgWriter::setOutputToFile");
    return;
  }
  const std::string fileName = path;
  // Stays true when the file name is unchanged, which keeps the log list from being updated again.
  bool mutexExisted = true;
  if (fileName != m_impl->fileName) {
    const std::string mutexName = LogFilePtr::mutexName(fileName);
    m_impl->fileMutex = std::make_unique<qx::CMutex>(mutexName.c_str());
    // Told by the creation itself, so that of two processes opening the file
    // at once only one finds the mutex new.
    mutexExisted = m_impl->fileMutex->GetCreateStatus() == qxos::kErrorAlreadyExists;
    m_impl->fileName = fileName;
    // Only a file nobody uses may be cleared.
    if (mutexExisted) clearFile = false;
  }

  {
    // The machine-wide mutex comes first, as for every message: the file's
    // own mutex is never held while waiting for it.
    GlobalLock globalLock(*this);
    qx::CMutexLock fileLock(*m_impl->fileMutex);
    if (fileFormat == ffQxLog) {
      // Relies on m_impl->fileName being set above, and takes GlobalLock a second time on this
      // thread.
      if (!mutexExisted) updateLogFileList();
      m_impl->file = std::make_unique<CFilePtr>(fileName, clearFile ? "w" : "a");
    } else {
      const bool xml = fileFormat == ffXML;
      std::unique_ptr<CFilePtr> file;
      std::string kept;
      // The order matters: isInUse is asked before the new LogFilePtr takes its own unit, and the
      // text is read before mode "w" empties the file. If the file is in use or unreadable, the
      // other branch opens it without rewriting old text.
      if (!clearFile && !LogFilePtr::isInUse(fileName) && ReadWholeFile(fileName, kept)) {
        // Resume the file alone: one head before the old messages, no old tails.
        if (xml) {
          // Matches only the exact head that this path and style sheet produce. LogFilePtr writes
          // a new one ahead of the kept text.
          RemoveAll(kept, LogFilePtr::xmlHead(fileName, styleSheet));
          RemoveAll(kept, "</QuorixLogFile>");
        }
        file = std::make_unique<LogFilePtr>(fileName, "w", styleSheet, xml, kept);
        // Continues the time differences from the last kept message. The 4 skips ts=" and strtoul
        // skips padding and stops at the closing quote: after a last tick of 5230, a message at
        // 5300 gets td 70.
        const std::size_t ts = kept.rfind("ts=\"");
        if (ts != std::string::npos) m_previousFileTick = static_cast<uint32_t>(std::strtoul(kept.c_str() + ts + 4, nullptr, 10));
      } else {
        file = std::make_unique<LogFilePtr>(fileName, clearFile ? "w" : "a", styleSheet, xml);
      }
      m_impl->file = std::move(file);
    }
  }

  // Done after both locks are released; the error message below takes them itself as needed.
  if (m_impl->file->isOpen()) {
    m_outputMask |= omFile;
  } else {
    // Cleared before the error is written, so that the message goes only to the remaining
    // destinations.
    m_outputMask &= ~static_cast<uint32_t>(omFile);
    writeImportantInformation("%s: ERROR!!! Can't create file '%s'. Stopping file output\n",
                              "LogMsgWriter::setOutputToFile", m_impl->fileName.c_str());
  }
}

void LogMsgWriter::logCurrentConfiguration() {
  const char* where = "LogMsgWriter::logCurrentConfiguration";
  writeProcessInformation("%s: Process %d connected to logger %s.\n", where, static_cast<int>(m_impl->processId),
                          m_impl->writerName.c_str());
  std::string destination;
  // Puts the separator before every part but the first: an output mask of 6 without a file name
  // gives "system debug output, file".
  auto add = [&destination](const std::string& part) {
    if (!destination.empty()) destination += ", ";
    destination += part;
  };
  if (m_outputMask & omStdOut) add("standard out");
  if (m_outputMask & omDebugger) add("system debug output");
  if (m_outputMask & omFile)
    add(m_impl->fileName.empty() ? std::string("file") : "file(" + qx::RemoveXMLReservedChars(m_impl->fileName) + ")");
  std::string mask;
  qx::FormatBinaryMask(mask, m_levelMask, " ");
  writeImportantInformation("%s: output set to %s, bitmask set to %s.\n", where, destination.c_str(), mask.c_str());
}
