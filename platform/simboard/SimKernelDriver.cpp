// The simulated kernel-mode driver: board set per platform root, registry keys, device interfaces and handles.
#include "platform/simboard/SimKernelDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/QxPlatformRoot.h"
#include "platform/os/QxRegistry.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qxsim {

using namespace vantikor;
using namespace qxos;

namespace {

constexpr const char* kInstalledValue = "SimBoardsInstalled";
constexpr const char* kBoardInfoValue = "BoardInformation";

// One open handle: forwards to its board.
class SimDeviceFile : public qxos::DeviceFile {
public:
    explicit SimDeviceFile(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {}
    uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* bytesReturned) override {
        return board_->Control(this, code, in, inSize, out, outSize, bytesReturned);
    }
    uint32_t Read(std::unique_ptr<qxos::IoRequest> request) override { return board_->Read(this, std::move(request)); }
    void Cancel() override { board_->Cancel(this); }
    void Close() override { board_->Close(this); }

private:
    std::shared_ptr<SimBoard> board_;
};

qxos::RegKey Machine() { return qxos::RegKey(qxos::RegRoot::LocalMachine); }

std::string InstanceName(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u", n);
    return text;
}

std::string InterfacePath(const std::string& instance) {
    return "\\\\?\\PCI#VEN_1A5C&DEV_VANTIKOR#" + instance + "#" + kInterfaceClass.ToString();
}

SimBoardConfig Variant(const char* serial, const char* type, uint32_t pci, uint32_t firmware, const char* revision,
                       uint32_t boardInfo) {
    SimBoardConfig c;
    c.identity = {serial, type, revision, firmware, pci};
    c.boardInfo = boardInfo;
    c.camera[0] = c.camera[1] = DefaultCamera(pci, type);
    return c;
}

// A channel's camera, when it is not the variant's default, is the text value "Camera0" or "Camera1" of the
// board's key: "Name=...;Width=...;..." with the fields below (missing or malformed fields keep the default).
struct CameraField {
    const char* name;
    uint32_t SimCameraModel::*field;
};
constexpr CameraField kCameraFields[] = {
    {"Width", &SimCameraModel::width},           {"Height", &SimCameraModel::height},
    {"BitsPerPixel", &SimCameraModel::bitsPerPixel}, {"PixelsPerClock", &SimCameraModel::pixelsPerClock},
    {"BayerParity", &SimCameraModel::bayerParity}, {"TapsX", &SimCameraModel::tapsX},
    {"TapsY", &SimCameraModel::tapsY},           {"FramePeriodUs", &SimCameraModel::framePeriodUs},
    {"Pattern", &SimCameraModel::pattern},
};

std::string CameraValue(uint32_t channel) { return "Camera" + std::to_string(channel); }

std::string CameraText(const SimCameraModel& camera) {
    std::string text = "Color=" + std::to_string(static_cast<uint32_t>(camera.color)) +
                       ";ScanMode=" + std::to_string(static_cast<uint32_t>(camera.scan));
    for (const CameraField& f : kCameraFields)
        text += std::string(";") + f.name + "=" + std::to_string(camera.*f.field);
    return text + ";Name=" + camera.name;
}

SimCameraModel ParseCamera(const std::string& text, SimCameraModel camera) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
        if (name == "Name") {
            camera.name = value;
            continue;
        }
        char* rest = nullptr;
        const unsigned long number = std::strtoul(value.c_str(), &rest, 10);
        if (value.empty() || *rest != '\0' || number > 0xFFFFFFFFul)
            continue;
        const auto v = static_cast<uint32_t>(number);
        if (name == "Color")
            camera.color = static_cast<SimColor>(v);
        else if (name == "ScanMode")
            camera.scan = static_cast<SimScan>(v);
        for (const CameraField& f : kCameraFields)
            if (name == f.name)
                camera.*f.field = v;
    }
    return SimSanitizedCamera(camera);
}

// Reads a board's configuration from its interface key; what the key lacks comes from the variant's defaults.
SimBoardConfig LoadConfig(const qxos::RegKey& key) {
    SimBoardConfig c;
    key.QueryString(kValueSerialNumber, c.identity.serial);
    key.QueryString(kValueDeviceType, c.identity.deviceType);
    key.QueryString(kValueRevision, c.identity.revision);
    key.QueryDword(kValueFirmwareVersion, c.identity.firmwareVersion);
    key.QueryDword(kValuePciDeviceId, c.identity.pciDeviceId);
    key.QueryDword(kBoardInfoValue, c.boardInfo);
    const SimCameraModel standard = DefaultCamera(c.identity.pciDeviceId, c.identity.deviceType);
    for (uint32_t channel = 0; channel < 2; ++channel) {
        std::string text;
        c.camera[channel] = key.QueryString(CameraValue(channel), text) == kErrorSuccess
                                ? ParseCamera(text, standard)
                                : standard;
    }
    return c;
}

