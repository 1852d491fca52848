// The codec libraries media recording encodes with, loaded at run time and
// never linked: avcodec, avformat, avutil, swscale and swresample, in that
// order, by the file names of the headers' major versions. The table holds
// the entry points the recorder calls, grouped by library; each slot has the
// type of the header's declaration.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define CODECLIB_AVCODEC_ENTRIES(X)                                                                \
    X(avcodec_find_encoder)                                                                        \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_open2)                                                                               \
    X(avcodec_free_context)                                                                        \
    X(avcodec_parameters_from_context)                                                             \
    X(avcodec_send_frame)                                                                          \
    X(avcodec_receive_packet)                                                                      \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_rescale_ts)

#define CODECLIB_AVFORMAT_ENTRIES(X)                                                               \
    X(av_guess_format)                                                                             \
    X(avformat_alloc_context)                                                                      \
    X(avformat_new_stream)                                                                         \
    X(av_dump_format)                                                                              \
    X(avio_open)                                                                                   \
    X(avio_closep)                                                                                 \
    X(avformat_write_header)                                                                       \
    X(av_interleaved_write_frame)                                                                  \
    X(av_write_trailer)                                                                            \
    X(avformat_free_context)

#define CODECLIB_AVUTIL_ENTRIES(X)                                                                 \
    X(av_frame_alloc)                                                                              \
    X(av_frame_free)                                                                               \
    X(av_frame_get_buffer)                                                                         \
    X(av_frame_make_writable)                                                                      \
    X(av_strdup)                                                                                   \
    X(av_channel_layout_default)

#define CODECLIB_SWSCALE_ENTRIES(X)                                                                \
    X(sws_getContext)                                                                              \
    X(sws_scale)                                                                                   \
    X(sws_freeContext)

#define CODECLIB_SWRESAMPLE_ENTRIES(X)                                                             \
    X(swr_alloc_set_opts2)                                                                         \
    X(swr_init)                                                                                    \
    X(swr_convert)                                                                                 \
    X(swr_free)

#define CODECLIB_SLOT(name) decltype(&::name) name;

struct codeclib_table {
    CODECLIB_AVCODEC_ENTRIES(CODECLIB_SLOT)
    CODECLIB_AVFORMAT_ENTRIES(CODECLIB_SLOT)
    CODECLIB_AVUTIL_ENTRIES(CODECLIB_SLOT)
    CODECLIB_SWSCALE_ENTRIES(CODECLIB_SLOT)
    CODECLIB_SWRESAMPLE_ENTRIES(CODECLIB_SLOT)
};

#undef CODECLIB_SLOT

enum codeclib_library {
    CODECLIB_AVCODEC,
    CODECLIB_AVFORMAT,
    CODECLIB_AVUTIL,
    CODECLIB_SWSCALE,
    CODECLIB_SWRESAMPLE,
    CODECLIB_LIBRARIES
};

// The file the host loads for that library.
const char *codeclib_library_name(codeclib_library library);

// Loads each library not loaded yet and looks its entry points up in order.
// A library that does not load: "LoadLibrary <file> failed!" and -1, the
// libraries loaded before it keeping their slots. An entry point missing:
// "GetProcAddress <name> failed!", every library unloaded, the table
// cleared, -1. 0 when all are there (at once when already loaded).
int codeclib_open(codeclib_table *table);
// Frees every library loaded ("FreeLibrary <file> failed!" when the host
// refuses) and clears the whole table.
void codeclib_close(codeclib_table *table);
