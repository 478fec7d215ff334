// The recap e-mail's content: language, labels, notices, links and both bodies.

#include <gtest/gtest.h>

#include "Recap/Email/RecapEmailContent.h"
#include "Recap/Email/RecapEmailSettings.h"
#include "Shared/RecapDocument.h"

using namespace qv;

namespace {

// A talk in two languages, each with its own summary, and an answered question asked in English
// with a German translation. The title holds an ampersand and angle brackets, so a body or link
// that escapes it wrongly shows up.
RecapDocument document() {
  RecapDocument doc;
  doc.title = "Rust & <Friends>";
  doc.presenterName = "Ann Lee";
  doc.presenterLang = "en";
  doc.languages = {"en", "de"};
  RecapArtifact recap;
  recap.status = RecapArtifact::Status::released;
  recap.summaries = {{"en", "- Ownership"}, {"de", "- Besitz"}};
  doc.recap = recap;
  QuestionFull q;
  q.id = "q1";
  q.original = "Why borrow?";
  q.originalLang = "en";
  q.texts = {{"de", "Warum leihen?"}};
  q.answered = true;
  doc.questions = {q};
  return doc;
}

// Only the address and the language are set, so the newsletter wish stays off until a test turns
// it on.
ConsentRecord attendee(const std::string& lang) {
  ConsentRecord r;
  r.email = "bob@example.com";
  r.lang = lang;
  return r;
}

// The From name and Reply-To stay unset, which leaves the message to fall back on the presenter's
// name and the privacy contact.
RecapEmailSettings settings() {
  RecapEmailSettings s;
  s.fromAddress = "talks@example.org";
  s.contact = "privacy@example.org";
  return s;
}

}  // namespace

TEST(RecapEmailContent, ChoosesTheLanguageOfTheRecord) {
  struct Case {
    const char* lang;
    const char* subject;
    const char* messageLang;
  } cases[] = {{"de", "Rückblick: Rust & <Friends>", "de"},
               {"de-AT", "Recap: Rust & <Friends>", "en"},  // not one of the talk's languages
               {"en", "Recap: Rust & <Friends>", "en"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const EmailMessage m = RecapEmailComposer::message(document(), attendee(c.lang), settings());
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.lang, c.messageLang);
  }
  // Labels are looked up apart from the talk's languages: zh-TW gets the Chinese ones without an
  // exact match, while pt-BR ends at the English ones.
  EXPECT_EQ(RecapEmailLabels::of("zh-TW").deleteData, "删除我的数据");
  EXPECT_EQ(RecapEmailLabels::of("pt-BR").deleteData, "Delete my data");
}

TEST(RecapEmailContent, WrapsThePageWithIntroAndFooter) {
  ConsentRecord r = attendee("de");
  r.newsletter = true;
  r.newsletterStatus = ConsentRecord::NewsletterStatus::confirmationSent;
  RecapEmailSettings s = settings();
  // An empty Reply-To has to count as none, so the message carries no such field instead of a
  // blank one.
  s.replyTo = "";
  const EmailMessage m = RecapEmailComposer::message(document(), r, s);
  EXPECT_EQ(m.fromName, "Ann Lee");  // no From name: the presenter's
  EXPECT_EQ(m.to, "bob@example.com");
  EXPECT_FALSE(m.replyTo);
  // The unsubscribe link goes to the privacy contact, with its subject in the attendee's language.
  // The @ in the body is percent-encoded as %40, and the ampersand between the two parameters
  // stays bare because this is a header, not HTML.
  EXPECT_EQ(m.listUnsubscribe, "<mailto:privacy@example.org?subject=Abmeldung&body=bob%40example.com>");

  const std::size_t open = m.html.find("<body><main>");
  // Stops the test here when the page has no such opening: npos + 12 would wrap round to 11 and
  // compare some unrelated part of the page.
  ASSERT_NE(open, std::string::npos);
  const std::string intro = "\n<p class=\"meta\" style=\"padding-top:20px\" data-b>Hier ";
  // 12 is the length of "<body><main>", so the intro has to be the very first thing inside the
  // page.
  EXPECT_EQ(m.html.substr(open + 12, intro.size()), intro);
  EXPECT_NE(m.html.find("„Rust &amp; &lt;Friends&gt;“"), std::string::npos);
  EXPECT_NE(m.html.find("<footer data-b><p>Du wolltest auch den Newsletter"), std::string::npos);
  // Two escapings meet in this link. The title's own ampersand becomes %26, so that it can't start
  // a new mail parameter, and the one that separates subject from body becomes &amp; because it
  // stands in an HTML attribute.
  EXPECT_NE(m.html.find("href=\"mailto:privacy@example.org?subject=Bitte%20meine%20Daten%20l%C3%B6schen%3A%20Rust%20%26"
                        "%20%3CFriends%3E&amp;body=bob%40example.com\""),
            std::string::npos)
      << m.html;
  EXPECT_NE(m.html.find("</footer></main></body>"), std::string::npos);

  // Plain text: intro, the summary and the answered question in German, then the footer.
  EXPECT_EQ(m.text.substr(0, m.text.find("\n\n")),
            "Hier ist der Rückblick zu „Rust & <Friends>“, den du am Ende des Vortrags angefordert hast.");
  EXPECT_NE(m.text.find("\n\n- Besitz\n\n"), std::string::npos);
  // The question appears in its German translation, and the line with two dashes that opens the
  // footer follows it directly.
  EXPECT_NE(m.text.find("\n\n- Warum leihen?\n\n--\nDu wolltest auch den Newsletter"), std::string::npos);
  EXPECT_NE(m.text.find("\nGesendet von Ann Lee über Quorvella.\nAbmelden: mailto:"), std::string::npos);
}

