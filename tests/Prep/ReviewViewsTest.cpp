// The review screens against a real model with a temporary drafts folder: a draft filed,
// reviewed, approved with Ctrl+Return or rejected with a reason; plan files read and written;
// what approving a plan changes.

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextDocumentFragment>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "MCP/AgentAccess.h"
#include "MCP/MCPWiring.h"
#include "Prep/DraftDetail.h"
#include "Prep/DraftEditor.h"
#include "Prep/PlanFit.h"
#include "Prep/PrepPanels.h"
#include "Prep/PrepService.h"
#include "Prep/PrepWiring.h"
#include "Prep/PreparePages.h"
#include "Prep/ReviewDraftsPage.h"
#include "Prep/ReviewRules.h"
#include "Prep/StagePreview.h"
#include "Prep/TalkTemplates.h"
#include "Prep/TemplatesPage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Symbols.h"
#include "support/AccessibleText.h"
#include "support/StyleHost.h"
#include "support/TextFit.h"
#include "support/WidgetOverlaps.h"
#include "support/ThisProgram.h"

namespace qv::test {
namespace {

using style::AppStyle;
using style::AppStyleID;
using style::ColorScheme;
namespace fs = std::filesystem;

using Host = PageHost;

TalkPlan titled(const std::string& title) {
  TalkPlan p;
  p.talk = TalkPlan::Talk{};
  p.talk->title = title;
  return p;
}

class ReviewViewsTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    model = makeModel();
    model->updateConfig([](Config& c) { c.title = "Old title"; });
    // The drafts folder outlives a model: each test starts with none.
    std::vector<Uuid> ids;
    for (const TalkDraft& d : model->prep().store.drafts()) ids.push_back(d.id);
    for (const Uuid& id : ids) model->prep().store.remove(id);
    warnings.clear();
    PrepPanels::dialogs().warn = [this](const std::string& m, const std::string& i) { warnings.push_back(m + "|" + i); };
  }
  void TearDown() override {
    PrepPanels::dialogs() = {};
    model.reset();
  }
  TalkDraft file(const TalkPlan& plan, const std::string& by = "Claude") {
    return model->prep().store.create(plan, by, TalkDraft::Status::submitted);
  }
  template <class T>
  static T* find(Host& h, const char* name) {
    StyleHost::settle(10);
    return h.window.findChild<T*>(name);
  }
  std::unique_ptr<AppModel> model;
  Workspace ws{true};
  std::vector<std::string> warnings;
};

// A scripted run keeps its drafts in a folder named after its process, which goes when the
// process ends. The child is this program again, in a temporary folder of the test's own.
TEST_F(ReviewViewsTest, AScriptedRunsDraftsFolderGoesWithItsProcess) {
  if (qEnvironmentVariableIsSet("QV_DRAFTS_CHILD")) {
    file(titled("Kept until the end"));
    const fs::path folder = model->prep().store.folder().value_or(fs::path());
    std::printf("drafts=%s kept=%d\n", folder.c_str(), int(fs::exists(folder) && !fs::is_empty(folder)));
    return;
  }
  TempDir tmp;
  QProcess child;
  test::startThisProgram(child, "ReviewViewsTest.AScriptedRunsDraftsFolderGoesWithItsProcess",
                         {{"QV_DRAFTS_CHILD", "1"}, {"TMPDIR", tmp.path()}});
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitCode(), 0);
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  static const QRegularExpression line(R"(drafts=(\S+) kept=1)");
  const QRegularExpressionMatch m = line.match(out);
  ASSERT_TRUE(m.hasMatch()) << out.toStdString();
  EXPECT_TRUE(m.captured(1).startsWith(tmp.path() + "/quorvella-drafts-")) << m.captured(1).toStdString();
  EXPECT_FALSE(fs::exists(m.captured(1).toStdString()));
}

TEST_F(ReviewViewsTest, BannerReviewApproveByKeyAndOnlyOnce) {
  const TalkDraft d = file(titled("Rust at scale"));
  Host banner(model.get(), review::makeDraftWaitingBanner(*model, &ws), {800, 120});
  auto* line = find<style::TextBlock>(banner, "bannerLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Waiting for your review. Nothing changes until you approve.");
  EXPECT_EQ(find<style::TextBlock>(banner, "bannerTitle")->text(), QString::fromUtf8("Claude prepared \u201CRust at scale\u201D"));
  QTest::mouseClick(find<style::PillButton>(banner, "bannerReview"), Qt::LeftButton);
  EXPECT_EQ(ws.selection(), Destination::page("review-drafts"));
  EXPECT_EQ(review::ReviewDraftsPage::selected(), d.id);

  Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, true), {1000, 1200});
  EXPECT_FALSE(review::ReviewDraftsPage::selected().has_value());
  auto* detail = find<review::DraftDetail>(page, "draftDetail");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->draft().id, d.id);
  QApplication::setActiveWindow(&page.window);
  StyleHost::settle(5);
  testing::internal::CaptureStderr();
  QTest::keyClick(&page.window, Qt::Key_Return, Qt::ControlModifier);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(model->config().title, "Rust at scale");
  EXPECT_NE(log.find("quorvella: prep: approved draft " + d.id.string() + " from Claude"), std::string::npos) << log;
  EXPECT_EQ(model->prep().store.draft(d.id)->status, TalkDraft::Status::approved);
  EXPECT_EQ(ws.selection(), Destination::talk);
  const auto& activity = model->agents().agentAccess().activity();
  ASSERT_FALSE(activity.empty());
  EXPECT_EQ(activity.front().action, "approved \"Rust at scale\"");
  EXPECT_EQ(activity.front().agent, "You");
  EXPECT_EQ(activity.front().address, "this computer");
  const std::size_t entries = activity.size();
  // Approving again changes nothing.
  model->updateConfig([](Config& c) { c.title = "Changed since"; });
  EXPECT_FALSE(model->prepWiring().approveDraft(d.id).has_value());
  EXPECT_EQ(model->config().title, "Changed since");
  EXPECT_EQ(model->agents().agentAccess().activity().size(), entries);
}

