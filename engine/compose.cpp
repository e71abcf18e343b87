// Drawing a frame's command list straight into the window framebuffer of a software target.
// SDL's software renderer blends through general per-pixel blitters, about 4 ns a pixel for a
// blended fill and 10 ns for a colour-modulated blended copy; a 1080p editor frame spends most
// of its time there. These loops do the same arithmetic (source-alpha blending with each
// product divided by 255 and rounded down, as SDL's blitters and fills compute it) a row at a
// time, four pixels at once with SSE2 (eight with AVX2 where the processor has it). Fills and
// copies are drawn here; a copy stretched with nearest texels reads its source through column
// and row maps, one stretched smoothly has its source stretched once by SDL (as the renderer
// would) into a kept image of the drawn size. Quads of one colour off the pixel grid are drawn
// by the software renderer's own steps for them, with its pixels (below). Mirrored copies and
// other triangles still go through the renderer, which draws into the same framebuffer.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight pixels at once where the processor has AVX2 (chosen when the program runs).
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VANTOR_AVX2 1
#endif

#include "engine/internal.h"

namespace vantor {

namespace {

// x / 255 rounded down, exact for every x up to 255 * 255 + 255.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// One copy's row: source pixels (ARGB8888) onto the framebuffer (XRGB8888), the source's
// colour and alpha multiplied by the modulation first, then blended by its alpha or copied.
template <bool Blend, bool ModColour, bool ModAlpha>
void copyRowScalar(uint32_t* __restrict dst, const uint32_t* __restrict src, int n, uint32_t mr,
                   uint32_t mg, uint32_t mb, uint32_t ma) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = src[i];
        uint32_t sa = s >> 24, sr = (s >> 16) & 255, sg = (s >> 8) & 255, sb = s & 255;
        if (ModColour) {
            sr = div255(sr * mr);
            sg = div255(sg * mg);
            sb = div255(sb * mb);
        }
        if (ModAlpha) sa = div255(sa * ma);
        if (Blend) {
            const uint32_t d = dst[i], ia = 255 - sa;
            sr = div255(sr * sa) + div255(ia * ((d >> 16) & 255));
            sg = div255(sg * sa) + div255(ia * ((d >> 8) & 255));
            sb = div255(sb * sa) + div255(ia * (d & 255));
        }
        dst[i] = (sr << 16) | (sg << 8) | sb;
    }
}

// One colour blended over a row: the colour premultiplied by its alpha once.
void blendRowScalar(uint32_t* __restrict dst, int n, uint32_t pr, uint32_t pg, uint32_t pb,
                    uint32_t ia) {
    for (int i = 0; i < n; ++i) {
        const uint32_t d = dst[i];
        dst[i] = ((pr + div255(ia * ((d >> 16) & 255))) << 16) |
                 ((pg + div255(ia * ((d >> 8) & 255))) << 8) | (pb + div255(ia * (d & 255)));
    }
}

#if defined(__SSE2__)
// Four pixels at a time, each channel in a 16-bit lane: every product of two channels and the
// rounding of div255 fit 16 bits, so the arithmetic is the scalar one, lane by lane.
inline __m128i div255x8(__m128i x) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}
inline __m128i alphaLanes(__m128i pixels16) {  // each pixel's alpha in its four lanes
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(3, 3, 3, 3));
}

#ifdef VANTOR_AVX2
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && engine().avx2;
}

__attribute__((target("avx2"))) inline __m256i div255x16(__m256i x) {
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)),
                             8);
}
__attribute__((target("avx2"))) inline __m256i alphaLanes16(__m256i pixels16) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3)),
                                  _MM_SHUFFLE(3, 3, 3, 3));
}

// The SSE2 loops' arithmetic on eight pixels: unpacking and packing work within each half of
// the register, so the pixels come out in the order they went in.
template <bool Blend, bool Modulate>
__attribute__((target("avx2"))) int copyRowAvx2(uint32_t* __restrict dst,
                                                const uint32_t* __restrict src, int n, uint32_t mr,
                                                uint32_t mg, uint32_t mb, uint32_t ma) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255),
                  rgb = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i mod = _mm256_set_epi16(
        short(ma), short(mr), short(mg), short(mb), short(ma), short(mr), short(mg), short(mb),
        short(ma), short(mr), short(mg), short(mb), short(ma), short(mr), short(mg), short(mb));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (Blend) {
            const __m256i a = _mm256_and_si256(s, alpha);
            if (!Modulate && _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == -1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_and_si256(s, rgb));
                continue;
            }
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
        }
        __m256i lo = _mm256_unpacklo_epi8(s, zero), hi = _mm256_unpackhi_epi8(s, zero);
        if (Modulate) {
            lo = div255x16(_mm256_mullo_epi16(lo, mod));
            hi = div255x16(_mm256_mullo_epi16(hi, mod));
        }
        if (Blend) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            const __m256i alo = alphaLanes16(lo), ahi = alphaLanes16(hi);
            lo = _mm256_add_epi16(div255x16(_mm256_mullo_epi16(lo, alo)),
                                  div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero),
                                                               _mm256_sub_epi16(full, alo))));
            hi = _mm256_add_epi16(div255x16(_mm256_mullo_epi16(hi, ahi)),
                                  div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero),
                                                               _mm256_sub_epi16(full, ahi))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb));
    }
    return i;
}

__attribute__((target("avx2"))) int blendRowAvx2(uint32_t* __restrict dst, int n, uint32_t pr,
                                                 uint32_t pg, uint32_t pb, uint32_t ia) {
    const __m256i zero = _mm256_setzero_si256(), rgb = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i colour =
        _mm256_set_epi16(0, short(pr), short(pg), short(pb), 0, short(pr), short(pg), short(pb), 0,
                         short(pr), short(pg), short(pb), 0, short(pr), short(pg), short(pb));
    const __m256i inverse = _mm256_set1_epi16(short(ia));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i lo = _mm256_add_epi16(
            colour, div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inverse)));
        const __m256i hi = _mm256_add_epi16(
            colour, div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inverse)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb));
    }
    return i;
}
#endif

