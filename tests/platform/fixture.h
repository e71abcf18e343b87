// The platform tests' fixture: a clean layer on a virtual 1920 x 1080 screen at 60 Hz, a
// window procedure that records what it is sent, and helpers to make classes and popups the
// way the framework does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32_test.h"

struct ReceivedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<ReceivedMessage>& received() {
    static std::vector<ReceivedMessage> messages;
    return messages;
}

inline bool refuseCreate = false;  // WM_CREATE answers -1 while set

inline LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    received().push_back(ReceivedMessage{window, message, wParam, lParam});
    if (message == WM_CREATE && refuseCreate) return -1;
    return DefWindowProcA(window, message, wParam, lParam);
}

inline bool registerClass(const char* name) {
    WNDCLASSA info{};
    info.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    info.lpfnWndProc = recordingProcedure;
    info.hInstance = GetModuleHandleA(NULL);
    info.hIcon = LoadIconA(info.hInstance, MAKEINTRESOURCE(1));
    info.hCursor = LoadCursorA(NULL, IDC_ARROW);
    info.lpszClassName = name;
    return RegisterClassA(&info) != 0;
}

inline HWND createPopup(const char* className, int x, int y, int width, int height) {
    return CreateWindowExA(WS_EX_APPWINDOW, className, className,
                           WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width, height, NULL,
                           NULL, GetModuleHandleA(NULL), NULL);
}

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        testUseVirtualScreen(1920, 1080, 60);
        testReset();
        received().clear();
        refuseCreate = false;
    }
    void TearDown() override { testReset(); }
};
