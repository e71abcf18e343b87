// Decoding of plain PNG images: 8 bits a channel with alpha, not interlaced, nothing but the
// image header, the pixel data and the end, every checksum right. Every image the program ships
// is of this kind. The pixel data is inflated in one call by libdeflate, several times faster
// than zlib's streaming inflate inside the general decoder, and unfiltered straight into the
// pixel order asked for. Anything else (other pixel formats, ancillary chunks, a damaged file)
// is declined and left to the general decoder, so what is accepted, and the pixels it gives,
// stay the general decoder's.
#include <SDL.h>
#include <libdeflate.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <memory>
#include <new>

#include "platform/platform_sdl.h"

namespace {

uint32_t bigEndian(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool chunkIs(const unsigned char* chunk, const char* type) {
    return std::memcmp(chunk + 4, type, 4) == 0;
}

// The chunk's stored checksum covers its type and data.
bool checksumRight(const unsigned char* chunk, uint32_t length) {
    return libdeflate_crc32(0, chunk + 4, size_t(length) + 4) == bigEndian(chunk + 8 + length);
}

uint32_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Four bytes added (or halved) at once, each on its own, without carries between them.
uint32_t addBytes(uint32_t x, uint32_t y) {
    return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
uint32_t averageBytes(uint32_t x, uint32_t y) { return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1); }

// Undoes a row's filter in place; `previous` is the row above, unfiltered (zeros for the first).
// Four bytes a pixel, so the pixel to the left is one 32-bit word, kept in a register.
bool unfilterRow(unsigned char filter, unsigned char* row, const unsigned char* previous,
                 size_t length) {
    switch (filter) {
    case 0: return true;
    case 1: {
        uint32_t left = 0;
        for (size_t x = 0; x < length; x += 4)
            store32(row + x, left = addBytes(load32(row + x), left));
        return true;
    }
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + previous[i]);
        return true;
    case 3: {
        uint32_t left = 0;
        for (size_t x = 0; x < length; x += 4)
            store32(row + x,
                    left = addBytes(load32(row + x), averageBytes(left, load32(previous + x))));
        return true;
    }
    case 4: {
#ifdef __SSE2__
        // A pixel's four bytes as 16-bit lanes, all four predicted at once.
        const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
        __m128i left = zero, upperLeft = zero;
        for (size_t x = 0; x < length; x += 4) {
            const __m128i above =
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(previous + x))), zero);
            const __m128i own = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(row + x))), zero);
            __m128i pa = _mm_sub_epi16(above, upperLeft), pb = _mm_sub_epi16(left, upperLeft);
            __m128i pc = _mm_add_epi16(pa, pb);
            pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
            pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
            pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
            const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
            const __m128i takeLeft = _mm_cmpeq_epi16(smallest, pa),
                          takeAbove = _mm_cmpeq_epi16(smallest, pb);
            const __m128i otherwise = _mm_or_si128(_mm_and_si128(takeAbove, above),
                                                   _mm_andnot_si128(takeAbove, upperLeft));
            const __m128i predicted =
                _mm_or_si128(_mm_and_si128(takeLeft, left), _mm_andnot_si128(takeLeft, otherwise));
            left = _mm_and_si128(_mm_add_epi16(own, predicted), low);
            upperLeft = above;
            store32(row + x, uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(left, left))));
        }
#else
        int left[4] = {0, 0, 0, 0}, upperLeft[4] = {0, 0, 0, 0};
        for (size_t x = 0; x < length; x += 4)
            for (int k = 0; k < 4; ++k) {
                const int a = left[k], b = previous[x + k], c = upperLeft[k];
                const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
                const int pc = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[x + k] = static_cast<unsigned char>(left[k] = (row[x + k] + predicted) & 0xFF);
                upperLeft[k] = b;
            }
#endif
        return true;
    }
    default: return false;  // the general decoder refuses unknown filters too
    }
}

}  // namespace

SDL_Surface* decodePlainPng(const unsigned char* bytes, size_t size, uint32_t format) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_RGBA32) return nullptr;
    if (!bytes || size < 8 + 25 || std::memcmp(bytes, signature, 8) != 0) return nullptr;
    const unsigned char* header = bytes + 8;
    if (bigEndian(header) != 13 || !chunkIs(header, "IHDR") || !checksumRight(header, 13))
        return nullptr;
    const uint32_t width = bigEndian(header + 8), height = bigEndian(header + 12);
    // 8-bit RGBA, deflate, adaptive filters, not interlaced.
    if (header[16] != 8 || header[17] != 6 || header[18] != 0 || header[19] != 0 || header[20] != 0)
        return nullptr;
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
    if ((stream[0] & 0x0F) != 8 || window > 7 ||
        (window < 7 && rawSize > (size_t(1) << (window + 8))))
        return nullptr;

    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[rawSize]);
    if (!raw) return nullptr;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return nullptr;
    size_t consumed = 0, produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater, stream, dataBytes, raw.get(), rawSize, &consumed, &produced);
    libdeflate_free_decompressor(inflater);
    // Exactly the rows the header claims, and nothing after the stream.
    if (result != LIBDEFLATE_SUCCESS || produced != rawSize || consumed != dataBytes)
        return nullptr;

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
        unsigned char* out =
            static_cast<unsigned char*>(image->pixels) + size_t(y) * size_t(image->pitch);
        if (format == SDL_PIXELFORMAT_RGBA32) {
            std::memcpy(out, row + 1, rowBytes);  // the PNG's own byte order
            continue;
        }
        const unsigned char* rgba = row + 1;
        for (uint32_t x = 0; x < width; ++x, rgba += 4) {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
            const uint32_t v = load32(rgba);  // A B G R from the top byte down: swap R and B
            store32(out + 4 * x, (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16));
#else
            store32(out + 4 * x, uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 |
                                     uint32_t(rgba[1]) << 8 | rgba[2]);
#endif
        }
    }
    return image;
}
