// One simulated Vantikor board: its kernel-mode driver's answers to every control, its reads and its producer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/QxDeviceIo.h"
#include "platform/simboard/SimCamera.h"
#include "platform/simboard/SimControllers.h"
#include "platform/simboard/SimImage.h"
#include "platform/simboard/SimSdiRegisters.h"

namespace qxsim {

// How many of each kind of received record a board keeps for the control API.
inline constexpr size_t kSimHistory = 4096;

// Identity values of a board: what its device-interface key holds and what the kernel answers.
struct SimBoardIdentity {
    std::string serial;
    std::string deviceType;
    std::string revision;
    uint32_t firmwareVersion = 0;
    uint32_t pciDeviceId = 0;
};

// Everything that makes one simulated board.
struct SimBoardConfig {
    SimBoardIdentity identity;
    SimCameraModel camera[2];               // one camera per video channel (HD-SDI: the sensor of its video)
    SimSdiVideo sdiVideo[2];                // HD-SDI: what arrives at each input (its camera follows from it)
    uint32_t boardInfo = 0;                 // answer of board query 8
    uint32_t controllerClockHz = 53333333;  // answer of board query 1
    uint32_t maxRequests = 256;             // answer of board query 5
    // Board memory mapped through queries 6 and 7 (0: none): the permanent DMA buffer size the board was loaded
    // with. A size written with IoctlSetDmaBufferSize is stored and takes effect when the board is loaded again.
    uint32_t sharedMemorySize = 16u << 20;
    bool hasDigitalInputs = true;           // answer of board query 3
    bool hasTriggerControls = true;         // answer of board query 4
    std::map<uint32_t, uint32_t> features;  // answers of board query 2 by feature number (absent: 0)
};

// One control the board received.
struct SimControlRecord {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputSize = 0;
};

// One controller message: the controller, the run entry (-1 when the message only loads a program), the words.
struct SimControllerMessage {
    uint32_t controller = 0;
    int32_t run = -1;
    std::vector<uint32_t> words;
};

// One digital-output message.
struct SimOutputMessage {
    uint32_t code = 0; // IoctlOutputConnect or IoctlOutputManual
    uint32_t count = 0, output = 0, state = 0, source = 0, invert = 0;
};

// One change of a hardware output's level: the controller clock (simulated time) and the new level.
struct SimPinChange {
    uint64_t clock = 0;
    uint32_t output = 0;
    uint32_t level = 0;
    bool operator==(const SimPinChange&) const = default;
};

// The board. Owned by the kernel driver's board set (shared with the open handles). Every member may be called
// from any thread; one mutex guards the state, the producer thread completes the reads. Buffers are written
// outside the mutex: a read taken off the queue is in flight until it completes, and closing a handle waits for
// its read in flight.
//
// Frames. Each channel's camera free-runs at its frame period from the first read issued on the channel: every
// frame goes to the oldest read of that channel issued before the frame came, and a frame that finds no read is
// lost (the board counts it, and the frame number of the next result jumps by it). A read whose parameter block
// asks for triggering puts its channel's camera into trigger mode until a read without it is issued: then frames
// come only from software triggers. A read's time-out counts from the moment it was issued. In manual mode
// (SetManualFrames) frames come only from StepFrames and triggers, each stepped frame going to the oldest read of
// any channel, so tests can count frames exactly.
class SimBoard {
public:
    SimBoard(SimBoardConfig config, std::string path, std::string registryKey);
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& RegistryKey() const { return registryKey_; }
    SimBoardConfig Config() const;
    bool IsSdi() const;

    // Device I/O, per open handle (the handle's address tells handles apart).
    uint32_t Control(const void* handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* bytesReturned);
    uint32_t Read(const void* handle, std::unique_ptr<qxos::IoRequest> request);
    void Cancel(const void* handle); // aborts the handle's pending reads
    void Close(const void* handle);  // aborts them and waits for the handle's read in flight

