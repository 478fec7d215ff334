// The real program live under a presenter locale this machine has not generated (LANG names a
// locale no one ran locale-gen for, as on many minimal installs): the spoken sample talk plays as
// the microphone and a Spanish phone on a real socket reads the captions in Spanish, because the
// translation programs run in a locale that is always there.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <clocale>
#include <locale.h>

#include "SpanishPhone.h"
#include "support/AppEnvironment.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

bool generated(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (!l) return false;
  freelocale(l);
  return true;
}

}  // namespace

TEST(LocaleProcess, ASpanishPhoneReadsSpanishUnderALocaleTheMachineHasNotGenerated) {
  if (generated("de_AT.UTF-8")) GTEST_SKIP() << "de_AT.UTF-8 is generated on this machine";
  TempDir home;
  QProcessEnvironment env = appEnvironment(home);
  for (const QString& name : env.keys())
    if (name.startsWith("LC_")) env.remove(name);
  env.insert("LANG", "de_AT.UTF-8");
  // The presenter speaks English (the speech locale is a setting of its own).
  env.insert("QUORVELLA_LOCALE", "en_US");
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_TARGETS", "es");
  env.insert("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  AppProcess app(env, {"--autolive"});

  const auto link = app.joinLink(90);
  ASSERT_TRUE(link) << app.err.toStdString();

  SpanishPhone phone;
  ASSERT_TRUE(phone.join(link->port, link->slug, 30s));

  auto spanish = [&] {
    QString heard;
    for (const QJsonObject& s : phone.segments)
      if (s["final"].toBool() && s["text"].toString() != s["source"].toString()) heard += s["text"].toString() + " ";
    return heard.toLower();
  };
  // The recognizer and the translator share a busy machine's cores with the test: a wide bound.
  ASSERT_TRUE(runUntil([&] { return spanish().contains("ciudad") || spanish().contains("bienvenid") ||
                                    spanish().contains("calles") || spanish().contains("buenos"); },
                       240s))
      << phone.segments.size() << " captions, heard: " << spanish().toStdString() << "\n" << app.err.toStdString();
  EXPECT_FALSE(app.err.contains("is not available")) << app.err.toStdString();
  phone.socket.close();
}
