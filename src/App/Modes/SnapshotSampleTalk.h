#pragma once

// The snapshot mode's sample talk: a live room of 37 attendees with questions, captions, polls,
// the sample deck, the talk timer and alerts, drawn through the real panels, the menu window,
// the stream window, the poll and deck views; then the enterprise and design renderers.

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class AgentAccess;
class AppModel;
class UserDefaults;

// An application model for one scripted render: settings, stream settings and agent settings
// are never saved, the session store is in memory, no MCP server listens.
class SnapshotModel {
 public:
  SnapshotModel(const std::vector<std::string>& arguments, const std::string& only);
  ~SnapshotModel();
  AppModel& operator*() { return *model_; }

 private:
  QTemporaryDir stores_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<AgentAccess> access_;
  std::unique_ptr<AppModel> model_;
};

namespace SampleTalk {

// The whole sequence into `folder` (which exists); `only` "qna" stops after the Q&A renderer,
// "polls" after the last poll image. `makeModel` gives each fresh model.
void run(const QString& folder, const std::string& only,
         const std::function<std::unique_ptr<SnapshotModel>()>& makeModel);

}  // namespace SampleTalk

}  // namespace qv
