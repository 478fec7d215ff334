/*
 * Turns shows, decks, polls and music reports into the texts, lists and choices the Library pages
 * display. The functions keep no state and, apart from the deck listing, which reads the disk,
 * work only on what they are passed. Several return pointers into the caller's shows instead of
 * copies, so those shows must stay alive and unmoved while the result is in use.
 */
#include "UI/Main/Library/LibraryRules.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Shared/Foundation/LocalDates.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/StageElement.h"

namespace fs = std::filesystem;

namespace qv::library {

namespace {

std::string count(std::size_t n) { return std::to_string(static_cast<long long>(n)); }

// Canonically equal texts (NFC) compare equal; a text ICU cannot normalise stays as it is.
std::string canonical(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The normaliser is a shared instance owned by ICU and must not be deleted. Its status is
  // checked before the pointer is used, since it is not valid after a failure.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return text;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace

double rowThumbWidth(bool studio) { return studio ? 128 : 150; }

// A 128 point row gives 72 and a 150 point one 84.375; the result is not rounded.
double thumbHeight(double width) { return width * 9 / 16; }

const StageLayout* previewLayout(const StageShow& show) {
  // The fallback also covers a default ID that matches none of the layouts. The pointer reaches
  // into the show, so changing its layouts can leave it dangling.
  if (const StageLayout* l = show.layout(show.defaultLayoutID)) return l;
  return show.layouts.empty() ? nullptr : &show.layouts.front();
}

std::string showDetail(const StageShow& show) {
  const auto rules = std::count_if(show.rules.begin(), show.rules.end(), [](const StageRule& r) { return r.enabled; });
  return count(show.layouts.size()) + " layouts \u00B7 " + count(static_cast<std::size_t>(rules)) + " rules \u00B7 " +
         count(show.sources.size()) + " sources";
}

std::string editedText(Instant updatedAt, Instant now) { return "Edited " + relativeDateText(updatedAt, now); }

std::string copyName(const std::string& name, bool asTemplate) { return name + (asTemplate ? " template" : " copy"); }

// The pointers refer to elements of the given vector; adding or removing shows there can
// invalidate them.
std::vector<const StageShow*> showsOfKind(const std::vector<StageShow>& shows, bool templates) {
  std::vector<const StageShow*> out;
  for (const StageShow& s : shows)
    if (s.isTemplate == templates) out.push_back(&s);
  return out;
}

std::string seriesText(const std::string& seriesName) { return seriesName.empty() ? "No series" : seriesName; }

std::string qaMinutesText(double minutes) {
  // Beyond ±2^63 the whole number does not fit; the bound itself is exact in a double.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isfinite(minutes)) return "\u2014";
  // Truncating comes before the range test, so 20.9 gives "20". The upper bound is excluded
  // because 2^63 is one more than a long long holds, while -2^63 itself still fits; converting a
  // value outside that range would be undefined.
  const double whole = std::trunc(minutes);
  if (whole >= limit || whole < -limit) return "\u2014";
  return std::to_string(static_cast<long long>(whole));
}

std::string pollsAndSections(const StageShow& show) {
  return count(show.polls.size()) + " polls \u00B7 " + count(show.sections.size()) + " sections \u00B7 Q&A " +
         qaMinutesText(show.qaMinutes) + " min";
}

std::string purposeText(StagePurpose purpose) { return purpose == StagePurpose::projector ? "Projector" : "Stream"; }

std::vector<ListedDeck> listDecks(const fs::path& root) {
  std::vector<ListedDeck> decks;
  std::error_code ec;
  // The error_code overloads report a missing folder through ec instead of throwing.
  fs::directory_iterator it(root, ec), end;
  if (ec) return decks;
  for (; it != end; it.increment(ec)) {
    // A read error part way ends the walk but keeps the decks loaded so far.
    if (ec) break;
    if (auto deck = DeckFolder::load(it->path())) decks.push_back({std::move(*deck), it->path()});
  }
  std::stable_sort(decks.begin(), decks.end(),
                   [](const ListedDeck& a, const ListedDeck& b) { return a.deck.createdAt > b.deck.createdAt; });
  return decks;
}

std::string deckDetail(const SlideDeck& deck) {
  std::size_t frames = 0;
  // Frames are summed over the slides: 12 slides, two of them with two frames and the rest with
  // one, give 14.
  for (const Slide& s : deck.slides) frames += s.frames.size();
  return count(deck.slides.size()) + " slides \u00B7 " + count(frames) + " frames \u00B7 " + deck.renderer + " \u00B7 " +
         localDateText(deck.createdAt, DateTextStyle::mediumStyle, DateTextStyle::none);
}

std::string pickedColourText(double r, double g, double b) { return HexColor::format(r, g, b, 1); }

std::string logoText(const std::optional<std::string>& logoPath) {
  // Only an absent path selects the built-in mark; otherwise the folders are dropped and the file
  // name is shown.
  if (!logoPath) return "Quorvella mark";
  return fs::path(*logoPath).filename().string();
}

std::string sponsorsText(std::size_t n) { return n == 0 ? "None" : count(n) + " logos"; }

std::vector<const StageLayout*> streamLayouts(const StageShow& show) {
  std::vector<const StageLayout*> out;
  for (const StageLayout& l : show.layouts)
    if (l.purpose == StagePurpose::stream) out.push_back(&l);
  return out;
}

bool isDefaultStreamLayout(const StageShow& show, const StageLayout& layout) {
  return show.defaultStreamLayoutID && *show.defaultStreamLayoutID == layout.id;
}

std::vector<SavedPoll> savedPolls(const std::vector<StageShow>& shows) {
  std::vector<SavedPoll> out;
  // Show and poll ids are joined with a slash, so poll p kept by both show a and its copy b yields
  // the distinct keys "a/p" and "b/p". Both pointers borrow from the vector passed in.
  for (const StageShow& s : shows)
    for (const ShowPoll& p : s.polls) out.push_back({&s, &p, s.id.string() + "/" + p.id.string()});
  return out;
}

std::string savedPollsSubtitle(std::size_t polls, std::size_t shows) {
  return count(polls) + " across " + count(shows) + " shows";
}

std::string pollTitle(const ShowPoll& poll) { return poll.question.empty() ? "Untitled" : poll.question; }

std::string pollDetail(const StageShow& show, const ShowPoll& poll) {
  std::string detail = show.name;
  for (std::size_t i = 0; i < poll.options.size(); ++i) detail += (i == 0 ? " \u00B7 " : " / ") + poll.options[i];
  return detail;
}

bool pollAdded(const ShowPoll& poll, const std::vector<PollDraft>& drafts) {
  // Normalised once, ahead of the loop. Only the question counts: a draft with other options or
  // another kind still matches, and an accented letter equals its base letter plus combining
  // accent.
  const std::string question = canonical(poll.question);
  return std::any_of(drafts.begin(), drafts.end(), [&](const PollDraft& d) { return canonical(d.question) == question; });
}

PollDraft draftFrom(const ShowPoll& poll) {
  PollDraft d;
  // A fresh id on each call keeps two drafts made from the same saved poll apart.
  d.id = Uuid::random();
  d.kind = poll.kind;
  d.question = poll.question;
  d.options = poll.options;
  d.maxChoices = poll.maxChoices;
  d.duration = poll.duration;
  return d;
}

// ---- music bed ----

bool playsMusic(const std::vector<companion::CompanionRole>& roles) {
  return std::find(roles.begin(), roles.end(), companion::CompanionRole::music) != roles.end();
}

std::string musicSubtitle(std::size_t phones) {
  return phones == 0 ? std::string("No phone has the music role") : count(phones) + " phones";
}

std::string musicTrackText(const std::optional<companion::MusicStatus>& status) {
  return status && status->track ? *status->track : std::string("\u2014");
}

std::string musicPlaySymbol(const std::optional<companion::MusicStatus>& status) {
  return status && status->playing ? "pause.fill" : "play.fill";
}

companion::MusicControl musicPlayCommand(const std::optional<companion::MusicStatus>& status) {
  // Uses the same condition as musicPlaySymbol, so the icon and the command agree; change them
  // together. Without a report both choose play.
  return status && status->playing ? companion::MusicControl::pause() : companion::MusicControl::play();
}

}  // namespace qv::library
