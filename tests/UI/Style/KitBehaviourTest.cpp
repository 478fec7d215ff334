#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <QApplication>
#include <QMouseEvent>

#include <QAccessible>
#include <algorithm>
#include <memory>
#include <vector>

#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Gallery.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LangHooks.h"
#include "UI/Settings/AppearancePane.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/Page.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Style/MenuBarHint.h"
#include "UI/Style/ModelPicker.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Surfaces.h"
#include "support/Contrast.h"

using namespace qv::style;

namespace {

template <class T>
int countOfKitBehaviourTest(QWidget* w) {
  int n = 0;
  for (QWidget* c : w->findChildren<QWidget*>()) n += dynamic_cast<T*>(c) ? 1 : 0;
  return n;
}

QImage draw(const AppStyle& s, QWidget* w, QSize size, ColorScheme scheme = ColorScheme::light) {
  setAppStyle(w, s);
  setColorScheme(w, scheme);
  w->setFixedSize(size);
  return renderWidget(w, size.width());
}

MemoryLanguageModel sampleLanguages() {
  MemoryLanguageModel m;
  m.locale = "en-US";
  m.targets = {"de"};
  m.translation = {"de", "en", "es", "fr", "ja", "pt", "pt-PT", "sw"};
  m.apple = {"de", "en", "es", "fr", "ja", "pt", "pt-PT", "sw"};
  m.extended = {"sw", "ja"};
  return m;
}

}  // namespace

TEST(Fonts, PackagedFamiliesOfTheFourDesigns) {
  struct Row {
    FontDesign design;
    const char* family;
  };
  for (const Row& r : std::vector<Row>{{FontDesign::standard, "Noto Sans"},
                                       {FontDesign::rounded, "Quicksand"},
                                       {FontDesign::monospaced, "DejaVu Sans Mono"},
                                       {FontDesign::serif, "Noto Serif"}}) {
    SCOPED_TRACE(r.family);
    FontSpec spec = FontSpec::system(13);
    spec.design = r.design;
    EXPECT_EQ(QFontInfo(toQFont(spec)).family(), r.family);
  }
  // Points are drawn one to one: a 20-point font is about 20 logical pixels tall.
  QFontMetricsF fm(toQFont(FontSpec::system(20)));
  EXPECT_NEAR(fm.ascent() + fm.descent(), 20 * 1.36, 3);
}

TEST(TabularDigits, EveryDigitTakesTheSameCell) {
  QFont f = toQFont(AppStyle::native().numeral(26, FontWeight::bold));
  TextRun ones{"111", f, true}, eights{"888", f, true};
  EXPECT_DOUBLE_EQ(ones.width(), eights.width());
  TextRun plainOnes{"111", f, false}, plainEights{"888", f, false};
  EXPECT_LE(plainOnes.width(), plainEights.width());
}

TEST(Surfaces, PerStyleDrawing) {
  // Signal: square corners whatever radiusCard is, with a 2-point ink bar on top (3 emphasised).
  SurfaceBackground sig;
  QImage a = draw(AppStyle::signal(), &sig, {100, 50});
  EXPECT_EQ(QColor(a.pixel(0, 0)), QColor(11, 11, 12));
  EXPECT_EQ(QColor(a.pixel(50, 1)), QColor(11, 11, 12));
  EXPECT_NE(QColor(a.pixel(50, 2)), QColor(11, 11, 12));
  // Native: emphasis changes nothing.
  SurfaceBackground n1(false), n2(true);
  EXPECT_EQ(draw(AppStyle::native(), &n1, {100, 50}), draw(AppStyle::native(), &n2, {100, 50}));
  // Editorial emphasised: a 3-point live bar across the full width, over the rounded corners.
  SurfaceBackground ed(true);
  QImage e = draw(AppStyle::editorial(), &ed, {100, 50});
  EXPECT_EQ(QColor(e.pixel(0, 0)), QColor(0xD9, 0x3A, 0x45));
  EXPECT_EQ(QColor(e.pixel(99, 2)), QColor(0xD9, 0x3A, 0x45));
  // A signal well has no background, only the ink rule at the bottom.
  WellFrame well(new QWidget());
  QImage w = draw(AppStyle::signal(), &well, {100, 30});
  EXPECT_EQ(qAlpha(w.pixel(50, 10)), 0);
  EXPECT_EQ(QColor(w.pixel(50, 29)), QColor(11, 11, 12));
  // Studio (like aurora): the sunken fill behind, a hairline stroke inside the edge.
  WellFrame s1(new QWidget());
  QImage st = draw(AppStyle::studio(), &s1, {100, 30});
  EXPECT_EQ(QColor(st.pixel(50, 15)), QColor(0x0B, 0x0E, 0x12));
  EXPECT_EQ(QColor(st.pixel(50, 0)), QColor(0x23, 0x2A, 0x33));
}

TEST(Surfaces, LabelsRulesAndPanelPalette) {
  StyledBox root;
  setAppStyle(&root, AppStyle::editorial());
  auto* label = new SectionLabel("Audio");
  auto* custom = new SectionLabel("Audio", AppStyle::editorial().accent);
  root.vbox()->addWidget(label);
  root.layout()->addWidget(custom);
  EXPECT_EQ(label->shownText(), "AUDIO");
  // In the live red drawn for text on the page, which reads at 4.5:1 where the red itself does not.
  EXPECT_EQ(label->currentColor(), qcolor(*AppStyle::editorial().liveTextOverride, ColorScheme::light));
  EXPECT_EQ(custom->currentColor(), qcolor(AppStyle::editorial().accent, ColorScheme::light));
  setAppStyle(&root, AppStyle::native());
  EXPECT_EQ(label->shownText(), "Audio");

  StyledBox row;
  auto* l = row.hbox();
  auto* rule = new Hairline(true);
  auto* tall = new QWidget();
  tall->setFixedHeight(40);
  l->addWidget(rule);
  l->addWidget(tall);
  renderWidget(&row, 100);
  EXPECT_EQ(rule->width(), 1);
  EXPECT_EQ(rule->height(), 40);

  EXPECT_EQ(PanelPalette{AppStyle::aurora()}.design(), FontDesign::standard);
  EXPECT_EQ(PanelPalette{AppStyle::studio()}.design(), FontDesign::rounded);
}

TEST(AuroraMarks, DotsTallyAndOutline) {
  AuroraLangDots eight({"en", "es", "de", "ja", "fr", "ko", "zh", "it"}, 12);
  EXPECT_EQ(eight.dotCount(), 6);
  EXPECT_EQ(eight.accessibleName().split(", ").size(), 8);
  EXPECT_DOUBLE_EQ(eight.spacing(), -4);
  AuroraLangDots none({}, 12);
  EXPECT_EQ(none.sizeHint(), QSize(0, 0));
  EXPECT_EQ(none.accessibleName(), "");

  AuroraTally idle("Standby", false, true, false);
  EXPECT_EQ(idle.dotColor(), toQColor(Rgba::hex(0xC8D4F5, 0.5)));
  AuroraTally reconnecting("Reconnecting", true, false, true);
  EXPECT_EQ(reconnecting.dotColor(), toQColor(AppStyle::auroraAmber));
  EXPECT_EQ(reconnecting.sizeHint().height(), 24);
  EXPECT_EQ(reconnecting.accessibleName(), "Reconnecting");

  EXPECT_EQ(outlineOffset(2, 2).toPoint(), QPoint(0, 2));  // straight down
  EXPECT_EQ(outlineOffset(0, 2), QPointF(2, 0));
  EXPECT_EQ(outlineOffset(3, 0), QPointF(0, 0));
}

