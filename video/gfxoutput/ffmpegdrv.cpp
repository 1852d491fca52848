/*
 * Records the emulated screen and sound into a media file through dynamically opened FFmpeg
 * libraries. Saving sets up the container and video stream and selects the sound device; the audio
 * side then adds its stream, and once both sides have reported, the codecs are opened and the
 * header is written. From then on screen frames and filled sample buffers are encoded and
 * interleaved as they arrive, with video frames skipped while sound lags behind. All of this
 * shares one global recording, which closing flushes, finishes and resets.
 */
#include "video/gfxoutput/ffmpegdrv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/codeclib.h"
#include "services/platform.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

// Video timestamps count in units of 1/50 second, so this rate also turns the frame count into
// video_seconds.
constexpr int frames_per_second = 50;
constexpr int group_of_pictures = 12;

struct ffmpegdrv_settings {
    int audio_bitrate;
    int video_bitrate;
};

// One recording at a time; reset with `= {}` when it ends.
struct ffmpegdrv_recording {
    const AVOutputFormat *format;
    // Non-null exactly while a recording is set up; ffmpegdrv_init_audio, ffmpegdrv_close and
    // ffmpegdrv_shutdown test it for that. It owns the streams, whereas the encoders are freed
    // separately.
    AVFormatContext *context;
    AVCodecID video_codec;
    AVCodecID audio_codec;
    AVStream *video_stream;
    AVStream *audio_stream;
    AVCodecContext *video_encoder;
    AVCodecContext *audio_encoder;
    // The two flags mean that a side has had its turn, not that it has a stream: a format without
    // video or sound still sets its flag. init_file must wait for both, since the header has to
    // list every stream.
    bool video_init_done;
    bool audio_init_done;
    // Set once the header is written. Until then no frame may be encoded, and ffmpegdrv_close
    // writes no trailer.
    bool file_init_done;
    // One packet reused for both streams; writing it hands its contents to the muxer and leaves it
    // blank.
    AVPacket *packet;
    // The picture in the encoder's format and, when that is not 24-bit
    // RGB, the RGB picture the screen is copied into first.
    AVFrame *picture;
    AVFrame *rgb_picture;
    SwsContext *scaler;
    // The padded picture size, which may exceed the screen's.
    int width;
    int height;
    // Counts encoded frames only, so skipped ones leave no gap in the timestamps. It is also the
    // next frame's timestamp.
    int64_t video_frames;
    double video_seconds;
    // The sound: 16-bit interleaved samples gathered into whole encoder
    // frames, converted to the encoder's sample format.
    std::vector<int16_t> samples;
    // Handed out by address to the sound side and pointing into samples, so samples must not be
    // resized while a recording runs.
    ffmpegdrv_audio_input audio_input;
    AVFrame *audio_frame;
    SwrContext *resampler;
    int sample_rate;
    int channels;
    // Counted per channel, so one stereo pair adds 1. It is the next audio frame's timestamp in
    // units of 1 / sample_rate.
    int64_t audio_samples;
    double audio_seconds;
};

codeclib_table lib = {};
bool drivers_available = false;
ffmpegdrv_settings settings = {};
ffmpegdrv_recording rec = {};

// A value outside the range is replaced by the default rather than refused: 200000 becomes 64000
// and the call still succeeds.
int set_audio_bitrate(int value, int)
{
    settings.audio_bitrate = value >= 16000 && value <= 128000 ? value : 64000;
    return 0;
}

int set_video_bitrate(int value, int)
{
    settings.video_bitrate = value >= 100000 && value <= 10000000 ? value : 800000;
    return 0;
}

const resource_declaration ffmpegdrv_resources[] = {
    resource_int("FFMPEGAudioBitrate", 64000, &settings.audio_bitrate, set_audio_bitrate),
    resource_int("FFMPEGVideoBitrate", 800000, &settings.video_bitrate, set_video_bitrate),
    RESOURCE_END,
};

