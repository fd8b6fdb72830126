// CLogFileListParser: reads the log list "files.qxloglist".
#pragma once

#include "foundation/CExpatImpl.h"

#include <string>
#include <vector>

// Collects the `name` of every `logfile` element. One instance per read.
class CLogFileListParser : public CExpatImpl<CLogFileListParser> {
public:
  void OnStartElement(const XML_Char* name, const XML_Char** attributes) override;

  std::vector<std::string> names;
};
