/*
 * Decides what the main window shows as plain values: titles, shortcut texts, button and timer
 * labels, link captions, inspector texts and the speaker list. The functions keep no state; time,
 * style and live status come in as arguments, so equal input gives equal output. Shortcut texts
 * pass through chordText, and the three-character rule for going live rests on perceivedLength,
 * which keeps the button and its help in step.
 */
#include "UI/Main/MainWindowRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Language/UnicodeText.h"

namespace qv::mainwin {

namespace {

// True for an empty string too, which is why replyOutcome tests for emptiness first.
bool onlySpace(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isspace(c)) return false;
  return true;
}

}  // namespace

std::string windowTitle(const std::optional<Destination>& s) { return s ? s->title() : "Quorvella"; }

std::string windowSubtitle(const std::optional<Destination>& s) {
  if (!s) return "";
  return std::string(groupTitle(s->group())) + " \u00B7 " + std::string(groupSubtitle(s->group()));
}

std::string chordText(std::string_view g) {
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::string key;
  std::size_t i = 0;
  while (i < g.size()) {
    auto take = [&](std::string_view glyph, bool& flag) {
      if (g.substr(i, glyph.size()) != glyph) return false;
      flag = true;
      // Glyphs take several bytes in UTF-8, so the position moves by the glyph's byte length, not
      // by one.
      i += glyph.size();
      return true;
    };
    if (take("\u2318", ctrl) || take("\u2325", alt) || take("\u21E7", shift) || take("\u2303", meta)) continue;
    // The first text that is not a modifier ends the scan, and all that remains becomes the key,
    // so names longer than one character stay whole.
    key = std::string(g.substr(i));
    break;
  }
  if (key == "\u21B5") key = "Return";
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (meta) out += "Super+";  // the key Linux desktops call Super (Qt's Meta)
  return out + key;
}

std::size_t perceivedLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = unicode::graphemeBoundaries(unicode::fromUtf8(text));
  // Boundaries include both ends of the text, so three characters have four boundaries. Counting
  // this way treats a letter with a combining accent as one, where a byte count would let shorter
  // names pass the minimum.
  return b.empty() ? 0 : b.size() - 1;
}

GoLiveState goLiveState(bool isLive, bool isStarting) {
  if (isLive) return GoLiveState::live;
  return isStarting ? GoLiveState::goingLive : GoLiveState::ready;
}

bool goLiveEnabled(bool isLive, bool isStarting, const std::string& slug) {
  // Live is tested first so that the session can be ended whatever the name is; while starting,
  // the button is disabled.
  if (isLive) return true;
  if (isStarting) return false;
  return perceivedLength(slug) >= 3;
}

std::string goLiveHelp(bool isLive, const std::string& slug) {
  if (isLive) return "End the session (" + chordText("\u21E7\u2318L") + ")";
  if (perceivedLength(slug) < 3) return "Name your meetup first (Prepare \u203A Talk & languages)";
  return "Go live (" + chordText("\u21E7\u2318L") + ")";
}

GoLiveLabel goLiveLabel(GoLiveState state, AppStyleID style) {
  // The signal style shows the shortcut where the other styles show a symbol; while going live,
  // the spinner replaces both.
  const bool signal = style == AppStyleID::signal;
  GoLiveLabel l;
  switch (state) {
    case GoLiveState::ready:
      l.text = "Go live";
      if (signal) l.keyHint = chordText("\u21E7\u2318L");
      else l.symbol = "dot.radiowaves.left.and.right";
      break;
    case GoLiveState::goingLive:
      l.text = "Going live\u2026";
      l.spinner = true;
      break;
    case GoLiveState::live:
      l.text = "End";
      l.danger = true;
      if (signal) l.keyHint = chordText("\u21E7\u2318L");
      else l.symbol = "stop.fill";
      break;
  }
  return l;
}

std::string linkModeCaption(LinkMode mode) {
  switch (mode) {
    case LinkMode::publicLink: return "Public link";
    case LinkMode::localNetwork: return "Wi-Fi only";
    case LinkMode::customRelay: return "Custom relay";
  }
  return "";
}

std::string linkModeCaption(LinkMode mode, bool publicLinkOut) {
  if (mode == LinkMode::publicLink && publicLinkOut) return "Wi-Fi only (no public link)";
  return linkModeCaption(mode);
}

