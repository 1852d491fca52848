// The DirectDraw half of a video canvas: the emulation window, a primary
// surface with a clipper on the window, an off-screen surface the renderers
// draw into, the pixel values of the display format, and copies through the
// window's clip list (into the window's device context, or blits to the
// primary surface in full screen and palette modes). All drawing is done by
// the CPU into locked surface memory.
#include "win32/canvas.h"

#include <initguid.h>

#include <ddraw.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/hostclock.h"
#include "services/platform.h"
#include "services/surfacemath.h"
#include "video/canvas/canvas.h"
#include "video/color.h"
#include "video/palette.h"
#include "win32/fullscreen.h"
#include "win32/statusbar.h"
#include "win32/ui.h"

namespace {

// Owns the DirectDraw objects behind a canvas and carries rendered pixels to its window. Creation
// opens the window, then the DirectDraw object, then surfaces and colours, since each step uses
// the one before. A refresh or repaint turns its area into scaled client coordinates and ends in
// one blit routine, which locks a surface, renders the visible rectangles and, if it drew off
// screen, copies them to the window. Shared flags hold back drawing during creation and switch
// sizes and copy paths for full screen. A mode change releases the objects, attaches new ones,
// creates surfaces and sets colours, in that order.
struct platform_part {
    HWND window;
    IDirectDraw *dd;
    // Null when the interface is not available; the vertical blank wait then uses dd instead.
    IDirectDraw2 *dd2;
    IDirectDrawSurface *primary;
    // Uses the same coordinates as the screen, so one rectangle addresses both this surface and
    // the primary one.
    IDirectDrawSurface *offscreen;
    IDirectDrawClipper *clipper;
    // Held for 8-bit displays; null at other depths.
    IDirectDrawPalette *palette;
    // The stored size, which client_size uses in full screen; in a window it asks the window
    // itself.
    int client_width;
    int client_height;
};

constexpr int max_canvases = 8;
// Entries 0 to canvas_count - 1 are in use, in order of creation and without gaps.
std::array<video_canvas *, max_canvases> canvases;
int canvas_count;
// While non-zero, blits return at once and repaints leave the borders unfilled, because window
// messages can arrive before the surfaces exist.
int creating;
// Non-zero makes client_size use the stored size, keeps resizes away from the window and sends
// off-screen pictures through Blt.
int fullscreen_active;
bool system_colors_changed, display_changed, palette_realise, palette_changed;
HBRUSH black_brush;
bool primary_lock_warned;
int primary_surface_rendering;

using direct_draw_create = HRESULT(WINAPI *)(GUID *, IDirectDraw **, IUnknown *);

// Null before creation and after destruction, which is why the public functions test the result
// before using it.
platform_part *part_of(video_canvas *canvas)
{
    return static_cast<platform_part *>(canvas->platform);
}

int scale_x(const video_canvas *canvas) { return canvas->render_config.double_size_x ? 2 : 1; }
int scale_y(const video_canvas *canvas) { return canvas->render_config.double_size_y ? 2 : 1; }

// Takes the pointer by reference and clears it, so a second call does nothing. Teardown can
// therefore run on a canvas that was only partly built.
void release(auto *&object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Leaves the DirectDraw objects and the palette alone, so create_surfaces can call it to start
// afresh on the same dd.
void release_surfaces(platform_part *p)
{
    release(p->offscreen);
    release(p->clipper);
    release(p->primary);
}

int set_primary_rendering(int value, int)
{
    // Read again at each blit, so a new value takes effect with the next picture.
    primary_surface_rendering = value;
    return 0;
}

const resource_declaration video_settings[] = {
    resource_int("DXPrimarySurfaceRendering", 0, &primary_surface_rendering, set_primary_rendering),
    RESOURCE_END,
};

const cmdline_option video_options[] = {
    cmdline_set("-fullscreen", "FullScreenEnabled", 1, "Start TAVO in fullscreen mode"),
    CMDLINE_END,
};

// The client area the picture is centred in: the window's, or the mode's
// while full screen is active.
void client_size(video_canvas *canvas, int *width, int *height)
{
    platform_part *p = part_of(canvas);
    if (fullscreen_active) {
        *width = p->client_width;
        *height = p->client_height;
        return;
    }
    // Asked afresh on each call. The area includes the status bar, so callers subtract its height
    // before they centre the picture vertically.
    RECT rect;
    GetClientRect(p->window, &rect);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

// Locks the whole surface and waits while it is busy. Other failures, a lost surface among them,
// go back to the caller, which may restore and try again. Only a DD_OK result leaves a lock that
// unlock_surface must end.
HRESULT lock_surface(IDirectDrawSurface *surface, DDSURFACEDESC *desc)
{
    // DirectDraw checks dwSize before it fills the description, so it has to be set again for each
    // attempt by a caller.
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = sizeof *desc;
    HRESULT result;
    do {
        result = surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
    } while (result == DDERR_WASSTILLDRAWING);
    return result;
}

void unlock_surface(IDirectDrawSurface *surface)
{
    if (surface->Unlock(nullptr) == DDERR_SURFACELOST) {
        surface->Restore();
        surface->Unlock(nullptr);
    }
}

// 256 entries: the 3-3-2 ramp, overwritten from index 0 by the palette.
void build_palette_entries(const color_palette *palette, PALETTEENTRY *entries)
{
    for (unsigned int i = 0; i < 256; i++) {
        const surface_rgb c = surface_ramp_332(i);
        entries[i] = {c.red, c.green, c.blue, 0};
    }
    if (palette == nullptr) {
        return;
    }
    // A palette of 16 colours replaces entries 0 to 15 and leaves the ramp in 16 to 255; one with
    // more than 256 is cut off at the table's end.
    for (unsigned int i = 0; i < palette->num_entries && i < 256; i++) {
        entries[i] = {palette->entries[i].red, palette->entries[i].green, palette->entries[i].blue,
                      0};
    }
}

// Having no primary surface or no palette counts as success, because there is nothing to attach. A
// lost surface is restored and tried once more; a failure after that is shown to the user and
// gives -1.
int attach_palette(platform_part *p)
{
    if (p->primary == nullptr || p->palette == nullptr) {
        return 0;
    }
    HRESULT result = p->primary->SetPalette(p->palette);
    if (result == DDERR_SURFACELOST) {
        p->primary->Restore();
        result = p->primary->SetPalette(p->palette);
    }
    if (result != DD_OK) {
        ui_error_box("Cannot set palette on primary DirectDraw surface:\n%s",
                     hostcanvas_error_text(result));
        return -1;
    }
    return 0;
}

// Creates the primary surface, its clipper and the off-screen surface; 0 when
// the primary surface cannot be created (then nothing is created).
int create_surfaces(platform_part *p, int width, int height)
{
    // The old surfaces go first, so a repeated call does not leak them and a failure leaves null
    // pointers rather than surfaces of the former mode.
    release_surfaces(p);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    HRESULT result = p->dd->CreateSurface(&desc, &p->primary, nullptr);
    if (result != DD_OK) {
        p->primary = nullptr;
        ui_error_box("Cannot create primary DirectDraw surface:\n%s",
                     hostcanvas_error_text(result));
        return 0;
    }
    result = p->dd->CreateClipper(0, &p->clipper, nullptr);
    if (result != DD_OK) {
        p->clipper = nullptr;
        ui_error_box("Cannot create clipper for primary surface:\n%s",
                     hostcanvas_error_text(result));
    } else if ((result = p->primary->SetClipper(p->clipper)) != DD_OK) {
        ui_error_box("Cannot set clipper for primary surface:\n%s", hostcanvas_error_text(result));
    }
    // The description is used a second time, so the primary surface's flags and capabilities must
    // not carry over into the off-screen request.
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    result = p->dd->CreateSurface(&desc, &p->offscreen, nullptr);
    if (result != DD_OK) {
        p->offscreen = nullptr;
        ui_error_box("Cannot create temporary DirectDraw surface:\n%s",
                     hostcanvas_error_text(result));
    }
    // Also reached without a clipper or an off-screen surface. The blit copes with both: without a
    // clipper it takes the whole destination as visible, and without the off-screen surface it can
    // draw only when the primary one can be locked.
    return 1;
}

// The pixel value an 8-bit display gives a colour: set it on the screen
// through the palette and read it back.
int probe_8bit_pixel(platform_part *p, const palette_entry &entry, uint32_t *value)
{
    HDC dc;
    HRESULT result = p->primary->GetDC(&dc);
    if (result == DDERR_SURFACELOST) {
        p->primary->Restore();
        result = p->primary->GetDC(&dc);
    }
    if (result != DD_OK) {
        ui_error_box("Cannot get DC on DirectDraw surface while allocating colors:\n%s",
                     hostcanvas_error_text(result));
        return -1;
    }
    // The top left screen pixel is borrowed for the test, so its colour is kept to be put back
    // afterwards.
    const COLORREF saved = GetPixel(dc, 0, 0);
    // PALETTERGB asks for the nearest colour in the palette, so the byte read back below is the
    // index the display chose.
    SetPixel(dc, 0, 0, PALETTERGB(entry.red, entry.green, entry.blue));
    // A surface stays locked while its device context is out, so the context must be returned
    // before the lock below can succeed.
    p->primary->ReleaseDC(dc);

    DDSURFACEDESC desc;
    result = lock_surface(p->primary, &desc);
    if (result == DDERR_SURFACELOST) {
        p->primary->Restore();
        result = lock_surface(p->primary, &desc);
    }
    if (result != DD_OK) {
        ui_error_box("Cannot lock temporary surface:\n%s", hostcanvas_error_text(result));
        return -1;
    }
    *value = *static_cast<uint8_t *>(desc.lpSurface);
    unlock_surface(p->primary);
    // Failing to get the context here only leaves the test pixel on the screen; the value has
    // already been read, so the result still counts as success.
    if (p->primary->GetDC(&dc) == DD_OK) {
        SetPixel(dc, 0, 0, saved);
        p->primary->ReleaseDC(dc);
    }
    return 0;
}

// Copies the rendered clip rectangles (screen coordinates) from the
// off-screen surface into the window through its device context, so the
// window system holds the picture as the window's own content. Wine gives
// a window uncovered by a menu or a dialog its content back without a
// repaint message; a picture put on the primary surface past that content
// came back black there, and stayed so on a still screen. Full screen and
// palette modes keep the blit to the primary surface. False when the
// surface has no device context now.
bool copy_through_window_dc(video_canvas *canvas, const RECT *rects, int count)
{
    // The off-screen surface must exist and be unlocked here, since GetDC locks it itself. The
    // caller checks the first and has ended its own lock before the call.
    platform_part *p = part_of(canvas);
    if (fullscreen_active || canvas->depth <= 8) {
        return false;
    }
    HDC source;
    if (p->offscreen->GetDC(&source) != DD_OK) {
        return false;
    }
    HDC dest = GetDC(p->window);
    if (dest == nullptr) {
        // Each context has to be given back on every way out, or the surface would stay locked for
        // the next picture.
        p->offscreen->ReleaseDC(source);
        return false;
    }
    POINT origin{0, 0};
    ClientToScreen(p->window, &origin);
    for (int i = 0; i < count; i++) {
        const RECT &r = rects[i];
        // Only the target is moved, because the window's context counts from its client area while
        // the surface counts from the screen. With the client area at screen x 100, a rectangle
        // starting at 120 is read from 120 and written at 20.
        BitBlt(dest, r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top,
               source, r.left, r.top, SRCCOPY);
    }
    ReleaseDC(p->window, dest);
    p->offscreen->ReleaseDC(source);
    return true;
}

}  // namespace

// Only records the change. The flags are taken up by the next blit that finds a visible window and
// a primary surface, so a message handler can call this at any time.
void hostcanvas_note_change(hostcanvas_change change)
{
    switch (change) {
    case hostcanvas_change::system_colors:
        system_colors_changed = true;
        break;
    case hostcanvas_change::display:
        display_changed = true;
        break;
    case hostcanvas_change::palette_realise:
        palette_realise = true;
        break;
    case hostcanvas_change::palette_changed:
        palette_changed = true;
        break;
    }
}

// Has to run before other calls on a new canvas, since they tell by this pointer whether there is
// anything to work on.
void hostcanvas_prepare(video_canvas *canvas) { canvas->platform = nullptr; }

// The sizes are read in unscaled pixels and are not written back. On failure the canvas has
// already been torn down and passed to video_dispose_canvas, so the caller must drop its own
// pointer when it gets null.
video_canvas *hostcanvas_create(video_canvas *canvas, unsigned int *width, unsigned int *height,
                                int)
{
    creating = 1;
    mem_free(canvas->title);
    canvas->title = mem_strdup(canvas->viewport.title != nullptr ? canvas->viewport.title : "");
    // With both directions doubled, a 384 by 272 picture gives a canvas of 768 by 544; the canvas
    // and the window use these scaled sizes.
    const int w = int(*width) * scale_x(canvas);
    const int h = int(*height) * scale_y(canvas);
    canvas->width = unsigned(w);
    canvas->height = unsigned(h);

    auto *p = new platform_part{};
    // Stored before the first step that can fail, so that hostcanvas_destroy finds the window and
    // whatever else exists by then.
    canvas->platform = p;
    int fullscreen = 0;
    resource_get_value("FullscreenEnabled", &fullscreen);
    p->window = ui_open_canvas_window(canvas->title, w, h, fullscreen);

    // The one way out for errors after the window is open: it ends the creating state and lets the
    // normal teardown undo the finished steps.
    auto failed = [&]() -> video_canvas * {
        creating = 0;
        hostcanvas_destroy(canvas);
        return nullptr;
    };

    // Loaded at run time, so a system without the library reaches the same failure path as one
    // where DirectDraw cannot be started.
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    auto create = ddraw != nullptr
                      ? reinterpret_cast<direct_draw_create>(
                            reinterpret_cast<void (*)()>(GetProcAddress(ddraw, "DirectDrawCreate")))
                      : nullptr;
    if (create == nullptr || create(nullptr, &p->dd, nullptr) != DD_OK) {
        p->dd = nullptr;
        return failed();
    }
    // No window at the normal level: the clipper names it. Given the window,
    // Wine puts a GL surface over its whole client area and the status bar
    // below the picture never shows again.
    HRESULT result = p->dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    if (result != DD_OK) {
        ui_error_box("Cannot set DirectDraw cooperative level:\n%s", hostcanvas_error_text(result));
        return failed();
    }
    if (p->dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void **>(&p->dd2)) != DD_OK) {
        // Not an error, since the first interface covers the drawing and can wait for the blank as
        // well.
        p->dd2 = nullptr;
        log_print_message(LOG_DEFAULT, "Can't get DirectDraw2 interface");
    }
    p->client_width = w;
    p->client_height = h;
    fullscreen_active = 0;
    // Needs dd, because the measurement waits for vertical blanks through it.
    canvas->refresh_rate = hostcanvas_measure_refresh(canvas);

    DDSURFACEDESC mode{};
    mode.dwSize = sizeof mode;
    p->dd->GetDisplayMode(&mode);
    // Without a primary surface the canvas stays without surfaces: nothing is
    // drawn, the machine runs and the user has seen why.
    if (create_surfaces(p, int(mode.dwWidth), int(mode.dwHeight)) == 0) {
        // The depth is recorded here because hostcanvas_setup_colors, which otherwise sets it, is
        // skipped.
        canvas->depth = mode.ddpfPixelFormat.dwRGBBitCount;
    } else if (hostcanvas_setup_colors(canvas, int(mode.ddpfPixelFormat.dwRGBBitCount)) < 0) {
        return failed();
    }
    // A canvas beyond the eighth is still created but not listed, so hostcanvas_find_window does
    // not return it.
    if (canvas_count < max_canvases) {
        canvases[canvas_count++] = canvas;
    }
    // Comes after the canvas is listed and has its surfaces, and still under the creating flag, so
    // blits stay off during the switch.
    if (fullscreen) {
        fullscreen_enter(p->window);
    }
    creating = 0;
    return canvas;
}

void hostcanvas_destroy(video_canvas *canvas)
{
    if (canvas == nullptr) {
        return;
    }
    // Leaves the list before its window is destroyed, so messages sent by DestroyWindow no longer
    // find it. Later entries move down one place: removing B from A, B, C gives A, C and a count
    // of 2.
    for (int i = 0; i < canvas_count; i++) {
        if (canvases[i] == canvas) {
            for (int j = i + 1; j < canvas_count; j++) {
                canvases[j - 1] = canvases[j];
            }
            canvas_count--;
            break;
        }
    }
    if (platform_part *p = part_of(canvas)) {
        release(p->palette);
        // The surfaces and the palette are released before the DirectDraw objects that made them.
        release_surfaces(p);
        release(p->dd2);
        release(p->dd);
        if (p->window != nullptr) {
            DestroyWindow(p->window);
        }
        delete p;
        canvas->platform = nullptr;
    }
    mem_free(canvas->title);
    canvas->title = nullptr;
    video_dispose_canvas(canvas);
}

// Takes source and target positions in unscaled pixels, scales them and adds the offset that
// centres the picture. Nothing is drawn for a window that has no slot in the user interface.
void hostcanvas_refresh(video_canvas *canvas, unsigned int xs, unsigned int ys, unsigned int xi,
                        unsigned int yi, unsigned int w, unsigned int h)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr) {
        return;
    }
    const int sx = scale_x(canvas), sy = scale_y(canvas);
    const int slot = ui_window_slot(p->window);
    if (slot < 0) {
        return;
    }
    int window_width, window_height;
    ui_window_canvas_size(slot, &window_width, &window_height);
    int cw, ch;
    client_size(canvas, &cw, &ch);
    const int xc = int(xi) * sx + surface_center_offset(cw, window_width);
    // The picture is centred in the space above the status bar, not in the whole client area.
    const int yc = int(yi) * sy + surface_center_offset(ch - statusbar_height(), window_height);
    hostcanvas_render_blit(canvas, int(xs) * sx, int(ys) * sy, xc, yc, int(w) * sx, int(h) * sy);
}

