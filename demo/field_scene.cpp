#include "demo/field_scene.h"

#include <algorithm>
#include <cmath>

double FieldCloudOpacity(int tick) {
  return 1.0 - std::clamp((tick - 16000) / 5000.0, 0.0, 1.0);
}

void FlutterButterflies(Butterflies& flies, int tick, std::array<WingPose, kButterflyCount>& poses) {
  const double t = tick / 40.0;
  for (size_t i = 0; i < flies.size(); ++i) {
    Butterfly& b = flies[i];
    WingPose& pose = poses[i];
    pose.position = Vec3{b.x, b.y, b.z};
    pose.leftAngle = LeftWingAngle(b, t);
    pose.rightAngle = -pose.leftAngle;
    MoveButterfly(b, t);
  }
}
