/*
 * Builds two parts of the import report: the row of a slide's video and the section for a deck
 * made from JSON. Both lay out their widgets first, then create a DeckWatcher that calls
 * refresh(), bind it and call refresh() once themselves. What depends on the live deck is read
 * again in refresh() rather than remembered from a click. The video row also works outside that
 * cycle: it reads the running time on a pool thread and plays the video in a popup that owns its
 * player.
 */
#include "Slides/ImportReportParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "App/AppModel.h"
#include "Slides/DeckWiring.h"
#include "Platform/Media/MediaDuration.h"
#include "Shared/Foundation/Log.h"
#include "Slides/SlidesText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/PillPicker.h"

namespace qv::slides {

using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- video row --------------------------------------------------------------------------------

bool playbackAvailable() {
  // The backend lists what it can decode; an empty list means its plugins are missing (and
  // making a player would fail inside the backend).
  static const bool available = [] {
    // The static keeps the first answer for the life of the process, so the log line appears at
    // most once, and plugins installed later are noticed only after a restart.
    const bool some = !QMediaFormat().supportedFileFormats(QMediaFormat::Decode).isEmpty();
    if (!some) log("video preview: no media decoders on this computer (install the GStreamer base and good plugins)");
    return some;
  }();
  return available;
}

VideoRow::VideoRow(std::int64_t index, Slide slide, QWidget* parent)
    : CardBox(10, parent), index_(index), slide_(std::move(slide)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(12);
  auto* film = symbol("film.fill", 13, FontWeight::regular, [](const StyleEnv& e) { return brandPrimary(e); });
  film->setFixedBoxWidth(28);
  row->addWidget(film);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // A slide without a video reference still gets its texts, from a default one; refresh() keeps
  // its preview button disabled.
  const VideoRef video = slide_.videoRef.value_or(VideoRef{});
  name_ = text(qs(videoName(video)), 13, FontWeight::semibold);
  place_ = text(qs(videoPlace(slide_, index_)), 11, FontWeight::regular, true);
  texts->addWidget(name_);
  texts->addWidget(place_);
  row->addLayout(texts, 1);
  time_ = new style::TextBlock;
  time_->setFont([](const StyleEnv&) { return FontSpec::system(12, FontWeight::regular, style::FontDesign::monospaced); });
  time_->setColor([](const StyleEnv& e) { return labelColor(e, true); });
  // Stays hidden until loadDuration() has a time to show, so a file whose length can't be read
  // leaves no empty label.
  time_->hide();
  row->addWidget(time_);
  preview_ = new PillButton(QStringLiteral("Preview"), PillButton::Kind::ghost);
  preview_->setSymbol(QStringLiteral("play.fill"));
  row->addWidget(preview_);
  connect(preview_, &PillButton::clicked, this, [this] { openPreview(); });

  // Made after the widgets because its callback uses them. rebind() doesn't refresh, hence the
  // explicit call that gives the button its first state.
  watcher_ = new DeckWatcher(this, [this] { refresh(); });
  watcher_->rebind();
  refresh();
}

QString VideoRow::name() const { return name_->text(); }
QString VideoRow::place() const { return place_->text(); }

void VideoRow::refresh() {
  DeckModel* deck = watcher_->deck();
  // The file is looked up through the live deck on every refresh, so the button follows a change
  // of deck.
  const bool located = deck && slide_.videoRef && deck->url(*slide_.videoRef);
  preview_->setEnabled(located);
}

void VideoRow::showEvent(QShowEvent* e) {
  CardBox::showEvent(e);
  // Reading starts when the row is shown, not in the constructor, so a row that is never shown
  // costs no file access.
  loadDuration();
}

void VideoRow::loadDuration() {
  DeckModel* deck = watcher_->deck();
  // loading_ allows one read at a time: a second show during a read returns here. It is cleared
  // when the answer arrives, so a later show reads again.
  if (loading_ || !deck || !slide_.videoRef) return;
  const std::optional<std::filesystem::path> file = deck->url(*slide_.videoRef);
  if (!file) return;
  loading_ = true;
  // Read off the main thread; the answer is dropped when the row has gone.
  QPointer<VideoRow> self(this);
  // The path is found beforehand on the main thread and moved into the task, so the worker never
  // touches the deck or the row's fields.
  QThreadPool::globalInstance()->start([self, file = *file]() mutable {
    const std::optional<double> seconds = MediaDuration::seconds(file);
    // Posting to the application object runs the answer on the main thread, where widgets may be
    // changed. The pointer to the row is tested only there, since a test on the worker could be
    // outdated by the time it was acted on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = std::move(self), seconds] {
          if (!self) return;
          self->loading_ = false;
          // An unreadable file and a length for which runningTime() has no text end the same way,
          // with the label left as it was.
          const std::optional<std::string> text = seconds ? runningTime(*seconds) : std::nullopt;
          if (!text) return;
          self->duration_ = qs(*text);
          self->time_->setText(*self->duration_);
          self->time_->show();
        },
        Qt::QueuedConnection);
  });
}

