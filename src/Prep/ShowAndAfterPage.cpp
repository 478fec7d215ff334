// Prepare › Show & after the talk: the stage show for this run and its projector layout, then
// how the recap is released, the chats after the talk and the recap by e-mail.

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Chat/ChatSettingsCard.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/PreparePages.h"
#include "Prep/PrepareRules.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/RecapModel.h"
#include "Stage/StageBridge.h"
#include "Stage/StageWindows.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"

namespace qv::prepare {

using namespace style;

namespace {

// Gives null when the model has no stage or its stage isn't a StageBridge, since dynamic_cast
// yields null in both cases. Callers test the result and then leave out the parts that need a
// controller. The pointer refers to an object held by the bridge, so it is fetched anew on each
// use instead of being kept.
StageController* controllerOf(AppModel& m) {
  auto* bridge = dynamic_cast<StageBridge*>(m.stage());
  return bridge ? &bridge->controller() : nullptr;
}

// Body of the page, tied to both the app model and the stage controller. Handlers for the show,
// the layout and the recap release write to one of these and leave the widgets alone. The followed
// signals announce the change, shownKey describes the new state and build draws it from scratch.
class ShowBody : public PageBody {
 public:
  // The stored shows are read once, here, so a show added to the store later is missing from the
  // picker until the page is made again. The controller's signals are followed only if a
  // controller exists at this point.
  ShowBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    follow(&model, &AppModel::configChanged);
    follow(&model.recap(), &RecapModel::settingsChanged);
    if (StageController* c = controllerOf(model)) {
      follow(c, &StageController::showChanged);
      follow(c, &StageController::preflightChanged);
      shows_ = c->store().list();
    }
  }

  // Text that stands for the state build draws from. State newly used in build belongs here as
  // well, otherwise a change to it leaves the key the same. The layouts go in with id and name, so
  // renaming one changes the key even though its id stays. A preflight report with three problems
  // and one blocker adds "|p3b1"; no report adds nothing, which differs from a report with zero
  // problems, "|p0b0".
  std::optional<std::string> shownKey() const override {
    std::string k = std::string(toString(model().config().llmProvider)) + "|" +
                    std::string(toString(model().recap().settings().defaultRelease));
    if (StageController* c = controllerOf(model()); c && c->show()) {
      const StageShow& s = *c->show();
      k += "|" + s.id.string() + (s.defaultLayoutID ? s.defaultLayoutID->string() : std::string("-"));
      for (const auto& l : s.layouts) k += "," + l.id.string() + l.name;
      if (const auto& report = c->preflight())
        k += "|p" + std::to_string(report->problems().size()) + "b" + std::to_string(report->blockers().size());
    }
    return k;
  }

