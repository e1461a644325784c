#pragma once
// The mp3 decoder library, loaded at run time from engine/dlls/ (relative to the working
// directory) the first time an mp3 is decoded. One process-wide binding; its feed buffer is
// shared, so a decode holds DecodeMutex() from binding to its last frame (the demo decodes its
// soundtrack on a worker thread while the rest loads).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/types.h>

struct mpg123_handle_opaque;

class Mp3Library {
 public:
  using Handle = mpg123_handle_opaque;

  static constexpr const char* kPath = "engine/dlls/libmpg123.so";
  static constexpr size_t kFeedBufferSize = 65536;

  // Decoder status codes and parameters used by the reader.
  static constexpr int kOk = 0;
  static constexpr int kErr = -1;
  static constexpr int kNeedMore = -10;
  static constexpr int kNewFormat = -11;
  static constexpr int kDone = -12;
  static constexpr int kParamFlags = 1;
  static constexpr int kParamResyncLimit = 14;
  static constexpr int kParamIndexSize = 15;
  static constexpr long kFlagsGaplessSeekbufferFuzzy = 0x340;
  static constexpr int kChannelsMonoStereo = 3;
  static constexpr int kEncoding16 = 0x40;

  // Binds the library if it is not bound yet. A failed attempt is repeated next time.
  static bool Load();
  static bool IsLoaded();
  static unsigned char* FeedBuffer();
  static std::mutex& DecodeMutex();

  // Entry points, valid once Load succeeded.
  static int (*init)();
  static Handle* (*create)(const char* decoder, int* error);
  static void (*destroy)(Handle*);
  static void (*exit)();
  static int (*param)(Handle*, int type, long value, double fvalue);
  static void (*rates)(const long** list, size_t* count);
  static int (*format)(Handle*, long rate, int channels, int encodings);
  static int (*openFeed)(Handle*);
  static int (*feed)(Handle*, const unsigned char* in, size_t size);
  static int (*decodeFrame)(Handle*, off_t* frame, unsigned char** audio, size_t* bytes);
  static int (*getFormat)(Handle*, long* rate, int* channels, int* encoding);
  static int (*scan)(Handle*);
  static off_t (*length)(Handle*);
  static int (*open)(Handle*, const char* path);
  static int (*close)(Handle*);
  static void* info;  // must be present; never called
};
