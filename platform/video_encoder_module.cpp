// The encoder itself, built as a module of its own (libplume_encoder.so, see
// video_encoder_module.h). Nothing here may use the rest of the engine.
#include "platform/video_encoder_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

namespace platform {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Frames waiting for the encoder thread. Two or three keep both threads busy; more only holds
// memory (a 1280 x 720 frame is 3.7 MB).
constexpr size_t kQueueLength = 3;

struct Item {
  bool hasPicture = false;
  std::vector<uint32_t> pixels;
  std::vector<int16_t> samples;
};

}  // namespace

struct LibavEncoder : VideoEncoderBackend {
  VideoEncoderSettings settings;
  AVFormatContext* format = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  AVPacket* heldAudio = nullptr;
  int64_t soundEnd = 0;  // sample frames handed over in all
  bool headerWritten = false;
  bool fileOpen = false;

  int64_t nextFramePts = 0;
  int64_t nextSamplePts = 0;
  std::vector<int16_t> pendingSamples;  // interleaved stereo, fewer than one AAC frame

  std::thread worker;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  bool closing = false;   // no more items will come
  bool failed = false;
  bool finished = false;
  std::string error;
  VideoEncoderTimes times;

  bool PushItem(bool hasPicture, std::vector<uint32_t> pixels,
                std::vector<int16_t> samples) override;
  bool Finish(std::string* reason) override;
  std::string Error() const override;
  VideoEncoderTimes Times() const override;

  ~LibavEncoder() override {
    if (worker.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
      }
      changed.notify_all();
      worker.join();
    }
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    av_packet_free(&heldAudio);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (fileOpen) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failed) {
      failed = true;
      error = why;
    }
    changed.notify_all();
  }

  bool IsFailed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
  }

  bool Write(AVPacket* p, AVCodecContext* codec, AVStream* stream) {
    av_packet_rescale_ts(p, codec->time_base, stream->time_base);
    p->stream_index = stream->index;
    int r = av_interleaved_write_frame(format, p);
    if (r < 0) {
      Fail("cannot write " + settings.path + ": " + AvError(r));
      return false;
    }
    return true;
  }

  // Sends a frame (null: flush) and writes every packet the encoder has ready. The newest sound
  // packet is held back so that the last one's duration can be cut to the sound's true end.
  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) {
      Fail(std::string("encoding failed: ") + AvError(r));
      return false;
    }
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        Fail(std::string("encoding failed: ") + AvError(r));
        return false;
      }
      if (codec == audio) {
        std::swap(heldAudio, packet);  // `packet` now holds the previous one, if any
        if (packet->data && !Write(packet, codec, stream)) return false;
        av_packet_unref(packet);
      } else if (!Write(packet, codec, stream)) {
        return false;
      }
    }
  }

  bool EncodePicture(const std::vector<uint32_t>& pixels) {
    if (pixels.size() != static_cast<size_t>(settings.width) * settings.height) {
      Fail("a frame of the wrong size was handed to the encoder");
      return false;
    }
    auto t0 = std::chrono::steady_clock::now();
    int r = av_frame_make_writable(picture);
    if (r < 0) {
      Fail(std::string("out of memory: ") + AvError(r));
      return false;
    }
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
    const int srcStride[1] = {settings.width * 4};
    sws_scale(scaler, src, srcStride, 0, settings.height, picture->data, picture->linesize);
    picture->pts = nextFramePts++;
    auto t1 = std::chrono::steady_clock::now();
    bool ok = Encode(video, videoStream, picture);
    auto t2 = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    times.convert += Seconds(t1 - t0);
    times.encode += Seconds(t2 - t1);
    times.frames = nextFramePts;
    return ok;
  }

  // Encodes `count` sample frames from the front of the pending samples.
  bool EncodeSound(int count) {
    int r = av_frame_make_writable(sound);
    if (r < 0) {
      Fail(std::string("out of memory: ") + AvError(r));
      return false;
    }
    sound->nb_samples = count;
    float* left = reinterpret_cast<float*>(sound->data[0]);
    float* right = reinterpret_cast<float*>(sound->data[1]);
    for (int i = 0; i < count; ++i) {
      left[i] = pendingSamples[2 * i] / 32768.0f;
      right[i] = pendingSamples[2 * i + 1] / 32768.0f;
    }
    pendingSamples.erase(pendingSamples.begin(), pendingSamples.begin() + 2 * count);
    sound->pts = nextSamplePts;
    nextSamplePts += count;
    return Encode(audio, audioStream, sound);
  }

  bool TakeSamples(const std::vector<int16_t>& samples) {
    auto t0 = std::chrono::steady_clock::now();
    pendingSamples.insert(pendingSamples.end(), samples.begin(), samples.end());
    const size_t frameSize = static_cast<size_t>(audio->frame_size);
    bool ok = true;
    while (ok && pendingSamples.size() / 2 >= frameSize) ok = EncodeSound(static_cast<int>(frameSize));
    auto t1 = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    times.encode += Seconds(t1 - t0);
    times.samples = nextSamplePts + static_cast<int64_t>(pendingSamples.size() / 2);
    return ok;
  }

  void Run() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) return;
        item = std::move(queue.front());
        queue.pop_front();
      }
      changed.notify_all();
      if (IsFailed()) continue;  // drain without work so the caller is never stuck
      if (item.hasPicture && !EncodePicture(item.pixels)) continue;
      if (!item.samples.empty()) TakeSamples(item.samples);
    }
  }

  bool Push(Item item) {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    if (closing) {
      if (!failed) error = "the encoder was already finished";
      return false;
    }
    changed.wait(lock, [&] { return queue.size() < kQueueLength || failed; });
    times.blocked += Seconds(std::chrono::steady_clock::now() - t0);
    if (failed) return false;
    queue.push_back(std::move(item));
    lock.unlock();
    changed.notify_all();
    return true;
  }

  // After the worker has stopped: the last short AAC frame, both encoders' delayed output and
  // the file's index.
  bool Close() {
    // The encoder drops the end of a very short last frame, so the last frame is filled up
    // with silence and the last packet's duration is cut back to the true end instead: the
    // file's edit list then declares exactly the samples handed over.
    soundEnd = nextSamplePts + static_cast<int64_t>(pendingSamples.size() / 2);
    if (!IsFailed() && !pendingSamples.empty()) {
      pendingSamples.resize(static_cast<size_t>(audio->frame_size) * 2, 0);
      EncodeSound(audio->frame_size);
    }
    if (!IsFailed()) Encode(video, videoStream, nullptr);
    if (!IsFailed()) Encode(audio, audioStream, nullptr);
    if (!IsFailed() && heldAudio->data) {
      heldAudio->duration = std::max<int64_t>(1, soundEnd - heldAudio->pts);
      Write(heldAudio, audio, audioStream);
      av_packet_unref(heldAudio);
    }
    // The trailer is written even after a failure of one frame so that what was written plays.
    if (headerWritten) {
      int r = av_write_trailer(format);
      headerWritten = false;
      if (r < 0) Fail("cannot write " + settings.path + ": " + AvError(r));
    }
    if (fileOpen) {
      int r = avio_closep(&format->pb);
      fileOpen = false;
      if (r < 0) Fail("cannot write " + settings.path + ": " + AvError(r));
    }
    return !IsFailed();
  }
};

