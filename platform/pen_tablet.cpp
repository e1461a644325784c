/*
 * Reads pen pressure and tilt from X11 tablets through XInput2, on a display connection of its own
 * beside SDL's. Open selects the events and lets Scan list the devices that have a pressure axis.
 * TakePacket then drains the waiting events, updates the matching tablet's stored axis values and
 * turns them into one reading, the newest. Device changes seen on the way trigger a new Scan once
 * the queue is empty. SDL serves only to find the X window.
 */
#include "platform/pen_tablet.h"

// Before the X headers, whose macros (None, Window) would break it.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr int kMaxTablets = 16;
constexpr double kPi = 3.14159265358979323846;

// Where a tablet's pressure and tilt sit among its valuators, and their last values (events
// carry only the valuators that changed).
struct Valuator {
  // -1 marks an axis the device lacks; it can never equal a valuator number in an event.
  int index = -1;
  double min = 0, max = 0, value = 0;
};
struct Tablet {
  int deviceId = 0;
  Valuator pressure, tiltX, tiltY;
};

}  // namespace

struct PenTablet::State {
  Display* display = nullptr;
  // The extension's major opcode, by which TakePacket tells XInput events from other generic
  // events.
  int opcode = 0;
  ::Window window = 0;
  Atom pressureLabel = None, tiltXLabel = None, tiltYLabel = None;
  Tablet tablets[kMaxTablets];
  // Only the first `tabletCount` entries of `tablets` are valid.
  int tabletCount = 0;

  void Scan() {
    // Reset before the query, so a failed query leaves an empty list and not a stale one.
    tabletCount = 0;
    int n = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &n);
    if (!devices) return;
    for (int i = 0; i < n && tabletCount < kMaxTablets; ++i) {
      const XIDeviceInfo& d = devices[i];
      // Master pointers are skipped because they only merge what the physical devices send, and
      // the events are matched by physical device id.
      if (d.use != XISlavePointer && d.use != XIFloatingSlave) continue;
      Tablet t;
      t.deviceId = d.deviceid;
      for (int c = 0; c < d.num_classes; ++c) {
        if (d.classes[c]->type != XIValuatorClass) continue;
        auto* v = reinterpret_cast<const XIValuatorClassInfo*>(d.classes[c]);
        Valuator* slot = nullptr;
        // A label is None when the server had no such atom; the None tests keep an unlabelled axis
        // from matching it.
        if (v->label != None && v->label == pressureLabel) slot = &t.pressure;
        if (v->label != None && v->label == tiltXLabel) slot = &t.tiltX;
        if (v->label != None && v->label == tiltYLabel) slot = &t.tiltY;
        if (!slot) continue;
        slot->index = v->number;
        slot->min = v->min;
        slot->max = v->max;
        // Seeds the stored value, as the first event may omit an axis that has not moved.
        slot->value = v->value;
      }
      // Pressure decides what counts as a tablet: mice drop out here, while a pen without tilt
      // stays.
      if (t.pressure.index >= 0) tablets[tabletCount++] = t;
    }
    XIFreeDeviceInfo(devices);
  }

  Tablet* Find(int deviceId) {
    for (int i = 0; i < tabletCount; ++i)
      if (tablets[i].deviceId == deviceId) return &tablets[i];
    return nullptr;
  }
};

// Takes tilts in degrees and returns tenths of a degree. Altitude is the angle above the surface,
// 900 for an upright pen; azimuth runs clockwise from the -y direction. Tilt (45, 0) gives x = 1,
// y = 0, so altitude 450 and azimuth 900; tilt (0, 45) gives azimuth 1800.
void PenOrientationFromTilt(double tiltX, double tiltY, int& altitude, int& azimuth) {
  const double x = std::tan(tiltX * kPi / 180.0);
  const double y = std::tan(tiltY * kPi / 180.0);
  const double lean = std::hypot(x, y);
  altitude = static_cast<int>(std::lround(std::atan2(1.0, lean) * 1800.0 / kPi));
  // An upright pen points nowhere, so its azimuth is set to 0.
  if (lean == 0.0) {
    azimuth = 0;
    return;
  }
  double degrees = std::atan2(x, -y) * 180.0 / kPi;
  if (degrees < 0) degrees += 360.0;
  // The remainder catches rounding up to a full turn: 359.96 degrees rounds to 3600 and becomes 0.
  azimuth = static_cast<int>(std::lround(degrees * 10.0)) % 3600;
}

