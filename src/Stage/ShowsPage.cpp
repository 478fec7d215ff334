// Library › Shows & templates: the show library in two cards, ordinary shows and templates, with
// a layout preview per row. A row click puts the show into the inspector; its buttons open the
// show for this talk, in the designer or the stage control window, or copy it.

#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/LayoutThumb.h"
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
    // A scripted run keeps the presenter's last show as it was, as the stage bridge does.
    if (!b->scripted()) UserDefaults::standard().set(StageBridge::lastShowKey, show.id.string());
    b->controller().open(show);
  }

  void newShow() {
    if (StageBridge* b = bridgeOf(model())) b->defaultShow();
    reload();
  }

  void copyShow(const StageShow& show, bool asTemplate) {
    if (StageController* c = stageOf(model())) {
      try {
        c->store().duplicate(show, copyName(show.name, asTemplate), asTemplate, systemNow());
      } catch (const std::exception&) {
        // The list is read again either way; what the store left on disk shows.
      }
    }
    reload();
  }

  const std::vector<StageShow>& shows() const { return shows_; }

 private:
  std::vector<StageShow> shows_;
  std::uint64_t revision_ = 0;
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
