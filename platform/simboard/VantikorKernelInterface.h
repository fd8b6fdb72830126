// The public interface of the Vantikor kernel-mode driver: device-interface class, I/O control codes, records and tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/QxDeviceIo.h"

// Everything here is a wire format shared by the kernel-mode driver and the user-mode driver: sizes, offsets and
// reserved fields are binding, all integers are little-endian. The kernel-mode driver (the simulated board) and the
// driver library both include this header, so each constant is written once.
namespace vantikor {

// The device-interface class that the kernel-mode driver registers for every board.
inline constexpr qxos::InterfaceClassId kInterfaceClass{
    0x5a1c7e03u, 0x9b2d, 0x4f61, {0xa8, 0x3e, 0x17, 0xc4, 0x62, 0x0d, 0xb5, 0x9f}};

// Registry values of each board's device-interface key.
inline constexpr const char* kValueSerialNumber = "Serialnumber";
inline constexpr const char* kValueDeviceType = "Devicetype";
inline constexpr const char* kValueFirmwareVersion = "FirmwareVersion";
inline constexpr const char* kValuePciDeviceId = "PCIDeviceID";
inline constexpr const char* kValueRevision = "Revision";

// PCI device identifiers of the board variants.
inline constexpr uint32_t kPciDeviceCameraLinkE = 0;   // qxVANTIKOR-CLe
inline constexpr uint32_t kPciDeviceCameraLink = 1;    // qxVANTIKOR-CLb, -CLm, -CLf (on-board processor)
inline constexpr uint32_t kPciDeviceHdSdi = 32;        // qxVANTIKOR-HD-SDI

// I/O control codes: device type 0x8001, function 0x800 + n, buffered, any access.
constexpr uint32_t IoctlCode(uint32_t n) { return 0x80012000u + 4u * n; }

inline constexpr uint32_t IoctlBoardInfo = IoctlCode(0x000);          // query record, in/out
inline constexpr uint32_t IoctlAbort = IoctlCode(0x001);              // abort every transfer
inline constexpr uint32_t IoctlReset1 = IoctlCode(0x00a);             // first reset
inline constexpr uint32_t IoctlReset2 = IoctlCode(0x00b);             // second reset
inline constexpr uint32_t IoctlReset3 = IoctlCode(0x00c);             // third reset, also the channel-link reset
inline constexpr uint32_t IoctlWriteIdentity = IoctlCode(0x00e);      // identity block, 256 bytes
inline constexpr uint32_t IoctlOutputConnect = IoctlCode(0x00f);      // digital-output message, 192 bytes
inline constexpr uint32_t IoctlOutputManual = IoctlCode(0x010);       // digital-output message, 192 bytes
inline constexpr uint32_t IoctlReadDone = IoctlCode(0x012);           // sent after every wait for a completed read
inline constexpr uint32_t IoctlFlashRead = IoctlCode(0x013);          // FlashRecord in/out
inline constexpr uint32_t IoctlFlashWrite = IoctlCode(0x014);         // FlashRecord in
inline constexpr uint32_t IoctlIdentityCommit = IoctlCode(0x016);     // sent right after the identity block
inline constexpr uint32_t IoctlDigitalInputRead = IoctlCode(0x017);   // u32 input number in/out: level 0 or 1
inline constexpr uint32_t IoctlController = IoctlCode(0x018);         // controller message, 24 * (3 + words)
inline constexpr uint32_t IoctlSoftwareTrigger = IoctlCode(0x019);    // no data
inline constexpr uint32_t IoctlReleaseBuffer = IoctlCode(0x01a);      // ReleaseBufferRecord in
inline constexpr uint32_t IoctlBootProcessor = IoctlCode(0x01b);      // boot image, kBootImageSize bytes
inline constexpr uint32_t IoctlCameraPower = IoctlCode(0x01c);        // CameraPowerRecord in
inline constexpr uint32_t IoctlI2CRead = IoctlCode(0x01e);            // I2CRecord in/out
inline constexpr uint32_t IoctlI2CWrite = IoctlCode(0x01f);           // I2CRecord in/out
inline constexpr uint32_t IoctlSpiRegisterRead = IoctlCode(0x020);    // SpiRegisterRecord in/out
inline constexpr uint32_t IoctlSpiRegisterWrite = IoctlCode(0x021);   // SpiRegisterRecord in/out
inline constexpr uint32_t IoctlRegisterRead = IoctlCode(0x022);       // RegisterRecord in/out
inline constexpr uint32_t IoctlRegisterWrite = IoctlCode(0x023);      // RegisterRecord in/out
inline constexpr uint32_t IoctlSetDmaBufferSize = IoctlCode(0x024);   // u32 size in
inline constexpr uint32_t IoctlSpiBlockRead = IoctlCode(0x025);       // SpiBlockReadRecord in, words out
inline constexpr uint32_t kFirstIoctl = IoctlBoardInfo;
inline constexpr uint32_t kLastIoctl = IoctlSpiBlockRead;

// The size of the on-board processor's boot image.
inline constexpr uint32_t kBootImageSize = 27376;

// The 24-byte tagged entry of which parameter blocks, result areas, output and controller messages are arrays.
struct KernelMessageEntry {
    uint32_t tag;
    uint32_t reserved;
    uint64_t value;     // a 32-bit value in the low half, or a pointer
    uint32_t count;     // always 1
    uint32_t isPointer; // 1 when value is a pointer

