// The options of qxgrab: one table drives the parser and the help text.
#include "tools/qxgrab/GrabOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace qxgrab {

namespace {

// A whole decimal number in [minimum, maximum], or false.
bool ParseInt(const std::string& text, int minimum, int maximum, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports an overflow through errno and does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The end check refuses both "10x" and text without digits, where strtol leaves end at the
    // start. On any refusal value keeps what it held, so the option's field is unchanged.
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum) return false;
    value = static_cast<int>(v);
    return true;
}

// One row of the table that both ParseGrabOptions and GrabUsage read. A null argument makes the
// option a switch, and a null apply marks the option that asks for the help text.
struct OptionSpec {
    const char* name;
    const char* argument;  // null: a switch
    const char* help;
    const char* defaultText;
    // Takes the argument (or nothing for a switch); an empty answer is success, else what was wrong.
    std::function<std::string(GrabOptions&, const std::string&)> apply;
};

// Builds the apply function for a number by capturing a pointer to the field and the limits by
// value, so it can outlive this call in the static table. The limits are inclusive and appear in
// the message.
std::function<std::string(GrabOptions&, const std::string&)> IntOption(int GrabOptions::*field, int minimum,
                                                                        int maximum) {
    return [field, minimum, maximum](GrabOptions& o, const std::string& text) -> std::string {
        if (ParseInt(text, minimum, maximum, o.*field)) return {};
        return "'" + text + "' is not a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    };
}

// An empty text is refused because an empty board, camera or pixelFormat in GrabOptions means that
// the option was not given. So "--camera=" is an error and not a way back to the default.
std::function<std::string(GrabOptions&, const std::string&)> TextOption(std::string GrabOptions::*field) {
    return [field](GrabOptions& o, const std::string& text) -> std::string {
        if (text.empty()) return "the value is empty";
        o.*field = text;
        return {};
    };
}

// The table is built on the first call and lives until the program ends, so references and
// pointers to its rows stay valid. Its order is the order of the help text. The default texts are
// for display only: a changed initializer in GrabOptions needs its row changed too.
const std::vector<OptionSpec>& Specs() {
    static const std::vector<OptionSpec> specs = {
        {"--list", nullptr, "list the boards (serial number, product, firmware, state) and capture nothing", "off",
         [](GrabOptions& o, const std::string&) { o.list = true; return std::string(); }},
        {"--board", "SERIAL", "the board to open, by serial number", "the first board listed",
         TextOption(&GrabOptions::board)},
        {"--count", "N", "images to capture", "10", IntOption(&GrabOptions::count, 1, INT_MAX)},
        {"--requests", "N", "requests in flight (System/RequestCount)", "the driver's (4)",
         IntOption(&GrabOptions::requests, 1, 1024)},
        {"--timeout", "MS", "the longest wait for one request, in milliseconds", "5000",
         IntOption(&GrabOptions::timeout_ms, 1, INT_MAX)},
        {"--camera", "NAME", "the camera description to use (Camera/Type of the setting, such as CameraLink_Generic)",
         "the setting's", TextOption(&GrabOptions::camera)},
        {"--width", "W", "the camera description's active video width", "the description's",
         IntOption(&GrabOptions::width, 1, 65535)},
        {"--height", "H", "the camera description's active video height", "the description's",
         IntOption(&GrabOptions::height, 1, 65535)},
        {"--pixel-format", "NAME", "the transfer pixel format (Camera/PixelFormat, such as Mono8, Mono16)",
         "the setting's (Auto)", TextOption(&GrabOptions::pixelFormat)},
        {"--aoi", "X,Y,W,H", "capture this area of interest of the image", "the full image",
         [](GrabOptions& o, const std::string& text) -> std::string {
             std::vector<int> values;
             std::stringstream in(text);
             std::string part;
             // An empty part between commas, as in "1,,3,4", fails in ParseInt because it has no
             // digits.
             while (std::getline(in, part, ',')) {
                 int v = 0;
                 if (!ParseInt(part, 0, 65535, v)) return "'" + part + "' is not a whole number from 0 to 65535";
                 values.push_back(v);
             }
             // X and Y may be 0, width and height may not. Configure indexes the four values
             // without a check of its own, so aoi has to be either empty or exactly four long.
             if (values.size() != 4 || values[2] == 0 || values[3] == 0)
                 return "'" + text + "' is not X,Y,W,H with a width and height above 0";
             o.aoi = values;
             return {};
         }},
        {"--set", "PATH=VALUE",
         "write a value below DriverData by its path (as text: a number or a table entry); repeatable, applied last",
         "none",
         [](GrabOptions& o, const std::string& text) -> std::string {
             // Splits at the first "=", so the value may itself contain "=" or be empty, while the
             // path may not be empty. "System/RequestCount=8" becomes the pair
             // "System/RequestCount" and "8".
             const size_t eq = text.find('=');
             if (eq == std::string::npos || eq == 0) return "'" + text + "' is not PATH=VALUE";
             o.sets.emplace_back(text.substr(0, eq), text.substr(eq + 1));
             return {};
         }},
        {"--output", "DIR", "the folder the images are written to (created when missing)", "qxgrab-images",
         TextOption(&GrabOptions::output)},
        {"--no-save", nullptr, "write no image files", "off",
         [](GrabOptions& o, const std::string&) { o.save = false; return std::string(); }},
        {"--tree", nullptr, "print the opened driver's tree before capturing", "off",
         [](GrabOptions& o, const std::string&) { o.tree = true; return std::string(); }},
        {"--driver", "LIBRARY", "the driver library to load", "libqxVANTIKORfg.so", TextOption(&GrabOptions::library)},
        {"--verbose", nullptr, "device lists in the listing; the driver's diagnostics on standard error", "off",
         [](GrabOptions& o, const std::string&) { o.verbose = true; return std::string(); }},
        {"--help", nullptr, "this text", "", nullptr},
    };
    return specs;
}

}  // namespace

