#pragma once

// The presenter's chat inbox while the talk runs and during the chat window after it: open
// chats, the time left, the hand-off's progress and failure, attendees' reports and every chat
// with the presenter with its last messages and a reply field; "End talk" and "End all chats".
// Everything shown comes from the chat model and the application model; drafts are the card's own.

#include <QPointer>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/ChatRecords.h"

#include "UI/Style/Surfaces.h"

class QLineEdit;
class QMessageBox;

namespace qv {

class AppModel;

namespace style {
class PillButton;
class ProgressSpinner;
}  // namespace style

namespace chatui {
class IconLine;
class ChatBlock;
}  // namespace chatui

class ChatLiveCard : public style::SurfaceBackground {
 public:
  explicit ChatLiveCard(AppModel& model, QWidget* parent = nullptr);
  ~ChatLiveCard() override;

  // Reply drafts by chat id; they outlive the chats they were written for.
  const std::map<std::string, std::string>& drafts() const { return drafts_; }
  void setDraft(const std::string& chatId, const std::string& text);
  // Sends the chat's draft unless it is blank, then empties it.
  void send(const PresenterChat& chat);

  void pressEndTalk();
  // Shows the confirmation; confirmEndAll answers it.
  void pressEndAll();
  void confirmEndAll(bool confirmed);
  bool confirmingEnd() const { return confirmEnd_; }

  // What the card shows, for its tests.
  style::TextBlock* countView() const { return count_; }
  style::PillButton* endTalkButton() const { return endTalk_; }
  style::PillButton* endAllButton() const { return endAll_; }
  chatui::IconLine* timeLeftLine() const;  // the visible one, or null
  chatui::IconLine* handoffErrorLine() const { return error_; }
  QWidget* progressLine() const { return progress_; }
  style::TextBlock* closingNote() const { return note_; }
  QWidget* reportsBox() const { return reports_; }
  chatui::ChatBlock* block(const std::string& chatId) const;
  std::vector<std::string> blockOrder() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void refresh();
  void rebuildReports();
  void syncChats();

  AppModel& model_;
  std::map<std::string, std::string> drafts_;
  bool confirmEnd_ = false;
  QPointer<QMessageBox> confirmation_;

  style::TextBlock* count_ = nullptr;
  style::PillButton* endTalk_ = nullptr;
  style::PillButton* endAll_ = nullptr;
  chatui::IconLine* leftHosted_ = nullptr;
  chatui::IconLine* leftHere_ = nullptr;
  QWidget* progress_ = nullptr;
  chatui::IconLine* error_ = nullptr;
  style::TextBlock* note_ = nullptr;
  style::StyledBox* reports_ = nullptr;
  style::StyledBox* chats_ = nullptr;
  std::map<std::string, chatui::ChatBlock*> blocks_;
};

namespace chatui {

// One chat with the presenter: the attendee, the last messages and the reply row.
class ChatBlock : public style::StyledBox {
 public:
  ChatBlock(ChatLiveCard& card, QWidget* parent = nullptr);
  // Shows the chat; true when its number of messages changed.
  bool present(const PresenterChat& chat, const std::string& presenterLang, const std::string& draft);
  const PresenterChat& chat() const { return chat_; }
  QLineEdit* field() const { return field_; }
  // The line under the field saying the last reply did not go out; hidden while none.
  style::TextBlock* unsentLine() const { return unsent_; }
  void showUnsent(bool on);
  style::PillButton* sendButton() const { return send_; }
  style::TextBlock* header() const { return name_; }
  style::TextBlock* unread() const { return unread_; }
  std::vector<style::TextBlock*> messageViews() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ChatLiveCard& card_;
  PresenterChat chat_;
  std::optional<std::size_t> count_;
  std::vector<PresenterChat::Message> shown_;
  std::string lang_;
  style::TextBlock* name_;
  style::TextBlock* unread_;
  style::StyledBox* messages_;
  QLineEdit* field_;
  style::PillButton* send_;
  style::TextBlock* unsent_;
};

}  // namespace chatui

}  // namespace qv