// Where a box asks for outlined ink (a floating panel's clear look), a kit text or symbol inside
// keeps its own ink and gains a solid outline around it: dark under light ink, light under dark
// ink. Once the box stops asking, it draws exactly as it did before.
TEST(OutlinedInk, AKitTextOrSymbolIsOutlinedOnlyWhereItsBoxAsks) {
  struct Row {
    const char* name;
    ColorScheme scheme;
    bool symbol;
  };
  for (const Row& row : std::vector<Row>{{"light text, dark scheme", ColorScheme::dark, false},
                                         {"dark text, light scheme", ColorScheme::light, false},
                                         {"light symbol, dark scheme", ColorScheme::dark, true}}) {
    SCOPED_TRACE(row.name);
    const QColor ink = row.scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(20, 20, 20);
    const QColor outline = row.scheme == ColorScheme::dark ? QColor(Qt::black) : QColor(Qt::white);
    StyledBox box;
    setColorScheme(&box, row.scheme);
    box.resize(200, 40);
    QWidget* mark = nullptr;
    if (row.symbol) {
      mark = new SymbolView("timer", [](const StyleEnv&) { return FontSpec::system(18, FontWeight::bold); },
                            [ink](const StyleEnv&) { return ink; }, &box);
    } else {
      auto* text = new TextBlock("Single choice", &box);
      text->setFont([](const StyleEnv&) { return FontSpec::system(16, FontWeight::bold); });
      text->setColor([ink](const StyleEnv&) { return ink; });
      mark = text;
    }
    mark->setGeometry(10, 5, 180, 30);
    auto picture = [&box] {
      QImage image(box.size(), QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      box.render(&image, QPoint(), {}, QWidget::DrawChildren);
      return image;
    };
    const QImage plain = picture();
    setOutlinedInk(&box, true);
    const QImage outlined = picture();
    // Every solid ink pixel keeps its colour, and just outside every edge of the ink lies the outline.
    int inkPixels = 0, inkKept = 0, edges = 0, edgesOutlined = 0;
    for (int y = 1; y + 1 < plain.height(); ++y)
      for (int x = 1; x + 1 < plain.width(); ++x) {
        if (plain.pixelColor(x, y).alpha() != 255) continue;
        ++inkPixels;
        inkKept += outlined.pixelColor(x, y).rgb() == plain.pixelColor(x, y).rgb();
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          // Outside the ink: at most its faint antialiased rim.
          if (plain.pixelColor(x + d.x(), y + d.y()).alpha() >= 64) continue;
          const QColor out = outlined.pixelColor(x + d.x(), y + d.y());
          ++edges;
          edgesOutlined += out.alpha() >= 200 && std::abs(qGray(out.rgb()) - qGray(outline.rgb())) < 80;
        }
      }
    ASSERT_GT(inkPixels, 20);
    EXPECT_EQ(inkKept, inkPixels);
    ASSERT_GT(edges, 10);
    EXPECT_EQ(edgesOutlined, edges);
    setOutlinedInk(&box, false);
    EXPECT_EQ(picture(), plain);
  }
}

TEST(StyledFieldWrapper, WellInAuroraAndSignalSystemFieldElsewhere) {
  for (AppStyleID id : allStyleIDs) {
    SCOPED_TRACE(std::string(rawValue(id)));
    StyledBox root;
    setAppStyle(&root, AppStyle::forID(id));
    auto* field = new StyledField(new QLineEdit());
    root.vbox()->addWidget(field);
    notifyStyleChanged(&root);
    const bool well = id == AppStyleID::aurora || id == AppStyleID::signal;
    EXPECT_EQ(field->drawsWell(), well);
    EXPECT_EQ(field->field()->hasFrame(), !well);
    QMargins m = field->layout()->contentsMargins();
    EXPECT_EQ(m, id == AppStyleID::aurora ? QMargins(10, 6, 10, 6) : id == AppStyleID::signal ? QMargins(2, 5, 2, 5) : QMargins());
  }
}

namespace {

// A model of the shape the settings boxes bind to, counting every write it is given.
class FlagModel : public QObject {
  Q_OBJECT
 public:
  struct Settings {
    bool shown = false;
    bool other = false;
    int level = 0;
    bool operator==(const Settings&) const = default;
  };
  const Settings& settings() const { return settings_; }
  void setSettings(Settings next) {
    ++writes;
    if (next == settings_) return;
    settings_ = next;
    emit settingsChanged();
  }
  int writes = 0;

 signals:
  void settingsChanged();

 private:
  Settings settings_;
};

}  // namespace

TEST(SettingsFlagBox, WritesItsFlagOnToggleAndShowsModelChangesWithoutWritingBack) {
  FlagModel model;
  model.setSettings({true, false, 7});
  model.writes = 0;
  QCheckBox box("Flag");
  bindSettingsFlag(&box, model, &FlagModel::Settings::shown);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(model.writes, 0);

  // A toggle writes the copy with only its flag changed.
  box.setChecked(false);
  EXPECT_EQ(model.settings(), (FlagModel::Settings{false, false, 7}));
  EXPECT_EQ(model.writes, 1);

  // Changes made elsewhere are shown and never written back.
  struct Case {
    FlagModel::Settings next;
    bool checked;
  };
  for (const Case& c : std::vector<Case>{{{true, false, 7}, true}, {{true, true, 8}, true}, {{false, true, 8}, false}}) {
    SCOPED_TRACE(c.checked);
    const int before = model.writes;
    model.setSettings(c.next);
    EXPECT_EQ(box.isChecked(), c.checked);
    EXPECT_EQ(model.writes, before + 1);
    EXPECT_EQ(model.settings(), c.next);
  }
}

TEST(SettingsFlagBox, ATogglePastTheModelsLifeWritesNothing) {
  auto model = std::make_unique<FlagModel>();
  QCheckBox box("Flag");
  bindSettingsFlag(&box, *model, &FlagModel::Settings::shown);
  model.reset();
  box.setChecked(true);  // the sanitizers catch a write into the freed model
  EXPECT_TRUE(box.isChecked());
}

TEST(LanguageCandidates, ExclusionSearchAndSections) {
  MemoryLanguageModel m = sampleLanguages();
  LanguageCandidates all = languageCandidates(m, "");
  // The presenter's own language and the chosen targets are never offered.
  EXPECT_EQ(all.apple, (std::vector<std::string>{"es", "fr", "pt", "pt-PT"}));
  // Membership in the extended set decides the section, even when Apple serves it too.
  EXPECT_EQ(all.extended, (std::vector<std::string>{"ja", "sw"}));
  LanguageCandidates pt = languageCandidates(m, "  pt\t");
  EXPECT_EQ(pt.apple, (std::vector<std::string>{"pt", "pt-PT"}));
  EXPECT_TRUE(languageCandidates(m, "zzz").apple.empty());
  // The presenter's own language is not counted, as the talk page's "N of M available" does not.
  EXPECT_EQ(languageFooter(m), "5 on-device languages + 2 extended via NLLB, all on-device.");
  EXPECT_EQ(languageCounts(m).total(), 7u);

  addTargetLanguage(m, "es");
  EXPECT_EQ(m.targets, (std::vector<std::string>{"de", "es"}));
  EXPECT_EQ(languageCandidates(m, "").apple, (std::vector<std::string>{"fr", "pt", "pt-PT"}));
}

TEST(LanguageCandidates, OnlyLanguagesReachedBothWaysAreOnThisComputer) {
  MemoryLanguageModel m = sampleLanguages();
  m.reaches["fr"] = {LanguageReach::Kind::needsPacks, {"apertium-fra-eng"}, {}, false};
  m.reaches["pt-PT"] = {LanguageReach::Kind::unavailable, {}, {}, false};
  LanguageCandidates all = languageCandidates(m, "");
  EXPECT_EQ(all.apple, (std::vector<std::string>{"es", "pt"}));
  ASSERT_EQ(all.packs.size(), 1u);
  EXPECT_EQ(all.packs[0].first, "fr");
  EXPECT_EQ(all.packs[0].second, (std::vector<std::string>{"apertium-fra-eng"}));
  // Unreachable languages are not offered; a search for one says why.
  EXPECT_TRUE(all.unavailable.empty());
  EXPECT_EQ(languageCandidates(m, "pt").unavailable, (std::vector<std::string>{"pt-PT"}));
  EXPECT_EQ(languageFooter(m), "3 on-device languages + 2 extended via NLLB, all on-device.");

  LanguagePopover pop(&m);
  pop.setQuery("pt");
  EXPECT_EQ(pop.rowCodes(), QStringList{"pt"});  // the unavailable row cannot be added
  QStringList texts;
  for (auto* t : pop.findChildren<TextBlock*>()) texts << t->text();
  EXPECT_TRUE(texts.contains("Unavailable on this computer")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.filter("No translation between").size() == 1) << texts.join("|").toStdString();
  pop.setQuery("fr");
  EXPECT_EQ(pop.rowCodes(), QStringList{"fr"});
  texts.clear();
  for (auto* t : pop.findChildren<TextBlock*>()) texts << t->text();
  EXPECT_TRUE(texts.contains("Install apertium-fra-eng")) << texts.join("|").toStdString();
}

