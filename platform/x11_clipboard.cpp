/*
 * Owns and reads the X CLIPBOARD selection from one background thread with a display connection of
 * its own. The functions at the end fetch the shared Clipboard, started on demand, and pass Run a
 * job; Loop carries it out between X events while the caller blocks. Until that thread is joined,
 * it alone touches the connection, the offers and the outgoing transfers, so they need no lock;
 * m_mutex covers the job queue and the stop flag. A job that waits for another program keeps
 * passing unrelated events to Handle, so requests for our own data are answered meanwhile.
 */
#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
// How long an owner may take to answer one request (or one piece of a large answer).
constexpr auto kAnswerTimeout = std::chrono::milliseconds(2000);

struct Offer {
  std::string target;
  std::string bytes;
};

// A large answer sent piece by piece: the requestor deletes the property to ask for the next.
struct Outgoing {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> bytes;
  size_t offset;
};

class Clipboard {
 public:
  static Clipboard* Instance(bool start);
  static void Shutdown();
  ~Clipboard();

  // Runs `job` on the clipboard thread and waits for it.
  template <class R>
  R Run(std::function<R()> job) {
    // std::function needs a copyable callable and packaged_task can only be moved, hence the
    // shared_ptr. Calling Run from inside a job would wait for the very thread that has to run it
    // and never return.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.push_back([task] { (*task)(); });
    }
    Wake();
    return result.get();
  }

  std::vector<std::string> Targets();
  bool Read(const std::string& target, std::string& bytes);
  bool Write(std::vector<Offer> offers);
  bool Clear();

 private:
  Clipboard() = default;
  bool Open();
  void Loop();
  void Wake() {
    char c = 1;
    if (write(m_wake[1], &c, 1) < 0) {
    }
  }
  void Handle(XEvent& e);
  void Serve(const XSelectionRequestEvent& r);
  void Continue(const XPropertyEvent& p);
  // Waits for an event that `match` accepts, handling every other event meanwhile.
  bool WaitFor(XEvent& out, const std::function<bool(const XEvent&)>& match);
  bool ConvertAndRead(Atom target, std::string& bytes, Atom& type, int& format);
  Time Timestamp();
  Atom Intern(const std::string& name) { return XInternAtom(m_display, name.c_str(), False); }
  Atom TypeOf(const std::string& target);
  // Asks the server instead of looking at m_offers: another program may have taken the selection
  // while its SelectionClear is still unread here.
  bool Owning() { return XGetSelectionOwner(m_display, m_clipboard) == m_window; }

  Display* m_display = nullptr;
  Window m_window = 0;
  Atom m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_incr = 0, m_utf8 = 0, m_text = 0,
       m_property = 0, m_stamp = 0;
  size_t m_chunk = 0;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_jobs;
  bool m_stop = false;
  // Thread-owned.
  std::vector<Offer> m_offers;
  // Entry i holds the bytes of m_offers[i], so both are filled and cleared together. Shared, so a
  // transfer in m_outgoing keeps its data after the offers are replaced.
  std::vector<std::shared_ptr<const std::string>> m_offerBytes;
  Time m_ownedSince = CurrentTime;
  std::vector<Outgoing> m_outgoing;
};

std::mutex g_instanceMutex;
std::unique_ptr<Clipboard> g_instance;
bool g_failed = false;  // no display: not tried again

Clipboard* Clipboard::Instance(bool start) {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (g_instance || !start || g_failed) return g_instance.get();
  std::unique_ptr<Clipboard> c(new Clipboard());
  if (!c->Open()) {
    g_failed = true;
    return nullptr;
  }
  c->m_thread = std::thread([p = c.get()] { p->Loop(); });
  g_instance = std::move(c);
  return g_instance.get();
}

void Clipboard::Shutdown() {
  // Declared outside the lock's scope so that the destructor, which joins the thread, runs after
  // g_instanceMutex is released.
  std::unique_ptr<Clipboard> c;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    c = std::move(g_instance);
    g_failed = false;
  }
}

