/*
 * Pins how a Config is read from stored JSON, written back and overridden by environment
 * variables. The decoding tests feed small or damaged JSON through decodeConfig and compare whole
 * records, so an unintended change in another field also fails. Damage inside an object costs a
 * field its value but not the load, while a value that is no object throws. Section ids differ
 * between default plans, so comparisons with a fresh default go through withPlanIdsOf first. The
 * ConfigEnvironment tests start from values set by hand, which makes an ignored variable
 * distinguishable from an applied one.
 */
#include <gtest/gtest.h>

#include "App/Config.h"

namespace {

using qv::Config;
using qv::json::Json;

// Throws qv::json::DecodingError when j is not an object; the tests below rely on damaged keys
// inside an object not throwing.
Config decodeConfig(const Json& j) { return qv::json::decodeAs<Config>(j); }

// Every default plan gets fresh section ids; compare records as if they shared ref's.
Config withPlanIdsOf(Config c, const Config& ref) {
  // With different section counts the ids stay as they are: the loop would index past the end of
  // ref's sections, and the comparison is going to fail on the plans anyway. c is a copy, so the
  // caller's record keeps its ids.
  if (c.talkPlan.sections.size() == ref.talkPlan.sections.size()) {
    for (std::size_t i = 0; i < c.talkPlan.sections.size(); ++i) c.talkPlan.sections[i].id = ref.talkPlan.sections[i].id;
  }
  return c;
}

TEST(Config, EmptyObjectDecodesToTheDefaults) {
  Config defaults;
  EXPECT_EQ(withPlanIdsOf(decodeConfig(Json::object()), defaults), defaults);
  EXPECT_EQ(defaults.relayURL, "http://localhost:8787");
  EXPECT_EQ(defaults.linkMode, qv::LinkMode::publicLink);
  EXPECT_EQ(defaults.targetLangs, (std::vector<std::string>{"th", "zh", "ja"}));
  EXPECT_EQ(defaults.goLive.elements,
            (std::vector<qv::StageElement>{qv::StageElement::joinQR, qv::StageElement::qaBlurb,
                                           qv::StageElement::captions, qv::StageElement::timer,
                                           qv::StageElement::poll}));
  // The locale is checked by shape instead of by value: it must be non-empty and already free of
  // an '@' suffix.
  EXPECT_FALSE(defaults.presenterLocale.empty());
  EXPECT_EQ(defaults.presenterLocale.find('@'), std::string::npos);
}

// A first launch where no public link can open (no tunnel client) starts on Wi-Fi only; with
// the client it keeps the public link. Nothing else differs from the defaults.
TEST(Config, AFirstLaunchWithoutATunnelClientStartsOnWiFi) {
  Config expected;
  EXPECT_EQ(withPlanIdsOf(Config::fresh(true), expected), expected);
  expected.linkMode = qv::LinkMode::localNetwork;
  EXPECT_EQ(withPlanIdsOf(Config::fresh(false), expected), expected);
}

// The top level is the one place where decoding throws. An array, a text, null and a number have
// no keys to fall back on one by one.
TEST(Config, NotAnObjectFailsToDecode) {
  for (const Json& j : {Json::array(), Json("text"), Json(nullptr), Json(3)}) {
    SCOPED_TRACE(j.dump());
    EXPECT_THROW(decodeConfig(j), qv::json::DecodingError);
  }
}

// Each damaged key falls back alone; the stored neighbour keeps its value.
TEST(Config, DamagedKeysTakeTheirDefaultOneByOne) {
  struct Case {
    const char* key;
    Json value;
  };
  // The values fail in different ways: wrong type (relayPort "9000"), out of range (70000 is above
  // 65535, -1 below 0), a fraction where a whole number is needed (9000.5), or a name that matches
  // no choice. Nested values are judged as a unit: one number in targetLangs discards "de" too,
  // and a talkPlan without sections loses its qaMinutes of 5 as well.
  const std::vector<Case> cases{
      {"linkMode", "cloud"},          {"linkMode", 1},
      {"relayPort", 70000},           {"relayPort", "9000"},
      {"relayPort", -1},              {"relayPort", 9000.5},
      {"targetLangs", nullptr},       {"targetLangs", Json::array({"de", 3})},
      {"title", false},               {"captionFontSize", "big"},
      {"panelsAboveFullscreen", 0},   {"chatHours", 3.5},
      {"llmProvider", "openai"},      {"captionMode", "Live"},
      {"panelStyle", nullptr},        {"tokens", Json{{"room", 1}}},
      {"mcpPort", Json::object()},    {"qaModeration", "true"},
      {"goLive", Json{{"scope", "full"}, {"overlay", false}}},
      {"goLive", Json{{"scope", "full"}, {"overlay", false}, {"elements", {"joinQR", "bogus"}}}},
      {"talkDescription", Json::array()},
      {"talkPlan", Json{{"qaMinutes", 5}, {"auto", true}}},
      {"talkPlan", Json{{"sections", Json::array({Json{{"id", "x"}, {"name", "A"}, {"minutes", 1}}})},
                        {"qaMinutes", 5},
                        {"auto", true}}},
  };
  Config defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
    // Starting from the full encoding of the defaults leaves one bad key per case. The slug is the
    // valid neighbour that must survive, so a decoder that gave up on the whole record would fail
    // here.
    Json stored = qv::json::encode(defaults);
    stored["slug"] = "kept";
    stored[c.key] = c.value;
    Config expected = defaults;
    expected.slug = "kept";
    // In the talkPlan cases the fallback plan has newly made section ids, so they are aligned
    // before comparing.
    EXPECT_EQ(withPlanIdsOf(decodeConfig(stored), expected), expected);
  }
}

