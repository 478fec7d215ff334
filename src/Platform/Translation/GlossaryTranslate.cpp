/*
 * Masks the terms, runs the engine at most twice, and puts the terms back.
 */
#include "Platform/Translation/GlossaryTranslate.h"

#include "Shared/Language/Glossary.h"

namespace qv::Glossary {

QCoro::Task<std::optional<std::string>> translate(std::string text, std::vector<std::string> terms, Engine engine) {
  MaskResult masked = mask(text, terms);
  if (masked.slotTexts.empty()) co_return co_await engine(text);
  // Nothing but protected terms, digits and punctuation: no engine needed.
  if (!needsTranslation(masked.text)) co_return restore(masked.text, masked.slotTexts);
  std::optional<std::string> translated = co_await engine(masked.text);
  if (translated) {
    if (auto restored = restore(*translated, masked.slotTexts)) co_return restored;
  }
  // Reached when the masked text got no answer as well as when its slots could not be restored;
  // here the terms are unprotected.
  co_return co_await engine(text);
}

}  // namespace qv::Glossary
