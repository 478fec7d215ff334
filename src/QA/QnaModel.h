#pragma once

// The presenter's side of live Q&A, beside the application model's question list: the Q&A
// segment, the moderation queue, replies and their translation into the room's languages,
// merge suggestions, themes and private answer hints, reaction floats and totals, and the
// console's selection. It reaches the room, the translator, the settings and the agent only
// through the closures the application model sets once; main thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/PollRecords.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RoomRecords.h"

namespace qv {

class QuestionSimilarity;

// The room's question list, read in place on every change (a live room holds a thousand): a
// source hands out the list it keeps, never a temporary copy, so a closure returning the list by
// value does not compile.
class QuestionSource {
 public:
  QuestionSource() = default;
  template <class F>
    requires(std::is_invocable_v<F&> && std::is_lvalue_reference_v<std::invoke_result_t<F&>> &&
             std::is_convertible_v<std::invoke_result_t<F&>, const std::vector<QuestionFull>&>)
  QuestionSource(F f) : fn_(std::move(f)) {}  // NOLINT(google-explicit-constructor): set like a closure
  const std::vector<QuestionFull>& operator()() const {
    static const std::vector<QuestionFull> none;
    return fn_ ? fn_() : none;
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }

 private:
  std::function<const std::vector<QuestionFull>&()> fn_;
};

struct QATheme {
  std::string id;  // a new UUID for every theme
  std::string title;
  std::vector<std::string> questionIds;
  bool operator==(const QATheme&) const = default;
};

struct ReactionFloat {
  std::string id;
  ReactionKind kind = ReactionKind::agree;
  double x = 0.5;  // fraction of the view's width, 0.08 to 0.92
  Instant born;    // may lie slightly ahead (staggered floats)
  bool operator==(const ReactionFloat&) const = default;
};

// A held question (no reply) or a held reply of a question, waiting for approval.
struct ModerationEntry {
  QuestionFull question;
  std::optional<ReplyFull> reply;
  bool operator==(const ModerationEntry&) const = default;
};

class QnaModel : public QObject {
  Q_OBJECT
 public:
  struct Langs {
    std::string presenter = "en";
    std::vector<std::string> room;
  };
  using Translate = std::function<QCoro::Task<std::optional<std::string>>(std::string, std::string, std::string)>;
  using RunAgent = std::function<QCoro::Task<std::optional<std::string>>(std::string prompt, std::string workName)>;

  // How long a float is shown, and the debounce of the merge suggestions.
  static constexpr double floatLife = 2.6;
  static constexpr int suggestionDelayMs = 350;

  explicit QnaModel(QObject* parent = nullptr);
  ~QnaModel() override;

  // ---- injected closures (defaults: no room) ----
  std::function<void(const PresenterMessage&)> send;
  Translate translate;
  std::function<Langs()> langs;
  QuestionSource questions;
  std::function<double()> threshold;
  RunAgent runAgent;
  std::function<bool()> aiAvailable;
  std::function<void(const std::string&)> trace;
  // Uniform in [0, 1]; floats take their horizontal place from it.
  std::function<double()> random;

  // ---- observed state ----
  bool segmentOpen() const { return segmentOpen_; }
  const std::vector<std::vector<std::string>>& suggestions() const { return suggestions_; }
  const std::vector<QATheme>& themes() const { return themes_; }
  const std::optional<std::string>& themesSource() const { return themesSource_; }
  bool themesRunning() const { return themesRunning_; }
  const std::map<std::string, std::string>& hints() const { return hints_; }
  const std::set<std::string>& hintRunning() const { return hintRunning_; }
  const std::optional<std::string>& lastAgentNote() const { return lastAgentNote_; }
  const std::optional<std::string>& selectedId() const { return selectedId_; }
  const std::optional<std::string>& openThread() const { return openThread_; }
  const std::vector<ReactionFloat>& floats() const { return floats_; }
  const std::map<std::string, std::int64_t>& reactionTotals() const { return reactionTotals_; }
  const std::optional<Instant>& lastBurstAt() const { return lastBurstAt_; }
  int translatingReplies() const { return translatingReplies_; }

  void setSelectedId(std::optional<std::string> id);
  void setOpenThread(std::optional<std::string> id);
  // Scripted renderings fill the presenter-only state directly.
  void setThemes(std::vector<QATheme> themes, std::optional<std::string> source);
  void setHint(const std::string& questionId, std::string hint);
  void setFloats(std::vector<ReactionFloat> floats);
  void setLastAgentNote(std::optional<std::string> note);
  void setSuggestionsForRender(std::vector<std::vector<std::string>> groups) { setSuggestions(std::move(groups)); }
  void setReactionTotalsForRender(std::map<std::string, std::int64_t> totals);

