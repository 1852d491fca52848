// The file, text and string dialogs on the real window system, driven from
// a thread timer that runs inside their modal loops as a user would: it
// types into their controls and presses their buttons. The program's
// resources and a string dialog of the test's own are linked in.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/util.h"
#include "services/filedlg.h"
#include "services/uidialogs.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/modal_user.h"
#include "support/scratch_files.h"
#include "tests/win32/filedlg_test_rc.h"
#include "win32/resource.h"

namespace {

// Recognises the panel by the contents list it holds. GetDlgItem looks only at immediate children,
// so the match is the list's own parent and not a window further up. Returning FALSE ends the
// enumeration, so the first match stands.
BOOL CALLBACK match_panel(HWND window, LPARAM data)
{
    if (GetDlgItem(window, IDC_FILEDLG_CONTENTS) != nullptr) {
        *reinterpret_cast<HWND *>(data) = window;
        return FALSE;
    }
    return TRUE;
}

// EnumChildWindows also walks grandchildren, so the panel is found however deep the dialog nests
// it. The result is null while no such window exists, which the first step of each file dialog
// test turns into false.
HWND find_panel(HWND dialog)
{
    HWND panel = nullptr;
    EnumChildWindows(dialog, match_panel, reinterpret_cast<LPARAM>(&panel));
    return panel;
}

// The control that takes the file name has one of two ids. 1152 is used if the dialog has it;
// otherwise 1148 is returned without a check.
int name_field(HWND dialog) { return GetDlgItem(dialog, 1152) ? 1152 : 1148; }

// Copies the preview out of the list box, since the control is gone once the dialog closes. A
// negative or zero count skips the loop and gives an empty vector.
std::vector<std::string> list_lines(HWND panel)
{
    std::vector<std::string> lines;
    const int count =
        static_cast<int>(SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // LB_GETTEXT is told no buffer size, so a line must fit in 299 characters and the closing
        // zero.
        char line[300] = "";
        SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_GETTEXT, i,
                            reinterpret_cast<LPARAM>(line));
        lines.emplace_back(line);
    }
    return lines;
}

// Turns "a/b/c" into "a\b\c", the form in which the tests expect the dialog to return its paths.
// Without it the comparisons with the chosen name would fail on the separators alone.
std::string windows_path(const std::filesystem::path &path)
{
    std::string s = path.string();
    for (char &c : s) {
        if (c == '/') {
            c = '\\';
        }
    }
    return s;
}

class FileDialogs : public ::testing::Test {
protected:
    // The order matters: the registry must exist before the table can add its three keys, and the
    // keys must be there before the start folders can be set.
    void SetUp() override
    {
        SKIP_WITHOUT_WINDOWS();
        main_set_console_mode(0);
        filedlg_shutdown();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(resource_register_table(start_dirs), 0);
        disk_image_init();
        vdrive_init();
        folder = windows_path(dir.path());
        // The disk and tape dialogs both start in the scratch folder, so a bare name such as "new"
        // typed into them lands where the test looks for it.
        ASSERT_EQ(resource_set_value("InitialDiskDir", folder.c_str()), 0);
        ASSERT_EQ(resource_set_value("InitialTapeDir", folder.c_str()), 0);
    }
    // The strings behind the keys belong to the fixture and are freed after the registry that
    // refers to them. They are static and outlive each test, so the pointers are cleared for the
    // next registration.
    void TearDown() override
    {
        filedlg_shutdown();
        resource_free_registry();
        for (char *&d : dirs) {
            mem_free(d);
            d = nullptr;
        }
    }
    // A failed lookup and a null value both give "<unset>", so no std::string is built from a null
    // pointer and neither case can pass for a folder.
    static std::string key(const char *name)
    {
        const char *value = nullptr;
        return resource_get_value(name, &value) == 0 && value ? value : "<unset>";
    }
    // The index is the last argument of the key's declaration and picks the slot in dirs, so one
    // setter serves the three keys.
    static int set_dir(const char *value, int index)
    {
        return str_assign_copy(&dirs[index], value);
    }

    // Static because the declaration table holds the addresses of these slots and the setter is a
    // plain function with no fixture object to reach them through.
    static inline char *dirs[3] = {};
    static inline const resource_declaration start_dirs[] = {
        resource_string("InitialDefaultDir", "", &dirs[0], set_dir, 0),
        resource_string("InitialTapeDir", "", &dirs[1], set_dir, 1),
        resource_string("InitialDiskDir", "", &dirs[2], set_dir, 2),
        RESOURCE_END,
    };

    ScratchDir dir;
    std::string folder;
};

