#pragma once
// Start-up settings of the library behind the camera, kept with the camera so that nothing
// else depends on that library.

// Lets the camera library use its optimised code paths (done once when the main window exists).
void EnableCameraLibraryOptimizations();
