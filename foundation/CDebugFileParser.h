// CDebugFileParser: reads the debug-flags file "qxDebugFlags.qxd" for one log writer.
#pragma once

#include "foundation/CExpatImpl.h"

#include <cstdint>
#include <string>
#include <vector>

// The configuration of one writer as the debug-flags file gives it: every
// `DebugWriter` element whose `name` matches the writer (without regard to
// case) and that carries `flags` sets the fields below, later elements
// overwriting earlier ones. Also collects the ".qxlog" files that any element
// names. One instance per read; used by the constructing thread only.
class CDebugFileParser : public CExpatImpl<CDebugFileParser> {
public:
  explicit CDebugFileParser(const std::string& writerName);

  void OnStartElement(const XML_Char* name, const XML_Char** attributes) override;

  // A mask given as binary digits: the character i places from the right sets bit i mod 32 when it is '1'.
  static uint32_t parseBinaryMask(const std::string& digits);
  // "text" 1, "qxlog" 2, anything else 0, compared in lower case.
  static int32_t parseFileFormat(const std::string& value);

  std::string writerName;
  std::string outputFile;
  std::string styleSheet = "QuorixLogFile.xsl";
  int32_t fileFormat = 0;
  uint32_t flags = 0;
  uint32_t outputMask = 0;
  bool clearFile = false;
  // True once an element configured this writer.
  bool configured = false;
  std::vector<std::string> qxlogFiles;
};
