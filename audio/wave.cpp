#include "audio/wave.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/mp3_library.h"
#include "common/binary_reader.h"
#include "platform/text.h"

namespace {

uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int16_t FromUnsigned8(unsigned char b) { return static_cast<int16_t>((b - 128) * 256); }

void ReadRiffWave(const std::wstring& path, Wave& wave) {
  BinaryReader reader;
  if (!reader.Open(path)) return;

  unsigned char header[44];
  reader.Read(header, sizeof header);
  if (reader.GetReadCount() != sizeof header) return;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0 ||
      std::memcmp(header + 12, "fmt ", 4) != 0 || ReadU32(header + 16) != 16 ||
      ReadU16(header + 20) != 1) {
    return;
  }
  const uint16_t channels = ReadU16(header + 22);
  const uint32_t rate = ReadU32(header + 24);
  const uint16_t bits = ReadU16(header + 34);

  // The chunk header at 36, then at most ten more.
  uint64_t chunkStart = 36;
  const unsigned char* id = header + 36;
  uint32_t size = ReadU32(header + 40);
  unsigned char chunk[8];
  for (int examined = 0; std::memcmp(id, "data", 4) != 0; ++examined) {
    if (examined == 10) return;
    chunkStart += 8 + static_cast<uint64_t>(size);
    reader.Seek(chunkStart);
    reader.Read(chunk, sizeof chunk);
    if (reader.GetReadCount() != sizeof chunk) std::memset(chunk, 0, sizeof chunk);
    id = chunk;
    size = ReadU32(chunk + 4);
  }
  const uint64_t dataStart = chunkStart + 8;

  wave.SetSamplingRate(rate);

  // Bound: a data size larger than the rest of the file is cut to what the file holds, so a
  // lying header cannot make us allocate memory the file never fills.
  const uint64_t available = reader.GetSize() > dataStart ? reader.GetSize() - dataStart : 0;
  const size_t dataSize = static_cast<size_t>(std::min<uint64_t>(size, available));

  std::vector<unsigned char> data(dataSize);
  reader.Seek(dataStart);
  reader.Read(data.data(), dataSize);
  // Anything the file did not deliver stays zero (the vector is zero-filled).

  if (bits == 16 && channels == 1) {
    wave.samples.resize(dataSize / 2);
    for (size_t i = 0; i < wave.samples.size(); ++i) {
      const int16_t s = static_cast<int16_t>(ReadU16(&data[2 * i]));
      wave.samples[i] = {s, s};
    }
  } else if (bits == 16) {
    // Any other channel count is taken as interleaved stereo.
    wave.samples.resize(dataSize / 4);
    for (size_t i = 0; i < wave.samples.size(); ++i) {
      wave.samples[i] = {static_cast<int16_t>(ReadU16(&data[4 * i])),
                         static_cast<int16_t>(ReadU16(&data[4 * i + 2]))};
    }
  } else if (bits == 8 && channels == 1) {
    wave.samples.resize(dataSize);
    for (size_t i = 0; i < dataSize; ++i) {
      const int16_t s = FromUnsigned8(data[i]);
      wave.samples[i] = {s, s};
    }
  } else if (bits == 8) {
    wave.samples.resize(dataSize / 2);
    for (size_t i = 0; i < wave.samples.size(); ++i) {
      wave.samples[i] = {FromUnsigned8(data[2 * i]), FromUnsigned8(data[2 * i + 1])};
    }
  }
}

