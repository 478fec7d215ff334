#pragma once

// How texts name this computer's own engines. Where a text names the engine, it is the one that
// runs here ("Apertium · on this computer"); elsewhere the engine is simply "on-device".

#include <string>

namespace qv {

enum class OnDeviceEngine { translation, languageModel };

// The word for the engine in running text ("on-device", "on-device model"), or its name with
// where it runs when `named`. Lower case: a caller starting a sentence capitalises it.
inline std::string onDeviceName(OnDeviceEngine engine, bool named = false) {
  switch (engine) {
    case OnDeviceEngine::translation: return named ? "Apertium \u00B7 on this computer" : "on-device";
    case OnDeviceEngine::languageModel: return "on-device model";
  }
  return "on-device";
}

}  // namespace qv
