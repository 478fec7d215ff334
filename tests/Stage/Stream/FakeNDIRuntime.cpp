// A stand-in for the NDI runtime with its published entry points, loaded by the sender through
// the real dlopen path. It keeps what it was handed for the test to read back.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "FakeNDIRuntime.h"

namespace {

// The mutex sits outside the base class, so the snapshot part can be copied out whole; a mutex
// cannot be copied.
struct State : FakeNDISnapshot {
  std::mutex lock;
};

// A local static is created at the first call, and the language makes that creation thread-safe.
State& state() {
  static State s;
  return s;
}

// Only its address matters: a non-null handle, the same for every sender created.
int instanceTag = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool NDIlib_initialize() { return true; }

__attribute__((visibility("default"))) void* NDIlib_send_create(const qv::ndi::SendCreate* settings) {
  std::lock_guard guard(state().lock);
  ++state().creates;
  state().name = settings && settings->name ? settings->name : "";
  return &instanceTag;
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void*) {
  std::lock_guard guard(state().lock);
  ++state().destroys;
}

#ifndef QV_FAKE_NDI_NO_VIDEO
// Left out when QV_FAKE_NDI_NO_VIDEO is defined, which gives a library that loads but lacks this
// entry point.
__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void*, const qv::ndi::VideoFrameV2* frame) {
  std::lock_guard guard(state().lock);
  state().lastVideo = *frame;
  // Rows times stride covers any padding at the row ends too.
  const std::size_t size = std::size_t(frame->yres) * std::size_t(frame->lineStrideInBytes);
  state().lastPixels.assign(frame->data, frame->data + size);
  // The pixels were copied above; the caller's pointer is dropped because it may not outlive the
  // call.
  state().lastVideo.data = nullptr;
  ++state().videoFrames;
}
#endif

__attribute__((visibility("default"))) void NDIlib_send_send_audio_v2(void*, const qv::ndi::AudioFrameV2* frame) {
  std::lock_guard guard(state().lock);
  state().lastAudio = *frame;
  // Counts values over all channels: 480 samples in 2 channels make 960.
  state().lastSamples.assign(frame->data, frame->data + std::size_t(frame->samples) * std::size_t(frame->channels));
  state().lastAudio.data = nullptr;
  ++state().audioFrames;
}

__attribute__((visibility("default"))) std::int32_t NDIlib_send_get_no_connections(void*, std::uint32_t) {
  std::lock_guard guard(state().lock);
  // The wait time is ignored and the number set by the test comes back at once.
  return state().connections;
}

// Test hooks.
__attribute__((visibility("default"))) void qvtest_ndi_read(FakeNDISnapshot* out) {
  std::lock_guard guard(state().lock);
  *out = static_cast<const FakeNDISnapshot&>(state());
}
__attribute__((visibility("default"))) void qvtest_ndi_set_connections(int n) {
  std::lock_guard guard(state().lock);
  state().connections = n;
}
}