TEST_F(ReviewViewsTest, RejectWithAReasonAndPageStates) {
  Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, true), {1000, 1000});
  EXPECT_NE(find<QWidget>(page, "noDrafts"), nullptr);
  const TalkDraft d = file(titled("Draft one"));
  auto* detail = find<review::DraftDetail>(page, "draftDetail");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(find<QWidget>(page, "draftPicker"), nullptr);  // one open draft, nothing decided
  detail->openReject();
  auto* reason = find<QPlainTextEdit>(page, "rejectReason");
  if (!reason) reason = detail->rejectSheet()->findChild<QPlainTextEdit*>("rejectReason");
  ASSERT_NE(reason, nullptr);
  reason->setPlainText("  Needs a demo  ");
  QTest::mouseClick(detail->rejectSheet()->findChild<style::PillButton*>("confirmReject"), Qt::LeftButton);
  StyleHost::settle(10);
  const auto after = model->prep().store.draft(d.id);
  EXPECT_EQ(after->status, TalkDraft::Status::rejected);
  EXPECT_EQ(after->rejectReason, "Needs a demo");
  EXPECT_EQ(model->agents().agentAccess().activity().front().detail, "Needs a demo");
  EXPECT_EQ(model->config().title, "Old title");
  // Decided: the picker offers the switch, the detail shows the removal.
  EXPECT_NE(find<QWidget>(page, "draftPicker"), nullptr);
  EXPECT_NE(find<style::PillButton>(page, "remove"), nullptr);
  EXPECT_EQ(find<QWidget>(page, "draftEditor"), nullptr);

  // A rejected draft still exports its own plan, under the plan extension when the name typed
  // has none.
  std::string proposed;
  const fs::path typed = fs::path(dir.pathStd()) / "draft-one";
  PrepPanels::dialogs().chooseExport = [&](const std::string&, const std::string& name) -> std::optional<fs::path> {
    proposed = name;
    return typed;
  };
  auto* decided = find<review::DraftDetail>(page, "draftDetail");
  ASSERT_NE(decided, nullptr);
  decided->exportDraft();
  EXPECT_EQ(proposed, "Draft one.quorvella-plan");
  QFile f(QString::fromStdString(typed.string() + ".quorvella-plan"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(TalkPlan::decode(json::parse(f.readAll().toStdString())), after->plan);
  EXPECT_FALSE(fs::exists(typed));
}

// A new version of the shown draft (an agent's update) is shown in the same detail and editor,
// as a fresh detail would show it: new texts, rows following the counts, the editor's values
// from the draft again, the reject sheet and its reason gone. A redraw of the same version (the
// running talk changed) keeps the presenter's unsaved edits.
TEST_F(ReviewViewsTest, ANewVersionOfTheShownDraftIsShownInPlace) {
  TalkPlan p = titled("One");
  p.glossary = TalkPlan::GlossaryPlan{std::vector<std::string>{"Rust", "Cargo"}};
  p.timer = TalkPlan::TimerPlan{};
  p.timer->segments = std::vector<TalkPlan::Segment>{{"Talk", 25, std::string("talk")}, {"Q&A", 10.5, std::string("qa")}};
  p.polls = std::vector<TalkPlan::PollPlan>{{"single", "Tabs or spaces?", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  const TalkDraft d = file(p);
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
    model->prep().store.update(d.id, false, [&](TalkPlan& plan) { plan = p; });
    Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {1000, 2400}, AppStyle::native(), scheme);
    auto* detail = find<review::DraftDetail>(page, "draftDetail");
    ASSERT_NE(detail, nullptr);
    review::DraftEditor* editor = detail->editor();
    ASSERT_NE(editor, nullptr);
    auto* title = find<QLineEdit>(page, "editTitle");
    QTest::keyClicks(title, " edited");
    EXPECT_EQ(editor->state().title, "One edited");
    detail->openReject();
    detail->rejectSheet()->findChild<QPlainTextEdit*>("rejectReason")->setPlainText("Not yet");

    // The same version drawn again: the edit stays.
    model->updateConfig([](Config& c) { c.title = "One"; });
    StyleHost::settle(10);
    EXPECT_EQ(editor->state().title, "One edited");
    EXPECT_EQ(title->text(), "One edited");
    EXPECT_EQ(find<QWidget>(page, "change-talk.title"), nullptr);  // the title matches now

    // An agent's new version: fewer segments, another poll, a new title and glossary.
    model->prep().store.update(d.id, false, [](TalkPlan& plan) {
      plan.talk->title = "Two";
      plan.glossary->doNotTranslate = std::vector<std::string>{"Go"};
      plan.timer->segments->pop_back();
      plan.timer->segments->front().minutes = 30;
      plan.polls->push_back({"word_cloud", "One word?", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    });
    StyleHost::settle(10);
    ASSERT_EQ(find<review::DraftDetail>(page, "draftDetail"), detail);
    ASSERT_EQ(detail->editor(), editor);
    EXPECT_EQ(detail->rejectSheet(), nullptr);
    EXPECT_EQ(static_cast<style::StyledCard*>(find<QWidget>(page, "draftHeader"))->titleView()->text(), "Two");
    auto* row = find<QWidget>(page, "change-talk.title");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<style::TextBlock*>("proposedValue")->text(), "Two");
    EXPECT_NE(row->findChild<QWidget*>("currentValue"), nullptr);
    EXPECT_EQ(title->text(), "Two");
    EXPECT_EQ(editor->state().title, "Two");
    EXPECT_EQ(find<QLineEdit>(page, "editGlossary")->text(), "Go");
    std::vector<QString> segments, polls;
    for (auto* f : page.window.findChildren<QLineEdit*>("segmentName")) segments.push_back(f->text());
    for (auto* f : page.window.findChildren<QLineEdit*>("pollQuestion")) polls.push_back(f->text());
    EXPECT_EQ(segments, std::vector<QString>{"Talk"});
    EXPECT_EQ(polls, (std::vector<QString>{"Tabs or spaces?", "One word?"}));
    std::vector<int> minutes;
    for (auto* m : page.window.findChildren<QSpinBox*>())
      if (!m->isHidden()) minutes.push_back(m->value());
    EXPECT_EQ(minutes, std::vector<int>{30});
    EXPECT_FALSE(find<style::PillButton>(page, "removeSegment")->isEnabled());
    detail->openReject();
    EXPECT_EQ(detail->rejectSheet()->findChild<QPlainTextEdit*>("rejectReason")->toPlainText(), "");
    detail->rejectSheet()->close();

    // A save the plan refuses lists its problems; the next version drops them.
    QTest::keyClicks(find<QLineEdit>(page, "editStartsAt"), "soon");
    editor->save();
    StyleHost::settle(5);
    EXPECT_FALSE(page.window.findChildren<style::StatusLine*>("editProblem").empty());
    model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "Three"; });
    StyleHost::settle(10);
    EXPECT_TRUE(page.window.findChildren<style::StatusLine*>("editProblem").empty());
    EXPECT_EQ(find<QLineEdit>(page, "editStartsAt")->text(), "");

    EXPECT_TRUE(page.grab().save(pagePicturesDir() + (scheme == ColorScheme::light ? "/review-updated-light.png" : "/review-updated-dark.png"), "PNG", 80));
    model->updateConfig([](Config& c) { c.title = "Old title"; });
  }
}