template <bool Blend, bool Modulate>
int copyRowWide(uint32_t* __restrict dst, const uint32_t* __restrict src, int n, uint32_t mr,
                uint32_t mg, uint32_t mb, uint32_t ma) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255),
                  rgb = _mm_set1_epi32(0x00FFFFFF);
    // Lanes in memory order: blue, green, red, alpha; 255 multiplies by one exactly.
    const __m128i mod = _mm_set_epi16(short(ma), short(mr), short(mg), short(mb), short(ma),
                                      short(mr), short(mg), short(mb));
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
#ifdef VANTOR_AVX2
    if (hasAvx2()) i = copyRowAvx2<Blend, Modulate>(dst, src, n, mr, mg, mb, ma);
#endif
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (Blend) {
            // Most texels of interface images are opaque or clear: four of a kind are copied or
            // left out, which is exactly what blending them would give (clear ones stay clear
            // whatever the modulation).
            const __m128i a = _mm_and_si128(s, alpha);
            if (!Modulate && _mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_and_si128(s, rgb));
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
        }
        __m128i lo = _mm_unpacklo_epi8(s, zero), hi = _mm_unpackhi_epi8(s, zero);
        if (Modulate) {
            lo = div255x8(_mm_mullo_epi16(lo, mod));
            hi = div255x8(_mm_mullo_epi16(hi, mod));
        }
        if (Blend) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            const __m128i alo = alphaLanes(lo), ahi = alphaLanes(hi);
            lo = _mm_add_epi16(
                div255x8(_mm_mullo_epi16(lo, alo)),
                div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alo))));
            hi = _mm_add_epi16(
                div255x8(_mm_mullo_epi16(hi, ahi)),
                div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, ahi))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
    }
    return i;
}

void blendRow(uint32_t* __restrict dst, int n, uint32_t pr, uint32_t pg, uint32_t pb, uint32_t ia) {
    const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i colour =
        _mm_set_epi16(0, short(pr), short(pg), short(pb), 0, short(pr), short(pg), short(pb));
    const __m128i inverse = _mm_set1_epi16(short(ia));
    int i = 0;
#ifdef VANTOR_AVX2
    if (hasAvx2()) i = blendRowAvx2(dst, n, pr, pg, pb, ia);
#endif
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo =
            _mm_add_epi16(colour, div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inverse)));
        const __m128i hi =
            _mm_add_epi16(colour, div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inverse)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
    }
    blendRowScalar(dst + i, n - i, pr, pg, pb, ia);
}
#endif

// A row of a premultiplied source (see premultiplied()): alpha A and each colour already
// multiplied by it, so a pixel is P + (255 - A) * d / 255, half the products of blending
// the texels themselves, with the same result.
void premultipliedRowScalar(uint32_t* __restrict dst, const uint32_t* __restrict src, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = src[i], d = dst[i], ia = 255 - (s >> 24);
        dst[i] = ((((s >> 16) & 255) + div255(ia * ((d >> 16) & 255))) << 16) |
                 ((((s >> 8) & 255) + div255(ia * ((d >> 8) & 255))) << 8) |
                 ((s & 255) + div255(ia * (d & 255)));
    }
}

#if defined(__SSE2__)
#ifdef VANTOR_AVX2
__attribute__((target("avx2"))) int premultipliedRowAvx2(uint32_t* __restrict dst,
                                                         const uint32_t* __restrict src, int n) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255),
                  rgb = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    // Each pixel's alpha byte into the four 16-bit lanes of its channels.
    const __m256i spreadLo =
        _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3,
                         -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m256i spreadHi =
        _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11,
                         -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i a = _mm256_and_si256(s, alpha);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_and_si256(s, rgb));
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i lo =
            div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero),
                                         _mm256_sub_epi16(full, _mm256_shuffle_epi8(s, spreadLo))));
        const __m256i hi =
            div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero),
                                         _mm256_sub_epi16(full, _mm256_shuffle_epi8(s, spreadHi))));
        // P + the rest never passes 255 in a channel: the bytes add without carrying.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_and_si256(_mm256_add_epi8(_mm256_packus_epi16(lo, hi), s), rgb));
    }
    return i;
}
#endif

void premultipliedRow(uint32_t* __restrict dst, const uint32_t* __restrict src, int n, uint32_t,
                      uint32_t, uint32_t, uint32_t) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255),
                  rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
#ifdef VANTOR_AVX2
    if (hasAvx2()) i = premultipliedRowAvx2(dst, src, n);
