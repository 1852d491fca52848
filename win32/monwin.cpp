// The monitor window on Windows. The frame posts command lines for its menu
// and tool bar, the console pane reads and prints the monitor's lines, and
// the disassembly and register panes show the machine between commands.
// The views and the layout codec are platform-free (services/monview,
// services/mondims).
#include "win32/monwin.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/resources.h"
#include "services/mondims.h"
#include "services/monitor.h"
#include "services/monview.h"
#include "win32/console.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/ui.h"

namespace {

constexpr const char *frame_class = "TAVO:Monitor";
constexpr const char *disassembly_class = "TAVO:Monitor:Dis";
constexpr const char *register_class = "TAVO:Monitor:Reg";
constexpr const char *frame_caption = "TAVO monitor";
constexpr const char *console_name = "Monitor";
// Windows numbers the MDI children upwards from here and reports a choice in the window list as
// such a command. The range has to stay clear of the menu's own identifiers, so that frame_command
// ignores these and DefFrameProcA handles them.
constexpr UINT first_mdi_child = 50000;

// The items whose function the window does not offer.
constexpr int greyed_items[] = {42000, 42001, 42002, 42004, 42005, 42009, 42010, 42011, 42013};
// Enabled only while a pane is active and true drive emulation is on; pane_deactivated greys and
// unchecks them.
constexpr int memspace_items[] = {MON_ITEM_COMPUTER, MON_ITEM_DRIVE8, MON_ITEM_DRIVE9};
// The tool bar's buttons in order; 0 is a separator.
constexpr int toolbar_buttons[] = {42000, 42001, 42002, 0,     42003, 42004, 42005, 0,     42006,
                                   42007, 42008, 42009, 0,     42010, 42011, 42012, 42013, 42014,
                                   0,     42015, 0,     42016, 42017, 42018, 0};

// There is one monitor window at a time, and all functions here share this state. A null frame
// means that the window does not exist.
struct monwin_state {
    HWND frame = nullptr;
    HWND mdi_client = nullptr;
    HWND toolbar = nullptr;
    // The window that was active before the monitor opened; monwin_close activates it again if it
    // still exists.
    HWND previous_active = nullptr;
    HWND fullscreen_window = nullptr;
    bool classes_registered = false;
    console_record *console = nullptr;
    // The disassembly and register windows in order of creation. Each removes itself on
    // WM_NCDESTROY; the console is not among them.
    std::vector<HWND> panes;
    // The pane that was activated last. It stays set when the pane loses activation, because using
    // the frame's menu activates the frame, and the memory space items still have to reach that
    // pane.
    HWND last_pane = nullptr;
    // monwin_open and monwin_reuse return the address of this record when no console pane is open,
    // so neither returns null.
    console_record no_console = {80, 5, 1, nullptr};
    const mon_view_source *view_source = nullptr;
    std::vector<mon_register_entry> (*registers)(int memspace) = nullptr;
};
monwin_state st;

// The source given to monwin_set_sources wins; without one the monitor's own is used.
const mon_view_source *view_source()
{
    return st.view_source != nullptr ? st.view_source : mon_view_monitor_source();
}
std::vector<mon_register_entry> registers_of(int memspace)
{
    return st.registers != nullptr ? st.registers(memspace) : mon_get_register_list(memspace);
}

bool true_drive_emulation()
{
    int on = 0;
    resource_get_value("DriveTrueEmulation", &on);
    return on != 0;
}

// Menu items and tool bar buttons share their command identifiers, so one call keeps both in step.
// Without a frame there is no menu to change and the call does nothing.
void enable_item(int id, bool enabled)
{
    if (st.frame == nullptr) {
        return;
    }
    EnableMenuItem(GetMenu(st.frame), UINT(id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    if (st.toolbar != nullptr) {
        SendMessageA(st.toolbar, TB_ENABLEBUTTON, WPARAM(id), MAKELONG(enabled ? TRUE : FALSE, 0));
    }
}

void check_item(int id, bool checked)
{
    if (st.frame == nullptr) {
        return;
    }
    CheckMenuItem(GetMenu(st.frame), UINT(id),
                  MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    if (st.toolbar != nullptr) {
        SendMessageA(st.toolbar, TB_CHECKBUTTON, WPARAM(id), MAKELONG(checked ? TRUE : FALSE, 0));
    }
}

void grey_items_without_function()
{
    for (int id : greyed_items) {
        enable_item(id, false);
    }
}

// A record alone is not enough: one whose window is gone counts as closed too.
bool console_pane_open() { return st.console != nullptr && console_window(st.console) != nullptr; }

// Makes a menu or tool bar command act like a typed line: it is stored, echoed in the console, and
// any pending console input is ended so that the reader notices it.
void post_line(const char *line) { mon_feed_input_line(st.console, line, monwin_wake_input); }

void create_toolbar(HWND frame)
{
    st.toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE | CCS_TOP, 0,
                                 0, 0, 0, frame, nullptr, host_instance(), nullptr);
    if (st.toolbar == nullptr) {
        return;
    }
    // The structure size has to be known to the control before buttons are added, and the image
    // size before the bitmap is.
    SendMessageA(st.toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(st.toolbar, TB_SETBITMAPSIZE, 0, MAKELONG(16, 15));
    // The bitmap holds one image for each real button and none for separators: the table's 25
    // entries include 6 separators, which leaves 19 images.
    int images = 0;
    for (int id : toolbar_buttons) {
        images += id != 0 ? 1 : 0;
    }
    TBADDBITMAP bitmap = {host_instance(), IDB_MONITOR_TOOLBAR};
    SendMessageA(st.toolbar, TB_ADDBITMAP, WPARAM(images), LPARAM(&bitmap));
    std::vector<TBBUTTON> buttons;
    int image = 0;
    for (int id : toolbar_buttons) {
        TBBUTTON button = {};
        if (id == 0) {
            button.fsStyle = TBSTYLE_SEP;
        } else {
            // Images are counted apart from table positions. 42003 is the fifth entry but comes
            // after one separator, so it gets image 3.
            button.iBitmap = image++;
            button.idCommand = id;
            button.fsState = TBSTATE_ENABLED;
            button.fsStyle = TBSTYLE_BUTTON;
        }
        buttons.push_back(button);
    }
    SendMessageA(st.toolbar, TB_ADDBUTTONS, WPARAM(buttons.size()), LPARAM(buttons.data()));
    SendMessageA(st.toolbar, TB_AUTOSIZE, 0, 0);
}

// The tool bar sizes itself to the frame's width, then the MDI client gets what is left below it.
// With a client height of 300 and a bar of 28 it starts at 28 and is 272 high; a frame lower than
// the bar gives height 0 rather than a negative one.
void layout_frame(HWND frame)
{
    RECT client;
    GetClientRect(frame, &client);
    int top = 0;
    if (st.toolbar != nullptr) {
        SendMessageA(st.toolbar, TB_AUTOSIZE, 0, 0);
        RECT bar;
        GetWindowRect(st.toolbar, &bar);
        top = bar.bottom - bar.top;
    }
    if (st.mdi_client != nullptr) {
        MoveWindow(st.mdi_client, 0, top, client.right, std::max(0, int(client.bottom) - top),
                   TRUE);
    }
}

// The stored bytes are a raw WINDOWPLACEMENT. They are copied into a real structure, and its
// length is set afresh because SetWindowPlacement depends on that field, whatever the saved bytes
// held.
void apply_placement(HWND window, const monwin_placement &bytes)
{
    WINDOWPLACEMENT placement;
    static_assert(sizeof placement == MONWIN_PLACEMENT_SIZE, "placement layout");
    std::memcpy(&placement, bytes.data(), sizeof placement);
    placement.length = sizeof placement;
    SetWindowPlacement(window, &placement);
}

// The reverse of apply_placement, whose size assertion also covers this copy.
monwin_placement placement_of(HWND window)
{
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    monwin_placement bytes;
    std::memcpy(bytes.data(), &placement, sizeof placement);
    return bytes;
}

// Opens the console as a child of the MDI client. The menu check is taken from the resulting
// record, so an open that gives no window leaves the item unchecked.
void open_console_pane(bool maximized)
{
    HWND window = nullptr;
    st.console = console_open(console_name, &window, st.fullscreen_window, st.mdi_client,
                              maximized ? WS_MAXIMIZE : 0, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT);
    check_item(42015, console_pane_open());
}

// The panes are top-level windows owned by the frame, not MDI children: they float above it and
// Windows destroys them along with it. They are created hidden, so the caller has to show them. A
// kind other than these two gives nullptr.
HWND create_pane(int kind)
{
    HWND pane = nullptr;
    if (kind == MONWIN_PANE_DISASSEMBLY) {
        pane = CreateWindowExA(WS_EX_TOOLWINDOW, disassembly_class, "Disassembly",
                               WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 300, 300, st.frame, nullptr,
                               host_instance(), nullptr);
    } else if (kind == MONWIN_PANE_REGISTER) {
        pane = CreateWindowExA(WS_EX_TOOLWINDOW, register_class, "Register",
                               WS_POPUP | WS_DLGFRAME | WS_CAPTION | WS_SYSMENU, 30, 100, 100, 100,
                               st.frame, nullptr, host_instance(), nullptr);
    }
    if (pane != nullptr) {
        st.panes.push_back(pane);
    }
    return pane;
}

// The kind is preset to console, so a window that does not answer the query counts as one.
// SendMessageA returns only after the window has handled the message, which keeps the pointer to
// the local variable valid.
int pane_kind(HWND window)
{
    int kind = MONWIN_PANE_CONSOLE;
    SendMessageA(window, MONWIN_QUERY_KIND, 0, LPARAM(&kind));
    return kind;
}

void frame_command(int id)
{
    switch (id) {
    case 40001:
    case 42003:
        post_line("x");
        break;
    case 42006:
        post_line("z");
        break;
    case 42007:
        post_line("n");
        break;
    case 42008:
        post_line("ret");
        break;
    case 42012:
    case 42014:
        // Each choice creates a further pane, so several of the same kind can be open, each with
        // its own memory space.
        if (HWND pane = create_pane(id == 42012 ? MONWIN_PANE_REGISTER : MONWIN_PANE_DISASSEMBLY)) {
            ShowWindow(pane, SW_SHOW);
        }
        break;
    case 42015:
        // The item toggles the console pane. A pane opened here is not maximized, unlike the one
        // open_layout falls back to.
        if (console_pane_open()) {
            console_close(st.console);
            st.console = nullptr;
        } else {
            open_console_pane(false);
        }
        check_item(42015, console_pane_open());
        break;
    case MON_ITEM_COMPUTER:
    case MON_ITEM_DRIVE8:
    case MON_ITEM_DRIVE9:
        // The identifier is passed on as it is; the pane translates it into a memory space itself.
        if (st.last_pane != nullptr && IsWindow(st.last_pane)) {
            SendMessageA(st.last_pane, MONWIN_SELECT_MEMSPACE, WPARAM(id), 0);
        }
        break;
    case 42020:
        SendMessageA(st.mdi_client, WM_MDICASCADE, 0, 0);
        break;
    case 42021:
        SendMessageA(st.mdi_client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
        break;
    case 42022:
        SendMessageA(st.mdi_client, WM_MDITILE, MDITILE_VERTICAL, 0);
        break;
    case 42023:
        SendMessageA(st.mdi_client, WM_MDIICONARRANGE, 0, 0);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK frame_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE: {
        // Set here and not from the result of CreateWindowExA, because the calls below already
        // need the frame while it is still being created.
        st.frame = frame;
        create_toolbar(frame);
        // Windows appends the list of open MDI children to this menu, the fourth one of the menu
        // bar.
        CLIENTCREATESTRUCT mdi = {GetSubMenu(GetMenu(frame), 3), first_mdi_child};
        st.mdi_client =
            CreateWindowExA(WS_EX_CLIENTEDGE, "MdiClient", nullptr,
                            WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 0, 0,
                            0, 0, frame, nullptr, host_instance(), &mdi);
        grey_items_without_function();
        return 0;
    }
    // Must not reach DefFrameProcA, which would stretch the MDI client over the whole client area
    // and under the tool bar.
    case WM_SIZE:
        layout_frame(frame);
        return 0;
    case WM_COMMAND:
        // Breaks instead of returning, since DefFrameProcA has to see the command as well to
        // switch between MDI children.
        frame_command(LOWORD(wparam));
        break;
    // Closing only posts the command that leaves the monitor. The window stays until monwin_close
    // destroys it, which saves the layout first.
    case WM_CLOSE:
        post_line("x");
        return 0;
    case CONSOLE_CLOSED:
        st.console = nullptr;
        check_item(42015, false);
        return 0;
    case CONSOLE_RELAYOUT:
        layout_frame(frame);
        return 0;
    // Clearing the frame also ends the waiting loop in monwin_read_line, and makes the item
    // functions do nothing from here on.
    case WM_DESTROY:
        st.frame = nullptr;
        st.toolbar = nullptr;
        st.mdi_client = nullptr;
        break;
    default:
        break;
    }
    return DefFrameProcA(frame, st.mdi_client, message, wparam, lparam);
}

// Numbers 0 and 1 both name the computer, and the drives follow from 2, so 3 gives "Drive 9". A
// number outside the table gives "Computer".
const char *memspace_name(int memspace)
{
    static const char *const names[] = {"Computer", "Computer", "Drive 8",
                                        "Drive 9",  "Drive 10", "Drive 11"};
    return memspace >= 0 && memspace <= MON_SPACE_DISK11 ? names[memspace] : "Computer";
}

void pane_deactivated()
{
    for (int id : memspace_items) {
        enable_item(id, false);
        check_item(id, false);
    }
}

// What a disassembly pane keeps.
struct disassembly_pane {
    // Owned by the pane: created on WM_CREATE and freed on WM_NCDESTROY.
    mon_view *view;
    int char_width;
    int char_height;
};

// The former font is selected back before the device context is released. Both sizes are at least
// 1, because painting and clicking divide by the height.
void fixed_font_size(HWND window, int *width, int *height)
{
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    *width = std::max(1, int(metrics.tmAveCharWidth));
    *height = std::max(1, int(metrics.tmHeight));
}

struct line_colours {
    int flags;
    COLORREF background;
    COLORREF text;
};
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF black = RGB(0, 0, 0);
// One entry for each combination of flags with colours of its own. The last one must stay the
// plain line, since colours_of falls back to it.
const line_colours colour_table[] = {
    {MON_LINE_CURRENT | MON_LINE_BREAKPOINT | MON_LINE_BREAK_ENABLED, RGB(0, 128, 128), white},
    {MON_LINE_CURRENT | MON_LINE_BREAKPOINT, RGB(0, 0, 255), white},
    {MON_LINE_CURRENT, RGB(0, 0, 255), white},
    {MON_LINE_BREAKPOINT | MON_LINE_BREAK_ENABLED, RGB(255, 0, 0), black},
    {MON_LINE_BREAKPOINT, RGB(255, 255, 0), black},
    {0, white, black},
};

// The flags have to match as a whole, not bit by bit. MON_LINE_BREAK_ENABLED alone, for example,
// has no entry and gets the plain colours.
const line_colours &colours_of(int flags)
{
    for (const line_colours &c : colour_table) {
        if (c.flags == flags) {
            return c;
        }
    }
    return colour_table[std::size(colour_table) - 1];
}

void paint_disassembly(HWND window, disassembly_pane *pane)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    // The extra row covers a partly visible last line: a height of 300 with 16-pixel rows gives 18
    // + 1 = 19 lines, which reach down to 304.
    const int count = client.bottom / pane->char_height + 1;
    const std::vector<mon_disasm_line> lines = mon_view_get_lines(pane->view, count);
    for (size_t i = 0; i < lines.size(); i++) {
        const line_colours &c = colours_of(lines[i].flags);
        SetBkColor(dc, c.background);
        SetTextColor(dc, c.text);
        const int top = int(i) * pane->char_height;
        // The opaque rectangle fills the row to the right edge and so overwrites older, longer
        // text. This is what lets the pane be invalidated without erasing, which avoids flicker.
        RECT row = {0, top, client.right, top + pane->char_height};
        ExtTextOutA(dc, 0, top, ETO_OPAQUE, &row, lines[i].text.c_str(), UINT(lines[i].text.size()),
                    nullptr);
    }
    EndPaint(window, &ps);
    SetScrollPos(window, SB_VERT, pane->view->start_address, TRUE);
}

// Serves the popup menu, the default action of a click and the frame's memory space items alike.
// An identifier that names a memory space switches the view and updates menu and title; the pane
// is repainted whatever the identifier was.
void disassembly_command(HWND window, disassembly_pane *pane, int id)
{
    const int memspace = mon_view_item_memspace(id);
    if (memspace >= 0) {
        mon_view_set_memspace(pane->view, memspace);
        monwin_update_memspace_menu(window, memspace);
    }
    switch (id) {
    case MON_ITEM_GOTO_PC:
        mon_view_cursor_to_pc(pane->view);
        break;
    case MON_ITEM_SET_BREAK:
        mon_view_set_break(pane->view);
        break;
    case MON_ITEM_UNSET_BREAK:
        mon_view_clear_break(pane->view);
        break;
    case MON_ITEM_ENABLE_BREAK:
        mon_view_enable_break(pane->view);
        break;
    case MON_ITEM_DISABLE_BREAK:
        mon_view_disable_break(pane->view);
        break;
    default:
        break;
    }
    InvalidateRect(window, nullptr, FALSE);
}

// The ampersand marks the letter that selects the item from the keyboard.
const char *item_text(int id)
{
    switch (id) {
    case MON_ITEM_GOTO_PC:
        return "go&to PC";
    case MON_ITEM_GOTO_ADDRESS:
        return "&goto address";
    case MON_ITEM_SET_BREAK:
        return "&set breakpoint";
    case MON_ITEM_UNSET_BREAK:
        return "&unset breakpoint";
    case MON_ITEM_ENABLE_BREAK:
        return "&enable breakpoint";
    case MON_ITEM_DISABLE_BREAK:
        return "&disable breakpoint";
    case MON_ITEM_COMPUTER:
        return "&Computer";
    case MON_ITEM_DRIVE8:
        return "Drive &8";
    case MON_ITEM_DRIVE9:
        return "Drive &9";
    default:
        return "";
    }
}

// A left click runs the line's default action at once; a right click offers all its actions with
// the default one highlighted.
void disassembly_click(HWND window, disassembly_pane *pane, LPARAM lparam, bool popup)
{
    // Mouse coordinates are signed 16-bit values, hence the cast. A click at y = 40 with 16-pixel
    // rows falls into row 2, counted from 0.
    const int row = short(HIWORD(lparam)) / pane->char_height;
    const mon_view_actions actions = mon_view_line_actions(pane->view, row, true_drive_emulation());
    if (!popup) {
        disassembly_command(window, pane, actions.default_id);
        return;
    }
    HMENU menu = CreatePopupMenu();
    for (const mon_view_item &item : actions.items) {
        if (item.id == 0) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuA(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED),
                        UINT_PTR(item.id), item_text(item.id));
        }
    }
    SetMenuDefaultItem(menu, UINT(actions.default_id), FALSE);
    POINT at = {short(LOWORD(lparam)), short(HIWORD(lparam))};
    ClientToScreen(window, &at);
    // With TPM_RETURNCMD the choice comes back as the result instead of as a WM_COMMAND message; 0
    // means that the menu was dismissed. Coordinates have to be screen ones, hence the conversion
    // above.
    const int id =
        int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (id != 0) {
        disassembly_command(window, pane, id);
    }
}

void scroll_disassembly(HWND window, disassembly_pane *pane, int code)
{
    mon_view_scroll(pane->view, code);
    InvalidateRect(window, nullptr, FALSE);
}

// The high word of wparam tells whether the window is minimized, so only the low word is compared.
// Losing activation greys the memory space items but leaves last_pane alone.
void pane_activation(HWND window, WPARAM wparam, int memspace)
{
    if (LOWORD(wparam) != WA_INACTIVE) {
        st.last_pane = window;
        monwin_update_memspace_menu(window, memspace);
    } else {
        pane_deactivated();
    }
}

LRESULT CALLBACK disassembly_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    disassembly_pane *pane =
        reinterpret_cast<disassembly_pane *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_CREATE) {
        // Each window has its own record, kept in its user data, so any number of panes can share
        // this procedure.
        pane = new disassembly_pane{mon_view_new(view_source(), MON_SPACE_COMPUTER), 8, 16};
        fixed_font_size(window, &pane->char_width, &pane->char_height);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
        // The scroll range equals the 16-bit address range, so a scroll position is an address and
        // needs no conversion.
        SetScrollRange(window, SB_VERT, 0, 0xffff, FALSE);
        return 0;
    }
    // Windows sends some messages before WM_CREATE, such as WM_NCCREATE, when there is no record
    // yet.
    if (pane == nullptr) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_PAINT:
        paint_disassembly(window, pane);
        return 0;
    case WM_KEYDOWN: {
        static const std::pair<WPARAM, int> keys[] = {{VK_NEXT, MON_SCROLL_PAGE_DOWN},
                                                      {VK_PRIOR, MON_SCROLL_PAGE_UP},
                                                      {VK_UP, MON_SCROLL_UP},
                                                      {VK_DOWN, MON_SCROLL_DOWN}};
        for (const auto &[key, code] : keys) {
            if (key == wparam) {
                scroll_disassembly(window, pane, code);
            }
        }
        return 0;
    }
    case WM_VSCROLL:
        switch (LOWORD(wparam)) {
        case SB_LINEUP:
            scroll_disassembly(window, pane, MON_SCROLL_UP);
            break;
        case SB_LINEDOWN:
            scroll_disassembly(window, pane, MON_SCROLL_DOWN);
            break;
        case SB_PAGEUP:
            scroll_disassembly(window, pane, MON_SCROLL_PAGE_UP);
            break;
        case SB_PAGEDOWN:
            scroll_disassembly(window, pane, MON_SCROLL_PAGE_DOWN);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The high word carries 16 bits of position, which is enough for any address up to
            // 0xffff.
            mon_view_scroll_to(pane->view, uint16_t(HIWORD(wparam)));
            InvalidateRect(window, nullptr, FALSE);
            break;
        default:
            break;
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        disassembly_click(window, pane, lparam, message == WM_RBUTTONDOWN);
        return 0;
    case WM_ACTIVATE:
        pane_activation(window, wparam, mon_view_get_memspace(pane->view));
        break;
    // wparam holds the menu item's identifier, not the memory space number.
    case MONWIN_SELECT_MEMSPACE:
        disassembly_command(window, pane, int(wparam));
        return 0;
    case MONWIN_QUERY_KIND:
        *reinterpret_cast<int *>(lparam) = MONWIN_PANE_DISASSEMBLY;
        return 0;
    // Sent by monwin_refresh: the view moves along with the program counter before it is drawn
    // again.
    case MONWIN_UPDATE:
        mon_view_follow_pc(pane->view);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case MONWIN_REMEMBER_STATE:
        return 0;
    // The last message a window gets. It leaves the pane list and last_pane first, so that nothing
    // is sent to a dead window, and the user data is cleared after the record is deleted so that
    // no stale pointer remains.
    case WM_NCDESTROY:
        st.panes.erase(std::remove(st.panes.begin(), st.panes.end(), window), st.panes.end());
        if (st.last_pane == window) {
            st.last_pane = nullptr;
        }
        mon_view_free(pane->view);
        delete pane;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// What a register pane keeps.
struct register_pane {
    int memspace;
    int char_width;
    int char_height;
    // Register values in the order of the register list, handed to mon_register_columns together
    // with the current ones. Cleared when the memory space or the window size changes.
    std::vector<unsigned int> stored;
    SIZE requested;  // the client size last asked for
};

void paint_registers(HWND window, register_pane *pane)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const std::vector<mon_register_column> columns =
        mon_register_columns(registers_of(pane->memspace), pane->stored);
    int x = 0;
    for (const mon_register_column &column : columns) {
        SetTextColor(dc, black);
        // Centres the name over its column: with 8-pixel characters, a 2-character name in a
        // column 4 wide starts (32 - 16) / 2 = 8 pixels in. A name wider than its column gives a
        // start left of x, which the maximum below pulls back to x.
        const int name_x =
            x + (column.width * pane->char_width - int(column.name.size()) * pane->char_width) / 2;
        TextOutA(dc, std::max(x, name_x), 0, column.name.c_str(), int(column.name.size()));
        // Characters are drawn one at a time because each has its own changed mark, so only those
        // that differ turn red.
        for (size_t i = 0; i < column.value.size(); i++) {
            SetTextColor(dc, column.changed[i] ? RGB(255, 0, 0) : black);
            TextOutA(dc, x + int(i) * pane->char_width, pane->char_height, &column.value[i], 1);
        }
        x += column.width * pane->char_width;
    }
    EndPaint(window, &ps);

    // By now x is the width of all columns together; the height is one row of names and one of
    // values.
    const SIZE needed = {x, 2 * pane->char_height};
    // The size is asked for only once. Should Windows grant a different one, comparing with the
    // client area alone would resize and repaint without end.
    if ((needed.cx != client.right || needed.cy != client.bottom) &&
        (needed.cx != pane->requested.cx || needed.cy != pane->requested.cy)) {
        pane->requested = needed;
        pane->stored.clear();
        // The needed size is that of the client area, while SetWindowPos takes the outer one, so
        // caption and borders are added according to the window's styles.
        RECT outer = {0, 0, needed.cx, needed.cy};
        AdjustWindowRectEx(&outer, DWORD(GetWindowLongA(window, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongA(window, GWL_EXSTYLE)));
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK register_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    register_pane *pane =
        reinterpret_cast<register_pane *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_CREATE) {
        pane = new register_pane{MON_SPACE_COMPUTER, 8, 16, {}, {0, 0}};
        fixed_font_size(window, &pane->char_width, &pane->char_height);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
        return 0;
    }
    if (pane == nullptr) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_PAINT:
        paint_registers(window, pane);
        return 0;
    // A new size drops the stored values and repaints the whole pane; Windows still gets its
    // default handling.
    case WM_SIZE:
        pane->stored.clear();
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_ACTIVATE:
        pane_activation(window, wparam, pane->memspace);
        break;
    case MONWIN_SELECT_MEMSPACE: {
        // A negative result means the item names no memory space, and the pane then stays as it
        // is.
        const int memspace = mon_view_item_memspace(int(wparam));
        if (memspace >= 0) {
            pane->memspace = memspace;
            pane->stored.clear();
            monwin_update_memspace_menu(window, memspace);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    }
    case MONWIN_QUERY_KIND:
        *reinterpret_cast<int *>(lparam) = MONWIN_PANE_REGISTER;
        return 0;
    case MONWIN_REMEMBER_STATE:
        // Replaces the stored values with the current ones for later paints. An empty list stays
        // empty.
        if (!pane->stored.empty()) {
            pane->stored.clear();
            for (const mon_register_entry &reg : registers_of(pane->memspace)) {
                pane->stored.push_back(reg.value);
            }
        }
        return 0;
    case MONWIN_UPDATE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_NCDESTROY:
        st.panes.erase(std::remove(st.panes.begin(), st.panes.end(), window), st.panes.end());
        if (st.last_pane == window) {
            st.last_pane = nullptr;
        }
        delete pane;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The classes outlive the window, so they are registered once and kept for later openings.
bool register_classes()
{
    if (st.classes_registered) {
        return true;
    }
    HINSTANCE instance = host_instance();
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TAVO));
    HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    WNDCLASSA frame = {};
    frame.lpfnWndProc = frame_proc;
    frame.hInstance = instance;
    frame.hIcon = icon;
    frame.hCursor = arrow;
    frame.hbrBackground = CreateSolidBrush(RGB(192, 192, 192));
    frame.lpszMenuName = MAKEINTRESOURCEA(IDR_MENU_MONITOR);
    frame.lpszClassName = frame_class;
    WNDCLASSA dis = {};
    dis.style = CS_HREDRAW | CS_VREDRAW;
    dis.lpfnWndProc = disassembly_proc;
    dis.hInstance = instance;
    dis.hIcon = icon;
    dis.hCursor = arrow;
    dis.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    dis.lpszClassName = disassembly_class;
    // The register pane's class is a copy that differs only in procedure and name; later changes
    // to dis before this line apply to both.
    WNDCLASSA reg = dis;
    reg.lpfnWndProc = register_proc;
    reg.lpszClassName = register_class;
    for (const WNDCLASSA *wc : {&frame, &dis, &reg}) {
        // A class that exists already counts as success. This lets a later attempt pass over
        // classes registered before an earlier one failed.
        if (RegisterClassA(wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return false;
        }
    }
    st.classes_registered = true;
    return true;
}

// Rebuilds the windows from the saved setting. When it does not parse into a usable layout, the
// frame keeps its default size and holds just a maximized console.
void open_layout()
{
    const char *text = nullptr;
    resource_get_value("MonitorDimensions", &text);
    const monwin_layout layout = monwin_layout_parse(monwin_dimensions_decode(text));
    if (!layout.usable) {
        open_console_pane(true);
        return;
    }
    apply_placement(st.frame, layout.frame);
    for (const monwin_layout_pane &record : layout.panes) {
        HWND pane = nullptr;
        if (record.kind == MONWIN_PANE_CONSOLE) {
            // There can be only one console. A further console record leaves pane null, so its
            // placement is skipped instead of moving the pane already open.
            if (!console_pane_open()) {
                open_console_pane(false);
                pane = console_window(st.console);
            }
        } else {
            pane = create_pane(record.kind);
        }
        if (pane != nullptr) {
            apply_placement(pane, record.placement);
        }
    }
}

}  // namespace

console_record *monwin_open()
{
    // Only one frame can exist; opening again hands back the current console.
    if (st.frame != nullptr) {
        return monwin_reuse();
    }
    // Has to be noted before the frame is created and takes the activation.
    st.previous_active = GetActiveWindow();
    st.fullscreen_window = ui_main_window();
    fullscreen_suspend(st.fullscreen_window);
    st.console = nullptr;
    st.panes.clear();
    st.last_pane = nullptr;
    if (register_classes()) {
        // The result is not needed, because frame_proc stores the handle in st.frame while the
        // window is being created.
        CreateWindowExA(0, frame_class, frame_caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                        472, 354, nullptr, nullptr, host_instance(), nullptr);
    }
    if (st.frame == nullptr) {
        return &st.no_console;
    }
    open_layout();
    grey_items_without_function();
    check_item(42015, console_pane_open());
    pane_deactivated();
    // Applying a saved placement may have shown the frame already, possibly maximized; a further
    // SW_SHOW is then left out.
    if (!IsWindowVisible(st.frame)) {
        ShowWindow(st.frame, SW_SHOW);
    }
    for (HWND pane : st.panes) {
        // The panes appear without taking the activation, which goes to the frame just below.
        ShowWindow(pane, SW_SHOWNOACTIVATE);
    }
    SetActiveWindow(st.frame);
    UpdateWindow(st.frame);
    st.no_console = {80, 5, 1, nullptr};
    return console_pane_open() ? st.console : &st.no_console;
}

console_record *monwin_reuse() { return console_pane_open() ? st.console : &st.no_console; }

void monwin_remember_state()
{
    for (HWND pane : st.panes) {
        SendMessageA(pane, MONWIN_REMEMBER_STATE, 0, 0);
    }
}

void monwin_close()
{
    if (st.frame != nullptr) {
        monwin_remember_state();
        // Placements are read from live windows, so saving has to come before DestroyWindow, which
        // takes the owned panes down as well.
        monwin_save_dimensions();
        DestroyWindow(st.frame);
    }
    st.frame = nullptr;
    st.console = nullptr;
    st.panes.clear();
    st.last_pane = nullptr;
    // Runs even when no frame could be created, because monwin_open suspends full screen before it
    // tries.
    fullscreen_resume(st.fullscreen_window);
    if (st.previous_active != nullptr && IsWindow(st.previous_active)) {
        SetActiveWindow(st.previous_active);
    }
}

void monwin_refresh()
{
    for (HWND pane : st.panes) {
        SendMessageA(pane, MONWIN_UPDATE, 0, 0);
        InvalidateRect(pane, nullptr, FALSE);
    }
    if (st.frame != nullptr) {
        InvalidateRect(st.frame, nullptr, FALSE);
    }
}

// Returns the length of the formatted text, 0 without a console pane and -1 when the console fails
// to print.
int monwin_print(const char *format, ...)
{
    if (!console_pane_open()) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // printed and not interpreted.
    if (console_print(st.console, "%s", text.c_str()) < 0) {
        return -1;
    }
    return int(text.size());
}

// With a console the result is whatever its reader returns. Without one, an empty result tells the
// caller to look in the posted slot; when the frame is gone as well, the line "x" is returned. A
// null posted stands for the monitor's own slot.
std::optional<std::string> monwin_read_line(const char *prompt, std::optional<std::string> *posted)
{
    if (posted == nullptr) {
        posted = &mon_posted_line();
    }
    if (console_pane_open()) {
        return console_read_line(st.console, prompt);
    }
    if (st.frame == nullptr) {
        // Nothing can post a line without the window: leave the monitor.
        return std::string("x");
    }
    // Keeps the message loop running, so a menu or tool bar command can post the awaited line.
    // Destroying the frame ends the wait too.
    while (!posted->has_value() && st.frame != nullptr) {
        ui_wait_message();
    }
    return std::nullopt;
}

void mon_feed_input_line(console_record *console, const char *line, void (*notify)())
{
    // Stored before the reader is woken, so that it finds the line as soon as its input ends.
    // There is a single slot: a second line posted before the first is taken replaces it.
    mon_posted_line() = std::string(line);
    if (console != nullptr && console_window(console) != nullptr) {
        console_print(console, "%s\n", line);
    }
    if (notify != nullptr) {
        notify();
    }
}

// Ends the console's pending input. When there is no window nothing needs sending, as the loop in
// monwin_read_line checks the posted line after each message.
void monwin_wake_input()
{
    if (HWND window = console_window(st.console)) {
        SendMessageA(window, CONSOLE_END_INPUT, 0, 0);
    }
}

void monwin_save_dimensions()
{
    if (st.frame == nullptr) {
        return;
    }
    monwin_layout layout = {true, placement_of(st.frame), {}};
    std::vector<HWND> collected;
    for (HWND child = GetWindow(st.mdi_client, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // Skips windows with an owner: the MDI client also holds the title windows of minimized
        // children, which are owned by those children.
        if (GetWindow(child, GW_OWNER) == nullptr) {
            collected.push_back(child);
        }
    }
    collected.insert(collected.end(), st.panes.begin(), st.panes.end());
    // Windows lists the children from the top down. Writing them in reverse puts the lowest first,
    // so that reopening in saved order stacks the upper ones over it. With child C and panes A and
    // B, the order written is B, A, C.
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        layout.panes.push_back({pane_kind(*it), placement_of(*it)});
    }
    const std::string text = monwin_dimensions_encode(monwin_layout_bytes(layout));
    resource_set_value("MonitorDimensions", text.c_str());
}

HWND monwin_frame() { return st.frame; }

// With true drive emulation the three items are enabled and the one for memspace is checked.
// Without it they are greyed, the computer is checked, and the title is left alone.
void monwin_update_memspace_menu(HWND pane, int memspace)
{
    const bool true_drive = true_drive_emulation();
    for (int id : memspace_items) {
        enable_item(id, true_drive);
        check_item(id,
                   true_drive ? mon_view_item_memspace(id) == memspace : id == MON_ITEM_COMPUTER);
    }
    if (!true_drive || pane == nullptr) {
        return;
    }
    char title[128] = {};
    GetWindowTextA(pane, title, sizeof title);
    std::string text = title;
    const size_t colon = text.find(':');
    // Cuts an earlier name off behind the colon, so names do not pile up: "Register" becomes
    // "Register:Drive 8", and that later becomes "Register:Computer".
    text = colon != std::string::npos ? text.substr(0, colon + 1) : text + ":";
    text += memspace_name(memspace);
    SetWindowTextA(pane, text.c_str());
}

// Null restores the monitor's own source. A disassembly pane takes its source when it is created,
// so a change reaches only later panes, while register panes ask again at each paint.
void monwin_set_sources(const mon_view_source *view,
                        std::vector<mon_register_entry> (*registers)(int memspace))
{
    st.view_source = view;
    st.registers = registers;
}

bool monwin_owns_window(HWND window)
{
    if (st.frame == nullptr || window == nullptr) {
        return false;
    }
    // GA_ROOT follows parents but not owners. A console child therefore leads to the frame itself,
    // while a floating pane is its own root and is recognised by its owner.
    HWND root = GetAncestor(window, GA_ROOT);
    return root == st.frame || GetWindow(root, GW_OWNER) == st.frame;
}