    // Test control.
    // Changes a channel's camera for the life of this board object (AddBoard stores cameras in the registry). On
    // the HD-SDI board the camera picks the input's video that fits it (SimSdiVideoFor).
    void SetCamera(uint32_t channel, const SimCameraModel& camera);
    // HD-SDI: what arrives at an input, in one call: the signal's standard (the receiver's registers follow at
    // once) and how the camera fills the words (the family camera's packets follow). The channel's frames follow
    // from its next frame on: their raster, field order and frame period are the standard's. Ignored on the
    // CameraLink boards and for channels other than 0 and 1.
    void SetSdiVideo(uint32_t channel, const SimSdiVideo& video);
    // The input's video as it stands (a signal set through Sdi() included).
    SimSdiVideo SdiVideo(uint32_t channel) const;
    void SetManualFrames(bool manual);            // frames come only from StepFrames (and triggers)
    void StepFrames(uint32_t frames);             // frames with no read pending are lost
    void SetCameraRunning(bool running);          // a stopped camera sends no frames: reads time out
    void SetFailBoot(bool fail);
    void SetNoBytes(uint32_t code, bool on);      // answer the control with success and no bytes
    void SetQueryNoBytes(uint32_t command, bool on); // answer this board query (IoctlBoardInfo) with no bytes
    void SetControlFails(uint32_t code, bool on); // fail the control
    void SetControlDelay(uint32_t code, uint32_t milliseconds); // answer the control that much later (0: at once)
    // Injections reach the next frames in the order they were made, one frame each.
    void InjectKernelResult(uint32_t kernelResult); // the frame completes its read with this result, no image
    void InjectIoError(uint32_t error);           // the frame completes its read with this I/O error
    // The frame writes its image, then this result area (at most kResultAreaSize bytes, the rest zero) in place of
    // the board's own: a wrong first tag, an entry count past the area, anything.
    void InjectResultArea(std::vector<uint8_t> area);
    // A digital input's level (1 high; any other value reads back as given and counts as low for the
    // controllers), at the current simulated time: the controllers waiting for it go on.
    void SetInputLevel(uint32_t inputNumber, uint32_t level);
    // Moves the controllers' simulated time on (rounded down to whole controller clocks) and runs them.
    void AdvanceTime(uint64_t microseconds);
    uint64_t SimulatedClock() const;
    // The steps a rotary decoder counted (negative backwards) since the board was made, as its control register
    // programs it: the input pair, the edges counted per cycle, the direction and what backward motion does.
    int64_t RotaryCount(uint32_t decoderAddress) const;          // controller clocks since the board was made
    // The level changes of one hardware output (as the output messages connect it: by hand, passed through from
    // an input, or driven by controller 0 or 1), oldest first, the last kSimHistory of all outputs.
    std::vector<SimPinChange> PinTimeline(uint32_t hardwareOutput) const;
    uint32_t PinLevel(uint32_t hardwareOutput) const;
    // A controller's program as last loaded (0 to 3; 4 and 5 are the channels' trigger programs) and whether it runs.
    std::vector<uint32_t> ControllerProgram(uint32_t controller) const;
    bool ControllerRunning(uint32_t controller) const;
    void SetTriggerCounters(uint32_t channel, uint32_t frameStart, uint32_t acquisitionStart);
    void SetRegister(uint32_t address, uint32_t value);
    uint32_t GetRegister(uint32_t address) const;
    void SetSpiRegister(uint32_t chipSelect, uint32_t offset, uint32_t value);
    uint32_t GetSpiRegister(uint32_t chipSelect, uint32_t offset) const;
    void SetI2CRegister(uint32_t device, uint32_t subaddress, uint8_t value);
    uint8_t GetI2CRegister(uint32_t device, uint32_t subaddress) const;
    // The register side: logic registers, I2C devices, the HD-SDI inputs with their receivers and cameras.
    SimSdiRegisters& Sdi() { return sdi_; }

    // A removed board: its pending reads are aborted, every later control and read fails as disconnected.
    void Unplug();

    // What the board received, the last kSimHistory of each kind, oldest first.
    std::vector<SimControlRecord> Controls() const;
    void ClearControls();
    std::vector<SimControllerMessage> ControllerMessages() const;
    std::vector<SimOutputMessage> OutputMessages() const;
    std::vector<SimParams> ParameterBlocks() const; // of the reads taken, in issue order
    std::vector<uint8_t> IdentityBlock() const;     // the last identity block written
    uint32_t BootCount() const;
    uint32_t CameraPower() const;
    uint32_t PermanentDmaBufferSize() const;
    uint32_t FlashWord(uint32_t offset) const;      // erased flash reads 0xFFFFFFFF
    uint32_t PendingReads() const;
    uint32_t FrameNumber(uint32_t channel) const;   // frames sent so far, lost ones included
    uint32_t LostFrames(uint32_t channel) const;    // frames that found no read
    const uint8_t* SharedMemory() const;            // null until the driver asked for its address

private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        const void* handle;
        std::unique_ptr<qxos::IoRequest> request;
        SimParams params;
        uint32_t channel;
        bool triggered;
        Clock::time_point issued;
        Clock::time_point deadline; // max(): no time-out
    };
    enum class InjectionKind { KernelResult, IoError, ResultArea };
    struct Injection {
        InjectionKind kind;
        uint32_t value;
        std::vector<uint8_t> area;
    };
    // The camera of one channel as the producer runs it.
    struct Channel {
        bool started = false;        // free-running since the first read of the channel
        bool triggerMode = false;    // the last read issued asked for triggering
        Clock::time_point nextFrame; // when the next free-running frame comes
        uint32_t triggerFrames = 0;  // software-triggered frames not yet served
        uint32_t frameNumber = 0;
        uint32_t lost = 0;
        uint64_t stampUs = 0;        // time stamp of the last frame sent or lost: the periods of the frames so far
    };
    // What the producer does next: a frame for a read (job set), or a time-out (job set, frame false).
    struct Event {
        std::deque<Job>::iterator job;
        bool frame = false;
        uint32_t channel = 0;
    };

