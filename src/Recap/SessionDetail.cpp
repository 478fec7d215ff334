#include "Recap/SessionDetail.h"

#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Recap/HTMLPreview.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/LocalDates.h"
#include "Shared/Language/Lang.h"
#include "Shared/Language/OnDeviceName.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Symbols.h"

namespace qv {

using namespace style;
using talks::colour;
using talks::text;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The locale's abbreviated date and short time ("Mar 5, 2026, 9:05 AM" in en_US).
QString dateAndTime(Instant t) { return qs(localDateText(t, DateTextStyle::mediumStyle, DateTextStyle::shortStyle)); }

}  // namespace

QString talks::shortTime(Instant t) { return qs(localDateText(t, DateTextStyle::none, DateTextStyle::shortStyle)); }

namespace {

FontSpec smallSpec(const AppStyle& s) { return FontSpec::system(std::max(s.bodySize - 1.5, 10.0)); }

// Height of wrapped text in a font at a width.
double wrappedHeight(const QString& value, const QFont& font, double width) {
  QFontMetricsF fm(font);
  return fm.boundingRect(QRectF(0, 0, std::max(width, 10.0), 1e6), Qt::TextWordWrap, value).height();
}

class TranscriptDelegate : public QStyledItemDelegate {
 public:
  explicit TranscriptDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& model = static_cast<const TranscriptListModel&>(*index.model());
    const auto& row = model.row(index.row());
    const AppStyle& s = *styleEnv(view_).appStyle;
    const double width = option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
    double h = wrappedHeight(row.text, toQFont(FontSpec::system(s.bodySize)), width - 62);
    for (const QString& t : row.translations) h += 2 + wrappedHeight(t, toQFont(smallSpec(s)), width - 62);
    return QSize(static_cast<int>(width), static_cast<int>(std::ceil(h)) + 8);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& model = static_cast<const TranscriptListModel&>(*index.model());
    const auto& row = model.row(index.row());
    const StyleEnv e = styleEnv(view_);
    const AppStyle& s = *e.appStyle;
    const QRectF r = QRectF(option.rect).adjusted(0, 4, 0, -4);
    p->save();
    if (option.state & QStyle::State_Selected) {
      QColor fill = e.color(s.accent);
      fill.setAlphaF(0.14);
      p->fillRect(option.rect, fill);
    }
    p->setFont(toQFont(s.numeral(11, FontWeight::semibold)));
    p->setPen(e.color(s.inkTertiary));
    p->drawText(QRectF(r.left(), r.top(), 52, 20), Qt::AlignLeft | Qt::AlignTop, row.clock);
    const double x = r.left() + 62;
    const double w = r.width() - 62;
    QFont body = toQFont(FontSpec::system(s.bodySize));
    p->setFont(body);
    p->setPen(e.color(s.ink));
    double y = r.top();
    const double bodyHeight = wrappedHeight(row.text, body, w);
    p->drawText(QRectF(x, y, w, bodyHeight + 2), Qt::TextWordWrap, row.text);
    y += bodyHeight;
    QFont small = toQFont(smallSpec(s));
    p->setFont(small);
    p->setPen(e.color(s.inkSecondary));
    for (const QString& t : row.translations) {
      y += 2;
      const double th = wrappedHeight(t, small, w);
      p->drawText(QRectF(x, y, w, th + 2), Qt::TextWordWrap, t);
      y += th;
    }
    p->restore();
  }

 private:
  QListView* view_;
};

