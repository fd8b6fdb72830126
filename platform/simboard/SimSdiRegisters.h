// The register side of a simulated board: the registers of its logic, its I2C devices and the HD-SDI receivers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/simboard/SimCamera.h"
#include "platform/simboard/SimSdiReceiver.h"
#include "platform/simboard/SimSdiVideo.h"

namespace qxsim {

// Addresses in the HD-SDI board's logic.
namespace sdilogic {
inline constexpr uint32_t DecoderBase = 0x200;      // decoder n at DecoderBase + n * DecoderStride
inline constexpr uint32_t DecoderStride = 0x100;
inline constexpr uint32_t TimingGenerator = 0x400;  // control word of the tri-level sync generator
inline constexpr uint32_t kLocked = 0x800;          // port register: the decoder is locked
inline constexpr uint32_t kNoSignal = 0x4000;       // port register: no SDI signal
inline constexpr uint32_t kStatusBits = 0x7F00;     // port register bits the decoder sets itself
inline constexpr uint32_t kTimingGeneratorBits = 0x7FF;
} // namespace sdilogic

// I2C devices every board carries.
namespace i2c {
inline constexpr uint32_t Eeprom = 0x50;       // 256 bytes, erased (0xFF) at first
inline constexpr uint32_t FlashSelect = 146;   // register 0xFFFFFFFF selects the flash device (16 or 0)
} // namespace i2c

// The register side of one board, answering the I2C, SPI, logic-register and ancillary-data controls. The logic's
// registers are plain storage, except on the HD-SDI board: there the port register of each input's decoder shows
// the input's lock and signal state in its status bits, and the timing generator keeps its 11 bits. The I2C bus
// carries an EEPROM and the flash selector; other addresses do not answer. The HD-SDI board has two GS2960
// receivers on SPI chip selects 0 and 1, one per input; other chip selects, and SPI on the CameraLink boards, do
// not answer. Owned by its board; every member is thread-safe (one lock, taken inside the board's lock).
class SimSdiRegisters {
public:
    static constexpr uint32_t kInputs = 2;

    // The board's variant; on the HD-SDI board each input gets its video's signal and a camera of the family that
    // reports the video's format.
    void Configure(bool hdSdi, const std::string& serial, const SimSdiVideo videos[kInputs]);

    // Answers one of the I2C, SPI, logic-register and ancillary-data controls: a system error code; *bytes the bytes
    // of the answer.
    uint32_t Answer(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                    uint32_t* bytes);

    // Test control of the HD-SDI inputs (channels 0 and 1; other channels are ignored).
    void SetSignal(uint32_t channel, const SimSdiSignal& signal);
    // The signal of the video, and when a camera of the family is connected, its format flags, Bayer parity and
    // pixel window in its packets (its other packets stay).
    void SetVideo(uint32_t channel, const SimSdiVideo& video);
    // The decoder's port register of an input as the board shows it (mode bits as written, status bits).
    uint32_t DecoderPort(uint32_t channel) const;
    SimSdiSignal Signal(uint32_t channel) const;
    void SetCamera(uint32_t channel, const std::optional<SimSdiCamera>& camera);
    void SetAncBank(uint32_t channel, const std::vector<uint16_t>& words);
    void LatchErrors(uint32_t channel, uint16_t stat1, uint16_t stat2);
    // A receiver register that answers reads with no bytes (a transfer that fails on the bus).
    void SetSilentSpiRegister(uint32_t chipSelect, uint32_t offset, bool silent);

    // The words behind the controls. Setting a receiver word sets it as the chip reads it (status and FIFO words
    // included); a logic register reads back as the board shows it.
    void SetSpiWord(uint32_t chipSelect, uint32_t offset, uint32_t value);
    uint32_t SpiWord(uint32_t chipSelect, uint32_t offset) const;
    void SetRegister(uint32_t address, uint32_t value);
    uint32_t Register(uint32_t address) const;
    void SetI2C(uint32_t device, uint32_t subaddress, uint8_t value);
    uint8_t I2C(uint32_t device, uint32_t subaddress) const;

    // The camera of the family that sends a video: the board's serial and the channel make its serial.
    static SimSdiCamera CameraFor(const SimSdiVideo& video, const std::string& serial, uint32_t channel);
    // Its packets that describe the video: format flags, Bayer parity, pixel window.
    static void Describe(const SimSdiVideo& video, SimSdiCamera& camera);

private:
    SimSdiReceiver* ReceiverLocked(uint32_t chipSelect);
    uint32_t RegisterLocked(uint32_t address) const;
    void WriteRegisterLocked(uint32_t address, uint32_t value);

    mutable std::mutex mutex_;
    bool hdSdi_ = false;
    SimSdiReceiver receivers_[kInputs];
    std::map<uint32_t, uint32_t> registers_;
    std::map<uint64_t, uint8_t> i2c_;
    std::set<uint64_t> silent_; // chip select << 32 | offset
};

} // namespace qxsim
