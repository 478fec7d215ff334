#pragma once

// Live images of a show's camera sources: one V4L2 camera per source through Qt Multimedia at
// 1280 × 720 where the device offers it. Only the newest frame of each camera reaches the main
// thread; late ones are dropped. Main thread only.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Camera/CameraDevices.h"
#include "Shared/Stage/SourceRecord.h"
#include "Stage/StageFrame.h"

namespace qv {

class StageCameras final : public QObject {
  Q_OBJECT
 public:
  explicit StageCameras(QObject* parent = nullptr);
  ~StageCameras() override;

  std::function<void(const Uuid&, const StageImage&)> onFrame = [](const Uuid&, const StageImage&) {};

  // True when this call started the source's camera; false for another kind, a camera already
  // running, no access, or no device with the source's id.
  bool start(const SourceRecord& source);
  void stopAll();
  bool running(const Uuid& id) const { return sessions_.count(id) > 0; }

  // The cameras to choose from, by unique id and name.
  static std::vector<CameraDevices::Device> devices() { return CameraDevices::list(); }

 private:
  struct Session;
  std::map<Uuid, std::unique_ptr<Session>> sessions_;
};

}  // namespace qv