TEST_F(FileDialogs, CreateImageMakesAFormattedDiskPreviewedAndAccepted)
{
    HWND dialog = nullptr;
    HWND panel = nullptr;
    std::string ok_text;
    std::vector<std::string> preview;
    char *chosen = nullptr;
    run_as_user(
        {
            [&] {
                // The dialog is found by the title given to filedlg_select below, so the two
                // strings must agree. The step reports false until the panel inside the dialog
                // exists as well.
                dialog = find_window("Attach disk image");
                panel = dialog ? find_panel(dialog) : nullptr;
                return panel != nullptr;
            },
            [&] {
                ok_text = item_text(dialog, IDOK);
                EXPECT_EQ(item_text(panel, IDC_FILEDLG_IMAGE_NAME), "tavo");
                EXPECT_EQ(item_text(panel, IDC_FILEDLG_IMAGE_ID), "1a");
                EXPECT_EQ(SendDlgItemMessageA(panel, IDC_FILEDLG_IMAGE_TYPE, CB_GETCOUNT, 0, 0), 7);
                // The name is typed without an extension. The image type selected in the panel
                // supplies it, which is why the file looked for later is new.d64.
                SetDlgItemTextA(dialog, name_field(dialog), "new");
                click(panel, IDC_FILEDLG_CREATE);
                return true;
            },
            [&] {
                // The preview of a fresh image has three lines: the header, the note that it is
                // empty and the free blocks. Waiting for them keeps OK from being pressed before
                // the new image is shown.
                preview = list_lines(panel);
                return preview.size() == 3;
            },
            [&] {
                click(dialog, IDOK);
                return true;
            },
        },
        [&] {
            int index = -1;
            chosen = filedlg_select(nullptr, "Attach disk image", 0x29, 0, 2, &index);
            // The dialog was left with OK and not through a preview line, so there is no line
            // index to report.
            EXPECT_EQ(index, -1);
        });

    EXPECT_EQ(ok_text, "&Attach");
    const std::string made = dir.file("new.d64");
    ASSERT_TRUE(std::filesystem::exists(made));
    // A 35-track disk image has 683 sectors of 256 bytes, and 683 * 256 = 174848.
    EXPECT_EQ(std::filesystem::file_size(made), 174848u);
    ASSERT_EQ(preview.size(), 3u);
    EXPECT_EQ(preview[0].substr(0, 3), "0 \"");
    EXPECT_EQ(preview[1], "(EMPTY IMAGE.)");
    // Of the 683 sectors, the 19 of the directory track are not counted as free: 683 - 19 = 664.
    EXPECT_EQ(preview[2], "664 BLOCKS FREE.");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(std::string(chosen), folder + "\\new.d64");
    mem_free(chosen);
    EXPECT_EQ(key("InitialDiskDir"), folder);
    // The folder and the name are remembered apart: the key holds the folder, and this holds the
    // bare file name.
    EXPECT_EQ(filedlg_initial_name(2), "new.d64");
}

TEST_F(FileDialogs, DoubleClickOnAPreviewLineAcceptsWithItsIndex)
{
    ASSERT_EQ(vdrive_create_image_file(dir.file("game.d64").c_str(), "GAME,01", 1541), 0);
    HWND dialog = nullptr;
    HWND panel = nullptr;
    char *chosen = nullptr;
    int index = -1;
    run_as_user({
                    [&] {
                        dialog = find_window("Attach disk image");
                        panel = dialog ? find_panel(dialog) : nullptr;
                        return panel != nullptr;
                    },
                    [&] {
                        // A preview as a selected image shows it.
                        SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_ADDSTRING, 0,
                                            reinterpret_cast<LPARAM>("line 0"));
                        SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_ADDSTRING, 0,
                                            reinterpret_cast<LPARAM>("line 1"));
                        // The double-click message carries no line number, so the line has to be
                        // selected first for the dialog to find it.
                        SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_SETCURSEL, 1, 0);
                        SetDlgItemTextA(dialog, name_field(dialog), "game.d64");
                        // Setting the selection from code raises no notification, so the double
                        // click is made up by hand. It is posted so that this step has returned
                        // before the dialog acts on it.
                        PostMessageA(
                            panel, WM_COMMAND, MAKEWPARAM(IDC_FILEDLG_CONTENTS, LBN_DBLCLK),
                            reinterpret_cast<LPARAM>(GetDlgItem(panel, IDC_FILEDLG_CONTENTS)));
                        return true;
                    },
                },
                [&] { chosen = filedlg_select(nullptr, "Attach disk image", 0x29, 0, 2, &index); });
    EXPECT_EQ(index, 1);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(std::string(chosen), folder + "\\game.d64");
    mem_free(chosen);
}

