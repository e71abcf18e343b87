// Textures and images. A texture holds its decoded image (ARGB8888) in the library and is
// uploaded to each render target that draws it. Images come from files (a .vnt or a bare
// image) or from memory (a .vnt, whose header gives the length); every size is checked before
// anything is decoded, so bad input fails the load instead of crashing or eating memory.
#include <SDL_image.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/internal.h"

#ifdef VANTOR_HAS_PLATFORM
#include "platform/platform_sdl.h"
#endif

namespace vantor {

// Limits on what a load accepts.
static const uint32_t maxImageSide = 8192;          // pixels per side
static const uint32_t maxPayload = 64u << 20;       // bytes of encoded image

static uint32_t readBigEndian(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
static uint32_t readLittleEndian(const unsigned char* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

static bool sizeAllowed(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= maxImageSide && height <= maxImageSide;
}

// Every chunk of a PNG lies inside its bytes, up to IEND. The decoder does not stop at the end
// of its input: a chunk claiming more bytes than there are is read on from stale buffers for
// as long as it claims (tens of seconds for a few hundred bytes).
// The compressed pixel data (the IDAT chunks) is counted on the way, for pngDataCanFill.
static bool pngChunksInside(const unsigned char* bytes, size_t size, uint64_t& dataBytes) {
    dataBytes = 0;
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = readBigEndian(bytes + at);
        if (length > size - at - 12) return false;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) dataBytes += length;
        at += 12 + size_t(length);
    }
    return false;
}

// Deflate expands its input at most about 1032 times, so compressed data too short for the
// rows the header claims cannot decode; refusing it here spares the decoder reserving (and
// clearing) the whole picture first, up to 256 MB for a file of a few dozen bytes.
static bool pngDataCanFill(const unsigned char* bytes, uint64_t dataBytes) {
    const uint64_t width = readBigEndian(bytes + 16), height = readBigEndian(bytes + 20);
    const unsigned depth = bytes[24], colourType = bytes[25];
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const uint64_t rowBytes = 1 + (width * depth * channels + 7) / 8;   // a filter byte and the row
    return height * rowBytes <= dataBytes * 1032 + 65536;
}

SDL_Surface* decodeImage(const unsigned char* bytes, size_t size) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!bytes || size == 0 || size > maxPayload) return nullptr;
    const char* type = nullptr;
    // Read the declared size from the header and refuse before the decoder allocates anything.
    if (size >= 33 && std::memcmp(bytes, pngSignature, 8) == 0 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        if (!sizeAllowed(readBigEndian(bytes + 16), readBigEndian(bytes + 20))) return nullptr;
        uint64_t dataBytes = 0;
        if (!pngChunksInside(bytes, size, dataBytes) || !pngDataCanFill(bytes, dataBytes)) return nullptr;
#ifdef VANTOR_HAS_PLATFORM
        // Plain images, all the program ships, are decoded fast; SDL_image below takes the rest.
        if (SDL_Surface* plain = decodePlainPng(bytes, size, SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetSurfaceBlendMode(plain, SDL_BLENDMODE_NONE);
            return plain;
        }
#endif
        type = "PNG";
    } else if (size >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
        int32_t width = int32_t(readLittleEndian(bytes + 18)), height = int32_t(readLittleEndian(bytes + 22));
        if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
        if (!sizeAllowed(uint32_t(width), uint32_t(height < 0 ? -height : height))) return nullptr;
        type = "BMP";
    } else {
        return nullptr;
    }
    Engine& e = engine();
#ifdef VANTOR_HAS_PLATFORM
    e.imageReady = true;   // SDL_image is loaded when first needed
#else
    if (!e.imageReady) {
        IMG_Init(IMG_INIT_PNG);
        e.imageReady = true;
    }
#endif
    SDL_RWops* stream = SDL_RWFromConstMem(bytes, int(size));
    if (!stream) return nullptr;
#ifdef VANTOR_HAS_PLATFORM
    SDL_Surface* decoded = imageLoadTyped(stream, 1, type);
#else
    SDL_Surface* decoded = IMG_LoadTyped_RW(stream, 1, type);
#endif
    if (!decoded) return nullptr;
    SDL_Surface* image = nullptr;
    if (sizeAllowed(uint32_t(decoded->w), uint32_t(decoded->h)))
        image = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);
    if (image) SDL_SetSurfaceBlendMode(image, SDL_BLENDMODE_NONE);
    return image;
}

// ---- paths ----------------------------------------------------------------------------------

static bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static std::string programDirectory() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string();
    std::string path(buffer, size_t(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string resolvePath(const char* path) {
    if (!path || !*path) return std::string();
    std::string relative(path);
    for (char& c : relative)
        if (c == '\\') c = '/';
    if (relative[0] == '/') return isFile(relative) ? relative : std::string();
    if (isFile(relative)) return relative;
    std::string directory = programDirectory();
    if (directory.empty()) return std::string();
    for (const char* base : {"/", "/../share/cartograph/"}) {
        std::string candidate = directory + base + relative;
        if (isFile(candidate)) return candidate;
    }
    return std::string();
}

// Reads a whole file of at most limit bytes; false when it cannot be read or is larger.
static bool readFile(const std::string& path, size_t limit, std::vector<unsigned char>& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size_t(size) <= limit && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(size));
        ok = size == 0 || std::fread(out.data(), 1, out.size(), file) == out.size();
    }
    std::fclose(file);
    return ok;
}

