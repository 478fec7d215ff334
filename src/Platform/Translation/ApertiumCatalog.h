#pragma once

// What Apertium can translate on this machine: the installed modes, the Debian pair packages
// that would add more, and the route for a pair of room language codes. A pair is installed
// when its mode file exists; supported when a Debian package provides it; otherwise
// unsupported. Where no mode translates a pair directly but two installed modes chain through
// one language, the chain serves the pair and is reported as such.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

enum class PairStatus { installed, needsDownload, unsupported };

struct ApertiumPackage {
  std::string package;  // Debian package name
  std::string from, to;  // room language codes
};

// Every Apertium pair package of Debian 12 with the directions it translates.
const std::vector<ApertiumPackage>& debianApertiumPackages();

// The room language codes an Apertium language name stands for ("spa" and "es" give "es";
// "hbs" gives hr, sr and bs; a variant such as "pt_BR" gives "pt-BR"); empty when unknown.
std::vector<std::string> roomCodesOfApertiumName(const std::string& name);

struct ApertiumRoute {
  std::vector<std::string> modes;  // one mode, or two chained through `via`
  std::string via;                 // room code of the middle language, empty when direct
};

class ApertiumCatalog {
 public:
  // Reads the modes in `dataDir`/modes (Apertium's own data folder when empty). `executable`
  // is Apertium's mode tool (apertium-wblank-mode, found on the search path when not given);
  // without it nothing counts as installed.
  explicit ApertiumCatalog(std::string dataDir = {}, std::optional<std::string> executable = std::nullopt);

  const std::string& dataDir() const { return dataDir_; }
  const std::string& executable() const { return executable_; }

  PairStatus status(const std::string& from, const std::string& to) const;
  std::optional<ApertiumRoute> route(const std::string& from, const std::string& to) const;
  // The Debian packages that would make the pair installed; empty when none would.
  std::vector<std::string> packagesFor(const std::string& from, const std::string& to) const;
  // One line for the presenter: what serves the pair, what to install, or that nothing can.
  std::string statusText(const std::string& from, const std::string& to) const;

  // Every code some installed mode or known package serves, sorted by display name.
  std::vector<std::string> translationLanguages() const;

  // Installed (from, to) -> mode name.
  const std::map<std::pair<std::string, std::string>, std::string>& installed() const { return installed_; }

 private:
  std::optional<std::string> directPackage(const std::string& from, const std::string& to) const;
  std::string dataDir_;
  std::string executable_;
  std::map<std::pair<std::string, std::string>, std::string> installed_;
};

}  // namespace qv