class QuestionDelegate : public QStyledItemDelegate {
 public:
  explicit QuestionDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& row = static_cast<const QuestionListModel&>(*index.model()).row(index.row());
    const AppStyle& s = *styleEnv(view_).appStyle;
    const double width = option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
    const double inner = width - 20;
    double h = 10 + wrappedHeight(row.text, toQFont(FontSpec::system(s.bodySize, FontWeight::semibold)), inner);
    if (row.original) h += 4 + wrappedHeight(*row.original, toQFont(smallSpec(s)), inner);
    h += 4 + std::max(QFontMetricsF(toQFont(smallSpec(s))).height(), 16.0) + 10;
    return QSize(static_cast<int>(width), static_cast<int>(std::ceil(h)) + 8);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& row = static_cast<const QuestionListModel&>(*index.model()).row(index.row());
    const StyleEnv e = styleEnv(view_);
    const AppStyle& s = *e.appStyle;
    const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -8);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(card, s.radiusCard, s.radiusCard);
    QColor cardFill = e.color(s.surface);
    if (option.state & QStyle::State_Selected) {
      QColor tint = e.color(s.accent);
      cardFill = QColor::fromRgbF(cardFill.redF() * 0.86 + tint.redF() * 0.14, cardFill.greenF() * 0.86 + tint.greenF() * 0.14,
                                  cardFill.blueF() * 0.86 + tint.blueF() * 0.14);
    }
    p->fillPath(path, cardFill);
    p->setPen(QPen(e.color(s.hairline), 1));
    p->drawPath(path);
    const double x = card.left() + 10;
    const double w = card.width() - 20;
    double y = card.top() + 10;
    QFont title = toQFont(FontSpec::system(s.bodySize, FontWeight::semibold));
    p->setFont(title);
    p->setPen(e.color(s.ink));
    const double th = wrappedHeight(row.text, title, w);
    p->drawText(QRectF(x, y, w, th + 2), Qt::TextWordWrap, row.text);
    y += th + 4;
    QFont small = toQFont(smallSpec(s));
    p->setFont(small);
    p->setPen(e.color(s.inkSecondary));
    if (row.original) {
      const double oh = wrappedHeight(*row.original, small, w);
      p->drawText(QRectF(x, y, w, oh + 2), Qt::TextWordWrap, *row.original);
      y += oh + 4;
    }
    const QFontMetricsF fm(small);
    const double lineHeight = std::max(fm.height(), 16.0);
    double cx = x;
    p->drawText(QRectF(cx, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, row.author);
    cx += fm.horizontalAdvance(row.author) + 8;
    const FontSpec heartSpec = smallSpec(s);
    drawSymbol(*p, "heart.fill", QRectF(cx, y + (lineHeight - symbolWidth(heartSpec)) / 2, symbolWidth(heartSpec),
                                        symbolWidth(heartSpec)),
               heartSpec, e.color(s.inkSecondary));
    cx += symbolWidth(heartSpec) + 3;
    const QString likes = QString::number(row.likes);
    p->setPen(e.color(s.inkSecondary));
    p->setFont(small);
    p->drawText(QRectF(cx, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, likes);
    cx += fm.horizontalAdvance(likes) + 8;
    for (const QString& badge : row.badges) {
      QColor color = e.color(badge == "ANSWERED" ? s.positive : badge == "PINNED" ? s.accent : s.inkTertiary);
      const QSizeF size = talks::Badge::measure(badge, s);
      cx += talks::Badge::draw(*p, QPointF(cx, y + (lineHeight - size.height()) / 2), badge, color, s) + 8;
    }
    p->restore();
  }

 private:
  QListView* view_;
};

// One statistic: the symbol in the accent colour, the value in the number font, the label.
class StatView : public StyledWidget {
 public:
  StatView(QString symbol, QString value, QString label) : symbol_(std::move(symbol)), value_(std::move(value)), label_(std::move(label)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const Parts parts = measure();
    return QSize(static_cast<int>(std::ceil(parts.width)), static_cast<int>(std::ceil(parts.height)));
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const StyleEnv e = env();
    const Parts parts = measure();
    const double mid = height() / 2.0;
    drawSymbol(p, symbol_.toStdString(), QRectF(0, mid - parts.symbol / 2, parts.symbol, parts.symbol), symbolSpec(),
               e.color(st().accent));
    double x = parts.symbol + 4;
    parts.value.draw(p, QPointF(x, mid + (parts.value.ascent() - parts.value.descent()) / 2), e.color(st().ink));
    x += parts.value.width() + 4;
    if (!label_.isEmpty()) {
      parts.label.draw(p, QPointF(x, mid + (parts.label.ascent() - parts.label.descent()) / 2), e.color(st().inkSecondary));
    }
  }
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

// The selected rows as text, in list order, one per paragraph.
QString selectedText(QListView* view) {
  QModelIndexList rows = view->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList parts;
  for (const QModelIndex& index : rows) parts << index.data(Qt::DisplayRole).toString();
  return parts.join("\n\n");
}

QListView* listView(QAbstractListModel* model, QStyledItemDelegate* (*makeDelegate)(QListView*)) {
  auto* view = new QListView();
  model->setParent(view);
  view->setModel(model);
  view->setItemDelegate(makeDelegate(view));
  view->setFrameShape(QFrame::NoFrame);
  // Rows are selected and copied whole (Ctrl+C or the context menu), as plain text.
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* copy = new QAction("Copy", view);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(copy, &QAction::triggered, view, [view] {
    const QString text = selectedText(view);
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
  });
  view->addAction(copy);
  view->setContextMenuPolicy(Qt::ActionsContextMenu);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setResizeMode(QListView::Adjust);
  view->setUniformItemSizes(false);
  view->setSpacing(0);
  view->viewport()->setAutoFillBackground(false);
  view->setAutoFillBackground(false);
  view->setFocusPolicy(Qt::StrongFocus);
  return view;
}

}  // namespace

