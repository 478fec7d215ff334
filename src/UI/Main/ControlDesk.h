#pragma once

// The control desk: while the stage program runs, the presenter's console in the Control room.
// Left: the program preview, the scene row, the next step beside the speaker notes, and the step
// bar. Right: the program's elements (compact go-live bar) with the blackout switch, the talk
// timer, the question queue, the polls and the alerts. It keeps nothing of its own.

#include <filesystem>
#include <optional>
#include <string>

#include <QImage>
#include <QPointer>

#include "Shared/PresenterMessage.h"
#include "Stage/StageFrame.h"
#include "UI/Style/Buttons.h"

class QCheckBox;
class QLabel;

namespace qv {
class AppModel;
class StageController;
namespace control {
class ModelBinding;
}
namespace style {
class PillButton;
class StyledCard;
class TallyLight;
class ListRowFrame;
}  // namespace style
}  // namespace qv

namespace qv::desk {

class DeskSceneRow;
class GoLiveBar;

// The program frame drawn at the pane's size, once per published frame.
class ProgramPreview : public style::StyledWidget {
 public:
  explicit ProgramPreview(QWidget* parent = nullptr);
  void setController(StageController* c);
  bool blackout() const { return blackout_; }
  double aspect() const { return aspect_; }
  // The image of the last frame drawn (null: the black preview).
  const QImage& image() const { return buffer_; }
  std::int64_t renders() const { return renders_; }
  // Asks for the controller's current frame (the frame signal calls this). It is drawn off the
  // main thread and shown when done; frames published meanwhile fold into one more draw.
  void redraw();
  bool drawing() const { return drawing_; }
  // The frame drawn at `pixels` as the preview shows it; any thread.
  static QImage render(const StageFrame& frame, const StageLayout& layout, const SafeArea& safe, QSize pixels,
                       qreal dpr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QPointer<StageController> c_;
  QMetaObject::Connection frameConn_, showConn_;
  void drawn(QImage image, std::uint64_t generation);
  QImage buffer_;
  bool blackout_ = false;
  double aspect_ = 16.0 / 9.0;
  std::int64_t renders_ = 0;
  bool drawing_ = false;
  bool again_ = false;
  std::uint64_t generation_ = 0;  // a draw asked for before the preview went black is not shown
};

class DeskProgram : public style::StyledBox {
 public:
  explicit DeskProgram(QWidget* parent = nullptr);
  ProgramPreview* preview() const { return preview_; }
  QString positionText() const;
  bool showsLinkPending() const;

 private:
  void refresh();
  control::ModelBinding* binding_;
  style::StyledBox* tallySlot_;
  style::TallyLight* tally_ = nullptr;
  std::optional<std::pair<bool, bool>> tallyFor_;
  style::StyledBox* pending_;
  style::TextBlock* position_;
  ProgramPreview* preview_;
};

class DeskNotes : public style::StyledBox {
 public:
  explicit DeskNotes(QWidget* parent = nullptr);
  QString text() const;
  bool placeholder() const { return placeholder_; }

 private:
  void refresh();
  control::ModelBinding* binding_;
  QLabel* text_;
  bool placeholder_ = true;
  int styleKey_ = -1;
};

class DeskNext : public style::StyledBox {
 public:
  explicit DeskNext(QWidget* parent = nullptr);
  QString labelText() const;
  QString emptyText() const { return empty_; }
  bool hasContent() const { return next_.has_value(); }
  // The next step's picture, once decoded (null before, or for a step without one).
  StageImage picture() const {
    const auto* image = next_ ? std::get_if<StageSlideContent::Image>(&next_->content.value) : nullptr;
    return image ? image->image : nullptr;
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  void decodeLater(const std::filesystem::path& file);
  QRectF box() const;
  control::ModelBinding* binding_;
  style::TextBlock* label_;
  std::optional<std::filesystem::path> decoding_;
  std::optional<StageFrame> frame_;
  struct Next {
    std::string label;
    StageSlideContent content;
  };
  std::optional<Next> next_;
  QString empty_;
};

class BlackoutButton : public style::StyledBox {
 public:
  explicit BlackoutButton(QWidget* parent = nullptr);
  style::PillButton* button() const { return button_; }

