/*
 * Draws the Hosted pages and cards and connects them to HostedModel. Clicks and edits call the
 * model, and its signals make the widgets read it again, so the widgets hold little state beyond
 * the selection, the statistics fetched for one event and a few flags. The section view shows the
 * event list beside a detail pane, which embeds the door box when its event is the linked one; the
 * new-event sheet opens from the same page. Network calls run as coroutines that check after each
 * wait whether their widget or model still exists. registerHostedViews, at the end, hands the
 * factories for these views to the rest of the application.
 */
#include "Hosted/HostedViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimeZone>

#include "AppModel.h"
#include "Shared/Foundation/LocalDates.h"
#include "Hosted/HostedModel.h"
#include "Hosted/TicketScan.h"
#include "Shared/Hosted/HostedRules.h"
#include "UI/App/AppScenes.h"
#include "UI/ControlRoom/LiveSlots.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Main/PreparePages.h"
#include "UI/Panels/QR.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/Symbols.h"

namespace qv {

namespace {

// Links, bars and success; warnings and errors.
QColor brandAqua() { return style::toQColor(style::brandAqua()); }
QColor brandWarm() { return style::toQColor(style::brandWarm()); }

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* plainLabel(const QString& text, double pointSize = 0, bool secondary = false, QWidget* parent = nullptr) {
  auto* l = new QLabel(parent);
  // Portal texts (titles, names) are shown as written, never as markup.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  // Zero keeps the inherited font, since Qt refuses point sizes of zero or less.
  if (pointSize > 0) {
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    l->setFont(f);
  }
  // A palette role instead of a fixed colour, so the text follows a change of palette.
  if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// One line of portal text that ends in an ellipsis where the row is too narrow for it; the whole
// text is its tool tip.
class ElidedLabel : public QLabel {
 public:
  // full_ is the lasting copy: the label's own text is replaced by a shortened one as soon as a
  // resize finds too little room.
  explicit ElidedLabel(const QString& text) : full_(text) {
    setTextFormat(Qt::PlainText);
    setToolTip(text);
    setText(text);
  }
  const QString& fullText() const { return full_; }
  // The 40 pixel cap is what lets a row become narrower than its title; without it QLabel would
  // ask for the width of the text it shows.
  QSize minimumSizeHint() const override { return {std::min(40, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()}; }
  // Based on full_, so a shortened title still asks for its whole width and opens up again when
  // the list is widened. The 2 pixels are slack against rounding in the text measure.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, width());
    // The comparison stops a loop: setText invalidates the layout, which may resize the label and
    // come back here.
    if (shown != text()) setText(shown);
  }
  void changeEvent(QEvent* e) override {
    QLabel::changeEvent(e);
    // A row sets the title's font after construction, so the width has to be measured again
    // although no resize need have happened.
    if (e->type() == QEvent::FontChange) {
      updateGeometry();
      setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }
  }

 private:
  QString full_;
};

QPushButton* button(const QString& text, QWidget* parent = nullptr) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(text);
  return b;
}

// Only web links leave the application.
void openLink(const std::string& link) {
  const QUrl url(q(link), QUrl::StrictMode);
  // Schemes such as file: or mailto: fall through and nothing happens. QUrl has already
  // lower-cased the scheme, so two comparisons are enough.
  if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
    QDesktopServices::openUrl(url);
  }
}

void copyText(const std::string& text) { QApplication::clipboard()->setText(q(text)); }

QLabel* qrLabel(const std::string& text, double size, int shown) {
  auto image = QR::image(text, size);
  // Null when no code could be made; the caller leaves the column out in that case.
  if (!image) return nullptr;
  auto* l = new QLabel;
  // Nearest neighbour keeps the modules sharp.
  l->setPixmap(QPixmap::fromImage(image->scaled(shown, shown, Qt::KeepAspectRatio, Qt::FastTransformation)));
  l->setFixedSize(shown, shown);
  l->setObjectName("qr");
  return l;
}

// A named symbol of the design's set at a point size, in a colour of the style or a fixed one.
style::SymbolView* symbolView(const QString& name, double size, std::function<QColor(const style::StyleEnv&)> color,
                              style::FontWeight weight = style::FontWeight::regular) {
  auto* v = new style::SymbolView(
      name, [size, weight](const style::StyleEnv&) { return style::FontSpec::system(size, weight); }, std::move(color));
  v->setObjectName(name);
  return v;
}

std::function<QColor(const style::StyleEnv&)> fixed(QColor c) {
  return [c](const style::StyleEnv&) { return c; };
}

std::function<QColor(const style::StyleEnv&)> token(style::ColorToken style::AppStyle::*t) {
  // The member is looked up in the style passed to each call, so a symbol made once still takes
  // its colour from the current style.
  return [t](const style::StyleEnv& e) { return e.color(e.appStyle->*t); };
}

QString joined(const std::vector<std::string>& items, const char* separator) {
  QStringList list;
  for (const auto& i : items) list << q(i);
  return list.join(QLatin1String(separator));
}

}  // namespace

// Takes milliseconds since 1970, the unit of the event times; a value in seconds has to be
// multiplied by 1000 first, as the door box does. An empty result from localDateText falls back to
// Qt's short form in the system's time zone.
QString dateFmt(double msSince1970) {
  // Qt's locale has no medium date form: the locale's own, through ICU.
  const std::string text = localDateText(instantFromSecondsSince1970(msSince1970 / 1000.0), DateTextStyle::mediumStyle,
                                         DateTextStyle::shortStyle);
  if (!text.empty()) return q(text);
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msSince1970), QTimeZone::systemTimeZone());
  return QLocale().toString(t, QLocale::ShortFormat);
}

QString pickerFormat(const QLocale& locale) {
  // The locale's short date and time, its year written out whole: a two-digit year in a date
  // picker leaves the century to guess.
  QString format = locale.dateTimeFormat(QLocale::ShortFormat);
  // Matches a run of exactly two y's. "d/M/yy" becomes "d/M/yyyy"; a format that already has
  // "yyyy" is untouched because each pair inside it has another y beside it.
  static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
  format.replace(shortYear, QStringLiteral("yyyy"));
  return format;
}

// Gives the two bar lengths as fractions of all registrations. With 40 registered, a language with
// 10 registered and 4 checked in gets 0.25 and 0.1, so bars of different languages can be
// compared. A language without an entry gets a default result, and a total of zero counts as 1 to
// avoid dividing by it.
LanguageBarShares languageBarShares(const PortalStats& stats, const std::string& code) {
  const double total = stats.registered < 1 ? 1.0 : static_cast<double>(stats.registered);
  auto it = stats.byLanguage.find(code);
  if (it == stats.byLanguage.end()) return {};
  return {static_cast<double>(it->second.registered) / total, static_cast<double>(it->second.checkedIn) / total};
}

// ---- language bars ----------------------------------------------------------------------------

