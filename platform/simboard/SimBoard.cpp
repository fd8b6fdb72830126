// One simulated Vantikor board: control answers, parameter-block intake, ordered completion and the producer thread.
#include "platform/simboard/SimBoard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/os/QxRegistry.h"
#include "platform/simboard/SimBoardStore.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qxsim {

using namespace vantikor;
using namespace qxos;

namespace {

// Copies through memcpy, so p needs no alignment. The index counts 32-bit words: index 1 reads
// bytes 4 to 7. Nothing is checked here; callers test the record size first.
uint32_t Word(const uint8_t* p, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

void PutWord(uint8_t* p, uint32_t index, uint32_t v) { std::memcpy(p + 4 * index, &v, 4); }

// The index counts whole entries, not bytes. Callers have to make sure that the block holds index
// + 1 entries.
KernelMessageEntry Entry(const uint8_t* p, uint32_t index) {
    KernelMessageEntry e;
    std::memcpy(&e, p + index * sizeof e, sizeof e);
    return e;
}

// Appends to a history, dropping its oldest entry when full.
template <typename T>
void Remember(std::deque<T>& history, T entry) {
    // An equality test is enough because the histories grow through this function alone, one entry
    // at a time, so the size cannot pass the limit.
    if (history.size() == kSimHistory)
        history.pop_front();
    history.push_back(std::move(entry));
}

// Reads a fixed-width field up to its first NUL. A field without a NUL is kept at its full width,
// since find() then gives npos. The block must cover offset + size.
std::string FixedText(const std::vector<uint8_t>& block, uint32_t offset, uint32_t size) {
    std::string text(reinterpret_cast<const char*>(block.data() + offset), size);
    return text.substr(0, text.find('\0'));
}

// The board's wiring of its hardware outputs: the channel whose connectors the output belongs to and its bit in the
// word of the controller that drives it (controller 0 for channel 0, controller 1 for channel 1).
struct OutputWiring {
    uint32_t output;
    uint32_t channel;
    uint32_t controllerBit;
};
// A row such as {10, 0, 64} says that output 10 sits on channel 0 and follows the bit with value
// 64 of a controller's output word.
constexpr OutputWiring kOutputWiring[] = {
    {0, 0, 1},  {1, 0, 2},  {2, 0, 4},  {3, 0, 8},  {4, 1, 1},   {5, 1, 2},   {6, 1, 4},
    {7, 1, 8},  {8, 0, 16}, {9, 1, 16}, {10, 0, 64}, {11, 0, 32}, {12, 1, 64}, {13, 1, 32},
};
// The output multiplexer's sources: 0 to 3 the trigger and sync inputs of J3 and J4, 4 and 5 the channel's two
// general-purpose inputs, 6 and 7 controllers 0 and 1.
constexpr uint32_t kSourceController0 = 6;
constexpr uint32_t kSourceController1 = 7;
// Maps multiplexer sources 0 to 5 to an input number. Source 5 on channel 1 gives 4 + 2 + 1 = 7,
// which is DigIn3. Callers must sort out sources 6 and 7 before, as those are controllers.
uint32_t SourceInput(uint32_t source, uint32_t channel) { return source < 4 ? source : 4 + 2 * channel + (source - 4); }
// The controllers' input bit of each input number (Trigger-In J3, Sync-In J3, Trigger-In J4, Sync-In J4, DigIn0-3).
constexpr uint32_t kInputBits[] = {64, 16, 128, 32, 256, 512, 1024, 2048};

} // namespace

SimBoard::SimBoard(SimBoardConfig config, std::string path, std::string registryKey)
    : path_(std::move(path)), registryKey_(std::move(registryKey)), config_(std::move(config)) {
    // On an HD-SDI board the camera model is derived from the video, so a camera in the given
    // configuration is replaced. The video has to be sanitized first, because the model is
    // computed from it.
    const bool hdSdi = config_.identity.pciDeviceId == kPciDeviceHdSdi;
    for (uint32_t c = 0; c < 2; ++c) {
        config_.sdiVideo[c] = SimSanitizedSdiVideo(config_.sdiVideo[c]);
        config_.camera[c] = hdSdi ? SimSdiCameraModel(config_.sdiVideo[c]) : SimSanitizedCamera(config_.camera[c]);
    }
    config_.sharedMemorySize = std::min(config_.sharedMemorySize, kSimMaxSharedMemory);
    dmaBufferSize_ = config_.sharedMemorySize;
    sdi_.Configure(hdSdi, config_.identity.serial, config_.sdiVideo);
    // Creates the entry of each wired output now. Later code uses find() on this map to tell a
    // real output from an unknown number.
    for (const OutputWiring& w : kOutputWiring)
        outputPins_[w.output] = OutputPin{};
    // The handler takes no lock and calls functions that expect mutex_ to be held. Calls that can
    // move a controller therefore have to be made under mutex_. It also captures this, so the
    // board must stay at its address.
    controllers_.SetOutputObserver([this](uint32_t machine, uint64_t clock, uint32_t before, uint32_t after) {
        OnControllerOutputs(machine, clock, before, after);
    });
}

// Stops the producer before the members go. The lock must be released before join(), because the
// producer needs mutex_ to see stop_. A read it has already taken is completed by the producer
// itself before join() returns.
SimBoard::~SimBoard() {
    std::vector<Job> aborted;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        AbortLocked(nullptr, aborted);
    }
    wake_.notify_all();
    if (producer_.joinable())
        producer_.join();
    FinishAborted(aborted);
}

// Returns the stored settings with the parts that follow the live SDI signal filled in, so the
// result can differ from what the constructor was given.
SimBoardConfig SimBoard::Config() const {
    std::lock_guard lock(mutex_);
    SimBoardConfig config = config_;
    for (uint32_t c = 0; c < 2; ++c)
        config.camera[c] = CameraLocked(c);
    if (config.identity.pciDeviceId == kPciDeviceHdSdi)
        for (uint32_t c = 0; c < 2; ++c)
            config.sdiVideo[c] = SdiVideoLocked(c);
    return config;
}

// Presence and standard come from the signal that sdi_ reports now; the other fields come from the
// stored setting.
SimSdiVideo SimBoard::SdiVideoLocked(uint32_t channel) const {
    SimSdiVideo video = config_.sdiVideo[channel];
    const SimSdiSignal signal = sdi_.Signal(channel);
    video.present = signal.present;
    video.standard = signal.standard;
    return video;
}

SimCameraModel SimBoard::CameraLocked(uint32_t channel) const {
    if (config_.identity.pciDeviceId == kPciDeviceHdSdi)
        return SimSdiCameraModel(SdiVideoLocked(channel));
    return config_.camera[channel];
}

// An HD-SDI input without a picture (no signal, a standard without a raster) sends no frames.
bool SimBoard::SendsFramesLocked(uint32_t channel) const {
    return config_.identity.pciDeviceId != kPciDeviceHdSdi || SdiVideoLocked(channel).HasVideo();
}

