// The media drivers' keys, their absence without the codec libraries, the
// centred copy of the screen into the padded picture and the rule that keeps
// the video from running ahead of the sound.

#include "video/gfxoutput/ffmpegdrv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "sound/ffmpegaudio.h"
#include "sound/sound.h"
#include "support/scratch_files.h"
#include "support/standin_libraries.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

// Registers the graphics output keys in a fresh registry, with the log captured in a scratch file.
// The drivers are not set up here: the tests that need them call graphics_output_setup()
// themselves, so that one of them can hide the codec libraries first.
class MediaDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Capture starts before the other steps can log, and TearDown drops it last, so messages
        // from the whole test are kept.
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        main_set_console_mode(1);
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(graphics_output_register_resources(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        graphics_output_open_log();
    }
    void TearDown() override
    {
        graphics_output_teardown();
        resource_free_registry();
        main_set_console_mode(0);
        log_.reset();
    }

    // Declared before log_, so that the capture, destroyed first, does not outlive the directory
    // its file is in.
    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
};

TEST_F(MediaDriver, BitratesOutsideTheirRangesAreStoredAsTheFactoryValues)
{
    // A rejected value is replaced by the factory value, not by the nearest limit: 50,000 gives
    // 800,000 and not 100,000. The set call still returns 0. Both ends of the ranges are accepted,
    // 100,000 to 10,000,000 for video and 16,000 to 128,000 for audio.
    struct Case {
        const char *key;
        int set, stored;
    } cases[] = {
        {"FFMPEGVideoBitrate", 50000, 800000},      {"FFMPEGVideoBitrate", 10000001, 800000},
        {"FFMPEGVideoBitrate", 5000000, 5000000},   {"FFMPEGVideoBitrate", 100000, 100000},
        {"FFMPEGVideoBitrate", 10000000, 10000000}, {"FFMPEGAudioBitrate", 15999, 64000},
        {"FFMPEGAudioBitrate", 128001, 64000},      {"FFMPEGAudioBitrate", 16000, 16000},
        {"FFMPEGAudioBitrate", 128000, 128000},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(resource_set_value(c.key, c.set), 0) << c.key;
        int value = 0;
        ASSERT_EQ(resource_get_value(c.key, &value), 0);
        EXPECT_EQ(value, c.stored) << c.key << " " << c.set;
    }
    int video = 0, audio = 0;
    ASSERT_EQ(resource_get_factory_value("FFMPEGVideoBitrate", &video), 0);
    ASSERT_EQ(resource_get_factory_value("FFMPEGAudioBitrate", &audio), 0);
    EXPECT_EQ(video, 800000);
    EXPECT_EQ(audio, 64000);
}

TEST_F(MediaDriver, TheFourFormatsFollowTheScreenshotFormatsInOrder)
{
    graphics_output_setup();
    std::vector<std::string> names;
    // The calls take no position argument: the driver list keeps it, so only one walk can run at a
    // time.
    for (graphics_output_driver *d = graphics_output_first_driver(); d != nullptr;
         d = graphics_output_next_driver()) {
        names.push_back(std::string(d->name) + "/" + d->displayname + "/" + d->default_extension);
    }
    const std::vector<std::string> expected = {
        "BMP/BMP screenshot/bmp",
        "PNG/PNG screenshot/png",
        "FFMPEG/AVI video (MPEG4/MP3)/avi",
        "FFMPEG/MPEG video (MPEG1/MP2)/mpeg",
        "FFMPEG/MP3 audio/mp3",
        "FFMPEG/WAV audio/wav",
    };
    EXPECT_EQ(names, expected) << log_->text();
    EXPECT_EQ(graphics_output_find_driver("FFMPEG"),
              graphics_output_find_driver("AVI video (MPEG4/MP3)"))
        << "the name alone picks the first";
}

