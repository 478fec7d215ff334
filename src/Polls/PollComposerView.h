#pragma once

// The content of the floating panel "pollComposer": write a question, press Enter and the room
// gets a Yes/No poll; or pick a mode, fill in options, choose an auto-close time, preview the
// question's translations, and open the poll or keep it as a prepared one.

#include <map>
#include <string>

#include <qcoro/qcorotask.h>

#include "Shared/PollDraft.h"
#include "UI/Style/StyleEnv.h"

class QPlainTextEdit;
class QVBoxLayout;

namespace qv::panels {
class PanelSurface;
class PanelText;
}  // namespace qv::panels

namespace qv::style {
class PillButton;
class PillPicker;
class StyledButton;
}  // namespace qv::style

class QScrollArea;

namespace qv::polls {

class ModelWatcher;
class PollOptionsEditor;

class PollComposerView : public style::StyledWidget {
 public:
  enum class Mode { options, words, scale };
  static Mode modeOf(PollKind kind);
  static const char* modeLabel(Mode mode);
  // "Off", "30 s", …
  static QString durationLabel(std::int64_t seconds);

  explicit PollComposerView(QWidget* parent = nullptr);

  const PollDraft& draft() const { return draft_; }
  // The draft that Save and Open use: Yes/No when an options poll has no options typed.
  PollDraft resolved() const;
  void openNow();
  void saveForLater();
  QCoro::Task<> translatePreview();

  // Parts, for tests and for the panel host.
  QPlainTextEdit* questionField() const { return question_; }
  style::PillPicker* modePicker() const { return modes_; }
  style::PillPicker* durationPicker() const { return durations_; }
  PollOptionsEditor* optionsEditor() const { return editor_; }
  style::StyledButton* previewButton() const { return previewButton_; }
  style::PillButton* saveButton() const { return save_; }
  style::PillButton* openButton() const { return open_; }
  QString openLabel() const;
  QString kindHint() const;
  QStringList previewLines() const;
  bool showsGoLiveLine() const;
  panels::PanelSurface* surface() const { return surface_; }
  QWidget* previewBox() const { return previewBox_; }

 protected:
  void restyle() override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void draftChanged();
  void setQuestionFromField();
  void fitQuestion();
  void styleQuestion();

  ModelWatcher* watcher_;
  PollDraft draft_;
  std::map<std::string, std::string> preview_;
  bool previewing_ = false;

  panels::PanelSurface* surface_;
  QPlainTextEdit* question_ = nullptr;
  style::PillPicker* modes_;
  QWidget* editorBox_;
  PollOptionsEditor* editor_;
  panels::PanelText* hint_;
  style::PillPicker* durations_;
  style::StyledButton* previewButton_;
  QWidget* previewBox_;
  QVBoxLayout* previewLines_;
  QScrollArea* scroll_ = nullptr;
  style::PillButton* save_;
  style::PillButton* open_;
  panels::PanelText* goLive_;
};

}  // namespace qv::polls
