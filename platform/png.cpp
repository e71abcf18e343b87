// Decoding of plain PNG images: 8 bits a channel with alpha, not interlaced, nothing but the
// image header, the pixel data and the end, every checksum right. Every image the program ships
// is of this kind. The pixel data is inflated in one call by libdeflate, several times faster
// than zlib's streaming inflate inside the general decoder, and unfiltered straight into the
// pixel order asked for. Anything else (other pixel formats, ancillary chunks, a damaged file)
// is declined and left to the general decoder, so what is accepted, and the pixels it gives,
// stay the general decoder's.
#include <SDL.h>
#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/platform_sdl.h"

namespace {

uint32_t bigEndian(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool chunkIs(const unsigned char* chunk, const char* type) { return std::memcmp(chunk + 4, type, 4) == 0; }

// The chunk's stored checksum covers its type and data.
bool checksumRight(const unsigned char* chunk, uint32_t length) {
    return libdeflate_crc32(0, chunk + 4, size_t(length) + 4) == bigEndian(chunk + 8 + length);
}

// Undoes a row's filter in place; `previous` is the row above, unfiltered (zeros for the first).
// Four bytes a pixel: the pixel to the left is kept in `left`, so each byte is read and written
// once.
bool unfilterRow(unsigned char filter, unsigned char* row, const unsigned char* previous, size_t length) {
    unsigned left[4] = {0, 0, 0, 0}, upperLeft[4] = {0, 0, 0, 0};
    switch (filter) {
    case 0: return true;
    case 1:
        for (size_t x = 0; x < length; x += 4)
            for (int k = 0; k < 4; ++k) row[x + k] = static_cast<unsigned char>(left[k] = (row[x + k] + left[k]) & 0xFF);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + previous[i]);
        return true;
    case 3:
        for (size_t x = 0; x < length; x += 4)
            for (int k = 0; k < 4; ++k)
                row[x + k] = static_cast<unsigned char>(left[k] = (row[x + k] + ((left[k] + previous[x + k]) >> 1)) & 0xFF);
        return true;
    case 4:
        for (size_t x = 0; x < length; x += 4)
            for (int k = 0; k < 4; ++k) {
                const int a = int(left[k]), b = previous[x + k], c = int(upperLeft[k]);
                const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[x + k] = static_cast<unsigned char>(left[k] = unsigned(row[x + k] + predicted) & 0xFF);
                upperLeft[k] = unsigned(b);
            }
        return true;
    default: return false;   // the general decoder refuses unknown filters too
    }
}

}  // namespace

SDL_Surface* decodePlainPng(const unsigned char* bytes, size_t size, uint32_t format) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_RGBA32) return nullptr;
    if (!bytes || size < 8 + 25 || std::memcmp(bytes, signature, 8) != 0) return nullptr;
    const unsigned char* header = bytes + 8;
    if (bigEndian(header) != 13 || !chunkIs(header, "IHDR") || !checksumRight(header, 13)) return nullptr;
    const uint32_t width = bigEndian(header + 8), height = bigEndian(header + 12);
    // 8-bit RGBA, deflate, adaptive filters, not interlaced.
    if (header[16] != 8 || header[17] != 6 || header[18] != 0 || header[19] != 0 || header[20] != 0) return nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192) return nullptr;

    // The pixel data: IDAT chunks, then IEND; any other chunk declines.
    const unsigned char* firstData = nullptr;
    size_t dataChunks = 0, dataBytes = 0;
    bool ended = false;
    for (size_t at = 8 + 25; size - at >= 12;) {
        const unsigned char* chunk = bytes + at;
        const uint32_t length = bigEndian(chunk);
        if (length > size - at - 12 || !checksumRight(chunk, length)) return nullptr;
        if (chunkIs(chunk, "IEND")) {
            ended = true;
            break;
        }
        if (!chunkIs(chunk, "IDAT")) return nullptr;
        if (!dataChunks) firstData = chunk + 8;
        ++dataChunks;
        dataBytes += length;
        at += 12 + size_t(length);
    }
    if (!ended || dataBytes < 2) return nullptr;

    // Several chunks are joined into one stream first.
    std::unique_ptr<unsigned char[]> joined;
    const unsigned char* stream = firstData;
    if (dataChunks > 1) {
        joined.reset(new (std::nothrow) unsigned char[dataBytes]);
        if (!joined) return nullptr;
        size_t filled = 0;
        for (const unsigned char* chunk = firstData - 8; filled < dataBytes;) {
            const uint32_t length = bigEndian(chunk);
            std::memcpy(joined.get() + filled, chunk + 8, length);
            filled += length;
            chunk += 12 + size_t(length);
        }
        stream = joined.get();
    }

    // The general decoder's inflate honours the window the stream declares; a stream reaching
    // further back than that fails there, so it is only taken here when it cannot.
    const size_t rowBytes = size_t(width) * 4, rawSize = (rowBytes + 1) * height;
    const unsigned window = stream[0] >> 4;
    if ((stream[0] & 0x0F) != 8 || window > 7 || (window < 7 && rawSize > (size_t(1) << (window + 8)))) return nullptr;

    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[rawSize]);
    if (!raw) return nullptr;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return nullptr;
    size_t consumed = 0, produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(inflater, stream, dataBytes, raw.get(), rawSize, &consumed, &produced);
    libdeflate_free_decompressor(inflater);
    // Exactly the rows the header claims, and nothing after the stream.
    if (result != LIBDEFLATE_SUCCESS || produced != rawSize || consumed != dataBytes) return nullptr;

    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, int(width), int(height), 32, format);
    if (!image) return nullptr;
    static const unsigned char zeros[4 * 8192] = {};
    const unsigned char* previous = zeros;
    for (uint32_t y = 0; y < height; ++y) {
        unsigned char* row = raw.get() + size_t(y) * (rowBytes + 1);
        if (!unfilterRow(row[0], row + 1, previous, rowBytes)) {
            SDL_FreeSurface(image);
            return nullptr;
        }
        previous = row + 1;
        unsigned char* out = static_cast<unsigned char*>(image->pixels) + size_t(y) * size_t(image->pitch);
        if (format == SDL_PIXELFORMAT_RGBA32) {
            std::memcpy(out, row + 1, rowBytes);   // the PNG's own byte order
            continue;
        }
        uint32_t* pixels = reinterpret_cast<uint32_t*>(out);
        const unsigned char* rgba = row + 1;
        for (uint32_t x = 0; x < width; ++x, rgba += 4)
            pixels[x] = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]);
    }
    return image;
}
