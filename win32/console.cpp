// Console windows. The text side (grid, line editor, history, marks) is
// services/consoletext; this module draws it, feeds it keys and mouse
// moves, and runs the nested message loop of a line read.
#include "win32/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/runmode.h"
#include "services/consoletext.h"
#include "services/platform.h"
#include "services/uidialogs.h"
#include "win32/fullscreen.h"
#include "win32/ui.h"

// Keeps a list of named consoles, each joining a character grid to a window that may come and go.
// Window messages become edits of the grid or input line, and a redraw only invalidates the
// window, so painting happens later from the grid. A line read sets the reading flag and pumps
// messages until the text is marked done or the window disappears. Destroying a window clears its
// handle but leaves the grid, record and log in the list for the next opening. The list, the class
// registration and the console being created are shared module state.
struct console_private {
    console_private *next;
    console_record record;
    console_text text;
    std::string name;
    std::string close_text;
    int cell_width;
    int cell_height;
    HWND window;
    HWND previous_active;  // top-level only
    HWND fullscreen_window;
    bool fullscreen_suspended;
    HDC dc;
    bool reading;
    bool read_without_line;  // the MDI pane closed during the read
    bool cursor_visible;
    bool mdi;
    RECT position;  // remembered between openings
    bool position_known;
    FILE *log;
};

