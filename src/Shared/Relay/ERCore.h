#pragma once

// The room engine: the relay's whole notion of a live talk. The transport calls it on the relay
// queue for every request, socket event, sweep and reset; it keeps every room in memory and
// never reaches out to the network itself.
//
// Where the features plug in:
// - presenter messages are dispatched by "type" through `presenterHandlers`, attendee messages
//   by `onAttendee`, which looks up `attendeeHandlers` for the types it does not handle itself;
// - each feature area registers its handlers in its register function, called once by the
//   constructor, and defines the hooks of its section below in its own file:
//     ERCoreAttendee.cpp   attendee channel: welcome, profile, attendee dispatch
//     ERCoreQA.cpp         questions, replies, moderation, merging
//     ERCoreMeet.cpp       meet matches, icebreakers, reactions
//     ERCoreChat.cpp       chats, the chat window, blocks, reports, bans, hand-off
//     ERCoreStage.cpp      stage displays: stage routes, stage sockets, layout and state
//     ERCoreCompanion.cpp  companion pipe: pairing route, binary frames between host and phones
//     ERCorePoll.cpp       live poll: votes, flushes, word clouds, poll peers
//     ERCoreRecap.cpp      recap publishing, the recap API and page, recap e-mail sign-up
//   The engine's own parts live in ERCore.cpp (socket events, presenter dispatch, lifecycle),
//   ERCoreRoutes.cpp (HTTP routes, room creation, web app) and ERCoreSend.cpp (room state,
//   sending, captions).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Shared/Relay/ERCompanion.h"
#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERHandler.h"
#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/EROrdered.h"
#include "Shared/Relay/ERRoom.h"

namespace qv::relay {

class ERQueue;
class ERWorkItem;

// The engine's time: the wall clock and delayed work on the relay queue. Tests replace both so
// that time stamps and timers are theirs to drive.
struct ERCoreClock {
  // Milliseconds since 1970; empty: the system clock.
  std::function<std::int64_t()> nowMs;
  // Runs fn on the relay queue after delay unless cancelled; empty: the queue's own timers.
  std::function<std::shared_ptr<ERWorkItem>(std::chrono::milliseconds, std::function<void()>)> after;
  // Room state goes out at most once per this gap (0: at every change).
  std::int64_t stateGapMs = 250;
};

class ERCore : public ERHandler {
 public:
  using Conn = std::shared_ptr<ERConnection>;
  // A presenter message of one "type"; may throw (logged as a handler error).
  using PresenterHandler = std::function<void(ERRoom& room, const ERJ& message)>;
  // An attendee message of one "type" from the socket conn of the attendee uid; may throw.
  using AttendeeHandler =
      std::function<void(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn)>;

  static constexpr std::int64_t idleRoomMs = 43'200'000;  // 12 hours without presenter and activity

  ERCore(ERQueue& queue, std::optional<std::string> staticDir, std::optional<std::string> publicURL,
         ERCoreClock clock = {});
  ~ERCore() override;

  // The factory EmbeddedRelay uses for its room engine.
  static ERHandlerFactory factory(ERCoreClock clock = {});

  // The relay's self-description: protocol versions, capabilities, implementation tag.
  static const ERJ& hello();

  // ---- transport interface -------------------------------------------------------------
  ERRouteResult route(const ERRequest& request) override;
  void wsOpen(const Conn& conn) override;
  void wsMessage(const Conn& conn, std::string_view text) override;
  void companionMessage(const Conn& conn, std::span<const std::uint8_t> bytes) override;
  void wsClose(const Conn& conn) override;
  void sweep() override;
  void reset() override;

  // ---- time ------------------------------------------------------------------------------
  std::int64_t nowMs() const;
  std::shared_ptr<ERWorkItem> after(std::chrono::milliseconds delay, std::function<void()> fn);

  // ---- rooms -----------------------------------------------------------------------------
  ERQueue& queue() { return queue_; }
  const std::optional<std::string>& staticDir() const { return staticDir_; }
  const std::optional<std::string>& publicURL() const { return publicURL_; }
  std::shared_ptr<ERRoom> room(std::string_view slug) const;
  void coalesce(ERRoom& room, std::int64_t ERRoom::*sentAt, std::shared_ptr<ERWorkItem> ERRoom::*timer,
                void (ERCore::*send)(ERRoom&));
  std::size_t roomCount() const { return rooms_.size(); }
  const std::unordered_map<std::string, std::shared_ptr<ERRoom>, ERTextHash, std::equal_to<>>& rooms() const {
    return rooms_;
  }

