#pragma once

// The recap e-mail settings pane: the sender channel and its account, the From identity and the
// privacy contact, the optional newsletter tool, and a check area (test send, preview, the
// readiness line). Every control writes straight into the e-mail model's settings; secrets go
// to the keychain through their own fields and are never read back into the pane.

#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "Recap/Email/RecapEmailSettings.h"
#include "UI/Style/Surfaces.h"

class QLabel;
class QLineEdit;

namespace qv {

class RecapEmailModel;
struct Config;
namespace style {
class PillButton;
}

// The test-send controls in one row, `spacing` apart: the address field (what is typed kept in
// `testTo`), "Send test" running `send`, and "Preview" opening the model's preview.
struct TestSendRow {
  style::StyledBox* box;
  QLineEdit* field;
  style::PillButton* send;
};
TestSendRow testSendRow(QWidget* parent, QString& testTo, RecapEmailModel* model, std::function<void()> send,
                        double spacing);

// What the organisation policy says of the sender identity: the organisation's name while it
// padlocks From name, From address and Reply-To; none while it does not.
using EmailSenderLock = std::function<std::optional<std::string>()>;

// One keychain secret: typed, saved trimmed, removable; its stored value is never shown.
class SecretField : public style::StyledBox {
 public:
  SecretField(const QString& title, EmailSecret secret, std::function<void()> changed, QWidget* parent = nullptr);
  void setValue(const QString& text);
  void save();
  void remove();
  QLineEdit* field() const { return field_; }
  // The line under the field where the secret is neither plainly saved nor absent; empty else.
  QString stateText() const;

 private:
  EmailSecret secret_;
  std::function<void()> changed_;
  void showWords(const QString& placeholder, const QString& state);
  QLineEdit* field_;
  style::TextBlock* state_;
  QWidget* saveButton_;
};

class EmailSettingsView : public style::StyledBox {
 public:
  struct Options {
    RecapEmailModel* model = nullptr;
    std::function<const Config*()> config;
    EmailSenderLock senderLock;  // empty: the shared organisation manager's padlock
    bool pageFrame = true;       // false: the host draws the page frame
  };
  static constexpr const char* title = "Recap email";
  static constexpr const char* subtitle =
      "Send each attendee their recap, and an optional newsletter opt-in, from your own email account.";

  explicit EmailSettingsView(Options options, QWidget* parent = nullptr);

  // The readiness line: its text and whether it is a warning.
  static std::pair<std::string, bool> statusLine(const RecapEmailSettings& s);
  static std::string newsletterFooter(NewsletterChannel n);
  // The address a test goes to: what was typed, else the contact address.
  std::string testRecipient() const;
  void setTestTo(const QString& text);
  void sendTest();
  int secretsRevision() const { return revision_; }

 private:
  void rebuild();
  void refresh();
  void edit(const std::function<void(RecapEmailSettings&)>& change);

  Options options_;
  QString testTo_;
  int revision_ = 0;
  EmailChannel builtChannel_ = EmailChannel::none;
  NewsletterChannel builtNewsletter_ = NewsletterChannel::none;
  bool rebuildPending_ = false;
  QWidget* body_ = nullptr;
  // The parts that follow the settings without a rebuild.
  QPointer<QLineEdit> fromName_, contact_, testField_;
  QPointer<QWidget> statusHolder_, testButton_;
  QPointer<QLabel> note_;  // selectable, so a failure can be copied
};

}  // namespace qv