bool SimBoard::IsSdi() const {
    std::lock_guard lock(mutex_);
    return config_.identity.pciDeviceId == kPciDeviceHdSdi;
}

// Runs one control in two locked sections with the optional delay between them. The byte count is
// cleared first, so each early return reports 0 bytes.
uint32_t SimBoard::Control(const void*, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                           uint32_t* bytesReturned) {
    *bytesReturned = 0;
    std::vector<Job> aborted;
    uint32_t status;
    uint32_t delayMs = 0;
    {
        std::lock_guard lock(mutex_);
        // The delay is read under its own short lock, which is dropped before the sleep. Other
        // controls, reads and the producer go on meanwhile, and an unplug during the delay is
        // noticed afterwards.
        const auto it = delays_.find(code);
        delayMs = it != delays_.end() ? it->second : 0;
    }
    // A slow control keeps its caller waiting, not the board.
    if (delayMs != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    {
        std::lock_guard lock(mutex_);
        const auto* input = static_cast<const uint8_t*>(in);
        // Recorded before the checks below, so the history also shows controls that were refused
        // or answered without bytes.
        Remember(controls_, SimControlRecord{code, std::vector<uint8_t>(input, input + inSize), outSize});
        // The order gives the priority: unplugged beats a forced failure, which beats a forced
        // empty answer.
        if (unplugged_)
            return kErrorDeviceNotConnected;
        if (fails_.count(code))
            return kErrorGenFailure;
        // Reports success with 0 bytes and does not carry out the control.
        if (noBytes_.count(code))
            return kErrorSuccess;
        // Handled here and not in Answer(), because the removed reads have to be completed after
        // the lock is released.
        if (code == IoctlAbort) {
            AbortLocked(nullptr, aborted);
            status = kErrorSuccess;
        } else {
            status = Answer(code, input, inSize, static_cast<uint8_t*>(out), outSize, bytesReturned);
        }
    }
    // Requests are completed with mutex_ released, so whatever runs on completion does not find
    // the board locked by this thread.
    FinishAborted(aborted);
    // A software trigger makes frames due at once. A producer sleeping without a time limit would
    // not notice them unless it is woken.
    if (code == IoctlSoftwareTrigger || code == IoctlController)
        wake_.notify_all();
    return status;
}

// Answers one control under the board lock. In/out records are answered in the output buffer, which the caller
// may have made the same as the input.
uint32_t SimBoard::Answer(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                          uint32_t* bytes) {
    // Copies the input record into the output and returns a pointer to the answer that the caller fills.
    auto inOut = [&](uint32_t size) -> uint8_t* {
        // A null result means that one of the two buffers is shorter than the record. memmove
        // allows the buffers to overlap partly; when they are the same, no copy is needed.
        if (inSize < size || outSize < size)
            return nullptr;
        if (out != in)
            std::memmove(out, in, size);
        *bytes = size;
        return out;
    };
    switch (code) {
    case IoctlBoardInfo:
        return AnswerQuery(in, inSize, out, outSize, bytes);
    case IoctlReset1:
    case IoctlReset2:
    case IoctlReset3:
    case IoctlReadDone:
    case IoctlIdentityCommit:
        // A commit takes effect when IoctlWriteIdentity has stored a full block before. Without
        // one it succeeds and changes nothing, like the resets above.
        if (code == IoctlIdentityCommit && identityBlock_.size() == kIdentityBlockSize) {
            // The board takes the new identity into its EEPROM: the next enumeration reads it.
            config_.identity.serial = FixedText(identityBlock_, kIdentitySerialOffset, kIdentitySerialSize);
            config_.identity.deviceType = FixedText(identityBlock_, kIdentityTypeOffset, kIdentityTypeSize);
            qxos::RegKey key;
            // The identity in config_ has already changed here. If the key cannot be opened, the
            // registry keeps its old values and the control still succeeds.
            if (qxos::RegKey(qxos::RegRoot::LocalMachine).Open(registryKey_, key) == kErrorSuccess) {
                key.SetString(kValueSerialNumber, config_.identity.serial);
                key.SetString(kValueDeviceType, config_.identity.deviceType);
            }
        }
        return kErrorSuccess;
    case IoctlWriteIdentity:
        if (inSize != kIdentityBlockSize)
            return kErrorInvalidParameter;
        identityBlock_.assign(in, in + inSize);
        return kErrorSuccess;
    case IoctlOutputConnect:
    case IoctlOutputManual: {
        if (inSize != output::kMessageSize)
            return kErrorInvalidParameter;
        SimOutputMessage m;
        m.code = code;
        // Entries are matched by tag, so their order does not matter, and tags not listed here are
        // skipped.
        for (uint32_t i = 0; i < output::kEntries; ++i) {
            const KernelMessageEntry e = Entry(in, i);
            switch (e.tag) {
            case output::Count: m.count = e.Value32(); break;
            case output::Number: m.output = e.Value32(); break;
            case output::State: m.state = e.Value32(); break;
            case output::Source: m.source = e.Value32(); break;
            case output::Invert: m.invert = e.Value32(); break;
            default: break;
            }
        }
        // Kept for unknown output numbers as well; those change no pin.
        Remember(outputMessages_, m);
        auto pin = outputPins_.find(m.output);
        if (pin != outputPins_.end()) {
            // Each message replaces the pin's whole setting, so connecting an output to a source
            // ends its manual state. The pins are then worked out again, which records a level
            // change at the current controller time.
            pin->second.manual = code == IoctlOutputManual;
            pin->second.state = m.state;
            pin->second.source = m.source;
            pin->second.invert = m.invert;
            UpdatePinsLocked(controllers_.Now());
        }
        return kErrorSuccess;
    }
    case IoctlFlashRead: {
        uint8_t* a = inOut(sizeof(FlashRecord));
        if (!a)
            return kErrorInvalidParameter;
        // The offset is read from word 0 of the answer, which already holds a copy of the request.
        // The result goes into word 1, so the caller gets the offset back with it.
        auto it = flash_.find(Word(a, 0));
        // A word that was not written reads as all ones.
        PutWord(a, 1, it == flash_.end() ? 0xFFFFFFFFu : it->second);
        return kErrorSuccess;
    }
    case IoctlFlashWrite:
        if (inSize < sizeof(FlashRecord))
            return kErrorInvalidParameter;
        flash_[Word(in, 0)] = Word(in, 1);
        return kErrorSuccess;
    case IoctlDigitalInputRead: {
        uint8_t* a = inOut(4);
        if (!a)
            return kErrorInvalidParameter;
        // The input number and the answer share word 0, so the lookup has to come before the word
        // is overwritten.
        auto it = inputs_.find(Word(a, 0));
        PutWord(a, 0, it == inputs_.end() ? 0 : it->second);
        return kErrorSuccess;
    }
    case IoctlController: {
        const uint32_t entrySize = sizeof(KernelMessageEntry);
        // The message must hold the header entries and consist of whole entries; a trailing
        // fragment is refused.
        if (inSize < controller::kHeaderEntries * entrySize || inSize % entrySize != 0)
            return kErrorInvalidParameter;
        SimControllerMessage m;
        m.controller = Entry(in, 0).Value32();
        const KernelMessageEntry run = Entry(in, 1);
        // -1 stands for no run entry and leaves the controller as the load left it. A run value of
        // 0x80000000 or more also turns negative and has the same effect.
        m.run = run.tag == controller::Run ? static_cast<int32_t>(run.Value32()) : -1;
        for (uint32_t i = controller::kHeaderEntries; i < inSize / entrySize; ++i)
            m.words.push_back(Entry(in, i).Value32());
        // A message with words loads the program (and stops the controller); the run entry then starts or stops it.
        if (m.controller < controller::kControllers) {
            // Loading must come before running, because a load stops the controller. A message
            // with words and a run value of 1 therefore ends with the new program running.
            if (!m.words.empty())
                controllers_.Load(m.controller, m.words);
            // A value of 1 starts the controller; 0 and any greater value stop it.
            if (m.run >= 0)
                controllers_.Run(m.controller, m.run == 1);
        }
        // Stored last because the move empties m, whose words are needed for the load. Messages
        // for unknown controller numbers are recorded too.
        Remember(controllerMessages_, std::move(m));
        return kErrorSuccess;
    }
    case IoctlSoftwareTrigger:
        // Every camera in trigger mode takes one frame.
        for (uint32_t c = 0; c < 2; ++c) {
            // Counts the trigger on both channels, even on one that is not in trigger mode and so
            // takes no frame.
            ++frameStartCounter_[c];
            if (channels_[c].triggerMode)
                ++channels_[c].triggerFrames;
        }
        return kErrorSuccess;
    // Only the record size is checked; the board keeps no state for released buffers.
    case IoctlReleaseBuffer:
        return inSize >= sizeof(ReleaseBufferRecord) ? kErrorSuccess : kErrorInvalidParameter;
    case IoctlBootProcessor:
        // A wrong image size and a forced boot failure give the same error and leave the boot
        // count alone. The content of the image is not looked at.
        if (inSize != kBootImageSize || failBoot_)
            return kErrorGenFailure;
        ++bootCount_;
        return kErrorSuccess;
    case IoctlCameraPower:
        if (inSize < sizeof(CameraPowerRecord))
            return kErrorInvalidParameter;
        cameraPower_ = Word(in, 1);
        return kErrorSuccess;
    case IoctlI2CRead:
    case IoctlI2CWrite:
    case IoctlSpiRegisterRead:
    case IoctlSpiRegisterWrite:
    case IoctlRegisterRead:
    case IoctlRegisterWrite:
        return sdi_.Answer(code, in, inSize, out, outSize, bytes);
    case IoctlSetDmaBufferSize: {
        if (inSize < 4)
            return kErrorInvalidParameter;
        // The size is kept for the next load of the board; the block mapped now stays as it is.
        dmaBufferSize_ = Word(in, 0);
        // The new size goes into a copy, so that config_ keeps describing the mapped block. The
        // value is stored as given; the constructor limits it to kSimMaxSharedMemory when a board
        // is made from it.
        SimBoardConfig stored = config_;
        stored.sharedMemorySize = dmaBufferSize_;
        qxos::RegKey key;
        if (qxos::RegKey(qxos::RegRoot::LocalMachine).Open(registryKey_, key) == kErrorSuccess)
            StoreBoardSettings(key, stored);
        return kErrorSuccess;
    }
    case IoctlSpiBlockRead:
        return sdi_.Answer(code, in, inSize, out, outSize, bytes);
    default:
        return kErrorInvalidFunction;
    }
}

// The size of the input record chooses the kind of query, and its first word is the query id. The
// same id in a record of another size is refused.
uint32_t SimBoard::AnswerQuery(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                               uint32_t* bytes) {
    if (inSize < 4 || outSize < inSize)
        return kErrorInvalidParameter;
    const uint32_t id = Word(in, 0);
    // Checked before anything is copied, so the output buffer stays untouched and the byte count
    // stays 0.
    if (queryNoBytes_.count(id))
        return kErrorSuccess;
    if (out != in)
        std::memmove(out, in, inSize);
    if (inSize == sizeof(BoardValueQuery)) {
        uint32_t answer;
        switch (id) {
        case kQueryControllerClock: answer = config_.controllerClockHz; break;
        case kQueryTriggerFeature: answer = config_.hasTriggerControls ? 1 : 0; break;
        case kQueryMaxRequests: answer = config_.maxRequests; break;
        default: return kErrorInvalidParameter;
        }
        PutWord(out, 0, answer);
        *bytes = 4;
        return kErrorSuccess;
    }
    if (inSize == sizeof(BoardArgQuery)) {
        uint32_t answer;
        if (id == kQueryCapability) {
            // A capability that the configuration does not list answers 0. The argument is read
            // before the answer is written, as both buffers may be the same.
            auto it = config_.features.find(Word(in, 1));
            answer = it == config_.features.end() ? 0 : it->second;
        } else if (id == kQueryDigitalInputs) {
            answer = config_.hasDigitalInputs ? 1 : 0;
        } else {
            return kErrorInvalidParameter;
        }
        // The answer replaces the id in word 0, while word 1 still carries the argument; both
        // words are reported as returned.
        PutWord(out, 0, answer);
        *bytes = 8;
        return kErrorSuccess;
    }
    if (inSize != sizeof(BoardInfoQuery))
        return kErrorInvalidParameter;
    // Starts from a copy of the request, so fields that a case does not set go back to the caller
    // as they came.
    BoardInfoQuery q;
    std::memcpy(&q, out, sizeof q);
    switch (id) {
    case kQuerySharedMemAddress:
        if (config_.sharedMemorySize == 0)
            return kErrorNotSupported;
        if (!sharedMemory_) {
            // The board memory is mapped on first request and stays until the board goes.
            sharedMemory_.reset(static_cast<uint8_t*>(std::calloc(config_.sharedMemorySize, 1)));
            if (!sharedMemory_)
                return kErrorNotEnoughMemory;
        }
        q.value = reinterpret_cast<uintptr_t>(sharedMemory_.get());
        q.size = 8;
        break;
    case kQuerySharedMemSize:
        // The size of the block that is (or will be) mapped, whatever permanent size was written since the load.
        if (config_.sharedMemorySize == 0)
            return kErrorNotSupported;
        q.value = config_.sharedMemorySize;
        q.size = 4;
        break;
    case kQueryBoardInfo:
        q.value = config_.boardInfo;
        q.size = 4;
        break;
    // Answers with the request unchanged. The memory stays mapped, and addresses handed out
    // earlier remain valid.
    case kQuerySharedMemRelease:
        break;
    default:
        return kErrorInvalidParameter;
    }
    std::memcpy(out, &q, sizeof q);
    *bytes = sizeof q;
    return kErrorSuccess;
}

// Checks and queues one read, then returns pending; the producer or an abort completes it later.
// On an error return the request is destroyed without a call to Complete(), so the caller must
// take the returned status as the outcome.
uint32_t SimBoard::Read(const void* handle, std::unique_ptr<qxos::IoRequest> request) {
    const uint32_t length = request->Length();
    auto* buffer = static_cast<uint8_t*>(request->Buffer());
    // The board takes the parameter block at once; its count must fit inside the bytes read.
    if (length < kResultAreaSize)
        return kErrorInvalidParameter;
    const KernelMessageEntry head = Entry(buffer, 0);
    // Held in 64 bits so that multiplying a large count by the entry size cannot wrap round and
    // pass the length check.
    const uint64_t count = head.Value32();
    if (head.tag != param::Count || count == 0 || count * sizeof(KernelMessageEntry) > length)
        return kErrorInvalidParameter;
    Job job{handle, std::move(request), {}, 0, false, {}, Clock::time_point::max()};
    // The count includes its own entry, so the loop starts at 0. For a repeated tag, first keeps
    // the first value, while entries keeps each one in order, as the program words need.
    for (uint32_t i = 0; i < count; ++i) {
        const KernelMessageEntry e = Entry(buffer, i);
        job.params.entries.emplace_back(e.tag, e.value);
        job.params.first.emplace(e.tag, e.value);
    }
    // Any channel value other than 1 means channel 0.
    job.channel = job.params.Get(param::Channel) == 1 ? 1 : 0;
    job.triggered = job.params.Get(param::TriggerMode) != 0;
    {
        std::lock_guard lock(mutex_);
        if (stop_ || unplugged_)
            return kErrorDeviceNotConnected;
        // Stamped under the lock, so that the queue stays in the order of the stamps.
        job.issued = Clock::now();
        // A time-out of 0 leaves the deadline at max(), so such a read waits for a frame or an
        // abort without limit.
        if (const uint32_t timeoutMs = job.params.Get(param::Timeout))
            job.deadline = job.issued + std::chrono::milliseconds(timeoutMs);
        Remember(parameterBlocks_, job.params);
        Channel& channel = channels_[job.channel];
        // While the camera is already free-running, a further read leaves its timing alone, so
        // frames keep their even spacing however the reads arrive.
        if (!job.triggered && (!channel.started || channel.triggerMode)) {
            // The camera starts free-running with the first read of its channel (and again when it leaves
            // trigger mode).
            channel.started = true;
            // The first frame comes one whole period after the read: with a period of 40000
            // microseconds, 40 ms later.
            channel.nextFrame = job.issued + std::chrono::microseconds(CameraLocked(job.channel).framePeriodUs);
        }
        // Has to follow the test above, which needs the mode of the previous read. It also has to
        // come before the program starts, because OnControllerOutputs() ignores frame starts
        // outside trigger mode.
        channel.triggerMode = job.triggered;
        // A block that carries a trigger program replaces the channel's and starts it; without one the channel's
        // program goes on.
        if (job.params.Get(param::ProgramWordCount) != 0) {
            const uint32_t machine = SimControllers::kFirstTriggerMachine + job.channel;
            controllers_.Load(machine, job.params.All(param::ProgramWord));
            controllers_.Run(machine, true);
        }
        // The job is moved away here, so nothing below may use it. A producer started now waits
        // for mutex_ until this block ends.
        jobs_.push_back(std::move(job));
        StartProducerLocked();
    }
    wake_.notify_all();
    return kErrorIoPending;
}

// Moves the queued reads of one handle, or of all handles for null, into aborted. A read the
// producer has already taken is no longer in jobs_ and is not affected. The caller must pass the
// list to FinishAborted() after releasing the lock.
void SimBoard::AbortLocked(const void* handle, std::vector<Job>& aborted) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (handle == nullptr || it->handle == handle) {
            aborted.push_back(std::move(*it));
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

void SimBoard::FinishAborted(std::vector<Job>& aborted) {
    for (Job& job : aborted) {
        // The result area is written before Complete(), so a caller that sees the completion finds
        // the abort code in place even though 0 bytes are reported.
        WriteResults(job, kResultAborted, {});
        job.request->Complete(kErrorOperationAborted, 0);
    }
    aborted.clear();
}

// The flag is set and the queue emptied in one locked section. A Read() running at the same time
// is either aborted here or refused; it cannot stay in the queue.
void SimBoard::Unplug() {
    std::vector<Job> aborted;
    {
        std::lock_guard lock(mutex_);
        unplugged_ = true;
        AbortLocked(nullptr, aborted);
    }
    FinishAborted(aborted);
}

void SimBoard::Cancel(const void* handle) {
    std::vector<Job> aborted;
    {
        std::lock_guard lock(mutex_);
        AbortLocked(handle, aborted);
    }
    FinishAborted(aborted);
}

// Returns once no read of the handle is queued or in the producer's hands. It must not be called
// from a completion on the producer thread, where it would wait for itself, and the caller must
// issue no more reads on the handle meanwhile.
void SimBoard::Close(const void* handle) {
    Cancel(handle);
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return inFlight_ != handle; });
}

