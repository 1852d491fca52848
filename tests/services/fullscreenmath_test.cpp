// Display-mode validation, the settings page's choice lists and the dialog
// decision of full screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/fullscreenmath.h"

namespace {

// Two devices in the order a driver might report them: device 0 has no
// 16-bit 320x240 and lists sizes and rates out of order; device 1 starts
// with a 16-bit mode.
const std::vector<fullscreen_mode> modes = {
    {0, 800, 600, 8, 75},  {0, 640, 480, 8, 60},    {0, 320, 240, 8, 0},  {0, 640, 480, 8, 85},
    {0, 640, 480, 16, 60}, {0, 1024, 768, 16, 0},   {0, 640, 400, 8, 70}, {0, 640, 480, 8, 60},
    {0, 640, 480, 32, 60}, {1, 1280, 1024, 16, 60}, {1, 640, 480, 8, 60},
};

// One mode as plain numbers, so an input, a result and an expectation can be written as one braced
// list and compared whole.
struct mode_values {
    int device, width, height, bitdepth, refresh;
    // The defaulted comparison covers all five fields, so a row fails when even the refresh rate
    // alone differs.
    bool operator==(const mode_values &) const = default;
};

// Spells a mode out for failure messages, since GoogleTest has no text form for this struct and
// would print its raw bytes.
std::string text_of(const mode_values &m)
{
    return std::to_string(m.device) + ": " + std::to_string(m.width) + "x" +
           std::to_string(m.height) + "x" + std::to_string(m.bitdepth) + " @" +
           std::to_string(m.refresh);
}

// The fields are settled from the device down: a missing device becomes 0, a missing depth or size
// becomes the first one listed for what was chosen before it, and a missing rate becomes 0. For
// {1, 640, 480, 32, 60}, device 1 lacks 32 bits and its first mode has 16; 640x480 is absent at 16
// bits, so 1280x1024 is taken; 60 exists there and stays. Picking the smallest depth instead would
// give 8.
TEST(FullscreenValidateMode, BringsEachFieldToAnExistingMode)
{
    struct row {
        const char *what;
        mode_values in, out;
    };
    const row rows[] = {
        {"existing mode kept", {0, 640, 480, 8, 85}, {0, 640, 480, 8, 85}},
        {"default rate kept", {0, 640, 480, 16, 0}, {0, 640, 480, 16, 0}},
        {"rate the mode lacks", {0, 640, 480, 8, 72}, {0, 640, 480, 8, 0}},
        {"size the depth lacks", {0, 320, 240, 16, 75}, {0, 640, 480, 16, 0}},
        {"size the device lacks", {0, 1600, 1200, 8, 60}, {0, 800, 600, 8, 0}},
        {"depth the device lacks", {0, 640, 480, 24, 85}, {0, 640, 480, 8, 85}},
        {"other device's first depth", {1, 640, 480, 32, 60}, {1, 1280, 1024, 16, 60}},
        {"second device keeps its own", {1, 640, 480, 8, 60}, {1, 640, 480, 8, 60}},
        {"unknown device", {5, 640, 480, 8, 60}, {0, 640, 480, 8, 60}},
        {"negative device", {-1, 1280, 1024, 16, 75}, {0, 640, 480, 16, 0}},
    };
    for (const row &r : rows) {
        // The function rewrites its arguments through pointers, so it works on a copy and the row
        // stays intact.
        mode_values v = r.in;
        fullscreen_validate_mode(modes, &v.device, &v.width, &v.height, &v.bitdepth, &v.refresh);
        EXPECT_EQ(v, r.out) << r.what << ": got " << text_of(v);
    }
}

// An empty mode list leaves nothing to fall back on. The odd values, such as 641x481 at 9 bits,
// make even a default like 640x480 show up as a change.
TEST(FullscreenValidateMode, WithoutModesNothingChanges)
{
    mode_values v{3, 641, 481, 9, 61};
    fullscreen_validate_mode({}, &v.device, &v.width, &v.height, &v.bitdepth, &v.refresh);
    EXPECT_EQ(v, (mode_values{3, 641, 481, 9, 61}));
}

// Takes the labels out in list order, so one comparison checks content, count and sorting
// together.
std::vector<std::string> texts(const std::vector<fullscreen_choice> &choices)
{
    std::vector<std::string> out;
    for (const fullscreen_choice &c : choices) {
        out.push_back(c.text);
    }
    return out;
}

// The same for the numbers behind the labels; checking both lists shows that each label still sits
// beside its own value.
std::vector<int> values(const std::vector<fullscreen_choice> &choices)
{
    std::vector<int> out;
    for (const fullscreen_choice &c : choices) {
        out.push_back(c.value);
    }
    return out;
}

// Sorting goes by number: as text, "16" would come before "8". Device 1 lists its 16-bit mode
// first, so its row fails without the sort, and device 2, which has no modes, gives an empty list.
TEST(FullscreenChoices, BitDepthsAreDistinctAndSorted)
{
    struct row {
        int device;
        std::vector<std::string> texts;
        std::vector<int> values;
    };
    const row rows[] = {
        {0, {"8", "16", "32"}, {8, 16, 32}},
        {1, {"8", "16"}, {8, 16}},
        {2, {}, {}},
    };
    for (const row &r : rows) {
        const auto choices = fullscreen_bitdepth_choices(modes, r.device);
        EXPECT_EQ(texts(choices), r.texts) << "device " << r.device;
        EXPECT_EQ(values(choices), r.values) << "device " << r.device;
    }
}

// Each size appears once although 640x480 at 8 bits is listed three times with different or
// repeated rates. 640x400 before 640x480 shows height breaking a tie in width, and 640x480 before
// 1024x768 rules out sorting by text.
TEST(FullscreenChoices, ResolutionsSortByWidthThenHeight)
{
    struct row {
        int device, bitdepth;
        std::vector<std::string> texts;
    };
    const row rows[] = {
        {0, 8, {"320x240", "640x400", "640x480", "800x600"}},
        {0, 16, {"640x480", "1024x768"}},
        {1, 16, {"1280x1024"}},
        {1, 32, {}},
    };
    for (const row &r : rows) {
        EXPECT_EQ(texts(fullscreen_resolution_choices(modes, r.device, r.bitdepth)), r.texts)
            << r.device << "/" << r.bitdepth;
    }

    const auto sizes = fullscreen_resolution_choices(modes, 0, 8);
    // Stops the test here if the list is shorter, because the next lines index element 2.
    ASSERT_EQ(sizes.size(), 4u);
    // A size travels as one int, width times 65536 plus height: 640x480 is 41943520. The height
    // must stay below 65536 or it would spill into the width.
    EXPECT_EQ(sizes[2].value, 640 * 65536 + 480);
    EXPECT_EQ(fullscreen_resolution_width(sizes[2].value), 640);
    EXPECT_EQ(fullscreen_resolution_height(sizes[2].value), 480);
    EXPECT_EQ(fullscreen_resolution_width(fullscreen_resolution_value(1280, 1024)), 1280);
    EXPECT_EQ(fullscreen_resolution_height(fullscreen_resolution_value(1280, 1024)), 1024);
}

// "Default" with value 0 leads the list even for a size the device lacks, such as 1600x1200, so
// the list is never empty in these rows. Real rates follow once each, in rising order.
TEST(FullscreenChoices, RefreshRatesStartWithDefault)
{
    struct row {
        int bitdepth, width, height;
        std::vector<std::string> texts;
        std::vector<int> values;
    };
    const row rows[] = {
        // 60 is listed twice by the driver, and out of order with 85.
        {8, 640, 480, {"Default", "60", "85"}, {0, 60, 85}},
        // A mode without a rate adds nothing to "Default".
        {8, 320, 240, {"Default"}, {0}},
        {16, 1024, 768, {"Default"}, {0}},
        {8, 1600, 1200, {"Default"}, {0}},
    };
    for (const row &r : rows) {
        const auto choices = fullscreen_refresh_choices(modes, 0, r.bitdepth, r.width, r.height);
        EXPECT_EQ(texts(choices), r.texts) << r.width << "x" << r.height << "x" << r.bitdepth;
        EXPECT_EQ(values(choices), r.values) << r.width << "x" << r.height << "x" << r.bitdepth;
    }
}

// The result is a position in the list, not a rate: with {0, 60, 85}, 85 is at 2. A value that is
// absent gives -1, and so does 0 in an empty list.
TEST(FullscreenChoices, SelectionFindsTheValueOrNothing)
{
    const auto rates = fullscreen_refresh_choices(modes, 0, 8, 640, 480);
    EXPECT_EQ(fullscreen_choice_index(rates, 0), 0);
    EXPECT_EQ(fullscreen_choice_index(rates, 85), 2);
    EXPECT_EQ(fullscreen_choice_index(rates, 72), -1);
    EXPECT_EQ(fullscreen_choice_index({}, 0), -1);
}

// Suspending needs both the width below 640 and the height below 480. 640x200 and 320x480 each
// fall short in one direction only and keep the cursor action, while 639x479 is just under both
// limits.
TEST(FullscreenDialog, SmallModesLeaveFullScreenForADialog)
{
    struct row {
        int width, height;
        fullscreen_dialog_action action;
    };
    const row rows[] = {
        {640, 480, fullscreen_dialog_action::cursor},
        {639, 479, fullscreen_dialog_action::suspend},
        {320, 240, fullscreen_dialog_action::suspend},
        {640, 200, fullscreen_dialog_action::cursor},
        {320, 480, fullscreen_dialog_action::cursor},
        {1024, 768, fullscreen_dialog_action::cursor},
    };
    for (const row &r : rows) {
        EXPECT_EQ(fullscreen_dialog_action_for(r.width, r.height), r.action)
            << r.width << "x" << r.height;
    }
}

}  // namespace