const cmdline_option ffmpegdrv_options[] = {
    cmdline_set_arg("-ffmpegaudiobitrate", "FFMPEGAudioBitrate", "<value>",
                    "Set bitrate for audio stream in media file"),
    cmdline_set_arg("-ffmpegvideobitrate", "FFMPEGVideoBitrate", "<value>",
                    "Set bitrate for video stream in media file"),
    CMDLINE_END,
};

void message(const char *text) { log_print_message(LOG_DEFAULT, "%s", text); }

// Some formats do their own input and output; for those no file may be opened or closed here.
// Needs rec.format to be set.
bool writes_file() { return (rec.format->flags & AVFMT_NOFILE) == 0; }

// Writes every packet the encoder has ready; none ready is success.
int write_packets(AVCodecContext *encoder, AVStream *stream)
{
    // One frame sent may yield no packet or several, as encoders hold frames back. Emptying the
    // encoder after every send keeps it ready to accept the next frame.
    for (;;) {
        int result = lib.avcodec_receive_packet(encoder, rec.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return 0;
        }
        if (result < 0) {
            return -1;
        }
        rec.packet->stream_index = stream->index;
        // The muxer may choose its own time base when the header is written, so timestamps are
        // converted here. With a stream at 1/90000, video frame 3 at 1/50 becomes 5400.
        lib.av_packet_rescale_ts(rec.packet, encoder->time_base, stream->time_base);
        if (lib.av_interleaved_write_frame(rec.context, rec.packet) < 0) {
            return -1;
        }
    }
}

// A null frame tells the encoder that no more input follows, which makes it release what it holds;
// drain relies on this.
int encode(AVCodecContext *encoder, AVStream *stream, AVFrame *frame)
{
    if (lib.avcodec_send_frame(encoder, frame) < 0) {
        return -1;
    }
    return write_packets(encoder, stream);
}