// Without the local helper its languages are listed, saying so, and can still be added (the
// token then says phones read them untranslated); the counts (the footer, the talk page's
// "N of M") leave them out, and N counts only what M does.
TEST(LanguageCandidates, HelperLanguagesNeedTheHelperWhereItIsMissing) {
  MemoryLanguageModel m = sampleLanguages();
  const std::string why = "translator/ folder not found next to the app";
  for (const char* code : {"ja", "sw"}) m.reaches[code] = {LanguageReach::Kind::needsHelper, {}, why, true};
  m.reaches["fr"] = {LanguageReach::Kind::provider, {}, "DeepL", false};
  m.targets = {"de", "ja", "ja", "xx"};  // one helper language, twice, and a code no list has
  LanguageCandidates all = languageCandidates(m, "");
  EXPECT_TRUE(all.extended.empty());
  EXPECT_EQ(all.needsHelper, (std::vector<std::string>{"sw"}));
  EXPECT_EQ(all.helperNote, why);
  EXPECT_EQ(all.provider, (std::vector<std::string>{"fr"}));
  EXPECT_EQ(all.providerName, "DeepL");
  const LanguageCounts counts = languageCounts(m);
  EXPECT_EQ(counts.onComputer, 4u);  // de, es, pt, pt-PT
  EXPECT_EQ(counts.extended, 0u);
  EXPECT_EQ(counts.provider, 1u);
  EXPECT_EQ(counts.chosen, 1u);  // de; ja cannot be read without the helper
  EXPECT_LE(counts.chosen, counts.total());
  EXPECT_EQ(languageFooter(m),
            "4 on-device languages + 0 extended via NLLB on-device, 1 through your organisation's provider.");

  // The popover at its own width: the sections say what they hold, every header whole.
  StyledBox root;
  setAppStyle(&root, AppStyle::forID(AppStyleID::native));
  auto* pop = new LanguagePopover(&m);
  root.vbox()->addWidget(pop);
  root.show();
  pop->refresh();
  QApplication::processEvents();
  EXPECT_EQ(pop->rowCodes().filter("sw").size(), 1);
  EXPECT_TRUE(pop->rowCodes().contains("fr"));
  QStringList texts;
  for (auto* t : pop->findChildren<TextBlock*>()) {
    texts << t->text();
    // Headers, and the reason under a row that needs the helper, read whole: wrapped, not cut.
    if (t->text().startsWith("Extended") || t->text().startsWith("Through") || t->text().startsWith("Needs the NLLB")) {
      const bool whole = t->sizeHint().width() <= t->width() ||
                         (t->hasHeightForWidth() && t->height() >= t->heightForWidth(t->width()));
      EXPECT_TRUE(whole) << t->text().toStdString() << " " << t->width() << "x" << t->height();
    }
  }
  EXPECT_TRUE(texts.contains("Extended \u00B7 needs the NLLB helper, not installed")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains(QString::fromStdString("Needs the NLLB translation helper: " + why)));
  EXPECT_TRUE(texts.contains("Through DeepL \u00B7 your organisation's provider"));
  EXPECT_FALSE(texts.join("|").contains("600 MB"));

  // A helper language taken off the list (a first launch's default) is offered again, and a
  // click on its row brings it back.
  m.targets = {"de"};
  pop->refresh();
  QApplication::processEvents();
  StyledButton* japanese = nullptr;
  for (auto* b : pop->findChildren<StyledButton*>())
    if (b->isVisible() && b->accessibleName().startsWith(qv::qs(langHooks().name("ja")) + ", ")) japanese = b;
  ASSERT_NE(japanese, nullptr);
  EXPECT_TRUE(japanese->isEnabled());
  emit japanese->clicked();
  EXPECT_EQ(m.targets, (std::vector<std::string>{"de", "ja"}));
}

TEST(LanguagePopover, NothingLeftAndAddClearsTheQuery) {
  MemoryLanguageModel m = sampleLanguages();
  LanguagePopover pop(&m);
  pop.setQuery("fr");
  EXPECT_EQ(pop.rowCodes(), QStringList{"fr"});
  // The sections name the engines that run here.
  QStringList headers;
  for (auto* w : pop.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<TextBlock*>(w)) headers << t->text();
  EXPECT_TRUE(headers.contains(QString::fromUtf8("Apertium \u00B7 on this computer"))) << headers.join("|").toStdString();
  EXPECT_FALSE(headers.join("|").contains("Apple"));
  pop.addCode("fr");
  EXPECT_EQ(pop.query(), "");
  EXPECT_EQ(m.targets.back(), "fr");
  EXPECT_FALSE(pop.rowCodes().contains("fr"));
  pop.setQuery("nothing like this");
  EXPECT_TRUE(pop.showsNothingLeft());
  m.targets = m.translation;
  pop.setQuery("");
  EXPECT_TRUE(pop.showsNothingLeft());
}

TEST(AddLanguageButton, ThePopoverFitsItsFooterStaysOnScreenAndTakesTyping) {
  MemoryLanguageModel m = sampleLanguages();
  // Totals as large as this computer's, so the footer takes two lines.
  for (int i = 0; i < 40; ++i) m.translation.push_back("x" + std::to_string(i));
  for (int i = 0; i < 47; ++i) {
    m.translation.push_back("y" + std::to_string(i));
    m.extended.insert("y" + std::to_string(i));
  }
  const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
  // Near the top of the screen the popover opens below the button; near the bottom, above it;
  // between them wherever it fits, as laid out once shown.
  std::vector<int> heights;
  for (int y = visible.top() + 10; y < visible.bottom() - 40; y += 90) heights.push_back(y);
  heights.push_back(visible.bottom() - 40);
  for (int y : heights) {
    SCOPED_TRACE(y);
    StyledBox root;
    setAppStyle(&root, AppStyle::forID(AppStyleID::native));
    auto* button = new AddLanguageButton(&m);
    root.vbox()->addWidget(button);
    root.setGeometry(visible.right() - 120, y, 110, 30);
    root.show();
    button->open();
    QApplication::processEvents();
    LanguagePopover* pop = button->popover();
    ASSERT_NE(pop, nullptr);
    // (The offscreen platform may add a window frame of a few points.)
    EXPECT_TRUE(visible.adjusted(-4, -4, 4, 4).contains(pop->geometry()))
        << pop->geometry().x() << "," << pop->geometry().y() << " " << pop->width() << "x" << pop->height();
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_FALSE(pop->geometry().intersects(anchor));
    // The footer (two lines at this width) gets the height it needs, below the list.
    TextBlock* footer = nullptr;
    for (auto* t : pop->findChildren<TextBlock*>())
      if (t->text().endsWith("all on-device.")) footer = t;
    ASSERT_NE(footer, nullptr);
    auto* scroll = pop->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(footer->height(), footer->heightForWidth(footer->width()));
    EXPECT_GE(footer->geometry().top(), scroll->geometry().bottom());
    EXPECT_LE(footer->geometry().bottom(), pop->rect().bottom());
    EXPECT_EQ(pop->focusWidget(), pop->findChild<QLineEdit*>());
    pop->hide();
  }
}

