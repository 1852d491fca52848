/*
 * Checks the status bar's part layout, its texts and its temporary message. The layout turns a
 * drive mask and an event mode into right edges, a drive order and an event part, and the drive
 * part lookup reads that result. The texts are built from their arguments alone. The message is
 * shared state that outlives a test, so its tests reset it before and after use.
 */
#include "services/statusmath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util.h"

namespace {

TEST(StatusLayout, PartsPerDriveMaskAndEventMode)
{
    struct row {
        unsigned int mask;
        int event_mode;
        std::vector<int> edges;
        std::vector<int> order;
        int event_part;
    };
    // Edges are worked out from the right. For mask 0x3 with an event, 600 less 80 for the event
    // part is 520, less 70 for one drive part is 450, less 90 is 360. Drives go two to a part, and
    // an odd count is padded with -1.
    const row rows[] = {
        {0x0, 0, {510, 600}, {}, -1},
        {0x1, 0, {440, 530, 600}, {0, -1}, -1},
        {0x3, 0, {440, 530, 600}, {0, 1}, -1},  // units 8 and 9 share one part
        {0x4, 0, {440, 530, 600}, {2, -1}, -1},
        {0x7, 0, {370, 460, 530, 600}, {0, 1, 2, -1}, -1},
        {0xF, 0, {370, 460, 530, 600}, {0, 1, 2, 3}, -1},
        {0xA, 0, {440, 530, 600}, {1, 3}, -1},
        {0x0, 1, {430, 520, 600}, {}, 2},
        {0x3, 2, {360, 450, 520, 600}, {0, 1}, 3},
    };
    for (const row &r : rows) {
        const status_layout l = status_compute_layout(600, r.mask, r.event_mode);
        EXPECT_EQ(l.right_edges, r.edges) << r.mask << " event " << r.event_mode;
        EXPECT_EQ(l.drive_order, r.order) << r.mask;
        EXPECT_EQ(l.event_part, r.event_part) << r.mask << " event " << r.event_mode;
    }
}

TEST(StatusLayout, DrivePartOfEachDrive)
{
    // The order is {0, 2, 3, -1}. Drive parts start at 2, so a drive at position i sits in part 2
    // + i / 2: drive 3 at position 2 is in part 3. A drive outside the mask gives -1.
    const status_layout l = status_compute_layout(600, 0xD, 1);  // units 8, 10, 11
    EXPECT_EQ(status_drive_part(l, 0), 2);
    EXPECT_EQ(status_drive_part(l, 1), -1);
    EXPECT_EQ(status_drive_part(l, 2), 2);
    EXPECT_EQ(status_drive_part(l, 3), 3);
    EXPECT_EQ(l.event_part, 4);
}

TEST(StatusTexts, DriveEventTitleAndAttachTexts)
{
    // The unit number is the drive index plus 8, padded to two characters so that 8 lines up with
    // 11.
    EXPECT_EQ(status_drive_text(0, 35 * 0.5), " 8: 17.5");
    EXPECT_EQ(status_drive_text(3, 1.0), "11: 1.0");
    // Times are seconds shown as minutes and seconds: 125 is 02:05. Only playback shows the total
    // as well.
    EXPECT_EQ(status_event_text(1, 125, 0), "Recording\n02:05");
    EXPECT_EQ(status_event_text(2, 61, 3599), "Playback\n01:01 (59:59)");
    EXPECT_EQ(status_event_text(0, 1, 2), "Unknown");
    EXPECT_EQ(status_title_text("TAVO", 99.5f, 49.4f, 0), "TAVO at 100% speed, 49 fps");
    EXPECT_EQ(status_title_text("TAVO", 812.2f, 50.0f, 1), "TAVO at 812% speed, 50 fps (warp)");
    // Paths in the host's own form.
    const std::string sep(1, path_separator());
    EXPECT_EQ(status_disk_attach_text(1, ("images" + sep + "games" + sep + "disk.d64").c_str()),
              "Attached disk.d64 to device#9");
    EXPECT_EQ(status_disk_attach_text(0, "plain.g64"), "Attached plain.g64 to device#8");
    // An empty name and a null one both mean that the image was detached.
    EXPECT_EQ(status_disk_attach_text(2, ""), "Detached device 10");
    EXPECT_EQ(status_disk_attach_text(3, nullptr), "Detached device 11");
    EXPECT_EQ(status_tape_attach_text(("tapes" + sep + "a.t64").c_str()), "Attached tape a.t64");
    EXPECT_EQ(status_tape_attach_text(nullptr), "Detached tape");
    EXPECT_EQ(status_playback_text("1.2"), "History recorded with TAVO-1.2");
    EXPECT_EQ(status_playback_text(""), "History recorded with unknown release");
    EXPECT_EQ(status_playback_text(nullptr), "History recorded with unknown release");
}

TEST(StatusMessage, GoneAtTheFifthSpeedUpdate)
{
    status_message_reset();
    status_message_set_timed("Attached a.d64 to device#8");
    for (int update = 1; update <= 4; update++) {
        EXPECT_FALSE(status_message_tick()) << update;
        EXPECT_EQ(status_message_text(), "Attached a.d64 to device#8") << update;
    }
    // The tick that clears the text is the one that returns true, so a caller can redraw just
    // then.
    EXPECT_TRUE(status_message_tick());
    EXPECT_EQ(status_message_text(), "");

    // A new message restarts the count.
    status_message_set_timed("one");
    status_message_tick();
    status_message_tick();
    status_message_set_timed("two");
    for (int update = 1; update <= 4; update++) {
        status_message_tick();
    }
    // Six ticks have passed since "one", but only four since "two"; without the restart the text
    // would be gone by now.
    EXPECT_EQ(status_message_text(), "two");
    status_message_tick();
    EXPECT_EQ(status_message_text(), "");
    status_message_reset();
}

TEST(StatusMessage, UntimedMessageStaysWithoutCountdown)
{
    status_message_reset();
    status_message_set("kept");
    // Twenty ticks are well past the five that end a timed message.
    for (int update = 0; update < 20; update++) {
        EXPECT_FALSE(status_message_tick());
    }
    EXPECT_EQ(status_message_text(), "kept");
    status_message_reset();
}

}  // namespace
