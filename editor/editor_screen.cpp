// The editor screen: start-up in its set order, the frame callback, the toolbar's slide and the
// buttons' hover look and actions, and the shutdown when the main loop ends.
#include "editor/editor_screen.h"

#include <cstdio>

#include "editor/popup.h"
#include "framework/application.h"
#include "framework/input.h"
#include "framework/main_loop.h"
#include "framework/states.h"
#include "world/world.h"

namespace {

// The GUI images, in load order.
struct GuiImage {
    const char* sprite;
    const char* file;
};
const GuiImage guiImages[] = {
    {"Field", "Resources/Gui/field.vnt"},
    {"ButtonField", "Resources/Gui/buttonfield.vnt"},
    {"IconAction", "Resources/Gui/iconaction.vnt"},
    {"IconExit", "Resources/Gui/iconexit.vnt"},
    {"IconNew", "Resources/Gui/iconnew.vnt"},
    {"IconSave", "Resources/Gui/iconsave.vnt"},
    {"IconOpen", "Resources/Gui/iconopen.vnt"},
    {"IconYes", "Resources/Gui/iconyes.vnt"},
    {"IconNo", "Resources/Gui/iconno.vnt"},  // loaded though no widget shows it
};

// The toolbar's buttons, in build order: x from the toolbar's left edge, or for Exit, the
// window width less x.
struct ToolButton {
    const char* name;
    double x;
    bool fromRightEdge;
    const char* icon;
    ToolTag tag;
};
const ToolButton toolButtons[] = {
    {"ToolAction", 0, false, "IconAction", ToolActionTag},
    {"ToolExit", 64, true, "IconExit", ToolExitTag},
    {"ToolNew", 96, false, "IconNew", ToolNewTag},
    {"ToolSave", 160, false, "IconSave", ToolSaveTag},
    {"ToolOpen", 224, false, "IconOpen", ToolOpenTag},
};

// An image the editor goes on without (its widgets are drawn untextured, or text not at all):
// one line on stderr naming the file and why, from the engine's account of the failed load.
void reportUnloaded(const char* file, const char* otherwise) {
    const char* reason = VtTextureLoadFailure();
    fprintf(stderr, "cartograph: cannot load %s: %s\n", file, *reason ? reason : otherwise);
}

void setColours(Style& style, float r, float g, float b, float a) {
    for (auto& corner : style.colours) {
        corner[0] = r;
        corner[1] = g;
        corner[2] = b;
        corner[3] = a;
    }
}

void setVector(double (&v)[4], double x, double y, double z, double w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

// The icon square, inset `inset` units on every side of a 64-unit button.
void setIconQuad(Style& style, float inset) {
    const float outer = 64.0f - inset;
    const float quad[4][4] = {
        {inset, inset, 0, 1}, {outer, inset, 0, 1}, {outer, outer, 0, 1}, {inset, outer, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) style.iconQuad[i][j] = quad[i][j];
}

// The editor's eight styles, in their set order.
void defineEditorStyles(Gui& gui, Font* courier) {
    Style style;
    initStyle(style);
    setColours(style, 0, 0, 0, 0.5f);
    addStyle(gui, "PopupFieldBack", style);

    initStyle(style);
    style.texture = spriteFrame("Field");
    setColours(style, 1, 1, 1, 0.25f);
    style.font = courier;
    setVector(style.textColour, 1, 1, 1, 1);
    addStyle(gui, "PopupField", style);

    initStyle(style);
    setColours(style, 1, 1, 1, 0.25f);
    style.font = courier;
    setVector(style.textOffset, 4, 4, 0, 1);
    setVector(style.textScale, 0.5, 0.5, 0, 1);
    setVector(style.textColour, 1, 1, 1, 1);
    style.outline = true;
    addStyle(gui, "PopupGroup", style);

    initStyle(style);
    setColours(style, 1, 1, 1, 0.5f);
    style.font = courier;
    setVector(style.textScale, 0.75, 0.75, 0, 1);
    setVector(style.textColour, 0, 0, 0, 1);
    addStyle(gui, "PopupInput", style);

    initStyle(style);
    setColours(style, 1, 1, 1, 0.75f);
    style.font = courier;
    setVector(style.textScale, 0.75, 0.75, 0, 1);
    setVector(style.textColour, 0, 0, 0, 1);
    addStyle(gui, "PopupInputActive", style);

    initStyle(style);
    style.texture = spriteFrame("Field");
    setColours(style, 1, 1, 1, 0.5f);
    addStyle(gui, "ToolbarField", style);

    initStyle(style);
    style.texture = spriteFrame("ButtonField");
    setColours(style, 1, 1, 1, 0.5f);
    setIconQuad(style, 16);
    addStyle(gui, "ButtonField", style);

    initStyle(style);
    style.texture = spriteFrame("ButtonField");
    setColours(style, 1, 1, 1, 1);
    setIconQuad(style, 8);
    addStyle(gui, "ButtonFieldActive", style);
}

void buildToolbar(Gui& gui, int32_t windowWidth) {
    const float toolbarSize[4] = {static_cast<float>(windowWidth), 64, 0, 1};
    const float buttonSize[4] = {64, 64, 0, 1};
    const float origin[4] = {0, 0, 0, 1};

    ListCursor<Widget> toolbar = createWidget(gui);
    if (toolbar.valid()) {
        setVector(toolbar->offset, 0, 0, 0, 1);
        setWidgetRect(*toolbar, toolbarSize, origin);
        toolbar->style = styleCursor(gui, "ToolbarField");
        toolbar->handler = toolbarHandler;
        nameWidget(gui, "Toolbar", 0, toolbar);
    }

    for (const ToolButton& tool : toolButtons) {
        ListCursor<Widget> button = createWidget(gui);
        if (!button.valid()) continue;
        attachWidget(*button, widgetCursor(gui, "Toolbar", 0));
        button->icon = spriteFrame(tool.icon);
        const double x = tool.fromRightEdge ? static_cast<double>(windowWidth) - tool.x : tool.x;
        setVector(button->offset, x, 0, 0, 1);
        setWidgetRect(*button, buttonSize, origin);
        button->style = styleCursor(gui, "ButtonField");
        button->handler = toolButtonHandler;
        if (allocate(button->userData, 1) && button->userData.data)
            button->userData.data[0] = tool.tag;
        else
            button->userBytes[0] = tool.tag;
        nameWidget(gui, tool.name, 0, button);
    }
}

// Closes every popup still open the way OK does, and delivers the close, so the text fields
// free their Strings before the GUI is shut down.
void closeOpenPopups(Gui& gui) {
    while (openPopups.first) {
        closeNewMapPopup(openPopups.first->value);
        erase(openPopups, begin(openPopups));
    }
    drainMessages(gui);
}

}  // namespace

uint8_t buttonTag(const Widget& button) {
    if (button.userData.data && button.userData.capacity > 0) return button.userData.data[0];
    return button.userBytes[0];
}

void editorRun() {
    World& w = world();
    ListCursor<Application> mainWindow = mainApplication();
    if (!mainWindow.valid()) return;  // no memory for the window record: nothing to show
    Application& window = *mainWindow;

    // The window covers the desktop; rendering, frame pacing and the camera follow its size.
    fitToDesktop(window);
    applyDisplay(window);
    setUpRendering(w);
    if (!VtRenderVsync(1)) limitToRefreshRate();
    setVector(w.camera.position, 0, 0, 0, 1);
    w.camera.width = static_cast<float>(window.width);
    w.camera.height = static_cast<float>(window.height);
    setVector(w.camera.rotation, 0, 0, 0, 0);

    // The font: 32 x 32 cells advancing 16 units, then the glyph layout back to plain cells.
    VtSetState(104, 32.0, 32.0, -16.0, 0.0);
    ListCursor<Font> courier = getOrCreate(w.fonts, "Courier", 0, Font{});
    if (courier.valid() && !generate(*courier))
        reportUnloaded(fontImagePath, "no glyph set could be made from it");
    VtSetState(104, 32.0, 32.0, 0.0, 0.0);

    for (const GuiImage& image : guiImages) {
        ListCursor<Sprite> sprite = getOrCreate(w.sprites, image.sprite, 0, Sprite{});
        if (!sprite.valid()) continue;
        loadFiles(*sprite, image.file);
        if (sprite->frames.count == 0)
            reportUnloaded(image.file, "no texture could be made for it");
    }

    installClassicSkin(w.gui);
    w.gui.window = &window;
    defineEditorStyles(w.gui, courier.valid() ? &*courier : nullptr);
    buildToolbar(w.gui, window.width);

    runMainLoop(editorFrame, nullptr);

    closeOpenPopups(w.gui);
    shutdownGui(w.gui);
    teardown(w);
}

int editorFrame(HWND, void*) {
    const InputState& input = inputState();
    if (input.keyPressed[VK_ESCAPE]) quit();  // the rest of the frame still runs
    if (input.keyPressed[VK_SPACE]) MessageBoxA(NULL, "test", "Vantor Core Application", MB_OK);
    World& w = world();
    apply(w.camera);
    step(w);
    VtRenderScene(35);
    return 0;
}

bool toolbarHandler(GuiMessage message) {
    if (Widget* toolbar = message.target) {
        double& y = toolbar->offset[1];
        const double travel = frameClock().deltaTime * toolbarSpeed;
        if (message.code == PointerOver) {
            y = y + travel;
            if (y > toolbarShownY) y = toolbarShownY;
        } else if (message.code == PointerAway) {
            y = y - travel;
            if (y < toolbarHiddenY) y = toolbarHiddenY;
        }
    }
    return defaultHandler(message);
}

bool toolButtonHandler(GuiMessage message) {
    Widget* button = message.target;
    if (button && message.gui) switch (message.code) {
        case ButtonReleased:  // any of the three buttons
            if (buttonTag(*button) == ToolNewTag) {
                setToolbarInput(false);  // the popup is modal: the toolbar takes no input meanwhile
                append(openPopups, openNewMapPopup());
            }
            if (buttonTag(*button) == ToolExitTag) quit();
            break;
        case PointerOver: button->style = styleCursor(world().gui, "ButtonFieldActive"); break;
        case PointerAway: button->style = styleCursor(world().gui, "ButtonField"); break;
        default: break;
        }
    return defaultHandler(message);
}