HostedLanguageBars::HostedLanguageBars(QWidget* parent) : QWidget(parent) {
  // Fixed in height because the rows are painted at set positions: extra height would stay blank
  // and less would cut off languages.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the statistics by value, or nothing while none are known. The number of rows may have
// changed, so the minimum height and the layout are renewed along with the repaint.
void HostedLanguageBars::setStats(std::optional<PortalStats> stats) {
  stats_ = std::move(stats);
  setMinimumHeight(sizeHint().height());
  updateGeometry();
  update();
}

QSize HostedLanguageBars::sizeHint() const {
  const int rows = stats_ ? static_cast<int>(stats_->byLanguage.size()) : 0;
  // The same measures as in paintEvent: 26 pixels for the headline and 20 for each language, so
  // three languages need 86. Change them in both places together.
  return {320, 26 + rows * 20};
}

void HostedLanguageBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  // Absent statistics show this line; statistics with zero registrations go on and show "0 of 0
  // checked in".
  if (!stats_) {
    f.setPointSizeF(12);
    p.setFont(f);
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("No registrations yet."));
    return;
  }
  f.setPointSizeF(14);
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRect(0, 0, width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("%1 of %2 checked in").arg(stats_->checkedIn).arg(stats_->registered));
  QFont mono = font();
  mono.setFamily(QStringLiteral("monospace"));
  mono.setPointSizeF(12);
  const int codeWidth = 56, countWidth = 64;
  int y = 26;
  // The order comes from languagesByDemand, but the height was reserved from the size of
  // byLanguage. The at() below throws for an unknown code, so the codes have to be keys of that
  // map.
  for (const auto& code : languagesByDemand(*stats_)) {
    const auto& count = stats_->byLanguage.at(code);
    mono.setWeight(QFont::DemiBold);
    p.setFont(mono);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, y, codeWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, q(code));
    // What is left between the code and the count, less a gap of 8. At a width of 320 that is 320
    // - 56 - 64 - 8 = 192; a very narrow widget gives 0 instead of a negative width.
    const double barWidth = std::max(0, width() - codeWidth - countWidth - 8);
    const QRectF track(codeWidth, y + 7, barWidth, 4);
    const auto shares = languageBarShares(*stats_, code);
    QColor base = palette().color(QPalette::WindowText);
    base.setAlphaF(0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawRoundedRect(track, 2, 2);
    QColor pale = brandAqua();
    pale.setAlphaF(0.35);
    p.setBrush(pale);
    // The pale bar goes first and the solid one over it from the same left edge, so checked in
    // reads as a part of registered. With a track of 192, shares of 0.25 and 0.1 give 48 and 19.2
    // pixels; the other order would tint the solid bar.
    p.drawRoundedRect(QRectF(track.left(), track.top(), barWidth * shares.registered, 4), 2, 2);
    p.setBrush(brandAqua());
    p.drawRoundedRect(QRectF(track.left(), track.top(), barWidth * shares.checkedIn, 4), 2, 2);
    mono.setWeight(QFont::Normal);
    p.setFont(mono);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(width() - countWidth, y, countWidth, 18), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1/%2").arg(count.checkedIn).arg(count.registered));
    // One row is 20 pixels, the step that sizeHint counts with.
    y += 20;
  }
}

// ---- event row -------------------------------------------------------------------------------

HostedEventRow::HostedEventRow(const PortalEvent& event, bool linked, QWidget* parent)
    : QWidget(parent), linked_(linked) {
  setObjectName(q("event-" + event.slug));
  // Clicks go to the list's item underneath, which keeps the selection.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 6, 8, 6);
  col->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  auto* title = new ElidedLabel(q(event.title));
  title->setObjectName("title");
  QFont tf = title->font();
  tf.setPointSizeF(13);
  tf.setWeight(QFont::DemiBold);
  title->setFont(tf);
  // Shrinks with the list; the mark stays beside it.
  title->setMinimumWidth(40);
  top->addWidget(title);
  texts_ << q(event.title);
  if (linked) {
    auto* mark = symbolView(QStringLiteral("link"), 10, fixed(brandAqua()), style::FontWeight::bold);
    mark->setToolTip(QStringLiteral("Linked to this talk"));
    top->addWidget(mark);
    texts_ << QStringLiteral("Linked to this talk");
  }
  top->addStretch(1);
  col->addLayout(top);
  auto* when = plainLabel(dateFmt(event.startsAt), 11, true);
  when->setObjectName("starts");
  col->addWidget(when);
  texts_ << when->text();
  auto* marks = new QHBoxLayout;
  marks->setSpacing(3);
  // Adds a symbol and its text with a shared tool tip. The text must not be empty, because its
  // first character is read: a number is spoken with its tip, "Registered: 12", while a word such
  // as "Recap" stands by itself.
  auto label = [&](const QString& symbol, const QString& text, const QString& tip, const char* name) {
    auto* s = symbolView(symbol, 11, token(&style::AppStyle::inkSecondary));
    s->setToolTip(tip);
    auto* l = plainLabel(text, 11, true);
    l->setObjectName(name);
    l->setToolTip(tip);
    marks->addWidget(s);
    marks->addWidget(l);
    marks->addSpacing(8);
    texts_ << (text.front().isDigit() ? tip + ": " + text : text);
  };
  // A count the portal left out is shown as 0.
  label(QStringLiteral("person.2"), QString::number(event.registered.value_or(0)), QStringLiteral("Registered"),
        "registered");
  label(QStringLiteral("checkmark.circle"), QString::number(event.checkedIn.value_or(0)), QStringLiteral("Checked in"),
        "checkedIn");
  if (event.recap) label(QStringLiteral("doc.text"), QStringLiteral("Recap"), QStringLiteral("Hosted recap published"), "recap");
  if (event.purgedAt) {
    auto* purged = plainLabel(QStringLiteral("Purged"), 11, true);
    purged->setObjectName("purged");
    marks->addWidget(purged);
    texts_ << purged->text();
  }
  marks->addStretch();
  col->addLayout(marks);
}

// One sentence for assistive tools; the list stores it on the item, since the row's labels are
// separate widgets.
QString HostedEventRow::summary() const { return texts_.join(QStringLiteral(", ")); }

// ---- door box ---------------------------------------------------------------------------------

HostedDoorBox::HostedDoorBox(HostedModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = new QGroupBox(QStringLiteral("Door"));
  outer->addWidget(box);
  auto* row = new QHBoxLayout(box);
  qr_ = new QLabel;
  qr_->setObjectName("doorQR");
  auto* qrColumn = new QVBoxLayout;
  qrColumn->addWidget(qr_);
  qrColumn->addStretch();
  row->addLayout(qrColumn);
  column_ = new QVBoxLayout;
  row->addLayout(column_, 1);
  connect(&model_, &HostedModel::doorChanged, this, [this] { rebuild(); });
  connect(&model_, &HostedModel::settingsChanged, this, [this] { rebuild(); });
  rebuild();
}

