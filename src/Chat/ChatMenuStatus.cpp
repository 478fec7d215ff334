/*
 * Shows one of three things in the menu: the chat window's time left, a button that ends the talk,
 * or nothing. shows() picks the state from the chat model and the room, and refresh() applies it
 * to the two lines and the button. The constructor ties refresh() to the model signals that can
 * change that choice, so no state is kept here beyond the widgets.
 */
#include "Chat/ChatMenuStatus.h"

#include "App/AppModel.h"
#include "Chat/ChatModel.h"
#include "Chat/ChatWiring.h"
#include "Chat/ChatTexts.h"
#include "Chat/ChatViewParts.h"
#include "UI/Style/Buttons.h"

namespace qv {

using namespace chatui;

ChatMenuStatus::ChatMenuStatus(AppModel& model, QWidget* parent) : StyledBox(parent), model_(model) {
  auto* l = vbox(0);
  hosted_ = new IconLine("cloud.fill", bodyFont(FontWeight::semibold),
                         [](const StyleEnv& e) { return e.color(e.appStyle->accent); });
  local_ = new IconLine("bubble.left.and.bubble.right.fill", bodyFont(FontWeight::semibold),
                        [](const StyleEnv& e) { return e.color(e.appStyle->alert); });
  endTalk_ = new style::PillButton("End talk \u00B7 open chats", style::PillButton::Kind::ghost);
  endTalk_->setSymbol("flag.checkered");
  endTalk_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  l->addWidget(hosted_);
  l->addWidget(local_);
  l->addWidget(endTalk_);
  QObject::connect(endTalk_, &style::StyledButton::clicked, this, [this] {
    // A click while the talk is already ending starts nothing new, and the refresh then picks up
    // the button's enabled state.
    if (!model_.chatWiring().endingTalk()) model_.chatWiring().endTalk();
    refresh();
  });

  ChatModel& chat = model_.chat();
  for (auto signal : {&ChatModel::endsAtChanged, &ChatModel::closedChanged, &ChatModel::handedOffChanged,
                      &ChatModel::talkEndedChanged})
    QObject::connect(&chat, signal, this, [this] { refresh(); });
  for (auto signal : {&AppModel::nowChanged, &AppModel::roomChanged})
    QObject::connect(&model_, signal, this, [this] { refresh(); });
  QObject::connect(&model_.chatWiring(), &ChatWiring::endingTalkChanged, this, [this] { refresh(); });
  refresh();
}

ChatMenuStatus::Shows ChatMenuStatus::shows() const {
  const ChatModel& chat = model_.chat();
  // A running window outranks the button: once time is left to show, ending the talk is no longer
  // offered.
  if (chat.timeLeft(model_.now())) return chat.handedOff() ? Shows::hostedTimeLeft : Shows::localTimeLeft;
  if (model_.room() && model_.room()->chat && !chat.talkEnded()) return Shows::endTalk;
  return Shows::nothing;
}

void ChatMenuStatus::refresh() {
  const Shows now = shows();
  const ChatModel& chat = model_.chat();
  // This is the same condition that makes shows() pick a line, so the line has its current text
  // before it becomes visible.
  if (std::optional<std::string> left = chat.timeLeft(model_.now())) {
    (chat.handedOff() ? hosted_ : local_)->setText(qs(ChatTexts::menuTimeLeft(*left, chat.handedOff())));
  }
  hosted_->setVisible(now == Shows::hostedTimeLeft);
  local_->setVisible(now == Shows::localTimeLeft);
  endTalk_->setVisible(now == Shows::endTalk);
  endTalk_->setEnabled(!model_.chatWiring().endingTalk());
  // Shown only inside its window: a widget without a parent would open as a window of its own.
  if (now == Shows::nothing) {
    hide();
  } else if (parentWidget()) {
    show();
  }
}

}  // namespace qv