TEST_F(FileDialogs, CreateImageRefusesAnEmptyNameAndKeepsADeclinedOverwrite)
{
    const std::string existing = dir.file("old.d71");
    // Three bytes are far too short for a disk image, so a size still at 3 after the dialog shows
    // that declining the overwrite left the file alone.
    write_bytes(existing, {1, 2, 3});
    HWND dialog = nullptr;
    HWND panel = nullptr;
    std::string first_error;
    char *chosen = nullptr;
    run_as_user(
        {
            [&] {
                dialog = find_window("Attach disk image");
                panel = dialog ? find_panel(dialog) : nullptr;
                return panel != nullptr;
            },
            [&] {
                SetDlgItemTextA(dialog, name_field(dialog), "");
                click(panel, IDC_FILEDLG_CREATE);
                return true;
            },
            once_shown("TAVO Error!",
                       [&](HWND box) {
                           // Control 0xFFFF of a message box is the one that holds its message.
                           first_error = item_text(box, 0xFFFF);
                           PostMessageA(box, WM_COMMAND, IDOK, 0);
                       }),
            once_closed("TAVO Error!",
                        [&] {
                            // Entry 1 of the type list is the one that makes .d71 files, so "old"
                            // now names the existing old.d71 and brings up the question. This
                            // waits for the error box to close, because the dialog is disabled
                            // under it.
                            SendDlgItemMessageA(panel, IDC_FILEDLG_IMAGE_TYPE, CB_SETCURSEL, 1, 0);
                            SetDlgItemTextA(dialog, name_field(dialog), "old");
                            click(panel, IDC_FILEDLG_CREATE);
                        }),
            once_shown("TAVO question",
                       [&](HWND box) {
                           EXPECT_EQ(item_text(box, 0xFFFF), "Overwrite existing image?");
                           PostMessageA(box, WM_COMMAND, IDNO, 0);
                       }),
            once_closed("TAVO question",
                        [&] {
                            // The disk image filter is shown when the dialog is cancelled.
                            HWND types = GetDlgItem(dialog, 1136);
                            // Selecting in code sends no notification, so the next line sends it
                            // by hand. The filter mask 0x29 has bits 0, 3 and 5 set; entry 1 of
                            // the list is therefore bit 3, the number expected in the history
                            // below.
                            SendMessageA(types, CB_SETCURSEL, 1, 0);
                            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1136, CBN_SELENDOK),
                                         reinterpret_cast<LPARAM>(types));
                            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                        }),
        },
        [&] { chosen = filedlg_select(nullptr, "Attach disk image", 0x29, 0, 2, nullptr); });
    EXPECT_EQ(first_error, "Please enter a filename.");
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(std::filesystem::file_size(existing), 3u);
    // Cancelled: the filter shown joins the history; the start folder and
    // the remembered name stay.
    EXPECT_EQ(filedlg_filter_history()[0], 3);
    EXPECT_EQ(key("InitialDiskDir"), folder);
    EXPECT_EQ(filedlg_initial_name(2), "");
}

TEST_F(FileDialogs, TapePanelCreatesAnEmptyTapImage)
{
    HWND dialog = nullptr;
    HWND panel = nullptr;
    run_as_user(
        {
            [&] {
                dialog = find_window("Attach tape image");
                panel = dialog ? find_panel(dialog) : nullptr;
                return panel != nullptr;
            },
            [&] {
                SetDlgItemTextA(dialog, name_field(dialog), "t");
                click(panel, IDC_FILEDLG_CREATE);
                return true;
            },
            [&] {
                // The file's appearance is the sign that Create has done its work. Cancelling then
                // ends the dialog without affecting the image already made.
                if (!std::filesystem::exists(dir.file("t.tap"))) {
                    return false;
                }
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                return true;
            },
        },
        [&] { mem_free(filedlg_select(nullptr, "Attach tape image", 0x31, 0, 1, nullptr)); });
    const auto bytes = read_bytes(dir.file("t.tap"));
    // Checked with ASSERT because the next line reads 12 bytes, the length of the signature, from
    // the start of the file.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "C64-TAPE-RAW");
}

// Counts the fonts reported under a face name. Returning nonzero keeps the enumeration going.
int CALLBACK count_family(const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM counter)
{
    ++*reinterpret_cast<int *>(counter);
    return 1;
}

// The lit pixels of one character drawn in the font at the origin.
int lit_pixels(HDC dc, char c)
{
    // The square is painted white for each character, or the pixels of the one before would be
    // counted too. The caller must have set the text colour to black, and the 16 by 16 area
    // matches its bitmap.
    RECT all = {0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutA(dc, 0, 0, &c, 1);
    int lit = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The comparison gives 0 or 1, so it can be added directly.
            lit += GetPixel(dc, x, y) == RGB(0, 0, 0);
        }
    }
    return lit;
}