void HostedDoorBox::rebuild() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // The button handlers hold this guarded pointer instead of the reference, so a click after the
  // model has gone does nothing.
  QPointer<HostedModel> m(&model_);
  const auto& door = model_.door();
  // Three steps that may each yield nothing: no pass, no link for the pass, no code for the link.
  // In each case the code is hidden, while the text below depends on the pass alone.
  const auto link = door ? doorLink(*door) : std::nullopt;
  auto image = link ? QR::image(*link, 160) : std::nullopt;
  if (image) {
    qr_->setPixmap(QPixmap::fromImage(image->scaled(140, 140, Qt::KeepAspectRatio, Qt::FastTransformation)));
    qr_->setFixedSize(140, 140);
    qr_->show();
  } else {
    qr_->clear();
    qr_->hide();
  }
  if (!door) {
    column_->addWidget(plainLabel(
        "Phones paired as Door companions get a pass automatically. Others can scan a door pass.", 11, true));
    auto* show = button("Show door pass");
    // The first request passes false; "New pass" below passes true to the same call.
    connect(show, &QPushButton::clicked, this, [m] { if (m) m->doorGrant(false); });
    column_->addWidget(show, 0, Qt::AlignLeft);
  } else {
    // The expiry is turned into seconds and then into the milliseconds dateFmt expects.
    auto* until = plainLabel("Door pass valid until " + dateFmt(secondsSince1970(door->expiresAt) * 1000));
    QFont f = until->font();
    f.setWeight(QFont::DemiBold);
    until->setFont(f);
    column_->addWidget(until);
    column_->addWidget(plainLabel("Scan it in the Quorvella iPhone app (Companion \u203A Door check-in). It can only "
                                  "check people in to this event.",
                                  11, true));
    auto* buttons = new QHBoxLayout;
    auto* renew = button("New pass");
    auto* revoke = button("Revoke all");
    connect(renew, &QPushButton::clicked, this, [m] { if (m) m->doorGrant(true); });
    connect(revoke, &QPushButton::clicked, this, [m] { if (m) m->revokeDoor(); });
    buttons->addWidget(renew);
    buttons->addWidget(revoke);
    buttons->addStretch();
    column_->addLayout(buttons);
  }
  auto* camera = new QCheckBox(QStringLiteral("Check in tickets held up to a companion camera"));
  camera->setObjectName("cameraScan");
  // Set before the signal is connected. The other way round, filling the box would fire toggled
  // and write the settings back during a rebuild, which itself answers a change of settings.
  camera->setChecked(model_.settings().cameraScan);
  connect(camera, &QCheckBox::toggled, this, [m](bool on) {
    if (!m) return;
    // Changes one field in a copy of the current settings, so the linked event and the portal's
    // address are handed back as they were.
    HostedSettings s = m->settings();
    s.cameraScan = on;
    m->setSettings(s);
  });
  column_->addWidget(camera);
  column_->addStretch();
}

// ---- event detail -----------------------------------------------------------------------------

HostedEventDetail::HostedEventDetail(AppModel& app, PortalEvent event, QWidget* parent)
    : QWidget(parent), app_(app), model_(app.hosted()), event_(std::move(event)) {
  column_ = new QVBoxLayout(this);
  column_->setSpacing(14);
  // Never squeezed below its content: the scroll area scrolls instead.
  column_->setSizeConstraint(QLayout::SetMinimumSize);
  connect(&model_, &HostedModel::settingsChanged, this, [this] { rebuild(); });
  connect(&model_, &HostedModel::registrantsChanged, this, [this] { rebuild(); });
  connect(&model_, &HostedModel::recapURLChanged, this, [this] { rebuild(); });
  rebuild();
  fetchStats();
}

// Loads the registration counts for this one event. A missing key, a client that can't be made and
// a failed request all end with stats_ empty, which the bars show as no registrations.
void HostedEventDetail::fetchStats() {
  // Numbers the request before anything can return early. If a second call starts while the first
  // waits, fetch_ is 2, so the first reply, carrying 1, is dropped; a call that finds no account
  // key outdates a waiting reply in the same way.
  const std::uint64_t generation = ++fetch_;
  if (!model_.hasAccountKey()) {
    stats_.reset();
    rebuild();
    return;
  }
  QPointer<HostedEventDetail> self(this);
  std::optional<PortalClient> client;
  try {
    client = model_.makeClient();
  } catch (const std::exception&) {
    stats_.reset();
    rebuild();
    return;
  }
  // The lambda captures nothing and gets its data as parameters, which are copied into the
  // coroutine. Captures would belong to the temporary lambda, which is gone by the time the
  // request is answered.
  [](QPointer<HostedEventDetail> self, PortalClient client, std::string slug, std::uint64_t generation) -> QCoro::Task<> {
    std::optional<PortalStats> stats;
    try {
      stats = co_await client.stats(slug);
    } catch (const std::exception&) {
      // No statistics is all the pane shows of a failure.
    }
    // The pane may have been replaced during the wait, so self is tested before its members are
    // read.
    if (!self || self->fetch_ != generation) co_return;
    self->stats_ = std::move(stats);
    self->rebuild();
  }(self, *client, event_.slug, generation);
}