// A save that reaches the store: the page shows the version it wrote, and "Saved" stays there to
// be read; an agent's next version takes it away.
TEST_F(ReviewViewsTest, ASavedEditStaysSavedUntilAnotherVersion) {
  const TalkDraft d = file(titled("One"));
  Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {1000, 2400}, AppStyle::native(),
            ColorScheme::dark);
  auto* detail = find<review::DraftDetail>(page, "draftDetail");
  ASSERT_NE(detail, nullptr);
  review::DraftEditor* editor = detail->editor();
  ASSERT_NE(editor, nullptr);
  auto savedLine = [&]() -> style::StatusLine* {
    for (auto* line : page.window.findChildren<style::StatusLine*>())
      if (line->text() == "Saved" && line->isVisibleTo(&page.window)) return line;
    return nullptr;
  };
  auto* title = find<QLineEdit>(page, "editTitle");
  QTest::keyClicks(title, " edited");
  editor->save();
  ASSERT_TRUE(editor->problems().empty()) << editor->problems().front();
  EXPECT_EQ(model->prep().store.draft(d.id)->plan.talk->title, "One edited");
  StyleHost::settle(10);
  ASSERT_EQ(detail->editor(), editor);
  EXPECT_TRUE(editor->saved());
  EXPECT_NE(savedLine(), nullptr);
  EXPECT_EQ(title->text(), "One edited");
  // The presenter saves again: still saved.
  QTest::keyClicks(title, "!");
  editor->save();
  StyleHost::settle(10);
  EXPECT_TRUE(editor->saved());
  EXPECT_NE(savedLine(), nullptr);
  model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "Two"; });
  StyleHost::settle(10);
  EXPECT_FALSE(editor->saved());
  EXPECT_EQ(savedLine(), nullptr);
  EXPECT_EQ(title->text(), "Two");
}

// The editor's fields set whole through the accessibility interface (as a voice-control tool sets
// them), as a value or as a replaced text, go into the edits a save writes, as typing does.
TEST_F(ReviewViewsTest, EditsSetThroughAccessibilityAreSaved) {
  const TalkDraft d = file(titled("One"));
  Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {1000, 2400}, AppStyle::native(),
            ColorScheme::light);
  auto* detail = find<review::DraftDetail>(page, "draftDetail");
  ASSERT_NE(detail, nullptr);
  review::DraftEditor* editor = detail->editor();
  ASSERT_NE(editor, nullptr);
  struct Row {
    const char* field;
    const char* text;
    std::function<std::optional<std::string>(const TalkPlan&)> read;
  };
  const Row rows[] = {
      {"editTitle", "Ownership in an hour", [](const TalkPlan& p) { return p.talk->title; }},
      {"editPresenter", "Ana Ruiz", [](const TalkPlan& p) { return p.talk->presenter; }},
  };
  for (const bool whole : {true, false}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.field) + (whole ? " / value" : " / replaced"));
      const QString text = QString(r.text) + (whole ? "" : ", again");
      auto* e = find<QLineEdit>(page, r.field);
      ASSERT_NE(e, nullptr);
      ASSERT_TRUE(test::setThroughAccessibility(e, whole ? test::AccessibleSet::value : test::AccessibleSet::replaced, text));
      editor->save();
      ASSERT_TRUE(editor->problems().empty()) << editor->problems().front();
      EXPECT_EQ(r.read(model->prep().store.draft(d.id)->plan), std::optional<std::string>(text.toStdString()));
      StyleHost::settle(10);
    }
  }
}

// Previews drawn by a stand-in renderer that waits for the test to let each render end, on the
// worker the detail renders on. Its pictures are plain, their labels name the plan's title; a
// plan titled "Nothing" renders no picture.
struct GatedPreviews {
  std::mutex mutex;
  std::condition_variable changed;
  int allowed = 0;
  std::atomic<int> started{0}, finished{0};

  void allow(int n) {
    std::lock_guard lock(mutex);
    allowed += n;
    changed.notify_all();
  }
  PrepService::RenderPreview renderer(std::shared_ptr<GatedPreviews> self) {
    return [self](const TalkPlan& plan, const auto&, const std::vector<int>&, int width, bool phone, bool) {
      const int mine = self->started++;
      {
        std::unique_lock lock(self->mutex);
        self->changed.wait(lock, [&] { return self->allowed > mine; });
      }
      std::vector<PreviewImage> out;
      const std::string title = plan.talk && plan.talk->title ? *plan.talk->title : "";
      if (title != "Nothing") {
        for (const QSize size : {QSize(width, width * 9 / 16), QSize(180, 360)}) {
          if (size.height() == 360 && !phone) continue;
          QImage image(size, QImage::Format_ARGB32_Premultiplied);
          image.fill(Qt::darkCyan);
          QByteArray png;
          QBuffer buffer(&png);
          buffer.open(QIODevice::WriteOnly);
          image.save(&buffer, "PNG");
          out.push_back({title + (size.height() == 360 ? " phone" : " projector"), png.toStdString()});
        }
      }
      ++self->finished;
      return out;
    };
  }
};