// ---- list models --------------------------------------------------------------------------------

TranscriptListModel::TranscriptListModel(const RecapDocument& document, QObject* parent) : QAbstractListModel(parent) {
  for (const TimedSegment& s : document.transcript) {
    Row row{qs(document.clock(s.at)), qs(s.segment.text), {}};
    for (const std::string& lang : document.languages) {
      if (lang == document.presenterLang) continue;
      if (auto it = s.segment.translations.find(lang); it != s.segment.translations.end()) {
        row.translations.push_back(upper(qs(lang)) + "  " + qs(it->second));
      }
    }
    rows_.push_back(std::move(row));
  }
}

int TranscriptListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    QStringList lines{r.text};
    for (const QString& t : r.translations) lines << t;
    return lines.join("\n");
  }
  if (role == Qt::UserRole) return r.clock;
  return {};
}

QuestionListModel::QuestionListModel(const RecapDocument& document, QObject* parent) : QAbstractListModel(parent) {
  for (const QuestionFull& q : document.questions) {
    Row row;
    row.id = qs(q.id);
    if (q.originalLang == document.presenterLang || q.texts.empty()) {
      row.text = qs(q.original);
    } else {
      auto it = q.texts.find(document.presenterLang);
      row.text = qs(it != q.texts.end() ? it->second : q.original);
    }
    if (q.originalLang != document.presenterLang) row.original = upper(qs(q.originalLang)) + "  " + qs(q.original);
    row.author = q.anonymous.value_or(false) ? QString("Anonymous") : qs(q.author.displayName());
    row.likes = q.likes;
    if (q.answered) row.badges.push_back("ANSWERED");
    if (q.pinned) row.badges.push_back("PINNED");
    if (q.hidden) row.badges.push_back("HIDDEN");
    rows_.push_back(std::move(row));
  }
}

int QuestionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant QuestionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    QStringList lines{r.text};
    if (r.original) lines << *r.original;
    lines << r.author;
    return lines.join("\n");
  }
  return {};
}

// ---- the detail ----------------------------------------------------------------------------------

QString SessionDetail::tabName(Tab tab) {
  switch (tab) {
    case Tab::recap: return "Recap";
    case Tab::transcript: return "Transcript";
    case Tab::questions: return "Questions";
    case Tab::polls: return "Polls";
  }
  return {};
}

std::optional<SessionDetail::Tab> SessionDetail::tabFromName(const QString& name) {
  for (Tab t : {Tab::recap, Tab::transcript, Tab::questions, Tab::polls}) {
    if (tabName(t) == name) return t;
  }
  return std::nullopt;
}

