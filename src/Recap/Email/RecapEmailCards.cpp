/*
 * Draws recap e-mail for the presenter and connects it to the application: a setup card, an outbox
 * card for the running talk, and the registration that places the settings pane and the outbox.
 * Both cards keep next to no data of their own; they listen to the e-mail model's signals, throw
 * their body widget away and build a new one from the model's present state. User actions go the
 * other way, into the model, whose signals then bring the next rebuild. The rebuild is put off to
 * the event loop, because the control that caused the change may sit in the body being deleted.
 */
#include "Recap/Email/RecapEmailCards.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "ControlRoom/LiveSlots.h"
#include "Platform/FolderReveal.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/QtText.h"
#include "UI/PlainText.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Legible.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"

namespace qv {

using namespace style;

namespace {

// An empty `color` leaves the text block with its own default colour, as the sender line does.
TextBlock* label(const QString& text, double size, FontWeight weight, std::function<QColor(const StyleEnv&)> color,
                 QWidget* parent, FontDesign design = FontDesign::standard) {
  auto* t = new TextBlock(text, parent);
  t->setFont([size, weight, design](const StyleEnv&) { return FontSpec::system(size, weight, design); });
  if (color) t->setColor(std::move(color));
  return t;
}

// A status colour as a mark on a card's surface: deepened toward the ink where the light scheme
// washes it out under 3:1.
std::function<QColor(const StyleEnv&)> onCard(QColor c) {
  return [c](const StyleEnv& e) {
    // The surface may be translucent, so it is first laid over the canvas; contrast can only be
    // measured between opaque colours. The same goes for `c` on the next line.
    const QColor ground = over(e.color(e.appStyle->surface), e.color(e.appStyle->canvas));
    return readableOn(over(c, ground), e.color(e.appStyle->ink), ground, 3.2);
  };
}

// The outbox card's ink: white on a dark control room, the style's ink on a light one (some
// styles keep a light canvas in the dark scheme), where white on the card's faint fill could not
// be read.
QColor cardInk(const StyleEnv& e) {
  // qGray weighs the channels as (11 r + 16 g + 5 b) / 32. A canvas of (30, 30, 40) gives 31 and
  // so white ink, whatever scheme the style says it is.
  const QColor canvas = e.color(e.appStyle->canvas);
  return qGray(canvas.rgb()) < 128 ? QColor(Qt::white) : e.color(e.appStyle->ink);
}

// The card's fill over the page: the ink at 8 %.
QColor outboxFill(const StyleEnv& e) { return atAlpha(cardInk(e), 0.08); }

// The opaque colour that text on the card really stands on, used for the contrast checks below. On
// a black canvas, white at 8 % comes to about 20 of 255 in each channel.
QColor cardGround(const StyleEnv& e) { return over(outboxFill(e), e.color(e.appStyle->canvas)); }

// Text on the card: the ink at `opacity`, deepened toward the full ink where that would read
// under 4.5:1.
std::function<QColor(const StyleEnv&)> white(double opacity) {
  return [opacity](const StyleEnv& e) {
    QColor ink = cardInk(e);
    // The full ink is the colour to deepen toward, so it must be opaque even where the style's ink
    // is not.
    ink.setAlpha(255);
    QColor c = cardInk(e);
    // Multiplied, not set, so that a translucent ink keeps its own share: alpha 0.8 at opacity 0.7
    // becomes 0.56.
    c.setAlphaF(c.alphaF() * opacity);
    return readableOn(over(c, cardGround(e)), ink, cardGround(e), 4.6);
  };
}

// A status colour as a mark on the card: kept where it reads at 3:1, deepened toward the ink where
// the light scheme washes it out.
std::function<QColor(const StyleEnv&)> mark(QColor c) {
  return [c](const StyleEnv& e) {
    QColor ink = cardInk(e);
    ink.setAlpha(255);
    return readableOn(over(c, cardGround(e)), ink, cardGround(e), 3.2);
  };
}


const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);

// There is no default case, so a compiler can warn when a new channel has no name here. None gives
// an empty text.
std::string channelName(EmailChannel c) {
  switch (c) {
    case EmailChannel::smtp:
      return "SMTP server";
    case EmailChannel::resend:
      return "Resend";
    case EmailChannel::postmark:
      return "Postmark";
    case EmailChannel::ses:
      return "Amazon SES";
    case EmailChannel::none:
      break;
  }
  return {};
}

std::string newsletterName(NewsletterChannel n) {
  switch (n) {
    case NewsletterChannel::listmonk:
      return "Listmonk";
    case NewsletterChannel::mailchimp:
      return "Mailchimp";
    case NewsletterChannel::brevo:
      return "Brevo";
    case NewsletterChannel::csv:
      return "CSV export only";
    case NewsletterChannel::none:
      break;
  }
  return {};
}

}  // namespace

