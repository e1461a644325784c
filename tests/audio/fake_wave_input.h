#pragma once
// A wave input that records the calls made on it, answers with scripted results and lets a test
// play the device's part by filling the queued buffer.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/sdl_audio_capture.h"

struct FakeWaveInputState {
  uint32_t formats = platform::kWaveFormatAll;
  std::vector<std::string> calls;
  std::map<std::string, int> results;  // call name → result to give instead of success
  platform::WaveInFormat lastFormat;
  platform::WaveInHeader* queued = nullptr;
  bool open = false;
};

class FakeWaveInput : public platform::WaveInput {
 public:
  explicit FakeWaveInput(FakeWaveInputState* state) : m_s(state) {}

  uint32_t GetFormats() override { return m_s->formats; }
  int Open(const platform::WaveInFormat& format) override {
    m_s->lastFormat = format;
    const int r = Call("Open");
    if (r == 0) m_s->open = true;
    return r;
  }
  int PrepareHeader(platform::WaveInHeader* header) override { return Call("PrepareHeader"); }
  int AddBuffer(platform::WaveInHeader* header) override {
    const int r = Call("AddBuffer");
    if (r == 0) {
      header->bytesRecorded = 0;
      m_s->queued = header;
    }
    return r;
  }
  int Start() override { return Call("Start"); }
  int Stop() override { return Call("Stop"); }
  int Reset() override {
    const int r = Call("Reset");
    if (r == 0) m_s->queued = nullptr;
    return r;
  }
  int Close() override {
    const int r = Call("Close");
    if (r == 0) m_s->open = false;
    return r;
  }

  // The device's part: append bytes of a repeated value to the queued buffer.
  static void Fill(FakeWaveInputState* s, uint32_t bytes, uint8_t value) {
    platform::WaveInHeader* h = s->queued;
    if (!h) return;
    const uint32_t n = std::min(bytes, h->bufferLength - h->bytesRecorded.load());
    std::memset(static_cast<uint8_t*>(h->data) + h->bytesRecorded.load(), value, n);
    h->bytesRecorded += n;
  }

 private:
  int Call(const std::string& name) {
    m_s->calls.push_back(name);
    auto it = m_s->results.find(name);
    return it == m_s->results.end() ? 0 : it->second;
  }
  FakeWaveInputState* m_s;
};