  // ---- room state and sending -----------------------------------------------------------
  ERJ roomInfo(const ERRoom& room) const;
  // {"type": "room.update", "room": roomInfo} to every online attendee socket, then the presenter:
  // at once when none went out within the room's state gap, else once at the end of the gap.
  void broadcastRoom(ERRoom& room);
  // {"type": "stats", "attendees", "byLang"} to the presenter, when there is one; coalesced the same way.
  void pushStats(ERRoom& room);
  // What broadcastRoom and pushStats send, at once.
  void sendRoomUpdate(ERRoom& room);
  void sendStats(ERRoom& room);
  void sendP(ERRoom& room, const ERJ& message);
  void sendUid(ERRoom& room, std::string_view uid, const ERJ& message);
  // One socket.
  void send(const Conn& conn, const ERJ& message);
  // The text frame of a message, built once and written to many sockets with sendFrame.
  static ERFrameRef textFrame(const ERJ& message);
  // Writes the frame to the socket when it is an open WebSocket; skips it otherwise. A phone
  // gets a frame of more than incomingNoticeBytes announced first, with its size (see .cpp).
  static void sendFrame(const Conn& conn, const ERFrameRef& frame);
  static constexpr std::size_t incomingNoticeBytes = 16384;
  // Writes the frame to every open socket of the attendee.
  static void sendFrame(const ERAttendee& attendee, const ERFrameRef& frame);
  // Calls body(attendee) for every online attendee in join order. The attendees are taken
  // first, so body may send (and so close sockets) freely.
  template <class Body>
  void eachOnline(ERRoom& room, Body&& body) {
    for (const auto& a : onlineAttendees(room)) body(*a);
  }
  std::vector<std::shared_ptr<ERAttendee>> onlineAttendees(const ERRoom& room) const;
  // The chat switches as the room info shows them.
  ERJ chatRoomState(const ERRoom& room) const;
  // The caption segment as an attendee reading lang sees it; none until there is a text for it.
  std::optional<ERJ> segmentView(const ERRoom& room, const ERSegment& segment, std::string_view lang) const;
  // {"type": "toast", "kind", "message"}.
  static ERJ toast(std::string_view kind, std::string_view message);

  // ---- dispatch tables -------------------------------------------------------------------
  std::unordered_map<std::string, PresenterHandler, ERTextHash, std::equal_to<>> presenterHandlers;
  std::unordered_map<std::string, AttendeeHandler, ERTextHash, std::equal_to<>> attendeeHandlers;

  // ---- attendee channel (ERCoreAttendee.cpp) ---------------------------------------------
  void registerAttendeeArea();
  // The welcome of an attendee socket that just opened.
  void welcomeAttendee(ERRoom& room, const Conn& conn, const std::string& uid);
  // One attendee message (an object with a string "type").
  void onAttendee(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn);

  // ---- questions and answers (ERCoreQA.cpp) ----------------------------------------------
  void registerQAArea();
  // The presenter's full copy of a question.
  ERJ questionFull(const ERRoom& room, const ERQuestion& question) const;
  // Every viewer's copy of a question after a change, and the presenter's "question.state".
  void broadcastQuestion(ERRoom& room, ERQuestion& question);
  // The Q&A keys of a "room.config" message.
  void applyQnaConfig(ERRoom& room, const ERJ& message);

  // ---- meet matches, icebreakers, reactions (ERCoreMeet.cpp) -----------------------------
  void registerMeetArea();
  // Sends the attendee its meet view.
  void pushMeet(ERRoom& room, const std::string& uid);
  // The icebreaker job of a match for the presenter's application.
  ERJ jobFor(const ERRoom& room, const ERMatch& match) const;
  // The attendee's meet view: likers to offer, its matches (newest first). The welcome's "meet".
  ERJ meetState(const ERRoom& room, const std::string& uid) const;
  // One entry of "matches" as the viewer sees it.
  ERJ matchView(const ERRoom& room, const ERMatch& match, const std::string& viewerUid) const;
  // The "match" toast and a meet push to each side of a pair just accepted.
  void notifyMatch(ERRoom& room, const ERMatch& match);
  // The pair's live match: the first, in creation order, that was not declined.
  static std::shared_ptr<ERMatch> liveMatch(const ERRoom& room, std::string_view a, std::string_view b);
  // A meet request of uid to peer when the pair already has a live match: asking back accepts a
  // pending request of the peer; uid gets its meet view. False when the pair has no live match.
  bool answerLiveMatch(ERRoom& room, const std::string& uid, const std::string& peer);
  // A new pending request of fromUid to toUid with a fresh id, not yet in the room.
  std::shared_ptr<ERMatch> newMatch(const ERRoom& room, const std::string& fromUid, const std::string& toUid) const;
  // Sends the pair's icebreaker job to the presenter's agent, or fills the built-in set at once.
  void startIcebreakers(ERRoom& room, const std::shared_ptr<ERMatch>& match);
  // Fills the built-in icebreakers for both sides' languages.
  void applyFallback(const ERRoom& room, ERMatch& match) const;
  // Makes sure a reaction burst is scheduled; sends the counted taps now.
  void scheduleReactions(ERRoom& room);
  void flushReactions(ERRoom& room);

