// Library › Shows & templates: the show library in two cards, ordinary shows and templates, with
// a layout preview per row. A row click puts the show into the inspector; its buttons open the
// show for this talk, in the designer or the stage control window, or copy it.

#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <memory>
#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/LayoutThumb.h"
#include "Stage/ShowCopies.h"
#include "Stage/StageBridge.h"
#include "Stage/StageWindows.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"

namespace qv::library {

using namespace style;

namespace {

StageBridge* bridgeOf(AppModel& m) { return dynamic_cast<StageBridge*>(m.stage()); }

TextBlock* showTitle(const QString& name) {
  auto* t = new TextBlock(name);
  t->setFont([](const StyleEnv& e) {
    if (e.appStyle->id == AppStyleID::editorial) return FontSpec::system(17, FontWeight::regular, FontDesign::serif);
    return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold);
  });
  t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  // One line beside the buttons; below them, in a narrow window, a long name wraps.
  t->setMaxLines(0);
  return t;
}

class ShowsBody : public prepare::PageBody {
 public:
  ShowsBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    setObjectName("showsLibrary");
    if (StageController* c = stageOf(model)) follow(c, &StageController::showChanged);
    if (ws) follow(ws, &Workspace::inspectorUpdated);
    // A copy belongs to the stage, not to this page: it goes on while another page is shown, and
    // this page, made again, finds it and its progress.
    if (ShowCopies* copies = copiesOf(model)) {
      connect(copies, &ShowCopies::changed, this, [this] {
        ++revision_;
        followCopy();
        scheduleRebuild();
      });
      connect(copies, &ShowCopies::finished, this, [this] { reload(); });
    }
    followCopy();
  }

  void reload() {
    StageController* c = stageOf(model());
    shows_ = c ? c->store().list() : std::vector<StageShow>();
    ++revision_;
    scheduleRebuild();
  }

 protected:
  void showEvent(QShowEvent* e) override {
    PageBody::showEvent(e);
    reload();
  }

  std::optional<std::string> shownKey() const override {
    std::string k = std::to_string(revision_) + "|" + (openID() ? openID()->string() : std::string("-"));
    if (workspace() && workspace()->inspector()) k += "|" + workspace()->inspector()->id;
    return k;
  }

  void build(QVBoxLayout* col) override {
    if (QWidget* status = copyStatus()) col->addWidget(status);
    col->addWidget(group("Shows", showsOfKind(shows_, false),
                         "No shows yet. \u201CNew show\u201D starts one from this talk's plan, polls and deck."));
    col->addWidget(group("Templates", showsOfKind(shows_, true),
                         "Save a show as a template to start future talks from it."));
  }

 private:
  std::optional<Uuid> openID() const {
    StageController* c = stageOf(model());
    if (!c || !c->show()) return std::nullopt;
    return c->show()->id;
  }

  QWidget* group(const QString& title, const std::vector<const StageShow*>& shows, const QString& empty) {
    auto* body = prepare::column(0);
    if (shows.empty()) body->layout()->addWidget(new EmptyNote("square.dashed", empty));
    for (std::size_t i = 0; i < shows.size(); ++i) body->layout()->addWidget(showRow(*shows[i], i + 1 == shows.size()));
    auto* card = new StyledCard(title, title == "Shows" ? QString("square.grid.2x2") : QString("doc.on.doc"),
                                QString::number(qint64(shows.size())), body);
    card->setObjectName(title == "Shows" ? "showsCard" : "templatesCard");
    return card;
  }

