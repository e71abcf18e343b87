// Textures and images. A texture holds its decoded image (ARGB8888) in the library and is
// uploaded to each render target that draws it. Images come from files (a .vnt or a bare
// image) or from memory (a .vnt, whose header gives the length); every size is checked before
// anything is decoded, so bad input fails the load instead of crashing or eating memory.
#include <SDL_image.h>
#include <zlib.h>

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>  // after engine/windows/prelude.h, which keeps its macros out of the way
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/internal.h"

#ifdef VANTOR_HAS_PLATFORM
#include "platform/platform_sdl.h"
#endif

namespace vantor {

// Limits on what a load accepts.
static const uint32_t maxImageSide = 8192;     // pixels per side
static const uint32_t maxPayload = 64u << 20;  // bytes of encoded image
// Decoded images held by all textures together (4 bytes a pixel): two of the largest images.
static const uint64_t defaultTextureBudget = uint64_t(512) << 20;
static uint64_t textureBudget = defaultTextureBudget;
// How much of a PNG's pixel data the general decoder's input is inflated to before it is used.
static const size_t checkedPngBytes = size_t(1) << 20;

static uint32_t readBigEndian(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
static uint32_t readLittleEndian(const unsigned char* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}
static uint32_t readLittleEndian16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }

// Records why a load failed (printf-style), for VtTextureLoadFailure; false for the caller to
// return. MinGW checks "printf" formats as the system's old printf; its own C99 one is what is
// called.
#ifdef __MINGW_PRINTF_FORMAT
static bool failLoad(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
#else
static bool failLoad(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
static bool failLoad(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    engine().loadFailure = text;
    return false;
}

// A load refused because its picture would take the decoded-texture budget past its end.
static bool failOverBudget(uint32_t width, uint32_t height) {
    return failLoad("its %u x %u pixels would pass the budget of decoded texture memory", width,
                    height);
}

static bool sizeAllowed(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= maxImageSide && height <= maxImageSide;
}

static uint64_t imageBytes(uint64_t width, uint64_t height) { return width * height * 4; }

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

// The bytes of inflated pixel data a PNG's header calls for: a filter byte and the packed
// pixels of each row, of the whole image or of each of the seven interlace passes.
static uint64_t pngRawBytes(const unsigned char* bytes) {
    const uint64_t width = readBigEndian(bytes + 16), height = readBigEndian(bytes + 20);
    const unsigned depth = bytes[24], colourType = bytes[25];
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const auto rows = [&](uint64_t w, uint64_t h) {
        return w && h ? h * (1 + (w * depth * channels + 7) / 8) : 0;
    };
    if (bytes[28] == 0) return rows(width, height);
    static const unsigned passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const unsigned* p : passes) {
        const uint64_t w = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const uint64_t h = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        total += rows(w, h);
    }
    return total;
}

// Deflate expands its input at most about 1032 times, so compressed data too short for the
// rows the header claims cannot decode; refusing it here spares the decoder reserving (and
// clearing) the whole picture first, up to 256 MB for a file of a few dozen bytes.
static bool pngDataCanFill(const unsigned char* bytes, uint64_t dataBytes) {
    return pngRawBytes(bytes) <= dataBytes * 1032 + 65536;
}

// The start of the pixel data inflates: the first checkedPngBytes of the rows (all of them for
// a smaller image) come out of the IDAT chunks without an error, and a stream that ends gave
// every row. The general decoder reserves the whole picture before it inflates anything, so data
// that is not deflate data at all would otherwise cost that much memory to find out.
static bool pngDataStarts(const unsigned char* bytes, size_t size) {
    const uint64_t raw = pngRawBytes(bytes);
    const size_t wanted = raw < checkedPngBytes ? size_t(raw) : checkedPngBytes;
    std::vector<unsigned char> out(wanted + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int result = Z_OK;
    for (size_t at = 8; size - at >= 12 && result == Z_OK && z.avail_out > 0;) {
        const uint32_t length = readBigEndian(bytes + at);
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) break;
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0 && length > 0) {
            z.next_in = const_cast<unsigned char*>(bytes + at + 8);
            z.avail_in = uInt(length);
            while (result == Z_OK && z.avail_in > 0 && z.avail_out > 0)
                result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_BUF_ERROR) result = Z_OK;  // wants more input: the next chunk
        }
        at += 12 + size_t(length);
    }
    const size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (result != Z_OK && result != Z_STREAM_END) return false;
    return produced >= wanted && (result != Z_STREAM_END || produced >= raw);
}