// A page rebuilt after an add hides the button it replaces and deletes it later; the new one may
// show in between (the talk page's order): the list stays open, where it stood.
TEST(AddLanguageButton, ThePopoverStaysOpenAcrossARebuiltRow) {
  MemoryLanguageModel m = sampleLanguages();
  StyledBox root;
  setAppStyle(&root, AppStyle::forID(AppStyleID::native));
  auto* before = new AddLanguageButton(&m);
  root.vbox()->addWidget(before);
  root.show();
  before->open();
  QApplication::processEvents();
  const QPoint at = before->popover()->pos();
  retireWidget(before);
  auto* after = new AddLanguageButton(&m);
  root.layout()->addWidget(after);
  after->show();
  QApplication::processEvents();
  EXPECT_TRUE(after->isOpen());
  ASSERT_NE(after->popover(), nullptr);
  // (The offscreen platform may add a window frame of a few points.)
  EXPECT_LE((after->popover()->pos() - at).manhattanLength(), 6);
  after->popover()->hide();
}

// A row without a note under its name (a language on this computer) once reported no height
// and was laid out 0 px tall under its header; rows with a note still showed.
TEST(AddLanguageButton, EveryRowShowsAtItsHeightAndAClickAddsIt) {
  MemoryLanguageModel m;
  m.locale = "en-US";
  m.targets = {"th", "zh", "ja"};
  m.translation = {"ca", "de", "en", "es", "ja", "pt", "th", "zh"};
  m.apple = {"ca", "en", "es", "pt"};
  m.reaches["de"] = {LanguageReach::Kind::needsPacks, {"apertium-deu-eng"}, {}, false};
  for (const char* code : {"th", "zh", "ja"}) m.reaches[code] = {LanguageReach::Kind::unavailable, {}, {}, false};
  StyledBox root;
  setAppStyle(&root, AppStyle::forID(AppStyleID::native));
  auto* button = new AddLanguageButton(&m);
  root.vbox()->addWidget(button);
  root.show();
  button->open();
  LanguagePopover* pop = button->popover();
  ASSERT_NE(pop, nullptr);
  auto* scroll = pop->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  auto rowOf = [&](const std::string& code) -> StyledButton* {
    const QString name = qv::qs(langHooks().name(code));
    // The list's own rows: those of the last query are retired, not yet deleted.
    QLayout* list = scroll->widget()->layout();
    for (int i = 0; i < list->count(); ++i)
      if (auto* b = qobject_cast<StyledButton*>(list->itemAt(i)->widget()))
        if (b->accessibleName() == name || b->accessibleName().startsWith(name + ", ")) return b;
    return nullptr;
  };
  for (const QString& query : {QString(), QString("Span")}) {
    SCOPED_TRACE(query.toStdString());
    pop->findChild<QLineEdit*>()->setText(query);
    QApplication::processEvents();
    for (const QString& code : pop->rowCodes()) {
      StyledButton* row = rowOf(code.toStdString());
      ASSERT_NE(row, nullptr) << code.toStdString();
      const int needs = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
      EXPECT_GT(needs, 20) << code.toStdString();
      EXPECT_GE(row->height(), needs) << code.toStdString();
      EXPECT_TRUE(row->isVisible()) << code.toStdString();
    }
  }
  ASSERT_EQ(pop->rowCodes(), QStringList{"es"});
  StyledButton* spanish = rowOf("es");
  ASSERT_NE(spanish, nullptr);
  // Below the on-device header, inside what the list shows.
  const QRect shown(spanish->mapTo(scroll->viewport(), QPoint(0, 0)), spanish->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y() << " " << shown.height();
  const QPointF at(spanish->width() / 2.0, spanish->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, spanish->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, at, spanish->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(spanish, &press);
  QApplication::sendEvent(spanish, &release);
  QApplication::processEvents();
  EXPECT_EQ(m.targets, (std::vector<std::string>{"th", "zh", "ja", "es"}));
  EXPECT_EQ(pop->query(), "");
  pop->hide();
}

// A new user's talk: the three defaults this computer cannot translate, Spanish and Catalan
// added, and the presenter's own English among them. The count names every audience language
// once: those read translated of those available, then those not translated; English is
// neither. In the popover Return adds the row shown first, and nothing where no row can be added.
TEST(LanguagePopover, TheCountCountsEveryChosenLanguageAndReturnAddsTheFirstRow) {
  MemoryLanguageModel m;
  m.locale = "en-US";
  m.targets = {"th", "zh", "ja", "es", "ca", "en", "es"};
  m.translation = {"ca", "de", "en", "es", "ja", "pt", "th", "zh"};
  m.apple = {"ca", "en", "es", "pt"};
  m.reaches["de"] = {LanguageReach::Kind::needsPacks, {"apertium-deu-eng"}, {}, false};
  for (const char* code : {"th", "zh", "ja"}) m.reaches[code] = {LanguageReach::Kind::unavailable, {}, {}, false};
  const LanguageCounts counts = languageCounts(m);
  EXPECT_EQ(counts.chosen, 2u);
  EXPECT_EQ(counts.total(), 3u);  // ca, es, pt: not en, the presenter's own
  EXPECT_EQ(counts.unreached, 3u);
  m.targets = {"es", "ca"};
  EXPECT_EQ(languageCounts(m).chosen, 2u);
  EXPECT_EQ(languageCounts(m).unreached, 0u);
  // A language whose installed pair cannot run here is counted as the note names it: not translated.
  m.untranslated = {"es"};
  EXPECT_EQ(languageCounts(m).chosen, 1u);
  EXPECT_EQ(languageCounts(m).unreached, 1u);
  EXPECT_EQ(languageCounts(m).total(), 2u);  // ca, pt
  m.untranslated.clear();

  LanguagePopover pop(&m);
  auto* search = pop.findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  const auto typeAndReturn = [&](const QString& text) {
    search->setText(text);
    QTest::keyClick(search, Qt::Key_Return);
    QApplication::processEvents();
  };
  typeAndReturn("port");
  EXPECT_EQ(m.targets, (std::vector<std::string>{"es", "ca", "pt"}));
  EXPECT_EQ(pop.query(), "");
  // With no search the first row shown is the first addable one (German, needing its pack).
  ASSERT_FALSE(pop.rowCodes().isEmpty());
  EXPECT_EQ(pop.rowCodes().first(), "de");
  // A search that finds only what cannot be added, or nothing: Return adds nothing.
  typeAndReturn("thai");
  EXPECT_TRUE(pop.rowCodes().isEmpty());
  typeAndReturn("nothing like this");
  EXPECT_EQ(m.targets, (std::vector<std::string>{"es", "ca", "pt"}));
  typeAndReturn("");
  EXPECT_EQ(m.targets, (std::vector<std::string>{"es", "ca", "pt", "de"}));
}

TEST(ExtendedStatusRow, VisibleOnlyWhenTheRoomNeedsItAndRetryStopsFirst) {
  MemoryLanguageModel m = sampleLanguages();
  StyledBox root;
  auto* row = new ExtendedStatusRow(&m);
  root.vbox()->addWidget(row);
  EXPECT_TRUE(row->isHidden());  // de only: no extended language
  m.targets = {"de", "sw"};
  m.status = {ExtendedStatus::Kind::failed, "helper exited"};
  row->refresh();
  EXPECT_FALSE(row->isHidden());
  ASSERT_NE(row->retryButton(), nullptr);
  emit static_cast<StyledButton*>(row->retryButton())->clicked();
  EXPECT_EQ(m.calls, (std::vector<std::string>{"stop", "ensure"}));
  m.targets = {"de"};
  row->refresh();
  EXPECT_TRUE(row->isHidden());
}

TEST(LangTokenLook, SignalCodeTagAndHeights) {
  const LangHooks kept = langHooks();
  setLangHooks({[](const std::string& c) { return c == "de" ? std::string("German") : c; }, nullptr, nullptr, nullptr});
  for (AppStyleID id : {AppStyleID::signal, AppStyleID::studio, AppStyleID::native}) {
    SCOPED_TRACE(std::string(rawValue(id)));
    StyledBox root;
    setAppStyle(&root, AppStyle::forID(id));
    bool removed = false;
    auto* token = new LangToken("de", true, [&] { removed = true; });
    root.vbox()->addWidget(token);
    notifyStyleChanged(&root);
    EXPECT_EQ(token->height(), id == AppStyleID::studio ? 22 : 26);
    EXPECT_EQ(token->layout()->contentsMargins().left(), id == AppStyleID::signal ? 4 : 9);
    EXPECT_EQ(countOfKitBehaviourTest<LangCode>(token), id == AppStyleID::signal ? 1 : 0);
    EXPECT_EQ(token->removeButton()->accessibleName(), "Remove German");
    emit static_cast<StyledButton*>(token->removeButton())->clicked();
    EXPECT_TRUE(removed);
  }
  EXPECT_EQ(LangToken::tokenShape(AppStyle::studio()), Shape::rounded(4));
  EXPECT_EQ(LangToken::tokenShape(AppStyle::aurora()), Shape::capsule());
  setLangHooks(kept);
}

TEST(ModelPickerRules, SelectionFieldAndWarning) {
  const std::vector<ModelChoice> none;
  const std::vector<ModelChoice> claude = {{"", "CLI default", std::nullopt}, {"opus", "Opus", std::string("deepest")}};
  EXPECT_EQ(ModelPickerRules::selection(none, "", false), kOtherModel);
  EXPECT_TRUE(ModelPickerRules::fieldVisible(none, "", false));
  EXPECT_EQ(ModelPickerRules::selection(claude, "", false), "");
  EXPECT_FALSE(ModelPickerRules::fieldVisible(claude, "", false));
  EXPECT_EQ(ModelPickerRules::selection(claude, "retired-model", false), kOtherModel);
  EXPECT_TRUE(ModelPickerRules::fieldVisible(claude, "retired-model", false));
  EXPECT_EQ(ModelPickerRules::selection(claude, "opus", true), kOtherModel);
  EXPECT_EQ(ModelPickerRules::itemText(claude[1]), "Opus \u2014 deepest");
  EXPECT_TRUE(ModelPickerRules::warningVisible(true, ""));
  EXPECT_FALSE(ModelPickerRules::warningVisible(true, "opus"));
  EXPECT_FALSE(ModelPickerRules::warningVisible(false, ""));
}

TEST(ModelPickerView, OtherKeepsTheIdAndACatalogueChoiceWritesIt) {
  struct Model : ModelPickerModel {
    std::string id = "opus";
    int writes = 0;
    std::vector<ModelChoice> options() const override { return {{"", "CLI default", std::nullopt}, {"opus", "Opus", std::nullopt}}; }
    bool defaultIsBroken() const override { return true; }
    std::string llmModel() const override { return id; }
    void setLlmModel(std::string v) override {
      id = std::move(v);
      ++writes;
    }
  } model;
  ModelPicker picker(&model);
  EXPECT_TRUE(picker.field()->isHidden());
  EXPECT_TRUE(picker.warning()->isHidden());
  picker.choose(kOtherModel);
  EXPECT_TRUE(picker.otherMode());
  EXPECT_EQ(model.id, "opus");
  EXPECT_EQ(model.writes, 0);
  EXPECT_FALSE(picker.field()->isHidden());
  EXPECT_EQ(picker.field()->edit()->text(), "opus");
  EXPECT_EQ(picker.menu()->currentData().toString(), kOtherModel);
  picker.choose("");
  EXPECT_FALSE(picker.otherMode());
  EXPECT_EQ(model.id, "");
  EXPECT_TRUE(picker.field()->isHidden());
  EXPECT_FALSE(picker.warning()->isHidden());
}

TEST(MenuBarHint, ShownByTheFlagAndDismissedOnce) {
  int dismissals = 0;
  MenuBarHint* hintPtr = nullptr;
  MenuBarHint hint([&] {
    ++dismissals;
    hintPtr->setIconHidden(false);
  });
  hintPtr = &hint;
  EXPECT_TRUE(hint.isHidden());
  hint.dismiss();
  EXPECT_EQ(dismissals, 0);  // already dismissed: nothing changes
  hint.setIconHidden(true);
  EXPECT_FALSE(hint.isHidden());
  hint.dismiss();
  EXPECT_EQ(dismissals, 1);
  EXPECT_TRUE(hint.isHidden());
  AppStyle small = AppStyle::studio();
  small.bodySize = 9;
  EXPECT_EQ(MenuBarHint::bodySizeFor(small), 10);
  EXPECT_EQ(MenuBarHint::bodySizeFor(AppStyle::native()), 11.5);
}

// Where the desktop grants no global shortcut (Wayland), the notice names only the menu.
TEST(MenuBarHint, NamesTheShortcutsOnlyWhereTheyWork) {
  MenuBarHint hint{std::function<void()>()};
  EXPECT_TRUE(hint.bodyText().contains("Ctrl+Alt+Super+A"));
  hint.setHotKeysAvailable(false);
  EXPECT_EQ(hint.bodyText(), "Use the Presenter menu in the Quorvella window.");
  EXPECT_FALSE(hint.bodyText().contains("Ctrl+Alt"));
  hint.setHotKeysAvailable(true);
  EXPECT_EQ(hint.bodyText(), QString::fromUtf8(MenuBarHint::kBody));
}

TEST(StyleRoot, FollowsTheSharedAppearanceSettings) {
  AppearanceSettings& settings = AppearanceSettings::shared();
  settings.setPersist(false);
  const AppearanceStored before = settings.stored();
  settings.setStored({AppStyleID::native, true, ColorMode::dark});
  StyledBox window;
  auto* leaf = new StyledBox(&window);
  StyledRoot::apply(&window);
  EXPECT_EQ(styleEnv(leaf).appStyle->id, AppStyleID::native);
  EXPECT_EQ(styleEnv(leaf).scheme, ColorScheme::dark);
  settings.setStored({AppStyleID::studio, true, ColorMode::light});
  EXPECT_EQ(styleEnv(leaf).appStyle->id, AppStyleID::studio);
  EXPECT_EQ(styleEnv(leaf).scheme, ColorScheme::dark);  // studio imposes dark
  settings.setStored({AppStyleID::signal, true, std::nullopt});
  EXPECT_EQ(styleEnv(leaf).scheme, ColorScheme::light);  // follows the system: light without a portal
  EXPECT_EQ(window.palette().color(QPalette::Highlight), qcolor(AppStyle::signal().accent, ColorScheme::light));

  // Presenter-only panels follow the stored style as stored, and the panel look's scheme.
  bool glass = true;
  StyledBox panel;
  PanelSkinned* skin = PanelSkinned::apply(&panel, true, [&] { return glass; });
  EXPECT_EQ(styleEnv(&panel).panelSkin->id, AppStyleID::signal);
  EXPECT_EQ(styleEnv(&panel).scheme, ColorScheme::light);  // glass + signal: the system scheme
  glass = false;
  skin->refresh();
  EXPECT_EQ(styleEnv(&panel).scheme, ColorScheme::dark);
  glass = true;
  skin->refresh();
  EXPECT_EQ(styleEnv(&panel).scheme, ColorScheme::light);
  settings.setStored({AppStyleID::editorial, true, ColorMode::dark});
  EXPECT_EQ(styleEnv(&panel).panelSkin->id, AppStyleID::editorial);  // no retired-style mapping here
  EXPECT_EQ(styleEnv(&panel).scheme, ColorScheme::light);
  StyledBox shared;
  PanelSkinned::apply(&shared, false, [] { return false; });
  EXPECT_EQ(styleEnv(&shared).panelSkin, nullptr);
  settings.setStored(before);
}

TEST(ListRowClicks, AnywhereInTheRowIncludingPadding) {
  StyledBox root;
  setAppStyle(&root, AppStyle::editorial());
  auto* row = new ListRowFrame(false, false, new TextBlock("Row"));
  int clicks = 0;
  row->onClick = [&] { ++clicks; };
  root.vbox()->addWidget(row);
  renderWidget(&root, 300);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(290, 2), QPointF(290, 2), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(290, 2), QPointF(290, 2), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(row, &press);
  QApplication::sendEvent(row, &release);
  EXPECT_EQ(clicks, 1);
}

TEST(StatBlockFigure, RollsExceptInSignalAndGlowsOnlyInAurora) {
  for (AppStyleID id : {AppStyleID::signal, AppStyleID::native}) {
    SCOPED_TRACE(std::string(rawValue(id)));
    StyledBox root;
    setAppStyle(&root, AppStyle::forID(id));
    auto* stat = new StatBlock("1", "Questions");
    root.vbox()->addWidget(stat);
    renderWidget(&root, 300);
    stat->setValue("2");
    EXPECT_EQ(stat->figureView()->rolling(), id != AppStyleID::signal);
    EXPECT_EQ(stat->figureView()->text(), "2");
    EXPECT_EQ(countOfKitBehaviourTest<AuroraGlow>(stat), 1);
    for (QWidget* c : stat->findChildren<QWidget*>()) {
      if (auto* g = dynamic_cast<AuroraGlow*>(c)) {
        EXPECT_FALSE(g->glows());
      }
    }
  }
  StyledBox root;
  setAppStyle(&root, AppStyle::aurora());
  auto* stat = new StatBlock("1", "Questions");
  root.vbox()->addWidget(stat);
  for (QWidget* c : stat->findChildren<QWidget*>()) {
    if (auto* g = dynamic_cast<AuroraGlow*>(c)) {
      EXPECT_TRUE(g->glows());
    }
  }
}

namespace {
// A view that rebuilds its body on every restyle, and whose rebuild itself changes the
// environment of the view (as adding a body to a polished tree does).
class Rebuilder : public StyledBox {
 public:
  int depth = 0, maxDepth = 0, runs = 0;
  bool armed = false;
  QWidget* body = nullptr;

 protected:
  void restyle() override {
    ++runs;
    maxDepth = std::max(maxDepth, ++depth);
    delete body;
    body = new StyledBox(this);
    if (armed) {
      armed = false;
      setPaneNumber(this, 4);  // re-enters without the kit's guard
    }
    --depth;
  }
};
}  // namespace

TEST(Restyle, NeverReenteredButRunAgainAfterward) {
  QWidget root;
  auto* view = new Rebuilder;
  auto* box = new QVBoxLayout(&root);
  box->addWidget(view);
  const int before = view->runs;
  view->armed = true;
  setAppStyle(&root, AppStyle::signal());
  EXPECT_EQ(view->maxDepth, 1);
  // The change that arrived during the rebuild was not lost: the view rebuilt once more.
  EXPECT_GE(view->runs, before + 2);
  EXPECT_EQ(styleEnv(view).paneNumber, 4);
  EXPECT_EQ(view->findChildren<StyledBox*>(Qt::FindDirectChildrenOnly).size(), 1u);
}

namespace {
// Counts its restyles and notes the style it last read.
class Counted : public StyledBox {
 public:
  using StyledBox::StyledBox;
  int runs = 0;
  AppStyleID seen = AppStyleID::native;

 protected:
  void restyle() override {
    ++runs;
    seen = st().id;
  }
};

void turnUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
}  // namespace

// A view put into a window on screen restyles once when it shows, in the window's style; one
// hidden on its own, or in a window not shown, restyles at once.
TEST(Restyle, AViewNotShownYetRestylesWhenItShows) {
  QWidget window;
  setAppStyle(&window, AppStyle::aurora());
  auto* box = new QVBoxLayout(&window);
  window.resize(300, 200);
  window.show();
  turnUntil([&] { return window.isVisible(); });

  auto* view = new Counted;
  auto* inner = new Counted(view);
  box->addWidget(view);
  const int viewRuns = view->runs, innerRuns = inner->runs;
  notifyStyleChanged(view);
  EXPECT_EQ(view->runs, viewRuns);
  EXPECT_EQ(inner->runs, innerRuns);
  turnUntil([&] { return view->isVisible(); });
  EXPECT_EQ(view->seen, AppStyleID::aurora);
  EXPECT_EQ(inner->seen, AppStyleID::aurora);
  // Set aside, shown: each restyled once more at most for the one change.
  EXPECT_LE(inner->runs, innerRuns + 1);

  auto* hidden = new Counted;
  box->addWidget(hidden);
  hidden->hide();
  const int hiddenRuns = hidden->runs;
  setAppStyle(&window, AppStyle::signal());
  EXPECT_EQ(hidden->runs, hiddenRuns + 1);
  EXPECT_EQ(hidden->seen, AppStyleID::signal);

  QWidget offscreen;
  auto* off = new Counted(&offscreen);
  const int offRuns = off->runs;
  setAppStyle(&offscreen, AppStyle::studio());
  EXPECT_EQ(off->runs, offRuns + 1);
  EXPECT_EQ(off->seen, AppStyleID::studio);
}

// A subtree put in its place restyles only the views styled under other ancestors or before
// the environment last changed.
TEST(Restyle, APlacedSubtreeRestylesOnlyWhatWasStyledElsewhere) {
  QWidget outside;
  auto* made = new Counted(&outside);
  auto* madeInner = new Counted(made);
  notifyStyleChanged(&outside);
  EXPECT_EQ(madeInner->seen, AppStyleID::native);

  QWidget window;
  setAppStyle(&window, AppStyle::editorial());
  auto* holder = new StyledBox(&window);
  auto* styledHere = new Counted(holder);
  notifyStyleChanged(holder);
  const int here = styledHere->runs;
  made->setParent(holder);
  notifyPlaced(holder);
  EXPECT_EQ(styledHere->runs, here);
  EXPECT_EQ(made->seen, AppStyleID::editorial);
  EXPECT_EQ(madeInner->seen, AppStyleID::editorial);

  // Any change of an environment since: everything looks again.
  QWidget elsewhere;
  setPaneNumber(&elsewhere, 3);
  notifyPlaced(holder);
  EXPECT_EQ(styledHere->runs, here + 1);
}

// Drawn buttons reach assistive technology with a role, a name and their state, and can be
// pressed through it.
TEST(Accessibility, DrawnButtonsHaveRoleNameStateAndAction) {
  StyledBox root;
  auto* button = new PillButton("Go live", PillButton::Kind::primary);
  auto* picker = new PillPicker({{"a", "Wi-Fi", std::nullopt}, {"b", "Public link", std::nullopt}}, "a");
  auto* box = root.vbox();
  box->addWidget(button);
  box->addWidget(picker);
  int pressed = 0;
  QObject::connect(button, &StyledButton::clicked, [&] { ++pressed; });

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), "Go live");
  EXPECT_FALSE(a->state().checkable);
  button->setText("End session");
  EXPECT_EQ(a->text(QAccessible::Name), "End session");
  ASSERT_NE(a->actionInterface(), nullptr);
  ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(pressed, 1);
  button->setEnabled(false);
  EXPECT_TRUE(a->state().disabled);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(pressed, 1);

  // The picker's segments read as radio buttons, the chosen one checked.
  std::vector<QAccessibleInterface*> segments;
  for (auto* w : picker->findChildren<StyledButton*>()) segments.push_back(QAccessible::queryAccessibleInterface(w));
  ASSERT_EQ(segments.size(), 2u);
  std::map<QString, bool> checked;
  for (auto* seg : segments) {
    EXPECT_EQ(seg->role(), QAccessible::RadioButton);
    EXPECT_TRUE(seg->state().checkable);
    checked[seg->text(QAccessible::Name)] = seg->state().checked;
  }
  EXPECT_EQ(checked, (std::map<QString, bool>{{"Wi-Fi", true}, {"Public link", false}}));
  picker->setSelection("b");
  for (auto* seg : segments) checked[seg->text(QAccessible::Name)] = seg->state().checked;
  EXPECT_EQ(checked, (std::map<QString, bool>{{"Wi-Fi", false}, {"Public link", true}}));
}