// The thread stays joinable until the destructor joins it, so later calls do not start a second
// one.
void SimBoard::StartProducerLocked() {
    if (!producer_.joinable())
        producer_ = std::thread([this] { Produce(); });
}

// Puts the next frame of both channels one period after now. Frames that would have fallen into
// the pause are skipped without being counted as lost.
void SimBoard::RestartCamerasLocked(Clock::time_point now) {
    for (uint32_t c = 0; c < 2; ++c)
        channels_[c].nextFrame = now + std::chrono::microseconds(CameraLocked(c).framePeriodUs);
}

// The oldest read of a channel that asks for triggering (or not), issued no later than issuedBy; jobs_.end() when
// there is none.
std::deque<SimBoard::Job>::iterator SimBoard::OldestLocked(uint32_t channel, bool triggered,
                                                           Clock::time_point issuedBy) {
    // The queue is in the order of the stamps, so the search can end at the first read issued too
    // late.
    for (auto it = jobs_.begin(); it != jobs_.end() && it->issued <= issuedBy; ++it)
        if (it->channel == channel && it->triggered == triggered)
            return it;
    return jobs_.end();
}

// Lost frames still use up numbers and time. With frame number 5 and a period of 40000
// microseconds, losing 3 makes the next delivered frame number 8 and moves the stamp on by 120000,
// so the reader can see the gap.
void SimBoard::LoseFramesLocked(uint32_t channel, uint32_t frames) {
    channels_[channel].frameNumber += frames;
    channels_[channel].stampUs += uint64_t(frames) * CameraLocked(channel).framePeriodUs;
    channels_[channel].lost += frames;
}