    uint32_t Answer(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                    uint32_t* bytes);
    uint32_t AnswerQuery(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* bytes);
    void AbortLocked(const void* handle, std::vector<Job>& aborted);
    static void FinishAborted(std::vector<Job>& aborted);
    void StartProducerLocked();
    void RestartCamerasLocked(Clock::time_point now);
    std::deque<Job>::iterator OldestLocked(uint32_t channel, bool triggered, Clock::time_point issuedBy);
    void LoseFramesLocked(uint32_t channel, uint32_t frames);
    bool NextEventLocked(Clock::time_point now, Event* event, Clock::time_point* wake);
    void Produce();
    // The camera that makes a channel's frames, and for the HD-SDI board what its decoder works with.
    SimCameraModel CameraLocked(uint32_t channel) const;
    SimSdiVideo SdiVideoLocked(uint32_t channel) const;
    bool SendsFramesLocked(uint32_t channel) const;
    static void Deliver(Job& job, const SimCameraModel& camera, const SimSdiInput* sdi, uint32_t frame,
                        uint64_t timeStampUs, const Injection* injection, const uint32_t counters[2]);
    // The controllers' input word from the input levels.
    uint32_t ControllerInputsLocked() const;
    // Recomputes every hardware output's level and records the ones that changed at `clock`.
    void UpdatePinsLocked(uint64_t clock);
    void OnControllerOutputs(uint32_t machine, uint64_t clock, uint32_t before, uint32_t after);
    static void WriteResults(Job& job, uint32_t kernelResult, const std::vector<std::pair<uint32_t, uint32_t>>& values);

    const std::string path_;
    const std::string registryKey_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // producer: new job, frame step, trigger, stop
    std::condition_variable settled_;  // closers: the read in flight completed
    SimBoardConfig config_;
    std::deque<Job> jobs_;             // in issue order
    const void* inFlight_ = nullptr;   // handle of the read being written, null when none
    std::thread producer_;
    bool stop_ = false;
    bool manual_ = false;
    bool running_ = true;
    uint32_t steps_ = 0;               // manual frames not yet sent
    Channel channels_[2];
    std::deque<Injection> injections_;
    bool failBoot_ = false;
    std::set<uint32_t> noBytes_, queryNoBytes_, fails_;
    std::map<uint32_t, uint32_t> inputs_, flash_;
    std::map<uint32_t, uint32_t> delays_; // control code -> milliseconds
    SimSdiRegisters sdi_;
    SimControllers controllers_;
    // How the output messages connected each hardware output, and its level.
    struct OutputPin {
        bool manual = true;
        uint32_t state = 0, source = 0, invert = 0;
        uint32_t level = 0;
    };
    std::map<uint32_t, OutputPin> outputPins_;
    std::deque<SimPinChange> pinChanges_;
    // The quadrature decoders by register address: the levels last seen and the count.
    struct RotaryState {
        bool a = false, b = false;
        int64_t count = 0, position = 0, furthest = 0;
    };
    std::map<uint32_t, RotaryState> rotary_;
    void StepRotaryLocked();
    uint32_t frameStartCounter_[2] = {0, 0};
    uint32_t acquisitionStartCounter_[2] = {0, 0};
    // Histories for the control API, each keeping its last kSimHistory entries so that long captures stay small.
    std::deque<SimControlRecord> controls_;
    std::deque<SimControllerMessage> controllerMessages_;
    std::deque<SimOutputMessage> outputMessages_;
    std::deque<SimParams> parameterBlocks_;
    bool unplugged_ = false;
    std::vector<uint8_t> identityBlock_;
    uint32_t bootCount_ = 0;
    uint32_t cameraPower_ = 1;
    uint32_t dmaBufferSize_ = 0;       // the permanent size last written (in effect from the next load)
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeDeleter> sharedMemory_; // config_.sharedMemorySize bytes once mapped
};

} // namespace qxsim
