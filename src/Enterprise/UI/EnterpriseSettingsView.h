#pragma once

// The enterprise settings under "Enterprise providers" in the Speech & Translation pane: who
// recognises speech and who translates (with keys, endpoints and connection tests), multichannel
// input, and ingest nodes. Every control writes straight into the enterprise model's settings
// record (which saves itself) or, for keys, into the keychain; nothing is kept in the view but
// text being typed.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Enterprise/Audio/AudioDevices.h"
#include "Enterprise/EnterpriseSettings.h"
#include "Enterprise/UI/EnterpriseCards.h"
#include "Shared/Org/ManagedState.h"
#include "UI/Style/Surfaces.h"

namespace qv {

class AppModel;
class EnterpriseModel;

// What the cards show and change, with each source replaceable for tests and the snapshot.
struct EnterpriseViewContext {
  EnterpriseModel* model = nullptr;  // none: the shared model
  AppModel* app = nullptr;           // the recognizer's languages and the presenter's; none: neither
  // The organisation's state now; none: the shared organisation manager's.
  std::function<org::ManagedState()> managed;
  // The organisation's name when it delivered this provider's key ("deepgram", "deepl"…) and
  // its features are active; none: the shared organisation manager decides.
  std::function<std::optional<std::string>(const std::string& provider)> deliveredBy;
  // The input devices, read each time the multichannel card is built; none: the system's.
  std::function<std::vector<AudioInputDevice>()> devices;
  // Stores or (empty) deletes a key; none: the keychain.
  std::function<void(const std::string& value, const std::string& account)> storeKey;
};

// The node link's side of the nodes card, filled in by the node link when it starts: starting
// and stopping this computer's node mode, the node server's port (0 while it has none), the node
// mode's state line (empty while it is off), and a watch that calls back on any change of those.
struct EnterpriseNodeHooks {
  std::function<void()> startNodeMode;
  std::function<QCoro::Task<>()> stopNodeMode;
  std::function<std::uint16_t()> serverPort;
  std::function<std::string()> clientState;
  std::function<void(QObject* context, std::function<void()> changed)> watch;
};
EnterpriseNodeHooks& enterpriseNodeHooks();

class EnterpriseSettingsView : public style::StyledBox {
  Q_OBJECT
 public:
  EnterpriseSettingsView(EnterpriseViewContext context, bool scrolls, bool padded, QWidget* parent = nullptr);
  ~EnterpriseSettingsView() override;

  EnterpriseModel& model() const;
  org::ManagedState managed() const;
  std::optional<std::string> deliveredBy(const std::string& provider) const;
  void storeKey(const std::string& value, const std::string& account) const;
  const EnterpriseViewContext& context() const { return context_; }
  // Re-reads the model: cards whose shape changed are rebuilt, the others only refreshed.
  void poke();

 private:
  class Card;
  EnterpriseViewContext context_;
  std::vector<Card*> cards_;
};

}  // namespace qv
