// The fast PNG decoder against SDL_image, the general decoder it stands in for: for every image
// the program ships and for made images using each row filter, several pixel-data chunks and
// small declared windows, the same pixels, size and pitch as SDL_image's (converted to ARGB8888
// the way the engine converts); and every PNG outside its plain kind, or damaged, declined.
// SDL_image loaded on first use decodes and writes as when linked.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform_sdl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened yields an empty vector instead of an error, so callers must check
// the size before they look at the bytes.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PNG stores its integers most significant byte first: 300 is appended as 0, 0, 1, 44.
void putBigEndian(Bytes& b, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<unsigned char>(v >> shift));
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length. `type` must point to at least four characters. Empty data still makes a chunk of 12
// bytes: length, type and checksum.
void addChunk(Bytes& png, const char* type, const Bytes& data) {
    putBigEndian(png, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    putBigEndian(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// A made PNG: its pixels, how each row is filtered, and how the file is put together.
struct Made {
    // Five rows let the default `y % 5` rule use each of the five filters once.
    int width = 7, height = 5;
    int filter = -1;  // every row this filter; -1: row y takes filter y % 5
    int colourType = 6, depth = 8, interlace = 0;
    int windowBits = 15;               // the window the zlib stream declares
    size_t chunkSize = 0;              // pixel data split into chunks this long; 0: one chunk
    const char* extraChunk = nullptr;  // an ancillary chunk before the pixel data
    bool extraRow = false;             // a row more than the header claims
    bool trailingData = false;         // bytes after the zlib stream inside the pixel data
    int firstFilterByte = -1;          // the first row's filter byte as written, when not -1
};

// Gives the same byte for the same place on every run. The `x * y` term makes the step between
// neighbours vary over the image, so filtered rows do not shrink to one repeated value. For x = 2,
// y = 3, k = 1 the sum is 74 + 273 + 53 + 42 = 442, which is kept as 186.
unsigned char pixelByte(int x, int y, int k) {
    return static_cast<unsigned char>((x * 37 + y * 91 + k * 53 + x * y * 7) & 0xFF);
}

// Picks whichever of left, above and upper-left lies nearest to a + b - c. The sum is taken in
// `int` because it can leave the byte range. The order of the comparisons settles ties: left, then
// above, then upper-left. With a = 11, b = 8, c = 10, p is 9 and the distances are 2, 1 and 1, so
// 8 is returned.
unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters the rows into `raw`, deflates them as one zlib stream and wraps the result in chunks.
// The checksums are computed after the oddities asked for in `m` are in place, so they match and a
// decoder has to notice the oddity itself.
Bytes makePng(const Made& m) {
    // Any colour type other than 6 is written with three channels, so 2 and 6 are the values whose
    // header agrees with the rows.
    const int channels = m.colourType == 6 ? 4 : 3;
    const size_t rowBytes = size_t(m.width) * channels * (m.depth / 8);
    // The row above the first one counts as all zeros, which the filters that look upwards rely
    // on.
    Bytes raw, previous(rowBytes, 0);
    for (int y = 0; y < m.height + (m.extraRow ? 1 : 0); ++y) {
        Bytes row(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = pixelByte(int(i / channels), y, int(i % channels));
        const int filter = m.filter >= 0 ? m.filter : y % 5;
        // `firstFilterByte` changes only the byte that names the filter; the row's data is still
        // filtered by `filter`.
        raw.push_back(static_cast<unsigned char>(
            y == 0 && m.firstFilterByte >= 0 ? m.firstFilterByte : filter));
        // Distance in bytes to the same channel of the pixel to the left: 4 for 8-bit RGBA, 8 for
        // 16-bit RGBA.
        const size_t bpp = size_t(channels) * (m.depth / 8);
        for (size_t i = 0; i < rowBytes; ++i) {
            // Predictions come from the unfiltered bytes, because those are what a decoder has
            // rebuilt by the time it needs them. Left of the first pixel everything counts as 0.
            const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i],
                      c = i >= bpp ? previous[i - bpp] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            // The difference wraps modulo 256: a byte of 5 predicted as 10 is stored as 251, and
            // adding 10 back wraps to 5 again.
            raw.push_back(static_cast<unsigned char>(row[i] - predicted));
        }
        previous = row;
    }
    // One `deflate` call has to finish the whole stream, so the buffer must hold the worst case
    // from the start.
    Bytes zipped(compressBound(uLong(raw.size())) + 64);
    z_stream z{};
    // Positive window bits ask for a zlib header and checksum around the data, and that header
    // declares the window: 15 means 32,768 bytes, 9 means 512.
    deflateInit2(&z, 9, Z_DEFLATED, m.windowBits, 8, Z_DEFAULT_STRATEGY);
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = zipped.data();
    z.avail_out = uInt(zipped.size());
    deflate(&z, Z_FINISH);
    // Cut to the bytes really written before anything is appended, or the trailing bytes would
    // land after unused buffer space.
    zipped.resize(z.total_out);
    deflateEnd(&z);
    if (m.trailingData) zipped.insert(zipped.end(), {1, 2, 3});

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
    putBigEndian(header, uint32_t(m.width));
    putBigEndian(header, uint32_t(m.height));
    // Completes the 13 header bytes: after the two sizes come depth, colour type, compression 0,
    // filter method 0 and interlace.
    header.insert(header.end(),
                  {static_cast<unsigned char>(m.depth), static_cast<unsigned char>(m.colourType), 0,
                   0, static_cast<unsigned char>(m.interlace)});
    addChunk(png, "IHDR", header);
    if (m.extraChunk) addChunk(png, m.extraChunk, Bytes(4, 0));
    // A step of 0 would never advance the loop, so 0 is turned into the whole stream's length.
    const size_t step = m.chunkSize ? m.chunkSize : zipped.size();
    // The last chunk takes what is left: a 40-byte stream with a chunk size of 17 is split into
    // 17, 17 and 6.
    for (size_t at = 0; at < zipped.size(); at += step)
        addChunk(png, "IDAT",
                 Bytes(zipped.begin() + long(at),
                       zipped.begin() + long(std::min(zipped.size(), at + step))));
    addChunk(png, "IEND", {});
    return png;
}

// SDL_image's decoding, in the pixel format asked for.
SDL_Surface* generalDecode(const Bytes& png, uint32_t format) {
    // The final 1 makes SDL_image close the stream, whether or not decoding succeeds. The caller
    // owns the surface returned.
    SDL_Surface* decoded = IMG_Load_RW(SDL_RWFromConstMem(png.data(), int(png.size())), 1);
    if (!decoded || decoded->format->format == format) return decoded;
    // Conversion makes a second surface, so the first is freed here and the caller has just one to
    // free.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, format, 0);
    SDL_FreeSurface(decoded);
    return converted;
}

// Checks both pixel formats in turn. A failed ASSERT leaves only this function, so the calling
// test goes on to its next image.
void expectSameAsGeneral(const Bytes& png, const std::string& what) {
    for (uint32_t format : {uint32_t(SDL_PIXELFORMAT_ARGB8888), uint32_t(SDL_PIXELFORMAT_RGBA32)}) {
        SDL_Surface* general = generalDecode(png, format);
        // Checked first, so that an image SDL_image itself cannot read is not reported as a fault
        // of the fast decoder.
        ASSERT_NE(general, nullptr) << what << ": " << IMG_GetError();
        SDL_Surface* fast = decodePlainPng(png.data(), png.size(), format);
        ASSERT_NE(fast, nullptr) << what << " declined";
        EXPECT_EQ(fast->format->format, format) << what;
        EXPECT_EQ(fast->w, general->w) << what;
        EXPECT_EQ(fast->h, general->h) << what;
        // A different pitch ends the check here, because the comparison below uses one byte count
        // for both buffers.
        ASSERT_EQ(fast->pitch, general->pitch) << what;
        EXPECT_EQ(std::memcmp(fast->pixels, general->pixels, size_t(fast->pitch) * size_t(fast->h)),
                  0)
            << what << " pixels";
        // The blend mode travels with the surface and changes how later blits treat alpha, so
        // equal pixels alone would not make the two interchangeable.
        SDL_BlendMode fastBlend, generalBlend;
        SDL_GetSurfaceBlendMode(fast, &fastBlend);
        SDL_GetSurfaceBlendMode(general, &generalBlend);
        EXPECT_EQ(fastBlend, generalBlend) << what;
        SDL_FreeSurface(fast);
        SDL_FreeSurface(general);
    }
}

TEST(PlainPng, ShippedImagesDecodeAsTheGeneralDecoderDecodesThem) {
    const std::string root = CARTOGRAPH_SOURCE_DIR;
    const char* const files[] = {"Resources/Fonts/font_courier_new.vnt",
                                 "Resources/Gui/field.vnt",
                                 "Resources/Gui/buttonfield.vnt",
                                 "Resources/Gui/iconaction.vnt",
                                 "Resources/Gui/iconexit.vnt",
                                 "Resources/Gui/iconnew.vnt",
                                 "Resources/Gui/iconsave.vnt",
                                 "Resources/Gui/iconopen.vnt",
                                 "Resources/Gui/iconyes.vnt",
                                 "Resources/Gui/iconno.vnt",
                                 "engine/resources/logo.vnt",
                                 "platform/resources/icon.png",
                                 "platform/resources/cartograph.png"};
    for (const char* file : files) {
        Bytes bytes = readAll(root + "/" + file);
        // Proves the file was found and guards the four-byte comparison and the eight-byte erase
        // below.
        ASSERT_GT(bytes.size(), 8u) << file;
        // Files that start with this marker carry eight bytes ahead of the PNG; the others are
        // passed on whole.
        if (std::memcmp(bytes.data(), "VNT1", 4) == 0)
            bytes.erase(bytes.begin(), bytes.begin() + 8);
        expectSameAsGeneral(bytes, file);
    }
}

TEST(PlainPng, EveryFilterChunkingAndWindowDecodesAsTheGeneralDecoder) {
    struct Case {
        const char* what;
        Made made;
    };
    std::vector<Case> cases;
    for (int filter = 0; filter <= 4; ++filter) {
        Made m;
        m.filter = filter;
        cases.push_back({"one filter", m});
    }
    // `filter` stays -1, so the 21 rows run through the five filters four times and end on filter
    // 0.
    Made mixed;
    mixed.width = 33, mixed.height = 21;
    cases.push_back({"filters mixed", mixed});
    // The smallest image has no left neighbour and no real row above, so each prediction falls
    // back to zeros.
    Made single;
    single.width = 1, single.height = 1;
    cases.push_back({"one pixel", single});
    Made chunked = mixed;
    // Chunk borders fall wherever 17 bytes end, so the decoder has to join the pieces into one
    // stream before or while inflating.
    chunked.chunkSize = 17;
    cases.push_back({"pixel data in many chunks", chunked});
    Made smallWindow = mixed;
    smallWindow.windowBits = 9;  // 512 bytes, more than this image's 21 rows of 133
    // Three pixels make rows of 1 + 3 * 4 = 13 bytes, so the 21 rows take 273 bytes and fit the
    // 512-byte window.
    smallWindow.width = 3;
    cases.push_back({"small window covering the image", smallWindow});
    for (const Case& c : cases) expectSameAsGeneral(makePng(c.made), c.what);
}

TEST(PlainPng, OtherKindsAndDamagedFilesAreDeclined) {
    struct Case {
        const char* what;
        Made made;
    };
    Made base;
    base.width = 40, base.height = 30;
    std::vector<Case> cases;
    // `m` starts again from `base` for every case, so each file differs from a plain one in a
    // single respect.
    Made m = base;
    m.colourType = 2;
    cases.push_back({"RGB without alpha", m});
    m = base;
    m.depth = 16;
    cases.push_back({"16 bits a channel", m});
    m = base;
    // Only the header byte changes. The rows are still written in plain order, so the header is
    // what has to cause the refusal.
    m.interlace = 1;
    cases.push_back({"interlaced", m});
    m = base;
    m.extraChunk = "gAMA";
    cases.push_back({"an ancillary chunk", m});
    m = base;
    // The stream inflates to 31 rows, 4,991 bytes, where the header accounts for 30 rows, 4,830
    // bytes.
    m.extraRow = true;
    cases.push_back({"more rows than claimed", m});
    m = base;
    m.trailingData = true;
    cases.push_back({"bytes after the stream", m});
    m = base;
    m.windowBits = 9;  // 512 bytes, less than the 30 rows of 161 bytes
    cases.push_back({"window smaller than the image", m});
    for (const Case& c : cases) {
        const Bytes png = makePng(c.made);
        EXPECT_EQ(decodePlainPng(png.data(), png.size(), SDL_PIXELFORMAT_ARGB8888), nullptr)
            << c.what;
    }

    // Damage to a good file: a wrong checksum, a bad filter, a short file, a changed stream.
    const Bytes good = makePng(base);
    // `value` is XORed into the byte at `at`, and `keep` is the length kept. An `at` of 0 means no
    // byte is changed, so byte 0 cannot be damaged this way; otherwise `at` must be below `keep`.
    struct Damage {
        const char* what;
        size_t at;
        unsigned char value;
        size_t keep;
    };
    // 8 bytes of signature, 25 of header chunk (4 + 4 + 13 + 4), then 8 for the length and type of
    // the pixel-data chunk: offset 41.
    const size_t data = 8 + 25 + 8;  // the first byte of the zlib stream
    // Offset 8 + 8 + 13 = 29 is the first byte of the header's checksum. The changed pixel-data
    // byte leaves its chunk's old checksum in place. Dropping the last 12 bytes removes exactly
    // the end chunk.
    const Damage damages[] = {
        {"header checksum", 8 + 8 + 13, 0x55, good.size()},
        {"pixel data byte", data + 20, 0xA5, good.size()},
        {"cut inside the pixel data", 0, 0, data + 30},
        {"cut before the end chunk", 0, 0, good.size() - 12},
        {"not a PNG", 1, 'Q', good.size()},
    };
    for (const Damage& d : damages) {
        Bytes bad(good.begin(), good.begin() + long(d.keep));
        // XOR with a value other than zero is certain to change the byte, whatever it held.
        if (d.at) bad[d.at] = static_cast<unsigned char>(bad[d.at] ^ d.value);
        EXPECT_EQ(decodePlainPng(bad.data(), bad.size(), SDL_PIXELFORMAT_ARGB8888), nullptr)
            << d.what;
    }
    m = base;
    // Filter 0 stores the bytes unchanged, and 5 is the first number past the known filters. Both
    // checksums are computed with the 5 in place, so only the filter byte can give the file away.
    m.filter = 0;
    m.firstFilterByte = 5;
    const Bytes unknownFilter = makePng(m);
    EXPECT_EQ(decodePlainPng(unknownFilter.data(), unknownFilter.size(), SDL_PIXELFORMAT_ARGB8888),
              nullptr)
        << "unknown filter";
    EXPECT_EQ(decodePlainPng(good.data(), good.size(), SDL_PIXELFORMAT_RGB888), nullptr)
        << "unsupported format";
    EXPECT_EQ(decodePlainPng(nullptr, 0, SDL_PIXELFORMAT_ARGB8888), nullptr);
}

TEST(ImageLibrary, LoadsOnFirstUseAndDecodesAndWritesAsSdlImage) {
    Made rgb;
    rgb.colourType = 2;  // not plain: SDL_image's
    const Bytes png = makePng(rgb);
    // Each call gets its own stream over the same bytes, since the 1 makes the call close the
    // stream it was given.
    SDL_Surface* direct =
        IMG_LoadTyped_RW(SDL_RWFromConstMem(png.data(), int(png.size())), 1, "PNG");
    SDL_Surface* loaded = imageLoadTyped(SDL_RWFromConstMem(png.data(), int(png.size())), 1, "PNG");
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    EXPECT_EQ(loaded->format->format, direct->format->format);
    // Equal byte counts are required before `memcmp` reads both buffers with one length.
    ASSERT_EQ(loaded->pitch * loaded->h, direct->pitch * direct->h);
    EXPECT_EQ(
        std::memcmp(loaded->pixels, direct->pixels, size_t(loaded->pitch) * size_t(loaded->h)), 0);
    // Twenty bytes end inside the header chunk, just after the image width.
    EXPECT_EQ(imageLoadTyped(SDL_RWFromConstMem(png.data(), 20), 1, "PNG"), nullptr)
        << "a cut file";

    // A writable array, because `mkstemp` replaces the X's in place with the name it chose.
    char path[] = "/tmp/cartograph-png-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on; the file is written and read back by path.
    close(fd);
    ASSERT_EQ(imageSavePng(loaded, path), 0) << SDL_GetError();
    // SDL_image reads the file back directly, so the writer is not checked by the loader that
    // belongs to it.
    SDL_Surface* back = IMG_Load(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, loaded->w);
    EXPECT_EQ(back->h, loaded->h);
    std::remove(path);
    SDL_FreeSurface(back);
    SDL_FreeSurface(loaded);
    SDL_FreeSurface(direct);
    imageQuit();
}

}  // namespace
