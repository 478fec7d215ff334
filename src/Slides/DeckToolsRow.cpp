/*
 * Shows the live deck's state as one of three stacked pages and keeps the report sheet in step
 * with the deck. DeckWatcher is given refresh() as its callback; refresh() picks the page from the
 * deck and then calls followReport(), which opens, replaces or closes the sheet by comparing
 * report ids. The Report link only stores a report in the deck, and the sheet follows from there.
 * The web form knows nothing of the deck: the row gives it two callbacks, one to add the address
 * and one to hide the popover.
 */
#include "Slides/DeckToolsRow.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/ImportReportView.h"
#include "Slides/SlidesText.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::slides {

using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- link button ------------------------------------------------------------------------------

LinkButton::LinkButton(const QString& title, const QString& icon, std::function<void()> action, QWidget* parent)
    : StyledWidget(parent), title_(title), icon_(icon), action_(std::move(action)) {
  setCursor(Qt::PointingHandCursor);
  // With a fixed policy the layout uses sizeHint() exactly, so the link is never stretched or
  // squeezed.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Room for the 14 px symbol, a 4 px gap and the title, rounded up so the text isn't clipped: a
// title 50.3 wide gives 69. The font and the 18 px offset must match paintEvent().
QSize LinkButton::sizeHint() const {
  const QFontMetricsF fm(uiFont(12, FontWeight::semibold));
  return QSize(static_cast<int>(std::ceil(14 + 4 + fm.horizontalAdvance(title_))), static_cast<int>(std::ceil(fm.height())));
}

void LinkButton::click() {
  // Calling an empty std::function would throw.
  if (action_) action_();
}

void LinkButton::mouseReleaseEvent(QMouseEvent* e) {
  // Acts on release, and only inside the link, so dragging off before letting go cancels the
  // click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
}

void LinkButton::paintEvent(QPaintEvent*) {
  const StyleEnv e = env();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = brandPrimary(e);
  style::drawSymbol(p, icon_.toStdString(), QRectF(0, (height() - 14) / 2.0, 14, 14),
                    FontSpec::system(12, FontWeight::semibold), ink);
  p.setFont(uiFont(12, FontWeight::semibold));
  p.setPen(ink);
  p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

// ---- web slide form ---------------------------------------------------------------------------

WebSlideForm::WebSlideForm(QWidget* parent) : StyledWidget(parent) {
  setFixedWidth(360);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  col->addWidget(text(QStringLiteral("Add a web slide"), 14, FontWeight::bold, false, true));
  col->addWidget(text(QString::fromUtf8("A live page you can click and scroll on stage. Google Slides: File \u2192 Share "
                                        "\u2192 Publish to web, then paste the link."),
                      11, FontWeight::regular, true, false, 0));
  field_ = new style::BigField(QString::fromUtf8("https://\u2026"), {}, QStringLiteral("link"), false);
  col->addWidget(field_);
  error_ = new style::TextBlock;
  error_->setFont([](const StyleEnv&) { return FontSpec::system(11); });
  error_->setColor([](const StyleEnv& e) { return liveColor(e); });
  error_->setMaxLines(0);
  error_->hide();
  col->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new PillButton(QStringLiteral("Cancel"), PillButton::Kind::ghost);
  add_ = new PillButton(QStringLiteral("Add"), PillButton::Kind::primary);
  buttons->addWidget(cancel_);
  buttons->addWidget(add_);
  col->addLayout(buttons);
  // The callbacks are looked up at the time of the click, so the owner may set them after
  // construction.
  connect(cancel_, &PillButton::clicked, this, [this] {
    if (onClose) onClose();
  });
  connect(add_, &PillButton::clicked, this, [this] { add(); });
  connect(field_->edit(), &QLineEdit::textChanged, this, [this] { refresh(); });
  // Return reaches add() even while the Add button is disabled, which is why add() tests for an
  // empty field itself.
  connect(field_->edit(), &QLineEdit::returnPressed, this, [this] { add(); });
  refresh();
}

std::optional<QString> WebSlideForm::error() const {
  if (!webError_) return std::nullopt;
  return qs(*webError_);
}

void WebSlideForm::add() {
  const QString typed = field_->edit()->text();
  // Return does nothing while the field is empty (a field of spaces is not empty).
  if (typed.isEmpty() || !addWebSlide) return;
  // The callback returns a message on failure and nothing on success. The result is stored before
  // the field is cleared, because clearing fires textChanged and so refresh(), which must already
  // see that there is no error. After a failure the typed address stays for correction.
  webError_ = addWebSlide(typed.toStdString());
  if (!webError_) {
    field_->edit()->clear();
    if (onClose) onClose();
  }
  refresh();
}

// Typing updates only the Add button; an old message stays until the next add() replaces
// webError_.
void WebSlideForm::refresh() {
  add_->setEnabled(!field_->edit()->text().isEmpty());
  error_->setVisible(webError_.has_value());
  error_->setText(webError_ ? qs(*webError_) : QString());
}

// ---- the row ----------------------------------------------------------------------------------

DeckToolsRow::DeckToolsRow(QWidget* parent) : StyledWidget(parent) {
  auto* row = style::rowLayout(10, this);

  auto* statusBox = new QWidget;
  // The current page is the row's only record of its state; status() reads it back from here.
  status_ = new QStackedLayout(statusBox);
  importing_ = new QWidget;
  auto* importingRow = style::rowLayout(6, importing_);
  importingRow->addWidget(new style::ProgressSpinner);
  progress_ = text({}, 12, FontWeight::regular, true);
  importingRow->addWidget(progress_, 1);
  status_->addWidget(importing_);

  none_ = text(QStringLiteral("Keynote and PowerPoint decks are rendered with the app you already have."), 11,
               FontWeight::regular, true);
  status_->addWidget(none_);

  loaded_ = new QWidget;
  auto* loadedRow = style::rowLayout(10, loaded_);
  loadedRow->addWidget(new style::SymbolView(
      "rectangle.stack.fill", [](const StyleEnv&) { return FontSpec::system(13); },
      [](const StyleEnv& e) { return brandPrimary(e); }));
  summary_ = text({}, 12, FontWeight::semibold);
  loadedRow->addWidget(summary_);
  // The link actions read watcher_ when clicked. It is assigned only at the end of this
  // constructor, so nothing may trigger them earlier.
  report_ = new LinkButton(QStringLiteral("Report"), QStringLiteral("list.bullet.rectangle"), [this] {
    // A fresh report of the deck shown here opens the sheet again.
    DeckModel* deck = watcher_->deck();
    if (!deck || !deck->folder() || !deck->deck()) return;
    ImportReport report;
    report.deck = *deck->deck();
    report.folder = *deck->folder();
    deck->setReport(std::move(report));
  });
  slides_ = new LinkButton(QStringLiteral("Slides panel"), QStringLiteral("macwindow"), [this] {
    if (AppModel* m = watcher_->model(); m && m->panelWiring().panels()) m->panelWiring().panels()->showSlides();
  });
  loadedRow->addWidget(report_);
  loadedRow->addWidget(slides_);
  loadedRow->addStretch(1);
  status_->addWidget(loaded_);
  row->addWidget(statusBox, 1);
  row->addSpacing(4);

  web_ = new LinkButton(QStringLiteral("Web slide"), QStringLiteral("plus"), [this] { openWebForm(); });
  setPlainToolTip(
      web_, QString::fromUtf8("Add a live web page or a Google Slides \u201CPublish to web\u201D link as an interactive slide"));
  row->addWidget(web_);

  // The popover: kept between openings, so the typed address and the message stay.
  popup_ = new QWidget(this, Qt::Popup);
  style::StyledRoot::apply(popup_);
  auto* popupBox = new QVBoxLayout(popup_);
  popupBox->setContentsMargins(0, 0, 0, 0);
  form_ = new WebSlideForm;
  popupBox->addWidget(form_);
  form_->onClose = [this] { popup_->hide(); };
  form_->addWebSlide = [this](const std::string& address) -> std::optional<std::string> {
    DeckModel* deck = watcher_->deck();
    if (!deck) return std::string("That doesn't look like a web address.");
    return deck->addWebSlide(address);
  };

  // Comes last because refresh() writes to the pages and labels created above.
  watcher_ = new DeckWatcher(this, [this] { refresh(); });
  watcher_->rebind();
  // A stacked layout starts on the page added first, here the spinner, so the right one has to be
  // chosen once at the start.
  refresh();
}

DeckToolsRow::~DeckToolsRow() {
  // The sheet's parent is the window, not the row, so it would otherwise outlive the row. If the
  // window has already destroyed it, the QPointer is null.
  if (sheet_) sheet_->deleteLater();
}

void DeckToolsRow::openWebForm() {
  // The popover's environment is the row's.
  setViewModel(popup_, watcher_->model());
  // The size has to be settled before the position is worked out from it.
  popup_->adjustSize();
  // Lines up the right edges, 4 px below the link: with a link 80 wide and a popover 360 wide, x
  // is -280 relative to the link.
  const QPoint below = web_->mapToGlobal(QPoint(web_->width() - popup_->width(), web_->height() + 4));
  popup_->move(below);
  popup_->show();
  form_->field()->edit()->setFocus();
}

bool DeckToolsRow::webFormOpen() const { return popup_->isVisible(); }
ImportReportSheet* DeckToolsRow::sheet() const { return sheet_.data(); }

DeckToolsRow::Status DeckToolsRow::status() const {
  if (status_->currentWidget() == importing_) return Status::importing;
  if (status_->currentWidget() == none_) return Status::noDeck;
  return Status::deck;
}

QString DeckToolsRow::statusText() const {
  switch (status()) {
    case Status::importing: return progress_->text();
    case Status::noDeck: return static_cast<style::TextBlock*>(none_)->text();
    case Status::deck: break;
  }
  return summary_->text();
}

void DeckToolsRow::refresh() {
  DeckModel* deck = watcher_->deck();
  // An import in progress wins over a deck that is already loaded.
  if (deck && deck->importing()) {
    progress_->setText(qs(*deck->importing()));
    status_->setCurrentWidget(importing_);
  } else if (!deck || !deck->deck()) {
    status_->setCurrentWidget(none_);
  } else {
    summary_->setText(qs(toolsSummary(*deck->deck())));
    status_->setCurrentWidget(loaded_);
  }
  followReport();
}

void DeckToolsRow::followReport() {
  DeckModel* deck = watcher_->deck();
  // One branch is a temporary, so the whole expression is one, and the reference keeps it alive to
  // the end of the method. With no deck it is simply empty.
  const std::optional<ImportReport>& report = deck ? deck->report() : std::optional<ImportReport>();
  const std::optional<Uuid> wanted = report ? std::optional(report->id) : std::nullopt;
  // Nothing to do when the wanted report already has its sheet, or when none is wanted and none is
  // recorded. The same id without a live sheet goes on and builds a new one.
  if (wanted == sheetReport_ && (sheet_ || !wanted)) return;
  if (sheet_) {
    // Another report, or none: the open sheet goes first.
    QPointer<ImportReportSheet> old = sheet_;
    sheet_ = nullptr;
    // Disconnected before close(), so the finished handler below, which resets the row's state,
    // doesn't run for a sheet that is being replaced.
    old->disconnect(this);
    old->close();
    old->deleteLater();
  }
  sheetReport_ = wanted;
  if (!report) return;
  auto* sheet = new ImportReportSheet(*report, window());
  setViewModel(sheet, watcher_->model());
  sheet_ = sheet;
  const Uuid id = report->id;
  connect(sheet, &QDialog::finished, this, [this, id] {
    DeckModel* d = watcher_->deck();
    if (sheet_) sheet_->deleteLater();
    // The row's state is reset before the deck is told, so a refresh caused by setReport() finds
    // no report wanted and none recorded, and returns at once. The id test spares a newer report
    // that arrived meanwhile.
    sheet_ = nullptr;
    sheetReport_.reset();
    // Closing the sheet clears the report it showed.
    if (d && d->report() && d->report()->id == id) d->setReport(std::nullopt);
  });
  // open() returns at once instead of waiting for the dialog, so the result arrives through the
  // finished signal.
  sheet->open();
}

}  // namespace qv::slides