  // ---- session ----
  void reset();
  void setSegment(bool open);
  // The room's own Q&A switch, adopted without telling the room.
  void adoptSegment(bool open);
  void reply(const QuestionFull& question, const std::string& text);
  std::vector<ModerationEntry> moderationQueue() const;
  // The length of `moderationQueue`, without copying the questions.
  std::size_t moderationCount() const;
  // The question list changed: replies to translate, suggestions to refresh.
  void changed();

  // ---- reply translation ----
  QCoro::Task<std::map<std::string, std::string>> translateAll(std::string text, std::string from,
                                                              std::vector<std::string> targets);

  // ---- merge suggestions ----
  std::optional<QuestionFull> mergeTarget(const std::vector<std::string>& ids) const;
  void merge(const std::vector<std::string>& ids);
  void dismiss(const std::vector<std::string>& ids);
  void refreshSuggestions();
  // The key of a group: the ids sorted and joined with "|".
  static std::string groupKey(std::vector<std::string> ids);
  bool suggestionPending() const { return suggestTimer_->isActive(); }

  // ---- themes and hints ----
  void groupThemes();
  void offlineThemes();
  void suggestAnswer(const QuestionFull& question);
  json::Json mcpQuestionsFull(const std::string& lang) const;
  std::pair<std::string, bool> submitThemes(const json::Json& arguments);
  std::pair<std::string, bool> submitHint(const std::optional<std::string>& questionId,
                                          const std::optional<std::string>& hint);
  static std::string themePrompt(const std::string& lang);
  static std::string hintPrompt(const std::string& questionId, const std::string& lang);
  // Relay ids reach agent prompts and work names: letters, digits, "_" and "-", at most 64.
  static bool isSafeId(const std::string& id);

  // ---- reactions ----
  void onBurst(const ReactionBurst& burst, Instant now);

  // The questions offered to themes and agents: not hidden, not held, not merged.
  std::vector<QuestionFull> openQuestions() const;
  // A question's text in a language: the original in its own language, else that translation.
  static std::string textIn(const QuestionFull& q, const std::string& lang);

 signals:
  void segmentOpenChanged();
  void suggestionsChanged();
  void themesChanged();
  void themesSourceChanged();
  void themesRunningChanged();
  void hintsChanged();
  void hintRunningChanged();
  void lastAgentNoteChanged();
  void selectedIdChanged();
  void openThreadChanged();
  void floatsChanged();
  void reactionTotalsChanged();
  void lastBurstAtChanged();
  void translatingRepliesChanged();

 private:
  const std::vector<QuestionFull>& list() const { return questions(); }
  Langs currentLangs() const { return langs ? langs() : Langs{}; }
  void emitTrace(const std::string& text) const {
    if (trace) trace(text);
  }
  void sendMessage(const PresenterMessage& m) const {
    if (send) send(m);
  }
  QuestionSimilarity& similarityFor(const std::string& base);
  void setSuggestions(std::vector<std::vector<std::string>> next);
  void setTranslatingReplies(int n);
  std::vector<std::string> targets(const ReplyFull& reply) const;
  void enqueue(const std::string& qid, const std::string& rid);
  std::optional<std::pair<std::string, std::string>> nextJob();
  QCoro::Task<> drain();
  QCoro::Task<> runThemes(std::string prompt, std::size_t count);
  QCoro::Task<> runHint(std::string questionId, std::string prompt);

  bool segmentOpen_ = false;
  std::vector<std::vector<std::string>> suggestions_;
  std::vector<QATheme> themes_;
  std::optional<std::string> themesSource_;
  bool themesRunning_ = false;
  std::map<std::string, std::string> hints_;
  std::set<std::string> hintRunning_;
  std::optional<std::string> lastAgentNote_;
  std::optional<std::string> selectedId_;
  std::optional<std::string> openThread_;
  std::vector<ReactionFloat> floats_;
  std::map<std::string, std::int64_t> reactionTotals_;
  std::optional<Instant> lastBurstAt_;
  int translatingReplies_ = 0;

  std::set<std::string> dismissed_;
  std::vector<std::pair<std::string, std::string>> queued_;
  std::set<std::string> inFlight_;
  std::map<std::string, std::size_t> done_;
  bool draining_ = false;
  std::unique_ptr<QuestionSimilarity> similarity_;
  QTimer* suggestTimer_;
  // Each theme run has its own number: a run falls back to on-device themes unless an agent
  // submitted themes while that very run was under way.
  std::uint64_t themeRun_ = 0;
  std::optional<std::uint64_t> themesSubmittedInRun_;
};

}  // namespace qv
