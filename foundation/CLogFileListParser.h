// CLogFileListParser: reads the log list "files.qxloglist".
#pragma once

#include "foundation/CExpatImpl.h"

#include <string>
#include <vector>

// Collects the `name` of every `logfile` element. One instance per read.
class CLogFileListParser : public CExpatImpl<CLogFileListParser> {
public:
  void OnStartElement(const XML_Char* name, const XML_Char** attributes) override;

  // The text of the list of `entries`, in the order given, each without its
  // folder; a reader gives every name back exactly.
  static std::string Format(const std::vector<std::string>& entries);

  std::vector<std::string> names;
};