static uint32_t nextVersion() {
    static uint32_t version = 0;
    return ++version;
}

static void replaceImage(uint32_t id, Texture& texture, SDL_Surface* image) {
    destroyUploads(texture);
    if (texture.image) SDL_FreeSurface(texture.image);
    texture.image = image;
    texture.width = image->w;
    texture.height = image->h;
    texture.version = nextVersion();
    objectsChanged();
    texture.opaque = true;
    for (int y = 0; y < image->h && texture.opaque; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < image->w; ++x)
            if ((row[x] >> 24) != 0xFF) {
                texture.opaque = false;
                break;
            }
    }
    Engine& e = engine();
    e.activeTexture = id;
    e.lastLoaded = id;
}

}  // namespace vantor

using namespace vantor;

extern "C" {

bool VtTextureCreate(EngineHandle* handle) {
    if (logging()) logCall("VtTextureCreate", {});
    breakCapture();
    if (!handle) return false;
    Engine& e = engine();
    uint32_t id = e.nextId++;
    e.textures[id];
    *handle = handleFor(id);
    return true;
}

bool VtTextureLoad(EngineHandle handle, const char* path, int32_t flags) {
    if (logging()) logCall("VtTextureLoad", {double(handle.id), double(flags)}, path ? path : "");
    breakCapture();
    Texture* texture = textureOf(idOf(handle));
    if (!texture) return false;
    std::string found = resolvePath(path);
    std::vector<unsigned char> bytes;
    if (found.empty() || !readFile(found, maxPayload + 8, bytes)) return false;
    const unsigned char* payload = bytes.data();
    size_t size = bytes.size();
    if (size >= 4 && std::memcmp(payload, "VNT1", 4) == 0) {
        if (size < 8) return false;
        uint32_t length = readLittleEndian(payload + 4);
        if (length == 0 || length > maxPayload || length > size - 8) return false;
        payload += 8;
        size = length;
    }
    SDL_Surface* image = decodeImage(payload, size);
    if (!image) return false;
    replaceImage(handle.id, *texture, image);
    return true;
}

bool VtTextureLoadFromMemory(EngineHandle handle, const void* data, int32_t flags) {
    if (logging()) logCall("VtTextureLoadFromMemory", {double(handle.id), double(data != nullptr), double(flags)});
    breakCapture();
    Texture* texture = textureOf(idOf(handle));
    if (!texture || !data) return false;
    // Only the header says how long the image is: it must be a .vnt with a sane length.
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (std::memcmp(bytes, "VNT1", 4) != 0) return false;
    uint32_t length = readLittleEndian(bytes + 4);
    if (length == 0 || length > maxPayload) return false;
    SDL_Surface* image = decodeImage(bytes + 8, length);
    if (!image) return false;
    replaceImage(handle.id, *texture, image);
    return true;
}

void VtTextureParameter(int32_t id, float value) {
    Engine& e = engine();
    if (e.logOn) logCall("VtTextureParameter", {double(id), double(value)});
    breakCapture();
    Texture* texture = textureOf(e.activeTexture);
    int32_t filter = int32_t(value);
    if (!texture || float(filter) != value || (filter != 245 && filter != 246)) return;
    int32_t& setting = id == 240 ? texture->minFilter : texture->magFilter;
    if ((id != 240 && id != 241) || setting == filter) return;
    setting = filter;
    texture->version = nextVersion();   // what was drawn with the old filter is out of date
    objectsChanged();
}

const int32_t* VtTextureGet(EngineHandle handle, int32_t id) {
    static const int32_t zero = 0;
    if (logging()) logCall("VtTextureGet", {double(handle.id), double(id)});
    Texture* texture = textureOf(idOf(handle));
    if (!texture) return &zero;
    if (id == 261) return &texture->width;
    if (id == 262) return &texture->height;
    return &zero;
}

void VtTextureActivate(EngineHandle handle) {
    if (logging()) logCall("VtTextureActivate", {double(handle.id)});
    if (engine().capture.on) noteTextureRead(handle.id);
    if (textureOf(idOf(handle))) engine().activeTexture = handle.id;
}

void VtTextureUnactivate(void) {
    if (logging()) logCall("VtTextureUnactivate", {});
    engine().activeTexture = 0;
}

void VtTextureDestroy(EngineHandle handle) {
    if (logging()) logCall("VtTextureDestroy", {double(handle.id)});
    breakCapture();
    Engine& e = engine();
    uint32_t id = idOf(handle);
    Texture* texture = textureOf(id);
    if (!texture) return;
    destroyUploads(*texture);
    if (texture->image) SDL_FreeSurface(texture->image);
    e.textures.erase(id);
    e.forgetTextures();
    objectsChanged();
    if (e.activeTexture == id) e.activeTexture = 0;
    if (e.lastLoaded == id) e.lastLoaded = 0;
}

}  // extern "C"
