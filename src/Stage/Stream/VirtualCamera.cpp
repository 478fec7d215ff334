/*
 * Sends the stage's pictures to a v4l2loopback device at a steady rate, and sets that device up.
 * The sink's receive() just stores the newest picture; its pacer thread sends the stored one on
 * every pulse, again if nothing newer came. The transport converts it to packed YUYV and writes it
 * to the device. Sink and transport each have a lock, and the sink's is taken first wherever both
 * are held. The installer is independent of them: it probes the system, runs modprobe through
 * pkexec and reports through onChange.
 */
#include "Stage/Stream/VirtualCamera.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "Platform/ChildProcess.h"
#include "Shared/Foundation/Locked.h"
#include "Stage/StageOutputs.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qv {

// ---- transports ---------------------------------------------------------------------------

FdFrameTransport::~FdFrameTransport() {
  // Named with its class because a derived class's part is already destroyed here.
  FdFrameTransport::disconnect();
  sws_freeContext(scaler_);
}

// Takes ownership of the descriptor and closes the one before. Zeroing the size makes the next
// frame count as a new size, so the new device gets its format before any pixels.
void FdFrameTransport::adopt(int fd) {
  std::lock_guard guard(lock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  width_ = height_ = 0;
}

bool FdFrameTransport::isConnected() const {
  std::lock_guard guard(lock_);
  return fd_ >= 0;
}

// The plain descriptor accepts any size; a transport whose device must be told the format
// overrides this.
bool FdFrameTransport::prepare(int, int, int) { return true; }

bool FdFrameTransport::enqueue(const QImage& frame) {
  std::lock_guard guard(lock_);
  if (fd_ < 0 || frame.isNull()) return false;
  if (frame.width() != width_ || frame.height() != height_) {
    // The size is stored only after prepare() succeeds, so a refused format is tried again with
    // the next frame.
    if (!prepare(fd_, deviceWidth(frame.width()), frame.height())) return false;
    width_ = frame.width();
    height_ = frame.height();
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(width_, height_, AV_PIX_FMT_BGR0, deviceWidth(width_), height_, AV_PIX_FMT_YUYV422,
                             SWS_BILINEAR, nullptr, nullptr, nullptr);
    // YUYV takes two bytes a pixel: a device width of 1280 and a height of 720 need 1,843,200
    // bytes. The buffer is kept between frames and replaced only with the size.
    packed_.assign(std::size_t(deviceWidth(width_)) * 2 * std::size_t(height_), 0);
  }
  if (!scaler_) return false;
  // B, G, R, X in memory: what the stage's frames are.
  const QImage pixels = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
  const std::uint8_t* source[] = {pixels.constBits()};
  const int sourceStride[] = {static_cast<int>(pixels.bytesPerLine())};
  std::uint8_t* target[] = {packed_.data()};
  const int targetStride[] = {deviceWidth(width_) * 2};
  sws_scale(scaler_, source, sourceStride, 0, height_, target, targetStride);
  // One write per frame: the device takes it whole or answers EAGAIN when its queue is full.
  const ssize_t n = ::write(fd_, packed_.data(), packed_.size());
  // A short write counts as a failure just like an error, since the frame did not arrive whole.
  return n == static_cast<ssize_t>(packed_.size());
}

void FdFrameTransport::disconnect() {
  std::lock_guard guard(lock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  width_ = height_ = 0;
}

namespace {

// True for a node that carries our label and accepts video output. The label alone is not enough,
// and a node that can't be opened or queried counts as not ours.
bool isQuorvellaOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  ::close(fd);
  if (!ok) return false;
  // device_caps describes this node, while capabilities covers the whole device; the narrower set
  // is used when the driver says it is filled in.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // The card name is a fixed-size array, so strnlen() stops at its end even if no terminator is
  // found.
  const std::string card(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
  return card == VirtualCameraIDs::label && (caps & V4L2_CAP_VIDEO_OUTPUT);
}

}  // namespace

std::optional<std::string> V4L2LoopbackTransport::findDevice() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) == 0 && isQuorvellaOutput(entry.path().string())) return entry.path().string();
  }
  return std::nullopt;
}