TEST(DirectoryFont, LoadsUnderItsFaceWithEightPixelGlyphs)
{
    SKIP_WITHOUT_WINDOWS();
    const std::string file = std::string(TAVO_BINARY_DIR) + "/fonts/cbm-directory-charset.fon";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    // The call returns the number of fonts added, and 0 means that the file was not accepted.
    ASSERT_GE(AddFontResourceA(file.c_str()), 1);
    HDC screen = GetDC(nullptr);
    int families = 0;
    EnumFontFamiliesA(screen, "cbm-directory-charset/zq!", count_family,
                      reinterpret_cast<LPARAM>(&families));
    EXPECT_GE(families, 1);

    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
    SelectObject(dc, bitmap);
    // A negative height asks for the height of the characters and not of the whole cell. Windows
    // substitutes another font for a face it lacks, so the face really selected is read back
    // below.
    HFONT font = CreateFontA(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "cbm-directory-charset/zq!");
    SelectObject(dc, font);
    char face[64] = "";
    GetTextFaceA(dc, sizeof face, face);
    EXPECT_STREQ(face, "cbm-directory-charset/zq!");
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    EXPECT_EQ(metrics.tmAveCharWidth, 8);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_EQ(lit_pixels(dc, ' '), 0);
    EXPECT_EQ(lit_pixels(dc, static_cast<char>(0xA0)), 0);  // the names' filler
    // An 'A' must light more pixels than a dot, and a dot at least one. A font that drew the same
    // box for both would fail here.
    const int a = lit_pixels(dc, 'A');
    const int dot = lit_pixels(dc, '.');
    EXPECT_GT(a, dot);
    EXPECT_GT(dot, 0);
    // The device context goes first, because a bitmap or font should not be deleted while it is
    // still selected into one.
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    RemoveFontResourceA(file.c_str());
}

TEST(TextDialog, ShowsTheTextReadOnlyWithCarriageReturns)
{
    SKIP_WITHOUT_WINDOWS();
    std::string caption;
    std::string text;
    LONG style = 0;
    run_as_user(
        {
            once_shown("Title",
                       [&](HWND dialog) {
                           caption = item_text(dialog, IDC_TEXTDLG_CAPTION);
                           text = item_text(dialog, IDC_TEXTDLG_TEXT);
                           // The style is read while the dialog is up, since the edit control no
                           // longer exists when textdlg_show returns.
                           style = GetWindowLongA(GetDlgItem(dialog, IDC_TEXTDLG_TEXT), GWL_STYLE);
                           click(dialog, IDOK);
                       }),
        },
        [&] { textdlg_show(nullptr, "Title", "Caption", "a\nb"); });
    EXPECT_EQ(caption, "Caption");
    // An edit control breaks lines at a carriage return and line feed pair, so the single "\n" has
    // to arrive as "\r\n".
    EXPECT_EQ(text, "a\r\nb");
    EXPECT_TRUE(style & ES_READONLY);
}

TEST(StringDialog, OkTakesTheTextCutToItsBufferAndCancelLeavesIt)
{
    SKIP_WITHOUT_WINDOWS();
    struct row {
        std::string typed;
        int button;
        std::string result;
        int accepted;
    };
    // The last row types 300 characters and gets 255 back, the rest being cut. The Cancel row
    // types as well, but must leave "start" in place.
    const row rows[] = {
        {"typed", IDOK, "typed", 1},
        {"typed", IDCANCEL, "start", 0},
        {std::string(300, 'x'), IDOK, std::string(255, 'x'), 1},
    };
    for (const row &r : rows) {
        // The final 7 is neither of the expected results, so a run that never set its answer could
        // not pass for OK or Cancel.
        strdlg_request request = {nullptr, IDD_TEST_STRDLG, IDC_TEST_STRDLG_EDIT, "start", 7};
        std::string initial;
        run_as_user(
            {
                once_shown("String",
                           [&](HWND dialog) {
                               initial = item_text(dialog, IDC_TEST_STRDLG_EDIT);
                               SetDlgItemTextA(dialog, IDC_TEST_STRDLG_EDIT, r.typed.c_str());
                               click(dialog, r.button);
                           }),
            },
            [&] { strdlg_run(&request); });
        EXPECT_EQ(initial, "start");
        EXPECT_EQ(std::string(request.text), r.result);
        EXPECT_EQ(request.accepted, r.accepted);
    }
}

}  // namespace
