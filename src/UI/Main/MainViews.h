#pragma once

// The main window's parts, each rebuilt from the model and the workspace when what it shows
// changes; none keeps state beyond what is on screen.

#include <QPointer>
#include <QTimer>
#include <optional>
#include <string>

#include "UI/Main/MainWindowRules.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Surfaces.h"

#include <QLineEdit>
class QScrollArea;
class QToolButton;

namespace qv {
class AppModel;
class Workspace;
}  // namespace qv

namespace qv::mainwin {

class SidebarView : public style::StyledBox {
 public:
  SidebarView(AppModel& model, Workspace& ws, QWidget* parent = nullptr);
  void rebuild();

 protected:
  void restyle() override { rebuild(); }
  void paintEvent(QPaintEvent*) override;
  // The standard list moves its selection with the arrow keys, Home and End, like a platform list.
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool standardList() const;
  // Rebuilds when what the rows and footer show changed; a new selection only repaints the marks.
  void refresh();
  void markSelection();
  std::string shapeKey() const;
  AppModel& model_;
  Workspace& ws_;
  QScrollArea* scroll_ = nullptr;
  style::StyledBox* list_ = nullptr;
  std::string builtKey_;
};

class GoLiveButton : public style::StyledBox {
 public:
  GoLiveButton(AppModel& model, bool large, QWidget* parent = nullptr);
  style::PillButton* button() const { return button_; }
  AppModel& model() const { return model_; }
  void rebuild();

 protected:
  void restyle() override { rebuild(); }

 private:
  AppModel& model_;
  bool large_;
  style::PillButton* button_ = nullptr;
};

class StatusCluster : public style::StyledBox {
 public:
  explicit StatusCluster(AppModel& model, QWidget* parent = nullptr);
  void rebuild();
  // Puts the text on the clipboard; the copied look shows only when the clipboard took it.
  bool copy(const QString& text);
  bool copied() const { return copied_; }
  QString shownLinkText() const;

 protected:
  void restyle() override { rebuild(); }

 private:
  void tick();
  // The phone count's held width, as zeros.
  QString widestPhoneCount();
  AppModel& model_;
  bool copied_ = false;
  int pendingResets_ = 0;
  int heldPhoneDigits_ = 0;
};

class InspectorPane : public style::StyledBox {
  Q_OBJECT
 public:
  InspectorPane(AppModel& model, Workspace& ws, bool scrolls, QWidget* parent = nullptr);
  void rebuild();
  QLineEdit* replyField() const { return reply_; }
  // Sends the typed reply as the presenter.
  void send();

 protected:
  void restyle() override { rebuild(); }
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  // What the pane shows, to tell a change that needs a rebuild from one the likes figure takes.
  struct Shown {
    std::optional<InspectorItem> item;
    std::string hint;
    std::string lang;
    std::optional<QuestionFull> question;  // likes zeroed
    long long likes = 0;
    std::optional<SectionFacts> section;
  };
  Shown shownNow() const;
  void refresh();
  void moderate(std::optional<bool> answered, std::optional<bool> pinned, std::optional<bool> hidden);
  std::optional<Shown> built_;
  bool stale_ = false;
  AppModel& model_;
  Workspace& ws_;
  bool scrolls_;
  QWidget* body_ = nullptr;
  QPointer<QLineEdit> reply_;
  QString keptReply_;
  std::optional<std::string> replyFor_;
  QString note_;
};

}  // namespace qv::mainwin