TEST(Config, StoredValuesReadBack) {
  // Keys missing here take their defaults, and unknownKey must be ignored instead of failing the
  // load. The font size is stored as the integer 40 and has to read back as 40.0.
  Json stored{{"linkMode", "localNetwork"}, {"relayPort", 9001},     {"title", "Keynote"},
              {"targetLangs", {"ja", "th"}}, {"captionFontSize", 40}, {"llmProvider", "gemini"},
              {"chatHours", 4},              {"panelStyle", "clear"}, {"unknownKey", 1},
              {"goLive", {{"scope", "selected"}, {"overlay", true}, {"elements", {"camera"}}}}};
  Config c = decodeConfig(stored);
  EXPECT_EQ(c.linkMode, qv::LinkMode::localNetwork);
  EXPECT_EQ(c.relayPort, 9001);
  EXPECT_EQ(c.title, "Keynote");
  EXPECT_EQ(c.targetLangs, (std::vector<std::string>{"ja", "th"}));
  EXPECT_EQ(c.captionFontSize, 40.0);
  EXPECT_EQ(c.llmProvider, qv::LLMProvider::gemini);
  EXPECT_EQ(c.chatHours, 4);
  EXPECT_EQ(c.panelStyle, qv::PanelStyle::clear);
  EXPECT_EQ(c.goLive.scope, qv::GoLiveSettings::Scope::selected);
  EXPECT_TRUE(c.goLive.overlay);
  EXPECT_EQ(c.goLive.elements, std::vector<qv::StageElement>{qv::StageElement::camera});
}

TEST(Config, OneFailingElementEmptiesItsListOnly) {
  // In these two lists an element that fails takes its valid siblings with it: the second poll is
  // a text instead of an object, and the second seed has no prompt. Glossary and title sit beside
  // them to show that the loss stops at the list.
  Json stored{{"title", "Kept"},
              {"polls", Json::array({Json{{"question", "Fine?"}}, Json("not a draft")})},
              {"icebreakerSeeds", Json::array({Json{{"topic", "t"}, {"prompt", "p"}}, Json{{"topic", "t"}}})},
              {"glossary", {"Quorvella"}}};
  Config c = decodeConfig(stored);
  EXPECT_TRUE(c.polls.empty());
  EXPECT_TRUE(c.icebreakerSeeds.empty());
  EXPECT_EQ(c.title, "Kept");
  EXPECT_EQ(c.glossary, std::vector<std::string>{"Quorvella"});
}

