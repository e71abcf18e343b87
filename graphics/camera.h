// Cameras and render layers: the engine library's projection and viewport. A Camera is an
// orthographic or perspective view, applied once per frame before the World step. A RenderLayer
// is a viewport of the window with an orthographic view of its own that may follow an object;
// the World's render pass draws the scene once per enabled layer between beginLayer and
// endLayer. The render set-up for the main window is in world/world.h (it reads the World).
#pragma once

struct Camera {
    float width = 0.0f, height = 0.0f;  // size of the orthographic view
    double position[4] = {0, 0, 0, 1};  // x, y: corner of the orthographic view
    double rotation[4] = {
        0, 0, 0, 0};  // [0]: turn of the orthographic view (degrees); whole: perspective view
    bool perspectiveOption = false;  // last value passed to the perspective camera
    bool perspective = false;        // false: orthographic; true: perspective
};

struct RenderLayer {
    bool enabled = false;  // a disabled layer is not drawn
    // The layer's viewport in window units; truncated toward zero when passed to the library.
    double viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    double viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // orthographic view shown there
    float viewRotation = 0.0f;                                   // turn of that view (degrees)
    const double* follow =
        nullptr;              // x, y of an object the view centres on; not owned; may be null
    bool beginScene = false;  // when set, the layer starts with VtRenderScene(2)
};

void init(Camera& camera);         // the initial state above
void apply(const Camera& camera);  // sets the library's projection from the camera

// Bracket the drawing of one layer: beginLayer puts the layer's viewport, view and clip in
// force and leaves the previous viewport values stored for endLayer to apply again.
void beginLayer(RenderLayer& layer);      // nothing for a disabled layer; moves a following view
void endLayer(const RenderLayer& layer);  // back to the whole viewport, clip off