// Throws the content away and builds it from event_, stats_, showNames_ and the model. What has to
// survive a rebuild therefore belongs in a member, not in a widget. It runs on three model signals
// as well as after a fetch.
void HostedEventDetail::rebuild() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    // Deletion is put off because a rebuild can start from a signal of a widget in this very
    // column. takeAt hands the layout item over, so that one is deleted here.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  QPointer<HostedModel> m(&model_);
  // With no linked event the optional is empty and compares unequal to any slug.
  const bool linked = model_.settings().linkedEvent == event_.slug;
  // Header.
  auto* title = plainLabel(q(event_.title), 22);
  QFont tf = title->font();
  tf.setBold(true);
  title->setFont(tf);
  column_->addWidget(title);
  column_->addWidget(plainLabel(dateFmt(event_.startsAt) + " \u2013 " + dateFmt(event_.endsAt) + " \u00B7 " +
                                    joined(event_.languages, ", "),
                                12, true));
  // The portal may give no retention date, and then the sentence is left out.
  if (event_.retentionEndsAt) {
    column_->addWidget(plainLabel("Attendee data and the hosted recap are deleted " + dateFmt(*event_.retentionEndsAt) +
                                      " (" + QString::number(event_.retentionDays) + " days after the event).",
                                  11, true));
  }
  // Registration.
  {
    auto* box = new QGroupBox(QStringLiteral("Registration"));
    auto* row = new QHBoxLayout(box);
    // Without a code the row holds just the column of link, buttons and hint.
    if (QLabel* code = qrLabel(event_.url, 140, 120)) {
      // In a column of its own: an aligned item would let the box shrink below the code.
      auto* qrColumn = new QVBoxLayout;
      qrColumn->addWidget(code);
      qrColumn->addStretch();
      row->addLayout(qrColumn);
    }
    auto* col = new QVBoxLayout;
    auto* url = plainLabel(q(event_.url), 12);
    // Replaces the whole font, so the size has to be given again.
    url->setFont(QFont(QStringLiteral("monospace"), 12));
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(url);
    auto* buttons = new QHBoxLayout;
    auto* copy = button("Copy link");
    auto* open = button("Open");
    // The handlers keep their own string and so don't depend on the pane's members.
    const std::string link = event_.url;
    connect(copy, &QPushButton::clicked, this, [link] { copyText(link); });
    connect(open, &QPushButton::clicked, this, [link] { openLink(link); });
    buttons->addWidget(copy);
    buttons->addWidget(open);
    buttons->addStretch();
    col->addLayout(buttons);
    col->addWidget(plainLabel(
        "Share the link or this QR. Attendees get an emailed ticket with their own check-in QR.", 11, true));
    row->addLayout(col, 1);
    column_->addWidget(box);
  }
  // Registrants.
  {
    auto* box = new QGroupBox(QStringLiteral("Registrants"));
    auto* col = new QVBoxLayout(box);
    auto* bars = new HostedLanguageBars;
    // These are the counts this pane fetched for its own event, not the model's live ones, which
    // HostedLiveCounter shows.
    bars->setStats(stats_);
    col->addWidget(bars);
    auto* row = new QHBoxLayout;
    // The caption follows showNames_, which is a member so that the choice outlasts the rebuild it
    // causes.
    auto* names = button(showNames_ ? "Hide names" : "Show names");
    names->setObjectName("showNames");
    auto* exportButton = button("Export CSV\u2026");
    QPointer<HostedEventDetail> self(this);
    connect(names, &QPushButton::clicked, this, [self, m] {
      if (!self) return;
      // The flag is flipped first, then the names are requested if they are to be shown. When the
      // model has them it signals registrantsChanged, and the rebuild that follows finds the flag
      // set and adds the table.
      self->showNames_ = !self->showNames_;
      if (self->showNames_ && m) m->loadRegistrants(self->event_.slug);
      // Queued, so the click is finished before the rebuild takes away the button that sent it.
      QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
    });
    const PortalEvent event = event_;
    connect(exportButton, &QPushButton::clicked, this, [m, event] { if (m) m->exportCSV(event); });
    row->addWidget(names);
    row->addWidget(exportButton);
    row->addStretch();
    row->addWidget(plainLabel("CSV includes consent records. Export before the retention date.", 11, true));
    col->addLayout(row);
    const auto& loaded = model_.registrants();
    // Two conditions: names are wanted, and the list for this slug is loaded. Between the click
    // and the answer the button already says "Hide names" but there is no table yet.
    if (auto it = loaded.find(event_.slug); showNames_ && it != loaded.end()) {
      // The row count is fixed here from the list's size, so the running index r below stays in
      // range.
      auto* table = new QTableWidget(static_cast<int>(it->second.size()), 4);
      table->setObjectName("registrants");
      table->setHorizontalHeaderLabels({"Name", "Language", "Checked in", "News"});
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      table->verticalHeader()->hide();
      table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
      int r = 0;
      for (const auto& person : it->second) {
        // The table takes ownership of each item it is given.
        table->setItem(r, 0, new QTableWidgetItem(q(person.name)));
        table->setItem(r, 1, new QTableWidgetItem(q(person.lang)));
        table->setItem(r, 2, new QTableWidgetItem(person.checkedInAt ? "\u2713" : "\u2013"));
        table->setItem(r, 3, new QTableWidgetItem(person.marketingConsent ? "yes" : ""));
        ++r;
      }
      // Beyond 220 pixels the table scrolls by itself instead of stretching the page.
      table->setMaximumHeight(220);
      col->addWidget(table);
    }
    column_->addWidget(box);
  }
  // This talk.
  {
    auto* box = new QGroupBox(QStringLiteral("This talk"));
    auto* col = new QVBoxLayout(box);
    if (linked) {
      // The room's address exists while live; before that the line says when it will be sent.
      const QString text = app_.isLive() ? "Linked: the portal knows this room (" + q(app_.joinURL().value_or("")) + ")"
                                         : QStringLiteral("Linked: the room link is sent when you go live");
      auto* line = new QHBoxLayout;
      line->setSpacing(4);
      line->addWidget(symbolView(QStringLiteral("link"), 12, token(&style::AppStyle::ink)), 0, Qt::AlignTop);
      auto* label = plainLabel(text, 12);
      label->setObjectName("linkedLine");
      line->addWidget(label, 1);
      col->addLayout(line);
      auto* row = new QHBoxLayout;
      auto* unlink = button("Unlink");
      auto* useLangs = button("Use registrants' languages");
      // Nothing to take over until this pane's statistics have arrived with at least one language
      // in them.
      useLangs->setEnabled(stats_ && !stats_->byLanguage.empty());
      // An empty optional is how the model is told to drop the link; the link button further down
      // passes an event to the same call.
      connect(unlink, &QPushButton::clicked, this, [m] { if (m) m->link(std::nullopt); });
      connect(useLangs, &QPushButton::clicked, this, [m] { if (m) m->useRegistrantLanguages(); });
      row->addWidget(unlink);
      row->addWidget(useLangs);
      row->addStretch();
      col->addLayout(row);
    } else {
      auto* linkButton = button("Link this talk to " + q(event_.title));
      linkButton->setObjectName("linkTalk");
      const PortalEvent event = event_;
      connect(linkButton, &QPushButton::clicked, this, [m, event] { if (m) m->link(event); });
      col->addWidget(linkButton, 0, Qt::AlignLeft);
    }
    col->addWidget(plainLabel("Linked events get the live room on attendees' tickets, check-in counts in Live and the "
                              "recap hosted here.",
                              11, true));
    column_->addWidget(box);
  }
  // The box takes the model and no event, so it is offered just where the model's linked event and
  // the one on display are the same.
  if (linked) column_->addWidget(new HostedDoorBox(model_));
  // Hosted recap.
  {
    auto* box = new QGroupBox(QStringLiteral("Hosted recap"));
    auto* col = new QVBoxLayout(box);
    std::optional<std::string> link;
    if (event_.recap) {
      link = event_.recap->url;
    } else if (linked && model_.recapURL()) {
      link = model_.recapURL();
    }
    if (link) {
      auto* url = plainLabel(q(*link), 12);
      url->setFont(QFont(QStringLiteral("monospace"), 12));
      url->setTextInteractionFlags(Qt::TextSelectableByMouse);
      col->addWidget(url);
      auto* row = new QHBoxLayout;
      auto* copy = button("Copy link");
      auto* open = button("Open");
      const std::string target = *link;
      connect(copy, &QPushButton::clicked, this, [target] { copyText(target); });
      connect(open, &QPushButton::clicked, this, [target] { openLink(target); });
      row->addWidget(copy);
      row->addWidget(open);
      // The languages come with the event's own recap; a link taken from the model has none to
      // list.
      if (event_.recap) row->addWidget(plainLabel(joined(event_.recap->langs, " \u00B7 "), 11, true));
      row->addStretch();
      col->addLayout(row);
      col->addWidget(plainLabel(
          "Add ?lang=th (or any language) for one attendee language. The page stays up until the retention date.", 11,
          true));
    } else {
      col->addWidget(plainLabel("When you release the recap of a linked talk, the attendee one-pagers are published "
                                "here permanently (until the retention date), and the attendee page's Recap button "
                                "uses this link.",
                                12, true));
    }
    column_->addWidget(box);
  }
  column_->addStretch();
}