// Null both when the recap model holds no e-mail part and when that part is of another class, so
// callers check the result before use.
RecapEmailModel* recapEmailModel(AppModel& model) { return dynamic_cast<RecapEmailModel*>(model.recap().email()); }

// ---- the setup card -----------------------------------------------------------------------------

RecapEmailCard::RecapEmailCard(EmailSettingsView::Options options, QWidget* parent)
    : StyledBox(parent), options_(std::move(options)) {
  setObjectName("recapEmailCard");
  vbox(0)->setContentsMargins(0, 0, 0, 0);
  RecapEmailModel* m = options_.model;
  // The braces deduce one type for the loop, so only signals of the same signature can be added to
  // this list.
  for (auto signal : {&RecapEmailModel::settingsChanged, &RecapEmailModel::noteChanged, &RecapEmailModel::testingChanged,
                      &RecapEmailModel::secretsRead}) {
    // Queued, because the signal may come from inside a click on the offer box or the send button,
    // and rebuild() deletes both; run directly, it would destroy a widget still handling its
    // event. With `this` as context, a call still waiting is dropped when the card goes.
    connect(m, signal, this, [this] { QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection); });
  }
  rebuild();
}

// The sheet is a child of the window, not of this card, so it would otherwise outlive the card
// that opened it.
RecapEmailCard::~RecapEmailCard() { closeSettings(); }

QDialog* RecapEmailCard::sheet() const { return sheet_.data(); }

std::string RecapEmailCard::senderLine(const RecapEmailSettings& s) {
  // A sender problem hides everything else, while a newsletter problem below only leaves out the
  // newsletter part, since recaps can be sent without it.
  if (auto p = s.senderProblem()) return *p;
  std::string line = "Sends with " + channelName(s.channel);
  if (s.newsletter != NewsletterChannel::none && !s.newsletterProblem()) {
    line += " · newsletter: " + newsletterName(s.newsletter);
  }
  return line;
}

void RecapEmailCard::setTestTo(const QString& text) {
  testTo_ = text;
  // The field exists only while the sender is ready, so the text is kept in testTo_ first and the
  // next rebuild can show it. Equal text is not set again, which would move the cursor.
  if (auto* field = findChild<QLineEdit*>("testTo"); field && field->text() != text) field->setText(text);
}

void RecapEmailCard::sendTest() {
  RecapEmailModel* m = options_.model;
  // One test at a time. The disabled button shows the same state, but this function is public and
  // can be called without it.
  if (m->testing()) return;
  m->sendTest(testTo_.isEmpty() ? m->settings().contactAddress() : testTo_.toStdString());
}

void RecapEmailCard::openSettings() {
  // sheet_ is a QPointer and turns null once the closed dialog is deleted, so a second click does
  // nothing while the sheet is open and builds a fresh one afterwards.
  if (sheet_) return;
  auto* dialog = new QDialog(window());
  dialog->setObjectName("recapEmailSheet");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* v = style::columnLayout(0, dialog);
  // The view gets a copy of the options, so it shares the model with this card, not the card's own
  // members; what is typed as a test address in one does not show in the other.
  auto* view = new EmailSettingsView(options_, dialog);
  view->setMinimumSize(520, 560);
  v->addWidget(view, 1);
  auto* bar = new StyledBox(dialog);
  auto* h = bar->hbox(0);
  h->setContentsMargins(12, 12, 12, 12);
  h->addStretch(1);
  auto* done = new PillButton("Done", PillButton::Kind::primary, false, bar);
  done->setObjectName("done");
  connect(done, &StyledButton::clicked, dialog, &QDialog::accept);
  h->addWidget(done);
  v->addWidget(bar);
  sheet_ = dialog;
  dialog->open();
}