void hostcanvas_resize(video_canvas *canvas, unsigned int width, unsigned int height)
{
    const unsigned int w = width * unsigned(scale_x(canvas));
    const unsigned int h = height * unsigned(scale_y(canvas));
    canvas->width = w;
    canvas->height = h;
    platform_part *p = part_of(canvas);
    // In full screen the canvas takes the new size, but the stored client size and the window stay
    // as they are.
    if (p == nullptr || fullscreen_active) {
        return;
    }
    p->client_width = int(w);
    p->client_height = int(h);
    ui_resize_window(p->window, int(w), int(h));
}

int hostcanvas_set_palette(video_canvas *canvas, color_palette *palette)
{
    // Kept even when there is no primary surface, so that a later hostcanvas_setup_colors can
    // build its colours from it.
    canvas->palette = palette;
    platform_part *p = part_of(canvas);
    if (p == nullptr || p->primary == nullptr) {
        return 0;
    }
    if (canvas->depth == 8) {
        PALETTEENTRY entries[256];
        build_palette_entries(palette, entries);
        // The old object is dropped before its pointer is overwritten by CreatePalette, which
        // would otherwise leak it.
        release(p->palette);
        if (p->dd->CreatePalette(DDPCAPS_8BIT, entries, &p->palette, nullptr) == DD_OK) {
            attach_palette(p);
        } else {
            p->palette = nullptr;
        }
    }
    // Pixel values depend on the palette now in force, so they are worked out after it has been
    // attached.
    hostcanvas_alloc_colors(canvas);
    return 0;
}

