#pragma once
// Pen tablets through the X Input extension 2: the pressure and tilt of a pen moving over a
// window, read from the valuators of the tablet's device. Motion arrives as events on a
// connection of its own, so the reader may be on another thread than the one pumping the
// window's events.
#include <memory>

namespace platform {

class Window;

// One pen packet: pressure in the device's own units above its minimum, altitude in tenths of
// a degree (900 = upright, less as the pen leans), azimuth in tenths of a degree clockwise from
// the top of the tablet (the direction the pen's top leans to: 900 right, 1800 toward the
// user); a pen without tilt reports 0 for both.
struct PenReading {
  int pressure = 0, altitude = 0, azimuth = 0;
};

// The orientation of a pen tilted by tiltX degrees to the right and tiltY degrees toward the
// user (the way tablets report tilt).
void PenOrientationFromTilt(double tiltX, double tiltY, int& altitude, int& azimuth);

class PenTablet {
 public:
  // Listens for pens over `window`; null when the window's display has no X Input 2.
  static std::unique_ptr<PenTablet> Open(Window* window);
  ~PenTablet();
  PenTablet(const PenTablet&) = delete;
  PenTablet& operator=(const PenTablet&) = delete;

  // The newest packet of a pen since the last call; false when no pen moved or pressed. Reads
  // only what has already arrived (no round trip to the server), and allocates nothing when
  // nothing arrived.
  bool TakePacket(PenReading& out);
  // Pen devices known now (devices with a pressure valuator).
  int TabletCount() const;

  struct State;

 private:
  PenTablet() = default;
  std::unique_ptr<State> m_state;
};

}  // namespace platform
