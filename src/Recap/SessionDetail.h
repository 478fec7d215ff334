#pragma once

// The detail of one stored session: header (title, who, when, slug, five statistics, the talk's
// actions), the tab picker, the tab (recap, transcript, questions, polls) and the recap model's
// status line. Rebuilt from a fresh recap document whenever the recap model's revision changes;
// the selected tab survives that, a change of the shown session starts a new view.

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Recap/HTMLPreview.h"
#include "Recap/QuestionListModel.h"
#include "Recap/TranscriptListModel.h"
#include "Recap/TalksViewsSupport.h"
#include "UI/Style/Buttons.h"
#include "Shared/RecapDocument.h"

#include <QMenu>
class QStackedLayout;
class QVBoxLayout;

namespace qv {

class Session;

// One language chip of the recap tab: its identity is the code.
struct LangTab {
  std::string code;
  bool operator==(const LangTab&) const = default;
};

class SessionDetail : public style::StyledBox {
  Q_OBJECT
 public:
  enum class Tab { recap, transcript, questions, polls };
  static QString tabName(Tab tab);
  static std::optional<Tab> tabFromName(const QString& name);

  SessionDetail(TalksEnv env, std::shared_ptr<Session> session, QWidget* parent = nullptr);

  const std::shared_ptr<Session>& session() const { return session_; }
  Tab tab() const { return tab_; }
  void setTab(Tab tab);
  // The header's actions menu (for tests and the header's button).
  QMenu* actionsMenu() const { return actions_; }
  // Rebuilds the header and the tab from a fresh document.
  void refresh();

  // The recap artifact's one-line state: "On-device summary · draft, not released", ...
  static QString statusLine(const RecapArtifact& artifact);
  // The stats row's values, in order: peak, questions, answered, segments, languages.
  static std::vector<QString> statValues(const Session& session, const std::optional<RecapDocument>& document);
  // "Nobody asked…" or the retention variant, decided from the session.
  static QString questionsEmptyMessage(const Session& session);

  // ---- the recap tab ----
  // The summaries being edited, by language, and the language in the editor.
  const std::map<std::string, std::string>& drafts() const { return drafts_; }
  const std::string& lang() const { return lang_; }
  // Reloads the drafts from the stored recap and settles the language.
  void loadDrafts();
  // The editor's text changed (the editor calls it; tests too).
  void editDraft(const std::string& text);
  void chooseLang(const std::string& code);
  // The attendee page of the chosen language with the drafts in place of the stored summaries.
  std::string previewHTML(const std::optional<RecapDocument>& document) const;
  // What each language would read if the drafts were released now ("At Release, …"); empty
  // without a document, a recap model or any summary.
  std::string forecastLine(const std::optional<RecapDocument>& document) const;
  std::string outdatedLine(const std::optional<RecapDocument>& document) const;
  HTMLPreview* preview() const { return preview_; }

  // Asks before deleting; replaced by tests.
  std::function<bool(const QString& title, const QString& message)> confirmDelete;

 protected:
  // The page's padding, from the look the detail is shown in (it is made off screen).
  void restyle() override;

 private:
  QWidget* header(const std::optional<RecapDocument>& document);
  QWidget* recapTab(const std::optional<RecapDocument>& document);
  QWidget* transcriptTab(const std::optional<RecapDocument>& document);
  QWidget* questionsTab(const std::optional<RecapDocument>& document);
  QWidget* pollsTab(const std::optional<RecapDocument>& document);
  static QWidget* empty(const QString& title, const QString& message);
  void deleteTalk();
  void recapChanged();
  void updateRecapControls();

  TalksEnv env_;
  std::shared_ptr<Session> session_;
  Tab tab_ = Tab::recap;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QMenu> actions_;
  std::map<std::string, std::string> drafts_;
  std::string lang_;
  // The stored summaries the drafts were last loaded from.
  std::optional<std::map<std::string, std::string>> loaded_;
  std::optional<RecapDocument> document_;
  std::optional<std::string> shownBusy_;
  bool shownLive_ = false;  // whether the views were built for the live session
  QPointer<HTMLPreview> preview_;
  QPointer<style::PillButton> saveButton_;
  QPointer<style::TextBlock> forecast_;
  QPointer<style::TextBlock> outdated_;  // the chosen language's text follows an earlier summary
  // The status line: an export's progress while one runs, else the model's last message.
  QPointer<QWidget> statusRow_;
  QPointer<QWidget> exportSpinner_;
  QPointer<style::TextBlock> statusLine_;
  void updateStatusLine();
};

}  // namespace qv