void StoreConfig(const qxos::RegKey& key, const SimBoardConfig& c) {
    key.SetString(kValueSerialNumber, c.identity.serial);
    key.SetString(kValueDeviceType, c.identity.deviceType);
    key.SetDword(kValueFirmwareVersion, c.identity.firmwareVersion);
    key.SetDword(kValuePciDeviceId, c.identity.pciDeviceId);
    key.SetString(kValueRevision, c.identity.revision);
    // Registry writes are slow: only what differs from the variant's defaults is stored beyond the identity.
    if (c.boardInfo != 0)
        key.SetDword(kBoardInfoValue, c.boardInfo);
    const std::string standard = CameraText(DefaultCamera(c.identity.pciDeviceId, c.identity.deviceType));
    for (uint32_t channel = 0; channel < 2; ++channel)
        if (CameraText(c.camera[channel]) != standard)
            key.SetString(CameraValue(channel), CameraText(c.camera[channel]));
}

// Registers the driver with the OS layer while the library loads.
struct Registration {
    Registration() { qxos::RegisterDeviceDriver(&SimKernelDriver::Instance()); }
    ~Registration() {
        qxos::UnregisterDeviceDriver(&SimKernelDriver::Instance());
        SimKernelDriver::Instance().Shutdown();
    }
} registration;

} // namespace

std::string BoardClassKey() { return "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + kInterfaceClass.ToString(); }

SimCameraModel DefaultCamera(uint32_t pciDeviceId, const std::string& deviceType) {
    SimCameraModel cam;
    if (pciDeviceId == kPciDeviceHdSdi) {
        cam = {"SimSDI-1080p25", 1920, 1080, 10, 2, SimColor::YUV422, kParityGR, SimScan::Area, kTaps1X, kTaps1Y,
               40000, kPatternRamp};
    } else if (pciDeviceId == kPciDeviceCameraLinkE) {
        cam = {"SimRGB24", 1024, 768, 24, 1, SimColor::RGB, kParityGR, SimScan::Area, kTaps1X, kTaps1Y, 20000,
               kPatternRamp};
    } else if (deviceType.find("CLm") != std::string::npos) {
        cam = {"SimBayer8-2XE", 1600, 1200, 8, 2, SimColor::Bayer, kParityRG, SimScan::Area, kTaps2XE, kTaps1Y,
               25000, kPatternRamp};
    } else if (deviceType.find("CLf") != std::string::npos) {
        cam = {"SimMono8-8X", 2048, 1024, 8, 8, SimColor::Mono, kParityGR, SimScan::Area, kTaps8X, kTaps1Y, 25000,
               kPatternRamp};
    } else {
        cam = {"SimMono12", 1280, 1024, 12, 1, SimColor::Mono, kParityGR, SimScan::Area, kTaps1X, kTaps1Y, 20000,
               kPatternRamp};
    }
    return cam;
}

std::vector<SimBoardConfig> DefaultBoardSet() {
    return {
        Variant("VC000100001", "qxVANTIKOR-CLe", kPciDeviceCameraLinkE, 21, "Rev2.00", 0),
        Variant("VE000100002", "qxVANTIKOR-CLb", kPciDeviceCameraLink, 69, "Rev1.00", kBoardInfoBase2),
        Variant("VE000100003", "qxVANTIKOR-CLm", kPciDeviceCameraLink, 69, "Rev1.00", kBoardInfoMedium),
        Variant("VE000100004", "qxVANTIKOR-CLf", kPciDeviceCameraLink, 69, "Rev1.00", kBoardInfoFull),
        Variant("VS000100005", "qxVANTIKOR-HD-SDI", kPciDeviceHdSdi, 69, "Rev1.00", 0),
    };
}

SimKernelDriver& SimKernelDriver::Instance() {
    // Never destroyed: reads may still complete while other libraries unload.
    static SimKernelDriver* driver = new SimKernelDriver;
    return *driver;
}

void SimKernelDriver::SyncLocked() {
    const std::string root = qxos::GetPlatformRoot();
    if (loaded_ && root == root_)
        return;
    retired_.insert(retired_.end(), boards_.begin(), boards_.end());
    boards_.clear();
    root_ = root;
    loaded_ = true;
    nextInstance_ = 0;
    qxos::RegKey cls;
    if (Machine().Create(BoardClassKey(), cls) != kErrorSuccess)
        return;
    uint32_t installed = 0;
    if (cls.QueryDword(kInstalledValue, installed) != kErrorSuccess || installed == 0) {
        cls.SetDword(kInstalledValue, 1);
        for (const SimBoardConfig& config : DefaultBoardSet())
            CreateBoardLocked(config);
        return;
    }
    std::string name;
    for (uint32_t i = 0; cls.EnumKey(i, name) == kErrorSuccess; ++i) {
        qxos::RegKey key;
        if (cls.Open(name, key) != kErrorSuccess)
            continue;
        boards_.push_back(std::make_shared<SimBoard>(LoadConfig(key), InterfacePath(name), key.Path()));
        nextInstance_ = std::max<uint32_t>(nextInstance_, static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10)) + 1);
    }
}

