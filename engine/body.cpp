// Bodies: substances with positions joined by covalences. The library draws a living body as
// its bonds, one-pixel lines in the current colour; tests build bodies through the test
// interface, since nothing in the program makes one. Frame buffers and shaders are never made
// here, so destroying one does nothing.
#include "engine/internal.h"

using namespace vantor;

// Looks a body up by handle; an id of 0 or one not in the map gives null. The pointer is to the
// map's own entry, so it must not be used after that entry is erased.
static Body* bodyOf(EngineHandle handle) {
    uint32_t id = idOf(handle);
    auto it = engine().bodies.find(id);
    return id && it != engine().bodies.end() ? &it->second : nullptr;
}

extern "C" {

void VtDnaDraw(EngineHandle body) {
    breakCapture();
    if (logging()) logCall("VtDnaDraw", {double(body.id)});
    Body* b = bodyOf(body);
    // A body marked by VtDnaDie is still in the map, so finding it is not enough to draw it.
    if (!b || !b->alive) return;
    Engine& e = engine();
    for (uint32_t bondId : b->covalences) {
        auto bond = e.covalences.find(bondId);
        if (bond == e.covalences.end()) continue;
        auto first = e.substances.find(bond->second.ends[0].id);
        auto second = e.substances.find(bond->second.ends[1].id);
        // The body holds ids, not pointers, so a bond or an end that has since been erased is
        // skipped and the remaining bonds are still drawn.
        if (first == e.substances.end() || second == e.substances.end()) continue;
        // Two points of four doubles each: the first end fills line[0] to line[3], the second
        // line[4] to line[7].
        double line[8];
        for (int i = 0; i < 4; ++i)
            line[i] = first->second.position[i], line[4 + i] = second->second.position[i];
        recordOutline(2, VertexSource{line, true}, VertexSource{}, false);
    }
}

const EngineHandle* VtCovalenceForceGet(EngineHandle bond, int32_t end) {
    if (logging()) logCall("VtCovalenceForceGet", {double(bond.id), double(end)});
    uint32_t id = idOf(bond);
    auto it = engine().covalences.find(id);
    if (!id || it == engine().covalences.end()) return nullptr;
    // 328 selects the first end and 329 the second; any other value gives null. The result points
    // into the stored bond, so it is lost when VtDnaDestroy erases that bond.
    if (end == 328) return &it->second.ends[0];
    if (end == 329) return &it->second.ends[1];
    return nullptr;
}

const double* VtSubstanceGet(EngineHandle substance, int32_t id) {
    if (logging()) logCall("VtSubstanceGet", {double(substance.id), double(id)});
    uint32_t key = idOf(substance);
    auto it = engine().substances.find(key);
    if (!key || it == engine().substances.end() || id != 316) return nullptr;
    return it->second.position;
}

void VtDnaDie(EngineHandle body, int32_t flags) {
    breakCapture();
    if (logging()) logCall("VtDnaDie", {double(body.id), double(flags)});
    // Only the flag changes: the substances and bonds can still be queried until VtDnaDestroy. The
    // flags argument is logged and otherwise ignored.
    if (Body* b = bodyOf(body)) b->alive = false;
}

void VtDnaDestroy(EngineHandle body) {
    breakCapture();
    if (logging()) logCall("VtDnaDestroy", {double(body.id)});
    Body* b = bodyOf(body);
    if (!b) return;
    Engine& e = engine();
    // Both id lists live inside the body, so its own entry has to be erased last.
    for (uint32_t id : b->substances) e.substances.erase(id);
    for (uint32_t id : b->covalences) e.covalences.erase(id);
    e.bodies.erase(body.id);
}

void VtFrameBufferDestroy(EngineHandle handle) {
    breakCapture();
    if (logging()) logCall("VtFrameBufferDestroy", {double(handle.id)});
}

void VtShaderDestroy(EngineHandle handle) {
    breakCapture();
    if (logging()) logCall("VtShaderDestroy", {double(handle.id)});
}

}  // extern "C"
