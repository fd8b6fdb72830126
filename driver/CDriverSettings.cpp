// The driver's settings files: loading, saving, document files and the automatic loading at open.
#include "driver/CDriver.h"

namespace qx {

namespace {
// Result of an operation this driver does not implement.
constexpr int kNotImplemented = -2127;
} // namespace

void CDriver::AutoLoadSettings() {}

int CDriver::LoadSettings(const std::string&, int, int, bool) { return kNotImplemented; }

int CDriver::SaveSettings(const std::string&, int, int) { return kNotImplemented; }

int CDriver::SaveSettingsToDefault() { return kNotImplemented; }

int CDriver::SaveSystem(const std::string&) { return kNotImplemented; }

int CDriver::LoadDocFile(const std::string&) { return kNotImplemented; }

int CDriver::SaveDocFile(const std::string&) { return kNotImplemented; }

} // namespace qx