// Picks what the producer does next, in the order things happened: manual frames and triggered frames at once,
// then the earliest of the free-running frames and time-outs that are due. Frames that find no read are counted
// as lost here. False when nothing is due; *wake is then when something will be (max(): only an outside event).
bool SimBoard::NextEventLocked(Clock::time_point now, Event* event, Clock::time_point* wake) {
    *wake = Clock::time_point::max();
    // A step serves the oldest read of either channel, triggered or not. With one read queued,
    // StepFrames(3) completes it on the first step; the other two steps then cost each channel one
    // frame apiece. Steps left over on return are used by the next call.
    while (steps_ != 0) {
        --steps_;
        if (!jobs_.empty()) {
            *event = {jobs_.begin(), true, jobs_.front().channel};
            return true;
        }
        for (uint32_t c = 0; c < 2; ++c)
            LoseFramesLocked(c, 1);
    }
    for (uint32_t c = 0; c < 2; ++c) {
        Channel& channel = channels_[c];
        // A trigger with no triggered read waiting is used up and its frame lost; it is not saved
        // for a later read.
        while (channel.triggerFrames != 0) {
            --channel.triggerFrames;
            const auto job = OldestLocked(c, true, now);
            if (job != jobs_.end()) {
                *event = {job, true, c};
                return true;
            }
            LoseFramesLocked(c, 1);
        }
    }
    // The earliest free-running frame that is due, on a channel that is not in trigger mode.
    const bool freeRunning = !manual_ && running_;
    int frameChannel = -1;
    for (uint32_t c = 0; c < 2 && freeRunning; ++c) {
        const Channel& channel = channels_[c];
        // The earlier of the two channels wins; on a tie channel 0 keeps its place.
        if (channel.started && !channel.triggerMode && SendsFramesLocked(c) &&
            (frameChannel < 0 || channel.nextFrame < channels_[frameChannel].nextFrame))
            frameChannel = static_cast<int>(c);
    }
    auto timedOut = jobs_.end();
    // Finds the read whose deadline passed first. The strict comparison keeps the older read when
    // two deadlines are equal.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
        if (it->deadline <= now && (timedOut == jobs_.end() || it->deadline < timedOut->deadline))
            timedOut = it;
    while (frameChannel >= 0) {
        const auto c = static_cast<uint32_t>(frameChannel);
        Channel& channel = channels_[c];
        const Clock::time_point at = channel.nextFrame;
        // A time-out goes first only if it is strictly earlier than the frame. When both fall at
        // the same moment, the frame is delivered.
        if (at > now || (timedOut != jobs_.end() && timedOut->deadline < at))
            break;
        const auto period = std::chrono::microseconds(CameraLocked(c).framePeriodUs);
        // Searches by the time the frame was due, not by now. If the producer wakes late, a read
        // issued after that moment does not receive a frame from before it was issued.
        const auto job = OldestLocked(c, false, at);
        if (job != jobs_.end()) {
            channel.nextFrame += period;
            *event = {job, true, c};
            return true;
        }
        // No read was issued before this frame: it and every later one up to the next read (or now) are lost.
        const auto next = OldestLocked(c, false, Clock::time_point::max());
        // One tick is taken off because a frame due exactly when the read is issued belongs to
        // that read. Example: period 40 ms, frame due at 100, read issued at 190, now 230. The
        // limit is just under 190, so the frames at 100, 140 and 180 are lost and the next, at
        // 220, goes to the read.
        const Clock::time_point limit = next == jobs_.end() ? now : std::min(now, next->issued - Clock::duration(1));
        const uint64_t frames = uint64_t((limit - at) / period) + 1;
        LoseFramesLocked(c, static_cast<uint32_t>(frames));
        channel.nextFrame += period * frames;
    }
    if (timedOut != jobs_.end()) {
        *event = {timedOut, false, timedOut->channel};
        return true;
    }
    // With no read queued, wake stays at max() and no timer runs for frames that nobody wants.
    // Their loss is counted in one step when a later read wakes the producer.
    for (const Job& job : jobs_) {
        *wake = std::min(*wake, job.deadline);
        // If the other channel's frame is already due, this time lies in the past. The wait then
        // ends at once and the next pass delivers that frame.
        const Channel& channel = channels_[job.channel];
        if (freeRunning && !job.triggered && !channel.triggerMode && SendsFramesLocked(job.channel))
            *wake = std::min(*wake, channel.nextFrame);
    }
    return false;
}

