#pragma once

// The floating companion panel: the pairing QR code and code, how phones reach this computer,
// every paired phone with its roles and a forget button, "New code" and the last remote command.
// A tool window shown without taking focus; rebuilt whenever the host changes.

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qv {

class AppModel;
class AppScenes;
class CompanionHost;

class CompanionPanel : public QWidget {
 public:
  explicit CompanionPanel(CompanionHost& host, QWidget* parent = nullptr);
  void refresh();

  // "123456" shown as "123 456".
  static QString spacedCode(const std::string& code);

 private:
  QPointer<CompanionHost> host_;
  QLabel* status_;
  QLabel* qr_;
  QLabel* code_;
  QLabel* last_;
  QVBoxLayout* rows_;
};

namespace CompanionCommands {
// The panel behind "Companion phones…" and the companions card, and the host's own panel calls.
void install(AppScenes& scenes, AppModel& model);
// The model's panel: made on first use; shown without activation.
CompanionPanel* panel(AppModel& model, bool make);
}  // namespace CompanionCommands

}  // namespace qv
