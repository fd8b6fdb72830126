// Wildcard file listing and system error texts over the layer.
#include "foundation/SystemHelpers.h"

#include "foundation/StringHelpers.h"
#include "platform/os/QxErrors.h"
#include "platform/os/QxFiles.h"

namespace qx {

std::vector<std::string> FindMatchingFiles(const std::string& pattern) { return qxos::FindFiles(pattern); }

std::string GetSystemErrorText(uint32_t code) {
    std::string text = qxos::GetSystemErrorText(code);
    RemoveChars(text, "\r\n");
    return text;
}

} // namespace qx