std::string linkModeSymbol(LinkMode mode, bool publicLinkOut) {
  // Only a public link that is out borrows the Wi-Fi symbol; the other modes keep their own.
  return linkModeSymbol(mode == LinkMode::publicLink && publicLinkOut ? LinkMode::localNetwork : mode);
}

std::string linkModeSymbol(LinkMode mode) {
  switch (mode) {
    case LinkMode::publicLink: return "globe";
    case LinkMode::localNetwork: return "wifi";
    case LinkMode::customRelay: return "server.rack";
  }
  // Reached only by a value outside the enumerators; without it the function would end without
  // returning.
  return "globe";
}

std::string linkText(const std::optional<std::string>& joinURL, LinkMode mode, bool publicLinkOut) {
  // With no address yet, the caption stands in for it; otherwise the address is shown without its
  // scheme.
  if (!joinURL) return linkModeCaption(mode, publicLinkOut);
  return erasedAll(erasedAll(*joinURL, "https://"), "http://");
}

TimerChipText timerChip(const TalkTimer& timer, Instant now, AppStyleID style) {
  TimerChipText t;
  if (style == AppStyleID::signal) {
    t.icon = "T\u2212";
    t.iconIsText = true;
  } else {
    t.icon = "timer";
  }
  if (timer.isRunning()) {
    // The time and its colour are taken at the same instant, so they cannot disagree. Q&A takes
    // precedence over a section name, and with neither the segment is left as it was.
    t.time = TalkTimer::format(timer.remaining(now));
    switch (timer.phase(now)) {
      case TalkTimer::Phase::red: t.timeRole = Role::live; break;
      case TalkTimer::Phase::amber: t.timeRole = Role::warning; break;
      default: t.timeRole = Role::ink; break;
    }
    if (timer.isQA()) t.segment = "Q&A";
    else if (const TalkTimer::Section* s = timer.currentSection()) t.segment = s->name;
  } else {
    // A timer that is not running shows the planned total: sections of 10 and 20 minutes sum to
    // 1800 seconds.
    double total = 0;
    for (const auto& s : timer.sections) total += s.minutes * 60;
    t.time = TalkTimer::format(total);
    t.timeRole = Role::inkSecondary;
  }
  return t;
}

long long badgeCount(const Destination& d, bool isLive, std::size_t openQuestions, std::size_t polls) {
  // Open questions count only during a live session, whereas the polls badge does not depend on
  // it. Zero is also the answer for destinations without a badge.
  if (d == Destination::live) return isLive ? static_cast<long long>(openQuestions) : 0;
  if (d == Destination::polls) return static_cast<long long>(polls);
  return 0;
}

std::optional<std::string> rowShortcut(const Destination& d) {
  if (d == Destination::live) return chordText("\u23181");
  if (d == Destination::talk) return chordText("\u23182");
  if (d == Destination::shows) return chordText("\u23183");
  if (d == Destination::talks) return chordText("\u23184");
  return std::nullopt;
}

std::string rowToolTip(const Destination& d) {
  auto key = rowShortcut(d);
  return key ? d.title() + " (" + *key + ")" : d.title();
}

std::string inspectorHeading(const std::optional<InspectorItem>& item) {
  if (!item) return "Inspector";
  switch (item->kind) {
    case InspectorItem::Kind::question: return "Question";
    case InspectorItem::Kind::poll: return "Poll";
    case InspectorItem::Kind::section: return "Section";
    case InspectorItem::Kind::show: return "Show";
  }
  return "Inspector";
}

std::string inspectorHint(const std::optional<Destination>& s) {
  if (s == Destination::live) return "Select a question in the queue to see its thread and actions.";
  if (s == Destination::plan) return "Select a section to see its timing.";
  if (s == Destination::polls) return "Select a poll to edit it.";
  if (s == Destination::shows) return "Select a show to see its layouts.";
  return "Nothing selected.";
}

std::string inspectorHeader(AppStyleID style, const std::optional<InspectorItem>& item) {
  if (style == AppStyleID::signal) return "Inspector / " + inspectorHeading(item);
  if (style == AppStyleID::aurora) return "Inspector \u00B7 " + inspectorHeading(item);
  return inspectorHeading(item);
}

