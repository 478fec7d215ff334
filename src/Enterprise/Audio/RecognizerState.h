#pragma once

#include <string>

#include "Enterprise/EnterpriseSettings.h"

namespace qv {

// A channel recognizer's state, with the text the technician reads.
struct RecognizerState {
  enum class Case { idle, starting, listening, fallback, failed, remote };
  Case which = Case::idle;
  SpeechProviderKind kind = SpeechProviderKind::apple;  // listening: in use; fallback: the one that failed
  std::string detail;                                   // fallback: reason; failed: message; remote: via

  static RecognizerState idle() { return {}; }
  static RecognizerState starting() { return {Case::starting, SpeechProviderKind::apple, {}}; }
  static RecognizerState listening(SpeechProviderKind k) { return {Case::listening, k, {}}; }
  static RecognizerState fallback(SpeechProviderKind from, std::string reason) {
    return {Case::fallback, from, std::move(reason)};
  }
  static RecognizerState failed(std::string message) { return {Case::failed, SpeechProviderKind::apple, std::move(message)}; }
  static RecognizerState remote(std::string via) { return {Case::remote, SpeechProviderKind::apple, std::move(via)}; }

  std::string text() const;
  bool operator==(const RecognizerState&) const = default;
};

}  // namespace qv
