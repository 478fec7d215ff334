#pragma once

// The projected Q&A view (the floating panel "qaStage"): the pinned question in large type while
// the segment is open, else an invitation to ask; attendee reactions rising along both edges.

#include <optional>

#include "QA/QAViewKit.h"
#include "Shared/Foundation/Clock.h"

class QElapsedTimer;

namespace qv {
struct ReactionFloat;
enum class ReactionKind;

namespace panels {
class PanelChrome;
}

namespace qa {

class ReactionFloats;

class QAStageView : public ModelView {
 public:
  // Set by still renders: floats are drawn as at this instant and stop moving.
  static std::optional<Instant> frozenAt;

  explicit QAStageView(QWidget* parent = nullptr);
  panels::PanelChrome* chrome() const { return chrome_; }
  ReactionFloats* floats() const { return floats_; }
  // The language of the projected texts: the panels' caption language, else the presenter's.
  static std::string displayLang(const AppModel& model);

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  panels::PanelChrome* chrome_;
  style::StyledBox* body_;
  ReactionFloats* floats_;
};

// One float's place at a moment, in a W x H layer: nothing outside its 2.6 s life.
struct FloatPlacement {
  QPointF centre;
  double opacity = 1;
  double scale = 1;
};
std::optional<FloatPlacement> placeFloat(const ReactionFloat& f, Instant now, QSizeF size);

class ReactionFloats : public style::StyledWidget {
 public:
  ReactionFloats(std::optional<Instant> frozenAt, QWidget* parent = nullptr);
  static QColor color(ReactionKind kind, const style::StyleEnv& env);
  static const char* symbol(ReactionKind kind);
  void setModel(AppModel* model);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<AppModel> model_;
  std::optional<Instant> frozenAt_;
  QTimer* tick_;
};

}  // namespace qa
}  // namespace qv