// The footer says "not added to any list" only where no list has the address.
TEST(RecapEmailContent, TheNoticeSaysWhatBecameOfTheNewsletterWish) {
  using S = ConsentRecord::NewsletterStatus;
  const std::string notAdded = "You haven't been added to any list.";
  const std::string onList = "your address was already on its list";
  const std::string passedOn = "Your newsletter request was passed on to the presenter";
  const std::string confirm = "please confirm it with the link in the separate email";
  // The notice depends on the wish and the status together: a wish with status none or failed
  // still reads as not added, and so does csvOnly when there was no wish.
  const struct {
    bool newsletter;
    S status;
    std::string said;
  } cases[] = {
      {false, S::none, notAdded},       {true, S::none, notAdded},       {true, S::failed, notAdded},
      {true, S::alreadyKnown, onList},  {true, S::csvOnly, passedOn},    {true, S::confirmationSent, confirm},
      {false, S::csvOnly, notAdded},  // no wish: whatever the channel did, nothing was asked of a list
  };
  for (const auto& c : cases) {
    ConsentRecord r = attendee("en");
    r.newsletter = c.newsletter;
    r.newsletterStatus = c.status;
    const EmailMessage m = RecapEmailComposer::message(document(), r, settings());
    // Looks only at the part from the dashes on, so the same words elsewhere in the body can't
    // satisfy the check. A message without a footer makes substr throw.
    const std::string footer = m.text.substr(m.text.find("\n--\n"));
    EXPECT_NE(footer.find(c.said), std::string::npos) << toString(c.status) << ": " << footer;
    if (c.said != notAdded) {
      // The phrase is searched without its "haven't", so the check holds whether or not the HTML
      // escapes the apostrophe.
      EXPECT_EQ(m.html.find("been added to any list"), std::string::npos) << toString(c.status);
    }
  }
  ConsentRecord known = attendee("de");
  known.newsletter = true;
  known.newsletterStatus = S::alreadyKnown;
  const EmailMessage de = RecapEmailComposer::message(document(), known, settings());
  EXPECT_NE(de.text.find("Deine Adresse stand schon auf seiner Liste"), std::string::npos) << de.text;
  EXPECT_EQ(de.text.find("Wir haben dich in keine Liste eingetragen."), std::string::npos);
  known.newsletterStatus = S::csvOnly;
  EXPECT_NE(RecapEmailComposer::message(document(), known, settings()).html.find("an den Vortragenden weitergegeben"),
            std::string::npos);
  RecapDocument bare = document();
  // With neither summary nor questions, nothing may stand between intro and footer, not even an
  // empty section: the first blank line has to be the one before the dashes.
  bare.recap.reset();
  bare.questions.clear();
  const EmailMessage m = RecapEmailComposer::message(bare, attendee("en"), settings());
  EXPECT_EQ(m.text.find("\n\n--\n"), m.text.find("\n\n"));  // intro, then straight to the footer
  // An empty body leaves the parameter out altogether, with no dangling "&body=".
  EXPECT_EQ(RecapEmailComposer::mailto("a@b.org", "Unsubscribe", ""), "mailto:a@b.org?subject=Unsubscribe");
}

// A Spanish attendee of a talk whose summary was never translated into Spanish reads the
// presenter's, marked as not yet translated, in both bodies; the German one reads its own.
TEST(RecapEmailContent, ALanguageWithoutItsOwnSummaryGetsThePresentersMarked) {
  RecapDocument doc = document();
  // Spanish becomes a language of the talk without getting a summary, so the message itself is
  // Spanish and only the summary has to be borrowed.
  doc.languages = {"en", "de", "es"};
  const EmailMessage es = RecapEmailComposer::message(doc, attendee("es"), settings());
  EXPECT_EQ(es.lang, "es");
  EXPECT_NE(es.text.find("\n\nLo esencial\n\nAún sin traducir: el resumen tal como lo escribió el ponente.\n\n- Ownership\n\n"),
            std::string::npos)
      << es.text;
  // The borrowed summary sits in its own element marked as English, so that a screen reader
  // doesn't read it by the Spanish rules of the page around it.
  EXPECT_NE(es.html.find("<p class=\"muted small\" data-b>Aún sin traducir: el resumen tal como lo escribió el ponente."
                         "</p><div lang=\"en\"><ul>\n<li data-b>Ownership</li>"),
            std::string::npos)
      << es.html;
  // The notice for a missing summary must not appear beside a borrowed one.
  EXPECT_EQ(es.html.find("Aún no hay resumen."), std::string::npos);
  const EmailMessage de = RecapEmailComposer::message(doc, attendee("de"), settings());
  EXPECT_EQ(de.text.find("Noch nicht übersetzt"), std::string::npos);
  // The heading is followed at once by the German summary, which leaves no room for a mark between
  // them.
  EXPECT_NE(de.text.find("\n\nDas Wichtigste\n\n- Besitz\n\n"), std::string::npos);
}
