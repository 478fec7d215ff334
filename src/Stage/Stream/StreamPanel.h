#pragma once

// The stream window's content: the stream layout mode, the four outputs with their switches,
// status lines and actions, a live preview and the setup guide. It keeps no state beyond the
// "Copied" flag; every control reads or writes the stream model.

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QCheckBox;

namespace qv {

class AppModel;
class StreamModel;

class StreamPanel : public QWidget {
  Q_OBJECT
 public:
  StreamPanel(StreamModel& stream, AppModel& model, bool scrolls, QWidget* parent = nullptr);

  bool copied() const { return copied_; }
  // The guide dialog while it is open.
  QWidget* guide() const { return guide_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct StatusRow {
    QLabel* dot = nullptr;
    QLabel* text = nullptr;
  };
  QWidget* content(AppModel& model);
  QWidget* outputBox(const QString& title, const QString& help, QCheckBox*& toggle, StatusRow& status,
                     QWidget* after = nullptr);
  void refresh();
  void copyURL();

  QPointer<StreamModel> stream_;
  bool copied_ = false;
  QPointer<QWidget> guide_;
  QAbstractButton* fullButton_ = nullptr;
  QAbstractButton* overlayButton_ = nullptr;
  QLabel* modeHelp_ = nullptr;
  QLabel* layoutName_ = nullptr;
  QCheckBox* browser_ = nullptr;
  QCheckBox* vcam_ = nullptr;
  QCheckBox* ndi_ = nullptr;
  QCheckBox* audio_ = nullptr;
  StatusRow browserStatus_, vcamStatus_, ndiStatus_, audioStatus_;
  QWidget* urlBlock_ = nullptr;
  QLabel* url_ = nullptr;
  QPushButton* copy_ = nullptr;
  QLabel* privacy_ = nullptr;
  QLabel* installSummary_ = nullptr;
  QPushButton* install_ = nullptr;
};

}  // namespace qv
