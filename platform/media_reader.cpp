/*
 * Decodes a whole media file into memory through FFmpeg: a hash, mean brightness and time for
 * every picture, pixels for the requested ones, and the sound as interleaved 16-bit samples.
 * ReadMediaFile opens the container and its best video and audio streams, then feeds packets to
 * the matching decoder. Drain empties that decoder after each packet and passes frames to
 * TakePicture or TakeSound. Once the packets end, both decoders are flushed for the frames they
 * still hold. Reader owns the FFmpeg objects throughout.
 */
#include "platform/media_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Takes the running hash as its argument, so rows and planes can be chained into a single value.
uint64_t Fnv(uint64_t h, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The destructor releases everything on whichever path ReadMediaFile returns. The FFmpeg free
// functions accept null, so a partly set up Reader is fine.
struct Reader {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* toBgra = nullptr;
  int videoIndex = -1, audioIndex = -1;
  bool sawAudio = false;

  ~Reader() {
    sws_freeContext(toBgra);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
  }

  // The context is stored through out before it is opened, so the Reader still owns and frees it
  // when a later step fails.
  bool OpenDecoder(int index, AVCodecContext** out, std::string* error) {
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
      *error = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
      return false;
    }
    *out = avcodec_alloc_context3(codec);
    // Copies the stream's parameters, including any codec setup data kept in the container, which
    // must be in place before the decoder opens.
    avcodec_parameters_to_context(*out, par);
    (*out)->pkt_timebase = format->streams[index]->time_base;
    int r = avcodec_open2(*out, codec, nullptr);
    if (r < 0) {
      *error = "cannot start the decoder: " + AvError(r);
      return false;
    }
    return true;
  }

  void TakePicture(MediaFile* out, const std::set<int64_t>& keep) {
    DecodedPicture p;
    // The index is the picture's position in decoder output order, starting at 0; the numbers in
    // keep refer to it.
    p.index = static_cast<int64_t>(out->pictures.size());
    const int64_t ts = frame->best_effort_timestamp;
    // Timestamps count time base units: 512 at 1/12800 is 0.04 seconds. A picture without a
    // timestamp gets NAN rather than a made-up time.
    p.time = ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(format->streams[videoIndex]->time_base);
    uint64_t h = 1469598103934665603ull;
    double sum = 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const int planes = desc ? av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame->format)) : 1;
    for (int plane = 0; plane < planes; ++plane) {
      // Subsampled chroma sizes round up so that an odd edge is still covered: a width of 1919
      // with half-width chroma gives 960.
      const int w = plane == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w);
      const int rows = plane == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
      for (int y = 0; y < rows; ++y) {
        // Rows are located by linesize, which can exceed the picture width, while only w bytes are
        // hashed. Alignment padding therefore does not affect the result.
        const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
        h = Fnv(h, row, static_cast<size_t>(w));
        if (plane == 0)
          for (int x = 0; x < w; ++x) sum += row[x];
      }
    }
    p.hash = h;
    p.meanLuma = sum / (static_cast<double>(frame->width) * frame->height);
    if (keep.count(p.index)) {
      // The scaler is reused between kept pictures and rebuilt only when the size or format
      // changes.
      toBgra = sws_getCachedContext(toBgra, frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_BGRA,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                    nullptr, nullptr);
      if (toBgra) {
        // Picks the colour matrix from the frame, since BT.709 material converted with the default
        // one would come out in slightly wrong colours. The source range follows the frame and the
        // output is full range; 1 << 16 is 1.0 in fixed point, so contrast and saturation stay
        // unchanged.
        const int* coefficients = sws_getCoefficients(
            frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(toBgra, coefficients, frame->color_range == AVCOL_RANGE_JPEG,
                                 coefficients, 1, 0, 1 << 16, 1 << 16);
        p.pixels.assign(static_cast<size_t>(frame->width) * frame->height, 0);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(p.pixels.data())};
        const int dstStride[1] = {frame->width * 4};
        sws_scale(toBgra, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
      }
    }
    out->pictures.push_back(std::move(p));
  }

  void TakeSound(MediaFile* out) {
    // Only the first decoded sound frame sets the start time; if it has no timestamp, audioStart
    // keeps its default.
    if (!sawAudio) {
      sawAudio = true;
      const int64_t ts = frame->best_effort_timestamp;
      if (ts != AV_NOPTS_VALUE) out->audioStart = ts * av_q2d(format->streams[audioIndex]->time_base);
    }
    const int channels = frame->ch_layout.nb_channels;
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame->format);
    auto sample = [&](int ch, int i) -> double {
      const bool planar = av_sample_fmt_is_planar(fmt);
      const int plane = planar ? ch : 0;
      // Planar audio has one plane per channel, packed audio interleaves them in plane 0. In
      // packed stereo, sample 3 of channel 1 is at 3 * 2 + 1 = 7.
      const int at = planar ? i : i * channels + ch;
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(frame->data[plane])[at];
        case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(frame->data[plane])[at];
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(frame->data[plane])[at] / 32768.0;
        case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(frame->data[plane])[at] / 2147483648.0;
        // Sample formats not listed above come out as silence, with the sample count kept.
        default: return 0;
      }
    };
    for (int i = 0; i < frame->nb_samples; ++i)
      for (int ch = 0; ch < channels; ++ch) {
        // Every format passes through a -1 to 1 scale, and 16-bit input returns exactly.
        // Full-scale float 1.0 becomes 32768, which the clamp lowers to 32767.
        const long s = std::lrint(sample(ch, i) * 32768.0);
        out->samples.push_back(static_cast<int16_t>(std::clamp<long>(s, -32768, 32767)));
      }
  }

  bool Drain(AVCodecContext* codec, MediaFile* out, const std::set<int64_t>& keep,
             std::string* error) {
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      // Neither code is a failure: EAGAIN means the decoder wants another packet, EOF that a
      // flushed decoder has nothing left.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        *error = "decoding failed: " + AvError(r);
        return false;
      }
      if (codec == video)
        TakePicture(out, keep);
      else
        TakeSound(out);
      // The one frame is reused for every picture and sound block, so its buffers are released
      // before the next receive.
      av_frame_unref(frame);
    }
  }
};

}  // namespace

