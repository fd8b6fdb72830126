// A simulated board of a road benchmark's own, opened through the host as an application opens it, and the request
// methods of the application's side.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/DriverHost.h"
#include "platform/os/QxDebugOutput.h"
#include "platform/simboard/SimKernelDriver.h"

namespace qxbench {

// Owned by the benchmark's one road object for the whole run; called from the benchmark's thread only.
class THostRoad {
 public:
  // The platform root of a fresh temporary folder named after `prefix`, the simulated boards of a fresh root and the
  // driver's debug output dropped: the boards to copy a configuration from.
  static qxsim::SimKernelDriver& FreshPlatform(const char* prefix) {
    std::string root = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (::mkdtemp(root.data()) != nullptr) ::setenv("QX_PLATFORM_ROOT", root.c_str(), 1);
    qxos::SetDebugOutputSink([](std::string_view) {});
    auto& sim = qxsim::SimKernelDriver::Instance();
    sim.Reload();
    return sim;
  }

  // Adds the board and opens it through the host.
  void Open(const qxsim::SimBoardConfig& config) {
    auto& sim = qxsim::SimKernelDriver::Instance();
    m_board = sim.Board(sim.AddBoard(config));
    m_host.emplace();
    m_host->Enumerate();
    m_driver = m_host->Open(m_host->Device(config.identity.serial));
    m_single = m_driver.Child("Methods/ImageRequestSingle@ii");
    m_wait = m_driver.Child("Methods/ImageRequestWaitFor@iii");
    m_unlock = m_driver.Child("Methods/ImageRequestUnlock@ii");
  }

  int Single() const { return m_single.Call(std::vector<qxhost::Arg>{qxhost::Arg::Int(0), qxhost::Arg::Int(0)}); }
  int WaitFor() const { return m_wait.Call(std::vector<qxhost::Arg>{qxhost::Arg::Int(5000), qxhost::Arg::Int(0)}); }
  int Unlock(int nr) const { return m_unlock.Call(std::vector<qxhost::Arg>{qxhost::Arg::Int(nr)}); }
  // A component of request `nr` by its path below the request's list.
  qxhost::Component Request(int nr, const std::string& path) const {
    return m_driver.Child("ImagingSubsystem/Requests/Entry " + std::to_string(nr) + "/" + path);
  }
  int Result(int nr) const { return static_cast<int>(Request(nr, "Result").ReadInt()); }
  const qxhost::Component& Driver() const { return m_driver; }
  qxsim::SimBoard& Board() const { return *m_board; }

 private:
  std::shared_ptr<qxsim::SimBoard> m_board;
  std::optional<qxhost::DriverHost> m_host;
  qxhost::Component m_driver{QXP_INVALID_HANDLE}, m_single{QXP_INVALID_HANDLE}, m_wait{QXP_INVALID_HANDLE},
      m_unlock{QXP_INVALID_HANDLE};
};

}  // namespace qxbench