std::vector<QString> previewLabels(QWidget& window) {
  std::vector<QString> labels;
  auto* card = window.findChild<QWidget*>("previewCard");
  if (!card || card->isHidden()) return labels;
  for (auto* w : card->findChildren<QWidget*>())
    if (!w->toolTip().isEmpty()) labels.push_back(QTextDocumentFragment::fromHtml(w->toolTip()).toPlainText());
  return labels;
}

// The previews are rendered off the main thread, one render at a time. A new version of the
// shown draft keeps the last pictures in place, in the same card and views, until its own are
// rendered, so nothing below the card moves; a render for a version that is no longer shown is
// not shown; a version that renders nothing takes the card away; another draft's previews go
// at once.
TEST_F(ReviewViewsTest, ANewVersionKeepsThePreviewsInPlaceUntilItsOwnAreRendered) {
  auto gate = std::make_shared<GatedPreviews>();
  model->prep().renderPreview = gate->renderer(gate);
  // Updated once already, so its later versions keep the status (and the header its lines).
  const TalkDraft d = file(titled("Zero"));
  model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "One"; });
  gate->allow(1);
  Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {1000, 2400});
  auto* detail = find<review::DraftDetail>(page, "draftDetail");
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewLabels(page.window).size() == 2; }, 10000));
  EXPECT_EQ(previewLabels(page.window), (std::vector<QString>{"One projector", "One phone"}));
  EXPECT_EQ(detail->previewCount(), 2u);
  QWidget* card = find<QWidget>(page, "previewCard");
  QWidget* changes = find<QWidget>(page, "changesCard");
  const QPoint changesAt = changes->mapTo(&page.window, QPoint(0, 0));

  // Two versions while the first render of them is held: the card stays with the old pictures.
  model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "Two"; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started == 2; }, 10000));
  model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "Three"; });
  StyleHost::settle(10);
  EXPECT_EQ(static_cast<style::StyledCard*>(find<QWidget>(page, "draftHeader"))->titleView()->text(), "Three");
  EXPECT_EQ(find<QWidget>(page, "previewCard"), card);
  EXPECT_EQ(previewLabels(page.window), (std::vector<QString>{"One projector", "One phone"}));
  EXPECT_EQ(gate->started, 2);  // one render at a time

  // The render of "Two" comes back after "Three" is shown: it is dropped, "Three" is rendered.
  gate->allow(2);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return previewLabels(page.window) == std::vector<QString>{"Three projector", "Three phone"}; }, 10000));
  EXPECT_EQ(gate->started, 3);
  EXPECT_EQ(find<QWidget>(page, "previewCard"), card);
  EXPECT_EQ(changes->mapTo(&page.window, QPoint(0, 0)), changesAt);

  // A version that renders nothing: the card goes.
  gate->allow(1);
  model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "Nothing"; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->finished == 4; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewLabels(page.window).empty(); }, 10000));
  EXPECT_EQ(detail->previewCount(), 0u);

  // Back to pictures, then another draft: its detail shows none of the first one's.
  gate->allow(1);
  model->prep().store.update(d.id, false, [](TalkPlan& plan) { plan.talk->title = "Four"; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewLabels(page.window).size() == 2; }, 10000));
  file(titled("Other"));
  StyleHost::settle(10);
  ASSERT_EQ(find<review::DraftDetail>(page, "draftDetail")->draft().title(), "Other");
  EXPECT_TRUE(previewLabels(page.window).empty());
  gate->allow(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewLabels(page.window).size() == 2; }, 10000));
  EXPECT_EQ(previewLabels(page.window).front(), "Other projector");
}

// A detail that goes while its previews are rendered: the render ends on its worker and what it
// hands back goes nowhere.
TEST_F(ReviewViewsTest, ADetailGoneWhileItsPreviewsRenderIsLeftAlone) {
  auto gate = std::make_shared<GatedPreviews>();
  model->prep().renderPreview = gate->renderer(gate);
  file(titled("One"));
  {
    Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {1000, 1600});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started == 1; }, 10000));
  }
  gate->allow(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->finished == 1; }, 10000));
  StyleHost::settle(10);
  QTest::qWait(50);
  EXPECT_EQ(gate->started, 1);
}

// The templates page is up at once with placeholders; its previews are rendered on the preview
// worker, never on the main thread, each card's picture shown as it comes back. A style chosen
// while they render drops the renders not yet begun: each template is rendered once more, in it.
TEST_F(ReviewViewsTest, TemplatePreviewsRenderOnTheWorkerAndFollowTheStyle) {
  auto gate = std::make_shared<GatedPreviews>();
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> styles;
    std::set<std::thread::id> threads;
  };
  auto seen = std::make_shared<Seen>();
  const PrepService::RenderPreview gated = gate->renderer(gate);
  model->prep().renderPreview = [seen, gated](const TalkPlan& plan, const auto& deck, const std::vector<int>& slides,
                                              int width, bool phone, bool blurb) {
    {
      std::lock_guard lock(seen->mutex);
      seen->styles.push_back(plan.stage && plan.stage->style ? *plan.stage->style : "");
      seen->threads.insert(std::this_thread::get_id());
    }
    // Drawn 960 wide: the stand-in tells a phone picture by its height of 360.
    EXPECT_EQ(width, 640);
    return gated(plan, deck, slides, 960, phone, blurb);
  };
  // Whatever happens below, no render stays held on the shared worker.
  struct Release {
    std::shared_ptr<GatedPreviews> gate;
    ~Release() { gate->allow(1000); }
  } release{gate};

  const std::size_t count = TalkTemplates::all().size();
  Host host(model.get(), review::makeTemplatesPage(*model, &ws, false), {1100, 1600});
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started == 1; }, 10000));
  const QList<QWidget*> thumbs = host.window.findChildren<QWidget*>("templateThumb");
  ASSERT_EQ(std::size_t(thumbs.size()), count);
  // The page is drawn while the first render is held: every card shows its placeholder.
  StyleHost::settle(5);
  for (QWidget* t : thumbs) EXPECT_TRUE(t->property("previewStyle").toString().isEmpty());
  // The cards of a row are as tall as the tallest, and each starts its preview at the same height
  // (a card's spare height lies below its content, never in its header).
  std::map<int, std::set<int>> previewTopsByRow;
  for (QWidget* t : thumbs) {
    QWidget* card = t;
    while (card && !card->objectName().startsWith("template-")) card = card->parentWidget();
    ASSERT_NE(card, nullptr);
    previewTopsByRow[card->mapTo(&host.window, QPoint(0, 0)).y()].insert(t->mapTo(&host.window, QPoint(0, 0)).y());
  }
  EXPECT_LT(previewTopsByRow.size(), thumbs.size());  // some row holds more than one card
  for (const auto& [row, tops] : previewTopsByRow) EXPECT_EQ(tops.size(), 1u) << "row at " << row;

  auto* picker = find<style::PillPicker>(host, "templateStyle");
  ASSERT_NE(picker, nullptr);
  const QString other = picker->selection() == "aurora" ? "studio" : "aurora";
  picker->setSelection(other);
  picker->onSelect(other);
  gate->allow(1000);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return std::all_of(thumbs.begin(), thumbs.end(), [&](QWidget* t) { return t->property("previewStyle").toString() == other; });
  }, 20000)) << [&] {
    std::string out = "started " + std::to_string(gate->started.load()) + " finished " + std::to_string(gate->finished.load());
    for (QWidget* t : thumbs) out += " [" + t->property("previewStyle").toString().toStdString() + "]";
    return out;
  }();
  EXPECT_EQ(std::size_t(gate->started.load()), count + 1);
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->threads.count(std::this_thread::get_id()), 0u);
  // The last round, in order, every template with a stage section in the chosen style.
  std::size_t inOther = 0;
  for (std::size_t i = 1; i < seen->styles.size(); ++i) inOther += seen->styles[i] == other.toStdString() ? 1 : 0;
  std::size_t staged = 0;
  for (const TalkTemplate& t : TalkTemplates::all()) staged += t.plan.stage ? 1 : 0;
  EXPECT_EQ(inOther, staged);
}