TEST(Config, PollDraftsDecodeLeniently) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Unlike a seed without its prompt, a poll draft that is an object survives bad or missing
  // fields, each falling back alone. The three drafts cover an empty object, a mostly good one
  // with two bad fields, and one with a bad id, kind and options but a good maxChoices.
  Json stored{{"polls", Json::array({Json::object(),
                                     Json{{"id", id},
                                          {"kind", "multi"},
                                          {"question", "Which?"},
                                          {"options", {"a", "b"}},
                                          {"maxChoices", "2"},
                                          {"duration", 1.5}},
                                     Json{{"id", "nope"}, {"kind", "poll"}, {"options", {"a", 1}}, {"maxChoices", 2}}})}};
  Config c = decodeConfig(stored);
  ASSERT_EQ(c.polls.size(), 3u);
  EXPECT_EQ(c.polls[0].kind, qv::PollKind::single);
  EXPECT_TRUE(c.polls[0].question.empty());
  EXPECT_EQ(c.polls[0].duration, 0);
  EXPECT_FALSE(c.polls[0].id.isNil());
  // The id is stored in lower case and string() gives upper case, so compare ids as values or
  // normalise the case first.
  EXPECT_EQ(c.polls[1].id.string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(c.polls[1].kind, qv::PollKind::multi);
  EXPECT_EQ(c.polls[1].options, (std::vector<std::string>{"a", "b"}));
  // The text "2" is not converted to a number, so the limit counts as absent. The duration of 1.5
  // likewise becomes 0 and is not rounded.
  EXPECT_EQ(c.polls[1].maxChoices, std::nullopt);
  EXPECT_EQ(c.polls[1].duration, 0);
  EXPECT_FALSE(c.polls[2].id.isNil());
  // An unreadable id is replaced by a newly made one. It must differ from the one given to the
  // first draft, or the two polls could not be told apart.
  EXPECT_NE(c.polls[2].id, c.polls[0].id);
  EXPECT_EQ(c.polls[2].kind, qv::PollKind::single);
  // One number among the options empties the whole options list, yet the draft itself stays.
  EXPECT_TRUE(c.polls[2].options.empty());
  EXPECT_EQ(c.polls[2].maxChoices, 2);
}