  QWidget* showRow(const StageShow& show, bool last) {
    const bool inUse = openID() == show.id;
    const bool selected = workspace() && workspace()->inspector() == InspectorItem::show(show.id.string());
    auto* content = prepare::row(14);
    auto* h = static_cast<QHBoxLayout*>(content->layout());
    if (const StageLayout* l = previewLayout(show)) {
      h->addWidget(new LayoutThumb(show, *l, rowThumbWidth(st().id == AppStyleID::studio)), 0, Qt::AlignVCenter);
    }
    auto* text = prepare::column(3);
    auto* titleLine = prepare::row(6);
    titleLine->layout()->addWidget(showTitle(qs(show.name)));
    if (inUse) {
      auto* tag = new StyleTag("In use", env().color(st().positive));
      tag->setObjectName("inUse");
      titleLine->layout()->addWidget(tag);
    }
    static_cast<QHBoxLayout*>(titleLine->layout())->addStretch(1);
    text->layout()->addWidget(titleLine);
    text->layout()->addWidget(prepare::smallText(qs(showDetail(show)), &AppStyle::inkSecondary));
    text->layout()->addWidget(prepare::smallText(qs(editedText(show.updatedAt, systemNow())), &AppStyle::inkTertiary));

    QPointer<AppModel> m(&model());
    QPointer<ShowsBody> self(this);
    const StageShow copy = show;
    auto* use = new PillButton(inUse ? "In use" : "Use for this talk", PillButton::Kind::secondary);
    use->setObjectName("use");
    use->setEnabled(!inUse);
    connect(use, &StyledButton::clicked, this, [self, copy] {
      if (self) self->open(copy);
    });
    auto* edit = new PillButton("Edit", PillButton::Kind::ghost);
    edit->setObjectName("edit");
    connect(edit, &StyledButton::clicked, this, [self, copy] {
      if (!self) return;
      self->open(copy);
      StageWindows::shared().showDesigner(self->model());
    });
    auto* more = new PillButton(QString(), PillButton::Kind::ghost);
    more->setObjectName("more");
    more->setSymbol("ellipsis");
    more->setAccessibleName("More");
    // The row's menu is made when it is first opened: two hundred rows need none until then.
    connect(more, &StyledButton::clicked, more, [self, copy, more] {
      auto* menu = more->findChild<QMenu*>("showMenu");
      if (!menu) {
        menu = new QMenu(more);
        menu->setObjectName("showMenu");
        menu->addAction("Present", more, [self, copy] {
          if (!self) return;
          self->open(copy);
          StageWindows::shared().showControl(self->model());
        });
        menu->addAction("Duplicate", more, [self, copy] {
          if (self) self->copyShow(copy, false);
        });
        menu->addAction("Save as template", more, [self, copy] {
          if (self) self->copyShow(copy, true);
        });
      }
      menu->popup(more->mapToGlobal(more->rect().bottomLeft()));
    });
    auto* buttons = prepare::row(14);
    for (QWidget* b : {static_cast<QWidget*>(use), static_cast<QWidget*>(edit), static_cast<QWidget*>(more)})
      buttons->layout()->addWidget(b);
    // Where the buttons leave the title and counts too little, they go below them.
    auto* rest = new QWidget();
    new BesideOrBelow(text, buttons, 14, Qt::AlignVCenter, rest);
    h->addWidget(rest, 1, Qt::AlignVCenter);

    auto* frame = new ListRowFrame(selected, last, content);
    frame->setObjectName(qs("show-" + show.id.string()));
    frame->setAccessibleName(qs(show.name));
    const std::string id = show.id.string();
    frame->onClick = [self, id] {
      if (!self || !self->workspace()) return;
      self->workspace()->setInspector(InspectorItem::show(id));
      self->workspace()->setInspectorShown(true);
    };
    return frame;
  }

 public:
  // Makes the show this talk's: remembered as the last show, opened by the stage with its deck.
  void open(const StageShow& show) {
    StageBridge* b = bridgeOf(model());
    if (!b) return;
    StageBridge::rememberLastShow(show.id);
    b->controller().open(show);
  }

  void newShow() {
    if (StageBridge* b = bridgeOf(model())) b->defaultShow();
    reload();
  }

  // Copies the show folder (its embedded deck and frames too) beside the window while the page
  // shows how far it got; the page says why a copy ended without a show. One copy at a time:
  // another asked for meanwhile is said to wait.
  void copyShow(const StageShow& show, bool asTemplate) {
    if (ShowCopies* copies = copiesOf(model())) copies->copy(show, copyName(show.name, asTemplate), asTemplate);
  }

  // Asks the running copy to stop; it removes what it copied.
  void cancelCopy() {
    if (ShowCopies* copies = copiesOf(model())) copies->cancel();
  }
  bool copying() const {
    ShowCopies* copies = copiesOf(model());
    return copies && copies->running();
  }

