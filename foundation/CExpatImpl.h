// CExpatImpl: the small wrapper over one expat parser that the driver's XML readers derive from.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdio>

class LogMsgWriter;

// Feeds `file` to `parser` in chunks of `chunkSize` bytes through expat's own
// buffers and always ends with a final parse call, so a truncated document is
// reported. A parse error is written at level 31 as
// "<where>: ERROR!!! XML error: <code>(<text>).\n" when a writer is given.
// Returns false on the first parse error; elements seen before it keep their effect.
bool FeedExpatParser(XML_Parser parser, std::FILE* file, std::size_t chunkSize, LogMsgWriter* writer,
                     const char* where);

// Passes "<where>: Unrecognized XML tag: <name>\n" straight to the debugger output.
void ReportUnrecognizedTag(const char* where, const char* name);

// One expat parser (default memory handling, no encoding given, no namespace
// processing) whose start and end elements go to the virtual handlers. One
// instance per parse; used by one thread.
template <class T>
class CExpatImpl {
public:
  CExpatImpl() = default;
  CExpatImpl(const CExpatImpl&) = delete;
  CExpatImpl& operator=(const CExpatImpl&) = delete;
  virtual ~CExpatImpl() {
    if (m_parser != nullptr) XML_ParserFree(m_parser);
  }

  // `attributes` holds name/value pairs and ends with a null name.
  virtual void OnStartElement(const XML_Char* name, const XML_Char** attributes) {
    (void)name;
    (void)attributes;
  }
  virtual void OnEndElement(const XML_Char* name) { (void)name; }

  // Creates the parser and installs the handlers; false when expat has no memory.
  bool Create() {
    if (m_parser != nullptr) XML_ParserFree(m_parser);
    m_parser = XML_ParserCreate(nullptr);
    if (m_parser == nullptr) return false;
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &CExpatImpl::StartThunk, &CExpatImpl::EndThunk);
    return true;
  }

  bool ParseFile(std::FILE* file, std::size_t chunkSize, LogMsgWriter* writer, const char* where) {
    if (m_parser == nullptr && !Create()) return false;
    return FeedExpatParser(m_parser, file, chunkSize, writer, where);
  }

  XML_Parser GetParser() const { return m_parser; }

private:
  static void XMLCALL StartThunk(void* user, const XML_Char* name, const XML_Char** attributes) {
    static_cast<CExpatImpl*>(user)->OnStartElement(name, attributes);
  }
  static void XMLCALL EndThunk(void* user, const XML_Char* name) { static_cast<CExpatImpl*>(user)->OnEndElement(name); }

  XML_Parser m_parser = nullptr;
};