// The stream belongs to the context, the returned encoder to the caller. On null the stream
// pointer may still be set, so callers clear theirs, because later code takes a non-null stream to
// mean that an encoder exists.
AVCodecContext *new_stream(AVStream **stream, int id)
{
    *stream = lib.avformat_new_stream(rec.context, nullptr);
    if (*stream == nullptr) {
        return nullptr;
    }
    (*stream)->id = id;
    AVCodecContext *encoder = lib.avcodec_alloc_context3(nullptr);
    // Such containers keep codec headers in the file header rather than in the packets. The
    // encoder must know this before it is opened.
    if (encoder != nullptr && (rec.format->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return encoder;
}

void init_video_stream(const screenshot_record *record)
{
    AVCodecContext *encoder = new_stream(&rec.video_stream, 0);
    if (encoder == nullptr) {
        message("ffmpegdrv: Could not alloc video stream\n");
        rec.video_stream = nullptr;
        return;
    }
    rec.video_encoder = encoder;
    // Both sides are rounded up to a multiple of 16: a 320 by 200 screen is recorded as 320 by
    // 208. ffmpegdrv_copy_screen centres the screen in the result.
    rec.width = static_cast<int>((record->width + 15) & ~15u);
    rec.height = static_cast<int>((record->height + 15) & ~15u);
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    encoder->codec_id = rec.video_codec;
    encoder->bit_rate = settings.video_bitrate;
    encoder->width = rec.width;
    encoder->height = rec.height;
    encoder->time_base = AVRational{1, frames_per_second};
    encoder->framerate = AVRational{frames_per_second, 1};
    encoder->gop_size = group_of_pictures;
    rec.video_stream->time_base = encoder->time_base;
    rec.video_seconds = 0.0;
}

// Uses the padded size, so init_video_stream must have run. The caller owns the frame.
AVFrame *new_picture(AVPixelFormat format)
{
    AVFrame *picture = lib.av_frame_alloc();
    if (picture == nullptr) {
        return nullptr;
    }
    picture->format = format;
    picture->width = rec.width;
    picture->height = rec.height;
    if (lib.av_frame_get_buffer(picture, 0) < 0) {
        lib.av_frame_free(&picture);
        return nullptr;
    }
    return picture;
}

int open_video_codec()
{
    AVCodecContext *encoder = rec.video_encoder;
    const AVCodec *codec = lib.avcodec_find_encoder(encoder->codec_id);
    if (codec == nullptr) {
        message("ffmpegdrv: video codec not found");
        return -1;
    }
    // Takes the first format the encoder lists. This decides whether an RGB picture and a scaler
    // are needed below.
    encoder->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    if (lib.avcodec_open2(encoder, codec, nullptr) < 0) {
        message("ffmpegdrv: could not open video codec");
        return -1;
    }
    rec.picture = new_picture(encoder->pix_fmt);
    if (rec.picture == nullptr) {
        message("ffmpegdrv: could not allocate picture");
        return -1;
    }
    // The picture that ffmpegdrv_copy_screen will paint. That function leaves the margin around
    // the screen alone, so it has to be cleared here before the first frame.
    AVFrame *rgb = rec.picture;
    if (encoder->pix_fmt != AV_PIX_FMT_RGB24) {
        rec.rgb_picture = new_picture(AV_PIX_FMT_RGB24);
        if (rec.rgb_picture != nullptr) {
            // Same size on both sides: the scaler only converts the pixel format.
            rec.scaler =
                lib.sws_getContext(rec.width, rec.height, AV_PIX_FMT_RGB24, rec.width, rec.height,
                                   encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        }
        if (rec.rgb_picture == nullptr || rec.scaler == nullptr) {
            message("ffmpegdrv: could not allocate temporary picture");
            return -1;
        }
        rgb = rec.rgb_picture;
    }
    // Black around the screen when it is smaller than the padded picture.
    std::memset(rgb->data[0], 0, static_cast<size_t>(rgb->linesize[0]) * rec.height);
    return 0;
}

// Opens the encoder, then sizes the sample buffer to what one encoder frame takes. Publishing the
// buffer in audio_input comes last, so until everything has succeeded the sound side sees a
// capacity of 0.
int open_audio_codec()
{
    AVCodecContext *encoder = rec.audio_encoder;
    const AVCodec *codec = lib.avcodec_find_encoder(encoder->codec_id);
    if (codec == nullptr) {
        message("ffmpegdrv: audio codec not found");
        return -1;
    }
    encoder->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (lib.avcodec_open2(encoder, codec, nullptr) < 0) {
        message("ffmpegdrv: could not open audio codec");
        return -1;
    }
    int capacity;
    // Encoders with a fixed frame size need exactly that many samples per channel: 1152 in stereo
    // gives a capacity of 2304. A size of 0 or 1 means that the codec sets no useful size, as with
    // PCM, and a fixed buffer is used.
    if (encoder->frame_size >= 2) {
        capacity = encoder->frame_size * rec.channels;
    } else {
        const AVCodecID id = encoder->codec_id;
        const bool pcm16 = id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_S16BE ||
                           id == AV_CODEC_ID_PCM_U16LE || id == AV_CODEC_ID_PCM_U16BE;
        capacity = pcm16 ? 5000 : 10000;
    }
    // From samples to samples per channel: a capacity of 5000 in stereo is 2500. Multiplying back
    // below keeps the buffer a whole number of channel groups.
    const int frames = capacity / rec.channels;
    rec.audio_frame = lib.av_frame_alloc();
    if (rec.audio_frame != nullptr) {
        rec.audio_frame->format = encoder->sample_fmt;
        rec.audio_frame->nb_samples = frames;
        rec.audio_frame->sample_rate = rec.sample_rate;
        lib.av_channel_layout_default(&rec.audio_frame->ch_layout, rec.channels);
    }
    // Rate and channel layout are equal on both sides, so the resampler only changes the sample
    // format and gives as many samples as it takes. It has to be initialised before its first
    // conversion.
    if (rec.audio_frame == nullptr || lib.av_frame_get_buffer(rec.audio_frame, 0) < 0 ||
        lib.swr_alloc_set_opts2(&rec.resampler, &encoder->ch_layout, encoder->sample_fmt,
                                rec.sample_rate, &encoder->ch_layout, AV_SAMPLE_FMT_S16,
                                rec.sample_rate, 0, nullptr) < 0 ||
        lib.swr_init(rec.resampler) < 0) {
        message("ffmpegdrv: could not open audio codec");
        return -1;
    }
    rec.samples.assign(static_cast<size_t>(frames) * rec.channels, 0);
    rec.audio_input.samples = rec.samples.data();
    rec.audio_input.capacity = static_cast<int>(rec.samples.size());
    rec.audio_input.filled = 0;
    return 0;
}

// Ends the recording after a failure while starting the file.
int fail_file()
{
    // This may already close the recording through the driver. The second close is then harmless,
    // as it returns at once when the context is null.
    screenshot_end_recording();
    // Also when the front end did not start this recording.
    ffmpegdrv_close(nullptr);
    return -1;
}

int copy_parameters(AVStream *stream, AVCodecContext *encoder)
{
    if (lib.avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
        message("ffmpegdrv: Invalid output format parameters");
        return -1;
    }
    return 0;
}

// The order matters: opening an encoder settles its final parameters, these are copied into the
// streams, and the header is written from the streams. Any failure ends the whole recording, so
// after -1 the contents of rec are gone.
int init_file()
{
    if (rec.video_stream != nullptr && open_video_codec() < 0) {
        ui_error_box("ffmpegdrv: Cannot open video stream");
        return fail_file();
    }
    if (rec.audio_stream != nullptr && open_audio_codec() < 0) {
        ui_error_box("ffmpegdrv: Cannot open audio stream");
        return fail_file();
    }
    // A stream left null by its setup is passed over, so the file can hold video only or sound
    // only.
    if ((rec.video_stream != nullptr && copy_parameters(rec.video_stream, rec.video_encoder) < 0) ||
        (rec.audio_stream != nullptr && copy_parameters(rec.audio_stream, rec.audio_encoder) < 0)) {
        return fail_file();
    }
    lib.av_dump_format(rec.context, 0, rec.context->url, 1);
    if (writes_file() && lib.avio_open(&rec.context->pb, rec.context->url, AVIO_FLAG_WRITE) < 0) {
        ui_error_box("ffmpegdrv: Cannot open %s", rec.context->url);
        return fail_file();
    }
    if (lib.avformat_write_header(rec.context, nullptr) < 0) {
        return fail_file();
    }
    message("ffmpegdrv: Initialized file successfully");
    // Set last, because it lets ffmpegdrv_record and ffmpegdrv_encode_audio start sending frames.
    rec.file_init_done = true;
    return 0;
}

// Sends the frames the encoders still hold.
void drain(AVCodecContext *encoder, AVStream *stream)
{
    if (encoder != nullptr && stream != nullptr && encoder->codec != nullptr) {
        encode(encoder, stream, nullptr);
    }
}

// Pictures arrive whole through ffmpegdrv_record, so the line-by-line entry has nothing to do.
int write_line(screenshot_record *) { return 0; }

// The entries share their functions. What is really written depends on the file name, from which
// ffmpegdrv_save guesses the format.
graphics_output_driver media_drivers[] = {
    {"FFMPEG", "AVI video (MPEG4/MP3)", "avi", nullptr, ffmpegdrv_close, write_line, ffmpegdrv_save,
     ffmpegdrv_record},
    {"FFMPEG", "MPEG video (MPEG1/MP2)", "mpeg", nullptr, ffmpegdrv_close, write_line,
     ffmpegdrv_save, ffmpegdrv_record},
    {"FFMPEG", "MP3 audio", "mp3", nullptr, ffmpegdrv_close, write_line, ffmpegdrv_save,
     ffmpegdrv_record},
    {"FFMPEG", "WAV audio", "wav", nullptr, ffmpegdrv_close, write_line, ffmpegdrv_save,
     ffmpegdrv_record},
};

}  // namespace

void ffmpegdrv_init()
{
    // Without the libraries no driver is registered, so the media formats are simply not offered.
    if (codeclib_open(&lib) < 0) {
        return;
    }
    drivers_available = true;
    for (graphics_output_driver &driver : media_drivers) {
        graphics_output_add_driver(&driver);
    }
}

void ffmpegdrv_shutdown()
{
    // The libraries must outlive the recording's last call into them.
    if (drivers_available && rec.context != nullptr) {
        ffmpegdrv_close(nullptr);
    }
    codeclib_close(&lib);
    drivers_available = false;
}

int ffmpegdrv_register_resources() { return resource_register_table(ffmpegdrv_resources); }

int ffmpegdrv_register_options() { return cmdline_register_table(ffmpegdrv_options); }

// Starts a recording rather than saving one picture. The header is not written here but later,
// when the sound side has reported too.
int ffmpegdrv_save(screenshot_record *record, const char *file_name)
{
    rec.video_stream = nullptr;
    rec.audio_stream = nullptr;
    rec.video_init_done = false;
    rec.audio_init_done = false;
    rec.file_init_done = false;

    rec.format = lib.av_guess_format(nullptr, file_name, nullptr);
    // A file name with an unknown extension falls back to MPEG.
    if (rec.format == nullptr) {
        rec.format = lib.av_guess_format("mpeg", nullptr, nullptr);
    }
    if (rec.format == nullptr) {
        message("ffmpegdrv: Cannot find suitable output format");
        return -1;
    }
    rec.video_codec = rec.format->video_codec;
    // The MP3 muxer's video codec is for cover pictures: it records sound only.
    if (rec.video_codec == AV_CODEC_ID_PNG) {
        rec.video_codec = AV_CODEC_ID_NONE;
    }
    rec.audio_codec = rec.format->audio_codec;
    // MPEG-4 video with MP3 sound rather than MP2 where an MP3 encoder exists.
    if (rec.video_codec == AV_CODEC_ID_MPEG4 && rec.audio_codec == AV_CODEC_ID_MP2 &&
        lib.avcodec_find_encoder(AV_CODEC_ID_MP3) != nullptr) {
        rec.audio_codec = AV_CODEC_ID_MP3;
    }

    rec.context = lib.avformat_alloc_context();
    if (rec.context == nullptr) {
        message("ffmpegdrv: Cannot allocate format context");
        return -1;
    }
    rec.context->oformat = rec.format;
    rec.context->url = lib.av_strdup(file_name);
    rec.packet = lib.av_packet_alloc();
    if (rec.context->url == nullptr || rec.packet == nullptr) {
        message("ffmpegdrv: Cannot allocate format context");
        // From here on the context exists, so failures go through ffmpegdrv_close, which copes
        // with a half-built recording.
        ffmpegdrv_close(nullptr);
        return -1;
    }

    rec.video_init_done = true;
    if (rec.video_codec != AV_CODEC_ID_NONE) {
        init_video_stream(record);
    }
    if (rec.audio_init_done && init_file() < 0) {
        return -1;
    }

    // Selecting the device brings in the sound side, which calls ffmpegdrv_init_audio. That needs
    // the context and the finished video setup, so these settings come last.
    resource_set_value("SoundRecordDeviceName", "ffmpegaudio");
    resource_set_value("Sound", 1);
    return 0;
}

// With no recording, or a format without sound, the caller's input pointer is left untouched. In
// the second case audio_init_done is still set, and the file is then started by the first
// ffmpegdrv_record call.
void ffmpegdrv_init_audio(int sample_rate, int channels, ffmpegdrv_audio_input **input)
{
    if (rec.context == nullptr) {
        return;
    }
    rec.audio_init_done = true;
    if (rec.audio_codec == AV_CODEC_ID_NONE) {
        return;
    }
    // The input is handed over before the stream is made. If that fails, the caller holds an input
    // of capacity 0 and no null samples are ever filled.
    rec.audio_input = {};
    *input = &rec.audio_input;

    AVCodecContext *encoder = new_stream(&rec.audio_stream, 1);
    if (encoder == nullptr) {
        message("ffmpegdrv: Could not alloc audio stream\n");
        rec.audio_stream = nullptr;
        return;
    }
    rec.audio_encoder = encoder;
    rec.sample_rate = sample_rate;
    rec.channels = channels;
    encoder->codec_type = AVMEDIA_TYPE_AUDIO;
    encoder->codec_id = rec.audio_codec;
    encoder->bit_rate = settings.audio_bitrate;
    encoder->sample_rate = sample_rate;
    lib.av_channel_layout_default(&encoder->ch_layout, channels);
    // One tick per sample, so timestamps are plain sample counts.
    encoder->time_base = AVRational{1, sample_rate};
    rec.audio_stream->time_base = encoder->time_base;
    rec.audio_seconds = 0.0;

    // Normally true, as ffmpegdrv_save does the video part first; this call then opens the codecs
    // and writes the header.
    if (rec.video_init_done) {
        init_file();
    }
}

// Expects samples gathered in the input since the last call. 2304 filled in stereo become 1152 per
// channel and move the timestamp on by 1152.
void ffmpegdrv_encode_audio(ffmpegdrv_audio_input *input)
{
    if (rec.file_init_done && rec.audio_frame != nullptr) {
        AVFrame *frame = rec.audio_frame;
        const uint8_t *in = reinterpret_cast<const uint8_t *>(input->samples);
        const int frames = input->filled / rec.channels;
        // The encoder may still refer to the previous frame's data; this gives the frame a buffer
        // of its own before it is overwritten.
        int result = lib.av_frame_make_writable(frame);
        if (result >= 0) {
            result = lib.swr_convert(rec.resampler, frame->data, frames, &in, frames);
        }
        if (result >= 0) {
            frame->pts = rec.audio_samples;
            rec.audio_samples += frames;
            result = encode(rec.audio_encoder, rec.audio_stream, frame);
        }
        if (result < 0) {
            message("ffmpegdrv_encode_audio: Error while writing audio frame");
        }
        // The clock that ffmpegdrv_record compares with the video's: 44100 samples at 44100 Hz
        // make 1.0 second.
        rec.audio_seconds = static_cast<double>(rec.audio_samples) / rec.sample_rate;
    }
    // Emptied in every case, so sound that arrives before the file is ready, or that fails to
    // encode, is dropped and the buffer can fill again.
    input->filled = 0;
}

void ffmpegdrv_copy_screen(const screenshot_record *record, uint8_t *rgb, int line_size,
                           int padded_width, int padded_height)
{
    // A screen larger than the picture, for instance after a mode change, is cut at the right and
    // bottom instead of overrunning the buffer.
    const unsigned int width = std::min(record->width, static_cast<unsigned int>(padded_width));
    const unsigned int height = std::min(record->height, static_cast<unsigned int>(padded_height));
    // Centres the screen: 200 lines in 208 leave 4 above and 4 below. When the screen was cut,
    // both offsets are 0.
    const unsigned int left = (padded_width - width) / 2;
    const unsigned int top = (padded_height - height) / 2;
    const color_palette *palette = record->palette;
    for (unsigned int y = 0; y < height; y++) {
        const uint8_t *src =
            record->draw_buffer +
            static_cast<size_t>(record->y_offset + y) * record->draw_buffer_line_size +
            record->x_offset;
        uint8_t *out = rgb + static_cast<size_t>(top + y) * line_size + left * 3;
        for (unsigned int x = 0; x < width; x++, out += 3) {
            const uint8_t index = src[x];
            // Indexes beyond the palette, or no palette at all, give black.
            if (palette != nullptr && index < palette->num_entries) {
                out[0] = palette->entries[index].red;
                out[1] = palette->entries[index].green;
                out[2] = palette->entries[index].blue;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
        }
    }
}

bool ffmpegdrv_video_ahead(bool audio_stream, double audio_seconds, double video_seconds)
{
    // Equal times do not count as ahead, so the very first frame, at 0.0 against 0.0, is encoded.
    // Without sound there is nothing to wait for.
    return audio_stream && audio_seconds < video_seconds;
}

// Frames encoded in the current recording; back to 0 once it is closed.
int ffmpegdrv_video_frames() { return static_cast<int>(rec.video_frames); }

// Called once per screen frame. It returns 0 both for an encoded frame and for one passed over,
// and -1 only on failure.
int ffmpegdrv_record(screenshot_record *record)
{
    // Catches the case where ffmpegdrv_init_audio returned without starting the file, as it does
    // for a format without sound.
    if (rec.video_init_done && rec.audio_init_done && !rec.file_init_done && init_file() < 0) {
        return -1;
    }
    if (rec.video_stream == nullptr || !rec.file_init_done) {
        return 0;
    }
    // Keeps picture and sound together by dropping frames: with 50 frames encoded (1.0 second) and
    // 0.98 seconds of sound, this frame is skipped and not counted.
    if (ffmpegdrv_video_ahead(rec.audio_stream != nullptr, rec.audio_seconds, rec.video_seconds)) {
        return 0;
    }
    // Encoders keep references to earlier frames, so the picture must not be overwritten while it
    // is shared.
    int result = lib.av_frame_make_writable(rec.picture);
    if (result >= 0) {
        AVFrame *rgb = rec.rgb_picture != nullptr ? rec.rgb_picture : rec.picture;
        ffmpegdrv_copy_screen(record, rgb->data[0], rgb->linesize[0], rec.width, rec.height);
        if (rec.rgb_picture != nullptr) {
            lib.sws_scale(rec.scaler, rec.rgb_picture->data, rec.rgb_picture->linesize, 0,
                          rec.height, rec.picture->data, rec.picture->linesize);
        }
        rec.picture->pts = rec.video_frames;
        result = encode(rec.video_encoder, rec.video_stream, rec.picture);
    }
    if (result < 0) {
        message("Error while writing video frame");
        return -1;
    }
    rec.video_frames++;
    rec.video_seconds = static_cast<double>(rec.video_frames) / frames_per_second;
    return 0;
}

// Also serves recordings that failed halfway: the free functions accept null pointers, and
// flushing and the trailer depend on file_init_done. Calling it again does nothing.
int ffmpegdrv_close(screenshot_record *)
{
    if (rec.context == nullptr) {
        return 0;
    }
    // Flushing needs open encoders and a file that still takes packets, so it precedes both the
    // freeing and the trailer.
    if (rec.file_init_done) {
        drain(rec.video_encoder, rec.video_stream);
        drain(rec.audio_encoder, rec.audio_stream);
    }
    lib.avcodec_free_context(&rec.video_encoder);
    lib.av_frame_free(&rec.picture);
    lib.av_frame_free(&rec.rgb_picture);
    lib.sws_freeContext(rec.scaler);
    lib.avcodec_free_context(&rec.audio_encoder);
    lib.av_frame_free(&rec.audio_frame);
    lib.swr_free(&rec.resampler);
    if (rec.file_init_done) {
        lib.av_write_trailer(rec.context);
        if (writes_file()) {
            lib.avio_closep(&rec.context->pb);
        }
    }
    lib.av_packet_free(&rec.packet);
    // Frees the streams with it, so it follows everything that uses them. rec.context itself stays
    // non-null until rec is reset below.
    lib.avformat_free_context(rec.context);
    message("ffmpegdrv: Closed successfully");
    // If the sound side still delivers samples during this call, their buffer exists, as rec is
    // cleared only afterwards. ffmpegdrv_encode_audio then finds audio_frame null and merely
    // empties the input.
    resource_set_value("SoundRecordDeviceName", "");
    // "ffmpegaudio" keeps pointing at the audio input until the sound core
    // closes it: emptied to capacity 0, its samples are dropped rather than
    // written into freed memory.
    rec = {};
    return 0;
}
