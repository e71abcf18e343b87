// The engine library "Vantor Core": every Vt function the program calls, and EngineHandle.
// The library draws through SDL_Renderer, decodes images, builds glyph sets and keeps a small
// store of bodies; what each value means is written down in engine/README.md. The functions
// have C linkage; the typed VtSetState overloads and a few pointer conveniences at the end of
// this header are C++ inline functions over them. Nothing here needs an SDL header.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <type_traits>

// Names one object of the library. Valid when empty is 0 and id is not 0; a fresh handle is
// empty 1, id 0. Passed by value; every call accepts an empty or stale handle and ignores it.
struct EngineHandle {
    uint8_t empty;  // 1: names nothing
    uint32_t id;    // 0: names nothing
};

inline bool engineHandleValid(EngineHandle handle) { return handle.empty == 0 && handle.id != 0; }

extern "C" {

// Library life
bool VtInitiation(void);  // starts SDL video and the image decoder, registers the logo
void VtClosure(void);     // releases every object the library still holds

// Render targets: one SDL_Renderer on a platform window (an HWND, passed as void* here)
bool VtRenderTargetCreate(EngineHandle* target, void* window, int32_t mode, int32_t colourDepth,
                          int32_t flags);          // mode 83; fills *target, true on success
bool VtRenderTargetActivate(EngineHandle target);  // later drawing goes to this target
void VtRenderTargetDestroy(EngineHandle target);
void VtRenderViewport(void);        // applies states 93-96
void VtRenderScene(int32_t flags);  // 35: render, present, clear; 2: layer start
bool VtRenderVsync(int32_t on);     // true when the request took effect
bool VtExtensions(int32_t flags);   // 0 once after activation; true

// States. Use the VtSetState overloads below; these take the values as an array.
void VtSetStateInt(int32_t id, int32_t count, const int32_t* values);
void VtSetStateDouble(int32_t id, int32_t count, const double* values);
// Pointers to a state's current values (up to four), valid until the next VtSetState of that
// state. Never null: an id never set reads as zeros; asking for a state of the other type reads
// as zeros too and counts as a type error.
const int32_t* VtGetState(int32_t id);       // integer states
const double* VtGetStateDouble(int32_t id);  // double states

// Textures. Loads make the texture active.
bool VtTextureCreate(EngineHandle* handle);
bool VtTextureLoad(EngineHandle handle, const char* path, int32_t flags);  // .vnt or bare image
bool VtTextureLoadFromMemory(EngineHandle handle, const void* data, int32_t flags);  // .vnt only
// Why the last VtTextureLoad or VtTextureLoadFromMemory failed, in a few words ("cut short: ...");
// "" after one that succeeded. The text is the library's, valid until the next load.
const char* VtTextureLoadFailure(void);
void VtTextureParameter(int32_t id, float value);  // 240 minifying, 241 magnifying filter: 245, 246
const int32_t* VtTextureGet(EngineHandle handle, int32_t id);  // 261 width, 262 height; never null
void VtTextureActivate(EngineHandle handle);
void VtTextureUnactivate(void);
void VtTextureDestroy(EngineHandle handle);

// Glyph sets
bool VtGenerateFont(EngineHandle* glyphs, int32_t flags);  // from states 104 and 109
void VtDrawFont(EngineHandle glyphs, const char* text);    // NUL-terminated, at the current matrix
void VtDisplaylistDestroy(EngineHandle glyphs);

// Drawing: kind 11 quads, 4 points, 6 outline; arrays of four components per vertex, of floats
// (valueType 2) or doubles (valueType 3); colours and texCoords may be null.
void VtDrawData(int32_t kind, int32_t v1, int32_t count, const void* positions, const void* colours,
                const void* texCoords, int32_t v6, int32_t v7, int32_t valueType, int32_t v9,
                int32_t v10, int32_t v11, int32_t v12, int32_t v13, int32_t v14, int32_t components,
                int32_t v16, int32_t v17, int32_t v18, int32_t v19, int32_t v20, int32_t v21,
                int32_t v22);

// Model-view stack and cameras (angles in degrees)
void VtMatrixPush(void);
void VtMatrixPop(void);
void VtMatrixIdentity(void);
void VtMatrixTranslate(double x, double y, double z);
void VtMatrixRotate(double angle, double ax, double ay, double az);
void VtMatrixScale(double x, double y, double z);
void VtCameraOrtho(double x, double y, double width, double height, double angle);
void VtCameraPerspective(const double* rotation, const double* position,
                         int32_t flag);  // 4 doubles each

// Drawing caches: library objects, each remembering a run of drawing calls as what it recorded,
// so that the same calls, made again from the same state into the next frame, can be put there
// as they are instead of being made. Begin and End bracket drawing calls (states, matrices,
// texture activation, VtDrawData, VtDrawFont); End is true when the run can be replayed: any
// other call in between, a type error, an unbalanced matrix stack, more than 16 states or
// textures or 4 glyph sets, or the call log being on leaves the cache empty. Replay is true
// when the cache's run was recorded into the frame now on screen, from the same state, with its
// textures and glyph sets unchanged: the run's commands are then added to the frame, the
// states, texture and matrices left as the calls would leave them, and the cache made to name
// that copy. Otherwise it changes nothing and the caller makes the calls.
bool VtCacheCreate(EngineHandle* cache);  // fills *cache with an empty cache; true on success
void VtCacheDestroy(EngineHandle cache);
void VtCacheBegin(EngineHandle cache);
bool VtCacheEnd(EngineHandle cache);
bool VtCacheReplay(EngineHandle cache);
// Replays caches one after another as VtCacheReplay would, those that lay one after another in
// the frame on screen at once; stops at the first that cannot be replayed. How many were.
size_t VtCacheReplayRun(const EngineHandle* caches, size_t count);

// Vectors: out is four doubles
void VtLengthdir(double a, double b, double c, double length, double* out);
void VtDirection(const double* p, const double* q, double* out);

// Bodies
void VtDnaDraw(EngineHandle body);
const EngineHandle* VtCovalenceForceGet(EngineHandle bond,
                                        int32_t end);              // 328 first, 329 second end
const double* VtSubstanceGet(EngineHandle substance, int32_t id);  // 316: position x, y, z, w
void VtDnaDie(EngineHandle body, int32_t flags);
void VtDnaDestroy(EngineHandle body);
void VtFrameBufferDestroy(EngineHandle handle);
void VtShaderDestroy(EngineHandle handle);

}  // extern "C"

