// Display-mode validation and the choice lists of the full-screen page.
#include "services/fullscreenmath.h"

#include <algorithm>

#include "core/lib.h"

namespace {

// Finds the earliest mode in list order that passes the test, so the order of the list decides
// which mode a fallback picks. The pointer refers into the vector itself and must not outlive a
// change to it; nullptr means that nothing matched.
template <typename Match>
const fullscreen_mode *first_mode(const std::vector<fullscreen_mode> &modes, Match match)
{
    const auto it = std::find_if(modes.begin(), modes.end(), match);
    return it != modes.end() ? &*it : nullptr;
}

// Appends the value once; the list is sorted afterwards.
void add_choice(std::vector<fullscreen_choice> &choices, std::string text, int value)
{
    // Duplicates are judged by value alone, so the text of the first entry stays.
    if (fullscreen_choice_index(choices, value) < 0) {
        choices.push_back({std::move(text), value});
    }
}

void sort_choices(std::vector<fullscreen_choice> &choices)
{
    std::stable_sort(
        choices.begin(), choices.end(),
        [](const fullscreen_choice &a, const fullscreen_choice &b) { return a.value < b.value; });
}

}  // namespace

// Each step filters by the fields settled before it, so the order must stay: replacing the device
// after the depth could leave a depth which that device lacks.
void fullscreen_validate_mode(const std::vector<fullscreen_mode> &modes, int *device, int *width,
                              int *height, int *bitdepth, int *refresh_rate)
{
    // The code below needs at least one mode, both for modes.front() and for the pointers it uses
    // unchecked.
    if (modes.empty()) {
        return;
    }
    if (first_mode(modes, [&](const fullscreen_mode &m) { return m.device == *device; }) ==
        nullptr) {
        *device = modes.front().device;
    }
    if (first_mode(modes, [&](const fullscreen_mode &m) {
            return m.device == *device && m.bitdepth == *bitdepth;
        }) == nullptr) {
        *bitdepth = first_mode(modes, [&](const fullscreen_mode &m) {
                        // The device was just brought to one in the list, so a match exists and
                        // the dereference cannot meet nullptr.
                        return m.device == *device;
                    })->bitdepth;
    }
    if (first_mode(modes, [&](const fullscreen_mode &m) {
            return m.device == *device && m.bitdepth == *bitdepth && m.width == *width &&
                   m.height == *height;
        }) == nullptr) {
        // Width and height are replaced as a pair, because both can occur in the list without
        // occurring together: with 640x480 listed first and 800x600 second, a request for 800x480
        // becomes 640x480.
        const fullscreen_mode *m = first_mode(modes, [&](const fullscreen_mode &m) {
            return m.device == *device && m.bitdepth == *bitdepth;
        });
        *width = m->width;
        *height = m->height;
    }
    if (first_mode(modes, [&](const fullscreen_mode &m) {
            return m.device == *device && m.bitdepth == *bitdepth && m.width == *width &&
                   m.height == *height && m.refresh_rate == *refresh_rate;
        }) == nullptr) {
        *refresh_rate = 0;
    }
}

std::vector<fullscreen_choice>
fullscreen_bitdepth_choices(const std::vector<fullscreen_mode> &modes, int device)
{
    std::vector<fullscreen_choice> choices;
    for (const fullscreen_mode &m : modes) {
        if (m.device == device) {
            add_choice(choices, str_format("%d", m.bitdepth), m.bitdepth);
        }
    }
    sort_choices(choices);
    return choices;
}

std::vector<fullscreen_choice>
fullscreen_resolution_choices(const std::vector<fullscreen_mode> &modes, int device, int bitdepth)
{
    std::vector<fullscreen_choice> choices;
    for (const fullscreen_mode &m : modes) {
        if (m.device == device && m.bitdepth == bitdepth) {
            // With the width in the upper half of the value, the numeric sort goes by width and
            // then height: 640x480 is 41943520 and comes before 800x600, which is 52429400.
            add_choice(choices, str_format("%dx%d", m.width, m.height),
                       fullscreen_resolution_value(m.width, m.height));
        }
    }
    sort_choices(choices);
    return choices;
}

std::vector<fullscreen_choice> fullscreen_refresh_choices(const std::vector<fullscreen_mode> &modes,
                                                          int device, int bitdepth, int width,
                                                          int height)
{
    // A mode without a reported rate is the driver's choice, which "Default"
    // already stands for.
    std::vector<fullscreen_choice> choices{{"Default", 0}};
    for (const fullscreen_mode &m : modes) {
        if (m.device == device && m.bitdepth == bitdepth && m.width == width &&
            m.height == height) {
            add_choice(choices, str_format("%d", m.refresh_rate), m.refresh_rate);
        }
    }
    // "Default" has the value 0, so sorting leaves it ahead of the positive rates.
    sort_choices(choices);
    return choices;
}

int fullscreen_choice_index(const std::vector<fullscreen_choice> &choices, int value)
{
    for (size_t i = 0; i < choices.size(); i++) {
        if (choices[i].value == value) {
            return int(i);
        }
    }
    return -1;
}
