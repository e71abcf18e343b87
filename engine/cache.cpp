// Drawing caches: a run of drawing calls (a widget's clip, matrices, body and text) remembered
// as the commands it recorded, and put into the next frame as they are when the same run would
// record the same commands. Whether it would is told by a fingerprint of everything recording
// reads (the state table, the matrices, the viewport, the target and its size) taken before and
// after the run, the active texture, and the versions of the textures and glyph sets the run
// read. The commands are copied from the frame on screen, which the run was recorded into, so a
// cache holds no drawing of its own.
#include <algorithm>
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
    if (e.matrixPrintValid) return e.matrixPrint;
    uint64_t h = fold(0x51ed27, e.activeTarget);
    if (const RenderTarget* t = targetOf(e.activeTarget))
        h = fold(h, uint64_t(uint32_t(t->width)) << 32 | uint32_t(t->height));
    h = foldBytes(h, e.viewport, sizeof e.viewport);
    h = fold(h, uint64_t(e.viewportApplied) | uint64_t(e.projectionFlat) << 1 |
                    uint64_t(e.modelViewFlat.back()) << 2 | uint64_t(e.modelView.size()) << 8);
    h = foldBytes(h, e.projection.m, sizeof e.projection.m);
    h = foldBytes(h, e.modelView.back().m, sizeof(Mat4::m));
    e.matrixPrint = mix(h);
    e.matrixPrintValid = true;
    return e.matrixPrint;
}

// The fingerprint of what recording reads besides the active texture and the objects.
inline uint64_t fingerprintOf(uint64_t matrices, uint64_t states) {
    return mix(matrices ^ (states * 0x9e3779b97f4a7c15ULL));
}
uint64_t fingerprint() {
    Engine& e = engine();
    return fingerprintOf(matrixPrint(e), stateFingerprint(e));
}

// What the cache compares of a texture: its version, or that it is gone.
uint32_t textureSignature(uint32_t id) {
    const Texture* texture = textureOf(id);
    return texture ? texture->version : 0xFFFFFFFFu;
}

bool sameMatrix(const Mat4& a, const Mat4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// Whether recording would add `next` to the command before it instead of starting a new one.
bool commandsMerge(const Command& last, const Command& next) {
    if (next.type != CommandFill && next.type != CommandGeometry) return false;
    if (last.type != next.type || last.blend != next.blend || last.texture != next.texture ||
        last.textureVersion != next.textureVersion || last.scaleLinear != next.scaleLinear)
        return false;
    if (std::memcmp(&last.clip, &next.clip, sizeof last.clip) != 0) return false;
    return next.type == CommandGeometry ||
           std::memcmp(&last.colour, &next.colour, sizeof last.colour) == 0;
}

DrawCache* cacheOf(EngineHandle handle) {
    if (!engineHandleValid(handle)) return nullptr;
    Engine& e = engine();
    auto it = e.caches.find(handle.id);
    return it == e.caches.end() ? nullptr : &it->second;
}

}  // namespace

void resetStateHash(Engine& e) {
    e.stateHash = 0;
    for (int32_t id = 0; id < stateCount; ++id) {
        e.stateMixes[id] = stateMix(id, e.states[id]);
        e.stateHash ^= e.stateMixes[id];
        e.stateDirty[id] = false;
    }
    e.dirtyCount = 0;
}

// Kept short: it runs twice for every state change. Each word is folded in by a multiply and a
// rotation; one full mix at the end spreads the lot.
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
        c.broken = true;  // drew nothing; not worth remembering
        return;
    }
    noteIn(c, c.glyphSets, c.glyphSetCount, id);
}

}  // namespace vantor

// ---- filling a cache ------------------------------------------------------------------------

