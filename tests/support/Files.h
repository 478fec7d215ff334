#pragma once

// A file's bytes read whole (empty when it cannot be read), as bytes or as UTF-8 text, bytes
// written to a file, its folders made first, and a silent WAV file.

#include <QFile>
#include <QString>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace qv::test {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline QString readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `seconds` of silence as a mono 16-bit PCM WAV file at `sampleRate`.
inline void writeSilentWav(const std::filesystem::path& path, std::uint32_t sampleRate, std::uint32_t seconds) {
  const std::uint32_t bytes = sampleRate * 2 * seconds;
  std::string wav;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xff);
  };
  const auto u16 = [&](std::uint16_t v) { wav += {char(v & 0xff), char(v >> 8)}; };
  wav += "RIFF";
  u32(36 + bytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(sampleRate);
  u32(sampleRate * 2);
  u16(2);
  u16(16);
  wav += "data";
  u32(bytes);
  wav.append(bytes, '\0');
  writeFile(path, wav);
}

}  // namespace qv::test
