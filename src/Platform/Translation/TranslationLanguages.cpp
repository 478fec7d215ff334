/*
 * Asks a temporary catalogue built with defaults, whatever options an ApertiumTranslation was
 * given.
 */
#include "Platform/Translation/TranslationLanguages.h"

#include "Platform/Translation/ApertiumCatalog.h"

namespace qv::Lang {

std::vector<std::string> translationLanguages() { return ApertiumCatalog().translationLanguages(); }

}  // namespace qv::Lang
