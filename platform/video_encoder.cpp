/*
 * Forwards video encoding to a backend in a separately loaded module, so this code does not itself
 * call the codec libraries. The module is looked up on first use, and its function table checks
 * the encoders and opens backends. Each VideoEncoder owns one backend plus a copy of the settings,
 * and passes frames, sound and the final flush on to it.
 */
#include "platform/video_encoder.h"

#include <cstdio>

#include "platform/shared_library.h"
#include "platform/video_encoder_module.h"

namespace platform {

namespace {

// The encoder module, loaded once on first use and kept until the process ends (encoders live
// until the end of a capture); null when it cannot be loaded.
const VideoEncoderModule* Module() {
  static SharedLibrary* library;  // never unloaded: held here so that it is not a leak
  // The initialiser runs once, even with several threads calling. A failure is remembered too: a
  // missing file, a missing entry point or a null table gives null on every later call, without
  // another try.
  static const VideoEncoderModule* module = [] {
    library = SharedLibrary::OpenBesideProgram(kVideoEncoderModuleFile).release();
    auto entry = library ? reinterpret_cast<VideoEncoderModuleFunction>(
                               library->Symbol(kVideoEncoderModuleEntry))
                         : nullptr;
    return entry ? entry() : nullptr;
  }();
  return module;
}

// Returns false so that CheckEncoders can pass the result straight on.
bool ModuleMissing(std::string* error) {
  if (error) *error = std::string("no video encoder: ") + kVideoEncoderModuleFile + " cannot be loaded";
  return false;
}

}  // namespace

struct VideoEncoder::Impl {
  VideoEncoderSettings settings;
  std::unique_ptr<VideoEncoderBackend> backend;
  bool finished = false;
};

VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

VideoEncoder::~VideoEncoder() {
  // Without this check an encoder finished by the caller would be finished a second time.
  if (m_impl && !m_impl->finished) {
    // A destructor cannot report the reason; callers who need it call Finish themselves.
    std::string ignored;
    Finish(&ignored);
  }
}

bool VideoEncoder::CheckEncoders(std::string* error) {
  const VideoEncoderModule* module = Module();
  return module ? module->checkEncoders(error) : ModuleMissing(error);
}

std::unique_ptr<VideoEncoder> VideoEncoder::Open(const VideoEncoderSettings& settings,
                                                 std::string* error) {
  const VideoEncoderModule* module = Module();
  if (!module) {
    ModuleMissing(error);
    return nullptr;
  }
  // The module hands over a raw pointer, and ownership is taken at once.
  std::unique_ptr<VideoEncoderBackend> backend(module->open(settings, error));
  if (!backend) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->backend = std::move(backend);
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl)));
}

bool VideoEncoder::PushFrame(std::vector<uint32_t> pixels, std::vector<int16_t> stereoSamples) {
  // The flag tells the backend that the item has a picture; PushAudio sends false with no pixels.
  return m_impl->backend->PushItem(true, std::move(pixels), std::move(stereoSamples));
}

bool VideoEncoder::PushAudio(std::vector<int16_t> stereoSamples) {
  return m_impl->backend->PushItem(false, {}, std::move(stereoSamples));
}

bool VideoEncoder::Finish(std::string* error) {
  // Set before the result is known, so a failed finish is not repeated by the destructor.
  m_impl->finished = true;
  return m_impl->backend->Finish(error);
}

std::string VideoEncoder::Error() const { return m_impl->backend->Error(); }

VideoEncoderTimes VideoEncoder::Times() const { return m_impl->backend->Times(); }

std::string VideoEncoder::Describe() const {
  const VideoEncoderSettings& s = m_impl->settings;
  char text[256];
  // Cut to 255 characters if the preset name is very long; a bit rate of 192000 prints as 192
  // kb/s.
  std::snprintf(text, sizeof text,
                "H.264 (libx264, crf %d, preset %s, yuv420p BT.709) %dx%d at %d fps + AAC "
                "(%d kb/s, %d Hz stereo) in MP4",
                s.quality, s.preset.c_str(), s.width, s.height, s.fps, s.audioBitRate / 1000,
                s.sampleRate);
  return text;
}

}  // namespace platform
