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

template <class T> bool inside(const std::vector<T>& list, const uint32_t range[2]) {
    return uint64_t(range[0]) + range[1] <= list.size();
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

void noteStateSet(int32_t id) {
    Capture& c = engine().capture;
    for (uint32_t i = 0; i < c.stateCount; ++i)
        if (c.states[i] == id) return;
    if (c.stateCount == 4) {
        c.broken = true;
        return;
    }
    c.states[c.stateCount++] = id;
}

void noteTextureRead(uint32_t id) {
    Capture& c = engine().capture;
    if (!id) return;
    for (uint32_t i = 0; i < c.textureCount; ++i)
        if (c.textures[i] == id) return;
    if (c.textureCount == 4) {
        c.broken = true;
        return;
    }
    c.textures[c.textureCount++] = id;
}

void noteGlyphSetRead(uint32_t id) {
    Engine& e = engine();
    Capture& c = e.capture;
    if (!id || e.glyphSets.find(id) == e.glyphSets.end()) {
        c.broken = true;   // drew nothing; not worth remembering
        return;
    }
    for (uint32_t i = 0; i < c.glyphSetCount; ++i)
        if (c.glyphSets[i] == id) return;
    if (c.glyphSetCount == 2) {
        c.broken = true;
        return;
    }
    c.glyphSets[c.glyphSetCount++] = id;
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
    const Frame& f = t->current;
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
        s.id = c.states[i];
        std::memcpy(s.ints, v.ints, sizeof s.ints);
        std::memcpy(s.doubles, v.doubles, sizeof s.doubles);
        s.mix = e.stateMixes[s.id];
    }
    cache->valid = 1;
    return true;
}

bool VtCacheReplay(VtDrawCache* cache) {
    Engine& e = engine();
    if (!cache || cache->valid != 1 || e.logOn || e.capture.on) return false;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || t->id != cache->target || t->previous.serial != cache->frame || !targetAlive(*t)) return false;
    if (e.activeTexture != cache->entryTexture || fingerprint() != cache->entry) return false;
    if (cache->textureCount > 4 || cache->glyphSetCount > 2 || cache->stateCount > 4) return false;
    if (cache->objects != e.objectEpoch) {
        for (uint32_t i = 0; i < cache->textureCount; ++i)
            if (textureSignature(cache->textures[i]) != cache->textureVersions[i]) return false;
        for (uint32_t i = 0; i < cache->glyphSetCount; ++i)
            if (e.glyphSets.find(cache->glyphSets[i]) == e.glyphSets.end()) return false;
        cache->objects = e.objectEpoch;   // checked: as good as recorded now
    }
    const Frame& from = t->previous;
    if (!inside(from.commands, cache->commands) || !inside(from.rects, cache->rects) ||
        !inside(from.vertices, cache->vertices) || !inside(from.indices, cache->indices) ||
        !inside(from.texts, cache->texts) || !inside(from.textBytes, cache->textBytes))
        return false;
    Frame& to = t->current;
    // A first command that recording would have merged into the frame's last one: make the calls.
    if (cache->commands[1] && !to.commands.empty() &&
        commandsMerge(to.commands.back(), from.commands[cache->commands[0]]))
        return false;

    // The commands, their lists moved to where this frame's lists end.
    const size_t firstCommand = to.commands.size(), firstText = to.texts.size();
    const uint32_t starts[6] = {uint32_t(firstCommand), uint32_t(to.rects.size()), uint32_t(to.vertices.size()),
                                uint32_t(to.indices.size()), uint32_t(firstText), uint32_t(to.textBytes.size())};
    const int64_t rectShift = int64_t(to.rects.size()) - cache->rects[0];
    const int64_t vertexShift = int64_t(to.vertices.size()) - cache->vertices[0];
    const int64_t indexShift = int64_t(to.indices.size()) - cache->indices[0];
    const int64_t textShift = int64_t(to.texts.size()) - cache->texts[0];
    const int64_t byteShift = int64_t(to.textBytes.size()) - cache->textBytes[0];
    appendRange(to.commands, from.commands, cache->commands);
    appendRange(to.rects, from.rects, cache->rects);
    appendRange(to.vertices, from.vertices, cache->vertices);
    appendRange(to.indices, from.indices, cache->indices);
    appendRange(to.texts, from.texts, cache->texts);
    appendRange(to.textBytes, from.textBytes, cache->textBytes);
    for (size_t i = firstCommand; i < to.commands.size(); ++i) {
        Command& c = to.commands[i];
        if (c.type == CommandFill) c.first = uint32_t(c.first + rectShift);
        else if (c.type == CommandText) c.first = uint32_t(c.first + textShift);
        else if (c.type == CommandGeometry) {
            c.first = uint32_t(c.first + vertexShift);
            c.firstIndex = uint32_t(c.firstIndex + indexShift);
        }
    }
    for (size_t i = firstText; i < to.texts.size(); ++i) to.texts[i].first = uint32_t(to.texts[i].first + byteShift);

    // The states as the calls leave them; the matrices they pushed they also popped. The table
    // was as when the run was recorded (the fingerprints agree), so it ends as it did then.
    for (uint32_t i = 0; i < cache->stateCount; ++i) {
        const VtCachedState& s = cache->states[i];
        if (s.id < 0 || s.id >= stateCount) continue;
        StateValue& v = e.states[s.id];
        std::memcpy(v.ints, s.ints, sizeof v.ints);
        std::memcpy(v.doubles, s.doubles, sizeof v.doubles);
        e.stateMixes[s.id] = s.mix;
    }
    e.stateHash = cache->exitStates;
    e.activeTexture = cache->exitTexture;   // the matrix part of the fingerprint stays as it was
    ++t->replays;
    // From now on the cache names its copy in this frame, which the next frame replays.
    cache->frame = to.serial;
    uint32_t* ranges[6] = {cache->commands, cache->rects, cache->vertices, cache->indices, cache->texts, cache->textBytes};
    for (int i = 0; i < 6; ++i) ranges[i][0] = starts[i];
    return true;
}

}  // extern "C"
