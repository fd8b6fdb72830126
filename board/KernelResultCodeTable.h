// qx::KernelResultCodeTable: the kernel's result codes, their texts and the request results they map to.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qx {

// Request results that kernel results map to (the driver core's values).
inline constexpr uint32_t kKernelMapsToOK = 0;
inline constexpr uint32_t kKernelMapsToTimeout = 1;
inline constexpr uint32_t kKernelMapsToError = 2;
inline constexpr uint32_t kKernelMapsToAborted = 3;
inline constexpr uint32_t kKernelMapsToFrameCorrupt = 7;
inline constexpr uint32_t kKernelMapsToNotEnoughMemory = 0x80000002u;

// An ordered map from the 32-bit kernel result to {text, request result}, filled with the nine codes of the kernel
// interface when constructed. Built by the capture node's constructor; read-only afterwards, so any thread may look
// codes up.
class KernelResultCodeTable {
public:
    struct Entry {
        std::string text;
        uint32_t requestResult;
    };

    KernelResultCodeTable();

    // The entry of a code; null when the code is not in the table (it then maps to 2, Error).
    const Entry* Find(uint32_t kernelResult) const;
    // The request result of a code: the table's, or 2 (Error) for an unknown code.
    uint32_t RequestResult(uint32_t kernelResult) const;
    // The request result of a read that completed with an I/O error instead of a result area: an aborted read gives
    // 3 (Request aborted), any other error 2 (Error), success 0.
    static uint32_t RequestResultForCompletion(uint32_t ioError);

    const std::map<uint32_t, Entry>& Entries() const { return entries_; }

private:
    std::map<uint32_t, Entry> entries_;
};

} // namespace qx
