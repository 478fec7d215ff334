#pragma once

// The stage control window's content: header (show, status, pre-flight, record, start), the
// program picture as the projector draws it, the next step and the notes, stepping, and the
// sidebar of layouts, on-stage elements, cue presets and rules, and outputs. Every control
// calls one controller operation; the view reads the controller's frame once per change and
// updates its widgets in place.

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageElement.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv {

class LiveEditStrip;
class ShowDesigner;
class StageController;
class StageEditorCanvas;
struct StageFrame;

class StageControlView : public QWidget {
  Q_OBJECT
 public:
  explicit StageControlView(StageController& stage, QWidget* parent = nullptr);

  // Reads the controller once and brings every label, switch and picture up to date.
  void refresh();

  // For tests: the widgets by their role.
  QPushButton* startButton() const { return start_; }
  QPushButton* recordButton() const { return record_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* recordNote() const { return recordNote_; }
  QLabel* nextLabel() const { return next_; }
  QLabel* notesLabel() const { return notes_; }
  QCheckBox* elementSwitch(StageElement e) const;
  QPushButton* topQuestionButton() const { return top_; }
  std::vector<QPushButton*> layoutRows() const;
  std::vector<QCheckBox*> presetSwitches() const;
  std::vector<QLabel*> outputLines() const;
  QCheckBox* liveEditSwitch() const { return liveSwitch_; }
  QLabel* programCaption() const { return programCaption_; }
  QWidget* programPicture() const;
  // The live designer, made the first time live editing is switched on and kept.
  ShowDesigner* editor() const { return editor_; }
  LiveEditStrip* liveEditStrip() const { return strip_; }
  StageEditorCanvas* editorCanvas() const { return editorCanvas_; }

 private:
  class Picture;
  class NextPicture;
  class EditFrame;

  void toggleRecording();
  void setLiveEdit(bool on);
  void rebuildLists();
  void updateLists();

  StageController& stage_;
  QLabel *title_, *status_, *preflight_, *recordNote_, *next_, *notes_, *forwarding_;
  QPushButton *record_, *start_, *top_;
  Picture* picture_;
  NextPicture* nextPicture_;
  // Live editing of the running layout on the program picture.
  QCheckBox* liveSwitch_;
  QLabel* programCaption_;
  QWidget* editing_ = nullptr;
  ShowDesigner* editor_ = nullptr;
  LiveEditStrip* strip_ = nullptr;
  EditFrame* editFrame_ = nullptr;
  StageEditorCanvas* editorCanvas_ = nullptr;
  bool liveEdit_ = false;
  // Sidebar.
  QLabel *timerName_, *timerClock_, *lastRule_;
  QWidget* timerRow_;
  QVBoxLayout *layoutList_, *behaviourList_, *outputList_;
  std::map<StageElement, QCheckBox*> elements_;
  struct LayoutRow {
    std::optional<Uuid> id;
    std::string title;
    QPushButton* button;
  };
  std::vector<LayoutRow> layoutRows_;
  struct PresetSwitch {
    std::string id;
    QCheckBox* box;
  };
  std::vector<PresetSwitch> presets_;
  struct RuleSwitch {
    Uuid id;
    QCheckBox* box;
  };
  std::vector<RuleSwitch> rules_;
  struct OutputRow {
    Uuid id;
    QLabel *dot, *name, *state, *rate;
  };
  std::vector<OutputRow> outputs_;
  // What the lists were built from: layout, preset, rule and output names by id.
  std::string listKey_;
  // Counts the shows the controller published; the show's rows were last read at `listVersion_`.
  unsigned long long showVersion_ = 0, listVersion_ = ~0ULL;
};

}  // namespace qv
