/*
 * Builds one page that shows the kit's widgets in chosen states, and turns it into pictures for
 * the listed styles in light and dark. The page is an ordinary widget tree whose root carries
 * style and scheme; the blocks of the builder each add a titled section and fill its flow with
 * samples. Rendering lays the tree out by hand, without showing a window, and paints it into an
 * image. Clock and animations are held still from before building until after painting, so that
 * moving indicators do not make pictures differ. A QApplication must exist, as for any Qt widget.
 */
#include "UI/Style/Gallery.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/MenuBarHint.h"
#include "UI/Style/ModelPicker.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"

namespace qv::style {

namespace {

// Making the layout with the box as its parent installs it as the box's layout, which add() relies
// on. The box has no parent until it is put on the page.
StyledBox* flow(double spacing = 12) {
  auto* box = new StyledBox();
  new FlowLayout(spacing, box);
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return box;
}

void add(StyledBox* box, QWidget* w) { box->layout()->addWidget(w); }

// Returns the body, not the wrapper around it, so the caller can go on filling the flow once it is
// on the page.
StyledBox* section(QVBoxLayout* page, const QString& title, StyledBox* body) {
  auto* wrap = new StyledBox();
  auto* l = wrap->vbox(8);
  l->addWidget(new SectionLabel(title));
  l->addWidget(body);
  page->addWidget(wrap);
  return body;
}

// Hands the widget back so that the call can stand inside add(). A flow places children at their
// ideal size and does not stretch them, so a field or a wrapping text needs its width set here.
QWidget* fixedWidth(QWidget* w, int width) {
  w->setFixedWidth(width);
  return w;
}

TextBlock* body(const QString& s) {
  auto* t = new TextBlock(s);
  t->setMaxLines(0);
  return t;
}

}  // namespace

// The returned root has no parent: the caller must delete it, and the widgets under it go with it.
QWidget* buildGallery(const AppStyle& style, ColorScheme scheme, int width) {
  auto* root = new CanvasBackground();
  setAppStyle(root, style);
  setColorScheme(root, scheme);
  applyStylePalette(root, style, scheme);
  root->setFixedWidth(width);
  // Layouts take whole units, so a fractional token is cut down: 18.5 would become 18.
  auto* page = root->vbox(static_cast<int>(style.gap));
  const int pad = static_cast<int>(style.pagePadding);
  page->setContentsMargins(pad, pad, pad, pad);

  page->addWidget(new PageHeader("Design system", QString("Gallery · %1 · %2")
                                                      .arg(qs(rawValue(style.id)))
                                                      .arg(scheme == ColorScheme::dark ? "dark" : "light"),
                                 QString("Every building block of the kit, drawn from the style's tokens."),
                                 new PillButton("Go live", PillButton::Kind::primary)));

  {
    StyledBox* b = section(page, "Pill buttons", flow());
    add(b, new PillButton("Primary", PillButton::Kind::primary));
    add(b, new PillButton("Secondary", PillButton::Kind::secondary));
    add(b, new PillButton("Danger", PillButton::Kind::danger));
    add(b, new PillButton("Ghost", PillButton::Kind::ghost));
    add(b, new PillButton("Hero", PillButton::Kind::hero));
    add(b, new PillButton("Start the talk", PillButton::Kind::hero, true));
    add(b, new PillButton("Large primary", PillButton::Kind::primary, true));
    auto* dis = new PillButton("Disabled", PillButton::Kind::primary);
    dis->setEnabled(false);
    add(b, dis);
    auto* disg = new PillButton("Disabled ghost", PillButton::Kind::ghost);
    disg->setEnabled(false);
    add(b, disg);
    auto* pressed = new PillButton("Pressed", PillButton::Kind::primary);
    // Sets the held-down state directly, as nothing presses the button in a still picture.
    pressed->setDown(true);
    add(b, pressed);
    auto* withIcon = new PillButton("Settings", PillButton::Kind::secondary);
    withIcon->setSymbol("gearshape");
    add(b, withIcon);
  }
  {
    StyledBox* b = section(page, "Chips and picker", flow());
    add(b, new Chip("Selected", std::nullopt, std::nullopt, true));
    add(b, new Chip("Unselected"));
    add(b, new Chip("Spanish", QString("ES"), std::nullopt, false));
    add(b, new Chip("Agents", std::nullopt, QString("sparkles"), true));
    // A name with no symbol behind it puts the chip's handling of that case on the page as well.
    add(b, new Chip("Missing symbol", std::nullopt, QString("no.such.symbol"), false));
    // The string after the list is the id of the chosen entry, not its label.
    add(b, new PillPicker({{"glass", "Glass", QString("sparkles")}, {"solid", "Solid", std::nullopt},
                           {"clear", "Clear window", std::nullopt}},
                          "solid"));
    add(b, new PillPicker({{"a", "Live", std::nullopt}, {"b", "Prepare", std::nullopt}, {"c", "Library", std::nullopt}}, "a"));
  }
  {
    StyledBox* b = section(page, "Fields", flow());
    add(b, fixedWidth(new BigField("Search questions", QString(), QString("magnifyingglass")), 300));
    add(b, fixedWidth(new BigField("room code", QString("QV-7K2P"), std::nullopt, true), 220));
    auto* le = new QLineEdit("Styled field");
    // The wrapper takes the bare edit in as its own child, so only the wrapper is added to the
    // flow.
    add(b, fixedWidth(new StyledField(le), 220));
    add(b, new OutlinedText("Outlined caption", FontSpec::system(20, FontWeight::bold), Qt::white, QColor(10, 10, 10), 1.5));
  }
  {
    StyledBox* b = section(page, "Cards and surfaces", flow(style.gap));
    auto* content = new StyledBox();
    auto* cl = content->vbox(8);
    cl->addWidget(body("Cards group related controls and readouts."));
    cl->addWidget(new FieldRow("Presenter", QString("Shown to attendees"), std::nullopt, new BigField("Name", "Ada")));
    auto* card = new StyledCard("Session", QString("person.2"), QString("Room and presenter"), content,
                                new PillButton("Edit", PillButton::Kind::ghost));
    setPaneNumber(card, 3);
    add(b, fixedWidth(card, 520));
    auto* c2 = makeCard("Captions", "captions.bubble", QString("A long subtitle that wraps in native and editorial but is cut to one line elsewhere"),
                        body("Live captions in every room language."));
    add(b, fixedWidth(c2, 420));
    auto* s1 = new SurfaceBackground(false);
    // The surface is given no content to take a size from, so its size is set outright.
    s1->setFixedSize(200, 90);
    add(b, s1);
    auto* s2 = new SurfaceBackground(true);
    s2->setFixedSize(200, 90);
    add(b, s2);
    auto* well = new WellFrame(body("Well content"), QMargins(10, 6, 10, 6));
    well->setFixedWidth(200);
    add(b, well);
    auto* rules = new StyledBox();
    auto* rl = rules->hbox(10);
    rl->addWidget(new SectionLabel("Audio"));
    rl->addWidget(new Hairline(true));
    rl->addWidget(new SectionLabel("Custom colour", style.accent));
    rules->setFixedHeight(24);
    add(b, rules);
  }
  {
    StyledBox* b = section(page, "Page scaffold", flow(style.gap));
    auto* pageBody = new StyledBox();
    pageBody->vbox(8)->addWidget(makeCard("Talk", "mic.fill", std::nullopt, body("The page's own content, in cards.")));
    auto* scaffold = new PageScaffold("Prepare", "Talk and languages", QString("Title, languages and the plan of the talk."),
                                      false, 560, new PillButton("Import", PillButton::Kind::secondary), pageBody);
    // With both sides fixed, the scaffold appears as a small page within the section instead of
    // growing with its content.
    scaffold->setFixedSize(760, 300);
    add(b, scaffold);
  }
  {
    StyledBox* b = section(page, "Status, rows and stats", flow(style.gap));
    auto* statuses = new StyledBox();
    auto* sl = statuses->vbox(6);
    sl->addWidget(new StatusLine("Relay connected", StatusLine::Tone::ok));
    sl->addWidget(new StatusLine("Microphone level is low", StatusLine::Tone::warn));
    sl->addWidget(new StatusLine("Tunnel failed to start", StatusLine::Tone::bad));
    sl->addWidget(new StatusLine("Extended languages start when needed", StatusLine::Tone::info, QString("moon.zzz")));
    sl->addWidget(new StatusLine("A long status message wraps onto further lines instead of being cut at the edge of its column.",
                                 StatusLine::Tone::info));
    // The narrow column is what makes the long message above run onto further lines.
    add(b, fixedWidth(statuses, 320));
    auto* rows = new StyledBox();
    auto* rowl = rows->vbox(4);
    rowl->addWidget(new FieldRow("Relay", std::nullopt, std::nullopt, new BigField("wss://", "wss://relay.local")));
    rowl->addWidget(new FieldRow("Moderation", QString("Questions wait for approval"), std::nullopt, new Chip("On", std::nullopt, std::nullopt, true)));
    add(b, fixedWidth(rows, 460));
    auto* stats = new StyledBox();
    auto* stl = stats->hbox(16);
    stl->addWidget(new StatBlock("128", "Attendees"));
    stl->addWidget(new StatBlock("07", "Questions", QColor(249, 96, 108)));
    stl->addWidget(new StatBlock("12:04", "Elapsed"));
    add(b, fixedWidth(stats, 340));
  }
  {
    StyledBox* b = section(page, "Indicators and tags", flow());
    add(b, new TallyLight(true, true, false));
    add(b, new TallyLight(true, false, false));
    add(b, new TallyLight(false, true, false));
    add(b, new TallyLight(true, true, true));
    // The same level is shown with the flag on and off, with a full level between them for
    // comparison.
    add(b, new LevelMeter(0.3f, true, 120));
    add(b, new LevelMeter(1.0f, true, 120));
    add(b, new LevelMeter(0.3f, false, 120));
    add(b, new KeyHint("⌃⌥⌘M"));
    add(b, new LangCode("en", true));
    add(b, new LangCode("pt-PT", false));
    add(b, new StyleTag("Managed", QColor(69, 194, 249)));
    // The tag takes a finished colour, so the token is resolved here for this scheme and does not
    // follow a later change of scheme.
    add(b, new StyleTag("Draft", qcolor(style.inkTertiary, scheme)));
    add(b, new SignalTally("On air", true, true, false));
    add(b, new SignalTally("Standby", false, true, true));
  }
  {
    StyledBox* b = section(page, "Languages", flow(8));
    // The callbacks are empty, so using a token on this page changes no model.
    add(b, new LangToken("de", false, [] {}));
    add(b, new LangToken("ja", true, [] {}));
    // Static because the widgets are given the addresses of these models and the page outlives
    // this call. The fields below are set again on each build, so a page starts from the same
    // values; pages alive at the same time share the two models.
    static MemoryLanguageModel starting, failed;
    for (MemoryLanguageModel* m : {&starting, &failed}) {
      m->targets = {"de", "ja"};
      m->extended = {"ja"};
      m->translation = {"de", "es", "fr", "ja"};
    }
    // The two models differ only in status, which gives the rows below one case of starting and
    // one of failure.
    starting.status = {ExtendedStatus::Kind::starting, "loading model"};
    failed.status = {ExtendedStatus::Kind::failed, "helper exited"};
    add(b, new AddLanguageButton(&starting));
    auto* status = new StyledBox();
    auto* stl = status->vbox(6);
    stl->addWidget(new ExtendedStatusRow(&starting));
    stl->addWidget(new ExtendedStatusRow(&failed));
    add(b, fixedWidth(status, 460));
  }
  {
    StyledBox* b = section(page, "Lists", flow());
    auto* list = new StyledBox();
    auto* ll = list->vbox(0);
    ll->addWidget(new ListRowFrame(false, false, body("First question from the room")));
    ll->addWidget(new ListRowFrame(true, false, body("Selected question")));
    ll->addWidget(new ListRowFrame(false, true, body("Last row: no divider")));
    add(b, fixedWidth(list, 420));
    add(b, fixedWidth(new EmptyNote("tray", "No questions yet. They appear here as attendees ask them."), 320));
  }
  {
    StyledBox* b = section(page, "Aurora kit", flow(18));
    for (int level : {1, 2, 3}) {
      // Level 2 alone is given a tint; 1 and 3 pass none.
      auto* panel = new AuroraPanelView(level, 16, level == 2 ? std::optional<QColor>(QColor(164, 139, 255)) : std::nullopt);
      panel->setFixedSize(150, 80);
      add(b, panel);
    }
    auto* atm = new AuroraAtmosphere({toQColor(AppStyle::auroraAqua), toQColor(AppStyle::auroraCoral)}, 1.0);
    atm->setFixedSize(220, 80);
    add(b, atm);
    auto* line = new HorizonLine(toQColor(AppStyle::auroraCoral));
    line->setFixedWidth(200);
    add(b, line);
    add(b, new AuroraTally("On air", true, true, false));
    add(b, new AuroraTally("Reconnecting", true, false, true));
    add(b, new AuroraTally("Standby", false, false, false));
    add(b, new AuroraMeter(0.5, true, 58));
    add(b, new AuroraLangTag("pt-BR"));
    add(b, new AuroraLangDots({"en", "es", "de", "ja", "fr", "ko", "zh", "it"}, 12));
    auto* chip = new AuroraChip();
    auto* chipText = new TextBlock("12:04");
    // Font and colour are set as functions of the style environment. These two ignore it and
    // return the chip's own values, so the text matches the chip and not the page's style.
    chipText->setFont([](const StyleEnv&) { return AuroraChip::contentFont(); });
    chipText->setColor([](const StyleEnv&) { return AuroraChip::contentColor(); });
    chip->addContent(chipText);
    add(b, chip);
  }
  {
    StyledBox* b = section(page, "Notices and model", flow(style.gap));
    // The hint gets an empty function, so there is no action behind it on this page.
    auto* hint = new MenuBarHint(std::function<void()>());
    hint->setIconHidden(true);
    add(b, fixedWidth(hint, 560));
    // A model just for this sample. defaultIsBroken() is true throughout, which brings the
    // picker's display of a default that does not work onto the page.
    struct SampleModels : ModelPickerModel {
      std::string model;
      std::vector<ModelChoice> options() const override {
        return {{"", "CLI default", std::nullopt}, {"sonnet", "Sonnet", std::string("balanced, recommended")}};
      }
      bool defaultIsBroken() const override { return true; }
      std::string llmModel() const override { return model; }
      void setLlmModel(std::string id) override { model = std::move(id); }
    };
    // Static for the same reason as the language models, but not reset: a choice stored through
    // setLlmModel() is still there for the next page built.
    static SampleModels models;
    add(b, fixedWidth(new ModelPicker(&models), 420));
  }
  // Takes up spare height at the bottom, so the sections are not spread apart when the page is
  // taller than they need.
  page->addStretch(1);
  return root;
}

QImage renderWidget(QWidget* root, int width) {
  // Qt polishes a widget when it is first shown, which does not happen here, so it is asked for.
  // The style notice goes out before any measuring, as fonts and margins, and with them the sizes,
  // depend on the style.
  root->ensurePolished();
  notifyStyleChanged(root);
  root->setFixedWidth(width);
  if (root->layout()) root->layout()->activate();
  int h = root->hasHeightForWidth() ? root->heightForWidth(width) : root->sizeHint().height();
  // When the layout's height depends on its width, its own answer replaces the one above; it
  // includes the page margins. The hint then serves as a floor: 2400 from the layout against a
  // hint of 2100 gives 2400, while 2000 would be raised to 2100.
  if (root->layout() && root->layout()->hasHeightForWidth()) h = root->layout()->totalHeightForWidth(width);
  root->resize(width, std::max(h, root->sizeHint().height()));
  // The first activation settled sizes for measuring; this one places the children in the final
  // size. The nested layouts are then activated one by one, since no event loop runs here to do it
  // for them. Without this, inner widgets could be painted at stale positions.
  if (root->layout()) root->layout()->activate();
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->layout()) w->layout()->activate();
  }
  // The image has one pixel for each widget unit, whatever the screen's ratio. It is cleared first
  // because a new QImage holds undefined pixels.
  QImage img(root->size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background that render() paints by default, so places
  // no widget paints stay transparent.
  root->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

QImage renderGallery(const AppStyle& style, ColorScheme scheme, int width) {
  // Clock and animations are stopped before the page is built, so that widgets do not start out
  // moving or read the real time.
  setTallyClock([] { return 0LL; });
  const bool animations = animationsEnabled();
  setAnimationsEnabled(false);
  QWidget* root = buildGallery(style, scheme, width);
  QImage img = renderWidget(root, width);
  // The page is deleted while both are still held. Afterwards animations return to their earlier
  // setting, but the clock is set to null whatever it was before, so a caller with its own tally
  // clock must set it again.
  delete root;
  setTallyClock(nullptr);
  setAnimationsEnabled(animations);
  return img;
}

// Returns the paths of the pictures that were really saved. A failed save is left out and the loop
// goes on, so a folder that cannot be written to gives an empty list.
std::vector<QString> writeGallery(const QString& folder) {
  QDir().mkpath(folder);
  std::vector<QString> out;
  for (AppStyleID id : allStyleIDs) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      // One arg() call fills all three places together, so a percent sign and digit in the
      // folder's name are not taken for a place marker. The names are the same on each run, and a
      // later run replaces the earlier pictures.
      QString path = QString("%1/gallery-%2-%3.png").arg(folder, qs(rawValue(id)), scheme == ColorScheme::dark ? "dark" : "light");
      if (renderGallery(AppStyle::forID(id), scheme).save(path)) out.push_back(path);
    }
  }
  return out;
}

}  // namespace qv::style