std::unique_ptr<PenTablet> PenTablet::Open(Window* window) {
  if (!window || !window->Native()) return nullptr;
  SDL_SysWMinfo info;
  // SDL requires the version to be filled in before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window->Native(), &info) || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(nullptr);
  if (!state->display) return nullptr;
  int event = 0, error = 0;
  int major = 2, minor = 0;
  if (!XQueryExtension(state->display, "XInputExtension", &state->opcode, &event, &error) ||
      XIQueryVersion(state->display, &major, &minor) != Success) {
    // State does not close the display itself, so this early exit has to.
    XCloseDisplay(state->display);
    return nullptr;
  }
  state->window = info.info.x11.window;
  // True means look up only: the result is None when no such atom exists on the server.
  state->pressureLabel = XInternAtom(state->display, "Abs Pressure", True);
  state->tiltXLabel = XInternAtom(state->display, "Abs Tilt X", True);
  state->tiltYLabel = XInternAtom(state->display, "Abs Tilt Y", True);

  // Pen motion and presses over the window, from the devices themselves (so each event names
  // the tablet it came from); device arrivals and changes anywhere.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask;
  mask.deviceid = XIAllDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  XISetMask(bits, XI_Motion);
  XISetMask(bits, XI_ButtonPress);
  XISetMask(bits, XI_ButtonRelease);
  XISelectEvents(state->display, state->window, &mask, 1);
  unsigned char rootBits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask rootMask;
  rootMask.deviceid = XIAllDevices;
  rootMask.mask_len = sizeof rootBits;
  rootMask.mask = rootBits;
  // Hierarchy changes are reported only through a root window selection for all devices.
  XISetMask(rootBits, XI_HierarchyChanged);
  XISetMask(rootBits, XI_DeviceChanged);
  XISelectEvents(state->display, DefaultRootWindow(state->display), &rootMask, 1);
  // Scanned after selecting, so that a device arriving in between still shows up as an event.
  state->Scan();
  XFlush(state->display);

  std::unique_ptr<PenTablet> tablet(new PenTablet());
  tablet->m_state = std::move(state);
  return tablet;
}

PenTablet::~PenTablet() {
  if (m_state && m_state->display) XCloseDisplay(m_state->display);
}

int PenTablet::TabletCount() const { return m_state->tabletCount; }

bool PenTablet::TakePacket(PenReading& out) {
  State& s = *m_state;
  // Most frames bring no event at all: a poll of the connection answers that with one cheap
  // system call, where asking Xlib would also flush and query the socket under its lock.
  if (XEventsQueued(s.display, QueuedAlready) == 0) {
    // A zero timeout makes this a check without waiting; an error counts as no event too.
    pollfd ready{ConnectionNumber(s.display), POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return false;
  }
  bool got = false;
  bool rescan = false;
  // Runs until the queue is empty, so several pen events in one call leave only the last in `out`.
  // Without a tablet event `out` stays untouched and the result is false.
  while (XEventsQueued(s.display, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(s.display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != s.opcode) continue;
    if (cookie->evtype == XI_HierarchyChanged || cookie->evtype == XI_DeviceChanged) {
      // Put off until after the loop, so a burst of changes costs one Scan.
      rescan = true;
      continue;
    }
    if (!XGetEventData(s.display, cookie)) continue;
    auto* e = static_cast<XIDeviceEvent*>(cookie->data);
    if (Tablet* t = s.Find(e->deviceid)) {
      // The values present in the event, in order of the set bits of its mask.
      const double* value = e->valuators.values;
      for (int i = 0; i < e->valuators.mask_len * 8; ++i) {
        if (!XIMaskIsSet(e->valuators.mask, i)) continue;
        if (i == t->pressure.index) t->pressure.value = *value;
        if (i == t->tiltX.index) t->tiltX.value = *value;
        if (i == t->tiltY.index) t->tiltY.value = *value;
        ++value;
      }
      // Raw device units above the axis minimum, not scaled to its maximum: value 350 with minimum
      // 100 gives 250.
      out.pressure = static_cast<int>(std::lround(std::max(0.0, t->pressure.value - t->pressure.min)));
      if (t->tiltX.index >= 0 && t->tiltY.index >= 0) {
        PenOrientationFromTilt(t->tiltX.value, t->tiltY.value, out.altitude, out.azimuth);
      } else {
        // Without both tilt axes the altitude is 0, distinct from the 900 of an upright pen.
        out.altitude = out.azimuth = 0;
      }
      got = true;
    }
    // Each successful XGetEventData needs this call, also when the device was not a tablet.
    XFreeEventData(s.display, cookie);
  }
  if (rescan) s.Scan();
  return got;
}

}  // namespace platform