namespace vantor {
namespace {

// Where the frame stands as a capture begins.
void beginCapture(Engine& e, Capture& c, const Frame& f) {
    forEachList(
        f, [&c](int list, const auto& entries) { c.start.first[list] = uint32_t(entries.size()); });
    if (!f.commands.empty()) c.lastBefore = f.commands.back();
    c.frame = f.serial;
    c.matrices = matrixPrint(e);
    c.entry = fingerprintOf(c.matrices, stateFingerprint(e));
    c.entryTexture = e.activeTexture;
    c.depth = e.modelView.size();
    c.top = e.modelView.back();
    noteTextureRead(e.activeTexture);
}

// What the captured run added to the frame; false when it did more than add to it (or added
// more than a cache can name) or left the matrices otherwise than it found them.
bool capturedSpan(const Engine& e, const Capture& c, const Frame& f, FrameSpan& span) {
    if (f.serial != c.frame) return false;
    bool added = true;
    forEachList(f, [&](int list, const auto& entries) {
        const size_t start = c.start.first[list];
        added = added && entries.size() >= start && entries.size() - start <= (size_t(1) << 30);
        span.first[list] = uint32_t(start);
        span.count[list] = added ? uint32_t(entries.size() - start) : 0;
    });
    if (!added) return false;
    const uint32_t before = c.start.first[FrameCommands];
    if (before && std::memcmp(&f.commands[before - 1], &c.lastBefore, sizeof(Command)) != 0)
        return false;
    return e.modelView.size() == c.depth && sameMatrix(e.modelView.back(), c.top);
}

// The cache made to hold the captured run: its span of the frame and everything a replay
// compares or puts back.
void keepRun(Engine& e, DrawCache& cache, const Capture& c, const Frame& f, const FrameSpan& span) {
    cache.target = c.target;
    cache.frame = c.frame;
    cache.entry = c.entry;
    cache.entryTexture = c.entryTexture;
    // The matrices are as the run found them, and so are the viewport and target (changing
    // them breaks the run): that part of the fingerprint is the one it began with.
    e.matrixPrint = c.matrices;
    e.matrixPrintValid = true;
    cache.exitStates = stateFingerprint(e);
    cache.exit = fingerprintOf(c.matrices, cache.exitStates);
    cache.exitTexture = e.activeTexture;
    cache.span = span;
    cache.lastCount = cache.lastIndexCount = 0;
    if (span.count[FrameCommands]) {
        cache.lastCount = f.commands.back().count;
        cache.lastIndexCount = f.commands.back().indexCount;
    }
    cache.objects = e.objectEpoch;
    cache.textureCount = c.textureCount;
    for (uint32_t i = 0; i < c.textureCount; ++i) {
        cache.textures[i] = c.textures[i];
        cache.textureVersions[i] = textureSignature(c.textures[i]);
    }
    cache.glyphSetCount = c.glyphSetCount;
    for (uint32_t i = 0; i < c.glyphSetCount; ++i) cache.glyphSets[i] = c.glyphSets[i];
    cache.stateCount = c.stateCount;
    for (uint32_t i = 0; i < c.stateCount; ++i) {
        CachedState& s = cache.states[i];
        const StateValue& v = e.states[c.states[i]];
        cache.stateIds[i] = c.states[i];
        std::memcpy(s.ints, v.ints, sizeof s.ints);
        std::memcpy(s.doubles, v.doubles, sizeof s.doubles);
        s.mix = e.stateMixes[c.states[i]];
    }
    cache.valid = true;
}

// ---- replaying caches -----------------------------------------------------------------------

// Recorded into the frame on screen, from the state (`expected`, `texture`) there is now.
bool recordedFrom(const DrawCache& cache, const RenderTarget& t, uint64_t expected,
                  uint32_t texture) {
    return cache.valid && cache.target == t.id && cache.frame == t.previous.serial &&
           cache.entry == expected && cache.entryTexture == texture;
}

// Its span inside the frame on screen, and right after the one before it (null: none).
bool liesAfter(const DrawCache& cache, const DrawCache* before, const Frame& from) {
    bool placed = true;
    forEachList(from, [&](int list, const auto& entries) {
        placed = placed && cache.span.end(list) <= entries.size() &&
                 (!before || cache.span.first[list] == before->span.end(list));
    });
    return placed;
}

// Its last command there as the run left it: nothing drawn after the run added to it.
bool lastCommandIntact(const DrawCache& cache, const Frame& from) {
    if (!cache.span.count[FrameCommands]) return true;
    const Command& last = from.commands[cache.span.end(FrameCommands) - 1];
    return last.count == cache.lastCount && last.indexCount == cache.lastIndexCount;
}

// Whether recording would have merged the run's first command into the frame's last one.
bool joinsFrameEnd(const DrawCache& cache, const RenderTarget& t) {
    if (!cache.span.count[FrameCommands] || frameSize(t, FrameCommands) == 0) return false;
    const Frame& from = t.previous;
    const Frame& to = t.current;
    const Command& last =
        to.sharing ? from.commands[to.shared.count[FrameCommands] - 1] : to.commands.back();
    return commandsMerge(last, from.commands[cache.span.first[FrameCommands]]);
}

// The textures and glyph sets the run read, as it read them: looked at only when objects were
// made or destroyed since; once checked, the cache counts as recorded now.
bool objectsAsRead(Engine& e, DrawCache& cache) {
    if (cache.objects == e.objectEpoch) return true;
    for (uint32_t k = 0; k < cache.textureCount; ++k)
        if (textureSignature(cache.textures[k]) != cache.textureVersions[k]) return false;
    for (uint32_t k = 0; k < cache.glyphSetCount; ++k)
        if (e.glyphSets.find(cache.glyphSets[k]) == e.glyphSets.end()) return false;
    cache.objects = e.objectEpoch;
    return true;
}

// How many caches from the first can go in: each recorded from the state the one before
// leaves (the first from the state now), into the frame on screen, right after the one before.
size_t replayable(Engine& e, const RenderTarget& t, const EngineHandle* handles, size_t count) {
    uint64_t expected = fingerprint();
    uint32_t texture = e.activeTexture;
    const DrawCache* before = nullptr;
    size_t n = 0;
    for (; n < count; ++n) {
        DrawCache* cache = cacheOf(handles[n]);
        if (!cache || !recordedFrom(*cache, t, expected, texture) ||
            !liesAfter(*cache, before, t.previous) || !lastCommandIntact(*cache, t.previous) ||
            (!before && joinsFrameEnd(*cache, t)) || !objectsAsRead(e, *cache))
            break;
        expected = cache->exit;
        texture = cache->exitTexture;
        before = cache;
    }
    return n;
}

// A run's span of the frame on screen appended to the frame being recorded, whose lists held
// `sizes`; the positions its commands and text runs hold moved by `shift`.
void copyRun(Frame& to, const Frame& from, const FrameSpan& span, const size_t sizes[],
             const int64_t shift[]) {
    forEachList(to, from, [&span](int list, auto& into, const auto& source) {
        const auto* p = source.data() + span.first[list];
        if (span.count[list]) into.insert(into.end(), p, p + span.count[list]);
    });
    // Mostly the run lands where it lay in the frame on screen, and nothing moves.
    const bool moved =
        shift[FrameRects] || shift[FrameVertices] || shift[FrameIndices] || shift[FrameTexts];
    for (size_t i = sizes[FrameCommands]; moved && i < to.commands.size(); ++i) {
        Command& c = to.commands[i];
        if (c.type == CommandFill)
            c.first = uint32_t(c.first + shift[FrameRects]);
        else if (c.type == CommandText)
            c.first = uint32_t(c.first + shift[FrameTexts]);
        else if (c.type == CommandGeometry) {
            c.first = uint32_t(c.first + shift[FrameVertices]);
            c.firstIndex = uint32_t(c.firstIndex + shift[FrameIndices]);
        }
    }
    const int64_t bytesShift = shift[FrameTextBytes];
    for (size_t i = sizes[FrameTexts]; bytesShift && i < to.texts.size(); ++i)
        to.texts[i].first = uint32_t(to.texts[i].first + bytesShift);
}

// The span (of the frame on screen) into the frame being recorded. When the frame so far is the
// beginning of the one on screen, up to the span, it goes on sharing it, now to the span's end;
// otherwise the span is copied after it. shift: how far the span's positions moved.
void putIntoFrame(RenderTarget& t, const FrameSpan& span, int64_t shift[frameListCount]) {
    Frame& to = t.current;
    size_t sizes[frameListCount];
    size_t total = 0;
    bool inPlace = true;
    for (int k = 0; k < frameListCount; ++k) {
        sizes[k] = frameSize(t, FrameList(k));
        total += sizes[k];
        inPlace = inPlace && sizes[k] == span.first[k];
        shift[k] = 0;
    }
    if (inPlace && (to.sharing || total == 0)) {
        to.sharing = true;
        for (int k = 0; k < frameListCount; ++k) to.shared.count[k] = uint32_t(span.end(k));
        return;
    }
    ownFrame(t);
    for (int k = 0; k < frameListCount; ++k) shift[k] = int64_t(sizes[k]) - span.first[k];
    copyRun(to, t.previous, span, sizes, shift);
}

// The states as the n replayed runs leave them: each as the last of them to set it left it.
// The table was as when each was recorded (the fingerprints agree), so it ends as it did then.
// They are gone through from the last, a state already set passed over, and one that sets the
// same states as the one after it skipped (mostly all of them do): only the ids are read of
// every cache.
void restoreStates(Engine& e, const EngineHandle* handles, size_t n) {
    ++e.clipInputs;
    uint64_t set[(stateCount + 63) / 64] = {};
    const DrawCache* after = nullptr;
    for (size_t i = n; i-- > 0;) {
        const DrawCache& cache = *cacheOf(handles[i]);
        if (after && cache.stateCount == after->stateCount &&
            std::equal(cache.stateIds, cache.stateIds + cache.stateCount, after->stateIds))
            continue;
        after = &cache;
        for (uint32_t k = 0; k < cache.stateCount; ++k) {
            const int32_t id = cache.stateIds[k];
            if (id < 0 || id >= stateCount) continue;
            uint64_t& word = set[id / 64];
            const uint64_t bit = uint64_t(1) << (id % 64);
            if (word & bit) continue;
            word |= bit;
            StateValue& v = e.states[id];
            std::memcpy(v.ints, cache.states[k].ints, sizeof v.ints);
            std::memcpy(v.doubles, cache.states[k].doubles, sizeof v.doubles);
            e.stateMixes[id] = cache.states[k].mix;
        }
    }
}

}  // namespace
}  // namespace vantor