std::string questionText(const QuestionFull& q, const std::string& lang) {
  // The original wins for its own language even if the translations hold an entry for it, and it
  // also fills in for a missing translation.
  if (lang == q.originalLang || q.texts.empty()) return q.original;
  auto it = q.texts.find(lang);
  return it == q.texts.end() ? q.original : it->second;
}

std::string askerLine(const QuestionFull& q) {
  // An unset flag counts as not anonymous, so the author's name is shown.
  if (q.anonymous.value_or(false)) return "\u2014 Anonymous";
  return "\u2014 " + q.author.displayName();
}

std::optional<SectionFacts> sectionFacts(const TalkTimer& plan, const std::string& sectionId) {
  double start = 0;
  for (std::size_t i = 0; i < plan.sections.size(); ++i) {
    const auto& s = plan.sections[i];
    if (s.id.string() != sectionId) {
      // Adds up the minutes of the sections before the wanted one: with 5, 10 and 15 minutes, the
      // third starts at 15, formatted from 900 seconds. This is the planned start, not the running
      // clock.
      start += s.minutes;
      continue;
    }
    SectionFacts f;
    f.name = s.name;
    // Fractions are dropped, so 7.5 shows "7". The upper comparison below is strict because the
    // largest long long rounds up to 2^63 as a double, which no longer fits.
    const double m = std::trunc(s.minutes);
    // Minutes that do not fit a whole number show a dash, never an undefined conversion.
    if (std::isfinite(m) && m >= static_cast<double>(std::numeric_limits<long long>::min()) &&
        m < static_cast<double>(std::numeric_limits<long long>::max()))
      f.minutes = std::to_string(static_cast<long long>(m));
    else
      f.minutes = "\u2014";
    // One section with endless or undefined minutes spoils the sum, so the sections after it show
    // a dash as well.
    f.startsAt = std::isfinite(start) ? TalkTimer::format(start * 60) : "\u2014";
    f.caption = "Section " + std::to_string(i + 1) + " of " + std::to_string(plan.sections.size()) +
                ". The timer turns amber in the last minute and red when it runs over; with auto-advance it moves "
                "on by itself.";
    return f;
  }
  // No section has this id, for example because it was removed while selected.
  return std::nullopt;
}

ReplyOutcome replyOutcome(bool found, const std::string& reply, bool connected) {
  if (!found || reply.empty()) return ReplyOutcome::nothing;
  // Tested before the connection, so a blank reply is cleared even when offline, while real text
  // is kept until it can be sent.
  if (onlySpace(reply)) return ReplyOutcome::clearOnly;
  return connected ? ReplyOutcome::sendAndClear : ReplyOutcome::keepNotConnected;
}

std::string stepNumber(int index, bool monoData) {
  // The index counts from zero: 0 gives "1", or "01" with monoData, and 9 gives "10" in both.
  const int n = index + 1;
  if (!monoData) return std::to_string(n);
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  return (n < 10 ? "0" : "") + std::to_string(n);
  QV_GCC12_QUIET_END
}

SpeakerChoices speakerChoices(const std::vector<SpeechLocale>& locales, const std::string& presenterLocale,
                              const std::function<std::string(const std::string&)>& name) {
  SpeakerChoices out;
  const SpeechLocale setting(presenterLocale);
  std::vector<SpeechLocale> seen;
  std::optional<std::size_t> match;
  for (const SpeechLocale& loc : locales) {
    // The same locale written twice is offered once.
    if (std::find(seen.begin(), seen.end(), loc) != seen.end()) continue;
    seen.push_back(loc);
    const std::string& ident = loc.identifier();
    std::string shown = name(ident);
    // An empty name means the callback could not name the locale, so its identifier is shown
    // instead.
    if (shown.empty()) shown = ident;
    // The position is taken from entries, not locales, because skipped duplicates shift the two
    // apart: for en-US, en-US, de-DE with de-DE stored, it is 1, not 2.
    if (!match && loc == setting) match = out.entries.size();
    out.entries.push_back({ident, Lang::flag(Lang::fromSpeechLocale(ident)) + "  " + shown});
  }
  // A stored locale that is not on offer is appended as its bare tag, without flag or name. The
  // list therefore has at least one entry and the selection is always valid, even when no locales
  // are given.
  if (!match) {
    match = out.entries.size();
    out.entries.push_back({presenterLocale, presenterLocale});
  }
  out.selected = *match;
  return out;
}

}  // namespace qv::mainwin