  const std::vector<StageShow>& shows() const { return shows_; }

 private:
  static ShowCopies* copiesOf(AppModel& m) {
    StageBridge* b = bridgeOf(m);
    return b ? &b->copies() : nullptr;
  }

  // The bar follows a running copy; nothing ticks otherwise.
  void followCopy() {
    if (!copying()) {
      if (ticker_) ticker_->stop();
      return;
    }
    if (!ticker_) {
      ticker_ = new QTimer(this);
      ticker_->setInterval(100);
      connect(ticker_, &QTimer::timeout, this, [this] { showProgress(); });
    }
    ticker_->start();
  }

  void showProgress() {
    ShowCopies* copies = copiesOf(model());
    const auto running = copies ? copies->running() : std::nullopt;
    auto* bar = findChild<QProgressBar*>("copyProgress");
    if (!running || !bar || running->total == 0) return;
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(1000.0 * double(running->done) / double(running->total)));
  }

  // The running copy with its progress and Cancel, or why the last one ended without a show; and
  // a copy asked for while one ran, until the next begins.
  QWidget* copyStatus() {
    ShowCopies* copies = copiesOf(model());
    if (!copies) return nullptr;
    QWidget* status = nullptr;
    if (const auto running = copies->running()) {
      auto* line = prepare::row(12);
      line->setObjectName("copyStatus");
      const std::string what = running->asTemplate ? "Saving \u201C" + running->source + "\u201D as a template\u2026"
                                                   : "Duplicating \u201C" + running->source + "\u201D\u2026";
      line->layout()->addWidget(prepare::smallText(qs(what), &AppStyle::inkSecondary));
      auto* bar = new QProgressBar();
      bar->setObjectName("copyProgress");
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      bar->setMaximumHeight(8);
      if (running->total > 0) {
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(1000.0 * double(running->done) / double(running->total)));
      }
      line->layout()->addWidget(bar);
      auto* cancel = new PillButton("Cancel", PillButton::Kind::ghost);
      cancel->setObjectName("cancelCopy");
      QPointer<ShowsBody> self(this);
      connect(cancel, &StyledButton::clicked, this, [self] {
        if (self) self->cancelCopy();
      });
      line->layout()->addWidget(cancel);
      status = line;
    } else if (copies->ended()) {
      auto* note = prepare::smallText(qs(*copies->ended()), &AppStyle::alert, 0);
      note->setObjectName("copyFailed");
      status = note;
    }
    if (!copies->refused()) return status;
    auto* refused = prepare::smallText(qs(*copies->refused()), &AppStyle::alert, 0);
    refused->setObjectName("copyRefused");
    if (!status) return refused;
    auto* both = prepare::column(4);
    both->layout()->addWidget(status);
    both->layout()->addWidget(refused);
    return both;
  }

  std::vector<StageShow> shows_;
  std::uint64_t revision_ = 0;
  QTimer* ticker_ = nullptr;
};

}  // namespace

StageController* stageOf(AppModel& model) {
  auto* b = bridgeOf(model);
  return b ? &b->controller() : nullptr;
}

QWidget* makeShowsPage(AppModel& model, Workspace* ws, bool scrolls) {
  auto* body = new ShowsBody(model, ws);
  QPointer<ShowsBody> b(body);
  auto* trailing = prepare::row(6);
  auto* add = new PillButton("New show", PillButton::Kind::primary);
  add->setObjectName("newShow");
  add->setSymbol("plus");
  QObject::connect(add, &StyledButton::clicked, body, [b] {
    if (b) b->newShow();
  });
  auto* designer = new PillButton("Designer", PillButton::Kind::ghost);
  designer->setObjectName("designer");
  designer->setSymbol("square.and.pencil");
  QPointer<AppModel> m(&model);
  QObject::connect(designer, &StyledButton::clicked, body, [m] {
    if (m) StageWindows::shared().showDesigner(*m);
  });
  trailing->layout()->addWidget(add);
  trailing->layout()->addWidget(designer);
  return new PageScaffold(eyebrow, "Shows & templates",
                          QString("Stage layouts, rules, sources and branding. Pick one per talk in Prepare."), scrolls,
                          maxWidth, trailing, body);
}

}  // namespace qv::library