// ---- new-event sheet --------------------------------------------------------------------------

NewHostedEventSheet::NewHostedEventSheet(AppModel& app, QWidget* parent)
    : QDialog(parent), app_(app), model_(app.hosted()) {
  setWindowTitle(QStringLiteral("New event"));
  auto* outer = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  outer->addLayout(form);
  const Config& config = app.config();
  title_ = new QLineEdit(q(config.title));
  title_->setObjectName("title");
  // Derived from the title, and kept following it by the title's handler below.
  slug_ = new QLineEdit(q(hosted::slugify(config.title)));
  slug_->setObjectName("slug");
  slug_->setPlaceholderText(QStringLiteral("friday-meetup-mar"));
  slug_->setFont(QFont(QStringLiteral("monospace")));
  // 18:30 local time seven days from now.
  QDateTime start = QDateTime::currentDateTime().addDays(7);
  start.setTime(QTime(18, 30));
  // A local time that a clock change skips can make the value invalid; the picker then starts at
  // the current moment.
  if (!start.isValid()) start = QDateTime::currentDateTime();
  starts_ = new QDateTimeEdit(start);
  starts_->setDisplayFormat(pickerFormat(QLocale()));
  starts_->setCalendarPopup(true);
  hours_ = new QSpinBox;
  hours_->setRange(1, 72);
  hours_->setValue(3);
  hours_->setPrefix(QStringLiteral("Lasts "));
  hours_->setSuffix(QStringLiteral(" h"));
  // Starts from the talk's presenter and target languages, as text that event() parses again.
  languages_ = new QLineEdit(q(hosted::sheetLanguages(config.presenterLocale, config.targetLangs)));
  languages_->setObjectName("languages");
  languages_->setPlaceholderText(QStringLiteral("en, th, es"));
  series_ = new QLineEdit;
  series_->setPlaceholderText(QStringLiteral("Friday Meetup"));
  retention_ = new QSpinBox;
  retention_->setRange(1, 365);
  retention_->setValue(30);
  retention_->setPrefix(QStringLiteral("Keep attendee data "));
  retention_->setSuffix(QStringLiteral(" days after the event"));
  linkTalk_ = new QCheckBox(QStringLiteral("Link this talk to the new event"));
  linkTalk_->setChecked(true);
  form->addRow(QStringLiteral("Title"), title_);
  form->addRow(QStringLiteral("Link name"), slug_);
  form->addRow(QStringLiteral("Starts"), starts_);
  form->addRow(hours_);
  form->addRow(QStringLiteral("Languages"), languages_);
  form->addRow(QStringLiteral("Series (optional)"), series_);
  form->addRow(retention_);
  form->addRow(linkTalk_);
  outer->addWidget(plainLabel("Registrants' names and emails, and the hosted recap, are deleted when the retention "
                              "period ends. Counts by language are kept.",
                              11, true));
  // Empty for now; updateState() hides it until the model reports an error.
  error_ = plainLabel({}, 11);
  error_->setObjectName("error");
  QPalette warm = error_->palette();
  warm.setColor(QPalette::WindowText, brandWarm());
  error_->setPalette(warm);
  outer->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new style::PillButton(QStringLiteral("Cancel"), style::PillButton::Kind::secondary);
  createButton_ = new style::PillButton(QStringLiteral("Create"), style::PillButton::Kind::primary);
  createButton_->setObjectName("create");
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(createButton_);
  outer->addLayout(buttons);
  connect(cancel, &style::StyledButton::clicked, this, &QDialog::reject);
  connect(createButton_, &style::StyledButton::clicked, this, [this] { create(); });
  // textEdited fires for typing, not for setText. followedSlug gets the present link name along
  // with the new title, so it can tell whether the name should still follow.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& t) {
    slug_->setText(q(hosted::followedSlug(slug_->text().toStdString(), t.toStdString())));
    // Needed although the slug's textChanged calls it too: a new title may leave the slug as it
    // was, and then that signal doesn't fire, yet the Create button depends on the title as well.
    updateState();
  });
  // textChanged, unlike textEdited, also reports the names set by the title's handler.
  connect(slug_, &QLineEdit::textChanged, this, [this] { updateState(); });
  connect(&model_, &HostedModel::errorChanged, this, [this] { updateState(); });
  updateState();
}

// Reads the form into the request. The end is the start plus whole hours in elapsed seconds: a
// start at 1,700,000,000 with 3 hours ends at 1,700,010,800, whatever the local clock does in
// between. An empty series stays unset instead of being sent as an empty text.
NewPortalEvent NewHostedEventSheet::event() const {
  NewPortalEvent e;
  e.slug = slug_->text().toStdString();
  e.title = title_->text().toStdString();
  const double start = static_cast<double>(starts_->dateTime().toSecsSinceEpoch());
  e.startsAt = hosted::roundedMs(start);
  e.endsAt = hosted::roundedMs(start + hours_->value() * 3600.0);
  e.languages = hosted::parseLanguages(languages_->text().toStdString());
  if (!series_->text().isEmpty()) e.series = series_->text().toStdString();
  e.retentionDays = retention_->value();
  return e;
}

bool NewHostedEventSheet::canCreate() const {
  // One rule for the button and for create(): no request under way, a title, and a link name of
  // three characters or more, so "ab" is refused and "abc" passes.
  return !busy_ && hosted::hasTitle(title_->text().toStdString()) && slug_->text().size() >= 3;
}

void NewHostedEventSheet::updateState() {
  createButton_->setEnabled(canCreate());
  const auto& error = model_.error();
  error_->setText(error ? q(*error) : QString());
  // Hidden without an error, so the empty line takes no room in the sheet.
  error_->setVisible(error.has_value());
}

void NewHostedEventSheet::create() {
  // Checked again here, so a call that doesn't come through the enabled button obeys the same
  // rule.
  if (!canCreate()) return;
  // Set before the request starts: updateState() then disables Create, and a second click can't
  // make a second event.
  busy_ = true;
  updateState();
  QPointer<NewHostedEventSheet> self(this);
  // The form is read once, when the arguments are evaluated, so edits made while the request runs
  // don't reach it. As in fetchStats(), parameters instead of captures keep the data alive across
  // the wait.
  [](QPointer<NewHostedEventSheet> self, QPointer<HostedModel> model, NewPortalEvent e, bool link) -> QCoro::Task<> {
    if (!model) co_return;
    const auto created = co_await model->create(std::move(e), link);
    // Cancel stays usable during the request, and the sheet deletes itself on closing, so it may
    // be gone by now.
    if (!self) co_return;
    // Cleared before updateState(), which would otherwise leave Create disabled after a failure.
    // The sheet then stays open with its fields intact for another try.
    self->busy_ = false;
    if (created) {
      self->accept();
    } else {
      self->updateState();
    }
  }(self, QPointer<HostedModel>(&model_), event(), linkTalk_->isChecked());
}