// Turns the canvas palette into pixel values of the display format. Above 8 bits they are put
// together from the colour masks; otherwise each colour is tried on the screen. Returns -1 when
// such a try fails, and 0 also when there is no surface or palette.
int hostcanvas_alloc_colors(video_canvas *canvas)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr || p->primary == nullptr) {
        return 0;
    }
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    p->primary->GetPixelFormat(&format);
    surface_component red{}, green{}, blue{};
    const bool rgb = (format.dwFlags & DDPF_RGB) != 0;
    if (rgb) {
        log_print_message(LOG_DEFAULT, "RGB surface...");
        log_print_message(LOG_DEFAULT, "dwRGBBitCount: %d", int(format.dwRGBBitCount));
        log_print_message(LOG_DEFAULT, "dwRBitMask: %08x", unsigned(format.dwRBitMask));
        log_print_message(LOG_DEFAULT, "dwGBitMask: %08x", unsigned(format.dwGBitMask));
        log_print_message(LOG_DEFAULT, "dwBBitMask: %08x", unsigned(format.dwBBitMask));
        red = surface_mask_component(format.dwRBitMask);
        green = surface_mask_component(format.dwGBitMask);
        blue = surface_mask_component(format.dwBBitMask);
    } else {
        log_print_message(LOG_DEFAULT, "Non RGB surface...");
        // No masks to go by: treat the pixels as 8-8-8.
        red = surface_mask_component(0x00FF0000);
        green = surface_mask_component(0x0000FF00);
        blue = surface_mask_component(0x000000FF);
    }
    // Above 8 bits, the contribution of all 256 levels of each component is stored in advance, and
    // the gamma tables are rebuilt after the last level is in.
    if (canvas->depth > 8) {
        for (unsigned int level = 0; level < 256; level++) {
            video_store_rgb_levels(level, surface_component_bits(red, level),
                                   surface_component_bits(green, level),
                                   surface_component_bits(blue, level));
        }
        video_rebuild_gamma_tables();
    }
    const color_palette *palette = canvas->palette;
    if (palette == nullptr) {
        return 0;
    }
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        const palette_entry &e = palette->entries[i];
        uint32_t value = 0;
        if (canvas->depth > 8) {
            value = surface_component_bits(red, e.red) | surface_component_bits(green, e.green) |
                    surface_component_bits(blue, e.blue);
        } else if (probe_8bit_pixel(p, e, &value) < 0) {
            return -1;
        }
        video_store_physical_color(canvas->render_config.physical_colors, i, value, canvas->depth);
    }
    return 0;
}

