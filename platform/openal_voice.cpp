/*
 * Drives OpenAL sources as voices, each playing a queue of 16-bit stereo buffers. CreateBuffer
 * supplies the data, Queue appends it, Play starts it, and ProcessedCount with Unqueue takes
 * finished entries off the head again. A source starts in the plain two-channel setup; PlaceIn3D
 * switches it to positioned sound and PlaceIn2D reverts that. Calls that report success clear the
 * pending OpenAL error first, so that the result speaks for their own work.
 */
#include "platform/openal_voice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <vector>

// Older headers lack the names of these extensions' values; the library has them.
#ifndef AL_SOURCE_SPATIALIZE_SOFT
#define AL_SOURCE_SPATIALIZE_SOFT 0x1214
#endif
#ifndef AL_AUTO_SOFT
#define AL_AUTO_SOFT 0x0002
#endif
#ifndef AL_SOURCE_RADIUS
#define AL_SOURCE_RADIUS 0x1031
#endif

namespace platform::al {

namespace {

void ClearError() { alGetError(); }

}  // namespace

uint32_t CreateBuffer(const void* frames, size_t count, uint32_t rate) {
  ClearError();
  ALuint name = 0;
  alGenBuffers(1, &name);
  if (alGetError() != AL_NO_ERROR) return 0;
  // One frame is two channels of two bytes, so 1000 frames are 4000 bytes. OpenAL copies the data,
  // so the caller may free `frames` afterwards.
  alBufferData(name, AL_FORMAT_STEREO16, frames, static_cast<ALsizei>(count * 4),
               static_cast<ALsizei>(rate));
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &name);
    return 0;
  }
  return name;
}

void DeleteBuffer(uint32_t buffer) {
  if (buffer) alDeleteBuffers(1, &buffer);
}

uint32_t CreateSource() {
  ClearError();
  ALuint source = 0;
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return 0;
  // Relative to the listener, at distance zero and with no rolloff, the source keeps full level
  // wherever the listener is; direct channels then skip panning.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  // One check covers all the settings above, because OpenAL holds the first error until it is
  // read.
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &source);
    return 0;
  }
  return source;
}

void DeleteSource(uint32_t source) {
  if (!source) return;
  // Stopped first, since OpenAL refuses to change the buffer of a playing or paused source.
  // Detaching matters to the caller too: a buffer or slot still in use by a source cannot be
  // deleted.
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
  alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
  alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
  alDeleteSources(1, &source);
}

SourceState GetState(uint32_t source) {
  ALint state = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  switch (state) {
    case AL_PLAYING: return SourceState::Playing;
    case AL_PAUSED: return SourceState::Paused;
    case AL_STOPPED: return SourceState::Stopped;
    default: return SourceState::Initial;
  }
}

void Flush(uint32_t source) {
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
  // Stopping leaves the state at Stopped; the rewind brings it to Initial.
  alSourceRewind(source);
}

bool Queue(uint32_t source, uint32_t buffer, uint32_t times) {
  if (times == 0) return true;
  ClearError();
  // The same buffer name repeated, so a loop of three passes is three queue entries sharing one
  // copy of the samples.
  std::vector<ALuint> entries(times, buffer);
  alSourceQueueBuffers(source, static_cast<ALsizei>(entries.size()), entries.data());
  return alGetError() == AL_NO_ERROR;
}

bool Seek(uint32_t source, uint64_t frame) {
  ClearError();
  // Counted from the head of the queue. On a source that is not playing, OpenAL holds the offset
  // until the next Play.
  alSourcei(source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
  return alGetError() == AL_NO_ERROR;
}

// Works only on a stopped or initial source; OpenAL refuses it while the source plays or is
// paused.
void ClearQueue(uint32_t source) { alSourcei(source, AL_BUFFER, 0); }

uint32_t ProcessedCount(uint32_t source) {
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  return processed > 0 ? static_cast<uint32_t>(processed) : 0;
}

bool Unqueue(uint32_t source, uint32_t count) {
  std::vector<ALuint> done(count);
  ClearError();
  // Asking for more than ProcessedCount reports makes the call fail with nothing removed. The
  // returned names are dropped.
  alSourceUnqueueBuffers(source, static_cast<ALsizei>(count), done.data());
  return alGetError() == AL_NO_ERROR;
}

uint64_t QueueOffset(uint32_t source) {
  // Offset and latency; the offset is 32.32 fixed point.
  ALint64SOFT values[2] = {0, 0};
  alGetSourcei64vSOFT(source, AL_SAMPLE_OFFSET_LATENCY_SOFT, values);
  // The upper 32 bits are whole frames: 0x000003E880000000 is 1000.5 and gives 1000.
  return static_cast<uint64_t>(values[0]) >> 32;
}

bool Play(uint32_t source) {
  ClearError();
  // Resumes a paused source where it stood, but restarts one that is already playing from the head
  // of its queue.
  alSourcePlay(source);
  return alGetError() == AL_NO_ERROR;
}

bool Pause(uint32_t source) {
  ClearError();
  if (GetState(source) == SourceState::Playing) alSourcePause(source);
  return alGetError() == AL_NO_ERROR;
}

void SetGain(uint32_t source, float gain) { alSourcef(source, AL_GAIN, gain); }

void SetPitch(uint32_t source, float pitch) { alSourcef(source, AL_PITCH, pitch); }

void PlaceIn3D(uint32_t s, const Placement3D& p) {
  // OpenAL's frame is right-handed: the engine's z is negated.
  alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
  alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
  alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(s, AL_POSITION, p.position[0], p.position[1], -p.position[2]);
  alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  alSourcef(s, AL_SOURCE_RADIUS, p.radius);

  // Level falls in a straight line: with maxDistance 40, a source 10 away plays at 1 - 10/40 =
  // 0.75, and from 40 on it is silent. The per-source model counts only once Device::Enable3D has
  // succeeded.
  alSourcei(s, AL_DISTANCE_MODEL, AL_LINEAR_DISTANCE_CLAMPED);
  alSourcef(s, AL_REFERENCE_DISTANCE, 0.0f);
  alSourcef(s, AL_MAX_DISTANCE, p.maxDistance);
  alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);

  alSource3f(s, AL_DIRECTION, p.direction[0], p.direction[1], -p.direction[2]);
  alSourcef(s, AL_CONE_INNER_ANGLE, p.coneInnerDegrees);
  alSourcef(s, AL_CONE_OUTER_ANGLE, p.coneOuterDegrees);
  alSourcef(s, AL_CONE_OUTER_GAIN, p.coneOuterGain);
  // Outside the cone only the level drops; the high frequencies get no extra cut.
  alSourcef(s, AL_CONE_OUTER_GAINHF, 1.0f);

  alSourcef(s, AL_PITCH, p.pitch);
}

void PlaceIn2D(uint32_t s) {
  alSourcef(s, AL_PITCH, 1.0f);
  alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_AUTO_SOFT);
  alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
  // A zero direction makes the source radiate equally everywhere, so no cone applies.
  alSource3f(s, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
  alSourcef(s, AL_SOURCE_RADIUS, 0.0f);
  // With rolloff 0 the linear model left by PlaceIn3D yields full level at any distance, so it
  // need not be reset.
  alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcef(s, AL_CONE_INNER_ANGLE, 360.0f);
  alSourcef(s, AL_CONE_OUTER_ANGLE, 360.0f);
  alSourcef(s, AL_CONE_OUTER_GAIN, 1.0f);
}

}  // namespace platform::al

