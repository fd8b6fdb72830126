// One simulated GS2960 SDI receiver: its register file, the input signal it locks to and the camera's packets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qxsim {

// The signal at an SDI input.
struct SimSdiSignal {
    bool present = true;        // false: no SDI signal (no standard, no lock, no ancillary data)
    uint32_t standard = 0x0D;   // the VD_STD code the receiver locks to (0 to 63)
};

// What a camera of the maker's SDI camera family sends about itself in ancillary-data packets (DID 0x40, SDID 0x06 to
// 0x0C). A packet whose field is empty is not sent.
struct SimSdiCamera {
    std::optional<std::string> firmware = "1.4.2";  // 0x4006, text
    std::optional<std::string> serial = "QM0000000"; // 0x4007, text
    std::optional<int32_t> flags = 0x20;              // 0x4008, 32-bit little-endian; bits 5-6 the format
    std::optional<uint8_t> id = 0x11;                 // 0x4009
    std::optional<uint8_t> bayerParity = 0;           // 0x400a
    std::optional<uint16_t> firstPixel = 0;           // 0x400b, 16-bit little-endian
    std::optional<uint16_t> lastPixel = 1920;         // 0x400c, 16-bit little-endian
};

// The words of one ancillary-data packet as the receiver's FIFO holds it: the flag 0x000, 0x0FF, 0x0FF, then DID,
// SDID, data count and the payload as 10-bit words (the low byte, even parity in bit 8, its inverse in bit 9) and
// the checksum (the low nine bits of the sum of DID to the last payload word, bit 9 the inverse of bit 8).
std::vector<uint16_t> SimAncPacket(uint8_t did, uint8_t sdid, const std::vector<uint8_t>& payload);
// A 10-bit word with its parity bits.
uint16_t SimAncWord(uint8_t value);

// Register offsets of the receiver that the simulation gives a behaviour of their own.
namespace gs2960 {
inline constexpr uint16_t ErrorStat1 = 0x002, ErrorStat2 = 0x003;
inline constexpr uint16_t DataFormatDS1 = 0x006, DataFormatDS2 = 0x007;
inline constexpr uint16_t AncControl = 0x00A;
inline constexpr uint16_t RasterStruc1 = 0x01F, RasterStruc2 = 0x020, RasterStruc3 = 0x021, RasterStruc4 = 0x022;
inline constexpr uint16_t FlywheelStatus = 0x023;
inline constexpr uint16_t AncBankA = 0x800, AncBankB = 0xC00;
inline constexpr uint32_t kAncBankWords = 1024;
inline constexpr uint16_t kNoStandard = 0x3F; // the VD_STD code read while no standard is locked
} // namespace gs2960

// One receiver. Its registers: the writable ones keep what is written (16 bits); the status registers (data
// formats, raster structure, flywheel, error flags, payload identifiers, 861 format) follow the input signal and
// ignore writes; the error status latches errors until a write of ones clears them; FIFO banks A and B hold the
// camera's packets, refilled when the signal or the camera changes. Every other offset is plain storage. Not
// thread-safe: the board's register side guards it.
class SimSdiReceiver {
public:
    SimSdiReceiver();

    uint16_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint16_t value);

    void SetSignal(const SimSdiSignal& signal);
    const SimSdiSignal& Signal() const { return signal_; }
    // Sets the camera on this input; none: no camera of the family is connected (other sources' packets stay).
    void SetCamera(const std::optional<SimSdiCamera>& camera);
    const std::optional<SimSdiCamera>& Camera() const { return camera_; }
    // Replaces bank A (and B) with these words, the rest of the bank cleared, until the signal or camera changes.
    void SetAncBank(const std::vector<uint16_t>& words);
    // Latches error bits of "ERROR_STAT_1" and "ERROR_STAT_2".
    void LatchErrors(uint16_t stat1, uint16_t stat2);
    // Sets a register's word as the chip would read it, status and FIFO words included (until the signal or the
    // camera changes).
    void Poke(uint32_t offset, uint16_t value);

private:
    void Refresh(); // status registers and FIFO from the signal and the camera

    SimSdiSignal signal_;
    std::optional<SimSdiCamera> camera_;
    std::map<uint32_t, uint16_t> words_; // every register and FIFO word that is not 0
};

} // namespace qxsim
