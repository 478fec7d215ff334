/*
 * Turns chat records and flags into the wording the views show, with no state kept between calls.
 * Functions that return an optional give none when there is nothing to show, so a caller can leave
 * the element out instead of drawing an empty one. The window length in the tooltip comes from
 * windowHours, so an odd setting still reads as 3 or 4 hours.
 */
#include "Chat/ChatTexts.h"

#include "Shared/Language/Lang.h"

namespace qv::ChatTexts {

std::string countLine(const std::optional<ChatStats>& stats, std::int64_t translated) {
  // Absent statistics read as \"0 open\".
  std::string line = std::to_string(stats ? stats->chats : 0) + " open";
  if (translated >= 1) line += " \u00B7 " + std::to_string(translated) + " translated here";
  return line;
}

std::int64_t windowHours(std::int64_t chatHours) { return chatHours == 4 ? 4 : 3; }

std::string endTalkTooltip(std::int64_t chatHours) {
  return "Stops captions, locks Q&A threads and keeps chats open for " + std::to_string(windowHours(chatHours)) +
         " hours";
}

std::string cardTimeLeft(const std::string& left, bool handedOff) {
  if (handedOff) return "Chats moved to Quorvella Cloud \u00B7 " + left + " left. You can close this computer.";
  return "Keep Quorvella open to keep chats alive (" + left + " left)";
}

std::string menuTimeLeft(const std::string& left, bool handedOff) {
  if (handedOff) return "Chats on Quorvella Cloud \u00B7 " + left + " left";
  return "Keep Quorvella open (" + left + " left)";
}

std::optional<std::string> closingNote(bool closed, const std::optional<std::string>& lastEnd) {
  if (!closed || !lastEnd) return std::nullopt;
  // Any reason other than \"expired\" gets the general wording, so an unfamiliar one still yields
  // a note.
  if (*lastEnd == "expired") return std::string("The chat window is over; every message was deleted.");
  return std::string("Chats ended; every message was deleted.");
}

std::string handoffErrorLine(const std::string& error) { return error + " Chats stay on this computer."; }

std::string reportHeadline(const ChatReport& report) {
  // An empty uid marks the presenter as the one reported; removeLabel relies on the same rule.
  const std::string reported = report.reported.uid.empty() ? std::string("you") : report.reported.displayName();
  return report.reporter.displayName() + " reported " + reported + ": " + report.reason;
}

std::optional<std::string> removeLabel(const ChatReport& report) {
  if (report.reported.uid.empty()) return std::nullopt;
  return "Remove " + report.reported.displayName() + " from chat";
}

std::string excerptLine(const ChatReport::Line& line) { return "\u201C" + line.text + "\u201D"; }

std::vector<PresenterChat::Message> shownMessages(const PresenterChat& chat) {
  const std::size_t n = chat.messages.size();
  // The sizes are unsigned, so n - 6 would wrap around for a short chat without the test. With 9
  // messages the copy starts at index 3, with 4 at index 0.
  const std::size_t first = n > 6 ? n - 6 : 0;
  return {chat.messages.begin() + static_cast<std::ptrdiff_t>(first), chat.messages.end()};
}

std::string messageText(const PresenterChat::Message& message, const std::string& presenterLang) {
  if (message.fromPresenter || message.originalLang == presenterLang || message.texts.empty()) return message.original;
  auto it = message.texts.find(presenterLang);
  // A missing translation falls back to the original, so the reader never gets a blank line for
  // want of one.
  return it != message.texts.end() ? it->second : message.original;
}

std::optional<std::string> messageTooltip(const PresenterChat::Message& message) {
  if (message.fromPresenter) return std::nullopt;
  return "Original (" + Lang::flag(message.originalLang) + "): " + message.original;
}

std::optional<std::string> unreadText(const PresenterChat& chat) {
  if (chat.unread < 1) return std::nullopt;
  return std::to_string(chat.unread) + " new";
}

std::string replyPlaceholder(const PresenterChat& chat) { return "Reply to " + chat.peer.displayName() + "\u2026"; }

// Only looks for a character outside the set and leaves the draft unchanged: \" \\n\" is refused,
// \" hi \" accepted with its spaces.
bool isSendable(const std::string& draft) { return draft.find_first_not_of(" \t\n\r\v\f") != std::string::npos; }

}  // namespace qv::ChatTexts
