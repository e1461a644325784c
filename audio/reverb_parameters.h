#pragma once
// Reverb settings of one sound, in the order of the I3DL2 listener property set.
#include <cstdint>

struct ReverbParameters {
  int32_t Room = -1000;             // millibels
  int32_t RoomHF = -100;            // millibels
  float RoomRolloffFactor = 0.0f;
  float DecayTime = 1.49f;          // seconds
  float DecayHFRatio = 0.83f;
  int32_t Reflections = -2602;      // millibels
  float ReflectionsDelay = 0.007f;  // seconds
  int32_t Reverb = 200;             // millibels
  float ReverbDelay = 0.011f;       // seconds
  float Diffusion = 100.0f;         // percent
  float Density = 100.0f;           // percent
  float HFReference = 5000.0f;      // hertz
};