// VtSetState with the values in the type each state takes: integers for 93-96, 109, 117, 163,
// 164, 222, 223, 227-229; doubles for 98, 99, 104, 224, 263, 264. Mixing integers and floating
// values in one call does not compile; a call whose type does not match the state's is refused
// and recorded as a type error (engine/vantor_test.h).
namespace vantor_detail {
template <class... T> constexpr bool allIntegral = (std::is_integral<T>::value && ...);
template <class... T> constexpr bool allFloating = (std::is_floating_point<T>::value && ...);
}  // namespace vantor_detail

template <class... T,
          std::enable_if_t<
              sizeof...(T) >= 1 && sizeof...(T) <= 4 && vantor_detail::allIntegral<T...>, int> = 0>
inline void VtSetState(int32_t id, T... values) {
    const int32_t array[] = {static_cast<int32_t>(values)...};
    VtSetStateInt(id, static_cast<int32_t>(sizeof...(T)), array);
}

template <class... T,
          std::enable_if_t<
              sizeof...(T) >= 1 && sizeof...(T) <= 4 && vantor_detail::allFloating<T...>, int> = 0>
inline void VtSetState(int32_t id, T... values) {
    const double array[] = {static_cast<double>(values)...};
    VtSetStateDouble(id, static_cast<int32_t>(sizeof...(T)), array);
}

// Body look-ups through a pointer to a handle, as bonds and ends are held: null names nothing.
inline const EngineHandle* VtCovalenceForceGet(const EngineHandle* bond, int32_t end) {
    return bond ? VtCovalenceForceGet(*bond, end) : nullptr;
}
inline const double* VtSubstanceGet(const EngineHandle* substance, int32_t id) {
    return substance ? VtSubstanceGet(*substance, id) : nullptr;
}
