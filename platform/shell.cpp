// The cursor's display counter, message boxes and the notification area. Message boxes are
// real modal SDL boxes (on X11 SDL shows them from a child process and waits for it; a SIGINT
// or SIGTERM meanwhile closes the box, so the quit it asks for takes effect at once); under
// the test interface, or on an invisible video driver, they are answered and recorded
// instead. SDL has no tray, so the notification area is kept in-process: icons are added,
// changed and removed as Win32 does.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// ---- A quit signal while a box is open ------------------------------------------------------
// SDL waits for its box's child process and restarts the wait when a signal arrives, so a
// SIGINT or SIGTERM would only take effect once somebody answers the box. While a box is open
// the two signals also wake a watcher thread, which ends the processes forked for the box;
// SDL's own handler still runs, so the quit is delivered as usual once the box call returns.
// A process forked while a box is shown is the box: it is killed when this one ends in any
// way (SIGKILL, the OOM killer, a signal left at its default), so no box outlives its program.
// Nothing here throws: a box that cannot be watched (no pipe, no thread) is not shown.

int quitPipe[2] = {-1, -1};                  // written by the signal handler, read by the watcher
struct sigaction previousInt, previousTerm;  // SDL's handlers (or the defaults), called on
volatile sig_atomic_t quitDuringBox = 0;
pid_t boxParent = 0;  // this process while a box is shown, else 0

void onQuitDuringBox(int number) {
    quitDuringBox = 1;
    const int saved = errno;
    const char byte = 1;
    if (write(quitPipe[1], &byte, 1) < 0) {}
    errno = saved;
    const struct sigaction& previous = number == SIGINT ? previousInt : previousTerm;
    previous.sa_handler(number);  // installed only over a handler of SDL's
}

// In the child of every fork: the box's process dies with the thread that forked it (the
// program's only one that shows boxes); one whose parent is already gone ends at once.
void onForkedChild() {
    if (boxParent == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) _exit(1);
}

const size_t maxChildren = 64;  // children told apart; more are left alone
struct Children {
    pid_t pids[maxChildren];
    size_t count;
};

Children childProcesses() {
    Children children{};
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0 || children.count == maxChildren) continue;
        char path[64], stat[512];
        snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        const char* close = strrchr(stat, ')');  // the name may hold spaces and parentheses
        int parent = 0;
        char state = 0;
        if (close && sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self)
            children.pids[children.count++] = pid;
    }
    closedir(proc);
    return children;
}

bool among(const Children& children, pid_t pid) {
    return std::find(children.pids, children.pids + children.count, pid) !=
           children.pids + children.count;
}

struct Watch {
    int quit, done;   // read ends: a quit signal came; the box call returned
    Children before;  // children that are not the box's
};

// The watcher thread: waits for a quit or for the box call to return; on a quit, ends the
// processes forked for the box.
void* watchBox(void* argument) {
    const Watch& watch = *static_cast<const Watch*>(argument);
    pollfd fds[2] = {{watch.quit, POLLIN, 0}, {watch.done, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {}
    if (!(fds[0].revents & POLLIN)) return nullptr;
    const Children now = childProcesses();
    for (size_t i = 0; i < now.count; ++i)
        if (!among(watch.before, now.pids[i])) kill(now.pids[i], SIGKILL);
    return nullptr;
}

// Shows the box through SDL; a quit signal meanwhile ends the box's processes. Returns SDL's
// result (-1 with *failure set when the box could not be shown); *quit tells whether a signal
// closed the box.
// Why a box could not be shown: room for one line.
struct BoxFailure {
    char text[200];
};

template <class ShowFunction>
int showInterruptibly(ShowFunction show, bool* quit, BoxFailure* failure) {
    *quit = false;
    static bool forkHandled = false;
    if (!forkHandled) forkHandled = pthread_atfork(nullptr, nullptr, onForkedChild) == 0;
    int donePipe[2] = {-1, -1};
    if (pipe2(quitPipe, O_CLOEXEC) != 0 || pipe2(donePipe, O_CLOEXEC) != 0) {
        snprintf(failure->text, sizeof failure->text, "no pipe for its watcher: %s",
                 strerror(errno));
        for (int fd : {quitPipe[0], quitPipe[1]})
            if (fd >= 0) close(fd);
        quitPipe[0] = quitPipe[1] = -1;
        return -1;
    }
    const auto closePipes = [&donePipe] {
        for (int fd : {quitPipe[0], quitPipe[1], donePipe[0], donePipe[1]}) close(fd);
        quitPipe[0] = quitPipe[1] = -1;
    };
    Watch watch{quitPipe[0], donePipe[0], childProcesses()};
    // The watcher only waits: a small stack, so it starts even when memory is short.
    pthread_attr_t attributes;
    pthread_t watcher;
    int started = pthread_attr_init(&attributes);
    if (started == 0) {
        pthread_attr_setstacksize(&attributes, 64 * 1024);
        started = pthread_create(&watcher, &attributes, watchBox, &watch);
        pthread_attr_destroy(&attributes);
    }
    if (started != 0) {
        snprintf(failure->text, sizeof failure->text, "its watcher thread could not start: %s",
                 strerror(started));
        closePipes();
        return -1;
    }
    quitDuringBox = 0;
    struct sigaction ours {};
    ours.sa_handler = onQuitDuringBox;
    sigemptyset(&ours.sa_mask);
    // Only signals that SDL turns into a quit: one that is ignored (or left to its default)
    // keeps doing what it did.
    sigaction(SIGINT, nullptr, &previousInt);
    sigaction(SIGTERM, nullptr, &previousTerm);
    const auto handled = [](const struct sigaction& a) {
        return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
    };
    if (handled(previousInt)) sigaction(SIGINT, &ours, nullptr);
    if (handled(previousTerm)) sigaction(SIGTERM, &ours, nullptr);
    // A quit that came just before is not kept waiting behind the box.
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_QUIT)) quitDuringBox = 1;
    boxParent = getpid();
    // The box is a window a quit signal closes, also when the program has no window of its own.
    windowsAlive = windowsAlive + 1;
    const int result = quitDuringBox ? -1 : show();
    windowsAlive = windowsAlive - 1;
    boxParent = 0;
    if (result < 0 && !quitDuringBox)
        snprintf(failure->text, sizeof failure->text, "%s", SDL_GetError());
    // SDL's handler puts itself back when it runs: only ours is replaced.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler == onQuitDuringBox) sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler == onQuitDuringBox) sigaction(SIGTERM, &previousTerm, nullptr);
    const char byte = 1;
    if (write(donePipe[1], &byte, 1) < 0) {}
    pthread_join(watcher, nullptr);
    closePipes();
    *quit = quitDuringBox != 0;
    return result;
}