// Null means connected, also when it already was; otherwise the text is the reason, which the sink
// keeps as its status.
std::optional<std::string> V4L2LoopbackTransport::connect() {
  if (isConnected()) return std::nullopt;
  const auto device = findDevice();
  if (!device) return "The Quorvella Stage camera isn't installed. Use \u201CInstall virtual camera\u201D.";
  // Non-blocking, so that a full device queue makes write() fail at once instead of holding up the
  // pacer thread.
  const int fd = ::open(device->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "Can't open the camera input (" + std::to_string(errno) + ").";
  adopt(fd);
  return std::nullopt;
}

bool V4L2LoopbackTransport::prepare(int fd, int width, int height) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  format.fmt.pix.width = static_cast<std::uint32_t>(width);
  format.fmt.pix.height = static_cast<std::uint32_t>(height);
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  // No padding between rows, matching the packed buffer that enqueue() writes: a width of 1280
  // gives rows of 2560 bytes.
  format.fmt.pix.bytesperline = static_cast<std::uint32_t>(width) * 2;
  format.fmt.pix.sizeimage = format.fmt.pix.bytesperline * static_cast<std::uint32_t>(height);
  // BT.601 colours in limited range, which is what swscale produces by default when converting RGB
  // to YUV.
  format.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
  format.fmt.pix.quantization = V4L2_QUANTIZATION_LIM_RANGE;
  return ::ioctl(fd, VIDIOC_S_FMT, &format) == 0;
}

// ---- the sink -----------------------------------------------------------------------------

VirtualCameraSink::VirtualCameraSink(int fps, std::unique_ptr<VirtualCameraTransport> transport)
    : fps_(std::max(fps, 1)), transport_(std::move(transport)) {}

// The thread has to be joined before its std::thread member is destroyed, or the process would
// terminate.
VirtualCameraSink::~VirtualCameraSink() { stop(); }

void VirtualCameraSink::start() {
  std::lock_guard guard(lock_);
  if (running_) return;
  // A failed connect doesn't prevent the start: the thread runs anyway and pulse() keeps trying.
  status_ = transport_->connect();
  running_ = true;
  pacer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "quorvella.vcam");
    run();
  });
}

void VirtualCameraSink::stop() {
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    running_ = false;
  }
  // The lock is released by now, because the pacer needs it to wake up and see running_ false.
  // Disconnecting waits for the join, so the transport isn't closed under a pulse still in
  // progress.
  wake_.notify_all();
  pacer_.join();
  transport_->disconnect();
  std::lock_guard guard(lock_);
  // A later start() sends nothing until a new picture arrives, and that first one isn't counted as
  // a repeat.
  latest_.reset();
  lastSentSeq_ = -1;
}

// Only the shared pointer is kept, not a copy of the pixels. A picture that arrives before the
// last one was sent replaces it, so a slow device skips frames and no queue builds up.
void VirtualCameraSink::receive(const StageVideoFrame& frame) {
  if (!frame.picture) return;
  std::lock_guard guard(lock_);
  latest_ = frame.picture;
  latestSeq_ = frame.seq;
  ++received_;
}

void VirtualCameraSink::run() {
  using namespace std::chrono;
  // At 30 frames a second this is about 33.3 ms. Each deadline is added to the one before, so the
  // time spent in pulse() doesn't slow the rate.
  const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / fps_));
  auto next = steady_clock::now() + period;
  std::unique_lock guard(lock_);
  while (running_) {
    // The predicate makes this true only on stop(); a timeout gives false and leads to a pulse,
    // and a spurious wake-up keeps waiting.
    if (wake_.wait_until(guard, next, [this] { return !running_; })) break;
    next += period;
    // After a long stall the clock starts afresh instead of firing a burst.
    if (next < steady_clock::now()) next = steady_clock::now() + period;
    // pulse() takes the lock itself, and receive() must not wait while a frame is converted and
    // written.
    guard.unlock();
    pulse();
    guard.lock();
  }
}

