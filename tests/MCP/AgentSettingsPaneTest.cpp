// The agent settings pane and the token reveal sheet, offscreen: what they show and what each
// control does, with PNGs to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QSpinBox>

#include "MCP/AgentAccess.h"
#include "MCP/AgentSettingsPane.h"
#include "MCP/TokenRevealSheet.h"
#include "Platform/Defaults/UserDefaults.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

// Sets widgets of a real pane by object name and checks the outcome in the AgentAccess behind it,
// in the pane's own children or on the clipboard. Controls write into the access directly, while a
// test turns the event loop with settle() before it looks at what the pane redrew. Pane and access
// read one manual clock, and the settings live in a temporary folder, so runs don't affect each
// other. The sheet that shows a token's secret is reached through the pane while it is open.
class AgentPane : public ::testing::Test {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    pane = std::make_unique<AgentSettingsPane>(AgentSettingsPane::Options{
        &access, [] { return std::string("http://127.0.0.1:8799/mcp"); }, [] { return std::uint16_t(8799); },
        clock.clock()});
    pane->resize(760, 1400);
  }
  void settle() { runFor(std::chrono::milliseconds(30)); }
  // Writes a picture only when QV_PANE_PNG_DIR is set, so an ordinary run leaves no images behind.
  void save(QWidget* w, const QString& name) {
    const QString out = QString::fromLocal8Bit(qgetenv("QV_PANE_PNG_DIR"));
    if (!out.isEmpty()) w->grab().save(QDir(out).filePath(name));
  }
  template <class T>
  T* find(const QString& name) const {
    return pane->findChild<T*>(name);
  }
  // Emits the signal directly instead of sending a mouse event, so the pane needn't be on screen.
  // The cast is unchecked: the object must exist and be a StyledButton.
  void click(QObject* button) { emit static_cast<style::StyledButton*>(button)->clicked(); }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  ManualClock clock;
  // Members are built in this order and destroyed in reverse: access needs defaults and the clock
  // before it, and the pane, declared last, goes before the access it points to.
  AgentAccess access{AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, clock.clock(), {}}};
  std::unique_ptr<AgentSettingsPane> pane;
};

