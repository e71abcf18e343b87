// Virtual-key codes by keyboard layout: each key of the US, German and French layouts, with what
// SDL reports the layout types on it, gets the code Win32 gives it there; no two keys of a layout
// share a code; on a layout none of them is (Cyrillic), letters keep their US places and the
// keys "for any country" (minus, plus, comma, period) follow what they type.
#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/keyboard.h"

namespace {

// What SDL reports for a dead key (it types nothing by itself).
constexpr SDL_Keycode dead = SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_UNKNOWN);

struct LayoutKey {
    const char* layout;
    SDL_Scancode scancode;
    SDL_Keycode typed;  // unshifted, as SDL_GetKeyFromScancode gives it under that layout (X11)
    int virtualKey;
};

const LayoutKey layoutKeys[] = {
    // US: every key by its place
    {"us", SDL_SCANCODE_A, 'a', 'A'},
    {"us", SDL_SCANCODE_Q, 'q', 'Q'},
    {"us", SDL_SCANCODE_Y, 'y', 'Y'},
    {"us", SDL_SCANCODE_Z, 'z', 'Z'},
    {"us", SDL_SCANCODE_M, 'm', 'M'},
    {"us", SDL_SCANCODE_1, '1', '1'},
    {"us", SDL_SCANCODE_6, '6', '6'},
    {"us", SDL_SCANCODE_0, '0', '0'},
    {"us", SDL_SCANCODE_MINUS, '-', VK_OEM_MINUS},
    {"us", SDL_SCANCODE_EQUALS, '=', VK_OEM_PLUS},
    {"us", SDL_SCANCODE_LEFTBRACKET, '[', VK_OEM_4},
    {"us", SDL_SCANCODE_RIGHTBRACKET, ']', VK_OEM_6},
    {"us", SDL_SCANCODE_BACKSLASH, '\\', VK_OEM_5},
    {"us", SDL_SCANCODE_SEMICOLON, ';', VK_OEM_1},
    {"us", SDL_SCANCODE_APOSTROPHE, '\'', VK_OEM_7},
    {"us", SDL_SCANCODE_GRAVE, '`', VK_OEM_3},
    {"us", SDL_SCANCODE_COMMA, ',', VK_OEM_COMMA},
    {"us", SDL_SCANCODE_PERIOD, '.', VK_OEM_PERIOD},
    {"us", SDL_SCANCODE_SLASH, '/', VK_OEM_2},
    {"us", SDL_SCANCODE_NONUSBACKSLASH, '<', VK_OEM_102},
    {"us", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, VK_SUBTRACT},
    {"us", SDL_SCANCODE_KP_7, SDLK_KP_7, VK_NUMPAD7},
    {"us", SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN},
    {"us", SDL_SCANCODE_SPACE, ' ', VK_SPACE},
    {"us", SDL_SCANCODE_DELETE, SDLK_DELETE, VK_DELETE},
    {"us", SDL_SCANCODE_LEFT, SDLK_LEFT, VK_LEFT},
    // German: Y and Z change places; the key labelled "-" is the minus key wherever it sits
    {"de", SDL_SCANCODE_A, 'a', 'A'},
    {"de", SDL_SCANCODE_Y, 'z', 'Z'},
    {"de", SDL_SCANCODE_Z, 'y', 'Y'},
    {"de", SDL_SCANCODE_1, '1', '1'},
    {"de", SDL_SCANCODE_0, '0', '0'},
    {"de", SDL_SCANCODE_MINUS, 0xDF, VK_OEM_4},        // ß
    {"de", SDL_SCANCODE_EQUALS, dead, VK_OEM_6},       // ´
    {"de", SDL_SCANCODE_LEFTBRACKET, 0xFC, VK_OEM_1},  // ü
    {"de", SDL_SCANCODE_RIGHTBRACKET, '+', VK_OEM_PLUS},
    {"de", SDL_SCANCODE_BACKSLASH, '#', VK_OEM_2},
    {"de", SDL_SCANCODE_SEMICOLON, 0xF6, VK_OEM_3},   // ö
    {"de", SDL_SCANCODE_APOSTROPHE, 0xE4, VK_OEM_7},  // ä
    {"de", SDL_SCANCODE_GRAVE, dead, VK_OEM_5},       // ^
    {"de", SDL_SCANCODE_COMMA, ',', VK_OEM_COMMA},
    {"de", SDL_SCANCODE_PERIOD, '.', VK_OEM_PERIOD},
    {"de", SDL_SCANCODE_SLASH, '-', VK_OEM_MINUS},
    {"de", SDL_SCANCODE_NONUSBACKSLASH, '<', VK_OEM_102},
    {"de", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, VK_SUBTRACT},
    // French: A/Q, Z/W and M move; the number row stays '1'..'0' whatever it types unshifted
    // (the "6" key types "-", and Win32 gives it '6')
    {"fr", SDL_SCANCODE_Q, 'a', 'A'},
    {"fr", SDL_SCANCODE_A, 'q', 'Q'},
    {"fr", SDL_SCANCODE_W, 'z', 'Z'},
    {"fr", SDL_SCANCODE_Z, 'w', 'W'},
    {"fr", SDL_SCANCODE_SEMICOLON, 'm', 'M'},
    {"fr", SDL_SCANCODE_1, '&', '1'},
    {"fr", SDL_SCANCODE_2, 0xE9, '2'},  // é
    {"fr", SDL_SCANCODE_6, '-', '6'},
    {"fr", SDL_SCANCODE_8, '_', '8'},
    {"fr", SDL_SCANCODE_0, 0xE0, '0'},  // à
    {"fr", SDL_SCANCODE_MINUS, ')', VK_OEM_4},
    {"fr", SDL_SCANCODE_EQUALS, '=', VK_OEM_PLUS},
    {"fr", SDL_SCANCODE_LEFTBRACKET, dead, VK_OEM_6},  // ^
    {"fr", SDL_SCANCODE_RIGHTBRACKET, '$', VK_OEM_1},
    {"fr", SDL_SCANCODE_BACKSLASH, '*', VK_OEM_5},
    {"fr", SDL_SCANCODE_APOSTROPHE, 0xF9, VK_OEM_3},  // ù
    {"fr", SDL_SCANCODE_GRAVE, 0xB2, VK_OEM_7},       // ²
    {"fr", SDL_SCANCODE_M, ',', VK_OEM_COMMA},
    {"fr", SDL_SCANCODE_COMMA, ';', VK_OEM_PERIOD},  // shifted "."
    {"fr", SDL_SCANCODE_PERIOD, ':', VK_OEM_2},
    {"fr", SDL_SCANCODE_SLASH, '!', VK_OEM_8},
    {"fr", SDL_SCANCODE_NONUSBACKSLASH, '<', VK_OEM_102},
    // Cyrillic, none of the three: letters and characters none of them has keep the US places,
    // but the key in the US period's place types a letter, so it is not the period key
    {"ru", SDL_SCANCODE_A, 0x444, 'A'},
    {"ru", SDL_SCANCODE_SEMICOLON, 0x436, VK_OEM_1},
    {"ru", SDL_SCANCODE_PERIOD, 0x44E, VK_OEM_8},
    {"ru", SDL_SCANCODE_SLASH, '.', VK_OEM_PERIOD},
    {"ru", SDL_SCANCODE_MINUS, '-', VK_OEM_MINUS},
};

TEST(KeyboardLayouts, EachKeyHasTheCodeWin32GivesItOnTheLayout) {
    for (const LayoutKey& k : layoutKeys)
        EXPECT_EQ(int(virtualKeyFor(k.scancode, k.typed)), k.virtualKey)
            << k.layout << " " << SDL_GetScancodeName(k.scancode) << " typing 0x" << std::hex
            << k.typed;
}

TEST(KeyboardLayouts, NoTwoKeysOfALayoutShareACode) {
    std::map<std::pair<std::string, int>, SDL_Scancode> seen;
    for (const LayoutKey& k : layoutKeys) {
        const auto key =
            std::make_pair(std::string(k.layout), int(virtualKeyFor(k.scancode, k.typed)));
        const auto [at, added] = seen.emplace(key, k.scancode);
        EXPECT_TRUE(added) << k.layout << ": " << SDL_GetScancodeName(k.scancode) << " and "
                           << SDL_GetScancodeName(at->second) << " both give 0x" << std::hex
                           << key.second;
    }
}

}  // namespace
