// The register side of a simulated board: control answers, decoder status, the I2C bus and the receivers.
#include "platform/simboard/SimSdiRegisters.h"

#include <algorithm>
#include <cstring>

#include "platform/os/QxErrors.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qxsim {

using namespace vantikor;
using namespace qxos;

namespace {

// Takes a record from the input; false when the input or the output (in/out records) is too short for it.
template <class Record>
bool Take(const uint8_t* in, uint32_t inSize, uint32_t outSize, Record& record) {
    // The output size is checked here, before the caller changes anything, because Give later
    // copies a full record without a check of its own. With a 12-byte I2CRecord, an input of 12
    // bytes and an output of 8 is refused, even for a write.
    if (inSize < sizeof(Record) || outSize < sizeof(Record))
        return false;
    // Copying avoids any alignment demand on the byte buffer and leaves the record intact when
    // input and output are the same memory.
    std::memcpy(&record, in, sizeof(Record));
    return true;
}

// Answers a record in the output buffer (which may be the input).
template <class Record>
uint32_t Give(const Record& record, uint8_t* out, uint32_t* bytes) {
    std::memcpy(out, &record, sizeof(Record));
    *bytes = sizeof(Record);
    return kErrorSuccess;
}

// The device fills the high half and the subaddress the low half, so a subaddress of 0xFFFFFFFF
// cannot run into the device. Device 0x50 with subaddress 0x10 gives 0x5000000010.
uint64_t I2CKey(uint32_t device, uint32_t subaddress) { return uint64_t(device) << 32 | subaddress; }
uint64_t SpiKey(uint32_t chipSelect, uint32_t offset) { return uint64_t(chipSelect) << 32 | offset; }

bool I2CPresent(uint32_t device) { return device == i2c::Eeprom || device == i2c::FlashSelect; }

// The decoder whose port register lies at `address`, or -1.
int DecoderAt(uint32_t address) {
    // Only exact addresses match: 0x200 gives 0, 0x300 gives 1 and 0x304 gives -1. The next step,
    // 0x400, is the timing generator, so a larger kInputs would make the two collide.
    for (uint32_t n = 0; n < SimSdiRegisters::kInputs; ++n)
        if (address == sdilogic::DecoderBase + n * sdilogic::DecoderStride)
            return static_cast<int>(n);
    return -1;
}

} // namespace

// `videos` must point to kInputs entries, since the array parameter is only a pointer. Stored
// registers, I2C bytes and silent marks survive a new configuration. The receivers are filled on
// either variant, but ReceiverLocked hides them from the controls when hdSdi is false.
void SimSdiRegisters::Configure(bool hdSdi, const std::string& serial, const SimSdiVideo videos[kInputs]) {
    std::lock_guard lock(mutex_);
    hdSdi_ = hdSdi;
    for (uint32_t n = 0; n < kInputs; ++n) {
        receivers_[n].SetSignal({videos[n].present, videos[n].standard});
        receivers_[n].SetCamera(CameraFor(videos[n], serial, n));
    }
}

void SimSdiRegisters::Describe(const SimSdiVideo& video, SimSdiCamera& camera) {
    // The model is built from a sanitized copy of the video, so the width is usable even when the
    // fields are out of range.
    const SimCameraModel sensor = SimSdiCameraModel(video);
    const uint32_t flags = SimSdiFormatFlags(video.format);
    // The RGB marker becomes an empty optional, so it never reaches the camera as a flags value.
    camera.flags = flags == kSimSdiNoFlags ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(flags));
    camera.bayerParity = static_cast<uint8_t>(video.bayerParity & 3);
    // The pixels of an SDI line the camera fills: the whole line.
    camera.firstPixel = 0;
    // The cap keeps the narrowing to 16 bits from wrapping.
    camera.lastPixel = static_cast<uint16_t>(std::min<uint32_t>(sensor.width, 0xFFFF));
}

SimSdiCamera SimSdiRegisters::CameraFor(const SimSdiVideo& video, const std::string& serial, uint32_t channel) {
    SimSdiCamera camera;
    // The channel suffix keeps the two cameras of one board apart: serial "77" gives "77-0" and
    // "77-1", with ids 0x11 and 0x12.
    camera.serial = serial + "-" + std::to_string(channel);
    camera.id = static_cast<uint8_t>(0x11 + channel);
    Describe(video, camera);
    return camera;
}

// The caller must hold mutex_ for as long as it uses the pointer. Null stands for a chip select
// that nobody answers.
SimSdiReceiver* SimSdiRegisters::ReceiverLocked(uint32_t chipSelect) {
    return hdSdi_ && chipSelect < kInputs ? &receivers_[chipSelect] : nullptr;
}

