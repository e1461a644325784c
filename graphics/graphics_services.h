#pragma once
// The graphics services' interfaces as the engine and the graphics device see them. Each
// service's own header adds its operations; the device only needs the lifecycle below.
namespace gpu {
class Device;
}
