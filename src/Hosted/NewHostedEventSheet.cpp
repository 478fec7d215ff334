// The new-event sheet.

#include "Hosted/HostedViews.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>

#include "App/AppModel.h"
#include "Hosted/HostedModel.h"
#include "Hosted/HostedViewKit.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Hosted/HostedRules.h"
#include "UI/Style/Buttons.h"

namespace qv {

using namespace hostedview;

// ---- new-event sheet --------------------------------------------------------------------------

NewHostedEventSheet::NewHostedEventSheet(AppModel& app, QWidget* parent)
    : QDialog(parent), app_(app), model_(app.hosted()) {
  setWindowTitle(QStringLiteral("New event"));
  auto* outer = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  outer->addLayout(form);
  const Config& config = app.config();
  title_ = new QLineEdit(qs(config.title));
  title_->setObjectName("title");
  // Filled directly from the title, because the connection that makes the link name follow the
  // title is made only further down.
  slug_ = new QLineEdit(qs(hosted::slugify(config.title)));
  slug_->setObjectName("slug");
  slug_->setPlaceholderText(QStringLiteral("friday-meetup-mar"));
  slug_->setFont(QFont(QStringLiteral("monospace")));
  // 18:30 local time seven days from now.
  QDateTime start = QDateTime::currentDateTime().addDays(7);
  start.setTime(QTime(18, 30));
  // A clock change can skip 18:30 on that day and leave the date invalid; the picker then starts
  // at the current moment.
  if (!start.isValid()) start = QDateTime::currentDateTime();
  starts_ = new QDateTimeEdit(start);
  starts_->setDisplayFormat(pickerFormat(QLocale()));
  starts_->setCalendarPopup(true);
  hours_ = new QSpinBox;
  // At least one hour, so the end that event() computes is always after the start.
  hours_->setRange(1, 72);
  hours_->setValue(3);
  hours_->setPrefix(QStringLiteral("Lasts "));
  hours_->setSuffix(QStringLiteral(" h"));
  languages_ = new QLineEdit(qs(hosted::sheetLanguages(config.presenterLocale, config.targetLangs)));
  languages_->setObjectName("languages");
  languages_->setPlaceholderText(QStringLiteral("en, th, es"));
  series_ = new QLineEdit;
  series_->setPlaceholderText(QStringLiteral("Friday Meetup"));
  retention_ = new QSpinBox;
  retention_->setRange(1, 365);
  retention_->setValue(30);
  retention_->setPrefix(QStringLiteral("Keep attendee data "));
  retention_->setSuffix(QStringLiteral(" days after the event"));
  linkTalk_ = new QCheckBox(QStringLiteral("Link this talk to the new event"));
  linkTalk_->setChecked(true);
  form->addRow(QStringLiteral("Title"), title_);
  form->addRow(QStringLiteral("Link name"), slug_);
  form->addRow(QStringLiteral("Starts"), starts_);
  form->addRow(hours_);
  form->addRow(QStringLiteral("Languages"), languages_);
  form->addRow(QStringLiteral("Series (optional)"), series_);
  form->addRow(retention_);
  form->addRow(linkTalk_);
  outer->addWidget(plainLabel("Registrants' names and emails, and the hosted recap, are deleted when the retention "
                              "period ends. Counts by language are kept.",
                              11, true));
  error_ = plainLabel({}, 11);
  error_->setObjectName("error");
  QPalette warm = error_->palette();
  warm.setColor(QPalette::WindowText, brandWarm());
  error_->setPalette(warm);
  outer->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new style::PillButton(QStringLiteral("Cancel"), style::PillButton::Kind::secondary);
  createButton_ = new style::PillButton(QStringLiteral("Create"), style::PillButton::Kind::primary);
  createButton_->setObjectName("create");
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(createButton_);
  outer->addLayout(buttons);
  connect(cancel, &style::StyledButton::clicked, this, &QDialog::reject);
  connect(createButton_, &style::StyledButton::clicked, this, [this] { create(); });
  // The link name follows every change of the title, typed or set through the accessibility interface.
  connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // The current link name goes in with the new title, so the result can depend on both. Setting
    // a different text fires the link name's own textChanged.
    slug_->setText(qs(hosted::followedSlug(slug_->text().toStdString(), t.toStdString())));
    // Needed even so: when the link name comes out unchanged its signal stays silent, yet the
    // title alone can change whether Create is allowed.
    updateState();
  });
  connect(slug_, &QLineEdit::textChanged, this, [this] { updateState(); });
  connect(&model_, &HostedModel::errorChanged, this, [this] { updateState(); });
  // The signals above report changes only, so the prefilled fields and an error the model already
  // holds need this first pass.
  updateState();
}

// Reads the widgets afresh on each call and checks nothing; canCreate() is the gate for title and
// link name.
NewPortalEvent NewHostedEventSheet::event() const {
  NewPortalEvent e;
  e.slug = slug_->text().toStdString();
  e.title = title_->text().toStdString();
  const double start = static_cast<double>(starts_->dateTime().toSecsSinceEpoch());
  e.startsAt = hosted::roundedMs(start);
  // The length is added in seconds, before the conversion: a start of 1,800,000,000 with 3 hours
  // ends at 1,800,010,800.
  e.endsAt = hosted::roundedMs(start + hours_->value() * 3600.0);
  e.languages = hosted::parseLanguages(languages_->text().toStdString());
  // An empty field leaves the series unset instead of sending an empty name.
  if (!series_->text().isEmpty()) e.series = series_->text().toStdString();
  e.retentionDays = retention_->value();
  return e;
}

// The link name needs three characters: "ab" keeps Create disabled, "abc" allows it if the title
// passes too. While a request runs the answer is no, whatever the fields hold.
bool NewHostedEventSheet::canCreate() const {
  return !busy_ && hosted::hasTitle(title_->text().toStdString()) && slug_->text().size() >= 3;
}

void NewHostedEventSheet::updateState() {
  createButton_->setEnabled(canCreate());
  const auto& error = model_.error();
  error_->setText(error ? qs(*error) : QString());
  // Hidden without an error, so the empty label takes no room in the layout.
  error_->setVisible(error.has_value());
}

// Starts the request and returns at once; the coroutine finishes the work. Success closes the
// sheet as accepted, failure leaves it open with its fields intact for another try.
void NewHostedEventSheet::create() {
  // This method is public, so the disabled button alone would not stop a second request while one
  // is running.
  if (!canCreate()) return;
  busy_ = true;
  updateState();
  QPointer<NewHostedEventSheet> self(this);
  // The lambda captures nothing and takes all it needs as parameters: those are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the first suspension.
  // The event and the check mark are therefore fixed at the moment of the call, and later edits
  // don't reach the request.
  [](QPointer<NewHostedEventSheet> self, QPointer<HostedModel> model, NewPortalEvent e, bool link) -> QCoro::Task<> {
    if (!model) co_return;
    const auto created = co_await model->create(std::move(e), link);
    // The sheet can be destroyed while the request is under way; the model carries on without it,
    // and no member may be touched here.
    if (!self) co_return;
    self->busy_ = false;
    if (created) {
      self->accept();
    } else {
      // With busy_ cleared first, this enables Create again and shows the model's error, if it has
      // one.
      self->updateState();
    }
  }(self, QPointer<HostedModel>(&model_), event(), linkTalk_->isChecked());
}

}  // namespace qv