    void SetValue(uint32_t t, uint32_t v) { *this = {t, 0, v, 1, 0}; }
    void SetPointer(uint32_t t, const void* p) {
        *this = {t, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)), 1, 1};
    }
    uint32_t Value32() const { return static_cast<uint32_t>(value); }
};
static_assert(sizeof(KernelMessageEntry) == 24);
static_assert(offsetof(KernelMessageEntry, value) == 8 && offsetof(KernelMessageEntry, count) == 16 &&
              offsetof(KernelMessageEntry, isPointer) == 20);

// Tag groups (high 16 bits).
inline constexpr uint32_t kTagGroupGeneral = 0x10000;
inline constexpr uint32_t kTagGroupGeometry = 0x20000;
inline constexpr uint32_t kTagGroupMultiplexer = 0x30000;
inline constexpr uint32_t kTagGroupBuffer = 0x40000;
inline constexpr uint32_t kTagGroupResult = 0x50000;
inline constexpr uint32_t kTagGroupOutput = 0x60000;
inline constexpr uint32_t kTagGroupController = 0x70000;
inline constexpr uint32_t kTagGroupTrigger = 0x80000;

// Request parameter block tags.
namespace param {
inline constexpr uint32_t Count = 0x10000;          // entry count, entry 0
inline constexpr uint32_t ImageSize = 0x10001;      // image size in bytes
inline constexpr uint32_t ResultSize = 0x10002;     // size of the result area after the image
inline constexpr uint32_t RequestNumber = 0x10003;
inline constexpr uint32_t Timeout = 0x10004;        // request time-out in ms (0: none)
inline constexpr uint32_t Reserved10005 = 0x10005;
inline constexpr uint32_t Changed = 0x10006;        // 1 when the geometry differs from the channel's last request
inline constexpr uint32_t XStart = 0x20000;         // first column, in clock cycles (pixels for YUV transfers)
inline constexpr uint32_t YStart = 0x20001;         // first line
inline constexpr uint32_t XEnd = 0x20002;           // column end, exclusive
inline constexpr uint32_t YEnd = 0x20003;           // line end, exclusive
inline constexpr uint32_t Attribute1 = 0x20004;     // CameraLink: attribute 1; HD-SDI: interlaced flag
inline constexpr uint32_t Attribute2 = 0x20005;     // CameraLink: attribute 2; HD-SDI: field value
inline constexpr uint32_t AreaScan = 0x20007;       // 1 area scan, 0 line scan
inline constexpr uint32_t DataValidActive = 0x20008;
inline constexpr uint32_t MuxMode = 0x2000a;        // scan-geometry kind: 0 short, 1 long, 3 special
inline constexpr uint32_t Enable = 0x2000b;
inline constexpr uint32_t ExpandLineValid = 0x2000c;
inline constexpr uint32_t LinePitch = 0x2000d;      // HD-SDI: line pitch in bytes
inline constexpr uint32_t FramerateDivider = 0x2000e;
inline constexpr uint32_t Channel = 0x30000;
inline constexpr uint32_t MuxWordCount = 0x30001;
inline constexpr uint32_t MuxWord = 0x30002;
inline constexpr uint32_t BufferSize = 0x40000;
inline constexpr uint32_t RequestObject = 0x40001;  // pointer
inline constexpr uint32_t Reserved40002 = 0x40002;
inline constexpr uint32_t BufferParameter = 0x40003;
inline constexpr uint32_t Reserved40004 = 0x40004;
inline constexpr uint32_t Reserved40005 = 0x40005;
inline constexpr uint32_t Reserved40006 = 0x40006;
inline constexpr uint32_t LineScanStart = 0x40007;
inline constexpr uint32_t ProgramWordCount = 0x70002;
inline constexpr uint32_t ProgramWord = 0x70003;
inline constexpr uint32_t TriggerChannel = 0x80000;
inline constexpr uint32_t TriggerMode = 0x80001;
inline constexpr uint32_t TriggerOverlap = 0x80002;
inline constexpr uint32_t FrameStopMode = 0x80003;
inline constexpr uint32_t Trigger80004 = 0x80004;
inline constexpr uint32_t TriggerLevel = 0x80007;
} // namespace param