// The page as the main window shows it: made outside the window, then placed in it and styled
// there in the window's design, scrolling, at the widths a presenter's window has. Every
// template's card and its "Use this template" button are laid out whole, reached by scrolling and
// drawn where they lie (the button's pixels in the window's picture are its own).
TEST_F(ReviewViewsTest, EveryTemplateAndItsButtonAreDrawnInEveryDesign) {
  for (const AppStyle* s : {&AppStyle::signal(), &AppStyle::native(), &AppStyle::studio(), &AppStyle::aurora()}) {
    for (int width : {1100, 1320}) {
      SCOPED_TRACE(std::string(rawValue(s->id)) + " at " + std::to_string(width));
      auto* slot = new style::StyledBox;
      slot->vbox(0)->setContentsMargins(0, 0, 0, 0);
      Host host(model.get(), slot, {width, 880}, *s);
      QWidget* page = review::makeTemplatesPage(*model, &ws, true);
      slot->layout()->addWidget(page);
      style::notifyPlaced(page);
      StyleHost::settle(10);
      auto* scroll = host.window.findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      const QImage whole = host.grab();
      whole.save(pagePicturesDir() + "/templates-" + QString::fromStdString(std::string(rawValue(s->id))) + "-" +
                 QString::number(width) + ".png");
      for (const TalkTemplate& t : TalkTemplates::all()) {
        SCOPED_TRACE(t.id);
        auto* card = host.window.findChild<QWidget*>(qs("template-" + t.id));
        auto* use = host.window.findChild<style::PillButton*>(qs("use-" + t.id));
        ASSERT_NE(card, nullptr);
        ASSERT_NE(use, nullptr);
        scroll->ensureWidgetVisible(use, 0, 0);
        StyleHost::settle(3);
        EXPECT_FALSE(use->visibleRegion().isEmpty()) << "its button is hidden";
        // Nothing between the button and the page clips it away.
        const QRect inViewport(use->mapTo(scroll->viewport(), QPoint(0, 0)), use->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << "not reachable by scrolling";
        for (QWidget* w = use->parentWidget(); w && w != scroll->viewport(); w = w->parentWidget())
          EXPECT_TRUE(w->rect().contains(QRect(use->mapTo(w, QPoint(0, 0)), use->size())))
              << "cut by " << typeName(w) << " '" << w->objectName().toStdString() << "' " << w->width() << "x" << w->height();
        // Drawn: the window's picture holds the button's label, in its ink, where the button is.
        const QImage shown = host.grab();
        const QRect at(use->mapTo(&host.window, QPoint(0, 0)) * 2, use->size() * 2);
        const QColor ink = use->currentLook().foreground;
        int inked = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
          for (int x = at.left(); x <= at.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            inked += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 60;
          }
        EXPECT_GT(inked, 150) << "its label is not drawn";
      }
    }
  }
}

// With the real renderer: the sample deck is built and every template drawn on the worker.
TEST_F(ReviewViewsTest, TheRealRendererDrawsEveryTemplatePreview) {
  StagePreview::install();
  model->prep().renderPreview = &StagePreview::render;
  Host host(model.get(), review::makeTemplatesPage(*model, &ws, false), {1100, 1600});
  const QList<QWidget*> thumbs = host.window.findChildren<QWidget*>("templateThumb");
  ASSERT_EQ(std::size_t(thumbs.size()), TalkTemplates::all().size());
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return std::all_of(thumbs.begin(), thumbs.end(), [](QWidget* t) { return !t->property("previewStyle").toString().isEmpty(); });
  }, 120000));
  EXPECT_TRUE(host.grab().save(pagePicturesDir() + "/templates-rendered.png", "PNG", 80));
  EXPECT_TRUE(review::templatePreviewDeck().has_value());
}

