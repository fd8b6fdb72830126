// LogMsgWriter: the driver's diagnostic channel to standard output, the debugger and one log file.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define QX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QX_PRINTF_FORMAT(fmt, args)
#endif

// A named writer. It reads its configuration once, in its constructor, from the
// debug-flags file in the log folder ("qxDebugFlags.qxd"); masks, format and
// file do not change afterwards. Any thread may write through it: every message
// of every writer of every process is written under the machine-wide mutex
// "qxStdOutWriteLock", and a file line additionally under the file's own named
// mutex, taken after it. Owned by whoever constructs it (the module, a device).
class LogMsgWriter {
public:
  // Output mask bits.
  enum : uint32_t { omStdOut = 1, omDebugger = 2, omFile = 4 };
  // File formats.
  enum : int32_t { ffXML = 0, ffText = 1, ffQxLog = 2 };

  LogMsgWriter(const char* writerName, const char* debugFileName = "qxDebugFlags.qxd");
  LogMsgWriter(const LogMsgWriter&) = delete;
  LogMsgWriter& operator=(const LogMsgWriter&) = delete;
  ~LogMsgWriter();

  // Level 1: process connect and disconnect lines.
  void writeProcessInformation(const char* format, ...) QX_PRINTF_FORMAT(2, 3);
  // Level 2: warnings ("%s: WARNING!!! ...").
  void writeWarning(const char* format, ...) QX_PRINTF_FORMAT(2, 3);
  // Level 3: errors ("%s: ERROR!!! ...") and exception lines of handlers.
  void writeError(const char* format, ...) QX_PRINTF_FORMAT(2, 3);
  // Level 5: information.
  void writeInformation(const char* format, ...) QX_PRINTF_FORMAT(2, 3);
  // Level 31: messages that must always appear.
  void writeImportantInformation(const char* format, ...) QX_PRINTF_FORMAT(2, 3);

  // Makes this writer the destination of the warnings of the foundation's
  // helpers (written at level 2) until it is destroyed or another writer takes over.
  void redirectFoundationLog();

  // The current log file's path; empty when none is set.
  std::string getLogFileName() const;
  uint32_t getLevelMask() const { return m_levelMask; }
  uint32_t getOutputMask() const { return m_outputMask; }
  int32_t getFileFormat() const { return m_fileFormat; }
  const std::string& getWriterName() const;

  // The configured file name turned into a path: the first "STDLOGDIR" replaced
  // by `logDirectory`, the format's extension appended unless already there.
  static std::string buildOutputFileName(const std::string& logDirectory, const std::string& name, int32_t fileFormat);
  // ".txt" (text), ".qxlog" (qxlog), ".xml" (any other).
  static const char* getFileExtension(int32_t fileFormat);

private:
  struct Impl;
  class GlobalLock;

  void writeMessage(int level, const char* format, va_list args);
  void processDebugData(const char* writerName, const char* debugFileName);
  void setOutputToFile(const char* path, const std::string& styleSheet, int32_t fileFormat, bool clearFile);
  void logCurrentConfiguration();
  void updateLogFileList();
  void writeLogFileList(const std::string& logDirectory, std::vector<std::string> entries, bool checkExistence);

  uint32_t m_levelMask;
  uint32_t m_outputMask;
  int32_t m_fileFormat;
  uint32_t m_previousFileTick;
  Impl* m_impl;
};