  // ---- chats (ERCoreChat.cpp) --------------------------------------------------------------
  void registerChatArea();
  // The chat part of an attendee socket's welcome: its chats, or its hand-off.
  void welcomeChats(ERRoom& room, const Conn& conn, const std::string& uid);
  // The presenter socket closed: translations stop waiting and the offline grace starts.
  void presenterChatsGone(ERRoom& room);
  // A presenter socket attached: the grace stops, its chats and the waiting reports go to it.
  void presenterChatsBack(ERRoom& room);
  // ---- stage displays (ERCoreStage.cpp) --------------------------------------------------
  void registerStageArea();
  // 16 to 128 bytes of ASCII letters, digits, "-" and "_".
  static bool isStageKey(std::string_view s);
  // 404 "no such room", 403 "forbidden" unless the key is the room's (non-empty) stage key.
  std::optional<ERResponse> stageAuthFailure(std::string_view slug, const std::optional<std::string>& key) const;
  // Every path under "/stage/": the stage page and the JSON snapshot of both documents.
  ERResponse routeStage(const ERRequest& request) const;
  // "/ws" with "role=stage" of an existing room.
  ERRouteResult routeStageUpgrade(const std::string& slug, const ERRequest& request) const;
  // The page text for a mode, its two markers filled.
  static std::string stagePage(std::string_view pageTemplate, ERStageMode mode);
  void stageOpen(const Conn& conn, ERRoom& room, const std::string& key, ERStageMode mode);
  // A message with a string "type" on a stage socket.
  void stageMessage(const Conn& conn, const ERJ& message);
  // "stage.layout" and "stage.state" from the presenter.
  void onStage(ERRoom& room, const ERJ& message);
  // {"type": "error", "message"} to the presenter.
  void stageError(ERRoom& room, std::string_view message);