// Long texts are painted from a kept layout: a new text of the same length, a new width or a
// new colour must show as a block made afresh shows it, never the layout painted before.
TEST(LongTextPaint, ShowsTheCurrentTextWidthAndColour) {
  const QString first = QString("alpha beta ").repeated(60), second = QString("gamma delt ").repeated(60);
  ASSERT_EQ(first.size(), second.size());
  auto block = [](const QString& text) {
    auto* t = new TextBlock(text);
    t->setMaxLines(0);
    return t;
  };
  auto drawn = [](QWidget* w, int width) { return draw(AppStyle::native(), w, QSize(width, 400)); };
  for (auto* make : {+[](const QString& s) -> QWidget* { auto* t = new TextBlock(s); t->setMaxLines(0); return t; },
                     +[](const QString& s) -> QWidget* { return new StatusLine(s, StatusLine::Tone::info); }}) {
    std::unique_ptr<QWidget> shown(make(first));
    const QImage before = drawn(shown.get(), 500);
    if (auto* t = dynamic_cast<TextBlock*>(shown.get())) t->setText(second);
    if (auto* l = dynamic_cast<StatusLine*>(shown.get())) l->setText(second);
    std::unique_ptr<QWidget> fresh(make(second));
    const QImage after = drawn(shown.get(), 500);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, drawn(fresh.get(), 500));
    std::unique_ptr<QWidget> narrow(make(second));
    EXPECT_EQ(drawn(shown.get(), 360), drawn(narrow.get(), 360));
  }
  std::unique_ptr<TextBlock> ink(block(first)), muted(block(first));
  muted->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  EXPECT_NE(drawn(ink.get(), 500), drawn(muted.get(), 500));
}