void VideoRow::openPreview() {
  // One popup at a time: a click while popup_ is set changes nothing.
  if (popup_) return;
  auto* popup = new QWidget(this, Qt::Popup);
  // Closing the popup deletes it together with its children, the player among them, so playback
  // can't outlast it.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  style::StyledRoot::apply(popup);
  auto* box = new QVBoxLayout(popup);
  box->setContentsMargins(0, 0, 0, 0);
  DeckModel* deck = watcher_->deck();
  const std::optional<std::filesystem::path> file =
      deck && slide_.videoRef ? deck->url(*slide_.videoRef) : std::nullopt;
  // This test must come before a player is made. The decoders are asked about only when there is a
  // file to play.
  if (file && !playbackAvailable()) {
    // Qt's media backend needs the system's decoders; without them a player can't even be made.
    auto* note = text(QStringLiteral("Video preview isn't available on this computer: its media plugins "
                                     "(GStreamer base and good plugins) aren't installed."),
                      12, FontWeight::regular, true, false, 0);
    note->setFixedWidth(480);
    note->setContentsMargins(12, 12, 12, 12);
    box->addWidget(note);
  } else if (file) {
    // A new player for every opening.
    auto* video = new QVideoWidget(popup);
    video->setFixedSize(480, 270);
    box->addWidget(video);
    auto* player = new QMediaPlayer(popup);
    player->setVideoOutput(video);
    player->setSource(QUrl::fromLocalFile(QString::fromStdString(file->string())));
    // Only a reference: the popup is the player's parent and deletes it, which is why the
    // destroyed handler below resets this field.
    player_ = player;
    player->play();
  }
  QPointer<VideoRow> self(this);
  connect(popup, &QObject::destroyed, this, [self] {
    if (self) self->player_ = nullptr;
  });
  // The size must be settled before the move, which centres the popup under the button by its
  // width: for a button 100 wide and a popup 480 wide, the left edge lies at 50 - 240 = -190 from
  // the button's own.
  popup->adjustSize();
  popup->move(preview_->mapToGlobal(QPoint(preview_->width() / 2 - popup->width() / 2, preview_->height() + 4)));
  popup_ = popup;
  popup->show();
}

void VideoRow::closePreview() {
  if (popup_) popup_->close();
}

// ---- deck JSON section ----------------------------------------------------------------------

