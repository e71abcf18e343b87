// Drawing caches: a run of drawing calls (a widget's clip, matrices, body and text) remembered
// as the commands it recorded, and put into the next frame as they are when the same run would
// record the same commands. Whether it would is told by a fingerprint of everything recording
// reads (the state table, the matrices, the viewport, the target and its size) taken before and
// after the run, the active texture, and the versions of the textures and glyph sets the run
// read. The commands are copied from the frame on screen, which the run was recorded into, so a
// cache holds no drawing of its own.
#include <cstring>

#include "engine/internal.h"

namespace vantor {

namespace {

// 64-bit mixing (a multiply-xorshift finaliser): every input bit reaches every output bit.
inline uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// One word folded in by a multiply and a rotation; mix at the end spreads the lot.
inline uint64_t fold(uint64_t h, uint64_t word) {
    h ^= word;
    return (h << 27 | h >> 37) * 0xbf58476d1ce4e5b9ULL;
}

uint64_t foldBytes(uint64_t h, const void* bytes, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (; size >= 8; p += 8, size -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = fold(h, word);
    }
    if (size) {
        uint64_t word = 0;
        std::memcpy(&word, p, size);
        h = fold(h, word ^ (uint64_t(size) << 56));
    }
    return h;
}

// The state table's fingerprint, brought up to date for the states set since it last was.
uint64_t stateFingerprint(Engine& e) {
    for (int32_t i = 0; i < e.dirtyCount; ++i) {
        const int32_t id = e.dirtyStates[i];
        e.stateHash ^= e.stateMixes[id];
        e.stateMixes[id] = stateMix(id, e.states[id]);
        e.stateHash ^= e.stateMixes[id];
        e.stateDirty[id] = false;
    }
    e.dirtyCount = 0;
    return e.stateHash;
}

// The matrices, the viewport and the target: worked out only when one of them has changed.
uint64_t matrixPrint(Engine& e) {
    if (e.printValid) return e.print;
    uint64_t h = fold(0x51ed27, e.activeTarget);
    if (const RenderTarget* t = targetOf(e.activeTarget))
        h = fold(h, uint64_t(uint32_t(t->width)) << 32 | uint32_t(t->height));
    h = foldBytes(h, e.viewport, sizeof e.viewport);
    h = fold(h, uint64_t(e.viewportApplied) | uint64_t(e.projectionFlat) << 1 |
                    uint64_t(e.modelViewFlat.back()) << 2 | uint64_t(e.modelView.size()) << 8);
    h = foldBytes(h, e.projection.m, sizeof e.projection.m);
    h = foldBytes(h, e.modelView.back().m, sizeof(Mat4::m));
    e.print = mix(h);
    e.printValid = true;
    return e.print;
}

// The fingerprint of what recording reads besides the active texture and the objects.
inline uint64_t fingerprintOf(uint64_t print, uint64_t states) { return mix(print ^ (states * 0x9e3779b97f4a7c15ULL)); }
uint64_t fingerprint() {
    Engine& e = engine();
    return fingerprintOf(matrixPrint(e), stateFingerprint(e));
}

// What the cache compares of a texture: its version, or that it is gone.
uint32_t textureSignature(uint32_t id) {
    const Texture* texture = textureOf(id);
    return texture ? texture->version : 0xFFFFFFFFu;
}

template <class T> void appendRange(std::vector<T>& to, const std::vector<T>& from, const uint32_t range[2]) {
    const T* p = from.data() + range[0];
    if (range[1]) to.insert(to.end(), p, p + range[1]);
}

template <class T> void setRange(uint32_t range[2], size_t start, const std::vector<T>& list) {
    range[0] = uint32_t(start);
    range[1] = uint32_t(list.size() - start);
}

bool sameMatrix(const Mat4& a, const Mat4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

bool commandsMerge(const Command& last, const Command& next) {
    if (next.type != CommandFill && next.type != CommandGeometry) return false;
    if (last.type != next.type || last.blend != next.blend || last.texture != next.texture ||
        last.textureVersion != next.textureVersion || last.scaleLinear != next.scaleLinear)
        return false;
    if (std::memcmp(&last.clip, &next.clip, sizeof last.clip) != 0) return false;
    return next.type == CommandGeometry || std::memcmp(&last.colour, &next.colour, sizeof last.colour) == 0;
}

// A run's stretch of each list of the frame on screen appended to the frame being recorded,
// the positions its commands and text runs hold moved by `shift`.
void copyRun(Frame& to, const Frame& from, const uint32_t span[6][2], const size_t sizes[6], const int64_t shift[6]) {
    appendRange(to.commands, from.commands, span[0]);
    appendRange(to.rects, from.rects, span[1]);
    appendRange(to.vertices, from.vertices, span[2]);
    appendRange(to.indices, from.indices, span[3]);
    appendRange(to.texts, from.texts, span[4]);
    appendRange(to.textBytes, from.textBytes, span[5]);
    // Mostly the run lands where it lay in the frame on screen, and nothing moves.
    const bool moved = shift[1] || shift[2] || shift[3] || shift[4];
    for (size_t i = sizes[0]; moved && i < to.commands.size(); ++i) {
        Command& c = to.commands[i];
        if (c.type == CommandFill) c.first = uint32_t(c.first + shift[1]);
        else if (c.type == CommandText) c.first = uint32_t(c.first + shift[4]);
        else if (c.type == CommandGeometry) {
            c.first = uint32_t(c.first + shift[2]);
            c.firstIndex = uint32_t(c.firstIndex + shift[3]);
        }
    }
    for (size_t i = sizes[4]; shift[5] && i < to.texts.size(); ++i) to.texts[i].first = uint32_t(to.texts[i].first + shift[5]);
}

}  // namespace

// Kept short: it runs twice for every state change. Each word is folded in by a multiply and a
// rotation; one full mix at the end spreads the lot.
void resetStateHash(Engine& e) {
    e.stateHash = 0;
    for (int32_t id = 0; id < stateCount; ++id) {
        e.stateMixes[id] = stateMix(id, e.states[id]);
        e.stateHash ^= e.stateMixes[id];
        e.stateDirty[id] = false;
    }
    e.dirtyCount = 0;
}

uint64_t stateMix(int32_t id, const StateValue& value) {
    static_assert(sizeof(StateValue) == 48, "a state is six words");
    uint64_t words[6];
    std::memcpy(words, &value, sizeof words);
    uint64_t h = (uint64_t(uint32_t(id)) + 1) * 0x9e3779b97f4a7c15ULL;
    for (uint64_t w : words) {
        h ^= w;
        h = (h << 27 | h >> 37) * 0xbf58476d1ce4e5b9ULL;
    }
    return mix(h);
}

uint64_t nextFrameSerial() {
    static uint64_t serial = 0;
    return ++serial;
}

namespace {

// Adds id to a capture's list of what it set or read, unless it is there; a full list breaks
// the capture (a run that touches that much is not remembered).
template <class T, size_t N> void noteIn(Capture& c, T (&list)[N], uint32_t& count, T id) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == id) return;
    if (count == N) {
        c.broken = true;
        return;
    }
    list[count++] = id;
}

}  // namespace

