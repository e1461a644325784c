#pragma once
// Start-up settings of the library behind the camera, kept with the camera so that nothing
// else depends on that library.

// Lets the camera library use its optimised code paths (done once when the main window exists;
// the library itself is loaded when the camera is first opened and takes the setting then).
void EnableCameraLibraryOptimizations();
bool CameraLibraryOptimizationsEnabled();