// A BMP the decoder can fill: a header it knows, uncompressed or bit-field pixels of a depth it
// reads, and every row inside the file. The decoder reserves and clears the picture before it
// reads a row, so a 54-byte header claiming 8192 x 8192 would otherwise cost 256 MB. Run-length
// pixels are refused: a few bytes of them may claim any size.
static bool bmpFits(const unsigned char* bytes, size_t size, uint32_t& width, uint32_t& height) {
    if (size < 26) return false;
    const uint32_t dataAt = readLittleEndian(bytes + 10), headerSize = readLittleEndian(bytes + 14);
    int64_t w = 0, h = 0;
    uint32_t depth = 0, compression = 0;
    if (headerSize == 12) {
        w = readLittleEndian16(bytes + 18);
        h = int16_t(readLittleEndian16(bytes + 20));
        depth = readLittleEndian16(bytes + 24);
    } else if (headerSize >= 40 && headerSize <= 124 && size >= 14 + 40) {
        w = int32_t(readLittleEndian(bytes + 18));
        h = int32_t(readLittleEndian(bytes + 22));
        depth = readLittleEndian16(bytes + 28);
        compression = readLittleEndian(bytes + 30);
    } else {
        return false;
    }
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || !sizeAllowed(uint32_t(w), uint32_t(h))) return false;
    const bool plain = compression == 0 && (depth == 1 || depth == 4 || depth == 8 || depth == 16 ||
                                            depth == 24 || depth == 32);
    const bool fields = compression == 3 && (depth == 16 || depth == 32);
    if (!plain && !fields) return false;
    const uint64_t rows = uint64_t(h) * ((uint64_t(w) * depth + 31) / 32 * 4);
    if (dataAt < 14 + headerSize || dataAt > size || size - dataAt < rows) return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

SDL_Surface* decodeImage(const unsigned char* bytes, size_t size, uint64_t room) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!bytes || size == 0) return failLoad("empty"), nullptr;
    if (size > maxPayload) return failLoad("larger than 64 MiB"), nullptr;
    // What the header claims is checked, against the limits and the room left, and the start of
    // the pixel data with it, before any decoder reserves a pixel. Only PNG and BMP go on to a
    // decoder, so no other format SDL_image reads is ever tried.
    const char* type = nullptr;
    if (size >= 33 && std::memcmp(bytes, pngSignature, 8) == 0 &&
        std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        const uint32_t width = readBigEndian(bytes + 16), height = readBigEndian(bytes + 20);
        if (!sizeAllowed(width, height))
            return failLoad("claims %u x %u pixels (at most %u a side)", width, height,
                            maxImageSide),
                   nullptr;
        if (imageBytes(width, height) > room) return failOverBudget(width, height), nullptr;
        uint64_t dataBytes = 0;
        if (!pngChunksInside(bytes, size, dataBytes))
            return failLoad("damaged or cut short: its PNG chunks run past its end"), nullptr;
        if (!pngDataCanFill(bytes, dataBytes))
            return failLoad("too little image data for %u x %u pixels", width, height), nullptr;
#ifdef VANTOR_HAS_PLATFORM
        // Plain images, all the program ships, are decoded fast; SDL_image below takes the rest.
        if (SDL_Surface* plain = decodePlainPng(bytes, size, SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetSurfaceBlendMode(plain, SDL_BLENDMODE_NONE);
            return plain;
        }
#endif
        if (!pngDataStarts(bytes, size))
            return failLoad("its PNG data is damaged: the pixel data does not inflate"), nullptr;
        type = "PNG";
    } else if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        uint32_t width = 0, height = 0;
        if (!bmpFits(bytes, size, width, height))
            return failLoad(
                       "a BMP that cannot be read: its header, its kind of pixels or rows past its "
                       "end"),
                   nullptr;
        if (imageBytes(width, height) > room) return failOverBudget(width, height), nullptr;
        type = "BMP";
    } else {
        return failLoad("not a PNG or BMP image"), nullptr;
    }
    Engine& e = engine();