bool ReadMediaFile(const std::string& path, MediaFile* out, std::string* error,
                   const std::set<int64_t>& keepPixels) {
  std::string ignored;
  // Lets the code below and the Reader's helpers write messages without checking for null.
  if (!error) error = &ignored;
  *out = MediaFile();
  // This setting applies to FFmpeg in the whole process, not just to this file.
  av_log_set_level(AV_LOG_ERROR);
  Reader rd;
  int r = avformat_open_input(&rd.format, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    *error = "cannot open " + path + ": " + AvError(r);
    return false;
  }
  // Reads ahead into the streams, because some containers do not state all codec parameters in
  // their headers.
  r = avformat_find_stream_info(rd.format, nullptr);
  if (r < 0) {
    *error = "cannot read " + path + ": " + AvError(r);
    return false;
  }
  out->container = rd.format->iformat->name;
  if (rd.format->duration != AV_NOPTS_VALUE)
    out->duration = rd.format->duration / static_cast<double>(AV_TIME_BASE);
  // A negative index means no such stream. That is not an error, so a file with only sound or only
  // pictures still reads.
  rd.videoIndex = av_find_best_stream(rd.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  rd.audioIndex = av_find_best_stream(rd.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (rd.videoIndex >= 0) {
    if (!rd.OpenDecoder(rd.videoIndex, &rd.video, error)) return false;
    const AVStream* s = rd.format->streams[rd.videoIndex];
    out->videoCodec = avcodec_get_name(s->codecpar->codec_id);
    const char* pf = av_get_pix_fmt_name(static_cast<AVPixelFormat>(s->codecpar->format));
    out->pixelFormat = pf ? pf : "";
    out->width = s->codecpar->width;
    out->height = s->codecpar->height;
    out->fpsNum = s->avg_frame_rate.num;
    out->fpsDen = s->avg_frame_rate.den;
  }
  if (rd.audioIndex >= 0) {
    if (!rd.OpenDecoder(rd.audioIndex, &rd.audio, error)) return false;
    const AVStream* s = rd.format->streams[rd.audioIndex];
    out->audioCodec = avcodec_get_name(s->codecpar->codec_id);
    out->sampleRate = s->codecpar->sample_rate;
    out->channels = s->codecpar->ch_layout.nb_channels;
    // Converts the stream's duration to sample frames: 180000 units of 1/90000 s at 48000 Hz give
    // 96000. Without a known duration audioFrames keeps its default and the trim at the end
    // depends on that.
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
      out->audioFrames = av_rescale_q(s->duration, s->time_base, AVRational{1, out->sampleRate});
  }
  rd.frame = av_frame_alloc();
  rd.packet = av_packet_alloc();
  while ((r = av_read_frame(rd.format, rd.packet)) >= 0) {
    AVCodecContext* codec = rd.packet->stream_index == rd.videoIndex   ? rd.video
                            : rd.packet->stream_index == rd.audioIndex ? rd.audio
                                                                       : nullptr;
    // Packets of other streams, such as subtitles or a second sound track, are skipped.
    if (codec) {
      int s = avcodec_send_packet(codec, rd.packet);
      if (s < 0 && s != AVERROR(EAGAIN)) {
        *error = "decoding failed: " + AvError(s);
        av_packet_unref(rd.packet);
        return false;
      }
      // Draining after each packet makes room in the decoder for the next one.
      if (!rd.Drain(codec, out, keepPixels, error)) {
        av_packet_unref(rd.packet);
        return false;
      }
    }
    av_packet_unref(rd.packet);
  }
  // The loop ends on any negative code, so a read error has to be told apart from the normal end
  // of file.
  if (r != AVERROR_EOF) {
    *error = "cannot read " + path + ": " + AvError(r);
    return false;
  }
  for (AVCodecContext* codec : {rd.video, rd.audio}) {
    if (!codec) continue;
    // A null packet starts the flush. Decoders hold frames back, for instance to reorder pictures,
    // and without this step the last ones would be lost.
    avcodec_send_packet(codec, nullptr);
    if (!rd.Drain(codec, out, keepPixels, error)) return false;
  }
  // The decoder gives whole codec frames; the stream's duration says where the sound ends
  // (what a player honouring the file's edit list plays).
  const size_t declared = static_cast<size_t>(out->audioFrames) * std::max(out->channels, 1);
  // Only cuts, never pads. For 48000 declared stereo frames, 47 codec frames of 1024 give 96256
  // samples, which are trimmed to 96000.
  if (out->audioFrames > 0 && out->samples.size() > declared) out->samples.resize(declared);
  return true;
}

}  // namespace platform
