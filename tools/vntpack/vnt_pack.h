// Packs a PNG into the engine's .vnt image format: the magic "VNT1", the PNG's length as a
// 4-byte little-endian number, then the PNG bytes unchanged. Shared by vntpack and make_logo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Checks that bytes are a PNG the engine accepts (signature, IHDR, 1 to 8192 pixels a side);
// returns an empty string when they are, else the reason.
inline std::string checkPng(const std::vector<unsigned char>& bytes) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() < 33 || std::memcmp(bytes.data(), signature, 8) != 0) return "not a PNG image";
    if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return "PNG without a header chunk";
    auto be = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
               uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
    };
    uint32_t width = be(16), height = be(20);
    if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return "image size outside 1..8192 pixels";
    return std::string();
}

// Reads a whole file; false when it cannot be read.
inline bool readWhole(const std::string& path, std::vector<unsigned char>& out) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    unsigned char block[65536];
    size_t n;
    out.clear();
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        out.insert(out.end(), block, block + n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// Writes png as a .vnt file at path; on failure sets reason and returns false.
inline bool writeVntFile(const std::vector<unsigned char>& png, const std::string& path,
                         std::string& reason) {
    reason = checkPng(png);
    if (!reason.empty()) return false;
    uint32_t length = uint32_t(png.size());
    const unsigned char header[8] = {'V',
                                     'N',
                                     'T',
                                     '1',
                                     (unsigned char)(length & 0xff),
                                     (unsigned char)((length >> 8) & 0xff),
                                     (unsigned char)((length >> 16) & 0xff),
                                     (unsigned char)((length >> 24) & 0xff)};
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        reason = "cannot open for writing";
        return false;
    }
    bool ok = std::fwrite(header, 1, 8, out) == 8 &&
              std::fwrite(png.data(), 1, png.size(), out) == png.size();
    if (std::fclose(out) != 0 || !ok) {
        reason = "cannot write";
        return false;
    }
    return true;
}
