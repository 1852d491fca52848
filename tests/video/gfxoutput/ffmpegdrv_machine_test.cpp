// Media recording of the whole machine on the test KERNAL's boot screen:
// 100 frames into each format, read back with ffprobe and ffmpeg (natively;
// under Wine only the file is checked).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "core/resources.h"
#include "sound/sound.h"
#include "support/screenshot_machine_fixture.h"
#include "video/gfxoutput/ffmpegdrv.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"
#include "video/vicii/vicii.h"

namespace {

// One PAL frame: 312 raster lines of 63 cycles, 19,656 cycles.
constexpr int frame_cycles = 312 * 63;

using stream_info = std::map<std::string, std::string>;

// Returns what the command prints on standard output. The exit status is dropped, so a failed
// command shows only as missing text or a missing file; on Windows, or when no pipe opens, the
// result is empty.
std::string run(const std::string &command)
{
    std::string out;
#ifndef _WIN32
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
#endif
    return out;
}

// The file's streams as ffprobe describes them, the frames counted.
std::vector<stream_info> probe(const std::string &file)
{
    // -count_frames makes ffprobe decode each stream and fill nb_read_frames, which the AVI test
    // compares with the driver's own count.
    const std::string text = run("ffprobe -v error -count_frames -show_streams '" + file + "'");
    std::vector<stream_info> streams;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Each [STREAM] line starts a new map. Text before the first one is ignored, and so are
        // lines without '=', such as the closing [/STREAM].
        if (line == "[STREAM]") {
            streams.emplace_back();
        } else if (!streams.empty() && line.find('=') != std::string::npos) {
            streams.back()[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return streams;
}

// ffprobe and ffmpeg are programs of the native host.
#ifdef _WIN32
constexpr bool can_probe = false;
#else
constexpr bool can_probe = true;
#endif

// Records the running machine through the screenshot interface. A test calls record(), which
// leaves the finished file and frames_written behind, and then inspects the file with probe(). The
// log is read as well, because the driver reports there when it starts and closes the file.
class MediaRecording : public ScreenshotMachineFixture {
protected:
    MediaRecording() : ScreenshotMachineFixture("viciikernal") {}

    void SetUp() override
    {
        ScreenshotMachineFixture::SetUp();
        ASSERT_EQ(graphics_output_register_resources(), 0);
        ASSERT_EQ(resource_set_value("FFMPEGVideoBitrate", 800000), 0);
        ASSERT_EQ(resource_set_value("FFMPEGAudioBitrate", 64000), 0);
        // A machine without a sound card still renders sound.
        ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
        // Missing codec libraries fail the test here with a clear message instead of later in
        // screenshot_take().
        ASSERT_NE(graphics_output_find_driver("FFMPEG"), nullptr) << "codec libraries missing";
    }
    void TearDown() override
    {
        // The program closes the "ffmpegaudio" device at the sound core's
        // next re-initialisation; the machine stops before that.
        sound_close_devices();
        ScreenshotMachineFixture::TearDown();
    }

    // Boots to the screen, records 100 frames and ends the recording.
    void record(const char *format, const std::string &file)
    {
        // A fatal assertion inside boot() only returns from boot(), so the macro is needed to stop
        // here too. The callers wrap record() for the same reason.
        ASSERT_NO_FATAL_FAILURE(boot());
        maincpu_run_for(3 * frame_cycles);
        ASSERT_EQ(screenshot_take(format, file.c_str(), vicii_query_canvas()), 0) << log_text();
        ASSERT_EQ(screenshot_recording_active(), 1);
        maincpu_run_for(100 * frame_cycles);
        // Read while the recording is still running, before the driver is closed.
        frames_written = ffmpegdrv_video_frames();
        screenshot_end_recording();
        ASSERT_GT(read_bytes(file).size(), 0u) << log_text();
    }

    int sound_int(const char *key)
    {
        int value = 0;
        resource_get_value(key, &value);
        return value;
    }

    // A sound-only format: one audio stream of the codec and no video, the
    // file started when the sound device opens.
    void check_sound_only(const char *format, const char *name, const char *codec)
    {
        const std::string file = dir_.file(name);
        ASSERT_NO_FATAL_FAILURE(record(format, file));
        EXPECT_EQ(frames_written, 0);
        const std::string log = log_text();
        // The order of the two messages shows that the file is started within the device's open,
        // before the sound core reports the device as opened.
        const size_t started = log.find("ffmpegdrv: Initialized file successfully\n");
        const size_t opened = log.find("Opened recording device device `ffmpegaudio'");
        ASSERT_NE(started, std::string::npos) << log;
        EXPECT_LT(started, opened) << log;
        if (!can_probe) {
            return;
        }
        const std::vector<stream_info> streams = probe(file);
        ASSERT_EQ(streams.size(), 1u) << log;
        EXPECT_EQ(streams[0].at("codec_type"), "audio");
        EXPECT_EQ(streams[0].at("codec_name"), codec);
        // 100 frames at about 50 a second last 2.0 seconds; the tolerance leaves room for sound
        // that does not fill a last buffer.
        EXPECT_NEAR(std::stod(streams[0].at("duration")), 2.0, 0.25);
    }

    int frames_written = 0;
};

TEST_F(MediaRecording, AviHoldsMpeg4PicturesAndMp3SoundOfTheSameLength)
{
    const std::string file = dir_.file("movie.avi");
    ASSERT_NO_FATAL_FAILURE(record("AVI video (MPEG4/MP3)", file));
    // A few of the 100 frames may be missing, because a frame is skipped while the video is ahead
    // of the sound.
    EXPECT_GE(frames_written, 95) << log_text();
    EXPECT_LE(frames_written, 101);
    EXPECT_NE(log_text().find("ffmpegdrv: Initialized file successfully\n"), std::string::npos);
    EXPECT_NE(log_text().find("ffmpegdrv: Closed successfully\n"), std::string::npos);
    if (!can_probe) {
        return;
    }
    const std::vector<stream_info> streams = probe(file);
    ASSERT_EQ(streams.size(), 2u) << log_text();
    const stream_info *video = nullptr, *audio = nullptr;
    // The conditional picks which pointer is assigned. Both point into streams, which must not
    // change afterwards.
    for (const stream_info &s : streams) {
        (s.at("codec_type") == "video" ? video : audio) = &s;
    }
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->at("codec_name"), "mpeg4");
    EXPECT_EQ(video->at("width"), "384");
    EXPECT_EQ(video->at("height"), "272");
    EXPECT_EQ(video->at("r_frame_rate"), "50/1");
    EXPECT_EQ(std::stoi(video->at("nb_read_frames")), frames_written);
    EXPECT_EQ(audio->at("codec_name"), "mp3");
    EXPECT_EQ(std::stoi(audio->at("sample_rate")), sound_int("SoundSampleRate"));
    EXPECT_EQ(audio->at("channels"), "1");
    // At 50 frames a second 100 frames make 2.0 seconds, and the sound may differ by 0.1, the
    // length of five frames.
    const double video_seconds = frames_written / 50.0;
    EXPECT_NEAR(std::stod(audio->at("duration")), video_seconds, 0.1);

    // A decoded frame: the border and the background keep their colours.
    screenshot_record shot = {};
    ASSERT_EQ(c64_screenshot(&shot, vicii_query_canvas()), 0);
    const palette_entry border = shot.palette->entries[6];
    const palette_entry background = shot.palette->entries[0];
    const std::string raw = dir_.file("frame.rgb");
    // The filter takes the frame numbered 50 from zero, about one second in. Its comma is escaped
    // because a bare one separates filters. Raw rgb24 has 3 bytes a pixel and no header, 384 x 272
    // x 3 = 313,344 bytes in all.
    run("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\,50)' -frames:v 1 -f rawvideo " +
        "-pix_fmt rgb24 '" + raw + "'");
    const std::vector<uint8_t> rgb = read_bytes(raw);
    ASSERT_EQ(rgb.size(), 384u * 272u * 3u);
    // Allows 16 per component, since MPEG-4 is lossy and the colours pass through YUV on the way.
    auto near = [&](int x, int y, const palette_entry &c) {
        const uint8_t *p = rgb.data() + (static_cast<size_t>(y) * 384 + x) * 3;
        return std::abs(p[0] - c.red) <= 16 && std::abs(p[1] - c.green) <= 16 &&
               std::abs(p[2] - c.blue) <= 16;
    };
    EXPECT_TRUE(near(10, 10, border));
    EXPECT_TRUE(near(370, 260, border));
    // Lines 16-287 of the frame, the text window from line 51: a pixel
    // between two glyphs of the last row, column 39's right half.
    const unsigned int first_x = vicii_query_canvas()->viewport.first_x;
    const int x = static_cast<int>(32 + 39 * 8 + 7 - first_x);
    EXPECT_TRUE(near(x, 243 - 16, background));
}

TEST_F(MediaRecording, MpegHoldsMpeg1VideoAndMp2Sound)
{
    const std::string file = dir_.file("movie.mpeg");
    ASSERT_NO_FATAL_FAILURE(record("MPEG video (MPEG1/MP2)", file));
    if (!can_probe) {
        return;
    }
    // Keyed by stream type, so the comparison fails on a missing stream as well as on one of
    // another type.
    std::map<std::string, std::string> codecs;
    for (const stream_info &s : probe(file)) {
        codecs[s.at("codec_type")] = s.at("codec_name");
    }
    EXPECT_EQ(codecs,
              (std::map<std::string, std::string>{{"audio", "mp2"}, {"video", "mpeg1video"}}));
}

TEST_F(MediaRecording, WavHoldsOnePcmStreamStartedAtTheSoundDevicesOpen)
{
    ASSERT_NO_FATAL_FAILURE(check_sound_only("WAV audio", "sound.wav", "pcm_s16le"));
}

TEST_F(MediaRecording, Mp3HoldsOneMp3StreamAndNoVideo)
{
    ASSERT_NO_FATAL_FAILURE(check_sound_only("MP3 audio", "sound.mp3", "mp3"));
}

TEST_F(MediaRecording, AFileInAMissingDirectoryEndsTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(boot());
    maincpu_run_for(3 * frame_cycles);
    const std::string file = dir_.file("missing/movie.avi");
    // Taking the screenshot still succeeds, because the file is opened only once the machine runs
    // on. The failure then appears in the log and the recording ends by itself.
    ASSERT_EQ(screenshot_take("AVI video (MPEG4/MP3)", file.c_str(), vicii_query_canvas()), 0);
    maincpu_run_for(5 * frame_cycles);
    EXPECT_NE(log_text().find("ffmpegdrv: Cannot open " + file + "\n"), std::string::npos)
        << log_text();
    EXPECT_EQ(screenshot_recording_active(), 0);
    EXPECT_NE(log_text().find("ffmpegdrv: Closed successfully\n"), std::string::npos);
}

}  // namespace