void RecapEmailCard::closeSettings() {
  if (sheet_) sheet_->close();
}

void RecapEmailCard::rebuild() {
  RecapEmailModel& m = *options_.model;
  const RecapEmailSettings& s = m.settings();
  // The old body goes before the new one is made. Its test field edits testTo_, which belongs to
  // the card, so typed text lives through the swap.
  if (body_) {
    layout()->removeWidget(body_);
    delete body_;
  }
  auto* content = new StyledBox();
  auto* l = content->vbox(10);
  auto* offer = new QCheckBox("Offer the recap by email after “End talk”", content);
  offer->setObjectName("offer");
  bindSettingsFlag(offer, m, &RecapEmailSettings::offer);
  l->addWidget(offer);
  auto* explain = label("Phones get an “Email me the recap” card on their end screen, with a separate unticked "
                        "newsletter box when you have a list. Never at join.",
                        11, FontWeight::regular, [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); },
                        content);
  explain->setMaxLines(0);
  l->addWidget(explain);

  auto* senderRow = new StyledBox(content);
  auto* h = senderRow->hbox(6);
  const bool ready = !s.senderProblem();
  h->addWidget(new SymbolView(ready ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                              [](const StyleEnv&) { return FontSpec::system(12, FontWeight::semibold); },
                              onCard(ready ? green : orange), senderRow),
              0, Qt::AlignVCenter);
  auto* line = label(qs(senderLine(s)), 12, FontWeight::semibold, {}, senderRow);
  line->setObjectName("senderLine");
  line->setMaxLines(2);
  h->addWidget(line, 1, Qt::AlignVCenter);
  auto* sender = new PillButton("Sender…", PillButton::Kind::secondary, false, senderRow);
  sender->setObjectName("senderButton");
  connect(sender, &StyledButton::clicked, this, [this] { openSettings(); });
  h->addWidget(sender, 0, Qt::AlignVCenter);
  l->addWidget(senderRow);

  // Without a working sender there is no test row at all, only the problem text and the button
  // that leads to the settings.
  if (ready) {
    const TestSendRow test = testSendRow(content, testTo_, options_.model, [this] { sendTest(); }, 6);
    // The placeholder shows where a test goes when the field is left empty, so it must stay the
    // same fallback as in sendTest().
    test.field->setPlaceholderText(qs(s.contactAddress()));
    test.field->setAccessibleName("Test to");
    if (m.testing()) test.send->setText("Sending…");
    test.send->setEnabled(!m.testing());
    l->addWidget(test.box);
  }
  if (m.note()) {
    auto* n = label(qs(*m.note()), 11, FontWeight::regular,
                    [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }, content);
    n->setObjectName("note");
    n->setMaxLines(0);
    l->addWidget(n);
  }
  body_ = makeCard("Recap by email", "envelope.badge", QString("Attendees ask after the talk; you send it"), content, this);
  layout()->addWidget(body_);
}

// ---- the outbox ---------------------------------------------------------------------------------

RecapEmailOutboxCard::RecapEmailOutboxCard(RecapEmailModel& model, std::function<std::shared_ptr<Session>()> currentSession,
                                           QWidget* parent)
    : StyledBox(parent), model_(model), currentSession_(std::move(currentSession)) {
  setObjectName("recapEmailOutbox");
  auto* l = vbox(0);
  l->setContentsMargins(14, 14, 14, 14);
  for (auto signal : {&RecapEmailModel::outboxChanged, &RecapEmailModel::offerOpenChanged}) {
    // Goes through pending_, which rebuild() clears, in place of the plain queued call of the
    // setup card.
    connect(&model_, signal, this, [this] { rebuildLater(this, pending_, [this] { rebuild(); }); });
  }
  rebuild();
}

std::vector<ConsentRecord> RecapEmailOutboxCard::rows() const {
  auto session = currentSession_ ? currentSession_() : nullptr;
  // The model's outbox can still belong to another session. Comparing ids keeps one talk's
  // addresses from showing under the next.
  if (!session || model_.outboxSession() != session->id()) return {};
  return model_.outbox();
}

const char* RecapEmailOutboxCard::statusWord(int status) {
  // In the numeric order of ConsentRecord::RecapStatus, as are the symbols and colours in
  // rebuild(). A new status needs an entry in all three, and `status` must be within 0 to 4, since
  // nothing checks it.
  static constexpr const char* words[] = {"after release", "sending…", "sent", "failed", "no sender"};
  return words[status];
}

