#pragma once

// The organisation banner: the one organisation condition that needs the user's attention now
// (this computer was removed, a newer release is required, or organisation features are paused
// after too long offline), with the one action that fits. Plus the small text pieces the
// organisation views share.

#include <functional>
#include <optional>

#include "UI/Style/StyleEnv.h"

namespace qv::org {
class OrgManager;
}

namespace qv::style {

// The small text size of the organisation views: the style's body size less 1.5, never under 10.
double orgSmallSize(const StyleEnv& e);
TextBlock::FontFn orgSmallFont();
// A text view in a font and one of the style's colour tokens.
TextBlock* orgText(const QString& s, TextBlock::FontFn font, ColorToken AppStyle::*token, QWidget* parent);

class OrgBanner : public StyledWidget {
  Q_OBJECT
 public:
  struct Content {
    QString icon;
    QString title;
    QString detail;
    bool bad = false;
    bool upgrade = false;
    bool dismissible = false;
    bool retry = false;
    bool operator==(const Content&) const = default;
  };

  // The one banner to show for the manager, none when nothing needs attention. No side effects.
  static std::optional<Content> current(const org::OrgManager& manager);
  // The user-initiated update check; unset means no updater runs, and the button does nothing.
  static std::function<void()>& updateCheck();

  // `manager` none: the shared manager if it exists; with neither, the banner never shows.
  explicit OrgBanner(bool inPane, org::OrgManager* manager = nullptr, QWidget* parent = nullptr);
  const std::optional<Content>& shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  bool inPane_;
  org::OrgManager* manager_;
  std::optional<Content> shown_;
  QWidget* body_ = nullptr;
};

}  // namespace qv::style