namespace {

constexpr const char *console_class = "TAVO:Console";
constexpr UINT_PTR cursor_timer = 1;
constexpr UINT cursor_blink_ms = 500;

struct console_module {
    console_private *list = nullptr;
    bool registered = false;
    // Set only while a window is being created, so that the window procedure can tie the first
    // creation message to its console.
    console_private *creating = nullptr;
};
console_module mod;

console_private *of_window(HWND window)
{
    return reinterpret_cast<console_private *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT default_proc(console_private *con, HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages can arrive before a console is attached, so the window's extended style then
    // decides which default procedure applies.
    if (con != nullptr ? con->mdi : (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_MDICHILD) != 0) {
        return DefMDIChildProcA(window, message, wparam, lparam);
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void redraw(console_private *con)
{
    if (con->window != nullptr) {
        // Passing FALSE skips the background erase, since paint fills the whole client area
        // itself.
        InvalidateRect(con->window, nullptr, FALSE);
    }
}

void invert_cell(console_private *con, HDC dc, unsigned int x, unsigned int y)
{
    PatBlt(dc, int(x) * con->cell_width, int(y) * con->cell_height, con->cell_width,
           con->cell_height, DSTINVERT);
}

void draw_cursor(console_private *con, HDC dc)
{
    const console_text &t = con->text;
    // The cursor is a bar at the foot of its cell. With a 16-pixel cell it is 8 pixels high in
    // insert mode and 4 otherwise, so on row 0 it starts at y = 8 or y = 12.
    const int height = t.insert_mode ? con->cell_height / 2 : con->cell_height / 4;
    PatBlt(dc, int(t.x_cursor) * con->cell_width, int(t.y_cursor + 1) * con->cell_height - height,
           con->cell_width, height, DSTINVERT);
}

void paint(console_private *con, HDC dc)
{
    const console_text &t = con->text;
    RECT client;
    GetClientRect(con->window, &client);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Rows lie x_max characters apart in the buffer whatever the visible column count, so the
    // visible width must never exceed that stride.
    const unsigned int width = std::min(t.columns, t.x_max);
    for (unsigned int y = 0; y < t.rows && y < t.y_max; y++) {
        RECT row = {0, int(y) * con->cell_height, client.right, int(y + 1) * con->cell_height};
        // ETO_OPAQUE fills the row's full rectangle with the background colour, including the
        // strip right of the last character, so old pixels vanish without a separate erase.
        ExtTextOutA(dc, 0, row.top, ETO_OPAQUE, &row, t.buffer.data() + size_t(y) * t.x_max, width,
                    nullptr);
    }
    const int bottom = int(std::min(t.rows, t.y_max)) * con->cell_height;
    if (bottom < client.bottom) {
        RECT rest = {0, bottom, client.right, client.bottom};
        ExtTextOutA(dc, 0, bottom, ETO_OPAQUE, &rest, "", 0, nullptr);
    }
    if (t.mark_present) {
        for (unsigned int y = t.y_mark_start; y < t.y_mark_end && y < t.rows; y++) {
            for (unsigned int x = 0; x < width; x++) {
                // Marked cells are inverted after the text is drawn. Drawing them earlier would
                // let the opaque rows wipe the inversion out.
                if (console_mark_covers(t, x, y)) {
                    invert_cell(con, dc, x, y);
                }
            }
        }
    }
    if (con->reading && con->cursor_visible) {
        draw_cursor(con, dc);
    }
}

void copy_mark(console_private *con)
{
    const std::string text = console_copy_mark(con->text);
    if (text.empty() || !OpenClipboard(con->window)) {
        return;
    }
    EmptyClipboard();
    // The clipboard takes movable memory, and CF_TEXT needs the terminating null, hence the extra
    // byte.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
        GlobalUnlock(memory);
        // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
        // failure.
        if (SetClipboardData(CF_TEXT, memory) == nullptr) {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void toggle_log(console_private *con)
{
    if (con->log != nullptr) {
        std::fclose(con->log);
        con->log = nullptr;
    } else {
        con->log = consoledlg_open_log(con->window);
    }
}

void end_input(console_private *con, bool new_line)
{
    if (!con->reading) {
        return;
    }
    // CONSOLE_END_INPUT passes false and merely ends the read, while closing a top-level window
    // passes true so that Enter is processed first.
    if (new_line) {
        console_input_key(con->text, console_key::enter);
    }
    con->text.done = true;
}

void key_down(console_private *con, WPARAM key)
{
    static const struct {
        WPARAM key;
        console_key edit;
    } keys[] = {
        {VK_DELETE, console_key::del},  {VK_LEFT, console_key::left},
        {VK_RIGHT, console_key::right}, {VK_HOME, console_key::home},
        {VK_END, console_key::end},     {VK_INSERT, console_key::insert},
        {VK_UP, console_key::up},       {VK_DOWN, console_key::down},
    };
    // Editing keys act only during a read. At other times they go no further than the default
    // window procedure.
    if (!con->reading) {
        return;
    }
    for (const auto &k : keys) {
        if (k.key == key) {
            console_input_key(con->text, k.edit);
            redraw(con);
            return;
        }
    }
}

void char_typed(console_private *con, WPARAM c)
{
    switch (c) {
    case 3:  // Ctrl+C
        copy_mark(con);
        return;
    case 12:  // Ctrl+L
        toggle_log(con);
        return;
    // Escape is passed on even when no line is being read, because console_write dispatches
    // messages and reports an interruption through stop_output.
    case 27:
        console_input_key(con->text, console_key::escape);
        return;
    default:
        break;
    }
    if (!con->reading) {
        return;
    }
    if (c == 8) {
        console_input_key(con->text, console_key::backspace);
    } else if (c == 13) {
        console_input_key(con->text, console_key::enter);
    } else {
        console_input_key(con->text, console_key::character, int(c));
    }
    redraw(con);
}

void resized(console_private *con, int width, int height)
{
    // WM_SIZE can arrive during creation, before the font has been measured. Returning here avoids
    // a division by zero.
    if (con->cell_width <= 0 || con->cell_height <= 0) {
        return;
    }
    // Partly visible cells count as whole ones: with 8-pixel cells, 640 pixels give 647 / 8 = 80
    // columns and 645 give 652 / 8 = 81.
    const unsigned int columns = unsigned((width + con->cell_width - 1) / con->cell_width);
    const unsigned int rows = unsigned((height + con->cell_height - 1) / con->cell_height);
    console_text_resize(con->text, columns, rows);
    // The record is filled from the text after the resize, so callers see the size the grid really
    // has.
    con->record.columns = con->text.columns;
    con->record.rows = con->text.rows;
    if (con->mdi) {
        // The first parent is the MDI client and the second the frame, which handles the relayout
        // message.
        SendMessageA(GetParent(GetParent(con->window)), CONSOLE_RELAYOUT, 0, 0);
    }
    redraw(con);
}

// The cast to short keeps the sign, because captured mouse moves can lie left of or above the
// window: 0xFFF0 is -16, which gives cell -2 at 8 pixels per cell.
int cell_x(console_private *con, LPARAM lparam) { return short(LOWORD(lparam)) / con->cell_width; }
int cell_y(console_private *con, LPARAM lparam) { return short(HIWORD(lparam)) / con->cell_height; }

LRESULT CALLBACK console_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    console_private *con = of_window(window);
    // CreateWindow sends these messages before it returns, so the handle is stored here, and
    // create_window later tests con->window rather than a return value.
    if (con == nullptr && mod.creating != nullptr &&
        (message == WM_NCCREATE || message == WM_CREATE)) {
        con = mod.creating;
        con->window = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(con));
    }
    if (con == nullptr) {
        return default_proc(nullptr, window, message, wparam, lparam);
    }
    switch (message) {
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) {
            resized(con, LOWORD(lparam), HIWORD(lparam));
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        // CS_OWNDC gives the window one lasting device context, so con->dc is the one BeginPaint
        // prepared and still has the fixed font selected.
        paint(con, con->dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claiming the erase as done prevents flicker, as paint covers every pixel.
        return 1;
    case WM_TIMER:
        if (wparam == cursor_timer) {
            con->cursor_visible = !con->cursor_visible;
            redraw(con);
        }
        return 0;
    case WM_KEYDOWN:
        key_down(con, wparam);
        break;
    case WM_CHAR:
        char_typed(con, wparam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        console_mark_begin(con->text, cell_x(con, lparam), cell_y(con, lparam),
                           message == WM_RBUTTONDOWN);
        // Capture keeps moves and the button release coming while the pointer is outside the
        // window.
        SetCapture(window);
        redraw(con);
        return 0;
    case WM_MOUSEMOVE:
        if (con->text.marking) {
            console_mark_move(con->text, cell_x(con, lparam), cell_y(con, lparam));
            redraw(con);
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // Only the button that began the mark ends it: the right one for a rectangular mark, the
        // left one otherwise.
        if (con->text.marking && (message == WM_RBUTTONUP) == con->text.mark_rectangular) {
            console_mark_end(con->text);
            ReleaseCapture();
        }
        return 0;
    case WM_GETMINMAXINFO: {
        LRESULT result = default_proc(con, window, message, wparam, lparam);
        MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(lparam);
        // The minimum width keeps the cursor's column in view and never drops below 30 columns.
        // With the cursor in column 49 it is 50 cells, added to the default minimum that the call
        // above filled in.
        const int columns = std::max(30, int(con->text.x_cursor) + 1);
        info->ptMinTrackSize.x += columns * con->cell_width;
        info->ptMinTrackSize.y += 10 * con->cell_height;
        return result;
    }
    case CONSOLE_END_INPUT:
        end_input(con, false);
        return 0;
    case WM_MDIACTIVATE:
        if (HWND(lparam) == window) {
            SetFocus(window);
        }
        break;
    case WM_CLOSE:
        if (con->mdi) {
            SendMessageA(GetParent(GetParent(window)), CONSOLE_CLOSED, 0, 0);
            if (con->reading) {
                // Makes console_read_line return no line, even though done is also set to end its
                // loop.
                con->read_without_line = true;
                con->text.done = true;
            }
        } else if (con->reading) {
            // Moving to the end first lets the backspaces delete the whole line. A half-typed "ab"
            // is thus replaced by the close text, which is then entered as if typed.
            console_input_key(con->text, console_key::end);
            while (!con->text.line.empty()) {
                console_input_key(con->text, console_key::backspace);
            }
            for (char c : con->close_text) {
                console_input_key(con->text, console_key::character, c);
            }
            end_input(con, true);
        }
        break;
    case WM_DESTROY:
        GetWindowRect(window, &con->position);
        // Only a top-level window's position is reused, since an MDI pane gets its place from the
        // caller at each opening.
        con->position_known = !con->mdi;
        ReleaseDC(window, con->dc);
        con->dc = nullptr;
        // Clearing the handle is what stops a read still waiting in console_read_line and makes
        // later redraws do nothing.
        con->window = nullptr;
        if (con->fullscreen_suspended) {
            // The flag ensures that each suspension is matched by one resume, whether creation
            // fails or the window is destroyed.
            con->fullscreen_suspended = false;
            fullscreen_resume(con->fullscreen_window);
        }
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // The console is still passed along, because its mdi flag must select the right default
        // procedure for this last message.
        return default_proc(con, window, message, wparam, lparam);
    default:
        break;
    }
    return default_proc(con, window, message, wparam, lparam);
}

console_private *find_or_create(const char *name)
{
    for (console_private *con = mod.list; con != nullptr; con = con->next) {
        if (con->name == name) {
            return con;
        }
    }
    // The braces zero the plain members, so a new console starts with no window, no log, no known
    // position and a cell size of 0.
    console_private *con = new console_private{};
    console_text_init(con->text);
    // The record starts at 80 by 25 and points back to its console, which is how the public
    // functions find the private data.
    con->record = {80, 25, 1, con};
    con->name = name;
    con->close_text.assign(1, 'x');
    con->next = mod.list;
    mod.list = con;
    return con;
}

void console_free(console_private *con)
{
    if (con->log != nullptr) {
        std::fclose(con->log);
    }
    delete con;
}

void create_window(console_private *con, HWND fullscreen_window, HWND mdi_client, DWORD style,
                   int x, int y, int width, int height)
{
    con->mdi = mdi_client != nullptr;
    con->fullscreen_window = fullscreen_window;
    mod.creating = con;
    if (con->mdi) {
        CreateMDIWindowA(console_class, con->name.c_str(), style | WS_OVERLAPPEDWINDOW, x, y, width,
                         height, mdi_client, GetModuleHandleA(nullptr), 0);
    } else {
        // Full screen is left before the window is created, and the flag set next tells later code
        // that a resume is owed.
        fullscreen_suspend(fullscreen_window);
        con->fullscreen_suspended = true;
        con->previous_active = GetActiveWindow();
        const int left = con->position_known ? con->position.left : CW_USEDEFAULT;
        const int top = con->position_known ? con->position.top : CW_USEDEFAULT;
        CreateWindowExA(0, console_class, con->name.c_str(), WS_OVERLAPPEDWINDOW, left, top,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr),
                        nullptr);
    }
    mod.creating = nullptr;
    if (con->window == nullptr) {
        if (con->fullscreen_suspended) {
            con->fullscreen_suspended = false;
            fullscreen_resume(fullscreen_window);
        }
        return;
    }
    con->dc = GetDC(con->window);
    SelectObject(con->dc, GetStockObject(ANSI_FIXED_FONT));
    SetBkColor(con->dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(con->dc, GetSysColor(COLOR_WINDOWTEXT));
    SIZE cell = {8, 16};
    GetTextExtentPoint32A(con->dc, " ", 1, &cell);
    // At least one pixel each way, since the cell size is used as a divisor.
    con->cell_width = std::max(1, int(cell.cx));
    con->cell_height = std::max(1, int(cell.cy));

    // The client area holds exactly columns x rows cells.
    RECT window_rect, client;
    GetWindowRect(con->window, &window_rect);
    GetClientRect(con->window, &client);
    // Frame size is the window minus its client area. If a 656-pixel window has a 640-pixel
    // client, the frame takes 16, and 80 columns of 8 pixels need 640 + 16 = 656 again.
    const int frame_x = (window_rect.right - window_rect.left) - client.right;
    const int frame_y = (window_rect.bottom - window_rect.top) - client.bottom;
    const int client_width = int(con->record.columns) * con->cell_width;
    const int client_height = int(con->record.rows) * con->cell_height;
    if (!con->mdi) {
        SetWindowPos(con->window, nullptr, 0, 0, client_width + frame_x, client_height + frame_y,
                     SWP_NOMOVE | SWP_NOZORDER);
        GetWindowRect(con->window, &con->position);
        con->position_known = true;
        ShowWindow(con->window, SW_SHOW);
        SetActiveWindow(con->window);
    } else {
        ShowWindow(con->window, SW_SHOW);
        // Sizes seen during creation came before the cell was known.
        GetClientRect(con->window, &client);
        // An MDI pane keeps the size it was given, so the grid adapts to the window here, whereas
        // a top-level window is sized to fit the grid.
        resized(con, client.right, client.bottom);
    }
    UpdateWindow(con->window);
    con->record.can_stay_open = 1;
}

}  // namespace

int console_register_class()
{
    mod = {};
    // Without a graphical interface no class is needed. Registered stays false, so
    // console_destroy_all will not try to unregister it.
    if (main_is_console_mode()) {
        return 0;
    }
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = console_window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(IDI_TAVO));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = CreateSolidBrush(RGB(1, 0, 0));
    wc.lpszClassName = console_class;
    // A class left registered under this name is accepted and counts as success.
    if (RegisterClassA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return -1;
    }
    mod.registered = true;
    return 0;
}

void console_destroy_all()
{
    while (mod.list != nullptr) {
        console_private *con = mod.list;
        mod.list = con->next;
        if (con->window != nullptr) {
            // Copied before the console is freed, then checked with IsWindow because that window
            // may have been destroyed in the meantime.
            HWND previous = con->previous_active;
            DestroyWindow(con->window);
            if (previous != nullptr && IsWindow(previous)) {
                SetActiveWindow(previous);
            }
        }
        // Freed only after DestroyWindow, whose WM_DESTROY handler still writes to the console.
        console_free(con);
    }
    if (mod.registered) {
        UnregisterClassA(console_class, GetModuleHandleA(nullptr));
    }
    mod = {};
}

console_record *console_open(const char *name, HWND *window, HWND fullscreen_window,
                             HWND mdi_client, DWORD style, int x, int y, int width, int height)
{
    console_private *con = find_or_create(name);
    // Marks from an earlier opening are dropped, also when the window is already open and merely
    // looked up.
    con->text.marking = false;
    con->text.mark_present = false;
    con->cursor_visible = false;
    if (con->window == nullptr) {
        create_window(con, fullscreen_window, mdi_client, style, x, y, width, height);
    }
    if (window != nullptr) {
        *window = con->window;
    }
    // On failure the caller gets null, but the console stays in the list, so another call with
    // this name tries again.
    return con->window != nullptr ? &con->record : nullptr;
}

int console_write(console_record *console, const char *text)
{
    console_private *con = console->priv;
    // Cleared before messages are dispatched, so the result reflects only an interruption during
    // this write.
    con->text.stop_output = false;
    if (con->log != nullptr) {
        std::fputs(text, con->log);
    }
    con->cursor_visible = false;
    console_puts(con->text, text);
    redraw(con);
    ui_dispatch_pending();
    return con->text.stop_output ? -1 : 0;
}

int console_print(console_record *console, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    // The finished text goes on as plain data, so percent signs in it are not formatted a second
    // time.
    return console_write(console, text.c_str());
}

std::optional<std::string> console_read_line(console_record *console, const char *prompt)
{
    console_private *con = console->priv;
    // The prompt is written before input begins, and before the cursor is turned on, because
    // console_write hides the cursor.
    console_write(console, prompt);
    console_input_begin(con->text);
    con->reading = true;
    con->read_without_line = false;
    con->cursor_visible = true;
    if (con->window != nullptr) {
        SetTimer(con->window, cursor_timer, cursor_blink_ms, nullptr);
        redraw(con);
    }
    // This nested loop runs other window handlers too, so the console may be closed or destroyed
    // before it ends. The handle is therefore tested again afterwards.
    while (!con->text.done && con->window != nullptr) {
        ui_wait_message();
    }
    if (con->window != nullptr) {
        KillTimer(con->window, cursor_timer);
    }
    con->reading = false;
    con->cursor_visible = false;
    redraw(con);
    // There is no line if the MDI pane was closed or the window vanished before input was done. A
    // closed top-level console still returns its close text, as done was set before the window
    // went.
    if (con->read_without_line || !con->text.done) {
        con->text.done = true;
        return std::nullopt;
    }
    std::string line = console_input_end(con->text);
    if (con->log != nullptr) {
        std::fprintf(con->log, "%s\n", line.c_str());
    }
    return line;
}

HWND console_window(const console_record *console)
{
    return console != nullptr && console->priv != nullptr ? console->priv->window : nullptr;
}

void console_close(console_record *console)
{
    if (console_window(console) != nullptr) {
        HWND window = console->priv->window;
        if (console->priv->mdi) {
            // MDI children must be destroyed through their client window, which keeps its own list
            // of them. Neither branch sends WM_CLOSE, so no close text is typed and a pending read
            // ends without a line.
            SendMessageA(GetParent(window), WM_MDIDESTROY, WPARAM(window), 0);
        } else {
            DestroyWindow(window);
        }
    }
}