void VirtualCameraSink::pulse() {
  std::shared_ptr<QImage> frame;
  std::int64_t seq = -1;
  {
    std::lock_guard guard(lock_);
    if (!latest_) return;
    frame = latest_;
    seq = latestSeq_;
    if (!transport_->isConnected()) {
      // While disconnected, every pulse adds one to failed_, so at 30 frames a second a connect is
      // tried at 0, 30, 60 and so on, about once a second. Each try scans /dev, which is too much
      // for every pulse.
      if (failed_ % fps_ == 0) status_ = transport_->connect();
      if (!transport_->isConnected()) {
        ++failed_;
        return;
      }
    }
  }
  // Outside the sink's lock; the local shared pointer keeps the picture alive if receive()
  // replaces it meanwhile.
  const bool queued = transport_->enqueue(*frame);
  std::lock_guard guard(lock_);
  if (!queued) {
    ++failed_;
    return;
  }
  ++published_;
  // Same sequence number as the last frame sent: the stage delivered nothing new, and the device
  // got the picture again.
  if (seq == lastSentSeq_) ++repeated_;
  // A delivered frame proves the connection works, so an earlier error text goes.
  status_.reset();
  lastSentSeq_ = seq;
}

std::int64_t VirtualCameraSink::received() const { return readLocked(lock_, received_); }
std::int64_t VirtualCameraSink::published() const { return readLocked(lock_, published_); }
std::int64_t VirtualCameraSink::repeated() const { return readLocked(lock_, repeated_); }
std::int64_t VirtualCameraSink::failed() const { return readLocked(lock_, failed_); }
std::optional<std::string> VirtualCameraSink::status() const { return readLocked(lock_, status_); }

// ---- the installer ------------------------------------------------------------------------

std::vector<std::string> VirtualCameraInstaller::loadCommand() {
  // An argument list and not a shell line, so a space in the label needs no quoting here;
  // summary() adds quotes for the version shown to the user.
  return {"/usr/sbin/modprobe", "v4l2loopback", "devices=1", "exclusive_caps=1",
          std::string("card_label=") + VirtualCameraIDs::label};
}

VirtualCameraInstaller::Probe VirtualCameraInstaller::systemProbe() {
  Probe p;
  p.moduleAvailable = [] {
    std::error_code error;
    // This directory exists once the module is loaded, which makes the search through the running
    // kernel's module tree unnecessary.
    if (std::filesystem::exists("/sys/module/v4l2loopback", error)) return true;
    utsname u{};
    if (uname(&u) != 0) return false;
    const std::filesystem::path root = std::filesystem::path("/lib/modules") / u.release;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // Matching the start of the name also finds compressed modules such as v4l2loopback.ko.xz or
      // v4l2loopback.ko.zst.
      if (it->path().filename().string().rfind("v4l2loopback.ko", 0) == 0) return true;
    }
    return false;
  };
  p.deviceExists = [] { return V4L2LoopbackTransport::findDevice().has_value(); };
  p.hasPkexec = [] { return !QStandardPaths::findExecutable("pkexec").isEmpty(); };
  p.runAsRoot = [](const std::vector<std::string>& argv, std::function<void(std::optional<std::string>)> done) {
    // Its result is needed, so it is a helper of this application's own: only its standard streams,
    // and its group (the password prompt) ends with the application. The object is never destroyed,
    // so a quit does not wait for the prompt.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    confineChild(*process);
    QStringList args;
    for (const auto& a : argv) args << QString::fromStdString(a);
    auto finish = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    // Exit, failed start and timeout can each report, but done must run once. The callback is
    // moved out and cleared before it is called, so later reports find it empty. deleteLater() is
    // used because this runs inside the process's own signals.
    auto once = [process, finish](std::optional<std::string> error) {
      if (!*finish) return;
      auto f = std::move(*finish);
      *finish = nullptr;
      process->deleteLater();
      f(std::move(error));
    };
    QObject::connect(process, &QProcess::finished, process, [process, once](int code, QProcess::ExitStatus status) {
      if (status == QProcess::NormalExit && code == 0) return once(std::nullopt);
      // What pkexec or modprobe printed is preferred; the exit status is used only when they
      // printed nothing.
      const std::string err = process->readAllStandardError().trimmed().toStdString();
      once(err.empty() ? "pkexec ended with status " + std::to_string(code) + "." : err);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [once](QProcess::ProcessError e) {
      // A failed start never emits finished(), so it is handled here; other errors such as a crash
      // reach the finished handler.
      if (e == QProcess::FailedToStart) once("pkexec couldn't be started.");
    });
    // The password prompt waits for the presenter; two minutes is plenty.
    QTimer::singleShot(120'000, process, [process, once] {
      endChild(*process);
      once("Timed out waiting for the administrator password.");
    });
    process->start("pkexec", args);
  };
  return p;
}

