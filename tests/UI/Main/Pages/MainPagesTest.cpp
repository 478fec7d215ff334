// Every page of the main window, as the application registers them, in the real window at its
// narrowest width, in every style and appearance: no text cut, no light body on a dark window,
// and in the native style the texts read back from the picture.

#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <optional>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Platform/Audio/MicAccess.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageWiring.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/FeatureViews.h"
#include "UI/Style/AppearanceSettings.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "support/EventLoop.h"
#include "support/AccessibleTree.h"
#include "support/Contrast.h"
#include "support/Ocr.h"
#include "support/TextFit.h"

namespace qv::test {
namespace {

using style::AppStyleID;
using style::ColorMode;

// The application's navigation, which the registered pages keep for the life of the process.
Workspace& workspace() {
  static Workspace* ws = [] {
    auto* w = new Workspace(true);
    registerFeatureViews(*w, [] { return AppCommandsHooks{}; });
    return w;
  }();
  return *ws;
}

// Every page the sidebar offers, group by group.
std::vector<Destination> everyPage() {
  std::vector<Destination> pages;
  for (SidebarGroup g : allSidebarGroups())
    for (Destination& d : itemsIn(g, Extensions::pages())) pages.push_back(std::move(d));
  return pages;
}

class MainPagesTest : public AppModelTest {
 protected:
  static void SetUpTestSuite() {
    style::setAnimationsEnabled(false);
    StageCanvas::install();
    StageWiring::setStageFactory(&StageBridge::make);
    MicAccess::setReaderForTesting([] { return MicAccess::Status::authorized; });
  }
  static void TearDownTestSuite() { MicAccess::setReaderForTesting({}); }

  void SetUp() override {
    model = makeModel();
    DesignSnapshot::setUp(*model, sample.path());
    scenes = std::make_unique<AppScenes>(*model, workspace());
    scenes->presentAtLaunch();
    win()->setAttribute(Qt::WA_DontShowOnScreen);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    scenes.reset();
    workspace().setSelection(Destination::talk);
    DesignSnapshot::finishSetUp(*model);
    model.reset();
  }
  QWidget* win() { return scenes->mainWindow(); }

  // The subject the inspector shows beside a page that has one, as the catalogue picks it.
  std::optional<InspectorItem> subjectOf(const Destination& d) {
    const Config& c = model->config();
    if (d == Destination::plan && c.talkPlan.sections.size() > 1)
      return InspectorItem::section(c.talkPlan.sections[1].id.string());
    if (d == Destination::polls && !c.polls.empty()) return InspectorItem::poll(c.polls.front().id.string());
    if (d == Destination::shows)
      if (StageController* controller = DesignSnapshot::stageController(*model); controller && controller->show())
        return InspectorItem::show(controller->show()->id.string());
    if (d == Destination::live && model->room()) return InspectorItem::question("q1");
    return std::nullopt;
  }