#endif
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i a = _mm_and_si128(s, alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_and_si128(s, rgb));
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo =
            div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero),
                                     _mm_sub_epi16(full, alphaLanes(_mm_unpacklo_epi8(s, zero)))));
        const __m128i hi =
            div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero),
                                     _mm_sub_epi16(full, alphaLanes(_mm_unpackhi_epi8(s, zero)))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_and_si128(_mm_add_epi8(_mm_packus_epi16(lo, hi), s), rgb));
    }
    premultipliedRowScalar(dst + i, src + i, n - i);
}
#else
void premultipliedRow(uint32_t* __restrict dst, const uint32_t* __restrict src, int n, uint32_t,
                      uint32_t, uint32_t, uint32_t) {
    premultipliedRowScalar(dst, src, n);
}
template <bool Blend, bool Modulate>
int copyRowWide(uint32_t*, const uint32_t*, int, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
void blendRow(uint32_t* __restrict dst, int n, uint32_t pr, uint32_t pg, uint32_t pb, uint32_t ia) {
    blendRowScalar(dst, n, pr, pg, pb, ia);
}
#endif

template <bool Blend, bool ModColour, bool ModAlpha>
void copyRow(uint32_t* __restrict dst, const uint32_t* __restrict src, int n, uint32_t mr,
             uint32_t mg, uint32_t mb, uint32_t ma) {
    const int done = copyRowWide < Blend, ModColour || ModAlpha > (dst, src, n, mr, mg, mb, ma);
    copyRowScalar<Blend, ModColour, ModAlpha>(dst + done, src + done, n - done, mr, mg, mb, ma);
}

using CopyRow = void (*)(uint32_t*, const uint32_t*, int, uint32_t, uint32_t, uint32_t, uint32_t);

CopyRow copyRowFor(bool blend, bool modColour, bool modAlpha) {
    static const CopyRow rows[8] = {
        copyRow<false, false, false>, copyRow<false, false, true>, copyRow<false, true, false>,
        copyRow<false, true, true>,   copyRow<true, false, false>, copyRow<true, false, true>,
        copyRow<true, true, false>,   copyRow<true, true, true>,
    };
    return rows[(blend ? 4 : 0) | (modColour ? 2 : 0) | (modAlpha ? 1 : 0)];
}

// A blended copy without modulation as SDL's own blitter for it (ARGB onto XRGB, per-pixel
// alpha) computes it, which is not the arithmetic above: a clear texel leaves the pixel, an
// opaque one replaces it, and any other gives s * a / 256 + d * (255 - a) / 256 in each
// channel, each quotient rounded down. Only the quads drawn as the renderer would draw them
// use it (the renderer's pixels exactly); copies recorded as such keep the rows above.
void pixelAlphaRowScalar(uint32_t* __restrict dst, const uint32_t* __restrict src, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = src[i], a = s >> 24;
        if (a == 0) continue;
        if (a == 255) {
            dst[i] = s & 0x00FFFFFF;
            continue;
        }
        const uint32_t d = dst[i], ia = 255 - a;
        dst[i] = (((((s >> 16) & 255) * a >> 8) + (((d >> 16) & 255) * ia >> 8)) << 16) |
                 (((((s >> 8) & 255) * a >> 8) + (((d >> 8) & 255) * ia >> 8)) << 8) |
                 (((s & 255) * a >> 8) + ((d & 255) * ia >> 8));
    }
}

void pixelAlphaRow(uint32_t* __restrict dst, const uint32_t* __restrict src, int n, uint32_t,
                   uint32_t, uint32_t, uint32_t) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255),
                  rgb = _mm_set1_epi32(0x00FFFFFF), alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i a = _mm_and_si128(s, alpha);
        const __m128i opaque = _mm_cmpeq_epi32(a, alpha), clear = _mm_cmpeq_epi32(a, zero);
        const int opaqueBits = _mm_movemask_epi8(opaque), clearBits = _mm_movemask_epi8(clear);
        if (clearBits == 0xFFFF) continue;
        if (opaqueBits == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_and_si128(s, rgb));
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
        const __m128i alo = alphaLanes(slo), ahi = alphaLanes(shi);
        const __m128i lo = _mm_add_epi16(
            _mm_srli_epi16(_mm_mullo_epi16(slo, alo), 8),
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alo)),
                           8));
        const __m128i hi = _mm_add_epi16(
            _mm_srli_epi16(_mm_mullo_epi16(shi, ahi), 8),
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, ahi)),
                           8));
        __m128i out = _mm_packus_epi16(lo, hi);
        out = _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, out));
        out = _mm_and_si128(out, rgb);  // a clear texel leaves the pixel whole, as the loop below
        out = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
#endif
    pixelAlphaRowScalar(dst + i, src + i, n - i);
}

// The part of a rectangle (x0, y0)-(x1, y1), ends exclusive, that the clip and the canvas keep.
bool visible(const Canvas& canvas, const SDL_Rect& clip, int& x0, int& y0, int& x1, int& y1) {
    x0 = std::max(std::max(x0, clip.x), 0);
    y0 = std::max(std::max(y0, clip.y), 0);
    x1 = std::min(std::min(x1, clip.x + clip.w), canvas.width);
    y1 = std::min(std::min(y1, clip.y + clip.h), canvas.height);
    return x0 < x1 && y0 < y1;
}

// A float coordinate that is a whole pixel; false when it is not.
bool wholePixel(float v, int& out) {
    if (!(std::fabs(v) < 1e7f)) return false;
    out = int(v >= 0 ? v + 0.5f : v - 0.5f);
    return std::fabs(v - float(out)) < 1e-3f;
}

void fill(const Canvas& canvas, const SDL_Rect& clip, const SDL_FRect& rect, SDL_Color colour,
          bool blend) {
    int x0, y0, w, h;
    if (!wholePixel(rect.x, x0) || !wholePixel(rect.y, y0) || !wholePixel(rect.w, w) ||
        !wholePixel(rect.h, h)) {
        x0 = int(std::floor(rect.x)),
        y0 = int(std::floor(rect.y));  // not met by recorded rectangles
        w = int(rect.w), h = int(rect.h);
    }
    int x1 = x0 + w, y1 = y0 + h;
    if (!visible(canvas, clip, x0, y0, x1, y1)) return;
    if (!blend || colour.a == 255) {
        const uint32_t pixel = (uint32_t(colour.r) << 16) | (uint32_t(colour.g) << 8) | colour.b;
        for (int y = y0; y < y1; ++y)
            std::fill_n(canvas.pixels + size_t(y) * canvas.pitch + x0, x1 - x0, pixel);
        return;
    }
    if (colour.a == 0) return;
    const uint32_t a = colour.a;
    for (int y = y0; y < y1; ++y)
        blendRow(canvas.pixels + size_t(y) * canvas.pitch + x0, x1 - x0, div255(colour.r * a),
                 div255(colour.g * a), div255(colour.b * a), 255 - a);
}