// The producer: completes reads with frames and time-outs as they come due.
void SimBoard::Produce() {
    // The lock is held for the whole loop except during waits and while a taken read is being
    // completed.
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        Event event;
        Clock::time_point wake;
        if (!NextEventLocked(Clock::now(), &event, &wake)) {
            // Waking says nothing about the cause. The loop starts over, checks stop_ and asks for
            // the next event again, so an early or spurious wake-up does no harm.
            if (wake == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, wake);
            continue;
        }
        // Taking the read off the queue and setting inFlight_ happen under the same lock. Close()
        // therefore sees the read in one place or the other and cannot miss it.
        Job taken = std::move(*event.job);
        jobs_.erase(event.job);
        inFlight_ = taken.handle;
        if (!event.frame) {
            // A time-out completes as a successful transfer of full length; the caller learns of
            // it from the kernel result in the result area.
            lock.unlock();
            WriteResults(taken, kResultTimeout, {});
            taken.request->Complete(kErrorSuccess, taken.request->Length());
        } else {
            const SimCameraModel camera = CameraLocked(event.channel);
            // A frame's time stamp adds its period to the last one (a standard of another rate goes on from there).
            Channel& channel = channels_[event.channel];
            // The number is the counter before it rises, while the stamp is the sum after the
            // period is added.
            const uint32_t number = channel.frameNumber++;
            const uint64_t stamp = channel.stampUs += camera.framePeriodUs;
            std::optional<Injection> injection;
            // An injection is used up by the next frame delivered on either channel. Time-outs,
            // aborts and lost frames do not consume one.
            if (!injections_.empty()) {
                injection = std::move(injections_.front());
                injections_.pop_front();
            }
            // Whatever Deliver() needs is copied while the lock is held, because it works without
            // it and the settings may change meanwhile.
            const uint32_t counters[2] = {frameStartCounter_[event.channel], acquisitionStartCounter_[event.channel]};
            std::optional<SimSdiInput> sdi;
            if (config_.identity.pciDeviceId == kPciDeviceHdSdi)
                sdi = SimSdiInput{SdiVideoLocked(event.channel), sdi_.DecoderPort(event.channel)};
            lock.unlock();
            Deliver(taken, camera, sdi ? &*sdi : nullptr, number, stamp, injection ? &*injection : nullptr,
                    counters);
        }
        // The request is destroyed before inFlight_ is cleared, so nothing of it is left when
        // Close() returns.
        taken.request.reset();
        lock.lock();
        inFlight_ = nullptr;
        settled_.notify_all();
    }
}

