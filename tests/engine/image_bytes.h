// Image files built byte by byte, for tests of what the decoders are given: big- and
// little-endian numbers, the PNG checksum, zlib streams of stored (uncompressed) blocks and PNGs
// of any header with any pixel data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

inline void putBigEndian(std::vector<unsigned char>& b, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<unsigned char>(v >> shift));
}

inline void putLittleEndian(std::vector<unsigned char>& b, uint32_t v, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline uint32_t crc32Of(const std::vector<unsigned char>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zlib stream holding the bytes in stored (uncompressed) blocks.
inline std::vector<unsigned char> storedZlib(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, data.size() - at);
        z.push_back(at + n == data.size() ? 1 : 0);
        putLittleEndian(z, uint32_t(n), 2);
        putLittleEndian(z, uint32_t(~n & 0xFFFF), 2);
        z.insert(z.end(), data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(z, b << 16 | a);
    return z;
}

// A PNG of the given header with `data` as its one IDAT chunk, checksums right.
inline std::vector<unsigned char> pngOf(uint32_t width, uint32_t height, unsigned depth,
                                        unsigned colourType, unsigned interlace,
                                        const std::vector<unsigned char>& data) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&png](const char* type, const std::vector<unsigned char>& body) {
        putBigEndian(png, uint32_t(body.size()));
        std::vector<unsigned char> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        png.insert(png.end(), typed.begin(), typed.end());
        putBigEndian(png, crc32Of(typed));
    };
    std::vector<unsigned char> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    for (unsigned byte : {depth, colourType, 0u, 0u, interlace})
        header.push_back(static_cast<unsigned char>(byte));
    chunk("IHDR", header);
    chunk("IDAT", data);
    chunk("IEND", {});
    return png;
}