using namespace vantor;

extern "C" {

bool VtCacheCreate(EngineHandle* cache) {
    breakCapture();
    if (!cache) return false;
    Engine& e = engine();
    const uint32_t id = e.nextId++;
    e.caches[id];
    *cache = handleFor(id);
    return true;
}

void VtCacheDestroy(EngineHandle cache) {
    breakCapture();
    if (engineHandleValid(cache)) engine().caches.erase(cache.id);
}

void VtCacheBegin(EngineHandle handle) {
    Engine& e = engine();
    DrawCache* cache = cacheOf(handle);
    if (!cache) return;
    cache->valid = false;
    if (e.logOn || e.capture.on) return;
    Capture& c = e.capture;
    c.on = true;
    c.broken = false;
    c.cache = handle.id;
    c.textureCount = c.glyphSetCount = c.stateCount = 0;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || !targetAlive(*t)) {
        c.broken = true;
        return;
    }
    c.target = t->id;
    beginCapture(e, c, ownFrame(*t));
}

bool VtCacheEnd(EngineHandle handle) {
    Engine& e = engine();
    Capture& c = e.capture;
    DrawCache* cache = cacheOf(handle);
    if (!cache || !c.on || c.cache != handle.id) return false;
    c.on = false;
    cache->valid = false;
    if (c.broken || e.logOn) return false;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || t->id != c.target || !targetAlive(*t)) return false;
    FrameSpan span;
    if (!capturedSpan(e, c, t->current, span)) return false;
    keepRun(e, *cache, c, t->current, span);
    return true;
}

