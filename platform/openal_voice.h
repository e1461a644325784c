#pragma once
// Voices of the main sound service on the current OpenAL context: a source with a queue of
// sample buffers. What is queued, where a submission began and how the played frames add up
// is the caller's business (audio/); here are only the device calls. Ids are OpenAL names,
// 0 meaning none.
#include <cstddef>
#include <cstdint>

namespace platform::al {

// A buffer holding `frames` interleaved 16-bit stereo frames at `rate`; 0 on failure.
uint32_t CreateBuffer(const void* frames, size_t count, uint32_t rate);
void DeleteBuffer(uint32_t buffer);

// A source whose two channels go straight to the two outputs, unpanned and unattenuated;
// 0 on failure.
uint32_t CreateSource();
// Stops the source, detaches its buffers, filter and effect send, and deletes it.
void DeleteSource(uint32_t source);

enum class SourceState { Initial, Playing, Paused, Stopped };
SourceState GetState(uint32_t source);

// Stops the source, empties its queue and rewinds it to the initial state.
void Flush(uint32_t source);
// Appends `buffer` to the queue `times` times; false (nothing changed) on failure.
bool Queue(uint32_t source, uint32_t buffer, uint32_t times);
// Starts playback `frame` frames into the queue; false on failure.
bool Seek(uint32_t source, uint64_t frame);
// Detaches every queued buffer.
void ClearQueue(uint32_t source);
// Buffers at the head of the queue that have been played through.
uint32_t ProcessedCount(uint32_t source);
// Takes that many played buffers off the head of the queue; false on failure.
bool Unqueue(uint32_t source, uint32_t count);
// Frames from the start of the queue (played entries still on it included) to what is being
// heard now, the output latency taken into account.
uint64_t QueueOffset(uint32_t source);

bool Play(uint32_t source);
// Pauses a playing source (others are left alone); false when the device refused.
bool Pause(uint32_t source);
void SetGain(uint32_t source, float gain);
void SetPitch(uint32_t source, float pitch);

// Where a 3D sound sits and how it is heard. Positions and directions are in the engine's
// left-handed frame (+x right, +y up, +z ahead of the listener at the origin).
struct Placement3D {
  float position[3] = {0, 0, 0};
  float direction[3] = {0, 0, 0};  // of the source's cone
  float radius = 0;                // the source's size: nearer than this it is not panned
  float maxDistance = 1;           // linear attenuation from full level at 0 to silence here
  float coneInnerDegrees = 360, coneOuterDegrees = 360, coneOuterGain = 1;
  float pitch = 1;
};
// Mixes both channels down at `placement.position` and pans, attenuates and cones them there;
// OpenAL's own Doppler shift is left out (the caller's pitch carries it).
void PlaceIn3D(uint32_t source, const Placement3D& placement);
// Back to the two channels going straight to the two outputs at pitch 1.
void PlaceIn2D(uint32_t source);

}  // namespace platform::al
