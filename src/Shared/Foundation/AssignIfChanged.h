#pragma once

// The one change-notification pattern of the code base.
//
// An observable property of a QObject model is a plain member with a NOTIFY signal. Every
// setter (and every operation that writes the member) goes through assignIfChanged, which
// compares first and emits only on a real change:
//
//   class AppModel : public QObject {
//     Q_OBJECT
//     Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
//    public:
//     void setTranscribing(bool on) { qv::assignIfChanged(isTranscribing_, on, this, &AppModel::isTranscribingChanged); }
//    signals:
//     void isTranscribingChanged();
//   };
//
// Equality is the type's own operator==: by value for records (compared field by field), by
// identity for model references (pointers, QPointer). A type with no equality operator notifies
// on every write. Composite edits (several changes to one record in one operation) are made on
// a copy and written back once, so observers see one notification per operation.
//
// Header only and free of Qt, so records-level code may use it too.

#include <concepts>
#include <utility>

namespace qv {

// Stores value into field when it differs (or when T has no equality); returns whether it stored.
template <class T, class U>
bool assignIfChanged(T& field, U&& value) {
  T next(std::forward<U>(value));
  if constexpr (std::equality_comparable<T>) {
    if (field == next) return false;
  }
  field = std::move(next);
  return true;
}

// As above, then emits the sender's NOTIFY signal (no arguments) when it stored.
template <class T, class U, class Obj, class Sender>
bool assignIfChanged(T& field, U&& value, Sender* sender, void (Obj::*notify)()) {
  if (!assignIfChanged(field, std::forward<U>(value))) return false;
  (sender->*notify)();
  return true;
}

// As above for a NOTIFY signal that carries the new value.
template <class T, class U, class Obj, class Sender, class Arg>
bool assignIfChanged(T& field, U&& value, Sender* sender, void (Obj::*notify)(Arg)) {
  if (!assignIfChanged(field, std::forward<U>(value))) return false;
  (sender->*notify)(field);
  return true;
}

}  // namespace qv