// The button pressed; 0 with *failure saying why when the box could not be shown.
int showBox(HWND owner, const char* text, const char* caption, UINT type, BoxFailure* failure) {
    SDL_Window* parent = nullptr;
    PlatformWindow* window = liveWindow(owner);
    if (window && window->visible) parent = window->sdl;
    bool quit = false;
    if ((type & buttonsMask) == MB_OK) {
        const int shown = showInterruptibly(
            [&] { return SDL_ShowSimpleMessageBox(sdlIconFlags(type), caption, text, parent); },
            &quit, failure);
        if (quit) return IDOK;  // closed by the quit, as if dismissed
        return shown != 0 ? 0 : IDOK;
    }
    const Uint32 enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const Uint32 escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    int closed = IDCANCEL;  // what closing the box without a button answers
    switch (type & buttonsMask) {
    case MB_YESNO:
        buttons[count++] = {enter, IDYES, "Yes"};
        buttons[count++] = {escape, IDNO, "No"};
        closed = IDNO;
        break;
    case 0x3:  // MB_YESNOCANCEL
        buttons[count++] = {enter, IDYES, "Yes"};
        buttons[count++] = {0, IDNO, "No"};
        buttons[count++] = {escape, IDCANCEL, "Cancel"};
        break;
    case 0x5:  // MB_RETRYCANCEL
        buttons[count++] = {enter, 4, "Retry"};
        buttons[count++] = {escape, IDCANCEL, "Cancel"};
        break;
    default:  // MB_OKCANCEL and the rest
        buttons[count++] = {enter, IDOK, "OK"};
        buttons[count++] = {escape, IDCANCEL, "Cancel"};
        break;
    }
    SDL_MessageBoxData box{sdlIconFlags(type), parent, caption, text, count, buttons, nullptr};
    int pressed = -1;
    const int shown =
        showInterruptibly([&] { return SDL_ShowMessageBox(&box, &pressed); }, &quit, failure);
    if (quit) return closed;
    if (shown != 0) return 0;
    return pressed < 0 ? closed : pressed;
}

}  // namespace

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    Platform& p = platform();
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";  // Win32's default caption
    int answer;
    // On an invisible video driver nobody could answer a box on the screen: it is answered
    // as under the test interface, and its text goes to stderr.
    const char* driver = p.videoRunning ? SDL_GetCurrentVideoDriver() : nullptr;
    bool invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
    if (invisible && !p.answerMessageBoxes) fprintf(stderr, "%s: %s\n", caption, text);
    if (p.answerMessageBoxes || invisible) {
        answer = p.messageBoxAnswer;
        // Only the test interface reads the record, so only its runs keep one.
        if (p.answerMessageBoxes)
            p.messageBoxes.push_back(TestMessageBox{hWnd, text, caption, uType, answer});
    } else {
        // The box has the keyboard while it is open, then the window that had it before.
        PlatformWindow* keyboard = p.focus            ? p.focus
                                   : liveWindow(hWnd) ? liveWindow(hWnd)
                                                      : firstWindow();
        BoxFocus* focus = giveKeyboardToBox(caption, keyboard);
        BoxFailure failure{};
        answer = showBox(hWnd, text, caption, uType, &failure);
        giveKeyboardBack(focus);
        // Nobody saw the box: the text at least reaches the terminal. A box that failed
        // because the X server went away is no news: pumping first lets that be reported.
        if (answer == 0) {
            SDL_PumpEvents();
            fprintf(stderr, "%s: %s (the message box could not be shown%s%s)\n", caption, text,
                    failure.text[0] ? ": " : "", failure.text);
        }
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
    if (data.uFlags & NIF_TIP)
        record.tip.assign(data.szTip, strnlen(data.szTip, sizeof data.szTip - 1));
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
        std::string tip =
            (lpData->uFlags & NIF_TIP)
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
