/*
 * Builds the top of a session's detail: a column of title, subtitle and statistics, and a cluster
 * of export button, actions menu and rerun button that stands beside or below it. Each call of
 * header() makes new widgets from the session and the given document, so texts and enabled states
 * are those of that moment, except the consent entry, which is counted again when the menu opens.
 * The export, bundle, consent and rerun handlers hold the session weakly and do nothing once it or
 * the model they need is gone. Deleting first asks through confirmDelete, then leaves the removal
 * to the recap model.
 */
#include "Recap/SessionDetail.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Recap/SessionDetailKit.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/LocalDates.h"
#include "UI/App/ShowFolder.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/Symbols.h"

namespace qv {

using namespace sessiondetail;

namespace {

// The locale's abbreviated date and short time ("Mar 5, 2026, 9:05 AM" in en_US).
QString dateAndTime(Instant t) { return qs(localDateText(t, DateTextStyle::mediumStyle, DateTextStyle::shortStyle)); }

// One statistic: the symbol in the accent colour, the value in the number font, the label.
class StatView : public StyledWidget {
 public:
  // The fixed policy keeps the view at its size hint, so a layout neither stretches nor squeezes
  // the drawn row.
  StatView(QString symbol, QString value, QString label) : symbol_(std::move(symbol)), value_(std::move(value)), label_(std::move(label)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const Parts parts = measure();
    // Rounded up: a width of 70.3 becomes 71, where cutting off the fraction would clip the last
    // glyph.
    return QSize(static_cast<int>(std::ceil(parts.width)), static_cast<int>(std::ceil(parts.height)));
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Measures with the same function as the size hint, so what is drawn fits the size that was
  // asked for.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const StyleEnv e = env();
    const Parts parts = measure();
    const double mid = height() / 2.0;
    drawSymbol(p, symbol_.toStdString(), QRectF(0, mid - parts.symbol / 2, parts.symbol, parts.symbol), symbolSpec(),
               e.color(st().accent));
    double x = parts.symbol + 4;
    // The y given is the baseline that centres the text on the middle: with ascent 10 and descent
    // 3 it lies 3.5 below, and the text reaches 6.5 both ways.
    parts.value.draw(p, QPointF(x, mid + (parts.value.ascent() - parts.value.descent()) / 2), e.color(st().ink));
    x += parts.value.width() + 4;
    if (!label_.isEmpty()) {
      parts.label.draw(p, QPointF(x, mid + (parts.label.ascent() - parts.label.descent()) / 2), e.color(st().inkSecondary));
    }
  }
  // Another style can bring other fonts and so another width; this makes the layout ask for the
  // size hint again.
  void restyle() override { updateGeometry(); }