void noteStateSet(int32_t id) {
    Capture& c = engine().capture;
    noteIn(c, c.states, c.stateCount, id);
}

void noteTextureRead(uint32_t id) {
    Capture& c = engine().capture;
    if (id) noteIn(c, c.textures, c.textureCount, id);
}

void noteGlyphSetRead(uint32_t id) {
    Engine& e = engine();
    Capture& c = e.capture;
    if (!id || e.glyphSets.find(id) == e.glyphSets.end()) {
        c.broken = true;   // drew nothing; not worth remembering
        return;
    }
    noteIn(c, c.glyphSets, c.glyphSetCount, id);
}

}  // namespace vantor

using namespace vantor;

extern "C" {

void VtCacheBegin(VtDrawCache* cache) {
    Engine& e = engine();
    if (!cache) return;
    cache->valid = 0;
    if (e.logOn || e.capture.on) return;
    Capture& c = e.capture;
    c.on = true;
    c.broken = false;
    c.cache = cache;
    c.textureCount = c.glyphSetCount = c.stateCount = 0;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || !targetAlive(*t)) {
        c.broken = true;
        return;
    }
    const Frame& f = ownFrame(*t);
    c.target = t->id;
    c.frame = f.serial;
    c.commands = f.commands.size();
    c.rects = f.rects.size();
    c.vertices = f.vertices.size();
    c.indices = f.indices.size();
    c.texts = f.texts.size();
    c.textBytes = f.textBytes.size();
    if (!f.commands.empty()) c.lastBefore = f.commands.back();
    c.print = matrixPrint(e);
    c.entry = fingerprintOf(c.print, stateFingerprint(e));
    c.entryTexture = e.activeTexture;
    c.depth = e.modelView.size();
    c.top = e.modelView.back();
    noteTextureRead(e.activeTexture);
}

