/*
 * Binds the mpg123 decoder at run time and keeps its entry points in process-wide static pointers.
 * Load opens the module, resolves the symbols, runs the library's own init and only then sets the
 * loaded flag, which lets later calls return at once. One static object owns the module and the
 * feed buffer, and its destructor shuts the decoder down when the process ends. Load takes no lock
 * itself, so callers hold DecodeMutex around it.
 */
#include "audio/mp3_library.h"

#include <memory>

#include "platform/shared_library.h"

namespace {

// Owns the module and the feed buffer for the life of the process.
struct Binding {
  std::unique_ptr<platform::SharedLibrary> library;
  bool loaded = false;
  std::unique_ptr<unsigned char[]> feedBuffer{new unsigned char[Mp3Library::kFeedBufferSize]};

  // The exit pointer leads into the module, so it has to be called before the module is released.
  // The flag is set only once init has succeeded, so a failed init is not paired with an exit.
  ~Binding() {
    if (loaded && Mp3Library::exit) Mp3Library::exit();
    library.reset();
    loaded = false;
  }
};

Binding& State() {
  static Binding b;
  return b;
}

template <typename F>
bool Resolve(const platform::SharedLibrary& library, const char* name, F*& out) {
  // A failed lookup overwrites out with null, so no pointer from an earlier module survives it.
  out = reinterpret_cast<F*>(library.Symbol(name));
  return out != nullptr;
}

}  // namespace

int (*Mp3Library::init)() = nullptr;
Mp3Library::Handle* (*Mp3Library::create)(const char*, int*) = nullptr;
void (*Mp3Library::destroy)(Handle*) = nullptr;
void (*Mp3Library::exit)() = nullptr;
int (*Mp3Library::param)(Handle*, int, long, double) = nullptr;
void (*Mp3Library::rates)(const long**, size_t*) = nullptr;
int (*Mp3Library::format)(Handle*, long, int, int) = nullptr;
int (*Mp3Library::openFeed)(Handle*) = nullptr;
int (*Mp3Library::feed)(Handle*, const unsigned char*, size_t) = nullptr;
int (*Mp3Library::decodeFrame)(Handle*, off_t*, unsigned char**, size_t*) = nullptr;
int (*Mp3Library::getFormat)(Handle*, long*, int*, int*) = nullptr;
int (*Mp3Library::scan)(Handle*) = nullptr;
off_t (*Mp3Library::length)(Handle*) = nullptr;
int (*Mp3Library::open)(Handle*, const char*) = nullptr;
int (*Mp3Library::close)(Handle*) = nullptr;
void* Mp3Library::info = nullptr;

bool Mp3Library::IsLoaded() { return State().loaded; }

unsigned char* Mp3Library::FeedBuffer() { return State().feedBuffer.get(); }

std::mutex& Mp3Library::DecodeMutex() {
  static std::mutex m;
  return m;
}

bool Mp3Library::Load() {
  Binding& b = State();
  if (b.loaded) return true;
  // A library loaded by an earlier failed attempt stays loaded until this one replaces it;
  // loading the same file again then just hands it back.
  auto library = platform::SharedLibrary::Open(kPath);
  if (!library) return false;
  b.library = std::move(library);
  const platform::SharedLibrary& module = *b.library;

  // The &= does not short-circuit: after a miss the remaining lookups still run, so each pointer
  // is refreshed from the module just opened.
  bool ok = true;
  ok &= Resolve(module, "mpg123_init", init);
  ok &= Resolve(module, "mpg123_new", create);
  ok &= Resolve(module, "mpg123_delete", destroy);
  ok &= Resolve(module, "mpg123_exit", exit);
  ok &= Resolve(module, "mpg123_param", param);
  ok &= Resolve(module, "mpg123_rates", rates);
  ok &= Resolve(module, "mpg123_format", format);
  ok &= Resolve(module, "mpg123_open_feed", openFeed);
  ok &= Resolve(module, "mpg123_feed", feed);
  ok &= Resolve(module, "mpg123_decode_frame", decodeFrame);
  ok &= Resolve(module, "mpg123_getformat", getFormat);
  ok &= Resolve(module, "mpg123_scan", scan);
  ok &= Resolve(module, "mpg123_length", length);
  ok &= Resolve(module, "mpg123_open", open);
  ok &= Resolve(module, "mpg123_close", close);
  info = module.Symbol("mpg123_info");
  ok &= info != nullptr;
  if (!ok) return false;

  // If init fails, the pointers stay set while IsLoaded reports false.
  if (init() != 0) return false;
  b.loaded = true;
  return true;
}
