// Writes an SDL surface as a .vnt image file: the 4-byte magic "VNT1", the PNG payload's length
// as a 4-byte little-endian number, then the PNG itself. Shared by the resource tools.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Encodes `surface` as PNG and writes it with the .vnt header to `path`. On failure prints one
// line naming the file and the reason and returns false.
inline bool writeVnt(SDL_Surface* surface, const std::string& path) {
    const std::string temporary = path + ".png.tmp";
    if (IMG_SavePNG(surface, temporary.c_str()) != 0) {
        std::fprintf(stderr, "cannot encode %s: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    std::vector<unsigned char> png;
    if (FILE* in = std::fopen(temporary.c_str(), "rb")) {
        unsigned char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, in)) > 0)
            png.insert(png.end(), block, block + n);
        std::fclose(in);
    }
    std::remove(temporary.c_str());
    if (png.empty()) {
        std::fprintf(stderr, "cannot read back the PNG made for %s\n", path.c_str());
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(png.size());
    const unsigned char header[8] = {'V',
                                     'N',
                                     'T',
                                     '1',
                                     static_cast<unsigned char>(length & 0xff),
                                     static_cast<unsigned char>((length >> 8) & 0xff),
                                     static_cast<unsigned char>((length >> 16) & 0xff),
                                     static_cast<unsigned char>((length >> 24) & 0xff)};
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(header, 1, 8, out) == 8 &&
                    std::fwrite(png.data(), 1, png.size(), out) == png.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}
