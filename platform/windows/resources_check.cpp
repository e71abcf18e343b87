// A check of the Windows folder's resources, run under Wine by the e2e tests: the logo is
// resource type 1024, name 1 of the module "Vantor Core.dll", found the way the program finds it
// (GetModuleHandleA, FindResourceA, LoadResource, SizeofResource, LockResource) and byte for byte
// the engine's logo file; cartograph.exe carries icon 1, version information and an asInvoker
// manifest.
//   resources_check.exe FOLDER LOGO_FILE      exit status 0 when all hold; each finding printed
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    std::printf("%s  %s\n", condition ? "ok  " : "FAIL", what);
    if (!condition) ++failures;
}

std::vector<char> readFile(const char* path) {
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

std::string resourceText(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: resources_check FOLDER LOGO_FILE\n");
        return 2;
    }
    std::string folder = argv[1];
    std::string library = folder + "\\Vantor Core.dll";
    HMODULE engine = LoadLibraryExA(library.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    check(engine != NULL, "\"Vantor Core.dll\" loads");
    HMODULE named = GetModuleHandleA("Vantor Core.dll");
    check(named != NULL && named == engine, "GetModuleHandleA(\"Vantor Core.dll\") names it");
    HRSRC found = FindResourceA(named, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1024));
    check(found != NULL, "it has a resource of type 1024, name 1");
    HGLOBAL logo = found ? LoadResource(named, found) : NULL;
    const void* bytes = logo ? LockResource(logo) : nullptr;
    DWORD size = found ? SizeofResource(named, found) : 0;
    std::vector<char> expected = readFile(argv[2]);
    check(bytes && size == expected.size() && !expected.empty() &&
              std::memcmp(bytes, expected.data(), size) == 0,
          "its bytes are the engine's logo file (a .vnt image)");

    std::string program = folder + "\\cartograph.exe";
    HMODULE exe = LoadLibraryExA(program.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    check(exe != NULL, "cartograph.exe opens as a module");
    check(FindResourceA(exe, MAKEINTRESOURCE(1), RT_GROUP_ICON) != NULL,
          "cartograph.exe has icon 1");
    check(FindResourceA(exe, MAKEINTRESOURCE(1), RT_VERSION) != NULL,
          "cartograph.exe has version information");
    std::string manifest = resourceText(exe, MAKEINTRESOURCE(1), RT_MANIFEST);
    check(manifest.find("level=\"asInvoker\"") != std::string::npos,
          "its manifest asks for asInvoker");
    return failures == 0 ? 0 : 1;
}
