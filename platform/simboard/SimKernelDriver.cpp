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

// This marker sits on the class key, apart from the board subkeys, so a root whose boards were all
// removed stays empty instead of receiving the default set again.
constexpr const char* kInstalledValue = "SimBoardsInstalled";

// One open handle: forwards to its board.
class SimDeviceFile : public qxos::DeviceFile {
public:
    // The handle shares ownership of its board, so a board taken out of the driver's set lives on
    // until its last handle is gone.
    explicit SimDeviceFile(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {}
    uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* bytesReturned) override {
        return board_->Control(this, code, in, inSize, out, outSize, bytesReturned);
    }
    uint32_t Read(std::unique_ptr<qxos::IoRequest> request) override { return board_->Read(this, std::move(request)); }
    // The handle passes itself as the key, so the board can tell its own requests from those of
    // other handles.
    void Cancel() override { board_->Cancel(this); }
    void Close() override { board_->Close(this); }

private:
    std::shared_ptr<SimBoard> board_;
};

qxos::RegKey Machine() { return qxos::RegKey(qxos::RegRoot::LocalMachine); }

std::string InstanceName(uint32_t n) {
    // Sixteen characters hold the ten digits of the largest 32-bit number. Four digits is the
    // minimum width: 7 gives "0007", 12345 gives "12345".
    char text[16];
    std::snprintf(text, sizeof text, "%04u", n);
    return text;
}

std::string InterfacePath(const std::string& instance) {
    return "\\\\?\\PCI#VEN_1A5C&DEV_VANTIKOR#" + instance + "#" + kInterfaceClass.ToString();
}

// Registers the driver with the OS layer while the library loads.
struct Registration {
    Registration() { qxos::RegisterDeviceDriver(&SimKernelDriver::Instance()); }
    // Unregistering comes first: a call through the OS layer after Shutdown would find the set
    // unloaded and load it again.
    ~Registration() {
        qxos::UnregisterDeviceDriver(&SimKernelDriver::Instance());
        SimKernelDriver::Instance().Shutdown();
    }
} registration;

} // namespace

std::string BoardClassKey() { return "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + kInterfaceClass.ToString(); }

SimKernelDriver& SimKernelDriver::Instance() {
    // Never destroyed: reads may still complete while other libraries unload.
    static SimKernelDriver* driver = new SimKernelDriver;
    return *driver;
}

// The caller holds mutex_. Every public entry that works on the set comes through here first, so a
// change of platform root takes effect on the next use.
void SimKernelDriver::SyncLocked() {
    const std::string root = qxos::GetPlatformRoot();
    if (loaded_ && root == root_)
        return;
    // Old boards are only parked here, because destroying them now would happen under the lock.
    // SyncedBoards or Reload releases them later.
    retired_.insert(retired_.end(), boards_.begin(), boards_.end());
    boards_.clear();
    root_ = root;
    loaded_ = true;
    nextInstance_ = 0;
    qxos::RegKey cls;
    // As loaded_ is already true, a failure here leaves the set empty until the root changes or
    // Reload runs.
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
        // Boards take their index from the order in which the registry lists the subkeys; a key
        // that does not open takes no index.
        boards_.push_back(std::make_shared<SimBoard>(LoadBoardConfig(key), InterfacePath(name), key.Path()));
        // Keeps the next number above every one loaded: after "0000" and "0003" it is 4. A name
        // without leading digits counts as 0.
        nextInstance_ = std::max<uint32_t>(nextInstance_, static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10)) + 1);
    }
}

std::shared_ptr<SimBoard> SimKernelDriver::CreateBoardLocked(const SimBoardConfig& config) {
    qxos::RegKey cls;
    Machine().Create(BoardClassKey(), cls);
    uint32_t n = nextInstance_;
    qxos::RegKey probe;
    // Skips numbers whose key already exists, so a new board never overwrites the stored values of
    // another.
    while (cls.Open(InstanceName(n), probe) == kErrorSuccess)
        ++n;
    nextInstance_ = n + 1;
    qxos::RegKey key;
    cls.Create(InstanceName(n), key);
    StoreBoardConfig(key, config);
    auto board = std::make_shared<SimBoard>(config, InterfacePath(InstanceName(n)), key.Path());
    boards_.push_back(board);
    return board;
}

std::vector<std::shared_ptr<SimBoard>> SimKernelDriver::SyncedBoards() {
    // Declared outside the locked block so that the swapped-out boards are destroyed on return,
    // after the mutex is free.
    std::vector<std::shared_ptr<SimBoard>> retired;
    std::vector<std::shared_ptr<SimBoard>> boards;
    {
        std::lock_guard lock(mutex_);
        SyncLocked();
        // Callers get a copy whose shared pointers keep the boards alive, even if another thread
        // removes one meanwhile.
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
    // CreateBoardLocked appends, so the new board is the last. On a fresh root SyncLocked has
    // installed the default set before it.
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
        // Boards behind this one move down by one index.
        boards_.erase(boards_.begin() + static_cast<std::ptrdiff_t>(index));
        // Without this the board would come back at the next load from the registry.
        Machine().DeleteTree(board->RegistryKey());
    }
    board->Unplug();
    return true;
}

size_t SimKernelDriver::DuplicateBoard(size_t index) {
    auto board = Board(index);
    // The copy gets its own instance number, key and path. An index past the end gives the largest
    // size_t value.
    return board ? AddBoard(board->Config()) : static_cast<size_t>(-1);
}

bool SimKernelDriver::DropRegistryValue(size_t index, const std::string& valueName) {
    auto board = Board(index);
    qxos::RegKey key;
    // Only the stored value goes; the loaded board object is not told.
    return board && Machine().Open(board->RegistryKey(), key) == kErrorSuccess &&
           key.DeleteValue(valueName) == kErrorSuccess;
}

void SimKernelDriver::Reload() {
    std::vector<std::shared_ptr<SimBoard>> old;
    {
        std::lock_guard lock(mutex_);
        // Both lists move into a local vector, so boards without other owners are destroyed after
        // the lock is released.
        old.swap(boards_);
        old.insert(old.end(), retired_.begin(), retired_.end());
        retired_.clear();
        // Forces SyncLocked to load again even though the root is unchanged.
        loaded_ = false;
    }
}

void SimKernelDriver::Shutdown() { Reload(); }

} // namespace qxsim
