// The intro splash: set-up of the splash window and its rendering, the logo from the engine
// module's resources, the fade loop with the cursor hidden, and the teardown.
#include "editor/intro.h"

#include <cmath>

#include "engine/vantor.h"
#include "framework/input.h"
#include "framework/main_loop.h"
#include "framework/states.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double fadeDegreesPerSecond = 90.0;
constexpr int32_t splashWidth = 640, splashHeight = 360;

// The splash window's rendering: viewport, depth range, texturing, clear and draw colours,
// blending. The same as the editor's set-up, without extensions and with a transparent clear.
void setUpSplashRendering(const Application& window) {
    VtRenderTargetActivate(window.renderTarget);
    VtRenderVsync(0);
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, window.width);
    VtSetState(96, window.height);
    VtRenderViewport();
    VtSetState(98, -1.0);
    VtSetState(99, 1.0);
    VtSetState(117, 1);
    VtSetState(263, 0.0, 0.0, 0.0, 0.0);
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
    VtSetState(163, 1);
    VtSetState(164, 173, 174);
}

}  // namespace

bool loadModuleResource(HMODULE module, ModuleResource& resource) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1024));
    resource.handle = LoadResource(module, found);
    found = FindResourceA(module, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1024));
    resource.size = SizeofResource(module, found);
    if (!resource.handle) return false;
    resource.data = LockResource(resource.handle);
    if (!resource.data) return false;
    resource.kind = 1;
    return true;
}

int introFrame(HWND, void* user) {
    IntroContext& context = *static_cast<IntroContext*>(user);
    FrameClock& clock = frameClock();
    VtCameraOrtho(0.0, 0.0, static_cast<double>(context.window->width),
                  static_cast<double>(context.window->height), 0.0);
    // The alpha comes from the angle before this frame's step: the first frame is transparent.
    const double alpha = std::sin(*context.angle * pi / 180.0);
    VtSetState(264, 1.0, 1.0, 1.0, alpha);
    *context.angle = *context.angle + clock.deltaTime * fadeDegreesPerSecond;
    if (*context.angle >= 180.0) clock.running = 0;
    draw(*context.logo);
    VtRenderScene(35);
    return 0;
}

void introRun() {
    // Set-up: a private window record, centred on the desktop.
    Application window;
    init(window);
    assign(window.className, "Vantor Core Intro");
    double angle = 0.0;
    Sprite logo;
    init(logo);
    fitToDesktop(window);
    window.x = window.width / 2 - splashWidth / 2;
    window.y = window.height / 2 - splashHeight / 2;
    window.width = splashWidth;
    window.height = splashHeight;
    window.showInTaskbar = 0;
    if (!createWindow(window)) return;

    setUpSplashRendering(window);
    // The logo: decoded into the sprite's own texture, so the resource is given back at once.
    ModuleResource resource;
    loadModuleResource(GetModuleHandleA("Vantor Core.dll"), resource);
    loadMemory(logo, &resource.data);
    if (resource.kind == 1 && resource.handle) FreeResource(resource.handle);

    // The fade, with the cursor hidden for exactly its duration.
    IntroContext context{&window, &angle, &logo};
    ShowCursor(FALSE);
    runMainLoop(introFrame, &context);
    ShowCursor(TRUE);

    // Teardown; the records themselves go with this scope.
    VtRenderScene(35);
    unload(logo);
    destroyWindow(window);
}
