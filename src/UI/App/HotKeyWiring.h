#pragma once

// The application model's global hot keys: the desktop's hot-key layer, made once when the model
// registers its keys, and the seven bindings (M, Q, A, C, T, N, P with Control, Alt and Super).

#include <functional>
#include <memory>
#include <vector>

#include "App/FeatureWiring.h"
#include "Platform/HotKeys/HotKeys.h"

namespace qv {

class HotKeyWiring : public FeatureWiring {
 public:
  explicit HotKeyWiring(AppModel& model);
  ~HotKeyWiring();

  // The application installs the factory before the model is made (none: no hot keys, as in
  // tests of the model).
  using Factory = std::function<std::unique_ptr<HotKeys>()>;
  static void setFactory(Factory factory);
  HotKeys* hotKeys() const { return hotKeys_.get(); }
  // Whether the desktop gave any of the keys (none under Wayland, none before registering).
  bool available() const { return hotKeys_ && !hotKeys_->grantedIds().empty(); }
  // The seven keys in registration order: (ANSI key code, action holding the model weakly).
  std::vector<HotKeys::Binding> bindings();
  // Once; nothing without a factory.
  void registerKeys();

 private:
  std::unique_ptr<HotKeys> hotKeys_;
};

}  // namespace qv
