#pragma once

// The presenter's Q&A console: the content of the floating panel "qa". Title with the counts,
// three tool buttons, the segment bar, the sections (moderation queue, next-question card,
// merge suggestions, themes, queue) and the keyboard legend; a glow over the whole console
// after a new-question alert; single-key shortcuts on the console's own window.

#include <map>
#include <optional>
#include <string>

#include "QA/QAViewKit.h"

class QKeyEvent;
class QScrollArea;
class QLineEdit;

namespace qv {

namespace panels {
class PanelChrome;
class ToolButton;
}  // namespace panels

namespace qa {

class QAGlow;
class SegmentBar;
class ConsoleSections;

// Holds one child at the top at its full height, cut at the bottom.
class TopClip : public style::StyledBox {
 public:
  explicit TopClip(QWidget* child);
  QSize sizeHint() const override { return QSize(100, 100); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void place();
  QPointer<QWidget> child_;
};

class QASpeakerView : public ModelView {
 public:
  // Set by still renders: the sections are laid out at full height without a scroll view and
  // no key handler is installed.
  static bool rendering;

  explicit QASpeakerView(QWidget* parent = nullptr);
  // "Q&A · 7 · 2 waiting".
  static std::string titleFor(std::size_t shown, std::size_t waiting);
  panels::PanelChrome* chrome() const { return chrome_; }
  QAGlow* glow() const { return glow_; }
  ConsoleSections* sections() const { return sections_; }

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void installKeys();
  panels::PanelChrome* chrome_;
  panels::ToolButton* moderation_;
  panels::ToolButton* smaller_;
  panels::ToolButton* larger_;
  SegmentBar* segment_;
  ConsoleSections* sections_;
  QScrollArea* scroll_ = nullptr;
  QAGlow* glow_;
  QPointer<QWidget> keyWindow_;
};

// The single-key shortcuts of the console; true when the key was used.
struct QAShortcuts {
  static bool handle(const QKeyEvent& event, AppModel& model);
};

// The segment's state, the Q&A countdown and the reactions, and the open/close button.
class SegmentBar : public ModelView {
 public:
  explicit SegmentBar(QWidget* parent = nullptr);
  static std::string detailLine(const AppModel& model);

 protected:
  void rebuild() override;
};

// The column of sections, rebuilt from the models; keeps the reply drafts across rebuilds.
class ConsoleSections : public ModelView {
 public:
  explicit ConsoleSections(QWidget* parent = nullptr);
  std::map<std::string, QString>& drafts() { return drafts_; }

 protected:
  void rebuild() override;

 private:
  std::map<std::string, QString> drafts_;
};

// The new-question glow over the console: lit for 2.5 s after an alert.
class QAGlow : public style::StyledWidget {
 public:
  explicit QAGlow(QWidget* parent = nullptr);
  static bool glowing(std::optional<Instant> at, Instant now);
  void setState(std::optional<Instant> at, Instant now);
  double level() const { return level_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double level_ = 0;
  QTimer* anim_;
  double from_ = 0, to_ = 0;
  QElapsedTimer clock_;
};

// The legend under the sections.
extern const char* const kShortcutHint;

// Section builders (the parts of the column); each reads the models at the moment it is built.
QWidget* sectionBox(const QString& title, const QString& icon, std::function<QColor(const style::StyleEnv&)> tint,
                    QWidget* content);
QWidget* moderationSection(AppModel& model);
QWidget* nextCard(AppModel& model, std::map<std::string, QString>& drafts);
QWidget* hintBox(AppModel& model, const QuestionFull& q);
QWidget* mergeSection(AppModel& model);
QWidget* themesSection(AppModel& model);
QWidget* queueSection(AppModel& model, std::map<std::string, QString>& drafts);
QWidget* threadView(AppModel& model, const QuestionFull& q, std::map<std::string, QString>& drafts);

// The question the next-question card shows, and whether it is on stage.
std::optional<QuestionFull> cardQuestion(const AppModel& model, bool* onStage = nullptr);
// The asker line "— Guest 🇩🇪 · asked 3×" and the queue row's meta line.
std::string askerLine(const QuestionFull& q);
std::string queueMetaLine(const QuestionFull& q);
std::string replyMetaLine(const ReplyFull& r);
std::string moderationCaption(const QuestionFull& q, const std::optional<ReplyFull>& r, const std::string& lang);

}  // namespace qa
}  // namespace qv
