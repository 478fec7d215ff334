/*
 * Builds a sheet that shows a token's secret and the client configurations holding it, with a copy
 * button for each. The constructor lays everything out from top to bottom: title, warning, secret
 * row, one block per entry of snippets(), then the Done button. The copy buttons go through the
 * static copy(). Done just calls the caller's function, so closing the sheet is left to that
 * function.
 */
#include "MCP/TokenRevealSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv {

using namespace style;

namespace {

// Monospaced, selectable text on the sunken well.
QWidget* well(const std::string& text, double size, QWidget* parent) {
  auto* label = new QLabel;
  // Plain text keeps QLabel from detecting markup in the text and rendering it instead of showing
  // it character for character.
  label->setTextFormat(Qt::PlainText);
  label->setText(qs(text));
  label->setObjectName("wellText");
  label->setFont(toQFont(FontSpec::system(size, FontWeight::medium, FontDesign::monospaced)));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return new WellFrame(label, QMargins(8, 8, 8, 8), parent);
}

}  // namespace

// The order decides the object names of the copy buttons: the first entry gets copySnippet0, the
// last copySnippet2. In the Codex entry the configuration names an environment variable, and the
// secret stands in the export line of the trailing comment.
std::vector<TokenRevealSheet::Snippet> TokenRevealSheet::snippets(const std::string& url, const std::string& secret) {
  return {
      {"Claude Code", "claude mcp add --transport http quorvella " + url + " --header \"Authorization: Bearer " + secret + "\""},
      {"Codex (~/.codex/config.toml)", "[mcp_servers.quorvella]\nurl = \"" + url +
                                           "\"\nbearer_token_env_var = \"QUORVELLA_TOKEN\"\n# then: export QUORVELLA_TOKEN=" +
                                           secret},
      {"Any MCP client (JSON)", "{\n  \"mcpServers\": {\n    \"quorvella\": {\n      \"type\": \"http\",\n      \"url\": \"" +
                                    url + "\",\n      \"headers\": { \"Authorization\": \"Bearer " + secret +
                                    "\" }\n    }\n  }\n}"},
  };
}

void TokenRevealSheet::copy(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qs(text));
}

TokenRevealSheet::TokenRevealSheet(const std::string& name, const std::string& secret, const std::string& url,
                                   std::function<void()> done, QWidget* parent)
    : StyledBox(parent) {
  setObjectName("tokenRevealSheet");
  setFixedWidth(620);
  auto* layout = vbox(12);
  layout->setContentsMargins(20, 20, 20, 20);

  auto* title = new TextBlock(qs("Token for " + name), this);
  title->setFont([](const StyleEnv&) { return FontSpec::system(17, FontWeight::semibold); });
  layout->addWidget(title);
  layout->addWidget(new StatusLine("Copy it now: Quorvella won't show it again (rotate to get a new one).",
                                   StatusLine::Tone::warn, std::nullopt, this));

  auto* secretRow = new StyledBox(this);
  auto* row = secretRow->hbox(8);
  // The stretch of 1 gives the spare width to the secret, not to the button.
  row->addWidget(well(secret, 12, secretRow), 1);
  auto* copySecret = new PillButton("Copy", PillButton::Kind::secondary, false, secretRow);
  copySecret->setObjectName("copySecret");
  // The secret is captured by value because the constructor's references may be gone by the time
  // of a click. That copy lives as long as the connection, which ends with the sheet at the
  // latest.
  connect(copySecret, &StyledButton::clicked, this, [secret] { copy(secret); });
  row->addWidget(copySecret);
  layout->addWidget(secretRow);

  int index = 0;
  for (const Snippet& s : snippets(url, secret)) {
    auto* block = new StyledBox(this);
    auto* column = block->vbox(4);
    auto* header = new StyledBox(block);
    auto* h = header->hbox();
    h->addWidget(new SectionLabel(qs(s.title), std::nullopt, header));
    h->addStretch(1);
    auto* copyBody = new PillButton("Copy", PillButton::Kind::ghost, false, header);
    copyBody->setObjectName(QString("copySnippet%1").arg(index++));
    // The body is copied into the handler, since s refers into a temporary list that ends with the
    // loop.
    connect(copyBody, &StyledButton::clicked, this, [body = s.body] { copy(body); });
    h->addWidget(copyBody);
    column->addWidget(header);
    column->addWidget(well(s.body, 11, block));
    layout->addWidget(block);
  }

  auto* bottom = new StyledBox(this);
  auto* b = bottom->hbox();
  b->addStretch(1);
  auto* doneButton = new PillButton("Done", PillButton::Kind::primary, false, bottom);
  doneButton->setObjectName("done");
  connect(doneButton, &StyledButton::clicked, this, [done] {
    // Calling an empty std::function throws, so this test lets a caller pass none.
    if (done) done();
  });
  b->addWidget(doneButton);
  layout->addWidget(bottom);
}

}  // namespace qv
