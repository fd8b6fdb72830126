// The private record of a log writer and the scope lock of the machine-wide log mutex.
#pragma once

#include "foundation/CSyncObj.h"
#include "foundation/LogFilePtr.h"
#include "foundation/LogMsgWriter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx::logdetail {
// Serialises the writers of this process as the machine-wide mutex does, in a
// form the thread checkers see.
inline std::recursive_mutex& ProcessLock() {
  static std::recursive_mutex lock;
  return lock;
}

} // namespace qx::logdetail

struct LogMsgWriter::Impl {
  std::unique_ptr<qx::CMutex> fileMutex;
  std::unique_ptr<qx::CMutex> globalMutex;
  std::unique_ptr<CFilePtr> file;
  std::string fileName;
  std::string writerName;
  std::vector<char> formatBuffer = std::vector<char>(256);
  uint32_t processId = 0;
  bool firstLoggerProcess = false;
};

// Holds the machine-wide mutex "qxStdOutWriteLock" (and the process's own lock) for a scope.
class LogMsgWriter::GlobalLock {
public:
  explicit GlobalLock(LogMsgWriter& writer) : m_mutex(*writer.m_impl->globalMutex), m_local(qx::logdetail::ProcessLock()) {
    m_locked = m_mutex.Lock() != qxos::kWaitFailed && m_mutex.IsValid();
  }
  ~GlobalLock() {
    if (m_locked) m_mutex.Unlock();
  }
  GlobalLock(const GlobalLock&) = delete;
  GlobalLock& operator=(const GlobalLock&) = delete;

private:
  qx::CMutex& m_mutex;
  std::lock_guard<std::recursive_mutex> m_local;
  bool m_locked;
};