// Stretched copies of texture parts, made once and kept while they are drawn.
// Also premultiplied copies (premultiplied != 0): the same key with the modulation colour.
struct ScaledKey {
    uint32_t texture, version;
    SDL_Rect source;
    int width, height;
    uint8_t linear;
    uint8_t premultiplied =
        0;  // 1: premultiplied by `colour` (ARGB), from the image or its stretched copy
    uint32_t colour = 0;
    bool operator==(const ScaledKey& o) const {
        return texture == o.texture && version == o.version && source.x == o.source.x &&
               source.y == o.source.y && source.w == o.source.w && source.h == o.source.h &&
               width == o.width && height == o.height && linear == o.linear &&
               premultiplied == o.premultiplied && colour == o.colour;
    }
};
struct ScaledKeyHash {
    size_t operator()(const ScaledKey& k) const {
        uint64_t h = 1469598103934665603ull;
        const uint32_t parts[10] = {k.texture,
                                    k.version,
                                    uint32_t(k.source.x),
                                    uint32_t(k.source.y),
                                    uint32_t(k.source.w),
                                    uint32_t(k.source.h),
                                    uint32_t(k.width),
                                    uint32_t(k.height),
                                    uint32_t(k.linear) | uint32_t(k.premultiplied) << 8,
                                    k.colour};
        for (uint32_t p : parts) h = (h ^ p) * 1099511628211ull;
        return size_t(h);
    }
};
struct Scaled {
    std::vector<uint32_t> pixels;  // width x height, ARGB8888
    uint64_t lastUsed = 0;         // frame it was last drawn in
};
struct ScaledCache {
    std::unordered_map<ScaledKey, Scaled, ScaledKeyHash> images;
    size_t pixelCount = 0;
    uint64_t frame = 0;
};
ScaledCache& scaledCache() {
    static ScaledCache cache;
    return cache;
}
constexpr size_t scaledPixelLimit = size_t(16) << 20;  // 64 MiB of kept images at most
constexpr uint64_t scaledKeepFrames = 600;             // images not drawn for this long go

// The kept image for key, marked used; null when there is none.
const Scaled* findKept(const ScaledKey& key) {
    ScaledCache& cache = scaledCache();
    auto found = cache.images.find(key);
    if (found == cache.images.end()) return nullptr;
    found->second.lastUsed = cache.frame;
    return &found->second;
}

// Whether an image of count pixels may be kept: not beyond the limit, for which all kept
// images are let go, unless the caller is still reading one of them (mayClear false).
bool roomFor(size_t count, bool mayClear) {
    ScaledCache& cache = scaledCache();
    if (count > scaledPixelLimit) return false;
    if (cache.pixelCount + count <= scaledPixelLimit) return true;
    if (!mayClear) return false;
    cache.images.clear();
    cache.pixelCount = 0;
    return true;
}

const Scaled* keep(const ScaledKey& key, Scaled&& image) {
    ScaledCache& cache = scaledCache();
    image.lastUsed = cache.frame;
    cache.pixelCount += image.pixels.size();
    return &cache.images.emplace(key, std::move(image)).first->second;
}

// The key's texels stretched by SDL into pixels of the key's size (key.width x key.height).
bool stretchTexels(const Texture& texture, const ScaledKey& key, uint32_t* pixels) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels, key.width, key.height, 32, key.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!target) return false;
    SDL_Rect source = key.source;
    const int made = key.linear ? SDL_SoftStretchLinear(texture.image, &source, target, nullptr)
                                : SDL_SoftStretch(texture.image, &source, target, nullptr);
    SDL_FreeSurface(target);
    return made == 0;
}

const Scaled* scaledImage(const Texture& texture, const ScaledKey& key) {
    if (const Scaled* kept = findKept(key)) return kept;
    const size_t count = size_t(key.width) * size_t(key.height);
    if (!roomFor(count, true)) return nullptr;
    Scaled scaled;
    scaled.pixels.resize(count);
    if (!stretchTexels(texture, key, scaled.pixels.data())) return nullptr;
    return keep(key, std::move(scaled));
}

