// An agent on the official MCP SDK client prepares a talk against the real model and its MCP
// server on loopback; the presenter reviews it on the real screens: approved with Ctrl+Return
// (and only once), or rejected with a reason the agent reads back.

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "MCP/AgentAccess.h"
#include "MCP/MCPServer.h"
#include "Prep/DraftDetail.h"
#include "Prep/PrepService.h"
#include "Prep/ReviewDraftsPage.h"
#include "MCP/MCPWiring.h"
#include "Prep/PrepWiring.h"
#include "UI/Style/Buttons.h"
#include "support/FreePort.h"
#include "support/StyleHost.h"

namespace qv::test {
namespace {

using AgentHost = PageHost;

// Runs a Node script as the agent in a child process, against the MCP server of a model that SetUp
// builds for each test with an emptied draft store. A test submits a draft through agent(), takes
// its id from the JSON reply, decides on it through the page's own widgets, and starts a second
// agent process to read the outcome. The model has to exist before agent() is called, because the
// server's URL comes from it. The decision is passed between the two processes only through the
// model's draft store.
class ReviewAgentTest : public AppModelTest {
 protected:
  void SetUp() override {
    // Checked before anything is built: the skip returns from SetUp with model still null, and
    // TearDown's reset then does nothing.
    if (!QDir(QStringLiteral(QV_TEST_SOURCE_DIR) + "/node_modules/@modelcontextprotocol/sdk").exists())
      GTEST_SKIP() << "needs the test tree's node packages (tests/node_modules)";
    style::setAnimationsEnabled(false);
    port = freeLoopbackPort();
    startMCP = true;
    model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_MCP_PORT", std::to_string(port)}});
    ASSERT_NE(model->agents().mcp(), nullptr) << model->lastError().value_or("");
    // The ids are copied out first, so that no draft is removed while drafts() is being walked.
    std::vector<Uuid> ids;
    for (const TalkDraft& d : model->prep().store.drafts()) ids.push_back(d.id);
    for (const Uuid& id : ids) model->prep().store.remove(id);
  }
  // Ends the model before the fixture's members are destroyed; left to the destructor, ws would go
  // first, being declared after it.
  void TearDown() override { model.reset(); }

  // The agent's answer to one command; the model serves it meanwhile.
  QJsonObject agent(const QStringList& command) {
    QProcess node;
    // Keeps the script's diagnostics out of stdout, which is parsed as JSON; stderr is printed
    // only when the exit code is not 0.
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.setWorkingDirectory(QStringLiteral(QV_TEST_SOURCE_DIR));
    node.start(QStringLiteral(QV_NODE), QStringList{QStringLiteral(QV_TEST_SOURCE_DIR) + "/Prep/review-agent.mjs",
                                                    QString::fromStdString(model->agents().mcpURL())} + command);
    // A blocking waitForFinished would stop this thread's event loop while the child waits for
    // replies from the model in this same process.
    EXPECT_TRUE(runUntil([&] { return node.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
    const QByteArray out = node.readAllStandardOutput();
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    // Output that is not a JSON object gives an empty object, so a caller's status field reads as
    // an empty string and its comparison fails.
    return QJsonDocument::fromJson(out).object();
  }

  std::uint16_t port = 0;
  std::unique_ptr<AppModel> model;
  Workspace ws{true};
};

TEST_F(ReviewAgentTest, AnAgentsDraftIsApprovedOnceByKeyAndReadBackApproved) {
  const QJsonObject submitted = agent({"submit", "Maps at scale"});
  ASSERT_EQ(submitted["status"].toString(), "submitted");
  const Uuid id = *Uuid::parse(submitted["talk_id"].toString().toStdString());
  ASSERT_TRUE(model->prep().store.draft(id));
  // Kept from before the decision, since the approval's log line has to name the same preparer.
  const std::string preparer = model->prep().store.draft(id)->preparedBy;
  EXPECT_NE(preparer.find("review-agent"), std::string::npos) << preparer;

  AgentHost banner(model.get(), review::makeDraftWaitingBanner(*model, &ws), {800, 120});
  StyleHost::settle(10);
  auto* line = banner.window.findChild<style::TextBlock*>("bannerLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Waiting for your review. Nothing changes until you approve.");
  // The click stores the draft's id as the page's static selection, so it has to come before the
  // review page is built.
  QTest::mouseClick(banner.window.findChild<style::PillButton*>("bannerReview"), Qt::LeftButton);
  EXPECT_EQ(review::ReviewDraftsPage::selected(), id);

  AgentHost page(model.get(), review::makeReviewDraftsPage(*model, &ws, true), {1000, 1200});
  StyleHost::settle(10);
  auto* detail = page.window.findChild<review::DraftDetail*>("draftDetail");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->draft().id, id);
  // The key goes to the window and not to a button, and Qt matches shortcuts against the active
  // window.
  QApplication::setActiveWindow(&page.window);
  StyleHost::settle(5);
  // Capturing starts just before the key press, so the log searched below holds what the approval
  // wrote and nothing from the setup.
  testing::internal::CaptureStderr();
  QTest::keyClick(&page.window, Qt::Key_Return, Qt::ControlModifier);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("quorvella: prep: approved draft " + id.string() + " from " + preparer), std::string::npos) << log;
  EXPECT_EQ(model->config().title, "Maps at scale");
  EXPECT_EQ(model->agents().agentAccess().activity().front().action, "approved \"Maps at scale\"");

  EXPECT_EQ(agent({"get", QString::fromStdString(id.string())})["status"].toString(), "approved");
  // Approving again changes nothing.
  const std::size_t entries = model->agents().agentAccess().activity().size();
  // Moves the title away from the draft's; otherwise applying the plan a second time would leave
  // the same title and go unnoticed.
  model->updateConfig([](Config& c) { c.title = "Changed since"; });
  // An empty result means no error, not that something was applied, so the title and the activity
  // count below carry the proof.
  EXPECT_FALSE(model->prepWiring().approveDraft(id).has_value());
  EXPECT_EQ(model->config().title, "Changed since");
  EXPECT_EQ(model->agents().agentAccess().activity().size(), entries);
}

TEST_F(ReviewAgentTest, ARejectReasonReachesTheAgent) {
  const QJsonObject submitted = agent({"submit", "Too long a talk"});
  const Uuid id = *Uuid::parse(submitted["talk_id"].toString().toStdString());
  // No banner click is needed here: SetUp emptied the store, so the submitted draft is the only
  // one to show.
  AgentHost page(model.get(), review::makeReviewDraftsPage(*model, &ws, true), {1000, 1000});
  StyleHost::settle(10);
  auto* detail = page.window.findChild<review::DraftDetail*>("draftDetail");
  ASSERT_NE(detail, nullptr);
  detail->openReject();
  StyleHost::settle(5);
  auto* reason = detail->rejectSheet()->findChild<QPlainTextEdit*>("rejectReason");
  ASSERT_NE(reason, nullptr);
  reason->setPlainText("Cut it to twenty minutes");
  QTest::mouseClick(detail->rejectSheet()->findChild<style::PillButton*>("confirmReject"), Qt::LeftButton);
  StyleHost::settle(10);
  // A new process with a new connection asks, so the reason must come from the model and not from
  // anything the first agent kept.
  const QJsonObject talk = agent({"get", QString::fromStdString(id.string())});
  EXPECT_EQ(talk["status"].toString(), "rejected");
  EXPECT_EQ(talk["reject_reason"].toString(), "Cut it to twenty minutes");
}

}  // namespace
}  // namespace qv::test
