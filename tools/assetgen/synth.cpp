/*
 * Adds echo and reverberation on top of what the output already holds. Ring buffers are read
 * before being overwritten, so a buffer's length is its delay in samples. Output channels must be
 * at least as long as the input, and tails stop where the input ends.
 */
#include "synth.h"

#include <thread>

namespace assetgen {
namespace synth {

// delaySamples must be at least 1, since it sizes the lines and divides the position.
void PingPongDelay(const Stereo& in, Stereo& out, int delaySamples, float feedback, float wet) {
  std::vector<float> bl(size_t(delaySamples), 0), br(size_t(delaySamples), 0);
  float lpL = 0, lpR = 0;
  size_t pos = 0;
  for (size_t i = 0; i < in.Size(); ++i) {
    float dl = bl[pos], dr = br[pos];
    // Mono input feeds the left line; each line feeds the other, so repeats bounce.
    float mono = 0.5f * (in.l[i] + in.r[i]);
    lpL += 0.35f * (dr - lpL);
    lpR += 0.35f * (dl - lpR);
    bl[pos] = mono + lpL * feedback;
    // No dry input here: with a delay of 100, an impulse sounds left at 100, right at 200, left at
    // 300.
    br[pos] = lpR * feedback;
    pos = (pos + 1) % size_t(delaySamples);
    out.l[i] += dl * wet;
    out.r[i] += dr * wet;
  }
}

namespace {

struct Comb {
  std::vector<float> buf;
  size_t pos = 0;
  float store = 0;
  explicit Comb(int n) : buf(size_t(n), 0) {}
  float Process(float x, float feedback, float damp) {
    float y = buf[pos];
    // Low-passes only the recirculated signal; damp 1 would hold store at 0, leaving a single
    // echo.
    store = y * (1 - damp) + store * damp;
    buf[pos] = x + store * feedback;
    if (++pos == buf.size()) pos = 0;
    return y;
  }
};

struct Allpass {
  std::vector<float> buf;
  size_t pos = 0;
  explicit Allpass(int n) : buf(size_t(n), 0) {}
  float Process(float x) {
    float b = buf[pos];
    // Matching 0.5 gains of opposite sign keep the frequency response flat while smearing echoes
    // in time.
    float y = b - x * 0.5f;
    buf[pos] = x + b * 0.5f;
    if (++pos == buf.size()) pos = 0;
    return y;
  }
};

void ReverbChannel(const std::vector<float>& in, std::vector<float>& out, int spread, float wet, float decay,
                   float damping) {
  // Unequal lengths keep repeats from coinciding; spread 29 turns 1153 into 1182.
  const int combs[] = {1153, 1237, 1319, 1423, 1499, 1601, 1693, 1783};
  const int passes[] = {547, 419, 331, 227};
  std::vector<Comb> c;
  for (int n : combs) c.emplace_back(n + spread);
  std::vector<Allpass> a;
  for (int n : passes) a.emplace_back(n + spread);
  for (size_t i = 0; i < in.size(); ++i) {
    float x = in[i] * 0.03f;
    float s = 0;
    for (Comb& cb : c) s += cb.Process(x, decay, damping);
    for (Allpass& ap : a) s = ap.Process(s);
    out[i] += s * wet;
  }
}

}  // namespace

void Reverb(const Stereo& in, Stereo& out, float wet, float decay, float damping) {
  // The channels are independent; the right one runs on a second thread.
  std::thread right([&] { ReverbChannel(in.r, out.r, 29, wet, decay, damping); });
  ReverbChannel(in.l, out.l, 0, wet, decay, damping);
  // Must finish before returning, because the thread uses this call's parameters by reference.
  right.join();
}

}  // namespace synth
}  // namespace assetgen
