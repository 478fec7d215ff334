#pragma once

// Language codes as rooms store them: pt_br, PT-br and pt-BR all become pt-BR.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

// The normal form: language lower-cased, regions upper-cased, scripts title-cased, numeric
// regions kept, every other piece dropped; "" gives "en". Throws ERJSTypeError "normLang" for a
// code with no piece at all.
std::string normLang(std::string_view code);
// Absent or falsy: "en"; a string: as above; any other truthy value throws "normLang".
std::string normLang(const ERJ* value);
// The room's languages: the presenter language first, then the array's codes normalised, each
// once, at most 48. Throws "languages.map" for a value that is neither absent, null nor an array.
std::vector<std::string> normalizeLangs(const ERJ* value, const std::string& presenterLang);
// The room's languages phones read untranslated: none unless the value is an array; its codes
// normalised, each once, at most 48 (a code with no usable piece throws "normLang").
std::optional<std::vector<std::string>> untranslatedLangs(const ERJ* value);
// Language -> text from a client's JSON object: strings trimmed, cut to max UTF-16 units, empty
// ones skipped, keys normalised as above (a key with no usable piece throws "normLang").
ERObj erLangTexts(const ERJ* value, std::size_t max);

}  // namespace qv::relay