bool Clipboard::Open() {
  m_display = XOpenDisplay(nullptr);
  if (!m_display) return false;
  if (pipe(m_wake) != 0) return false;
  XSetWindowAttributes attributes{};
  // Timestamp and the piecewise read both wait for PropertyNotify on this window, which is sent
  // only if selected.
  attributes.event_mask = PropertyChangeMask;
  m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0,
                           InputOnly, CopyFromParent, CWEventMask, &attributes);
  m_clipboard = Intern("CLIPBOARD");
  m_targets = Intern("TARGETS");
  m_timestamp = Intern("TIMESTAMP");
  m_incr = Intern("INCR");
  m_utf8 = Intern("UTF8_STRING");
  m_text = Intern("TEXT");
  m_property = Intern("PLUME_CLIPBOARD");
  m_stamp = Intern("PLUME_TIMESTAMP");
  // Answers above the size of an ordinary request go piece by piece.
  m_chunk = static_cast<size_t>(XMaxRequestSize(m_display)) * 4 - 1024;
  XFlush(m_display);
  return true;
}

// Also runs after an Open that failed halfway: then there is no thread, and the checks skip
// whatever was not created. The thread is joined first because it uses the same display without a
// lock.
Clipboard::~Clipboard() {
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    Wake();
    m_thread.join();
  }
  if (m_display) {
    if (m_window) XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  for (int fd : m_wake)
    if (fd >= 0) close(fd);
}

void Clipboard::Loop() {
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      // Taken out under the lock but run without it, so callers can queue more while a job waits
      // for another program.
      jobs.swap(m_jobs);
    }
    for (auto& job : jobs) job();
    // Must come before the poll: a job's round trips can leave events in Xlib's own queue, and
    // poll sees only the socket.
    while (XPending(m_display)) {
      XEvent e;
      XNextEvent(m_display, &e);
      Handle(e);
    }
    pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    poll(fds, 2, 200);
    if (fds[1].revents & POLLIN) {
      char buf[64];
      if (read(m_wake[0], buf, sizeof buf) < 0) {
      }
    }
  }
}

void Clipboard::Handle(XEvent& e) {
  switch (e.type) {
    case SelectionRequest:
      Serve(e.xselectionrequest);
      break;
    case SelectionClear:
      if (e.xselectionclear.selection == m_clipboard) {
        m_offers.clear();
        m_offerBytes.clear();
      }
      break;
    case PropertyNotify:
      if (e.xproperty.state == PropertyDelete) Continue(e.xproperty);
      break;
    default:
      break;
  }
}

// Gives the property type sent with an offer. TEXT leaves the encoding to the owner, so the answer
// is labelled UTF8_STRING; the bytes are not converted.
Atom Clipboard::TypeOf(const std::string& target) {
  if (target == "STRING") return XA_STRING;
  if (target == "TEXT") return m_utf8;
  return Intern(target);
}