 private:
  struct Parts {
    double symbol;
    TextRun value;
    TextRun label;
    double width;
    double height;
  };
  static FontSpec symbolSpec() { return FontSpec::system(12); }
  // Lays out the row for both the size hint and the painting. A symbol 12 wide, a value of 20 and
  // a label of 30 give 12 + 4 + 20 + 4 + 30, plus 1 to spare, so 71. Without a label its gap is
  // left out too. The gaps of 4 must stay the same as those in paintEvent.
  Parts measure() const {
    const AppStyle& s = st();
    const FontSpec number = s.numeral(12, FontWeight::semibold);
    TextRun value{value_, toQFont(number), number.tabularDigits};
    TextRun label{label_, toQFont(smallSpec(s))};
    const double symbol = symbolWidth(symbolSpec());
    double width = symbol + 4 + value.width();
    if (!label_.isEmpty()) width += 4 + label.width();
    const double height = std::max({symbol, value.height(), label.height()});
    return Parts{symbol, value, label, width + 1, height};
  }
  QString symbol_, value_, label_;
};

}  // namespace

// header() pairs these values with its labels by index, so a value added or moved here needs the
// same change there. Missing aggregates or a missing document count as 0, and the language codes
// en and de read "EN DE".
std::vector<QString> SessionDetail::statValues(const Session& session, const std::optional<RecapDocument>& document) {
  const std::optional<SessionAggregates> stats = session.aggregates();
  QStringList codes;
  for (const std::string& code : session.languages()) codes << upper(qs(code));
  return {QString::number(stats ? stats->peakAttendees : 0),
          QString::number(document ? document->questions.size() : 0),
          QString::number(document ? document->answeredQuestions().size() : 0),
          QString::number(document ? document->transcript.size() : 0), codes.join(" ")};
}

// Returns a box without a parent, which the caller has to place. As a side effect actions_ now
// points to the menu of this newest header.
QWidget* SessionDetail::header(const std::optional<RecapDocument>& document) {
  auto* box = new StyledBox();
  box->setObjectName("header");
  // The controls stand beside the title while it fits on its line, else below the statistics.
  auto* leftBox = new QWidget();
  auto* left = style::columnLayout(4, leftBox);
  auto* cluster = new QWidget();
  auto* row = style::rowLayout(8, cluster);
  const std::string title = session_->title();
  // Worked out once for this title and captured; the tracking function below then picks the amount
  // for whichever style is in use.
  const bool tight = AppStyle::isTightSafe(title);
  auto* titleView = text(title.empty() ? "Untitled" : qs(title),
                         [](const StyleEnv& e) { return e.appStyle->display(e.appStyle->id == AppStyleID::studio ? 17 : 22); },
                         colour(&AppStyle::ink), 0);
  titleView->setTracking([tight](const StyleEnv& e) {
    if (!tight) return 0.0;
    if (e.appStyle->id == AppStyleID::signal) return -0.77;
    if (e.appStyle->id == AppStyleID::aurora) return -0.66;
    return 0.0;
  });
  titleView->setObjectName("title");
  left->addWidget(titleView);
  QStringList parts;
  // Absent parts are skipped rather than left blank, so no separator dangles: without a presenter
  // the line starts with the date.
  if (!session_->presenterName().empty()) parts << qs(session_->presenterName());
  if (session_->startedAt()) parts << dateAndTime(*session_->startedAt());
  if (!session_->slug().empty()) parts << qs(session_->slug());
  auto* subtitle = text(parts.join(" · "), talks::smallFont, colour(&AppStyle::inkSecondary), 0);
  subtitle->setObjectName("subtitle");
  // Keeps one line of height even when presenter, start and slug are all missing, so the
  // statistics do not move up.
  subtitle->setMinimumHeight(QFontMetricsF(toQFont(smallSpec(st()))).height());
  left->addWidget(subtitle);
  // The statistics wrap onto a second line where the column is too narrow for all five.
  auto* statsBox = new QWidget();
  auto* stats = new FlowLayout(14, statsBox);
  const std::vector<QString> values = statValues(*session_, document);
  const std::vector<std::pair<QString, QString>> labels = {{"person.3.fill", "peak"},
                                                           {"questionmark.bubble.fill", "questions"},
                                                           {"checkmark.circle.fill", "answered"},
                                                           {"text.alignleft", "segments"},
                                                           {"globe", ""}};
  // Runs over the labels and indexes the values, so statValues() must return at least as many
  // entries as there are labels.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto* stat = new StatView(labels[i].first, values[i], labels[i].second);
    stat->setObjectName("stat" + QString::number(i));
    stats->addWidget(stat);
  }
  left->addSpacing(4);
  left->addWidget(statsBox);

  // The presenter export into a folder of the presenter's choice.
  std::weak_ptr<Session> exported = session_;
  TalksEnv exportEnv = env_;
  auto* exportButton = new PillButton("Export…", PillButton::Kind::ghost);
  exportButton->setObjectName("exportSession");
  exportButton->setSymbol("square.and.arrow.up");
  exportButton->setToolTip("JSON, CSV, Markdown and PDF into a folder you choose");
  // The weak pointer lets the session be freed while this header still stands; a click after that
  // does nothing.
  connect(exportButton, &PillButton::clicked, this, [exportEnv, exported] {
    if (std::shared_ptr<Session> s = exported.lock(); s && exportEnv.recap) exportEnv.recap->exportWithPanel(s);
  });
  row->addWidget(exportButton, 0, Qt::AlignTop);