DeckJSONReportSection::DeckJSONReportSection(ImportReport report, QWidget* parent)
    : CardBox(12, parent), report_(std::move(report)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(10);

  auto* themeRow = new QHBoxLayout;
  themeRow->setSpacing(10);
  auto* label = text(QStringLiteral("Theme"), 12, FontWeight::semibold);
  label->setFixedWidth(64);
  themeRow->addWidget(label);
  // The ids, not the titles, carry meaning: the selection handler and refresh() use the same
  // "stage" and "deck", and selectedTheme() returns them. A renamed id must change in all these
  // places.
  picker_ = new style::PillPicker({{QStringLiteral("stage"), QStringLiteral("Follow the stage look"), std::nullopt},
                                   {QStringLiteral("deck"), QStringLiteral("Deck's own dark theme"), std::nullopt}},
                                  QStringLiteral("stage"));
  picker_->setMaximumWidth(380);
  picker_->onSelect = [this](const QString& id) {
    if (DeckModel* deck = watcher_->deck())
      deck->setTheme(id == "deck" ? DeckRendering::Theme::deck : DeckRendering::Theme::stage);
    // Puts the picker back to what the deck really holds; without a live deck the choice returns
    // to "stage".
    refresh();
  };
  themeRow->addWidget(picker_, 1);
  spinner_ = new style::ProgressSpinner;
  themeRow->addWidget(spinner_);
  themeRow->addStretch(0);
  col->addLayout(themeRow);

  col->addWidget(text(QStringLiteral("Slides are drawn by Quorvella in your stage look and re-drawn when the look changes. "
                                     "Charts made for dark slides sit on a dark plate in light looks; the deck's own "
                                     "theme keeps them on their dark background."),
                      11, FontWeight::regular, true, false, 0));

  // The row has a widget of its own so that refresh() can hide it whole when the deck has no timed
  // segments.
  timerRow_ = new QWidget;
  auto* timer = style::rowLayout(10, timerRow_);
  timer->addWidget(symbol("timer", 13, FontWeight::regular, [](const StyleEnv& e) { return brandPrimary(e); }));
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  question_ = text({}, 12, FontWeight::semibold);
  list_ = text({}, 11, FontWeight::regular, true, false, 2);
  words->addWidget(question_);
  words->addWidget(list_);
  timer->addLayout(words, 1);
  // This mark and the button after it share one place in the row: refresh() shows the one and
  // hides the other.
  timerSet_ = new QWidget;
  auto* setRow = style::rowLayout(4, timerSet_);
  auto green = [](const StyleEnv& e) { return e.color(style::ColorToken::system(style::SystemColor::systemGreen)); };
  setRow->addWidget(symbol("checkmark.circle.fill", 12, FontWeight::semibold, green));
  auto* setText = new style::TextBlock(QStringLiteral("Timer set"));
  setText->setFont([](const StyleEnv&) { return FontSpec::system(12, FontWeight::semibold); });
  setText->setColor(green);
  setRow->addWidget(setText);
  timer->addWidget(timerSet_);
  use_ = new PillButton(QStringLiteral("Use for timer"), PillButton::Kind::secondary);
  connect(use_, &PillButton::clicked, this, [this] {
    if (AppModel* m = watcher_->model()) m->deckWiring().useDeckSegments();
    refresh();
  });
  timer->addWidget(use_);
  col->addWidget(timerRow_);

  // These lines are fixed at construction, as refresh() never reads the report. The blocks are
  // kept in applied_ for appliedLines().
  for (const std::string& line : report_.applied) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(symbol("checkmark.circle", 12, FontWeight::regular, [](const StyleEnv& e) { return labelColor(e, true); }));
    auto* t = text(qs(line), 12, FontWeight::regular, true, false, 0);
    row->addWidget(t, 1);
    applied_.push_back(t);
    col->addLayout(row);
  }

  watcher_ = new DeckWatcher(this, [this] { refresh(); });
  watcher_->rebind();
  refresh();
}

void DeckJSONReportSection::refresh() {
  DeckModel* deck = watcher_->deck();
  AppModel* model = watcher_->model();
  // A deck without rendering data counts as following the stage look.
  const bool deckTheme = deck && deck->deck() && deck->deck()->rendering &&
                         deck->deck()->rendering->theme == DeckRendering::Theme::deck;
  picker_->setSelection(deckTheme ? QStringLiteral("deck") : QStringLiteral("stage"));
  spinner_->setVisible(deck && deck->redrawing());

  static const std::optional<JSONDeck> none;
  const auto timed = timedSegments(deck ? deck->jsonSource() : none);
  timerRow_->setVisible(!timed.empty());
  // With no timed segments the question and list keep their former text behind the hidden row, so
  // question() and segmentList() are meaningful only while timerRowShown() is true.
  if (!timed.empty()) {
    question_->setText(qs(segmentQuestion(timed)));
    // The qualifier is needed because the member function segmentList() hides the free function of
    // the same name.
    list_->setText(qs(slides::segmentList(timed)));
    // Compared anew on each refresh, so a talk plan changed elsewhere brings the button back. No
    // model counts as no match.
    const bool matches = model && model->deckWiring().timerMatchesDeck();
    timerSet_->setVisible(matches);
    use_->setVisible(!matches);
  }
}

QString DeckJSONReportSection::selectedTheme() const { return picker_->selection(); }
// isVisibleTo(this) tells whether the spinner would show once the section does, so the answer
// holds even before the section is on screen.
bool DeckJSONReportSection::redrawingShown() const { return spinner_->isVisibleTo(this); }
bool DeckJSONReportSection::timerRowShown() const { return timerRow_->isVisibleTo(this); }
QString DeckJSONReportSection::question() const { return question_->text(); }
QString DeckJSONReportSection::segmentList() const { return list_->text(); }
// The hidden state of parents up to the section counts too, so this is false whenever the timer
// row is hidden.
bool DeckJSONReportSection::timerSet() const { return timerSet_->isVisibleTo(this); }
std::vector<QString> DeckJSONReportSection::appliedLines() const {
  std::vector<QString> out;
  for (auto* t : applied_) out.push_back(t->text());
  return out;
}

}  // namespace qv::slides
