// Feeding a file to an expat parser.
#include "foundation/CExpatImpl.h"

#include "foundation/LogMsgWriter.h"
#include "foundation/StringHelpers.h"
#include "platform/os/QxDebugOutput.h"

namespace {
// Pushes an open file through expat, whose handlers run inside the parse call, so elements take
// effect while later chunks are still unread. A failure to get a buffer or to parse is logged
// through ReportError if there is a writer, and ends the feed with false. An unknown tag only goes
// to the debugger output and does not stop the parse.
void ReportError(XML_Parser parser, LogMsgWriter* writer, const char* where) {
  if (writer == nullptr) return;
  const XML_Error code = XML_GetErrorCode(parser);
  writer->writeImportantInformation("%s: ERROR!!! XML error: %d(%s).\n", where != nullptr ? where : "", static_cast<int>(code),
                                    XML_ErrorString(code));
}
} // namespace

bool FeedExpatParser(XML_Parser parser, std::FILE* file, std::size_t chunkSize, LogMsgWriter* writer,
                     const char* where) {
  if (parser == nullptr || file == nullptr) return false;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, static_cast<int>(chunkSize));
    if (buffer == nullptr) {
      ReportError(parser, writer, where);
      return false;
    }
    // With chunks of 4096 bytes, a file of 8192 needs a third read of 0 bytes to raise the final
    // flag.
    const std::size_t got = std::fread(buffer, 1, chunkSize, file);
    // A short read ends the file (or failed): this is the last call, with the final flag.
    const bool final = got < chunkSize;
    if (XML_ParseBuffer(parser, static_cast<int>(got), final ? 1 : 0) == XML_STATUS_ERROR) {
      ReportError(parser, writer, where);
      return false;
    }
    if (final) return true;
  }
}

void ReportUnrecognizedTag(const char* where, const char* name) {
  std::string line;
  qx::StringPrintf(line, "%s: Unrecognized XML tag: %s\n", where, name);
  qxos::OutputDebugString(line);
}