// The Drafts folder stops taking writes mid-way (a file stands where the folder was; chmod
// does not stop root): approving, rejecting and using a template each tell the presenter why
// and change nothing. After a restart the draft still waits; approving it then applies it
// once, and after another restart it is approved and never applied again.
TEST_F(ReviewViewsTest, ADraftsFolderThatStopsTakingWritesIsReportedAndNothingIsAppliedTwice) {
  const TalkDraft d = file(titled("Rust at scale"));
  const fs::path folder = *model->prep().store.folder();
  const fs::path aside = folder.string() + ".aside";
  fs::remove_all(aside);
  fs::rename(folder, aside);
  { QFile blocker(QString::fromStdString(folder.string())); ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); }
  struct Restore {
    fs::path folder, aside;
    ~Restore() {
      std::error_code ec;
      if (fs::is_regular_file(folder, ec)) fs::remove(folder, ec);
      if (fs::exists(aside, ec)) fs::rename(aside, folder, ec);
    }
  } restore{folder, aside};

  const std::size_t drafts = model->prep().store.drafts().size();
  {
    Host page(model.get(), review::makeReviewDraftsPage(*model, &ws, true), {1000, 1200});
    auto* detail = find<review::DraftDetail>(page, "draftDetail");
    ASSERT_NE(detail, nullptr);
    const auto shown = ws.selection();
    detail->approve();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].substr(0, warnings[0].find('|')), "Couldn't approve \u201CRust at scale\u201D");
    EXPECT_NE(warnings[0].find("|Couldn't save the draft on this computer: "), std::string::npos) << warnings[0];
    EXPECT_EQ(model->config().title, "Old title");
    EXPECT_EQ(model->prep().store.draft(d.id)->status, TalkDraft::Status::submitted);
    EXPECT_FALSE(model->prep().store.draft(d.id)->decidedAt);
    EXPECT_EQ(ws.selection(), shown);

    detail->reject("Not now");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].substr(0, warnings[1].find('|')), "Couldn't reject \u201CRust at scale\u201D");
    EXPECT_EQ(model->prep().store.draft(d.id)->status, TalkDraft::Status::submitted);
    EXPECT_FALSE(model->prep().store.draft(d.id)->rejectReason);
  }
  {
    Host page(model.get(), review::makeTemplatesPage(*model, &ws, false), {1100, 1600});
    const TalkTemplate& t = TalkTemplates::all().front();
    auto* use = find<style::PillButton>(page, ("use-" + t.id).c_str());
    ASSERT_NE(use, nullptr);
    const auto before = ws.selection();
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[2].substr(0, warnings[2].find('|')), "Couldn't use the template \u201C" + t.name + "\u201D");
    EXPECT_NE(warnings[2].find("|Couldn't save the draft on this computer: "), std::string::npos) << warnings[2];
    EXPECT_EQ(model->prep().store.drafts().size(), drafts);
    EXPECT_EQ(ws.selection(), before);
  }

  // Writes come back; the application starts again and reads the folder.
  fs::remove(folder);
  fs::rename(aside, folder);
  model.reset();
  model = makeModel();
  ASSERT_TRUE(model->prep().store.draft(d.id));
  EXPECT_EQ(model->prep().store.draft(d.id)->status, TalkDraft::Status::submitted);
  EXPECT_NE(model->config().title, "Rust at scale");
  EXPECT_FALSE(model->prepWiring().approveDraft(d.id).has_value());
  EXPECT_EQ(model->config().title, "Rust at scale");

  model.reset();
  model = makeModel();
  EXPECT_EQ(model->prep().store.draft(d.id)->status, TalkDraft::Status::approved);
  model->updateConfig([](Config& c) { c.title = "Changed since"; });
  EXPECT_FALSE(model->prepWiring().approveDraft(d.id).has_value());
  EXPECT_EQ(model->config().title, "Changed since");
  EXPECT_TRUE(model->prep().store.pending().empty());
}