std::string RecapEmailOutboxCard::summary(const std::vector<ConsentRecord>& rows) {
  std::size_t sent = 0, newsletter = 0;
  for (const auto& r : rows) {
    // Each comparison adds 0 or 1. The newsletter count is of wishes, whatever became of them.
    sent += r.recap == ConsentRecord::RecapStatus::sent;
    newsletter += r.newsletter;
  }
  std::string out = std::to_string(rows.size()) + " asked · " + std::to_string(sent) + " sent";
  if (newsletter > 0) out += " · " + std::to_string(newsletter) + " newsletter";
  return out;
}

void RecapEmailOutboxCard::retry() {
  if (auto session = currentSession_ ? currentSession_() : nullptr) model_.retryFailed(session);
}

void RecapEmailOutboxCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 16, 16);
  p.fillPath(path, outboxFill(env()));
}

void RecapEmailOutboxCard::rebuild() {
  // Cleared before any early return; left set, it would still mark a rebuild as waiting after this
  // one has run.
  pending_ = false;
  const std::vector<ConsentRecord> all = rows();
  if (body_) {
    layout()->removeWidget(body_);
    delete body_;
    // Must be null here, because the return below leaves no new body, and the next rebuild would
    // delete the old one a second time.
    body_ = nullptr;
  }
  // The card hides itself when there is nothing to say, but stays once requests exist, even after
  // the offer has closed.
  const bool shown = model_.offerOpen() || !all.empty();
  setVisible(shown);
  if (!shown) return;
  auto* body = new StyledBox(this);
  auto* v = body->vbox(10);
  auto* header = new StyledBox(body);
  auto* h = header->hbox(10);
  h->addWidget(new SymbolView("envelope.fill", [](const StyleEnv&) { return FontSpec::system(15, FontWeight::heavy); },
                              white(1), header));
  h->addWidget(label("Recap emails", 15, FontWeight::heavy, white(1), header, FontDesign::rounded));
  auto* sum = label(qs(summary(all)), 12, FontWeight::semibold, white(0.7), header);
  sum->setObjectName("summary");
  h->addWidget(sum);
  h->addStretch(1);
  // A missing sender counts as a failure too, so that the presenter can retry after setting one
  // up.
  const bool anyFailed = std::any_of(all.begin(), all.end(), [](const auto& r) {
    return r.recap == ConsentRecord::RecapStatus::failed || r.recap == ConsentRecord::RecapStatus::noSender;
  });
  if (anyFailed && currentSession_ && currentSession_()) {
    auto* retryButton = new PillButton("Retry", PillButton::Kind::secondary, false, header);
    retryButton->setSymbol("arrow.clockwise");
    retryButton->setObjectName("retry");
    connect(retryButton, &StyledButton::clicked, this, [this] { retry(); });
    h->addWidget(retryButton);
  }
  v->addWidget(header);
  if (all.empty()) {
    auto* empty = label("Phones now show “Email me the recap”. Requests appear here.", 12, FontWeight::regular,
                        white(0.7), body);
    empty->setObjectName("emptyNote");
    empty->setMaxLines(0);
    v->addWidget(empty);
  } else {
    // Only the last eight records get a row, from the end of the list backwards. With 11 records
    // `first` is 3 and i runs from 10 down to 3; the test compares i before lowering it, so the
    // unsigned index is never used below `first`. The summary above still counts all 11.
    const std::size_t first = all.size() > 8 ? all.size() - 8 : 0;
    for (std::size_t i = all.size(); i-- > first;) {
      const ConsentRecord& r = all[i];
      auto* row = new StyledBox(body);
      row->setObjectName("row:" + qs(r.id));
      setPlainToolTip(row, qs(r.recapDetail.value_or("")));
      auto* rh = row->hbox(8);
      static const char* symbols[] = {"clock.fill", "paperplane.fill", "checkmark.circle.fill",
                                      "exclamationmark.triangle.fill", "exclamationmark.triangle.fill"};
      const int status = static_cast<int>(r.recap);
      const QColor aqua = toQColor(brandAqua()), warm = toQColor(brandWarm());
      const QColor colors[] = {aqua, aqua, green, warm, warm};
      rh->addWidget(new SymbolView(symbols[status], [](const StyleEnv&) { return FontSpec::system(12); },
                                   mark(colors[status]), row));
      auto* address = label(qs(r.email), 12, FontWeight::semibold, white(1), row);
      address->setMaxLines(1);
      rh->addWidget(address);
      QString lang = qs(r.lang).toUpper();
      rh->addWidget(label(lang, 10, FontWeight::bold, white(0.6), row));
      if (r.newsletter) {
        auto* tag = label("newsletter: " + qs(std::string(toString(r.newsletterStatus))), 10, FontWeight::bold, white(1), row);
        tag->setObjectName("newsletterTag");
        tag->setContentsMargins(6, 2, 6, 2);
        // The tint is a quarter-strength copy of the aqua used for the marks, painted through the
        // palette's window role, which needs the auto-fill switched on above.
        QColor back = aqua;
        back.setAlphaF(0.25);
        tag->setAutoFillBackground(true);
        QPalette pal = tag->palette();
        pal.setColor(QPalette::Window, back);
        tag->setPalette(pal);
        rh->addWidget(tag);
      }
      rh->addStretch(1);
      auto* word = label(statusWord(status), 11, FontWeight::regular, white(0.7), row);
      word->setObjectName("status");
      rh->addWidget(word);
      v->addWidget(row);
    }
    // Looks at all records, not just the eight shown, so the note also appears when the waiting
    // ones are further back.
    const bool waiting = std::any_of(all.begin(), all.end(),
                                     [](const auto& r) { return r.recap == ConsentRecord::RecapStatus::waiting; });
    if (waiting) {
      auto* w = label("Waiting recaps go out when you release the recap (automatically when the session ends, or after "
                      "your review in Talks).",
                      11, FontWeight::regular, white(0.6), body);
      w->setObjectName("waitingNote");
      w->setMaxLines(0);
      v->addWidget(w);
    }
  }
  body_ = body;
  layout()->addWidget(body);
}