#ifdef VANTOR_HAS_PLATFORM
    e.imageReady = true;  // SDL_image is loaded when first needed
#else
    if (!e.imageReady) {
        IMG_Init(IMG_INIT_PNG);
        e.imageReady = true;
    }
#endif
    SDL_RWops* stream = SDL_RWFromConstMem(bytes, int(size));
    if (!stream) return failLoad("%s", SDL_GetError()), nullptr;
    SDL_ClearError();
#ifdef VANTOR_HAS_PLATFORM
    SDL_Surface* decoded = imageLoadTyped(stream, 1, type);
#else
    SDL_Surface* decoded = IMG_LoadTyped_RW(stream, 1, type);
#endif
    if (!decoded) {
        const char* why = SDL_GetError();
        return failLoad("its %s data is damaged%s%s%s", type, *why ? " (" : "", why,
                        *why ? ")" : ""),
               nullptr;
    }
    SDL_Surface* image = nullptr;
    if (!sizeAllowed(uint32_t(decoded->w), uint32_t(decoded->h)))
        failLoad("decodes to %d x %d pixels (at most %u a side)", decoded->w, decoded->h,
                 maxImageSide);
    else if (imageBytes(decoded->w, decoded->h) > room)
        failOverBudget(uint32_t(decoded->w), uint32_t(decoded->h));
    else if (!(image = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0)))
        failLoad("no memory for its %d x %d pixels", decoded->w, decoded->h);
    SDL_FreeSurface(decoded);
    if (image) SDL_SetSurfaceBlendMode(image, SDL_BLENDMODE_NONE);
    return image;
}

// The bytes of decoded image a load into this texture may take: the budget less what the other
// textures hold (the texture's own image is replaced, so it does not count).
static uint64_t roomFor(const Texture& texture) {
    uint64_t held = 0;
    for (const auto& entry : engine().textures)
        if (entry.second.image && &entry.second != &texture)
            held += imageBytes(entry.second.image->w, entry.second.image->h);
    return held < textureBudget ? textureBudget - held : 0;
}

uint64_t setTextureBudget(uint64_t bytes) {
    const uint64_t old = textureBudget;
    textureBudget = bytes ? bytes : defaultTextureBudget;
    return old;
}

// ---- paths ----------------------------------------------------------------------------------

static bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