void ReadOggVorbis(const std::wstring& path, Wave& wave) {
  FILE* file = std::fopen(platform::ToUtf8(path).c_str(), "rb");
  if (!file) return;
  OggVorbis_File vf;
  if (ov_open(file, &vf, nullptr, 0) != 0) {
    std::fclose(file);  // not taken over by the library on failure
    return;
  }
  vorbis_info* info = ov_info(&vf, -1);
  if (!info || info->channels <= 0) {
    ov_clear(&vf);
    return;
  }
  const int channels = info->channels;
  const long rate = info->rate;
  const uint32_t total = static_cast<uint32_t>(ov_pcm_total(&vf, -1));  // low 32 bits

  // Bound: the buffer grows with what the stream actually yields instead of being sized from
  // the stream's claimed length up front; the claimed length still cuts it.
  const uint64_t capacity = static_cast<uint64_t>(total) * channels * 2;
  std::vector<char> pcm;
  size_t filled = 0;
  int section = 0;
  for (;;) {
    const uint64_t room = capacity - filled;
    if (pcm.size() < filled + 4096 && pcm.size() < capacity) {
      pcm.resize(static_cast<size_t>(std::min<uint64_t>(capacity, pcm.size() * 2 + 65536)));
    }
    const int ask = static_cast<int>(std::min<uint64_t>(4096, room));
    long got = ask > 0 ? ov_read(&vf, pcm.data() + filled, ask, 0, 2, 1, &section) : 0;
    if (got < 0) {
      ov_clear(&vf);
      return;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }

  // Frames the stream claimed but never delivered are not allocated (see the bound above).
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  const size_t frames = std::min<size_t>(total, (filled + frameBytes - 1) / frameBytes);
  pcm.resize(frames * frameBytes, 0);
  wave.samples.assign(frames, WaveSample{});
  wave.SetSamplingRate(static_cast<uint32_t>(rate));
  // A stream that yields no frame leaves both buffers without storage: nothing to copy.
  if (channels == 2 && frames > 0) {
    std::memcpy(wave.samples.data(), pcm.data(), frames * 4);
  } else if (channels == 1) {
    for (size_t i = 0; i < frames; ++i) {
      int16_t s;
      std::memcpy(&s, pcm.data() + 2 * i, 2);
      wave.samples[i] = {s, s};
    }
  }
  // More than two channels: the frames stay silent.
  ov_clear(&vf);
}

void ReadMp3(const std::wstring& path, Wave& wave) {
  using L = Mp3Library;
  L::Handle* h = L::create(nullptr, nullptr);
  if (!h) return;
  L::param(h, L::kParamResyncLimit, -1, 0.0);
  if (L::param(h, L::kParamFlags, L::kFlagsGaplessSeekbufferFuzzy, 0.0) != 0 ||
      L::param(h, L::kParamIndexSize, -1, 0.0) != 0) {
    L::destroy(h);
    return;
  }
  const long* rates = nullptr;
  size_t rateCount = 0;
  L::rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    if (L::format(h, rates[i], L::kChannelsMonoStereo, L::kEncoding16) != 0) {
      L::destroy(h);
      return;
    }
  }

  const std::string narrow = platform::ToUtf8(path);
  L::open(h, narrow.c_str());
  if (L::scan(h) != 0) {
    L::close(h);
    L::destroy(h);
    return;
  }
  off_t length = L::length(h);
  L::close(h);
  if (length <= 0) {
    L::destroy(h);
    return;
  }

  if (L::openFeed(h) != 0) {
    L::close(h);
    L::destroy(h);
    return;
  }
  BinaryReader reader;
  if (!reader.Open(path)) {
    L::close(h);
    L::destroy(h);
    return;
  }
  // Bound: every mp3 frame needs at least its 4-byte header and yields at most 1152 samples
  // per channel, so no file of S bytes holds more than S / 4 * 1152 frames of sound.
  const uint64_t limit = reader.GetSize() / 4 * 1152;
  const uint64_t frames = std::min<uint64_t>(static_cast<uint64_t>(length), limit);
  wave.samples.assign(static_cast<size_t>(frames), WaveSample{});
  const uint64_t capacity = frames * 4;
  uint64_t written = 0;
  unsigned char* bytesOut = reinterpret_cast<unsigned char*>(wave.samples.data());
  unsigned char* feed = L::FeedBuffer();
  int channels = 2;

  for (bool done = false; !done;) {
    reader.Read(feed, L::kFeedBufferSize);
    const size_t got = reader.GetReadCount();
    if (got == 0) break;
    int result = L::feed(h, feed, got);
    if (result == L::kErr) break;
    while (result != L::kNeedMore) {
      off_t frameNumber = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      result = L::decodeFrame(h, &frameNumber, &audio, &bytes);
      if (result == L::kNewFormat) {
        long rate = 0;
        int encoding = 0;
        L::getFormat(h, &rate, &channels, &encoding);
        if (rate != 0) wave.SetSamplingRate(static_cast<uint32_t>(rate));
      }
      // A mono stream gives one 16-bit sample per frame; it goes to both channels, so the
      // wave holds the same frames as a stereo file of the same length would.
      const uint64_t needed = channels == 1 ? bytes / 2 * 4 : bytes;
      if (written + needed > capacity) {
        done = true;
        break;
      }
      if (bytes > 0 && audio) {
        if (channels == 1) {
          for (size_t i = 0; i + 1 < bytes; i += 2) {
            std::memcpy(bytesOut + written, audio + i, 2);
            std::memcpy(bytesOut + written + 2, audio + i, 2);
            written += 4;
          }
        } else {
          std::memcpy(bytesOut + written, audio, bytes);
          written += bytes;
        }
      }
      // Anything but a decoded frame, a format change or a request for data ends decoding;
      // this also keeps a decoder that reports "done" from spinning here.
      if (result != L::kOk && result != L::kNewFormat && result != L::kNeedMore) {
        done = true;
        break;
      }
    }
  }
  L::close(h);
  L::destroy(h);
}

bool EndsWithMp3(const std::wstring& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, L".mp3") == 0;
}

}  // namespace

Wave::Wave(const std::wstring& path) {
  unsigned char magic[4] = {0, 0, 0, 0};
  size_t got = 0;
  {
    BinaryReader reader;
    if (reader.Open(path)) {
      reader.Read(magic, 4);
      got = reader.GetReadCount();
    }
  }
  if (got == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
    ReadRiffWave(path, *this);
  } else if (got == 4 && std::memcmp(magic, "Ogg", 3) == 0) {
    ReadOggVorbis(path, *this);
  } else if (EndsWithMp3(path)) {
    std::lock_guard<std::mutex> lock(Mp3Library::DecodeMutex());
    if (Mp3Library::Load()) ReadMp3(path, *this);
  }
}

uint32_t Wave::SetSamplingRate(uint32_t rate) {
  if (rate == 0) return samplingRate;
  if (rate < kMinRate) rate = kMinRate;
  if (rate >= kMaxRate) rate = kMaxRate;
  samplingRate = rate;
  return samplingRate;
}

Wave Wave::MakeTone(double frequency) {
  Wave w;
  w.samples.resize(22050);
  for (size_t i = 0; i < w.samples.size(); ++i) {
    const double v = std::sin(static_cast<double>(i) * frequency * (1.0 / 44100.0) * M_PI * 2.0);
    const int16_t s = static_cast<int16_t>(v * 32767.0);
    w.samples[i] = {s, s};
  }
  return w;
}