#include "KitBehaviourTest.moc"

namespace {

// Every Qt warning printed while it lives.
class WarningLog {
 public:
  WarningLog() : previous_(qInstallMessageHandler(&WarningLog::handle)) { current() = this; }
  ~WarningLog() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  std::vector<std::string> lines;

 private:
  static WarningLog*& current() {
    static WarningLog* log = nullptr;
    return log;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    WarningLog* log = current();
    if (log && type != QtDebugMsg && type != QtInfoMsg) log->lines.push_back(message.toStdString());
    else if (log && log->previous_) log->previous_(type, context, message);
  }
  QtMessageHandler previous_;
};

// Draws `root` about once a frame, as the application does, until its springs have all come to
// rest (a spring's frame timer stops when it settles; the slowest settles in under half a
// second), 600 ms at most. Drawing it over and over between frames only spent the CPU.
void drawThroughTheAnimation(QWidget* root, int width) {
  const auto running = [root] {
    const QList<QTimer*> timers = root->findChildren<QTimer*>();
    return std::any_of(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); });
  };
  // Wakes the wait below even when the only timer left running is a slow one.
  QTimer frame;
  frame.start(16);
  QElapsedTimer clock;
  clock.start();
  do {
    renderWidget(root, width);
    if (!running()) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  } while (clock.elapsed() < 600);
  renderWidget(root, width);
}

}  // namespace

