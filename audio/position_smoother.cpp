#include "audio/position_smoother.h"

#include <algorithm>
#include <chrono>
#include <cmath>

double PositionSmoother::SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void PositionSmoother::Start(uint64_t frame, double now) {
  m_running = true;
  m_anchorFrame = static_cast<double>(frame);
  m_anchorTime = now;
  m_lastTime = now;
  m_lastCounted = frame;
  m_lastReported = frame;
}

uint64_t PositionSmoother::Exact(uint64_t counted) {
  m_running = false;
  m_lastCounted = counted;
  m_lastReported = counted;
  return counted;
}

uint64_t PositionSmoother::Playing(uint64_t counted, double framesPerSecond, double now) {
  // A count that went back (a seek, a loop starting over on a device that counts within its
  // buffer) or a first read without a known start: run from the count itself.
  if (!m_running || counted < m_lastCounted || !(framesPerSecond > 0)) {
    m_running = true;
    m_anchorFrame = static_cast<double>(counted);
    m_anchorTime = now;
    m_lastTime = now;
    m_lastCounted = counted;
    m_lastReported = counted;
    return counted;
  }
  // The count may move in steps coarser than the period we were told (another backend, a
  // loaded machine): a jump larger than the time since the last read explains is one step.
  const double elapsed = std::max(0.0, now - m_lastTime);
  const double jump = static_cast<double>(counted - m_lastCounted) - elapsed * framesPerSecond;
  if (jump > m_period) m_period = static_cast<uint32_t>(std::min(jump, 0.25 * framesPerSecond));

  double estimate = m_anchorFrame + std::max(0.0, now - m_anchorTime) * framesPerSecond;
  const double high = static_cast<double>(counted);
  const double low = counted > m_period ? static_cast<double>(counted - m_period) : 0.0;
  if (estimate > high || estimate < low) {
    // Ahead of the mix (the device is late) or a period behind it: hold on the bound and run
    // on from there.
    estimate = std::clamp(estimate, low, high);
    m_anchorFrame = estimate;
    m_anchorTime = now;
  }
  uint64_t reported = static_cast<uint64_t>(std::floor(estimate));
  reported = std::max(reported, m_lastReported);
  m_lastCounted = counted;
  m_lastReported = reported;
  m_lastTime = now;
  return reported;
}
