#pragma once

// Managed settings kit: the padlock badge beside a setting the organisation
// padlocks, its explanation popover, the wrapper that disables a padlocked control and puts the
// badge beside it, and a small note.

#include <QString>

#include "Shared/Org/ManagedState.h"
#include "UI/Style/StyleEnv.h"

class QFrame;

namespace qv::style {

// The padlock rule: the shared manager's managed state names an organisation and locks `key`.
bool padlocked(org::ManagedKey key);
bool padlocked(const org::ManagedState& state, org::ManagedKey key);
// The least state that padlocks `key` for `orgName`: for views told only who padlocks a setting.
org::ManagedState padlockedBy(const std::string& orgName, org::ManagedKey key);

class ManagedBadge : public StyledWidget {
  Q_OBJECT
 public:
  // Starts from the shared manager's managed state and follows it as it is published.
  ManagedBadge(org::ManagedKey key, bool compact, QWidget* parent = nullptr);
  void setState(const org::ManagedState& state);
  bool explaining() const { return popover_ != nullptr; }
  QString label() const;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  void refresh();
  void toggle();
  org::ManagedKey key_;
  bool compact_;
  org::ManagedState state_;
  QFrame* popover_ = nullptr;
};

// The explanation popover's content for `key` in `state`.
QWidget* managedExplanation(org::ManagedKey key, const org::ManagedState& state, QWidget* parent);

// `control` in a row: disabled while `key` is padlocked, followed then by a badge when `badge`.
QWidget* managedControl(QWidget* control, org::ManagedKey key, bool badge, QWidget* parent = nullptr);

// A small note: a symbol then wrapping text, in the small size and inkSecondary.
QWidget* managedNote(const QString& text, const QString& icon, QWidget* parent = nullptr);

}  // namespace qv::style
