// The cursor's display counter, message boxes and the notification area. Message boxes are
// real modal SDL boxes (on X11 SDL shows them from a child process and waits for it, so a
// SIGTERM meanwhile takes effect once the box is answered); under the test interface, or on
// an invisible video driver, they are answered and recorded instead. SDL has no tray, so the
// notification area is kept in-process: icons are added, changed and removed as Win32 does.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/internal.h"

int WINAPI ShowCursor(BOOL bShow) {
    Platform& p = platform();
    p.cursorCounter += bShow ? 1 : -1;
    if (p.videoRunning) SDL_ShowCursor(p.cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    logCall("ShowCursor(%d) = %d", bShow ? 1 : 0, p.cursorCounter);
    return p.cursorCounter;
}

// ---- Message boxes -------------------------------------------------------------------------

namespace {

const UINT buttonsMask = 0x0F;
const UINT iconMask = 0xF0;

Uint32 sdlIconFlags(UINT type) {
    switch (type & iconMask) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

int showBox(HWND owner, const char* text, const char* caption, UINT type) {
    SDL_Window* parent = nullptr;
    PlatformWindow* window = liveWindow(owner);
    if (window && window->visible) parent = window->sdl;
    if ((type & buttonsMask) == MB_OK) {
        if (SDL_ShowSimpleMessageBox(sdlIconFlags(type), caption, text, parent) != 0) return 0;
        return IDOK;
    }
    const Uint32 enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const Uint32 escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    int closed = IDCANCEL;   // what closing the box without a button answers
    switch (type & buttonsMask) {
    case MB_YESNO:
        buttons[count++] = {enter, IDYES, "Yes"};
        buttons[count++] = {escape, IDNO, "No"};
        closed = IDNO;
        break;
    case 0x3:   // MB_YESNOCANCEL
        buttons[count++] = {enter, IDYES, "Yes"};
        buttons[count++] = {0, IDNO, "No"};
        buttons[count++] = {escape, IDCANCEL, "Cancel"};
        break;
    case 0x5:   // MB_RETRYCANCEL
        buttons[count++] = {enter, 4, "Retry"};
        buttons[count++] = {escape, IDCANCEL, "Cancel"};
        break;
    default:    // MB_OKCANCEL and the rest
        buttons[count++] = {enter, IDOK, "OK"};
        buttons[count++] = {escape, IDCANCEL, "Cancel"};
        break;
    }
    SDL_MessageBoxData box{sdlIconFlags(type), parent, caption, text, count, buttons, nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0;
    return pressed < 0 ? closed : pressed;
}

}  // namespace

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    Platform& p = platform();
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";   // Win32's default caption
    int answer;
    // On an invisible video driver nobody could answer a box on the screen: it is answered
    // as under the test interface, and its text goes to stderr.
    const char* driver = p.videoRunning ? SDL_GetCurrentVideoDriver() : nullptr;
    bool invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
    if (invisible && !p.answerMessageBoxes) fprintf(stderr, "%s: %s\n", caption, text);
    if (p.answerMessageBoxes || invisible) {
        answer = p.messageBoxAnswer;
        p.messageBoxes.push_back(TestMessageBox{hWnd, text, caption, uType, answer});
    } else {
        answer = showBox(hWnd, text, caption, uType);
        // Nobody saw the box: the text at least reaches the terminal.
        if (answer == 0) fprintf(stderr, "%s: %s\n", caption, text);
    }
    logCall("MessageBoxA(#%d, \"%s\", \"%s\", 0x%x) = %d", numberOf(hWnd), text, caption,
            unsigned(uType), answer);
    return answer;
}

void testAnswerMessageBoxes(int answer) {
    Platform& p = platform();
    p.answerMessageBoxes = true;
    p.messageBoxAnswer = answer;
}

const std::vector<TestMessageBox>& testMessageBoxes() { return platform().messageBoxes; }

// ---- Notification area ---------------------------------------------------------------------

namespace {

TrayIcon* findTrayIcon(HWND window, UINT id) {
    for (TrayIcon& icon : platform().tray)
        if (icon.record.window == window && icon.record.id == id) return &icon;
    return nullptr;
}

void takeMembers(TestTrayIcon& record, const NOTIFYICONDATAA& data) {
    record.flags = data.uFlags;
    if (data.uFlags & NIF_MESSAGE) record.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) record.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) record.tip.assign(data.szTip, strnlen(data.szTip, sizeof data.szTip - 1));
}

const char* operationName(DWORD message) {
    switch (message) {
    case NIM_ADD: return "NIM_ADD";
    case NIM_MODIFY: return "NIM_MODIFY";
    case NIM_DELETE: return "NIM_DELETE";
    default: return "NIM_?";
    }
}

}  // namespace

BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
    Platform& p = platform();
    if (!lpData) {
        logCall("Shell_NotifyIconA(%s, NULL) = 0", operationName(dwMessage));
        return FALSE;
    }
    TrayIcon* icon = findTrayIcon(lpData->hWnd, lpData->uID);
    BOOL result = FALSE;
    switch (dwMessage) {
    case NIM_ADD:
        if (!icon) {
            TrayIcon added{TestTrayIcon{lpData->hWnd, lpData->uID, 0, 0, nullptr, ""}};
            takeMembers(added.record, *lpData);
            p.tray.push_back(added);
            result = TRUE;
        }
        break;
    case NIM_MODIFY:
        if (icon) {
            takeMembers(icon->record, *lpData);
            result = TRUE;
        }
        break;
    case NIM_DELETE:
        if (icon) {
            p.tray.erase(p.tray.begin() + (icon - p.tray.data()));
            result = TRUE;
        }
        break;
    default: break;
    }
    if (dwMessage == NIM_ADD || dwMessage == NIM_MODIFY) {
        std::string tip = (lpData->uFlags & NIF_TIP)
                              ? std::string(lpData->szTip, strnlen(lpData->szTip, sizeof lpData->szTip - 1))
                              : std::string();
        logCall("Shell_NotifyIconA(%s, #%d, id=%u, flags=0x%x, message=0x%x, tip=\"%s\") = %d",
                operationName(dwMessage), numberOf(lpData->hWnd), unsigned(lpData->uID),
                unsigned(lpData->uFlags), unsigned(lpData->uCallbackMessage), tip.c_str(), result);
    } else {
        logCall("Shell_NotifyIconA(%s, #%d, id=%u) = %d", operationName(dwMessage),
                numberOf(lpData->hWnd), unsigned(lpData->uID), result);
    }
    return result;
}

std::vector<TestTrayIcon> testTrayIcons() {
    std::vector<TestTrayIcon> icons;
    for (const TrayIcon& icon : platform().tray) icons.push_back(icon.record);
    return icons;
}

bool testClickTrayIcon(HWND window, UINT id, UINT mouseMessage) {
    TrayIcon* icon = findTrayIcon(window, id);
    if (!icon) return false;
    postMessage(window, icon->record.callbackMessage, id, LPARAM(mouseMessage));
    return true;
}