SessionDetail::SessionDetail(TalksEnv env, std::shared_ptr<Session> session, QWidget* parent)
    : StyledBox(parent), env_(std::move(env)), session_(std::move(session)) {
  setObjectName("sessionDetail");
  layout_ = vbox(14);
  confirmDelete = [this](const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box.setInformativeText(message);
    QPushButton* del = box.addButton("Delete talk", QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton*>(del);
  };
  if (env_.recap) {
    connect(env_.recap, &RecapModel::revisionChanged, this, [this] { recapChanged(); });
    connect(env_.recap, &RecapModel::messageChanged, this, [this] { refresh(); });
    // Only this session's busy text matters here; rebuilding for another's would interrupt typing.
    connect(env_.recap, &RecapModel::busyChanged, this, [this] {
      auto it = env_.recap->busy().find(session_->id());
      std::optional<std::string> now = it == env_.recap->busy().end() ? std::nullopt : std::optional<std::string>(it->second);
      if (now == shownBusy_) return;
      shownBusy_ = now;
      refresh();
    });
  }
  loadDrafts();
  refresh();
}

void SessionDetail::setTab(Tab tab) {
  if (tab_ == tab) return;
  tab_ = tab;
  refresh();
}

QString SessionDetail::statusLine(const RecapArtifact& artifact) {
  QString label = qs(artifact.source);
  if (artifact.source == "ai") label = "AI summary";
  if (artifact.source == "apple") {
    label = qs(onDeviceName(OnDeviceEngine::languageModel));
    label[0] = label[0].toUpper();
  }
  if (artifact.source == "extractive") label = "On-device summary";
  if (artifact.source == "edited") label = "Edited";
  switch (artifact.status) {
    case RecapArtifact::Status::generating: return "Generating…";
    case RecapArtifact::Status::draft: return label + " · draft, not released";
    case RecapArtifact::Status::released:
      return label + " · released " + (artifact.releasedAt ? talks::shortTime(*artifact.releasedAt) : QString());
    case RecapArtifact::Status::failed: return "Failed";
  }
  return {};
}

std::vector<QString> SessionDetail::statValues(const Session& session, const std::optional<RecapDocument>& document) {
  const std::optional<SessionAggregates> stats = session.aggregates();
  QStringList codes;
  for (const std::string& code : session.languages()) codes << upper(qs(code));
  return {QString::number(stats ? stats->peakAttendees : 0),
          QString::number(document ? document->questions.size() : 0),
          QString::number(document ? document->answeredQuestions().size() : 0),
          QString::number(document ? document->transcript.size() : 0), codes.join(" ")};
}

QString SessionDetail::questionsEmptyMessage(const Session& session) {
  std::shared_ptr<Event> event = session.event();
  if (event && event->retentionDays()) return "None were asked, or they were removed by the event's retention setting.";
  return "Nobody asked a question in this session.";
}

void SessionDetail::refresh() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const AppStyle& s = st();
  layout_->setContentsMargins(s.pagePadding, s.pagePadding, s.pagePadding, s.pagePadding);
  if (session_->isDeleted()) return;
  EventStore* store = env_.store ? env_.store() : nullptr;
  std::optional<RecapDocument> document;
  if (store && session_->isInserted()) document.emplace(*session_, *store);

  layout_->addWidget(header(document));
  std::vector<PillPicker::Option> options;
  for (Tab t : {Tab::recap, Tab::transcript, Tab::questions, Tab::polls}) options.push_back({tabName(t), tabName(t), {}});
  auto* picker = new PillPicker(options, tabName(tab_));
  picker->setObjectName("tabPicker");
  picker->setMaximumWidth(420);
  picker->onSelect = [this](const QString& name) {
    if (auto t = tabFromName(name)) QTimer::singleShot(0, this, [this, t] { setTab(*t); });
  };
  layout_->addWidget(picker, 0, Qt::AlignLeft);
  QWidget* content = nullptr;
  switch (tab_) {
    case Tab::recap: content = recapTab(document); break;
    case Tab::transcript: content = transcriptTab(document); break;
    case Tab::questions: content = questionsTab(document); break;
    case Tab::polls: content = pollsTab(document); break;
  }
  content->setObjectName("tabContent");
  layout_->addWidget(content, 1);
  if (env_.recap && env_.recap->message()) {
    auto* line = text(qs(*env_.recap->message()), talks::smallFont, colour(&AppStyle::inkSecondary), 2);
    line->setObjectName("statusLine");
    layout_->addWidget(line);
  }
}