// The kit's springs run past where they come to rest for a moment: a pressed button, a chosen
// chip, the picker's cross-fade between segments, rolling figures. Nothing they draw is a value
// Qt refuses (an alpha out of range is refused with a warning and drawn at full strength).
TEST(AnimatedViews, RunThroughTheirSpringsWithoutAQtWarning) {
  const bool animated = animationsEnabled();
  setAnimationsEnabled(true);
  WarningLog log;
  // The aurora button's glow fades to a brighter one while pressed.
  for (auto kind : {PillButton::Kind::primary, PillButton::Kind::hero}) {
    // The parent paints the button's shadow and glow, so the whole row is drawn.
    StyledBox root;
    auto* button = new PillButton("Go live", kind);
    root.vbox()->addWidget(button);
    draw(AppStyle::aurora(), &root, {180, 60});
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, {});
    for (QMouseEvent* e : {&press, &release}) {
      QApplication::sendEvent(button, e);
      drawThroughTheAnimation(&root, 180);
    }
  }
  const std::vector<const AppStyle*> animatedStyles = {&AppStyle::native(), &AppStyle::studio(), &AppStyle::aurora(),
                                                       &AppStyle::editorial()};
  for (const AppStyle* s : animatedStyles) {
    SCOPED_TRACE(static_cast<int>(s->id));
    // A chip selected and deselected.
    {
      StyledBox root;
      auto* chip = new Chip("Spanish");
      root.vbox()->addWidget(chip);
      draw(*s, &root, {180, 60});
      for (bool on : {true, false}) {
        chip->setSelected(on);
        drawThroughTheAnimation(&root, 180);
      }
    }
    // The picker cross-fades the segment left (down past 0) and the one chosen (up past 1).
    {
      StyledBox root;
      auto* picker = new PillPicker({{"full", "Full show", std::nullopt}, {"sel", "Selected", std::nullopt}}, "full");
      root.vbox()->addWidget(picker);
      draw(*s, &root, {260, 60});
      for (const char* id : {"sel", "full"}) {
        picker->setSelection(id);
        drawThroughTheAnimation(&root, 260);
      }
    }
    // A figure rolling to its next value.
    {
      StyledBox root;
      auto* figure = new TextBlock("12");
      root.vbox()->addWidget(figure);
      draw(*s, &root, {120, 40});
      figure->setTextRolling("13", true);
      drawThroughTheAnimation(&root, 120);
    }
  }
  setAnimationsEnabled(animated);
  EXPECT_EQ(log.lines, std::vector<std::string>{});
}

namespace {

// The pixels two drawings of a control differ in, by more than a faint tint.
int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60 ? 1 : 0;
    }
  return n;
}

}  // namespace

// The pixels where a control drawn with its focus mark reads at 3:1 or more against the same
// control drawn without it, each as it shows on the page.
int markedAtThreeToOne(const QImage& plain, const QImage& marked) {
  if (plain.size() != marked.size()) return -1;
  int n = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      n += qv::test::contrastRatio(plain.pixelColor(x, y), marked.pixelColor(x, y)) >= 3 ? 1 : 0;
  return n;
}

// Every kit control the keyboard put the focus on draws a focus mark that shows at 3:1 against
// what is around it, on its own fill and on the page, in every design and scheme, also a button
// whose child paints an opaque fill over it (a selected sidebar row); the same control given the
// focus by the program (as Qt hands it out on activation) draws none. A text field's well shows
// its focus however the focus came: what is typed lands there.
TEST(FocusMark, DrawnWhereTheKeyboardPutTheFocus) {
  for (AppStyleID id : allStyleIDs) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      SCOPED_TRACE(std::string(rawValue(id)) + (scheme == ColorScheme::dark ? " dark" : " light"));
      StyledBox root;
      setAppStyle(&root, AppStyle::forID(id));
      setColorScheme(&root, scheme);
      root.setAutoFillBackground(true);
      root.resize(420, 560);
      QPalette ground = root.palette();
      ground.setColor(QPalette::Window, qcolor(AppStyle::forID(id).canvas, scheme));
      root.setPalette(ground);
      auto* lead = new QLineEdit;
      auto* picker = new PillPicker({{"a", "Options", std::nullopt}, {"b", "Scale", std::nullopt}}, "a");
      auto* row = new StyledButton;
      row->setFixedHeight(28);
      row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      row->setMinimumWidth(160);
      auto* fill = new PaintedBox;
      fill->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
        p.fillRect(r, e.color(e.appStyle->surface));
        p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), e.color(e.appStyle->ink));
      };
      (new QHBoxLayout(row))->setContentsMargins(0, 0, 0, 0);
      row->layout()->addWidget(fill);
      struct Case {
        const char* what;
        QWidget* control;
      };
      const Case cases[] = {
          {"primary", new PillButton("Open poll", PillButton::Kind::primary)},
          {"secondary", new PillButton("Save", PillButton::Kind::secondary)},
          {"ghost", new PillButton("Later", PillButton::Kind::ghost)},
          {"danger", new PillButton("End", PillButton::Kind::danger)},
          {"chip", new Chip("Captions")},
          {"segment", picker->segment(1)},
          {"a row with an opaque fill", row},
      };
      auto* styled = new QLineEdit;
      auto* big = new BigField("Search languages", "");
      QVBoxLayout* column = root.vbox();
      column->setContentsMargins(8, 8, 8, 8);
      column->addWidget(lead);
      for (const Case& c : cases) column->addWidget(c.control == picker->segment(1) ? picker : c.control);
      auto* well = new StyledField(styled);
      column->addWidget(well);
      column->addWidget(big);
      root.show();
      QApplication::setActiveWindow(&root);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
      // As it shows on the page.
      const auto picture = [&root](QWidget* w) {
        return root.grab().toImage().copy(QRect(w->mapTo(&root, QPoint(0, 0)), w->size()));
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget::setTabOrder(lead, c.control);
        lead->setFocus();
        QApplication::processEvents();
        const QImage plain = picture(c.control);
        QTest::keyClick(lead, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), c.control);
        QApplication::processEvents();
        const QImage marked = picture(c.control);
        EXPECT_GT(markedAtThreeToOne(plain, marked), 2 * (c.control->width() + c.control->height()));
        lead->setFocus();
        c.control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.control);
        QApplication::processEvents();
        EXPECT_EQ(differingPixels(plain, picture(c.control)), 0);
      }
      struct Field {
        const char* what;
        QWidget* well;
        QLineEdit* edit;
      };
      for (const Field& f : {Field{"field", well, styled}, Field{"big field", big, big->edit()}}) {
        if (f.well == well && !well->drawsWell()) continue;  // the system's bordered field
        SCOPED_TRACE(f.what);
        lead->setFocus();
        QApplication::processEvents();
        const QImage plain = picture(f.well);
        f.edit->setFocus();
        QApplication::processEvents();
        EXPECT_GT(markedAtThreeToOne(plain, picture(f.well)), 2 * (f.well->width() + f.well->height()));
      }
    }
  }
}