namespace {

bool CheckEncoders(std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  if (!avcodec_find_encoder_by_name("libx264")) {
    if (error) *error = "no H.264 encoder: this libavcodec was built without libx264";
    return false;
  }
  if (!avcodec_find_encoder(AV_CODEC_ID_AAC)) {
    if (error) *error = "no AAC encoder in this libavcodec";
    return false;
  }
  return true;
}

VideoEncoderBackend* Open(const VideoEncoderSettings& settings, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
    return fail("the video size must be even and positive");
  if (settings.fps <= 0 || settings.sampleRate <= 0) return fail("bad frame or sample rate");

  std::string missing;
  if (!CheckEncoders(&missing)) return fail(missing);
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);

  auto impl = std::make_unique<LibavEncoder>();
  LibavEncoder& m = *impl;
  m.settings = settings;
  int r = avformat_alloc_output_context2(&m.format, nullptr, "mp4", settings.path.c_str());
  if (r < 0 || !m.format) return fail("no MP4 writer in this libavformat");

  // Video: x264 at a constant rate factor; adaptive quantisation that favours flat, dark areas
  // keeps slow sky gradients free of blocks.
  m.video = avcodec_alloc_context3(h264);
  m.video->width = settings.width;
  m.video->height = settings.height;
  m.video->pix_fmt = AV_PIX_FMT_YUV420P;
  m.video->time_base = AVRational{1, settings.fps};
  m.video->framerate = AVRational{settings.fps, 1};
  m.video->gop_size = settings.fps * 2;  // a key frame every two seconds for seeking
  m.video->color_range = AVCOL_RANGE_MPEG;
  m.video->colorspace = AVCOL_SPC_BT709;
  m.video->color_primaries = AVCOL_PRI_BT709;
  m.video->color_trc = AVCOL_TRC_IEC61966_2_1;
  m.video->thread_count = 0;
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(m.video->priv_data, "preset", settings.preset.c_str(), 0);
  av_opt_set_double(m.video->priv_data, "crf", settings.quality, 0);
  av_opt_set(m.video->priv_data, "x264-params", "aq-mode=3", 0);
  r = avcodec_open2(m.video, h264, nullptr);
  if (r < 0) return fail("cannot start the H.264 encoder: " + AvError(r));

