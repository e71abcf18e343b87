// A small program on the platform layer for the process and end-to-end tests. Its WinMain
// takes the command line as "<mode> [arguments]":
//   print                 prints the command-line text it was given, returns 1
//   refuse                returns 0, as when the main window cannot be made
//   box                   shows a message box "test" and prints what it answered
//   descriptors <file>    writes to the file what descriptors 0, 1 and 2 are open on
//   window <x> <y> <w> <h>  shows a popup there and prints the messages it receives (keys,
//                         buttons with the cursor position, display changes, close) until WM_QUIT;
//                         the M key moves it to 10, 20 at 300 x 200
//   wait                  prints "ready" and sleeps without a window or a look at its messages
#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace {

LRESULT CALLBACK probeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    POINT cursor{0, 0};
    switch (message) {
    case WM_KEYDOWN:
        printf("WM_KEYDOWN %u\n", unsigned(wParam));
        if (wParam == 'M') {  // off the whole screen: a small window at 10, 20
            MoveWindow(window, 10, 20, 300, 200, TRUE);
            printf("moved\n");
        }
        break;
    case WM_KEYUP: printf("WM_KEYUP %u\n", unsigned(wParam)); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        GetCursorPos(&cursor);
        printf("%s %d %d cursor %d %d\n",
               message == WM_LBUTTONDOWN ? "WM_LBUTTONDOWN" : "WM_LBUTTONUP",
               int(SHORT(LOWORD(lParam))), int(SHORT(HIWORD(lParam))), int(cursor.x),
               int(cursor.y));
        break;
    case WM_DISPLAYCHANGE:
        printf("WM_DISPLAYCHANGE %u %u %u metrics %d %d\n", unsigned(wParam),
               unsigned(LOWORD(lParam)), unsigned(HIWORD(lParam)), GetSystemMetrics(SM_CXSCREEN),
               GetSystemMetrics(SM_CYSCREEN));
        break;
    case WM_CLOSE:
        printf("WM_CLOSE\n");
        PostQuitMessage(0);
        break;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
    fflush(stdout);
    return 0;
}

int runWindow(int x, int y, int width, int height) {
    WNDCLASSA info{};
    info.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    info.lpfnWndProc = probeProcedure;
    info.hInstance = GetModuleHandleA(NULL);
    info.hIcon = LoadIconA(info.hInstance, MAKEINTRESOURCE(1));
    info.hCursor = LoadCursorA(NULL, IDC_ARROW);
    info.lpszClassName = "Platform Probe";
    if (!RegisterClassA(&info)) return 0;
    HWND window = CreateWindowExA(WS_EX_APPWINDOW, "Platform Probe", "Platform Probe",
                                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width, height,
                                  NULL, NULL, info.hInstance, NULL);
    if (!window) return 0;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    SetActiveWindow(window);
    printf("ready\n");
    fflush(stdout);
    MSG message;
    for (;;) {
        if (!PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            usleep(2000);
            continue;
        }
        if (message.message == WM_QUIT) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyWindow(window);
    UnregisterClassA("Platform Probe", info.hInstance);
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    if (strncmp(commandLine, "print", 5) == 0) {
        printf("command line: [%s]\n", commandLine);
        return 1;
    }
    if (strcmp(commandLine, "refuse") == 0) return 0;
    if (strncmp(commandLine, "descriptors ", 12) == 0) {
        FILE* out = fopen(commandLine + 12, "w");
        if (!out) return 0;
        for (int fd = 0; fd <= 2; ++fd) {
            char link[64], target[256] = "closed";
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n > 0) target[n] = '\0';
            fprintf(out, "%d %s\n", fd, target);
        }
        fclose(out);
        return 1;
    }
    if (strcmp(commandLine, "box") == 0) {
        printf("showing\n");
        fflush(stdout);
        printf("answer %d\n", MessageBoxA(NULL, "test", "Vantor Core Application", MB_OK));
        return 1;
    }
    if (strcmp(commandLine, "wait") == 0) {
        printf("ready\n");
        fflush(stdout);
        for (;;) pause();
    }
    int x, y, width, height;
    if (sscanf(commandLine, "window %d %d %d %d", &x, &y, &width, &height) == 4)
        return runWindow(x, y, width, height);
    fprintf(stderr, "probe: unknown mode [%s]\n", commandLine);
    return 2;
}
