/*
 * Builds the Sources tab from the designer's current show and its latest preflight report.
 * buildBody() makes the widgets anew: heading and summary, the add row, one row per source, then
 * the checks. Preflight and prefetch changes schedule a rebuild, while showing the pane first
 * reads the window list into windows_, which addRow() turns into menu entries. Button handlers
 * change nothing in the pane itself; they call the designer or its stage, and the pane follows
 * through the signals it connects.
 */
#include "Stage/SourcesPane.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Platform/Camera/CameraDevices.h"
#include "Platform/Capture/X11Capture.h"
#include "Platform/FolderReveal.h"
#include "Stage/DesktopApps.h"
#include "Stage/StageEditorView/AddElementMenu.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StagePaneTexts.h"

namespace qv {

using namespace editorui;

namespace {

constexpr const char* kKeynote = "com.apple.iWork.Keynote";
constexpr const char* kPowerPoint = "com.microsoft.Powerpoint";

// Outside text in a menu is plain text: "&" would mark a mnemonic there.
QString menuText(const std::string& text) { return actionText(text); }

// Info takes the palette's text colour at 60 per cent so it follows the light or dark theme; the
// others are fixed. The final return covers a value outside the enum.
QColor severityColour(PreflightItem::Severity s, const QPalette& pal) {
  switch (s) {
    case PreflightItem::Severity::ok: return QColor(0x34, 0xC7, 0x59);
    case PreflightItem::Severity::info: {
      QColor c = pal.color(QPalette::WindowText);
      c.setAlphaF(0.6f);
      return c;
    }
    case PreflightItem::Severity::warning: return QColor(0xFF, 0x95, 0x00);
    case PreflightItem::Severity::blocker: return QColor(0xFF, 0x3B, 0x30);
  }
  return pal.color(QPalette::WindowText);
}

// QLabel guesses the format by default, so a source name containing "<b>" would be read as markup.
// Use this for text that comes from files, windows or reports.
QLabel* plain(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Returns a button with an empty menu for the caller to fill. The menu's parent is the button
// because setMenu takes no ownership; with InstantPopup a click opens it at once.
QToolButton* pullDown(const QString& text, std::string_view symbol, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  setSymbolIcon(b, symbol);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setPopupMode(QToolButton::InstantPopup);
  b->setMenu(new QMenu(b));
  return b;
}

// "3 hours ago", "yesterday".
QString relative(Instant then, Instant now) {
  // Divisions cut off the rest: 7300 seconds reads "2 hours ago". "Yesterday" means 24 to under 48
  // hours elapsed, not the calendar day, so 90000 seconds qualifies and 172800 gives "2 days ago".
  // A time in the future is negative and reads "just now".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
  if (seconds < 60) return QStringLiteral("just now");
  if (seconds < 3600) return QString::number(seconds / 60) + (seconds / 60 == 1 ? " minute ago" : " minutes ago");
  if (seconds < 86400) return QString::number(seconds / 3600) + (seconds / 3600 == 1 ? " hour ago" : " hours ago");
  if (seconds < 2 * 86400) return QStringLiteral("yesterday");
  return QString::number(seconds / 86400) + " days ago";
}

}  // namespace

std::vector<SourcesPane::Window> SourcesPane::capturable(const std::vector<WindowCandidate>& all, std::int64_t ownPid) {
  std::vector<Window> out;
  for (const auto& w : all) {
    // A window with the unknown pid 0 stays in, as it can't be told to be ours; one without an app
    // id goes, since the id is what a capture source is added with.
    if (w.pid == ownPid || w.appID.empty()) continue;
    Window entry;
    entry.bundle = w.appID;
    entry.app = DesktopApps::displayName(w.appID).value_or(w.appID);
    entry.title = w.title;
    out.push_back(std::move(entry));
  }
  return out;
}

// The first rebuild runs with an empty window list; showEvent fills it. Later signals only
// schedule a rebuild and don't read the windows again.
SourcesPane::SourcesPane(ShowDesigner& designer, QWidget* parent) : ShowPane(designer, "sourcesPane", parent) {
  StageController* stage = &designer.stage();
  connect(stage, &StageController::preflightChanged, this, [this] { scheduleRebuild(); });
  connect(&designer, &ShowDesigner::prefetchingChanged, this, [this] { scheduleRebuild(); });
  rebuild();
}

void SourcesPane::showEvent(QShowEvent* event) {
  RebuiltArea::showEvent(event);
  refreshWindows();
  rebuild();
}

void SourcesPane::refreshWindows() {
  // Cleared first, so when X11 is unavailable the menu doesn't keep windows from an earlier
  // reading.
  windows_.clear();
  if (!x11::available()) return;
  std::vector<WindowCandidate> all;
  for (const auto& w : x11::windows()) {
    WindowCandidate c;
    c.pid = w.pid;
    // The class part of WM_CLASS is preferred to the instance; when both are empty, capturable
    // drops the window.
    c.appID = !w.className.empty() ? w.className : w.instance;
    c.title = w.title;
    all.push_back(std::move(c));
  }
  windows_ = capturable(all, QCoreApplication::applicationPid());
}

QWidget* SourcesPane::buildBody() {
  QVBoxLayout* col = nullptr;
  QWidget* summary = nullptr;
  // Handlers hold a QPointer, which turns null when the designer is deleted, so a late click does
  // nothing.
  QPointer<ShowDesigner> d(designer_);
  auto* again = button("Check again", {}, [d] { if (d) d->stage().runPreflight(); });
  again->setObjectName(QStringLiteral("checkAgain"));
  // Two levels of absence: the pointer is null without a designer, and the optional it points to
  // is empty while there is no report. Both are tested before summary is made, which otherwise
  // stays null.
  const std::optional<PreflightReport>* report = designer_ ? &designer_->stage().preflight() : nullptr;
  if (report && *report) {
    const bool clear = (*report)->blockers().empty();
    auto* pic = new QLabel;
    pic->setPixmap(symbolIcon(clear ? "checkmark.seal.fill" : "exclamationmark.triangle.fill",
                              clear ? QColor(0x34, 0xC7, 0x59) : QColor(0xFF, 0x95, 0x00))
                       .pixmap(16, 16));
    auto* text = plain(qs((*report)->summary()), nullptr);
    text->setObjectName(QStringLiteral("preflightSummary"));
    summary = row({pic, text}, 6, false);
  }
  QWidget* actions = row({summary, again}, 12, false);
  QWidget* body = paneBody("Sources",
                           "Files, cloud files, windows, screens, native slideshows and cameras. Everything is cached in "
                           "the show during prep so it plays offline; permissions are asked for here, never mid-talk.",
                           actions, 900, 18, &col);
  // addRow and sourceRow use designer_ unchecked, so nothing below may run without one.
  if (!designer_) return body;
  col->addWidget(addRow());

  auto* list = new QGroupBox(body);
  list->setObjectName(QStringLiteral("sourceList"));
  auto* lcol = new QVBoxLayout(list);
  lcol->setSpacing(0);
  const auto& show = designer_->stage().show();
  if (!show || show->sources.empty()) {
    auto* empty = note("No sources yet. The presentation is always available; add sources to put demos, videos or a "
                       "native slideshow on stage.",
                       list, 12);
    empty->setObjectName(QStringLiteral("noSources"));
    empty->setContentsMargins(10, 10, 10, 10);
    lcol->addWidget(empty);
  } else {
    bool first = true;
    for (const auto& s : show->sources) {
      // Lines go between rows only: three sources get two.
      if (!first) {
        lcol->addWidget(separator(QFrame::HLine, list));
      }
      first = false;
      lcol->addWidget(sourceRow(s));
    }
  }
  col->addWidget(list);

  const auto checks = PaneTexts::showChecks(report ? *report : std::nullopt);
  if (!checks.empty()) {
    auto* group = new QGroupBox(QStringLiteral("Show checks"), body);
    group->setObjectName(QStringLiteral("showChecks"));
    auto* gcol = groupColumn(group, 6);
    for (const auto& item : checks) {
      const bool blocker = item.severity == PreflightItem::Severity::blocker;
      auto* pic = new QLabel(group);
      pic->setPixmap(symbolIcon(blocker ? "xmark.octagon.fill" : "exclamationmark.triangle.fill",
                                blocker ? QColor(0xFF, 0x3B, 0x30) : QColor(0xFF, 0x95, 0x00))
                         .pixmap(14, 14));
      auto* text = plain(qs(item.title + ": " + item.message), group);
      text->setWordWrap(true);
      gcol->addWidget(row({pic, text}, 6));
    }
    col->addWidget(group);
  }
  col->addStretch(1);
  return body;
}

// The window, screen and camera menus are a snapshot taken when the row is built; the slideshow
// menu is fixed. Entries in all four run the preflight after adding, so the report takes in the
// new source.
QWidget* SourcesPane::addRow() {
  QPointer<ShowDesigner> d(designer_);
  auto* files = new QPushButton(QStringLiteral("Files or folder\u2026"));
  files->setObjectName(QStringLiteral("addFiles"));
  setSymbolIcon(files, "doc.badge.plus");
  connect(files, &QPushButton::clicked, files, [d] { if (d) d->addFiles(); });

  auto after = [d] { if (d) d->stage().runPreflight(); };
  auto* window = pullDown("Window", "macwindow", "windowMenu", nullptr);
  // A disabled entry explains an empty menu; its text depends on whether X11 is available at all.
  if (windows_.empty()) {
    window->menu()->addAction(x11::available() ? QStringLiteral("No windows found")
                                               : QStringLiteral("Needs Screen Recording (grant below)"))
        ->setEnabled(false);
  }
  for (const auto& w : windows_) {
    // Copied because windows_ is cleared on the next refresh, which would leave the handler with a
    // dangling reference.
    const Window entry = w;
    connect(window->menu()->addAction(menuText(PaneTexts::windowEntry(w.app, w.title))), &QAction::triggered, window,
            [d, entry, after] {
              if (!d) return;
              d->addCapture(SourceRecord::Kind::window, entry.bundle, entry.title, entry.bundle);
              after();
            });
  }
  auto* screen = pullDown("Screen", "display", "screenMenu", nullptr);
  for (const auto& s : x11::screens()) {
    const std::string name = s.name;
    connect(screen->menu()->addAction(menuText(name)), &QAction::triggered, screen, [d, name, after] {
      if (!d) return;
      d->addCapture(SourceRecord::Kind::screen, std::nullopt, std::nullopt, name);
      after();
    });
  }
  auto* slideshow = pullDown("Slideshow", "play.rectangle", "slideshowMenu", nullptr);
  connect(slideshow->menu()->addAction(QStringLiteral("Keynote")), &QAction::triggered, slideshow, [d, after] {
    if (!d) return;
    d->addCapture(SourceRecord::Kind::keynote, std::string(kKeynote), std::nullopt, kKeynote);
    after();
  });
  connect(slideshow->menu()->addAction(QStringLiteral("PowerPoint")), &QAction::triggered, slideshow, [d, after] {
    if (!d) return;
    d->addCapture(SourceRecord::Kind::powerpoint, std::string(kPowerPoint), std::nullopt, kPowerPoint);
    after();
  });
  auto* camera = pullDown("Camera", "video", "cameraMenu", nullptr);
  for (const auto& device : CameraDevices::list()) {
    const auto dev = device;
    connect(camera->menu()->addAction(menuText(dev.name)), &QAction::triggered, camera, [d, dev, after] {
      if (!d) return;
      d->addCamera(dev.id, dev.name);
      after();
    });
  }
  auto* all = button("Pre-fetch all", {}, [d] { if (d) d->prefetch(); });
  all->setObjectName(QStringLiteral("prefetchAll"));
  setSymbolIcon(all, "arrow.down.circle");
  const auto& show = designer_->stage().show();
  // Disabled when there is no show or none of its sources is of a kind that can be cached.
  all->setEnabled(show && std::any_of(show->sources.begin(), show->sources.end(),
                                      [](const SourceRecord& s) { return PaneTexts::cacheable(s.kind); }));
  return row({files, window, screen, slideshow, camera, nullptr, all}, 8, false);
}

// Lays out picture, texts, an optional progress bar and fix button, then the remove button. Needs
// designer_ to be set; the box is made without a parent and gets one when buildBody adds it to the
// list's layout.
QWidget* SourcesPane::sourceRow(const SourceRecord& source) {
  auto* box = new QWidget;
  box->setObjectName("source." + qs(source.id.string()));
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(6, 8, 6, 8);
  h->setSpacing(12);
  auto* pic = new QLabel(box);
  pic->setFixedWidth(28);
  setSymbolPicture(pic, AddElementMenu::sourceSymbol(source.kind), QPalette::Highlight, 20);
  h->addWidget(pic);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  auto* name = plain(qs(source.name), box);
  QFont nf = name->font();
  nf.setWeight(QFont::Medium);
  name->setFont(nf);
  auto* caption = heading(qs(PaneTexts::kindCaption(source.kind)).toUpper(), box, 10);
  QLabel* series = nullptr;
  if (source.scope == SourceRecord::Scope::series) {
    series = heading(QStringLiteral("SERIES"), box, 10);
    QPalette pal = series->palette();
    pal.setColor(QPalette::WindowText, QColor(0xAF, 0x52, 0xDE));
    series->setPalette(pal);
  }
  text->addWidget(row({name, caption, series}, 6));
  const auto finding = PaneTexts::findingFor(designer_->stage().preflight(), source.id);
  QLabel* status = nullptr;
  // A preflight finding outranks the cache time: a source fetched an hour ago with a warning shows
  // only the warning. With neither, the row has no status line.
  if (finding) {
    status = plain(qs(finding->message), box);
    QPalette pal = status->palette();
    pal.setColor(QPalette::WindowText, severityColour(finding->severity, pal));
    status->setPalette(pal);
  } else if (source.fetchedAt) {
    status = note("Cached " + relative(*source.fetchedAt, designer_->stage().hooks.now()), box, 12);
  }
  if (status) {
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    text->addWidget(status);
  }
  h->addLayout(text, 1);
  QPointer<ShowDesigner> d(designer_);
  if (designer_->prefetching().count(source.id)) {
    auto* busy = new QProgressBar(box);
    // An empty range makes Qt show a moving busy bar, as no progress figure is at hand.
    busy->setRange(0, 0);
    busy->setFixedWidth(60);
    busy->setTextVisible(false);
    h->addWidget(busy);
  }
  if (finding) {
    if (auto label = PaneTexts::fixLabel(finding->fix)) {
      // Copied for the handler, since finding is local to this call. Reading the optional here
      // relies on fixLabel giving a label only when there is a fix.
      const PreflightItem::Fix fix = *finding->fix;
      const Uuid id = source.id;
      auto* b = button(qs(*label), {}, [d, fix, id] {
        if (!d) return;
        using F = PreflightItem::Fix;
        if (std::holds_alternative<F::Prefetch>(fix.value)) d->prefetch(std::vector<Uuid>{id});
        else if (const auto* g = std::get_if<F::Grant>(&fix.value)) d->grant(g->permission);
        else if (const auto* o = std::get_if<F::OpenApp>(&fix.value)) {
          // The desktop opens the application's .desktop entry by id, when it has one.
          for (const auto& folder : DesktopApps::folders()) {
            // The first folder with a matching entry wins, so the application opens once. exists
            // takes an error code so that an unreadable folder counts as no match instead of
            // throwing.
            const auto file = folder / (o->bundleID + ".desktop");
            std::error_code ec;
            if (std::filesystem::exists(file, ec)) {
              openWithDesktop(file.string());
              break;
            }
          }
        }
      }, box);
      b->setObjectName(QStringLiteral("fix"));
      h->addWidget(b);
    }
  }
  // Held by value: source refers into the show's list, which removal changes.
  const Uuid id = source.id;
  auto* remove = symbolButton("minus.circle", "Remove this source", [d, id] {
    if (!d) return;
    d->removeSource(id);
    d->stage().runPreflight();
  }, box);
  remove->setObjectName(QStringLiteral("removeSource"));
  h->addWidget(remove);
  return box;
}

}  // namespace qv
