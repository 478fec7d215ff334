/*
 * Sends the program's pictures and sound to the NDI runtime, which is loaded with dlopen when the
 * sender is made. Pictures go through a single waiting slot: send() fills it and returns, and a
 * worker thread takes the frame, converts it and passes it on. Sound skips the worker and goes out
 * on the caller's thread. One lock guards the slot, the flags and the counters, but is not held
 * while converting or sending. If loading or starting fails, the reason is left in the status text
 * and no worker runs.
 */
#include "Stage/Stream/NDISender.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <filesystem>

#include "Shared/Foundation/Locked.h"
#include "Stage/StageOutputs.h"

namespace qv {

// ---- finding the runtime ------------------------------------------------------------------

std::vector<std::string> NDILibrary::candidates(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  auto fromEnv = [&](const char* name, const char* file) {
    auto it = env.find(name);
    // Only an absolute folder: a relative one would load whatever the working folder holds.
    if (it != env.end() && !it->second.empty() && it->second.front() == '/')
      out.push_back((std::filesystem::path(it->second) / file).string());
  };
  // The order is the preference, as load() takes the first that works: folders from the
  // environment before the system ones, and version 6 before 5 in each system folder.
  fromEnv("NDI_RUNTIME_DIR_V6", "libndi.so.6");
  fromEnv("NDI_RUNTIME_DIR_V5", "libndi.so.5");
  for (const char* dir : {"/usr/lib", "/usr/local/lib"}) {
    out.push_back(std::string(dir) + "/libndi.so.6");
    out.push_back(std::string(dir) + "/libndi.so.5");
  }
  return out;
}

std::pair<std::optional<NDILibrary>, std::string> NDILibrary::load(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    std::error_code error;
    if (path.empty() || path.front() != '/' || !std::filesystem::is_regular_file(path, error)) continue;
    // RTLD_NOW resolves every symbol here, so a library with something missing fails now and the
    // next candidate is tried, instead of failing at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    NDILibrary lib;
    lib.path = path;
    lib.initialize = reinterpret_cast<bool (*)()>(dlsym(handle, "NDIlib_initialize"));
    lib.sendCreate = reinterpret_cast<void* (*)(const ndi::SendCreate*)>(dlsym(handle, "NDIlib_send_create"));
    lib.sendDestroy = reinterpret_cast<void (*)(void*)>(dlsym(handle, "NDIlib_send_destroy"));
    lib.sendVideo =
        reinterpret_cast<void (*)(void*, const ndi::VideoFrameV2*)>(dlsym(handle, "NDIlib_send_send_video_v2"));
    // Without these four nothing can be sent, so the library is closed and the search goes on. The
    // entry points looked up after this may be null and need a check before use.
    if (!lib.initialize || !lib.sendCreate || !lib.sendDestroy || !lib.sendVideo) {
      dlclose(handle);
      continue;
    }
    lib.sendAudio =
        reinterpret_cast<void (*)(void*, const ndi::AudioFrameV2*)>(dlsym(handle, "NDIlib_send_send_audio_v2"));
    lib.connections =
        reinterpret_cast<std::int32_t (*)(void*, std::uint32_t)>(dlsym(handle, "NDIlib_send_get_no_connections"));
    lib.version = reinterpret_cast<const char* (*)()>(dlsym(handle, "NDIlib_version"));
    // Never closed: the runtime keeps threads of its own.
    return {std::move(lib), path};
  }
  return {std::nullopt, notInstalled};
}

// ---- conversion ---------------------------------------------------------------------------

