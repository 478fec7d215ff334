#pragma once

// The chat line of the menu-bar extra: the chat window's time left, or a button that ends the
// talk and opens the chats, or nothing (and then it takes no room).

#include "UI/Style/Surfaces.h"

namespace qv {

class AppModel;

namespace style {
class PillButton;
}
namespace chatui {
class IconLine;
}

class ChatMenuStatus : public style::StyledBox {
 public:
  explicit ChatMenuStatus(AppModel& model, QWidget* parent = nullptr);

  enum class Shows { nothing, hostedTimeLeft, localTimeLeft, endTalk };
  Shows shows() const;
  chatui::IconLine* hostedLine() const { return hosted_; }
  chatui::IconLine* localLine() const { return local_; }
  style::PillButton* endTalkButton() const { return endTalk_; }

  void refresh();

 private:
  AppModel& model_;
  chatui::IconLine* hosted_;
  chatui::IconLine* local_;
  style::PillButton* endTalk_;
};

}  // namespace qv
