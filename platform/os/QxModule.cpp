// Loading shared libraries by module name and reading the version note their builds embed.
#include "platform/os/QxModule.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>
#include <vector>

namespace qxos {
namespace {

// Module::Load turns a module name into candidate file names, tries them through the dynamic
// loader and keeps the handle in a shared pointer. FileName and GetVersion then ask the loader for
// the link map behind that handle. The version comes from the note segments already mapped in
// memory, not from the file: dl_iterate_phdr leads to the object with the same base and name, and
// its notes are scanned for this owner string.
const char kNoteOwner[] = "Vantikor";

// The order is the order of trial: "qxPropHandling.dll" gives "libqxPropHandling.so", then
// "qxPropHandling.so".
std::vector<std::string> CandidateNames(std::string name) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    if (name.find('/') != std::string::npos)
        return {name, name + ".so"};
    if (name.find(".so") != std::string::npos)
        return {name, "lib" + name};
    return {"lib" + name + ".so", name + ".so"};
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ExecutablePath() {
    char buffer[4096];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

void* OpenByName(const std::string& name) {
    std::vector<std::string> candidates = CandidateNames(name);
    // RTLD_NOLOAD finds what the process has loaded already, so a loaded library under a later
    // candidate wins over loading another file under an earlier one. The handle it returns counts
    // as a reference and needs its own dlclose.
    for (const std::string& candidate : candidates)
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD))
            return handle;
    for (const std::string& candidate : candidates)
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW))
            return handle;
    // A path says where the file is, so the folder search below applies to plain names.
    if (candidates.front().find('/') != std::string::npos)
        return nullptr;
    for (const std::string& folder : {FolderOf(GetModuleFileNameOf(reinterpret_cast<const void*>(&OpenByName))),
                                      FolderOf(ExecutablePath())}) {
        if (folder.empty())
            continue;
        for (const std::string& candidate : candidates)
            if (void* handle = ::dlopen((folder + "/" + candidate).c_str(), RTLD_NOW))
                return handle;
    }
    return nullptr;
}

// Carries the identity of the wanted object into the dl_iterate_phdr callback and the result out.
// The name points into the link map, so the module must stay loaded during the search.
struct NoteSearch {
    ElfW(Addr) base;
    const char* name;
    ModuleVersion version;
    bool found;
};

// Works for powers of two: AlignUp(9, 4) is 12 & ~3 = 12.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

bool ReadVersionNote(const uint8_t* notes, size_t size, size_t alignment, ModuleVersion& version) {
    size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + offset, sizeof header);
        size_t nameOffset = offset + sizeof header;
        size_t descOffset = nameOffset + AlignUp(header.n_namesz, alignment);
        size_t next = descOffset + AlignUp(header.n_descsz, alignment);
        // The whole note, padding included, must lie in the segment, and each step must move
        // forward. With alignment 4, a version note takes 12 + 12 + 16 = 40 bytes.
        if (next > size || next <= offset)
            return false;
        // The owner size is 9 because ELF note names count their terminating zero. Comparing sizes
        // first keeps memcmp inside the name.
        if (header.n_type == kVersionNoteType && header.n_namesz == sizeof kNoteOwner &&
            std::memcmp(notes + nameOffset, kNoteOwner, sizeof kNoteOwner) == 0 && header.n_descsz >= 16) {
            int32_t fields[4];
            std::memcpy(fields, notes + descOffset, sizeof fields);
            version = {fields[0], fields[1], fields[2], fields[3]};
            return true;
        }
        offset = next;
    }
    return false;
}

int VisitObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<NoteSearch*>(data);
    if (info->dlpi_addr != search->base || std::strcmp(info->dlpi_name ? info->dlpi_name : "", search->name) != 0)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* notes = reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr);
        size_t alignment = segment.p_align >= 8 ? 8 : 4;
        if (ReadVersionNote(notes, segment.p_memsz, alignment, search->version)) {
            search->found = true;
            break;
        }
    }
    // A non-zero result ends the iteration; the wanted object has been seen, with or without a
    // version.
    return 1;
}

} // namespace

Module Module::Load(std::string_view name, uint32_t* status) {
    Module module;
    if (void* handle = name.empty() ? nullptr : OpenByName(std::string(name)))
        module.handle_ = std::shared_ptr<void>(handle, [](void* h) { ::dlclose(h); });
    if (status != nullptr)
        *status = module.IsLoaded() ? kErrorSuccess : kErrorFileNotFound;
    return module;
}

std::string Module::FileName() const {
    link_map* map = nullptr;
    if (!handle_ || ::dlinfo(handle_.get(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return {};
    // The loader leaves the name of the main program empty in its link map.
    if (map->l_name == nullptr || *map->l_name == '\0')
        return ExecutablePath();
    return map->l_name;
}

bool Module::GetVersion(ModuleVersion& version) const {
    version = {};
    link_map* map = nullptr;
    if (!handle_ || ::dlinfo(handle_.get(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return false;
    NoteSearch search{map->l_addr, map->l_name ? map->l_name : "", {}, false};
    ::dl_iterate_phdr(VisitObject, &search);
    if (search.found)
        version = search.version;
    return search.found;
}

std::string GetModuleFileNameOf(const void* address) {
    Dl_info info{};
    // Unlike most calls here, dladdr reports failure with 0.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

} // namespace qxos