// The source position and the size are in scaled pixels, and xc, yc count from the window's client
// area. Renders either straight into the primary surface or into the off-screen one, which then
// needs a copy. An icon, a canvas in creation or one without a primary surface is passed over.
void hostcanvas_render_blit(video_canvas *canvas, int xs, int ys, int xc, int yc, int width,
                            int height)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr || creating || p->window == nullptr || IsIconic(p->window) ||
        p->primary == nullptr) {
        return;
    }
    if (system_colors_changed) {
        system_colors_changed = false;
        ui_error_box("System colors changed!\n(not implemented yet)");
    }
    display_changed = palette_realise = palette_changed = false;
    if (width <= 0 || height <= 0) {
        return;
    }

    // Surfaces are addressed in screen coordinates. With the client area at screen x 100, xc 10
    // and width 768, the destination runs from 110 up to but not including 878.
    POINT corner{xc, yc};
    ClientToScreen(p->window, &corner);
    const RECT destination{corner.x, corner.y, corner.x + width, corner.y + height};

    DDSURFACEDESC desc;
    IDirectDrawSurface *target = nullptr;
    if (primary_surface_rendering) {
        HRESULT result;
        // A lost surface is restored and locked again; other failures end the loop and lead to the
        // off-screen surface below.
        while ((result = lock_surface(p->primary, &desc)) == DDERR_SURFACELOST) {
            p->primary->Restore();
        }
        if (result == DD_OK) {
            target = p->primary;
        } else if (result == DDERR_CANTLOCKSURFACE && !primary_lock_warned) {
            primary_lock_warned = true;
            log_print_message(LOG_DEFAULT,
                              "WARNING: Lock on primary DirectX surface is not possible, "
                              "slight performance degradation to be expected!");
        }
    }
    if (target == nullptr && p->offscreen != nullptr) {
        HRESULT result;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        // Locked without the wait flag, so a busy surface is asked again until it is free.
        while ((result = p->offscreen->Lock(nullptr, &desc, 0, nullptr)) == DDERR_WASSTILLDRAWING) {
        }
        if (result == DDERR_SURFACELOST) {
            // Restoring brings back the memory but not the contents, so this picture is given up
            // and the next call draws on the restored surface.
            p->offscreen->Restore();
            return;
        }
        if (result == DD_OK) {
            target = p->offscreen;
        }
    }
    if (target == nullptr) {
        return;
    }

    HRESULT result;
    // Tied to the window anew for each picture, before the clip list is asked for, since the list
    // describes the window set here.
    if (p->clipper != nullptr && (result = p->clipper->SetHWnd(0, p->window)) != DD_OK) {
        ui_error_box("Cannot set HWND for primary surface clipper:\n%s",
                     hostcanvas_error_text(result));
    }

    // One region of at most 2048 bytes, aligned for its header.
    alignas(RGNDATAHEADER) static unsigned char clip_buffer[2048];
    auto *region = reinterpret_cast<RGNDATA *>(clip_buffer);
    DWORD size = sizeof clip_buffer;
    int rect_count = 0;
    // GetClipList takes a pointer to a rectangle that is not const, so it gets a copy.
    RECT dest = destination;
    if (p->clipper != nullptr && p->clipper->GetClipList(&dest, region, &size) == DD_OK) {
        rect_count = int(region->rdh.nCount);
    } else {
        // No clip list: the whole destination is taken as visible.
        region->rdh.nCount = 1;
        *reinterpret_cast<RECT *>(region->Buffer) = destination;
        rect_count = 1;
    }
    const auto *rects = reinterpret_cast<const RECT *>(region->Buffer);
    const int bytes_per_pixel = int(desc.ddpfPixelFormat.dwRGBBitCount / 8);
    const surface_rect dest_rect{destination.left, destination.top, destination.right,
                                 destination.bottom};
    // Each visible piece is rendered by itself, so pixels covered by other windows are not touched
    // even when drawing goes straight to the primary surface.
    for (int i = 0; i < rect_count; i++) {
        const RECT &r = rects[i];
        // Off-screen surfaces have the mode's size: stay inside it.
        if (r.left < 0 || r.top < 0 || DWORD(r.right) > desc.dwWidth ||
            DWORD(r.bottom) > desc.dwHeight) {
            continue;
        }
        const surface_render_area a = surface_place_clip(
            {r.left, r.top, r.right, r.bottom}, dest_rect, xs, ys,
            canvas->render_config.double_size_x, canvas->render_config.double_size_y,
            bytes_per_pixel, int(desc.lPitch));
        video_render_canvas_area(canvas, static_cast<uint8_t *>(desc.lpSurface) + a.memory_offset,
                                 a.width, a.height, a.xs, a.ys, a.xt, a.yt, int(desc.lPitch),
                                 int(canvas->depth));
    }
    // Must come before the copy: neither a device context nor a blit can be had from a surface
    // that is still locked.
    unlock_surface(target);

    // A picture drawn on the primary surface is already visible and skips this. Otherwise the
    // window's context is tried first, and Blt is used only when that returns false.
    if (target == p->offscreen && !copy_through_window_dc(canvas, rects, rect_count)) {
        for (int i = 0; i < rect_count; i++) {
            RECT r = rects[i];
            result = p->primary->Blt(&r, p->offscreen, &r, DDBLT_WAIT, nullptr);
            // A rectangle outside the surface or a busy surface costs only that piece of the
            // picture; the next one is still tried.
            if (result == DD_OK || result == DDERR_INVALIDRECT || result == DDERR_SURFACEBUSY) {
                continue;
            }
            if (result == DDERR_SURFACELOST) {
                p->primary->Restore();
                continue;
            }
            ui_error_box("Cannot update emulation window:\n%s", hostcanvas_error_text(result));
            // Stops at the first unexpected error, so the user gets one message and not one for
            // each rectangle.
            break;
        }
    }
}