// Writes the data into the requestor's property first and only then sends the SelectionNotify that
// tells it to look. Every path reaches the XSendEvent; property None in it means refusal, as when
// the target matches no offer or the offers are gone.
void Clipboard::Serve(const XSelectionRequestEvent& r) {
  XSelectionEvent answer{};
  answer.type = SelectionNotify;
  answer.display = r.display;
  answer.requestor = r.requestor;
  answer.selection = r.selection;
  answer.target = r.target;
  answer.time = r.time;
  answer.property = None;
  // Old clients name no property: the target's name is used.
  Atom property = r.property != None ? r.property : r.target;
  if (r.selection == m_clipboard && r.owner == m_window && !m_offers.empty()) {
    if (r.target == m_targets) {
      // Xlib takes format 32 data as longs, even where a long has 64 bits; Atom has that width.
      std::vector<Atom> atoms = {m_targets, m_timestamp};
      for (const Offer& o : m_offers) atoms.push_back(Intern(o.target));
      XChangeProperty(m_display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
      answer.property = property;
    } else if (r.target == m_timestamp) {
      long t = static_cast<long>(m_ownedSince);
      XChangeProperty(m_display, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&t), 1);
      answer.property = property;
    } else {
      for (size_t i = 0; i < m_offers.size(); ++i) {
        if (Intern(m_offers[i].target) != r.target) continue;
        const auto& bytes = m_offerBytes[i];
        Atom type = TypeOf(m_offers[i].target);
        if (bytes->size() > m_chunk) {
          // Deletions must be selected before the SelectionNotify goes out, or the first could go
          // unreported and the transfer would never start. The INCR value carries only the total
          // size; Continue sends the data.
          XSelectInput(m_display, r.requestor, PropertyChangeMask);
          long size = static_cast<long>(bytes->size());
          XChangeProperty(m_display, r.requestor, property, m_incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          m_outgoing.push_back({r.requestor, property, type, bytes, 0});
        } else {
          XChangeProperty(m_display, r.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes->data()),
                          static_cast<int>(bytes->size()));
        }
        answer.property = property;
        break;
      }
    }
  }
  XSendEvent(m_display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
  XFlush(m_display);
}

void Clipboard::Continue(const XPropertyEvent& p) {
  for (auto it = m_outgoing.begin(); it != m_outgoing.end(); ++it) {
    if (it->requestor != p.window || it->property != p.atom) continue;
    // With a 261116-byte limit, 600000 bytes go out as 261116, 261116 and 77768; the next deletion
    // finds offset equal to size, so n is 0 and a zero-length value is written.
    size_t n = std::min(m_chunk, it->bytes->size() - it->offset);
    XChangeProperty(m_display, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->bytes->data() + it->offset),
                    static_cast<int>(n));
    it->offset += n;
    if (n == 0) {  // the empty piece ends the transfer
      XSelectInput(m_display, it->requestor, NoEventMask);
      m_outgoing.erase(it);
    }
    XFlush(m_display);
    return;
  }
}