TEST_F(MediaDriver, WithoutTheCodecLibrariesOnlyTheScreenshotFormatsExist)
{
    // Has to be in place before the setup below, which is when the codec libraries are loaded.
    StandinLibraries nothing{dir_};
    graphics_output_setup();
    EXPECT_EQ(graphics_output_count_drivers(), 2);
    EXPECT_EQ(graphics_output_find_driver("FFMPEG"), nullptr);
    EXPECT_EQ(graphics_output_find_driver("WAV audio"), nullptr);
    const std::string log = log_->text();
#ifdef _WIN32
    EXPECT_NE(log.find("LoadLibrary avcodec-"), std::string::npos) << log;
#else
    EXPECT_NE(log.find("LoadLibrary libavcodec.so."), std::string::npos) << log;
#endif

    // BMP and PNG still save.
    std::vector<uint8_t> pixels(8 * 4, 1);
    color_palette *palette = palette_allocate(2, nullptr);
    palette->entries[1] = {nullptr, 255, 255, 255, 0};
    screenshot_setup();
    // The records below are filled in by hand, so the hook only checks that a draw buffer is
    // present.
    screenshot_set_machine_hook([](screenshot_record *record, video_canvas *) {
        return record->draw_buffer != nullptr ? 0 : -1;
    });
    for (const char *format : {"BMP", "PNG"}) {
        screenshot_record record = {};
        record.palette = palette;
        record.draw_buffer = pixels.data();
        record.draw_buffer_line_size = 8;
        record.width = record.max_width = 8;
        record.height = 4;
        record.first_displayed_line = 0;
        record.last_displayed_line = 3;
        record.size_width = record.size_height = 1;
        graphics_output_driver *driver = graphics_output_find_driver(format);
        ASSERT_NE(driver, nullptr) << format;
        record.convert_line = screenshot_convert_line;
        // The extension is accepted in capitals: the file is found under exactly this name.
        const std::string file = dir_.file(std::string("shot.") + format);
        EXPECT_EQ(driver->save(&record, file.c_str()), 0) << format;
        EXPECT_GT(read_bytes(file).size(), 0u) << format;
    }
    screenshot_set_machine_hook(nullptr);
    palette_dispose(palette);
}

