// The Hosted page, and the registration of every Hosted view.

#include "Hosted/HostedViews.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>

#include "App/AppModel.h"
#include "ControlRoom/LiveSlots.h"
#include "Hosted/HostedModel.h"
#include "Hosted/HostedViewKit.h"
#include "Hosted/TicketScan.h"
#include "Prep/PreparePages.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Keychain.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/Surfaces.h"

namespace qv {

using namespace hostedview;

// ---- the page ---------------------------------------------------------------------------------

HostedSectionView::HostedSectionView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), model_(app.hosted()) {
  // The constructor builds the widgets once and leaves the state-dependent texts empty. The three
  // calls at its end fill them in, and later model signals run the same functions.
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
  // A range of 0 to 0 turns the bar into a busy indicator, as a portal call has no measurable
  // progress.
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
  // The closure asks the model at each call instead of capturing a colour, so the seal can change
  // after the key arrives.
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
  // A label has no double-click signal, so its events go through eventFilter, which swaps it for
  // the field below.
  address_->installEventFilter(this);
  addressField_ = new QLineEdit;
  addressField_->setObjectName("portalField");
  addressField_->setPlaceholderText(QStringLiteral("Portal"));
  addressField_->setAccessibleName(QStringLiteral("Portal address"));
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
  // The splitter and empty_ both sit in the column with stretch 1; updateChrome shows exactly one
  // of them.
  split_ = split;
  list_ = new QListWidget;
  list_->setObjectName("events");
  list_->setMinimumWidth(240);
  list_->setMaximumWidth(360);
  detailScroll_ = new QScrollArea;
  detailScroll_->setWidgetResizable(true);
  detailScroll_->setMinimumWidth(420);
  split->addWidget(list_);
  split->addWidget(detailScroll_);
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

  // The two address handlers test this pointer first, so an edit after the model is destroyed
  // doesn't reach it.
  QPointer<HostedModel> m(&model_);
  // With a key the button reloads the events. Without one it asks for the key again, and
  // readAccountKey does the reload itself once a key comes.
  connect(refresh_, &style::StyledButton::clicked, this, [this] {
    if (model_.hasAccountKey()) {
      model_.refresh();
    } else {
      readAccountKey(true);
    }
  });
  connect(newEvent_, &style::StyledButton::clicked, this, [this] { openSheet(); });
  connect(emptyNew_, &style::StyledButton::clicked, this, [this] { openSheet(); });
  // Typed or set through the accessibility interface; the model keeps an unchanged address as it is.
  connect(addressField_, &QLineEdit::textChanged, this, [m](const QString& text) {
    if (!m) return;
    // The whole record is copied and one field changed, so the linked event and the other settings
    // survive the edit.
    HostedSettings s = m->settings();
    s.portalURL = text.toStdString();
    m->setSettings(s);
  });
  // The address is already stored, since textChanged writes it at each keystroke. Return just puts
  // the label back and loads the events from the new portal.
  connect(addressField_, &QLineEdit::returnPressed, this, [this, m] {
    addressField_->hide();
    address_->show();
    if (m) m->refresh();
  });
  // itemClicked comes from the user's clicks and not from setSelected, so rebuildList can restore
  // the selection without calling select again.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    select(item->data(Qt::UserRole).toString().toStdString());
  });
  // Settings matter to the list as well, because a row shows whether its event is the linked one.
  // This also runs for each typed character of the address, which rebuildDetail absorbs by
  // comparing keys.
  for (auto signal : {&HostedModel::eventsChanged, &HostedModel::settingsChanged}) {
    connect(&model_, signal, this, [this] {
      rebuildList();
      rebuildDetail();
      updateChrome();
    });
  }
  // These three change the progress bar, the footer and the choice between list and empty block,
  // so the rows and the detail are left alone.
  for (auto signal : {&HostedModel::loadingChanged, &HostedModel::errorChanged, &HostedModel::messageChanged}) {
    connect(&model_, signal, this, [this] { updateChrome(); });
  }
  // The signals report changes only, so what the model already holds has to be drawn once here.
  rebuildList();
  rebuildDetail();
  updateChrome();
}

