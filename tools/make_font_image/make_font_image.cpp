// Makes the editor's glyph image Resources/Fonts/font_courier_new.vnt from a monospace TrueType
// font: 256 cells of 32 x 32 pixels, 16 to a row, in code order (code c in column c % 16 and
// row c / 16, row 0 at the top), white glyphs on a transparent background. Codes 32-126 are
// ASCII, 128-159 follow Windows code page 1252 and 160-255 Latin-1; control codes stay empty.
// The font is sized so one character advances 16 pixels, which the engine's font layout of
// 32-pixel cells with a -16 advance adjustment expects, with the baseline 24 pixels down.
//   make_font_image <font.ttf> <output.vnt>
#include "../make_gui_images/vnt_file.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>

namespace {

constexpr int cell = 32;
constexpr int baseline = 24;  // pixels from the top of a cell

// Code page 1252's characters for the codes 128-159 (0 where the code page has none).
const Uint32 cp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

Uint32 characterOf(int code) {
    if (code < 32 || code == 127) return 0;
    if (code >= 128 && code < 160) return cp1252[code - 128];
    return static_cast<Uint32>(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_font_image <font.ttf> <output.vnt>\n");
        return 2;
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "cannot start the font renderer: %s\n", TTF_GetError());
        return 1;
    }
    // 20 points at 96 dots per inch is 26.67 pixels to the em; a monospace font whose advance
    // is 0.6 em then advances 16 pixels.
    TTF_Font* font = TTF_OpenFontDPI(argv[1], 20, 96, 96);
    if (!font) {
        std::fprintf(stderr, "cannot open the font %s: %s\n", argv[1], TTF_GetError());
        TTF_Quit();
        return 1;
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    int advance = 0;
    if (TTF_GlyphMetrics32(font, 'M', nullptr, nullptr, nullptr, nullptr, &advance) == 0 &&
        advance != 16)
        std::fprintf(stderr, "note: the font advances %d pixels, not 16\n", advance);

    SDL_Surface* image =
        SDL_CreateRGBSurfaceWithFormat(0, 16 * cell, 16 * cell, 32, SDL_PIXELFORMAT_RGBA32);
    if (!image) {
        std::fprintf(stderr, "cannot make the glyph image: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(image, nullptr, SDL_MapRGBA(image->format, 255, 255, 255, 0));
    const SDL_Color white{255, 255, 255, 255};
    const int top = baseline - TTF_FontAscent(font);
    int drawn = 0;
    for (int code = 0; code < 256; ++code) {
        Uint32 ch = characterOf(code);
        if (ch == 0 || ch == ' ' || !TTF_GlyphIsProvided32(font, ch)) continue;
        SDL_Surface* glyph = TTF_RenderGlyph32_Blended(font, ch, white);
        if (!glyph) continue;
        SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_NONE);
        SDL_Rect source{0, 0, glyph->w < cell ? glyph->w : cell, glyph->h};
        if (top < 0) {
            source.y = -top;
            source.h -= -top;
        }
        if (source.h > cell) source.h = cell;
        SDL_Rect target{(code % 16) * cell, (code / 16) * cell + (top > 0 ? top : 0), source.w,
                        source.h};
        SDL_BlitSurface(glyph, &source, image, &target);
        SDL_FreeSurface(glyph);
        ++drawn;
    }
    bool ok = writeVnt(image, argv[2]);
    if (ok) std::printf("wrote %s with %d glyphs\n", argv[2], drawn);
    SDL_FreeSurface(image);
    TTF_CloseFont(font);
    TTF_Quit();
    return ok ? 0 : 1;
}
