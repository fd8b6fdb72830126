// The open log file and the named user count that decides who writes an XML log's head and tail.
#include "foundation/LogFilePtr.h"

#include "foundation/CSyncObj.h"
#include "foundation/XmlText.h"

namespace {
// Opens a log file and uses a named semaphore to count its users across processes, so that the
// first writes the XML head and the last the closing tag. The semaphore starts full and each open
// log holds one unit. The count is read through Release, which reports its value from before the
// call.
constexpr int32_t kMaxUsers = 0x7fffffff;
// One below the maximum: the count when the caller's own unit is the only one taken.
constexpr int32_t kAlone = 0x7ffffffe;
// The fixed identifier that tells a log file's semaphore from its mutex.
constexpr const char* kSemaphoreId = "7A3C1E52-94B0-4D6F-8E21-5C0B9F6D3A47";

void WriteText(std::FILE* file, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

std::string StripSeparators(const std::string& path) {
  std::string name;
  name.reserve(path.size());
  // "/tmp/a.log" becomes "tmpa.log", because a backslash has a special meaning in the names of
  // Windows kernel objects.
  for (char c : path)
    if (c != '\\' && c != '/') name.push_back(c);
  return name;
}
} // namespace

CFilePtr::CFilePtr(const std::string& path, const char* mode) : m_file(std::fopen(path.c_str(), mode)) {}

CFilePtr::~CFilePtr() {
  if (m_file != nullptr) std::fclose(m_file);
}

std::string LogFilePtr::mutexName(const std::string& path) { return StripSeparators(path); }

std::string LogFilePtr::semaphoreName(const std::string& path) { return StripSeparators(path) + kSemaphoreId; }

std::string LogFilePtr::xmlHead(const std::string& path, const std::string& styleSheet) {
  std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";
  if (!styleSheet.empty() && styleSheet != "none")
    head += "<?xml-stylesheet href=\"" + qx::XMLAttributeEscaped(styleSheet) + "\" type=\"text/xsl\"?>\n";
  head += "<QuorixLogFile name=\"" + qx::XMLAttributeEscaped(path) + "\">\n";
  return head;
}

bool LogFilePtr::isInUse(const std::string& path) {
  qx::CSemaphore users(kMaxUsers, kMaxUsers, semaphoreName(path).c_str());
  // Takes a unit first, since releasing a full semaphore fails; the release below gives it back,
  // so the probe leaves the count unchanged.
  users.Wait(0);
  int32_t previous = 0;
  users.Release(1, &previous);
  return previous != kAlone;
}

LogFilePtr::LogFilePtr(const std::string& path, const char* mode, const std::string& styleSheet, bool xml,
                       const std::string& initialText)
    : CFilePtr(path, mode),
      m_users(std::make_unique<qx::CSemaphore>(kMaxUsers, kMaxUsers, semaphoreName(path).c_str())),
      m_xml(xml),
      m_firstUser(false) {
  // Take one unit and learn whether anybody else holds one.
  m_users->Wait(0);
  int32_t previous = 0;
  m_users->Release(1, &previous);
  // Takes the unit again and keeps it until the destructor, which marks this object as a user.
  m_users->Wait(0);
  m_firstUser = previous == kAlone;
  // The unit stays held even when the file could not be opened, and the destructor still returns
  // it.
  if (m_file == nullptr) return;
  if (m_firstUser && m_xml) WriteText(m_file, xmlHead(path, styleSheet));
  WriteText(m_file, initialText);
  std::fflush(m_file);
}

LogFilePtr::~LogFilePtr() {
  int32_t previous = 0;
  // This body runs before the base class closes the file, so the tail can still be written.
  m_users->Release(1, &previous);
  if (m_file != nullptr && previous == kAlone && m_xml) {
    std::fseek(m_file, 0, SEEK_END);
    std::fputs("</QuorixLogFile>", m_file);
    std::fflush(m_file);
  }
}
