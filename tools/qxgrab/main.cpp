// qxgrab: the command-line application over the driver library: list the boards, or capture from one.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host/DriverHost.h"
#include "platform/os/QxDebugOutput.h"
#include "tools/qxgrab/BoardListing.h"
#include "tools/qxgrab/GrabOptions.h"
#include "tools/qxgrab/Grabber.h"

// The exit status is 0 for help or a board list, 2 for a command line that does not parse, and 1
// for a failed enumeration or a caught exception; a capture's status is whatever RunCapture
// returns.
int main(int argc, char** argv) {
    qxgrab::GrabOptions options;
    std::string error;
    switch (qxgrab::ParseGrabOptions(argc, argv, options, &error)) {
    case qxgrab::ParseResult::Help: std::fputs(qxgrab::GrabUsage().c_str(), stdout); return 0;
    case qxgrab::ParseResult::Error:
        std::fprintf(stderr, "qxgrab: %s (qxgrab --help lists the options)\n", error.c_str());
        return 2;
    case qxgrab::ParseResult::Run: break;
    }
    // The driver's diagnostics go to the debugger output, which nobody reads unless asked for.
    if (!options.verbose) qxos::SetDebugOutputSink([](std::string_view) {});
    // The host is built inside the try block so that an exception from its constructor also ends
    // in a message and status 1.
    try {
        qxhost::DriverHost host(options.library);
        const int boards = host.Enumerate();
        // Only a negative count is an error code; zero boards still goes on to the listing or the
        // capture.
        if (boards < 0) {
            std::fprintf(stderr, "qxgrab: the enumeration failed: error %d\n", boards);
            return 1;
        }
        if (options.list) {
            std::fputs(qxgrab::FormatBoardList(host.Devices(), options.verbose).c_str(), stdout);
            return 0;
        }
        // The last argument is null when stderr is redirected to a file or pipe.
        return qxgrab::RunCapture(host, options, stdout, isatty(fileno(stderr)) ? stderr : nullptr);
    } catch (const qxhost::HostError& e) {
        std::fprintf(stderr, "qxgrab: %s (%d)\n", e.what(), e.Code());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qxgrab: %s\n", e.what());
        return 1;
    }
}
