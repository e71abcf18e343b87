// What the engine library needs from the platform layer beyond Win32: the SDL window behind a
// window handle, the start of SDL video, a way to put resources into a module (the engine
// puts its logo into "Vantor Core.dll", type 1024, name 1), the fast PNG decoder, and SDL_image
// loaded on first use. Only engine/ and platform/ include
// this header; the system above the platform/engine line never does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_RWops;
struct SDL_Rect;

// The SDL window of a live window handle; null for null, destroyed or unknown handles.
SDL_Window* sdlWindowOf(HWND window);

// The window handle of an SDL window made by CreateWindowExA; null otherwise.
HWND windowOfSdl(SDL_Window* window);

// Adds a resource to a module (created on first use; module names compare case-insensitively,
// null or "" names the program itself). The bytes are copied. Registering the same type and
// name again replaces the bytes, unless they are the same.
void registerModuleResource(const char* module, unsigned type, unsigned name, const void* bytes,
                            unsigned size);

// Starts SDL video if it is not running yet. False when no display can be opened, which
// includes SDL falling back to its offscreen or dummy driver when nobody asked for it (set
// SDL_VIDEODRIVER or use the test interface to ask). A failure is remembered.
bool startVideo();
const char* videoFailure();  // why startVideo failed; "" when it did not

// Decodes a plain PNG (8-bit RGBA, not interlaced, only IHDR, IDAT and IEND chunks, every
// checksum right) into a new surface of `format`, SDL_PIXELFORMAT_ARGB8888 or
// SDL_PIXELFORMAT_RGBA32, with SDL's defaults for a new surface. Null for every other file,
// damaged or not: those are for the general decoder (SDL_image), which gives the same pixels
// for the files accepted here and decides alone about the rest.
SDL_Surface* decodePlainPng(const unsigned char* bytes, size_t size, uint32_t format);

// SDL_image's IMG_LoadTyped_RW, IMG_SavePNG and IMG_Quit, the library loaded on first use (it
// and its image libraries cost milliseconds of every start otherwise). When it cannot be
// loaded, the calls fail as SDL_image's own do (null, -1; the source freed when asked), with
// SDL_GetError saying why; imageQuit does nothing until the library is loaded.
SDL_Surface* imageLoadTyped(SDL_RWops* source, int freeSource, const char* type);
int imageSavePng(SDL_Surface* surface, const char* file);
void imageQuit();

// Frames for a window SDL cannot draw to itself (an X visual whose pixel format SDL does not
// know, such as depth 30). canShowFrames: showFrame can put frames of SDL_PIXELFORMAT_RGB888
// pixels on the window, converted to its own; showFrame puts one at its top-left corner. Both
// false on other drivers and windows.
bool canShowFrames(SDL_Window* window);
bool showFrame(SDL_Window* window, const SDL_Surface* frame);

// Frames presented part by part from a shared-memory image of the layer's own (X11 with the
// MIT-SHM extension, a visual laid out as SDL_PIXELFORMAT_RGB888), so the next part is drawn
// while the X server still copies the last: presentImagePart puts a part on the window without
// waiting, and waitForImagePart waits until the server has read every part put that overlaps
// the one about to be drawn into. createPresentImage: null on other drivers, visuals and
// servers (SDL's own present is then the way); the image has the window's size, and its
// surface (presentImageSurface) is the image's pixels. destroyPresentImage waits for the server
// first and takes null.
struct PresentImage;
PresentImage* createPresentImage(SDL_Window* window);
SDL_Surface* presentImageSurface(PresentImage* image);
void waitForImagePart(PresentImage* image, const SDL_Rect& part);
void presentImagePart(PresentImage* image, const SDL_Rect& part);
void destroyPresentImage(PresentImage* image);

// Why no render target could be made on a window: the reason the program gives when its main
// window cannot be made.
void noteRenderFailure(const char* reason);