bool NDIFrameConverter::uyvy(const QImage& image, std::uint8_t* into, int stride) {
  if (image.isNull() || !into) return false;
  const QImage::Format f = image.format();
  if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32 && f != QImage::Format_RGB32) return false;
  const int w = image.width(), h = image.height();
  // Each pair of pixels takes 4 bytes and an odd last pixel takes a full pair: a width of 5 needs
  // 10 + 2 = 12 bytes a line.
  if (stride < w * 2 + (w & 1) * 2) return false;
  // BT.709 in 1/65536: luma scaled to 16..235, chroma to 16..240 around 128. Chroma comes from
  // the two pixels of a pair added (hence the extra bit), as a 2:1 bilinear filter gives it.
  constexpr std::int32_t yr = 11966, yg = 40254, yb = 4064;
  constexpr std::int32_t ur = -6596, ug = -22189, ub = 28785;
  constexpr std::int32_t vr = 28784, vg = -26145, vb = -2639;
  // Each bias is the offset plus one half, so the shift rounds. White gives luma (56284 * 255 +
  // yBias) >> 16 = 235. The coefficients of each chroma row add up to 0, so any grey gives exactly
  // 128; a change to one has to keep that sum.
  constexpr std::int32_t yBias = (16 << 16) + (1 << 15), cBias = (128 << 17) + (1 << 16);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = image.constScanLine(y);  // B, G, R, A
    std::uint8_t* d = into + std::size_t(y) * std::size_t(stride);
    const int pairs = (w + 1) / 2;
    for (int x = 0; x < pairs; ++x) {
      const std::uint8_t* p0 = s + 8 * x;
      const std::uint8_t* p1 = 2 * x + 1 < w ? p0 + 4 : p0;  // an odd last pixel pairs with itself
      const std::int32_t b0 = p0[0], g0 = p0[1], r0 = p0[2];
      const std::int32_t b1 = p1[0], g1 = p1[1], r1 = p1[2];
      const std::int32_t r = r0 + r1, g = g0 + g1, b = b0 + b1;
      // Bytes go out as U, Y0, V, Y1: one chroma pair shared by both pixels, and a luma for each.
      d[4 * x] = std::uint8_t((ur * r + ug * g + ub * b + cBias) >> 17);
      d[4 * x + 1] = std::uint8_t((yr * r0 + yg * g0 + yb * b0 + yBias) >> 16);
      d[4 * x + 2] = std::uint8_t((vr * r + vg * g + vb * b + cBias) >> 17);
      d[4 * x + 3] = std::uint8_t((yr * r1 + yg * g1 + yb * b1 + yBias) >> 16);
    }
  }
  return true;
}

// ---- the sender ---------------------------------------------------------------------------

NDISender::NDISender(const std::string& name, const std::vector<std::string>& candidates) {
  auto [lib, text] = NDILibrary::load(candidates);
  if (!lib) {
    status_ = text;
    return;
  }
  lib_ = std::move(lib);
  libraryPath_ = lib_->path;
  if (!lib_->initialize()) {
    status_ = "NDI couldn't start on this CPU.";
    return;
  }
  // With both clock flags false the runtime doesn't pace the calls; frames go out at the rate the
  // caller sends them.
  const ndi::SendCreate settings{name.c_str(), nullptr, false, false};
  instance_ = lib_->sendCreate(&settings);
  if (!instance_) {
    status_ = "NDI couldn't create the \u201C" + name + "\u201D source.";
    return;
  }
  // Started last, because the worker reads lib_ and instance_ without the lock. The early returns
  // above leave no thread to join.
  worker_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "quorvella.ndi");
    run();
  });
}

NDISender::~NDISender() {
  if (worker_.joinable()) {
    {
      // Set under the lock, so the worker can't miss it between testing its condition and going to
      // sleep.
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    // The worker may still be inside sendVideo, so the instance is destroyed only after it has
    // ended.
    worker_.join();
  }
  if (lib_ && instance_) lib_->sendDestroy(instance_);
}

void NDISender::send(const StageVideoFrame& frame, int fps) {
  std::lock_guard guard(lock_);
  // A full slot keeps its older frame and the new one is dropped. If frames 2 and 3 arrive while 1
  // is being converted, 2 waits and 3 is counted as skipped.
  if (!instance_ || !frame.picture || waiting_) {
    ++skipped_;
    return;
  }
  waiting_.emplace(frame.picture, fps);
  wake_.notify_one();
}

void NDISender::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || waiting_; });
    // Tested before the slot is emptied, so a frame still waiting at shutdown is dropped.
    if (stopping_) return;
    auto [picture, fps] = std::move(*waiting_);
    // Moving out of an optional leaves it engaged. Without the reset send() would find the slot
    // full and the wait would return at once.
    waiting_.reset();
    busy_ = true;
    // Unlocked for the slow part, so send() can fill the slot meanwhile; busy_ tells drain() that
    // a frame is still in hand.
    guard.unlock();
    convertAndSend(*picture, fps);
    picture.reset();  // back to the output's pool
    guard.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

