/*
 * Opens an OpenAL device with one context, makes that context current and wraps both in a Device
 * that releases them together. The two ways of opening run the same steps: open the device, create
 * the context, make it current, and build the State only when all of that worked; Fail undoes a
 * partial attempt. A finished Device therefore holds two non-null handles, which the other methods
 * use without checking. Enable3D also makes context-level calls, so this context must be current
 * before it runs.
 */
#include "platform/openal_device.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/shared_library.h"
#include "platform/text.h"

namespace platform::al {

struct Device::State {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
};

namespace {

// Closes what was opened when a device cannot be completed.
std::unique_ptr<Device> Fail(ALCdevice* device, ALCcontext* context) {
  // Releases in reverse order of creation: OpenAL wants a context non-current before it is
  // destroyed, and destroyed before its device closes. Either handle may be null.
  if (context) {
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
  }
  if (device) alcCloseDevice(device);
  return nullptr;
}

}  // namespace

Device::Device(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<Device> Device::OpenOutput() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return nullptr;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) return Fail(device, context);
  auto state = std::make_unique<State>();
  state->device = device;
  state->context = context;
  return std::unique_ptr<Device>(new Device(std::move(state)));
}

std::unique_ptr<Device> Device::OpenLoopback(uint32_t rate) {
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!device) return nullptr;
  // Asked before a context exists, so a refusal leaves only the device to close.
  if (!alcIsRenderFormatSupportedSOFT(device, static_cast<ALCsizei>(rate), ALC_STEREO_SOFT,
                                      ALC_FLOAT_SOFT)) {
    return Fail(device, nullptr);
  }
  // Name and value pairs, ended by the single 0.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                               ALC_FREQUENCY,            static_cast<ALCint>(rate),
                               ALC_HRTF_SOFT,            ALC_FALSE,
                               ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                               0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (!context || !alcMakeContextCurrent(context)) return Fail(device, context);
  auto state = std::make_unique<State>();
  state->device = device;
  state->context = context;
  return std::unique_ptr<Device>(new Device(std::move(state)));
}

Device::~Device() {
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(m_state->context);
  alcCloseDevice(m_state->device);
}

void Device::MakeCurrent() {
  if (alcGetCurrentContext() != m_state->context) alcMakeContextCurrent(m_state->context);
}

uint32_t Device::MixRate() const {
  ALCint rate = 0;
  alcGetIntegerv(m_state->device, ALC_FREQUENCY, 1, &rate);
  return rate > 0 ? static_cast<uint32_t>(rate) : 0;
}

void Device::Render(float* stereo, uint32_t frames) {
  // `stereo` needs room for two floats per frame: 480 frames write 960 floats.
  alcRenderSamplesSOFT(m_state->device, stereo, static_cast<ALCsizei>(frames));
}

std::wstring Device::LibraryName() {
  std::string name = LibraryFileNameOf(reinterpret_cast<const void*>(&alcOpenDevice));
  return FromUtf8(name.empty() ? "libopenal.so" : name);
}

bool Device::HasEffects() const {
  return alcIsExtensionPresent(m_state->device, "ALC_EXT_EFX") == ALC_TRUE;
}

bool Device::HasEaxReverb() const {
  // alGetEnumValue returns 0 for a name the library does not know.
  return HasEffects() && alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;
}

bool Device::Enable3D() {
  const bool spatialize = alIsExtensionPresent("AL_SOFT_source_spatialize") == AL_TRUE;
  const bool distanceModel = alIsExtensionPresent("AL_EXT_source_distance_model") == AL_TRUE;
  if (!HasEffects() || !spatialize || !distanceModel) return false;
  // Without this switch the distance model that PlaceIn3D sets on a source has no effect; the
  // context's model applies instead.
  alEnable(AL_SOURCE_DISTANCE_MODEL);
  return true;
}

}  // namespace platform::al