 protected:
  void build(QVBoxLayout* col) override {
    AppModel& m = model();
    QPointer<AppModel> mm(&m);
    StageController* stage = controllerOf(m);
    // A copy of the open show, so the rest of build reads one consistent state. It can hold a
    // value only when stage is non-null, which the preflight code further down relies on.
    const std::optional<StageShow> open = stage ? stage->show() : std::nullopt;

    auto* stageBody = column(10);
    auto* picker = new QComboBox();
    picker->setObjectName("showPicker");
    picker->setMaximumWidth(320);
    picker->addItem("None (floating windows only)", QString());
    // Index 0 is the "None" entry and is right only when no show is open. With a show open the
    // start is -1, so a show absent from the list leaves the picker blank instead of claiming
    // "None". With two stored shows and the second one open, the loop ends on index 2.
    int chosen = open ? -1 : 0;
    for (const StageShow& s : shows_) {
      picker->addItem(qs(showEntryLabel(s.name, s.isTemplate)), qs(s.id.string()));
      if (open && open->id == s.id) chosen = picker->count() - 1;
    }
    picker->setCurrentIndex(chosen);
    QPointer<ShowBody> self(this);
    // QComboBox sends activated only for a choice made by the user, so the setCurrentIndex call
    // above can't open a show by itself. The item data holds the show's id as text, and "None"
    // holds an empty text that matches no show and falls through to the end.
    connect(picker, &QComboBox::activated, this, [self, mm, picker](int i) {
      if (!self || !mm) return;
      const std::string id = picker->itemData(i).toString().toStdString();
      for (const StageShow& s : self->shows_) {
        if (s.id.string() != id) continue;
        // The id is remembered before the controller is asked for, so the choice is kept even when
        // there is no controller to open the show. The return ends the walk through shows_ as soon
        // as the show has been handed over.
        StageBridge::rememberLastShow(s.id);
        if (StageController* c = controllerOf(*mm)) c->open(s);
        return;
      }
      // "None" closes nothing: the picker goes back to the open show.
      self->markStale();
    });
    stageBody->layout()->addWidget(new FieldRow("Show for this run", std::nullopt, std::nullopt, picker));
    if (open) {
      auto* layouts = new QComboBox();
      layouts->setObjectName("layoutPicker");
      layouts->setMaximumWidth(320);
      // chosenLayout decides from the ids and the show's default which layout counts as current.
      // If it gives none, the index stays -1 and the picker shows no choice.
      std::vector<Uuid> ids;
      for (const auto& l : open->layouts) ids.push_back(l.id);
      const auto current = chosenLayout(ids, open->defaultLayoutID);
      int at = -1;
      for (const auto& l : open->layouts) {
        layouts->addItem(qs(l.name), qs(l.id.string()));
        if (current && *current == l.id) at = layouts->count() - 1;
      }
      layouts->setCurrentIndex(at);
      connect(layouts, &QComboBox::activated, this, [mm, layouts](int i) {
        if (!mm) return;
        const auto id = Uuid::parse(layouts->itemData(i).toString().toStdString());
        // An id that doesn't parse changes nothing. The edit goes through the controller's update
        // and not into the copy that build holds, because a change to that copy would be lost.
        if (StageController* c = controllerOf(*mm); c && id) c->update([&](StageShow& s) { s.defaultLayoutID = *id; });
      });
      stageBody->layout()->addWidget(new FieldRow("Projector layout", std::nullopt, std::nullopt, layouts));
      if (const auto& report = stage->preflight()) {
        // The rule for wording and tone lives in preflightLine. Its tone comes back as text: "ok"
        // and "bad" have their own look, and every other word is drawn as a warning.
        const auto [text, tone] = preflightLine(report->problems().size(), report->blockers().size());
        auto* line = new StatusLine(qs(text), tone == "ok"    ? StatusLine::Tone::ok
                                              : tone == "bad" ? StatusLine::Tone::bad
                                                              : StatusLine::Tone::warn);
        line->setObjectName("preflightLine");
        stageBody->layout()->addWidget(line);
      }
    }
    auto* buttons = row(8);
    auto* control = new PillButton("Stage control", PillButton::Kind::secondary);
    control->setSymbol("rectangle.3.group");
    connect(control, &StyledButton::clicked, this, [mm] {
      if (mm) StageWindows::shared().showControl(*mm);
    });
    auto* designer = new PillButton("Edit in designer", PillButton::Kind::ghost);
    designer->setSymbol("doc.text");
    connect(designer, &StyledButton::clicked, this, [mm] {
      if (mm) StageWindows::shared().showDesigner(*mm);
    });
    buttons->layout()->addWidget(control);
    buttons->layout()->addWidget(designer);
    // The cast is unchecked and relies on row() having installed a QHBoxLayout. The stretch takes
    // the spare width, which keeps the buttons together at the left.
    static_cast<QHBoxLayout*>(buttons->layout())->addStretch(1);
    stageBody->layout()->addWidget(buttons);
    auto* library = new PillButton("Library\u2026", PillButton::Kind::ghost);
    library->setObjectName("openLibrary");
    QPointer<Workspace> ws(workspace());
    connect(library, &StyledButton::clicked, this, [ws] {
      if (ws) ws->setSelection(Destination::shows);
    });
    col->addWidget(new StyledCard("Stage show", QString("sparkles.tv"),
                                  QString("Shows and templates are edited in Library \u203A Shows"), stageBody, library));

    auto* recap = column(8);
    const RecapRelease release = m.recap().settings().defaultRelease;
    // The option ids must be the texts toString gives for RecapRelease, because that text selects
    // the current pill. The handler below compares against "auto" too, so a renamed id has to
    // change in both places.
    auto* releasePicker = new PillPicker({{"auto", "Release automatically", std::nullopt},
                                          {"review", "Review first", std::nullopt}},
                                         qs(std::string(toString(release))));
    releasePicker->setObjectName("recapRelease");
    releasePicker->setMaximumWidth(420);
    // Asked once per build. A managed release setting is still shown, but the user can't change
    // it.
    releasePicker->setEnabled(!recapReleaseManaged()());
    releasePicker->onSelect = [mm](const QString& id) {
      if (!mm) return;
      // Copies the settings, changes one field and stores the whole record, so the other recap
      // settings keep their values. Any id other than "auto" counts as review first, the choice
      // that doesn't release by itself.
      RecapSettings s = mm->recap().settings();
      s.defaultRelease = id == "auto" ? RecapRelease::autoRelease : RecapRelease::review;
      mm->recap().setSettings(s);
    };
    recap->layout()->addWidget(releasePicker);
    auto* line = smallText(qs(recapLine(release, m.config().llmProvider)), &AppStyle::inkSecondary, 0);
    line->setObjectName("recapLine");
    recap->layout()->addWidget(line);
    col->addWidget(new StyledCard("Recap", QString("doc.text"),
                                  QString("What attendees get when this session closes"), recap));

    col->addWidget(new ChatSettingsCard(m));
    EmailSettingsView::Options email;
    email.model = recapEmailModel(m);
    // A function and not a pointer, so the card reads the settings as they are at the time of the
    // call and gets null once the model is gone.
    email.config = [mm]() -> const Config* { return mm ? &mm->config() : nullptr; };
    if (email.model) col->addWidget(new RecapEmailCard(email));
    col->addStretch(1);
  }

 private:
  // Picking "None" changes nothing in the model or the controller, so no followed signal would
  // come to put the picker back. This asks for the redraw directly.
  void markStale() {
    restyle();
  }
  // Filled in the constructor and not changed afterwards. Empty without a controller, which leaves
  // "None" as the only entry.
  std::vector<StageShow> shows_;
};

}  // namespace

// Returns a reference so that other code can assign its own answer; until then nothing is managed.
// The function-local static exists from the first call, so assigning during start-up doesn't
// depend on the order in which globals are initialised. Never assign an empty function: build
// calls it without a check, and that would throw std::bad_function_call.
std::function<bool()>& recapReleaseManaged() {
  static std::function<bool()> managed = [] { return false; };
  return managed;
}

QWidget* makeShowAndAfterPage(AppModel& model, Workspace* ws, bool scrolls) {
  return prepareScaffold("Show & after the talk",
                         "Pick the stage show for this run, then decide what happens when it ends.", scrolls, nullptr,
                         new ShowBody(model, ws));
}

}  // namespace qv::prepare
