// Virtual-key codes by keyboard layout. Win32 layouts give each key a code from what it types:
// letters by label, the four keys "for any country" by their character (minus, plus, comma,
// period), the other punctuation keys from the OEM range by the layout's own choice. Here the
// layout is what SDL reports each key types; the characters of the US, German and French
// layouts have the codes those layouts give them on Win32, and a key typing a character none
// of them has keeps the code of its place on a US keyboard.
#include "platform/keyboard.h"

namespace {

struct PlacedKey {
    SDL_Scancode scancode;
    BYTE virtualKey;
    bool extended;  // bit 24 of a key message's lParam
};

// Keys that type no character, or the same one on every layout: by their place.
const PlacedKey placedKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false},
    {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
    {SDL_SCANCODE_F1, VK_F1, false},
    {SDL_SCANCODE_F2, VK_F2, false},
    {SDL_SCANCODE_F3, VK_F3, false},
    {SDL_SCANCODE_F4, VK_F4, false},
    {SDL_SCANCODE_F5, VK_F5, false},
    {SDL_SCANCODE_F6, VK_F6, false},
    {SDL_SCANCODE_F7, VK_F7, false},
    {SDL_SCANCODE_F8, VK_F8, false},
    {SDL_SCANCODE_F9, VK_F9, false},
    {SDL_SCANCODE_F10, VK_F10, false},
    {SDL_SCANCODE_F11, VK_F11, false},
    {SDL_SCANCODE_F12, VK_F12, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, true},
    {SDL_SCANCODE_HOME, VK_HOME, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, true},
    {SDL_SCANCODE_END, VK_END, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, true},
    {SDL_SCANCODE_UP, VK_UP, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, false},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, false},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, true},
    {SDL_SCANCODE_LALT, VK_MENU, false},
    {SDL_SCANCODE_RALT, VK_MENU, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, true},
};

// The punctuation keys: the code of their place on a US keyboard, and what a US layout types there.
struct UsKey {
    SDL_Scancode scancode;
    BYTE virtualKey;
    SDL_Keycode typed;
};
const UsKey usKeys[] = {
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, '='},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, '['},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, ']'},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, '\\'},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, '\\'},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, ';'},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, '\''},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, '`'},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, ','},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, VK_OEM_2, '/'},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, '<'},
};

// What a character's key is on the US, German and French layouts of Win32.
struct TypedKey {
    SDL_Keycode typed;
    BYTE virtualKey;
};
const TypedKey typedKeys[] = {
    // the four "for any country", wherever the layout puts them
    {'-', VK_OEM_MINUS},
    {'=', VK_OEM_PLUS},
    {'+', VK_OEM_PLUS},
    {',', VK_OEM_COMMA},
    {'.', VK_OEM_PERIOD},
    // US
    {';', VK_OEM_1},
    {'/', VK_OEM_2},
    {'`', VK_OEM_3},
    {'[', VK_OEM_4},
    {'\\', VK_OEM_5},
    {']', VK_OEM_6},
    {'\'', VK_OEM_7},
    {'<', VK_OEM_102},
    // German: ß ü ö ä #
    {0xDF, VK_OEM_4},
    {0xFC, VK_OEM_1},
    {0xF6, VK_OEM_3},
    {0xE4, VK_OEM_7},
    {'#', VK_OEM_2},
    // French: ) $ * ù ² : !
    {')', VK_OEM_4},
    {'$', VK_OEM_1},
    {'*', VK_OEM_5},
    {0xF9, VK_OEM_3},
    {0xB2, VK_OEM_7},
    {':', VK_OEM_2},
    {'!', VK_OEM_8},
};

// Keys whose code their character alone does not tell: the French ";" (shifted ".") is the
// period key; dead keys type nothing by themselves: the German "^" and "´", the French "^".
struct PlacedTypedKey {
    SDL_Scancode scancode;
    SDL_Keycode typed;  // noCharacter for a dead key
    BYTE virtualKey;
};
constexpr SDL_Keycode noCharacter = -1;
const PlacedTypedKey placedTypedKeys[] = {
    {SDL_SCANCODE_COMMA, ';', VK_OEM_PERIOD},
    {SDL_SCANCODE_GRAVE, noCharacter, VK_OEM_5},
    {SDL_SCANCODE_EQUALS, noCharacter, VK_OEM_6},
    {SDL_SCANCODE_LEFTBRACKET, noCharacter, VK_OEM_6},
};

const PlacedKey* placedKeyOf(SDL_Scancode scancode) {
    for (const PlacedKey& entry : placedKeys)
        if (entry.scancode == scancode) return &entry;
    return nullptr;
}

const UsKey* usKeyAt(SDL_Scancode scancode) {
    for (const UsKey& entry : usKeys)
        if (entry.scancode == scancode) return &entry;
    return nullptr;
}

// A keycode that is a character (SDL gives a layout's characters as their Unicode values and
// keys without one, dead keys among them, a code with the scancode bit or 0).
bool isCharacter(SDL_Keycode key) { return key > 0 && !(key & SDLK_SCANCODE_MASK); }

}  // namespace

BYTE virtualKeyFor(SDL_Scancode scancode, SDL_Keycode key) {
    // 1. Keys by place: the number row is '0'..'9' on every layout (the French row types
    //    & é " ' ( - è _ ç à unshifted and is still '1'..'0' on Win32), and the keys without
    //    a character of their own.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return BYTE('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0) return '0';
    if (const PlacedKey* placed = placedKeyOf(scancode)) return placed->virtualKey;
    // 2. Letters by their labels.
    if (key >= 'a' && key <= 'z') return BYTE(key - 'a' + 'A');
    // 3. The keys a character alone does not tell, then the characters.
    const SDL_Keycode typed = isCharacter(key) ? key : noCharacter;
    for (const PlacedTypedKey& entry : placedTypedKeys)
        if (entry.scancode == scancode && entry.typed == typed) return entry.virtualKey;
    if (typed != noCharacter)
        for (const TypedKey& entry : typedKeys)
            if (entry.typed == typed) return entry.virtualKey;
    // 4. Anything else by its place on a US keyboard: the letter keys of layouts whose letters
    //    are not Latin, and punctuation keys of other layouts. Never one of the four keys "for
    //    any country" for a key that types something else (or nothing): that is the code of
    //    another key, and a field would take it for a minus.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return BYTE('A' + (scancode - SDL_SCANCODE_A));
    const UsKey* us = usKeyAt(scancode);
    if (!us) return 0;
    switch (us->virtualKey) {
    case VK_OEM_MINUS:
    case VK_OEM_PLUS:
    case VK_OEM_COMMA:
    case VK_OEM_PERIOD: return VK_OEM_8;
    default: return us->virtualKey;
    }
}

bool extendedKey(SDL_Scancode scancode) {
    const PlacedKey* placed = placedKeyOf(scancode);
    return placed && placed->extended;
}

SDL_Keycode usKeyOf(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return SDL_Keycode('a' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return SDL_Keycode('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0) return '0';
    if (const UsKey* us = usKeyAt(scancode)) return us->typed;
    return SDL_SCANCODE_TO_KEYCODE(scancode);
}
