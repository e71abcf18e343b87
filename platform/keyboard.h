// Virtual-key codes for SDL keys, assigned as Win32 assigns them for the active keyboard layout:
// a key's code follows what the layout types on it (letters by their labels; the German key
// labelled "-" is VK_OEM_MINUS wherever it sits), while the number row is '0'..'9' and the
// keys that type no character (Return, arrows, the keypad, F1, Shift...) follow their place,
// on every layout. Pure functions of the scancode and of what the layout gives it
// (SDL_GetKeyFromScancode), so they are tested with a table of layouts.
#pragma once

#include <SDL.h>

#include "platform/win32.h"

// The virtual-key code of the key at `scancode` on which the active layout types `key` (its
// unshifted SDL keycode); 0 for keys Win32 has no code for here.
BYTE virtualKeyFor(SDL_Scancode scancode, SDL_Keycode key);
// Bit 24 of a key message's lParam: the key is one of the extended ones (arrows, Insert, ...).
bool extendedKey(SDL_Scancode scancode);
// What a US layout types on the key, for when no layout can be asked (video not started).
SDL_Keycode usKeyOf(SDL_Scancode scancode);
