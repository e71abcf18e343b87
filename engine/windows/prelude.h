// Included before every engine source in the Windows build: <windows.h> (platform_sdl.h's HWND
// needs it) with the 16-bit era's empty macros `near` and `far` taken back, since the engine
// uses those names for its own functions and depth range; min and max are not made macros.
#pragma once
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef near
#undef far
