// qx::KernelResultCodeTable: the nine kernel result codes.
#include "board/KernelResultCodeTable.h"

#include "platform/os/QxErrors.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

// Translates kernel result codes into a text and a request result, using a map that the
// constructor fills once. Codes outside the map become Error. Reads that ended with an I/O error
// bypass the map through a static method.
KernelResultCodeTable::KernelResultCodeTable() {
    using namespace vantikor;
    // Keys must differ, since a map keeps only the first of two equal ones. Four codes share Error
    // and differ only in their text.
    entries_ = {
        {kResultNoError, {"NoError", kKernelMapsToOK}},
        {kResultCancelled, {"DMA transfer cancelled", kKernelMapsToError}},
        {kResultTimeout, {"timeout occured", kKernelMapsToTimeout}},
        {kResultAborted, {"DMA transfer aborted", kKernelMapsToAborted}},
        {kResultQueueEmpty, {"result queue is empty", kKernelMapsToError}},
        {kResultPacketAborted, {"result packet aborted", kKernelMapsToError}},
        {kResultScatterGather, {"error during building scattergather address list", kKernelMapsToNotEnoughMemory}},
        {kResultFifoOverflow, {"input data fifo overflow error detected", kKernelMapsToFrameCorrupt}},
        {kResultNoStartCode, {"error no property start code found", kKernelMapsToError}},
    };
}

const KernelResultCodeTable::Entry* KernelResultCodeTable::Find(uint32_t kernelResult) const {
    auto it = entries_.find(kernelResult);
    // The pointer stays valid as long as the table, whose entries do not change after
    // construction.
    return it == entries_.end() ? nullptr : &it->second;
}

uint32_t KernelResultCodeTable::RequestResult(uint32_t kernelResult) const {
    const Entry* e = Find(kernelResult);
    return e ? e->requestResult : kKernelMapsToError;
}

uint32_t KernelResultCodeTable::RequestResultForCompletion(uint32_t ioError) {
    if (ioError == qxos::kErrorSuccess)
        return kKernelMapsToOK;
    // An abort keeps its own result, so callers can tell a stopped read from a failed one.
    return ioError == qxos::kErrorOperationAborted ? kKernelMapsToAborted : kKernelMapsToError;
}

} // namespace qx