// Fills the buffer for one frame and completes the request exactly once on each path. It runs
// without mutex_, so it may use only its arguments and no board state.
void SimBoard::Deliver(Job& job, const SimCameraModel& camera, const SimSdiInput* sdi, uint32_t frame,
                       uint64_t timeStampUs, const Injection* injection, const uint32_t counters[2]) {
    // Fails the request itself and leaves the buffer as it was.
    if (injection != nullptr && injection->kind == InjectionKind::IoError) {
        job.request->Complete(injection->value, 0);
        return;
    }
    // An injected kResultNoError is not treated as a failure; the frame is then delivered as
    // usual, though the injection is used up.
    if (injection != nullptr && injection->kind == InjectionKind::KernelResult && injection->value != kResultNoError) {
        WriteResults(job, injection->value, {{result::FrameNumber, frame}});
        job.request->Complete(kErrorSuccess, job.request->Length());
        return;
    }
    // Cannot go below zero, because Read() refuses requests shorter than the result area.
    const uint32_t imageBytes = job.request->Length() - kResultAreaSize;
    SimImageFormat format;
    const bool decoded = sdi != nullptr ? SimDecodeSdiImageFormat(job.params, *sdi, imageBytes, &format)
                                        : SimDecodeImageFormat(job.params, camera, false, imageBytes, &format);
    // A parameter block that yields no image format still completes as a full transfer, with the
    // failure in the result area. Its frame number has been used by then.
    if (!decoded) {
        WriteResults(job, kResultNoStartCode, {});
        job.request->Complete(kErrorSuccess, job.request->Length());
        return;
    }
    const uint32_t written = SimWriteImage(camera, format, frame, static_cast<uint8_t*>(job.request->Buffer()),
                                           imageBytes);
    // The lower limit of 1 prevents a division by zero. A width of 1920 at 2 pixels per clock
    // gives 960 clocks.
    const uint32_t clocksPerLine = format.width / std::max(camera.pixelsPerClock, 1u);
    // An SDI transfer counts the lines of the block (two sensor lines may share one).
    const uint32_t lines = sdi != nullptr ? written / std::max(1u, job.params.Get(param::LinePitch)) : format.height;
    // The 64-bit stamp is split over two entries: 5000000000 microseconds become high 1 and low
    // 705032704.
    WriteResults(job, kResultNoError,
                 {{result::TimeStampLow, static_cast<uint32_t>(timeStampUs)},
                  {result::TimeStampHigh, static_cast<uint32_t>(timeStampUs >> 32)},
                  {result::FrameId, frame},
                  {result::FrameNumber, frame},
                  {result::DataCycleLine0, clocksPerLine},
                  {result::DataCycleLine1, clocksPerLine},
                  {result::LineCounter, lines},
                  {result::BytesTransferred, written},
                  {result::FrameStartCounter, counters[0]},
                  {result::AcquisitionStartCounter, counters[1]}});
    // Replaces the regular results written just above. An injected area that is too short is
    // filled up with zeros, and one that is too long is cut, so the write stays inside the buffer.
    if (injection != nullptr && injection->kind == InjectionKind::ResultArea) {
        auto* area = static_cast<uint8_t*>(job.request->Buffer()) + imageBytes;
        std::memset(area, 0, kResultAreaSize);
        std::memcpy(area, injection->area.data(), std::min<size_t>(injection->area.size(), kResultAreaSize));
    }
    job.request->Complete(kErrorSuccess, job.request->Length());
}

// Writes the result area after the image: the count entry, the kernel result and the given values.
void SimBoard::WriteResults(Job& job, uint32_t kernelResult,
                            const std::vector<std::pair<uint32_t, uint32_t>>& values) {
    // The area is the last kResultAreaSize bytes of the request, wherever the image ends.
    auto* area = static_cast<uint8_t*>(job.request->Buffer()) + job.request->Length() - kResultAreaSize;
    // The whole zeroed array is copied out below, so entries that are not used overwrite whatever
    // the buffer held there.
    KernelMessageEntry entries[kResultEntryCount] = {};
    uint32_t n = 0;
    entries[n++].SetValue(result::Count, 0);
    entries[n++].SetValue(result::KernelResult, kernelResult);
    // Values that no longer fit are dropped.
    for (const auto& [tag, value] : values)
        if (n < kResultEntryCount)
            entries[n++].SetValue(tag, value);
    // The count includes its own entry, so it is 2 with no values and 3 with one. It is known only
    // now, which is why the first entry is written twice.
    entries[0].SetValue(result::Count, n);
    std::memcpy(area, entries, sizeof entries);
}

void SimBoard::SetCamera(uint32_t channel, const SimCameraModel& camera) {
    // On an HD-SDI board the camera is turned into a matching video signal. This happens before
    // the lock is taken here, since SetSdiVideo() takes it itself.
    if (IsSdi()) {
        SetSdiVideo(channel & 1, SimSdiVideoFor(SimSanitizedCamera(camera)));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The channel is reduced to its lowest bit. Setting one camera restarts the frame timing
        // of both channels.
        config_.camera[channel & 1] = SimSanitizedCamera(camera);
        RestartCamerasLocked(Clock::now());
    }
    wake_.notify_all();
}

void SimBoard::SetSdiVideo(uint32_t channel, const SimSdiVideo& video) {
    {
        std::lock_guard lock(mutex_);
        // Unlike SetCamera(), a channel above 1 is ignored here and not folded back.
        if (config_.identity.pciDeviceId != kPciDeviceHdSdi || channel >= 2)
            return;
        config_.sdiVideo[channel] = SimSanitizedSdiVideo(video);
        sdi_.SetVideo(channel, config_.sdiVideo[channel]);
        config_.camera[channel] = SimSdiCameraModel(config_.sdiVideo[channel]);
        // The frame already on its way comes when it was due, with the new video; the new period counts from it.
    }
    wake_.notify_all();
}

SimSdiVideo SimBoard::SdiVideo(uint32_t channel) const {
    std::lock_guard lock(mutex_);
    return SdiVideoLocked(channel & 1);
}

void SimBoard::SetManualFrames(bool manual) {
    {
        std::lock_guard lock(mutex_);
        // Frame times are restarted when manual mode ends. Otherwise the old due times would lie
        // in the past and the whole manual phase would be counted as lost frames.
        if (manual_ && !manual)
            RestartCamerasLocked(Clock::now());
        manual_ = manual;
    }
    wake_.notify_all();
}

void SimBoard::StepFrames(uint32_t frames) {
    {
        std::lock_guard lock(mutex_);
        // Steps add up and work whether or not manual mode is on. The producer is started even
        // without a read, so that unread steps are counted as lost.
        steps_ += frames;
        StartProducerLocked();
    }
    wake_.notify_all();
}

void SimBoard::SetCameraRunning(bool running) {
    {
        std::lock_guard lock(mutex_);
        // Resuming starts a fresh period, so the pause does not show up as lost frames. A repeated
        // call with true leaves the timing alone.
        if (!running_ && running)
            RestartCamerasLocked(Clock::now());
        running_ = running;
    }
    wake_.notify_all();
}

// Supplies a whole function body that runs one statement under the lock. It does not wake the
// producer; the settings made this way are looked up when the next control or frame is handled.
#define QXSIM_LOCKED_SETTER(body) \
    {                             \
        std::lock_guard lock(mutex_); \
        body;                     \
    }

// The conditional setters below cast both branches to void, because insert() and erase() return
// different types and ?: needs a common one.
void SimBoard::SetFailBoot(bool fail) QXSIM_LOCKED_SETTER(failBoot_ = fail)
void SimBoard::SetNoBytes(uint32_t code, bool on) QXSIM_LOCKED_SETTER(on ? (void)noBytes_.insert(code) : (void)noBytes_.erase(code))
void SimBoard::SetQueryNoBytes(uint32_t command, bool on)
    QXSIM_LOCKED_SETTER(on ? (void)queryNoBytes_.insert(command) : (void)queryNoBytes_.erase(command))
