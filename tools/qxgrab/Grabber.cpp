// The capture form of qxgrab: a board opened, configured through the tree, its requests kept in flight.
#include "tools/qxgrab/Grabber.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tools/qxgrab/ImageFile.h"

namespace qxgrab {

namespace {

using qxhost::Arg;
using qxhost::Component;
using qxhost::HostError;

// Writes one option's value and names the option when the driver refuses it.
void Apply(const Component& base, const std::string& path, const std::string& value, const std::string& option) {
    try {
        // The lookup of the path and the write both sit in the try block, so a HostError from
        // either is thrown again with the option's name in front and its code kept.
        base.Child(path).WriteString(value);
    } catch (const HostError& e) {
        throw HostError(e.Code(), option + " (" + path + " = " + value + "): " + e.what());
    }
}

// Applies the options in an order that matters: the camera type comes before width and height,
// which belong to the selected description, and the --set values come last so that they can
// override the rest. A 0 or an empty text leaves the driver's own value alone.
void Configure(const Component& driver, const GrabOptions& o) {
    const std::string setting = "ImagingSubsystem/Setting/Base/";
    if (o.requests > 0) Apply(driver, "System/RequestCount", std::to_string(o.requests), "--requests");
    if (!o.camera.empty()) Apply(driver, setting + "Camera/Type", o.camera, "--camera");
    // The type is read back from the tree because --camera may not have been given. With
    // "CameraLink_Generic" selected, the width goes to
    // "CameraDescriptions/CameraLink_Generic/ActiveVideoAoi/W".
    const std::string description = "CameraDescriptions/" + driver.Child(setting + "Camera/Type").ReadString();
    if (o.width > 0) Apply(driver, description + "/ActiveVideoAoi/W", std::to_string(o.width), "--width");
    if (o.height > 0) Apply(driver, description + "/ActiveVideoAoi/H", std::to_string(o.height), "--height");
    if (!o.pixelFormat.empty()) Apply(driver, setting + "Camera/PixelFormat", o.pixelFormat, "--pixel-format");
    if (!o.aoi.empty()) {
        Apply(driver, setting + "Camera/AoiMode", "User", "--aoi");
        // The names stand in the order in which the parser stored the values, X, Y, W, H.
        const char* names[4] = {"X", "Y", "W", "H"};
        for (int i = 0; i < 4; ++i)
            Apply(driver, setting + "Camera/Aoi/" + names[i], std::to_string(o.aoi[static_cast<size_t>(i)]), "--aoi");
    }
    for (const auto& [path, value] : o.sets) Apply(driver, path, value, "--set");
}

// Returns the method's own number. The callers that check it take a negative one as an error code.
int Call(const Component& driver, const char* method, std::vector<Arg> args) {
    return driver.Child(std::string("Methods/") + method).Call(args);
}

// Reads the property as a raw pointer through the C interface. A failed read gives null, which
// WriteImageFile then refuses with an exception.
const void* PointerValue(const Component& property) {
    QxValSlot slot{};
    QxValBlock block{QXP_TYPE_PTR, 0, 1, &slot};
    return PropLibReadValues(property.Handle(), &block, 0, 1) == 0 ? slot.p : nullptr;
}

// Copies the image's description but not its pixels: data is the pointer the driver published. The
// view must therefore be used up before the request is unlocked.
ImageView View(const Component& image) {
    ImageView v;
    v.data = static_cast<const uint8_t*>(PointerValue(image.Child("Data")));
    v.size = image.Child("Size").ReadInt();
    v.width = static_cast<int>(image.Child("Width").ReadInt());
    v.height = static_cast<int>(image.Child("Height").ReadInt());
    v.linePitch = static_cast<int>(image.Child("LinePitch").ReadInt());
    v.pixelFormat = image.Child("PixelFormat").ReadString();
    v.channelBits = static_cast<int>(image.Child("ChannelBitDepth").ReadInt());
    return v;
}

void PrintStatistics(const Component& statistics, FILE* out) {
    std::fputs("\nStatistics:\n", out);
    for (const qxhost::Entry& e : statistics.Entries()) {
        if (!e.component.IsProperty()) continue;
        // Times and rates read as numbers a person takes in (six significant digits), the rest as the driver
        // writes them.
        if (e.component.ValueType() == QXP_TYPE_DOUBLE)
            std::fprintf(out, "  %-24s %g\n", e.name.c_str(), e.component.ReadDouble());
        else
            std::fprintf(out, "  %-24s %s\n", e.name.c_str(), e.component.ReadString().c_str());
    }
}

}  // namespace

int RunCapture(qxhost::DriverHost& host, const GrabOptions& o, FILE* out, FILE* progress) {
    const std::vector<Component> devices = host.Devices();
    // Also protects the call of front() below, which is undefined for an empty list.
    if (devices.empty()) throw HostError(-2019, "no boards found");
    const Component device = o.board.empty() ? devices.front() : host.Device(o.board);
    const std::string serial = device.Name();
    const Component driver = host.Open(device);
    // Closes the driver on every way out, including the early return and an exception from
    // Configure. A HostError from closing is swallowed, because an exception leaving a destructor
    // ends the program.
    struct Closer {
        qxhost::DriverHost& host;
        Component driver;
        ~Closer() {
            try {
                host.Close(driver);
            } catch (const HostError&) {
            }
        }
    } closer{host, driver};

    Configure(driver, o);
    if (o.tree) std::fputs(driver.Dump().c_str(), out);
    // Done before the first request is queued, so a folder that cannot be created ends the run
    // before anything is captured.
    if (o.save) std::filesystem::create_directories(o.output);

    // Read after Configure, since --requests or --set may have changed it and without them the
    // driver's own number counts.
    const int inFlight = static_cast<int>(driver.Child("System/RequestCount").ReadInt());
    std::fprintf(out, "Capturing %d image(s) from %s (%s), %d request(s) in flight\n", o.count, serial.c_str(),
                 device.Child("Product").ReadString().c_str(), inFlight);
    std::fprintf(out, "%8s %8s  %-22s %10s %16s  %s\n", "image", "request", "result", "frame", "timestamp_us", "file");

    int queued = 0;
    int done = 0;
    int failed = 0;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastProgress = start;
    // Tops up the requests until inFlight are out or count have been queued. With a count of 10
    // and 4 in flight the first call queues 4, and each later call adds one until 10 is reached. A
    // negative answer stops it and is passed on, while requests queued before it stay out.
    const auto queue = [&]() {
        while (queued < o.count && queued - done < inFlight) {
            const int r = Call(driver, "ImageRequestSingle@ii", {Arg::Int(0), Arg::Int(0)});
            if (r < 0) return r;
            ++queued;
        }
        return 0;
    };
    if (const int r = queue(); r < 0) {
        std::fprintf(out, "ImageRequestSingle failed: %d\n", r);
        return 1;
    }
    // Since queue() runs after each finished request, queued stays ahead of done until count is
    // reached, and the loop ends when nothing is out any more.
    while (done < queued) {
        // A number that is not negative names the request that came back. It selects the entry in
        // the tree and is handed to the unlock call below.
        const int nr = Call(driver, "ImageRequestWaitFor@iii", {Arg::Int(o.timeout_ms), Arg::Int(0)});
        if (nr < 0) {
            if (progress) std::fputs("\r\033[K", progress);
            std::fprintf(out, "ImageRequestWaitFor failed after %d ms: %d (%d request(s) still out)\n", o.timeout_ms,
                         nr, queued - done);
            status = 1;
            break;
        }
        const Component request = driver.Child("ImagingSubsystem/Requests/Entry " + std::to_string(nr));
        const int result = static_cast<int>(request.Child("Result").ReadInt());
        const std::string resultText = request.Child("Result").ReadString();
        const int64_t frame = request.Child("Info/FrameNr").ReadInt();
        const int64_t timeStamp = request.Child("Info/TimeStamp_us").ReadInt();
        std::string file = "-";
        if (result == 0 && o.save) {
            char name[64];
            // Numbers the file by the position in the run, so the first image ends in "_000000"
            // and a failed request leaves a gap. WriteImageFile adds the extension.
            std::snprintf(name, sizeof name, "%s_%06d", serial.c_str(), done);
            try {
                file = WriteImageFile(View(request.Child("Image")), (std::filesystem::path(o.output) / name).string());
            } catch (const std::exception& e) {
                // A failed write is shown in the request's line and turns the exit status to 1,
                // but the capture goes on. It does not count as failed, which covers only requests
                // with a result other than 0.
                file = std::string("not written: ") + e.what();
                status = 1;
            }
        }
        if (result != 0) {
            ++failed;
            status = 1;
        }
        // Wipes the progress line first, so that the table line does not mix with it on a
        // terminal.
        if (progress) std::fputs("\r\033[K", progress);
        std::fprintf(out, "%8d %8d  %-22s %10lld %16lld  %s\n", done, nr, (resultText + " (" + std::to_string(result) + ")").c_str(),
                     static_cast<long long>(frame), static_cast<long long>(timeStamp), file.c_str());
        ++done;
        // Comes after the image was written, because the view points at the request's pixels.
        // Counting it as done first makes room for queue() to send the next one.
        Call(driver, "ImageRequestUnlock@ii", {Arg::Int(nr)});
        if (const int r = queue(); r < 0) {
            std::fprintf(out, "ImageRequestSingle failed: %d\n", r);
            status = 1;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // Redraws the progress at most about five times a second, however fast the images arrive.
        if (progress && now - lastProgress > std::chrono::milliseconds(200)) {
            const double seconds = std::chrono::duration<double>(now - start).count();
            std::fprintf(progress, "  %d/%d images, %d failed, %.1f images/s", done, o.count, failed, done / seconds);
            std::fflush(progress);
            lastProgress = now;
        }
        std::fflush(out);
    }
    if (progress) std::fputs("\r\033[K", progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(out, "\n%d of %d request(s) came back, %d without an image, %.2f s, %.1f images/s\n", done, o.count,
                 failed, seconds, seconds > 0 ? done / seconds : 0.0);
    // Reached after a failed wait or a failed later queue() as well, so the statistics are printed
    // for a run that was cut short.
    PrintStatistics(driver.Child("Statistics"), out);
    if (o.save) std::fprintf(out, "\nImages written to %s\n", o.output.c_str());
    return status;
}

}  // namespace qxgrab