bool Clipboard::WaitFor(XEvent& out, const std::function<bool(const XEvent&)>& match) {
  // One deadline for the whole wait, which unrelated events do not extend. As those go through
  // Handle, m_offers and m_outgoing may change during a call.
  const auto end = Clock::now() + kAnswerTimeout;
  for (;;) {
    while (XPending(m_display)) {
      XNextEvent(m_display, &out);
      if (match(out)) return true;
      Handle(out);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd = {ConnectionNumber(m_display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

Time Clipboard::Timestamp() {
  // A zero-length append makes the server report its time.
  XChangeProperty(m_display, m_window, m_stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(m_display);
  XEvent e;
  bool ok = WaitFor(e, [this](const XEvent& e) {
    return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_stamp;
  });
  return ok ? e.xproperty.time : CurrentTime;
}

// Asks the owner for `target` and collects the answer in `bytes`. On failure `bytes` may hold the
// pieces received so far; an empty answer counts as success.
bool Clipboard::ConvertAndRead(Atom target, std::string& bytes, Atom& type, int& format) {
  bytes.clear();
  // Removes what an earlier, timed-out request may have left, so that it is not read as this
  // answer.
  XDeleteProperty(m_display, m_window, m_property);
  XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
  XFlush(m_display);
  XEvent e;
  bool answered = WaitFor(e, [this](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == m_window &&
           e.xselection.selection == m_clipboard;
  });
  if (!answered || e.xselection.property == None) return false;

  auto take = [&](bool& empty) {
    Atom t = None;
    int f = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 4-byte units and large enough for the whole value. Delete is True because
    // the deletion makes an incremental owner send its next piece.
    if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &t, &f, &count, &after, &data) != Success) {
      empty = true;
      return false;
    }
    // 32-bit items arrive as longs.
    size_t unit = f == 32 ? sizeof(long) : f == 16 ? sizeof(short) : 1;
    if (t == m_incr) {
      type = m_incr;
    } else {
      type = t;
      format = f;
      if (data) bytes.append(reinterpret_cast<const char*>(data), count * unit);
    }
    empty = count == 0;
    if (data) XFree(data);
    return true;
  };
  bool empty = false;
  if (!take(empty)) return false;
  if (type != m_incr) return true;

  // Piece by piece: each new value is one piece; an empty one ends the transfer.
  for (;;) {
    XEvent p;
    // Each piece gets a fresh timeout, so a long transfer may exceed kAnswerTimeout in all. The
    // state is checked because our own deletions raise PropertyNotify too.
    bool got = WaitFor(p, [this](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == m_window &&
             e.xproperty.atom == m_property && e.xproperty.state == PropertyNewValue;
    });
    if (!got) return false;
    type = None;
    if (!take(empty)) return false;
    if (empty) return true;
  }
}

std::vector<std::string> Clipboard::Targets() {
  std::vector<std::string> names;
  if (Owning()) {
    for (const Offer& o : m_offers) names.push_back(o.target);
    return names;
  }
  std::string bytes;
  Atom type = None;
  int format = 0;
  if (!ConvertAndRead(m_targets, bytes, type, format) || format != 32) return names;
  const Atom* atoms = reinterpret_cast<const Atom*>(bytes.data());
  size_t n = bytes.size() / sizeof(Atom);
  for (size_t i = 0; i < n; ++i) {
    if (atoms[i] == None) continue;
    if (char* name = XGetAtomName(m_display, atoms[i])) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool Clipboard::Read(const std::string& target, std::string& bytes) {
  // Own data are copied without a round trip. The name must match exactly; if none does, `bytes`
  // is left as it was.
  if (Owning()) {
    for (const Offer& o : m_offers) {
      if (o.target != target) continue;
      bytes = o.bytes;
      return true;
    }
    return false;
  }
  Atom type = None;
  int format = 0;
  return ConvertAndRead(Intern(target), bytes, type, format);
}

bool Clipboard::Write(std::vector<Offer> offers) {
  // Fetched before the offers change, because this wait may serve requests, and those still belong
  // to the old contents.
  Time now = Timestamp();
  m_offers = std::move(offers);
  m_offerBytes.clear();
  for (const Offer& o : m_offers) m_offerBytes.push_back(std::make_shared<const std::string>(o.bytes));
  XSetSelectionOwner(m_display, m_clipboard, m_window, now);
  m_ownedSince = now;
  // The server ignores a change whose time is older than the last one, so ownership is asked back
  // and the offers are dropped if it was not gained.
  bool owned = Owning();
  if (!owned) {
    m_offers.clear();
    m_offerBytes.clear();
  }
  return owned;
}

bool Clipboard::Clear() {
  Time now = Timestamp();
  XSetSelectionOwner(m_display, m_clipboard, None, now);
  XFlush(m_display);
  m_offers.clear();
  m_offerBytes.clear();
  return XGetSelectionOwner(m_display, m_clipboard) == None;
}

}  // namespace

bool ClipboardAvailable() { return Clipboard::Instance(true) != nullptr; }

std::vector<std::string> GetClipboardTargets() {
  Clipboard* c = Clipboard::Instance(true);
  if (!c) return {};
  return c->Run<std::vector<std::string>>([c] { return c->Targets(); });
}

bool ReadClipboard(const std::string& target, std::string& bytes) {
  Clipboard* c = Clipboard::Instance(true);
  if (!c) return false;
  // Capturing by reference works because Run returns only after the job is done.
  return c->Run<bool>([&] { return c->Read(target, bytes); });
}

bool WriteClipboard(std::vector<std::pair<std::string, std::string>> offers) {
  Clipboard* c = Clipboard::Instance(true);
  if (!c) return false;
  std::vector<Offer> list;
  for (auto& [target, bytes] : offers) list.push_back({target, std::move(bytes)});
  return c->Run<bool>([&] { return c->Write(std::move(list)); });
}

bool ClearClipboard() {
  Clipboard* c = Clipboard::Instance(true);
  if (!c) return false;
  return c->Run<bool>([c] { return c->Clear(); });
}

void CloseClipboard() { Clipboard::Shutdown(); }

}  // namespace platform
