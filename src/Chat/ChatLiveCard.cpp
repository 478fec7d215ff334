/*
 * Draws the presenter's chat card from the chat model's state and turns button presses and replies
 * into calls on the model or the chat wiring. Model signals lead to one of three redraws:
 * refresh() for the header, time and status lines, rebuildReports() for the report panels, and
 * syncChats() for the chat blocks. The widgets hold almost no state of their own. The exceptions
 * are the reply drafts, which the card keeps by chat id so that they outlive a block, and the flag
 * that says the question about ending every chat is open. A block reports typing and sending back
 * to the card, which owns the drafts.
 */
#include "Chat/ChatLiveCard.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include "App/AppModel.h"
#include "Chat/ChatModel.h"
#include "Chat/ChatWiring.h"
#include "Chat/ChatTexts.h"
#include "Chat/ChatViewParts.h"
#include "Shared/Language/Lang.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/Painting.h"

namespace qv {

using namespace chatui;
using style::PillButton;
using style::TextBlock;

namespace {

// The colour is looked up at each call from the style handed in, not fixed when the widget is
// made, so one function serves whatever style is current.
TextBlock::ColorFn tone(style::ColorToken style::AppStyle::*token) {
  return [token](const StyleEnv& e) { return e.color(e.appStyle->*token); };
}

}  // namespace

ChatLiveCard::ChatLiveCard(AppModel& model, QWidget* parent) : SurfaceBackground(false, parent), model_(model) {
  auto* l = vbox(12);
  l->setContentsMargins(16, 16, 16, 16);

  // 1. Header.
  auto* header = new style::StyledBox();
  auto* h = header->hbox(10);
  auto* title = new IconLine("bubble.left.and.bubble.right",
                             [](const StyleEnv& e) { return e.appStyle->title(); }, tone(&style::AppStyle::ink));
  title->setText("Chats");
  // Maximum keeps the title at its natural width, so the count sits right beside it and the
  // stretch takes the rest of the row.
  title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  h->addWidget(title);
  count_ = style::styledText({}, systemFont(12, FontWeight::semibold), tone(&style::AppStyle::inkSecondary));
  h->addWidget(count_);
  h->addStretch(1);
  endTalk_ = new PillButton("End talk", PillButton::Kind::secondary);
  endTalk_->setSymbol("flag.checkered");
  QObject::connect(endTalk_, &style::StyledButton::clicked, this, [this] { pressEndTalk(); });
  h->addWidget(endTalk_);
  endAll_ = new PillButton("End all chats", PillButton::Kind::danger);
  endAll_->setSymbol("xmark.bubble");
  QObject::connect(endAll_, &style::StyledButton::clicked, this, [this] { pressEndAll(); });
  h->addWidget(endAll_);
  l->addWidget(header);

  // 2. Time left, in the wording of where the chats live.
  leftHosted_ = new IconLine("cloud.fill", bodyFont(FontWeight::semibold), tone(&style::AppStyle::accent));
  leftHere_ = new IconLine("exclamationmark.circle", bodyFont(FontWeight::semibold), tone(&style::AppStyle::alert));
  l->addWidget(leftHosted_);
  l->addWidget(leftHere_);

  // 3. Hand-off progress.
  auto* progress = new style::StyledBox();
  auto* p = progress->hbox(8);
  p->addWidget(new style::ProgressSpinner());
  p->addWidget(style::styledText("Handing chats to Quorvella Cloud\u2026", bodyFont(), tone(&style::AppStyle::ink)), 1);
  progress_ = progress;
  l->addWidget(progress_);

  // 4-5. Hand-off error and closing note.
  error_ = new IconLine("exclamationmark.triangle.fill", systemFont(12, FontWeight::semibold),
                        tone(&style::AppStyle::alert));
  l->addWidget(error_);
  note_ = style::styledText({}, systemFont(12), tone(&style::AppStyle::inkSecondary), 0);
  l->addWidget(note_);

  // 6-7.
  reports_ = new style::StyledBox();
  reports_->vbox(12);
  l->addWidget(reports_);
  chats_ = new style::StyledBox();
  chats_->vbox(12);
  l->addWidget(chats_);

  ChatModel& chat = model_.chat();
  auto redraw = [this] { refresh(); };
  // The list works because these signals share one pointer type. A signal with other arguments,
  // such as replyUndelivered, needs its own connect.
  for (auto signal : {&ChatModel::statsChanged, &ChatModel::translatedChanged, &ChatModel::talkEndedChanged,
                      &ChatModel::closedChanged, &ChatModel::handedOffChanged, &ChatModel::handingOffChanged,
                      &ChatModel::handoffErrorChanged, &ChatModel::lastEndChanged, &ChatModel::endsAtChanged,
                      &ChatModel::endingAllChanged})
    QObject::connect(&chat, signal, this, redraw);
  QObject::connect(&model_, &AppModel::nowChanged, this, redraw);
  // The config feeds both halves: chatHours goes into the End talk tooltip, and presenterLocale
  // sets the language the messages are shown in.
  QObject::connect(&model_, &AppModel::configChanged, this, [this] {
    refresh();
    syncChats();
  });
  QObject::connect(&model_.chatWiring(), &ChatWiring::endingTalkChanged, this, redraw);
  QObject::connect(&chat, &ChatModel::reportsChanged, this, [this] { rebuildReports(); });
  QObject::connect(&chat, &ChatModel::presenterChatsChanged, this, [this] { syncChats(); });
  // A reply that never went out comes back into its field, unless something new was typed there.
  QObject::connect(&chat, &ChatModel::replyUndelivered, this, [this](const std::string& chatId, const std::string& text) {
    // The draft and the field are checked separately because a chat may have no block. If "Hi"
    // comes back while "Yo" is already typed, "Yo" stays in both, and only the unsent note
    // appears.
    std::string& draft = drafts_[chatId];
    if (draft.empty()) draft = text;
    if (ChatBlock* b = block(chatId)) {
      if (b->field()->text().isEmpty()) b->field()->setText(QString::fromStdString(draft));
      b->showUnsent(true);
    }
  });
  // The signals above tell of changes only, so the first state has to be drawn by hand.
  refresh();
  rebuildReports();
  syncChats();
}

// An open question is deleted while the card's members still exist. With none open the pointer is
// null and the delete does nothing.
ChatLiveCard::~ChatLiveCard() { delete confirmation_.data(); }

// Tests isHidden() rather than isVisible(), so the answer reflects what refresh() decided even
// while the card itself is not on screen. Null when no time is left to show.
IconLine* ChatLiveCard::timeLeftLine() const {
  if (!leftHosted_->isHidden()) return leftHosted_;
  if (!leftHere_->isHidden()) return leftHere_;
  return nullptr;
}

// Rereads everything from the model and keeps nothing between calls, so it can run after any
// change, in any order and as often as needed.
void ChatLiveCard::refresh() {
  const ChatModel& chat = model_.chat();
  count_->setText(qs(ChatTexts::countLine(chat.stats(), chat.translated())));

  const bool closed = chat.closed();
  // At most one of the two buttons shows: End talk while the talk runs, End all chats once it has
  // ended, and neither when the chats are closed.
  endTalk_->setVisible(!closed && !chat.talkEnded());
  endTalk_->setToolTip(qs(ChatTexts::endTalkTooltip(model_.config().chatHours)));
  endTalk_->setEnabled(!model_.chatWiring().endingTalk());
  endAll_->setVisible(!closed && chat.talkEnded());
  // Stays disabled from the press until the question is answered, and for as long as the model is
  // ending the chats.
  endAll_->setEnabled(!chat.endingAll() && !confirmEnd_);

  const std::optional<std::string> left = chat.timeLeft(model_.now());
  // Without a time both lines hide. With one, handedOff() picks exactly one of them, and only that
  // one gets new text.
  leftHosted_->setVisible(left && chat.handedOff());
  leftHere_->setVisible(left && !chat.handedOff());
  if (left) (chat.handedOff() ? leftHosted_ : leftHere_)->setText(qs(ChatTexts::cardTimeLeft(*left, chat.handedOff())));

  progress_->setVisible(chat.handingOff());
  error_->setVisible(chat.handoffError().has_value());
  if (chat.handoffError()) error_->setText(qs(ChatTexts::handoffErrorLine(*chat.handoffError())));
  const std::optional<std::string> note = ChatTexts::closingNote(closed, chat.lastEnd());
  note_->setVisible(note.has_value());
  if (note) note_->setText(qs(*note));
}

// Builds every panel anew instead of matching old ones, which is enough here because a report
// panel holds no input that could be lost.
void ChatLiveCard::rebuildReports() {
  QLayout* l = reports_->layout();
  // takeAt() hands the layout item over to the caller and leaves its widget alive, so both must be
  // deleted.
  while (QLayoutItem* item = l->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ChatReport& report : model_.chat().reports()) {
    auto* block = new FilledPanel([](const StyleEnv& e) { return e.color(e.appStyle->alert.opacity(0.1)); });
    block->setObjectName(qs(report.id()));
    auto* b = block->vbox(6);
    b->setContentsMargins(10, 10, 10, 10);
    auto* headline = new IconLine("flag.fill", systemFont(12, FontWeight::bold), tone(&style::AppStyle::alert));
    headline->setText(qs(ChatTexts::reportHeadline(report)));
    b->addWidget(headline);
    for (const ChatReport::Line& line : report.excerpt)
      b->addWidget(style::styledText(qs(ChatTexts::excerptLine(line)), systemFont(12), tone(&style::AppStyle::inkSecondary), 2));
    if (std::optional<std::string> label = ChatTexts::removeLabel(report)) {
      auto* remove = new PillButton(qs(*label), PillButton::Kind::ghost);
      // Copied for the click handler, which runs long after this loop's report reference has
      // ended.
      const std::string uid = report.reported.uid;
      QObject::connect(remove, &style::StyledButton::clicked, this,
                       [this, uid] { model_.chat().route(ChatCommand{ChatCommand::Ban{uid}}); });
      b->addWidget(remove, 0, Qt::AlignLeft);
    }
    l->addWidget(block);
  }
  reports_->setVisible(!model_.chat().reports().empty());
}

// Matches blocks to chats by id and reuses them, so a field being typed in survives a new message.
// Blocks move from blocks_ to next as they are claimed; what is left in blocks_ belongs to chats
// that are gone.
void ChatLiveCard::syncChats() {
  const std::vector<PresenterChat>& chats = model_.chat().presenterChats();
  const std::string lang = Lang::fromSpeechLocale(model_.config().presenterLocale);
  std::map<std::string, ChatBlock*> next;
  // The cast holds because the constructor gave chats_ a vbox; insertWidget() is not part of the
  // plain QLayout interface.
  auto* l = static_cast<QVBoxLayout*>(chats_->layout());
  for (const PresenterChat& c : chats) {
    ChatBlock* block = nullptr;
    if (auto it = blocks_.find(c.id); it != blocks_.end()) {
      block = it->second;
      blocks_.erase(it);
    } else {
      block = new ChatBlock(*this);
    }
    next[c.id] = block;
    // find() rather than [] so that merely showing a chat adds no empty draft.
    auto draft = drafts_.find(c.id);
    const bool grew = block->present(c, lang, draft == drafts_.end() ? std::string() : draft->second);
    // A new block also counts as grown, so a chat first shown on a visible card is marked read at
    // once. On a hidden card this waits for showEvent().
    if (grew && isVisible()) model_.chat().markRead(c);
  }
  // Only the widget goes. The draft stays in drafts_, so a chat that comes back finds its text
  // again.
  for (auto& [id, gone] : blocks_) delete gone;
  blocks_ = std::move(next);
  // In the model's order.
  int index = 0;
  for (const PresenterChat& c : chats) {
    ChatBlock* block = blocks_[c.id];
    // Taking each block out and putting it back at its index sorts the layout: from A, B with the
    // model at B, A, the first pass gives B, A and the second leaves it so. For a new block the
    // removal does nothing, and the insertion gives it its parent.
    l->removeWidget(block);
    l->insertWidget(index++, block);
  }
  chats_->setVisible(!chats.empty());
}

// Catches up on messages that came while the card was hidden, when syncChats() left them unread.
void ChatLiveCard::showEvent(QShowEvent* e) {
  SurfaceBackground::showEvent(e);
  for (const auto& [id, block] : blocks_) model_.chat().markRead(block->chat());
}

ChatBlock* ChatLiveCard::block(const std::string& chatId) const {
  auto it = blocks_.find(chatId);
  return it == blocks_.end() ? nullptr : it->second;
}

// Read from the layout because blocks_ is sorted by chat id and does not know the order on screen.
std::vector<std::string> ChatLiveCard::blockOrder() const {
  std::vector<std::string> out;
  QLayout* l = chats_->layout();
  for (int i = 0; i < l->count(); ++i) {
    if (auto* block = dynamic_cast<ChatBlock*>(l->itemAt(i)->widget())) out.push_back(block->chat().id);
  }
  return out;
}

void ChatLiveCard::setDraft(const std::string& chatId, const std::string& text) { drafts_[chatId] = text; }

void ChatLiveCard::send(const PresenterChat& chat) {
  // Looks the id up first so that a chat without a draft gets no entry. The text comes from
  // drafts_, which follows the field through textChanged.
  const std::string draft = drafts_.count(chat.id) ? drafts_[chat.id] : std::string();
  if (!ChatTexts::isSendable(draft)) return;
  model_.chat().reply(chat, draft);
  drafts_[chat.id] = std::string();
  if (ChatBlock* b = block(chat.id)) {
    b->field()->clear();
    b->showUnsent(false);
  }
}

void ChatLiveCard::pressEndTalk() {
  if (model_.chatWiring().endingTalk()) return;
  model_.chatWiring().endTalk();
  refresh();
}

// open() returns at once, so the answer arrives later through confirmEndAll(). The flag is set
// before that and turns away a second press while the question stands.
void ChatLiveCard::pressEndAll() {
  if (confirmEnd_) return;
  confirmEnd_ = true;
  refresh();
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvella"),
                              QStringLiteral("End every chat now? All messages are deleted."), QMessageBox::Cancel, this);
  QPushButton* end = box->addButton(QStringLiteral("End all chats"), QMessageBox::DestructiveRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Compares the clicked button itself, since a button added with a role has no standard result
  // code. Cancel, Escape or closing the box all count as no.
  QObject::connect(box, &QMessageBox::finished, this, [this, box, end] { confirmEndAll(box->clickedButton() == end); });
  confirmation_ = box;
  box->open();
}

// Takes one answer per question: the flag falls first, so a further call returns early.
void ChatLiveCard::confirmEndAll(bool confirmed) {
  if (!confirmEnd_) return;
  confirmEnd_ = false;
  if (confirmation_) {
    QMessageBox* box = confirmation_;
    confirmation_ = nullptr;
    // Closing a box that is still open emits finished again. Cutting the connection first keeps
    // that from coming back here as a second answer.
    box->disconnect(this);
    box->close();
  }
  // Ending may have begun by another way while the question was open; then it is not started
  // twice.
  if (confirmed && !model_.chat().endingAll()) model_.chat().endAll();
  refresh();
}

// ---- one chat ----------------------------------------------------------------------------------

namespace chatui {

ChatBlock::ChatBlock(ChatLiveCard& card, QWidget* parent) : StyledBox(parent), card_(card) {
  auto* l = vbox(6);
  l->setContentsMargins(10, 10, 10, 10);
  auto* header = new style::StyledBox();
  auto* h = header->hbox(6);
  name_ = style::styledText({}, bodyFont(FontWeight::semibold), tone(&style::AppStyle::ink));
  h->addWidget(name_);
  unread_ = style::styledText({}, systemFont(11, FontWeight::bold), tone(&style::AppStyle::alert));
  h->addWidget(unread_);
  h->addStretch(1);
  l->addWidget(header);
  messages_ = new style::StyledBox();
  messages_->vbox(4);
  l->addWidget(messages_);

  auto* reply = new style::StyledBox();
  auto* r = reply->hbox(8);
  field_ = new QLineEdit();
  field_->setAccessibleName("Chat reply");
  r->addWidget(new style::StyledField(field_), 1);
  send_ = new PillButton(QString(), PillButton::Kind::primary);
  send_->setSymbol("paperplane.fill");
  // The button shows only a symbol, so assistive tools need this name to announce it.
  send_->setAccessibleName("Send");
  r->addWidget(send_);
  l->addWidget(reply);
  unsent_ = style::styledText(QStringLiteral("Not sent: the chat connection is down. Press Send to try again."),
                              systemFont(11, FontWeight::medium), tone(&style::AppStyle::alert), 0);
  unsent_->setVisible(false);
  l->addWidget(unsent_);

  // The draft follows every change the field shows, typed or set through the accessibility interface.
  QObject::connect(field_, &QLineEdit::textChanged, this,
                   [this](const QString& text) { card_.setDraft(chat_.id, text.toStdString()); });
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { card_.send(chat_); });
  QObject::connect(send_, &style::StyledButton::clicked, this, [this] { card_.send(chat_); });
}

// Returns true on the first showing and whenever the number of messages differs from last time.
// Going from 3 to 4 gives true; 3 messages with one text changed give false, though the views are
// still rebuilt below.
bool ChatBlock::present(const PresenterChat& chat, const std::string& presenterLang, const std::string& draft) {
  const bool grew = !count_ || *count_ != chat.messages.size();
  count_ = chat.messages.size();
  // Must come before the field is set: setText() fires textChanged, which files the draft under
  // chat_.id. With the old value a new block would store it under the wrong id.
  chat_ = chat;
  name_->setText(qs(chat.peer.displayName() + " " + Lang::flag(chat.peer.lang)));
  const std::optional<std::string> unread = ChatTexts::unreadText(chat);
  unread_->setVisible(unread.has_value());
  unread_->setText(qs(unread.value_or(std::string())));
  field_->setPlaceholderText(qs(ChatTexts::replyPlaceholder(chat)));
  // Setting equal text would still move the cursor to the end, disturbing someone who is typing
  // while messages arrive.
  if (field_->text().toStdString() != draft) field_->setText(qs(draft));

  std::vector<PresenterChat::Message> shown = ChatTexts::shownMessages(chat);
  // The views are rebuilt only when the messages or the presenter's language changed. The language
  // counts because messageText() words each message for it.
  if (shown != shown_ || presenterLang != lang_) {
    shown_ = shown;
    lang_ = presenterLang;
    QLayout* l = messages_->layout();
    while (QLayoutItem* item = l->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const PresenterChat::Message& m : shown) {
      auto* text = style::styledText(qs(ChatTexts::messageText(m, presenterLang)), systemFont(13),
                            tone(m.fromPresenter ? &style::AppStyle::accent : &style::AppStyle::ink), 0);
      text->setAlignment((m.fromPresenter ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      if (std::optional<std::string> tip = ChatTexts::messageTooltip(m)) setPlainToolTip(text, qs(*tip));
      l->addWidget(text);
    }
    messages_->setVisible(!shown.empty());
  }
  return grew;
}

// present() leaves the note alone, so it stays through updates until the card sends this chat's
// draft.
void ChatBlock::showUnsent(bool on) { unsent_->setVisible(on); }

std::vector<TextBlock*> ChatBlock::messageViews() const {
  return style::widgetsIn<TextBlock>(*messages_->layout());
}

// The background goes first, then the children's effects over it; the child widgets paint
// themselves after this returns.
void ChatBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  style::fillShape(p, style::Shape::rounded(e.appStyle->radiusControl), QRectF(rect()), e.color(e.appStyle->sunken));
  paintChildEffects(p);
}

}  // namespace chatui

}  // namespace qv