TEST_F(ReviewViewsTest, PlanFilesInAndOut) {
  const std::size_t before = model->prep().store.drafts().size();
  PrepPanels::open(dir.write("hello.quorvella-plan", "hello"), *model, &ws);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].substr(0, warnings[0].find('|')), "Couldn't open hello.quorvella-plan");
  EXPECT_NE(warnings[0].find("This isn't JSON. A .quorvella-plan file is a JSON document (see get_plan_schema)."),
            std::string::npos);
  PrepPanels::open(
      dir.write("bad.quorvella-plan", R"({"format":"quorvella-plan","schema_version":1,"timer":{"segments":"x"}})"),
      *model, &ws);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[1].find("problem"), std::string::npos);
  PrepPanels::open(fs::path(dir.pathStd()) / "missing.quorvella-plan", *model, &ws);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[2].find("Couldn't read missing.quorvella-plan."), std::string::npos);
  EXPECT_EQ(model->prep().store.drafts().size(), before);

  PrepPanels::open(dir.write("good.quorvella-plan", TalkPlan::encoder().encode(titled("From a file"))), *model,
                   &ws);
  ASSERT_EQ(model->prep().store.drafts().size(), before + 1);
  const auto selected = review::ReviewDraftsPage::selected();
  ASSERT_TRUE(selected.has_value());
  const auto d = model->prep().store.draft(*selected);
  EXPECT_EQ(d->preparedBy, "File: good.quorvella-plan");
  EXPECT_EQ(d->status, TalkDraft::Status::submitted);
  EXPECT_EQ(ws.selection(), Destination::page("review-drafts"));

  // An export read back is the running talk as a plan.
  const fs::path out = fs::path(dir.pathStd()) / "out.quorvella-plan";
  std::string proposed;
  PrepPanels::dialogs().chooseExport = [&](const std::string&, const std::string& name) -> std::optional<fs::path> {
    proposed = name;
    return out;
  };
  PrepPanels::exportPlan(*model);
  EXPECT_EQ(proposed, "Old title.quorvella-plan");
  QFile f(QString::fromStdString(out.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(TalkPlan::decode(json::parse(f.readAll().toStdString())), model->prepWiring().exportablePlan().plan);

  // A name typed without the plan extension, or with another one, gets it: the desktop and the
  // import panel know plan files by it. Another case of the extension is kept.
  for (const auto& [typed, written] : std::vector<std::pair<std::string, std::string>>{
           {"plain", "plain.quorvella-plan"},
           {"notes.json", "notes.json.quorvella-plan"},
           {"Talk v1.2", "Talk v1.2.quorvella-plan"},
           {"Upper.QUORVELLA-PLAN", "Upper.QUORVELLA-PLAN"}}) {
    PrepPanels::dialogs().chooseExport = [&](const std::string&, const std::string&) -> std::optional<fs::path> {
      return fs::path(dir.pathStd()) / typed;
    };
    PrepPanels::exportPlan(*model);
    EXPECT_TRUE(fs::exists(fs::path(dir.pathStd()) / written)) << typed;
    if (typed != written) {
      EXPECT_FALSE(fs::exists(fs::path(dir.pathStd()) / typed)) << typed;
    }
  }

  // A place that can't be written (its folder is a file, which even root can't write into):
  // the failure is said and nothing is left behind.
  const fs::path locked = dir.write("not-a-folder", "x");
  PrepPanels::dialogs().chooseExport = [&](const std::string&, const std::string&) -> std::optional<fs::path> {
    return locked / "x.quorvella-plan";
  };
  PrepPanels::exportPlan(*model);
  ASSERT_TRUE(model->lastError().has_value());
  EXPECT_EQ(model->lastError()->rfind("Export failed: ", 0), 0u) << *model->lastError();
  EXPECT_FALSE(fs::exists(locked / "x.quorvella-plan"));
}

// Whatever the app holds, its export imports back, equal: what a plan can't hold (an empty poll
// the app made, an untitled talk, a section without a name, a typed join name, a duplicate term,
// an auto-close time of its own) is left out and said, and everything else goes in.
TEST_F(ReviewViewsTest, AnExportedPlanImportsBackEqual) {
  model->updateConfig([](Config& c) {
    c.title = "";
    c.presenterName = "";
    c.slug = "My Talk";
    // The checks take "über" for "Über" again: only the repeat goes, never the whole list.
    c.glossary = {"Rust", "Rust", "", "Über", "über"};
    c.talkPlan.sections = {TalkTimer::Section("", 5), TalkTimer::Section("Intro", 10)};
    c.talkPlan.qaMinutes = 0;
    c.talkPlan.amberLeft = 5;
    c.mergeThreshold = 0.5;
    c.chatHours = 6;
    c.polls.clear();
    c.polls.push_back(PollDraft{});  // as "New poll" makes it: no question, two empty options
    PollDraft oneOption;
    oneOption.question = "Tabs or spaces?";
    oneOption.options = {"Tabs", ""};
    c.polls.push_back(oneOption);
    PollDraft keep;
    keep.question = "Keep going?";
    keep.options = {"Yes", "No"};
    keep.duration = 45;
    c.polls.push_back(keep);
    PollDraft words;
    words.kind = PollKind::wordcloud;
    words.question = "One word for today?";
    words.options = {"left", "over"};
    c.polls.push_back(words);
  });
  const fs::path out = fs::path(dir.pathStd()) / "edges.quorvella-plan";
  PrepPanels::dialogs().chooseExport = [&](const std::string&, const std::string&) -> std::optional<fs::path> {
    return out;
  };
  warnings.clear();
  PrepPanels::exportPlan(*model);
  EXPECT_FALSE(model->lastError().has_value());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Exported edges.quorvella-plan without what a plan can't hold", 0), 0u) << warnings[0];
  QFile f(QString::fromStdString(out.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const TalkPlan written = TalkPlan::decode(json::parse(f.readAll().toStdString()));

  const std::size_t before = model->prep().store.drafts().size();
  PrepPanels::open(out, *model, &ws);
  ASSERT_EQ(warnings.size(), 1u) << warnings.back();
  ASSERT_EQ(model->prep().store.drafts().size(), before + 1);
  const auto d = model->prep().store.draft(*review::ReviewDraftsPage::selected());
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->plan, written);
  // What a plan holds went in: the polls with a question, the named section, each term once.
  ASSERT_TRUE(written.polls.has_value());
  std::vector<std::string> questions;
  for (const auto& p : *written.polls) questions.push_back(p.question);
  EXPECT_EQ(questions, (std::vector<std::string>{"Keep going?", "One word for today?"}));
  EXPECT_FALSE((*written.polls)[1].options.has_value() && !(*written.polls)[1].options->empty());
  ASSERT_TRUE(written.timer && written.timer->segments);
  EXPECT_EQ(written.timer->segments->front().name, "Intro");
  ASSERT_TRUE(written.glossary && written.glossary->doNotTranslate);
  EXPECT_EQ(*written.glossary->doNotTranslate, (std::vector<std::string>{"Rust", "Über"}));
  EXPECT_FALSE(written.talk && written.talk->title);

  // A talk the plan holds whole is written whole, and said nothing of.
  model->updateConfig([](Config& c) {
    c.title = "Whole";
    c.presenterName = "Ann";
    c.slug = "whole-room";
    c.glossary = {"Rust"};
    c.talkPlan.sections = {TalkTimer::Section("Intro", 10)};
    c.talkPlan.qaMinutes = 5;
    c.talkPlan.amberLeft = 120;
    c.mergeThreshold = 0.82;
    c.chatHours = 3;
    c.polls.resize(1);
    c.polls[0].question = "Keep going?";
    c.polls[0].options = {"Yes", "No"};
  });
  warnings.clear();
  PrepPanels::exportPlan(*model);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(model->prepWiring().exportablePlan().plan, model->prepWiring().currentPlan());
}

TEST_F(ReviewViewsTest, ApplyingAPlanChangesOnlyWhatItSets) {
  model->updateConfig([](Config& c) {
    c.presenterLocale = "en_US";
    c.targetLangs = {"th"};
    c.glossary = {"Rust"};
    c.talkPlan.sections = {TalkTimer::Section("Intro", 5)};
    c.talkPlan.qaMinutes = 10;
    PollDraft p;
    p.question = "Keep?";
    c.polls = {p};
  });
  struct Row {
    const char* name;
    std::function<void(TalkPlan&)> plan;
    std::function<void(const Config&)> check;
  };
  const std::vector<Row> rows = {
      {"title only",
       [](TalkPlan& p) { p.talk = TalkPlan::Talk{}; p.talk->title = "T"; },
       [](const Config& c) {
         EXPECT_EQ(c.title, "T");
         EXPECT_EQ(c.glossary, std::vector<std::string>{"Rust"});
         EXPECT_EQ(c.polls.size(), 1u);
         ASSERT_TRUE(c.prepared.has_value());
         EXPECT_EQ(c.prepared->preparedBy, "Tester");
         EXPECT_FALSE(c.prepared->noteForPresenter.has_value());
       }},
      {"segments with a break and Q&A",
       [](TalkPlan& p) {
         p.timer = TalkPlan::TimerPlan{};
         p.timer->segments = std::vector<TalkPlan::Segment>{
             {"Talk", 20, std::string("talk")}, {"Break", 5, std::string("break")}, {"Q&A", 12, std::string("qa")}};
       },
       [](const Config& c) {
         ASSERT_EQ(c.talkPlan.sections.size(), 2u);
         EXPECT_EQ(c.talkPlan.sections[1].minutes, 5);
         EXPECT_EQ(c.talkPlan.qaMinutes, 12);
       }},
      {"an empty segment list changes nothing",
       [](TalkPlan& p) {
         p.timer = TalkPlan::TimerPlan{};
         p.timer->segments = std::vector<TalkPlan::Segment>{};
       },
       [](const Config& c) {
         ASSERT_EQ(c.talkPlan.sections.size(), 1u);
         EXPECT_EQ(c.talkPlan.qaMinutes, 10);
       }},
      {"audience without the own language and repeats",
       [](TalkPlan& p) {
         p.languages = TalkPlan::Languages{};
         p.languages->spoken = "es_ES@calendar=x";
         p.languages->audience = std::vector<std::string>{"es", "ja", "ja", "th"};
       },
       [](const Config& c) {
         EXPECT_EQ(c.presenterLocale, "es_ES");
         EXPECT_EQ(c.targetLangs, (std::vector<std::string>{"ja", "th"}));
       }},
      {"polls replace the list",
       [](TalkPlan& p) {
         p.polls = std::vector<TalkPlan::PollPlan>{{"nonsense", "Q1", std::nullopt, std::nullopt, std::nullopt, 3}};
       },
       [](const Config& c) {
         ASSERT_EQ(c.polls.size(), 1u);
         EXPECT_EQ(c.polls[0].kind, PollKind::single);
         EXPECT_EQ(c.polls[0].duration, 0);
         EXPECT_TRUE(c.polls[0].options.empty());
       }},
      {"an unknown join mode keeps the mode, the network still applies",
       [](TalkPlan& p) {
         p.join = TalkPlan::Join{std::string("carrier_pigeon"), std::string("Venue Wi-Fi"), std::nullopt};
       },
       [](const Config& c) {
         EXPECT_EQ(c.linkMode, LinkMode::publicLink);
         EXPECT_EQ(c.joinWifiSSID, "Venue Wi-Fi");
       }},
  };
  // A first launch here may start on Wi-Fi only (no tunnel client): the rows read from the public link.
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::publicLink; });
  const Config start = model->config();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    model->setConfig(start);
    TalkPlan plan;
    r.plan(plan);
    model->prepWiring().applyPlan(plan, "Tester");
    r.check(model->config());
  }
  // The running talk read back as a plan keeps the documented asymmetries.
  model->setConfig(start);
  const TalkPlan now = model->prepWiring().currentPlan();
  ASSERT_TRUE(now.timer && now.timer->segments);
  EXPECT_EQ(now.timer->segments->back().name, "Q&A");
  EXPECT_EQ(now.timer->segments->back().kind, "qa");
  EXPECT_EQ(now.timer->alerts->amberMinutesLeft, 2);
  EXPECT_FALSE(now.stage.has_value());
}