// Little-endian 32-bit read. The top byte is cast first, because shifting a promoted int by 24
// could reach the sign bit. The caller makes sure that at + 3 is inside the vector.
uint32_t le32_at(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(MediaDriver, TheSoundDeviceFillsWholeBuffersAndWritesNothingAfterTheRecordingEnds)
{
    graphics_output_setup();
    ASSERT_NE(graphics_output_find_driver("WAV audio"), nullptr) << log_->text();
    const std::string file = dir_.file("sound.wav");
    screenshot_record record = {};
    ASSERT_EQ(ffmpegdrv_save(&record, file.c_str()), 0) << log_->text();
    int speed = 22050, fragment_size = 512, fragments = 4, channels = 1;
    ASSERT_EQ(sound_ffmpegaudio_device.open(nullptr, &speed, &fragment_size, &fragments, &channels),
              0);
    EXPECT_NE(log_->text().find("ffmpegdrv: Initialized file successfully\n"), std::string::npos)
        << "a sound-only file starts at the device's open";

    // 16-bit PCM is gathered 5,000 samples at a time: of 12,000, two whole
    // buffers reach the file.
    std::vector<int16_t> ramp(12000);
    // The values run from -30000 to 29995 in steps of 5, so no two samples are equal and a lost,
    // doubled or shifted one shows up in the comparison.
    for (size_t i = 0; i < ramp.size(); i++) {
        ramp[i] = static_cast<int16_t>(i * 5 - 30000);
    }
    // Blocks of 1,500 do not divide 5,000: the fourth covers samples 4,500 to 5,999 and has to be
    // split between two buffers.
    for (size_t at = 0; at < ramp.size(); at += 1500) {
        EXPECT_EQ(sound_ffmpegaudio_device.write(ramp.data() + at, 1500), 0);
    }
    // Closing leaves the last 2,000 of the 12,000 samples unwritten, as they do not fill a buffer.
    ffmpegdrv_close(nullptr);
    // The device stays open until the sound core closes it: what it gets
    // meanwhile is dropped.
    EXPECT_EQ(sound_ffmpegaudio_device.write(ramp.data(), static_cast<int>(ramp.size())), 0);
    sound_ffmpegaudio_device.close();

    const std::vector<uint8_t> wav = read_bytes(file);
    ASSERT_GE(wav.size(), 44u);
    // Chunks start after the 12 bytes of RIFF, size and WAVE. Each has a 4-byte name and a 4-byte
    // length, so the search moves on by 8 + length.
    size_t data = 12;
    while (data + 8 <= wav.size() &&
           std::string(wav.begin() + data, wav.begin() + data + 4) != "data") {
        data += 8 + le32_at(wav, data + 4);
    }
    ASSERT_LE(data + 8, wav.size());
    // Two buffers of 5,000 samples at 2 bytes each are 20,000 bytes, and nothing may follow the
    // data chunk.
    ASSERT_EQ(le32_at(wav, data + 4), 20000u);
    ASSERT_EQ(wav.size(), data + 8 + 20000);
    for (size_t i = 0; i < 10000; i++) {
        const int16_t got =
            static_cast<int16_t>(wav[data + 8 + 2 * i] | wav[data + 9 + 2 * i] << 8);
        if (got != ramp[i]) {
            FAIL() << "sample " << i << ": " << got;
        }
    }
}

TEST(MediaPicture, AScreenSmallerThanThePaddedPictureIsCentredOnBlack)
{
    // A 380 x 270 screen of palette index (x + y) % 4 at column 8, line 3
    // of a wider draw buffer; the picture is 384 x 272.
    constexpr unsigned int width = 380, height = 270, pitch = 400;
    constexpr int padded_width = 384, padded_height = 272;
    // 9 is outside the four-entry palette and marks everything around the screen area, which must
    // not be copied.
    std::vector<uint8_t> buffer(pitch * (height + 6), 9);
    for (unsigned int y = 0; y < height; y++) {
        for (unsigned int x = 0; x < width; x++) {
            buffer[(y + 3) * pitch + x + 8] = static_cast<uint8_t>((x + y) % 4);
        }
    }
    color_palette *palette = palette_allocate(4, nullptr);
    for (unsigned int i = 0; i < 4; i++) {
        palette->entries[i] = {nullptr, static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i),
                               static_cast<uint8_t>(30 + i), 0};
    }
    screenshot_record record = {};
    record.palette = palette;
    record.draw_buffer = buffer.data();
    record.draw_buffer_line_size = pitch;
    record.width = width;
    record.height = height;
    record.x_offset = 8;
    record.y_offset = 3;

    // 16 bytes more than 384 x 3 = 1,152, so a copy that ignored line_size would drift further
    // with each line.
    const int line_size = padded_width * 3 + 16;
    std::vector<uint8_t> picture(static_cast<size_t>(line_size) * padded_height, 0);
    ffmpegdrv_copy_screen(&record, picture.data(), line_size, padded_width, padded_height);
    palette_dispose(palette);

    auto pixel = [&](int x, int y) {
        const uint8_t *p = picture.data() + static_cast<size_t>(y) * line_size + x * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> black = {0, 0, 0};
    int wrong = 0;
    for (int y = 0; y < padded_height; y++) {
        for (int x = 0; x < padded_width; x++) {
            // The spare columns and lines are split evenly: (384 - 380) / 2 = 2 on the left and
            // (272 - 270) / 2 = 1 above.
            const bool screen = x >= 2 && x < 382 && y >= 1 && y < 271;
            std::vector<int> expected = black;
            if (screen) {
                // Picture pixel (5, 1) is screen pixel (3, 0), index 3, and must be 13, 23, 33.
                const int i = (x - 2 + y - 1) % 4;
                expected = {10 + i, 20 + i, 30 + i};
            }
            // Each wrong pixel is counted, but only the first five are reported.
            if (pixel(x, y) != expected && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(MediaSync, AFrameWaitsOnlyWhileTheSoundIsBehind)
{
    // A frame is skipped only if there is an audio stream and the video time is later than the
    // audio time. With sound at 0.10 and video at 0.12 it waits; at equal times it does not.
    // Without an audio stream even a video time of 100 seconds holds nothing back.
    struct Case {
        bool audio_stream;
        double audio, video;
        bool skipped;
    } cases[] = {
        {true, 0.0, 0.0, false},   {true, 0.10, 0.12, true},  {true, 0.12, 0.12, false},
        {true, 0.50, 0.12, false}, {false, 0.0, 0.12, false}, {false, 0.0, 100.0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ffmpegdrv_video_ahead(c.audio_stream, c.audio, c.video), c.skipped)
            << c.audio_stream << " " << c.audio << " " << c.video;
    }
}

}  // namespace
