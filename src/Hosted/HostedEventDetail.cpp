// The event detail with its language bars and door box, and the event list's row.

#include "Hosted/HostedViews.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include "App/AppModel.h"
#include "Hosted/HostedModel.h"
#include "Hosted/HostedViewKit.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Panels/QR.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Page.h"

namespace qv {

using namespace hostedview;

namespace {

// The link in monospace, selectable, over its "Copy link" and "Open" buttons; returns the
// buttons' row for what follows them.
QHBoxLayout* addLinkRow(QVBoxLayout* col, const std::string& link, QObject* context) {
  auto* url = plainLabel(qs(link), 12);
  url->setFont(QFont(QStringLiteral("monospace"), 12));
  // The address can be marked and copied by hand as well as through the button.
  url->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(url);
  auto* row = new QHBoxLayout;
  auto* copy = button("Copy link");
  auto* open = button("Open");
  // Both handlers keep their own copy of the link, because the reference passed in need not
  // outlive this call. Using the context as receiver ends the connections when that object is
  // destroyed.
  QObject::connect(copy, &QPushButton::clicked, context, [link] { copyText(link); });
  QObject::connect(open, &QPushButton::clicked, context, [link] { openLink(link); });
  row->addWidget(copy);
  row->addWidget(open);
  col->addLayout(row);
  return row;
}

}  // namespace

// ---- language bars ----------------------------------------------------------------------------

HostedLanguageBars::HostedLanguageBars(QWidget* parent) : QWidget(parent) {
  // With a fixed vertical policy the layout takes the height straight from sizeHint(), so
  // setStats() has to announce each change of the row count.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The statistics are stored first because sizeHint() counts their languages. updateGeometry() then
// makes the layout ask for the new height, and update() repaints even when the height stays the
// same, as it does when only the counts changed.
void HostedLanguageBars::setStats(std::optional<PortalStats> stats) {
  stats_ = std::move(stats);
  setMinimumHeight(sizeHint().height());
  updateGeometry();
  update();
}

// The headline takes 26 pixels and each language 20, so three languages need 86. Without
// statistics the 26 pixels hold the placeholder sentence. paintEvent() starts its rows at 26 and
// steps by 20, so the numbers in both places have to change together.
QSize HostedLanguageBars::sizeHint() const {
  const int rows = stats_ ? static_cast<int>(stats_->byLanguage.size()) : 0;
  return {320, 26 + rows * 20};
}

// Missing statistics and empty ones look different: without any, the placeholder sentence is drawn
// and nothing else, while statistics without languages still get the headline, such as "0 of 0
// checked in".
void HostedLanguageBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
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
  for (const auto& code : languagesByDemand(*stats_)) {
    // at() throws for a code that is not in the map, so the codes in the drawing order must all be
    // keys of byLanguage.
    const auto& count = stats_->byLanguage.at(code);
    mono.setWeight(QFont::DemiBold);
    p.setFont(mono);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, y, codeWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, qs(code));
    // At a width of 320 the track gets 320 - 56 - 64 - 8 = 192 pixels. The lower bound of 0 keeps
    // a very narrow widget from producing a negative width.
    const double barWidth = std::max(0, width() - codeWidth - countWidth - 8);
    // Seven pixels down centres the 4 pixel track in the 18 pixel text row: 7 + 4 + 7.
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
    // The order of drawing matters: the full track, then the pale registered part, then the solid
    // checked-in part over it from the same left edge. With shares of 0.5 and 0.25 on a 192 pixel
    // track, the pale bar is 96 wide and the solid one covers its first 48, so the pale rest
    // stands for people who have not arrived.
    p.drawRoundedRect(QRectF(track.left(), track.top(), barWidth * shares.registered, 4), 2, 2);
    p.setBrush(brandAqua());
    p.drawRoundedRect(QRectF(track.left(), track.top(), barWidth * shares.checkedIn, 4), 2, 2);
    mono.setWeight(QFont::Normal);
    p.setFont(mono);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(width() - countWidth, y, countWidth, 18), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1/%2").arg(count.checkedIn).arg(count.registered));
    y += 20;
  }
}