TEST_F(AgentPane, FirstStartShowsTheLocalURLAndEmptyCards) {
  settle();
  EXPECT_EQ(find<QLabel>("copyValue")->text(), "http://127.0.0.1:8799/mcp");
  EXPECT_FALSE(find<QCheckBox>("remoteEnabled")->isChecked());
  EXPECT_EQ(find<QSpinBox>("requestsPerMinute")->value(), 240);
  EXPECT_EQ(pane->findChildren<QWidget*>("emptyNote").size(), 3);
  click(find<QObject>("copy:Local URL"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1:8799/mcp");
  save(pane.get(), "agents-pane-empty.png");
}

TEST_F(AgentPane, ControlsWriteStraightIntoAgentAccess) {
  find<QCheckBox>("shareNotes")->setChecked(true);
  // Read with no event loop turn in between: the setting is written before setChecked returns.
  EXPECT_TRUE(access.settings().shareNotes);
  settle();
  auto* stepper = find<QSpinBox>("requestsPerMinute");
  stepper->setValue(2000);
  // 2000 is above the range, so 1200 is stored. One step is 30, which gives the 1170 below.
  EXPECT_EQ(access.settings().requestsPerMinute, 1200);
  settle();
  find<QSpinBox>("requestsPerMinute")->stepBy(-1);
  EXPECT_EQ(access.settings().requestsPerMinute, 1170);
  settle();
  find<QCheckBox>("remoteEnabled")->setChecked(true);
  EXPECT_TRUE(access.settings().remoteEnabled);
}

TEST_F(AgentPane, ANewTokenOpensTheSheetOnceWithItsSecret) {
  // A name of blanks counts as no name, and the token is called "Agent".
  pane->setNewName("   ");
  pane->createToken();
  ASSERT_NE(pane->sheet(), nullptr);
  ASSERT_EQ(access.tokens().size(), 1u);
  EXPECT_EQ(access.tokens()[0].name, "Agent");
  auto* sheet = pane->sheet();
  click(sheet->findChild<QObject*>("copySecret"));
  const std::string secret = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(secret.rfind("qvt_", 0), 0u);
  // Remote access is off in this test, so the expected snippets carry a placeholder host, with the
  // port that the fixture's callback returns.
  const auto snippets = TokenRevealSheet::snippets("http://<this-computer-tailscale-ip>:8799/mcp", secret);
  for (int i = 0; i < 3; ++i) {
    click(sheet->findChild<QObject*>(QString("copySnippet%1").arg(i)));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), snippets[std::size_t(i)].body);
  }
  sheet->resize(sheet->sizeHint());
  save(sheet, "token-reveal-sheet.png");
  click(sheet->findChild<QObject*>("done"));
  EXPECT_EQ(pane->sheet(), nullptr);
  settle();

  // Rotating opens a fresh secret; revoking removes the row.
  const std::string id = access.tokens()[0].id.string();
  click(find<QObject>(QString::fromStdString("rotate:" + id)));
  ASSERT_NE(pane->sheet(), nullptr);
  click(pane->sheet()->findChild<QObject*>("copySecret"));
  EXPECT_NE(QGuiApplication::clipboard()->text().toStdString(), secret);
  pane->closeSheet();
  settle();
  access.noteCall({AgentPeer::Scope::local, "Local agent", std::nullopt, "127.0.0.1", "claude-code"}, "get_presentation",
                  true, "");
  access.noteCall({AgentPeer::Scope::local, "Local agent", std::nullopt, "127.0.0.1", "claude-code"}, "nope", false,
                  "unknown tool nope");
  clock.advance(120);
  settle();
  save(pane.get(), "agents-pane-tokens.png");
  // The id was read before the rotation and still finds the row: rotating replaces the secret but
  // keeps the token's id.
  click(find<QObject>(QString::fromStdString("revoke:" + id)));
  settle();
  EXPECT_TRUE(access.tokens().empty());
  EXPECT_EQ(find<QObject>(QString::fromStdString("revoke:" + id)), nullptr);
}

TEST_F(AgentPane, TheActivityCardListsTheNewest60) {
  // Ten more calls than the card lists, so a count of 60 shows the cut.
  for (int i = 0; i < 70; ++i)
    access.noteCall({AgentPeer::Scope::local, "Local agent", std::nullopt, "127.0.0.1", std::nullopt}, "t", true, "");
  settle();
  int rows = 0;
  for (QObject* o : pane->findChildren<QObject*>("activityRow")) rows += o->parent() != nullptr;
  EXPECT_EQ(rows, 60);
}

TEST(TokenRevealSheetText, SnippetsCarryTheURLAndSecretOnce) {
  const auto s = TokenRevealSheet::snippets("http://100.64.0.1:8799/mcp", "qvt_SECRET");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].body, "claude mcp add --transport http quorvella http://100.64.0.1:8799/mcp --header \"Authorization: Bearer qvt_SECRET\"");
  // This form names an environment variable in the settings; the secret itself appears only in the
  // trailing comment.
  EXPECT_EQ(s[1].body, "[mcp_servers.quorvella]\nurl = \"http://100.64.0.1:8799/mcp\"\nbearer_token_env_var = \"QUORVELLA_TOKEN\"\n# then: export QUORVELLA_TOKEN=qvt_SECRET");
  EXPECT_EQ(s[2].body, "{\n  \"mcpServers\": {\n    \"quorvella\": {\n      \"type\": \"http\",\n      \"url\": \"http://100.64.0.1:8799/mcp\",\n      \"headers\": { \"Authorization\": \"Bearer qvt_SECRET\" }\n    }\n  }\n}");
  // 1300 - 1000 = 300 seconds, which is 5 minutes.
  EXPECT_EQ(AgentSettingsPane::relativeTime(instantFromSecondsSince1970(1000), instantFromSecondsSince1970(1300)),
            "5 minutes ago");
}

}  // namespace
}  // namespace qv::test