  // ---- companion pipe (ERCoreCompanion.cpp) ----------------------------------------------
  static constexpr std::size_t maxCompanionPipes = 16;  // pipes with a host, per room
  static constexpr std::size_t maxCompanionFrame = 524'288;
  // Phones whose pairing this computer has not yet accepted, per room and per client address
  // (IPv6: per /64), and how long each may take. Fewer than a pairing's phones, so strangers
  // holding sockets open cannot keep the presenter's own phones out.
  static constexpr std::size_t maxPairingPhones = 4;
  static constexpr std::size_t maxPairingPhonesPerAddress = 2;
  static constexpr std::chrono::milliseconds companionPairingTime{10'000};
  // Every byte "0"-"9" or "a"-"f".
  static bool isPairId(std::string_view s);
  // "/companion": checks the pairing parameters and grants a companion socket.
  ERRouteResult routeCompanion(const ERRequest& request);
  // The pipe of the link's room and pairing, made when there is none.
  std::shared_ptr<ERCompanionPipe> pipeOf(const ERCompanionLink& link);
  std::shared_ptr<ERCompanionPipe> findPipe(const ERCompanionLink& link) const;
  // Pipes of the room that have a host: only those count toward the room's cap.
  std::size_t hostedPipes(std::string_view slug) const;
  void companionOpen(const Conn& conn, ERCompanionLink& link);
  // The room's phone sockets still pairing, oldest first.
  std::vector<Conn> pairingPhones(std::string_view slug) const;
  // Room for one more phone pairing from the address: none when there is, else the refusal. A
  // full room gives up the oldest socket of the address holding the most when that is at least
  // two more than the newcomer's address holds.
  std::optional<std::string_view> roomForPairing(std::string_view slug, const std::string& address);
  void companionClose(const Conn& conn, ERCompanionLink& link);
  // The byte bucket of the socket: true when a frame of n bytes may pass.
  bool admit(const Conn& conn, ERCompanionLink& link, std::size_t n);
  // Room slug -> pairing -> pipe. Pipes outlive a swept room until their sockets close.
  std::unordered_map<std::string, std::unordered_map<std::string, std::shared_ptr<ERCompanionPipe>>> companionPipes;
  // ---- live poll (ERCorePoll.cpp) --------------------------------------------------------
  void registerPollArea();
  // The language-dependent part of attendee poll views, built once per language for one flush
  // or one welcome.
  struct PollViewBase {
    std::string question;
    ERJ options;
    std::optional<std::int64_t> closesIn;
    std::optional<ERJ> results;
  };
  using PollViewCache = std::unordered_map<std::string, PollViewBase>;
  // The poll as the attendee uid sees it.
  ERJ pollView(const ERRoom& room, const ERPoll& poll, const std::string& uid, PollViewCache& cache) const;
  // Every online attendee's view and the presenter's tally, now.
  void flushPoll(ERRoom& room);
  // A flush no sooner than 500 ms after the last one.
  void schedulePollFlush(ERRoom& room);
  void closePoll(ERRoom& room, const std::shared_ptr<ERPoll>& poll);
  // The attendee's poll peers for its meet state, or none.
  std::optional<ERJ> pollPeers(const ERRoom& room, const std::string& uid) const;
  // A "meet.request" that names a poll.
  void onPollMeet(ERRoom& room, const std::string& uid, const ERJ& message);
  // After uid's profile changed: the other opted-in voters of a closed poll may now see it.
  void pollProfileChanged(ERRoom& room, const std::string& uid);
  // ---- recap and recap e-mail (ERCoreRecap.cpp) ------------------------------------------
  void registerRecapArea();
  // Stores what is acceptable of the pages and the link and tells every online attendee;
  // gives the summary, or none when nothing was accepted (then nothing changed).
  std::optional<ERJ> publishRecap(ERRoom& room, const ERJ* pages, const ERJ* url);
  // {"langs", "at", "url"}; none while the room has no page and no link. The welcome's "recap".
  static std::optional<ERJ> recapInfo(const ERRoom& room);
  // "/api/rooms/<slug>/recap": publishing with the presenter's token, or reading the summary.
  ERResponse recapRoute(const ERRequest& request, std::string_view slug);
  // "/m/<slug>/recap": the page in the reader's language ("lang"), or the no-recap page.
  ERResponse recapPage(std::string_view slug, const ERRequest& request) const;
  // The address as it is forwarded (trimmed, domain lower-cased), or none when unacceptable.
  static std::optional<std::string> normalizeEmail(std::string_view text);
  // Only ASCII letters, digits, ".", "_" and "-".
  static bool isConsentVersion(std::string_view text);

 private:
  // Meet and reaction messages (ERCoreMeet.cpp).
  void onMeetRequest(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn);
  void onMeetRespond(ERRoom& room, const std::string& uid, const ERJ& message);
  void onIcebreakersResult(ERRoom& room, const ERJ& message);
  void onReactionSend(ERRoom& room, ERAttendee& attendee, const ERJ& message, const Conn& conn);
  // Recap e-mail messages (ERCoreRecap.cpp).
  void onRecapEmailOffer(ERRoom& room, const ERJ& message);
  void onRecapEmail(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn);

  void addRoom(std::shared_ptr<ERRoom> room);
  void dropRoom(const std::string& slug);
  void reportRoomCount(std::size_t before);
  static void cancelTimers(ERRoom& room);
  static void closeSockets(ERRoom& room);

  // Routes (ERCoreRoutes.cpp).
  ERRouteResult routeChannel(const ERRequest& request);
  ERResponse createRoom(const ERRequest& request);
  ERResponse serveStatic(const std::string& pathname) const;
  std::string publicBase(const ERRequest& request) const;

  // Presenter messages handled by the engine itself.
  void registerEngineHandlers();
  void onPresenter(ERRoom& room, const ERJ& message);
  void onSegment(ERRoom& room, const ERJ& message);
  void onQuestionTranslations(ERRoom& room, const ERJ& message);
  void onRoomConfig(ERRoom& room, const ERJ& message);
  void presenterGone(ERRoom& room);

  ERQueue& queue_;
  std::optional<std::string> staticDir_;
  std::optional<std::string> publicURL_;
  ERCoreClock clock_;
  std::unordered_map<std::string, std::shared_ptr<ERRoom>, ERTextHash, std::equal_to<>> rooms_;
  // The identity of the attendee upgrade just routed: its record is made only when the
  // transport accepts the handshake and opens the socket, right after routing.
  struct PendingIdentity {
    std::string slug;
    std::string uid;
    std::string secret;
  };
  std::optional<PendingIdentity> pendingIdentity_;
};

}  // namespace qv::relay
