#pragma once

// The application model's side of polls: the poll model and its closures, bound once to the
// model; the one operation that opens drafts; the poll panels; the "poll" entry of the live
// session's log.

#include <memory>

#include "App/FeatureWiring.h"

namespace qv {

class PollModel;
struct PollDraft;
struct PollRecord;

class PollWiring : public FeatureWiring {
 public:
  explicit PollWiring(AppModel& model);
  ~PollWiring();

  // Hands the poll model its closures, each holding the application model weakly.
  void wire();
  PollModel& polls() const { return *polls_; }
  // The one way every control opens a draft: marks it opened, starts opening it and shows the
  // poll panel unless the stage runs.
  void openPoll(const PollDraft& draft);
  // The quick-poll composer, shown and made key so typing reaches it.
  void openPollComposer();
  // The poll stage panel shown or hidden.
  void togglePollStage();
  // A closed poll: logged when it belongs to the live session.
  void closed(const PollRecord& record);

 private:
  std::unique_ptr<PollModel> polls_;
};

}  // namespace qv
