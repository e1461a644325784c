#pragma once
// The piece's timeline: which scene a bar belongs to, and the hour of the day and the sun's
// tilt each scene shows at a tick.
#include <cstdint>

enum class SceneId { Mountain, FieldDay, FieldNight, Sea, CityMorning, CityDay };

SceneId SceneForBar(int32_t bar);
// Seconds since midnight at tick T, wrapped into 0..86400.
int32_t TimeOfDayAt(SceneId scene, int32_t tick);
// The sea and the city set the sun's tilt every frame; the mountain and the field keep the
// tilt set at loading (false).
bool SceneTilt(SceneId scene, double& tilt);