std::shared_ptr<SimBoard> SimKernelDriver::CreateBoardLocked(const SimBoardConfig& config) {
    qxos::RegKey cls;
    Machine().Create(BoardClassKey(), cls);
    uint32_t n = nextInstance_;
    qxos::RegKey probe;
    while (cls.Open(InstanceName(n), probe) == kErrorSuccess)
        ++n;
    nextInstance_ = n + 1;
    qxos::RegKey key;
    cls.Create(InstanceName(n), key);
    StoreConfig(key, config);
    auto board = std::make_shared<SimBoard>(config, InterfacePath(InstanceName(n)), key.Path());
    boards_.push_back(board);
    return board;
}

std::vector<std::shared_ptr<SimBoard>> SimKernelDriver::SyncedBoards() {
    std::vector<std::shared_ptr<SimBoard>> retired;
    std::vector<std::shared_ptr<SimBoard>> boards;
    {
        std::lock_guard lock(mutex_);
        SyncLocked();
        boards = boards_;
        retired.swap(retired_);
    }
    return boards; // retired boards go here, outside the lock
}

void SimKernelDriver::ListInterfaces(const qxos::InterfaceClassId& cls, std::vector<qxos::DeviceInterfaceEntry>& out) {
    if (!(cls == kInterfaceClass))
        return;
    for (const auto& board : SyncedBoards())
        out.push_back({board->Path(), board->RegistryKey()});
}

std::unique_ptr<qxos::DeviceFile> SimKernelDriver::Open(const std::string& path) {
    for (const auto& board : SyncedBoards())
        if (board->Path() == path)
            return std::make_unique<SimDeviceFile>(board);
    return nullptr;
}

size_t SimKernelDriver::BoardCount() { return SyncedBoards().size(); }

std::shared_ptr<SimBoard> SimKernelDriver::Board(size_t index) {
    auto boards = SyncedBoards();
    return index < boards.size() ? boards[index] : nullptr;
}

size_t SimKernelDriver::AddBoard(const SimBoardConfig& config) {
    std::shared_ptr<SimBoard> board;
    std::lock_guard lock(mutex_);
    SyncLocked();
    board = CreateBoardLocked(config);
    return boards_.size() - 1;
}

bool SimKernelDriver::RemoveBoard(size_t index) {
    std::shared_ptr<SimBoard> board;
    {
        std::lock_guard lock(mutex_);
        SyncLocked();
        if (index >= boards_.size())
            return false;
        board = boards_[index];
        boards_.erase(boards_.begin() + static_cast<std::ptrdiff_t>(index));
        Machine().DeleteTree(board->RegistryKey());
    }
    board->Unplug();
    return true;
}

size_t SimKernelDriver::DuplicateBoard(size_t index) {
    auto board = Board(index);
    return board ? AddBoard(board->Config()) : static_cast<size_t>(-1);
}

bool SimKernelDriver::DropRegistryValue(size_t index, const std::string& valueName) {
    auto board = Board(index);
    qxos::RegKey key;
    return board && Machine().Open(board->RegistryKey(), key) == kErrorSuccess &&
           key.DeleteValue(valueName) == kErrorSuccess;
}

void SimKernelDriver::Reload() {
    std::vector<std::shared_ptr<SimBoard>> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(boards_);
        old.insert(old.end(), retired_.begin(), retired_.end());
        retired_.clear();
        loaded_ = false;
    }
}

void SimKernelDriver::Shutdown() { Reload(); }

} // namespace qxsim