size_t VtCacheReplayRun(const EngineHandle* caches, size_t count) {
    Engine& e = engine();
    if (!caches || !count || e.logOn || e.capture.on) return 0;
    RenderTarget* t = targetOf(e.activeTarget);
    if (!t || !targetAlive(*t)) return 0;
    const size_t n = replayable(e, *t, caches, count);
    if (n == 0) return 0;

    // Their spans lie one after another in the frame on screen: put in as one.
    const DrawCache& first = *cacheOf(caches[0]);
    const DrawCache& last = *cacheOf(caches[n - 1]);
    FrameSpan span;
    for (int k = 0; k < frameListCount; ++k) {
        span.first[k] = first.span.first[k];
        span.count[k] = uint32_t(last.span.end(k) - first.span.first[k]);
    }
    int64_t shift[frameListCount];
    putIntoFrame(*t, span, shift);

    // The library as the calls leave it (the matrices they pushed they also popped, and the
    // matrix part of the fingerprint stays as it was); from now on each cache names its copy
    // in this frame, which the next frame replays.
    restoreStates(e, caches, n);
    e.stateHash = last.exitStates;
    e.activeTexture = last.exitTexture;
    for (size_t i = 0; i < n; ++i) {
        DrawCache& cache = *cacheOf(caches[i]);
        cache.frame = t->current.serial;
        for (int k = 0; k < frameListCount; ++k)
            cache.span.first[k] = uint32_t(cache.span.first[k] + shift[k]);
    }
    t->replays += int64_t(n);
    return n;
}

bool VtCacheReplay(EngineHandle cache) { return VtCacheReplayRun(&cache, 1) == 1; }

}  // extern "C"