// ---- the consent export -------------------------------------------------------------------------

QString consentExportTitle(std::size_t count) {
  QString t = "Export consent log (CSV)…";
  if (count > 0) t += " (" + QString::number(count) + ")";
  return t;
}

// ---- registration -------------------------------------------------------------------------------

void registerRecapEmailViews() {
  Extensions::setSettingsPaneContent("email", [](AppModel& m) -> QWidget* {
    RecapEmailModel* email = recapEmailModel(m);
    if (!email) return nullptr;
    EmailSettingsView::Options options;
    options.model = email;
    // The pane holds this function for as long as it lives. The guarded pointer makes it answer
    // null, not read a dead model, if the application model goes first.
    QPointer<AppModel> model(&m);
    options.config = [model]() -> const Config* { return model ? &model->config() : nullptr; };
    // SettingsPage draws the title, subtitle and frame, so the view must not draw them again.
    options.pageFrame = false;
    return new settings::SettingsPage(EmailSettingsView::title, QString(EmailSettingsView::subtitle),
                                      new EmailSettingsView(std::move(options)));
  });
  control::registerSlot(control::LiveSlot::recapEmailOutbox, [](AppModel& m) -> QWidget* {
    RecapEmailModel* email = recapEmailModel(m);
    if (!email) return nullptr;
    AppModel* model = &m;
    // The session is asked for anew on each call, so one card serves one talk after another.
    return new RecapEmailOutboxCard(*email, [model] { return model->session(); });
  });
}

void installRecapEmailDesktop(AppModel& model, QWidget* dialogParent) {
  RecapEmailModel* email = recapEmailModel(model);
  if (!email) return;
  // The callback stays with the model and may run after the window has gone; the dialog then opens
  // without a parent.
  QPointer<QWidget> parent(dialogParent);
  email->setDesktop(
      [parent](const RecapEmailModel::SavePanel& panel) -> std::optional<std::string> {
        QFileDialog dialog(parent, qs(panel.title));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("Comma-separated values (*.csv)");
        dialog.setDefaultSuffix("csv");
        dialog.selectFile(qs(panel.proposedName));
        // exec() blocks until the user has chosen. Cancelling gives none, so the caller can tell
        // it from a path.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
      },
      [](const std::string& path) { return openWithDesktop(path); });
}

}  // namespace qv
