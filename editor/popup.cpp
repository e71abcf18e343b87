// The New Map popup: its widgets built from a table, closing by id, and the handlers of its
// groups and its OK button.
#include "editor/popup.h"

#include <cstring>

#include "editor/editor_widgets.h"
#include "editor/text_input.h"
#include "framework/states.h"
#include "world/world.h"

List<int32_t> openPopups;

namespace {

// Selects the extra set-up buildPart gives a widget beyond its rectangle, style and handler.
enum class PartKind { Plain, Caption, TextField, OkButton };

// One widget of the popup. The root's offset is computed from the window size.
struct PopupPart {
    const char* name;
    const char* parent;  // null for the root
    double x, y;         // offset from the parent's top-left corner
    float width, height;
    const char* style;
    // Must be set for a Caption part, since buildPart takes its length unchecked.
    const char* caption;    // Caption only
    WidgetHandler handler;  // null: defaultHandler
    PartKind kind;
};

// A parent must stand before its children, because buildPart finds it by the name an earlier row
// registered. Offsets add up along the parents: PopupInputWidth lies at 16 + 16 = 32, 64 + 24 = 88
// from the popup's corner.
const PopupPart popupParts[] = {
    {"Popup", nullptr, 0, 0, 400, 400, "PopupFieldBack", nullptr, nullptr, PartKind::Plain},
    {"PopupField", "Popup", 0, 0, 400, 400, "PopupField", "New Map", nullptr, PartKind::Caption},
    {"PopupGroupWidth", "Popup", 16, 64, 368, 64, "PopupGroup", "Width", popupGroupHandler,
     PartKind::Caption},
    {"PopupInputWidth", "PopupGroupWidth", 16, 24, 336, 24, "PopupInput", nullptr, textInputHandler,
     PartKind::TextField},
    {"PopupGroupHeight", "Popup", 16, 128, 368, 64, "PopupGroup", "Height", popupGroupHandler,
     PartKind::Caption},
    {"PopupInputHeight", "PopupGroupHeight", 16, 24, 336, 24, "PopupInput", nullptr,
     textInputHandler, PartKind::TextField},
    {"PopupOk", "Popup", 168, 304, 64, 64, "ButtonField", nullptr, popupOkHandler,
     PartKind::OkButton},
};

// The popup's names, in the order closing erases them.
const char* const popupNames[] = {"Popup",           "PopupField",       "PopupGroupWidth",
                                  "PopupInputWidth", "PopupGroupHeight", "PopupInputHeight",
                                  "PopupOk"};

// The id -1 is never handed out: a nextId of -1 gives 0 and leaves 1, while 5 gives 5 and leaves
// 6.
int32_t takePopupId(World& world) {
    const int32_t id = world.nextId == -1 ? 0 : world.nextId;
    world.nextId = id + 1;
    return id;
}

void buildPart(Gui& gui, const PopupPart& part, int32_t id, double rootX, double rootY) {
    ListCursor<Widget> cursor = createWidget(gui);
    if (!cursor.valid()) return;
    Widget& widget = *cursor;
    // The lookup uses this popup's id as tag, so a part cannot attach to another popup's widget of
    // the same name.
    if (part.parent)
        attachWidget(widget, widgetCursor(gui, part.parent, static_cast<uint32_t>(id)));
    const bool root = part.parent == nullptr;
    widget.offset[0] = root ? rootX : part.x;
    widget.offset[1] = root ? rootY : part.y;
    widget.offset[2] = 0;
    widget.offset[3] = 1;
    const float size[4] = {part.width, part.height, 0, 1};
    const float position[4] = {0, 0, 0, 1};
    setWidgetRect(widget, size, position);
    widget.style = styleCursor(gui, part.style);
    widget.handler = part.handler;
    switch (part.kind) {
    case PartKind::Caption: {
        // The count includes the closing NUL: "New Map" takes 8 bytes. If the allocation fails,
        // the widget stays without its caption.
        const uint32_t n = static_cast<uint32_t>(std::strlen(part.caption)) + 1;
        if (allocate(widget.text, n)) write(widget.text, part.caption, n);
        break;
    }
    // The result is not needed here: a field left without its two Strings is still built, and
    // textInputHandler then only forwards its messages to defaultHandler.
    case PartKind::TextField: initTextInput(widget); break;
    case PartKind::OkButton: widget.icon = spriteFrame("IconYes"); break;
    case PartKind::Plain: break;
    }
    widget.clipped = true;
    nameWidget(gui, part.name, static_cast<uint32_t>(id), cursor);
}

}  // namespace

// The caller must append the returned id to openPopups, which is where the OK button and the
// shutdown look for it. A 1920 x 1080 window puts the corner at 960 - 200 = 760, 540 - 200 = 340.
int32_t openNewMapPopup() {
    World& w = world();
    const int32_t id = takePopupId(w);
    ListCursor<Application> window = mainApplication();
    const int32_t width = window.valid() ? window->width : 0;
    const int32_t height = window.valid() ? window->height : 0;
    const double rootX = static_cast<double>(width / 2 - 200);
    const double rootY = static_cast<double>(height / 2 - 200);
    for (const PopupPart& part : popupParts) buildPart(w.gui, part, id, rootX, rootY);
    return id;
}

// Leaves openPopups alone, so the caller erases the id there. The root has to be looked up before
// the names go, as its name is the only way to it from the id.
void closeNewMapPopup(int32_t id) {
    Gui& gui = world().gui;
    ListCursor<Widget> root = widgetCursor(gui, "Popup", static_cast<uint32_t>(id));
    if (root.valid()) {
        GuiMessage destroy;
        destroy.target = &*root;
        destroy.gui = &gui;
        destroy.code = Destroy;
        destroy.verifyTarget = true;
        sendMessage(gui, destroy, false);
    }
    // From here on lookups with this id find nothing, even before Destroy is delivered; a text
    // field's click handler then gets null for its fields and posts nothing to them.
    for (const char* name : popupNames)
        eraseByName(gui.widgetNames, name, static_cast<uint32_t>(id));
}

bool popupGroupHandler(GuiMessage message) {
    // The close reaches the root and its children; a group carries it on to its text field.
    if (message.code == Destroy && message.gui) sendMessage(*message.gui, message, true);
    return defaultHandler(message);
}

bool popupOkHandler(GuiMessage message) {
    Widget* button = message.target;
    if (button && message.gui) switch (message.code) {
        case ButtonReleased: {
            // The id comes from the list, not from the clicked button, and must be read before the
            // next line erases its node.
            closeNewMapPopup(openPopups.first ? openPopups.first->value : 0);
            if (openPopups.first) erase(openPopups, begin(openPopups));
            // Undoes the switch-off that toolButtonHandler made when New opened the popup; without
            // it the toolbar would stay without input.
            setToolbarInput(true);
            break;
        }
        // The two styles differ in opacity and icon inset: 8 units give a 48-unit icon under the
        // pointer, 16 give a 32-unit one otherwise.
        case PointerOver: button->style = styleCursor(world().gui, "ButtonFieldActive"); break;
        case PointerAway: button->style = styleCursor(world().gui, "ButtonField"); break;
        default: break;
        }
    return defaultHandler(message);
}
