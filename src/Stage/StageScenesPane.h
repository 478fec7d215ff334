#pragma once

// The show designer's Scenes tab: thumbnails of the join, Q&A and end scenes drawn as the
// program draws them, the scene cues, the join headline, the Q&A wall's options and the
// end-screen editor. Every edit goes through the designer (one undo step per change) except
// switching an installed cue, which the controller saves without one.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageScenes.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace qv {

class ShowDesigner;
class StageController;
struct StageFrame;

// The end screen's group box: mode, image or title and subtitle, links and the recap switch.
class EndScreenEditor : public QWidget {
  Q_OBJECT
 public:
  explicit EndScreenEditor(ShowDesigner& designer, QWidget* parent = nullptr);
  void refresh();
  void addLink(EndLink::Kind kind);

  struct LinkRow {
    Uuid id;
    QComboBox* kind;
    QLineEdit *label, *url;
    QLabel* warning;
    QCheckBox* qr;
    QToolButton* remove;
  };
  const std::vector<LinkRow>& linkRows() const { return rows_; }
  QToolButton* addLinkButton() const { return add_; }
  QLineEdit* titleField() const { return title_; }

 private:
  void editEnd(const std::string& action, const std::function<void(EndScreen&)>& change);
  void editLink(const Uuid& id, const std::function<void(EndLink&)>& change);
  void rebuildRows(const EndScreen& end);

  ShowDesigner& designer_;
  QPushButton *designed_, *image_, *fit_, *fill_, *choose_, *removeImage_;
  QWidget *imageBox_, *designedBox_;
  QLabel *imageName_, *noLinks_;
  QCheckBox *overImage_, *inRecap_;
  QLineEdit *title_, *subtitle_;
  QToolButton* add_;
  QVBoxLayout* rowsBox_;
  std::vector<LinkRow> rows_;
  std::vector<Uuid> rowIDs_;
};

class ScenesPane : public QWidget {
  Q_OBJECT
 public:
  // With its own designer on the controller's undo history.
  explicit ScenesPane(StageController& stage, QWidget* parent = nullptr);
  // With the designer window's designer.
  explicit ScenesPane(ShowDesigner& designer, QWidget* parent = nullptr);
  ~ScenesPane() override;

  void refresh();
  // The frame a scene thumbnail draws.
  StageFrame previewFrame() const;

  struct CueRow {
    std::string id;
    QCheckBox* toggle;
    QLabel* detail;
    QSpinBox* minutes;  // the QR cue's only
  };
  const std::vector<CueRow>& cueRows() const { return cues_; }
  QLineEdit* headlineField() const { return headline_; }
  QLineEdit* wallTitleField() const { return wallTitle_; }
  QSpinBox* wallCount() const { return count_; }
  QCheckBox* wallShowsJoin() const { return showsJoin_; }
  EndScreenEditor* endEditor() const { return end_; }
  std::vector<QWidget*> thumbnails() const { return thumbs_; }

 private:
  class Thumbnail;
  void build();
  void editScenes(const std::function<void(StageScenesConfig&)>& change);
  void switchCue(const std::string& id, bool on);

  std::unique_ptr<ShowDesigner> own_;
  ShowDesigner& designer_;
  std::vector<QWidget*> thumbs_;
  std::vector<CueRow> cues_;
  QLineEdit *headline_, *wallTitle_;
  QSpinBox* count_;
  QLabel* countLabel_;
  QCheckBox* showsJoin_;
  EndScreenEditor* end_;
};

}  // namespace qv
