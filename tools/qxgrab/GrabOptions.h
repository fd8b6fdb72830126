// The options of qxgrab: their table, the parser and the help text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qxgrab {

// What the command line asks for. Every field has the default the help text shows.
struct GrabOptions {
    bool list = false;         // only list the boards
    bool verbose = false;      // device lists in the listing, the driver's diagnostics on standard error
    bool tree = false;         // print the opened driver's tree before capturing
    bool save = true;          // write the images to files
    std::string library = "libqxVANTIKORfg.so";
    std::string board;         // serial number; empty: the first board listed
    int count = 10;            // images to capture
    int requests = 0;          // requests in flight (the driver's "RequestCount"); 0: the driver's own
    int timeout_ms = 5000;     // how long one wait for a request may take
    std::string camera;        // camera description selected in the setting; empty: the setting's own
    int width = 0;             // the description's active video width; 0: the description's own
    int height = 0;            // the description's active video height; 0: the description's own
    std::string pixelFormat;   // the setting's transfer pixel format; empty: the setting's own
    std::vector<int> aoi;      // X, Y, W, H of the user AOI; empty: the full image
    std::string output = "qxgrab-images";
    std::vector<std::pair<std::string, std::string>> sets;  // PATH=VALUE below "DriverData", in order
};

// How parsing ended: run with the options, help printed, or a wrong argument (the message says which).
enum class ParseResult { Run, Help, Error };

// Parses argv[1..]. On Error, *error holds a one-line message naming the option and what was wrong with it.
ParseResult ParseGrabOptions(int argc, const char* const* argv, GrabOptions& options, std::string* error);

// Every option with its argument, what it does and its default.
std::string GrabUsage();

}  // namespace qxgrab