  // The actions of the whole talk.
  auto* more = new talks::MenuButton("•••", [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 2, FontWeight::bold); },
                                     colour(&AppStyle::inkSecondary));
  more->setObjectName("actions");
  more->setToolTip("More");
  auto* menu = new QMenu(more);
  // The menu belongs to its button and goes with it; actions_ is a QPointer and so becomes null by
  // itself then.
  actions_ = menu;
  std::weak_ptr<Session> weak = session_;
  TalksEnv env = env_;
  connect(menu->addAction("Export as .quorvella bundle…"), &QAction::triggered, this, [env, weak] {
    if (std::shared_ptr<Session> s = weak.lock(); s && env.recap) env.recap->exportBundle(s);
  });
  // The talk's consent log, when recap e-mail is part of this build; counted each time the menu opens.
  if (auto* email = env_.recap ? dynamic_cast<RecapEmailModel*>(env_.recap->email()) : nullptr) {
    QAction* consent = menu->addAction(consentExportTitle(0));
    consent->setObjectName("consentExport");
    QPointer<RecapEmailModel> mail(email);
    // A model or session that is gone counts as no records, which also disables the entry.
    auto count = [consent, mail, weak] {
      std::shared_ptr<Session> s = weak.lock();
      const std::size_t n = mail && s ? mail->records(*s).size() : 0;
      consent->setText(consentExportTitle(n));
      consent->setEnabled(n > 0);
    };
    // Run once now so that the entry is right before the first opening. The connection below has
    // the action as its context and ends with it.
    count();
    connect(menu, &QMenu::aboutToShow, consent, count);
    connect(consent, &QAction::triggered, this, [mail, weak] {
      if (std::shared_ptr<Session> s = weak.lock(); s && mail) mail->exportCSV(*s);
    });
  }
  QAction* showFolder = menu->addAction("Show export folder");
  const QString folder = env_.recap ? QDir(qs(env_.recap->exportsRoot())).filePath(qs(env_.recap->folderName(*session_)))
                                    : QString();
  // Looked up while the header is built: a folder that appears later enables the entry at the next
  // rebuild.
  showFolder->setEnabled(!folder.isEmpty() && QFileInfo::exists(folder));
  // The qualified name is needed, as the local action of the same name hides the function here.
  connect(showFolder, &QAction::triggered, this, [this, folder] { qv::showFolder(this, folder.toStdString()); });
  menu->addSeparator();
  QAction* del = menu->addAction("Delete talk…");
  del->setObjectName("deleteTalk");
  // Looks at this session alone, so other talks can be deleted while one is live; "Run again"
  // below is disabled during any live session.
  del->setEnabled(!env_.isLiveSession(*session_));
  connect(del, &QAction::triggered, this, [this] { deleteTalk(); });
  more->setMenu(menu);
  row->addWidget(more, 0, Qt::AlignTop);

  auto* again = new PillButton("Run again", PillButton::Kind::secondary);
  again->setObjectName("runAgain");
  again->setSymbol("arrow.triangle.2.circlepath");
  again->setToolTip("Duplicate as template: load this talk's title, languages and plan into the setup");
  // An unset isLive function counts as not live.
  again->setEnabled(!(env_.isLive && env_.isLive()));
  connect(again, &PillButton::clicked, this, [env, weak] {
    if (std::shared_ptr<Session> s = weak.lock(); s && env.recap) env.recap->duplicateAsTemplate(*s);
  });
  row->addWidget(again, 0, Qt::AlignTop);
  new BesideOrBelow(leftBox, cluster, 8, Qt::AlignTop, box);
  return box;
}

// Without a confirmDelete function, or when it answers no, nothing is removed. The question comes
// before the model is touched.
void SessionDetail::deleteTalk() {
  const QString title = "Delete “" + qs(session_->title()) + "”?";
  const QString message = "Its transcript, questions and recap are removed from this computer. Exported files stay.";
  if (!confirmDelete || !confirmDelete(title, message)) return;
  if (env_.recap) env_.recap->remove(session_);
}

}  // namespace qv