QWidget* SessionDetail::header(const std::optional<RecapDocument>& document) {
  auto* box = new StyledBox();
  box->setObjectName("header");
  // The controls stand beside the title while it fits on its line, else below the statistics.
  auto* leftBox = new QWidget();
  auto* left = new QVBoxLayout(leftBox);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(4);
  auto* cluster = new QWidget();
  auto* row = new QHBoxLayout(cluster);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const std::string title = session_->title();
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
  if (!session_->presenterName().empty()) parts << qs(session_->presenterName());
  if (session_->startedAt()) parts << dateAndTime(*session_->startedAt());
  if (!session_->slug().empty()) parts << qs(session_->slug());
  auto* subtitle = text(parts.join(" · "), talks::smallFont, colour(&AppStyle::inkSecondary), 0);
  subtitle->setObjectName("subtitle");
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
    auto count = [consent, mail, weak] {
      std::shared_ptr<Session> s = weak.lock();
      const std::size_t n = mail && s ? mail->records(*s).size() : 0;
      consent->setText(consentExportTitle(n));
      consent->setEnabled(n > 0);
    };
    count();
    connect(menu, &QMenu::aboutToShow, consent, count);
    connect(consent, &QAction::triggered, this, [mail, weak] {
      if (std::shared_ptr<Session> s = weak.lock(); s && mail) mail->exportCSV(*s);
    });
  }
  QAction* showFolder = menu->addAction("Show export folder");
  const QString folder = env_.recap ? QDir(qs(env_.recap->exportsRoot())).filePath(qs(env_.recap->folderName(*session_)))
                                    : QString();
  showFolder->setEnabled(!folder.isEmpty() && QFileInfo::exists(folder));
  connect(showFolder, &QAction::triggered, this, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
  menu->addSeparator();
  QAction* del = menu->addAction("Delete talk…");
  del->setObjectName("deleteTalk");
  del->setEnabled(!env_.isLiveSession(*session_));
  connect(del, &QAction::triggered, this, [this] { deleteTalk(); });
  more->setMenu(menu);
  row->addWidget(more, 0, Qt::AlignTop);

  auto* again = new PillButton("Run again", PillButton::Kind::secondary);
  again->setObjectName("runAgain");
  again->setSymbol("arrow.triangle.2.circlepath");
  again->setToolTip("Duplicate as template: load this talk's title, languages and plan into the setup");
  again->setEnabled(!(env_.isLive && env_.isLive()));
  connect(again, &PillButton::clicked, this, [env, weak] {
    if (std::shared_ptr<Session> s = weak.lock(); s && env.recap) env.recap->duplicateAsTemplate(*s);
  });
  row->addWidget(again, 0, Qt::AlignTop);
  new BesideOrBelow(leftBox, cluster, 8, Qt::AlignTop, box);
  return box;
}

void SessionDetail::deleteTalk() {
  const QString title = "Delete “" + qs(session_->title()) + "”?";
  const QString message = "Its transcript, questions and recap are removed from this computer. Exported files stay.";
  if (!confirmDelete || !confirmDelete(title, message)) return;
  if (env_.recap) env_.recap->remove(session_);
}

namespace {

// Side by side while both panes keep their least width, else one above the other: a narrow
// window keeps the preview within the page.
class FoldingSplitter : public QSplitter {
 public:
  FoldingSplitter() : QSplitter(Qt::Horizontal) {}
  QSize minimumSizeHint() const override {
    QSize s = QSplitter::minimumSizeHint();
    if (orientation() == Qt::Horizontal) s.setWidth(std::min(s.width(), widest()));
    return s;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    int side = handleWidth() * std::max(0, count() - 1);
    for (int i = 0; i < count(); ++i) side += least(widget(i));
    const Qt::Orientation o = e->size().width() >= side ? Qt::Horizontal : Qt::Vertical;
    if (o != orientation()) setOrientation(o);
    QSplitter::resizeEvent(e);
  }

 private:
  static int least(const QWidget* w) { return std::max(w->minimumWidth(), w->minimumSizeHint().width()); }
  int widest() const {
    int w = 0;
    for (int i = 0; i < count(); ++i) w = std::max(w, least(widget(i)));
    return w;
  }
};

// The summary editor: plain text on the style's sunken well with a hairline edge.
class SummaryEditor : public StyledBox {
 public:
  explicit SummaryEditor(QWidget* parent = nullptr) : StyledBox(parent) {
    auto* l = vbox(0);
    l->setContentsMargins(8, 8, 8, 8);
    edit = new QPlainTextEdit();
    edit->setObjectName("summaryEditor");
    edit->setFrameShape(QFrame::NoFrame);
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet("background: transparent;");
    l->addWidget(edit);
    restyle();
  }
  QPlainTextEdit* edit;

 protected:
  void restyle() override {
    const StyleEnv e = env();
    QFont font = toQFont(FontSpec::system(13, FontWeight::regular));
    edit->setFont(font);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, e.color(e.appStyle->ink));
    edit->setPalette(palette);
  }
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = e.appStyle->radiusControl;
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(e.color(e.appStyle->hairline), 1));
    p.setBrush(e.color(e.appStyle->sunken));
    p.drawRoundedRect(frame, r, r);
  }
};

}  // namespace

