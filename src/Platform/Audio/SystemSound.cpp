#include "Platform/Audio/SystemSound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QTemporaryFile>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

// A 70 ms mono 16-bit pop: a quickly falling tone with a soft attack, as a WAV file.
QByteArray popWav() {
  constexpr int rate = 44100;
  const int frames = rate * 70 / 1000;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double freq = 900 - 5000 * t;
    const double env = std::min(1.0, t / 0.004) * std::exp(-t / 0.018);
    pcm[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::sin(2 * M_PI * freq * t) * env * 0.6 * 32767);
  }
  QByteArray out;
  auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.append(char((v >> (8 * k)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
  };
  const std::uint32_t bytes = std::uint32_t(pcm.size() * 2);
  out.append("RIFF");
  u32(36 + bytes);
  out.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.append("data");
  u32(bytes);
  out.append(reinterpret_cast<const char*>(pcm.data()), qsizetype(bytes));
  return out;
}

// The desktop theme's message sound when it is a WAV file (the effect plays WAV only).
QString themeSound() {
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    for (const char* name : {"sounds/freedesktop/stereo/message-new-instant.wav", "sounds/freedesktop/stereo/message.wav"}) {
      const QString path = dir + "/" + name;
      if (QFileInfo(path).isFile()) return path;
    }
  }
  return {};
}

QString soundFile() {
  static const QString file = [] {
    QString theme = themeSound();
    if (!theme.isEmpty()) return theme;
    // A file of our own for the process's life (created exclusively, removed at exit).
    static QTemporaryFile f(QDir::tempPath() + "/quorvella-pop-XXXXXX.wav");
    if (!f.open() || f.write(popWav()) < 0 || !f.flush()) return QString();
    return f.fileName();
  }();
  return file;
}

bool& available() {
  static bool on = false;
  return on;
}

}  // namespace

void SystemSound::playNotification() {
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    static bool said = false;
    if (!said) log("sound: no audio output device; the new-question sound is off");
    said = true;
    available() = false;
    return;
  }
  available() = true;
  static QSoundEffect* effect = nullptr;
  if (!effect) {
    const QString file = soundFile();
    if (file.isEmpty()) return;
    effect = new QSoundEffect(QCoreApplication::instance());
    effect->setSource(QUrl::fromLocalFile(file));
    effect->setVolume(0.6f);
  }
  effect->play();
}

bool SystemSound::outputAvailable() { return available(); }

}  // namespace qv
