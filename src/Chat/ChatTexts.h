#pragma once

// The words of the chat card and the menu status, as pure functions of the chat model's state,
// so every wording is decided in one place and tested without drawing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/ChatRecords.h"

namespace qv::ChatTexts {

// "3 open", then " · 5 translated here" once anything was translated.
std::string countLine(const std::optional<ChatStats>& stats, std::int64_t translated);

// The hours the chat window lasts by the setting: 4 for 4, else 3.
std::int64_t windowHours(std::int64_t chatHours);
std::string endTalkTooltip(std::int64_t chatHours);

// The time-left line of the card and of the menu status, from the text of timeLeft.
std::string cardTimeLeft(const std::string& left, bool handedOff);
std::string menuTimeLeft(const std::string& left, bool handedOff);

// The note after the chats closed; none while open or without a reason.
std::optional<std::string> closingNote(bool closed, const std::optional<std::string>& lastEnd);

std::string handoffErrorLine(const std::string& error);

// "<reporter> reported <reported>: <reason>", "you" for a report about the presenter.
std::string reportHeadline(const ChatReport& report);
// "Remove <name> from chat"; none for a report about the presenter.
std::optional<std::string> removeLabel(const ChatReport& report);
std::string excerptLine(const ChatReport::Line& line);

// The last 6 messages, oldest first.
std::vector<PresenterChat::Message> shownMessages(const PresenterChat& chat);
// An attendee's message in the presenter's language when a translation exists.
std::string messageText(const PresenterChat::Message& message, const std::string& presenterLang);
// "Original (<flag>): <text>" for an attendee's message; none for the presenter's own.
std::optional<std::string> messageTooltip(const PresenterChat::Message& message);
// "3 new"; none without unread messages.
std::optional<std::string> unreadText(const PresenterChat& chat);
std::string replyPlaceholder(const PresenterChat& chat);

// Trims white space and line breaks; true when something is left to send.
bool isSendable(const std::string& draft);

}  // namespace qv::ChatTexts