  // Audio: the codec's own sample format (planar float for AAC), stereo.
  m.audio = avcodec_alloc_context3(aac);
  m.audio->sample_rate = settings.sampleRate;
  av_channel_layout_default(&m.audio->ch_layout, 2);
  m.audio->sample_fmt = aac->sample_fmts ? aac->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  if (m.audio->sample_fmt != AV_SAMPLE_FMT_FLTP) return fail("the AAC encoder wants samples this program does not make");
  m.audio->bit_rate = settings.audioBitRate;
  m.audio->time_base = AVRational{1, settings.sampleRate};
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(m.audio, aac, nullptr);
  if (r < 0) return fail("cannot start the AAC encoder: " + AvError(r));

  m.videoStream = avformat_new_stream(m.format, nullptr);
  m.audioStream = avformat_new_stream(m.format, nullptr);
  if (!m.videoStream || !m.audioStream) return fail("out of memory");
  avcodec_parameters_from_context(m.videoStream->codecpar, m.video);
  avcodec_parameters_from_context(m.audioStream->codecpar, m.audio);
  m.videoStream->time_base = m.video->time_base;
  m.videoStream->avg_frame_rate = m.video->framerate;
  m.audioStream->time_base = m.audio->time_base;

  m.scaler = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGRA, settings.width,
                            settings.height, AV_PIX_FMT_YUV420P,
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                            nullptr);
  if (!m.scaler) return fail("no converter from BGRA to YUV 4:2:0");
  // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(m.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

  m.picture = av_frame_alloc();
  m.sound = av_frame_alloc();
  m.packet = av_packet_alloc();
  m.heldAudio = av_packet_alloc();
  if (!m.picture || !m.sound || !m.packet || !m.heldAudio) return fail("out of memory");
  m.picture->format = AV_PIX_FMT_YUV420P;
  m.picture->width = settings.width;
  m.picture->height = settings.height;
  m.picture->color_range = AVCOL_RANGE_MPEG;
  m.picture->colorspace = AVCOL_SPC_BT709;
  if (av_frame_get_buffer(m.picture, 0) < 0) return fail("out of memory");
  m.sound->format = m.audio->sample_fmt;
  m.sound->sample_rate = settings.sampleRate;
  av_channel_layout_copy(&m.sound->ch_layout, &m.audio->ch_layout);
  m.sound->nb_samples = m.audio->frame_size;
  if (av_frame_get_buffer(m.sound, 0) < 0) return fail("out of memory");

  r = avio_open(&m.format->pb, settings.path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return fail("cannot write " + settings.path + ": " + AvError(r));
  m.fileOpen = true;
  // The index goes to the front when the file is finished, so players can start at once.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  // The edit lists that say where each stream starts and ends are counted in the movie's time
  // scale (a millisecond by default); one that divides into whole frames and whole samples
  // keeps both ends exact.
  const int64_t scale = std::lcm<int64_t>(settings.fps, settings.sampleRate);
  if (scale <= INT32_MAX) av_dict_set_int(&options, "movie_timescale", scale, 0);
  r = avformat_write_header(m.format, &options);
  av_dict_free(&options);
  if (r < 0) {
    avio_closep(&m.format->pb);
    m.fileOpen = false;
    std::remove(settings.path.c_str());
    return fail("cannot write " + settings.path + ": " + AvError(r));
  }
  m.headerWritten = true;

  m.worker = std::thread([p = impl.get()] { p->Run(); });
  return impl.release();
}

}  // namespace

bool LibavEncoder::PushItem(bool hasPicture, std::vector<uint32_t> pixels,
                            std::vector<int16_t> samples) {
  Item item;
  item.hasPicture = hasPicture;
  item.pixels = std::move(pixels);
  item.samples = std::move(samples);
  return Push(std::move(item));
}

bool LibavEncoder::Finish(std::string* reason) {
  if (finished) {
    if (reason) *reason = error;
    return !failed;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
  auto t0 = std::chrono::steady_clock::now();
  bool ok = Close();
  {
    std::lock_guard<std::mutex> lock(mutex);
    times.encode += Seconds(std::chrono::steady_clock::now() - t0);
    times.frames = nextFramePts;
    times.samples = soundEnd;
  }
  finished = true;
  if (!ok && reason) *reason = error;
  return ok;
}

std::string LibavEncoder::Error() const {
  std::lock_guard<std::mutex> lock(mutex);
  return error;
}

VideoEncoderTimes LibavEncoder::Times() const {
  std::lock_guard<std::mutex> lock(mutex);
  return times;
}

namespace {
const VideoEncoderModule kModule{&CheckEncoders, &Open};
}  // namespace

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::VideoEncoderModule*
PlumeVideoEncoderModule() {
  return &platform::kModule;
}