// The index is optional and is the place in the list, which can change when an earlier canvas is
// destroyed.
video_canvas *hostcanvas_find_window(HWND window, int *index)
{
    for (int i = 0; i < canvas_count; i++) {
        if (part_of(canvases[i]) != nullptr && part_of(canvases[i])->window == window) {
            if (index != nullptr) {
                *index = i;
            }
            return canvases[i];
        }
    }
    return nullptr;
}

// The area is given in window coordinates. It is moved into scaled draw-buffer coordinates, the
// parts outside the picture are filled with black, and the rest goes to the blit. With xmin 32 and
// ox 10, an update from x 0 with width 100 becomes 22 to 122: 22 to 32 is border, and the
// remaining 90 pixels are drawn at window x 10.
void hostcanvas_repaint(HWND window, HDC dc, int x, int y, int width, int height)
{
    video_canvas *canvas = hostcanvas_find_window(window, nullptr);
    if (canvas == nullptr || canvas->draw_buffer.memory == nullptr) {
        return;
    }
    const int sx = scale_x(canvas), sy = scale_y(canvas);
    int cw, ch;
    client_size(canvas, &cw, &ch);
    const int ox = surface_center_offset(cw, int(canvas->width));
    const int oy = surface_center_offset(ch - statusbar_height(), int(canvas->height));
    const video_viewport &vp = canvas->viewport;
    const video_draw_buffer &db = canvas->draw_buffer;

    // The picture's first visible column in the draw buffer, counting the extra off-screen border
    // and scaled like the window.
    const int xmin =
        (int(vp.first_x) - int(vp.x_offset) + int(canvas->geometry.extra_offscreen_border_left)) *
        sx;
    const int ymin = (int(vp.first_line) - int(vp.y_offset)) * sy;
    int xmax = std::min(xmin + int(db.visible_width) * sx, int(db.line_length) * sx);
    int ymax = std::min(ymin + int(db.visible_height) * sy, int(db.lines) * sy);
    // The last line is inclusive, hence the added 1. With last_line 287, y_offset 0 and doubled
    // lines, the picture ends before 576.
    ymax = std::min(ymax, (int(vp.last_line) - int(vp.y_offset) + 1) * sy);

    // Update rectangle in draw-buffer coordinates.
    int x0 = (x - ox) + xmin;
    int y0 = (y - oy) + ymin;
    int x1 = x0 + width;
    int y1 = y0 + height;

    if (!creating) {
        if (black_brush == nullptr) {
            black_brush = CreateSolidBrush(RGB(0, 0, 0));
        }
        // Takes edges in draw-buffer coordinates and turns them back into window ones. Empty or
        // reversed ranges are dropped, so the calls below need not test whether the update reaches
        // a border.
        auto fill = [&](int l, int t, int r, int b) {
            if (l >= r || t >= b) {
                return;
            }
            const RECT area{l - xmin + ox, t - ymin + oy, r - xmin + ox, b - ymin + oy};
            FillRect(dc, &area, black_brush);
        };
        // The left and right bands take the full height of the update and the upper and lower ones
        // only the width between them, so no pixel is filled twice.
        fill(x0, y0, std::min(x1, xmin), y1);
        fill(std::max(x0, xmax), y0, x1, y1);
        fill(std::max(x0, xmin), y0, std::min(x1, xmax), std::min(y1, ymin));
        fill(std::max(x0, xmin), std::max(y0, ymax), std::min(x1, xmax), y1);
    }
    x0 = std::max(x0, xmin);
    y0 = std::max(y0, ymin);
    x1 = std::min(x1, xmax);
    y1 = std::min(y1, ymax);
    // The update touched only the border, or lay outside the picture.
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    hostcanvas_render_blit(canvas, x0, y0, x0 - xmin + ox, y0 - ymin + oy, x1 - x0, y1 - y0);
}

