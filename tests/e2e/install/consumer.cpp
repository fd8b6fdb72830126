// An application of an installed Vantikor package: includes every installed header, loads the installed driver
// library, enumerates the boards and checks that the host and the simulated boards agree on them. Exit status 0
// when they do. Built by .ci/run once through find_package and once through pkg-config.
#include <cstdio>
#include <string>

#include "platform/host/DriverHost.h"
#include "platform/host/HostComponent.h"
#include "platform/os/qxos.h"
#include "platform/os/QxNamedObject.h"
#include "platform/os/QxSyncCore.h"
#include "platform/proplib/qxPropHandling.h"
#include "platform/simboard/SimBoard.h"
#include "platform/simboard/SimBoardStore.h"
#include "platform/simboard/SimCamera.h"
#include "platform/simboard/SimImage.h"
#include "platform/simboard/SimKernelDriver.h"
#include "platform/simboard/SimSdiReceiver.h"
#include "platform/simboard/SimSdiRegisters.h"
#include "platform/simboard/VantikorKernelInterface.h"

#ifndef QX_DRIVER_LIBRARY
#error "QX_DRIVER_LIBRARY must name the installed driver library"
#endif

int main()
{
    // The driver's diagnostics go to the debugger output; this application has no use for them.
    qxos::SetDebugOutputSink([](std::string_view) {});
    try {
        qxhost::DriverHost host(QX_DRIVER_LIBRARY);
        const int boards = host.Enumerate();
        const size_t simulated = qxsim::SimKernelDriver::Instance().BoardCount();
        std::printf("%d boards published, %zu simulated\n", boards, simulated);
        for (const qxhost::Component& device : host.Devices())
            std::printf("  %s %s\n", device.Name().c_str(), device.Child("Product").ReadString().c_str());
        return boards > 0 && static_cast<size_t>(boards) == simulated ? 0 : 1;
    } catch (const qxhost::HostError& e) {
        std::fprintf(stderr, "consumer: %s\n", e.what());
        return 1;
    }
}
