#include "Companion/CompanionPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

#include "AppModel.h"
#include "Companion/CompanionHost.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Panels/QR.h"

namespace qv {

QString CompanionPanel::spacedCode(const std::string& code) {
  const std::string digits = companion::CompanionPairing::normalize(code);
  if (digits.size() != 6) return QString::fromStdString(code);
  return QString::fromStdString(digits.substr(0, 3) + " " + digits.substr(3));
}

CompanionPanel::CompanionPanel(CompanionHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(&host) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Companion phones"));
  setObjectName(QStringLiteral("quorvella.companions"));
  auto* v = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Companion phones"));
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() + 2);
  title->setFont(f);
  v->addWidget(title);
  status_ = new QLabel;
  status_->setWordWrap(true);
  v->addWidget(status_);
  qr_ = new QLabel;
  qr_->setAlignment(Qt::AlignCenter);
  v->addWidget(qr_);
  auto* codeRow = new QHBoxLayout;
  code_ = new QLabel;
  QFont cf = code_->font();
  cf.setPointSizeF(cf.pointSizeF() + 8);
  cf.setFamily(QStringLiteral("DejaVu Sans Mono"));
  code_->setFont(cf);
  codeRow->addWidget(code_, 1);
  auto* rotate = new QPushButton(QStringLiteral("New code"));
  rotate->setFocusPolicy(Qt::NoFocus);
  connect(rotate, &QPushButton::clicked, this, [this] {
    if (host_) host_->rotateCode();
  });
  codeRow->addWidget(rotate);
  v->addLayout(codeRow);
  rows_ = new QVBoxLayout;
  v->addLayout(rows_);
  last_ = new QLabel;
  last_->setWordWrap(true);
  v->addWidget(last_);
  v->addStretch(1);
  for (auto signal : {&CompanionHost::phonesChanged, &CompanionHost::codeChanged, &CompanionHost::portChanged,
                      &CompanionHost::runningChanged, &CompanionHost::lastErrorChanged,
                      &CompanionHost::lastCommandChanged})
    connect(&host, signal, this, &CompanionPanel::refresh);
  resize(340, 560);
  refresh();
}

void CompanionPanel::refresh() {
  if (!host_) return;
  const CompanionHost& h = *host_;
  if (h.lastError()) {
    status_->setText(QString::fromStdString(*h.lastError()));
  } else if (h.running()) {
    status_->setText(QStringLiteral("Scan with the companion app, or type the code. \"%1\" on port %2.")
                         .arg(QString::fromStdString(h.hostName()))
                         .arg(*h.port()));
  } else {
    status_->setText(QStringLiteral("Phones pair once the talk is live."));
  }
  qr_->clear();
  if (auto invite = h.invite()) {
    if (auto image = QR::image(invite->url(), 220)) qr_->setPixmap(QPixmap::fromImage(*image));
  }
  code_->setText(spacedCode(h.code()));
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (h.phones().empty()) rows_->addWidget(new QLabel(QStringLiteral("No phones paired yet.")));
  for (const CompanionHost::Phone& p : h.phones()) {
    auto* row = new QWidget;
    auto* hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    const QString dot = p.connected ? QStringLiteral("\u25CF ") : QStringLiteral("\u25CB ");
    auto* text = new QLabel(dot + QString::fromStdString(p.name) + QStringLiteral("\n") +
                            QString::fromStdString(CompanionHost::rolesText(p.roles)));
    hl->addWidget(text, 1);
    auto* forget = new QPushButton(QStringLiteral("Forget"));
    forget->setFocusPolicy(Qt::NoFocus);
    const std::string id = p.id;
    connect(forget, &QPushButton::clicked, this, [this, id] {
      if (host_) host_->forget(id);
    });
    hl->addWidget(forget);
    rows_->addWidget(row);
  }
  last_->setText(h.lastCommand() ? QString::fromStdString(*h.lastCommand()) : QString());
}

namespace CompanionCommands {

namespace {
std::map<const AppModel*, QPointer<CompanionPanel>>& panels() {
  static std::map<const AppModel*, QPointer<CompanionPanel>> map;
  return map;
}
}  // namespace

CompanionPanel* panel(AppModel& model, bool make) {
  QPointer<CompanionPanel>& p = panels()[&model];
  if (!p && make) p = new CompanionPanel(model.companions());
  return p;
}

void install(AppScenes& scenes, AppModel& model) {
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.companionPanel = [](AppModel& m) -> QWidget* { return panel(m, false); };
  hooks.showCompanionPanel = [](AppModel& m) {
    CompanionPanel* p = panel(m, true);
    p->refresh();
    p->show();
  };
  scenes.commands().setHooks(std::move(hooks));
  QPointer<AppModel> self(&model);
  model.companions().showPanel = [self] {
    if (!self) return;
    CompanionPanel* p = panel(*self, true);
    p->refresh();
    p->show();
  };
  model.companions().closeWindows = [self] {
    if (!self) return;
    if (CompanionPanel* p = panel(*self, false)) p->hide();
  };
}

}  // namespace CompanionCommands
}  // namespace qv