// ---- event row -------------------------------------------------------------------------------

HostedEventRow::HostedEventRow(const PortalEvent& event, bool linked, QWidget* parent)
    : QWidget(parent), linked_(linked) {
  setObjectName(qs("event-" + event.slug));
  // Clicks go to the list's item underneath, which keeps the selection.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 6, 8, 6);
  col->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  auto* title = new ElidedLabel(qs(event.title));
  title->setObjectName("title");
  QFont tf = title->font();
  tf.setPointSizeF(13);
  tf.setWeight(QFont::DemiBold);
  title->setFont(tf);
  // Shrinks with the list; the mark stays beside it.
  title->setMinimumWidth(40);
  top->addWidget(title);
  // texts_ gathers the row's words in the order they are laid out, and summary() joins them.
  // Something added to the row needs its own entry here to appear in the summary.
  texts_ << qs(event.title);
  if (linked) {
    auto* mark = symbolView(QStringLiteral("link"), 10, fixed(brandAqua()), style::FontWeight::bold);
    mark->setToolTip(QStringLiteral("Linked to this talk"));
    top->addWidget(mark);
    texts_ << QStringLiteral("Linked to this talk");
  }
  // The stretch takes the spare width, which keeps the link mark next to the title instead of at
  // the far edge.
  top->addStretch(1);
  col->addLayout(top);
  auto* when = plainLabel(dateFmt(event.startsAt), 11, true);
  when->setObjectName("starts");
  col->addWidget(when);
  texts_ << when->text();
  auto* marks = new QHBoxLayout;
  marks->setSpacing(3);
  // Adds one symbol with its text and records it for summary(). A bare number would mean nothing
  // in a sentence, so it gets its tip in front: "12" becomes "Registered: 12", while "Recap" is
  // recorded as it is. The text must not be empty, because front() looks at its first character.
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
  // A count the event does not carry is shown as 0, so the two counters are present in every row.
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

// Gives the row as one line, for example "Opening night, Linked to this talk, <start>, Registered:
// 12, Checked in: 3, Recap".
QString HostedEventRow::summary() const { return texts_.join(QStringLiteral(", ")); }

// ---- door box ---------------------------------------------------------------------------------

HostedDoorBox::HostedDoorBox(HostedModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // The frame, the code label and the column are made once and stay. rebuild() changes the label
  // and refills the column, so both must exist before its first call at the end of this
  // constructor.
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
  // A new or dropped pass arrives through doorChanged. The settings signal matters as well,
  // because the camera checkbox below shows one of the settings.
  connect(&model_, &HostedModel::doorChanged, this, [this] { rebuild(); });
  connect(&model_, &HostedModel::settingsChanged, this, [this] { rebuild(); });
  rebuild();
}

void HostedDoorBox::rebuild() {
  // takeAt() passes the item to the caller, so the item is deleted here. Its widget goes through
  // deleteLater() because it may be the very one whose signal led to this call.
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // The button handlers hold the model through a guarded pointer and do nothing once it is gone.
  QPointer<HostedModel> m(&model_);
  const auto& door = model_.door();
  const auto link = door ? doorLink(*door) : std::nullopt;
  // Without a pass, or with a pass that yields no link, there is no image and the label is hidden
  // so that it takes no room. The column beside it depends on the pass alone.
  auto image = link ? QR::image(*link, 160) : std::nullopt;
  if (image) {
    // Scaling without smoothing keeps the edges of the code's squares hard, which a scanner needs
    // more than soft outlines.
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
    // Passing false lets the model hand back a pass that still has more than an hour left; "New
    // pass" below passes true to skip that reuse. The returned task is dropped in both places,
    // which does not cancel it: it runs on, and its result comes back through doorChanged.
    connect(show, &QPushButton::clicked, this, [m] { if (m) m->doorGrant(false); });
    column_->addWidget(show, 0, Qt::AlignLeft);
  } else {
    // The expiry is turned into seconds since 1970 and dateFmt() is given milliseconds, hence the
    // factor: 1,700,000,000 becomes 1,700,000,000,000.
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
  // The checkbox stands outside the two cases above because camera check-in does not depend on a
  // door pass.
  auto* camera = new QCheckBox(QStringLiteral("Check in tickets held up to a companion camera"));
  camera->setObjectName("cameraScan");
  style::bindSettingsFlag(camera, model_, &HostedSettings::cameraScan);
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
  // Each of these signals redraws the whole pane: the settings decide whether the event counts as
  // linked, the registrants fill the table, and the recap link can come from the model.
  connect(&model_, &HostedModel::settingsChanged, this, [this] { rebuild(); });
  connect(&model_, &HostedModel::registrantsChanged, this, [this] { rebuild(); });
  connect(&model_, &HostedModel::recapURLChanged, this, [this] { rebuild(); });
  // The first drawing has no statistics yet. fetchStats() draws again when they arrive, so the
  // pane does not wait for the network.
  rebuild();
  fetchStats();
}

// Every call takes a new number, and an answer counts only while its number is still the latest.
// If request 1 is under way when request 2 starts, fetch_ is 2 and the late answer to 1 is
// dropped. The number also rises when there is no account key, so an older request cannot bring
// back statistics that were just cleared.
void HostedEventDetail::fetchStats() {
  const std::uint64_t generation = ++fetch_;
  if (!model_.hasAccountKey()) {
    stats_.reset();
    rebuild();
    return;
  }
  QPointer<HostedEventDetail> self(this);
  std::optional<PortalClient> client;
  // makeClient() throws when no portal address is set. That leaves the pane without statistics and
  // shows no error.
  try {
    client = model_.makeClient();
  } catch (const std::exception&) {
    stats_.reset();
    rebuild();
    return;
  }
  // The coroutine gets everything as parameters and captures nothing. Parameters are kept in the
  // coroutine's own frame, whereas captures belong to the lambda object, which is destroyed at the
  // end of this statement while the request is still running.
  [](QPointer<HostedEventDetail> self, PortalClient client, std::string slug, std::uint64_t generation) -> QCoro::Task<> {
    std::optional<PortalStats> stats;
    try {
      stats = co_await client.stats(slug);
    } catch (const std::exception&) {
      // No statistics is all the pane shows of a failure.
    }
    // The pane may have been closed during the request, so the pointer is tested before fetch_ is
    // read through it. After a failure stats is empty, and the assignment below clears the old
    // numbers.
    if (!self || self->fetch_ != generation) co_return;
    self->stats_ = std::move(stats);
    self->rebuild();
  }(self, *client, event_.slug, generation);
}

// Draws the pane anew from event_, stats_, showNames_ and the model. Whatever has to survive a
// redraw must live in one of those, since the widgets themselves are replaced.
void HostedEventDetail::rebuild() {
  // The column holds widgets and a stretch but no nested layouts, so deleting these widgets takes
  // the group boxes' contents with them. A layout added directly to the column would need its
  // widgets removed separately.
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  QPointer<HostedModel> m(&model_);
  // With no linked event the optional is empty and equals no slug, so linked is false.
  const bool linked = model_.settings().linkedEvent == event_.slug;
  // Header.
  auto* title = plainLabel(qs(event_.title), 22);
  QFont tf = title->font();
  tf.setBold(true);
  title->setFont(tf);
  column_->addWidget(title);
  column_->addWidget(plainLabel(dateFmt(event_.startsAt) + " \u2013 " + dateFmt(event_.endsAt) + " \u00B7 " +
                                    joined(event_.languages, ", "),
                                12, true));
  if (event_.retentionEndsAt) {
    column_->addWidget(plainLabel("Attendee data and the hosted recap are deleted " + dateFmt(*event_.retentionEndsAt) +
                                      " (" + QString::number(event_.retentionDays) + " days after the event).",
                                  11, true));
  }
  // Registration.
  {
    auto* box = new QGroupBox(QStringLiteral("Registration"));
    auto* row = new QHBoxLayout(box);
    // When qrLabel() returns null, the box holds just the link column.
    if (QLabel* code = qrLabel(event_.url, 140, 120)) {
      // In a column of its own: an aligned item would let the box shrink below the code.
      auto* qrColumn = new QVBoxLayout;
      qrColumn->addWidget(code);
      qrColumn->addStretch();
      row->addLayout(qrColumn);
    }
    auto* col = new QVBoxLayout;
    addLinkRow(col, event_.url, this)->addStretch();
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
    bars->setStats(stats_);
    col->addWidget(bars);
    auto* row = new QHBoxLayout;
    auto* names = button(showNames_ ? "Hide names" : "Show names");
    names->setObjectName("showNames");
    auto* exportButton = button("Export CSV\u2026");
    QPointer<HostedEventDetail> self(this);
    // The flag is flipped first, so the redraw sees the new state. Showing the names starts a load
    // each time, and the registrantsChanged signal brings the new list in. The redraw is queued so
    // that it runs after this click has been handled, because it removes the button that sent it.
    connect(names, &QPushButton::clicked, this, [self, m] {
      if (!self) return;
      self->showNames_ = !self->showNames_;
      if (self->showNames_ && m) m->loadRegistrants(self->event_.slug);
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
    // The table needs both the flag and a loaded list. After the first "Show names" the button
    // already reads "Hide names" while the table is still missing; it follows when the list
    // arrives. An empty list gives a table with headings and no rows.
    if (auto it = loaded.find(event_.slug); showNames_ && it != loaded.end()) {
      auto* table = new QTableWidget(static_cast<int>(it->second.size()), 4);
      table->setObjectName("registrants");
      table->setHorizontalHeaderLabels({"Name", "Language", "Checked in", "News"});
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      table->verticalHeader()->hide();
      table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
      int r = 0;
      for (const auto& person : it->second) {
        // The table takes ownership of each item. Its row count was fixed on creation because
        // setItem() does not add rows.
        table->setItem(r, 0, new QTableWidgetItem(qs(person.name)));
        table->setItem(r, 1, new QTableWidgetItem(qs(person.lang)));
        table->setItem(r, 2, new QTableWidgetItem(person.checkedInAt ? "\u2713" : "\u2013"));
        table->setItem(r, 3, new QTableWidgetItem(person.marketingConsent ? "yes" : ""));
        ++r;
      }
      // A long list scrolls inside the table instead of stretching the whole pane.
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
      const QString text = app_.isLive() ? "Linked: the portal knows this room (" + qs(app_.joinURL().value_or("")) + ")"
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
      // Goes by the statistics this pane fetched. The model works from its own live statistics and
      // fetches them first if it has none.
      useLangs->setEnabled(stats_ && !stats_->byLanguage.empty());
      // Linking to nothing is how an event is unlinked. The changed settings then trigger a
      // redraw, which puts the link button here and leaves out the door box.
      connect(unlink, &QPushButton::clicked, this, [m] { if (m) m->link(std::nullopt); });
      connect(useLangs, &QPushButton::clicked, this, [m] { if (m) m->useRegistrantLanguages(); });
      row->addWidget(unlink);
      row->addWidget(useLangs);
      row->addStretch();
      col->addLayout(row);
    } else {
      auto* linkButton = button("Link this talk to " + qs(event_.title));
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
  // Door passes are made for the linked event, not for whichever event is on screen, so the box
  // appears only where the two are the same. A new box draws the model's current pass at once.
  if (linked) column_->addWidget(new HostedDoorBox(model_));
  // Hosted recap.
  {
    auto* box = new QGroupBox(QStringLiteral("Hosted recap"));
    auto* col = new QVBoxLayout(box);
    // The event's own recap comes first. The model's link belongs to the linked event, so it is
    // used for no other. It matters after a release while this pane is open: event_ is a copy made
    // at construction and does not learn of the new recap.
    std::optional<std::string> link;
    if (event_.recap) {
      link = event_.recap->url;
    } else if (linked && model_.recapURL()) {
      link = model_.recapURL();
    }
    if (link) {
      QHBoxLayout* row = addLinkRow(col, *link, this);
      // The languages are known from the event's own recap; the model's link comes without them.
      if (event_.recap) row->addWidget(plainLabel(joined(event_.recap->langs, " \u00B7 "), 11, true));
      row->addStretch();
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

}  // namespace qv
