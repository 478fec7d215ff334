#pragma once

// The three settings of what happens to attendee chats after the talk: whether attendees may
// message the presenter, how long chats stay open (3 or 4 hours), and whether they move to the
// hosted chat service at "End talk". Every control writes the settings record at once.

#include <functional>

#include "UI/Style/Page.h"

class QCheckBox;
class QLineEdit;

namespace qv {

class AppModel;

namespace style {
class Chip;
class StatusLine;
}  // namespace style

class ChatSettingsCard : public style::StyledCard {
 public:
  explicit ChatSettingsCard(AppModel& model, QWidget* parent = nullptr);

  // Whether an organisation's policy padlocks the chat settings; the organisation subsystem
  // installs its answer here when it joins (until then nothing is managed).
  static std::function<bool()>& chatPadlocked();

  QCheckBox* presenterSwitch() const { return presenter_; }
  style::Chip* threeHours() const { return three_; }
  style::Chip* fourHours() const { return four_; }
  QCheckBox* hostedSwitch() const { return hosted_; }
  style::TextBlock* explanation() const { return explanation_; }
  QWidget* managedBadge() const { return badge_; }
  // Shown when the hosted switch is turned on but no service address is known, with a field
  // for the address; an address entered there is stored as the setting.
  style::StatusLine* notConfigured() const { return notConfigured_; }
  QLineEdit* addressField() const { return address_; }
  QWidget* addressRow() const { return addressRow_; }

  void refresh();

 private:
  ChatSettingsCard(AppModel& model, QWidget* content, QWidget* parent);
  void build(QWidget* content);

  AppModel& model_;
  QCheckBox* presenter_ = nullptr;
  QWidget* badge_ = nullptr;
  style::Chip* three_ = nullptr;
  style::Chip* four_ = nullptr;
  QCheckBox* hosted_ = nullptr;
  style::StatusLine* notConfigured_ = nullptr;
  QWidget* addressRow_ = nullptr;
  QLineEdit* address_ = nullptr;
  style::TextBlock* explanation_ = nullptr;
};

}  // namespace qv