// Result entries written by the kernel after the image.
namespace result {
inline constexpr uint32_t Count = 0x50000;          // must be the first entry
inline constexpr uint32_t KernelResult = 0x50001;   // KernelResult code
inline constexpr uint32_t TimeStampLow = 0x50003;   // microseconds, low 32 bits
inline constexpr uint32_t TimeStampHigh = 0x50004;
inline constexpr uint32_t FrameId = 0x50005;
inline constexpr uint32_t FrameNumber = 0x50006;
inline constexpr uint32_t DataCycleLine0 = 0x50007;
inline constexpr uint32_t DataCycleLine1 = 0x50008;
inline constexpr uint32_t LineCounter = 0x50009;
inline constexpr uint32_t BytesTransferred = 0x5000a;
inline constexpr uint32_t FrameStartCounter = 0x5000b;
inline constexpr uint32_t AcquisitionStartCounter = 0x5000c;
} // namespace result

// The result area: 28 entries directly after the image.
inline constexpr uint32_t kResultEntryCount = 28;
inline constexpr uint32_t kResultAreaSize = kResultEntryCount * sizeof(KernelMessageEntry); // 672
static_assert(kResultAreaSize == 672);

// Kernel result codes (result entry 0x50001).
enum KernelResult : uint32_t {
    kResultNoError = 0,
    kResultCancelled = 1,
    kResultTimeout = 2,
    kResultAborted = 3,
    kResultQueueEmpty = 4,
    kResultPacketAborted = 5,
    kResultScatterGather = 6,
    kResultFifoOverflow = 7,
    kResultNoStartCode = 0x80000000u,
};

// Digital-output message tags (8 entries, 192 bytes).
namespace output {
inline constexpr uint32_t Count = 0x60000;
inline constexpr uint32_t Number = 0x60001;
inline constexpr uint32_t State = 0x60003;
inline constexpr uint32_t Source = 0x60005;
inline constexpr uint32_t Invert = 0x60006;
inline constexpr uint32_t kEntries = 8;
inline constexpr uint32_t kMessageSize = kEntries * sizeof(KernelMessageEntry);
} // namespace output

// Controller message tags: {0x70000 index}, {0x70001 run}, a zero entry, then one 0x70003 entry per program word.
namespace controller {
inline constexpr uint32_t Index = 0x70000;
inline constexpr uint32_t Run = 0x70001;
inline constexpr uint32_t Word = 0x70003;
inline constexpr uint32_t kHeaderEntries = 3;
inline constexpr uint32_t kControllers = 4;
} // namespace controller

// Query commands of IoctlBoardInfo; the record's length selects its form.
enum BoardQuery : uint32_t {
    kQueryControllerClock = 1, // 4-byte form: clock of the on-board controllers in Hz
    kQueryCapability = 2,      // 8-byte form {2, feature}: the answer replaces word 0
    kQueryDigitalInputs = 3,   // 8-byte form {3, 0}: non-zero word 0 when the board has digital inputs
    kQueryTriggerFeature = 4,  // 4-byte form: non-zero when the board has trigger controls
    kQueryMaxRequests = 5,     // 4-byte form: the largest number of requests
    kQuerySharedMemAddress = 6,// 24-byte form: value = address, size 8
    kQuerySharedMemSize = 7,   // 24-byte form: value = size, size 4
    kQueryBoardInfo = 8,       // 24-byte form, sent with size 4: board information word
    kQuerySharedMemRelease = 9,// 24-byte form: releases the shared-memory mapping
};