bool VtCacheEnd(VtDrawCache* cache) {
    Engine& e = engine();
    Capture& c = e.capture;
    if (!cache || !c.on || c.cache != cache) return false;
    c.on = false;
    cache->valid = 0;
    if (c.broken || e.logOn) return false;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || t->id != c.target || !targetAlive(*t)) return false;
    const Frame& f = t->current;
    // The run must have added to the frame only, and left the matrices as it found them.
    if (f.serial != c.frame || f.commands.size() < c.commands || f.rects.size() < c.rects ||
        f.vertices.size() < c.vertices || f.indices.size() < c.indices || f.texts.size() < c.texts ||
        f.textBytes.size() < c.textBytes)
        return false;
    if (c.commands && std::memcmp(&f.commands[c.commands - 1], &c.lastBefore, sizeof(Command)) != 0) return false;
    if (e.modelView.size() != c.depth || !sameMatrix(e.modelView.back(), c.top)) return false;
    const uint64_t limit = 1u << 30;
    if (f.commands.size() - c.commands > limit || f.rects.size() - c.rects > limit ||
        f.vertices.size() - c.vertices > limit || f.indices.size() - c.indices > limit ||
        f.texts.size() - c.texts > limit || f.textBytes.size() - c.textBytes > limit)
        return false;

    cache->target = c.target;
    cache->frame = c.frame;
    cache->entry = c.entry;
    cache->entryTexture = c.entryTexture;
    // The matrices are as the run found them, and so are the viewport and target (changing
    // them breaks the run): that part of the fingerprint is the one it began with.
    e.print = c.print;
    e.printValid = true;
    cache->exitStates = stateFingerprint(e);
    cache->exit = fingerprintOf(c.print, cache->exitStates);
    cache->exitTexture = e.activeTexture;
    setRange(cache->commands, c.commands, f.commands);
    setRange(cache->rects, c.rects, f.rects);
    setRange(cache->vertices, c.vertices, f.vertices);
    setRange(cache->indices, c.indices, f.indices);
    setRange(cache->texts, c.texts, f.texts);
    setRange(cache->textBytes, c.textBytes, f.textBytes);
    cache->lastCount = cache->lastIndexCount = 0;
    if (cache->commands[1]) {
        const Command& last = f.commands.back();
        cache->lastCount = last.count;
        cache->lastIndexCount = last.indexCount;
    }
    cache->objects = e.objectEpoch;
    cache->textureCount = c.textureCount;
    for (uint32_t i = 0; i < c.textureCount; ++i) {
        cache->textures[i] = c.textures[i];
        cache->textureVersions[i] = textureSignature(c.textures[i]);
    }
    cache->glyphSetCount = c.glyphSetCount;
    for (uint32_t i = 0; i < c.glyphSetCount; ++i) cache->glyphSets[i] = c.glyphSets[i];
    cache->stateCount = c.stateCount;
    for (uint32_t i = 0; i < c.stateCount; ++i) {
        VtCachedState& s = cache->states[i];
        const StateValue& v = e.states[c.states[i]];
        cache->stateIds[i] = c.states[i];
        std::memcpy(s.ints, v.ints, sizeof s.ints);
        std::memcpy(s.doubles, v.doubles, sizeof s.doubles);
        s.mix = e.stateMixes[c.states[i]];
    }
    cache->valid = 1;
    return true;
}

