// The simulated boards' configuration in the registry store: variant defaults, the text values and their parsing.
#include "platform/simboard/SimBoardStore.h"

#include <cstdlib>
#include <utility>

#include "platform/simboard/VantikorKernelInterface.h"

namespace qxsim {

using namespace vantikor;

namespace {

// Boards are converted between SimBoardConfig and "Name=value;" texts, which are kept as values of
// a registry key. The writers and the parsers share tables of field names, so a number added to a
// table is both written and read. Loading reads the identity first, because the variant's defaults
// depend on it, then overlays the settings text, then each channel's camera or video. Camera and
// video texts end in a sanitizing call, so the order of their fields does not matter. Storing
// leaves out cameras and videos equal to the defaults, which loading builds again from the same
// functions.
constexpr const char* kConfigurationValue = "Configuration";
constexpr const char* kBoardInfoValue = "BoardInformation";
// Feature entries read from one value at most (the text is outside input).
constexpr size_t kMaxFeatures = 256;

// Splits "Name=Value;Name=Value" into its pairs; items without '=' are skipped.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& text, char separator = ';',
                                                        char equals = '=') {
    // Pairs keep the order of the text and duplicates stay in, so for callers that assign in turn
    // the last one wins. "A=1;B;C=" gives (A, 1) and (C, empty); a separator at the end adds
    // nothing, because start then equals the text's size.
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        // The first '=' splits the item, so a value may itself contain '=': "N=a=b" gives N and
        // "a=b".
        const size_t eq = item.find(equals);
        if (eq != std::string::npos)
            fields.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    return fields;
}

// A decimal 32-bit number, the whole text; false for anything else.
bool Number(const std::string& text, uint32_t* value) {
    // strtoull would skip leading blanks and accept a sign, even wrapping "-1" to a huge number,
    // so the first character has to be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* rest = nullptr;
    const unsigned long long number = std::strtoull(text.c_str(), &rest, 10);
    // "12x" fails on the rest and "4294967296" on the range. A text too long for 64 bits fails
    // here too, since strtoull then returns its largest value. On failure *value stays untouched.
    if (*rest != '\0' || number > 0xFFFFFFFFull)
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// A number of a stored text: its name and the field it fills.
template <class T>
struct NumberField {
    const char* name;
    // Only plain uint32_t members fit this pointer; enum and bool members are written and parsed
    // by hand next to the table calls.
    uint32_t T::*field;
};

// "Name=value;" for every field of the table, in its order.
template <class T, size_t N>
std::string NumbersText(const T& object, const NumberField<T> (&fields)[N]) {
    // The text ends with ';' after its last field, so callers append their next field directly.
    std::string text;
    for (const NumberField<T>& f : fields)
        text += std::string(f.name) + "=" + std::to_string(object.*f.field) + ";";
    return text;
}

// Sets the field of that name, when the table has one.
template <class T, size_t N>
void SetNumber(T& object, const NumberField<T> (&fields)[N], const std::string& name, uint32_t value) {
    // A name outside the table changes nothing, so the parsers can pass every numeric field here,
    // including those they have already handled themselves.
    for (const NumberField<T>& f : fields)
        if (name == f.name)
            object.*f.field = value;
}

// These names are the stored format: after a rename, values already in the registry would no
// longer match and their fields would silently keep the defaults.
constexpr NumberField<SimCameraModel> kCameraFields[] = {
    {"Width", &SimCameraModel::width},           {"Height", &SimCameraModel::height},
    {"BitsPerPixel", &SimCameraModel::bitsPerPixel}, {"PixelsPerClock", &SimCameraModel::pixelsPerClock},
    {"BayerParity", &SimCameraModel::bayerParity}, {"TapsX", &SimCameraModel::tapsX},
    {"TapsY", &SimCameraModel::tapsY},           {"FramePeriodUs", &SimCameraModel::framePeriodUs},
    {"Pattern", &SimCameraModel::pattern},
};

std::string CameraValue(uint32_t channel) { return "Camera" + std::to_string(channel); }
std::string VideoValue(uint32_t channel) { return "Video" + std::to_string(channel); }

constexpr NumberField<SimSdiVideo> kVideoFields[] = {
    {"Standard", &SimSdiVideo::standard},
    {"BayerParity", &SimSdiVideo::bayerParity},
    {"Pattern", &SimSdiVideo::pattern},
};

std::string VideoText(const SimSdiVideo& v) {
    // The two enums and the flag follow the table's numbers, whose text already ends in ';'.
    // ParseVideo finds fields by name, so this order matters only to code that compares texts.
    return NumbersText(v, kVideoFields) + "Format=" + std::to_string(static_cast<uint32_t>(v.format)) +
           ";RawColor=" + std::to_string(static_cast<uint32_t>(v.rawColor)) + ";Present=" + (v.present ? "1" : "0");
}

std::string CameraText(const SimCameraModel& camera) {
    // Name has to stay last, because ParseCamera takes everything after it as the name. A
    // default-constructed model starts "Color=0;ScanMode=0;Width=640;" and ends "Name=SimCamera".
    return "Color=" + std::to_string(static_cast<uint32_t>(camera.color)) +
           ";ScanMode=" + std::to_string(static_cast<uint32_t>(camera.scan)) + ";" +
           NumbersText(camera, kCameraFields) + "Name=" + camera.name;
}

SimCameraModel ParseCamera(const std::string& text, SimCameraModel camera) {
    // The name is the last field and takes the rest of the text, ';' included.
    size_t nameAt = text.rfind("Name=", 0) == 0 ? 0 : text.find(";Name=");
    // Steps over the ';' so that nameAt points at the 'N' in both cases and the 5 characters of
    // "Name=" can be skipped alike. In "Width=8;Name=A;B" the search finds 7, nameAt becomes 8 and
    // the name is "A;B".
    if (nameAt != 0 && nameAt != std::string::npos)
        ++nameAt;
    // Cutting the name off first keeps a name such as "A;Width=9" from being read as a width.
    const std::string fields = nameAt == std::string::npos ? text : text.substr(0, nameAt);
    if (nameAt != std::string::npos)
        camera.name = text.substr(nameAt + 5);
    for (const auto& [name, value] : Fields(fields)) {
        uint32_t v;
        // A malformed number leaves the field as the caller passed it in, which is how the default
        // survives.
        if (!Number(value, &v))
            continue;
        if (name == "Color")
            camera.color = static_cast<SimColor>(v);
        else if (name == "ScanMode")
            camera.scan = static_cast<SimScan>(v);
        SetNumber(camera, kCameraFields, name, v);
    }
    // Runs after the whole loop because the valid depths depend on the colour, and the text may
    // give the two in either order.
    return SimSanitizedCamera(camera);
}

SimSdiVideo ParseVideo(const std::string& text, SimSdiVideo video) {
    // Works like ParseCamera without a name: numbers overlay the passed video, unknown names are
    // ignored, and the result is sanitized once at the end.
    for (const auto& [name, value] : Fields(text)) {
        uint32_t v;
        if (!Number(value, &v))
            continue;
        if (name == "Format")
            video.format = static_cast<SimSdiFormat>(v);
        else if (name == "RawColor")
            video.rawColor = static_cast<SimColor>(v);
        else if (name == "Present")
            video.present = v != 0;
        SetNumber(video, kVideoFields, name, v);
    }
    return SimSanitizedSdiVideo(video);
}

constexpr NumberField<SimBoardConfig> kSettingFields[] = {
    {"ControllerClock", &SimBoardConfig::controllerClockHz},
    {"MaxRequests", &SimBoardConfig::maxRequests},
    {"MemorySize", &SimBoardConfig::sharedMemorySize},
};

std::string SettingsText(const SimBoardConfig& c) {
    std::string text = NumbersText(c, kSettingFields);
    text += "DigitalInputs=" + std::to_string(c.hasDigitalInputs ? 1 : 0) + ";";
    text += "TriggerControls=" + std::to_string(c.hasTriggerControls ? 1 : 0) + ";Features=";
    bool first = true;
    // Entries are joined by ',' and ':' because ';' and '=' already delimit the outer fields:
    // feature 10 with answer 1 gives "Features=10:1". Without features the field is still written,
    // empty, so that reading it clears the defaults.
    for (const auto& [feature, answer] : c.features) {
        text += (first ? "" : ",") + std::to_string(feature) + ":" + std::to_string(answer);
        first = false;
    }
    return text;
}

void ParseSettings(const std::string& text, SimBoardConfig& c) {
    for (const auto& [name, value] : Fields(text)) {
        uint32_t v;
        // Tested before Number, which would reject a list such as "10:1" and drop the field.
        if (name == "Features") {
            // A features field replaces the defaults as a whole; malformed entries are skipped.
            c.features.clear();
            for (const auto& [feature, answer] : Fields(value, ',', ':')) {
                uint32_t n, a;
                // A repeated feature takes its last answer. Once the limit is reached, further
                // entries are dropped, even those for a feature already present.
                if (c.features.size() < kMaxFeatures && Number(feature, &n) && Number(answer, &a))
                    c.features[n] = a;
            }
            continue;
        }
        if (!Number(value, &v))
            continue;
        if (name == "DigitalInputs")
            c.hasDigitalInputs = v != 0;
        else if (name == "TriggerControls")
            c.hasTriggerControls = v != 0;
        SetNumber(c, kSettingFields, name, v);
    }
    // Applies to the passed default as well as to a parsed size: 2 GB becomes 1 GB.
    if (c.sharedMemorySize > kSimMaxSharedMemory)
        c.sharedMemorySize = kSimMaxSharedMemory;
}

SimBoardConfig Variant(const char* serial, const char* type, uint32_t pci, uint32_t firmware, const char* revision,
                       uint32_t boardInfo) {
    SimBoardConfig c = VariantDefaults(pci, type);
    // Replaces the whole identity, including the two members VariantDefaults filled in; the values
    // follow the member order of the identity struct, not the parameter order.
    c.identity = {serial, type, revision, firmware, pci};
    c.boardInfo = boardInfo;
    return c;
}

} // namespace

std::string BoardSettingsText(const SimBoardConfig& config) { return SettingsText(config); }

SimBoardConfig BoardSettingsFromText(const std::string& text, SimBoardConfig defaults) {
    ParseSettings(text, defaults);
    return defaults;
}

std::string CameraToText(const SimCameraModel& camera) { return CameraText(camera); }

SimCameraModel CameraFromText(const std::string& text, SimCameraModel defaults) {
    return ParseCamera(text, std::move(defaults));
}

std::string VideoToText(const SimSdiVideo& video) { return VideoText(video); }

SimSdiVideo VideoFromText(const std::string& text, SimSdiVideo defaults) { return ParseVideo(text, defaults); }

SimCameraModel DefaultCamera(uint32_t pciDeviceId, const std::string& deviceType) {
    SimCameraModel cam;
    // The PCI identifier decides first; the device type only tells apart the boards that share the
    // remaining identifiers. In each CameraLink case pixelsPerClock equals the tap count of the
    // geometry, such as 8 with kTaps8X, so change the two together.
    if (pciDeviceId == kPciDeviceHdSdi) {
        cam = SimSdiCameraModel(SimSdiVideo{}); // 1080p25, YUV 4:2:2 at 10 bits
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
        // Any type without "CLm" or "CLf" lands here, "qxVANTIKOR-CLb" and unknown types included.
        cam = {"SimMono12", 1280, 1024, 12, 1, SimColor::Mono, kParityGR, SimScan::Area, kTaps1X, kTaps1Y, 20000,
               kPatternRamp};
    }
    return cam;
}

SimBoardConfig VariantDefaults(uint32_t pciDeviceId, const std::string& deviceType) {
    SimBoardConfig c;
    c.identity.pciDeviceId = pciDeviceId;
    c.identity.deviceType = deviceType;
    if (pciDeviceId != kPciDeviceHdSdi)
        c.features[kFeatureGeneralPurposeIo] = 1;
    // Room for the requests of a 1080p 4:2:2 10-bit camera (8.3 MB a frame), several of them in flight.
    if (pciDeviceId == kPciDeviceHdSdi)
        c.sharedMemorySize = 128u << 20;
    // Both channels start equal, which lets LoadBoardConfig take channel 0's camera as the default
    // for either channel.
    c.camera[0] = c.camera[1] = DefaultCamera(pciDeviceId, deviceType);
    return c;
}

std::vector<SimBoardConfig> DefaultBoardSet() {
    // The device type strings matter beyond display: DefaultCamera searches them for "CLm" and
    // "CLf" to pick the camera.
    return {
        Variant("VC000100001", "qxVANTIKOR-CLe", kPciDeviceCameraLinkE, 21, "Rev2.00", 0),
        Variant("VE000100002", "qxVANTIKOR-CLb", kPciDeviceCameraLink, 69, "Rev1.00", kBoardInfoBase2),
        Variant("VE000100003", "qxVANTIKOR-CLm", kPciDeviceCameraLink, 69, "Rev1.00", kBoardInfoMedium),
        Variant("VE000100004", "qxVANTIKOR-CLf", kPciDeviceCameraLink, 69, "Rev1.00", kBoardInfoFull),
        Variant("VS000100005", "qxVANTIKOR-HD-SDI", kPciDeviceHdSdi, 69, "Rev1.00", 0),
    };
}

SimBoardConfig LoadBoardConfig(const qxos::RegKey& key) {
    SimBoardIdentity identity;
    key.QueryString(kValueSerialNumber, identity.serial);
    key.QueryString(kValueDeviceType, identity.deviceType);
    key.QueryString(kValueRevision, identity.revision);
    key.QueryDword(kValueFirmwareVersion, identity.firmwareVersion);
    key.QueryDword(kValuePciDeviceId, identity.pciDeviceId);
    // Needs the identifier and type read above: they select the features, memory size and cameras
    // that the stored texts then overlay.
    SimBoardConfig c = VariantDefaults(identity.pciDeviceId, identity.deviceType);
    c.identity = identity;
    key.QueryDword(kBoardInfoValue, c.boardInfo);
    std::string text;
    if (key.QueryString(kConfigurationValue, text) == qxos::kErrorSuccess)
        ParseSettings(text, c);
    // Copied before the loop, since the first pass overwrites camera[0]; otherwise channel 1 would
    // inherit the fields stored for channel 0.
    const SimCameraModel standard = c.camera[0];
    const bool hdSdi = identity.pciDeviceId == kPciDeviceHdSdi;
    for (uint32_t channel = 0; channel < 2; ++channel) {
        if (key.QueryString(CameraValue(channel), text) == qxos::kErrorSuccess) {
            c.camera[channel] = ParseCamera(text, standard);
            // A camera text on an HD-SDI board is turned into a video first, because the camera is
            // rebuilt from the video below.
            if (hdSdi)
                c.sdiVideo[channel] = SimSdiVideoFor(c.camera[channel]);
        }
        // An HD-SDI channel's camera is the sensor of its video.
        if (hdSdi && key.QueryString(VideoValue(channel), text) == qxos::kErrorSuccess)
            c.sdiVideo[channel] = ParseVideo(text, SimSdiVideo{});
        // Runs even when neither value is stored, so camera and video of a channel agree in every
        // case.
        if (hdSdi)
            c.camera[channel] = SimSdiCameraModel(c.sdiVideo[channel]);
    }
    return c;
}

void StoreBoardSettings(const qxos::RegKey& key, const SimBoardConfig& config) {
    key.SetString(kConfigurationValue, SettingsText(config));
}

void StoreBoardCamera(const qxos::RegKey& key, uint32_t channel, const SimCameraModel& camera) {
    // The mask keeps the value name to "Camera0" or "Camera1"; channel 3 writes "Camera1". The
    // text is written as given, and ranges are applied when it is parsed.
    key.SetString(CameraValue(channel & 1), CameraText(camera));
}

void StoreBoardConfig(const qxos::RegKey& key, const SimBoardConfig& c) {
    key.SetString(kValueSerialNumber, c.identity.serial);
    key.SetString(kValueDeviceType, c.identity.deviceType);
    key.SetDword(kValueFirmwareVersion, c.identity.firmwareVersion);
    key.SetDword(kValuePciDeviceId, c.identity.pciDeviceId);
    key.SetString(kValueRevision, c.identity.revision);
    StoreBoardSettings(key, c);
    // Registry writes are slow: the board information word and the cameras only when they are not the defaults.
    if (c.boardInfo != 0)
        key.SetDword(kBoardInfoValue, c.boardInfo);
    if (c.identity.pciDeviceId == kPciDeviceHdSdi) {
        for (uint32_t channel = 0; channel < 2; ++channel)
            if (!(SimSanitizedSdiVideo(c.sdiVideo[channel]) == SimSdiVideo{}))
                key.SetString(VideoValue(channel), VideoText(c.sdiVideo[channel]));
        // The cameras are not written here: loading derives them from the videos.
        return;
    }
    // Comparing texts covers exactly the fields that would be stored, the name included.
    const std::string standard = CameraText(DefaultCamera(c.identity.pciDeviceId, c.identity.deviceType));
    for (uint32_t channel = 0; channel < 2; ++channel)
        if (CameraText(c.camera[channel]) != standard)
            StoreBoardCamera(key, channel, c.camera[channel]);
}

} // namespace qxsim