static std::string programDirectory() {
    char buffer[4096];
#ifdef _WIN32
    DWORD length = GetModuleFileNameA(NULL, buffer, sizeof buffer);  // the program, not this DLL
    if (length == 0 || length >= sizeof buffer) return std::string();
    std::string path(buffer, size_t(length));
    for (char& c : path)
        if (c == '\\') c = '/';
#else
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string();
    std::string path(buffer, size_t(length));
#endif
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string resolvePathFrom(const char* path, const std::string& directory) {
    if (!path || !*path) return std::string();
    std::string relative(path);
    for (char& c : relative)
        if (c == '\\') c = '/';
    if (relative[0] == '/') return isFile(relative) ? relative : std::string();
    std::vector<std::string> candidates;
    const std::string installed =
        directory.empty() ? std::string() : directory + "/../share/cartograph/";
    // A program run from an installation (its data folder is there) reads its installed data
    // first: a launcher starts it in $HOME, whose stray Resources/ must not feed the decoders. A
    // program run from its build tree reads the working directory first.
    if (!installed.empty() && isDirectory(installed))
        candidates = {installed + relative, relative, directory + "/" + relative};
    else if (!directory.empty())
        candidates = {relative, directory + "/" + relative, installed + relative};
    else
        candidates = {relative};
    for (const std::string& candidate : candidates)
        if (isFile(candidate)) return candidate;
    return std::string();
}

std::string resolvePath(const char* path) { return resolvePathFrom(path, programDirectory()); }

// Reads a whole file of at most limit bytes; false (with the reason noted) when it cannot be
// read or is larger.
static bool readFile(const std::string& path, size_t limit, std::vector<unsigned char>& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return failLoad("%s", std::strerror(errno));
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (!ok) failLoad("cannot be read: %s", std::strerror(errno));
    if (ok && size_t(size) > limit) ok = failLoad("larger than %u MiB", unsigned(limit >> 20));
    if (ok) {
        out.resize(size_t(size));
        ok = size == 0 || std::fread(out.data(), 1, out.size(), file) == out.size();
        if (!ok)
            failLoad("cannot be read: %s",
                     std::ferror(file) ? std::strerror(errno) : "it changed while read");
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
        const uint32_t* row = reinterpret_cast<const uint32_t*>(
            static_cast<const unsigned char*>(image->pixels) + y * image->pitch);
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
    if (!texture) return failLoad("no such texture");
    std::string found = resolvePath(path);
    if (found.empty())
        return failLoad("no such file in the working directory or the program's folders");
    std::vector<unsigned char> bytes;
    SDL_Surface* image = nullptr;
    if (readFile(found, maxPayload + 8, bytes)) {
        const unsigned char* payload = bytes.data();
        size_t size = bytes.size();
        uint32_t length = 0;
        if (size >= 4 && std::memcmp(payload, "VNT1", 4) == 0) {
            if (size >= 8) length = readLittleEndian(payload + 4);
            if (size < 8)
                failLoad("cut short: its .vnt header needs 8 bytes");
            else if (length == 0)
                failLoad("its .vnt header gives no image");
            else if (length > maxPayload)
                failLoad("its .vnt header claims %u bytes (at most 64 MiB)", length);
            else if (length > size - 8)
                failLoad("cut short: its .vnt header claims %u bytes, %u follow", length,
                         unsigned(size - 8));
            else
                image = decodeImage(payload + 8, length, roomFor(*texture));
        } else {
            image = decodeImage(payload, size, roomFor(*texture));
        }
    }
    if (!image) {
        // The file read, when the lookup found it somewhere else than the path names.
        if (found != path) engine().loadFailure += " (read from " + found + ")";
        return false;
    }
    replaceImage(handle.id, *texture, image);
    engine().loadFailure.clear();
    return true;
}

bool VtTextureLoadFromMemory(EngineHandle handle, const void* data, int32_t flags) {
    if (logging())
        logCall("VtTextureLoadFromMemory",
                {double(handle.id), double(data != nullptr), double(flags)});
    breakCapture();
    Texture* texture = textureOf(idOf(handle));
    if (!texture) return failLoad("no such texture");
    if (!data) return failLoad("no image given");
    // Only the header says how long the image is: it must be a .vnt with a sane length.
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (std::memcmp(bytes, "VNT1", 4) != 0) return failLoad("not a .vnt image");
    uint32_t length = readLittleEndian(bytes + 4);
    if (length == 0) return failLoad("its .vnt header gives no image");
    if (length > maxPayload)
        return failLoad("its .vnt header claims %u bytes (at most 64 MiB)", length);
    SDL_Surface* image = decodeImage(bytes + 8, length, roomFor(*texture));
    if (!image) return false;
    replaceImage(handle.id, *texture, image);
    engine().loadFailure.clear();
    return true;
}

const char* VtTextureLoadFailure(void) { return engine().loadFailure.c_str(); }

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
    texture->version = nextVersion();  // what was drawn with the old filter is out of date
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

// The whole call, out of line: logged, or while a drawing cache is being filled.
[[gnu::noinline]] static void textureActivateCall(EngineHandle handle) {
    if (logging()) logCall("VtTextureActivate", {double(handle.id)});
    if (engine().capture.on) noteTextureRead(handle.id);
    if (textureOf(idOf(handle))) engine().activeTexture = handle.id;
}

// Twice for every widget drawn: the common call (not logged, no cache being filled) in line.
void VtTextureActivate(EngineHandle handle) {
    Engine* e = enginePointer;
    if (!e || e->logOn || e->capture.on) return textureActivateCall(handle);
    if (textureOf(idOf(handle))) e->activeTexture = handle.id;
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
