// A helper of the Wine system tests: acts on the controls of another
// program's window by their numbers, which keystrokes cannot reach. The
// window is the visible top-level window of that exact title; a control is
// its own, else found anywhere below it (also inside a dialog's panel).
//
//   dlgctl settext TITLE ID TEXT     set a control's text
//   dlgctl click TITLE ID            press a button (its owner is told)
//   dlgctl select TITLE ID INDEX     select a list or combo box entry
//   dlgctl selecttext TITLE ID TEXT  select the combo box entry of that text
//   dlgctl dblclick TITLE ID INDEX   select a list box line and double-click it
//   dlgctl page TITLE INDEX          show a property sheet's page
//   dlgctl pagecount TITLE           print the number of a property sheet's pages
//   dlgctl text TITLE ID             print a control's text as it is
//   dlgctl lines TITLE ID            print a list or combo box's lines
//   dlgctl checked TITLE ID          print a box's state: 0, 1 or 2
//   dlgctl exists TITLE ID           exit 0 when the control is there
//   dlgctl key TITLE ID VK           a key pressed and released on a control
//
// An ID may be a path: "1121/1" is control 1 inside control 1121.
// Exit 0 on success, 1 when the window or control is missing, 2 for usage.
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct search {
    std::string title;
    int id;
    HWND found;
};

BOOL CALLBACK match_top(HWND window, LPARAM data)
{
    auto *s = reinterpret_cast<search *>(data);
    char title[512] = "";
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && s->title == title) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK match_control(HWND window, LPARAM data)
{
    auto *s = reinterpret_cast<search *>(data);
    if (GetDlgCtrlID(window) == s->id) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_top(const char *title)
{
    search s = {title, 0, nullptr};
    EnumWindows(match_top, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The window's own control first (the file dialog's list view is a deeper
// control numbered 1, like its OK button), then any below it.
HWND find_control(HWND top, int id)
{
    if (HWND own = GetDlgItem(top, id)) {
        return own;
    }
    search s = {"", id, nullptr};
    EnumChildWindows(top, match_control, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

void notify_owner(HWND control, int code)
{
    PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

bool is_class(HWND window, const char *name)
{
    char cls[64] = "";
    GetClassNameA(window, cls, sizeof cls);
    return _stricmp(cls, name) == 0;
}

void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int usage()
{
    std::fputs(
        "usage: dlgctl settext|click|select|selecttext|dblclick|page|pagecount|text|lines|checked|"
        "exists|key TITLE [ID] [ARG]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 3) {
        return usage();
    }
    const std::string command = argv[1];
    HWND top = find_top(argv[2]);
    if (top == nullptr) {
        std::fprintf(stderr, "no window \"%s\"\n", argv[2]);
        return 1;
    }
    if (command == "page") {
        if (argc != 4) {
            return usage();
        }
        SendMessageA(top, PSM_SETCURSEL, std::atoi(argv[3]), 0);
        return 0;
    }
    if (command == "pagecount") {
        const HWND tabs = reinterpret_cast<HWND>(SendMessageA(top, PSM_GETTABCONTROL, 0, 0));
        if (tabs == nullptr) {
            std::fprintf(stderr, "\"%s\" is no property sheet\n", argv[2]);
            return 1;
        }
        std::printf("%d\n", static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0)));
        return 0;
    }
    if (argc < 4) {
        return usage();
    }
    HWND control = top;
    for (const char *part = argv[3]; control != nullptr && *part != '\0';) {
        char *end = nullptr;
        control = find_control(control, static_cast<int>(std::strtol(part, &end, 10)));
        part = *end == '/' ? end + 1 : end;
    }
    if (control == nullptr) {
        std::fprintf(stderr, "no control %s in \"%s\"\n", argv[3], argv[2]);
        return 1;
    }
    const bool combo = is_class(control, "ComboBox") || is_class(control, "ComboBoxEx32");
    if (command == "exists") {
        return 0;
    }
    if (command == "settext" && argc == 5) {
        SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
        return 0;
    }
    if (command == "click" && argc == 4) {
        notify_owner(control, BN_CLICKED);
        return 0;
    }
    if ((command == "select" || command == "dblclick") && argc == 5) {
        const int index = std::atoi(argv[4]);
        SendMessageA(control, combo ? CB_SETCURSEL : LB_SETCURSEL, index, 0);
        notify_owner(control, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
        if (command == "dblclick") {
            notify_owner(control, LBN_DBLCLK);
        }
        return 0;
    }
    if (command == "selecttext" && argc == 5) {
        const LRESULT index = SendMessageA(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(argv[4]));
        if (index == CB_ERR) {
            std::fprintf(stderr, "no entry \"%s\"\n", argv[4]);
            return 1;
        }
        SendMessageA(control, CB_SETCURSEL, index, 0);
        notify_owner(control, CBN_SELCHANGE);
        return 0;
    }
    if (command == "key" && argc == 5) {
        const WPARAM key = static_cast<WPARAM>(std::atoi(argv[4]));
        PostMessageA(control, WM_KEYDOWN, key, 1);
        PostMessageA(control, WM_KEYUP, key, 0xC0000001);
        return 0;
    }
    if (command == "text" && argc == 4) {
        const LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::strlen(text.c_str()));
        print(text);
        return 0;
    }
    if (command == "lines" && argc == 4) {
        // Wide messages: Wine fails the narrow LB_GETTEXT of another process.
        const LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length =
                SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0);
            std::wstring wide(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
            SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, i,
                         reinterpret_cast<LPARAM>(wide.data()));
            std::string line(wide.size() * 2, '\0');
            const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, line.data(),
                                                  static_cast<int>(line.size()), nullptr, nullptr);
            line.resize(bytes > 0 ? static_cast<size_t>(bytes - 1) : 0);
            print(line + "\n");
        }
        return 0;
    }
    if (command == "checked" && argc == 4) {
        std::printf("%d\n", static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0)));
        return 0;
    }
    return usage();
}
