// Captions end to end with the real parts: the sample talk spoken at build time plays through
// QUORVELLA_AUDIO_FILE, the recognizer hears it, Apertium translates it, the presenter's relay client sends it to
// the in-process relay, and an attendee socket in Spanish receives the segments in Spanish.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <iostream>

#include "Captions/CaptionPipeline.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Translation/Translator.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/RelayClient.h"
#include "SpanishPhone.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"

using namespace std::chrono_literals;
using namespace qv;

namespace {

using qv::test::ScopedEnv;

// The presenter, attendee, relay and pipeline all live in this one scope, and the callbacks below
// hold locals by reference. The relay comes up first, then both clients, and the pipeline starts
// only when somebody is there to listen.
TEST(CaptionsEndToEnd, ASpokenTalkReachesASpanishAttendeeInSpanish) {
  ASSERT_TRUE(QFile::exists(QV_SAMPLE_TALK_WAV)) << "the build speaks data/sample-talk.txt with festival";
  ScopedEnv audio("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);

  relay::EmbeddedRelay hosted(relay::EmbeddedRelay::Options{});
  // get() waits for the start to finish and yields the port the relay took, so no port number is
  // fixed here and both clients build their address from it.
  const std::uint16_t port = hosted.start().get();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  RelayClient::Options options;
  options.creationKey = hosted.creationKey();
  RelayClient presenter(base, options);
  CreateRoomRequest request;
  request.slug = "caption-test";
  request.title = "Captions";
  request.presenterName = "Ada";
  request.presenterLang = "en";
  request.languages = {"en", "es"};
  const CreateRoomResponse room = test::runTask(presenter.createRoom(request));
  // The slug and token come from the relay's response, not from the request, so the presenter and
  // the attendee below use the same room name.
  presenter.setSlug(room.room.slug);
  presenter.setToken(room.presenterToken);
  presenter.setWantConnected(true);
  // The handler is in place before open(), so the change to connected cannot slip by unseen.
  RelayClient::State state = RelayClient::State::disconnected;
  presenter.onState = [&](RelayClient::State s) { state = s; };
  presenter.open();
  ASSERT_TRUE(test::runUntil([&] { return state == RelayClient::State::connected; }));

  // The attendee: a socket, then a Spanish profile.
  test::SpanishPhone attendee;
  ASSERT_TRUE(attendee.join(port, room.room.slug, std::chrono::seconds(120)));
  // A reference, not a copy: the list keeps growing while segments arrive, and a copy taken now
  // would miss them.
  const std::vector<QJsonObject>& segments = attendee.segments;

  auto apertium = std::make_shared<ApertiumTranslation>();
  Translator translator(apertium);
  for (const auto& code : apertium->translationLanguages()) translator.appleLangs.insert(code);
  ASSERT_TRUE(translator.appleLangs.count("es")) << "apertium-eng-spa is installed by scripts/install-deps";

  CaptionPipeline::Collaborators c;
  c.makeEngine = [] {
    AppleSpeechEngine::Options options;
    options.capture.fileTickInterval = 50ms;
    return std::make_shared<AppleSpeechEngine>(options);
  };
  c.translate = [&](std::string text, std::string from, std::vector<std::string> to) {
    return translator.translateAll(std::move(text), std::move(from), std::move(to));
  };
  c.send = [&](const PresenterMessage& m) { presenter.send(m); };
  c.context = [] { return CaptionPipeline::Context{"en", std::nullopt, "en", {"en", "es"}}; };
  c.locale = [] { return std::string("en-US"); };
  std::vector<CaptionPipeline::FinalSegment> logged;
  // logFinal is called to obtain an updater, and the updater then receives the segments. Both
  // lambdas reach the same outer vector.
  c.logFinal = [&] {
    return CaptionPipeline::LogUpdate([&](const CaptionPipeline::FinalSegment& s) {
      logged.push_back(s);
      return CaptionPipeline::Logged::kept;
    });
  };
  // Declared after everything its collaborators refer to. Locals are destroyed in reverse order,
  // so the presenter, translator and log outlive the pipeline.
  CaptionPipeline pipeline(std::move(c));

  test::runTask(pipeline.start());
  ASSERT_TRUE(pipeline.isTranscribing());
  // Filters the live list afresh on each call. A final whose text equals its source does not
  // count, so an English sentence passed on untranslated cannot satisfy the wait.
  auto spanishFinals = [&] {
    std::vector<QJsonObject> out;
    for (const auto& s : segments)
      if (s["final"].toBool() && s["text"].toString() != s["source"].toString()) out.push_back(s);
    return out;
  };
  // The recognizer and the translator are the work here: the bound is for a busy machine.
  ASSERT_TRUE(test::runUntil([&] { return spanishFinals().size() >= 2; }, 240s))
      << segments.size() << " segments, " << logged.size() << " finals";
  // Stopped while the presenter's link is still open, so anything sent during the stop has
  // somewhere to go.
  test::runTask(pipeline.stop());

  bool partialSeen = false;
  // A segment without the flag also counts as partial, because toBool() of an absent value is
  // false.
  for (const auto& s : segments) partialSeen = partialSeen || !s["final"].toBool();
  EXPECT_TRUE(partialSeen) << "partial captions reach the attendee before the finals";
  std::string heard;
  for (const auto& s : spanishFinals()) heard += s["text"].toString().toStdString() + " ";
  std::cout << "attendee read: " << heard << "\n";
  // Spanish words the translation of the talk's opening must hold.
  const QString lower = QString::fromStdString(heard).toLower();
  // One match out of four is enough, since recognition and translation may vary in wording. The
  // stem "bienvenid" covers bienvenido, bienvenida and their plurals.
  EXPECT_TRUE(lower.contains("bienvenid") || lower.contains("ciudad") || lower.contains("calles") ||
              lower.contains("buenos")) << heard;
  // An assert rather than an expect, because front() on an empty vector is undefined.
  ASSERT_FALSE(logged.empty());
  EXPECT_TRUE(logged.front().translations.count("es"));

  // Both clients leave before the relay stops.
  presenter.disconnect();
  attendee.socket.close();
  hosted.stop();
}

}  // namespace
