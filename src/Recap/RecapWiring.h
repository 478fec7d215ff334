#pragma once

// The application model's side of the recap: the recap model and its e-mail model, made at
// start-up and handed what they reach of the live talk; the draft at "End talk"; the room's link
// and the presenter's connection kept up after the session; and the recap's end-to-end hooks.

#include <QPointer>
#include <memory>
#include <optional>

#include "App/FeatureWiring.h"
#include "Recap/RecapLinkPlan.h"

namespace qv {

class RecapModel;
class RelayClient;
struct QuestionFull;
struct RecapModelCollaborators;
struct RelayMessage;

class RecapWiring : public FeatureWiring {
 public:
  explicit RecapWiring(AppModel& model);
  ~RecapWiring();

  // The recap model and its e-mail model with their collaborators; then, once the rest of the
  // model is made, the e-mail model's back-references.
  void create();
  void wireBackReferences();
  RecapModel& recap() const { return *recap_; }
  RecapModel* model() const { return recap_.get(); }  // none until made

  // The room kept up after the session for the recap: none in the custom-relay mode, without
  // "End talk" first, after the chat window, or without a room.
  std::optional<RecapLinkPlan> linkPlan() const;
  void keepLink(const RecapLinkPlan& plan);
  // The presenter's connection kept for the recap window, for the e-mail sign-ups alone, and
  // its end: that connection closed and the session the window belonged to let go.
  void keepClient(RelayClient* client);
  void endWindow();
  // The window's connection outlives nothing of the model: its callbacks go before the model does.
  void detachClient();
  bool linkWindowOpen() const;  // the recap model holds a post-talk link window
  void cancelLinger();          // cancels that window

  void talkEnded();       // the recap of the stored session starts
  void emailTalkEnded();  // the attendees' e-mail offer at the end of the talk
  void emailHandle(const RelayMessage& message);
  void afterGoLiveE2E();
  void questionArrivedE2E(const QuestionFull& question);

 private:
  // The generation, release and publishing collaborators.
  void wireGeneration(RecapModelCollaborators& c);

  std::unique_ptr<RecapModel> recap_;
  QPointer<RelayClient> recapClient_;  // the recap window's connection (keepClient)
};

}  // namespace qv
