#include "devices/camera_library.h"

#include <opencv2/core/utility.hpp>

void EnableCameraLibraryOptimizations() { cv::setUseOptimized(true); }
