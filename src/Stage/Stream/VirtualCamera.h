#pragma once

// The virtual camera "Quorvella Stage": a v4l2loopback output device that video-call and
// streaming applications open as a camera. The sink takes program frames at whatever rate the
// stage renders them and writes exactly one per tick of its own clock, repeating the last frame
// while no new one arrives. The installer says whether the device can be made and makes it.

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct SwsContext;

namespace qv {

struct StageVideoFrame;

namespace VirtualCameraIDs {
inline constexpr const char* label = "Quorvella Stage";
}

class VirtualCameraTransport {
 public:
  virtual ~VirtualCameraTransport() = default;
  // None when connected, else a sentence for the presenter.
  virtual std::optional<std::string> connect() = 0;
  virtual bool isConnected() const = 0;
  // One frame, without waiting; false when it was not taken (queue full, write failed).
  virtual bool enqueue(const QImage& frame) = 0;
  virtual void disconnect() = 0;
};

// Writes whole frames to a non-blocking file descriptor as packed YUYV 4:2:2 (BT.601, video
// range): a format every browser and call client takes from a camera. YUYV holds pixels in
// pairs, so an odd-width frame is written one column wider.
class FdFrameTransport : public VirtualCameraTransport {
 public:
  // The frame as it is written, for a size of the stage's frame.
  static int deviceWidth(int width) { return width + (width & 1); }
  static constexpr const char* ffmpegPixelFormat = "yuyv422";

  ~FdFrameTransport() override;
  bool isConnected() const override;
  bool enqueue(const QImage& frame) override;
  void disconnect() override;

 protected:
  // Takes the descriptor (already non-blocking).
  void adopt(int fd);
  // Called before a frame of a new size is written; false refuses the frame.
  virtual bool prepare(int fd, int width, int height);

 private:
  mutable std::mutex lock_;
  int fd_ = -1;
  int width_ = 0, height_ = 0;
  SwsContext* scaler_ = nullptr;  // for width_ by height_
  std::vector<std::uint8_t> packed_;
};

// The v4l2loopback device whose card label is "Quorvella Stage".
class V4L2LoopbackTransport final : public FdFrameTransport {
 public:
  // The device's path, found by VIDIOC_QUERYCAP; none when no such output device exists.
  static std::optional<std::string> findDevice();
  std::optional<std::string> connect() override;

 protected:
  bool prepare(int fd, int width, int height) override;
};

class VirtualCameraSink {
 public:
  VirtualCameraSink(int fps, std::unique_ptr<VirtualCameraTransport> transport);
  ~VirtualCameraSink();

  int fps() const { return fps_; }
  void start();
  void stop();
  // Main thread: the newest frame; an older one not yet sent is dropped.
  void receive(const StageVideoFrame& frame);

  std::int64_t received() const;
  std::int64_t published() const;
  std::int64_t repeated() const;
  std::int64_t failed() const;
  std::optional<std::string> status() const;

 private:
  void run();
  void pulse();

  const int fps_;
  std::unique_ptr<VirtualCameraTransport> transport_;
  std::thread pacer_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool running_ = false;
  std::shared_ptr<QImage> latest_;
  std::int64_t latestSeq_ = -1;
  std::int64_t lastSentSeq_ = -1;
  std::int64_t received_ = 0, published_ = 0, repeated_ = 0, failed_ = 0;
  std::optional<std::string> status_;
};

class VirtualCameraInstaller {
 public:
  enum class State { noModule, noDevice, requested, installed, failed };

  struct Probe {
    std::function<bool()> moduleAvailable;  // v4l2loopback is installed for the running kernel
    std::function<bool()> deviceExists;     // the labelled device is there
    std::function<bool()> hasPkexec;
    // Runs the fixed command as root and then calls `done` on the main thread with the error
    // text, none on success.
    std::function<void(const std::vector<std::string>& argv, std::function<void(std::optional<std::string>)> done)>
        runAsRoot;
  };
  static Probe systemProbe();

  static std::vector<std::string> loadCommand();
  static constexpr const char* installPackageCommand = "sudo apt install v4l2loopback-dkms";

  explicit VirtualCameraInstaller(Probe probe = systemProbe());

  // After every change of the state made by install() or its outcome.
  std::function<void()> onChange;

  State state() const { return state_; }
  const std::string& message() const { return message_; }
  void refresh();
  // In noDevice or failed: loads the module through pkexec when there is one; otherwise the
  // summary shows the command to run.
  void install();
  bool canInstall() const;
  std::string summary() const;

 private:
  Probe probe_;
  State state_ = State::noModule;
  std::string message_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
