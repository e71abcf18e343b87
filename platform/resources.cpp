// Modules and their resources: a table of modules, each holding resources (type, name, bytes)
// put there at build time. The program is the module of GetModuleHandleA(NULL) and carries its
// icon as group icon 1; the engine library registers its own module's resources. Icons and
// the arrow cursor for window classes are made here.
#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/internal.h"

// The program's icon, embedded from platform/resources/icon.png.
extern const unsigned char cartographIcon[];
extern const unsigned int cartographIcon_size;

namespace {

const unsigned groupIconType = 14;  // RT_GROUP_ICON
const unsigned iconType = 3;        // RT_ICON

void addResource(PlatformModule& module, unsigned type, unsigned name, const void* bytes,
                 unsigned size) {
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    for (auto& existing : module.resources) {
        Resource& resource = existing->resource;
        if (resource.type != type || resource.name != name) continue;
        bool same = resource.bytes.size() == size &&
                    (size == 0 || std::equal(data, data + size, resource.bytes.begin()));
        if (!same) resource.bytes.assign(data, data + size);
        return;
    }
    auto record = std::make_unique<PlatformResource>();
    record->module = &module;
    record->resource.type = type;
    record->resource.name = name;
    if (size) record->resource.bytes.assign(data, data + size);
    module.resources.push_back(std::move(record));
}

// Win32 module names compare case-insensitively, and ".dll" may be left off.
bool sameModuleName(const std::string& name, const char* asked) {
    if (strcasecmp(name.c_str(), asked) == 0) return true;
    std::string withExtension = std::string(asked) + ".dll";
    return !strchr(asked, '.') && strcasecmp(name.c_str(), withExtension.c_str()) == 0;
}

PlatformModule* findModule(const char* name) {
    if (!name || !*name) return programModule();
    for (auto& module : platform().modules)
        if (!module->name.empty() && sameModuleName(module->name, name)) return module.get();
    return nullptr;
}

PlatformModule* validModule(HMODULE module) {
    if (!module) return programModule();
    for (auto& candidate : platform().modules)
        if (candidate.get() == module) return candidate.get();
    return nullptr;
}

PlatformResource* validResource(const void* handle) {
    if (!handle) return nullptr;
    for (auto& module : platform().modules)
        for (auto& resource : module->resources)
            if (resource.get() == handle) return resource.get();
    return nullptr;
}

// An integer identifier, or a "#123" text; other names are not used by the program.
bool identifierOf(LPCSTR name, unsigned& id) {
    if (!name) return false;
    if (IS_INTRESOURCE(name)) {
        id = unsigned(ULONG_PTR(name));
        return true;
    }
    if (name[0] != '#') return false;
    char* end = nullptr;
    unsigned long value = strtoul(name + 1, &end, 10);
    if (end == name + 1 || *end || value > 0xFFFF) return false;
    id = unsigned(value);
    return true;
}

PlatformResource* findResource(PlatformModule& module, unsigned type, unsigned name) {
    for (auto& resource : module.resources)
        if (resource->resource.type == type && resource->resource.name == name)
            return resource.get();
    return nullptr;
}

}  // namespace

PlatformModule* programModule() {
    Platform& p = platform();
    if (p.modules.empty()) {
        auto program = std::make_unique<PlatformModule>();
        addResource(*program, groupIconType, 1, cartographIcon, cartographIcon_size);
        p.modules.push_back(std::move(program));
    }
    return p.modules.front().get();
}

void registerModuleResource(const char* module, unsigned type, unsigned name, const void* bytes,
                            unsigned size) {
    if (!bytes && size) return;
    PlatformModule* record = findModule(module);
    if (!record) {
        auto made = std::make_unique<PlatformModule>();
        made->name = module;
        record = made.get();
        programModule();  // the program stays the first module
        platform().modules.push_back(std::move(made));
    }
    addResource(*record, type, name, bytes, size);
}

// ---- kernel32 ------------------------------------------------------------------------------

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) { return findModule(lpModuleName); }

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    PlatformModule* module = validModule(hModule);
    unsigned name = 0, type = 0;
    if (!module || !identifierOf(lpName, name) || !identifierOf(lpType, type)) return nullptr;
    return findResource(*module, type, name);
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    return validResource(hResInfo) ? static_cast<HGLOBAL>(hResInfo) : nullptr;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    PlatformResource* resource = validResource(hResInfo);
    return resource ? DWORD(resource->resource.bytes.size()) : 0;
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    static unsigned char empty = 0;
    PlatformResource* resource = validResource(hResData);
    if (!resource) return nullptr;
    return resource->resource.bytes.empty() ? &empty : resource->resource.bytes.data();
}

// The bytes belong to the module and stay; like Win32 this answers FALSE.
BOOL WINAPI FreeResource(HGLOBAL) {
    logCall("FreeResource() = 0");
    return FALSE;
}

// ---- Icons and cursors ---------------------------------------------------------------------

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    Platform& p = platform();
    unsigned name = 0;
    if (!identifierOf(lpIconName, name)) return nullptr;
    if (!hInstance) return name == 32512 ? &p.stockIcon : nullptr;  // IDI_APPLICATION
    PlatformModule* module = validModule(hInstance);
    if (!module) return nullptr;
    PlatformResource* resource = findResource(*module, groupIconType, name);
    if (!resource) resource = findResource(*module, iconType, name);
    if (!resource) return nullptr;
    for (auto& icon : p.icons)
        if (icon->from == resource) return icon.get();
    const std::vector<unsigned char>& bytes = resource->resource.bytes;
    // A plain PNG is decoded fast into the byte order the general decoder gives it.
    SDL_Surface* image = decodePlainPng(bytes.data(), bytes.size(), SDL_PIXELFORMAT_RGBA32);
    SDL_RWops* source = image ? nullptr : SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (source) image = imageLoadTyped(source, 1, nullptr);
    if (!image) return nullptr;
    p.icons.push_back(std::make_unique<PlatformIcon>(PlatformIcon{image, false, resource}));
    return p.icons.back().get();
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // SDL's default cursor is the arrow; no other cursor is offered.
    if (hInstance || lpCursorName != IDC_ARROW) return nullptr;
    return &platform().arrowCursor;
}