// Times 16 frames between vertical blanks and derives the rate from them. Returns 0 when there is
// no DirectDraw object, no usable clock or no raised priority. The call blocks for 17 blanks.
float hostcanvas_measure_refresh(video_canvas *canvas)
{
    platform_part *p = part_of(canvas);
    hostsync_init();
    const int frequency = hostsync_frequency();
    if (p == nullptr || p->dd == nullptr || frequency <= 0) {
        return 0.0f;
    }
    HANDLE process = GetCurrentProcess();
    const DWORD old_class = GetPriorityClass(process);
    // High priority is the second choice when real-time is refused. Other processes could
    // otherwise delay the return from a wait and distort the samples.
    if (!SetPriorityClass(process, REALTIME_PRIORITY_CLASS) &&
        !SetPriorityClass(process, HIGH_PRIORITY_CLASS)) {
        return 0.0f;
    }
    int samples[16];
    // This first wait only lines the start up with a blank; without it the first sample would
    // cover part of a frame.
    p->dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    int last = hostsync_now();
    for (int &sample : samples) {
        p->dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
        const int now = hostsync_now();
        sample = now - last;
        last = now;
    }
    // No return lies between the raising and this line, so the old priority always comes back.
    SetPriorityClass(process, old_class);
    double average = 0.0;
    const double rate = surface_refresh_from_samples(samples, 16, frequency, &average);
    log_print_message(LOG_DEFAULT, "Refresh rate: %08lX / %.2f = %.3f",
                      static_cast<unsigned long>(frequency), average, rate);
    return float(rate);
}

