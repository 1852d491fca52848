// A codec library of our own for the loader's tests: every entry point media
// recording looks up, each only logging its call. One file stands in for each of the
// five libraries; a variant lacks one entry point (STANDIN_LACKS_<name>).

#include "standin_log.h"

#define STANDIN_ENTRY(name)                                                                        \
    STANDIN_EXPORT void name() { standin_log(#name); }

STANDIN_ENTRY(avcodec_find_encoder)
STANDIN_ENTRY(avcodec_alloc_context3)
STANDIN_ENTRY(avcodec_open2)
STANDIN_ENTRY(avcodec_free_context)
STANDIN_ENTRY(avcodec_parameters_from_context)
STANDIN_ENTRY(avcodec_send_frame)
STANDIN_ENTRY(avcodec_receive_packet)
STANDIN_ENTRY(av_packet_alloc)
STANDIN_ENTRY(av_packet_free)
STANDIN_ENTRY(av_packet_rescale_ts)
STANDIN_ENTRY(av_guess_format)
STANDIN_ENTRY(avformat_alloc_context)
STANDIN_ENTRY(avformat_new_stream)
STANDIN_ENTRY(av_dump_format)
STANDIN_ENTRY(avio_open)
STANDIN_ENTRY(avio_closep)
STANDIN_ENTRY(avformat_write_header)
STANDIN_ENTRY(av_interleaved_write_frame)
STANDIN_ENTRY(av_write_trailer)
STANDIN_ENTRY(avformat_free_context)
STANDIN_ENTRY(av_frame_alloc)
STANDIN_ENTRY(av_frame_free)
STANDIN_ENTRY(av_frame_get_buffer)
STANDIN_ENTRY(av_frame_make_writable)
STANDIN_ENTRY(av_strdup)
STANDIN_ENTRY(av_channel_layout_default)
STANDIN_ENTRY(sws_getContext)
STANDIN_ENTRY(sws_scale)
STANDIN_ENTRY(sws_freeContext)
STANDIN_ENTRY(swr_alloc_set_opts2)
STANDIN_ENTRY(swr_init)
STANDIN_ENTRY(swr_convert)
#ifndef STANDIN_LACKS_swr_free
STANDIN_ENTRY(swr_free)
#endif
