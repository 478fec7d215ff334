#pragma once

// The application model's side of Q&A: the Q&A model's closures, the Q&A branch of the relay
// messages, held questions, the moderation switch and the one path of moderation, the companion's "pin the next question", the
// glossary suggestions and the scripted end-to-end hook.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "App/FeatureWiring.h"

namespace qv {

class QnaModel;
struct QuestionFull;
struct RelayMessage;

class QnaWiring : public FeatureWiring {
 public:
  explicit QnaWiring(AppModel& model);
  ~QnaWiring();

  // Makes the Q&A model and hands it its closures (the glossary is copied to the translator).
  void wire();
  QnaModel& qna() const { return *qna_; }
  // The moderation switch: saved in the settings and, when connected, sent to the room.
  void setModeration(bool on);
  // A question pinned, answered or hidden from any of the moderation controls (console, panel,
  // desk queue, shortcuts, Inspector): on the connection, or held for it while a repair makes the
  // link again. False, and logged, when no room can be reached, so the caller keeps what it shows.
  bool moderate(const std::string& id, std::optional<bool> answered, std::optional<bool> pinned,
                std::optional<bool> hidden);
  // Pins the first open question (the pinned one is answered first); its presenter text.
  std::optional<std::string> companionPinNextQuestion();
  // At most 12 never-translate candidates from the questions, recent captions and slides.
  std::vector<std::string> glossarySuggestions() const;
  // QUORVELLA_E2E_QNA as a delay in seconds: the whole text a finite number of at least 0 that
  // the clock can wait for; otherwise none.
  static std::optional<double> e2eQnaDelay(const std::string& text);

  // What the application model hands on: the segment opened or closed in the room, the Q&A stage
  // panel, the talk's reaction totals (none without reactions), the relay's Q&A messages and the
  // scripted hook after the room is up.
  void setSegment(bool open);
  void showStagePanel();
  std::optional<std::map<std::string, std::int64_t>> reactionTotals() const;
  void handle(const RelayMessage& message);
  void runE2EHooks();

 private:
  void upsertPending(const QuestionFull& question);
  void translatePending(const QuestionFull& question);
  QCoro::Task<> qnaE2E(double delay);

  std::unique_ptr<QnaModel> qna_;
};

}  // namespace qv