size_t VtCacheReplayRun(VtDrawCache* const* caches, size_t count) {
    Engine& e = engine();
    if (!caches || !count || e.logOn || e.capture.on) return 0;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || !targetAlive(*t)) return 0;
    const Frame& from = t->previous;
    Frame& to = t->current;

    // How many from the first can go: each recorded from the state the one before leaves (the
    // first from the state now), into the frame on screen, right after the one before there.
    uint64_t expected = fingerprint();
    uint32_t texture = e.activeTexture;
    const uint64_t listSizes[6] = {from.commands.size(), from.rects.size(), from.vertices.size(),
                                   from.indices.size(), from.texts.size(), from.textBytes.size()};
    size_t n = 0;
    for (; n < count; ++n) {
        VtDrawCache* cache = caches[n];
        if (!cache) break;
        if (cache->valid != 1 || cache->target != t->id || cache->frame != from.serial) break;
        if (cache->entry != expected || cache->entryTexture != texture) break;
        if (cache->textureCount > VtCacheTextures || cache->glyphSetCount > VtCacheGlyphSets || cache->stateCount > VtCacheStates)
            break;
        // Inside the frame on screen, and right after the one before.
        const uint32_t* ranges[6] = {cache->commands, cache->rects, cache->vertices, cache->indices, cache->texts, cache->textBytes};
        const VtDrawCache* before = n > 0 ? caches[n - 1] : nullptr;
        const uint32_t* endsBefore[6] = {};
        if (before) {
            const uint32_t* r[6] = {before->commands, before->rects, before->vertices, before->indices, before->texts, before->textBytes};
            std::memcpy(endsBefore, r, sizeof r);
        }
        bool placed = true;
        for (int k = 0; k < 6; ++k) {
            const uint64_t end = uint64_t(ranges[k][0]) + ranges[k][1];
            placed = placed && end <= listSizes[k] &&
                     (!before || ranges[k][0] == uint64_t(endsBefore[k][0]) + endsBefore[k][1]);
        }
        if (!placed) break;
        // Its last command as the run left it, nothing drawn after it added to it.
        if (cache->commands[1]) {
            const Command& lastOfRun = from.commands[cache->commands[0] + cache->commands[1] - 1];
            if (lastOfRun.count != cache->lastCount || lastOfRun.indexCount != cache->lastIndexCount) break;
        }
        // A first command that recording would have merged into the frame's last one.
        if (n == 0 && cache->commands[1] && frameSize(*t, 0) > 0 &&
            commandsMerge(to.sharing ? from.commands[to.shared[0] - 1] : to.commands.back(),
                          from.commands[cache->commands[0]]))
            break;
        if (cache->objects != e.objectEpoch) {
            bool same = true;
            for (uint32_t k = 0; k < cache->textureCount && same; ++k)
                same = textureSignature(cache->textures[k]) == cache->textureVersions[k];
            for (uint32_t k = 0; k < cache->glyphSetCount && same; ++k)
                same = e.glyphSets.find(cache->glyphSets[k]) != e.glyphSets.end();
            if (!same) break;
            cache->objects = e.objectEpoch;   // checked: as good as recorded now
        }
        expected = cache->exit;
        texture = cache->exitTexture;
    }
    if (n == 0) return 0;

    // Their commands lie in one stretch of each list of the frame on screen: copied at once,
    // the positions they hold moved to where this frame's lists end.
    const VtDrawCache& first = *caches[0];
    const VtDrawCache& last = *caches[n - 1];
    uint32_t span[6][2];
    const uint32_t* firsts[6] = {first.commands, first.rects, first.vertices, first.indices, first.texts, first.textBytes};
    const uint32_t* lasts[6] = {last.commands, last.rects, last.vertices, last.indices, last.texts, last.textBytes};
    for (int k = 0; k < 6; ++k) span[k][0] = firsts[k][0], span[k][1] = lasts[k][0] + lasts[k][1] - firsts[k][0];
    size_t sizes[6];
    bool inPlace = true;   // the frame so far is the beginning of the one on screen, up to the run
    for (int k = 0; k < 6; ++k) {
        sizes[k] = frameSize(*t, k);
        inPlace = inPlace && sizes[k] == span[k][0];
    }
    inPlace = inPlace && (to.sharing || sizes[0] + sizes[1] + sizes[2] + sizes[3] + sizes[4] + sizes[5] == 0);
    int64_t shift[6] = {};   // how far their positions move
    if (inPlace) {
        // The frame goes on sharing the one on screen, now up to the run's end.
        to.sharing = true;
        for (int k = 0; k < 6; ++k) to.shared[k] = size_t(span[k][0]) + span[k][1];
    } else {
        ownFrame(*t);
        for (int k = 0; k < 6; ++k) shift[k] = int64_t(sizes[k]) - span[k][0];
        copyRun(to, from, span, sizes, shift);
    }

    // The states as the calls leave them; the matrices they pushed they also popped. The table
    // was as when each was recorded (the fingerprints agree), so it ends as it did then. From
    // now on each cache names its copy in this frame, which the next frame replays.
    // Each state ends as the last of them to set it left it: they are gone through from the
    // last, and a state already set is passed over. Only the ids are read of every cache.
    auto apply = [&e](int32_t id, const VtCachedState& s) {
        StateValue& v = e.states[id];
        std::memcpy(v.ints, s.ints, sizeof v.ints);
        std::memcpy(v.doubles, s.doubles, sizeof v.doubles);
        e.stateMixes[id] = s.mix;
    };
    // One that sets the same states as the one after it adds nothing (mostly all of them do).
    uint64_t set[(stateCount + 63) / 64] = {};
    const VtDrawCache* after = nullptr;
    for (size_t i = n; i-- > 0;) {
        const VtDrawCache& cache = *caches[i];
        if (after && cache.stateCount == after->stateCount) {
            bool same = true;
            for (uint32_t k = 0; k < cache.stateCount && same; ++k) same = cache.stateIds[k] == after->stateIds[k];
            if (same) continue;
        }
        after = &cache;
        for (uint32_t k = 0; k < cache.stateCount; ++k) {
            const int32_t id = cache.stateIds[k];
            if (id < 0 || id >= stateCount) continue;
            uint64_t& word = set[id / 64];
            const uint64_t bit = uint64_t(1) << (id % 64);
            if (word & bit) continue;
            word |= bit;
            apply(id, cache.states[k]);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        VtDrawCache& cache = *caches[i];
        cache.frame = to.serial;
        uint32_t* ranges[6] = {cache.commands, cache.rects, cache.vertices, cache.indices, cache.texts, cache.textBytes};
        for (int k = 0; k < 6; ++k) ranges[k][0] = uint32_t(ranges[k][0] + shift[k]);
    }
    e.stateHash = last.exitStates;
    e.activeTexture = last.exitTexture;   // the matrix part of the fingerprint stays as it was
    t->replays += int64_t(n);
    return n;
}

bool VtCacheReplay(VtDrawCache* cache) { return VtCacheReplayRun(&cache, 1) == 1; }

}  // extern "C"
