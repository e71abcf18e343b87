// The engine library's core: start and close, the call log, the state table with its types,
// the model-view stack, the cameras and the two vector helpers. Render targets and frames are
// in render.cpp, textures and images in texture.cpp, glyph sets in font.cpp, bodies in body.cpp.
#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "engine/internal.h"

// Built without the platform layer (while it is missing), targets attach only to SDL windows.
#ifdef VANTOR_HAS_PLATFORM
#include "platform/platform_sdl.h"
#endif

extern const unsigned char vantorLogo[];
extern const unsigned int vantorLogo_size;

namespace vantor {

// ---- matrices ------------------------------------------------------------------------------

Mat4 identity() {
    Mat4 r = {};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
    return r;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

Mat4 translation(double x, double y, double z) {
    Mat4 r = identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat4 rotation(double degrees, double x, double y, double z) {
    double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0) || !std::isfinite(length)) return identity();
    x /= length;
    y /= length;
    z /= length;
    double radians = degrees * M_PI / 180.0, c = std::cos(radians), s = std::sin(radians),
           t = 1 - c;
    Mat4 r = identity();
    r.m[0] = x * x * t + c;
    r.m[1] = y * x * t + z * s;
    r.m[2] = x * z * t - y * s;
    r.m[4] = x * y * t - z * s;
    r.m[5] = y * y * t + c;
    r.m[6] = y * z * t + x * s;
    r.m[8] = x * z * t + y * s;
    r.m[9] = y * z * t - x * s;
    r.m[10] = z * z * t + c;
    return r;
}

Mat4 scaling(double x, double y, double z) {
    Mat4 r = identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

Mat4 ortho(double left, double right, double bottom, double top, double nearZ, double farZ) {
    Mat4 r = identity();
    r.m[0] = 2.0 / (right - left);
    r.m[5] = 2.0 / (top - bottom);
    r.m[10] = nearZ == farZ ? 0.0 : -2.0 / (farZ - nearZ);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = nearZ == farZ ? 0.0 : -(farZ + nearZ) / (farZ - nearZ);
    return r;
}

Mat4 perspective(double fovYDegrees, double aspect, double nearZ, double farZ) {
    double f = 1.0 / std::tan(fovYDegrees * M_PI / 360.0);
    Mat4 r = {};
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (farZ + nearZ) / (nearZ - farZ);
    r.m[11] = -1.0;
    r.m[14] = 2.0 * farZ * nearZ / (nearZ - farZ);
    return r;
}

void transform(const Mat4& m, const double in[4], double out[4]) {
    for (int row = 0; row < 4; ++row)
        out[row] =
            m.m[row] * in[0] + m.m[4 + row] * in[1] + m.m[8 + row] * in[2] + m.m[12 + row] * in[3];
}

// ---- the library record ----------------------------------------------------------------------

// The states as the library starts with them, and as VtClosure leaves them.
static void resetStates(Engine& e) {
    for (StateValue& value : e.states) value = StateValue{};
    StateValue* s = e.states;
    s[264].doubles[0] = s[264].doubles[1] = s[264].doubles[2] = s[264].doubles[3] = 1.0;
    s[98].doubles[0] = -1.0;
    s[99].doubles[0] = 1.0;
    s[104].doubles[0] = s[104].doubles[1] = 32.0;
    s[109].ints[0] = 10;
    s[164].ints[0] = 173;
    s[164].ints[1] = 174;
    s[224].doubles[0] = 1.0;
    e.modelView.assign(1, identity());
    e.modelViewFlat.assign(1, 1);
    e.projection = identity();
    e.projectionFlat = true;
    for (int32_t& v : e.viewport) v = 0;
    e.viewportApplied = false;
    ++e.clipInputs;
    resetStateHash(e);
    e.matrixPrintValid = false;
}

Engine::Engine() {
#ifdef NDEBUG
    abortOnTypeError = false;
#endif
    resetStates(*this);
}

Engine* enginePointer = nullptr;

Engine& makeEngine() {
    // Never destroyed: the World is destroyed after main returns and may still call the library.
    static Engine* instance = new Engine;
    enginePointer = instance;
    return *instance;
}

void logCall(const char* name, std::initializer_list<double> args, const char* text) {
    Engine& e = engine();
    VtCall call;
    call.name = name;
    call.args.assign(args.begin(), args.end());
    if (text) call.text = text;
    e.calls.push_back(std::move(call));
}

void typeError(const char* name, int32_t id, const char* what) {
    Engine& e = engine();
    ++e.typeErrors;
    breakCapture();
    if (e.logOn) logCall("VtTypeError", {double(id)}, (std::string(name) + ": " + what).c_str());
    std::fprintf(stderr, "Vantor Core: %s(%d): %s\n", name, int(id), what);
    if (e.abortOnTypeError) std::abort();
}

EngineHandle handleFor(uint32_t id) {
    EngineHandle h = {1, 0};
    if (id) h = EngineHandle{0, id};
    return h;
}

// ---- states ---------------------------------------------------------------------------------

// The type and number of values each known state takes; other ids take anything.
struct StateRule {
    int32_t id;
    StateType type;
    int32_t count;
};
static constexpr StateRule stateRules[] = {
    {93, StateInt, 1},    {94, StateInt, 1},     {95, StateInt, 1},     {96, StateInt, 1},
    {98, StateDouble, 1}, {99, StateDouble, 1},  {104, StateDouble, 4}, {109, StateInt, 1},
    {117, StateInt, 1},   {163, StateInt, 1},    {164, StateInt, 2},    {222, StateInt, 4},
    {223, StateInt, 1},   {224, StateDouble, 1}, {227, StateInt, 1},    {228, StateInt, 1},
    {229, StateInt, 1},   {263, StateDouble, 4}, {264, StateDouble, 4},
};

// Looked up by id several times for every widget drawn: a table made by the compiler, giving
// each id its rule's place plus one (0: no rule), not a search.
struct RuleIndex {
    uint8_t places[stateCount] = {};
};
static constexpr RuleIndex makeRuleIndex() {
    RuleIndex index;
    for (size_t i = 0; i < sizeof stateRules / sizeof stateRules[0]; ++i)
        index.places[stateRules[i].id] = uint8_t(i + 1);
    return index;
}
static constexpr RuleIndex ruleIndex = makeRuleIndex();

static const StateRule* ruleOf(int32_t id) {
    if (id < 0 || id >= stateCount) return nullptr;
    const int place = ruleIndex.places[id];
    return place ? &stateRules[place - 1] : nullptr;
}

StateType stateType(int32_t id) {
    const StateRule* rule = ruleOf(id);
    return rule ? rule->type : StateUnknown;
}

// Checks a VtSetState call against the table; false refuses it.
static bool checkSet(int32_t id, int32_t count, StateType type) {
    if (id < 0 || id >= stateCount) return false;
    if (count < 1 || count > 4) {
        typeError("VtSetState", id, "count error: 1 to 4 values");
        return false;
    }
    const StateRule* rule = ruleOf(id);
    if (!rule) return true;
    if (rule->type != type) {
        typeError("VtSetState", id,
                  type == StateInt ? "type error: integers given, doubles wanted"
                                   : "type error: doubles given, integers wanted");
        return false;
    }
    if (rule->count != count) {
        typeError("VtSetState", id, "count error: wrong number of values");
        return false;
    }
    return true;
}

// The whole of a VtSetState call, out of line: logged, refused, or before the library record
// is made. The calls below take only the common case in line (unlogged, the values as the
// state's rule wants them), which then saves no registers around calls it will not make.
template <class T> [[gnu::noinline]] static void setStateCall(int32_t id, int32_t count,
                                                              const T* values, StateType type) {
    Engine& e = engine();
    if (e.logOn && values && count >= 0 && count <= 4) {
        VtCall call{"VtSetState", {double(id)}, type == StateInt ? "int" : "double"};
        for (int i = 0; i < count; ++i) call.args.push_back(values[i]);
        e.calls.push_back(call);
    }
    if (!values || !checkSet(id, count, type)) return;
    if constexpr (std::is_same<T, int32_t>::value)
        writeStateInts(id, count, values);
    else
        writeStateDoubles(id, count, values);
}

// Whether checkSet takes the call, for an id in the table's range and 1 to 4 values.
static inline bool setAllowed(int32_t id, int32_t count, StateType type) {
    const StateRule* rule = ruleOf(id);
    return !rule || (rule->type == type && rule->count == count);
}

// The whole of VtMatrixRotate, out of line (logged, or a turn by other than 0).
[[gnu::noinline]] static void rotateCall(double angle, double ax, double ay, double az) {
    Engine& e = engine();
    if (e.logOn) logCall("VtMatrixRotate", {angle, ax, ay, az});
    if (angle == 0.0) return;
    e.matrixPrintValid = false;
    e.modelView.back() = multiply(e.modelView.back(), rotation(angle, ax, ay, az));
    e.modelViewFlat.back() = flat2D(e.modelView.back());
}

}  // namespace vantor

using namespace vantor;

extern "C" {

bool VtInitiation(void) {
    if (logging()) logCall("VtInitiation", {});
    breakCapture();
#if defined(VANTOR_HAS_PLATFORM) && !defined(_WIN32)  // on Windows it is the DLL's own resource
    registerModuleResource("Vantor Core.dll", 1024, 1, vantorLogo, vantorLogo_size);
#endif
    return true;
}

void VtClosure(void) {
    Engine& e = engine();
    if (e.logOn) logCall("VtClosure", {});
    breakCapture();
    std::vector<uint32_t> ids;
    for (auto& entry : e.targets) ids.push_back(entry.first);
    for (uint32_t id : ids) destroyTarget(id);
    for (auto& entry : e.textures) {
        destroyUploads(entry.second);
        if (entry.second.image) SDL_FreeSurface(entry.second.image);
    }
    e.textures.clear();
    objectsChanged();
    e.cachedTargetId = 0;
    e.forgetTextures();
    e.glyphSets.clear();
    e.cachedGlyphSetId = 0;
    e.bodies.clear();
    e.substances.clear();
    e.covalences.clear();
    e.activeTarget = e.activeTexture = e.lastLoaded = 0;
    e.capture = Capture{};  // a cache left unended fills no more
    e.caches.clear();
    resetStates(e);
#ifdef VANTOR_HAS_PLATFORM
    if (e.imageReady) imageQuit();  // SDL_image is loaded by the platform when first needed
#else
    if (e.imageReady) IMG_Quit();
#endif
    e.imageReady = false;
}

void VtSetStateInt(int32_t id, int32_t count, const int32_t* values) {
    const Engine* e = enginePointer;
    if (e && !e->logOn && values && id >= 0 && id < stateCount && count >= 1 && count <= 4 &&
        setAllowed(id, count, StateInt)) {
        writeStateInts(id, count, values);
        return;
    }
    setStateCall(id, count, values, StateInt);
}

void VtSetStateDouble(int32_t id, int32_t count, const double* values) {
    const Engine* e = enginePointer;
    if (e && !e->logOn && values && id >= 0 && id < stateCount && count >= 1 && count <= 4 &&
        setAllowed(id, count, StateDouble)) {
        writeStateDoubles(id, count, values);
        return;
    }
    setStateCall(id, count, values, StateDouble);
}

// The whole call, out of line: logged, refused, or before the library record is made.
[[gnu::noinline]] static const int32_t* getStateCall(int32_t id) {
    static const int32_t zeros[4] = {0, 0, 0, 0};
    Engine& e = engine();
    if (e.logOn) logCall("VtGetState", {double(id)});
    if (id < 0 || id >= stateCount) return zeros;
    if (stateType(id) == StateDouble) {
        typeError("VtGetState", id, "type error: the state holds doubles");
        return zeros;
    }
    return e.states[id].ints;
}

// Once for every clipped widget drawn: the common call in line.
const int32_t* VtGetState(int32_t id) {
    const Engine* e = enginePointer;
    if (e && !e->logOn && id >= 0 && id < stateCount && stateType(id) != StateDouble)
        return e->states[id].ints;
    return getStateCall(id);
}

const double* VtGetStateDouble(int32_t id) {
    static const double zeros[4] = {0, 0, 0, 0};
    Engine& e = engine();
    if (e.logOn) logCall("VtGetStateDouble", {double(id)});
    if (id < 0 || id >= stateCount) return zeros;
    if (stateType(id) == StateInt) {
        typeError("VtGetStateDouble", id, "type error: the state holds integers");
        return zeros;
    }
    return e.states[id].doubles;
}

// ---- model-view stack -----------------------------------------------------------------------

// Deep enough for any scene; a runaway push loop stops here instead of eating memory.
static const size_t maxMatrixDepth = 1024;

void VtMatrixPush(void) {
    Engine& e = engine();
    if (e.logOn) logCall("VtMatrixPush", {});
    e.matrixPrintValid = false;
    if (e.modelView.size() >= maxMatrixDepth) return;
    e.modelView.push_back(e.modelView.back());
    e.modelViewFlat.push_back(e.modelViewFlat.back());
}

void VtMatrixPop(void) {
    Engine& e = engine();
    if (e.logOn) logCall("VtMatrixPop", {});
    e.matrixPrintValid = false;
    if (e.modelView.size() > 1) {
        e.modelView.pop_back();
        e.modelViewFlat.pop_back();
    }
}

void VtMatrixIdentity(void) {
    Engine& e = engine();
    if (e.logOn) logCall("VtMatrixIdentity", {});
    e.matrixPrintValid = false;
    static const Mat4 unit = identity();
    e.modelView.back() = unit;
    e.modelViewFlat.back() = 1;
}

// Translation and scaling touch one column, or scale three: the same sums as a full
// multiplication, without the products by 0 and 1. Text turns by 0 about each axis, which
// leaves the matrix as it is. These run several times for every widget of every frame; a
// logged call goes out of line, so the common one keeps its arguments in their registers.
static inline void translateBy(Engine& e, double x, double y, double z) {
    e.matrixPrintValid = false;
    double* m = e.modelView.back().m;
    uint8_t& flat = e.modelViewFlat.back();
    if (flat && std::isfinite(x + y + z)) {
        // Only the diagonal is set: the products by the zeros add nothing.
        m[12] = m[0] * x + m[12];
        m[13] = m[5] * y + m[13];
        m[14] = m[10] * z + m[14];
        flat = std::isfinite(m[12] + m[13] + m[14]);
        return;
    }
    for (int row = 0; row < 4; ++row)
        m[12 + row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    if (flat) flat = m[15] == 1 && std::isfinite(m[12] + m[13] + m[14]);
}

[[gnu::noinline]] static void translateCall(double x, double y, double z) {
    Engine& e = engine();
    if (e.logOn) logCall("VtMatrixTranslate", {x, y, z});
    translateBy(e, x, y, z);
}

void VtMatrixTranslate(double x, double y, double z) {
    Engine* e = enginePointer;
    if (e && !e->logOn)
        translateBy(*e, x, y, z);
    else
        translateCall(x, y, z);
}

// Text turns by 0 about each axis for every label: unlogged, that returns before anything
// else, with no registers to save.
void VtMatrixRotate(double angle, double ax, double ay, double az) {
    const Engine* e = enginePointer;
    if (e && !e->logOn && angle == 0.0) return;
    rotateCall(angle, ax, ay, az);
}

static inline void scaleBy(Engine& e, double x, double y, double z) {
    e.matrixPrintValid = false;
    double* m = e.modelView.back().m;
    uint8_t& flat = e.modelViewFlat.back();
    if (flat && std::isfinite(x + y + z)) {
        // Only the diagonal is set: the zeros stay zero.
        m[0] *= x;
        m[5] *= y;
        m[10] *= z;
        flat = std::isfinite(m[0] + m[5] + m[10]);
        return;
    }
    const double factors[3] = {x, y, z};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 4; ++row) m[col * 4 + row] *= factors[col];
    flat = 0;
}

[[gnu::noinline]] static void scaleCall(double x, double y, double z) {
    Engine& e = engine();
    if (e.logOn) logCall("VtMatrixScale", {x, y, z});
    scaleBy(e, x, y, z);
}

void VtMatrixScale(double x, double y, double z) {
    Engine* e = enginePointer;
    if (e && !e->logOn)
        scaleBy(*e, x, y, z);
    else
        scaleCall(x, y, z);
}

// ---- cameras --------------------------------------------------------------------------------

void VtCameraOrtho(double x, double y, double width, double height, double angle) {
    Engine& e = engine();
    if (e.logOn) logCall("VtCameraOrtho", {x, y, width, height, angle});
    breakCapture();
    e.matrixPrintValid = false;
    double nearZ = e.states[98].doubles[0], farZ = e.states[99].doubles[0];
    Mat4 view = ortho(x, x + width, y + height, y, nearZ, farZ);
    if (angle != 0.0) {
        double cx = x + width * 0.5, cy = y + height * 0.5;
        view = multiply(view, multiply(translation(cx, cy, 0), multiply(rotation(-angle, 0, 0, 1),
                                                                        translation(-cx, -cy, 0))));
    }
    e.projection = view;
    e.projectionFlat = flat2D(view);
}

void VtCameraPerspective(const double* rotationIn, const double* position, int32_t flag) {
    Engine& e = engine();
    if (e.logOn)
        logCall("VtCameraPerspective",
                {double(rotationIn != nullptr), double(position != nullptr), double(flag)});
    breakCapture();
    e.matrixPrintValid = false;
    const double zero[4] = {0, 0, 0, 0};
    const double* r = rotationIn ? rotationIn : zero;
    const double* p = position ? position : zero;
    double aspect = 1.0;
    if (e.viewportApplied && e.viewport[2] > 0 && e.viewport[3] > 0)
        aspect = double(e.viewport[2]) / e.viewport[3];
    else if (RenderTarget* t = targetOf(e.activeTarget); t && t->width > 0 && t->height > 0)
        aspect = double(t->width) / t->height;
    // The camera at p, turned like text (first component about Z, then Y, then X), looks down
    // its negative Z axis; the Y flip keeps y growing downwards on screen.
    Mat4 view = multiply(rotation(-r[2], 1, 0, 0), translation(-p[0], -p[1], -p[2]));
    view = multiply(rotation(-r[1], 0, 1, 0), view);
    view = multiply(rotation(-r[0], 0, 0, 1), view);
    e.projection =
        multiply(multiply(perspective(60.0, aspect, 1.0, 100000.0), scaling(1, -1, 1)), view);
    e.projectionFlat = flat2D(e.projection);
}

// ---- vectors --------------------------------------------------------------------------------

void VtLengthdir(double a, double b, double c, double length, double* out) {
    if (logging()) logCall("VtLengthdir", {a, b, c, length});
    if (!out) return;
    double ra = a * M_PI / 180.0, rb = b * M_PI / 180.0;
    out[0] = length * std::cos(ra) * std::cos(rb);
    out[1] = length * std::sin(ra) * std::cos(rb);
    out[2] = length * std::sin(rb);
    out[3] = 0.0;
}

void VtDirection(const double* p, const double* q, double* out) {
    if (logging()) logCall("VtDirection", {});
    if (!p || !q || !out) return;
    double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    out[0] = (dx == 0 && dy == 0) ? 0.0 : std::atan2(dy, dx) * 180.0 / M_PI;
    out[1] = length == 0 ? 0.0 : std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * 180.0 / M_PI;
    out[2] = 0.0;
    out[3] = length;
}

}  // extern "C"