TEST(Config, PreparedTalkIsStrict) {
  const Json venue{{"name", "Hall A"}, {"room", "2"}};
  struct Case {
    Json prepared;
    bool present;
  };
  // A prepared talk is kept whole or dropped whole. It needs both preparedBy and a numeric
  // approvedAt, and a bad optional part spoils it too: startsAt as 9, or a venue whose name is a
  // number. The title checked in the loop shows that dropping it leaves the rest of the record
  // alone.
  const std::vector<Case> cases{
      {Json{{"preparedBy", "Ana"}, {"approvedAt", 786297600.5}, {"venue", venue}}, true},
      {Json{{"preparedBy", "Ana"}}, false},
      {Json{{"approvedAt", 1}}, false},
      {Json{{"preparedBy", "Ana"}, {"approvedAt", "2025-01-01"}}, false},
      {Json{{"preparedBy", "Ana"}, {"approvedAt", 1}, {"startsAt", 9}}, false},
      {Json{{"preparedBy", "Ana"}, {"approvedAt", 1}, {"venue", {{"name", 1}}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prepared.dump());
    Config decoded = decodeConfig(Json{{"prepared", c.prepared}, {"title", "Kept"}});
    EXPECT_EQ(decoded.prepared.has_value(), c.present);
    EXPECT_EQ(decoded.title, "Kept");
  }
  Config c = decodeConfig(Json{{"prepared", cases[0].prepared}});
  ASSERT_TRUE(c.prepared);
  EXPECT_EQ(c.prepared->approvedAt, 786297600.5);
  EXPECT_EQ(c.prepared->venue->name, "Hall A");
  EXPECT_EQ(c.prepared->venue->address, std::nullopt);
}

TEST(Config, EncodingWritesEveryKeyAndLeavesAbsentOptionalsOut) {
  Config c;
  Json j = qv::json::encode(c);
  EXPECT_FALSE(j.contains("prepared"));
  // The count leaves out prepared, which has no key while unset. Adding or removing an encoded
  // field changes this number.
  EXPECT_EQ(j.size(), 37u);
  EXPECT_EQ(j["tokens"], Json::object());
  EXPECT_EQ(j["relayPort"], Json(8787));
  // The number type is checked apart from the value: ports and hours must be written as integers,
  // not as floating-point numbers.
  EXPECT_TRUE(j["relayPort"].is_number_integer());
  EXPECT_TRUE(j["chatHours"].is_number_integer());
  EXPECT_EQ(j["linkMode"], Json("publicLink"));
  EXPECT_EQ(j["goLive"], (Json{{"scope", "full"}, {"overlay", false},
                               {"elements", {"joinQR", "qaBlurb", "captions", "timer", "poll"}}}));
  // No id alignment here: the encoding carries the section ids, so a round trip must give back the
  // same ones.
  EXPECT_EQ(decodeConfig(j), c);

  // Fills the parts that are empty by default, so the second round trip covers them. The unset
  // fields of the talk and its venue must produce no keys, not nulls.
  c.prepared = qv::PreparedTalk{"Ana", 1.0, std::nullopt, qv::TalkPlanVenue{"Hall", std::nullopt, std::nullopt}, "hi"};
  c.polls.push_back(qv::PollDraft{});
  c.icebreakerSeeds.push_back(qv::Icebreaker{"t", "p"});
  c.tokens["room"] = "tok";
  j = qv::json::encode(c);
  EXPECT_EQ(j["prepared"], (Json{{"preparedBy", "Ana"}, {"approvedAt", 1}, {"venue", {{"name", "Hall"}}},
                                 {"noteForPresenter", "hi"}}));
  // A new draft has no maxChoices, and the rule for absent optionals holds inside list elements
  // too.
  EXPECT_FALSE(j["polls"][0].contains("maxChoices"));
  EXPECT_EQ(decodeConfig(j), c);
}

TEST(Config, TalkPlanReadsBackAsAPlanThatHasNotStarted) {
  Config c;
  c.talkPlan.sections = {qv::TalkTimer::Section("Only", 12.5)};
  c.talkPlan.qaMinutes = 3;
  c.talkPlan.autoAdvance = true;
  Json j = qv::json::encode(c);
  Config decoded = decodeConfig(j);
  EXPECT_EQ(decoded.talkPlan, c.talkPlan);
  EXPECT_EQ(decoded, c);
  // A stored plan never carries the run state of a live timer.
  c.talkPlan.talkStart = qv::instantFromSecondsSince1970(1'700'000'000);
  c.talkPlan.index = 1;
  // j was encoded before talkStart and index were set, so equality shows that neither reaches the
  // stored plan.
  EXPECT_EQ(qv::json::encode(c)["talkPlan"], j["talkPlan"]);
}

TEST(Config, EqualityComparesListsInOrder) {
  Config a;
  Config b = a;
  // The same three languages as the default, with the first two swapped: order counts, so this is
  // a different configuration.
  b.targetLangs = {"zh", "th", "ja"};
  EXPECT_NE(a, b);
  b.targetLangs = a.targetLangs;
  EXPECT_EQ(a, b);
}

TEST(Config, LocaleIsCleanedOnDecode) {
  EXPECT_EQ(decodeConfig(Json{{"presenterLocale", "th_TH@calendar=buddhist"}}).presenterLocale, "th_TH");
}

TEST(Config, CleanLocale) {
  // The result is the first non-empty piece between '@' signs: "de@a@b" gives "de", and
  // "@rg=gbzzzz@x" skips the empty start and gives "rg=gbzzzz". Where no such piece exists, as in
  // "@@" or the empty text, the input comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"en_US", "en_US"},     {"th_TH@calendar=buddhist", "th_TH"}, {"", ""},
      {"@@", "@@"},           {"@rg=gbzzzz@x", "rg=gbzzzz"},        {"de@a@b", "de"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Config::cleanLocale(in), out);
  }
}

TEST(Config, LegacyRelayMovesToTheDefaultAddress) {
  struct Case {
    qv::LinkMode stored;
    qv::LinkMode expected;
  };
  // The address moves in all three cases, but the mode changes just for customRelay, which becomes
  // publicLink. A presenter on the local network stays there.
  for (const Case& c : {Case{qv::LinkMode::customRelay, qv::LinkMode::publicLink},
                        Case{qv::LinkMode::localNetwork, qv::LinkMode::localNetwork},
                        Case{qv::LinkMode::publicLink, qv::LinkMode::publicLink}}) {
    SCOPED_TRACE(std::string(qv::toString(c.stored)));
    Config config;
    config.relayURL = "wss://eu.relay.nevesk.cloud";
    config.linkMode = c.stored;
    config.migrateLegacyCloud();
    EXPECT_EQ(config.relayURL, Config::defaultRelayURL());
    EXPECT_EQ(config.linkMode, c.expected);
    // The decoder runs the same move on every record it reads.
    Config decoded = decodeConfig(Json{{"relayURL", "wss://eu.relay.nevesk.cloud"}, {"linkMode", qv::toString(c.stored)}});
    EXPECT_EQ(decoded.relayURL, Config::defaultRelayURL());
    EXPECT_EQ(decoded.linkMode, c.expected);
  }
  Config other;
  other.relayURL = "http://10.0.0.2:8787";
  other.linkMode = qv::LinkMode::customRelay;
  // Another custom relay must pass through untouched; comparing against a full copy also catches a
  // change outside the address and mode.
  Config before = other;
  other.migrateLegacyCloud();
  EXPECT_EQ(other, before);
}

// ---- environment overrides ---------------------------------------------------------------

TEST(ConfigEnvironment, PortNumbers) {
  // Accepted is one optional sign followed by digits, with a value from 0 to 65535. So "-0" is 0
  // and "00080" is 80, while "65536", "-1", surrounding blanks and a lone sign are refused. The
  // twenty-digit entry must be refused as well, not wrap round to some valid port.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases{
      {"9000", 9000},  {"+9000", 9000},      {"0", 0},          {"-0", 0},
      {"-000", 0},     {"65535", 65535},     {"00080", 80},     {"65536", std::nullopt},
      {"-1", std::nullopt}, {"9000a", std::nullopt}, {" 9000", std::nullopt}, {"9000 ", std::nullopt},
      {"", std::nullopt},   {"+", std::nullopt},     {"-", std::nullopt},     {"+-1", std::nullopt},
      {"99999999999999999999", std::nullopt},        {"\xD9\xA1", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(qv::parsePortNumber(text), port);
    Config c;
    c.relayPort = 1234;
    c.mcpPort = 4321;
    // The two ports start at different values, so a refused text must leave 1234 and 4321 in
    // place. A parsed 0 is a real result and replaces them.
    c.applyEnvironment({{"QUORVELLA_RELAY_PORT", text}, {"QUORVELLA_MCP_PORT", text}});
    EXPECT_EQ(c.relayPort, port.value_or(1234));
    EXPECT_EQ(c.mcpPort, port.value_or(4321));
  }
}

TEST(ConfigEnvironment, LinkModeAndRelay) {
  struct Case {
    qv::Environment env;
    qv::LinkMode mode;
    std::string relay;
  };
  const std::string start = "http://start:1";
  // A relay address, even an empty one, switches to customRelay; the link variable is then weighed
  // on top and wins if it matches exactly. With a relay and "local" the mode is localNetwork but
  // the address is still stored. With "Local" nothing matches, so customRelay from the relay
  // stands.
  const std::vector<Case> cases{
      {{}, qv::LinkMode::localNetwork, start},
      {{{"QUORVELLA_RELAY", "https://r.example"}}, qv::LinkMode::customRelay, "https://r.example"},
      {{{"QUORVELLA_RELAY", ""}}, qv::LinkMode::customRelay, ""},
      {{{"QUORVELLA_RELAY", "https://r.example"}, {"QUORVELLA_LINK", "local"}}, qv::LinkMode::localNetwork,
       "https://r.example"},
      {{{"QUORVELLA_LINK", "public"}}, qv::LinkMode::publicLink, start},
      {{{"QUORVELLA_LINK", "custom"}}, qv::LinkMode::customRelay, start},
      {{{"QUORVELLA_LINK", "Public"}}, qv::LinkMode::localNetwork, start},
      {{{"QUORVELLA_LINK", "local "}}, qv::LinkMode::localNetwork, start},
      {{{"QUORVELLA_LINK", ""}}, qv::LinkMode::localNetwork, start},
      {{{"QUORVELLA_RELAY", "x"}, {"QUORVELLA_LINK", "Local"}}, qv::LinkMode::customRelay, "x"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Config c;
    c.linkMode = qv::LinkMode::localNetwork;
    c.relayURL = start;
    c.applyEnvironment(cases[i].env);
    EXPECT_EQ(c.linkMode, cases[i].mode);
    EXPECT_EQ(c.relayURL, cases[i].relay);
  }
}

TEST(ConfigEnvironment, TextsAreTakenUnchanged) {
  Config c;
  // A variable set to an empty text still counts as set: title and model become empty instead of
  // keeping their old values. Blanks around the slug also stay.
  c.applyEnvironment({{"QUORVELLA_SLUG", " my-room "},
                      {"QUORVELLA_TITLE", ""},
                      {"QUORVELLA_PRESENTER", "Ana María"},
                      {"QUORVELLA_LOCALE", "th_TH@calendar=buddhist"},
                      {"QUORVELLA_CUSTOM_CMD", "tool --flag 'x y'"},
                      {"QUORVELLA_MODEL", ""}});
  EXPECT_EQ(c.slug, " my-room ");
  EXPECT_EQ(c.title, "");
  EXPECT_EQ(c.presenterName, "Ana María");
  EXPECT_EQ(c.presenterLocale, "th_TH@calendar=buddhist");  // not cleaned
  EXPECT_EQ(c.customCommand, "tool --flag 'x y'");
  EXPECT_EQ(c.llmModel, "");
}

TEST(ConfigEnvironment, TargetsAndGlossaryLists) {
  using V = std::vector<std::string>;
  struct Case {
    const char* value;
    V targets;
    V glossary;
  };
  // Both lists split at commas and drop empty pieces, but just the glossary trims. In the fifth
  // row the piece of two blanks therefore stays a target and vanishes from the glossary. Newlines
  // are not trimmed in either list, while the multi-byte characters around "term" are trimmed for
  // the glossary.
  const std::vector<Case> cases{
      {"th, ja", {"th", " ja"}, {"th", "ja"}},
      {"de,,fr,", {"de", "fr"}, {"de", "fr"}},
      {"", {}, {}},
      {",", {}, {}},
      {"  Quorvella ,  , \tRoom Mode\t", {"  Quorvella ", "  ", " \tRoom Mode\t"}, {"Quorvella", "Room Mode"}},
      {"line\n,x", {"line\n", "x"}, {"line\n", "x"}},
      {"\xC2\xA0term\xE3\x80\x80", {"\xC2\xA0term\xE3\x80\x80"}, {"term"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Config config;
    // The old term shows that the variable replaces the list instead of adding to it, and that an
    // empty value clears it.
    config.glossary = {"old"};
    config.applyEnvironment({{"QUORVELLA_TARGETS", c.value}, {"QUORVELLA_GLOSSARY", c.value}});
    EXPECT_EQ(config.targetLangs, c.targets);
    EXPECT_EQ(config.glossary, c.glossary);
  }
}

TEST(ConfigEnvironment, ProviderAndModeration) {
  struct Case {
    const char* provider;
    qv::LLMProvider expected;
  };
  // Provider names match by exact case; an unknown or empty one leaves the stored gemini in place.
  for (const Case& c : {Case{"codex", qv::LLMProvider::codex}, Case{"custom", qv::LLMProvider::custom},
                        Case{"none", qv::LLMProvider::none}, Case{"Claude", qv::LLMProvider::gemini},
                        Case{"", qv::LLMProvider::gemini}}) {
    SCOPED_TRACE(c.provider);
    Config config;
    config.llmProvider = qv::LLMProvider::gemini;
    config.applyEnvironment({{"QUORVELLA_PROVIDER", c.provider}});
    EXPECT_EQ(config.llmProvider, c.expected);
  }
  struct Flag {
    const char* value;
    bool stored;
    bool expected;
  };
  // "1" turns moderation on and the other texts here turn it off, even "true" over a stored true.
  // This differs from the provider, where an unknown text changes nothing.
  for (const Flag& f : {Flag{"1", false, true}, Flag{"0", true, false}, Flag{"true", true, false},
                        Flag{"yes", false, false}, Flag{"", true, false}, Flag{" 1", false, false}}) {
    SCOPED_TRACE(f.value);
    Config config;
    config.qaModeration = f.stored;
    config.applyEnvironment({{"QUORVELLA_MODERATION", f.value}});
    EXPECT_EQ(config.qaModeration, f.expected);
  }
  Config untouched;
  untouched.qaModeration = true;
  // An absent variable is not the same as an empty one: the empty text above turns moderation off,
  // absence keeps it.
  untouched.applyEnvironment({});
  EXPECT_TRUE(untouched.qaModeration);
}

TEST(ConfigEnvironment, GoLive) {
  using E = qv::StageElement;
  using S = qv::GoLiveSettings::Scope;
  // One Config passes through all the steps, so each expectation depends on the state left by the
  // one before; keep their order.
  Config c;
  c.goLive.scope = S::selected;
  c.applyEnvironment({{"QUORVELLA_GOLIVE", "overlay"}});
  EXPECT_TRUE(c.goLive.overlay);
  // "overlay" sets a flag beside the scope, so the selected scope is still there afterwards.
  EXPECT_EQ(c.goLive.scope, S::selected);
  c.applyEnvironment({{"QUORVELLA_GOLIVE", "Overlay"}});
  EXPECT_TRUE(c.goLive.overlay);
  c.applyEnvironment({{"QUORVELLA_GOLIVE", "full"}});
  // Choosing a scope also ends the overlay, which the unmatched "Overlay" had left on.
  EXPECT_FALSE(c.goLive.overlay);
  EXPECT_EQ(c.goLive.scope, S::full);
  // Here names are trimmed, and empty or unknown ones are skipped one by one, leaving joinQR and
  // captions. In stored JSON the same "bogus" makes the whole goLive value fall back.
  c.applyEnvironment({{"QUORVELLA_GOLIVE", "selected"}, {"QUORVELLA_GOLIVE_ELEMENTS", " joinQR, captions,,bogus "}});
  EXPECT_EQ(c.goLive.scope, S::selected);
  EXPECT_EQ(c.goLive.elements, (std::vector<E>{E::joinQR, E::captions}));
  // An empty element list clears the elements without touching the scope.
  c.applyEnvironment({{"QUORVELLA_GOLIVE_ELEMENTS", ""}});
  EXPECT_TRUE(c.goLive.elements.empty());
  EXPECT_EQ(c.goLive.scope, S::selected);
}

}  // namespace
