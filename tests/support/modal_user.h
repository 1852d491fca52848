// A user at a modal dialog on the real window system: a script of steps run
// from a thread timer that ticks inside the dialog's modal loop (and inside
// the loop of any box the dialog opens), each step picking, typing or
// pressing as a user would. Windows only.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Dialogs need a display: without one (Wine with no X server) the tests
// skip themselves and the system tests run them on a virtual screen.
inline bool window_system_present()
{
    static const bool present = [] {
        HWND probe = CreateWindowA("STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        if (probe != nullptr) {
            DestroyWindow(probe);
        }
        return probe != nullptr;
    }();
    return present;
}

#define SKIP_WITHOUT_WINDOWS()                                                                     \
    if (!window_system_present()) {                                                                \
        GTEST_SKIP() << "no window system here";                                                   \
    }

// One step of a user: true when done, false to be asked again at the next
// tick (the dialog is not there yet, or still busy).
using user_step = std::function<bool()>;

struct user_script {
    std::vector<user_step> steps;
    size_t next;
    int ticks;
};
inline user_script current_user_script;

// Every step but the ones a nested box must wait for runs from the tick;
// a step that opens a box posts its click, so the box's loop ticks too.
// A script that has not finished after 400 ticks (10 s) fails and cancels
// the active window, so a stuck dialog cannot hang the test.
inline void CALLBACK user_tick(HWND, UINT, UINT_PTR, DWORD)
{
    user_script &script = current_user_script;
    if (++script.ticks > 400) {
        ADD_FAILURE() << "the dialog did not finish step " << script.next;
        script.next = script.steps.size();
        PostMessageA(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (script.next < script.steps.size() && script.steps[script.next]()) {
        ++script.next;
    }
}

// Runs the modal call with the steps acting on it; every step must be done
// by the time it returns.
inline void run_as_user(std::vector<user_step> steps, const std::function<void()> &modal)
{
    user_script &script = current_user_script;
    script = {std::move(steps), 0, 0};
    const UINT_PTR timer = SetTimer(nullptr, 0, 25, user_tick);
    modal();
    KillTimer(nullptr, timer);
    EXPECT_EQ(script.next, script.steps.size()) << "steps left when the dialog closed";
}

struct window_search {
    const char *title;
    HWND found;
};

inline BOOL CALLBACK match_title(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<window_search *>(data);
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && std::string(title) == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible window of this thread with that title, or null.
inline HWND find_window(const char *title)
{
    window_search search = {title, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), match_title, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A step that waits for the window of that title and keeps it.
inline user_step wait_for(const char *title, HWND *window)
{
    return [title, window] {
        *window = find_window(title);
        return *window != nullptr;
    };
}

// A step that waits for the window of that title, then acts on it.
inline user_step once_shown(const char *title, std::function<void(HWND)> then)
{
    return [title, then = std::move(then)] {
        HWND window = find_window(title);
        if (window == nullptr) {
            return false;
        }
        then(window);
        return true;
    };
}

// A step that waits until the window of that title has closed, then acts.
inline user_step once_closed(const char *title, std::function<void()> then)
{
    return [title, then = std::move(then)] {
        if (find_window(title) != nullptr) {
            return false;
        }
        then();
        return true;
    };
}

inline std::string item_text(HWND dialog, int control)
{
    char text[4096] = "";
    GetDlgItemTextA(dialog, control, text, sizeof text);
    return text;
}

// A button pressed as a click does it: posted, so that a box the press
// opens runs its loop after the step has returned.
inline void click(HWND dialog, int control)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
}