TEST_F(ReviewViewsTest, EveryReviewScreenInEveryStyleLightAndDark) {
  TalkPlan p = titled("Rust at scale");
  p.glossary = TalkPlan::GlossaryPlan{std::vector<std::string>{"Rust", "Cargo"}};
  p.timer = TalkPlan::TimerPlan{};
  p.timer->segments = std::vector<TalkPlan::Segment>{{"Talk", 25, std::string("talk")}, {"Q&A", 10, std::string("qa")}};
  file(p);
  file(titled("Second"), "Template: Meetup talk");
  for (AppStyleID id : {AppStyleID::signal, AppStyleID::native, AppStyleID::studio, AppStyleID::aurora,
                        AppStyleID::editorial}) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      const QString tag = QString("%1-%2").arg(QString::fromUtf8(rawValue(id).data()), scheme == ColorScheme::light ? "light" : "dark");
      {
        Host host(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {1000, 2200}, AppStyle::forID(id), scheme);
        EXPECT_TRUE(host.grab().save(pagePicturesDir() + "/review-" + tag + ".png", "PNG", 80));
      }
      {
        // At the main window's narrowest detail column: nothing lies beyond the page's right
        // edge, the Q&A switches wrap with their labels whole, the layout picker shows its entry.
        SCOPED_TRACE(tag.toStdString());
        Host host(model.get(), review::makeReviewDraftsPage(*model, &ws, false), {560, 2200}, AppStyle::forID(id), scheme);
        EXPECT_TRUE(host.grab().save(pagePicturesDir() + "/review-narrowest-" + tag + ".png", "PNG", 80));
        EXPECT_EQ(beyondRightEdge(&host.window), std::vector<std::string>{});
        auto* qa = find<QWidget>(host, "qaSwitches");
        ASSERT_NE(qa, nullptr);
        for (QCheckBox* box : qa->findChildren<QCheckBox*>()) {
          EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
          EXPECT_TRUE(qa->rect().contains(box->geometry())) << box->text().toStdString();
        }
        ASSERT_NE(find<QComboBox>(host, "editTemplate"), nullptr);
        EXPECT_EQ(cutPickers(&host.window), std::vector<std::string>{});
      }
      {
        Host host(model.get(), review::makeTemplatesPage(*model, &ws, false), {1100, 1600}, AppStyle::forID(id), scheme);
        EXPECT_TRUE(host.grab().save(pagePicturesDir() + "/templates-" + tag + ".png", "PNG", 80));
      }
    }
  }
  // Every symbol of these pages has its glyph (the changes card's and the editor's once had none).
  EXPECT_EQ(style::placeholderSymbolsDrawn(), std::set<std::string>{});
}

}  // namespace
}  // namespace qv::test
