#pragma once

// What the Control room's cards find in their environment beside the model: the main window's
// page navigation and the microphone's status (both set by the window that hosts the page), and
// a binding that refreshes a card from the model's change signals.

#include <functional>
#include <optional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include <QObject>
#include <QPointer>

#include "ControlRoom/ControlRoomText.h"

class QWidget;

namespace qv {

class AppModel;

namespace control {

// Selects a main-window page by its destination key ("talk", "deck", "plan", "polls").
using Navigate = std::function<void(const std::string& destination)>;
void setNavigate(QWidget* w, Navigate navigate);
// Runs the nearest navigation; does nothing without one.
void navigate(const QWidget* w, const std::string& destination);

// The windows the outputs and companions cards open, from their owners (stage runtime, stream
// outputs, companion host). A missing action leaves its button disabled.
struct WindowActions {
  std::function<void()> showStageControl;
  std::function<void()> showStream;
  // The companion panel once it exists (null before), and showing it (made on first use).
  std::function<QWidget*()> companionPanel;
  std::function<void()> showCompanionPanel;
};
void setWindowActions(QWidget* w, WindowActions actions);
// The nearest actions; an empty set without any.
WindowActions windowActions(const QWidget* w);

// The companion host as the companions card reads it, from the host's owner. Without one there
// is no host: no phones, no pairing code.
struct CompanionPhoneInfo {
  std::string id, name;
  std::vector<std::string> roles;  // "timer", "remote", "qna", "alerts", "display", "mic", ...
  bool connected = false;
};
struct CompanionSource {
  std::function<std::vector<CompanionPhoneInfo>()> phones;
  std::function<std::string()> code;
  // Calls `changed` (in the receiver's context) whenever the phones, the code or the invitation
  // change; gives the connections made.
  std::function<std::vector<QMetaObject::Connection>(QObject* receiver, std::function<void()> changed)> onChange;
};
void setCompanionSource(QWidget* w, CompanionSource source);
std::optional<CompanionSource> companionSource(const QWidget* w);

// The microphone status the readiness checks read each time they are built.
using MicStatusFn = std::function<MicStatus()>;
void setMicStatus(QWidget* w, MicStatusFn status);
// The nearest status; without one, the capture devices of this computer decide (a device:
// allowed, none: "No microphone found").
MicStatus micStatus(const QWidget* w);

// The connections that run `slot`, in `receiver`'s context, on each of `changes` (signals of `sender`).
template <class Sender>
std::vector<QMetaObject::Connection> connectEach(const Sender* sender,
                                                 std::initializer_list<std::type_identity_t<void (Sender::*)()>> changes,
                                                 const QObject* receiver, const std::function<void()>& slot) {
  std::vector<QMetaObject::Connection> cs;
  for (auto sig : changes) cs.push_back(QObject::connect(sender, sig, receiver, slot));
  return cs;
}

// Calls `refresh` when the model the view finds changes or when one of the signals `connect`
// hooks up fires; drops those connections when the view moves elsewhere or goes away.
class ModelBinding : public QObject {
 public:
  using Connect = std::function<std::vector<QMetaObject::Connection>(AppModel& model, QObject* receiver)>;
  using ModelSignal = void (AppModel::*)();
  ModelBinding(QWidget* view, Connect connect, std::function<void()> refresh);
  // Also calls `refresh` on each of the model's signals in `changes`, connected before those `more`
  // hooks up.
  ModelBinding(QWidget* view, std::vector<ModelSignal> changes, std::function<void()> refresh, Connect more = {});
  ~ModelBinding() override;
  AppModel* model() const { return model_.data(); }
  void rebind();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drop();
  QWidget* view_;
  Connect connect_;
  std::function<void()> refresh_;
  QPointer<AppModel> model_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace control
}  // namespace qv