void HostedSectionView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // This runs at each show, so returning to the page reloads the events. The returned task is
  // dropped on purpose: a QCoro task starts at once and runs on without its handle.
  model_.refresh();
  if (!model_.hasAccountKey()) readAccountKey(false);
}

// Fetches the account key and reloads the events if there is one. Refresh passes true, which calls
// Keychain::askAgain before the fetch; merely showing the page passes false and skips that call.
QCoro::Task<> HostedSectionView::readAccountKey(bool retry) {
  QPointer<HostedSectionView> self(this);
  if (retry) Keychain::askAgain();
  const std::optional<std::string> key = co_await app_.configStore().fetchAccountKey();
  // The view may be destroyed while the fetch is suspended, so no member may be touched before
  // this test.
  if (!self) co_return;
  // This is needed without a key too: the fetch may have left a reason why the key can't be read,
  // and that reason changes the sign-in line and enables Refresh.
  updateChrome();
  if (key) model_.refresh();
}

bool HostedSectionView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_ && event->type() == QEvent::MouseButtonDblClick) {
    address_->hide();
    // Filling the field fires textChanged, which writes the stored address back unchanged, so the
    // model sends no signal.
    addressField_->setText(qs(model_.settings().portalURL));
    addressField_->show();
    // Focus also protects the typing: updateChrome leaves the field alone while it has it.
    addressField_->setFocus();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Keeps the slug rather than the event, so the choice survives a reload of the list. rebuildDetail
// looks it up anew and shows the placeholder if the event is no longer there.
void HostedSectionView::select(const std::string& slug) {
  selected_ = slug;
  rebuildDetail();
}

void HostedSectionView::openSheet() {
  auto* sheet = new NewHostedEventSheet(app_, this);
  sheet->setObjectName("newEventSheet");
  // open() returns at once, so the sheet lives on the heap and deletes itself when closed.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

void HostedSectionView::rebuildList() {
  // Clearing drops the rows and the selection with them; the loop restores the selection by slug.
  list_->clear();
  const auto& linked = model_.settings().linkedEvent;
  for (const auto& e : model_.events()) {
    // An empty optional equals no string, so without a link no row is marked, not even one with an
    // empty slug.
    auto* row = new HostedEventRow(e, linked == e.slug);
    auto* item = new QListWidgetItem(list_);
    // The click handler reads the slug back from this role. The item has no text of its own, so a
    // screen reader needs the row's summary.
    item->setData(Qt::UserRole, qs(e.slug));
    item->setData(Qt::AccessibleTextRole, row->summary());
    // The list doesn't measure the widget placed on an item, so the row's height must be handed
    // over.
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
    if (selected_ == e.slug) item->setSelected(true);
  }
}

void HostedSectionView::rebuildDetail() {
  // A clicked event wins over the linked one: with "a" clicked and "b" linked the detail shows
  // "a", and with nothing clicked it shows "b".
  const std::optional<std::string> slug = selected_ ? selected_ : model_.settings().linkedEvent;
  const PortalEvent* event = slug ? model_.event(*slug) : nullptr;
  // The encoded event serves as a fingerprint: a change in any encoded field rebuilds the detail,
  // while an identical reload keeps the widget and its scroll position.
  const std::string key = event ? json::dump(json::encode(*event)) : std::string();
  // The key is also empty when there is no event, so it can match before anything was shown. The
  // widget test makes sure the placeholder still gets built then.
  if (key == shownDetail_ && detailScroll_->widget()) return;
  shownDetail_ = key;
  if (event) {
    auto* detail = new HostedEventDetail(app_, *event);
    detail->setObjectName("eventDetail");
    // The scroll area owns its widget and deletes the previous one here, so no pointer to an old
    // detail may be kept.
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

// Derives all of its state from the model and the config store at each call, so signals may
// trigger it in any order and repeatedly.
void HostedSectionView::updateChrome() {
  const bool key = model_.hasAccountKey();
  // A key the keyring did not give: Refresh asks for it again.
  const std::optional<std::string> unread = key ? std::nullopt : app_.configStore().accountKeyUnreadBecause();
  progress_->setVisible(model_.loading());
  // Without a key, Refresh is useful only if there was a failed read to repeat; when there is
  // simply no key it stays disabled.
  refresh_->setEnabled(key || unread);
  // Both "New event…" buttons follow one rule: an event can only be made on a portal that is set
  // and signed in to.
  const bool canCreate = key && model_.portalConfigured();
  // The address is checked first, so with both missing the tooltip names the portal. With both
  // present the text is empty, which removes the tooltip.
  const QString why = !model_.portalConfigured() ? QStringLiteral("Set the portal's address first (double-click it).")
                      : !key                     ? QStringLiteral("Sign in to the portal with your account key first.")
                                                 : QString();
  for (style::PillButton* create : {newEvent_, emptyNew_}) {
    create->setEnabled(canCreate);
    create->setToolTip(why);
  }
  seal_->setName(key ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("seal"));
  seal_->setObjectName(key ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("seal"));
  // The colour comes from the closure given in the constructor, so a repaint is requested along
  // with the new symbol.
  seal_->update();
  signedIn_->setText(key      ? QStringLiteral("Signed in to the portal with your account key")
                     : unread ? qs(*unread + ": your account key can't be read. Refresh asks for it again.")
                              : QStringLiteral("Not signed in"));
  address_->setText(model_.portalConfigured() ? qs(model_.settings().portalURL)
                                              : QStringLiteral("No portal is configured."));
  // setText moves the cursor to the end, which would disturb someone editing in the middle of the
  // address.
  if (!addressField_->hasFocus()) addressField_->setText(qs(model_.settings().portalURL));
  // Loading counts as having a list, so the empty block doesn't appear during the first refresh: 0
  // events while loading shows the list, 0 events when idle shows the block.
  const bool showList = !model_.events().empty() || model_.loading();
  split_->setVisible(showList);
  empty_->setVisible(!showList);
  const auto& error = model_.error();
  const auto& message = model_.message();
  footer_->setVisible(error || message);
  // An error takes precedence over a message when both are set.
  footer_->setText(error ? qs(*error) : message ? qs(*message) : QString());
  QPalette p = footer_->palette();
  // Both colours are set explicitly, so the footer returns to the muted one once the error is
  // gone.
  p.setColor(QPalette::WindowText, error ? brandWarm() : palette().color(QPalette::PlaceholderText));
  footer_->setPalette(p);
}


// ---- registration -----------------------------------------------------------------------------

void registerHostedViews(AppModel& app, AppScenes& scenes) {
  HostedModel& model = app.hosted();
  // The reader is called on a worker thread, so it is a free function that holds no view.
  model.setTicketReader(&readTicketCode);
  model.setSavePanel([](const QString& name) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Export registrants"), name,
                                                      QStringLiteral("Comma-separated text (*.csv)"));
    // The dialog returns an empty path when cancelled, while the model expects none.
    if (path.isEmpty()) return std::nullopt;
    return path;
  });
  mainwin::registerPage("hosted", [](AppModel& m, bool) -> QWidget* { return new HostedSectionView(m); });
  // This factory is called without the application, so it has to capture it; the guarded pointer
  // yields no view once the application model is gone.
  QPointer<AppModel> self(&app);
  scenes.setContent(QStringLiteral("hosted"), [self]() -> QWidget* {
    return self ? new HostedSectionView(*self) : nullptr;
  });
  prepare::setTalkHostedCard([](AppModel& m) -> QWidget* { return new HostedTalkLinkView(m.hosted()); });
  control::registerSlot(control::LiveSlot::doorCheckIn, [](AppModel& m) -> QWidget* {
    // No link means no counter. The link is checked only when the slot is built, which is why the
    // connection below must report changes.
    if (!m.hosted().settings().linkedEvent) return nullptr;
    return new HostedLiveCounter(m.hosted());
  });
  // The Control room lays its slots out again when the link comes or goes.
  auto linked = std::make_shared<std::optional<std::string>>(model.settings().linkedEvent);
  QObject::connect(&model, &HostedModel::settingsChanged, &model, [linked, m = &model] {
    // settingsChanged also fires for unrelated edits. Typing a portal address leaves the link
    // equal and stops here; going from none to an event, or from one event to another, has the
    // slots laid out again.
    if (*linked == m->settings().linkedEvent) return;
    *linked = m->settings().linkedEvent;
    control::slotConditionChanged();
  });
}

}  // namespace qv
