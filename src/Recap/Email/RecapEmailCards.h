#pragma once

// The three small views of recap e-mail: the setup card (the attendee offer, whether and how
// recaps can be sent, the settings sheet, a test and a preview), the live outbox of the current
// talk on the Control room page, and the consent log export of a stored session.

#include <QPointer>
#include <functional>
#include <memory>

#include "Recap/Email/EmailSettingsView.h"
#include "UI/Style/Surfaces.h"

class QDialog;
class QLineEdit;

namespace qv {

class AppModel;
class RecapEmailModel;
class Session;
struct ConsentRecord;

// The application's one recap e-mail model, or null before the recap model has one.
RecapEmailModel* recapEmailModel(AppModel& model);

class RecapEmailCard : public style::StyledBox {
 public:
  RecapEmailCard(EmailSettingsView::Options options, QWidget* parent = nullptr);
  ~RecapEmailCard() override;
  // "Sends with SMTP server · newsletter: Brevo", or the sender problem.
  static std::string senderLine(const RecapEmailSettings& s);
  void openSettings();
  void closeSettings();
  QDialog* sheet() const;
  void setTestTo(const QString& text);
  void sendTest();

 private:
  void rebuild();
  EmailSettingsView::Options options_;
  QString testTo_;
  QWidget* body_ = nullptr;
  QPointer<QDialog> sheet_;
};

class RecapEmailOutboxCard : public style::StyledBox {
 public:
  RecapEmailOutboxCard(RecapEmailModel& model, std::function<std::shared_ptr<Session>()> currentSession,
                       QWidget* parent = nullptr);
  // "5 asked · 3 sent · 2 newsletter"
  static std::string summary(const std::vector<ConsentRecord>& rows);
  static const char* statusWord(int status);
  std::vector<ConsentRecord> rows() const;
  void retry();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  RecapEmailModel& model_;
  std::function<std::shared_ptr<Session>()> currentSession_;
  QWidget* body_ = nullptr;
  bool pending_ = false;
};

// The name of the talk's consent-log export (its menu item), with the number of records.
QString consentExportTitle(std::size_t count);

// The Control room's outbox slot, the desktop's save panel and file opener for the model.
void registerRecapEmailViews();
void installRecapEmailDesktop(AppModel& model, QWidget* dialogParent);

}  // namespace qv