void SessionDetail::loadDrafts() {
  const std::optional<RecapArtifact> artifact = session_->recap();
  drafts_ = artifact ? artifact->summaries : std::map<std::string, std::string>{};
  loaded_ = artifact ? std::optional<std::map<std::string, std::string>>(artifact->summaries) : std::nullopt;
  const std::vector<std::string>& langs = session_->languages();
  if (!lang_.empty() && std::find(langs.begin(), langs.end(), lang_) != langs.end()) return;
  lang_ = langs.empty() ? "en" : langs.front();
}

void SessionDetail::recapChanged() {
  const bool busy = env_.recap && env_.recap->busy().count(session_->id());
  if (!busy) {
    // Another session's change never drops what is typed here: reload only when this session's
    // recap changed or nothing is unsaved.
    const std::optional<RecapArtifact> artifact = session_->recap();
    const std::optional<std::map<std::string, std::string>> stored =
        artifact ? std::optional<std::map<std::string, std::string>>(artifact->summaries) : std::nullopt;
    const bool unsaved = drafts_ != loaded_.value_or(std::map<std::string, std::string>{});
    if (stored != loaded_ || !unsaved) loadDrafts();
  }
  refresh();
}

void SessionDetail::editDraft(const std::string& text) {
  drafts_[lang_] = text;
  if (preview_) preview_->setHtml(previewHTML(document_));
  updateRecapControls();
}

void SessionDetail::chooseLang(const std::string& code) {
  if (code == lang_) return;
  lang_ = code;
  refresh();
}

std::string SessionDetail::previewHTML(const std::optional<RecapDocument>& document) const {
  if (!document) return {};
  RecapDocument copy = *document;
  RecapArtifact artifact;
  if (copy.recap) {
    artifact = *copy.recap;
  } else {
    artifact.source = "edited";
    artifact.status = RecapArtifact::Status::draft;
    artifact.generatedAt = systemNow();
  }
  artifact.summaries = drafts_;
  copy.recap = artifact;
  return copy.onePagerHTML(lang_);
}

void SessionDetail::updateRecapControls() {
  if (!saveButton_) return;
  const bool busy = env_.recap && env_.recap->busy().count(session_->id());
  const std::optional<RecapArtifact> artifact = session_->recap();
  saveButton_->setEnabled(!busy && artifact && drafts_ != artifact->summaries);
}