// ---- the page ---------------------------------------------------------------------------------

HostedSectionView::HostedSectionView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), model_(app.hosted()) {
  setObjectName("hostedSection");
  setMinimumSize(760, 520);
  auto* canvas = new style::CanvasBackground;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(canvas);
  auto* col = new QVBoxLayout(canvas);
  col->setContentsMargins(0, 0, 0, 0);

  auto* trailing = new QWidget;
  auto* tr = new QHBoxLayout(trailing);
  tr->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QProgressBar;
  // An empty range makes Qt draw a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setMaximumWidth(60);
  bar->setTextVisible(false);
  progress_ = bar;
  refresh_ = new style::PillButton({}, style::PillButton::Kind::ghost);
  refresh_->setSymbol(QStringLiteral("arrow.clockwise"));
  refresh_->setToolTip(QStringLiteral("Refresh"));
  refresh_->setObjectName("refresh");
  newEvent_ = new style::PillButton(QStringLiteral("New event\u2026"), style::PillButton::Kind::primary);
  newEvent_->setObjectName("newEvent");
  tr->addWidget(progress_);
  tr->addWidget(refresh_);
  tr->addWidget(newEvent_);
  auto* header = new style::PageHeader(
      QStringLiteral("Hosted"), QStringLiteral("Hosted events"),
      QStringLiteral("Registration with QR tickets, door check-in and permanent recaps on the Quorvella portal."),
      trailing);
  auto* headerBox = new QWidget;
  auto* hb = new QVBoxLayout(headerBox);
  hb->setContentsMargins(24, 20, 24, 6);
  hb->addWidget(header);
  col->addWidget(headerBox);

  // The account bar.
  auto* account = new QWidget;
  auto* ab = new QHBoxLayout(account);
  ab->setContentsMargins(24, 0, 24, 8);
  // The colour is asked from the model whenever the symbol wants it, so after a change of key a
  // repaint is enough.
  seal_ = symbolView(QStringLiteral("seal"), 18, [this](const style::StyleEnv& e) {
    return e.color(model_.hasAccountKey() ? e.appStyle->positive : e.appStyle->inkTertiary);
  });
  ab->addWidget(seal_, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  signedIn_ = plainLabel({});
  QFont sf = signedIn_->font();
  sf.setWeight(QFont::DemiBold);
  signedIn_->setFont(sf);
  address_ = plainLabel({}, 11, true);
  address_->setObjectName("portalAddress");
  address_->setToolTip(QStringLiteral("Double-click to use another portal"));
  // QLabel has no double-click signal, so eventFilter() watches for it and swaps the label for the
  // field.
  address_->installEventFilter(this);
  addressField_ = new QLineEdit;
  addressField_->setObjectName("portalField");
  addressField_->setPlaceholderText(QStringLiteral("Portal"));
  addressField_->setMaximumWidth(420);
  addressField_->hide();
  lines->addWidget(signedIn_);
  lines->addWidget(address_);
  lines->addWidget(addressField_);
  ab->addLayout(lines);
  ab->addStretch();
  col->addWidget(account);
  col->addWidget(new style::Hairline);

  // Events: the list and the detail, or the empty block.
  auto* split = new QSplitter(Qt::Horizontal);
  split_ = split;
  list_ = new QListWidget;
  list_->setObjectName("events");
  list_->setMinimumWidth(240);
  list_->setMaximumWidth(360);
  detailScroll_ = new QScrollArea;
  // Lets the pane take the width of the view; its own layout sets the least height, and from there
  // on the area scrolls.
  detailScroll_->setWidgetResizable(true);
  detailScroll_->setMinimumWidth(420);
  split->addWidget(list_);
  split->addWidget(detailScroll_);
  // Starting widths; the list can then be dragged between its limits of 240 and 360.
  split->setSizes({280, 600});
  col->addWidget(split_, 1);

  empty_ = new QWidget;
  empty_->setObjectName("emptyState");
  auto* eb = new QVBoxLayout(empty_);
  eb->setContentsMargins(0, 60, 0, 0);
  auto* icon = symbolView(QStringLiteral("calendar.badge.plus"), 30, token(&style::AppStyle::inkTertiary),
                          style::FontWeight::light);
  auto* emptyTitle = plainLabel(QStringLiteral("No events yet"), 16);
  emptyTitle->setAlignment(Qt::AlignHCenter);
  auto* emptyText = plainLabel(QStringLiteral("Create an event to open registration with QR tickets, check people in "
                                              "at the door and host the recap."),
                               11, true);
  emptyText->setAlignment(Qt::AlignHCenter);
  emptyText->setMaximumWidth(380);
  emptyNew_ = new style::PillButton(QStringLiteral("New event\u2026"), style::PillButton::Kind::primary);
  emptyNew_->setObjectName("emptyNewEvent");
  eb->addWidget(icon, 0, Qt::AlignHCenter);
  eb->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  // Centred by stretches, not by alignment: an aligned item is given the height of its text
  // wrapped at the layout's whole width, which cuts the text to its first line at 380 points.
  auto* textRow = new QHBoxLayout;
  textRow->addStretch(1);
  textRow->addWidget(emptyText);
  textRow->addStretch(1);
  eb->addLayout(textRow);
  eb->addWidget(emptyNew_, 0, Qt::AlignHCenter);
  eb->addStretch();
  col->addWidget(empty_, 1);

  footer_ = plainLabel({}, 11);
  footer_->setObjectName("footer");
  footer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  footer_->setContentsMargins(24, 6, 24, 8);
  col->addWidget(footer_);

  QPointer<HostedModel> m(&model_);
  connect(refresh_, &style::StyledButton::clicked, this, [m] { if (m) m->refresh(); });
  connect(newEvent_, &style::StyledButton::clicked, this, [this] { openSheet(); });
  connect(emptyNew_, &style::StyledButton::clicked, this, [this] { openSheet(); });
  // Typing is stored at once, through a copy of the settings. textEdited is silent when the
  // program sets the text, so updateChrome() can fill the field without writing the settings
  // again.
  connect(addressField_, &QLineEdit::textEdited, this, [m](const QString& text) {
    if (!m) return;
    HostedSettings s = m->settings();
    s.portalURL = text.toStdString();
    m->setSettings(s);
  });
  // Return has nothing left to save: it puts the label back and asks the portal at the new address
  // for its events.
  connect(addressField_, &QLineEdit::returnPressed, this, [this, m] {
    addressField_->hide();
    address_->show();
    if (m) m->refresh();
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The slug, not the row's position, identifies an event, since a refresh may reorder the list.
    select(item->data(Qt::UserRole).toString().toStdString());
  });
  // Both signals can change rows and detail: events bring new data, settings a different link. The
  // signals need one common type to stand in this loop.
  for (auto signal : {&HostedModel::eventsChanged, &HostedModel::settingsChanged}) {
    connect(&model_, signal, this, [this] {
      rebuildList();
      rebuildDetail();
      updateChrome();
    });
  }
  // These three touch nothing but the indicator, buttons and footer, so the list and its scroll
  // position are left alone.
  for (auto signal : {&HostedModel::loadingChanged, &HostedModel::errorChanged, &HostedModel::messageChanged}) {
    connect(&model_, signal, this, [this] { updateChrome(); });
  }
  rebuildList();
  rebuildDetail();
  updateChrome();
}

void HostedSectionView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Asks for fresh events each time the page comes into view; building the page by itself requests
  // nothing.
  model_.refresh();
}