  // Shows the page at the window's narrowest width, tall enough for the whole page; the page.
  QWidget* show(const Destination& d) {
    workspace().setSelection(d);
    const std::optional<InspectorItem> subject = subjectOf(d);
    workspace().setInspector(subject);
    workspace().setInspectorShown(subject.has_value());
    auto* page = win()->findChild<QWidget*>(QString::fromStdString("page." + std::string(toString(d))));
    if (!page) return nullptr;
    int height = 760;
    for (int round = 0; round < 3; ++round) {
      win()->resize(1, height);
      settle();
      // The page's scrolling column gets the height its content takes at this width.
      QScrollArea* scroll = nullptr;
      for (QScrollArea* a : page->findChildren<QScrollArea*>())
        if (a->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
          scroll = a;
          break;
        }
      if (!scroll || !scroll->widget()) break;
      QWidget* content = scroll->widget();
      // A column placed by hand inside it tells its height by where its children end.
      const int natural = std::max(content->hasHeightForWidth() ? content->heightForWidth(scroll->viewport()->width())
                                                                : content->sizeHint().height(),
                                   content->childrenRect().bottom() + 1);
      const int missing = natural - scroll->viewport()->height();
      if (missing <= 0) break;
      height = std::min(height + missing, 6000);
    }
    return page;
  }
  static void settle() {
    // A picture taken while the layouts still move compares nothing.
    if (!settleLayouts())
      ADD_FAILURE() << "the layouts still asked for layout after 400 turns of the event loop: waited for two "
                       "quiet turns in a row";
  }
  QImage picture() {
    settle();
    QImage image(win()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::magenta);
    win()->render(&image);
    return image;
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<AppScenes> scenes;
  TempDir sample;
  TempDir shots;
};

void setLook(AppStyleID id, ColorMode mode) {
  auto& a = style::AppearanceSettings::shared();
  auto rec = a.stored();
  rec.style = id;
  rec.colorMode = mode;
  a.setStored(rec);
  QCoreApplication::processEvents();
}

// The texts of the standard controls a page shows (pickers, fields, steppers), letters and
// digits only, lower-cased, with the shapes OCR takes for one another made one: what OCR must
// read back from its picture.
std::string readable(const QString& text) {
  std::string out;
  for (QChar c : text) {
    if (!c.isLetterOrNumber() || c.unicode() >= 128) continue;
    char a = static_cast<char>(c.toLower().unicode());
    if (a == '5') a = 's';
    if (a == '0') a = 'o';
    if (a == '1' || a == 'i') a = 'l';
    out += a;
  }
  return out;
}

// An area cut out of a picture, in a margin of its own corner's colour: tesseract reads a line
// that touches the image's edge poorly.
QImage withMargin(QImage area) {
  constexpr int kMargin = 16;
  area.setDevicePixelRatio(1);  // drawn pixel for pixel
  QImage out(area.width() + 2 * kMargin, area.height() + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
  out.fill(area.isNull() ? QColor(Qt::white) : area.pixelColor(0, 0));
  QPainter p(&out);
  p.drawImage(kMargin, kMargin, area);
  return out;
}

struct ControlText {
  std::string text;
  QRect area;  // in the window
};

std::vector<ControlText> controlTexts(QWidget* page) {
  std::vector<ControlText> texts;
  for (QWidget* w : drawnWidgets(page)) {
    // Only what the picture shows whole: a page taller than the window scrolls the rest away.
    if (w->visibleRegion().boundingRect() != w->rect()) continue;
    QString t;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      t = combo->currentText();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
      t = spin->text();
    } else if (auto* field = qobject_cast<QLineEdit*>(w);
               field && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) && !qobject_cast<QComboBox*>(w->parentWidget())) {
      t = field->text();
    }
    // Long field texts scroll inside their field; a short one is shown whole.
    if (t.size() > 40) continue;
    const std::string r = readable(t);
    if (r.size() >= 3) texts.push_back({r, QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size())});
  }
  return texts;
}

// What the edge and cut-text checks find that is not a fault to mend here (pickers, light
// bodies and read-back have no exceptions), compared without case: the style
// ("" every one), the page ("" every one) and a piece of the listed line ("" all of the page's).
struct KnownCut {
  const char* style;
  const char* page;
  const char* what;
};
const std::vector<KnownCut> knownCuts = {
    // Cut to one line by design where there is no room: card subtitles in these three styles,
    // a prepared poll's summary, the running value of a changed field (four lines at most).
    {"signal", "", "'cardSubtitle'"},
    {"studio", "", "'cardSubtitle'"},
    {"aurora", "", "'cardSubtitle'"},
    {"", "polls", "pollSummary"},
    {"", "page.review-drafts", "QLabel ''"},
};

std::vector<std::string> unknownCuts(std::vector<std::string> found, AppStyleID id, const Destination& d) {
  std::erase_if(found, [&](const std::string& line) {
    const QString l = QString::fromStdString(line);
    return std::any_of(knownCuts.begin(), knownCuts.end(), [&](const KnownCut& k) {
      return (!*k.style || style::rawValue(id) == k.style) && (!*k.page || d.id() == k.page) &&
             l.contains(QString::fromUtf8(k.what), Qt::CaseInsensitive);
    });
  });
  return found;
}

class EveryMainPage : public MainPagesTest, public ::testing::WithParamInterface<AppStyleID> {};

TEST_P(EveryMainPage, FitsTheNarrowestWindowInEachAppearance) {
  const AppStyleID id = GetParam();
  const QString out = qEnvironmentVariable("QV_MAIN_PAGES_DIR");
  const std::vector<Destination> pages = everyPage();
  ASSERT_GE(pages.size(), Destination::builtIn().size());
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  int narrowestDetail = 0;
  for (bool live : {false, true}) {
    if (live) {
      DesignSnapshot::goLive(*model);
    } else {
      DesignSnapshot::goIdle(*model);
    }
    for (ColorMode mode : {ColorMode::light, ColorMode::dark}) {
      setLook(id, mode);
      for (const Destination& d : pages) {
        // Live, the pages the room changes.
        if (live && !(d == Destination::live || d == Destination::qna || d == Destination::polls)) continue;
        const std::string name = std::string(style::rawValue(id)) + "-" + (mode == ColorMode::dark ? "dark" : "light") +
                                 "-" + d.id() + (live ? "-live" : "");
        SCOPED_TRACE(name);
        QWidget* page = show(d);
        ASSERT_NE(page, nullptr);
        const QImage img = picture();
        // What the controls show, and where, as the picture has them (the least size below moves them).
        const std::vector<ControlText> shownTexts = controlTexts(page);
        // The picture goes to a file only for OCR or for a folder asked for: encoding a PNG of
        // every page took about a third of the suite's time. Fast compression for the same reason.
        const bool read = id == AppStyleID::native && !live;
        const QString file = (out.isEmpty() ? shots.path() : out) + "/" + QString::fromStdString(name) + ".png";
        if (!out.isEmpty()) {
          ASSERT_TRUE(img.save(file, "PNG", 80));
        }
        // No column is squeezed under its own minimum.
        for (const char* column : {"sidebar", "detailColumn", "inspector"}) {
          auto* c = win()->findChild<QWidget*>(column);
          ASSERT_NE(c, nullptr) << column;
          if (c->isVisible()) {
            EXPECT_GE(c->width(), c->minimumWidth()) << column;
          }
        }
        const int detail = win()->findChild<QWidget*>("detailColumn")->width();
        narrowestDetail = narrowestDetail ? std::min(narrowestDetail, detail) : detail;
        EXPECT_EQ(unknownCuts(beyondRightEdge(page), id, d), std::vector<std::string>{});
        EXPECT_EQ(cutPickers(page), std::vector<std::string>{});
        EXPECT_EQ(unknownCuts(cutTexts(page), id, d), std::vector<std::string>{});
        EXPECT_EQ(cutKitControls(page), std::vector<std::string>{});
        EXPECT_EQ(overlaps(page), std::vector<std::string>{});
        // Every text reads at 4.5:1 and every symbol at 3:1 against what it is drawn on, the
        // toolbar's and the inspector's too.
        EXPECT_EQ(faintMarks(img, win(), win()), std::vector<std::string>{});
        const style::StyleEnv env = style::styleEnv(page);
        if (style::qcolor(env.appStyle->canvas, env.scheme).lightnessF() < 0.5) {
          EXPECT_EQ(lightBodies(img, win(), page), std::vector<std::string>{});
        }
        // At the window's least size, with the inspector and without it, the page scrolls: what
        // it, the toolbar and the sidebar hold stays whole, apart and reachable.
        for (bool inspector : {true, false}) {
          if (!inspector) {
            if (!subjectOf(d)) continue;
            workspace().setInspectorShown(false);
            settle();
          }
          win()->resize(1, 1);
          settle();
          SCOPED_TRACE("at the least size " + std::to_string(win()->width()) + "x" + std::to_string(win()->height()) +
                       (inspector ? "" : " without the inspector"));
          EXPECT_EQ(unknownCuts(cutTexts(win()), id, d), std::vector<std::string>{});
          EXPECT_EQ(cutKitControls(win()), std::vector<std::string>{});
          EXPECT_EQ(overlaps(win()), std::vector<std::string>{});
          EXPECT_EQ(unreachableControls(win()), std::vector<std::string>{});
          if (!out.isEmpty()) {
            ASSERT_TRUE(picture().save(out + "/" + QString::fromStdString(name) + (inspector ? "" : "-alone") +
                                           "-least.png",
                                       "PNG", 80));
          }
        }
        // Native, light and dark: what the pickers, fields and steppers show reads back. Each
        // control's area is read alone, as the picture has it; a text missed there is looked for in
        // the whole page's read, where the line it sits on can help. Reading every page whole took
        // two thirds of this case's time.
        if (read && !shownTexts.empty()) {
          const qreal scale = img.devicePixelRatio();
          QStringList areas;
          for (const ControlText& t : shownTexts) {
            const QRect area(t.area.topLeft() * scale, t.area.size() * scale);
            areas << file + "-control-" + QString::number(areas.size()) + ".png";
            ASSERT_TRUE(withMargin(img.copy(area.adjusted(-4, -4, 4, 4))).save(areas.back(), "PNG", 80));
          }
          bool ok = false;
          const std::vector<std::string> alone = qvtest::ocrEach(areas, file + "-controls.txt", &ok);
          EXPECT_TRUE(ok) << "tesseract could not read the controls of " << file.toStdString();
          std::optional<std::string> whole;
          std::vector<std::string> unread;
          for (size_t i = 0; i < shownTexts.size(); ++i) {
            const std::string& text = shownTexts[i].text;
            if (i < alone.size() && readable(QString::fromStdString(alone[i])).find(text) != std::string::npos) continue;
            if (!whole) {
              if (out.isEmpty()) {
                ASSERT_TRUE(img.save(file, "PNG", 80));
              }
              bool wholeRead = false;
              whole = readable(QString::fromStdString(qvtest::ocr(file, &wholeRead)));
              EXPECT_TRUE(wholeRead) << "tesseract could not read " << file.toStdString();
            }
            if (whole->find(text) == std::string::npos) unread.push_back(text);
          }
          EXPECT_EQ(unread, std::vector<std::string>{});
        }
      }
    }
  }
  // With the inspector beside it, the page had the detail column's narrowest width.
  EXPECT_EQ(narrowestDetail, 560);
  style::AppearanceSettings::shared().setStored(before);
  EXPECT_EQ(style::placeholderSymbolsDrawn(), std::set<std::string>{});
}

// A screen reader on every page, before and during a talk: the window, each control the keyboard
// reaches (the sidebar, the toolbar, the page, the inspector) in the tree with its role, name and
// state.
TEST_P(EveryMainPage, EveryControlHasItsNameRoleAndState) {
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  setLook(GetParam(), ColorMode::dark);
  for (bool live : {false, true}) {
    if (live) {
      DesignSnapshot::goLive(*model);
    } else {
      DesignSnapshot::goIdle(*model);
    }
    for (const Destination& d : everyPage()) {
      SCOPED_TRACE(d.id() + (live ? " live" : ""));
      ASSERT_NE(show(d), nullptr);
      EXPECT_EQ(accessibilityFaults(win()), std::vector<std::string>{});
    }
  }
  style::AppearanceSettings::shared().setStored(before);
}

INSTANTIATE_TEST_SUITE_P(Styles, EveryMainPage, ::testing::ValuesIn(style::allStyleIDs),
                         [](const auto& info) { return std::string(style::rawValue(info.param)); });

}  // namespace
}  // namespace qv::test
