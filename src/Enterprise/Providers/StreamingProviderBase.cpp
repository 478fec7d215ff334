/*
 * Runs the WebSocket session the cloud providers share. open connects and starts a receive loop
 * that feeds handle, sendFrame passes frames out, and errors from either direction meet in fail,
 * until close ends the session. The socket pointer is shared between threads under a mutex, while
 * the failed and stopping flags have no lock and belong to the main thread.
 */
#include "Enterprise/Providers/StreamingProviderBase.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Language/Lang.h"

namespace qv {

std::string pcm16LittleEndian(const audio::PcmBuffer& buffer) {
  const int channels = buffer.format.channelCount;
  const std::uint32_t frames = buffer.frameLength();
  std::string bytes(std::size_t(frames) * 2, '\0');
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Samples are interleaved, so stepping by the channel count picks the first channel.
    float v = buffer.samples[std::size_t(i) * std::size_t(channels)];
    // NaN would pass through clamp and has no defined rounding; it becomes silence, as do
    // infinities.
    if (!std::isfinite(v)) v = 0;
    // Scaling by 32767 keeps both ends in range: 1.0 gives bytes FF 7F, and -1.0 gives -32767,
    // bytes 01 80.
    auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    auto u = static_cast<std::uint16_t>(s);
    bytes[2 * i] = static_cast<char>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return bytes;
}

StreamingProviderBase::StreamingProviderBase(std::string apiKey, std::string model, std::string endpoint,
                                             WSConnector connector)
    : apiKey_(std::move(apiKey)),
      model_(std::move(model)),
      endpoint_(std::move(endpoint)),
      connector_(std::move(connector)) {}

void StreamingProviderBase::open(const WSRequest& request) {
  std::shared_ptr<WSTransport> socket = connector_(request);
  {
    std::lock_guard lock(socketMutex_);
    socket_ = socket;
  }
  std::weak_ptr<StreamingProviderBase> self = weak_from_this();
  // The loop is not awaited and holds the provider only weakly, so it does not keep it alive; the
  // raw this is used only after the weak pointer proves it still exists.
  receiveLoop(self, std::move(socket), [this, self](const std::string& text) {
    if (!self.expired()) handle(text);
  });
}

std::string StreamingProviderBase::languageOf(const SpeechLocale& locale) {
  std::string language = Lang::base(locale.identifier());
  return language.empty() ? "en" : language;
}

// Static, with parameters taken by value, so the coroutine owns what it needs even if the provider
// dies while it waits.
QCoro::Task<void> StreamingProviderBase::receiveLoop(std::weak_ptr<StreamingProviderBase> self,
                                                     std::shared_ptr<WSTransport> socket,
                                                     std::function<void(const std::string&)> handle) {
  std::string failure;
  while (true) {
    try {
      WSMessage m = co_await socket->receive();
      if (m.kind == WSMessage::Kind::binary) continue;
      if (self.expired()) co_return;
      handle(m.data);
    } catch (const std::exception& e) {
      // Lands here both when receiving fails and when handle throws; either one ends the loop.
      failure = e.what();
      break;
    }
  }
  if (auto p = self.lock()) p->fail(failure);
}

void StreamingProviderBase::sendFrame(WSMessage message) {
  std::shared_ptr<WSTransport> socket;
  {
    std::lock_guard lock(socketMutex_);
    socket = socket_;
  }
  // The local copy keeps the socket alive outside the lock, even if close takes it meanwhile.
  if (!socket) return;
  std::weak_ptr<StreamingProviderBase> self = weak_from_this();
  socket->send(std::move(message), [self](std::optional<std::string> error) {
    if (!error) return;
    // Posted to the main thread because fail touches unlocked flags.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, e = *error] {
      if (auto p = self.lock()) p->fail(e);
    }, Qt::QueuedConnection);
  });
}

void StreamingProviderBase::fail(const std::string& message) {
  if (failed_ || stopping_) return;
  // Set before the callback, so a failure raised from inside it is not reported again.
  failed_ = true;
  if (onFailure) onFailure(message);
}

bool StreamingProviderBase::hasSocket() const {
  std::lock_guard lock(socketMutex_);
  return socket_ != nullptr;
}

QCoro::Task<void> StreamingProviderBase::close(std::optional<WSMessage> last) {
  // Set first, so that errors caused by the shutdown itself are not reported as failures.
  stopping_ = true;
  if (last) sendFrame(std::move(*last));
  // Keep this provider alive across the wait: results that arrive meanwhile are still handled.
  auto keep = shared_from_this();
  QTimer grace;
  grace.setSingleShot(true);
  grace.start(std::chrono::milliseconds(std::lround(closeGraceSeconds * 1000)));
  co_await qCoro(grace).waitForTimeout();
  std::shared_ptr<WSTransport> socket;
  {
    std::lock_guard lock(socketMutex_);
    // Taken out under the lock, so later frames are dropped and a second close finds nothing; the
    // socket is closed after the lock is released.
    socket = std::move(socket_);
    socket_.reset();
  }
  if (socket) socket->close();
}

}  // namespace qv
