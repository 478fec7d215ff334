/*
 * Turns one attendee's consent record and the finished recap document into a ready e-mail with an
 * HTML and a plain-text part. The language is settled first, because the page, the fixed phrases
 * and the message's language tag must all agree on it. The phrases come from built-in tables with
 * English as the fallback. The HTML part is the document's one-page recap with an intro and a
 * footer put in, while the text part is put together separately from the same intro, notice and
 * links. Nothing is sent or stored here.
 */
#include "Recap/Email/RecapEmailContent.h"

#include <algorithm>
#include <map>

#include "Recap/Email/RecapEmailSettings.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/MiniMarkdown.h"
#include "Shared/RecapDocument.h"
#include "Shared/RecapLabels.h"

namespace qv {

namespace {

// Takes the first non-empty part of a language code, lowercased: "pt-BR" gives "pt" and "_DE"
// gives "de". An empty code, or one of separators alone, gives "en".
std::string baseLanguage(const std::string& code) {
  const std::string lower = asciiLowercased(code);
  std::size_t start = 0;
  while (start < lower.size()) {
    std::size_t end = lower.find_first_of("-_", start);
    if (end == std::string::npos) end = lower.size();
    if (end > start) return lower.substr(start, end - start);
    start = end + 1;
  }
  return "en";
}

// Query values and the address, with everything but unreserved characters (and "@" in the
// address) percent-encoded, so that "&", "=" and "#" never change the link.
std::string encoded(const std::string& text, bool keepAt) { return percentEncoded(text, keepAt ? "@" : ""); }

// The original wording wins where it is already in the wanted language, and is also the last
// resort when no translation exists, so a question is not dropped for want of one.
std::string questionText(const QuestionFull& q, const std::string& lang) {
  if (q.originalLang == lang) return q.original;
  if (auto it = q.texts.find(lang); it != q.texts.end()) return it->second;
  return q.original;
}

}  // namespace

// The entries fill the struct by position: mail subject, intro, the notice for the plain case, the
// notice for a pending newsletter, two link texts, the subjects of the two mails those links open,
// and the sender line. The link text and the subject are separate because they can differ, as with
// German "Abmelden" and "Abmeldung". A new language must keep this order, along with the {title}
// and {name} marks that message() fills.
RecapEmailLabels RecapEmailLabels::of(const std::string& lang) {
  static const std::map<std::string, RecapEmailLabels> byLanguage = {
      {"cs",
       {"Shrnutí: {title}", "Tady je shrnutí přednášky „{title}“, o které jste požádali na konci přednášky.",
        "Tento e-mail dostáváte jednou, protože jste o něj požádali. Nepřidali jsme vás do žádného seznamu.",
        "Požádali jste také o newsletter: potvrďte ho odkazem v samostatném e-mailu. Dokud nepotvrdíte, "
        "nejste v "
        "žádném seznamu.",
        "Odhlásit odběr", "Smazat moje údaje", "Odhlášení", "Žádost o smazání údajů",
        "Odesílá {name} přes Quorvella."}},
      {"de",
       {"Rückblick: {title}",
        "Hier ist der Rückblick zu „{title}“, den du am Ende des Vortrags angefordert hast.",
        "Du bekommst diese eine E-Mail, weil du sie angefordert hast. Wir haben dich in keine Liste "
        "eingetragen.",
        "Du wolltest auch den Newsletter: Bitte bestätige ihn über den Link in der separaten E-Mail. Bis "
        "dahin "
        "stehst du auf keiner Liste.",
        "Abmelden", "Meine Daten löschen", "Abmeldung", "Bitte meine Daten löschen",
        "Gesendet von {name} über Quorvella."}},
      {"es",
       {"Resumen: {title}", "Aquí tienes el resumen de «{title}» que pediste al final de la charla.",
        "Recibes este único correo porque lo pediste. No te hemos añadido a ninguna lista.",
        "También pediste el boletín: confírmalo con el enlace del correo aparte. Hasta que lo confirmes, no "
        "estás "
        "en ninguna lista.",
        "Darse de baja", "Borrar mis datos", "Baja", "Solicitud de borrado de datos",
        "Enviado por {name} con Quorvella."}},
      {"fr",
       {"Récapitulatif : {title}",
        "Voici le récapitulatif de « {title} » que vous avez demandé à la fin de l'exposé.",
        "Vous recevez cet unique e-mail parce que vous l'avez demandé. Vous n'avez été ajouté à aucune "
        "liste.",
        "Vous avez aussi demandé la newsletter : confirmez-la avec le lien de l'e-mail séparé. Tant que vous "
        "ne "
        "confirmez pas, vous n'êtes sur aucune liste.",
        "Se désabonner", "Supprimer mes données", "Désabonnement", "Demande de suppression de données",
        "Envoyé par {name} avec Quorvella."}},
      {"ja",
       {"まとめ：{title}", "トークの最後にリクエストいただいた「{title}」のまとめをお送りします。",
        "このメールはリクエストに応じて一度だけ送信しています。メーリングリストには登録していません。",
        "ニュースレターも希望されました。別のメールのリンクから登録を確認してください。確認するまで、どのリス"
        "トにも登録されません。",
        "配信停止", "データを削除", "配信停止", "データ削除のリクエスト",
        "{name} が Quorvella で送信しました。"}},
      {"zh",
       {"回顾：{title}", "这是你在演讲结束时索取的《{title}》回顾。",
        "你收到这封邮件是因为你提出了请求，仅此一封。我们没有把你加入任何邮件列表。",
        "你还订阅了简报：请点击另一封邮件中的链接确认。确认之前，你不在任何列表中。", "退订", "删除我的数据",
        "退订", "数据删除请求", "由 {name} 通过 Quorvella 发送。"}},
      {"uk",
       {"Підсумок: {title}", "Ось підсумок доповіді «{title}», який ви запросили наприкінці.",
        "Ви отримали цей єдиний лист, бо попросили про нього. Ми не додали вас до жодного списку.",
        "Ви також хотіли розсилку: підтвердьте її за посиланням в окремому листі. Доки не підтвердите, ви не "
        "в "
        "жодному списку.",
        "Відписатися", "Видалити мої дані", "Відписка", "Запит на видалення даних",
        "Надіслано {name} через Quorvella."}},
      {"th",
       {"สรุป: {title}", "นี่คือสรุปของ “{title}” ที่คุณขอไว้ตอนจบการบรรยาย",
        "คุณได้รับอีเมลนี้ฉบับเดียวเพราะคุณขอไว้ เราไม่ได้เพิ่มคุณลงในรายชื่อใด ๆ",
        "คุณขอรับจดหมายข่าวด้วย โปรดยืนยันผ่านลิงก์ในอีเมลอีกฉบับ ก่อนยืนยัน คุณจะไม่อยู่ในรายชื่อใด ๆ", "ยกเลิกการรับ",
        "ลบข้อมูลของฉัน", "ยกเลิกการรับ", "ขอให้ลบข้อมูล", "ส่งโดย {name} ผ่าน Quorvella"}},
  };
  // Kept outside the table because it serves both "en" and each language without an entry.
  static const RecapEmailLabels english = {
      "Recap: {title}",
      "Here is the recap of “{title}” you asked for at the end of the talk.",
      "You get this one email because you asked for it. You haven't been added to any list.",
      "You also asked for the newsletter: please confirm it with the link in the separate email. Until you "
      "do, "
      "you're not on any list.",
      "Unsubscribe",
      "Delete my data",
      "Unsubscribe",
      "Please delete my data",
      "Sent by {name} with Quorvella."};
  const auto it = byLanguage.find(baseLanguage(lang));
  return it != byLanguage.end() ? it->second : english;
}

// Two whole notices per language, first for an address already on the list, then for a request
// handed to the presenter. Each takes the place of the usual notice and so repeats its opening
// sentence, but leaves out the claim that the reader is on no list.
RecapEmailNewsletterNotices RecapEmailNewsletterNotices::of(const std::string& lang) {
  static const std::map<std::string, RecapEmailNewsletterNotices> byLanguage = {
      {"cs",
       {"Tento e-mail dostáváte jednou, protože jste o něj požádali. O newsletter jste požádali také: vaše adresa "
        "už v jeho seznamu byla, takže se nic nezměnilo.",
        "Tento e-mail dostáváte jednou, protože jste o něj požádali. Vaši žádost o newsletter jsme předali "
        "přednášejícímu, který vás do seznamu přidá."}},
      {"de",
       {"Du bekommst diese eine E-Mail, weil du sie angefordert hast. Du wolltest auch den Newsletter: Deine "
        "Adresse stand schon auf seiner Liste, daran hat sich nichts geändert.",
        "Du bekommst diese eine E-Mail, weil du sie angefordert hast. Deinen Newsletter-Wunsch haben wir an den "
        "Vortragenden weitergegeben, der dich in die Liste einträgt."}},
      {"es",
       {"Recibes este único correo porque lo pediste. También pediste el boletín: tu dirección ya estaba en su "
        "lista, así que nada ha cambiado.",
        "Recibes este único correo porque lo pediste. Tu solicitud del boletín se ha pasado al ponente, que te "
        "añadirá a la lista."}},
      {"fr",
       {"Vous recevez cet unique e-mail parce que vous l'avez demandé. Vous avez aussi demandé la newsletter : "
        "votre adresse figurait déjà sur sa liste, rien n'a changé.",
        "Vous recevez cet unique e-mail parce que vous l'avez demandé. Votre demande de newsletter a été "
        "transmise à l'intervenant, qui vous ajoutera à la liste."}},
      {"ja",
       {"このメールはリクエストに応じて一度だけ送信しています。ニュースレターも希望されましたが、このアドレスはすで"
        "にリストに登録済みのため、変更はありません。",
        "このメールはリクエストに応じて一度だけ送信しています。ニュースレターのご希望は登壇者に伝えました。登壇者が"
        "リストに追加します。"}},
      {"zh",
       {"你收到这封邮件是因为你提出了请求，仅此一封。你也订阅了简报：你的地址已在列表中，没有任何变化。",
        "你收到这封邮件是因为你提出了请求，仅此一封。你的简报订阅请求已转交给演讲者，由其将你加入列表。"}},
      {"uk",
       {"Ви отримали цей єдиний лист, бо попросили про нього. Ви також хотіли розсилку: ваша адреса вже була в "
        "її списку, тож нічого не змінилося.",
        "Ви отримали цей єдиний лист, бо попросили про нього. Ваш запит на розсилку передано доповідачеві, який "
        "додасть вас до списку."}},
      {"th",
       {"คุณได้รับอีเมลนี้ฉบับเดียวเพราะคุณขอไว้ คุณขอรับจดหมายข่าวด้วย และอีเมลของคุณอยู่ในรายชื่ออยู่แล้ว "
        "จึงไม่มีอะไรเปลี่ยนแปลง",
        "คุณได้รับอีเมลนี้ฉบับเดียวเพราะคุณขอไว้ คำขอรับจดหมายข่าวของคุณส่งต่อให้ผู้บรรยายแล้ว "
        "ซึ่งจะเพิ่มคุณลงในรายชื่อ"}},
  };
  static const RecapEmailNewsletterNotices english = {
      "You get this one email because you asked for it. You also asked for the newsletter: your address was "
      "already on its list, so nothing changed there.",
      "You get this one email because you asked for it. Your newsletter request was passed on to the presenter, "
      "who adds you to the list."};
  const auto it = byLanguage.find(baseLanguage(lang));
  return it != byLanguage.end() ? it->second : english;
}

namespace RecapEmailComposer {

// The subject and body are encoded in full, so a talk called "R&D" becomes "R%26D" and its "&"
// does not start a new field. An empty body leaves the field out.
std::string mailto(const std::string& address, const std::string& subject, const std::string& body) {
  std::string out = "mailto:" + encoded(address, true) + "?subject=" + encoded(subject, false);
  if (!body.empty()) out += "&body=" + encoded(body, false);
  return out;
}

// The match is exact, with no step down to the base language: a record in "de-AT" gets the
// presenter's language if the document only has "de". The phrase tables are more lenient and
// reduce the code themselves.
std::string language(const RecapDocument& doc, const ConsentRecord& record) {
  const bool known =
      std::find(doc.languages.begin(), doc.languages.end(), record.lang) != doc.languages.end();
  return known ? record.lang : doc.presenterLang;
}

EmailMessage message(const RecapDocument& doc, const ConsentRecord& record,
                     const RecapEmailSettings& settings) {
  // Renders the page in the very language the other overload will work out again, so that page and
  // phrases match.
  return message(doc, record, settings, doc.onePagerHTML(language(doc, record)));
}

// Takes a page already rendered, which lets a caller use one rendering for several recipients. It
// must be in the language that language() gives for this record, since the intro and footer added
// here are.
EmailMessage message(const RecapDocument& doc, const ConsentRecord& record, const RecapEmailSettings& settings,
                     std::string page) {
  const std::string lang = language(doc, record);
  const RecapEmailLabels labels = RecapEmailLabels::of(lang);
  // One name for both the From header and the sender line in the footer, so the two cannot
  // disagree.
  const std::string senderName = settings.fromName.empty() ? doc.presenterName : settings.fromName;
  const std::string contact = settings.contactAddress();
  // Both links open a mail to the contact address. The body carries the recipient's address, so
  // the request names the right record even when it is sent from another account.
  const std::string unsubscribeLink = mailto(contact, labels.unsubscribeSubject + ": " + doc.title, record.email);
  const std::string deleteLink = mailto(contact, labels.deleteSubject + ": " + doc.title, record.email);
  // "Not added to any list" only where it is so.
  std::string notice = labels.onlyOnce;
  // Without a newsletter wish the plain notice holds. With one, it holds only while the address
  // has reached no list and no confirmation is under way, which is why the none and failed cases
  // keep it.
  if (record.newsletter) {
    switch (record.newsletterStatus) {
      case ConsentRecord::NewsletterStatus::confirmationSent: notice = labels.newsletterPending; break;
      case ConsentRecord::NewsletterStatus::alreadyKnown: notice = RecapEmailNewsletterNotices::of(lang).alreadyOnList; break;
      case ConsentRecord::NewsletterStatus::csvOnly: notice = RecapEmailNewsletterNotices::of(lang).passedOn; break;
      case ConsentRecord::NewsletterStatus::none:
      case ConsentRecord::NewsletterStatus::failed: break;
    }
  }
  auto fill = [&](std::string text) {
    replaceAll(text, "{title}", doc.title);
    replaceAll(text, "{name}", senderName);
    return text;
  };
  // Filled as plain text, because both parts of the mail use it. Escaping comes later and for the
  // HTML alone, which also covers markup characters in the title or the name.
  const std::string intro = fill(labels.intro);
  const std::string sentBy = fill(labels.sentBy);
  using MiniMarkdown::escape;

  std::string html = std::move(page);
  const std::string introHTML =
      "<p class=\"meta\" style=\"padding-top:20px\" data-b>" + escape(intro) + "</p>\n";
  // The links are escaped as well: the "&" before "body=" has to be written as an entity inside an
  // attribute, and the mail program turns it back.
  const std::string footerHTML = "<footer data-b><p>" + escape(notice) + "</p><p>" + escape(sentBy) +
                                 "</p><p><a href=\"" + escape(unsubscribeLink) + "\">" + escape(labels.unsubscribe) +
                                 "</a> · <a href=\"" + escape(deleteLink) + "\">" + escape(labels.deleteData) +
                                 "</a></p></footer>";
  const std::string open = "<body><main>";
  // The intro goes right behind the first opening mark, and the footer below goes before the last
  // closing one. If the page lacks a mark, that piece is left out and the rest of the page is
  // kept.
  if (const std::size_t at = html.find(open); at != std::string::npos) {
    html.insert(at + open.size(), "\n" + introHTML);
  }
  if (const std::size_t at = html.rfind("</main></body>"); at != std::string::npos) html.insert(at, footerHTML);

  std::string text = intro + "\n\n";
  const RecapLabels pageLabels = RecapLabels::of(lang);
  // The summary may come in another language than the mail's. The reader is then told so in the
  // mail's language before the text starts.
  if (auto shown = doc.shownSummary(lang)) {
    text += pageLabels.summary + "\n\n";
    if (shown->lang != lang) text += pageLabels.untranslatedSummary + "\n\n";
    text += shown->text + "\n\n";
  }
  const auto answered = doc.answeredQuestions();
  // The heading appears only with at least one answered question, so no empty section is left.
  if (!answered.empty()) {
    text += pageLabels.answered + "\n\n";
    for (const auto& q : answered) text += "- " + questionText(q, lang) + "\n";
    text += "\n";
  }
  // The text part has the same notice and links as the HTML footer, so a reader without HTML can
  // still unsubscribe or ask for deletion.
  text += "--\n" + notice + "\n" + sentBy + "\n" + labels.unsubscribe + ": " + unsubscribeLink + "\n" +
          labels.deleteData + ": " + deleteLink + "\n";

  EmailMessage m;
  m.fromAddress = settings.fromAddress;
  m.fromName = senderName;
  m.to = record.email;
  // An empty setting leaves the field unset, not set to an empty address.
  if (!settings.replyTo.empty()) m.replyTo = settings.replyTo;
  m.subject = fill(labels.subject);
  m.html = std::move(html);
  m.text = std::move(text);
  m.lang = lang;
  // The List-Unsubscribe header wants its link in angle brackets. Its subject leaves out the
  // talk's title, unlike the link in the footer, but the body still names the recipient.
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  m.listUnsubscribe = "<" + mailto(contact, labels.unsubscribeSubject, record.email) + ">";
  QV_GCC12_QUIET_END
  return m;
}

}  // namespace RecapEmailComposer

}  // namespace qv