ParseResult ParseGrabOptions(int argc, const char* const* argv, GrabOptions& options, std::string* error) {
    // Starts behind the program name. Options take effect as they are read: a repeated one
    // overwrites the earlier value, except --set, which collects its pairs. On an error the fields
    // already set stay set.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only the first "=" of an argument that begins with "--" separates the value, so
        // "--set=A/B=5" gives the option "--set" and the value "A/B=5". The flag records that a
        // value was given even when it is empty, as in "--board=".
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        if (arg == "-h") arg = "--help";
        if (arg == "-v") arg = "--verbose";
        const OptionSpec* option = nullptr;
        for (const OptionSpec& s : Specs())
            if (arg == s.name) option = &s;
        if (option == nullptr) {
            *error = "unknown option '" + arg + "'";
            return ParseResult::Error;
        }
        // Ends the parsing at once, so arguments after the help option are not checked. This must
        // come before the call of apply further down, since calling an empty std::function throws.
        if (option->apply == nullptr) return ParseResult::Help;
        if (option->argument == nullptr) {
            if (inlineValue) {
                *error = "option " + arg + " takes no value";
                return ParseResult::Error;
            }
        } else if (!inlineValue) {
            if (i + 1 >= argc) {
                *error = "option " + arg + " needs a value (" + option->argument + ")";
                return ParseResult::Error;
            }
            // Takes the next argument whatever it looks like, and the increment keeps the loop
            // from reading it again as an option.
            value = argv[++i];
        }
        // For a switch the value is still empty here and its function ignores it.
        if (const std::string wrong = option->apply(options, value); !wrong.empty()) {
            *error = "option " + arg + ": " + wrong;
            return ParseResult::Error;
        }
    }
    return ParseResult::Run;
}

std::string GrabUsage() {
    std::string text =
        "usage: qxgrab [options]\n"
        "Opens a board, captures images through the driver into requests, writes them to files and prints each\n"
        "request's result and the driver's statistics.\n\noptions (default in brackets):\n";
    for (const OptionSpec& s : Specs()) {
        std::string left = std::string("  ") + s.name + (s.argument ? std::string(" ") + s.argument : "");
        // Aligns the help texts at column 24. An option too long for that gets a single space
        // instead, so its name and help text never run together.
        if (left.size() < 24) left.resize(24, ' ');
        else left += ' ';
        text += left + s.help;
        // An empty default, as --help has, prints no brackets.
        if (s.defaultText[0] != '\0') text += std::string(" [") + s.defaultText + "]";
        text += '\n';
    }
    return text;
}

}  // namespace qxgrab