QWidget* SessionDetail::recapTab(const std::optional<RecapDocument>& document) {
  document_ = document;
  auto* box = new StyledBox();
  auto* l = box->vbox(10);

  // 1. The release mode and the recap's state.
  // The recap's state goes below the release mode where the row has no room for both.
  auto* modeBox = new QWidget();
  auto* releaseRow = new QHBoxLayout(modeBox);
  releaseRow->setContentsMargins(0, 0, 0, 0);
  releaseRow->setSpacing(12);
  auto* modeLine = new QWidget();
  modeLine->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  releaseRow->addWidget(modeLine);
  const QString mode = session_->recapRelease() == "auto" ? "auto" : "review";
  auto* release = new PillPicker({{"auto", "Release automatically", {}}, {"review", "Review first", {}}}, mode);
  release->setObjectName("releaseMode");
  std::weak_ptr<Session> weak = session_;
  TalksEnv env = env_;
  release->onSelect = [env, weak](const QString& id) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    s->setRecapRelease(id.toStdString());
    if (EventStore* store = env.store ? env.store() : nullptr) {
      try {
        store->save();
      } catch (const std::exception& e) {
        RecapModel::trace(std::string("a release-mode change was not saved: ") + e.what());
      }
    }
  };
  // The picker goes below its caption where the line cannot hold both.
  new BesideOrBelow(text("After closing", talks::smallFont, colour(&AppStyle::inkSecondary)), release, 12,
                    Qt::AlignVCenter, modeLine);
  releaseRow->addStretch(1);
  auto* stateBox = new QWidget();
  auto* stateRow = new QHBoxLayout(stateBox);
  stateRow->setContentsMargins(0, 0, 0, 0);
  stateRow->setSpacing(12);
  const std::optional<RecapArtifact> artifact = env_.recap ? env_.recap->recapOf(*session_) : session_->recap();
  const auto busyIt = env_.recap ? env_.recap->busy().find(session_->id()) : std::map<Uuid, std::string>::const_iterator();
  const bool busy = env_.recap && busyIt != env_.recap->busy().end();
  const bool liveNow = env_.isLiveSession(*session_);
  if (busy) {
    auto* spinner = new QProgressBar();
    spinner->setObjectName("busySpinner");
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    stateRow->addWidget(spinner);
    auto* busyText = text(qs(busyIt->second), talks::smallFont, colour(&AppStyle::inkSecondary));
    busyText->setObjectName("recapBusy");
    stateRow->addWidget(busyText);
  } else if (artifact) {
    auto* status = text(statusLine(*artifact), talks::smallFont, colour(&AppStyle::inkSecondary));
    status->setObjectName("recapStatus");
    stateRow->addWidget(status);
  }
  if (stateRow->count()) {
    auto* rowBox = new QWidget();
    new BesideOrBelow(modeBox, stateBox, 12, Qt::AlignVCenter, rowBox);
    l->addWidget(rowBox);
  } else {
    delete stateBox;
    l->addWidget(modeBox);
  }

  // 2. The note.
  if (artifact && artifact->note) {
    auto* note = new StatusLine(qs(*artifact->note), StatusLine::Tone::warn, QString("info.circle"));
    note->setObjectName("recapNote");
    l->addWidget(note);
  }

  // 3. The language chips.
  std::vector<PillPicker::Option> chips;
  for (const std::string& code : session_->languages()) chips.push_back({qs(code), qs(Lang::displayName(code)), {}});
  if (!chips.empty()) {
    auto* langs = new PillPicker(chips, qs(lang_));
    langs->setObjectName("recapLanguages");
    langs->onSelect = [this](const QString& code) {
      const std::string picked = code.toStdString();
      QTimer::singleShot(0, this, [this, picked] { chooseLang(picked); });
    };
    l->addWidget(langs, 0, Qt::AlignLeft);
  }

  // 4. Editor and preview.
  auto* split = new FoldingSplitter();
  split->setObjectName("recapSplit");
  split->setMinimumHeight(260);
  split->setChildrenCollapsible(false);
  auto* left = new StyledBox();
  left->setMinimumWidth(260);
  auto* leftColumn = left->vbox(6);
  leftColumn->setContentsMargins(0, 0, 8, 0);
  leftColumn->addWidget(new SectionLabel("Summary (Markdown)"));
  auto* editor = new SummaryEditor();
  auto it = drafts_.find(lang_);
  editor->edit->setPlainText(it == drafts_.end() ? QString() : qs(it->second));
  editor->setEnabled(!busy);
  connect(editor->edit, &QPlainTextEdit::textChanged, this,
          [this, edit = editor->edit] { editDraft(edit->toPlainText().toStdString()); });
  leftColumn->addWidget(editor, 1);
  split->addWidget(left);
  auto* right = new StyledBox();
  right->setMinimumWidth(300);
  auto* rightColumn = right->vbox(6);
  rightColumn->setContentsMargins(8, 0, 0, 0);
  rightColumn->addWidget(new SectionLabel("Attendee page preview"));
  auto* scroll = new QScrollArea();
  scroll->setObjectName("previewScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that came and went would change the width the page is drawn at, and so its height.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (!preview_) {
    preview_ = new HTMLPreview();  // kept across rebuilds: the same HTML is not drawn again
  } else {
    // Out of the scroll area of the last build first, which would go on sizing it.
    for (QWidget* w = preview_->parentWidget(); w; w = w->parentWidget()) {
      if (auto* old = qobject_cast<QScrollArea*>(w)) {
        old->takeWidget();
        break;
      }
    }
  }
  scroll->setWidget(preview_);
  rightColumn->addWidget(scroll, 1);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  l->addWidget(split, 1);
  preview_->setHtml(previewHTML(document));

  // 5. The actions.
  auto* actions = new QHBoxLayout();
  auto* generate = new PillButton(artifact ? "Regenerate" : "Generate", PillButton::Kind::secondary);
  generate->setObjectName("generate");
  generate->setSymbol("sparkles");
  generate->setEnabled(!busy && !liveNow);
  connect(generate, &PillButton::clicked, this, [env, weak] {
    if (std::shared_ptr<Session> s = weak.lock(); s && env.recap) env.recap->generate(s);
  });
  actions->addWidget(generate);
  auto* save = new PillButton("Save draft", PillButton::Kind::ghost);
  save->setObjectName("saveDraft");
  saveButton_ = save;
  connect(save, &PillButton::clicked, this, [this] {
    if (env_.recap) env_.recap->saveDraft(session_, drafts_);
  });
  actions->addWidget(save);
  actions->addStretch(1);
  auto* releaseButton =
      new PillButton(artifact && artifact->status == RecapArtifact::Status::released ? "Release again" : "Release",
                     PillButton::Kind::primary);
  releaseButton->setObjectName("release");
  releaseButton->setSymbol("paperplane.fill");
  releaseButton->setToolTip("Writes the one-pager (HTML + PDF) per language and publishes it on the attendee page while "
                            "the link is up");
  releaseButton->setEnabled(!busy && artifact && !liveNow);
  connect(releaseButton, &PillButton::clicked, this, [this] {
    if (!env_.recap) return;
    env_.recap->saveDraft(session_, drafts_);
    env_.recap->release(session_);
  });
  actions->addWidget(releaseButton);
  l->addLayout(actions);
  updateRecapControls();
  return box;
}

