/*
 * Maps a bar to its scene, and a scene and tick to the hour and sun tilt. SceneForBar tests
 * inclusive upper bounds in ascending order, so a negative bar falls to the mountain.
 */
#include "demo/timeline.h"

#include "demo/sun_state.h"

SceneId SceneForBar(int32_t bar) {
  if (bar <= 8) return SceneId::Mountain;
  if (bar <= 16) return SceneId::FieldDay;
  if (bar <= 24) return SceneId::FieldNight;
  if (bar <= 32) return SceneId::Sea;
  if (bar <= 40) return SceneId::CityMorning;
  return SceneId::CityDay;
}

int32_t TimeOfDayAt(SceneId scene, int32_t tick) {
  const double t = tick;
  double seconds = 0;
  switch (scene) {
    case SceneId::Mountain: seconds = 25000 + t / 8000 * 30000; break;
    case SceneId::FieldDay: seconds = 43200 + (t - 9000) / 8000 * 15000; break;
    // Runs past midnight: tick 25000 gives 96400, which WrapTimeOfDay reduces to 10000.
    case SceneId::FieldNight: seconds = 63200 + (t - 17000) / 8000 * 33200; break;
    case SceneId::Sea: seconds = 43200; break;
    case SceneId::CityMorning: seconds = 28200 + (t - 33000) / 8000 * 15000; break;
    case SceneId::CityDay: seconds = 43200 + (t - 41000) / 24000 * 86400; break;
  }
  return WrapTimeOfDay(seconds);
}

bool SceneTilt(SceneId scene, double& tilt) {
  switch (scene) {
    case SceneId::Sea:
    case SceneId::CityMorning: tilt = -1.0; return true;
    case SceneId::CityDay: tilt = -0.8; return true;
    // tilt is left untouched, so the caller's value stands.
    default: return false;
  }
}
