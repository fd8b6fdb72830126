// qxgrab: the command-line application over the driver library; for now it lists the boards.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/DriverHost.h"
#include "platform/os/QxDebugOutput.h"
#include "tools/qxgrab/BoardListing.h"

namespace {

constexpr const char* kUsage =
    "usage: qxgrab [--list] [--verbose] [--driver LIBRARY]\n"
    "  --list            list the boards: serial number, product, firmware, state (the default)\n"
    "  --verbose         print each board's device list too, and the driver's debugger output on standard error\n"
    "  --driver LIBRARY  the driver library to load (default libqxVANTIKORfg.so)\n"
    "  --help            this text\n";

struct Options {
    bool verbose = false;
    std::string library = qxhost::DriverHost::kDefaultLibrary;
};

// 0 when the arguments are understood; 2 (after the usage text) when not; 1 for --help.
int ParseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list") continue;
        if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (arg == "--driver" && i + 1 < argc) {
            options.library = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        } else {
            std::fprintf(stderr, "qxgrab: unknown argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int r = ParseArguments(argc, argv, options); r != 0) return r == 1 ? 0 : r;
    // The driver's diagnostics go to the debugger output, which nobody reads unless asked for.
    if (!options.verbose) qxos::SetDebugOutputSink([](std::string_view) {});
    try {
        qxhost::DriverHost host(options.library);
        const int boards = host.Enumerate();
        if (boards < 0) {
            std::fprintf(stderr, "qxgrab: the enumeration failed: error %d\n", boards);
            return 1;
        }
        std::fputs(qxgrab::FormatBoardList(host.Devices(), options.verbose).c_str(), stdout);
    } catch (const qxhost::HostError& e) {
        std::fprintf(stderr, "qxgrab: %s\n", e.what());
        return 1;
    }
    return 0;
}