// The pixels of a blended copy with its modulation and its alpha multiplied in (premultiplied
// alpha): alpha A = sa * ma / 255 and each colour c' * A / 255, c' = c * mc / 255, every
// product rounded down as blending does, so drawing from it gives the same pixels with half
// the work. `pixels` (pitch in pixels) holds the width x height texels it is made from, which
// may be a kept stretched image: no room is made by letting kept images go (null instead).
const Scaled* premultiplied(const ScaledKey& key, const uint32_t* pixels, int pitch,
                            SDL_Color colour) {
    if (const Scaled* kept = findKept(key)) return kept;
    const size_t count = size_t(key.width) * size_t(key.height);
    if (!roomFor(count, false)) return nullptr;
    Scaled made;
    made.pixels.resize(count);
    uint32_t* to = made.pixels.data();
    for (int y = 0; y < key.height; ++y) {
        const uint32_t* from = pixels + size_t(y) * size_t(pitch);
        for (int x = 0; x < key.width; ++x) {
            const uint32_t s = from[x];
            const uint32_t a = div255((s >> 24) * colour.a);
            const uint32_t r = div255(div255(((s >> 16) & 255) * colour.r) * a);
            const uint32_t g = div255(div255(((s >> 8) & 255) * colour.g) * a);
            const uint32_t b = div255(div255((s & 255) * colour.b) * a);
            *to++ = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return keep(key, std::move(made));
}

// A command made ready to draw: what it covers, and for a copy where its source pixels are.
struct Prepared {
    const Command* command = nullptr;
    int top = 0, bottom = 0;           // rows it may touch, end exclusive
    const uint32_t* pixels = nullptr;  // copies: source pixels at the drawn size
    int pitch = 0;                     // copies: pixels from one source row to the next
    int dx = 0, dy = 0;                // copies: where the source's top-left lands
    int x0 = 0, x1 = 0;                // copies: visible columns, end exclusive
    CopyRow row = nullptr;
    // Nearest-stretched copies read the source through column and row maps instead.
    bool mapped = false;
    size_t columns = 0;  // where its columns start in columnMaps()
    size_t runs = 0;     // widened: runs of drawn columns showing one source column
    int sourceHeight = 0, drawnHeight = 0;
};

// The visible columns of the nearest-stretched copies of the frame being drawn: the source
// column of each, or for an image widened at least twice, runs that show one source column
// (its column, then the run's length); and a row gathered through them (also the stretched
// texels of a quad off the pixel grid that cannot be kept). Reused from frame to frame.
std::vector<int>& columnMaps() {
    static std::vector<int> maps;
    return maps;
}
std::vector<uint32_t>& gatheredRow() {
    static std::vector<uint32_t> row;
    return row;
}
// The source texel whose centre is nearest the centre of drawn pixel i of n, for a source of
// size texels: each texel gets an equal share of the pixels.
inline int nearestTexel(int i, int n, int size) {
    return int((int64_t(2 * i + 1) * size) / (int64_t(2) * n));
}

// A copy made ready: its source pixels at the drawn size (the image, a kept stretched or
// premultiplied copy of it), the rows and columns it covers and the row it is drawn with; false
// for a copy not drawn here (mirrored, another pixel format, off whole pixels, a source outside
// the image).
bool prepareCopy(const Canvas& canvas, const Command& c, Prepared& p) {
    if (c.flip) return false;
    const Texture* texture = textureOf(c.texture);
    if (!texture || !texture->image || texture->image->format->format != SDL_PIXELFORMAT_ARGB8888)
        return false;
    int dx, dy, dw, dh;
    if (!wholePixel(c.dest.x, dx) || !wholePixel(c.dest.y, dy) || !wholePixel(c.dest.w, dw) ||
        !wholePixel(c.dest.h, dh) || dw <= 0 || dh <= 0)
        return false;
    const SDL_Rect& s = c.source;
    if (s.x < 0 || s.y < 0 || s.w <= 0 || s.h <= 0 || s.x + s.w > texture->image->w ||
        s.y + s.h > texture->image->h)
        return false;
    // The source pixels at the drawn size: the image itself, or a kept stretched copy.
    const bool nearestStretch = !c.scaleLinear && (s.w != dw || s.h != dh);
    if ((s.w == dw && s.h == dh) || nearestStretch) {
        p.pitch = texture->image->pitch / 4;
        p.pixels =
            static_cast<const uint32_t*>(texture->image->pixels) + size_t(s.y) * p.pitch + s.x;
    } else {
        const Scaled* scaled =
            scaledImage(*texture, ScaledKey{c.texture, texture->version, s, dw, dh, c.scaleLinear});
        if (!scaled) return false;
        p.pixels = scaled->pixels.data();
        p.pitch = dw;
    }
    p.dx = dx, p.dy = dy;
    int x0 = dx, y0 = dy, x1 = dx + dw, y1 = dy + dh;
    if (!visible(canvas, c.clip, x0, y0, x1, y1) || (c.blend && c.colour.a == 0)) {
        p.top = p.bottom = 0;  // nothing to draw
        return true;
    }
    p.x0 = x0, p.x1 = x1, p.top = y0, p.bottom = y1;
    if (nearestStretch) {
        p.mapped = true;
        p.sourceHeight = s.h;
        p.drawnHeight = dh;
        std::vector<int>& maps = columnMaps();
        p.columns = maps.size();
        const bool widened = dw >= 2 * s.w;
        for (int x = x0; x < x1; ++x) {
            const int column = nearestTexel(x - dx, dw, s.w);
            if (!widened) {
                maps.push_back(column);
                continue;
            }
            if (p.runs && maps[maps.size() - 2] == column) {
                ++maps.back();
                continue;
            }
            maps.push_back(column);
            maps.push_back(1);
            ++p.runs;
        }
    }
    const bool modColour = c.colour.r != 255 || c.colour.g != 255 || c.colour.b != 255;
    p.row = copyRowFor(c.blend != 0, modColour, c.colour.a != 255);
    if (c.blend && int64_t(x1 - x0) * (y1 - y0) >= engine().premultiplyFrom) {
        // The source region the rows read: the image's part (stretched or not) or the kept
        // stretched copy.
        const bool stretched = !nearestStretch && (s.w != dw || s.h != dh);
        ScaledKey key{c.texture,
                      texture->version,
                      s,
                      stretched ? dw : s.w,
                      stretched ? dh : s.h,
                      uint8_t(stretched ? c.scaleLinear : 2),
                      1,
                      uint32_t(c.colour.a) << 24 | uint32_t(c.colour.r) << 16 |
                          uint32_t(c.colour.g) << 8 | c.colour.b};
        if (const Scaled* ready = premultiplied(key, p.pixels, p.pitch, c.colour)) {
            p.pixels = ready->pixels.data();
            p.pitch = key.width;
            p.row = premultipliedRow;
        }
    }
    return true;
}

// A command made ready: a fill covers the rows between its clip's edges, a copy as prepareCopy
// says; false for a command not drawn here.
bool prepare(const Canvas& canvas, const Command& c, Prepared& p) {
    p = Prepared{};
    p.command = &c;
    switch (c.type) {
    case CommandFill:
        p.top = std::max(c.clip.y, 0);
        p.bottom = std::min(c.clip.y + c.clip.h, canvas.height);
        return true;
    case CommandCopy: return prepareCopy(canvas, c, p);
    default: return false;
    }
}

// Draws a prepared command, the rows it covers inside the canvas.
void drawPrepared(const Canvas& canvas, const Frame& f, const Prepared& p) {
    const int top = std::max(p.top, 0), bottom = std::min(p.bottom, canvas.height);
    if (top >= bottom) return;
    const Command& c = *p.command;
    switch (c.type) {
    case CommandFill: {
        SDL_Rect clip = c.clip;
        clip.y = top;
        clip.h = bottom - top;
        for (uint32_t i = 0; i < c.count; ++i)
            fill(canvas, clip, f.rects[c.first + i], c.colour, c.blend != 0);
        break;
    }
    case CommandCopy:
        if (p.mapped) {
            // A row of source texels gathered once, then drawn like a copy of the drawn size.
            const int n = p.x1 - p.x0;
            const int* columns = columnMaps().data() + p.columns;
            std::vector<uint32_t>& gathered = gatheredRow();
            if (gathered.size() < size_t(n)) gathered.resize(size_t(n));
            int gatheredFrom = -1;
            for (int y = top; y < bottom; ++y) {
                const int sourceRow = nearestTexel(y - p.dy, p.drawnHeight, p.sourceHeight);
                if (sourceRow != gatheredFrom) {
                    const uint32_t* from = p.pixels + size_t(sourceRow) * p.pitch;
                    uint32_t* to = gathered.data();
                    if (!p.runs)
                        for (int i = 0; i < n; ++i) to[i] = from[columns[i]];
                    for (size_t r = 0; r < p.runs; ++r) {
                        const uint32_t texel = from[columns[2 * r]];
                        const int length = columns[2 * r + 1];
                        std::fill(to, to + length, texel);
                        to += length;
                    }
                    gatheredFrom = sourceRow;
                }
                p.row(canvas.pixels + size_t(y) * canvas.pitch + p.x0, gathered.data(), n,
                      c.colour.r, c.colour.g, c.colour.b, c.colour.a);
            }
            break;
        }
        for (int y = top; y < bottom; ++y)
            p.row(canvas.pixels + size_t(y) * canvas.pitch + p.x0,
                  p.pixels + size_t(y - p.dy) * p.pitch + (p.x0 - p.dx), p.x1 - p.x0, c.colour.r,
                  c.colour.g, c.colour.b, c.colour.a);
        break;
    default: break;
    }
}

// ---- Quads off the pixel grid ---------------------------------------------------------------
// SDL's software renderer draws a geometry command's triangles, two at a time, as a copy of
// texels (or a blended fill) wherever the two make an axis-aligned rectangle of one colour: its
// edges truncated to whole pixels, its texels stretched first where the truncated size differs
// from theirs. The quads recorded between pixels (the toolbar while it slides, the text on it)
// are such rectangles. They are drawn here by the renderer's own steps, with its stretch of the
// same texels and the arithmetic of the blitter it would choose, so the pixels are its pixels.
// A command holding anything else (a triangle left alone, a mirrored texture) goes to the
// renderer whole.

// One rectangle as the renderer blits it.
struct GridBlit {
    bool fill = false;
    SDL_Rect dest = {};    // whole pixels; a copy's is the size of the pixels it copies
    SDL_Rect source = {};  // copies: the texels
    // Copies: the texels as they are, stretched to dest's size by SDL's stretch, or picked as
    // SDL's stretching blitter picks them (nearest texels drawn inside the target).
    enum Stretch : uint8_t { None, Stretched, Picked } stretch = None;
    SDL_Color colour = {};
};

// The texels of a copy as SDL's stretching blitters pick them for a width x height
// destination: the texel under each pixel found in 16.16 fixed point, from half a step in.
void pickTexels(const Texture& texture, const SDL_Rect& source, int width, int height,
                uint32_t* out) {
    const int pitch = texture.image->pitch / 4;
    const uint32_t* from = static_cast<const uint32_t*>(texture.image->pixels) +
                           size_t(source.y) * size_t(pitch) + source.x;
    const int stepY = (source.h << 16) / height, stepX = (source.w << 16) / width;
    uint32_t y = uint32_t(stepY / 2);
    for (int row = 0; row < height; ++row, y += uint32_t(stepY)) {
        const uint32_t* line = from + size_t(y >> 16) * size_t(pitch);
        uint32_t x = uint32_t(stepX / 2);
        for (int column = 0; column < width; ++column, x += uint32_t(stepX)) *out++ = line[x >> 16];
    }
}

std::vector<GridBlit>& gridBlits() {
    static std::vector<GridBlit> blits;
    return blits;
}

inline bool sameBytes(const SDL_Color& a, const SDL_Color& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether the renderer takes triangle k after triangle prev as one rectangle (the steps of
// SDL_RenderGeometry's software path, comparisons and all); A and B its top-left and
// bottom-right vertices.
bool gridRectangle(const SDL_Vertex* v, const int prev[3], const int k[3], int& A, int& B) {
    int shared = 0;
    for (int j = 0; j < 3; ++j) shared += prev[j] == k[0] || prev[j] == k[1] || prev[j] == k[2];
    if (shared != 2) return false;
    const float x0 = v[k[0]].position.x, y0 = v[k[0]].position.y;
    const float x1 = v[k[1]].position.x, y1 = v[k[1]].position.y;
    const float x2 = v[k[2]].position.x, y2 = v[k[2]].position.y;
    if (x0 <= x1 && y0 <= y1)
        A = x0 <= x2 && y0 <= y2 ? k[0] : k[2];
    else
        A = x1 <= x2 && y1 <= y2 ? k[1] : k[2];
    if (x0 >= x1 && y0 >= y1)
        B = x0 >= x2 && y0 >= y2 ? k[0] : k[2];
    else
        B = x1 >= x2 && y1 >= y2 ? k[1] : k[2];
    const auto other = [A, B](const int t[3]) {
        return t[0] != A && t[0] != B ? t[0] : t[1] != A && t[1] != B ? t[1] : t[2];
    };
    const int C = other(k), C2 = other(prev);
    const SDL_FPoint a = v[A].position, b = v[B].position;
    const auto corner = [&](int i) {
        const SDL_FPoint c = v[i].position;
        return (a.x == c.x && b.y == c.y) || (a.y == c.y && b.x == c.x);
    };
    return corner(C) && corner(C2) && sameBytes(v[A].color, v[B].color) &&
           sameBytes(v[A].color, v[C].color) && sameBytes(v[A].color, v[C2].color);
}

// One axis of SDL_UpperBlitScaled's clipping: the destination d0..d1 (from the clip's start) cut
// to 0..size, the source s0..s1 cut in proportion.
void cutToClip(double& d0, double& d1, double& s0, double& s1, int size, double scale) {
    if (d0 < 0) {
        s0 -= d0 / scale;
        d0 = 0;
    }
    if (d1 > size) {
        s1 -= (d1 - size) / scale;
        d1 = size;
    }
}

// A rectangle of texels copied to d as SDL_RenderCopyF and the software renderer do it: the
// destination truncated, then a blit, or a stretch (into an image of the drawn size where the
// destination leaves the target, else clipped in proportion first, as SDL_UpperBlitScaled
// clips). False for what the renderer should draw.
bool planGridCopy(const Canvas& canvas, const SDL_Rect& clip, const SDL_Rect& image, bool linear,
                  const SDL_Rect& s, const SDL_FRect& d, SDL_Color colour,
                  std::vector<GridBlit>& blits) {
    SDL_Rect source;
    if (!SDL_IntersectRect(&s, &image, &source)) return true;  // nothing is drawn
    const SDL_FRect viewport = {0, 0, float(canvas.width), float(canvas.height)};
    if (!SDL_HasIntersectionF(&d, &viewport)) return true;
    const SDL_Rect dest = {int(d.x), int(d.y), int(d.w), int(d.h)};
    GridBlit blit;
    blit.colour = colour;
    blit.source = source;
    blit.dest = dest;
    if (source.w == dest.w && source.h == dest.h) {
        blits.push_back(blit);
        return true;
    }
    blit.stretch = GridBlit::Stretched;
    if (dest.w <= 0 || dest.h <= 0 || source.w > 32767 || source.h > 32767 || dest.w > 65535 ||
        dest.h > 65535)
        return false;
    if (dest.x < 0 || dest.y < 0 || dest.x + dest.w > canvas.width ||
        dest.y + dest.h > canvas.height) {
        blits.push_back(blit);
        return true;
    }
    if (!linear) blit.stretch = GridBlit::Picked;
    const double scaleX = double(dest.w) / source.w, scaleY = double(dest.h) / source.h;
    double dx0 = dest.x - clip.x, dy0 = dest.y - clip.y;
    double dx1 = dx0 + dest.w, dy1 = dy0 + dest.h;
    double sx0 = source.x, sy0 = source.y, sx1 = sx0 + source.w, sy1 = sy0 + source.h;
    cutToClip(dx0, dx1, sx0, sx1, clip.w, scaleX);
    cutToClip(dy0, dy1, sy0, sy1, clip.h, scaleY);
    dx0 += clip.x, dx1 += clip.x, dy0 += clip.y, dy1 += clip.y;
    SDL_Rect from = {int(std::round(sx0)), int(std::round(sy0)), int(std::round(sx1 - sx0)),
                     int(std::round(sy1 - sy0))};
    SDL_Rect to = {int(std::round(dx0)), int(std::round(dy0)), int(std::round(dx1 - dx0)),
                   int(std::round(dy1 - dy0))};
    SDL_IntersectRect(&image, &from, &from);
    SDL_IntersectRect(&clip, &to, &to);
    if (to.w <= 0 || to.h <= 0 || from.w <= 0 || from.h <= 0) return true;  // nothing is drawn
    blit.source = from;
    blit.dest = to;
    blits.push_back(blit);
    return true;
}

// The rectangles a geometry command is drawn as; false when the renderer is to draw it.
bool planGrid(const Canvas& canvas, const Frame& f, const Command& c, const Texture* texture,
              std::vector<GridBlit>& blits) {
    blits.clear();
    if (uint64_t(c.first) + c.count > f.vertices.size() ||
        uint64_t(c.firstIndex) + c.indexCount > f.indices.size() || c.indexCount % 3 != 0)
        return false;
    if (c.count < 3) return true;
    const SDL_Vertex* v = f.vertices.data() + c.first;
    const int* index = f.indices.data() + c.firstIndex;
    for (uint32_t i = 0; i < c.count; ++i) {
        const SDL_Vertex& p = v[i];
        if (!(std::fabs(p.position.x) < 1e8f) || !(std::fabs(p.position.y) < 1e8f) ||
            !std::isfinite(p.tex_coord.x) || !std::isfinite(p.tex_coord.y))
            return false;
        if (texture &&
            (p.tex_coord.x < 0 || p.tex_coord.y < 0 || p.tex_coord.x > 1 || p.tex_coord.y > 1))
            return true;  // refused by SDL: nothing is drawn
    }
    for (uint32_t i = 0; i < c.indexCount; ++i)
        if (index[i] < 0 || uint32_t(index[i]) >= c.count) return true;  // refused likewise
    // The surface's clip as the renderer sets it: the command's, within the output.
    const SDL_Rect output = {0, 0, canvas.width, canvas.height};
    SDL_Rect clip;
    if (c.clip.w <= 0 || c.clip.h <= 0 || !SDL_IntersectRect(&c.clip, &output, &clip)) return false;
    const int tw = texture ? texture->image->w : 0, th = texture ? texture->image->h : 0;
    const SDL_Rect image = {0, 0, tw, th};
    int prev[3] = {-1, -1, -1};
    for (uint32_t i = 0; i < c.indexCount; i += 3) {
        const int k[3] = {index[i], index[i + 1], index[i + 2]};
        if (prev[0] == -1) {
            std::copy(k, k + 3, prev);
            continue;
        }
        int A = 0, B = 0;
        if (!gridRectangle(v, prev, k, A, B)) return false;  // drawn as triangles
        prev[0] = -1;
        const SDL_Color colour = v[k[0]].color;
        const SDL_FRect d = {v[A].position.x, v[A].position.y, v[B].position.x - v[A].position.x,
                             v[B].position.y - v[A].position.y};
        SDL_Rect s = {};
        if (texture) {
            s.x = int(v[A].tex_coord.x * tw);
            s.y = int(v[A].tex_coord.y * th);
            s.w = int(v[B].tex_coord.x * tw - s.x);
            s.h = int(v[B].tex_coord.y * th - s.y);
        }
        if (texture && s.w != 0 && s.h != 0) {
            if (s.w < 0 || s.h < 0) return false;  // mirrored: the renderer's turned copy
            if (!planGridCopy(canvas, clip, image, c.scaleLinear != 0, s, d, colour, blits))
                return false;
        } else if (d.w != 0.0f && d.h != 0.0f) {
            GridBlit fill;
            fill.fill = true;
            fill.dest = {int(d.x), int(d.y), std::max(int(d.w), 1), std::max(int(d.h), 1)};
            fill.colour = colour;
            blits.push_back(fill);
        }
    }
    return prev[0] == -1;  // a triangle left over: the renderer's
}

// A geometry command drawn as the rectangles the renderer would make of it; false when it
// holds something else, for the renderer to draw.
bool composeGrid(const Canvas& canvas, const Frame& f, const Command& c) {
    const Texture* texture = nullptr;
    if (c.texture) {
        texture = textureOf(c.texture);
        if (!texture || !texture->image ||
            texture->image->format->format != SDL_PIXELFORMAT_ARGB8888)
            return false;
    }
    std::vector<GridBlit>& blits = gridBlits();
    if (!planGrid(canvas, f, c, texture, blits)) return false;
    const bool blend = c.blend != 0;
    for (const GridBlit& b : blits) {
        const SDL_Rect& r = b.dest;
        if (b.fill) {  // the renderer blends such fills whatever the command's blending
            fill(canvas, c.clip, SDL_FRect{float(r.x), float(r.y), float(r.w), float(r.h)},
                 b.colour, true);
            continue;
        }
        const SDL_Color m = b.colour;
        int x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
        if (!visible(canvas, c.clip, x0, y0, x1, y1) || (blend && m.a == 0)) continue;
        // The texels at the drawn size: the image's own, or stretched as the renderer would.
        const uint32_t* pixels = static_cast<const uint32_t*>(texture->image->pixels) +
                                 size_t(b.source.y) * size_t(texture->image->pitch / 4) +
                                 b.source.x;
        int pitch = texture->image->pitch / 4;
        // Picked texels are kept apart from stretched ones (linear 3).
        const bool picked = b.stretch == GridBlit::Picked;
        ScaledKey key{
            c.texture, texture->version, b.source, r.w, r.h, uint8_t(picked ? 3 : c.scaleLinear)};
        if (b.stretch != GridBlit::None) {
            pitch = r.w;
            const Scaled* kept = picked ? findKept(key) : scaledImage(*texture, key);
            if (!kept && picked && roomFor(size_t(r.w) * size_t(r.h), true)) {
                Scaled made;
                made.pixels.resize(size_t(r.w) * size_t(r.h));
                pickTexels(*texture, b.source, r.w, r.h, made.pixels.data());
                kept = keep(key, std::move(made));
            }
            if (kept) {
                pixels = kept->pixels.data();
            } else {
                std::vector<uint32_t>& scratch = gatheredRow();
                scratch.assign(size_t(r.w) * size_t(r.h), 0);
                if (picked)
                    pickTexels(*texture, b.source, r.w, r.h, scratch.data());
                else if (!stretchTexels(*texture, key, scratch.data()))
                    continue;
                pixels = scratch.data();
            }
        }
        // The renderer's blitter for the flags: a plain blended copy that is not stretched on
        // the way has its own per-pixel alpha blend; the others have the rows' arithmetic.
        const bool modColour = m.r != 255 || m.g != 255 || m.b != 255, modAlpha = m.a != 255;
        CopyRow row = blend && !modColour && !modAlpha && !picked
                          ? pixelAlphaRow
                          : copyRowFor(blend, modColour, modAlpha);
        if (blend && row != pixelAlphaRow &&
            int64_t(x1 - x0) * (y1 - y0) >= engine().premultiplyFrom) {
            key.linear = b.stretch != GridBlit::None ? key.linear : 2;
            key.premultiplied = 1;
            key.colour = uint32_t(m.a) << 24 | uint32_t(m.r) << 16 | uint32_t(m.g) << 8 | m.b;
            if (const Scaled* ready = premultiplied(key, pixels, pitch, m)) {
                pixels = ready->pixels.data();
                pitch = r.w;
                row = premultipliedRow;
            }
        }
        for (int y = y0; y < y1; ++y)
            row(canvas.pixels + size_t(y) * canvas.pitch + x0,
                pixels + size_t(y - r.y) * pitch + (x0 - r.x), x1 - x0, m.r, m.g, m.b, m.a);
    }
    return true;
}

}  // namespace

bool canvasOf(RenderTarget& t, Canvas& canvas) {
    // A target set to batch its copies through the renderer keeps doing so.
    if (!engine().directDrawing || !t.window || !t.renderer || t.batchCopies) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(t.renderer, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE))
        return false;
    SDL_Surface* surface = t.frame ? t.frame : SDL_GetWindowSurface(t.window);
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface))
        return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(t.renderer, &w, &h) != 0 || w != surface->w || h != surface->h)
        return false;
    canvas.surface = surface;
    canvas.pixels = static_cast<uint32_t*>(surface->pixels);
    canvas.pitch = surface->pitch / 4;
    canvas.width = surface->w;
    canvas.height = surface->h;
    return true;
}

// SDL's fill streams past the caches, which a whole frame much larger than them wants.
void composeClear(const Canvas& canvas, SDL_Color colour, const SDL_Rect* part) {
    // SDL_FillRect keeps inside the surface's clip, which the renderer leaves at its last draw.
    SDL_SetClipRect(canvas.surface, nullptr);
    SDL_FillRect(canvas.surface, part,
                 (uint32_t(colour.r) << 16) | (uint32_t(colour.g) << 8) | colour.b);
}

bool composeCommand(const Canvas& canvas, const Frame& f, const Command& c) {
    if (c.type == CommandGeometry) return engine().directQuads && composeGrid(canvas, f, c);
    Prepared p;
    columnMaps().clear();
    if (!prepare(canvas, c, p)) return false;
    drawPrepared(canvas, f, p);
    return true;
}

void composeFrameDone() {
    ScaledCache& cache = scaledCache();
    ++cache.frame;
    if (cache.frame % 256 != 0) return;
    for (auto it = cache.images.begin(); it != cache.images.end();) {
        if (cache.frame - it->second.lastUsed > scaledKeepFrames) {
            cache.pixelCount -= it->second.pixels.size();
            it = cache.images.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vantor
