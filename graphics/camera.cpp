// Cameras and render layers: setting the engine library's projection, and bracketing one
// layer's drawing with its viewport, view and clip rectangle.
#include "graphics/camera.h"

#include <cmath>
#include <cstdint>

#include "engine/vantor.h"

void init(Camera& camera) { camera = Camera{}; }

void apply(const Camera& camera) {
    if (camera.perspective)
        VtCameraPerspective(camera.rotation, camera.position, camera.perspectiveOption ? 1 : 0);
    else
        VtCameraOrtho(camera.position[0], camera.position[1], static_cast<double>(camera.width),
                      static_cast<double>(camera.height), camera.rotation[0]);
}

// The current value of an integer state, 0 when the library knows none.
static int32_t stateValue(int32_t id) {
    const int32_t* value = VtGetState(id);
    return value ? *value : 0;
}

// A window-unit coordinate truncated toward zero, kept within the integer range.
static int32_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

void beginLayer(RenderLayer& layer) {
    if (!layer.enabled) return;
    if (layer.follow) {
        layer.viewX = layer.follow[0] - layer.viewWidth * 0.5;
        layer.viewY = layer.follow[1] - layer.viewHeight * 0.5;
    }
    int32_t x = stateValue(93), y = stateValue(94), w = stateValue(95), h = stateValue(96);
    int32_t lx = truncated(layer.viewportX), ly = truncated(layer.viewportY);
    int32_t lw = truncated(layer.viewportWidth), lh = truncated(layer.viewportHeight);
    VtSetState(93, lx);
    VtSetState(94, ly);
    VtSetState(95, lw);
    VtSetState(96, lh);
    VtRenderViewport();
    VtCameraOrtho(layer.viewX, layer.viewY, layer.viewWidth, layer.viewHeight,
                  static_cast<double>(layer.viewRotation));
    VtSetState(223, 1);
    VtSetState(222, lx, ly, lw, lh);
    // Put the saved viewport back without applying it: endLayer applies it.
    VtSetState(93, x);
    VtSetState(94, y);
    VtSetState(95, w);
    VtSetState(96, h);
    if (layer.beginScene) VtRenderScene(2);
}

void endLayer(const RenderLayer& layer) {
    (void)layer;
    VtRenderViewport();
    int32_t x = stateValue(93), y = stateValue(94), w = stateValue(95), h = stateValue(96);
    VtCameraOrtho(x, y, w, h, 0.0);
    VtSetState(223, 0);
    VtSetState(222, x, y, w, h);
}
