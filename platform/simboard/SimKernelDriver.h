// The simulated kernel-mode driver: the board set of the platform root, its device interfaces and open handles.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/QxDeviceIo.h"
#include "platform/simboard/SimBoard.h"
#include "platform/simboard/SimBoardStore.h"

namespace qxsim {

// The registry key (below HKEY_LOCAL_MACHINE) that holds one subkey per board: the board's device-interface key
// with the values "Serialnumber", "Devicetype", "FirmwareVersion", "PCIDeviceID" and "Revision".
std::string BoardClassKey();

// The kernel-mode driver of the simulated boards, registered with the OS layer when the library loads. Its board
// set follows the platform root: on the first use below a root it loads the boards configured in the registry
// store and installs the default set when none ever were. Every member is thread-safe (one lock guards the set;
// it is never held while a board is called).
class SimKernelDriver : public qxos::DeviceDriver {
public:
    static SimKernelDriver& Instance();

    void ListInterfaces(const qxos::InterfaceClassId& cls, std::vector<qxos::DeviceInterfaceEntry>& out) override;
    std::unique_ptr<qxos::DeviceFile> Open(const std::string& path) override;

    // Control API for tests and tools. Boards are numbered by their interface index.
    size_t BoardCount();
    std::shared_ptr<SimBoard> Board(size_t index); // null past the last board
    // Adds a board (registry key and device interface); returns its index.
    size_t AddBoard(const SimBoardConfig& config);
    // Removes a board: its interface disappears, its pending reads are aborted and its open handles fail from
    // then on as disconnected.
    bool RemoveBoard(size_t index);
    // Adds a board with the identity values and cameras of another; returns its index.
    size_t DuplicateBoard(size_t index);
    // Deletes one registry value of a board's interface key.
    bool DropRegistryValue(size_t index, const std::string& valueName);
    // Forgets the loaded board set; the next use loads it again from the registry store.
    void Reload();
    // Drops every board (their threads stop); called when the library unloads.
    void Shutdown();

private:
    SimKernelDriver() = default;
    std::vector<std::shared_ptr<SimBoard>> SyncedBoards();
    void SyncLocked();
    std::shared_ptr<SimBoard> CreateBoardLocked(const SimBoardConfig& config);

    std::mutex mutex_;
    bool loaded_ = false;
    std::string root_;
    uint32_t nextInstance_ = 0; // instance number of the next board added
    std::vector<std::shared_ptr<SimBoard>> boards_;
    std::vector<std::shared_ptr<SimBoard>> retired_; // boards of an older root, destroyed outside the lock
};

} // namespace qxsim