void SimBoard::SetControlDelay(uint32_t code, uint32_t milliseconds)
    QXSIM_LOCKED_SETTER(milliseconds != 0 ? (void)(delays_[code] = milliseconds) : (void)delays_.erase(code))
void SimBoard::SetControlFails(uint32_t code, bool on) QXSIM_LOCKED_SETTER(on ? (void)fails_.insert(code) : (void)fails_.erase(code))
void SimBoard::InjectKernelResult(uint32_t kernelResult)
    QXSIM_LOCKED_SETTER(injections_.push_back({InjectionKind::KernelResult, kernelResult, {}}))
void SimBoard::InjectIoError(uint32_t error) QXSIM_LOCKED_SETTER(injections_.push_back({InjectionKind::IoError, error, {}}))
void SimBoard::InjectResultArea(std::vector<uint8_t> area)
    QXSIM_LOCKED_SETTER(injections_.push_back({InjectionKind::ResultArea, 0, std::move(area)}))
void SimBoard::SetRegister(uint32_t address, uint32_t value) { sdi_.SetRegister(address, value); }
// Goes straight to sdi_ without taking mutex_, as the register getters do, so these calls can
// overlap with controls that sdi_ is answering.
void SimBoard::SetSpiRegister(uint32_t chip, uint32_t offset, uint32_t value) { sdi_.SetSpiWord(chip, offset, value); }
void SimBoard::SetI2CRegister(uint32_t device, uint32_t sub, uint8_t value) { sdi_.SetI2C(device, sub, value); }
void SimBoard::ClearControls() QXSIM_LOCKED_SETTER(controls_.clear())

#undef QXSIM_LOCKED_SETTER

void SimBoard::SetInputLevel(uint32_t inputNumber, uint32_t level) {
    {
        std::lock_guard lock(mutex_);
        // The new level must be stored first, as the steps below read it from inputs_. The rotary
        // decoders compare it with the levels they kept from the last call.
        inputs_[inputNumber] = level;
        StepRotaryLocked();
        controllers_.SetInputs(ControllerInputsLocked());
        // Outputs fed directly from an input change without a controller taking part, so they are
        // refreshed here explicitly.
        UpdatePinsLocked(controllers_.Now());
    }
    wake_.notify_all();
}

void SimBoard::AdvanceTime(uint64_t microseconds) {
    {
        std::lock_guard lock(mutex_);
        // Multiplies before dividing to keep precision: 10 microseconds at 40 MHz give 400 clocks.
        // A fraction of a clock is dropped on each call. Frame timing is not moved, since it runs
        // on Clock::now().
        controllers_.Advance(microseconds * config_.controllerClockHz / 1000000);
    }
    wake_.notify_all();
}

// The two decoders: A reads the trigger and sync inputs of J3 (input numbers 0 and 1), B those of J4 (2 and 3);
// the input-pair code 1 selects DigIn0/DigIn1 (4, 5), 2 DigIn2/DigIn3 (6, 7). Control word: bits 0-1 the mode (0 off,
// 1 count both ways, 2 forward only, 3 forward only past the furthest position reached), bits 2-3 the edges counted
// per cycle (X1: A rising, X2: both A edges, X3: both A edges and B rising, X4: every edge), bit 4 counts the other
// way, bits 7-8 the input pair. A leading B is forward.
void SimBoard::StepRotaryLocked() {
    // The addresses serve both to read the control words and as the keys under which RotaryCount()
    // finds the counts.
    constexpr uint32_t kDecoders[2] = {0x2008418, 0x2008618};
    for (uint32_t d = 0; d < 2; ++d) {
        const uint32_t word = sdi_.Register(kDecoders[d]);
        RotaryState& s = rotary_[kDecoders[d]];
        const uint32_t pair = (word >> 7) & 3;
        // Decoder 1 with pair code 0 reads inputs 2 and 3; with code 1 either decoder reads 4 and
        // 5, and with code 2 it reads 6 and 7.
        const uint32_t inputA = pair == 0 ? 2 * d : 2 + 2 * pair;
        const auto level = [this](uint32_t number) {
            const auto it = inputs_.find(number);
            // Only a level of exactly 1 is high; an input that was not set counts as low.
            return it != inputs_.end() && it->second == 1;
        };
        const bool a = level(inputA), b = level(inputA + 1);
        const bool aEdge = a != s.a, bEdge = b != s.b;
        // The levels are kept up to date even while the decoder is off. Switching it on later then
        // does not produce an edge from an old change.
        s.a = a;
        s.b = b;
        const uint32_t mode = word & 3;
        // Equal flags mean that nothing changed or that both lines did, as can happen when the
        // input pair is switched. Two changes at once give no direction, so they are not counted.
        if (mode == 0 || aEdge == bEdge)
            continue;
        // Tests the levels after the edge. In a forward cycle A rises (1,0), B rises (1,1), A
        // falls (0,1) and B falls (0,0), and each edge gives +1. In the opposite order each gives
        // -1.
        int step = aEdge ? (a != b ? 1 : -1) : (a == b ? 1 : -1);
        const uint32_t multiplication = (word >> 2) & 3;
        // One full cycle counts 1, 2, 3 or 4 edges for the codes 0 to 3.
        const bool counted = multiplication == 0   ? aEdge && a
                             : multiplication == 1 ? aEdge
                             : multiplication == 2 ? aEdge || b
                                                   : true;
        if (!counted)
            continue;
        // Reversed before the mode is applied, so forward in modes 2 and 3 means the reversed
        // direction.
        if ((word >> 4) & 1)
            step = -step;
        if (mode == 1) {
            s.count += step;
        } else if (mode == 2) {
            // Backward steps are ignored, so moving to and fro over the same stretch counts it
            // again each time.
            s.count += step > 0 ? 1 : 0;
        } else {
            // Position follows both directions, but the count rises only on new ground. From zero,
            // 3 forward, 2 back and 3 forward end at position 4 with a count of 4, where mode 2
            // would give 6.
            s.position += step;
            if (s.position > s.furthest) {
                s.furthest = s.position;
                ++s.count;
            }
        }
    }
}

// Builds the input word for the controllers. Inputs 0 and 4 high give 64 + 256 = 320. Input
// numbers of 8 and above have no bit and are left out.
uint32_t SimBoard::ControllerInputsLocked() const {
    uint32_t word = 0;
    for (const auto& [number, level] : inputs_)
        if (number < std::size(kInputBits) && level == 1)
            word |= kInputBits[number];
    return word;
}