// The caller must hold mutex_. A register that was never written reads as 0, and the lookup does
// not create it.
uint32_t SimSdiRegisters::RegisterLocked(uint32_t address) const {
    const auto it = registers_.find(address);
    const uint32_t stored = it == registers_.end() ? 0 : it->second;
    if (!hdSdi_)
        return stored;
    const int decoder = DecoderAt(address);
    if (decoder >= 0) {
        const uint32_t status = receivers_[decoder].Signal().present ? sdilogic::kLocked : sdilogic::kNoSignal;
        // Status is worked out on each read, so a signal change shows without a write, and status
        // bits that were written are masked out. A stored 0x24800 reads as 0x20800 with a signal
        // and as 0x24000 without one.
        return (stored & ~sdilogic::kStatusBits) | status;
    }
    if (address == sdilogic::TimingGenerator)
        return stored & sdilogic::kTimingGeneratorBits;
    return stored;
}

// The value is stored whole; RegisterLocked applies the masks on reading, so both must stay in
// step. The caller must hold mutex_.
void SimSdiRegisters::WriteRegisterLocked(uint32_t address, uint32_t value) { registers_[address] = value; }

// One lock covers the whole control, so a block read sees no change halfway. *bytes is set only
// when an answer is written: on errors and for silent registers the caller's initial value stands.
uint32_t SimSdiRegisters::Answer(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                                 uint32_t* bytes) {
    std::lock_guard lock(mutex_);
    switch (code) {
    case IoctlI2CRead:
    case IoctlI2CWrite: {
        I2CRecord r;
        if (!Take(in, inSize, outSize, r))
            return kErrorInvalidParameter;
        // This comes before the map is touched, so a write to an absent device leaves no entry
        // behind.
        if (!I2CPresent(r.device))
            return kErrorIoDevice; // nobody acknowledges the address
        const uint64_t key = I2CKey(r.device, r.subaddress);
        if (code == IoctlI2CWrite) {
            // Only the low byte is stored, while the answer echoes the data as the caller sent it.
            i2c_[key] = static_cast<uint8_t>(r.data);
        } else {
            const auto it = i2c_.find(key);
            // Using find rather than operator[] matters: an inserted 0 would from then on hide the
            // erased 0xFF of the EEPROM.
            r.data = it != i2c_.end() ? it->second : r.device == i2c::Eeprom ? 0xFF : 0;
        }
        return Give(r, out, bytes);
    }
    case IoctlSpiRegisterRead:
    case IoctlSpiRegisterWrite: {
        SpiRegisterRecord r;
        if (!Take(in, inSize, outSize, r))
            return kErrorInvalidParameter;
        SimSdiReceiver* receiver = ReceiverLocked(r.chipSelect);
        if (receiver == nullptr)
            return kErrorIoDevice;
        if (code == IoctlSpiRegisterWrite) {
            receiver->Write(r.offset, static_cast<uint16_t>(r.value));
        } else {
            // Success with neither the output nor *bytes touched is how the failed transfer shows.
            // Writes to the same register still reach the receiver.
            if (silent_.count(SpiKey(r.chipSelect, r.offset)))
                return kErrorSuccess;
            r.value = receiver->Read(r.offset);
        }
        return Give(r, out, bytes);
    }
    case IoctlRegisterRead:
    case IoctlRegisterWrite: {
        RegisterRecord r;
        if (!Take(in, inSize, outSize, r))
            return kErrorInvalidParameter;
        // A write is answered with the value sent, not the value shown: writing 0xFFFF to the
        // timing generator answers 0xFFFF, and a later read gives 0x7FF.
        if (code == IoctlRegisterWrite)
            WriteRegisterLocked(r.address, r.value);
        else
            r.value = RegisterLocked(r.address);
        return Give(r, out, bytes);
    }
    case IoctlSpiBlockRead: {
        // Take does not fit here, because the output holds words and its size is independent of
        // the record. An odd size would split a word; a size of 0 succeeds with no bytes.
        if (inSize < sizeof(SpiBlockReadRecord) || (outSize & 1) != 0)
            return kErrorInvalidParameter;
        SpiBlockReadRecord r;
        // The record must be copied before the loop, which would overwrite it if both buffers are
        // the same.
        std::memcpy(&r, in, sizeof r);
        SimSdiReceiver* receiver = ReceiverLocked(r.chipSelect);
        if (receiver == nullptr)
            return kErrorIoDevice;
        // The output size alone sets the word count. A word 0x1234 goes out as 0x34, 0x12.
        for (uint32_t i = 0; i < outSize / 2; ++i) {
            const uint16_t v = receiver->Read(r.startOffset + i);
            out[2 * i] = static_cast<uint8_t>(v);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        *bytes = outSize;
        return kErrorSuccess;
    }
    default:
        return kErrorInvalidFunction;
    }
}

void SimSdiRegisters::SetSignal(uint32_t channel, const SimSdiSignal& signal) {
    std::lock_guard lock(mutex_);
    if (channel < kInputs)
        receivers_[channel].SetSignal(signal);
}

SimSdiSignal SimSdiRegisters::Signal(uint32_t channel) const {
    std::lock_guard lock(mutex_);
    // An unknown channel reads as an input without a signal.
    return channel < kInputs ? receivers_[channel].Signal() : SimSdiSignal{false, gs2960::kNoStandard};
}

void SimSdiRegisters::SetVideo(uint32_t channel, const SimSdiVideo& video) {
    std::lock_guard lock(mutex_);
    if (channel >= kInputs)
        return;
    SimSdiReceiver& receiver = receivers_[channel];
    receiver.SetSignal({video.present, video.standard});
    // Camera data is changed on a copy and set back, which keeps the serial and id. An input whose
    // camera was removed gets none here, unlike in Configure.
    if (std::optional<SimSdiCamera> camera = receiver.Camera()) {
        Describe(video, *camera);
        receiver.SetCamera(camera);
    }
}

uint32_t SimSdiRegisters::DecoderPort(uint32_t channel) const {
    std::lock_guard lock(mutex_);
    return RegisterLocked(sdilogic::DecoderBase + channel * sdilogic::DecoderStride);
}

void SimSdiRegisters::SetCamera(uint32_t channel, const std::optional<SimSdiCamera>& camera) {
    std::lock_guard lock(mutex_);
    if (channel < kInputs)
        receivers_[channel].SetCamera(camera);
}

void SimSdiRegisters::SetAncBank(uint32_t channel, const std::vector<uint16_t>& words) {
    std::lock_guard lock(mutex_);
    if (channel < kInputs)
        receivers_[channel].SetAncBank(words);
}

void SimSdiRegisters::LatchErrors(uint32_t channel, uint16_t stat1, uint16_t stat2) {
    std::lock_guard lock(mutex_);
    if (channel < kInputs)
        receivers_[channel].LatchErrors(stat1, stat2);
}

// Marks are kept for any chip select, but one without a receiver already fails in Answer before
// they are looked up.
void SimSdiRegisters::SetSilentSpiRegister(uint32_t chipSelect, uint32_t offset, bool silent) {
    std::lock_guard lock(mutex_);
    if (silent)
        silent_.insert(SpiKey(chipSelect, offset));
    else
        silent_.erase(SpiKey(chipSelect, offset));
}

void SimSdiRegisters::SetSpiWord(uint32_t chipSelect, uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    // Poke bypasses the path of a control write, and without a receiver the call does nothing.
    if (SimSdiReceiver* receiver = ReceiverLocked(chipSelect))
        receiver->Poke(offset, static_cast<uint16_t>(value));
}

uint32_t SimSdiRegisters::SpiWord(uint32_t chipSelect, uint32_t offset) const {
    std::lock_guard lock(mutex_);
    // The test of ReceiverLocked is repeated because that method is not const. Silent marks do not
    // apply, so a test can see the word behind a silent register.
    return hdSdi_ && chipSelect < kInputs ? receivers_[chipSelect].Read(offset) : 0;
}

void SimSdiRegisters::SetRegister(uint32_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    WriteRegisterLocked(address, value);
}

uint32_t SimSdiRegisters::Register(uint32_t address) const {
    std::lock_guard lock(mutex_);
    return RegisterLocked(address);
}

void SimSdiRegisters::SetI2C(uint32_t device, uint32_t subaddress, uint8_t value) {
    std::lock_guard lock(mutex_);
    // Any device is accepted, but the controls still refuse those that I2CPresent does not list.
    i2c_[I2CKey(device, subaddress)] = value;
}

uint8_t SimSdiRegisters::I2C(uint32_t device, uint32_t subaddress) const {
    std::lock_guard lock(mutex_);
    const auto it = i2c_.find(I2CKey(device, subaddress));
    // These defaults must match those of the I2C read control, so that both views agree on bytes
    // never written.
    return it != i2c_.end() ? it->second : device == i2c::Eeprom ? 0xFF : 0;
}

} // namespace qxsim