void NDISender::convertAndSend(const QImage& image, int fps) {
  // Read once per frame, so that width, stride, conversion and pixel format agree even if the
  // setting changes meanwhile.
  const bool withAlpha = alpha.load();
  const int w = image.width(), h = image.height();
  // UYVY carries pixels in pairs: an odd width goes out one column wider, its last pixel twice.
  const int xres = withAlpha ? w : w + (w & 1);
  const int stride = xres * (withAlpha ? 4 : 2);
  const std::size_t size = static_cast<std::size_t>(h) * static_cast<std::size_t>(stride);
  // The buffer is reused from frame to frame and replaced only when the size changes.
  if (scratch_.size() != size) scratch_.assign(size, 0);
  bool ok = false;
  if (withAlpha) {
    const QImage::Format f = image.format();
    if (f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32) {
      // Straight alpha, still B, G, R, A in memory.
      const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < h; ++y)
        std::copy_n(straight.constScanLine(y), static_cast<std::size_t>(w) * 4, scratch_.data() + std::size_t(y) * std::size_t(stride));
      ok = true;
    }
  } else {
    ok = NDIFrameConverter::uyvy(image, scratch_.data(), stride);
  }
  if (!ok) {
    std::lock_guard guard(lock_);
    ++skipped_;
    return;
  }
  ndi::VideoFrameV2 frame{};
  frame.xres = xres;
  frame.yres = h;
  frame.fourCC = withAlpha ? ndi::fourCC_BGRA : ndi::fourCC_UYVY;
  // The rate is a fraction over 1000: 30 gives 30000/1000, and anything below 1 is sent as
  // 1000/1000.
  frame.frameRateN = std::max(fps, 1) * 1000;
  frame.frameRateD = 1000;
  // Uses the picture's own width, without the column added to an odd one.
  frame.pictureAspectRatio = h < 1 ? 0.0f : static_cast<float>(w) / static_cast<float>(h);
  frame.frameFormatType = ndi::progressive;
  frame.timecode = ndi::synthesizeTimecode;
  frame.data = scratch_.data();
  frame.lineStrideInBytes = stride;
  frame.metadata = nullptr;
  frame.timestamp = 0;
  // This NDI call is synchronous: the runtime is done with the buffer when it returns, so the next
  // frame may overwrite it.
  lib_->sendVideo(instance_, &frame);
  std::lock_guard guard(lock_);
  ++sent_;
}

void NDISender::sendAudio(const ProgramAudioBuffer& buffer) {
  if (!hasAudio() || !buffer.samples || buffer.frames <= 0 || buffer.format.channels <= 0) return;
  const auto frames = static_cast<std::size_t>(buffer.frames);
  const auto channels = static_cast<std::size_t>(buffer.format.channels);
  // The mix is interleaved; NDI takes one plane per channel.
  std::vector<float> planar(frames * channels);
  // Two channels stored as L0 R0 L1 R1 become L0 L1 R0 R1: channel c starts at c * frames.
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c) planar[c * frames + i] = buffer.samples[i * channels + c];
  ndi::AudioFrameV2 frame{};
  frame.sampleRate = buffer.format.sampleRate;
  frame.channels = buffer.format.channels;
  frame.samples = static_cast<std::int32_t>(buffer.frames);
  frame.timecode = ndi::synthesizeTimecode;
  frame.data = planar.data();
  // Bytes from one plane to the next, 4 for each float: 480 frames give 1920.
  frame.channelStrideInBytes = static_cast<std::int32_t>(buffer.frames * 4);
  frame.metadata = nullptr;
  frame.timestamp = 0;
  lib_->sendAudio(instance_, &frame);
}

std::int64_t NDISender::sent() const { return readLocked(lock_, sent_); }
std::int64_t NDISender::skipped() const { return readLocked(lock_, skipped_); }
int NDISender::receivers() const {
  if (!lib_ || !instance_ || !lib_->connections) return 0;
  // A timeout of 0 returns the current count without waiting for a receiver.
  return lib_->connections(instance_, 0);
}

void NDISender::drain() {
  std::unique_lock guard(lock_);
  // Both conditions are needed: the slot is already empty while its frame is still being
  // converted. Without a worker the slot never fills, so this returns at once.
  idle_.wait(guard, [this] { return !waiting_ && !busy_; });
}

}  // namespace qv
