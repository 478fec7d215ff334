#pragma once

// The presenter's Q&A console: the content of the floating panel "qa". Title with the counts,
// three tool buttons, the segment bar, the sections (moderation queue, next-question card,
// merge suggestions, themes, queue) and the keyboard legend; a glow over the whole console
// after a new-question alert; single-key shortcuts on the console's own window.

#include <map>
#include <optional>
#include <string>

#include "QA/ConsoleSections.h"
#include "QA/QAGlow.h"
#include "QA/QAShortcuts.h"
#include "QA/QAViewKit.h"
#include "QA/SegmentBar.h"

class QScrollArea;
class QLineEdit;

namespace qv {

namespace panels {
class PanelChrome;
class ToolButton;
}  // namespace panels

namespace qa {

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

// The legend under the sections.
extern const char* const kShortcutHint;

}  // namespace qa
}  // namespace qv
