// DriverHost.cpp: loading a driver library, the host device list and the calls of the entry points.
#include "platform/host/DriverHost.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace qxhost {

namespace {

// Loads a driver library, resolves its entry points and gives it a device list in the property
// tree to publish into. Enumeration fills that list, opening a device yields a driver handle that
// is remembered, and closing forgets it. Teardown runs the other way: drivers, enumeration, device
// list, library. Failures of loading, opening and closing become HostError, while the enumeration
// calls return the driver's code as it is.
constexpr int kOne = QXP_CALL;

template <class Fn>
void Resolve(void* library, const char* name, Fn& fn)
{
    // The type of fn supplies the signature for the cast; nothing checks it against the library,
    // so DriverEntryPoints must match the exported functions.
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr)
        throw HostError(QXP_E_IMPLEMENTATION_MISSING, std::string("the driver library exports no '") + name + "'");
}

// Opens a library by file name in the directories the program itself searches (its run path included). dlopen
// does so already, unless an interposed dlopen (as the sanitizers install) searches the run path of its own library
// instead; this is the fallback for that case.
void* OpenFromProgramSearchPath(const std::string& name)
{
    void* program = dlopen(nullptr, RTLD_NOW);
    // The search path is read in two steps: the first dlinfo gives the bytes needed, the second
    // fills a buffer of that size.
    Dl_serinfo size{};
    if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return nullptr;
    std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(static_cast<Dl_serinfo*>(std::malloc(size.dls_size)),
                                                          &std::free);
    if (!info) return nullptr;
    *info = size;
    // The second request expects the size and count from the first in the buffer's header, which
    // is why they were copied there.
    if (dlinfo(program, RTLD_DI_SERINFO, info.get()) != 0) return nullptr;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        if (void* library = dlopen((std::string(info->dls_serpath[i].dls_name) + "/" + name).c_str(),
                                   RTLD_NOW | RTLD_LOCAL))
            return library;
    }
    return nullptr;
}

std::string ResultText(const char* call, const std::string& what, int result)
{
    return std::string(call) + " failed for '" + what + "': error " + std::to_string(result);
}

}  // namespace

DriverHost::DriverHost(const std::string& library, const std::string& deviceListName)
    : m_deviceListName(deviceListName)
{
    m_library = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        const char* error = dlerror();
        // The reason is copied before the fallback, whose own dl calls would replace the loader's
        // message.
        const std::string reason = error ? error : "unknown error";
        if (library.find('/') == std::string::npos) m_library = OpenFromProgramSearchPath(library);
        if (m_library == nullptr)
            throw HostError(QXP_E_IMPLEMENTATION_MISSING, "cannot load the driver library '" + library + "': " + reason);
    }
    // The destructor does not run for a constructor that throws, so the library is unloaded here
    // when an entry point is absent or the list cannot be created.
    try {
        Resolve(m_library, "DriverEnum", m_entry.DriverEnum);
        Resolve(m_library, "DriverEnumClose", m_entry.DriverEnumClose);
        Resolve(m_library, "DriverInit", m_entry.DriverInit);
        Resolve(m_library, "DriverClose", m_entry.DriverClose);
        Resolve(m_library, "DriverGetParam", m_entry.DriverGetParam);
        Resolve(m_library, "DriverSetParam", m_entry.DriverSetParam);
        CreateDeviceList();
    } catch (...) {
        dlclose(m_library);
        throw;
    }
}

DriverHost::~DriverHost()
{
    // Closes the newest driver first. The result is ignored and the handle dropped either way, so
    // a refusal cannot keep the loop running.
    while (!m_openDrivers.empty()) {
        m_entry.DriverClose(m_openDrivers.back());
        m_openDrivers.pop_back();
    }
    m_entry.DriverEnumClose();
    DeleteDeviceList();
    // Unloading comes last because the entry points called above lie in the library.
    dlclose(m_library);
}

void DriverHost::CreateDeviceList()
{
    QxValRecord root{};
    // Each step runs only if the one before succeeded, so r holds the first failure for the
    // exception below.
    int r = PropLibGetComponentParam(QXP_ROOT_HANDLE, QXP_SEL_LIST_ID, nullptr, 0, &root, kOne);
    int id = QXP_INVALID_HANDLE;
    if (r == QXP_OK) r = PropLibCreateList(&id, m_deviceListName.c_str(), 0, QXP_FLAG_READ | QXP_FLAG_WRITE, kOne);
    int position = QXP_POS_APPEND;
    if (r == QXP_OK) {
        r = PropLibInsertList(root.v.i, id, &position, kOne);
        // A list that was created but not inserted hangs nowhere in the tree, so it is deleted
        // here.
        if (r != QXP_OK) PropLibDeleteList(id, kOne);
    }
    if (r != QXP_OK) throw HostError(r, ResultText("creating the host device list", m_deviceListName, r));
    // The insertion replaces the append marker in position with the handle of the list in the
    // tree. That differs from id, which names the list itself and is what deletion needs.
    m_hDeviceList = position;
}

void DriverHost::DeleteDeviceList()
{
    QxValRecord id{};
    if (PropLibGetComponentParam(m_hDeviceList, QXP_SEL_LIST_ID, nullptr, 0, &id, kOne) == QXP_OK)
        PropLibDeleteList(id.v.i, kOne);
    m_hDeviceList = QXP_INVALID_HANDLE;
}

int DriverHost::Enumerate()
{
    return m_entry.DriverEnum(m_hDeviceList);
}

std::vector<Component> DriverHost::Devices() const
{
    std::vector<Component> devices;
    // Entries that are not lists are skipped, since a device is published as a list.
    for (const Entry& e : DeviceList().Entries())
        if (e.type == QXP_CT_LIST) devices.push_back(e.component);
    return devices;
}

Component DriverHost::Device(const std::string& serial) const
{
    for (const Component& device : Devices())
        if (device.Name() == serial) return device;
    throw HostError(QXP_E_COMPONENT_NOT_FOUND, "no device '" + serial + "' is published");
}

Component DriverHost::Open(const Component& device)
{
    int hDriverData = QXP_INVALID_HANDLE;
    const int r = m_entry.DriverInit(device.Handle(), &hDriverData);
    // Name() throws for a component that is gone, which would hide the driver's code, so existence
    // is tested first.
    if (r != 0) throw HostError(r, ResultText("DriverInit", device.Exists() ? device.Name() : "?", r));
    m_openDrivers.push_back(hDriverData);
    return Component(hDriverData);
}

void DriverHost::Close(const Component& driverData)
{
    const int r = m_entry.DriverClose(driverData.Handle());
    // After a refusal the handle stays in m_openDrivers, and the destructor tries to close it
    // again.
    if (r != 0) throw HostError(r, ResultText("DriverClose", "driver " + std::to_string(driverData.Handle()), r));
    m_openDrivers.erase(std::remove(m_openDrivers.begin(), m_openDrivers.end(), driverData.Handle()),
                        m_openDrivers.end());
}

int DriverHost::CloseEnumeration()
{
    const int r = m_entry.DriverEnumClose();
    if (r == 0) {
        // The new list may have another handle, so callers must fetch DeviceList() again after a
        // successful close.
        DeleteDeviceList();
        CreateDeviceList();
    }
    return r;
}

}  // namespace qxhost