bool HostedSectionView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_ && event->type() == QEvent::MouseButtonDblClick) {
    address_->hide();
    // Filled from the settings, not from the label, which may show "No portal is configured." in
    // place of an address.
    addressField_->setText(q(model_.settings().portalURL));
    addressField_->show();
    addressField_->setFocus();
    // The double-click is used up here; other events go on to the label.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void HostedSectionView::select(const std::string& slug) {
  // Remembered as a slug, so the choice survives a rebuilt list. The click itself has already
  // highlighted the row.
  selected_ = slug;
  rebuildDetail();
}

void HostedSectionView::openSheet() {
  auto* sheet = new NewHostedEventSheet(app_, this);
  sheet->setObjectName("newEventSheet");
  // The sheet frees itself when closed, by either button. open() returns at once, so nothing here
  // may count on the event having been made.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

void HostedSectionView::rebuildList() {
  // Deletes the items together with their row widgets; pointers to either are invalid from here
  // on.
  list_->clear();
  const auto& linked = model_.settings().linkedEvent;
  for (const auto& e : model_.events()) {
    auto* row = new HostedEventRow(e, linked == e.slug);
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, q(e.slug));
    // The visible texts sit in the row widget, so the item carries them in one string for screen
    // readers.
    item->setData(Qt::AccessibleTextRole, row->summary());
    // An item without text of its own would get the height of an empty line and cut the row off.
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
    // Restores the highlight from selected_. A linked event shown merely by default is not
    // highlighted.
    if (selected_ == e.slug) item->setSelected(true);
  }
}

void HostedSectionView::rebuildDetail() {
  // Without a click the linked event is shown. A selected event that has disappeared gives the
  // placeholder, not the linked one, because selected_ is still set.
  const std::optional<std::string> slug = selected_ ? selected_ : model_.settings().linkedEvent;
  const PortalEvent* event = slug ? model_.event(*slug) : nullptr;
  // The event's whole content as JSON serves as the comparison key. If a refresh brings the same
  // data, the pane stays, and with it the shown names, the statistics and the scroll position; one
  // changed count is enough to build a new one.
  const std::string key = event ? json::dump(json::encode(*event)) : std::string();
  // The second test matters on the first call: without an event the key is empty, just like the
  // initial shownDetail_, but the area has no widget yet and still needs the placeholder.
  if (key == shownDetail_ && detailScroll_->widget()) return;
  shownDetail_ = key;
  if (event) {
    auto* detail = new HostedEventDetail(app_, *event);
    detail->setObjectName("eventDetail");
    // The scroll area deletes the previous widget when it is given a new one; a statistics request
    // still running for that pane finds its pointer null and stops.
    detailScroll_->setWidget(detail);
  } else {
    auto* placeholder = new QWidget;
    auto* col = new QVBoxLayout(placeholder);
    col->addStretch();
    col->addWidget(symbolView(QStringLiteral("sidebar.left"), 30, token(&style::AppStyle::inkTertiary),
                              style::FontWeight::light),
                   0, Qt::AlignHCenter);
    auto* pick = plainLabel(QStringLiteral("Pick an event"), 14, true);
    pick->setObjectName("pickAnEvent");
    pick->setAlignment(Qt::AlignCenter);
    col->addWidget(pick);
    col->addStretch();
    detailScroll_->setWidget(placeholder);
  }
}

// Brings everything around the list and the detail in line with the model. It only sets values, so
// it can run on any signal and as often as needed.
void HostedSectionView::updateChrome() {
  const bool key = model_.hasAccountKey();
  progress_->setVisible(model_.loading());
  refresh_->setEnabled(key);
  // Both "New event…" buttons follow one rule: an event can only be made on a portal that is set
  // and signed in to.
  const bool canCreate = key && model_.portalConfigured();
  // A missing address is named before a missing key, because it is the first step. With both in
  // place the text is empty, which removes the tool tip.
  const QString why = !model_.portalConfigured() ? QStringLiteral("Set the portal's address first (double-click it).")
                      : !key                     ? QStringLiteral("Sign in to the portal with your account key first.")
                                                 : QString();
  for (style::PillButton* create : {newEvent_, emptyNew_}) {
    create->setEnabled(canCreate);
    create->setToolTip(why);
  }
  // Symbol and object name change together, so the name tells which state is shown.
  seal_->setName(key ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("seal"));
  seal_->setObjectName(key ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("seal"));
  seal_->update();
  signedIn_->setText(key ? QStringLiteral("Signed in to the portal with your account key")
                         : QStringLiteral("Not signed in"));
  address_->setText(model_.portalConfigured() ? q(model_.settings().portalURL)
                                              : QStringLiteral("No portal is configured."));
  // While someone types, each keystroke changes the settings and leads back here; setting the text
  // then would move the cursor.
  if (!addressField_->hasFocus()) addressField_->setText(q(model_.settings().portalURL));
  // While loading, the empty list is shown instead of the "No events yet" block, which would claim
  // something not yet known.
  const bool showList = !model_.events().empty() || model_.loading();
  split_->setVisible(showList);
  empty_->setVisible(!showList);
  const auto& error = model_.error();
  const auto& message = model_.message();
  footer_->setVisible(error || message);
  // An error takes precedence over a message, both in the text and in the colour below.
  footer_->setText(error ? q(*error) : message ? q(*message) : QString());
  QPalette p = footer_->palette();
  p.setColor(QPalette::WindowText, error ? brandWarm() : palette().color(QPalette::PlaceholderText));
  footer_->setPalette(p);
}

// ---- talk link card and live counter ----------------------------------------------------------

