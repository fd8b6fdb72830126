// One simulated GS2960 receiver: status registers from the input signal, latched errors, the FIFO banks.
#include "platform/simboard/SimSdiReceiver.h"

#include <algorithm>
#include <bit>

#include "platform/simboard/SimSdiVideo.h"

namespace qxsim {

namespace {

// Registers whose content is the receiver's own: writes leave them as they are.
bool IsStatus(uint32_t offset) {
    switch (offset) {
    case 0x004: case 0x005: case 0x006: case 0x007:           // EDH flags, data formats
    case 0x019: case 0x01A: case 0x01B: case 0x01C:           // payload identifiers read
    case 0x01F: case 0x020: case 0x021: case 0x022: case 0x023: // raster structure, flywheel
    case 0x025:                                               // 861 format
        return true;
    default:
        // The banks adjoin, 0x800 to 0xBFF and 0xC00 to 0xFFF, so one range test covers both.
        return offset >= gs2960::AncBankA && offset < gs2960::AncBankB + gs2960::kAncBankWords;
    }
}

// The text goes out without a terminating zero: "1.4.2" becomes five bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// T may be at most four bytes wide, since the value is shifted as a 32-bit number. Going through
// uint32_t also keeps negative values well defined; 1920 (0x0780) gives 0x80, 0x07.
template <class T>
std::vector<uint8_t> LittleEndian(T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

// A packet of another source that precedes the camera's packets: the payload identifier of the standard.
constexpr uint8_t kPayloadIdDid = 0x41, kPayloadIdSdid = 0x01;
// DID of the camera family's packets; their SDIDs run from 0x06.
constexpr uint8_t kCameraDid = 0x40;

} // namespace

uint16_t SimAncWord(uint8_t value) {
    // Parity is 1 for an odd number of ones: 0x40 becomes 0x140, while 0x41 with its two ones
    // becomes 0x241.
    const uint16_t parity = std::popcount(value) & 1;
    return static_cast<uint16_t>(value | parity << 8 | (parity ^ 1) << 9);
}

std::vector<uint16_t> SimAncPacket(uint8_t did, uint8_t sdid, const std::vector<uint8_t>& payload) {
    // The data count is a single byte, so a payload may have at most 255 bytes.
    std::vector<uint16_t> words = {0x000, 0x0FF, 0x0FF, SimAncWord(did), SimAncWord(sdid),
                                   SimAncWord(static_cast<uint8_t>(payload.size()))};
    for (uint8_t byte : payload)
        words.push_back(SimAncWord(byte));
    uint32_t sum = 0;
    // Starts at 3 to leave out the flag words. For DID 0x40, SDID 0x09 and payload 0x11 the sum is
    // 0x140 + 0x009 + 0x101 + 0x011 = 0x25B; its low nine bits are 0x05B, and as bit 8 is clear,
    // bit 9 is set, giving 0x25B.
    for (size_t i = 3; i < words.size(); ++i)
        sum += words[i] & 0x1FF;
    sum &= 0x1FF;
    words.push_back(static_cast<uint16_t>(sum | ((~sum >> 8) & 1) << 9));
    return words;
}

SimSdiReceiver::SimSdiReceiver() : camera_(SimSdiCamera{}) { Refresh(); }

uint16_t SimSdiReceiver::Read(uint32_t offset) const {
    // A missing entry reads as 0, which is why Poke can drop zero words from the map.
    const auto it = words_.find(offset);
    return it == words_.end() ? 0 : it->second;
}

void SimSdiReceiver::Write(uint32_t offset, uint16_t value) {
    if (offset == gs2960::ErrorStat1 || offset == gs2960::ErrorStat2) {
        // Ones clear the errors they name.
        Poke(offset, Read(offset) & ~value);
        return;
    }
    if (!IsStatus(offset))
        Poke(offset, value);
}

void SimSdiReceiver::Poke(uint32_t offset, uint16_t value) {
    if (value == 0)
        words_.erase(offset);
    else
        words_[offset] = value;
}

void SimSdiReceiver::SetSignal(const SimSdiSignal& signal) {
    signal_ = signal;
    // Keeps the code to six bits, so it fits the format registers and the payload identifier byte
    // that Refresh builds from it.
    signal_.standard &= 0x3F;
    Refresh();
}

void SimSdiReceiver::SetCamera(const std::optional<SimSdiCamera>& camera) {
    camera_ = camera;
    Refresh();
}

void SimSdiReceiver::LatchErrors(uint16_t stat1, uint16_t stat2) {
    // New errors join those already latched. Refresh leaves both registers alone, so they also
    // outlast a change of signal or camera.
    Poke(gs2960::ErrorStat1, Read(gs2960::ErrorStat1) | stat1);
    Poke(gs2960::ErrorStat2, Read(gs2960::ErrorStat2) | stat2);
}

void SimSdiReceiver::SetAncBank(const std::vector<uint16_t>& words) {
    for (uint32_t i = 0; i < gs2960::kAncBankWords; ++i) {
        // Words beyond the bank are ignored, and positions beyond the input become 0, so nothing
        // of the earlier content remains.
        const uint16_t word = i < words.size() ? words[i] : 0;
        Poke(gs2960::AncBankA + i, word);
        Poke(gs2960::AncBankB + i, word);
    }
}

// Rewrites the whole FIFO and the status registers below, which discards what SetAncBank or Poke
// put there before.
void SimSdiReceiver::Refresh() {
    const bool locked = signal_.present;
    const uint32_t code = locked ? signal_.standard : gs2960::kNoStandard;
    const SimSdiGeometry r = locked ? SimSdiGeometryOf(code) : SimSdiGeometry{};
    const bool threeG = locked && r.rate == kSimSdiRate3G;
    // The code sits in the high byte: standard 0x0D reads as 0x0D00, no signal as 0x3F00.
    Poke(gs2960::DataFormatDS1, static_cast<uint16_t>(code << 8));
    Poke(gs2960::DataFormatDS2, threeG ? static_cast<uint16_t>(code << 8) : 0);
    Poke(gs2960::RasterStruc1, r.activeWords & 0x3FFF);
    Poke(gs2960::RasterStruc2, r.totalWords & 0x3FFF);
    Poke(gs2960::RasterStruc3, r.totalLines & 0x7FF);
    // Active lines fill bits 0 to 10, then come the interlaced flag in bit 11, a fixed 1 in bit
    // 12, m in bit 13 and the rate from bit 14. A progressive 1080-line raster with m and rate 0
    // gives 0x1438.
    Poke(gs2960::RasterStruc4, locked ? static_cast<uint16_t>((r.activeLines & 0x7FF) | uint32_t(r.interlaced) << 11 |
                                                               1 << 12 | uint32_t(r.m) << 13 | r.rate << 14)
                                      : 0);
    Poke(gs2960::FlywheelStatus, locked ? (threeG ? 0x1B : 0x03) : 0);

    // The FIFO: what the camera sent in the last frame, behind the standard's payload identifier.
    std::vector<uint16_t> bank;
    // Without a signal the bank stays empty, and SetAncBank then clears both FIFO banks.
    if (locked) {
        auto append = [&](uint8_t did, uint8_t sdid, const std::vector<uint8_t>& payload) {
            const std::vector<uint16_t> packet = SimAncPacket(did, sdid, payload);
            bank.insert(bank.end(), packet.begin(), packet.end());
            bank.push_back(0); // a gap between packets
        };
        // Sent even with no camera connected. Its four payload bytes make eleven words plus the
        // gap, so the first camera packet starts at word 12.
        append(kPayloadIdDid, kPayloadIdSdid, {static_cast<uint8_t>(0x80 | code), 0xC9, 0x00, 0x01});
        if (camera_) {
            const SimSdiCamera& c = *camera_;
            // These tests ask whether a field is set, not whether it is nonzero: a bayerParity of
            // 0 is still sent.
            if (c.firmware) append(kCameraDid, 0x06, Bytes(*c.firmware));
            if (c.serial) append(kCameraDid, 0x07, Bytes(*c.serial));
            if (c.flags) append(kCameraDid, 0x08, LittleEndian(*c.flags));
            if (c.id) append(kCameraDid, 0x09, {*c.id});
            if (c.bayerParity) append(kCameraDid, 0x0A, {*c.bayerParity});
            if (c.firstPixel) append(kCameraDid, 0x0B, LittleEndian(*c.firstPixel));
            if (c.lastPixel) append(kCameraDid, 0x0C, LittleEndian(*c.lastPixel));
        }
    }
    // This can only shorten the list; a packet that crosses the end of the bank is cut off there.
    bank.resize(std::min<size_t>(bank.size(), gs2960::kAncBankWords));
    SetAncBank(bank);
}

} // namespace qxsim
