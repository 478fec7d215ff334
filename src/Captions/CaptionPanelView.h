#pragma once

// The "captions" panel: what the presenter says as large text over a full-screen slide show,
// either the newest line cut to fit (live) or a running paragraph rising out of a faded top
// (additive), in the spoken language or a chosen room language. Mode, language and size are
// settings, switched from the panel's tools.

#include <QString>

#include "UI/Style/Buttons.h"
#include "UI/Style/Surfaces.h"

class QMenu;

namespace qv::control {
class ModelBinding;
}

namespace qv::panels {

class Motion;
class PanelChrome;
class PanelText;
class ToolButton;

// The caption-language menu's button: the current flag on a faint circle.
class FlagMenuButton : public style::StyledButton {
 public:
  explicit FlagMenuButton(QWidget* parent = nullptr);
  void setFlag(const QString& flag);
  const QString& flag() const { return flag_; }
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString flag_;
};

class LiveCaptions : public style::StyledWidget {
 public:
  explicit LiveCaptions(QWidget* parent = nullptr);
  // `spoken` is the newest line as spoken: a new one fades the text over, a translation of the
  // same line only replaces it.
  void set(const QString& newest, const QString& spoken, bool final, double size);
  QString shownText() const;
  // The opacity the text settles at, and the one it is drawn at now.
  double opacity() const { return opacity_; }
  double drawnOpacity() const { return drawn_; }
  // The text fading out while a change runs (empty otherwise).
  QString outgoingText() const;
  Motion* motion() const { return motion_; }
  PanelText* textView() const { return text_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void fit();
  void frame(double p);
  PanelText* make(double size);
  QString newest_;
  QString spoken_;
  bool started_ = false;
  double size_ = 34;
  double builtSize_ = 34;
  double opacity_ = 1;
  double drawn_ = 1;
  double outgoingOpacity_ = 0;
  PanelText* text_;
  PanelText* outgoing_ = nullptr;
  Motion* motion_;
};

class AdditiveCaptions : public style::StyledWidget {
 public:
  explicit AdditiveCaptions(QWidget* parent = nullptr);
  // `length` is what the paragraph grows by: a change of it moves the text up to its new place.
  void set(const QString& paragraph, std::size_t length, double size);
  QString shownText() const;
  // Where the paragraph's top is drawn now, and where it settles.
  int textTop() const;
  int targetTop() const { return target_; }
  Motion* motion() const { return motion_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  PanelText* text_ = nullptr;
  double size_ = 34;
  std::size_t length_ = 0;
  int from_ = 0;
  int target_ = 0;
  Motion* motion_;
};

class CaptionPanelView : public style::StyledBox {
 public:
  explicit CaptionPanelView(QWidget* parent = nullptr);

  PanelChrome* chrome() const { return chrome_; }
  ToolButton* modeButton() const { return mode_; }
  ToolButton* smallerButton() const { return smaller_; }
  ToolButton* largerButton() const { return larger_; }
  FlagMenuButton* languageButton() const { return lang_; }
  // The language menu as it would open now: (text, code to store) per item.
  // A language phones read untranslated is marked, as on the talk page.
  std::vector<std::pair<QString, std::string>> languageItems() const;
  // The talk page's reason for the mark of an item; empty for a translated one.
  QString untranslatedReason(const std::string& code) const;
  void chooseLanguage(const std::string& code);
  LiveCaptions* live() const { return live_; }
  AdditiveCaptions* additive() const { return additive_; }

 private:
  void refresh();
  void openMenu();

  control::ModelBinding* binding_;
  PanelChrome* chrome_;
  ToolButton* mode_;
  FlagMenuButton* lang_;
  ToolButton* smaller_;
  ToolButton* larger_;
  LiveCaptions* live_;
  AdditiveCaptions* additive_;
};

}  // namespace qv::panels