HostedTalkLinkView::HostedTalkLinkView(HostedModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* pickRow = new QHBoxLayout;
  pickRow->addWidget(plainLabel(QStringLiteral("Hosted event")));
  picker_ = new QComboBox;
  picker_->setObjectName("hostedEvent");
  pickRow->addWidget(picker_, 1);
  col->addLayout(pickRow);
  row_ = new QWidget;
  auto* r = new QHBoxLayout(row_);
  r->setContentsMargins(0, 0, 0, 0);
  auto* use = button("Use registrants' languages");
  registered_ = plainLabel({}, 11, true);
  r->addWidget(use);
  r->addWidget(registered_);
  r->addStretch();
  col->addWidget(row_);
  QPointer<HostedModel> m(&model_);
  connect(use, &QPushButton::clicked, this, [m] { if (m) m->useRegistrantLanguages(); });
  // activated reports a choice by the user and not an index set by the program; filling_ also
  // keeps anything that happens during a refill from changing the link.
  connect(picker_, &QComboBox::activated, this, [this, m](int index) {
    if (filling_ || !m) return;
    const std::string slug = picker_->itemData(index).toString().toStdString();
    // The "Not linked" entry carries an empty slug, which ends as an empty optional and removes
    // the link.
    const PortalEvent* e = slug.empty() ? nullptr : m->event(slug);
    m->link(e ? std::optional<PortalEvent>(*e) : std::nullopt);
  });
  for (auto signal : {&HostedModel::eventsChanged, &HostedModel::settingsChanged, &HostedModel::liveStatsChanged}) {
    connect(&model_, signal, this, [this] { rebuild(); });
  }
  rebuild();
  // Fetches the events when nothing has loaded them so far. Skipped without a portal, or while
  // another load is running, whose signal will refill the picker anyway.
  if (model_.events().empty() && model_.portalConfigured() && !model_.loading()) {
    [](QPointer<HostedModel> m) -> QCoro::Task<> {
      if (!m) co_return;
      co_await m->refresh();
      // The model is tested again after the wait. The link is read from the settings after the
      // refresh, and the counts are fetched for a linked event alone.
      if (m && m->settings().linkedEvent) co_await m->pollStats();
    }(m);
  }
}

void HostedTalkLinkView::rebuild() {
  // Held for the whole refill, from clearing the entries to setting the index.
  filling_ = true;
  picker_->clear();
  picker_->addItem(QStringLiteral("Not linked"), QString());
  const auto& linked = model_.settings().linkedEvent;
  bool found = false;
  for (const auto& e : model_.events()) {
    picker_->addItem(q(e.title), q(e.slug));
    found = found || linked == e.slug;
  }
  // A linked event can be missing from the list, for instance before the first load. It gets an
  // entry from the stored title, or from the slug if there is none, so the picker doesn't claim
  // "Not linked".
  if (linked && !found) picker_->addItem(q(model_.settings().linkedTitle.value_or(*linked)), q(*linked));
  // findData gives -1 for an unknown slug; max() turns that into entry 0, where an index of -1
  // would leave the picker blank.
  picker_->setCurrentIndex(linked ? std::max(0, picker_->findData(q(*linked))) : 0);
  filling_ = false;
  row_->setVisible(linked.has_value());
  const auto& stats = model_.liveStats();
  registered_->setVisible(stats.has_value());
  if (stats) registered_->setText(QString::number(stats->registered) + " registered");
}

// Shows the live counts by language and, beneath them, the last check-in, both read from the
// model.
HostedLiveCounter::HostedLiveCounter(HostedModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("liveCounter");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  bars_ = new HostedLanguageBars;
  bars_->setObjectName("languageBars");
  lastRow_ = new QWidget;
  auto* lastLine = new QHBoxLayout(lastRow_);
  lastLine->setContentsMargins(0, 0, 0, 0);
  lastLine->setSpacing(4);
  lastSymbol_ = symbolView(QStringLiteral("checkmark.circle.fill"), 11, [this](const style::StyleEnv&) {
    const auto& last = model_.lastCheckIn();
    // Warm for a refused check-in, aqua for a successful one and while there is none; update()
    // chooses the text colour by the same test.
    return last && !last->ok ? brandWarm() : brandAqua();
  });
  last_ = plainLabel({}, 11);
  last_->setObjectName("lastCheckIn");
  lastLine->addWidget(lastSymbol_);
  lastLine->addWidget(last_, 1);
  col->addWidget(bars_);
  col->addWidget(lastRow_);
  for (auto signal : {&HostedModel::liveStatsChanged, &HostedModel::lastCheckInChanged, &HostedModel::settingsChanged}) {
    connect(&model_, signal, this, [this] { update(); });
  }
  update();
}

// Hides QWidget::update() within this class, so the calls in the constructor and its handlers
// refresh the content instead of asking for a repaint. Without a linked event the whole counter is
// hidden.
void HostedLiveCounter::update() {
  setVisible(model_.settings().linkedEvent.has_value());
  bars_->setStats(model_.liveStats());
  const auto& last = model_.lastCheckIn();
  lastRow_->setVisible(last.has_value());
  // The old text may stay, since its row has just been hidden.
  if (!last) return;
  const QString symbol = last->ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill");
  lastSymbol_->setName(symbol);
  lastSymbol_->setObjectName(symbol);
  lastSymbol_->update();
  last_->setText(q(last->text));
  QPalette p = last_->palette();
  p.setColor(QPalette::WindowText, last->ok ? brandAqua() : brandWarm());
  last_->setPalette(p);
}

// ---- registration -----------------------------------------------------------------------------

void registerHostedViews(AppModel& app, AppScenes& scenes) {
  HostedModel& model = app.hosted();
  model.setTicketReader(&readTicketCode);
  model.setSavePanel([](const QString& name) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Export registrants"), name,
                                                      QStringLiteral("Comma-separated text (*.csv)"));
    // The dialog returns an empty path when cancelled; the model gets that as an empty optional.
    if (path.isEmpty()) return std::nullopt;
    return path;
  });
  mainwin::registerPage("hosted", [](AppModel& m, bool) -> QWidget* { return new HostedSectionView(m); });
  // The scene's factory is kept for later calls, so it holds a guarded pointer and returns null
  // once the application model has gone.
  QPointer<AppModel> self(&app);
  scenes.setContent(QStringLiteral("hosted"), [self]() -> QWidget* {
    return self ? new HostedSectionView(*self) : nullptr;
  });
  prepare::setTalkHostedCard([](AppModel& m) -> QWidget* { return new HostedTalkLinkView(m.hosted()); });
  control::registerSlot(control::LiveSlot::doorCheckIn, [](AppModel& m) -> QWidget* {
    // Null means there is nothing to show in this slot. The answer depends on the link at the time
    // of the call, so the slots have to be asked again when it changes, as arranged below.
    if (!m.hosted().settings().linkedEvent) return nullptr;
    return new HostedLiveCounter(m.hosted());
  });
  // The Control room lays its slots out again when the link comes or goes.
  auto linked = std::make_shared<std::optional<std::string>>(model.settings().linkedEvent);
  QObject::connect(&model, &HostedModel::settingsChanged, &model, [linked, m = &model] {
    // settingsChanged also fires for other settings, such as the camera switch or each letter of
    // the portal's address; only a different link is worth a new layout.
    if (*linked == m->settings().linkedEvent) return;
    *linked = m->settings().linkedEvent;
    // Called after the new link has been stored, so a further settingsChanged during the layout
    // finds no difference and ends there.
    control::slotConditionChanged();
  });
}

}  // namespace qv