// False means that no wait took place or that it failed, so the caller cannot count on having been
// held for a frame.
bool hostcanvas_wait_vblank(video_canvas *canvas)
{
    platform_part *p = canvas != nullptr ? part_of(canvas) : nullptr;
    if (p == nullptr) {
        return false;
    }
    if (p->dd2 != nullptr) {
        return p->dd2->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr) == DD_OK;
    }
    return p->dd != nullptr && p->dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr) == DD_OK;
}

void hostcanvas_set_creating(int value) { creating = value; }
void hostcanvas_set_fullscreen_active(int active) { fullscreen_active = active; }

// Lends the pointer without adding a reference, so it is valid only until the canvas releases its
// objects.
IDirectDraw *hostcanvas_directdraw(video_canvas *canvas)
{
    platform_part *p = part_of(canvas);
    return p != nullptr ? p->dd : nullptr;
}

// Keeps the window, the canvas and its place in the list. Until new surfaces exist, blits and
// colour changes find a null primary surface and return.
void hostcanvas_release_directdraw(video_canvas *canvas)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr) {
        return;
    }
    release(p->palette);
    release_surfaces(p);
    release(p->dd2);
    release(p->dd);
}

// Takes over the caller's references without adding its own; they are released with the canvas or
// by the next attach. The surfaces are gone afterwards and have to be created again, followed by
// the colours.
void hostcanvas_attach_directdraw(video_canvas *canvas, IDirectDraw *dd, IDirectDraw2 *dd2)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr) {
        return;
    }
    hostcanvas_release_directdraw(canvas);
    p->dd = dd;
    p->dd2 = dd2;
}

