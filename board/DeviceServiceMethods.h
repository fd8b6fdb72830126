// The service methods of a board's device list: identity block, SPI registers, flash selection, DMA buffer size.
#pragma once

#include "foundation/CCompHandle.h"

// Method stubs in the property library's form (method handle, reserved, instance records, instance count,
// argument records, argument count), each bound to a DeviceVANTIKOR by its instance record and named by the
// handler's qualified name in its log lines. They run in application threads under the device's service lock and
// talk to the board through a kernel-device object: a temporary one for the call, or the SPI connection.
//
// Results: 0 on success; data is published in the device list, never returned as the result: "ReadSPI@i" writes
// "SPIData", the DMA buffer size methods write "PermanentDMABufferSize". Failures: the codes below, with a log
// line on the device's writer that says what went wrong, and the argument-check codes -2112 and -2113.
namespace qx {

enum TServiceMethodResult : int {
  smrNoDevice = -2111,          // the instance record names no live device of this device list (no log line)
  smrConnectionOpen = -2102,    // "ConfigSPI@ii" 1 while the SPI connection is open (no log line)
  smrNoConnection = -2104,      // no SPI connection, a connection that cannot be opened, or a control that failed
  smrUnexpectedException = -2124, // an exception in the handler, or a read whose answer carries no usable data
};

// "SetSerialAndType@isss": writes the identity block (serial number, device type, a third text) and commits it.
int UpdateSerialAndTypeHandler(int hMethod, int, const ValueRecord* instance, int instanceCount,
                               const ValueRecord* args, int argCount);
// "ConfigSPI@ii": 1 opens the SPI connection, any other value closes it.
int ConfigSPIAccess(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                    int argCount);
// "ReadSPI@i": reads the word at "SPIOffset" into "SPIData".
int ReadSPIRegister(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                    int argCount);
// "WriteSPI@i": writes "SPIData" at "SPIOffset".
int WriteSPIRegister(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                     int argCount);
// "ReadPermanentDMABufferSize@i": reads the board's permanent DMA buffer size into "PermanentDMABufferSize".
int ReadDMABufferSize(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                      int argCount);
// "WritePermanentDMABufferSize@ii": sends a new permanent DMA buffer size.
int WriteDMABufferSize(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                       int argCount);
// "SelectFlashDevice@ii": selects the flash device (the selector counts on the HD-SDI board only).
int SelectFlashDevice(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                      int argCount);

} // namespace qx
