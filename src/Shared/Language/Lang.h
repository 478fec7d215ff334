#pragma once

// Language codes: the one place where identifiers become the short codes rooms, captions and
// translations are keyed by, and where codes are named and flagged for the presenter.
// Pure functions, no state; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::Lang {

// "_" becomes "-"; language lower case, a 4-letter script title case, a 2-letter region upper
// case, any other subtag dropped. Never empty ("en" when nothing is left).
std::string norm(std::string_view identifier);

// First piece of the lower-cased code split at "-" and "_"; "en" when there is none.
std::string base(std::string_view code);

// The script the code is written in ("Latn", "Cyrl"): its own script subtag, else the one its
// language and region usually take; empty when not known.
std::string script(std::string_view code);

// The room language of a speech locale: the base language, except zh-TW, zh-HK, yue-HK and pt-PT.
std::string fromSpeechLocale(std::string_view identifier);

// Name of the code in the display locale (an ICU locale id; empty = the process's current
// locale), capitalised word by word; the code itself when no name is known.
std::string displayName(std::string_view code, std::string_view displayLocale = {});

// displayName, then " · " and the name in the language itself when the two differ.
std::string name(std::string_view code, std::string_view displayLocale = {});

// Flag emoji of the code's region, or of the base language's usual region; else the globe.
std::string flag(std::string_view code);

// The languages the local translation helper can translate, in its order.
const std::vector<std::string>& nllbLanguages();

// The list the system translation offers, built from the codes it names: normalised, a variant
// whose base language is not listed stands for that base, duplicates removed, sorted by
// display name.
std::vector<std::string> supportedList(const std::vector<std::string>& identifiers,
                                       std::string_view displayLocale = {});

// The address phones can reach, from (interface name, IPv4 address) pairs in the order the
// system lists them: the first address of the first qualifying interface in name order.
// Ethernet ("en", "eth") and wireless ("wl") interfaces qualify; loopback and tunnels do not.
std::optional<std::string> pickLanAddress(const std::vector<std::pair<std::string, std::string>>& addresses);

}  // namespace qv::Lang