 private:
  void refresh();
  control::ModelBinding* binding_;
  style::PillButton* button_ = nullptr;
  std::optional<bool> builtFor_;
};

class DeskSteps : public style::StyledBox {
 public:
  explicit DeskSteps(QWidget* parent = nullptr);
  style::PillButton* back() const { return back_; }
  style::PillButton* next() const { return next_; }
  QCheckBox* autoSwitch() const { return auto_; }
  QString legend() const;
  // "Keys go to " and the captured slide show's name while one is on the program, else empty.
  QString keysGoTo() const;

 private:
  void refresh();
  control::ModelBinding* binding_;
  style::PillButton* back_;
  style::PillButton* next_;
  QCheckBox* auto_;
  style::StyledBox* keys_;
  style::TextBlock* keysText_;
  style::TextBlock* legend_;
};

class DeskQueue : public style::StyledBox {
 public:
  explicit DeskQueue(QWidget* parent = nullptr);
  style::StyledCard* card() const { return card_; }
  QString subtitle() const { return subtitle_; }
  style::PillButton* segmentButton() const { return segment_; }
  int rowCount() const { return int(rows_.size()); }
  struct Row {
    std::string id;
    style::ListRowFrame* frame = nullptr;
    style::StyledButton* question = nullptr;
    style::StyledButton* popUp = nullptr;  // null while the pop-up waits for its translation
    style::StyledButton* pin = nullptr;
    style::StyledButton* answered = nullptr;
    QString meta;
  };
  const std::vector<Row>& rows() const { return rows_; }
  bool showsEmptyNote() const { return empty_; }
  bool showsWaiting() const { return waiting_; }
  // The "N waiting for approval" line, which opens the Q&A speaker view; null with none held.
  style::StyledButton* approvalLine() const { return approval_; }
  const QString& approvalText() const { return approvalText_; }
  // Sends one moderation change; a change that cannot reach the room is logged.
  static void moderate(AppModel& model, PresenterMessage::QuestionModerate change);

 private:
  void refresh();
  void rebuild();
  std::string key() const;
  control::ModelBinding* binding_;
  style::StyledCard* card_ = nullptr;
  style::PillButton* segment_ = nullptr;
  QString subtitle_;
  std::string builtKey_;
  std::vector<Row> rows_;
  bool empty_ = false;
  bool waiting_ = false;
  style::StyledButton* approval_ = nullptr;
  QString approvalText_;
};

class ControlDesk : public style::StyledBox {
 public:
  explicit ControlDesk(QWidget* parent = nullptr);
  DeskProgram* program() const { return program_; }
  DeskSceneRow* scenes() const { return scenes_; }
  DeskNext* nextPane() const { return next_; }
  DeskNotes* notes() const { return notes_; }
  DeskSteps* steps() const { return steps_; }
  DeskQueue* queue() const { return queue_; }
  GoLiveBar* bar() const { return bar_; }
  BlackoutButton* blackout() const { return blackout_; }
  QString outputLine() const { return outputLine_; }
  // Whether the right column sits below the left one (a window too narrow for both side by side).
  bool stacked() const;

 protected:
  void restyle() override;

 private:
  void refreshCard();
  control::ModelBinding* binding_;
  DeskProgram* program_;
  DeskSceneRow* scenes_;
  DeskNext* next_;
  DeskNotes* notes_;
  DeskSteps* steps_;
  DeskQueue* queue_;
  style::StyledBox* pair_;
  style::StyledBox* cardSlot_;
  style::StyledCard* card_ = nullptr;
  GoLiveBar* bar_ = nullptr;
  BlackoutButton* blackout_ = nullptr;
  QString outputLine_;
};

}  // namespace qv::desk
