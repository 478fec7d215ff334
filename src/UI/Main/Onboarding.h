#pragma once

// The first-run sheet: three steps (language, microphone, join link), each choice written into
// the settings at once. Window-modal over the main window; Esc or the window manager's close
// only takes it down, the two ending buttons also mark the presenter onboarded.

#include <QDialog>
#include <memory>

#include "Platform/Audio/MicAccess.h"

namespace qv {
class AppModel;
class Workspace;
}  // namespace qv

namespace qv::style {
class LanguageModel;
}

namespace qv::mainwin {

class OnboardingSheet : public QDialog {
  Q_OBJECT
 public:
  OnboardingSheet(AppModel& model, Workspace& ws, int step = 0, QWidget* parent = nullptr);
  ~OnboardingSheet() override;
  int step() const { return step_; }
  MicAccess::Status mic() const { return mic_; }
  void rebuild();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void forward();
  void finish();
  AppModel& model_;
  Workspace& ws_;
  int step_;
  MicAccess::Status mic_;
  bool ending_ = false;
  std::unique_ptr<style::LanguageModel> languages_;
  QWidget* body_ = nullptr;
};

// The desktop's sound settings program, when one is installed (empty otherwise).
QString soundSettingsProgram();

}  // namespace qv::mainwin