// A page at 1366 x 768 with more than fits: its scroll area and a notes box (a scroll area holding
// plain text) are no stops of the Tab chain; Tab reaches every control in turn, each named, in
// view in the window and marked on the window's pixels; a control far below that assistive
// technology focuses is scrolled into view as well.
TEST(PageTabStops, EveryStopIsNamedInViewAndMarked) {
  QWidget window;
  window.setFixedSize(1366, 768);
  setAppStyle(&window, AppStyle::forID(AppStyleID::native));
  auto* content = new StyledBox;
  QVBoxLayout* col = content->vbox(14);
  std::vector<QWidget*> controls;
  const auto add = [&](QWidget* w) {
    col->addWidget(w, 0, Qt::AlignLeft);
    controls.push_back(w);
  };
  add(new PillButton("Go live", PillButton::Kind::secondary));
  auto* notes = bareScrollArea();
  auto* text = new QLabel("Thank the organisers.\nShow the join code.");
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes->setWidget(text);
  notes->setFixedHeight(120);
  col->addWidget(notes);
  for (int i = 1; i <= 8; ++i) add(new PillButton(QString("Step %1").arg(i), PillButton::Kind::ghost));
  col->addSpacing(500);
  auto* dismiss = new PillButton({}, PillButton::Kind::ghost);
  dismiss->setSymbol("xmark");
  dismiss->setAccessibleName("Dismiss alert");
  add(dismiss);
  auto* page = new PageScaffold("Live", "This run", std::nullopt, true, std::nullopt, nullptr, content);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QApplication::processEvents();
  ASSERT_GT(dismiss->mapTo(&window, QPoint(0, 0)).y(), 768) << "the fixture's last control starts out of view";

  const auto inView = [&](QWidget* w) {
    return window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
  };
  const auto picture = [&](QWidget* w) {
    return window.grab().toImage().copy(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
  };
  std::vector<QWidget*> reached;
  // The window activated hands its first control the focus; the presenter's Tab starts the chain.
  if (QWidget* first = QApplication::focusWidget()) first->clearFocus();
  QTest::keyClick(&window, Qt::Key_Tab);
  for (std::size_t n = 0; n < controls.size() + 2; ++n) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    if (!reached.empty() && focus == reached.front()) break;
    SCOPED_TRACE(focus->metaObject()->className() + (" " + focus->accessibleName().toStdString()));
    EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focus), nullptr) << "a scroll area takes a Tab stop";
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focus);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << "a stop without a name";
    EXPECT_TRUE(inView(focus)) << "focused at y " << focus->mapTo(&window, QPoint(0, 0)).y();
    EXPECT_TRUE(focusedByKeyboard(focus));
    const QImage marked = picture(focus);
    reached.push_back(focus);
    QTest::keyClick(focus, Qt::Key_Tab);
    QApplication::processEvents();
    if (inView(focus)) {
      EXPECT_GT(markedAtThreeToOne(picture(focus), marked), 2 * (focus->width() + focus->height())) << "no mark";
    }
  }
  EXPECT_EQ(reached, controls);

  // Back at the top; then a screen reader moves to the control far below.
  page->findChild<QScrollArea*>()->verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  ASSERT_FALSE(inView(dismiss));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(dismiss);
  ASSERT_TRUE(a && a->actionInterface());
  a->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), dismiss);
  EXPECT_TRUE(inView(dismiss));
  EXPECT_TRUE(focusedByKeyboard(dismiss));
}

// A screen reader that moves to a button of a window that is not active activates that window:
// the button keeps the mark and the keyboard's keys once the window's activation gives it the focus.
TEST(FocusMark, AButtonFocusedThroughAccessibilityInAnInactiveWindowKeepsItsMark) {
  QWidget front;
  front.setWindowTitle("Front");
  auto* frontField = new QLineEdit(&front);
  front.resize(200, 80);
  front.show();
  QWidget back;
  back.setWindowTitle("Back");
  auto* button = new PillButton("Open poll", PillButton::Kind::primary);
  auto* col = new QVBoxLayout(&back);
  col->addWidget(new QLineEdit);
  col->addWidget(button);
  back.resize(200, 120);
  back.show();
  front.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
  frontField->setFocus();
  ASSERT_FALSE(back.isActiveWindow());

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  ASSERT_TRUE(a && a->actionInterface());
  a->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&back));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), button);
  EXPECT_TRUE(focusedByKeyboard(button));
}

// A style card of the Appearance pane is taller than any control: its focus mark follows the
// card's own rounded ring around the miniature, corners included, and never crosses its caption
// or description; in Native, whose controls are capsules, as in every other design.
TEST(FocusMark, AStyleCardsMarkFollowsItsRingClearOfItsText) {
  for (const AppStyleID id : {AppStyleID::native, AppStyleID::signal, AppStyleID::aurora}) {
    SCOPED_TRACE(int(id));
    QWidget root;
    setAppStyle(&root, AppStyle::forID(id));
    auto* lead = new QLineEdit;
    auto* card = new qv::settings::StyleSwatch(AppStyleID::studio, false);
    auto* col = new QVBoxLayout(&root);
    col->addWidget(lead);
    col->addWidget(card);
    root.resize(260, 320);
    root.show();
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    lead->setFocus();
    QApplication::processEvents();
    const QImage plain = card->grab().toImage();
    QWidget::setTabOrder(lead, card);
    QTest::keyClick(lead, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), card);
    QApplication::processEvents();
    const QImage marked = card->grab().toImage();
    ASSERT_EQ(plain.size(), marked.size());
    const double ring = card->focusOutline().rect.bottom();
    ASSERT_LT(ring, card->height() - 20) << "the card has text below its miniature";
    const qreal dpr = marked.devicePixelRatio();
    int inRing = 0, corner = 0, belowRing = 0;
    for (int y = 0; y < marked.height(); ++y)
      for (int x = 0; x < marked.width(); ++x) {
        if (qv::test::contrastRatio(plain.pixelColor(x, y), marked.pixelColor(x, y)) < 3) continue;
        const double py = y / dpr, px = x / dpr;
        if (py > ring + 1) ++belowRing;
        else ++inRing;
        if (px < 10 && py < 10) ++corner;
      }
    EXPECT_GT(inRing, card->width()) << "no mark";
    EXPECT_GT(corner, 4) << "the mark cuts across the card's corner";
    EXPECT_EQ(belowRing, 0) << "the mark crosses the caption or the description";
  }
}