VirtualCameraInstaller::VirtualCameraInstaller(Probe probe) : probe_(std::move(probe)) { refresh(); }

// A running request keeps its state until its own callback. A failure also stays, with its
// message, until the device really appears; otherwise a look at the window would replace it with
// "ready to install".
void VirtualCameraInstaller::refresh() {
  if (state_ == State::requested) return;
  if (probe_.deviceExists && probe_.deviceExists()) {
    state_ = State::installed;
  } else if (state_ != State::failed) {
    state_ = probe_.moduleAvailable && probe_.moduleAvailable() ? State::noDevice : State::noModule;
  }
}

// A failed attempt may be repeated, but a missing module can't be cured by modprobe, so that state
// is excluded.
bool VirtualCameraInstaller::canInstall() const {
  return (state_ == State::noDevice || state_ == State::failed) && probe_.hasPkexec && probe_.hasPkexec();
}

void VirtualCameraInstaller::install() {
  if (!canInstall() || !probe_.runAsRoot) return;
  state_ = State::requested;
  if (onChange) onChange();
  // The request can outlast the installer. Its callback holds only a weak pointer and checks it
  // before touching this.
  std::weak_ptr<bool> alive = alive_;
  probe_.runAsRoot(loadCommand(), [this, alive](std::optional<std::string> error) {
    if (alive.expired()) return;
    if (error) {
      state_ = State::failed;
      message_ = *error;
    } else if (probe_.deviceExists && probe_.deviceExists()) {
      state_ = State::installed;
    } else {
      // Loaded, but no device with our label (an older module without card_label, or one
      // already loaded with other options): not installed.
      state_ = State::failed;
      message_ = "v4l2loopback loaded, but no \u201CQuorvella Stage\u201D device appeared. Unload it (sudo modprobe -r "
                 "v4l2loopback) and try again.";
    }
    if (onChange) onChange();
  });
}

std::string VirtualCameraInstaller::summary() const {
  const std::string command = [] {
    std::string line = "sudo";
    // An argument containing a space is put in single quotes, so that the line can be pasted into
    // a shell and the label stays one argument.
    for (const auto& a : loadCommand()) line += " " + (a.find(' ') != std::string::npos ? "'" + a + "'" : a);
    return line;
  }();
  switch (state_) {
    case State::noModule:
      return std::string("v4l2loopback isn't installed. Run: ") + installPackageCommand + ", then restart Quorvella.";
    case State::noDevice:
      if (probe_.hasPkexec && probe_.hasPkexec()) return "Ready to install. You'll be asked for your password.";
      return "Ready to install. Run: " + command;
    case State::requested: return "Installing…";
    case State::installed:
      return std::string("Installed. Pick \u201C") + VirtualCameraIDs::label + "\u201D as the camera in OBS, Zoom, Meet or Teams.";
    case State::failed: return "Install failed: " + message_;
  }
  return {};
}

}  // namespace qv