// Feature numbers of query 2.
inline constexpr uint32_t kFeatureGeneralPurposeIo = 10; // the general-purpose I/O connector J6 (inputs and outputs)

// 4-byte query form.
struct BoardValueQuery {
    uint32_t id;
};
static_assert(sizeof(BoardValueQuery) == 4);

// 8-byte query form.
struct BoardArgQuery {
    uint32_t id;
    uint32_t argument;
};
static_assert(sizeof(BoardArgQuery) == 8);

// 24-byte query form.
struct BoardInfoQuery {
    uint32_t id;
    uint32_t reserved0;
    uint64_t value;
    uint32_t size;
    uint32_t reserved1;
};
static_assert(sizeof(BoardInfoQuery) == 24 && offsetof(BoardInfoQuery, value) == 8 &&
              offsetof(BoardInfoQuery, size) == 16);

// Board information word (query 8) of the CameraLink boards with an on-board processor.
inline constexpr uint32_t kBoardInfoBase = 0x00;
inline constexpr uint32_t kBoardInfoMedium = 0xC0;
inline constexpr uint32_t kBoardInfoFull = 0xD0;
inline constexpr uint32_t kBoardInfoBase2 = 0xE0;

// Identity block of IoctlWriteIdentity.
inline constexpr uint32_t kIdentityBlockSize = 256;
inline constexpr uint8_t kIdentityMagic[4] = {0x01, 0x02, 0x04, 0x08};
inline constexpr uint32_t kIdentityUsedOffset = 4;
inline constexpr uint32_t kIdentitySerialOffset = 5, kIdentitySerialSize = 12;
inline constexpr uint32_t kIdentityTypeOffset = 17, kIdentityTypeSize = 16;
inline constexpr uint32_t kIdentityThirdOffset = 33, kIdentityThirdSize = 6;
inline constexpr uint8_t kIdentityUsedBytes = 39;

// Configuration-flash word: IoctlFlashRead (in/out, word 1 = data) and IoctlFlashWrite.
struct FlashRecord {
    uint32_t offset;
    uint32_t data;
};
static_assert(sizeof(FlashRecord) == 8);

// IoctlReleaseBuffer: the buffer the kernel keeps locked for a request (address 0 releases every buffer).
struct ReleaseBufferRecord {
    uint64_t address;
    uint64_t reserved;
};
static_assert(sizeof(ReleaseBufferRecord) == 16);

// IoctlCameraPower.
struct CameraPowerRecord {
    uint32_t reserved;
    uint32_t state;
};
static_assert(sizeof(CameraPowerRecord) == 8);

// IoctlI2CRead / IoctlI2CWrite. Device 146 register 0xFFFFFFFF selects the flash device (value 16 or 0).
struct I2CRecord {
    uint32_t device;
    uint32_t subaddress;
    uint32_t data; // the low byte carries the data
};
static_assert(sizeof(I2CRecord) == 12);
inline constexpr uint32_t kI2CFlashSelectDevice = 146;
inline constexpr uint32_t kI2CFlashSelectRegister = 0xFFFFFFFFu;

// IoctlSpiRegisterRead / IoctlSpiRegisterWrite.
struct SpiRegisterRecord {
    uint32_t offset;
    uint32_t value; // low 16 bits significant
    uint32_t chipSelect;
    uint32_t reserved;
};
static_assert(sizeof(SpiRegisterRecord) == 16);

// IoctlRegisterRead / IoctlRegisterWrite: a 32-bit register of the board's logic.
struct RegisterRecord {
    uint32_t address;
    uint32_t value;
};
static_assert(sizeof(RegisterRecord) == 8);

// IoctlSpiBlockRead: the output receives consecutive 16-bit SPI words from the start offset, low byte first.
struct SpiBlockReadRecord {
    uint32_t startOffset;
    uint32_t reserved0;
    uint32_t chipSelect; // the input channel's receiver
    uint32_t reserved1;
};
static_assert(sizeof(SpiBlockReadRecord) == 16);

} // namespace vantikor