int hostcanvas_create_surfaces(video_canvas *canvas, int width, int height)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr || p->dd == nullptr) {
        return 0;
    }
    return create_surfaces(p, width, height);
}

// Sets the depth first, even when there is no surface, because the colour code and the choice of
// copy path go by it. An 8-bit display needs its palette attached before the colours are worked
// out, since they are read back from the screen through it. Returns -1 if the palette or a colour
// fails.
int hostcanvas_setup_colors(video_canvas *canvas, int depth)
{
    platform_part *p = part_of(canvas);
    canvas->depth = unsigned(depth);
    if (p == nullptr || p->dd == nullptr || p->primary == nullptr) {
        return 0;
    }
    release(p->palette);
    if (depth == 8) {
        PALETTEENTRY entries[256];
        build_palette_entries(canvas->palette, entries);
        if (p->dd->CreatePalette(DDPCAPS_8BIT, entries, &p->palette, nullptr) != DD_OK) {
            p->palette = nullptr;
            return -1;
        }
        if (attach_palette(p) < 0) {
            return -1;
        }
    }
    return hostcanvas_alloc_colors(canvas);
}

// Gives the stored size without asking the window, and zeros when the canvas has no platform part.
void hostcanvas_get_client_size(video_canvas *canvas, int *width, int *height)
{
    platform_part *p = part_of(canvas);
    *width = p != nullptr ? p->client_width : 0;
    *height = p != nullptr ? p->client_height : 0;
}

void hostcanvas_set_client_size(video_canvas *canvas, int width, int height)
{
    if (platform_part *p = part_of(canvas)) {
        p->client_width = width;
        p->client_height = height;
    }
}

void hostcanvas_repaint_primary(video_canvas *canvas, int width, int height)
{
    platform_part *p = part_of(canvas);
    if (p == nullptr || p->primary == nullptr) {
        return;
    }
    HDC dc;
    if (p->primary->GetDC(&dc) != DD_OK) {
        return;
    }
    hostcanvas_repaint(p->window, dc, 0, 0, width, height);
    p->primary->ReleaseDC(dc);
}

int hostvideo_register_options() { return cmdline_register_table(video_options); }
// Until the settings are registered, primary_surface_rendering has its static value 0, which
// selects the off-screen surface.
int hostvideo_register_resources() { return resource_register_table(video_settings); }