QWidget* SessionDetail::empty(const QString& title, const QString& message) {
  auto* box = new StyledBox();
  auto* l = box->vbox(0);
  l->addStretch(1);
  auto* note = new EmptyNote("tray", title + ". " + message);
  note->setObjectName("emptyNote");
  l->addWidget(note, 0, Qt::AlignHCenter);
  l->addStretch(1);
  return box;
}

QWidget* SessionDetail::transcriptTab(const std::optional<RecapDocument>& document) {
  if (!document || document->transcript.empty()) return empty("No transcript", "Nothing was transcribed in this session.");
  return listView(new TranscriptListModel(*document),
                  [](QListView* v) -> QStyledItemDelegate* { return new TranscriptDelegate(v); });
}

QWidget* SessionDetail::questionsTab(const std::optional<RecapDocument>& document) {
  if (!document || document->questions.empty()) return empty("No questions", questionsEmptyMessage(*session_));
  return listView(new QuestionListModel(*document),
                  [](QListView* v) -> QStyledItemDelegate* { return new QuestionDelegate(v); });
}

QWidget* SessionDetail::pollsTab(const std::optional<RecapDocument>& document) {
  if (!document || document->polls.empty()) {
    return empty("No polls", "Polls you run during a talk show up here with their results.");
  }
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new StyledBox();
  auto* l = content->vbox(12);
  for (const RecapPoll& poll : document->polls) {
    auto* block = new QVBoxLayout();
    block->setSpacing(6);
    block->addWidget(text(qs(poll.question),
                          [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
                          colour(&AppStyle::ink), 0));
    std::int64_t total = 0;
    for (const RecapPoll::Option& o : poll.options) total += o.votes;
    total = std::max<std::int64_t>(total, 1);
    for (const RecapPoll::Option& o : poll.options) {
      auto* optionRow = new QHBoxLayout();
      auto* label = text(qs(o.label), talks::smallFont, colour(&AppStyle::ink));
      label->setFixedWidth(200);
      optionRow->addWidget(label);
      auto* bar = new QProgressBar();
      bar->setObjectName("pollBar");
      bar->setTextVisible(false);
      bar->setMaximumHeight(8);
      bar->setRange(0, static_cast<int>(std::min<std::int64_t>(total, 1'000'000'000)));
      bar->setValue(static_cast<int>(std::min<std::int64_t>(o.votes, 1'000'000'000)));
      const QColor accent = styleEnv(this).color(st().accent);
      QColor track = styleEnv(this).color(st().inkTertiary);
      track.setAlphaF(0.18);
      auto css = [](const QColor& c) {
        return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
      };
      bar->setStyleSheet(QString("QProgressBar { border: none; border-radius: 4px; background: %1; }"
                                 "QProgressBar::chunk { border-radius: 4px; background: %2; }")
                             .arg(css(track), css(accent)));
      optionRow->addWidget(bar, 1);
      auto* count = text(QString::number(o.votes), [](const StyleEnv& e) { return e.appStyle->numeral(12, FontWeight::semibold); },
                         colour(&AppStyle::ink));
      count->setFixedWidth(40);
      count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      optionRow->addWidget(count);
      block->addLayout(optionRow);
    }
    l->addLayout(block);
  }
  l->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace qv
