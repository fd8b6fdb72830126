// CFilePtr and LogFilePtr: the open log file of a writer and the user count that several writers share.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace qx {
class CSemaphore;
}

// Owner of one C runtime FILE (null when the open failed). Owned by its writer;
// used under the file's named mutex.
class CFilePtr {
public:
  CFilePtr(const std::string& path, const char* mode);
  CFilePtr(const CFilePtr&) = delete;
  CFilePtr& operator=(const CFilePtr&) = delete;
  virtual ~CFilePtr();

  std::FILE* get() const { return m_file; }
  bool isOpen() const { return m_file != nullptr; }

protected:
  std::FILE* m_file;
};

// An XML or text log file with the machine-wide count of its users (a named
// semaphore, initial and maximum count 0x7fffffff; each user holds one unit).
// The first user of an XML file writes the document head, the last one the
// closing root tag. Constructed and destroyed under the file's named mutex.
class LogFilePtr : public CFilePtr {
public:
  // Opens `path` with `mode`, takes one unit of the user count; when open, the
  // first user of an XML file writes the head, then `initialText` is written.
  LogFilePtr(const std::string& path, const char* mode, const std::string& styleSheet, bool xml,
             const std::string& initialText = std::string());
  ~LogFilePtr() override;

  bool isFirstUser() const { return m_firstUser; }

  // The XML head written for `path` and `styleSheet` ("none" or empty: no style sheet line).
  static std::string xmlHead(const std::string& path, const std::string& styleSheet);
  // True when other users hold the file (without taking a unit).
  static bool isInUse(const std::string& path);
  // Names of the file's named objects: the path without '\\' and '/'; the
  // semaphore's with a fixed identifier appended.
  static std::string mutexName(const std::string& path);
  static std::string semaphoreName(const std::string& path);

private:
  std::unique_ptr<qx::CSemaphore> m_users;
  bool m_xml;
  bool m_firstUser;
};
