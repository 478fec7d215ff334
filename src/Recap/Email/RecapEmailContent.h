#pragma once

// The recap e-mail each attendee receives: the released recap page in their language, wrapped
// in a short introduction and a footer saying why they got it, who sent it, and how to
// unsubscribe or have their data deleted (mailto links to the presenter's contact address).

#include <string>

#include "Recap/Email/EmailMessage.h"
#include "Shared/RecapEmailRecords.h"

namespace qv {

struct RecapDocument;
struct RecapEmailSettings;

struct RecapEmailLabels {
  std::string subject;  // "{title}"
  std::string intro;    // "{title}"
  std::string onlyOnce;
  std::string newsletterPending;
  std::string unsubscribe;
  std::string deleteData;
  std::string unsubscribeSubject;
  std::string deleteSubject;
  std::string sentBy;  // "{name}"
  bool operator==(const RecapEmailLabels&) const = default;

  // By the base of the code: cs, de, es, fr, ja, zh, uk, th; English for every other one.
  static RecapEmailLabels of(const std::string& lang);
};

// The footer's notice for a newsletter wish the list already had, or one the consent CSV hands
// over, where "not added to any list" would not be so. By the base of the code, as above.
struct RecapEmailNewsletterNotices {
  std::string alreadyOnList;
  std::string passedOn;
  static RecapEmailNewsletterNotices of(const std::string& lang);
};

namespace RecapEmailComposer {
// "mailto:" + the address, with "subject" and (when not empty) "body" query values.
std::string mailto(const std::string& address, const std::string& subject, const std::string& body);
// The language the message to this record is written in: the record's when the talk has it,
// else the presenter's.
std::string language(const RecapDocument& doc, const ConsentRecord& record);
// The complete message for one recipient. Pure.
EmailMessage message(const RecapDocument& doc, const ConsentRecord& record, const RecapEmailSettings& settings);
// The same with the one-pager of that language already made (a release makes it once per language).
EmailMessage message(const RecapDocument& doc, const ConsentRecord& record, const RecapEmailSettings& settings,
                     std::string page);
}  // namespace RecapEmailComposer

}  // namespace qv
