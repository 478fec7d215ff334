/*
 * Asks Qt for the present audio inputs and turns each into a plain record.
 */
#include "Enterprise/Audio/AudioDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace qv::AudioDevices {

std::vector<AudioInputDevice> inputs() {
  const QByteArray defaultId = QMediaDevices::defaultAudioInput().id();
  std::vector<AudioInputDevice> out;
  for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
    AudioInputDevice d;
    d.uid = device.id().toStdString();
    d.name = device.description().toStdString();
    // A device that reports 0 channels still gets one, named "Channel 1".
    d.channelCount = std::max(1, device.maximumChannelCount());
    for (int n = 1; n <= d.channelCount; ++n) d.channelNames.push_back("Channel " + std::to_string(n));
    // The check for an empty id keeps a device without one from passing as the default.
    d.isDefault = !defaultId.isEmpty() && device.id() == defaultId;
    if (!d.uid.empty()) out.push_back(std::move(d));
  }
  return out;
}

}  // namespace qv::AudioDevices