// Works out each output's level from its setting and records only real changes, so it may be
// called at any time without filling the history. The clock is the controller time noted with a
// change.
void SimBoard::UpdatePinsLocked(uint64_t clock) {
    for (const OutputWiring& w : kOutputWiring) {
        OutputPin& pin = outputPins_[w.output];
        uint32_t level;
        if (pin.manual) {
            // A manual pin ignores its source; any state other than 0 is high.
            level = pin.state != 0 ? 1 : 0;
        } else if (pin.source == kSourceController0 || pin.source == kSourceController1) {
            // The bit is looked up in the controller that the source names, which need not be the
            // one belonging to the output's channel.
            level = (controllers_.Outputs(pin.source - kSourceController0) & w.controllerBit) != 0 ? 1 : 0;
        } else {
            const auto input = inputs_.find(SourceInput(pin.source, w.channel));
            level = input != inputs_.end() && input->second == 1 ? 1 : 0;
        }
        // The inversion is applied last and so affects manual levels as well.
        if (pin.invert != 0)
            level ^= 1;
        if (level != pin.level) {
            pin.level = level;
            Remember(pinChanges_, SimPinChange{clock, w.output, level});
        }
    }
}

// Called back by controllers_ while the caller that moved them holds mutex_, so it must not lock.
// Ordinary controllers drive pins; the trigger machines, one per channel, start frames.
void SimBoard::OnControllerOutputs(uint32_t machine, uint64_t clock, uint32_t before, uint32_t after) {
    if (machine < SimControllers::kFirstTriggerMachine) {
        UpdatePinsLocked(clock);
        return;
    }
    // The trigger program starts a frame each time it drives the acquisition logic's control levels to 0.
    const uint32_t c = machine - SimControllers::kFirstTriggerMachine;
    // The change from non-zero to zero in the low 12 bits counts: 0x003 to 0x1000 starts a frame,
    // while staying at 0 does not start another. Waking the producer is left to the outer call.
    if ((before & 0xFFF) != 0 && (after & 0xFFF) == 0 && channels_[c].triggerMode) {
        ++frameStartCounter_[c];
        ++channels_[c].triggerFrames;
    }
}

// Later triggers count on from the values given here. The channel is reduced to its lowest bit.
void SimBoard::SetTriggerCounters(uint32_t channel, uint32_t frameStart, uint32_t acquisitionStart) {
    std::lock_guard lock(mutex_);
    frameStartCounter_[channel & 1] = frameStart;
    acquisitionStartCounter_[channel & 1] = acquisitionStart;
}

// Returns a copy, so the result stays valid after the caller has released its lock.
template <typename T>
static T Lookup(const T& fallback, const auto& map, const auto& key) {
    auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

uint32_t SimBoard::GetRegister(uint32_t address) const { return sdi_.Register(address); }
uint32_t SimBoard::GetSpiRegister(uint32_t chip, uint32_t offset) const { return sdi_.SpiWord(chip, offset); }
uint8_t SimBoard::GetI2CRegister(uint32_t device, uint32_t sub) const { return sdi_.I2C(device, sub); }

// Gives the same answer as IoctlFlashRead, but leaves no entry in the control history.
uint32_t SimBoard::FlashWord(uint32_t offset) const {
    std::lock_guard lock(mutex_);
    return Lookup<uint32_t>(0xFFFFFFFFu, flash_, offset);
}

// Braces do not shield a comma from the preprocessor, so the two iterators would be taken as
// separate macro arguments. This name puts the comma in after the arguments are split.
#define QXSIM_COMMA ,
#define QXSIM_LOCKED_GETTER(type, name, expr) \
    type SimBoard::name() const {             \
        std::lock_guard lock(mutex_);         \
        return expr;                          \
    }

// The histories are copied out under the lock, oldest entry first, and hold at most the last
// kSimHistory items.
QXSIM_LOCKED_GETTER(std::vector<SimControlRecord>, Controls, {controls_.begin() QXSIM_COMMA controls_.end()})
QXSIM_LOCKED_GETTER(std::vector<SimControllerMessage>, ControllerMessages,
                    {controllerMessages_.begin() QXSIM_COMMA controllerMessages_.end()})
QXSIM_LOCKED_GETTER(std::vector<SimOutputMessage>, OutputMessages,
                    {outputMessages_.begin() QXSIM_COMMA outputMessages_.end()})
QXSIM_LOCKED_GETTER(std::vector<SimParams>, ParameterBlocks,
                    {parameterBlocks_.begin() QXSIM_COMMA parameterBlocks_.end()})
QXSIM_LOCKED_GETTER(std::vector<uint8_t>, IdentityBlock, identityBlock_)
QXSIM_LOCKED_GETTER(uint32_t, BootCount, bootCount_)
QXSIM_LOCKED_GETTER(uint32_t, CameraPower, cameraPower_)
QXSIM_LOCKED_GETTER(uint32_t, PermanentDmaBufferSize, dmaBufferSize_)
QXSIM_LOCKED_GETTER(uint32_t, PendingReads, static_cast<uint32_t>(jobs_.size()))
QXSIM_LOCKED_GETTER(const uint8_t*, SharedMemory, sharedMemory_.get())

#undef QXSIM_LOCKED_GETTER
#undef QXSIM_COMMA

uint64_t SimBoard::SimulatedClock() const {
    std::lock_guard lock(mutex_);
    return controllers_.Now();
}

// Takes the address of the decoder's control word. An address that was not stepped yet gives 0.
int64_t SimBoard::RotaryCount(uint32_t decoderAddress) const {
    std::lock_guard lock(mutex_);
    const auto it = rotary_.find(decoderAddress);
    return it == rotary_.end() ? 0 : it->second.count;
}

// All outputs share one limited history, so many changes on one output can push out the older ones
// of another.
std::vector<SimPinChange> SimBoard::PinTimeline(uint32_t hardwareOutput) const {
    std::lock_guard lock(mutex_);
    std::vector<SimPinChange> changes;
    for (const SimPinChange& c : pinChanges_)
        if (c.output == hardwareOutput)
            changes.push_back(c);
    return changes;
}

// Gives the level after inversion, as last worked out by UpdatePinsLocked(); an unknown output
// gives 0.
uint32_t SimBoard::PinLevel(uint32_t hardwareOutput) const {
    std::lock_guard lock(mutex_);
    const auto pin = outputPins_.find(hardwareOutput);
    return pin == outputPins_.end() ? 0 : pin->second.level;
}

std::vector<uint32_t> SimBoard::ControllerProgram(uint32_t controller) const {
    std::lock_guard lock(mutex_);
    return controllers_.Program(controller);
}

bool SimBoard::ControllerRunning(uint32_t controller) const {
    std::lock_guard lock(mutex_);
    return controllers_.Running(controller);
}

// This is the number the next frame will carry. Lost frames have moved it on as well as delivered
// ones.
uint32_t SimBoard::FrameNumber(uint32_t channel) const {
    std::lock_guard lock(mutex_);
    return channels_[channel & 1].frameNumber;
}

// A running total. For frames that fell due with nobody reading, it is brought up to date when the
// producer next runs.
uint32_t SimBoard::LostFrames(uint32_t channel) const {
    std::lock_guard lock(mutex_);
    return channels_[channel & 1].lost;
}

} // namespace qxsim
