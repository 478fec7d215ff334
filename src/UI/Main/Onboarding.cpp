/*
 * Builds the three-step first-run dialog and the lookup for a desktop sound settings program that
 * its microphone step uses. Everything visible is made in rebuild(), which empties the body and
 * lays out header, step and footer again from step_, mic_ and the model's config. Buttons change
 * one of those and the sheet is redrawn, either by a direct call or through the model's
 * configChanged signal. The two ways of leaving meet in the finished signal, where ending_ tells a
 * completed run from a dismissed one.
 */
#include "UI/Main/Onboarding.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/LanguageRows.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Link/QuickTunnel.h"
#include "Platform/ChildProcess.h"
#include "Shared/Foundation/Log.h"
#include "Translate/LanguageWiring.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/LogoMarkView.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"

namespace qv::mainwin {

using namespace style;

namespace {

// The colour is passed as a pointer to a style member, so it is looked up in whichever style is
// current when the text asks for it. The font is captured by value and stays what it was when the
// step was built. Callers pass 0 lines for the longer explanations and leave the single line for
// titles and labels.
TextBlock* textOnboarding(const QString& t, FontSpec f, ColorToken AppStyle::*c, int lines = 1) {
  auto* b = new TextBlock(t);
  b->setFont([f](const StyleEnv&) { return f; });
  b->setColor([c](const StyleEnv& e) { return e.color(e.appStyle->*c); });
  b->setMaxLines(lines);
  return b;
}

// The sheet on the canvas colour, rimmed in the accent in aurora.
void paintSheet(QPainter& p, const QRectF& rect, const StyleEnv& en) {
  // Aliased: the rim keeps its square corners.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(rect, en.color(en.appStyle->canvas));
  if (en.appStyle->id == AppStyleID::aurora) {
    QColor rim = en.color(en.appStyle->accent);
    rim.setAlphaF(0.4);
    p.setPen(QPen(rim, 1));
    // A one-pixel pen is centred on its path, so the path is pulled in by half a pixel to keep the
    // rim inside the box. On a body 620 wide it runs from 0.5 to 619.5.
    p.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

}  // namespace

// Tries the names in order and returns the full path of the first one found on the executable
// search path. The order is therefore the preference when several are installed. An empty result
// makes the microphone step leave its settings button out.
QString soundSettingsProgram() {
  for (const char* p : {"gnome-control-center", "pavucontrol", "systemsettings", "xfce4-pulseaudio-plugin"}) {
    const QString found = QStandardPaths::findExecutable(p);
    if (!found.isEmpty()) return found;
  }
  return {};
}

// The starting step is clamped to the three that exist, so a step of 7 opens the last one and -1
// the first. The microphone status is read here once; later it changes only through the answer to
// the permission request, not by polling.
OnboardingSheet::OnboardingSheet(AppModel& model, Workspace& ws, int step, QWidget* parent)
    : QDialog(parent), model_(model), ws_(ws), step_(std::clamp(step, 0, 2)), mic_(MicAccess::status()),
      languages_(mainwin::modelLanguages(model)) {
  setObjectName("onboarding");
  setWindowTitle("Welcome to Quorvella");
  setWindowModality(Qt::WindowModal);
  setFixedSize(620, 520);
  // The dialog deletes itself once it is closed or accepted. Callers must not keep a plain pointer
  // to it, and a callback that may outlive it has to check first, as the microphone request does.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* body = new PaintedBox();
  body->paint = paintSheet;
  body->setObjectName("onboardingBody");
  body->vbox(0)->setContentsMargins(0, 0, 0, 0);
  body_ = body;
  l->addWidget(body_);
  StyledRoot::apply(this);
  // Taken down any other way (Esc, the window manager): only the flag is cleared.
  connect(this, &QDialog::finished, this, [this] {
    // After finish() the workspace has already been told through finishOnboarding, so this branch
    // is only for a sheet that was dismissed.
    if (!ending_) ws_.setShowOnboarding(false);
  });
  // The other direction: when the workspace lowers its flag from elsewhere, the sheet follows and
  // closes.
  connect(&ws_, &Workspace::showOnboardingChanged, this, [this] {
    if (!ws_.showOnboarding()) close();
  });
  // The join options depend on this connection. They only write the config, and the new selection
  // appears because the change comes back here and redraws the step.
  connect(&model_, &AppModel::configChanged, this, [this] { rebuild(); });
  // Only the language step shows anything that depends on translation routes, so the other steps
  // are not rebuilt under the user's hands.
  connect(&model_.languages(), &LanguageWiring::routesChanged, this, [this] {
    if (step_ == 0) rebuild();
  });
  rebuild();
}

OnboardingSheet::~OnboardingSheet() = default;

// Return and Enter are consumed here and never reach QDialog, which would otherwise look for a
// default button of its own. Other keys go on to it, which is what keeps Esc closing the sheet.
void OnboardingSheet::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Return is the sheet's default action: the forward button, unless a picker is open.
    forward();
    return;
  }
  QDialog::keyPressEvent(e);
}

// On the last step, moving forward means finishing, so step_ never passes 2 and the indexing and
// comparisons in rebuild() stay in range.
void OnboardingSheet::forward() {
  if (step_ >= 2) {
    finish();
    return;
  }
  ++step_;
  rebuild();
}

// Reached from Skip on any step and from the forward button on the last. ending_ has to be set
// before anything else, because both calls below can lead to the finished signal, whose handler
// reads it.
void OnboardingSheet::finish() {
  ending_ = true;
  // The appearance record is read, changed in one field and stored whole, so the presenter's other
  // appearance choices survive.
  ws_.finishOnboarding([] {
    auto& a = AppearanceSettings::shared();
    auto rec = a.stored();
    rec.onboarded = true;
    a.setStored(rec);
  });
  // Emits finished, and with the delete-on-close attribute also disposes of the sheet, so nothing
  // may use its members after this.
  accept();
}

// Redraws at once, not on a later turn, and always from scratch. The body widget and its layout
// stay; their contents are replaced. Any state that must outlive a redraw has to be in a member or
// in the config, since no widget made below survives to the next call.
void OnboardingSheet::rebuild() {
  // A choice made here rebuilds the step: the control it was made with (a join option, the
  // picker) comes back focused as it was, so the keyboard goes on from there.
  QString focusName;
  bool byKeyboard = false;
  // Only a control inside the body that carries an object name can be found again, so a new
  // control needs a stable name if it is to keep the focus. This must be read before the layout is
  // cleared.
  if (QWidget* f = QApplication::focusWidget(); f && body_->isAncestorOf(f) && !f->objectName().isEmpty()) {
    focusName = f->objectName();
    byKeyboard = focusedByKeyboard(f);
  }
  QLayout* root = body_->layout();
  clearLayout(root);
  // The cast holds because the constructor gave the body its layout through vbox().
  auto* v = static_cast<QVBoxLayout*>(root);
  const AppStyle& s = *styleEnv(this).appStyle;
  const AppStyleID id = s.id;
  // Secondary text is 1.5 points under the body size but not below 10: a body of 13 gives 11.5,
  // while a body of 11 would give 9.5 and is raised to 10.
  const double small = std::max(s.bodySize - 1.5, 10.0);

  // Header: mark, welcome title, step chips.
  auto* header = new StyledBox();
  auto* hv = header->vbox(18);
  hv->setContentsMargins(32, 26, 32, 0);
  auto* top = new StyledBox();
  auto* tl = top->hbox(14);
  tl->setContentsMargins(0, 0, 0, 0);
  auto* logo = new LogoMarkView();
  logo->setFixedSize(40, 32);
  tl->addWidget(logo);
  auto* words = new StyledBox();
  auto* wl = words->vbox(2);
  wl->setContentsMargins(0, 0, 0, 0);
  const double welcome = id == AppStyleID::native ? 22 : id == AppStyleID::studio ? 17 : 26;
  wl->addWidget(textOnboarding("Welcome to Quorvella", s.display(welcome), &AppStyle::ink));
  wl->addWidget(textOnboarding("Three quick choices. You can change all of them later in Settings.", FontSpec::system(small),
                     &AppStyle::inkSecondary));
  tl->addWidget(words);
  tl->addStretch();
  hv->addWidget(top);
  auto* chips = new StyledBox();
  auto* cl = chips->hbox(20);
  cl->setContentsMargins(0, 0, 0, 0);
  const char* names[] = {"Language", "Microphone", "Join link"};
  for (int i = 0; i < 3; ++i) {
    auto* chip = new StyledBox();
    auto* c = chip->vbox(0);
    c->setContentsMargins(0, 0, 0, 0);
    auto* r = new StyledBox();
    auto* rl = r->hbox(5);
    rl->setContentsMargins(0, 0, 0, 8);
    // Steps already passed use full ink, the current one the accent and those ahead the faint ink.
    // On step 1, the first chip is ink, the second accent and the third tertiary.
    ColorToken AppStyle::*col = i == step_ ? &AppStyle::accent : i < step_ ? &AppStyle::ink : &AppStyle::inkTertiary;
    auto* num = textOnboarding(qs(stepNumber(i, s.monoData())), s.numeral(10.5, FontWeight::semibold), col);
    num->setObjectName(QString("stepNumber%1").arg(i));
    num->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rl->addWidget(num);
    QString name = names[i];
    if (s.uppercaseLabels) name = name.toUpper();
    auto* nameView = textOnboarding(name, s.label(), col);
    nameView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rl->addWidget(nameView);
    c->addWidget(r);
    const bool current = i == step_;
    // Each chip gets the rule, drawn transparent unless it is current, so all chips have the same
    // height and nothing shifts when the step changes.
    c->addWidget(new RuleLine(
        [current, id](const StyleEnv& e) {
          if (!current) return QColor(Qt::transparent);
          return e.color(id == AppStyleID::signal ? e.appStyle->live : e.appStyle->accent);
        },
        2));
    cl->addWidget(chip);
  }
  cl->addStretch();
  hv->addWidget(chips);
  v->addWidget(header);
  v->addWidget(new Hairline());

  // Step body.
  auto* stepBox = new StyledBox();
  auto* sv = stepBox->vbox(step_ == 2 ? 10 : 12);
  sv->setContentsMargins(32, 24, 32, 24);
  // Shared by the three branches below. It adds to sv, so it has to be called before a branch adds
  // its own controls, or the heading would land beneath them.
  auto titleBlock = [&](const QString& heading, const QString& explanation) {
    auto* tb = new StyledBox();
    auto* tv = tb->vbox(6);
    tv->setContentsMargins(0, 0, 0, 16);
    FontSpec f = id == AppStyleID::editorial ? FontSpec::system(22, FontWeight::regular, FontDesign::serif)
                                             : s.display(id == AppStyleID::signal || id == AppStyleID::aurora ? 20 : 18);
    auto* h = textOnboarding(heading, f, &AppStyle::ink);
    h->setObjectName("stepHeading");
    tv->addWidget(h);
    tv->addWidget(textOnboarding(explanation, FontSpec::system(s.bodySize), &AppStyle::inkSecondary, 0));
    sv->addWidget(tb);
  };
  const Config& c = model_.config();
  if (step_ == 0) {
    titleBlock("What do you speak?", "Quorvella captions you live and translates for the room, on this computer.");
    auto* picker = mainwin::makeSpeakerPicker(model_);
    AppModel* m = &model_;
    sv->addWidget(new FieldRow("I speak", std::nullopt, std::nullopt, picker));
    auto* flow = mainwin::makeAudienceTokens(*m, languages_.get(), 330);
    sv->addWidget(new FieldRow("Audience reads", QString("Translated on this computer"), std::nullopt, flow));
    // Under that promise, the languages it does not hold for, and why.
    if (StatusLine* untranslated = mainwin::makeUntranslatedNote(*m)) sv->addWidget(untranslated);
  } else if (step_ == 1) {
    titleBlock("Your microphone", "Speech is recognized on this computer. Nothing is recorded or uploaded unless you turn on an external provider.");
    auto* surface = new SurfaceBackground(false);
    auto* rl = surface->hbox(14);
    rl->setContentsMargins(16, 16, 16, 16);
    const bool ok = mic_ == MicAccess::Status::authorized;
    auto* sym = new SymbolView(ok ? "mic.circle.fill" : "mic.circle",
                               [](const StyleEnv&) { return FontSpec::system(40, FontWeight::light); },
                               [ok](const StyleEnv& e) { return e.color(ok ? e.appStyle->positive : e.appStyle->accent); });
    rl->addWidget(sym);
    auto* words2 = new StyledBox();
    auto* w2 = words2->vbox(4);
    w2->setContentsMargins(0, 0, 0, 0);
    // The three wordings follow the order of the tests: not asked yet, then authorized, and the
    // last text for any remaining status. The same order decides below between the request button,
    // no button and the settings button.
    const QString status = mic_ == MicAccess::Status::notDetermined ? "Not asked yet"
                           : ok                                     ? "Microphone allowed"
                                                                    : "No microphone found";
    auto* st = textOnboarding(status, FontSpec::system(s.bodySize, FontWeight::semibold), &AppStyle::ink);
    st->setObjectName("micStatus");
    w2->addWidget(st);
    w2->addWidget(textOnboarding(qs("You can pause the mic any time with " + chordText("\u2303\u2325\u2318M") + "."),
                       FontSpec::system(small), &AppStyle::inkSecondary, 0));
    rl->addWidget(words2, 1);
    if (mic_ == MicAccess::Status::notDetermined) {
      auto* allow = new PillButton("Allow microphone", PillButton::Kind::secondary);
      connect(allow, &StyledButton::clicked, this, [this] {
        // The answer may arrive after the sheet was closed and deleted. The guarded pointer turns
        // null in that case and the answer is dropped.
        QPointer<OnboardingSheet> self(this);
        MicAccess::request([self](MicAccess::Status st2) {
          if (!self) return;
          self->mic_ = st2;
          self->rebuild();
        });
      });
      rl->addWidget(allow);
    } else if (!ok) {
      const QString program = soundSettingsProgram();
      // Without a program to start, the row shows the status alone, with no button that would do
      // nothing.
      if (!program.isEmpty()) {
        auto* open = new PillButton("Open sound settings", PillButton::Kind::secondary);
        open->setObjectName("openSoundSettings");
        connect(open, &StyledButton::clicked, this, [program] {
          std::vector<std::string> args;
          // The program is a full path, hence the test on its end: for
          // /usr/bin/gnome-control-center the argument "sound" is added, while the other programs
          // start with no arguments.
          if (program.endsWith("gnome-control-center")) args.push_back("sound");
          std::string error;
          if (!DetachedChild::start(program.toStdString(), args, DetachedChild::Output::discarded, &error))
            log("sound settings: " + error);
        });
        rl->addWidget(open);
      }
    }
    sv->addWidget(surface);
  } else {
    titleBlock("How do phones join?", "You can switch per venue in Settings \u203A Link & Network.");
    struct Option {
      LinkMode mode;
      const char* explanation;
      // Title and symbol are initialised from mode, which works because members are initialised in
      // declaration order. mode must stay declared ahead of them.
      QString title = qs(linkModeCaption(mode)), symbol = qs(linkModeSymbol(mode));
    };
    // Without the tunnel client no public link opens: the option says why and takes no click.
    const std::optional<std::string> noClient = QuickTunnel::clientMissing();
    // The first entry may point into the string held by noClient, so that optional has to live as
    // long as this table is read.
    const Option options[] = {
        {LinkMode::publicLink, noClient ? noClient->c_str() : "Any network, up to about 200 phones. Free quick tunnel."},
        {LinkMode::localNetwork, "This computer's Wi-Fi or hotspot. No internet needed."},
        {LinkMode::customRelay, "A relay you run yourself."},
    };
    for (const Option& o : options) {
      const bool selected = c.linkMode == o.mode;
      auto* row = new StyledButton();
      row->setObjectName(QString("join.") + o.title);
      row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      auto* outer = new QHBoxLayout(row);
      outer->setContentsMargins(0, 0, 0, 0);
      auto* surface = new SurfaceBackground(selected);
      outer->addWidget(surface);
      auto* rl = surface->hbox(12);
      rl->setContentsMargins(12, 12, 12, 12);
      auto* sym = new SymbolView(o.symbol, [](const StyleEnv&) { return FontSpec::system(16); },
                                 [](const StyleEnv& e) { return e.color(e.appStyle->accent); });
      sym->setFixedBoxWidth(24);
      rl->addWidget(sym);
      auto* words3 = new StyledBox();
      auto* w3 = words3->vbox(2);
      w3->setContentsMargins(0, 0, 0, 0);
      // Unavailability affects only how the option looks and whether it can be clicked. If the
      // config already holds the public link, the row is still drawn as selected.
      const bool unavailable = o.mode == LinkMode::publicLink && noClient;
      w3->addWidget(textOnboarding(unavailable ? o.title + " \u00B7 unavailable" : o.title,
                                   FontSpec::system(s.bodySize, FontWeight::semibold),
                                   unavailable ? &AppStyle::inkSecondary : &AppStyle::ink));
      w3->addWidget(textOnboarding(o.explanation, FontSpec::system(small), &AppStyle::inkSecondary, unavailable ? 0 : 1));
      rl->addWidget(words3, 1);
      rl->addWidget(new SymbolView(selected ? "largecircle.fill.circle" : "circle",
                                   [](const StyleEnv&) { return FontSpec::system(15); },
                                   [selected](const StyleEnv& e) {
                                     return e.color(selected ? e.appStyle->accent : e.appStyle->inkTertiary);
                                   }));
      row->setEnabled(!unavailable);
      // One of three, read as the radio choice it is drawn as.
      row->setAccessibleName(o.title);
      row->setAccessibleDescription(o.explanation);
      row->setToggle(StyledButton::Toggle::radio, selected);
      AppModel* m = &model_;
      const LinkMode mode = o.mode;
      // The handler captures the mode by value, since the options table is local and gone by the
      // time of a click.
      connect(row, &StyledButton::clicked, this, [m, mode] {
        Config next = m->config();
        // Choosing the option that is already set writes nothing, so there is no config change and
        // no redraw.
        if (next.linkMode == mode) return;
        next.linkMode = mode;
        m->setConfig(std::move(next));
      });
      sv->addWidget(row);
    }
  }
  sv->addStretch(1);
  // The sheet keeps its size: a step taller than it (five languages and the note under them)
  // scrolls between the header and the buttons instead of being squeezed onto itself.
  auto* stepScroll = bareScrollArea();
  stepScroll->setObjectName("stepScroll");
  stepScroll->setFocusPolicy(Qt::NoFocus);
  stepScroll->setWidget(stepBox);
  // This has to follow setWidget, because QScrollArea switches the fill on for the widget it
  // takes, which would cover the sheet's own canvas.
  stepBox->setAutoFillBackground(false);
  v->addWidget(stepScroll, 1);
  v->addWidget(new Hairline());

  auto* footer = new StyledBox();
  auto* fl2 = footer->hbox(8);
  fl2->setContentsMargins(32, 16, 32, 16);
  // The first step has nothing before it, so Back is left out there.
  if (step_ >= 1) {
    auto* back = new PillButton("Back", PillButton::Kind::ghost);
    back->setObjectName("back");
    connect(back, &StyledButton::clicked, this, [this] {
      step_ = std::max(0, step_ - 1);
      rebuild();
    });
    fl2->addWidget(back);
  }
  fl2->addStretch();
  auto* skip = new PillButton("Skip", PillButton::Kind::ghost);
  skip->setObjectName("skip");
  connect(skip, &StyledButton::clicked, this, [this] { finish(); });
  fl2->addWidget(skip);
  auto* next = new PillButton(step_ == 2 ? "Start preparing" : "Continue",
                              step_ == 2 ? PillButton::Kind::hero : PillButton::Kind::primary);
  next->setObjectName("forward");
  connect(next, &StyledButton::clicked, this, [this] { forward(); });
  fl2->addWidget(next);
  v->addWidget(footer);
  if (focusName.isEmpty()) return;
  // Held as a guarded pointer because another rebuild may run before the timer fires and destroy
  // this control. The focus is then left alone.
  QPointer<QWidget> again = body_->findChild<QWidget*>(focusName);
  // Shown on the next turn, with the rest of the step.
  QTimer::singleShot(0, this, [again, byKeyboard] {
    if (again && again->isVisible()) refocus(again, byKeyboard);
  });
}

}  // namespace qv::mainwin
