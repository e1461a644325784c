#pragma once
// The six camera paths of the piece, closed forms of the tick. Each path changes only the
// camera fields it names; the two city paths also sink their own height by 2 % per frame
// that uses them, which is the only camera state kept between frames.
#include "common/math.h"

struct CameraHeights {
  double morning = 70.0;  // h, city morning
  double day = 70.0;      // h', city day
};

void MountainCamera(Camera& camera, int tick);
void FieldDayCamera(Camera& camera, int tick);
void FieldNightCamera(Camera& camera, int tick);
void SeaCamera(Camera& camera, int tick);
void CityMorningCamera(Camera& camera, int tick, CameraHeights& heights);
void CityDayCamera(Camera& camera, int tick, CameraHeights& heights);
